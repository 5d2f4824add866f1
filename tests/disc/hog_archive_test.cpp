#include "disc/hog_archive.h"
#include "support/expect_error.h"
#include "support/writers/archive_writers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::bytesOf;
using test::invalidData;
using test::setLe32;
using test::thrownError;

std::vector<std::uint64_t> sizesOf(const HogArchive& archive) {
    std::vector<std::uint64_t> sizes;
    for (const HogEntry& entry : archive.entries) {
        sizes.push_back(entry.byteSize);
    }
    return sizes;
}

TEST(HogArchive, SmallestArchiveHoldsOneByte) {
    const auto bytes = test::writeHogArchive({{"A", {0x5A}}}, 0x11223344u);
    ASSERT_EQ(bytes.size(), 27u); // T = 24, B = 26
    const HogArchive archive = parseHogArchive(bytes);
    EXPECT_EQ(archive.headerWord, 0x11223344u);
    ASSERT_EQ(archive.entries.size(), 1u);
    EXPECT_EQ(archive.entries[0].name, "A");
    EXPECT_EQ(archive.entries[0].byteOffset, 26u);
    EXPECT_EQ(archive.entries[0].byteSize, 1u);
    const auto member = archive.find("a");
    EXPECT_EQ(member.data(), archive.bytes.data() + 26);
    EXPECT_EQ(member.size(), 1u);
}

TEST(HogArchive, MembersRunToTheNextOffsetAndTheLastToTheEndOfFile) {
    const auto bytes = test::writeHogArchive({{"EMPTY.TIM", {}},
                                              {"Five.emd", bytesOf("12345")},
                                              {"LAST.HMD", bytesOf("xyz")},
                                              {"five.EMD", bytesOf("!")}});
    const HogArchive archive = parseHogArchive(bytes);
    EXPECT_EQ(sizesOf(archive), (std::vector<std::uint64_t>{0, 5, 3, 1}));
    EXPECT_EQ(archive.entries[1].name, "Five.emd");

    // Duplicate names are allowed; the first wins whatever the case of the request.
    const auto five = archive.find("FIVE.EMD");
    EXPECT_EQ(std::string(five.begin(), five.end()), "12345");
    EXPECT_EQ(archive.find("empty.tim").size(), 0u);
    const auto last = archive.find("five.emd");
    EXPECT_EQ(last.data(), archive.bytes.data() + archive.entries[1].byteOffset);
    EXPECT_EQ(thrownError([&] { archive.find("MISSING"); }),
              (test::ThrownError{core::ErrorKind::NotFound, "File not found in HOG: MISSING"}));
}

TEST(HogArchive, RejectsBrokenHeadersOffsetsAndNames) {
    // Two members "AB" and "C": offsets at 20 and 24, T = 28, names "AB\0C\0", B = 33, data "xy" + "z".
    const auto valid = test::writeHogArchive({{"AB", bytesOf("xy")}, {"C", bytesOf("z")}});
    ASSERT_EQ(valid.size(), 36u);
    ASSERT_NO_THROW(parseHogArchive(valid));
    const auto patched = [&](std::size_t offset, std::uint32_t value) {
        auto bytes = valid;
        setLe32(bytes, offset, value);
        return bytes;
    };
    const auto withByte = [&](std::size_t offset, std::uint8_t value) {
        auto bytes = valid;
        bytes[offset] = value;
        return bytes;
    };
    const auto truncated = [&](std::size_t length) {
        return std::vector<std::uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
    };
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {truncated(19), "HOG header is truncated"},
        {patched(4, 0), "HOG has no entries"},
        {patched(4, 3), "HOG header offsets are invalid"},           // the table would reach into the names
        {patched(4, 0x40000000u), "HOG header offsets are invalid"}, // 20 + 4 N overflows 32 bits
        {patched(12, 27), "HOG header offsets are invalid"},
        {patched(12, 33), "HOG header offsets are invalid"}, // T = B
        {patched(16, 37), "HOG header offsets are invalid"}, // B past the end
        {truncated(33), "HOG data offsets are invalid"},     // empty data area
        {patched(20, 1), "HOG data offsets are invalid"},
        {patched(24, 3), "HOG data offsets are invalid"}, // at the data area's end
        {patched(24, 0xFFFFFFFFu), "HOG data offsets are invalid"},
        {patched(12, 31), "HOG name table is truncated"}, // names "C", then the second would start at B
        {withByte(32, 'D'), "HOG contains an invalid file name"}, // "CD" runs into the data area
        {withByte(28, 0), "HOG contains an invalid file name"},   // empty first name
        {withByte(29, 0x7F), "HOG file name is not ASCII"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrownError([&] { parseHogArchive(c.bytes); }), invalidData(c.message)) << c.message;
    }
}

TEST(HogArchive, DecreasingOffsetsAreRejected) {
    auto bytes = test::writeHogArchive({{"A", bytesOf("12345")}, {"B", bytesOf("")}, {"C", bytesOf("678")}});
    ASSERT_NO_THROW(parseHogArchive(bytes));
    setLe32(bytes, 24, 5);
    setLe32(bytes, 28, 3);
    EXPECT_EQ(thrownError([&] { parseHogArchive(bytes); }), invalidData("HOG data offsets are invalid"));
}

TEST(HogArchive, BytesAfterTheLastNameAreIgnored) {
    auto bytes = test::writeHogArchive({{"A", bytesOf("data")}});
    // Move the data area two bytes on and fill the gap after the name with bytes no name may hold.
    bytes.insert(bytes.begin() + 26, {0xFF, 0x01});
    setLe32(bytes, 16, 28);
    const HogArchive archive = parseHogArchive(bytes);
    const auto member = archive.find("A");
    EXPECT_EQ(std::string(member.begin(), member.end()), "data");
}

} // namespace
} // namespace cx::game
