/*
 * Builds TIM images in memory for tests. timBlock makes a block whose words count upwards, and
 * writeTim puts the identifier, the flags and one or two blocks into a byte vector, little-endian.
 * The flags, the sizes and the stored lengths are not checked against each other, so a caller can
 * describe an inconsistent file.
 */
#include "support/writers/tim_writer.h"

#include "support/writers/le_bytes.h"

namespace cx::test {
namespace {

void appendBlock(std::vector<std::uint8_t>& out, const TimBlockSpec& block) {
    const std::size_t size = 12 + 2 * block.words.size() + block.padding;
    // Four words and 2 padding bytes store 12 + 8 + 2 = 22. A given length replaces only this
    // number, not the bytes that follow.
    appendLe32(out, block.length.value_or(static_cast<std::uint32_t>(size)));
    appendLe16(out, block.x);
    appendLe16(out, block.y);
    appendLe16(out, block.width);
    appendLe16(out, block.height);
    for (const std::uint16_t word : block.words) {
        appendLe16(out, word);
    }
    out.resize(out.size() + block.padding);
}

} // namespace

TimBlockSpec timBlock(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                      std::uint16_t first) {
    TimBlockSpec block{x, y, width, height, {}, 0, std::nullopt};
    block.words.resize(std::size_t{width} * height);
    for (std::size_t i = 0; i < block.words.size(); ++i) {
        // The cast wraps the count from 0xFFFF to 0.
        block.words[i] = static_cast<std::uint16_t>(first + i);
    }
    return block;
}

std::vector<std::uint8_t> writeTim(std::uint32_t flags, const std::optional<TimBlockSpec>& clut,
                                   const TimBlockSpec& pixels) {
    std::vector<std::uint8_t> out;
    appendLe32(out, 0x10);
    appendLe32(out, flags);
    if (clut) {
        appendBlock(out, *clut);
    }
    appendBlock(out, pixels);
    return out;
}

} // namespace cx::test
