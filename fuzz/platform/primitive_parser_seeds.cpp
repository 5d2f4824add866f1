// Host packet lists: one of each primitive class, environment and VRAM commands, several packets in one tag and
// a chain of tags, laid out as the target reads them (a mode byte, then tags linked by offsets).
#include "seeds.h"

#include <cstdint>
#include <vector>

namespace {

using cx::fuzz::appendLe;

constexpr std::uint32_t kXY0 = 0x4D005100; // (40, 20) as half floats
constexpr std::uint32_t kXY1 = 0x4D005500; // (80, 20)
constexpr std::uint32_t kXY2 = 0x51005100; // (40, 40)
constexpr std::uint32_t kXY3 = 0x51005500; // (80, 40)

// A tag whose link points at `next` (an offset in the region, 0xFFFF for the end), then its words.
void appendTag(std::vector<std::uint8_t>& out, std::uint16_t next, const std::vector<std::uint32_t>& words,
               std::uint16_t reference = 0xFFFF) {
    appendLe(out, next, 8);
    appendLe(out, words.size(), 2);
    appendLe(out, reference, 2);
    for (const std::uint32_t word : words) {
        appendLe(out, word, 4);
    }
}

std::vector<std::uint8_t> onePacket(std::uint8_t mode, const std::vector<std::uint32_t>& words,
                                    std::uint16_t reference = 0xFFFF) {
    std::vector<std::uint8_t> out = {mode};
    appendTag(out, 0xFFFF, words, reference);
    return out;
}

} // namespace

CX_FUZZ_SEEDS(primitive_parser_fuzz) {
    seeds.add("flat-triangle", onePacket(0, {0x20FF8040, kXY0, kXY1, kXY2}));
    seeds.add("textured-quad-precise",
              onePacket(4, {0x2C808080, kXY0, 0x78010000, kXY1, 0x00853F00, kXY2, 0x3F00, kXY3, 0x3F3F}, 4));
    seeds.add("gouraud-textured-quad", onePacket(0, {0x3C102030, kXY0, 0x78010000, 0x405060, kXY1, 0x00850020,
                                                     0x708090, kXY2, 0x2000, 0xA0B0C0, kXY3, 0x2020}));
    seeds.add("gouraud-triangle", onePacket(2, {0x30FF0000, kXY0, 0xFF00, kXY1, 0xFF, kXY2}));
    seeds.add("line", onePacket(0, {0x40FFFFFF, kXY0, kXY3}));
    seeds.add("polyline", onePacket(0, {0x4CFFFFFF, kXY0, kXY1, kXY3, kXY2, 0x55555555}));
    seeds.add("gouraud-line", onePacket(0, {0x50FF0000, kXY0, 0xFF, kXY3}));
    seeds.add("tile", onePacket(0, {0x60FFFFFF, kXY0, kXY1}));
    seeds.add("sprite", onePacket(4, {0x64808080, kXY0, 0x7801FAFA, kXY1}));
    seeds.add("sprite-8", onePacket(1, {0x74808080, kXY0, 0x78010808}));
    seeds.add("environment", onePacket(0, {0xE1000645, 0xE2000421, 0xE3000000, 0xE403C140, 0xE5000000, 0xE6000001}));
    seeds.add("vram-load", onePacket(0, {0xA0000000, 0x00C80064, 0x00020002, 0x00020001, 0x00040003}));
    seeds.add("vram-move", onePacket(0, {0x01000000, 0, 0x00C80064, 0x000A012C, 0x00020002}));
    seeds.add("native-texture", onePacket(0, {0xB1000009, 0x00800080}));
    seeds.add("label", onePacket(0, {0xB2000000, 0, 0}));

    // Two packets in one tag (the second behind a 12-byte gap), then a chain of three tags.
    std::vector<std::uint8_t> chain = {0};
    appendTag(chain, 48, {0xE1000405, 0, 0, 0x00000001, 0xE3000000, 0, 0});
    chain.resize(1 + 48, 0);
    appendTag(chain, 80, {0x24808080, 0xBC00BC00, 0x78010000, 0xBC00BC00, 0x00870000, 0xBC00BC00, 0});
    chain.resize(1 + 80, 0);
    appendTag(chain, 0xFFFF, {0x74808080, kXY0, 0x78010808});
    seeds.add("chain", chain);
}
