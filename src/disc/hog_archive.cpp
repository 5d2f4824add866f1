/*
 * Turns a HOG file held in memory into named byte ranges, which the lookup then searches. Parsing
 * checks the header, then the offset table, then the name table, and each stage relies on the
 * bounds proved by the one before. The entries hold copied names and offsets from the start of the
 * file rather than pointers, so they go with the bytes when the archive is moved.
 */
#include "disc/hog_archive.h"

#include "core/byte_reader.h"
#include "core/error.h"
#include "disc/archive_names.h"

#include <cstring>
#include <utility>

namespace cx::game {
namespace {

using core::Error;
using core::ErrorKind;

constexpr std::uint64_t kHogHeaderBytes = 20;

[[noreturn]] void fail(const char* message) {
    throw Error(ErrorKind::InvalidData, message);
}

} // namespace

HogArchive parseHogArchive(std::vector<std::uint8_t> bytes) {
    const core::ByteSpan file(bytes);
    const std::uint64_t length = file.size();
    if (length < kHogHeaderBytes) {
        fail("HOG header is truncated");
    }
    const std::uint8_t* data = file.data();
    const std::uint32_t count = core::loadLe32(data + 4);
    if (count == 0) {
        fail("HOG has no entries");
    }
    // Held in 64 bits, as is the table size below, so a huge entry count fails the comparison
    // instead of wrapping to a small size.
    const std::uint64_t nameTable = core::loadLe32(data + 12);
    const std::uint64_t dataArea = core::loadLe32(data + 16);
    // The offset table lies before the name table, which lies before the data area, so every word and name
    // read below is inside the file.
    if (nameTable < kHogHeaderBytes + 4 * std::uint64_t{count} || nameTable >= dataArea ||
        dataArea > length) {
        fail("HOG header offsets are invalid");
    }

    const std::uint64_t dataBytes = length - dataArea;
    std::vector<std::uint64_t> offsets(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = core::loadLe32(data + kHogHeaderBytes + 4 * std::uint64_t{i});
        // Equal neighbouring offsets are allowed and make the earlier member empty. An offset
        // equal to dataBytes is refused, so the last member has at least one byte.
        const bool ordered = i == 0 ? offset == 0 : offset >= offsets[i - 1];
        if (!ordered || offset >= dataBytes) {
            fail("HOG data offsets are invalid");
        }
        offsets[i] = offset;
    }

    std::vector<HogEntry> entries;
    entries.reserve(count);
    std::uint64_t position = nameTable;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (position >= dataArea) {
            fail("HOG name table is truncated");
        }
        const auto* name = reinterpret_cast<const char*>(data + position);
        const std::size_t nameLength = ::strnlen(name, dataArea - position);
        // A length that reaches dataArea means no terminating zero was found inside the table.
        if (nameLength == 0 || position + nameLength == dataArea) {
            fail("HOG contains an invalid file name");
        }
        const std::string_view text(name, nameLength);
        if (!core::isPrintableAscii(text)) {
            fail("HOG file name is not ASCII");
        }
        const std::uint64_t begin = dataArea + offsets[i];
        // A member ends where the next one begins. With dataArea 100, length 150 and offsets 0,
        // 20, 20, the sizes are 20, 0 and 30.
        const std::uint64_t end = i + 1 < count ? dataArea + offsets[i + 1] : length;
        entries.push_back(HogEntry{std::string(text), begin, end - begin});
        position += nameLength + 1;
    }

    HogArchive archive;
    archive.headerWord = core::loadLe32(data);
    archive.entries = std::move(entries);
    archive.bytes = std::move(bytes);
    return archive;
}

std::span<const std::uint8_t> HogArchive::find(std::string_view name) const {
    return findArchiveMember(bytes, entries, name, "File not found in HOG: ");
}

} // namespace cx::game
