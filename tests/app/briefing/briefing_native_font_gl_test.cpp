// The page with the native font texture, on a real GL context: outside English the FONT sheets of the language
// pack become one texture that the glyphs sample, composed Portuguese letters included, and the sheets stay out
// of VRAM; a pack whose sheets the native font cannot take is drawn from VRAM as in English, with a log line.
#include "app/briefing/briefing_page.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/hud/font_fixture.h"
#include "support/active_language.h"
#include "support/expect_error.h"
#include "support/render/image_compare.h"
#include "support/render/recording_primitive_sink.h"
#include "support/writers/font_sheet_writer.h"

#include <algorithm>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

namespace cx::platform {
namespace {

using test::BriefingSheetSpec;
using test::RecordedKind;
using test::RecordedPacket;

constexpr int kPageWidth = 384;
constexpr int kPageHeight = 240;

// Retail 1x font sheets with the archive sheets' palette, every retail letter inked in colour 1.
std::vector<BriefingSheetSpec> retailPackFonts() {
    return test::fontSheetSpecs(
        test::FontSheetLayout::Retail1x,
        [](int column, int row) { return std::uint8_t(test::retailGlyphTexel(column, row) != 0 ? 1 : 0); },
        *test::briefingSheetSpecs().front().clut);
}

class BriefingNativeFontGl : public test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(kPageWidth, kPageHeight));
        GR_ResetDrawEnv(kPageWidth, kPageHeight);
        GR_ResetDisplayEnv(kPageWidth, kPageHeight);
        GR_ResetVRAMImages();
    }

    void TearDown() override {
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        HalGlTest::TearDown();
    }

    // The Portuguese pack's font folder; the language points at the pack folder beside it.
    std::filesystem::path writePack(const std::vector<BriefingSheetSpec>& fonts) const {
        const std::filesystem::path folder = pack_.path() / "pt-br" / "fonts";
        std::filesystem::create_directories(folder);
        for (const BriefingSheetSpec& sheet : fonts) {
            test::writeFile(folder / sheet.name, test::writeBriefingSheet(sheet));
        }
        return pack_.path() / "ru-zem";
    }

    static BriefingTextures load() {
        return loadBriefingSheets(game::parseHogArchive(test::writeHogArchive(test::briefingSheetMembers())));
    }

    // The page at a step with one title, read back from the native target as guest-frame rows: for each row of
    // the frame, whether a pixel between two x is inked.
    std::vector<bool> inkedRows(BriefingTextures& textures, const std::string& title, int fromX, int toX,
                                const char* picture) {
        sink_.clear();
        EXPECT_TRUE(Hal_BeginFrame());
        drawBriefingPage(textures, {"", title, "", "", ""}, 40.0, {});
        test::Rgba8Image image = test::nativeImage();
        Hal_EndFrame();
        for (test::Rgba8& pixel : image.pixels) {
            pixel[3] = 255;
        }
        const std::filesystem::path file = test::startFolder() / picture;
        stbi_write_png(file.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4);
        const int width = image.width;
        const int height = image.height;

        const GR_Rect shown = GR_GetPresentationRect(width, height);
        std::vector<bool> inked(kPageHeight, false);
        for (int y = 0; y < kPageHeight; ++y) {
            const int row = height - (shown.y + shown.height) + (2 * y + 1) * shown.height / (2 * kPageHeight);
            for (int column = shown.x + fromX * shown.width / kPageWidth;
                 column < shown.x + toX * shown.width / kPageWidth; ++column) {
                inked[std::size_t(y)] = inked[std::size_t(y)] || image.at(column, row)[0] > 60;
            }
        }
        return inked;
    }

    test::TempDir pack_;
    test::RecordingPrimitiveSink sink_;
};

bool anyInked(const std::vector<bool>& rows, int from, int to) {
    for (int y = from; y <= to; ++y) {
        if (rows[std::size_t(y)]) {
            return true;
        }
    }
    return false;
}

TEST_F(BriefingNativeFontGl, PortugueseDrawsItsComposedLettersFromTheNativeFontAndKeepsTheSheetsOutOfVram) {
    const std::vector<BriefingSheetSpec> fonts = retailPackFonts();
    const test::ActiveLanguage portuguese(game::Language::Portuguese, writePack(fonts));
    // The pack's sheets lie in the page of VRAM x 832, the archive's symbol sheet in that of x 896: drawn from
    // VRAM they could not share a page, but the native font needs none.
    BriefingTextures textures = load();
    ASSERT_TRUE(textures.nativeFont);
    EXPECT_NE(*textures.nativeFont, 0u);
    EXPECT_EQ(GR_VRAM().image.at(832 + 4, 33), 0u) << "the pack's FONTA stays out of VRAM";
    const test::TimBlockSpec symbol = test::briefingSheetSpecs()[3].pixels;
    EXPECT_EQ(GR_VRAM().image.at(symbol.x, symbol.y), symbol.words[0]) << "the symbol sheet is uploaded";

    // The letter a inks four rows of its cell (rows 3 to 6 of the sheet's glyph); a acute is the same letter
    // with its accent in the rows just above it.
    const auto firstInked = [](const std::vector<bool>& rows) {
        return static_cast<int>(std::find(rows.begin() + 20, rows.begin() + 60, true) - rows.begin());
    };
    const std::vector<bool> plain = inkedRows(textures, "a", 37, 43, "briefing_native_a.png");
    const int body = firstInked(plain);
    ASSERT_LT(body, 45);
    EXPECT_TRUE(anyInked(plain, body, body + 3));
    EXPECT_FALSE(anyInked(plain, body + 4, 50));
    const std::vector<bool> accented = inkedRows(textures, "\x80", 37, 43, "briefing_native_a_acute.png");
    const int accent = firstInked(accented);
    EXPECT_LT(accent, body);
    EXPECT_GE(accent, body - 3);
    EXPECT_TRUE(anyInked(accented, body, body + 3));
    EXPECT_FALSE(anyInked(accented, body + 4, 50));

    // The texts and the prompt sample the texture between one binding and its release.
    const std::vector<RecordedPacket>& packets = sink_.packets();
    std::vector<std::size_t> bindings;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].code() == 0xB1) {
            bindings.push_back(i);
        }
    }
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(packets[bindings[0]].words[0], 0xB1000000u | *textures.nativeFont);
    EXPECT_EQ(packets[bindings[0]].words[1], 0x00800080u);
    EXPECT_EQ(packets[bindings[1]].words[0], 0xB1000000u);
    EXPECT_EQ(packets[bindings[1]].words[1], 0u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].kind() == RecordedKind::TexturedQuad) {
            EXPECT_TRUE(i > bindings[0] && i < bindings[1]) << "glyph packet " << i;
        }
    }
}

TEST_F(BriefingNativeFontGl, EnglishReadsNoPackAndBuildsNoNativeFontWithoutAnHdPage) {
    const test::ActiveLanguage english(game::Language::English, writePack(retailPackFonts()));
    BriefingTextures textures = load();
    EXPECT_FALSE(textures.nativeFont);
    inkedRows(textures, "a", 37, 43, "briefing_english_a.png");
    for (const RecordedPacket& packet : sink_.packets()) {
        EXPECT_NE(packet.code(), 0xB1);
    }
}

TEST_F(BriefingNativeFontGl, PackSheetsTheNativeFontCannotTakeAreDrawnFromVramAndLogged) {
    // The archive's own layout, four 128 x 64 sheets in one page: no native font layout.
    std::vector<BriefingSheetSpec> fonts = test::briefingSheetSpecs();
    fonts.pop_back();
    const test::ActiveLanguage portuguese(game::Language::Portuguese, writePack(fonts));
    BriefingTextures textures = load();
    EXPECT_FALSE(textures.nativeFont);
    EXPECT_EQ(GR_VRAM().image.at(fonts[0].pixels.x, fonts[0].pixels.y), fonts[0].pixels.words[0]);
    EXPECT_NE(logText().find("Mission briefing: drawing with the VRAM font: Font pack is neither the retail 1x "
                             "nor native 2x atlas\n"),
              std::string::npos)
        << logText();

    // Drawn from VRAM, the pack's retail sheets would not share the symbol sheet's page.
    const std::vector<BriefingSheetSpec> retail = retailPackFonts();
    std::vector<BriefingSheetSpec> narrow = retail;
    narrow[2].pixels.width = 20; // FONTC two texels narrower: no layout
    narrow[2].pixels.words.resize(std::size_t(20) * narrow[2].pixels.height);
    const test::ActiveLanguage again(game::Language::Portuguese, writePack(narrow));
    EXPECT_EQ(test::thrownError([] { load(); }), test::invalidData("Retail briefing TIMs do not share one page"));
}

} // namespace
} // namespace cx::platform
