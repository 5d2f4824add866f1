/*
 * Tests the VRAM image in memory together with the records kept beside it: a journal of
 * operations, the last write of each page, and the rows or alias pages still to be uploaded.
 * Loads, moves and clears change texels, add a journal record and mark rows dirty; taking an
 * upload then turns the dirty rows into blocks for one of two GPU copies. Rendered pixels are
 * journaled but not marked dirty, and alias pages have an image and upload of their own. Expected
 * results come from a plain texel by texel model or from hand-worked tables. Sequence numbers
 * count from one within a test, so the order of calls inside each test matters.
 */
#include "platform/hal/render/vram/gr_vram.h"

#include "vram_fixture.h"

#include <gtest/gtest.h>
#include <climits>
#include <span>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using GrVram = cx::test::VramTest;

// Row-major index into a snapshot: (10, 2) is 2 * 1024 + 10 = 2058. The position must lie in VRAM,
// because nothing is checked here.
std::size_t at(std::int64_t x, std::int64_t y) { return std::size_t(y * kGR_VRAMWidth + x); }

// The 64-bit parameters let callers pass sums such as INT_MAX + j without wrapping back into
// range.
bool inVram(std::int64_t x, std::int64_t y) { return x >= 0 && x < kGR_VRAMWidth && y >= 0 && y < kGR_VRAMHeight; }

// What a copy must leave: each texel of the requested destination that lies in VRAM, and whose source lies in
// VRAM too for a move, holds its source's value from before the copy; every other texel is unchanged.
std::vector<std::uint16_t> expectedCopy(const std::vector<std::uint16_t>& before, const std::uint16_t* pixels,
                                        int sourceX, int sourceY, int width, int height, int destinationX,
                                        int destinationY) {
    // Moves read from before and write to after, so an overlapping move behaves as if all its
    // texels were copied at once, whatever the order of this loop.
    std::vector<std::uint16_t> after = before;
    for (std::int64_t y = 0; y < kGR_VRAMHeight; ++y) {
        for (std::int64_t x = 0; x < kGR_VRAMWidth; ++x) {
            // Position of this texel inside the requested block, in 64 bits because the
            // destination may be near INT_MAX.
            const std::int64_t j = x - destinationX;
            const std::int64_t i = y - destinationY;
            if (j < 0 || j >= width || i < 0 || i >= height) {
                continue;
            }
            if (pixels != nullptr) {
                // A load takes its texels from the start of the block, and the row step stays the
                // full width even when part of the row is clipped. For a 20 x 10 load at (-10,
                // -5), texel (0, 0) has j = 10 and i = 5 and so takes pixel 5 * 20 + 10 = 110.
                after[at(x, y)] = pixels[i * width + j];
            } else if (inVram(sourceX + j, sourceY + i)) {
                // Where the source lies outside VRAM the destination keeps its old value rather
                // than becoming zero. A move from (-32, -16) to (100, 100) therefore changes
                // nothing before (132, 116).
                after[at(x, y)] = before[at(sourceX + j, sourceY + i)];
            }
        }
    }
    return after;
}

TEST_F(GrVram, LoadsAndMovesCopyWhatLiesInsideVramAndJournalTheRectangleAsAsked) {
    struct Case {
        const char* name;
        bool load;
        int sourceX, sourceY, width, height, destinationX, destinationY;
    };
    // The overlapping moves go in all four directions because each needs its own safe copying
    // order: moving right by 5 from left to right would read texels it had already replaced. The
    // huge cases check that clipping does not overflow when it adds a position and a size.
    const Case cases[] = {
        {"load", true, 0, 0, 3, 2, 10, 20},
        {"load at the bottom right corner", true, 0, 0, 64, 16, 960, 496},
        {"load partly right and below", true, 0, 0, 50, 30, 1000, 500},
        {"load from negative positions steps its source", true, 0, 0, 20, 10, -10, -5},
        {"load wholly right", true, 0, 0, 8, 8, 1024, 0},
        {"load wholly above", true, 0, 0, 8, 8, 0, -8},
        {"move down over itself", false, 0, 0, 64, 64, 0, 32},
        {"move up over itself", false, 0, 32, 64, 64, 0, 0},
        {"move right within rows", false, 0, 0, 100, 3, 5, 0},
        {"move left within rows", false, 5, 0, 100, 3, 0, 0},
        {"move down beside itself", false, 0, 0, 16, 16, 32, 8},
        {"move whose source leaves on the right", false, 1000, 0, 64, 8, 0, 0},
        {"move whose source leaves below", false, 0, 500, 8, 64, 100, 100},
        {"move whose source starts above and left", false, -32, -16, 64, 64, 100, 100},
        {"move whose destination leaves on the right", false, 0, 0, 64, 8, 1000, 0},
        {"move from far outside", false, 5000, 5000, 16, 16, 0, 0},
        {"move of a huge width", false, 0, 0, INT_MAX, 1, 10, 0},
        {"move to a huge position", false, 0, 0, 16, 16, INT_MAX - 8, INT_MAX - 8},
        {"move from a huge negative position", false, INT_MIN + 1, 0, 16, 16, 0, 0},
    };
    // Each case in the table adds exactly one record, even where no texel lies inside VRAM, so
    // this counter predicts the next sequence number.
    std::uint64_t sequence = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> pixels;
        if (c.load) {
            // Exactly width x height texels, so that a read past the block trips the address sanitizer.
            for (int i = 0; i < c.width * c.height; ++i) {
                pixels.push_back(static_cast<std::uint16_t>(0x4000 + i));
            }
        }
        // A null source is what selects a move within VRAM instead of a load.
        const std::uint16_t* source = c.load ? pixels.data() : nullptr;
        const std::vector<std::uint16_t> before = snapshot();
        GR_CopyVRAMRect(source, c.sourceX, c.sourceY, c.width, c.height, c.destinationX, c.destinationY);
        EXPECT_TRUE(snapshot() == expectedCopy(before, source, c.sourceX, c.sourceY, c.width, c.height,
                                               c.destinationX, c.destinationY));
        // The fields run sequence, kind, source, destination, size. The rectangle is the requested
        // one, not its clipped part.
        const GR_VRAMOp expected{++sequence,      c.load ? GR_VRAMOpKind::Load : GR_VRAMOpKind::Move,
                                 c.sourceX,       c.sourceY,
                                 c.destinationX,  c.destinationY,
                                 c.width,         c.height};
        EXPECT_EQ(GR_VRAM().journal.newest(), expected);
        EXPECT_EQ(GR_VRAM().readbackPending, !c.load);
        // Only moves are expected to raise this flag. It is lowered here so that one case cannot
        // decide the outcome of the next.
        GR_VRAM().readbackPending = false;
    }

    // An empty rectangle does nothing at all.
    const std::vector<std::uint16_t> before = snapshot();
    GR_CopyVRAMRect(nullptr, 0, 0, 0, 5, 10, 10);
    GR_CopyVRAMRect(nullptr, 0, 0, 5, -1, 10, 10);
    EXPECT_EQ(GR_VRAM().journal.count, sequence);
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(GrVram, AMoveDownOverItselfKeepsItsSourceRowsInTheResult) {
    const std::vector<std::uint16_t> before = snapshot();
    // Rows 32 to 63 are both source and destination. Copied from the top, row 32 would be replaced
    // by row 0 before it was read, and row 64 would then receive row 0 instead of row 32.
    GR_CopyVRAMRect(nullptr, 0, 0, 64, 64, 0, 32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(GR_VRAM().image.at(x, 32 + y), before[at(x, y)]) << x << ", " << y;
        }
    }
    // The source's first 32 rows are untouched above the destination.
    for (int y = 0; y < 32; ++y) {
        ASSERT_EQ(GR_VRAM().image.at(5, y), before[at(5, y)]);
    }
}

TEST_F(GrVram, ClearsZeroWhatLiesInsideVramAndJournalTheSizeCutAtTheRightAndBottom) {
    struct Case {
        const char* name;
        int x, y, width, height;
        bool recorded;
        int recordedWidth, recordedHeight;
    };
    // The recorded size is cut only at the right and bottom: 1024 - 1000 = 24 and 512 - 500 = 12.
    // The case at x = -10 keeps its position and its width of 20, although just columns 0 to 9 are
    // cleared. A clear with nothing inside VRAM leaves no record, unlike a load or move.
    const Case cases[] = {
        {"whole VRAM", 0, 0, 1024, 512, true, 1024, 512},
        {"over the bottom right", 1000, 500, 100, 100, true, 24, 12},
        {"left of VRAM in part", -10, 3, 20, 1, true, 20, 1},
        {"wholly right", 1024, 0, 10, 10, false, 0, 0},
        {"wholly below", 0, 512, 10, 10, false, 0, 0},
        {"empty", 5, 5, 0, 10, false, 0, 0},
        {"huge", INT_MAX - 4, 0, INT_MAX, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every texel non-zero again, so that the clear's reach shows.
        GR_VRAM().image.texels.fill(0x1234);
        const std::uint64_t count = GR_VRAM().journal.count;
        GR_ClearVRAM(c.x, c.y, c.width, c.height);
        for (std::int64_t y = 0; y < kGR_VRAMHeight; ++y) {
            for (std::int64_t x = 0; x < kGR_VRAMWidth; ++x) {
                // The ends are added in 64 bits, since INT_MAX - 4 + INT_MAX does not fit in an
                // int.
                const bool cleared = c.recorded && x >= c.x && x < std::int64_t{c.x} + c.width && y >= c.y &&
                                     y < std::int64_t{c.y} + c.height;
                ASSERT_EQ(GR_VRAM().image.at(int(x), int(y)), cleared ? 0 : 0x1234) << x << ", " << y;
            }
        }
        ASSERT_EQ(GR_VRAM().journal.count, count + (c.recorded ? 1 : 0));
        if (c.recorded) {
            // A clear has no source, so its position is stored in both the source and the
            // destination fields.
            EXPECT_EQ(GR_VRAM().journal.newest(), (GR_VRAMOp{count + 1, GR_VRAMOpKind::Clear, c.x, c.y, c.x, c.y,
                                                             c.recordedWidth, c.recordedHeight}));
        }
    }
}

TEST_F(GrVram, TheJournalKeepsTheLast512OperationsNumberedFromOne) {
    GR_ClearVRAM(0, 0, 1, 1);
    EXPECT_EQ(GR_VRAM().journal.ops[0].sequence, 1u);
    // Each clear has its own x, so a record can be recognised by position as well as by number.
    // With the first clear this makes 513 operations, one more than the ring holds.
    for (int i = 1; i < 513; ++i) {
        GR_ClearVRAM(i % 1024, 0, 1, 1);
    }
    const GR_VRAMOpRing& journal = GR_VRAM().journal;
    EXPECT_EQ(journal.count, 513u);
    // The 513th record took the first one's slot; the oldest left is the second.
    EXPECT_EQ(journal.ops[0], (GR_VRAMOp{513, GR_VRAMOpKind::Clear, 512, 0, 512, 0, 1, 1}));
    // Comparing addresses shows that newest refers to the slot in the ring, not to a copy. Record
    // n sits in slot (n - 1) % 512, so record 513 is in slot 0.
    EXPECT_EQ(&journal.newest(), &journal.ops[0]);
    EXPECT_EQ(journal.ops[1].sequence, 2u);
    EXPECT_EQ(journal.ops[511].sequence, 512u);
}

TEST_F(GrVram, TheJournalKeepsTheLastWriteOfEachPageThatARecordsRectangleOverlaps) {
    // Bit column + 16 * row stands for a page. The case from far up left ends before column -5000
    // + 5321 = 321 and before row -70000 + 70001 = 1, so it touches columns 0 to 5 of the upper
    // row, which is 0x3F. Rectangles that miss VRAM or have no area give no bits.
    const struct {
        const char* name;
        int x, y, width, height;
        std::uint32_t pages;
    } cases[] = {
        {"the last column of page 5", 383, 255, 1, 1, 1u << 5},
        {"ending at column 319", 256, 0, 64, 256, 1u << 4},
        {"rows 255 and 256 of columns 300 to 329", 300, 255, 30, 2, 1u << 4 | 1u << 5 | 1u << 20 | 1u << 21},
        {"all of VRAM", 0, 0, 1024, 512, 0xFFFFFFFFu},
        {"from far up left", -5000, -70000, 5321, 70001, 0x3Fu},
        {"a width past 32 bits when added", 1000, 300, 0x7FFFFFFF, 1, 1u << 31},
        {"right of VRAM", 1024, 0, 8, 8, 0},
        {"below VRAM", 0, 512, 8, 8, 0},
        {"no width", 10, 10, 0, 8, 0},
        {"negative height", 10, 10, 8, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GR_VRAMPagesOverlapping(c.x, c.y, c.width, c.height), c.pages);
    }

    GR_VRAMOpRing& journal = GR_VRAM().journal;
    const std::vector<std::uint16_t> block(4, 1);
    // Two texels each way from (383, 255) cross both page borders, so this one load touches pages
    // 5, 6, 21 and 22.
    GR_CopyVRAMRect(block.data(), 0, 0, 2, 2, 383, 255);
    const std::uint64_t load = journal.count;
    GR_ClearVRAM(320, 256, 8, 8);
    GR_CopyVRAMRect(nullptr, 0, 0, 4, 4, 64, 0);
    // The temporary vector lives until the end of this statement, long enough for the call to read
    // its 2 * 2 * 4 bytes.
    GR_WriteRGBAIntoVRAM(std::vector<std::uint8_t>(16).data(), 70, 10, 2, 2, false);
    // Later writes replace only the entries of pages they overlap. The clear at (320, 256) takes
    // over page 21. The move and then the rendered write both land in page 1, so that page keeps
    // the later number, load + 3.
    EXPECT_EQ(journal.pageLastWrite[5], load);
    EXPECT_EQ(journal.pageLastWrite[21], load + 1);
    EXPECT_EQ(journal.pageLastWrite[22], load) << "the load's lower row reaches page 22";
    EXPECT_EQ(journal.pageLastWrite[1], load + 3);
    EXPECT_EQ(journal.pageLastWrite[6], load);
}

TEST_F(GrVram, APageIsReadOnlyFromInsideVramElseTheOutputIsZeroedWithAnErrorLine) {
    std::vector<std::uint16_t> page(kGR_TexturePageTexels);
    // (960, 256) is the last origin at which a whole page fits: 1024 - 64 and 512 - 256. The first
    // two refused origins are one texel beyond it.
    GR_ReadVRAMPage(std::span<std::uint16_t, kGR_TexturePageTexels>(page), 960, 256);
    for (int i = 0; i < kGR_TexturePageHeight; ++i) {
        for (int j = 0; j < kGR_TexturePageWidth; ++j) {
            ASSERT_EQ(page[std::size_t(i * 64 + j)], GR_VRAM().image.at(960 + j, 256 + i));
        }
    }

    struct Case {
        int x, y;
        const char* line;
    };
    const Case refused[] = {
        {961, 0, "[Corvane] [GR_ReadVRAMPage] - Page at (961, 0) lies outside VRAM\n"},
        {0, 257, "[Corvane] [GR_ReadVRAMPage] - Page at (0, 257) lies outside VRAM\n"},
        {-1, 0, "[Corvane] [GR_ReadVRAMPage] - Page at (-1, 0) lies outside VRAM\n"},
        {0, INT_MIN, "[Corvane] [GR_ReadVRAMPage] - Page at (0, -2147483648) lies outside VRAM\n"},
    };
    for (const Case& c : refused) {
        // Filling with ones first shows that a refused read really clears the output instead of
        // leaving it alone.
        page.assign(page.size(), 0xFFFF);
        GR_ReadVRAMPage(std::span<std::uint16_t, kGR_TexturePageTexels>(page), c.x, c.y);
        EXPECT_EQ(page, std::vector<std::uint16_t>(page.size(), 0)) << c.line;
        // The log gathers lines from every case, so each line is searched for rather than compared
        // with the whole text.
        EXPECT_NE(logText().find(c.line), std::string::npos) << c.line;
    }
}

TEST_F(GrVram, RenderedPixelsBecomeTexelsWithBlackTransparent) {
    struct Case {
        std::uint8_t red, green, blue;
        std::uint16_t texel;
    };
    // Each channel loses its low three bits; red goes to the bottom, green five bits up and blue
    // ten. Bit 15 is set unless all three results are zero, so (7, 7, 7) becomes 0x0000 just like
    // black, while (8, 0, 0) becomes 0x8001.
    const Case cases[] = {
        {8, 0, 0, 0x8001},   {0, 8, 0, 0x8020},   {0, 0, 8, 0x8400}, {7, 7, 7, 0x0000},
        {255, 255, 255, 0xFFFF}, {0, 0, 0, 0x0000}, {128, 64, 32, 0x8000 | 16 | 8 << 5 | 4 << 10},
    };
    std::vector<std::uint8_t> row;
    for (const Case& c : cases) {
        // The alpha of 200 has no influence on any expected texel, not even for black.
        row.insert(row.end(), {c.red, c.green, c.blue, 200});
    }
    const int width = static_cast<int>(std::size(cases));
    GR_WriteRGBAIntoVRAM(row.data(), 100, 7, width, 1, false);
    for (int j = 0; j < width; ++j) {
        EXPECT_EQ(GR_VRAM().image.at(100 + j, 7), cases[j].texel) << j;
        EXPECT_EQ(GR_TexelOfRGB(cases[j].red, cases[j].green, cases[j].blue), cases[j].texel) << j;
    }
    EXPECT_EQ(GR_VRAM().journal.newest(), (GR_VRAMOp{1, GR_VRAMOpKind::RenderedWrite, 100, 7, 100, 7, width, 1}));
    // The texels are not marked dirty: whoever writes rendered pixels decides how the GPU copies get them.
    EXPECT_FALSE(GR_VRAM().dirtyRows.dirty);
}

TEST_F(GrVram, FlippedRenderedPixelsTakeTheLastRowFirstAndAreClippedToVram) {
    // Three rows of two pixels, red 8, 16, 24 from the first row to the last.
    std::vector<std::uint8_t> pixels;
    for (std::uint8_t red : {8, 16, 24}) {
        pixels.insert(pixels.end(), {red, 0, 0, 255, red, 0, 0, 255});
    }
    // After the shift by three the rows hold red 1, 2 and 3. Flipped, row 0 of VRAM gets the last
    // of them, 0x8003, and row 2 the first, 0x8001.
    GR_WriteRGBAIntoVRAM(pixels.data(), 0, 0, 2, 3, true);
    EXPECT_EQ(GR_VRAM().image.at(1, 0), 0x8003);
    EXPECT_EQ(GR_VRAM().image.at(1, 2), 0x8001);

    // Over the bottom right corner only the texels inside VRAM change; above and left of it nothing does.
    const std::vector<std::uint16_t> before = snapshot();
    // Only the left column and two of the three rows fit. The flip counts from the last row of the
    // whole block, giving 3 then 2; counting from the last visible row would give 2 then 1.
    GR_WriteRGBAIntoVRAM(pixels.data(), 1023, 510, 2, 3, true);
    std::vector<std::uint16_t> expected = before;
    expected[at(1023, 510)] = 0x8003;
    expected[at(1023, 511)] = 0x8002;
    EXPECT_TRUE(snapshot() == expected);
    // The block ends at column -1 and row -1, directly outside the corner.
    GR_WriteRGBAIntoVRAM(pixels.data(), -2, -3, 2, 3, false);
    EXPECT_TRUE(snapshot() == expected);

    // No width: nothing written and nothing recorded.
    const std::uint64_t count = GR_VRAM().journal.count;
    GR_WriteRGBAIntoVRAM(pixels.data(), 0, 0, 0, 3, false);
    EXPECT_EQ(GR_VRAM().journal.count, count);
}

std::vector<GR_VRAMBlock> takeUpload(int expectedTexture) {
    GR_VRAMUpload upload;
    // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    EXPECT_TRUE(GR_TakeVRAMUpload(upload));
    EXPECT_EQ(upload.texture, expectedTexture);
    EXPECT_EQ(GR_VRAM().dirtyRows.sampledTexture, expectedTexture);
    // Only the first blockCount entries belong to this upload, so the rest of the array is left
    // out of the comparison.
    return {upload.blocks.begin(), upload.blocks.begin() + upload.blockCount};
}

TEST_F(GrVram, EachGpuCopyReceivesEveryChangeSinceItsLastUploadInBlocksOfEqualSpans) {
    GR_VRAMUpload upload;
    EXPECT_FALSE(GR_TakeVRAMUpload(upload));

    // A page, as texture residency loads it: one block.
    GR_CopyVRAMRect(nullptr, 0, 0, 64, 256, 128, 256);
    EXPECT_EQ(takeUpload(0), (std::vector<GR_VRAMBlock>{{128, 256, 64, 256}}));

    // Two changes to the same rows before the next upload: texture 1 gets both, merged with the page it missed.
    GR_MarkVRAMDirty(10, 5, 20, 3);
    // A row keeps one span from its leftmost to its rightmost change. Row 6 has columns 10 to 29
    // and 100 to 109, so it becomes 10 to 109, 100 wide, including the unchanged gap. Rows 5 and 7
    // stay 20 wide, which is why three blocks come out.
    GR_MarkVRAMDirty(100, 6, 10, 1);
    EXPECT_EQ(takeUpload(1), (std::vector<GR_VRAMBlock>{{10, 5, 20, 1},
                                                       {10, 6, 100, 1},
                                                       {10, 7, 20, 1},
                                                       {128, 256, 64, 256}}));
    // Nothing has changed since texture 1 was filled, so no upload is offered even though texture
    // 0 still lacks rows 5 to 7.
    EXPECT_FALSE(GR_TakeVRAMUpload(upload));

    // Texture 0 gets the two changes again, with anything newer.
    GR_MarkVRAMDirty(0, 511, 1024, 1);
    // The page at (128, 256) is absent because texture 0 already received it in the first upload.
    EXPECT_EQ(takeUpload(0), (std::vector<GR_VRAMBlock>{{10, 5, 20, 1},
                                                       {10, 6, 100, 1},
                                                       {10, 7, 20, 1},
                                                       {0, 511, 1024, 1}}));
    // The sampled copy is up to date, so nothing is dirty; texture 1 keeps its rows for the next change.
    EXPECT_FALSE(GR_TakeVRAMUpload(upload));
    GR_MarkVRAMDirty(0, 0, 1, 1);
    // Row 511 changed after texture 1's last upload and had gone only to texture 0, so it comes
    // along with the new texel.
    EXPECT_EQ(takeUpload(1), (std::vector<GR_VRAMBlock>{{0, 0, 1, 1}, {0, 511, 1024, 1}}));
}

TEST_F(GrVram, ClearingAllOfVramUploadsEveryRowInOneBlock) {
    GR_ClearVRAM(0, 0, 1024, 512);
    EXPECT_EQ(GR_VRAM().journal.newest(), (GR_VRAMOp{1, GR_VRAMOpKind::Clear, 0, 0, 0, 0, 1024, 512}));
    // All 512 rows have the same full-width span, so they join into one block.
    EXPECT_EQ(takeUpload(0), (std::vector<GR_VRAMBlock>{{0, 0, 1024, 512}}));
}

TEST_F(GrVram, DirtyRectanglesAreClippedToVram) {
    struct Case {
        const char* name;
        int x, y, width, height;
        std::vector<GR_VRAMBlock> blocks;
    };
    // A start outside VRAM shortens the block: -10 + 20 leaves columns 0 to 9. The huge case ends
    // at INT_MIN + INT_MAX = -1 and misses VRAM, while the one reaching in ends before row -1000 +
    // 1001 = 1 and keeps a single row.
    const std::vector<Case> cases = {
        {"above and left", -10, -10, 20, 20, {{0, 0, 10, 10}}},
        {"below and right", 1020, 510, 100, 100, {{1020, 510, 4, 2}}},
        {"wholly outside", 1024, 0, 5, 5, {}},
        {"wholly left", -100, 0, 50, 5, {}},
        {"empty", 5, 5, 0, 0, {}},
        {"huge", INT_MIN, INT_MIN, INT_MAX, INT_MAX, {}},
        {"huge and reaching in", -1000, -1000, INT_MAX, 1001, {{0, 0, 1024, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, rows that an earlier case gave to only one of the two GPU copies would
        // turn up in this case's upload.
        forgetDirtyRows();
        GR_MarkVRAMDirty(c.x, c.y, c.width, c.height);
        GR_VRAMUpload upload;
        ASSERT_EQ(GR_TakeVRAMUpload(upload), !c.blocks.empty());
        EXPECT_EQ(std::vector<GR_VRAMBlock>(upload.blocks.begin(), upload.blocks.begin() + upload.blockCount),
                  c.blocks);
    }
}

TEST_F(GrVram, AliasPagesLandAtTheirSlotAndPagesOutside0To62DoNothing) {
    std::vector<std::uint16_t> page(kGR_TexturePageTexels);
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Values run from 1 to 16384, so no texel of the page is zero and each tells its own
        // place.
        page[i] = static_cast<std::uint16_t>(i + 1);
    }
    EXPECT_TRUE(GR_StoreAliasPage(17, page));
    const GR_AliasImage& alias = GR_VRAM().alias;
    for (int i = 0; i < kGR_TexturePageHeight; ++i) {
        for (int j = 0; j < kGR_TexturePageWidth; ++j) {
            // Page 17 is column 1 of band 1, so its first texel lies at x = 64, y = 256.
            ASSERT_EQ(alias.row(256 + i)[64 + j], page[std::size_t(i * 64 + j)]);
        }
    }
    // The page holds no zeros, so a count equal to its size shows that nothing was written outside
    // its slot.
    std::size_t written = 0;
    for (const std::uint16_t texel : alias.texels) {
        written += texel != 0 ? 1 : 0;
    }
    EXPECT_EQ(written, kGR_TexturePageTexels);

    // Page 62 is the last slot; 63, a negative page or a short buffer change nothing.
    EXPECT_TRUE(GR_StoreAliasPage(62, page));
    EXPECT_EQ(alias.row(3 * 256)[14 * 64], 1);
    // alias refers to the live image, so a copy is needed to notice a change by the refused calls.
    const GR_AliasImage before = alias;
    EXPECT_FALSE(GR_StoreAliasPage(63, page));
    EXPECT_FALSE(GR_StoreAliasPage(-1, page));
    EXPECT_FALSE(GR_StoreAliasPage(0, std::span<const std::uint16_t>(page).first(kGR_TexturePageTexels - 1)));
    EXPECT_TRUE(alias.texels == before.texels);
}

TEST_F(GrVram, FileBytesLoadAsTheSameTexelsWhateverTheirAlignmentAndAShortSpanLoadsNothing) {
    struct Case {
        const char* name;
        int width, height, x, y;
    };
    const Case cases[] = {
        {"a page", 64, 256, 448, 0},
        {"rows wider than one piece", 200, 3, 700, 100},
        {"rows narrower than one piece", 5, 4, 3, 2},
        {"clipped at the bottom right", 64, 16, 1000, 500},
        {"from above and left", 20, 10, -10, -5},
    };
    for (const Case& c : cases) {
        for (const std::size_t offset : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", bytes at offset " << offset);
            std::vector<std::uint16_t> texels(std::size_t(c.width) * std::size_t(c.height));
            for (std::size_t i = 0; i < texels.size(); ++i) {
                // The multiplier is odd, so these texels are all different in 16 bits; a shifted
                // row, a skipped texel or swapped bytes would show.
                texels[i] = static_cast<std::uint16_t>(0x1357 + i * 40503u);
            }
            // Little-endian bytes, at an odd address for offset 1; exactly as many as the block needs, so that a
            // read past it trips the address sanitizer.
            std::vector<std::uint8_t> storage(offset + texels.size() * 2);
            for (std::size_t i = 0; i < texels.size(); ++i) {
                storage[offset + 2 * i] = static_cast<std::uint8_t>(texels[i]);
                storage[offset + 2 * i + 1] = static_cast<std::uint8_t>(texels[i] >> 8);
            }
            const std::span<const std::uint8_t> bytes = std::span<const std::uint8_t>(storage).subspan(offset);
            // Worked out before the load, because the model needs the texels as they were.
            const std::vector<std::uint16_t> expected =
                expectedCopy(snapshot(), texels.data(), 0, 0, c.width, c.height, c.x, c.y);
            const std::uint64_t sequence = GR_VRAM().journal.count + 1;

            GR_LoadVRAMBytes(bytes, c.width, c.height, c.x, c.y);
            EXPECT_TRUE(snapshot() == expected);
            EXPECT_EQ(GR_VRAM().journal.newest(),
                      (GR_VRAMOp{sequence, GR_VRAMOpKind::Load, 0, 0, c.x, c.y, c.width, c.height}));

            const std::vector<std::uint16_t> before = snapshot();
            // One byte too few refuses the whole load, with no texel written and no record added.
            // This holds even for the case clipped at the bottom right, where the missing byte
            // belongs to a row outside VRAM.
            GR_LoadVRAMBytes(bytes.first(bytes.size() - 1), c.width, c.height, c.x, c.y);
            EXPECT_TRUE(snapshot() == before);
            EXPECT_EQ(GR_VRAM().journal.count, sequence);
        }
    }
}

TEST_F(GrVram, DirtyAliasPagesGoUpInRunsOfPagesSideBySideWithinABand) {
    struct Case {
        const char* name;
        std::vector<int> pages;
        std::vector<GR_VRAMBlock> blocks;
    };
    // A block is a rectangle, so a run cannot wrap round to the next band: pages 14 and 15 end at
    // column 1023, and 16 and 17 start again at x = 0, y = 256. Page 62 is column 14 of band 3, at
    // (896, 768). A page stored twice before an upload goes up once.
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"one", {17}, {{64, 256, 64, 256}}},
        {"side by side", {3, 4, 5}, {{192, 0, 192, 256}}},
        {"a run cut at the end of its band", {14, 15, 16, 17}, {{896, 0, 128, 256}, {0, 256, 128, 256}}},
        {"apart", {0, 2, 62}, {{0, 0, 64, 256}, {128, 0, 64, 256}, {896, 768, 64, 256}}},
        {"stored twice", {9, 9}, {{576, 0, 64, 256}}},
        {"outside 0 to 62", {-1, 63}, {}},
    };
    const std::vector<std::uint16_t> page(kGR_TexturePageTexels, 0x2468);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int n : c.pages) {
            GR_StoreAliasPage(n, page);
        }
        GR_AliasUpload upload;
        EXPECT_EQ(GR_TakeAliasUpload(upload), !c.blocks.empty());
        EXPECT_EQ(std::vector<GR_VRAMBlock>(upload.blocks.begin(), upload.blocks.begin() + upload.blockCount),
                  c.blocks);
        EXPECT_FALSE(GR_TakeAliasUpload(upload)) << "taken pages stay clean";
    }

    // Zeroed images send every page: three whole bands and the fifteen pages of the last.
    GR_ResetVRAMImages();
    GR_AliasUpload upload;
    ASSERT_TRUE(GR_TakeAliasUpload(upload));
    // The last band has no page 63, so its block is 15 * 64 = 960 wide.
    EXPECT_EQ(std::vector<GR_VRAMBlock>(upload.blocks.begin(), upload.blocks.begin() + upload.blockCount),
              (std::vector<GR_VRAMBlock>{{0, 0, 1024, 256}, {0, 256, 1024, 256}, {0, 512, 1024, 256},
                                         {0, 768, 960, 256}}));
}

} // namespace
