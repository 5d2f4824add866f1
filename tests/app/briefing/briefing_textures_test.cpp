// The loader without a GL context: VRAM is the renderer's CPU copy, and the flush finds no GPU copy to
// update.
#include "app/briefing/briefing_page.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/active_language.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"
#include "support/writers/briefing_sheet_writer.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using test::BriefingSheetSpec;
using test::ThrownError;

// Puts a member that holds plain text instead of a TIM image ahead of the sheets, so the loader
// has to pick its sheets by name and not by position. The archive is written to bytes and parsed
// back, so the loader gets what the parser produces.
game::HogArchive interfaceArchive(const std::vector<BriefingSheetSpec>& sheets) {
    std::vector<test::ArchiveMember> members = {{"DANGER.TIM", test::bytesOf("member DANGER.TIM")}};
    for (test::ArchiveMember& sheet : test::briefingSheetMembers(sheets)) {
        members.push_back(std::move(sheet));
    }
    return game::parseHogArchive(test::writeHogArchive(members));
}

// Returns a reference into the vector, valid until the vector grows or loses elements. An unknown
// name throws, so a mistyped name in a case cannot leave the specs unchanged.
BriefingSheetSpec& sheet(std::vector<BriefingSheetSpec>& sheets, std::string_view name) {
    for (BriefingSheetSpec& entry : sheets) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw std::out_of_range(std::string(name));
}

class BriefingTexturesTest : public ::testing::Test {
protected:
    // The VRAM copy is global and outlives a test. Without the reset, pixels left by an earlier
    // load could satisfy vramHolds.
    void SetUp() override { GR_ResetVRAMImages(); }
    void TearDown() override { GR_ResetVRAMImages(); }

    // Compares the block with VRAM word by word. The words are stored row by row, and the width
    // counts 16-bit words, not 8-bit pixels: in a block 4 wide, row 2, column 1 is words[9]. A
    // block without rows or columns counts as held.
    static bool vramHolds(const test::TimBlockSpec& block) {
        for (int row = 0; row < block.height; ++row) {
            for (int column = 0; column < block.width; ++column) {
                if (GR_VRAM().image.at(block.x + column, block.y + row) !=
                    block.words[static_cast<std::size_t>(row * block.width + column)]) {
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(BriefingTexturesTest, LoadsTheFourSheetsInOrderIntoVramWithTheFirstClut) {
    const std::vector<BriefingSheetSpec> specs = test::briefingSheetSpecs();
    const BriefingTextures textures = loadBriefingSheets(interfaceArchive(specs));

    ASSERT_EQ(textures.sheets.size(), 4u);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(textures.sheets[i].name, specs[i].name);
        EXPECT_TRUE(vramHolds(specs[i].pixels)) << specs[i].name;
    }
    // Checking one CLUT is enough, as the loader refuses sheets whose palettes differ.
    EXPECT_TRUE(vramHolds(*specs.front().clut));
    // Compares addresses: the lookup must return the element inside textures, not a copy.
    EXPECT_EQ(&findBriefingSheet(textures, "SYMBOL.TIM"), &textures.sheets[3]);
    EXPECT_FALSE(textures.revealSeen);
}

TEST_F(BriefingTexturesTest, RefusesSheetsThePageCannotDrawWithTheirMessages) {
    const auto unsupported = [](std::string message) {
        return ThrownError{core::ErrorKind::Unsupported, std::move(message)};
    };
    struct Case {
        std::string what;
        std::function<void(std::vector<BriefingSheetSpec>&)> change;
        ThrownError error;
    };
    // Each case starts from sheets that load and breaks one property. Pages are 64 words wide, so
    // x 960 falls in page 15 while the font at 896 is in page 14.
    const std::vector<Case> cases = {
        {"4-bit FONTB", [](auto& s) { sheet(s, "FONTB.TIM").flags = 0x08; },
         test::invalidData("Retail briefing font is not indexed 8-bit TIM")},
        {"SYMBOL in 15-bit colour",
         [](auto& s) {
             sheet(s, "SYMBOL.TIM").flags = 0x02;
             sheet(s, "SYMBOL.TIM").clut.reset();
         },
         test::invalidData("Retail briefing font is not indexed 8-bit TIM")},
        {"FONTC's CLUT differs in one colour", [](auto& s) { sheet(s, "FONTC.TIM").clut->words[200] = 1; },
         test::invalidData("Retail briefing TIM palettes do not match")},
        {"SYMBOL in the next page", [](auto& s) { sheet(s, "SYMBOL.TIM").pixels.x = 960; },
         test::invalidData("Retail briefing TIMs do not share one page")},
        {"FONTB in the lower page row", [](auto& s) { sheet(s, "FONTB.TIM").pixels.y = 256; },
         test::invalidData("Retail briefing TIMs do not share one page")},
        {"the CLUT at x 0x8000",
         [](auto& s) {
             // All CLUTs move together, so they still agree with each other and the range is what
             // gets refused: 0x8000 is 32768, one above the largest signed 16-bit value.
             for (BriefingSheetSpec& entry : s) {
                 entry.clut->x = 0x8000;
             }
         },
         unsupported("Briefing TIM coordinate exceeds Desktop range")},
        {"every sheet at x 0x8000",
         [](auto& s) {
             // Moving all the sheets keeps them in one page, so the shared-page check cannot be
             // what fails.
             for (BriefingSheetSpec& entry : s) {
                 entry.pixels.x = 0x8000;
             }
         },
         unsupported("Briefing TIM coordinate exceeds Desktop range")},
        {"FONTA at x -1, in the page of x 0 with the others",
         [](auto& s) {
             for (BriefingSheetSpec& entry : s) {
                 entry.pixels.x = 0;
             }
             // Read as signed 16-bit, 0xFFFF is -1, and -1 / 64 truncates to 0, the page of the
             // other sheets. The page comparison alone would therefore let it through.
             sheet(s, "FONTA.TIM").pixels.x = 0xFFFF;
         },
         unsupported("Briefing TIM coordinate exceeds Desktop range")},
        {"no FONTA.TIM", [](auto& s) { s.erase(s.begin()); },
         ThrownError{core::ErrorKind::NotFound, "File not found in HOG: FONTA.TIM"}},
    };
    for (const Case& c : cases) {
        // Fresh specs for each case, so changes do not add up.
        std::vector<BriefingSheetSpec> specs = test::briefingSheetSpecs();
        c.change(specs);
        // Built outside the lambda, so an error from writing or parsing the archive is not taken
        // for the loader's.
        const game::HogArchive archive = interfaceArchive(specs);
        EXPECT_EQ(test::thrownError([&] { loadBriefingSheets(archive); }), c.error) << c.what;
    }
}

TEST_F(BriefingTexturesTest, FontSheetsOfTheLanguagePackReplaceTheArchivesButTheSymbolSheetDoesNot) {
    test::TempDir pack;
    std::vector<BriefingSheetSpec> packSheets = test::briefingSheetSpecs();
    BriefingSheetSpec& packFont = sheet(packSheets, "FONTA.TIM");
    // The new words tell the pack's font from the archive's. The CLUT stays as it was, because it
    // must still match the sheets that come from the archive.
    for (std::uint16_t& word : packFont.pixels.words) {
        word = 0x0303;
    }
    // A symbol sheet the loader would refuse: the pack's is never read.
    sheet(packSheets, "SYMBOL.TIM").flags = 0x08;
    std::filesystem::create_directories(pack.path() / "fonts");
    for (const BriefingSheetSpec& entry : packSheets) {
        // The other two fonts get no file in the pack, which leaves the archive as their source.
        if (entry.name == "FONTA.TIM" || entry.name == "SYMBOL.TIM") {
            test::writeFile(pack.path() / "fonts" / entry.name, test::writeBriefingSheet(entry));
        }
    }
    const std::vector<BriefingSheetSpec> discSheets = test::briefingSheetSpecs();

    {
        // English reads no pack.
        const test::ActiveLanguage english(game::Language::English, pack.path());
        // The result is dropped because the check reads what the load left in VRAM.
        loadBriefingSheets(interfaceArchive(discSheets));
        EXPECT_TRUE(vramHolds(discSheets.front().pixels));
    }
    const test::ActiveLanguage russian(game::Language::Russian, pack.path());
    const BriefingTextures textures = loadBriefingSheets(interfaceArchive(discSheets));
    // VRAM still held the archive's font from the English load, so this passes only if the second
    // load wrote the pack's over it.
    EXPECT_TRUE(vramHolds(packFont.pixels));
    // A font without a file in the pack falls back to the archive.
    EXPECT_TRUE(vramHolds(discSheets[1].pixels));
    EXPECT_EQ(textures.sheets.front().image.pixels.words.front(), 0x0303);
}

TEST_F(BriefingTexturesTest, PageWithoutItsFontSheetFailsNamingIt) {
    BriefingTextures empty;
    // With no sheets the font lookup throws before anything is drawn, so the call needs no GL
    // context here.
    EXPECT_EQ(test::thrownError(
                  [&] { drawBriefingPage(empty, game::MissionBriefing{}, 0.0, PromptBindingNames{}); }),
              (ThrownError{core::ErrorKind::NotFound, "Retail briefing texture is missing: FONTA.TIM"}));
}

} // namespace
} // namespace cx::platform
