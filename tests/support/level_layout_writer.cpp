/*
 * Builds level layout bytes for tests from a spec: fixed leading fields, then one fixed-size
 * record per room.
 */
#include "support/level_layout_writer.h"

#include "support/le_bytes.h"

#include <algorithm>

namespace cx::test {
namespace {

// Cuts a longer list at size and pads a shorter one with 0xFF: 3 bytes at size 16 gain 13.
void appendList(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& list, std::size_t size) {
    const std::size_t start = out.size();
    out.resize(start + size, 0xFF);
    std::copy_n(list.begin(), std::min(list.size(), size), out.begin() + static_cast<std::ptrdiff_t>(start));
}

} // namespace

std::vector<std::uint8_t> writeLevelLayout(const LevelLayoutSpec& fixture) {
    std::vector<std::uint8_t> out(120, 0);
    appendList(out, fixture.residentBytes, 16);
    appendLe32(out, fixture.modelCount);
    appendLe32(out, fixture.initialRoom);
    // Records start at byte 144 (120 + 16 + 4 + 4).
    for (const std::vector<std::uint8_t>& record : fixture.roomRecords) {
        appendList(out, record, 15);
    }
    return out;
}

} // namespace cx::test
