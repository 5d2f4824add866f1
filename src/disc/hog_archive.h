#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {

// One member of a HOG archive, packed without alignment.
struct HogEntry {
    std::string name; // as stored, case kept; names need not be unique
    std::uint64_t byteOffset = 0;
    std::uint64_t byteSize = 0; // may be 0, except for the last member
};

// A container of loose assets held whole in memory, entries in the order of its offset table.
struct HogArchive {
    std::vector<std::uint8_t> bytes;
    std::uint32_t headerWord = 0;
    std::vector<HogEntry> entries;

    // The first member whose name equals `name` without regard to ASCII case. Throws NotFound.
    // The span stays valid while the archive lives and is not moved from.
    std::span<const std::uint8_t> find(std::string_view name) const;
};

// Validates a HOG file held in memory and takes ownership of its bytes. Throws InvalidData.
HogArchive parseHogArchive(std::vector<std::uint8_t> bytes);

} // namespace cx::game
