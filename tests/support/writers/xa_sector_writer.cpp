/*
 * Builds raw XA audio sectors for tests. Sound groups are filled sample by sample through
 * setXaSample or with repeatable pseudo-random words, and writeXaSector lays them out behind the
 * sync, address and subheader.
 */
#include "support/writers/xa_sector_writer.h"

#include "support/writers/le_bytes.h"

#include <algorithm>

namespace cx::test {
namespace {

std::uint8_t bcd(std::uint32_t value) {
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

} // namespace

// Replaces one bit field and keeps the word's other units. With 4 bits, unit 2 and value -3, the
// mask is 0xF, the shift 8, and 0xD00 goes in.
void setXaSample(XaSoundGroup& group, unsigned bits, unsigned unit, unsigned j, int value) {
    const std::uint32_t mask = (1u << bits) - 1;
    const unsigned at = bits * unit;
    group.words[j] = (group.words[j] & ~(mask << at)) | ((static_cast<std::uint32_t>(value) & mask) << at);
}

std::array<XaSoundGroup, 18> randomXaSoundGroups(std::uint32_t seed) {
    // The + 1 keeps seed 0 from starting the xorshift at zero, a state it can't leave.
    std::uint32_t x = seed * 2654435761u + 1;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    std::array<XaSoundGroup, 18> groups{};
    for (XaSoundGroup& group : groups) {
        for (std::uint8_t& header : group.headers) {
            header = static_cast<std::uint8_t>((next() % 4) << 4 | next() % 13);
        }
        for (std::uint32_t& word : group.words) {
            word = next();
        }
    }
    return groups;
}

std::vector<std::uint8_t> writeXaSector(const XaSectorSpec& fixture) {
    std::vector<std::uint8_t> sector(2352, 0);
    std::fill(sector.begin() + 1, sector.begin() + 11, 0xFF);
    // Sector 0 has address 150, written as 00:02:00.
    const std::uint32_t address = fixture.lba + 150;
    sector[12] = bcd(address / 4500);
    sector[13] = bcd(address / 75 % 60);
    sector[14] = bcd(address % 75);
    sector[15] = 2;
    const std::uint8_t subheader[4] = {fixture.file, fixture.channel, fixture.submode, fixture.coding};
    std::copy(subheader, subheader + 4, sector.begin() + 16);
    std::copy(subheader, subheader + 4, sector.begin() + 20);
    for (std::size_t g = 0; g < fixture.groups.size(); ++g) {
        // The last group ends at 24 + 18 x 128 = 2328, so the sector's last 24 bytes stay zero.
        const std::size_t base = 24 + 128 * g;
        const XaSoundGroup& group = fixture.groups[g];
        // Bytes 0..3 repeat the headers of units 0..3, bytes 12..15 those of units 4..7.
        std::copy(group.headers.begin(), group.headers.begin() + 4, sector.begin() + base);
        // Bytes 4..11 hold all eight headers in unit order, between the two partial copies.
        std::copy(group.headers.begin(), group.headers.end(), sector.begin() + base + 4);
        std::copy(group.headers.begin() + 4, group.headers.end(), sector.begin() + base + 12);
        for (std::size_t j = 0; j < group.words.size(); ++j) {
            putLe32(sector, base + 16 + 4 * j, group.words[j]);
        }
    }
    return sector;
}

} // namespace cx::test
