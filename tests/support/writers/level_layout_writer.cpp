#include "support/writers/level_layout_writer.h"

#include "support/writers/le_bytes.h"

#include <algorithm>

namespace cx::test {
namespace {

constexpr std::size_t kSkippedBytes = 120;
constexpr std::size_t kResidentListBytes = 16;
constexpr std::size_t kRoomRecordBytes = 15;

void appendList(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& list, std::size_t size) {
    const std::size_t start = out.size();
    out.resize(start + size, 0xFF);
    std::copy_n(list.begin(), std::min(list.size(), size), out.begin() + static_cast<std::ptrdiff_t>(start));
}

} // namespace

std::vector<std::uint8_t> writeLevelLayout(const LevelLayoutSpec& fixture) {
    // The whole size is reserved before the first byte: when a vector made with a constant size grows, g++ 12
    // at -O3 reports a false -Warray-bounds on the copy into the new buffer.
    std::vector<std::uint8_t> out;
    out.reserve(kSkippedBytes + kResidentListBytes + 8 + kRoomRecordBytes * fixture.roomRecords.size());
    out.resize(kSkippedBytes, 0);
    appendList(out, fixture.residentBytes, kResidentListBytes);
    appendLe32(out, fixture.modelCount);
    appendLe32(out, fixture.initialRoom);
    for (const std::vector<std::uint8_t>& record : fixture.roomRecords) {
        appendList(out, record, kRoomRecordBytes);
    }
    return out;
}

} // namespace cx::test
