// The native font texture on a real GL context: what GL holds is the atlas built for the language, the binding
// packets the text drawers submit, and the HD font page found in the replacements folder.
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/rgba_texture_texels.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/vram/gr_rgba_texture.h"
#include "platform/os/executable_path.h"
#include "render/hud/font_fixture.h"
#include "render/hud/native_font_atlas.h"
#include "render/hud/native_font_texture.h"
#include "render/textures/replacement/tex_replace_state.h"
#include "support/active_language.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"
#include "support/writers/png_writer.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace cx::test {
namespace {

using game::Language;

// A name that isReplacementFontPageName accepts, used as the base for the near misses below.
// Characters 8 and 9 are the "P8" after "texpage-"; the walk test swaps them for "P4" to get a
// second name that still matches.
constexpr const char* kFontPageName = "texpage-P8-0123456789abcdef-0123456789ABCDEF-256x256-0-0-106x192-P0-251.png";

// Tests start with texture replacement off and no folder. TexReplace_Init sets state that lives
// outside the fixture object, so it is reset on both sides of a test and a folder set by one
// cannot carry over into the next.
class NativeFontTexture : public HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
        game::TexReplace_Init({}, false);
    }
    void TearDown() override {
        // TearDown runs even when a failed ASSERT has left the test body early, so a folder set
        // halfway through a test is dropped here too.
        game::TexReplace_Init({}, false);
        HalGlTest::TearDown();
    }
};

// The expected atlas is built directly, with the language passed in and an empty last argument.
// The texture is made from the same sheets by createNativeHdFontTexture, which takes no language,
// so equal texels show that it picked up the active one.
TEST_F(NativeFontTexture, TheTextureHoldsTheAtlasOfTheActiveLanguage) {
    struct Case {
        FontSheetLayout layout;
        Language language;
        int size;
    };
    const Case cases[] = {
        {FontSheetLayout::Retail1x, Language::English, 128},
        {FontSheetLayout::Retail1x, Language::Portuguese, 256},
        {FontSheetLayout::Native2x, Language::Russian, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << int(c.language));
        const ActiveLanguage language(c.language);
        const FontSheetImages sheets = fontSheets(c.layout, patternedFontTexel);
        const game::NativeFontAtlas expected =
            game::buildNativeFontAtlas(sheets.images[0], sheets.images[1], sheets.images[2], c.language, {});
        // Stops the test on a wrong size, because c.size also sets how many texels are read back
        // below.
        ASSERT_EQ(expected.size, c.size);
        const std::uint32_t texture =
            game::createNativeHdFontTexture(sheets.images[0], sheets.images[1], sheets.images[2]);
        ASSERT_NE(texture, 0u);
        GLint width = 0;
        // The level query reads whatever is bound to GL_TEXTURE_2D, so the texture has to be bound
        // first.
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, c.size);
        EXPECT_EQ(rgbaTextureTexels(texture, c.size, c.size), expected.rgba);
        GR_DestroyTexture(texture);
    }
}

TEST_F(NativeFontTexture, SheetsOfNoKnownLayoutMakeNoTexture) {
    FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, patternedFontTexel);
    // Only the third sheet is altered, so a layout check that looked at the first two alone would
    // let this set through.
    sheets.images[2].pixels.height = 122;
    EXPECT_EQ(thrownError([&] {
                  game::createNativeHdFontTexture(sheets.images[0], sheets.images[1], sheets.images[2]);
              }),
              invalidData("Font pack is neither the retail 1x nor native 2x atlas"));
}

// The packets the binding submits, as the parser sees them.
struct SeenPackets {
    std::vector<std::array<std::uint32_t, 2>> words;
    static void observe(const PacketTag* packet, void* context) {
        auto* seen = static_cast<SeenPackets*>(context);
        std::array<std::uint32_t, 2> words{};
        // The length counts 4-byte words. At most two are copied, and a shorter packet leaves the
        // rest of the zeroed array at 0, so entries can be compared whole.
        std::memcpy(words.data(), packetWords(*packet), std::min<std::size_t>(packet->length, 2) * 4);
        seen->words.push_back(words);
    }
};

// The binding acts through its scope: the constructor submits one packet that sets the override
// and the destructor one that clears it. The draw environment is read right after each, so the
// packets must take effect on submission and not at the end of the frame.
TEST_F(NativeFontTexture, TheBindingSelectsTheTextureOverFontUnitsAndReturnsToVramWhenItEnds) {
    SeenPackets seen;
    Hal_SetPrimitiveObserver(&SeenPackets::observe, &seen);
    ASSERT_TRUE(Hal_BeginFrame());
    {
        const game::NativeTextureBinding binding(0x01234567u);
        // The packet's top byte holds the code 0xB1, which leaves 24 bits for the texture:
        // 0x01234567 loses its 0x01 and arrives as 0x234567. The second word packs both sizes,
        // 0x0080 in each half for 128 by 128.
        EXPECT_EQ(GR_DrawEnv().overrideTexture, 0x234567u);
        EXPECT_EQ(GR_DrawEnv().overrideWidth, 128u);
        EXPECT_EQ(GR_DrawEnv().overrideHeight, 128u);
    }
    EXPECT_EQ(GR_DrawEnv().overrideTexture, 0u);
    // Counted before the binding of texture 0 and the reset to nullopt, so that a packet from
    // either would make the final count differ.
    const std::size_t bound = seen.words.size();
    {
        const game::NativeTextureBinding none(0);
    }
    game::resetNativeTextureBinding(std::nullopt);
    Hal_EndFrame();
    // The observer holds a pointer to the local seen, so it must be removed before the function
    // returns.
    Hal_SetPrimitiveObserver(nullptr, nullptr);

    using Words = std::vector<std::array<std::uint32_t, 2>>;
    EXPECT_EQ(seen.words, (Words{{0xB1234567u, 0x00800080u}, {0xB1000000u, 0u}}));
    EXPECT_EQ(bound, seen.words.size()); // nothing bound, nothing submitted
}

TEST(HdFontPage, OnlyTheNameOfTheFontPageRegionMatches) {
    struct Case {
        std::string_view name;
        bool matches;
    };
    // The second row gives the prefix, the region and the ending each their own dashes; the first
    // lets region and ending share one, and the row starting "texpage-0-0" lets prefix and region
    // share one as well. All of these match. Letter case counts, in the prefix as in the
    // extension.
    const Case cases[] = {
        {kFontPageName, true},
        {"texpage--0-0-106x192--P0-251.png", true},
        {"texpage-P8-0123456789abcdef-0123456789ABCDEF-256x256-0-0-106x193-P0-251.png", false},
        {"texpage-P8-0123456789abcdef-0123456789ABCDEF-256x256-1-0-106x192-P0-251.png", false},
        {"texpage-P8-0123456789abcdef-0123456789ABCDEF-256x256-0-0-106x192-P0-255.png", false},
        {"texpage-P8-0123456789abcdef-0123456789ABCDEF-256x256-0-0-106x192-P0-251.PNG", false},
        {"Texpage-P8-0123456789abcdef-0123456789ABCDEF-256x256-0-0-106x192-P0-251.png", false},
        {"-0-0-106x192-P0-251.png", false},
        {"texpage-0-0-106x192-P0-251.png", true}, // the region's first dash is the prefix's
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game::isReplacementFontPageName(c.name), c.matches) << c.name;
    }
}

TEST(HdFontPage, TheFirstPageTheWalkMeetsWinsAndFoldersOfThatNameAreNoPage) {
    const TempDir folder;
    EXPECT_EQ(game::findReplacementFontPage(folder.path()), std::nullopt);
    EXPECT_EQ(game::findReplacementFontPage(folder.path() / "missing"), std::nullopt);
    EXPECT_EQ(game::findReplacementFontPage(std::filesystem::path()), std::nullopt);

    // A folder bearing the page's name must be passed over without ending the search, as the real
    // pages are added around it later.
    std::filesystem::create_directories(folder.path() / "a" / kFontPageName);
    writeFile(folder.path() / "texpage-other-0-0-8x8-P0-15.png", std::string_view("x"));
    EXPECT_EQ(game::findReplacementFontPage(folder.path()), std::nullopt);

    // Three files now match, at different depths. Their contents are no PNG data, so the search
    // has to go by name and file type alone.
    const std::string second = std::string(kFontPageName).replace(8, 2, "P4");
    std::filesystem::create_directories(folder.path() / "a" / "b");
    writeFile(folder.path() / "a" / "b" / kFontPageName, std::string_view("1"));
    std::filesystem::create_directories(folder.path() / "c");
    writeFile(folder.path() / "c" / second, std::string_view("2"));
    writeFile(folder.path() / second, std::string_view("3"));
    // The order is the file system's: the page is the first regular file of the name in a walk of the tree.
    std::optional<std::filesystem::path> first;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (!first && entry.is_regular_file() && game::isReplacementFontPageName(entry.path().filename().string())) {
            first = entry.path();
        }
    }
    // Without this, two empty results would compare equal and the test would pass with nothing
    // found.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(game::findReplacementFontPage(folder.path()), first);
}

TEST_F(NativeFontTexture, TheHdPageBesideTheProgramIsUsedOnlyWhileHdTexturesIsOn) {
    // The program's replacements folder is beside this test program; the page goes into a folder of its own
    // there, removed afterwards.
    const std::filesystem::path folder = game::TexReplace_DefaultFolder();
    // An empty folder would turn the path below into a relative one, and the page would be written
    // to the working directory.
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path own = folder / ("native-font-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(own);
    // 424 pixels of 4 bytes in 8 rows; 424 is four times the 106 in the page's name.
    std::vector<std::uint8_t> page(424 * 4 * 8, 0);
    for (std::size_t i = 0; i < page.size(); i += 4) {
        page[i] = page[i + 1] = page[i + 2] = page[i + 3] = 255; // a white bar over the first rows
    }
    writeFile(own / kFontPageName, writePngRgba8(424, 8, page));

    const FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, patternedFontTexel);
    // Makes the texture anew on each call and returns its width with the texel at (100, 3), a spot
    // the white bar affects. The width serves for both sides because the atlas is square.
    const auto textureSize = [&] {
        const std::uint32_t texture =
            game::createNativeHdFontTexture(sheets.images[0], sheets.images[1], sheets.images[2]);
        GLint width = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The raw GL calls above go around the cached state, so its record of the bound texture is
        // made invalid; otherwise a later bind could be taken as already done.
        GR_State().boundTexture = -1;
        std::vector<std::uint8_t> texels = rgbaTextureTexels(texture, width, width);
        GR_DestroyTexture(texture);
        return std::pair(int(width), atlasTexel(texels, width, 100, 3));
    };

    // The page is already on disk here, so the plain 128 atlas shows that the switch, not the lack
    // of a file, keeps it out.
    game::TexReplace_Init(folder, false);
    EXPECT_FALSE(game::hasReplacementFontTexture());
    EXPECT_EQ(textureSize(), std::pair(128, atlasTexel(game::buildNativeFontAtlas(sheets.images[0], sheets.images[1],
                                                                                   sheets.images[2], Language::English,
                                                                                   {})
                                                           .rgba,
                                                       128, 100, 3)));

    ::testing::internal::CaptureStdout();
    game::TexReplace_Init(folder, true);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(game::hasReplacementFontTexture());
    // The page lies one level below the replacements folder, so the lookup without an argument has
    // to search subfolders.
    EXPECT_EQ(game::findReplacementFontPage(), std::optional(own / kFontPageName));
    // The white bar is refined into full ink.
    EXPECT_EQ(textureSize(), std::pair(512, Texel{232, 232, 236, 255}));

    // Replacement is still switched on at this point. The answer turns false because the page is
    // gone, so it cannot be a result remembered from the check above.
    std::filesystem::remove_all(own);
    EXPECT_FALSE(game::hasReplacementFontTexture());
}

} // namespace
} // namespace cx::test
