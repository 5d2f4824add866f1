#pragma once

// Full-screen drawings over the finished picture, through the primitive path in guest screen units.

#include <cstdint>

namespace cx::platform {

// Darkens the whole frame by level / 255 on each channel; nothing at 0.
void drawFadeToBlack(std::uint8_t level);

} // namespace cx::platform
