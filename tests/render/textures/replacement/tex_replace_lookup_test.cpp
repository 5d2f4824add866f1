#include "render/textures/replacement/replacement_fixture.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

// Lookups of 8-bit primitives: the region and palette hashes that choose a picture, the coordinates it must
// cover, the choice between several, and when the page's keys and the caches are worked out again.

namespace cx::test {
namespace {

using cx::game::TexReplace_GetState;

constexpr int kLookupPage = 5; // VRAM (320, 0)
constexpr std::uint16_t kClutA = clutWord(0, 480);
constexpr std::uint16_t kClutB = clutWord(256, 481);

using TexReplaceLookup = ReplacementTest;

TEST_F(TexReplaceLookup, AnEightBitPrimitiveInsideTheRegionGetsThePictureAndOthersDoNot) {
    const TexReplaceLayout region{16, 8, 32, 32};
    const std::filesystem::path picture = addPicture(kLookupPage, region, kClutA, 0, 255, solid(200, 10, 10));
    EXPECT_EQ(index(), "[TexReplace] 1 HD textures indexed (1 layouts) from " + folder().string() + "\n");

    struct Case {
        const char* what;
        std::uint16_t texturePage;
        std::array<int, 4> box; // uMin, vMin, uMax, vMax
        bool replaced;
    };
    const Case cases[] = {
        {"the whole region", eightBitPage(kLookupPage), {16, 8, 48, 40}, true},
        {"inside it", eightBitPage(kLookupPage), {20, 10, 30, 21}, true},
        {"u one texel left of it", eightBitPage(kLookupPage), {15, 8, 48, 40}, false},
        {"v one texel above it", eightBitPage(kLookupPage), {16, 7, 48, 40}, false},
        {"u one texel right of it", eightBitPage(kLookupPage), {16, 8, 49, 40}, false},
        {"v one texel below it", eightBitPage(kLookupPage), {16, 8, 48, 41}, false},
        {"with a semi-transparency mode", std::uint16_t(eightBitPage(kLookupPage) | 0x60), {16, 8, 48, 40}, true},
        {"4-bit", std::uint16_t(kLookupPage), {16, 8, 48, 40}, false},
        {"15-bit", std::uint16_t(0x100 | kLookupPage), {16, 8, 48, 40}, false},
        {"colour mode 3", std::uint16_t(0x180 | kLookupPage), {16, 8, 48, 40}, false},
        {"the next page", eightBitPage(kLookupPage + 1), {16, 8, 48, 40}, false},
        {"the page below", eightBitPage(kLookupPage + 16), {16, 8, 48, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TexReplaceMatch> match = lookup(c.texturePage, kClutA, c.box[0], c.box[1], c.box[2], c.box[3]);
        ASSERT_EQ(match.has_value(), c.replaced);
        if (match) {
            EXPECT_NE(match->texture, 0u);
            EXPECT_EQ(pictureOf(*match), picture);
            EXPECT_EQ((std::array<int, 4>{match->x, match->y, match->width, match->height}),
                      (std::array<int, 4>{16, 8, 32, 32}));
        }
    }
    TexReplaceMatch match;
    EXPECT_EQ(cx::game::TexReplace_Lookup(eightBitPage(kLookupPage), kClutA, 16, 8, 48, 40, nullptr), 0);
    // The hook the parsers ask is the same lookup.
    ASSERT_EQ(GR_TextureReplacementHookInstalled(), &TexReplace_GetState());
    EXPECT_TRUE(GR_LookupTextureReplacement(eightBitPage(kLookupPage), kClutA, 16, 8, 48, 40, match));
    EXPECT_FALSE(GR_LookupTextureReplacement(kLookupPage, kClutA, 16, 8, 48, 40, match));
}

TEST_F(TexReplaceLookup, PicturesOfOneRegionAreChosenByThePaletteTheirRangeHashesToUnderTheClut) {
    const TexReplaceLayout region{0, 0, 64, 64};
    const std::filesystem::path forA = addPicture(kLookupPage, region, kClutA, 0, 255, solid(200, 10, 10));
    const std::filesystem::path forB = addPicture(kLookupPage, region, kClutB, 16, 31, solid(10, 200, 10));
    index();
    const std::optional<TexReplaceMatch> a = lookup(eightBitPage(kLookupPage), kClutA, 0, 0, 64, 64);
    const std::optional<TexReplaceMatch> b = lookup(eightBitPage(kLookupPage), kClutB, 0, 0, 64, 64);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(pictureOf(*a), forA);
    EXPECT_EQ(pictureOf(*b), forB);
    EXPECT_NE(a->texture, b->texture);
    EXPECT_FALSE(lookup(eightBitPage(kLookupPage), clutWord(512, 482), 0, 0, 64, 64).has_value());

    // B's range is 16..31: the entries after it play no part, those inside it do.
    std::uint16_t texel = static_cast<std::uint16_t>(GR_VRAM().image.at(256 + 32, 481) ^ 0x1234);
    GR_CopyVRAMRect(&texel, 0, 0, 1, 1, 256 + 32, 481);
    EXPECT_TRUE(lookup(eightBitPage(kLookupPage), kClutB, 0, 0, 64, 64).has_value());
    texel = static_cast<std::uint16_t>(GR_VRAM().image.at(256 + 31, 481) ^ 0x1234);
    GR_CopyVRAMRect(&texel, 0, 0, 1, 1, 256 + 31, 481);
    EXPECT_FALSE(lookup(eightBitPage(kLookupPage), kClutB, 0, 0, 64, 64).has_value());
    EXPECT_TRUE(lookup(eightBitPage(kLookupPage), kClutA, 0, 0, 64, 64).has_value());
}

TEST_F(TexReplaceLookup, TheSmallestRegionCoveringThePrimitiveWinsThenTheEarlierLayoutThenTheEarlierPicture) {
    const TexReplaceLayout whole{0, 0, 64, 64};
    const TexReplaceLayout tall{0, 0, 16, 64};
    const TexReplaceLayout wide{0, 0, 64, 16};
    addPicture(kLookupPage, whole, kClutA, 0, 255, solid(1, 1, 1));
    // The same name twice, in two folders: two pictures of one layout.
    addPicture(kLookupPage, tall, kClutA, 0, 255, solid(2, 2, 2), "one");
    addPicture(kLookupPage, tall, kClutA, 0, 255, solid(3, 3, 3), "two");
    addPicture(kLookupPage, wide, kClutA, 0, 255, solid(4, 4, 4));
    EXPECT_EQ(index(), "[TexReplace] 4 HD textures indexed (3 layouts) from " + folder().string() + "\n");

    // The walk's order is the file system's: what comes first is read from the index.
    const cx::game::TexReplaceState& state = TexReplace_GetState();
    auto firstOf = [&](const TexReplaceLayout& layout) {
        const auto entry = std::find_if(state.entries.begin(), state.entries.end(), [&](const auto& e) {
            return state.layouts[std::size_t(e.layoutIndex)] == layout;
        });
        return entry->path;
    };
    auto layoutIndexOf = [&](const TexReplaceLayout& layout) {
        return std::find(state.layouts.begin(), state.layouts.end(), layout) - state.layouts.begin();
    };
    const TexReplaceLayout earlierOfEqualArea = layoutIndexOf(tall) < layoutIndexOf(wide) ? tall : wide;

    struct Case {
        const char* what;
        std::array<int, 4> box;
        std::filesystem::path picture;
    };
    const Case cases[] = {
        {"all cover it: the first of the two smaller layouts", {0, 0, 16, 16}, firstOf(earlierOfEqualArea)},
        {"only the tall and the whole", {0, 0, 16, 40}, firstOf(tall)},
        {"only the wide and the whole", {8, 0, 40, 16}, firstOf(wide)},
        {"only the whole", {0, 0, 17, 17}, firstOf(whole)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TexReplaceMatch> match = lookup(eightBitPage(kLookupPage), kClutA, c.box[0], c.box[1], c.box[2], c.box[3]);
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(pictureOf(*match), c.picture);
    }
}

// Writes one texel through VRAM's own path, which reports it.
void writeTexel(int x, int y, std::uint16_t value) { GR_CopyVRAMRect(&value, 0, 0, 1, 1, x, y); }

// A page's layouts that share their start and width are hashed in one stream over the highest of them; each
// still gets the key that it has alone. Layouts lower and higher than others of their start, in either order, a
// start whose highest layout leaves the page (its lower ones do not), other widths, odd columns, on a VRAM page
// and an alias page: every layout that fits finds the picture named by its own key, in layout order.
TEST_F(TexReplaceLookup, LayoutsSharingTheirFirstRowsFindThePicturesOfTheirOwnKeys) {
    const TexReplaceLayout layouts[] = {
        {0, 0, 256, 256}, {0, 0, 256, 128}, {0, 0, 256, 16}, {0, 0, 256, 1},
        {64, 64, 128, 200}, // leaves the page: 64 + 200 rows
        {64, 64, 128, 128}, {64, 64, 128, 32}, {64, 64, 64, 128},
        {16, 16, 16, 8}, {16, 16, 16, 16}, {16, 16, 16, 9},
        {1, 0, 3, 5}, {0, 0, 2, 5},
    };
    for (const int page : {kLookupPage, cx::game::kTexReplacePageCount - 1}) {
        SCOPED_TRACE(page);
        cx::game::TexReplaceState state;
        std::vector<std::uint32_t> expected;
        for (const TexReplaceLayout& layout : layouts) {
            const auto index = static_cast<std::uint32_t>(state.layouts.size());
            state.layouts.push_back(layout);
            const std::optional<std::uint64_t> key = cx::game::TexReplace_RegionKey(page, layout);
            if (!key) {
                continue;
            }
            cx::game::TexReplaceEntry& entry = state.entries.emplace_back();
            entry.regionKey = *key;
            entry.layoutIndex = std::int32_t(index);
            const auto entryIndex = static_cast<std::uint32_t>(state.entries.size() - 1);
            state.entriesByRegionKey[*key].push_back(entryIndex);
            expected.push_back(entryIndex);
        }
        ASSERT_EQ(expected.size(), std::size(layouts) - 1);
        cx::game::TexReplace_RefreshPageCandidates(state, page);
        EXPECT_EQ(state.pageRecords[std::size_t(page)].candidates, expected);
    }
}

TEST_F(TexReplaceLookup, AWriteToThePageHashesItsRegionsAgainAndAWriteElsewhereDropsOnlyThePaletteAndLookupCaches) {
    const TexReplaceLayout region{0, 0, 32, 16};
    addPicture(kLookupPage, region, kClutA, 0, 255, solid(200, 10, 10));
    index();
    const std::uint16_t page = eightBitPage(kLookupPage);
    auto replaced = [&] { return lookup(page, kClutA, 0, 0, 32, 16).has_value(); };
    ASSERT_TRUE(replaced());

    // Texel (320, 0) is the region's first word. Written through VRAM: the page's keys follow it.
    const std::uint16_t original = GR_VRAM().image.at(320, 0);
    writeTexel(320, 0, original ^ 1);
    EXPECT_FALSE(replaced());
    writeTexel(320, 0, original);
    EXPECT_TRUE(replaced());

    // Changed behind VRAM's back, the page keeps the keys it worked out, and a write to another page does
    // not make it hash them again.
    GR_VRAM().image.row(0)[320] = original ^ 1;
    EXPECT_TRUE(replaced());
    writeTexel(700, 300, 1);
    EXPECT_TRUE(replaced());
    GR_VRAM().image.row(0)[320] = original;

    // The palette hash and the lookup list stay until any write...
    std::uint16_t& paletteEntry = GR_VRAM().image.row(480)[7];
    const std::uint16_t paletteOriginal = paletteEntry;
    paletteEntry = paletteOriginal ^ 1;
    EXPECT_TRUE(replaced());
    // ...which drops them, wherever it is.
    writeTexel(700, 300, 2);
    EXPECT_FALSE(replaced());
    paletteEntry = paletteOriginal;
    writeTexel(700, 300, 3);
    EXPECT_TRUE(replaced());

    // The counts behind it: each write adds one to the sequence and to the pages it touches.
    const cx::game::TexReplaceState& state = TexReplace_GetState();
    const std::int32_t sequence = state.vramWriteSequence;
    const auto counts = state.pageWriteCounts;
    GR_CopyVRAMRect(nullptr, 0, 0, 80, 260, 300, 200); // columns 4 to 5, rows 0 to 1 of the VRAM pages
    EXPECT_EQ(state.vramWriteSequence, sequence + 1);
    for (int p = 0; p < cx::game::kTexReplacePageCount; ++p) {
        const bool touched = p == 4 || p == 5 || p == 20 || p == 21;
        EXPECT_EQ(state.pageWriteCounts[std::size_t(p)], counts[std::size_t(p)] + (touched ? 1 : 0)) << p;
    }
}

TEST_F(TexReplaceLookup, AnAliasPageIsHashedFromTheAliasImage) {
    constexpr int kAliasPage = 40;
    constexpr int kPageIndex = 32 + kAliasPage;
    std::vector<std::uint16_t> texels(kGR_TexturePageTexels);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        texels[i] = static_cast<std::uint16_t>(i * 2654435761u >> 11);
    }
    ASSERT_TRUE(GR_StoreAliasPage(kAliasPage, texels));
    const TexReplaceLayout region{16, 128, 96, 64}; // words 8 to 55 of the page's 64
    addPicture(kPageIndex, region, kClutA, 0, 255, solid(200, 10, 10));
    index();
    const std::uint16_t page = eightBitPage(kPageIndex);
    ASSERT_EQ(page, (kAliasPage + 1) << 10 | 0x80);
    EXPECT_TRUE(lookup(page, kClutA, 16, 128, 112, 192).has_value());
    EXPECT_FALSE(lookup(eightBitPage(8), kClutA, 16, 128, 112, 192).has_value());
    // Content decides, not place: the same texels loaded into VRAM page 8 match there as well...
    GR_CopyVRAMRect(texels.data(), 0, 0, kGR_TexturePageWidth, kGR_TexturePageHeight, 512, 0);
    EXPECT_TRUE(lookup(eightBitPage(8), kClutA, 16, 128, 112, 192).has_value());
    // ...and clearing VRAM's pages (not its palettes) leaves the alias page's match alone.
    GR_ClearVRAM(0, 0, kGR_VRAMWidth, kGR_TexturePageHeight);
    EXPECT_FALSE(lookup(eightBitPage(8), kClutA, 16, 128, 112, 192).has_value());
    EXPECT_TRUE(lookup(page, kClutA, 16, 128, 112, 192).has_value());

    std::vector<std::uint16_t> other = texels;
    other[std::size_t(130 * kGR_TexturePageWidth + 40)] ^= 0x0100;
    ASSERT_TRUE(GR_StoreAliasPage(kAliasPage, other));
    EXPECT_FALSE(lookup(page, kClutA, 16, 128, 112, 192).has_value());
    // A change outside the region leaves the key as it was.
    other = texels;
    other[std::size_t(10 * kGR_TexturePageWidth + 40)] ^= 0x0100;
    ASSERT_TRUE(GR_StoreAliasPage(kAliasPage, other));
    EXPECT_TRUE(lookup(page, kClutA, 16, 128, 112, 192).has_value());
}

} // namespace
} // namespace cx::test
