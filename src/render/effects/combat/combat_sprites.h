#pragma once

// Camera-facing textured sprites of the combat effects: the rotating muzzle flash at every visible muzzle and
// the blot sprays and bullet impacts where shots land, all in "Effect sprite quads", semi-transparent, at the
// fixed VRAM places of the combat page (no remapping).

#include "math/gte_matrix.h"
#include "render/effects/combat/combat_effect_renderer.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/world/camera/camera_pose.h"

#include <cstdint>

namespace cx::platform {

using SpriteTexture = game::EffectTextureRect;

// The starburst at (320, 192), 4-bit, additive (semi-transparency mode 1), its palette on row 252.
inline constexpr SpriteTexture kMuzzleFlashTexture{
    .tpage = 0x0025, .clut = 0x3F00, .left = 0.0, .top = 192.0, .right = 47.0, .bottom = 239.0};

// The muzzle flash a weapon slot's shots show: 1 normal, 2 large, 0 none (slots 26 and above too).
std::uint8_t weaponMuzzleFlashKind(std::uint32_t weaponSlot) noexcept;

// A quad about `centre` spanning `halfWidth` along `uAxis` and `halfHeight` along `vAxis` each way, grey
// (128), the texture's rectangle from its top-left corner (centre - u - v). Dropped and counted when the last
// corner's SZ3 is below 4.
void drawSpfxSpriteQuad(const math::PrecisePoint& centre, double halfWidth, double halfHeight,
                        const math::PrecisePoint& uAxis, const math::PrecisePoint& vAxis,
                        const SpriteTexture& texture, OrderingTableSpan table, WorldPacketStore& store,
                        WorldFrameStats& stats);

// A square sprite facing the camera, turned by angleByte / 256 of a turn about the view axis, its half size
// 24 units times `size` held to 0.5..1.25. Throws "Degenerate camera vector" for a degenerate pose.
void drawRotatingSprite(const math::PrecisePoint& centre, double size, std::uint32_t angleByte,
                        const SpriteTexture& texture, const CameraPose& cameraPose, OrderingTableSpan table,
                        WorldPacketStore& store, WorldFrameStats& stats);

// Pass 4: the flashes of the weapon events, then of the fire events, then of the recent shot events.
void drawMuzzleFlashes(const CombatEffectFrame& frame, bool retailMode);

// Pass 5: the blot sprays (kind 1) and bullet impacts (kind 2) of the session's shot events; nothing in the
// retail-effects mode.
void drawShotImpacts(const CombatEffectFrame& frame, bool retailMode);

} // namespace cx::platform
