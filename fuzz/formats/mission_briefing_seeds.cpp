// Briefing texts, with the sub-level in the first byte: overlays with one and two records and the font's
// extended glyphs, and DLF archives whose text region is bounded by their header words.
#include "seeds.h"

#include <string>

namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A DLF: the word at 0 ends the text region, the word at 20 starts it (counted from byte 24).
std::vector<std::uint8_t> dlf(std::uint32_t regionEnd, std::uint32_t regionStart, std::string_view rest) {
    std::vector<std::uint8_t> out;
    cx::fuzz::appendLe(out, regionEnd, 4);
    out.resize(20);
    cx::fuzz::appendLe(out, regionStart, 4);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

const std::string kTwoRecords = "First text\0"
                                "Second text\0"
                                "12/05 21:30\0"
                                "Title line\0"
                                "New York\r\n\0"
                                "Third text\0"
                                "Fourth text\0"
                                "13/05 06:00 local\0"
                                "Second title\0"
                                "Harbour\0"s;

} // namespace

CX_FUZZ_SEEDS(mission_briefing_fuzz) {
    seeds.add("overlay-record0", bytes("\x00\x02"s + kTwoRecords));
    seeds.add("overlay-record1", bytes("\x01\x02"s + kTwoRecords));
    seeds.add("overlay-glyphs", bytes("\x00\xff"
                                      "ab\0Caf\xe9 \xdf\xfc\0Tab\there\0"
                                      "01/01 00:00\0Zone\xe0\0Paris\0"s));
    // The sub-level byte is also the low byte of the region's end word.
    std::vector<std::uint8_t> bounded = dlf(0, 4, "skip" + kTwoRecords + "\x01trailing\0"s);
    bounded[0] = static_cast<std::uint8_t>(bounded.size() - 12);
    seeds.add("dlf-bounded", bounded);
    seeds.add("dlf-to-end", dlf(1, 0, kTwoRecords));
}
