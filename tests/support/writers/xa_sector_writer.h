#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cx::test {

// One 128-byte sound group of an XA audio sector: a header byte per sound unit (shift in the low nibble,
// filter in the high one) and 28 sample words. A 4-bit group has 8 units (unit u is bits 4u..4u+3 of each
// word), an 8-bit group 4 (bits 8u..8u+7); the headers of an 8-bit group's missing units 4..7 are written as
// given.
struct XaSoundGroup {
    std::array<std::uint8_t, 8> headers{};
    std::array<std::uint32_t, 28> words{};
};

// Sets sample j of unit `unit` in a group of the given width (4 or 8 bits) to the signed value.
void setXaSample(XaSoundGroup& group, unsigned bits, unsigned unit, unsigned j, int value);

// Every unit with `header`, sample j of unit u of group g equal to value(g, u, j).
template <typename Value>
std::array<XaSoundGroup, 18> xaSoundGroups(unsigned bits, std::uint8_t header, Value value) {
    std::array<XaSoundGroup, 18> groups{};
    for (unsigned g = 0; g < 18; ++g) {
        groups[g].headers.fill(header);
        for (unsigned u = 0; u < 32 / bits; ++u) {
            for (unsigned j = 0; j < 28; ++j) {
                setXaSample(groups[g], bits, u, j, value(g, u, j));
            }
        }
    }
    return groups;
}

// Groups of pseudo-random samples whose headers use only the documented filters 0..3 and shifts 0..12.
std::array<XaSoundGroup, 18> randomXaSoundGroups(std::uint32_t seed);

struct XaSectorSpec {
    std::uint32_t lba = 0; // the header address, written as BCD minute, second, frame (150 frames lead-in)
    std::uint8_t file = 1;
    std::uint8_t channel = 0;
    std::uint8_t submode = 0x64; // audio, form 2, real time
    std::uint8_t coding = 0x01;  // bit 0 stereo, bit 2 18,900 Hz, bit 4 8 bits per sample
    std::array<XaSoundGroup, 18> groups{};
};

// A raw 2352-byte mode 2 form 2 sector: sync, header, the subheader twice, the groups (each with its header
// bytes copied as the format lays them out), zero padding and a zero EDC.
std::vector<std::uint8_t> writeXaSector(const XaSectorSpec& fixture);

} // namespace cx::test
