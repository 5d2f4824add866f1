// The RGBA program: native RGBA textures and HD replacements drawn over a region of VRAM texels.

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/shading/primitive_probe.h"
#include "platform/hal/render/gr_primitive_program.h"

#include <array>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using cx::test::BatchVertex;
using cx::test::PrimitiveProbe;
using cx::test::Texel;

class RgbaFragmentGl : public cx::test::HalGlTest {
protected:
    void TearDown() override {
        GR_DestroyPSXPrograms();
        HalGlTest::TearDown();
    }
};

// The region the image stands for, in VRAM texels, and the image's pixel size: twice as fine.
constexpr int kRegionWidth = 4;
constexpr int kRegionHeight = 2;
constexpr int kScale = 2;

using Rgba = std::array<std::uint8_t, 4>;

// The colour of the image over the region texel (u, v); two texels are see-through (alpha 0) and one barely
// visible (alpha 1).
Rgba colourOf(int u, int v) {
    const auto alpha = [&]() -> std::uint8_t {
        if ((u == 1 && v == 0) || (u == 3 && v == 1)) {
            return 0;
        }
        return (u == 2 && v == 1) ? 1 : 255;
    };
    return {static_cast<std::uint8_t>(40 + 50 * u), static_cast<std::uint8_t>(60 + 90 * v),
            static_cast<std::uint8_t>(200 - 30 * u - 20 * v), alpha()};
}

// Every 2 x 2 block of image pixels holds one region texel's colour, so nearest and linear sampling agree
// anywhere inside a block.
GLuint makeImage() {
    std::vector<Rgba> pixels;
    for (int y = 0; y < kRegionHeight * kScale; ++y) {
        for (int x = 0; x < kRegionWidth * kScale; ++x) {
            pixels.push_back(colourOf(x / kScale, y / kScale));
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kRegionWidth * kScale, kRegionHeight * kScale, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

TEST_F(RgbaFragmentGl, TexelSizeMapsVramTexelsOntoTheImageAndSeeThroughTexelsAreDiscarded) {
    ASSERT_TRUE(initialise());
    ASSERT_TRUE(GR_CreatePSXPrograms());
    const GR_PrimitiveProgram& program = GR_PSXProgram(GR_TextureFormat::Rgba);
    PrimitiveProbe probe;
    ASSERT_TRUE(probe.complete());
    const GLuint image = makeImage();
    glActiveTexture(GL_TEXTURE0 + kGR_TextureUnit);
    glBindTexture(GL_TEXTURE_2D, image);

    // One point per region texel, each on its own pixel, with the neutral colour of a textured primitive
    // dimmed in green and half transparent.
    std::vector<BatchVertex> vertices;
    for (int v = 0; v < kRegionHeight; ++v) {
        for (int u = 0; u < kRegionWidth; ++u) {
            BatchVertex vertex;
            vertex.x = PrimitiveProbe::xOf(u);
            vertex.y = PrimitiveProbe::yOf(v);
            vertex.u = static_cast<std::uint8_t>(u);
            vertex.v = static_cast<std::uint8_t>(v);
            vertex.preciseU = static_cast<float>(u);
            vertex.preciseV = static_cast<float>(v);
            vertex.multiplier = 2;
            vertex.colour = {128, 64, 128, 128};
            vertices.push_back(vertex);
        }
    }
    PrimitiveProbe::use(program);
    glUniform2f(program.texelSize, 1.0f / kRegionWidth, 1.0f / kRegionHeight);
    probe.draw(vertices);

    const float red = 256.0f / 255;
    const float green = 128.0f / 255;
    const float alpha = 128.0f / 255;
    for (int v = 0; v < kRegionHeight; ++v) {
        for (int u = 0; u < kRegionWidth; ++u) {
            const Rgba texel = colourOf(u, v);
            const Texel& drawn = probe.at(u, v);
            const std::string where = "texel (" + std::to_string(u) + ", " + std::to_string(v) + ")";
            if (texel[3] == 0) {
                EXPECT_EQ(drawn, PrimitiveProbe::kUntouched) << where;
                continue;
            }
            const Texel expected = {texel[0] / 255.0f * red, texel[1] / 255.0f * green,
                                    texel[2] / 255.0f * red, texel[3] / 255.0f * alpha};
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_NEAR(drawn[i], expected[i], 1e-5f) << where << " component " << i;
            }
        }
    }

    // Scaled by the image's pixel size instead, texel 3 would read pixel 3, which belongs to texel 1: one of
    // the see-through ones.
    glUniform2f(program.texelSize, 1.0f / (kRegionWidth * kScale), 1.0f / (kRegionHeight * kScale));
    probe.draw(std::span(&vertices[3], 1));
    EXPECT_EQ(probe.at(3, 0), PrimitiveProbe::kUntouched);

    glUseProgram(0);
    glDeleteTextures(1, &image);
}

} // namespace
