// Coverage: src/formats/hmd_animation.cpp
#include "core/error.h"
#include "formats/hmd_animation.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The first byte chooses the part count (0 to 17, so both refused counts are reached); the rest is the clip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint64_t partCount = data[0] % 18;
    try {
        const cx::game::HmdAnimation clip =
            cx::game::parseHmdAnimation(std::span<const std::uint8_t>(data + 1, size - 1), partCount);
        for (const cx::game::HmdAnimationFrame& frame : clip.frames) {
            if (frame.poses.size() != partCount) {
                __builtin_trap();
            }
        }
    } catch (const cx::core::Error&) {
    }
    return 0;
}
