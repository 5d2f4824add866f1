#pragma once

// The player in the world build, its last pass: the skinned body in its pose with the weapon (or the
// flashlight) in hand and its ground shadow, translucent into a table of its own or not drawn at all when the
// camera comes very close, the death pose, and a figure of six boxes when the player model is not skinned and
// the session runs without its guest.

#include "math/gte_matrix.h"
#include "render/world/passes/world_pass_frame.h"

#include <array>
#include <cstdint>

namespace cx::platform {

// How the player is drawn for the camera's distance to it.
enum class PlayerNearMode : std::uint8_t {
    Normal, // into the main table
    Near,   // translucent into the store's player table, with the near plane at 1.0
    Hidden, // body and weapon not drawn (the shadow still is)
};

// The mode for the view depth of the player's drawing placement under `camera`. Bit 29 of `flagsWord` keeps a
// player at depth 2 or more drawn normally.
PlayerNearMode playerNearMode(const math::GteMatrix& camera, const math::GteMatrix& placement,
                              std::uint32_t flagsWord) noexcept;

// The player, with `displayWeapon` in hand (21 while the guest shows the flashlight, else the current
// weapon). Throws whatever the drawing throws; the near plane is put back first.
void drawPlayerModel(const WorldPassFrame& frame, std::uint32_t displayWeapon);

// One flat-shaded box of the fallback figure: its twelve triangles, each face's first at three quarters of
// the colour, into "Fallback player triangles". A triangle with a corner nearer than the near plane, or
// projected onto depth 0, is not drawn and counts as rejected.
void drawFallbackBox(const math::PrecisePoint& low, const math::PrecisePoint& high,
                     const std::array<std::uint8_t, 3>& colour, const math::GteMatrix& camera,
                     OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats);

// The figure of six boxes (legs, torso, arms, head) standing at `position`: at most 72 triangles.
void drawFallbackPlayer(const math::PrecisePoint& position, const math::GteMatrix& camera,
                        OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats);

} // namespace cx::platform
