// Coverage: src/formats/level_layout.cpp
#include "core/error.h"
#include "formats/level_layout.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte lies in the part of the file the reader skips: it serves as the expected model count.
    const std::uint64_t expected = size > 0 ? data[0] : 0;
    try {
        const cx::game::LevelLayout layout =
            cx::game::parseLevelLayout(std::span<const std::uint8_t>(data, size), expected);
        for (std::size_t i = 0; i <= layout.rooms.size(); ++i) {
            (void)layout.room(i);
        }
    } catch (const cx::core::Error&) {
    }
    return 0;
}
