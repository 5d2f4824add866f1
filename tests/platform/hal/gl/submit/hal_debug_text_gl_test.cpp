// Debug text drawn the whole way, print to pixels: the printer's packets go through the parser and the batch
// onto the displayed target and are compared with the reference rasteriser drawing the same glyph cells from a
// synthetic 4-bit font page over a half-mixed black box.

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/frame/submit/hal_debug_text.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/render/image_compare.h"
#include "support/render/psx_reference_rasteriser.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace cx::test;

constexpr int kTargetWidth = 128;
constexpr int kTargetHeight = 96;
constexpr Rgba8 kBackground8{200, 120, 40, 255};

// The font as the menu screens load it: a 4-bit page at VRAM (960, 256), its CLUT in the row below the glyphs.
constexpr int kFontTexelsWide = 128; // 16 cells of 8
constexpr int kFontRows = 48;        // six rows of cells: '!' .. 0x80
constexpr TestPage kFontPage{GR_TextureFormat::Clut4, 31, 960, 256 + kFontRows};

void loadFont() {
    std::vector<std::uint16_t> indices(kFontTexelsWide / 4 * kFontRows);
    for (int v = 0; v < kFontRows; ++v) {
        for (int u = 0; u < kFontTexelsWide; ++u) {
            // Each cell differs from its neighbours, and a third of the texels are transparent (index 0).
            const int cell = (v / 8) * 16 + u / 8;
            const int index = (u + 2 * v + cell) % 3 == 0 ? 0 : 1 + (u * 3 + v + cell) % 15;
            indices[std::size_t(v * kFontTexelsWide / 4 + u / 4)] |= std::uint16_t(index << (4 * (u & 3)));
        }
    }
    std::array<std::uint16_t, 16> clut{};
    for (int i = 1; i < 16; ++i) {
        clut[std::size_t(i)] = psxColour(2 * i, 31 - i, (7 * i) % 32);
    }
    GR_CopyVRAMRect(indices.data(), 0, 0, kFontTexelsWide / 4, kFontRows, 960, 256);
    GR_CopyVRAMRect(clut.data(), 0, 0, 16, 1, kFontPage.clutX, kFontPage.clutY);
}

class DebugTextGl : public HalGlTest {
protected:
    void TearDown() override {
        Hal_DebugTextCloseAll();
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        HalGlTest::TearDown();
    }
};

TEST_F(DebugTextGl, PrintedTextMatchesTheReferenceGlyphCells) {
    ASSERT_TRUE(initialise(kTargetWidth, kTargetHeight));
    loadFont();
    Hal_FlushPrimitives();
    Hal_DebugText().fontPage = static_cast<std::uint16_t>(kFontPage.page);
    Hal_DebugText().fontClut = static_cast<std::uint16_t>(kFontPage.clutY * 64 + kFontPage.clutX / 16);

    std::array<char, 257> text{};
    alignas(8) std::array<unsigned char, 6184> primitives{};
    Hal_DebugTextStream stream;
    stream.textStart = stream.writePosition = text.data();
    stream.primitiveBuffer = primitives.data();
    stream.primitiveBufferSize = primitives.size();
    stream.x = 8;
    stream.y = 8;
    stream.width = 64;
    stream.height = 40;
    stream.background = Hal_DebugTextBackground::SemiTransparent;
    stream.capacity = 256;
    ASSERT_TRUE(Hal_DebugTextOpen(stream));

    GR_ResetDrawEnv(kTargetWidth, kTargetHeight);
    GR_ResetDisplayEnv(kTargetWidth, kTargetHeight);
    GR_DrawEnv().backgroundColour = {kBackground8[0], kBackground8[1], kBackground8[2]};
    ASSERT_TRUE(Hal_BeginFrame());
    // Eight cells fit a line of the 64-pixel box; "SAVED" wraps after "ED" and the last line is below the box.
    ASSERT_EQ(Hal_DebugTextPrint("%s %d%%\n[ok] SAVED!\n\n\n\nlost", "Slot", 3), 27);
    Hal_DebugTextFlush();
    std::vector<Rgba8> rows(std::size_t(kTargetWidth) * kTargetHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
    glReadPixels(0, 0, kTargetWidth, kTargetHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    GR_BindDrawTarget();
    Hal_EndFrame();

    ReferenceRasteriser reference(kTargetWidth, kTargetHeight);
    reference.clear(kBackground8);
    for (const TestTriangle& half : testQuad(testRectangle(8, 8, 64, 40, 0, 0, {0, 0, 0}), std::nullopt, 1)) {
        drawReference(reference, half);
    }
    const std::vector<std::pair<const char*, std::array<int, 2>>> lines = {
        {"SLOT 3%", {8, 8}}, {"[OK] SAV", {8, 16}}, {"ED!", {8, 24}}};
    for (const auto& [line, start] : lines) {
        for (int column = 0; line[column] != '\0'; ++column) {
            const int cell = line[column] - '!';
            if (cell < 0) {
                continue;
            }
            const float u = float((cell % 16) * 8);
            const float v = float((cell / 16) * 8);
            for (TestTriangle half : testQuad(testRectangle(float(start[0] + 8 * column), float(start[1]), 8, 8, u, v),
                                              kFontPage)) {
                half.bounds = std::array<int, 4>{int(u), int(v), int(u) + 7, int(v) + 7};
                drawReference(reference, half);
            }
        }
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const ImageComparison comparison =
        compareImages(Rgba8Image::fromBottomUp(kTargetWidth, kTargetHeight, rows), reference.image(), {},
                      startFolder() / "render_failures" / info->test_suite_name() / info->name());
    EXPECT_TRUE(comparison.matched()) << comparison.summary;
}

} // namespace
