// Coverage: src/formats/tim_image.cpp
#include "core/error.h"
#include "formats/tim_image.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Feeds the whole input, even an empty one, to the TIM parser; a cx::core::Error counts as a
// normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)cx::game::parseTimImage(std::span<const std::uint8_t>(data, size));
    } catch (const cx::core::Error&) {
    }
    return 0;
}
