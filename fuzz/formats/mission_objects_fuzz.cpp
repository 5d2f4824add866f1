// Coverage: src/formats/mission_objects.cpp
#include "core/error.h"
#include "formats/mission_objects.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Parses the raw input as a mission-object table and drops the result; an exception other than
// cx::core::Error escapes and stops the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)cx::game::parseMissionObjects(std::span<const std::uint8_t>(data, size));
    } catch (const cx::core::Error&) {
    }
    return 0;
}
