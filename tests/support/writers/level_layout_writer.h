#pragma once

#include <cstdint>
#include <vector>

namespace cx::test {

// A level layout as the writer lays it out. Lists are written as given and filled up with 0xFF, so a list
// shorter than its field is terminated; give all 16 (or 15) bytes to write one without a terminator.
struct LevelLayoutSpec {
    std::uint32_t modelCount = 1;
    std::uint32_t initialRoom = 0;
    std::vector<std::uint8_t> residentBytes;            // at most 16
    std::vector<std::vector<std::uint8_t>> roomRecords; // one per room written, at most 15 bytes each
};

// 120 skipped bytes, the resident list, the model count, the initial room, then the room records.
std::vector<std::uint8_t> writeLevelLayout(const LevelLayoutSpec& fixture);

} // namespace cx::test
