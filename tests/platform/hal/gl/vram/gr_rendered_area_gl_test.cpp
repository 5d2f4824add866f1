#include "platform/hal/render/vram/gr_rendered_area.h"

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/vram/vram_texels.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/vram/gr_vram_textures.h"

#include <gtest/gtest.h>
#include <array>
#include <cstdlib>
#include <epoxy/gl.h>
#include <vector>

namespace {

using GrRenderedAreaGl = cx::test::HalGlTest;
using cx::test::channelsOf;
using cx::test::imageTexels;
using cx::test::vramTexelsOf;

using Rgba = std::array<std::uint8_t, 4>;

// A pattern in the area's own rows (row 0 at the top, as VRAM counts). Red runs through every byte value along
// a row, so every 5-bit step and every value inside one is converted; alpha alternates between 0 and not 0 and
// must not matter. A band of near-black pixels (every component below 8, true black among them) must come out
// as the transparent texel 0.
Rgba pattern(int x, int y) {
    const auto alpha = static_cast<std::uint8_t>((x + y) % 2 == 0 ? 0 : 1 + (x * 7) % 255);
    if (y >= 20 && y < 24) {
        return {static_cast<std::uint8_t>(x & 7), static_cast<std::uint8_t>(y & 7),
                static_cast<std::uint8_t>((x >> 3) & 7), alpha};
    }
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 3), static_cast<std::uint8_t>(x ^ y), alpha};
}

// Draws the pattern into the bound target of the area's size. GL rows count from the bottom, so the area's
// top row is the target's last.
void drawPattern(int width, int height) {
    std::vector<std::uint8_t> pixels;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const Rgba colour = pattern(x, height - 1 - row);
            pixels.insert(pixels.end(), colour.begin(), colour.end());
        }
    }
    glBindTexture(GL_TEXTURE_2D, GR_RenderTargets().offScreenTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The texels the pattern must give at (x, y) in VRAM, or what was there before outside the area.
std::vector<std::uint16_t> expectedTexels(const std::vector<std::uint16_t>& before, const GR_DrawArea& area) {
    std::vector<std::uint16_t> texels = before;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const int vramX = area.x + x;
            const int vramY = area.y + y;
            if (vramX >= 0 && vramX < kGR_VRAMWidth && vramY >= 0 && vramY < kGR_VRAMHeight) {
                const Rgba colour = pattern(x, y);
                texels[std::size_t(vramY) * kGR_VRAMWidth + std::size_t(vramX)] =
                    GR_TexelOfRGB(colour[0], colour[1], colour[2]);
            }
        }
    }
    return texels;
}

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

TEST_F(GrRenderedAreaGl, AnOffScreenAreaBecomesVramTexelsInTheImageAndBothVramTextures) {
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(Hal_BeginFrame());
    GR_RenderTargetState& targets = GR_RenderTargets();
    const GR_DrawArea display{0, 0, 320, 240};
    const unsigned program = GR_PSXProgram(GR_TextureFormat::Rgba).program;
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);

    // The second area is lower than the first, so the target is allocated again; the third reaches past the
    // bottom right corner of VRAM, the fourth starts before its top left one.
    const GR_DrawArea areas[] = {{512, 0, 256, 256}, {0, 256, 256, 128}, {900, 450, 256, 128}, {-40, -20, 256, 128}};
    for (const GR_DrawArea& area : areas) {
        SCOPED_TRACE(testing::Message() << area.x << ", " << area.y << ", " << area.width << " x " << area.height);
        GR_SetRenderTargetForSplit(area, true);
        drawPattern(area.width, area.height);
        // State a batch has set, which finishing the area must leave alone.
        glEnable(GL_BLEND);
        glEnable(GL_SCISSOR_TEST);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT_AND_BACK);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
        glUseProgram(program);
        glBindVertexArray(vertexArray);
        glBindTexture(GL_TEXTURE_2D, GR_VRAMTextures().white);
        glActiveTexture(GL_TEXTURE1);

        const std::vector<std::uint16_t> before = imageTexels();
        const std::uint64_t count = GR_VRAM().journal.count;
        GR_SetRenderTargetForSplit(display, false);
        EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(targets.nativeFramebuffer));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));
        EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(vertexArray));
        std::array<GLboolean, 4> mask{};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask.data());
        EXPECT_EQ(mask, (std::array<GLboolean, 4>{GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE}));
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(GR_VRAMTextures().white));
        const GR_Rect viewport = GR_GetPresentationRect(kWidth, kHeight);
        std::array<GLint, 4> v{};
        glGetIntegerv(GL_VIEWPORT, v.data());
        EXPECT_EQ(v, (std::array<GLint, 4>{viewport.x, viewport.y, viewport.width, viewport.height}));

        const std::vector<std::uint16_t> expected = expectedTexels(before, area);
        EXPECT_TRUE(imageTexels() == expected);
        EXPECT_EQ(GR_VRAM().journal.count, count + 1);
        EXPECT_EQ(GR_VRAM().journal.newest(), (GR_VRAMOp{count + 1, GR_VRAMOpKind::RenderedWrite, area.x, area.y,
                                                         area.x, area.y, area.width, area.height}));
        // Draws of the same batch sample the area at once; the other texture receives it at its next upload,
        // converted by the driver from the image's bytes into the very floats the pass wrote.
        const unsigned converted = GR_SampledVRAMTexture();
        EXPECT_TRUE(vramTexelsOf(converted) == expected);
        EXPECT_TRUE(GR_VRAM().dirtyRows.dirty);
        GR_UploadDirtyVRAM();
        EXPECT_NE(GR_SampledVRAMTexture(), converted);
        EXPECT_TRUE(vramTexelsOf(GR_SampledVRAMTexture()) == expected);
        EXPECT_TRUE(channelsOf(GR_SampledVRAMTexture(), kGR_VRAMWidth, kGR_VRAMHeight) ==
                    channelsOf(converted, kGR_VRAMWidth, kGR_VRAMHeight));

        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glActiveTexture(GL_TEXTURE0);
    }
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Hal_EndFrame();
}

TEST_F(GrRenderedAreaGl, TheEndOfAFrameMarksAReadbackAndTheFlushClearsIt) {
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(Hal_BeginFrame());
    const std::uint64_t count = GR_VRAM().journal.count;
    Hal_EndFrame();
    EXPECT_TRUE(GR_VRAM().readbackPending);
    GR_CompleteVRAMReadback();
    EXPECT_FALSE(GR_VRAM().readbackPending);
    // With the display read-back off, as every host has it, the displayed area never reaches VRAM.
    EXPECT_EQ(GR_VRAM().journal.count, count);
}

TEST_F(GrRenderedAreaGl, WithTheDisplayReadbackOnTheDisplayedPictureReachesVramAtTheEndOfAFrame) {
    Hal_RenderSettings.displayReadback = true;
    ASSERT_TRUE(initialise(64, 48));
    ASSERT_TRUE(Hal_BeginFrame());
    // The picture: its upper half red, its lower half blue (GL rows count from the bottom).
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 24, 64, 24);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, 64, 24);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const std::uint64_t count = GR_VRAM().journal.count;
    Hal_EndFrame();
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));

    // Until the drawing environment sets one, the display is 320 x 240 at the origin.
    EXPECT_EQ(GR_VRAM().journal.newest(),
              (GR_VRAMOp{count + 1, GR_VRAMOpKind::RenderedWrite, 0, 0, 0, 0, 320, 240}));
    const std::uint16_t red = GR_TexelOfRGB(255, 0, 0);
    const std::uint16_t blue = GR_TexelOfRGB(0, 0, 255);
    for (const auto& [x, y, texel] : {std::tuple{0, 0, red}, std::tuple{319, 119, red}, std::tuple{0, 120, blue},
                                      std::tuple{319, 239, blue}}) {
        EXPECT_EQ(GR_VRAM().image.at(x, y), texel) << x << ", " << y;
    }
    EXPECT_EQ(GR_VRAM().image.at(320, 0), 0);
    EXPECT_EQ(GR_VRAM().image.at(0, 240), 0);
    EXPECT_TRUE(vramTexelsOf(GR_SampledVRAMTexture()) == imageTexels());
}

TEST_F(GrRenderedAreaGl, AFrameWithCxvhdDumpVramSetDumpsTheVramImage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is read once per process, so the dump runs in a child of its own.
    const auto dumpOneFrame = [this] {
        ::setenv("CXVHD_DUMP_VRAM", folderPath_.c_str(), 1);
        if (!initialise()) {
            std::_Exit(2);
        }
        const std::uint16_t texels[] = {0x1234, 0xABCD};
        GR_CopyVRAMRect(texels, 0, 0, 2, 1, 1022, 511);
        if (!Hal_BeginFrame()) {
            std::_Exit(3);
        }
        Hal_EndFrame();
        std::_Exit(0);
    };
    EXPECT_EXIT(dumpOneFrame(), ::testing::ExitedWithCode(0), "");
    const std::vector<std::uint8_t> dump = cx::test::readFile(folderPath_ / "vram_000.bin");
    ASSERT_EQ(dump.size(), 1'048'576u);
    EXPECT_EQ((std::vector<std::uint8_t>(dump.end() - 4, dump.end())),
              (std::vector<std::uint8_t>{0x34, 0x12, 0xCD, 0xAB}));
    EXPECT_EQ(dump.front(), 0);
}

} // namespace
