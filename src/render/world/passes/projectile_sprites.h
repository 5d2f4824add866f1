#pragma once

// Thrown weapons in flight (weapons 19 and 20), which have no world model: each is drawn as a small
// camera-facing sprite of the weapon's HUD icons side by side, sized by its distance, where the frame's
// effect lights say the guest has one. Main thread only, inside the world build; nothing is allocated.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"

namespace cx::game {
class GameplaySession;
}

namespace cx::platform {

class HudAtlas;
struct RenderSnapshot;
struct WorldFrameStats;
class WorldPacketStore;

// Each packet adds to `submitted` whether or not the statistics are on, and widens none of their bounds: the
// world build's counts rely on it. Throws HudAtlas::find's NotFound and buildLookAtBasis's "Degenerate camera
// vector".
void drawProjectileSprites(const HudAtlas& atlas, const game::GameplaySession& session,
                           const RenderSnapshot& snapshot, const math::GteMatrix& camera,
                           PacketTag* mainTable, WorldPacketStore& store, WorldFrameStats& stats);

} // namespace cx::platform
