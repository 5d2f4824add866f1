#pragma once

#include "formats/tim_image.h"
#include "platform/hal/render/vram/gr_vram.h"

#include <cstddef>

namespace cx::test {

// Whether the CPU copy of VRAM holds a TIM block's words at (x, y), which must lie inside VRAM; the block's
// own place is not used, since uploads put blocks elsewhere.
inline bool vramHoldsBlock(const game::TimBlock& block, int x, int y) {
    for (int row = 0; row < block.height; ++row) {
        for (int column = 0; column < block.width; ++column) {
            if (GR_VRAM().image.at(x + column, y + row) !=
                block.words[std::size_t(row * block.width + column)]) {
                return false;
            }
        }
    }
    return true;
}

} // namespace cx::test
