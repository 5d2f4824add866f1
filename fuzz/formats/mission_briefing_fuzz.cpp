// Coverage: src/formats/mission_briefing.cpp
#include "core/error.h"
#include "formats/mission_briefing.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The same bytes go through both extractors and the record reader; the first byte picks the sub-level.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::uint8_t subLevel = size > 0 ? data[0] % 4 : 0;
    try {
        cx::game::readOverlayBriefing(bytes, subLevel, "");
    } catch (const cx::core::Error&) {
    }
    try {
        cx::game::readDlfArchiveBriefing(bytes, subLevel, size % 2 == 0 ? "Title" : "");
    } catch (const cx::core::Error&) {
    }
    return 0;
}
