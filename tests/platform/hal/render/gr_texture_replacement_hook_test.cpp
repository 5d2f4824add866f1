/*
 * Checks which 64 x 256 texel pages a VRAM rectangle touches, and that writes and texture lookups
 * reach the installed replacement hook with the right arguments. RecordingHook turns each callback
 * into one line of text, so comparing its list checks content, number and order together. Page
 * numbers tie the tests together: pageIndices flattens a range of rows and columns into the
 * numbers that the expected lines contain. The hook is registered by address, so the object has to
 * outlive the calls made while it is installed.
 */
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"

#include "platform/hal/render/vram/gr_vram_textures.h"
#include "vram_fixture.h"

#include <gtest/gtest.h>
#include <climits>
#include <string>
#include <vector>

namespace {

using GrTextureReplacementHook = cx::test::VramTest;

// The page indices of a range as the replacement index counts them.
std::vector<int> pageIndices(const GR_TexturePageRange& range) {
    // A range whose last row or column lies before its first gives no indices, which is how an
    // empty range shows. Column 1 of row 1 gives 1 + 16 * 1 = 17.
    std::vector<int> pages;
    for (int row = range.firstRow; row <= range.lastRow; ++row) {
        for (int column = range.firstColumn; column <= range.lastColumn; ++column) {
            pages.push_back(column + 16 * row);
        }
    }
    return pages;
}

class RecordingHook : public GR_TextureReplacementHook {
public:
    std::vector<std::string> calls;
    // Zero makes lookup report a miss, any other value a hit.
    std::uint32_t texture = 0;

    void vramWritten(const GR_TexturePageRange& pages) override {
        // An empty range leaves the bare word, so a write outside VRAM can still be told from no
        // call at all.
        std::string call = "vram";
        for (const int page : pageIndices(pages)) {
            call += " " + std::to_string(page);
        }
        calls.push_back(call);
    }
    void aliasPageWritten(int texturePage) override { calls.push_back("alias " + std::to_string(texturePage)); }
    bool lookup(std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin, int uMax, int vMax,
                GR_TextureReplacementMatch& match) override {
        calls.push_back("lookup " + std::to_string(texturePage) + " " + std::to_string(clut) + " " +
                        std::to_string(uMin) + " " + std::to_string(vMin) + " " + std::to_string(uMax) + " " +
                        std::to_string(vMax));
        // The match is filled on a miss too; only the return value tells the two apart. The last
        // number is the height.
        match = {texture, 1, 2, 3, 4};
        return texture != 0;
    }
};

TEST_F(GrTextureReplacementHook, RectanglesCountTheVramPagesTheyTouchInsideVram) {
    struct Case {
        int x, y, width, height;
        std::vector<int> pages;
    };
    // The 2 x 2 case at (63, 255) covers columns 63 and 64 and rows 255 and 256, so it touches
    // four pages. The INT_MAX case has an end that does not fit in an int, and the INT_MIN one
    // ends exactly at x = -1, just left of VRAM.
    const Case cases[] = {
        {0, 0, 64, 256, {0}},
        {64, 256, 1, 1, {17}},
        {63, 255, 2, 2, {0, 1, 16, 17}},
        {0, 0, 1024, 512, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                           16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
        {-10, 0, 20, 1, {0}},
        {1000, 500, 100, 100, {31}},
        {-100, -100, 50, 50, {}}, // ends left of and above VRAM: rounding down, not towards zero
        {-64, 0, 64, 1, {}},
        {1024, 0, 10, 10, {}},
        {0, 512, 10, 10, {}},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, {}},
        {INT_MIN, 300, INT_MAX, 1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageIndices(GR_TexturePagesOf(c.x, c.y, c.width, c.height)), c.pages)
            << c.x << ", " << c.y << ", " << c.width << " x " << c.height;
    }
}

TEST_F(GrTextureReplacementHook, WritesAreReportedOnlyWhileAHookIsInstalled) {
    std::vector<std::uint16_t> texels(kGR_TexturePageTexels, 0x7FFF);
    std::vector<std::uint8_t> rgba(4 * 4, 255);
    const auto writeEverything = [&] {
        GR_CopyVRAMRect(texels.data(), 0, 0, 2, 1, 64, 256);   // a load
        GR_CopyVRAMRect(nullptr, 0, 0, 128, 1, 960, 0);        // a move, partly outside
        GR_ClearVRAM(0, 0, 1024, 512);                         // everything
        GR_MarkVRAMDirty(2000, 0, 5, 5);                       // outside VRAM: a write all the same
        GR_MarkVRAMDirty(0, 0, 0, 5);                          // empty: no write
        GR_WriteRGBAIntoVRAM(rgba.data(), 0, 0, 2, 2, false);  // marks nothing dirty, so it reports nothing
        GR_UploadAliasPage(5, texels);                         // alias page 5 is texture page 37
        GR_UploadAliasPage(63, texels);                        // no such alias page
    };

    // The same writes run before, during and after the installation, so a report from the first or
    // last run would add entries to the list.
    writeEverything();
    RecordingHook hook;
    GR_SetTextureReplacementHook(&hook);
    EXPECT_EQ(GR_TextureReplacementHookInstalled(), &hook);
    writeEverything();
    GR_SetTextureReplacementHook(nullptr);
    writeEverything();

    // Five entries for eight calls: the empty mark, the rendered pixels and alias page 63 add
    // none. The move to x = 960 is 128 wide, but its right half lies beyond column 1023, which
    // leaves page 15 alone.
    EXPECT_EQ(hook.calls, (std::vector<std::string>{
                              "vram 17",
                              "vram 15",
                              "vram 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 "
                              "29 30 31",
                              "vram",
                              "alias 37",
                          }));
}

TEST_F(GrTextureReplacementHook, LookupsReachTheHookAndFindNothingWithoutOne) {
    GR_TextureReplacementMatch match;
    EXPECT_FALSE(GR_LookupTextureReplacement(0x2085, 0x7FC0, 0, 0, 255, 255, match));

    RecordingHook hook;
    hook.texture = 42;
    GR_SetTextureReplacementHook(&hook);
    ASSERT_TRUE(GR_LookupTextureReplacement(0x2085, 0x7FC0, 1, 2, 30, 40, match));
    EXPECT_EQ(match.texture, 42u);
    EXPECT_EQ(match.height, 4);
    hook.texture = 0;
    EXPECT_FALSE(GR_LookupTextureReplacement(5, 6, 7, 8, 9, 10, match));
    // The page and clut words arrive whole, with no bits masked off: 0x2085 is 8325 and 0x7FC0 is
    // 32704.
    EXPECT_EQ(hook.calls,
              (std::vector<std::string>{"lookup 8325 32704 1 2 30 40", "lookup 5 6 7 8 9 10"}));
}

} // namespace
