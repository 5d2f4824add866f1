#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::test {

// Writers of the retail archive formats, for tests that need a FOG or a HOG as bytes. The plain writers make
// valid archives from a list of members; the FOG layout writer and setLe32 let a test break one rule at a
// time.

struct ArchiveMember {
    std::string name;
    std::vector<std::uint8_t> data;
};

// Stores a little-endian word, growing the vector when the word lies past its end.
void setLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// One FOG table entry exactly as written: the name's bytes (at most 16, no NUL added when it fills the
// field), its start sector and its sector count.
struct FogTableEntry {
    std::string name;
    std::uint32_t startSector = 0;
    std::uint32_t sectorCount = 0;
};

struct FogLayout {
    std::uint32_t headerWord = 0;
    std::uint32_t declaredSectors = 0;
    std::uint32_t reserved8 = 0;
    std::uint32_t reserved12 = 0;
    std::vector<FogTableEntry> entries; // at most 84, written from offset 16
    std::uint64_t fileSectors = 1;      // the file's length in whole sectors
    std::uint64_t extraBytes = 0;       // bytes of a partial sector after them
};

// The header sector and zero-filled sectors of the layout; the table ends with a zero entry when it has room.
std::vector<std::uint8_t> writeFogLayout(const FogLayout& layout);

// A valid FOG: the members in order, each in whole sectors from sector 1 (an empty member still takes one
// sector), the declared size equal to the file's sector count.
std::vector<std::uint8_t> writeFogArchive(const std::vector<ArchiveMember>& members,
                                          std::uint32_t headerWord = 0);

// A valid HOG: offset table right after the header, then the NUL-terminated names, then the data packed
// member after member. Every member but the last may be empty.
std::vector<std::uint8_t> writeHogArchive(const std::vector<ArchiveMember>& members,
                                          std::uint32_t headerWord = 0);

// The bytes of a text, for member data.
std::vector<std::uint8_t> bytesOf(std::string_view text);

} // namespace cx::test
