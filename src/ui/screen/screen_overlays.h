#pragma once

// Full-screen and centre-screen drawings over the finished picture, through the primitive path in guest screen
// units (384 x 240): the crosshair dot, the brightness veil, the optic tint, the guest's own fades and flashes
// and the fade to black, plus the flat rectangle the menus fill with. Each queues its packets, flushes before
// it changes the blend or depth state and draws what it queued before it returns; each leaves blending off
// and native depth use on. Main thread only.

#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <cstdint>

namespace cx::platform {

// One opaque flat rectangle, queued at once (no flush, no state change); nothing when the width or the height
// is 0 or less.
void fillScreenRect(int x, int y, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// A filled twelve-sided disc about the screen centre (192, 120), its x radius scaled by xScale; queued only.
void drawCenterDisc(float xScale, float radius, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The crosshair dot: a dark green rim round a bright green centre, `size` 1 for the standard dot.
void drawCrosshair(float xScale, float size);

// The x scale that keeps a centre disc round in a window of width x height pixels under the current aspect
// setting: the presenter shows the guest's 384 x 240 units as a 4:3 picture (fitted into the window, or
// filling it with the geometry narrowed or flattened about the centre), so a unit across is not a unit down.
// 1 for a window without an area.
float crosshairXScale(int windowWidth, int windowHeight) noexcept;

// The player's brightness, 0..100: 50 draws nothing; below it the picture is darkened and above it brightened
// by |2v - 100| / 255 on each channel (100 at most).
void drawBrightnessOverlay(std::uint8_t brightness);

// The warm optic tint, a half mix of (128, 80, 30) over the frame; nothing when not enabled.
void drawFullscreenTint(bool enabled);

// The guest's own fade: a full-screen tile in the fade colour with the guest's blend mode (while the fade is
// active with a mode below 4), then its overlay quads added on top. Nothing when not enabled or with neither.
// Triangles whose points span 1024 units or more across, or 512 or more down, are skipped, as are quads past
// the overlay's 512.
void drawGuestScreenFades(const game::LegacyScreenFadeState& fade, bool enabled);

// Darkens the whole frame by level / 255 on each channel; nothing at 0.
void drawFadeToBlack(std::uint8_t level);

} // namespace cx::platform
