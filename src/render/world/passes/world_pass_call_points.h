#pragma once

// The world build's call points for the object and player passes: object shadows, object models, the
// night-vision recording, the virus scanner's target and the player. The sprite and guest-primitive call
// points are filled beside these by their own passes.

#include "render/world/build/world_build.h"
#include "render/world/passes/world_pass_frame.h"

namespace cx::platform {

// The pass record of one build's context.
WorldPassFrame worldPassFrameOf(const WorldPassContext& context) noexcept;

// The call points of one mission run (the night-vision recording remembers the room it last recorded in, and
// empties the history when the next recording is in another room).
WorldPassCallPoints makeWorldPassCallPoints();

} // namespace cx::platform
