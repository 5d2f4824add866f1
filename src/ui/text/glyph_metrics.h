#pragma once

// The game's bitmap font: one byte per character, each mapped to a cell of the font image and a width.

#include <cstdint>

namespace cx::game {

struct GlyphMetrics {
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::uint8_t width = 0;
    std::uint8_t present = 0;
};

} // namespace cx::game
