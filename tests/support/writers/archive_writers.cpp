/*
 * Builds FOG and HOG archives in memory as byte vectors, with the header and table words stored
 * through setLe32. writeFogArchive first gives each member its sectors, then has writeFogLayout
 * lay down the header and table, and last copies the data into the zeroed sectors. writeHogArchive
 * sizes its buffer up to the data area and then appends the members one by one. writeFogLayout
 * throws std::invalid_argument for a layout that it cannot write.
 */
#include "support/writers/archive_writers.h"

#include <algorithm>
#include <stdexcept>

namespace cx::test {
namespace {

constexpr std::size_t kSector = 2048;
constexpr std::size_t kFogNameBytes = 16;
// The table starts at byte 16 and an entry takes 24 bytes, so 84 entries end at 2032, inside the
// 2048-byte header sector; an 85th would end at 2056.
constexpr std::size_t kFogMaxEntries = 84;

} // namespace

void setLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    // Bytes between the old end and the word become zero: a word at offset 8 of an empty vector
    // leaves 12 bytes, the first eight of them 0.
    if (bytes.size() < offset + 4) {
        bytes.resize(offset + 4);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::vector<std::uint8_t> writeFogLayout(const FogLayout& layout) {
    if (layout.entries.size() > kFogMaxEntries) {
        throw std::invalid_argument("a FOG table holds at most 84 entries");
    }
    // The four header words need 16 bytes even when the layout asks for none. With fileSectors 0
    // and extraBytes 40 the file has 40 bytes, just enough for one table entry.
    std::vector<std::uint8_t> bytes(
        std::max<std::uint64_t>(layout.fileSectors * kSector + layout.extraBytes, 16));
    setLe32(bytes, 0, layout.headerWord);
    setLe32(bytes, 4, layout.declaredSectors);
    setLe32(bytes, 8, layout.reserved8);
    setLe32(bytes, 12, layout.reserved12);
    for (std::size_t k = 0; k < layout.entries.size(); ++k) {
        const FogTableEntry& entry = layout.entries[k];
        if (entry.name.size() > kFogNameBytes) {
            throw std::invalid_argument("a FOG name holds at most 16 bytes: " + entry.name);
        }
        const std::size_t offset = 16 + 24 * k;
        // This has to come before the name is written: setLe32 would grow the vector, but fill_n
        // and copy would run past its end.
        if (bytes.size() < offset + 24) {
            throw std::invalid_argument("the FOG layout is too short for its table");
        }
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), kFogNameBytes, 0);
        std::copy(entry.name.begin(), entry.name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        setLe32(bytes, offset + 16, entry.startSector);
        setLe32(bytes, offset + 20, entry.sectorCount);
    }
    return bytes;
}

std::vector<std::uint8_t> writeFogArchive(const std::vector<ArchiveMember>& members,
                                          std::uint32_t headerWord) {
    FogLayout layout;
    layout.headerWord = headerWord;
    std::uint32_t nextSector = 1;
    for (const ArchiveMember& member : members) {
        // Rounds up to whole sectors: 2048 bytes take 1 and 2049 take (2049 + 2047) / 2048 = 2.
        // Zero bytes would round to 0, hence the lower limit of 1.
        const auto sectors = static_cast<std::uint32_t>(
            std::max<std::size_t>(1, (member.data.size() + kSector - 1) / kSector));
        layout.entries.push_back(FogTableEntry{member.name, nextSector, sectors});
        nextSector += sectors;
    }
    // Counting began at 1 for the header sector, so the next free sector is also the total:
    // members of 1 and 2 sectors start at 1 and 2 and give a file of 4.
    layout.declaredSectors = nextSector;
    layout.fileSectors = nextSector;
    std::vector<std::uint8_t> bytes = writeFogLayout(layout);
    for (std::size_t k = 0; k < members.size(); ++k) {
        const std::size_t offset = std::size_t{layout.entries[k].startSector} * kSector;
        std::copy(members[k].data.begin(), members[k].data.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return bytes;
}

std::vector<std::uint8_t> writeHogArchive(const std::vector<ArchiveMember>& members,
                                          std::uint32_t headerWord) {
    std::vector<std::uint8_t> names;
    for (const ArchiveMember& member : members) {
        names.insert(names.end(), member.name.begin(), member.name.end());
        names.push_back(0);
    }
    // A 20-byte header and one offset word per member come before the names. Members "A" and "BC"
    // put the names at 28 and, after 5 bytes of names, the data at 33, with no alignment. The
    // header word at offset 8 stays zero.
    const std::size_t nameTable = 20 + 4 * members.size();
    const std::size_t dataArea = nameTable + names.size();
    std::vector<std::uint8_t> bytes(dataArea);
    setLe32(bytes, 0, headerWord);
    setLe32(bytes, 4, static_cast<std::uint32_t>(members.size()));
    setLe32(bytes, 12, static_cast<std::uint32_t>(nameTable));
    setLe32(bytes, 16, static_cast<std::uint32_t>(dataArea));
    std::copy(names.begin(), names.end(), bytes.begin() + static_cast<std::ptrdiff_t>(nameTable));
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Offsets count from the data area, and each is taken before its member is appended. The
        // first is 0, and an empty member has the same offset as the one after it.
        setLe32(bytes, 20 + 4 * i, static_cast<std::uint32_t>(bytes.size() - dataArea));
        bytes.insert(bytes.end(), members[i].data.begin(), members[i].data.end());
    }
    return bytes;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace cx::test
