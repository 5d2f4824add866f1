#pragma once

// The retail game's own screen-space drawing put back into the native picture: its sprites (steam, SPFX
// frames, glass, camera effects), its Gouraud lines with their draw modes, and its raw GPU primitives and
// line chains (raw_primitives.h). A sprite anchored to a world point moves by the difference between where
// the guest camera it was made with and the native camera see that point, and sorts by its native depth; one
// without an anchor keeps the guest's screen place and sort depth in the guest primitive table. Sprites keep
// their retail texture through the VRAM remaps, move to the native SPFX atlas when they show an SPFX frame,
// and fire and steam sprites also get a native flame through the model drawing, which may replace the sprite.
//
// Everything the guest hands over is untrusted: a record that cannot be placed is counted as rejected and
// skipped, never raised. Main thread only, inside the world build; nothing is allocated.

#include "game/bridge/presentation/legacy_presentation_accumulator.h"
#include "math/gte_matrix.h"
#include "render/world/passes/raw_primitives.h"

#include <cstdint>
#include <optional>
#include <span>

namespace cx::game {
class ActorAnimationCatalog;
class GameplaySession;
class MissionTextureResidency;
} // namespace cx::game

namespace cx::platform {

class ModelDrawing;
struct RenderSnapshot;
struct WorldFrameStats;
struct WorldOrderingTables;
class WorldPacketStore;

// How a sprite's texture is laid on its quad: the corner offsets from its screen place, the per-axis scale
// and the angle (4096 per turn); `transformed` when the sprite rotates, scales or mirrors.
struct GuestTextureTransform {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    std::int32_t angle = 0;
    bool transformed = false;
};
GuestTextureTransform guestTextureTransform(const game::LegacyGuestSpriteRecord& sprite,
                                            std::uint8_t plain) noexcept;

struct GuestPrimitiveInputs {
    const game::GameplaySession& session;
    const game::MissionTextureResidency& residency;
    const RenderSnapshot& snapshot;
    const game::ActorAnimationCatalog& catalogue;
    std::span<const game::LegacyEffectRecordView> cameraSprites;
    std::span<const game::LegacyPrimitiveView> cameraPrimitives;
    const math::GteMatrix& camera;
    WorldOrderingTables& tables; // main, effect and guest primitive
    WorldPacketStore& store;
    WorldFrameStats& stats;
    ModelDrawing& drawing;
};

// The pass: sprites (the snapshot's, then the camera records'), guest lines, the chain placements and the raw
// primitives (the snapshot's, then the camera records'). Throws the packet store's emission-order error and
// buildLookAtBasis's "Degenerate camera vector"; the model drawing's failures propagate.
void drawRetailGuestPrimitives(const GuestPrimitiveInputs& in);

// The chain's muzzle end: the player's right-hand muzzle point (weapon slot 14) projected with the snapshot
// camera, outside the optic view, when the player's model is skinned and the drawing finds the point.
std::optional<ChainEnd> chainMuzzleEnd(const GuestPrimitiveInputs& in);

// The draw-mode word of a guest line: 0xE1000600 with the line's rate (flag bits 28-29) in bits 5-6.
constexpr std::uint32_t guestLineDrawMode(std::uint32_t flags) noexcept {
    return 0xE1000600u | ((flags >> 28 & 3u) << 5);
}

} // namespace cx::platform
