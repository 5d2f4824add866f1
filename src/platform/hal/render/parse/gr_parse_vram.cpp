// VRAM transfers: a move inside VRAM (0x01) and a load of the pixels the packet carries (0xA0-0xAF).
#include "platform/hal/render/parse/gr_parse_packet.h"
#include "platform/hal/render/vram/gr_vram.h"

namespace gr_parse {

namespace {
constexpr int kLoadHeaderWords = 3; // command, destination, size
constexpr int kLoadPixelOffset = 24;
} // namespace

void parseVRAMMove(const PacketView& packet) {
    GR_CopyVRAMRect(nullptr, packet.half(20), packet.half(22), packet.half(28), packet.half(30), packet.half(24),
                    packet.half(26));
}

// A load is as long as its tag says and must carry every texel of its rectangle, two to a word.
int parseVRAMLoad(const PacketView& packet) {
    const int length = packet.tagLength();
    if (length < kLoadHeaderWords || length > packet.words) {
        return 0;
    }
    const std::uint32_t width = packet.half(20);
    const std::uint32_t height = packet.half(22);
    if (std::uint64_t{width} * height > 2u * std::uint64_t(length - kLoadHeaderWords)) {
        return 0;
    }
    GR_CopyVRAMRect(reinterpret_cast<const std::uint16_t*>(packet.bytes + kLoadPixelOffset), 0, 0,
                    static_cast<int>(width), static_cast<int>(height), packet.half(16), packet.half(18));
    return length;
}

} // namespace gr_parse
