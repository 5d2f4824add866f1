/*
 * Checks the bounds-checked integer reads: byte order, sign extension, and the range test together
 * with the error a read past the end raises.
 */
#include "core/byte_reader.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace cx::core {
namespace {

TEST(ByteReader, ReadsLittleEndianValues) {
    const std::array<std::uint8_t, 6> bytes{0x01, 0x02, 0x03, 0x84, 0xFF, 0xFF};
    EXPECT_EQ(readU8(bytes, 3, "x"), 0x84);
    EXPECT_EQ(readLe16(bytes, 0, "x"), 0x0201);
    EXPECT_EQ(readLe32(bytes, 0, "x"), 0x84030201u);
    EXPECT_EQ(readLeS16(bytes, 4, "x"), -1);
    // Bytes 03 84 FF FF from offset 2 give 0xFFFF8403, which is -31741 as a signed value.
    EXPECT_EQ(readLeS32(bytes, 2, "x"), static_cast<std::int32_t>(0xFFFF8403u));
}

TEST(ByteReader, RangesThatLeaveTheSpanFailWithTheReadersMessage) {
    const std::array<std::uint8_t, 4> bytes{};
    constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    // An empty range may start at the end (4) but not beyond it (5). In the three huge cases
    // offset plus length wraps to 0 in 64 bits, so a check on the plain sum would accept them.
    const struct {
        std::uint64_t offset;
        std::uint64_t length;
        bool inside;
    } cases[] = {
        {0, 4, true},     {4, 0, true},     {1, 4, false},        {5, 0, false},
        {huge, 1, false}, {1, huge, false}, {2, huge - 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rangeInside(bytes, c.offset, c.length), c.inside) << c.offset << "+" << c.length;
    }
    try {
        // Offset 1 plus four bytes ends at 5, one past the span.
        readLe32(bytes, 1, "Truncated TIM integer");
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Truncated TIM integer");
        EXPECT_EQ(error.kind(), ErrorKind::InvalidData);
    }
}

} // namespace
} // namespace cx::core
