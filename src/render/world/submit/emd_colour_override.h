#pragma once

#include <cstdint>
#include <span>

namespace cx::platform {

// Colours standing in for the 15-bit colours stored with an EMD section's vertices (5 bits each of red,
// green and blue from bit 0 up), one per vertex of the section, used while `present` is set.
struct EmdColourOverride {
    std::span<const std::uint16_t> colours;
    bool present = false;
};

} // namespace cx::platform
