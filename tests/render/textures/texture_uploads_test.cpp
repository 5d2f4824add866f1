/*
 * Checks where texture pages, CLUTs, page blocks and effect images land in the CPU VRAM image or
 * the alias image, and which calls are refused. The page, CLUT and effect tests work by
 * prediction: they copy the current state with picture(), lay() the expected texels into the copy,
 * make the upload and compare. The picture holds both images, the journal count and the dirty
 * flag, so a stray write shows too. Slots 0 to 31 lie in VRAM, slots 32 to 94 in the alias image,
 * whose GL texture follows at GR_UploadDirtyVRAM().
 */
#include "render/textures/pages/texture_page_slots.h"
#include "render/textures/pages/texture_uploads.h"
#include "support/expect_error.h"
#include "texture_vram_fixture.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cx::core::ErrorKind;
using cx::game::TimBlock;
using cx::test::throwsError;
using TextureUploads = cx::test::TextureVramTest;

// The word count is given apart from the size, so that a caller can build a block whose payload
// does not fit, such as 2 x 2 with three words. Neighbouring words differ by 7 (0x4000, 0x4007,
// 0x400E), which makes a shifted copy visible.
TimBlock blockOf(std::uint16_t width, std::uint16_t height, std::size_t words, std::uint16_t first = 0x4000) {
    TimBlock block;
    block.width = width;
    block.height = height;
    // The block's own position must not matter: the callers place it.
    block.x = 1000;
    block.y = 500;
    for (std::size_t i = 0; i < words; ++i) {
        block.words.push_back(static_cast<std::uint16_t>(first + i * 7));
    }
    return block;
}

// Low byte first, the order in which texelAt() joins them again: 0x4007 becomes 07 40.
std::vector<std::uint8_t> bytesOfWords(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t word : words) {
        bytes.push_back(static_cast<std::uint8_t>(word));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

TEST_F(TextureUploads, AWholePageLandsOnItsVramOrAliasSlotAndNowhereElse) {
    struct Case {
        std::uint32_t slot;
        bool alias;
        int x, y; // in VRAM, or in the alias image
    };
    // The slot number modulo 16 gives the column and the quotient gives the row, in steps of 64
    // and 256 texels; alias slots count from 32. Slot 94 is alias page 62, so x is 14 * 64 = 896
    // and y is 3 * 256 = 768.
    const Case cases[] = {{0, false, 0, 0}, {15, false, 960, 0}, {16, false, 0, 256}, {31, false, 960, 256},
                          {32, true, 0, 0}, {47, true, 960, 0},  {48, true, 0, 256},  {94, true, 896, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const std::vector<std::uint8_t> page = texelBytes(kGR_TexturePageTexels, c.slot);
        VramPicture expected = picture();
        lay(c.alias ? expected.alias : expected.image, page, c.x, c.y, 64, 256);
        if (!c.alias) {
            // A VRAM page goes through the journal; the alias image keeps none. Both wait for the next flush.
            expected.journalCount += 1;
            expected.dirty = true;
        }
        cx::game::uploadMissionTexturePage(c.slot, page);
        EXPECT_TRUE(picture() == expected);
        if (!c.alias) {
            // Records are numbered from 1, so the newest one carries the count as it stands after
            // the call.
            EXPECT_EQ(GR_VRAM().journal.newest(),
                      (GR_VRAMOp{GR_VRAM().journal.count, GR_VRAMOpKind::Load, 0, 0, c.x, c.y, 64, 256}));
        }

        std::vector<std::uint16_t> readBack(kGR_TexturePageTexels);
        cx::game::readResidentTexturePage(c.slot, readBack);
        EXPECT_EQ(bytesOfWords(readBack), page);
        if (c.alias) {
            // After the flush the GL alias texture holds the page too, not only the CPU copy.
            GR_UploadDirtyVRAM();
            EXPECT_EQ(bytesOfWords(aliasTexturePage(c.slot - 32)), page);
        }
    }
}

TEST_F(TextureUploads, TheMissionClutFillsRows192To223FromColumn0) {
    const std::vector<std::uint8_t> clut = texelBytes(256 * 32, 5);
    VramPicture expected = picture();
    // The rectangle also covers the lower part of page slots 0 to 3 (columns 0 to 255), so a later
    // page upload to one of those slots would overwrite the CLUT.
    lay(expected.image, clut, 0, 192, 256, 32);
    expected.journalCount += 1;
    expected.dirty = true;
    cx::game::uploadMissionClut(clut);
    EXPECT_TRUE(picture() == expected);
}

TEST_F(TextureUploads, ABlockIntoASlotKeepsEveryTexelOfThePageOutsideIt) {
    struct Case {
        std::uint32_t slot;
        std::uint16_t width, height;
        std::uint32_t x, y;
    };
    // A block may touch the page edge: 251 + 5 = 256 rows and 60 + 4 = 64 columns still fit. The
    // empty block may even start at (64, 256), one past the last texel in both directions.
    const Case cases[] = {
        {40, 3, 5, 10, 251}, // alias slot, reaching the page's last row
        {94, 64, 1, 0, 0},   // alias slot, one whole row
        {40, 4, 2, 60, 7},   // alias slot, up to the page's last column
        {17, 3, 5, 10, 251}, // VRAM slot
        {17, 4, 2, 60, 7},   // VRAM slot, up to the page's last column
        {0, 0, 0, 64, 256},  // empty block at the far corner: nothing to write
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " at " << c.x << ", " << c.y);
        std::vector<std::uint16_t> before(kGR_TexturePageTexels);
        cx::game::readResidentTexturePage(c.slot, before);
        const TimBlock block = blockOf(c.width, c.height, std::size_t(c.width) * c.height);

        cx::game::uploadTexturePageBlock(c.slot, block, c.x, c.y);

        std::vector<std::uint16_t> expected = before;
        for (std::size_t row = 0; row < c.height; ++row) {
            for (std::size_t column = 0; column < c.width; ++column) {
                // The page has a stride of 64 texels, the block one of its own width. In the first
                // case word 0 goes to 251 * 64 + 10 = 16074 and word 14 to 255 * 64 + 12 = 16332.
                expected[(c.y + row) * 64 + c.x + column] = block.words[row * c.width + column];
            }
        }
        std::vector<std::uint16_t> after(kGR_TexturePageTexels);
        cx::game::readResidentTexturePage(c.slot, after);
        EXPECT_TRUE(after == expected);
        // VRAM slots have no place in the alias texture, and slot - 32 would wrap for them.
        if (c.slot >= 32) {
            GR_UploadDirtyVRAM();
            EXPECT_TRUE(aliasTexturePage(c.slot - 32) == expected);
        }
    }
}

TEST_F(TextureUploads, AnEffectImageLandsAtTheGivenPlaceUpToTheLastColumnAndRow) {
    struct Case {
        std::uint16_t width, height;
        std::int32_t x, y;
        std::size_t words;
    };
    // The far edge is allowed: 1008 + 16 = 1024 columns and 508 + 4 = 512 rows. One further is
    // refused in the next test.
    const Case cases[] = {
        {3, 2, 10, 0, 6},       // y 0 is inside
        {16, 4, 1008, 508, 64}, // ends on column 1023 and row 511
        {2, 2, 0, 0, 9},        // more words than the block needs: the first rows' worth is used
        {0, 5, 100, 100, 0},    // empty block: nothing written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << ", " << c.y);
        const TimBlock block = blockOf(c.width, c.height, c.words);
        VramPicture expected = picture();
        // lay() reads width * height texels and no more, so five of the nine words of the 2 x 2
        // block stay out of the expectation.
        lay(expected.image, bytesOfWords(block.words), c.x, c.y, c.width, c.height);
        // An empty image is accepted, but it adds no journal record and leaves the dirty flag as
        // it was.
        if (c.width > 0 && c.height > 0) {
            expected.journalCount += 1;
            expected.dirty = true;
        }
        cx::game::uploadEffectTim(block, c.x, c.y);
        EXPECT_TRUE(picture() == expected);
    }
}

TEST_F(TextureUploads, ARefusedCallLeavesVramTheAliasImageAndTheJournalUntouched) {
    const std::vector<std::uint8_t> page = texelBytes(kGR_TexturePageTexels, 1);
    const std::vector<std::uint8_t> clut = texelBytes(256 * 32, 2);
    std::vector<std::uint16_t> pageOut(kGR_TexturePageTexels);
    constexpr const char* kPageSize = "Mission texture page size is invalid";
    constexpr const char* kRead = "Resident texture-page read is invalid";
    constexpr const char* kBlock = "Texture-page block upload is invalid";
    constexpr const char* kEffect = "Effect TIM VRAM coordinate exceeds Desktop range";
    // The calls are kept as closures so that building the table throws nothing; they run inside
    // throwsError(). They capture the buffers above by reference, so those must outlive the table.
    struct Case {
        const char* name;
        std::function<void()> call;
        ErrorKind kind;
        const char* message;
    };
    // Several cases go just past a limit: 60 + 5 = 65 columns, 1009 + 16 = 1025, 497 + 16 = 513.
    // With x 0xFFFFFFFF and width 2 a 32-bit sum wraps to 1 and would look in range. Width 40000
    // comes with height 0 and no words, so that the width alone causes the refusal.
    const std::vector<Case> cases = {
        {"page into slot 95", [&] { cx::game::uploadMissionTexturePage(95, page); }, ErrorKind::InvalidData,
         kPageSize},
        {"page one byte short", [&] { cx::game::uploadMissionTexturePage(3, std::span(page).first(32767)); },
         ErrorKind::InvalidData, kPageSize},
        {"page one texel long",
         [&] {
             std::vector<std::uint8_t> longer = page;
             longer.resize(32770);
             cx::game::uploadMissionTexturePage(40, longer);
         },
         ErrorKind::InvalidData, kPageSize},
        {"read of slot 95", [&] { cx::game::readResidentTexturePage(95, pageOut); },
         ErrorKind::InvalidArgument, kRead},
        {"read into a short span",
         [&] { cx::game::readResidentTexturePage(3, std::span(pageOut).first(16383)); },
         ErrorKind::InvalidArgument, kRead},
        {"block into slot 95", [&] { cx::game::uploadTexturePageBlock(95, blockOf(1, 1, 1), 0, 0); },
         ErrorKind::InvalidArgument, kBlock},
        {"block of width 5 at x 60", [&] { cx::game::uploadTexturePageBlock(40, blockOf(5, 1, 5), 60, 0); },
         ErrorKind::InvalidArgument, kBlock},
        {"block past the last row", [&] { cx::game::uploadTexturePageBlock(3, blockOf(1, 2, 2), 0, 255); },
         ErrorKind::InvalidArgument, kBlock},
        {"block whose x wraps",
         [&] { cx::game::uploadTexturePageBlock(3, blockOf(2, 1, 2), 0xFFFFFFFFu, 0); },
         ErrorKind::InvalidArgument, kBlock},
        {"block with a word too few", [&] { cx::game::uploadTexturePageBlock(40, blockOf(2, 2, 3), 0, 0); },
         ErrorKind::InvalidArgument, kBlock},
        {"block with a word too many", [&] { cx::game::uploadTexturePageBlock(3, blockOf(2, 2, 5), 0, 0); },
         ErrorKind::InvalidArgument, kBlock},
        {"CLUT one byte short", [&] { cx::game::uploadMissionClut(std::span(clut).first(16383)); },
         ErrorKind::InvalidData, "Mission CLUT size is invalid"},
        {"effect image at y -1", [&] { cx::game::uploadEffectTim(blockOf(3, 2, 6), 10, -1); },
         ErrorKind::Unsupported, kEffect},
        {"effect image at x -1", [&] { cx::game::uploadEffectTim(blockOf(3, 2, 6), -1, 0); },
         ErrorKind::Unsupported, kEffect},
        {"effect image to column 1024", [&] { cx::game::uploadEffectTim(blockOf(16, 1, 16), 1009, 0); },
         ErrorKind::Unsupported, kEffect},
        {"effect image to row 512", [&] { cx::game::uploadEffectTim(blockOf(1, 16, 16), 0, 497); },
         ErrorKind::Unsupported, kEffect},
        {"effect image wider than a signed 16-bit width",
         [&] { cx::game::uploadEffectTim(blockOf(40000, 0, 0), 0, 0); }, ErrorKind::Unsupported, kEffect},
        {"effect image with a word too few", [&] { cx::game::uploadEffectTim(blockOf(4, 4, 15), 0, 0); },
         ErrorKind::Unsupported, kEffect},
        {"payload of an odd byte count", [&] { cx::game::vramPayloadFromBytes(std::span(page).first(5)); },
         ErrorKind::InvalidData, "VRAM payload has an odd byte count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VramPicture before = picture();
        EXPECT_TRUE(throwsError(c.call, c.kind, c.message));
        EXPECT_TRUE(picture() == before);
    }
}

// Bytes 01 02 make texel 0x0201 and 03 04 make 0x0403, together 0x04030201. The third texel,
// 0x0605, has no partner and gets a zero upper half, so an odd number of texels is accepted while
// an odd number of bytes is refused.
TEST_F(TextureUploads, PayloadWordsHoldTwoTexelsTheEarlierInTheLowHalf) {
    const std::array<std::uint8_t, 6> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(cx::game::vramPayloadFromBytes(bytes), (std::vector<std::uint32_t>{0x04030201u, 0x00000605u}));
    EXPECT_EQ(cx::game::vramPayloadFromBytes(std::span(bytes).first(4)),
              (std::vector<std::uint32_t>{0x04030201u}));
    EXPECT_TRUE(cx::game::vramPayloadFromBytes({}).empty());
}

// The number is decimal and padded with a zero below ten, so 7 gives TP07.BIN.
TEST(TexturePageFileName, IsTPThenTwoDigitsThenBIN) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "TP00.BIN"}, {7, "TP07.BIN"}, {10, "TP10.BIN"}, {31, "TP31.BIN"}};
    for (const auto& [n, name] : cases) {
        EXPECT_EQ(cx::game::texturePageFileName(n), name);
    }
}

} // namespace
