/*
 * Checks parseTimImage against TIM files built in memory and against sample images read from the
 * test data directory. The built files come from block specs passed through writeTim, so a case
 * can bend one length, size or flag and leave the rest well formed. The accepted images pin down
 * where each block starts: the CLUT at byte 8 when there is one, and the pixel block behind the
 * CLUT's stored length. The refused ones pin down the error kind and message, and with them the
 * order in which the checks run.
 */
#include "core/error.h"
#include "formats/tim_image.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"
#include "support/writers/le_bytes.h"
#include "support/writers/tim_writer.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

using cx::test::timBlock;
using cx::test::TimBlockSpec;
using cx::test::writeTim;

TEST(TimImage, ReadsClutAndPixelBlocksAsStored) {
    // A 256-entry CLUT that is 6 bytes longer than its words: the pixel block starts behind the length.
    TimBlockSpec clut = timBlock(0, 480, 256, 1, 0x100);
    // Padding counts in the stored length but not in width times height, so a reader that stepped
    // over the words alone would look for the pixel block 6 bytes too early.
    clut.padding = 6;
    // A 4-bit picture: 16 words wide is 64 pixels, and the reader keeps the width in words.
    const TimBlockSpec pixels = timBlock(640, 0, 16, 32, 0x8000);
    std::vector<std::uint8_t> bytes = writeTim(0x8, clut, pixels);
    // Both asserts check the written bytes before the parser sees them. The CLUT length is 12 + 2
    // * 256 + 6 = 530, which puts the pixel block at 8 + 530 = 538; its own length there is 12 + 2
    // * 512 = 1036.
    ASSERT_EQ(bytes[8] | bytes[9] << 8, 530);
    ASSERT_EQ(bytes[538] | bytes[539] << 8, 12 + 2 * 512);
    bytes.insert(bytes.end(), {0xDE, 0xAD}); // bytes after the pixel block are ignored

    const TimImage image = parseTimImage(bytes);
    EXPECT_EQ(image.pixelMode, 0);
    ASSERT_TRUE(image.clut.has_value());
    EXPECT_EQ(image.clut->x, 0);
    EXPECT_EQ(image.clut->y, 480);
    EXPECT_EQ(image.clut->width, 256);
    EXPECT_EQ(image.clut->height, 1);
    // Equality with the 256 written words also shows that the padding is not returned as colours.
    EXPECT_EQ(image.clut->words, clut.words);
    EXPECT_EQ(image.pixels.x, 640);
    EXPECT_EQ(image.pixels.width, 16);
    EXPECT_EQ(image.pixels.height, 32);
    ASSERT_EQ(image.pixels.words.size(), 512u);
    EXPECT_EQ(image.pixels.words, pixels.words);
}

TEST(TimImage, DirectColourImageHasNoClut) {
    TimBlockSpec pixels = timBlock(3, 4, 2, 3, 0x7FFF);
    // Here the pixel block is the last one, so the padding ends the file; the words must still
    // come out as the 2 * 3 that the size gives.
    pixels.padding = 10; // a block may be longer than its words
    // Stray bits above the flag byte, as public tools leave them, do not change the reading.
    const TimImage image = parseTimImage(writeTim(0xFFFFFF02u, std::nullopt, pixels));
    EXPECT_EQ(image.pixelMode, 2);
    EXPECT_FALSE(image.clut.has_value());
    EXPECT_EQ(image.pixels.x, 3);
    EXPECT_EQ(image.pixels.y, 4);
    EXPECT_EQ(image.pixels.words, pixels.words);
}

// Each case breaks a file in a chosen way and names the exact error. Where a file has two faults,
// the expected message tells which check comes first, so reordering the checks in the parser can
// fail a case even though the file is still refused.
TEST(TimImage, RefusesMalformedFiles) {
    const TimBlockSpec clut = timBlock(0, 480, 16, 1);
    const TimBlockSpec pixels = timBlock(0, 0, 4, 4);
    // The block is taken by value, so the shared clut and pixels specs stay intact for the other
    // cases. Only the stored length changes; the words behind it are still written in full.
    const auto withLength = [](TimBlockSpec block, std::uint32_t length) {
        block.length = length;
        return block;
    };
    // Changes the size fields alone. The length still fits the original words, so the dimensions
    // become the only thing that disagrees.
    const auto withSize = [](TimBlockSpec block, std::uint16_t width, std::uint16_t height) {
        block.width = width;
        block.height = height;
        return block;
    };
    std::vector<std::uint8_t> wrongId = writeTim(0x8, clut, pixels);
    wrongId[0] = 0x11;
    std::vector<std::uint8_t> wrongIdBadFlags = wrongId;
    // With both the identifier and the flags bad, the signature error must win, which fixes the
    // order of those two checks.
    cx::test::putLe32(wrongIdBadFlags, 4, 0xFF);
    const std::vector<std::uint8_t> minimal = writeTim(0x2, std::nullopt, timBlock(0, 0, 1, 1));
    std::vector<std::uint8_t> short19 = writeTim(0x2, std::nullopt, timBlock(0, 0, 1, 1));
    // The first bytes are the same as in minimal, which parses, so the identifier itself is right.
    // The signature message therefore also covers a file that is too short.
    short19.resize(19);
    std::vector<std::uint8_t> noPixelLength = writeTim(0x8, clut, pixels);
    noPixelLength.resize(8 + 44 + 3); // a CLUT, then 3 bytes where the pixel length should be

    // The good specs are 16 words each, so each block is 12 + 32 = 44 bytes and a file with both
    // is 8 + 44 + 44 = 96. A CLUT length of 89 ends at 97, one byte too far, and so does a pixel
    // length of 45 starting at 52. A size of 4 x 5 needs 12 + 40 = 52 bytes in a block of 44. With
    // a length of 2^32-1, an end computed in 32 bits would wrap from 8 to 7 and seem to lie inside
    // the file.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        core::ErrorKind kind;
        std::string message;
    } cases[] = {
        {"19 bytes", short19, core::ErrorKind::InvalidData, "TIM signature was not found"},
        {"identifier 0x11", wrongId, core::ErrorKind::InvalidData, "TIM signature was not found"},
        {"identifier before flags", wrongIdBadFlags, core::ErrorKind::InvalidData,
         "TIM signature was not found"},
        {"mode 4", writeTim(0x4, std::nullopt, pixels), core::ErrorKind::Unsupported,
         "Unsupported TIM pixel flags"},
        {"mode 7", writeTim(0x7, std::nullopt, pixels), core::ErrorKind::Unsupported,
         "Unsupported TIM pixel flags"},
        {"bit 4", writeTim(0x12, std::nullopt, pixels), core::ErrorKind::Unsupported,
         "Unsupported TIM pixel flags"},
        {"bit 7", writeTim(0x82, std::nullopt, pixels), core::ErrorKind::Unsupported,
         "Unsupported TIM pixel flags"},
        {"direct with CLUT", writeTim(0xA, clut, pixels), core::ErrorKind::InvalidData,
         "TIM palette flag does not match pixel mode"},
        {"indexed without CLUT", writeTim(0x1, std::nullopt, pixels), core::ErrorKind::InvalidData,
         "TIM palette flag does not match pixel mode"},
        {"no pixel length", noPixelLength, core::ErrorKind::InvalidData, "Truncated TIM integer"},
        {"CLUT length 11", writeTim(0x8, withLength(clut, 11), pixels), core::ErrorKind::InvalidData,
         "Invalid TIM CLUT block size"},
        {"CLUT past end", writeTim(0x8, withLength(clut, 44 + 44 + 1), pixels), core::ErrorKind::InvalidData,
         "Invalid TIM CLUT block size"},
        {"pixel length 11", writeTim(0x2, std::nullopt, withLength(pixels, 11)), core::ErrorKind::InvalidData,
         "Invalid TIM pixel block size"},
        {"pixel past end", writeTim(0x9, clut, withLength(pixels, 45)), core::ErrorKind::InvalidData,
         "Invalid TIM pixel block size"},
        {"pixel length 2^32-1", writeTim(0x2, std::nullopt, withLength(pixels, 0xFFFFFFFFu)),
         core::ErrorKind::InvalidData, "Invalid TIM pixel block size"},
        {"pixel width 0", writeTim(0x2, std::nullopt, withSize(pixels, 0, 4)), core::ErrorKind::InvalidData,
         "Invalid TIM pixel dimensions"},
        {"pixel height 0", writeTim(0x2, std::nullopt, withSize(pixels, 4, 0)), core::ErrorKind::InvalidData,
         "Invalid TIM pixel dimensions"},
        {"pixel words past length", writeTim(0x2, std::nullopt, withSize(pixels, 4, 5)),
         core::ErrorKind::InvalidData, "Invalid TIM pixel dimensions"},
        {"CLUT 65535 x 65535", writeTim(0x8, withSize(clut, 0xFFFF, 0xFFFF), pixels),
         core::ErrorKind::InvalidData, "Invalid TIM CLUT dimensions"},
    };
    // The uncut one-word image must parse, otherwise the 19-byte case could fail for a reason
    // other than its length.
    EXPECT_NO_THROW(parseTimImage(minimal));
    for (const auto& c : cases) {
        EXPECT_TRUE(cx::test::throwsError([&] { parseTimImage(c.bytes); }, c.kind, c.message)) << c.name;
    }
}

TEST(TimImage, PublicToolImagesParseWithTheirRecordedBlocks) {
    struct Block {
        std::uint16_t x, y, width, height;
        std::uint32_t length;
    };
    // The numbers of a row depend on each other: ball16c.tim is 8 + 44 + 140 = 192 bytes, and its
    // pixel length is 12 + 2 * 4 * 16 = 140.
    const struct {
        const char* file;
        std::size_t size;
        std::uint8_t mode;
        std::optional<Block> clut;
        Block pixels;
    } cases[] = {
        {"ball16c.tim", 192, 0, Block{960, 272, 16, 1, 44}, {960, 256, 4, 16, 140}},
        {"cube.tim", 32788, 2, std::nullopt, {0, 256, 128, 128, 32780}},
        {"font.tim", 12352, 0, Block{976, 254, 16, 1, 44}, {960, 0, 64, 96, 12300}},
        {"lena.tim", 32788, 2, std::nullopt, {896, 256, 128, 128, 32780}},
        {"tiles_256.tim", 66080, 1, Block{0, 480, 256, 1, 524}, {640, 0, 128, 256, 65548}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> bytes = cx::test::readFile(cx::test::testDataDir() / "tim" / c.file);
        ASSERT_EQ(bytes.size(), c.size);
        const TimImage image = parseTimImage(bytes);
        EXPECT_EQ(image.pixelMode, c.mode);
        // This has to be an ASSERT, because the CLUT is dereferenced below on the strength of
        // c.clut alone.
        ASSERT_EQ(image.clut.has_value(), c.clut.has_value());
        // Takes the offset of the block in the file, so the parsed values can be compared with the
        // raw bytes as well as with the recorded ones.
        const auto expectBlock = [&](const TimBlock& got, const Block& want, std::size_t at) {
            EXPECT_EQ(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24,
                      static_cast<int>(want.length));
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.height, want.height);
            // An ASSERT inside the lambda leaves only the lambda. That is enough to keep front()
            // and back() from running on an empty vector.
            ASSERT_EQ(got.words.size(), std::size_t{want.width} * want.height);
            // The words are the file's bytes behind the block's 12-byte header, unconverted.
            EXPECT_EQ(got.words.front(), bytes[at + 12] | bytes[at + 13] << 8);
            // For the CLUT of ball16c.tim this is 8 + 12 + 2 * 15 = 50, the last two bytes before
            // the pixel block at 52.
            const std::size_t last = at + 12 + 2 * (got.words.size() - 1);
            EXPECT_EQ(got.words.back(), bytes[last] | bytes[last + 1] << 8);
        };
        std::size_t pixelAt = 8;
        if (c.clut) {
            expectBlock(*image.clut, *c.clut, 8);
            // Steps by the stored length and not by the word count, the same rule the parser has
            // to follow.
            pixelAt += c.clut->length;
        }
        expectBlock(image.pixels, c.pixels, pixelAt);
        // The recorded blocks end exactly at the end of each file.
        EXPECT_EQ(pixelAt + c.pixels.length, c.size);
    }
}

} // namespace
} // namespace cx::game
