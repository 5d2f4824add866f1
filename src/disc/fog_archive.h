#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {

// One member of a FOG archive: whole sectors counted from the start of the file.
struct FogEntry {
    std::string name; // as stored, case kept
    std::uint32_t startSector = 0;
    std::uint32_t sectorCount = 0;
    std::uint64_t byteOffset = 0; // startSector * 2048
    std::uint64_t byteSize = 0;   // sectorCount * 2048
};

// A level's sector-aligned container, held whole in memory. Every entry has a non-empty extent inside the
// file's whole sectors after the header sector, no two extents overlap and no two names are equal without
// regard to ASCII case.
struct FogArchive {
    std::vector<std::uint8_t> bytes;
    std::uint32_t headerWord = 0;
    std::uint32_t declaredSectors = 0;
    std::vector<FogEntry> entries;

    // The member's whole sectors inside `bytes`, found without regard to ASCII case. Throws NotFound.
    // The span stays valid while the archive lives and is not moved from.
    std::span<const std::uint8_t> find(std::string_view name) const;
};

inline constexpr std::uint32_t kFogSectorSize = 2048;

// Validates a FOG file read whole into memory and takes ownership of its bytes. Throws InvalidData.
FogArchive parseFogArchive(std::vector<std::uint8_t> bytes);

} // namespace cx::game
