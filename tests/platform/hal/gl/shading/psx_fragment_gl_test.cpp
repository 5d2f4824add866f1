// The fragment stage of the PSX programs, pixel by pixel: texel order in a page, the filters' silhouette and
// coverage rules, 5-bit and dithered shading, the texture bounds and the anisotropic variant chosen when the
// programs are built.

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "support/render/psx_draw_target.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace cx::test;
using FragmentColour = std::array<float, 4>;

constexpr int kSmallWidth = 16;
constexpr int kSmallHeight = 8;
constexpr FragmentColour kUntouched{0.25f, 0.5f, 0.75f, 0.125f};

// A 16-bit page at VRAM (320, 0) whose texels a test writes, and CLUTs on row 300.
constexpr TestPage kDirectPage{GR_TextureFormat::Direct16, 5};
constexpr int kClutRow = 300;

float component(int c5) {
    return float(referenceExpand(c5)) / 255.0f;
}

// The colour a texel shows at vertex colour 128 (which reproduces it), alpha 1.
FragmentColour shown(std::uint16_t texel) {
    return {component(texel & 31), component((texel >> 5) & 31), component((texel >> 10) & 31), 1.0f};
}

std::string describeFragment(const FragmentColour& c) {
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
           std::to_string(c[3]) + ")";
}

void expectColour(const FragmentColour& actual, const FragmentColour& expected, float tolerance,
                  const std::string& what) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << what << ": " << describeFragment(actual) << ", expected " << describeFragment(expected) << ", component " << i;
    }
}

class PsxFragmentGl : public HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
    }

    static void writeTexels(int x, int y, int width, int height, const std::vector<std::uint16_t>& texels) {
        GR_CopyVRAMRect(texels.data(), 0, 0, width, height, x, y);
        GR_UploadDirtyVRAM();
    }

    // Draws the triangles into a float target and returns it; blending off shows the fragment stage's output.
    static std::vector<FragmentColour> drawFloat(const std::vector<TestTriangle>& triangles, int filterMode,
                                                 bool blending = false) {
        PsxDrawTarget target(kSmallWidth, kSmallHeight, GL_RGBA32F);
        EXPECT_TRUE(target.complete());
        target.clear(kUntouched);
        target.blending = blending;
        drawAll(target, triangles, filterMode);
        return target.pixels();
    }

    static void drawAll(PsxDrawTarget& target, const std::vector<TestTriangle>& triangles, int filterMode) {
        for (const TestTriangle& triangle : triangles) {
            const std::array<GR_Vertex, 3> three = vertices(triangle, target.width(), target.height());
            const GR_TextureFormat format =
                triangle.page ? triangle.page->format : GR_TextureFormat::Direct16;
            target.draw(three, format, triangle.blendMode, filterMode,
                        triangle.page ? 0 : GR_VRAMTextures().white);
        }
    }

    static FragmentColour at(const std::vector<FragmentColour>& pixels, int x, int y) {
        return pixels[std::size_t(y) * kSmallWidth + std::size_t(x)];
    }
};

// One pixel at (x, y) whose every vertex samples (u, v), so the filters see no derivatives, within the whole
// page.
std::vector<TestTriangle> pixelAt(int x, int y, float u, float v, std::optional<TestPage> page,
                                  int blendMode = 0, std::array<std::uint8_t, 3> colour = {128, 128, 128}) {
    std::array<TestPoint, 4> corners = testRectangle(float(x), float(y), 1, 1, u, v, colour);
    for (TestPoint& corner : corners) {
        corner.u = u;
        corner.v = v;
    }
    std::array<TestTriangle, 2> quad = testQuad(corners, page, blendMode);
    for (TestTriangle& triangle : quad) {
        triangle.bounds = {0, 0, 255, 255};
    }
    return {quad.begin(), quad.end()};
}

TEST_F(PsxFragmentGl, IndicesComeOutOfTheirTexelLowNibbleOrLowByteFirst) {
    // CLUT entry i is a colour of its own.
    std::vector<std::uint16_t> clut(256);
    for (int i = 0; i < 256; ++i) {
        clut[std::size_t(i)] = psxColour(i % 32, (i / 32) * 4, 31 - i % 32);
    }
    writeTexels(16, kClutRow, 256, 1, clut);
    writeTexels(320, 0, 1, 1, {0x4321});
    struct Case {
        const char* name;
        GR_TextureFormat format;
        int u;
        int entry;
    };
    constexpr Case kCases[] = {
        {"4-bit, byte 0x21 at even u", GR_TextureFormat::Clut4, 0, 1},
        {"4-bit, byte 0x21 at odd u", GR_TextureFormat::Clut4, 1, 2},
        {"4-bit, second byte", GR_TextureFormat::Clut4, 2, 3},
        {"4-bit, second byte high", GR_TextureFormat::Clut4, 3, 4},
        {"8-bit, low byte", GR_TextureFormat::Clut8, 0, 0x21},
        {"8-bit, high byte", GR_TextureFormat::Clut8, 1, 0x43},
    };
    for (const Case& c : kCases) {
        const TestPage page{c.format, 5, 16, kClutRow};
        const std::vector<FragmentColour> pixels = drawFloat(pixelAt(3, 2, float(c.u) + 0.5f, 0.5f, page), 0);
        expectColour(at(pixels, 3, 2), shown(clut[std::size_t(c.entry)]), 1e-6f, c.name);
    }
}

TEST_F(PsxFragmentGl, OpaqueBilinearKeepsThePointSamplesSilhouetteAndBlendsOnlySolidTaps) {
    // A 4 x 4 block with one transparent texel at (1, 1).
    std::vector<std::uint16_t> texels(16);
    for (int v = 0; v < 4; ++v) {
        for (int u = 0; u < 4; ++u) {
            texels[std::size_t(v * 4 + u)] = psxColour(4 + 6 * u, 28 - 5 * v, 3 * (u + v));
        }
    }
    texels[5] = 0;
    writeTexels(320, 0, 4, 4, texels);
    // A tap's colour: 5-bit components as 8 x k, the form the decode blends in.
    const auto texel = [&](int u, int v) {
        const std::uint16_t t = texels[std::size_t(v * 4 + u)];
        return FragmentColour{8.0f * float(t & 31) / 255.0f, 8.0f * float((t >> 5) & 31) / 255.0f,
                              8.0f * float((t >> 10) & 31) / 255.0f, 1.0f};
    };
    // The bilinear mix of the solid taps around p, renormalised, then 5-bit quantised as the shading does.
    const auto bilinear = [&](float pu, float pv) {
        const int u0 = int(std::floor(pu));
        const int v0 = int(std::floor(pv));
        const float fu = pu - float(u0);
        const float fv = pv - float(v0);
        FragmentColour sum{};
        float weights = 0.0f;
        for (const auto& [du, dv, w] :
             {std::tuple{0, 0, (1 - fu) * (1 - fv)}, std::tuple{1, 0, fu * (1 - fv)},
              std::tuple{0, 1, (1 - fu) * fv}, std::tuple{1, 1, fu * fv}}) {
            if (texels[std::size_t((v0 + dv) * 4 + u0 + du)] == 0) {
                continue;
            }
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += texel(u0 + du, v0 + dv)[c] * w;
            }
            weights += w;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            const float c5 = std::floor(sum[c] / weights * 255.0f / 8.0f + 0.0001f);
            sum[c] = component(int(c5));
        }
        sum[3] = 1.0f;
        return sum;
    };
    struct Case {
        const char* name;
        float u;
        float v;
        std::optional<FragmentColour> expected; // none: discarded
    };
    const Case kCases[] = {
        {"point sample transparent, neighbours solid", 1.2f, 0.7f, std::nullopt},
        {"all four taps solid", 2.25f, 2.5f, bilinear(2.25f, 2.5f)},
        {"a transparent tap weighs nothing", 1.75f, 1.625f, bilinear(1.75f, 1.625f)},
    };
    ASSERT_NE(kCases[1].expected, shown(texels[10])) << "the case must blend";
    for (const Case& c : kCases) {
        const std::vector<FragmentColour> pixels = drawFloat(pixelAt(5, 4, c.u, c.v, kDirectPage), 1);
        expectColour(at(pixels, 5, 4), c.expected.value_or(kUntouched), 2e-6f, c.name);
    }
}

TEST_F(PsxFragmentGl, FilteredBlendedEdgesFadeByCoverageInAlphaAndBeyondTheHalfMixInColour) {
    // A solid texel beside a transparent one; halfway between them the bilinear footprint is half solid.
    const std::uint16_t solid = psxColour(20, 10, 30);
    writeTexels(320, 0, 2, 1, {solid, 0});
    const float t = (0.5f - 0.015f) / (0.98f - 0.015f);
    const float coverage = t * t * (3.0f - 2.0f * t);
    for (int mode = 1; mode <= 4; ++mode) {
        const std::vector<FragmentColour> pixels = drawFloat(pixelAt(2, 1, 0.5f, 0.0f, kDirectPage, mode), 1);
        FragmentColour expected = shown(solid);
        expected[3] = coverage;
        if (mode != 1) {
            for (std::size_t c = 0; c < 3; ++c) {
                expected[c] *= coverage;
            }
        }
        expectColour(at(pixels, 2, 1), expected, 1e-5f, "blend mode " + std::to_string(mode));
    }
    // Unfiltered, the same pixel is the plain texel.
    expectColour(at(drawFloat(pixelAt(2, 1, 0.5f, 0.0f, kDirectPage, 2), 0), 2, 1), shown(solid), 1e-6f,
                 "nearest");
}

TEST_F(PsxFragmentGl, UntexturedColourIsQuantisedToFiveBitsUnlessDithered) {
    // Flat 100: 5-bit 12, shown as 8 x 12 + 3.
    const std::vector<FragmentColour> flat =
        drawFloat(pixelAt(1, 1, 0, 0, std::nullopt, 0, {100, 100, 100}), 0);
    const float expected = (8.0f * 12.0f + 3.0f) / 255.0f;
    expectColour(at(flat, 1, 1), {expected, expected, expected, 127.0f / 255.0f}, 1e-6f, "flat 100");

    // Dithered, the 8-bit colour survives on average over every 4 x 4 block, where 5 bits would lose it.
    for (const std::uint8_t value : {std::uint8_t{100}, std::uint8_t{101}, std::uint8_t{53}}) {
        PsxDrawTarget target(kSmallWidth, kSmallHeight);
        target.clear({0, 0, 0, 1});
        std::array<TestPoint, 4> corners =
            testRectangle(0, 0, kSmallWidth, kSmallHeight, 0, 0, {value, value, value});
        std::array<TestTriangle, 2> quad = testQuad(corners, std::nullopt);
        quad[0].dither = quad[1].dither = true;
        drawAll(target, {quad.begin(), quad.end()}, 0);
        const Rgba8Image image = target.image();
        bool varies = false;
        for (int by = 0; by < kSmallHeight; by += 4) {
            for (int bx = 0; bx < kSmallWidth; bx += 4) {
                float sum = 0.0f;
                for (int y = by; y < by + 4; ++y) {
                    for (int x = bx; x < bx + 4; ++x) {
                        sum += image.at(x, y)[0];
                        varies = varies || image.at(x, y)[0] != value;
                    }
                }
                EXPECT_NEAR(sum / 16.0f, float(value), 1.0f) << int(value) << " block " << bx << ", " << by;
            }
        }
        EXPECT_TRUE(varies) << int(value);
    }
}

TEST_F(PsxFragmentGl, PreciseSurfacesKeepColourBetweenFiveBitStepsAndOpaqueOnesGetTheToneCurve) {
    // Untextured colour 103 over the whole target, averaged over 4 x 4 pixels (the ordered dither's period).
    struct Case {
        const char* name;
        bool precise;
        int blendMode;
        float average; // 8-bit
    };
    constexpr Case kCases[] = {
        // 103 / 255 raised to 1.14 and eased 10 % towards smoothstep: 89.0; 80 % of it plus 20 % of its 5-bit
        // value 90.
        {"precise, opaque", true, 0, 0.8f * 89.0f + 0.2f * 90.0f},
        // No tone for the additive modes; 80 % of 103 and 20 % of its 5-bit 99.
        {"precise, additive", true, 2, 0.8f * 103.0f + 0.2f * 99.0f},
        {"flat", false, 0, 99.0f},
    };
    for (const Case& c : kCases) {
        std::array<TestPoint, 4> corners =
            testRectangle(0, 0, kSmallWidth, kSmallHeight, 0, 0, {103, 103, 103});
        std::array<TestTriangle, 2> quad = testQuad(corners, std::nullopt, c.blendMode);
        PsxDrawTarget target(kSmallWidth, kSmallHeight);
        target.clear({0, 0, 0, 1});
        target.blending = false;
        for (const TestTriangle& triangle : quad) {
            std::array<GR_Vertex, 3> three = vertices(triangle, kSmallWidth, kSmallHeight);
            for (GR_Vertex& vertex : three) {
                vertex.z = c.precise ? 4.0f : 0.0f;
                vertex.w = c.precise ? 1.0f : 0.0f;
            }
            target.draw(three, GR_TextureFormat::Direct16, c.blendMode, 0, GR_VRAMTextures().white);
        }
        const Rgba8Image image = target.image();
        float sum = 0.0f;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                sum += image.at(x, y)[1];
            }
        }
        EXPECT_NEAR(sum / 16.0f, c.average, 1.0f) << c.name;
    }
}

// A grey 8 x 8 tile at texels (4..11, 4..11) of the page, framed by loud magenta that filtering must never
// reach.
void writeFramedTile() {
    std::vector<std::uint16_t> texels(16 * 16, psxColour(31, 0, 31));
    for (int v = 4; v < 12; ++v) {
        for (int u = 4; u < 12; ++u) {
            texels[std::size_t(v * 16 + u)] = psxColour(12 + (u & 1), 12 + (v & 1), 12);
        }
    }
    GR_CopyVRAMRect(texels.data(), 0, 0, 16, 16, 320, 0);
    GR_UploadDirtyVRAM();
}

// The tile minified onto a few pixels, and squeezed far more in one direction than the other.
std::vector<TestTriangle> minifiedTiles() {
    std::vector<TestTriangle> triangles;
    const auto add = [&](std::array<TestPoint, 4> corners) {
        std::array<TestTriangle, 2> quad = testQuad(corners, kDirectPage);
        for (TestTriangle& triangle : quad) {
            triangle.bounds = {4, 4, 11, 11};
        }
        triangles.insert(triangles.end(), quad.begin(), quad.end());
    };
    add({TestPoint{1, 1, 4, 4}, TestPoint{3, 1, 12, 4}, TestPoint{1, 3, 4, 12}, TestPoint{3, 3, 12, 12}});
    add({TestPoint{5, 0, 4, 4}, TestPoint{15, 0, 12, 4}, TestPoint{5, 2, 4, 12}, TestPoint{15, 2, 12, 12}});
    add({TestPoint{5, 3, 4, 4}, TestPoint{6, 3, 12, 4}, TestPoint{5, 8, 4, 12}, TestPoint{6, 8, 12, 12}});
    return triangles;
}

TEST_F(PsxFragmentGl, TrilinearAndAnisotropicTapsStayInsideTheTextureBounds) {
    writeFramedTile();
    for (const bool trilinearDefine : {false, true}) {
        Hal_RenderSettings.trilinearFiltering = trilinearDefine;
        ASSERT_TRUE(GR_CreatePSXPrograms());
        for (const int mode : {2, 3}) {
            for (const int blend : {0, 2}) {
                std::vector<TestTriangle> triangles = minifiedTiles();
                for (TestTriangle& triangle : triangles) {
                    triangle.blendMode = blend;
                }
                const std::vector<FragmentColour> pixels = drawFloat(triangles, mode);
                int drawn = 0;
                for (const FragmentColour& pixel : pixels) {
                    if (pixel == kUntouched) {
                        continue;
                    }
                    ++drawn;
                    // Grey stays grey (red, green and blue within a 5-bit step of each other, scaled by the
                    // coverage of blended edges); magenta would lift red and blue far above green.
                    EXPECT_LT(std::abs(pixel[0] - pixel[1]), 10.0f / 255.0f)
                        << "mode " << mode << ", blend " << blend << ", define " << trilinearDefine << ": "
                        << describeFragment(pixel);
                }
                EXPECT_GT(drawn, 20) << "mode " << mode << ", blend " << blend;
            }
        }
    }
}

TEST_F(PsxFragmentGl, TheAnisotropicVariantIsChosenWhenTheProgramsAreBuilt) {
    // A fine pattern squeezed along one axis, where the two variants sample differently.
    std::vector<std::uint16_t> texels(64 * 16);
    for (int v = 0; v < 16; ++v) {
        for (int u = 0; u < 64; ++u) {
            texels[std::size_t(v * 64 + u)] = psxColour((u * 5) % 32, (v * 7 + u) % 32, (u * u) % 32);
        }
    }
    writeTexels(320, 0, 64, 16, texels);
    std::vector<TestTriangle> triangles;
    const std::array<TestTriangle, 2> quad = testQuad(
        {TestPoint{0, 0, 0, 0}, TestPoint{16, 0, 63, 0}, TestPoint{0, 8, 0, 15}, TestPoint{16, 8, 63, 15}},
        kDirectPage);
    triangles.assign(quad.begin(), quad.end());

    ASSERT_TRUE(GR_CreatePSXPrograms()); // trilinear filtering off: the area variant
    const std::vector<FragmentColour> area = drawFloat(triangles, 3);
    const std::vector<FragmentColour> trilinearBefore = drawFloat(triangles, 2);
    Hal_RenderSettings.trilinearFiltering = true;
    EXPECT_EQ(drawFloat(triangles, 3), area) << "the setting alone does not change a built program";
    ASSERT_TRUE(GR_CreatePSXPrograms());
    const std::vector<FragmentColour> lanes = drawFloat(triangles, 3);
    EXPECT_NE(lanes, area);
    EXPECT_EQ(drawFloat(triangles, 2), trilinearBefore) << "trilinear filtering needs no define";
}

} // namespace
