// Attract-demo recordings: the smallest, a few records of varied pad words, the largest whole one, and files
// that break one rule each (one record too many, a torn record, a missing end mark).
#include "seeds.h"

#include <cstdint>
#include <vector>

namespace {

// count 6-byte records whose bytes vary with their position, ending in the 0xFF 0xFF mark.
std::vector<std::uint8_t> recording(std::size_t records) {
    std::vector<std::uint8_t> bytes(records * 6);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    bytes[bytes.size() - 2] = 0xFF;
    bytes[bytes.size() - 1] = 0xFF;
    return bytes;
}

} // namespace

CX_FUZZ_SEEDS(attract_demo_fuzz) {
    seeds.add("one-record", recording(1));
    seeds.add("forty-records", recording(40));
    seeds.add("largest-4092", recording(682));
    seeds.add("too-large-4098", recording(683));
    std::vector<std::uint8_t> torn = recording(3);
    torn.insert(torn.begin(), 0x00);
    seeds.add("torn-record", torn);
    std::vector<std::uint8_t> unmarked = recording(5);
    unmarked.back() = 0x00;
    seeds.add("no-end-mark", unmarked);
}
