#pragma once

#include "psx/spu/spu.h"

#include <cstdint>
#include <vector>

namespace cx::test {

// Takes every frame waiting in an SPU's output ring, oldest first.
inline std::vector<std::uint32_t> drainSpuFrames(psx::Spu& spu) {
    std::vector<std::uint32_t> frames;
    std::uint32_t frame = 0;
    while (spu.takeFrame(frame)) {
        frames.push_back(frame);
    }
    return frames;
}

} // namespace cx::test
