#pragma once

// The program's 2D layers over a mission frame: the screen drawings (tint, guest fades, brightness, fade to
// black, crosshair) and the text of the mission's HUD atlas (the frame-rate line and the mission-complete
// banner). The HUD itself, the throw arc, the bars and the guest's texts are drawn by their own layers once
// they exist; here they draw nothing.

#include "app/loop/render/frame_overlays.h"

#include <memory>

namespace cx::platform {

std::unique_ptr<FrameOverlays> makeProgramFrameOverlays();

} // namespace cx::platform
