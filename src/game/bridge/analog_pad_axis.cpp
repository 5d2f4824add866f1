#include "game/bridge/analog_pad_axis.h"

#include <algorithm>
#include <cmath>

namespace cx::game {

std::uint8_t analogAxisToPadByte(double axis) noexcept {
    // A NaN passes any clamp unchanged and lround of it has no defined result.
    if (std::isnan(axis)) {
        return 0x80;
    }
    const long value = std::lround(std::clamp(axis, -1.0, 1.0) * 127.0 + 128.0);
    return static_cast<std::uint8_t>(std::clamp(value, 0L, 255L));
}

} // namespace cx::game
