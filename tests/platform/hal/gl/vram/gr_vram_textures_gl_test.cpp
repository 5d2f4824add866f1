/*
 * Reads the renderer's textures back from GL and compares them with the VRAM images in memory or
 * with values worked out here. Changes to VRAM and alias pages are made in the images first and
 * are checked on the GPU after GR_UploadDirtyVRAM, or after Hal_BeginFrame, which uploads as well.
 * The helpers bind a texture, query it and leave none bound, so they disturb the binding of the
 * active texture unit. Each test must initialise the renderer before it asks for a texture.
 */
#include "platform/hal/render/vram/gr_vram_textures.h"

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/vram/vram_texels.h"
#include "platform/hal/render/vram/gr_rgba_texture.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <epoxy/gl.h>
#include <random>
#include <vector>

namespace {

using GrVramTexturesGl = cx::test::HalGlTest;
using cx::test::imageTexels;
using cx::test::vramTexelsOf;

GLint levelParameter(GLuint texture, GLenum parameter) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

GLint textureParameter(GLuint texture, GLenum parameter) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// The size must be that of level 0, because glGetTexImage writes the whole level whatever the
// buffer holds. Four bytes a texel keep rows free of padding under GL's default pack alignment of
// 4.
std::vector<std::uint8_t> rgbaOf(GLuint texture, int width, int height) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// A random mix of the operations that change VRAM, some reaching outside it.
void changeVram(std::mt19937& random) {
    // Against 1024 x 512 texels these ranges let a rectangle cross an edge or miss VRAM
    // altogether: x = 1000 with width 200 would end at 1200, and x = -64 with width 10 lies wholly
    // to the left.
    std::uniform_int_distribution<int> x(-64, 1087);
    std::uniform_int_distribution<int> y(-32, 543);
    std::uniform_int_distribution<int> side(1, 200);
    std::vector<std::uint16_t> pixels;
    for (int i = 0; i < 40; ++i) {
        const int width = side(random);
        const int height = side(random);
        switch (random() % 3) {
        case 0:
            pixels.resize(std::size_t(width) * std::size_t(height));
            for (std::uint16_t& texel : pixels) {
                texel = static_cast<std::uint16_t>(random());
            }
            // C++ leaves the order of the two draws in the argument list open, so one seed may
            // give other rectangles under another compiler. Callers therefore compare with the
            // image, not with fixed texels.
            GR_CopyVRAMRect(pixels.data(), 0, 0, width, height, x(random), y(random));
            break;
        case 1:
            // With no pixel buffer the source position is random too, so source and destination
            // may overlap.
            GR_CopyVRAMRect(nullptr, x(random), y(random), width, height, x(random), y(random));
            break;
        default:
            GR_ClearVRAM(x(random), y(random), width, height);
            break;
        }
    }
}

TEST_F(GrVramTexturesGl, TheSampledVramTextureHoldsTheImageAndTheOtherCatchesUpAtItsNextUpload) {
    ASSERT_TRUE(initialise());
    const GR_VRAMTextureState& textures = GR_VRAMTextures();
    for (const GLuint texture : textures.vram) {
        EXPECT_EQ(levelParameter(texture, GL_TEXTURE_INTERNAL_FORMAT), GL_RG32F);
        EXPECT_EQ(levelParameter(texture, GL_TEXTURE_WIDTH), 1024);
        EXPECT_EQ(levelParameter(texture, GL_TEXTURE_HEIGHT), 512);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    }
    EXPECT_EQ(GR_SampledVRAMTexture(), textures.vram[0]);

    std::mt19937 random(11);
    std::vector<std::uint16_t> previous = imageTexels();
    // A texture that missed one round's changes is uploaded to in a later round, so an upload that
    // sent only the newest changes would fail here.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        changeVram(random);
        // Read before the upload, which switches the sampled texture.
        const unsigned stale = GR_SampledVRAMTexture();
        GR_UploadDirtyVRAM();
        ASSERT_NE(GR_SampledVRAMTexture(), stale);
        EXPECT_TRUE(vramTexelsOf(GR_SampledVRAMTexture()) == imageTexels());
        // The texture sampled until now was left as it was: it may still be in use by the GPU.
        EXPECT_TRUE(vramTexelsOf(stale) == previous);
        previous = imageTexels();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A frame begins with the upload.
    GR_ClearVRAM(0, 0, 8, 8);
    const unsigned stale = GR_SampledVRAMTexture();
    ASSERT_TRUE(Hal_BeginFrame());
    EXPECT_NE(GR_SampledVRAMTexture(), stale);
    EXPECT_TRUE(vramTexelsOf(GR_SampledVRAMTexture()) == imageTexels());
    Hal_EndFrame();
}

TEST_F(GrVramTexturesGl, TheLookupTextureWidensEveryColourAndTheWhiteTextureIsWhite) {
    ASSERT_TRUE(initialise());
    const GR_VRAMTextureState& textures = GR_VRAMTextures();
    EXPECT_EQ(levelParameter(textures.lookup, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    EXPECT_EQ(textureParameter(textures.lookup, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    const std::vector<std::uint8_t> lookup = rgbaOf(textures.lookup, 256, 256);
    // Repeats the top three of five bits below them, so the range ends at full scale: 16 gives 128
    // + 4 = 132 and 31 gives 248 + 7 = 255.
    const auto widen = [](unsigned k) { return static_cast<std::uint8_t>(8 * k + k / 4); };
    for (unsigned colour = 0; colour < 0x10000; ++colour) {
        // The texel at (low byte, high byte).
        const std::size_t texel = (std::size_t(colour >> 8) * 256 + (colour & 0xFF)) * 4;
        // Red is in the lowest five bits, then green, then blue; bit 15 becomes an alpha of 128,
        // not 255. Colour 0x7C1F, at column 31 of row 124, gives 255, 0, 255, 0.
        const std::array<std::uint8_t, 4> expected = {widen(colour & 31), widen((colour >> 5) & 31),
                                                      widen((colour >> 10) & 31),
                                                      std::uint8_t((colour & 0x8000) != 0 ? 128 : 0)};
        // An assertion, so that a wrong table stops at its first bad colour instead of reporting
        // up to 65536. The outer parentheses keep the commas in the braces from splitting the
        // macro's arguments.
        ASSERT_EQ((std::array<std::uint8_t, 4>{lookup[texel], lookup[texel + 1], lookup[texel + 2],
                                                lookup[texel + 3]}),
                  expected)
            << std::hex << colour;
    }
    EXPECT_EQ(widen(31), 255);
    EXPECT_EQ(rgbaOf(textures.white, 1, 1), (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST_F(GrVramTexturesGl, AliasPagesReachTheAliasTextureAtTheirSlotsAtTheNextFlush) {
    ASSERT_TRUE(initialise());
    const GLuint alias = GR_VRAMTextures().alias;
    EXPECT_EQ(levelParameter(alias, GL_TEXTURE_INTERNAL_FORMAT), GL_RG32F);
    EXPECT_EQ(levelParameter(alias, GL_TEXTURE_HEIGHT), 1024);
    const auto pageOf = [](int n) {
        std::vector<std::uint16_t> page(kGR_TexturePageTexels);
        for (std::size_t i = 0; i < page.size(); ++i) {
            // Both multipliers are odd, so values do not repeat within 65536 texels of a page, and
            // neighbouring pages differ at every texel. A shifted or swapped page therefore shows.
            page[i] = static_cast<std::uint16_t>(i * 7919u + std::size_t(n) * 104729u + 1);
        }
        return page;
    };
    // Pages side by side, a run that the end of a band cuts, pages alone, the last page, one stored twice.
    for (const int n : {17, 18, 19, 30, 31, 32, 33, 40, 62, 0, 17}) {
        GR_UploadAliasPage(n, pageOf(n + (n == 17 ? 1000 : 0)));
    }
    GR_UploadAliasPage(63, pageOf(63)); // no such page
    GR_UploadAliasPage(-1, pageOf(63));
    GR_UploadDirtyVRAM();

    // The upload must leave unit 0 active, since later binds act on whichever unit is active.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    const std::vector<std::uint16_t> texels = cx::test::texelsOf(alias, 1024, 1024);
    EXPECT_TRUE(texels == std::vector<std::uint16_t>(GR_VRAM().alias.texels.begin(), GR_VRAM().alias.texels.end()));
    // Sixteen pages of 64 texels fill a row of 1024, and each band is 256 rows high. Page 17 = 16
    // + 1 is thus the second page of the second band, starting at x = 64, y = 256.
    const std::vector<std::uint16_t> page17 = pageOf(1017);
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 64; ++j) {
            ASSERT_EQ(texels[std::size_t(256 + i) * 1024 + 64 + std::size_t(j)], page17[std::size_t(i) * 64 + j]);
        }
    }

    // Zeroing the images zeroes the alias texture at the next flush too.
    GR_ResetVRAMImages();
    GR_UploadDirtyVRAM();
    const std::vector<std::uint16_t> cleared = cx::test::texelsOf(alias, 1024, 1024);
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), std::uint16_t{0}), std::ptrdiff_t(cleared.size()));
}

TEST_F(GrVramTexturesGl, RgbaTexturesFollowTheFilteringSettingsAndAreDestroyedOnce) {
    ASSERT_TRUE(initialise());
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        bool bilinear;
        bool anisotropic;
        GLint filter;
    };
    for (const Case c : {Case{false, false, GL_NEAREST}, Case{true, false, GL_LINEAR}, Case{false, true, GL_LINEAR}}) {
        // Set before the texture is created, because the filters are checked on the new texture
        // only.
        Hal_RenderSettings.bilinearFiltering = c.bilinear;
        Hal_RenderSettings.anisotropicFiltering = c.anisotropic;
        const unsigned texture = GR_CreateRGBATexture(3, 1, pixels.data());
        ASSERT_NE(texture, 0u);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MIN_FILTER), c.filter);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MAG_FILTER), c.filter);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(rgbaOf(texture, 3, 1), pixels);
        GR_DestroyTexture(texture);
        EXPECT_FALSE(glIsTexture(texture));
    }
    EXPECT_EQ(GR_CreateRGBATexture(0, 4, pixels.data()), 0u);
    EXPECT_EQ(GR_CreateRGBATexture(4, -1, pixels.data()), 0u);
    // Four bytes a texel make this 2^32 bytes, one more than 32 bits can count. Refused sizes
    // return 0 and, as the last check shows, leave no GL error behind.
    EXPECT_EQ(GR_CreateRGBATexture(1 << 30, 1, nullptr), 0u);
    GR_DestroyTexture(kGR_NoTexture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
