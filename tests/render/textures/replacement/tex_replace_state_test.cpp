/*
 * Runs the folder walk on real files in the fixture's folder and inspects the state it leaves
 * behind. TexReplace_Init, or the fixture's index(), replaces the previous index, prints one line
 * when it has walked a folder, and decides whether the graphics layer's hook is installed. The
 * hook and the enabled flag are separate: an empty or missing folder leaves the hook in place with
 * enabled false. VRAM writes and alias uploads then move the shared sequence and page counts only
 * while enabled is true.
 */
#include "render/textures/replacement/replacement_fixture.h"

#include <algorithm>
#include <array>

// Indexing the folder: what the walk accepts, the line it prints, the hook it installs and removes, and the
// write counts that move only while pictures are indexed.

namespace cx::test {
namespace {

using cx::game::TexReplace_GetState;
using cx::game::TexReplace_Init;

using TexReplaceIndex = ReplacementTest;

TEST_F(TexReplaceIndex, TheWalkIndexesEveryReplacementNameUnderTheFolderAndSkipsTheRest) {
    const std::vector<std::uint8_t> png = writeSolidPng(2, 2, 1, 2, 3);
    // Two accepted pictures share layout a and one uses b, hence three entries but two layouts.
    const TexReplaceLayout a{0, 0, 16, 16};
    const TexReplaceLayout b{16, 0, 16, 16};
    addFile(replacementName(1, 2, a), png);
    addFile(replacementName(3, 4, a, 0, 15, "STP8"), png, "deeper/still");
    addFile(replacementName(5, 6, b), png, "deeper");
    // 200 + 64 = 264 is past the page's 256 texels, so the name is skipped although it has every
    // field.
    addFile(replacementName(7, 8, {200, 0, 64, 64}), png); // ends past the page
    addFile("texpage-notes.txt", png);
    addFile("readme.png", png);
    std::filesystem::create_directories(folder() / replacementName(9, 10, b)); // a folder, not a file

    EXPECT_EQ(index(), "[TexReplace] 3 HD textures indexed (2 layouts) from " + folder().string() + "\n");
    const cx::game::TexReplaceState& state = TexReplace_GetState();
    EXPECT_TRUE(state.enabled);
    ASSERT_EQ(state.entries.size(), 3u);
    EXPECT_EQ(state.layouts.size(), 2u);
    // The order of entries follows the file system, so no entry is expected at a fixed index. Each
    // one is checked against itself instead: the name rebuilt from its parsed fields must equal
    // the name of the file it points to. Region key 3 marks the one file written as STP8.
    for (std::size_t i = 0; i < state.entries.size(); ++i) {
        const cx::game::TexReplaceEntry& entry = state.entries[i];
        SCOPED_TRACE(entry.path.string());
        EXPECT_TRUE(std::filesystem::is_regular_file(entry.path));
        EXPECT_EQ(entry.path.filename().string(),
                  replacementName(entry.regionKey, entry.paletteKey,
                                  {entry.x, entry.y, entry.width, entry.height}, entry.firstIndex, entry.lastIndex,
                                  entry.regionKey == 3 ? "STP8" : "P8"));
        EXPECT_EQ(state.layouts[std::size_t(entry.layoutIndex)],
                  (TexReplaceLayout{entry.x, entry.y, entry.width, entry.height}));
        // Every accepted file has its own region key, so each key's list holds just this entry's
        // index.
        const auto& listed = state.entriesByRegionKey.at(entry.regionKey);
        EXPECT_EQ(listed, (std::vector<std::uint32_t>{std::uint32_t(i)}));
        EXPECT_EQ(entry.texture, 0u) << "uploaded only when first matched";
    }
    EXPECT_EQ(GR_TextureReplacementHookInstalled(), &TexReplace_GetState());
}

TEST_F(TexReplaceIndex, WithoutPicturesOrWithTheSettingOffNothingIsIndexedOrCounted) {
    addFile(replacementName(1, 2, {0, 0, 8, 8}), writeSolidPng(1, 1, 0, 0, 0));
    const std::filesystem::path empty = folder() / "empty";
    std::filesystem::create_directories(empty);
    struct Case {
        const char* what;
        std::filesystem::path folder;
        bool on;
        std::string line;
        bool hooked;
    };
    // The hook is absent when the setting is off or the path is empty. With the setting on and any
    // path given it is installed, even if the path is missing or is a file; those two print
    // nothing, whereas an empty folder still prints its line with zeros.
    const Case cases[] = {
        {"the setting off", folder(), false, "", false},
        {"no folder given", {}, true, "", false},
        {"a folder that is not there", folder() / "missing", true, "", true},
        {"a file for a folder", folder() / replacementName(1, 2, {0, 0, 8, 8}), true, "", true},
        {"an empty folder", empty, true, "[TexReplace] 0 HD textures indexed (0 layouts) from " + empty.string() + "\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives TexReplace_Init an earlier index to drop in every case. It runs before the capture
        // starts, so only the output of the call under test is compared.
        index(); // one picture indexed before
        ASSERT_TRUE(TexReplace_GetState().enabled);
        ::testing::internal::CaptureStdout();
        TexReplace_Init(c.folder, c.on);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        const cx::game::TexReplaceState& state = TexReplace_GetState();
        EXPECT_FALSE(state.enabled);
        EXPECT_TRUE(state.entries.empty());
        EXPECT_TRUE(state.layouts.empty());
        EXPECT_EQ(GR_TextureReplacementHookInstalled(), c.hooked ? &state : nullptr);
        // One write to VRAM page 1 and one alias upload, neither of which may be counted: the
        // sequence stays at 1, the value Init leaves, and the page counts stay zero.
        GR_CopyVRAMRect(nullptr, 0, 0, 16, 16, 64, 0);
        GR_StoreAliasPage(3, std::vector<std::uint16_t>(kGR_TexturePageTexels));
        EXPECT_EQ(state.vramWriteSequence, 1);
        EXPECT_EQ(state.pageWriteCounts, (std::array<std::int32_t, cx::game::kTexReplacePageCount>{}));
        TexReplaceMatch match;
        EXPECT_EQ(cx::game::TexReplace_Lookup(0x80, 0, 0, 0, 8, 8, &match), 0);
    }
}

TEST_F(TexReplaceIndex, WhileIndexedEveryVramWriteAndAliasUploadIsCountedInItsPages) {
    addFile(replacementName(1, 2, {0, 0, 8, 8}), writeSolidPng(1, 1, 0, 0, 0));
    index();
    const cx::game::TexReplaceState& state = TexReplace_GetState();
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. The temporary
        // vectors in them live until the call that reads them has returned.
        void (*write)();
        std::vector<int> pages;
    };
    // VRAM pages are 64 words by 256 rows, sixteen to a row, so a page is x / 64 + 16 * (y / 256).
    // The 2x2 move to (127, 255) reaches columns 1 and 2 in both rows: 1, 2, 17 and 18. The clear
    // from x 1000 is cut at 1024 and stays in column 15 of row 1, page 31. Alias pages follow the
    // 32 VRAM pages, so 62 is counted at 94.
    const Case cases[] = {
        {"a load inside page 1", [] { GR_CopyVRAMRect(std::vector<std::uint16_t>(4).data(), 0, 0, 2, 2, 70, 10); },
         {1}},
        {"a move over four pages", [] { GR_CopyVRAMRect(nullptr, 0, 0, 2, 2, 127, 255); }, {1, 2, 17, 18}},
        {"a clear cut at the right edge", [] { GR_ClearVRAM(1000, 300, 100, 1); }, {31}},
        {"a rectangle beyond VRAM", [] { GR_MarkVRAMDirty(1024, 0, 8, 8); }, {}},
        {"alias page 0", [] { GR_StoreAliasPage(0, std::vector<std::uint16_t>(kGR_TexturePageTexels)); }, {32}},
        {"alias page 62", [] { GR_StoreAliasPage(62, std::vector<std::uint16_t>(kGR_TexturePageTexels)); }, {94}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t sequence = state.vramWriteSequence;
        // A copy, while state refers to the live object, so the counts from before the write
        // survive it for the comparison.
        const auto counts = state.pageWriteCounts;
        c.write();
        EXPECT_EQ(state.vramWriteSequence, sequence + 1);
        for (int p = 0; p < cx::game::kTexReplacePageCount; ++p) {
            const bool touched = std::find(c.pages.begin(), c.pages.end(), p) != c.pages.end();
            EXPECT_EQ(state.pageWriteCounts[std::size_t(p)], counts[std::size_t(p)] + (touched ? 1 : 0)) << p;
        }
    }
    // Nothing of no area, and no alias page beyond the image.
    const std::int32_t sequence = state.vramWriteSequence;
    // A width of 0 does not even move the sequence, unlike the rectangle beyond VRAM above, which
    // adds one to it while touching no page.
    GR_CopyVRAMRect(nullptr, 0, 0, 0, 8, 0, 0);
    GR_StoreAliasPage(63, std::vector<std::uint16_t>(kGR_TexturePageTexels));
    EXPECT_EQ(state.vramWriteSequence, sequence);
}

} // namespace
} // namespace cx::test
