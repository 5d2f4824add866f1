/*
 * Parses a FOG archive held in memory and looks up its members by name. parseFogArchive checks the
 * header, walks the entry table in sector 0 and rejects the whole archive at the first broken
 * rule, so an archive it returns has in-range, non-overlapping members with unique names. Entries
 * store byte offsets rather than pointers, and find uses them to return a view into the archive's
 * own bytes without copying.
 */
#include "disc/fog_archive.h"

#include "core/byte_reader.h"
#include "core/error.h"
#include "disc/archive_names.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace cx::game {
namespace {

using core::Error;
using core::ErrorKind;

constexpr std::uint64_t kHeaderBytes = kFogSectorSize; // the entry table lives in sector 0
constexpr std::uint64_t kFirstEntry = 16;
constexpr std::uint64_t kEntryBytes = 24;
constexpr std::size_t kNameBytes = 16;
constexpr std::uint8_t kTableEndFill = 0xCD; // the fill byte that ends the table like a NUL

[[noreturn]] void fail(const std::string& message) {
    throw Error(ErrorKind::InvalidData, message);
}

std::string invalidExtentMessage(const std::string& name, std::uint32_t start, std::uint32_t count,
                                 std::uint32_t declared) {
    return "FOG entry extent is invalid: " + name + " start=" + std::to_string(start) +
           " count=" + std::to_string(count) + " archive=" + std::to_string(declared);
}

// The declared size may equal the highest member end, or differ from it by one sector when the file's
// whole sectors end exactly at the highest member end.
bool tableIsComplete(std::uint64_t highestEnd, std::uint64_t declared, std::uint64_t wholeSectors) {
    // With a highest end of 10 and 10 whole sectors, a declared size of 9, 10 or 11 passes; with
    // 12 whole sectors only 10 does.
    return highestEnd == declared || (highestEnd == declared + 1 && highestEnd == wholeSectors) ||
           (highestEnd == wholeSectors && declared == wholeSectors + 1);
}

} // namespace

FogArchive parseFogArchive(std::vector<std::uint8_t> bytes) {
    const core::ByteSpan file(bytes);
    if (file.size() < kHeaderBytes) {
        fail("FOG header sector is truncated");
    }
    const std::uint8_t* header = file.data();
    if (core::loadLe32(header + 8) != 0 || core::loadLe32(header + 12) != 0) {
        fail("FOG reserved header fields are invalid");
    }
    // Rounds down, so a partial sector at the end of the file can't belong to a member.
    const std::uint64_t wholeSectors = file.size() / kFogSectorSize;
    const std::uint32_t declared = core::loadLe32(header + 4);
    // A size of 1 would cover only the header sector and leave no room for members.
    if (declared <= 1 || (declared > wholeSectors && declared != wholeSectors + 1)) {
        fail("FOG declared size is invalid");
    }

    std::vector<FogEntry> entries;
    std::set<std::string> upperNames;
    std::uint64_t highestEnd = 1; // the header sector
    for (std::uint64_t offset = kFirstEntry; offset + kEntryBytes <= kHeaderBytes; offset += kEntryBytes) {
        const std::uint8_t* entry = header + offset;
        if (entry[0] == 0x00 || entry[0] == kTableEndFill) {
            break;
        }
        const auto* nameStart = reinterpret_cast<const char*>(entry);
        // A name that fills all 16 bytes has no NUL, so the length must be bounded.
        const std::string name(nameStart, ::strnlen(nameStart, kNameBytes));
        if (!core::isPrintableAscii(name)) {
            fail("FOG file name is not ASCII");
        }
        const std::uint32_t start = core::loadLe32(entry + 16);
        const std::uint32_t count = core::loadLe32(entry + 20);
        // Entries without sectors are dropped before the extent and duplicate checks, so find
        // never reports them.
        if (count == 0) {
            continue;
        }
        // Widened to 64 bits so that a huge start plus count can't wrap and pass the range check.
        const std::uint64_t end = std::uint64_t{start} + count;
        if (start == 0 || end > wholeSectors) {
            fail(invalidExtentMessage(name, start, count, declared));
        }
        for (const FogEntry& other : entries) {
            // Ranges are half-open: sectors 1 to 3 and a member starting at 4 touch without
            // overlapping.
            if (start < std::uint64_t{other.startSector} + other.sectorCount && other.startSector < end) {
                fail("FOG entry extents overlap");
            }
        }
        // Lookup ignores ASCII case, so names differing only in case would hide one another.
        if (!upperNames.insert(core::upperAsciiCopy(name)).second) {
            fail("FOG contains duplicate file names");
        }
        entries.push_back(FogEntry{name, start, count, std::uint64_t{start} * kFogSectorSize,
                                   std::uint64_t{count} * kFogSectorSize});
        highestEnd = std::max(highestEnd, end);
    }
    if (entries.empty() || !tableIsComplete(highestEnd, declared, wholeSectors)) {
        fail("FOG file table is incomplete");
    }

    FogArchive archive;
    archive.headerWord = core::loadLe32(header);
    archive.declaredSectors = declared;
    archive.entries = std::move(entries);
    // Moved last, since header and file point into this buffer.
    archive.bytes = std::move(bytes);
    return archive;
}

std::span<const std::uint8_t> FogArchive::find(std::string_view name) const {
    // The returned span is valid only while the archive's bytes stay alive and unchanged.
    return findArchiveMember(bytes, entries, name, "File not found in FOG: ");
}

} // namespace cx::game
