// Whole scenes of PlayStation primitives drawn through the vertex batch by the PSX programs with nearest
// sampling, against the reference rasteriser: flat, Gouraud and textured triangles on every page format,
// CLUTs at odd positions, the transparent colour, the texel x vertex / 128 modulation and the four blend
// modes over a known background.

#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "support/render/image_compare.h"
#include "support/render/psx_reference_rasteriser.h"

#include <algorithm>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace cx::test;

constexpr int kTargetWidth = 128;
constexpr int kTargetHeight = 96;
constexpr Rgba8 kBackground8{51, 102, 153, 255};

// The pages the scenes sample: each holds 16 x 16 texels of its format, with some transparent ones.
constexpr TestPage kGoldenDirectPage{GR_TextureFormat::Direct16, 5};      // VRAM (320, 0)
constexpr TestPage kClut8Page{GR_TextureFormat::Clut8, 16 + 2, 784, 301}; // VRAM (128, 256)
constexpr TestPage kClut4Page{GR_TextureFormat::Clut4, 9, 1008, 477};     // VRAM (576, 0)
constexpr TestPage kAliasPage{GR_TextureFormat::Direct16, 1024 * 18};     // alias page 17: (64, 256)

void loadPages() {
    constexpr int kSide = 16;
    std::vector<std::uint16_t> direct(kSide * kSide);
    std::vector<std::uint16_t> clut8Indices(kSide * kSide / 2);
    std::vector<std::uint16_t> clut4Indices(kSide * kSide / 4);
    std::vector<std::uint16_t> alias(kGR_TexturePageTexels);
    for (int v = 0; v < kSide; ++v) {
        for (int u = 0; u < kSide; ++u) {
            const bool clear = (u + 3 * v) % 11 == 0;
            direct[std::size_t(v * kSide + u)] =
                clear ? 0 : psxColour(2 * u, 2 * v, 31 - u - v, (u + 2 * v) % 5 == 0);
            const bool aliasClear = (u + v) % 9 == 0;
            alias[std::size_t(v * kGR_TexturePageWidth + u)] =
                aliasClear ? 0 : psxColour(31 - 2 * u, 2 * v, u + v, u % 3 == 0);
            const int index8 = (u * 13 + v * 7) & 0xFF;
            clut8Indices[std::size_t(v * kSide / 2 + u / 2)] |= std::uint16_t(index8 << (8 * (u & 1)));
            const int index4 = (u + 2 * v) % 16;
            clut4Indices[std::size_t(v * kSide / 4 + u / 4)] |= std::uint16_t(index4 << (4 * (u & 3)));
        }
    }
    std::vector<std::uint16_t> clut8(256);
    for (int i = 0; i < 256; ++i) {
        clut8[std::size_t(i)] = (i % 17 == 0) ? 0 : psxColour(i % 32, (i / 8) % 32, 31 - i % 32, i % 3 == 0);
    }
    std::vector<std::uint16_t> clut4(16);
    for (int i = 0; i < 16; ++i) {
        clut4[std::size_t(i)] = (i == 0 || i == 7) ? 0 : psxColour(2 * i, 31 - 2 * i, i * 3, i % 4 == 1);
    }
    GR_CopyVRAMRect(direct.data(), 0, 0, kSide, kSide, 320, 0);
    GR_CopyVRAMRect(clut8Indices.data(), 0, 0, kSide / 2, kSide, 128, 256);
    GR_CopyVRAMRect(clut4Indices.data(), 0, 0, kSide / 4, kSide, 576, 0);
    GR_CopyVRAMRect(clut8.data(), 0, 0, 256, 1, kClut8Page.clutX, kClut8Page.clutY);
    GR_CopyVRAMRect(clut4.data(), 0, 0, 16, 1, kClut4Page.clutX, kClut4Page.clutY);
    GR_UploadAliasPage(17, alias);
    GR_UploadDirtyVRAM();
}

// A triangle mapping the page's 16 x 16 texels, turned and magnified about three times.
TestTriangle turnedTriangle(const TestPage& page, float x, float y,
                            std::array<std::uint8_t, 3> colour = {128, 128, 128}) {
    return {{TestPoint{x + 1.25f, y + 0.5f, 0.5f, 0.5f, colour},
             TestPoint{x + 46.75f, y + 9.25f, 15.5f, 3.0f, colour},
             TestPoint{x + 8.5f, y + 44.0f, 2.0f, 15.5f, colour}},
            page};
}

void append(std::vector<TestTriangle>& scene, const std::array<TestTriangle, 2>& quad) {
    scene.insert(scene.end(), quad.begin(), quad.end());
}

std::vector<TestTriangle> untexturedScene() {
    std::vector<TestTriangle> scene;
    scene.push_back(
        {{TestPoint{4.5f, 3.25f, 0, 0, {100, 100, 100}}, TestPoint{40.25f, 8.0f, 0, 0, {100, 100, 100}},
          TestPoint{12.0f, 40.75f, 0, 0, {100, 100, 100}}}});
    scene.push_back(
        {{TestPoint{44.0f, 4.0f, 0, 0, {200, 50, 13}}, TestPoint{80.0f, 4.0f, 0, 0, {200, 50, 13}},
          TestPoint{44.0f, 30.0f, 0, 0, {200, 50, 13}}}});
    scene.push_back(
        {{TestPoint{84.25f, 2.5f, 0, 0, {255, 0, 0}}, TestPoint{125.5f, 20.75f, 0, 0, {0, 255, 0}},
          TestPoint{90.0f, 60.25f, 0, 0, {0, 0, 255}}}});
    std::array<TestPoint, 4> gradient = testRectangle(8, 50, 64, 40, 0, 0);
    gradient[0].colour = {10, 20, 30};
    gradient[1].colour = {240, 20, 30};
    gradient[2].colour = {10, 200, 100};
    gradient[3].colour = {240, 200, 100};
    append(scene, testQuad(gradient, std::nullopt));
    // Edges through pixel centres, which the reference doubts (GL's rasteriser may apply the top-left rule in
    // its own row order): only what lies inside them is compared.
    append(scene, testQuad(testRectangle(76.5f, 66.5f, 10, 10, 0, 0, {250, 250, 0}), std::nullopt));
    scene.push_back(
        {{TestPoint{90.5f, 64.5f, 0, 0, {0, 250, 250}}, TestPoint{120.5f, 64.5f, 0, 0, {0, 250, 250}},
          TestPoint{90.5f, 92.5f, 0, 0, {0, 250, 250}}}});
    return scene;
}

// A turned, magnified copy of the page, a 1:1 copy at vertex colour 128 that reproduces the texels, one at
// 255 that doubles and saturates them, and a Gouraud-shaded one.
std::vector<TestTriangle> texturedScene(const TestPage& page) {
    std::vector<TestTriangle> scene;
    scene.push_back(turnedTriangle(page, 2, 2));
    append(scene, testQuad(testRectangle(60, 4, 16, 16, 0, 0), page));
    append(scene, testQuad(testRectangle(80, 4, 16, 16, 0, 0, {255, 255, 255}), page));
    append(scene, testQuad(testRectangle(100, 4, 16, 16, 0, 0, {64, 200, 96}), page));
    std::array<TestPoint, 4> shaded = testRectangle(60, 40, 32, 32, 0, 0);
    for (std::size_t k = 0; k < 4; ++k) {
        shaded[k].u = shaded[k].u / 2.0f;
        shaded[k].v = shaded[k].v / 2.0f;
    }
    shaded[0].colour = {32, 64, 255};
    shaded[3].colour = {255, 160, 0};
    append(scene, testQuad(shaded, page));
    return scene;
}

// Over an opaque Gouraud background, each mode draws a textured quad (opaque, semi-transparent and
// transparent texels) and an untextured one.
std::vector<TestTriangle> blendScene() {
    std::vector<TestTriangle> scene;
    std::array<TestPoint, 4> backdrop = testRectangle(0, 0, kTargetWidth, kTargetHeight, 0, 0);
    backdrop[0].colour = {0, 40, 200};
    backdrop[1].colour = {250, 40, 120};
    backdrop[2].colour = {30, 250, 10};
    backdrop[3].colour = {255, 255, 255};
    append(scene, testQuad(backdrop, std::nullopt));
    for (int mode = 1; mode <= 4; ++mode) {
        const float x = 4.0f + 31.0f * float(mode - 1);
        append(scene, testQuad(testRectangle(x, 8, 16, 16, 0, 0), kGoldenDirectPage, mode));
        append(scene, testQuad(testRectangle(x + 4, 40, 20, 20, 0, 0, {180, 90, 40}), std::nullopt, mode));
        append(scene, testQuad(testRectangle(x, 66, 24, 24, 0, 0, {255, 255, 255}), kClut4Page, mode));
    }
    return scene;
}

// The scenes go through the vertex batch as the primitive parser feeds it: the drawing environment's page for
// each primitive, AddSplit, the vertices, and one flush into the displayed 128 x 96 target, cleared to the
// background at the frame's start.
class PsxShadingGoldenGl : public HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(kTargetWidth, kTargetHeight));
        loadPages();
    }

    static Rgba8Image drawThroughBatch(const std::vector<TestTriangle>& scene) {
        GR_ResetDrawEnv(kTargetWidth, kTargetHeight);
        GR_ResetDisplayEnv(kTargetWidth, kTargetHeight);
        GR_DrawEnvState& env = GR_DrawEnv();
        env.backgroundColour = {kBackground8[0], kBackground8[1], kBackground8[2]};
        EXPECT_TRUE(Hal_BeginFrame());
        for (const TestTriangle& triangle : scene) {
            const TestPage page = triangle.page.value_or(TestPage{});
            const int semiTransparency = triangle.blendMode > 0 ? triangle.blendMode - 1 : 0;
            env.texturePage = static_cast<std::uint16_t>(page.page | semiTransparency << 5 |
                                                         static_cast<int>(page.format) << 7);
            AddSplit(triangle.blendMode != 0, triangle.page.has_value(), kGR_FilterNone);
            GR_Vertex* written = GR_AddVertices(3);
            EXPECT_NE(written, nullptr);
            if (written == nullptr) {
                break;
            }
            const std::array<GR_Vertex, 3> three = vertices(triangle, kTargetWidth, kTargetHeight);
            for (std::size_t k = 0; k < 3; ++k) {
                written[k] = three[k];
                written[k].page = env.texturePage;
            }
        }
        GR_UpdateVertexBuffer();

        std::vector<Rgba8> rows(std::size_t(kTargetWidth) * kTargetHeight);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
        glReadPixels(0, 0, kTargetWidth, kTargetHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        GR_BindDrawTarget();
        Hal_EndFrame();
        return Rgba8Image::fromBottomUp(kTargetWidth, kTargetHeight, rows);
    }

    // Draws the scene both ways and compares; on a mismatch the images go into a folder named after the test
    // and the scene.
    void expectScene(const std::string& name, const std::vector<TestTriangle>& scene) {
        ReferenceRasteriser reference(kTargetWidth, kTargetHeight);
        reference.clear(kBackground8);
        for (const TestTriangle& triangle : scene) {
            drawReference(reference, triangle);
        }
        // The comparison says little when the reference doubts much of the scene.
        const ReferenceImage expected = reference.image();
        const auto sides = std::count(expected.doubts.begin(), expected.doubts.end(), PixelDoubt::Side);
        EXPECT_LT(sides, kTargetWidth * kTargetHeight / 50) << name;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path folder =
            startFolder() / "render_failures" / info->test_suite_name() / info->name() / name;
        const ImageComparison comparison = compareImages(drawThroughBatch(scene), expected, {}, folder);
        EXPECT_TRUE(comparison.matched()) << name << ":\n" << comparison.summary;
    }
};

TEST_F(PsxShadingGoldenGl, FlatAndGouraudPrimitivesInFiveBitColour) {
    expectScene("untextured", untexturedScene());
}

TEST_F(PsxShadingGoldenGl, TexturedPrimitivesOnEveryPageFormat) {
    const std::pair<const char*, TestPage> kPages[] = {
        {"16-bit page", kGoldenDirectPage},
        {"8-bit page, CLUT at (784, 301)", kClut8Page},
        {"4-bit page, CLUT at (1008, 477)", kClut4Page},
        {"alias page 17", kAliasPage},
    };
    for (const auto& [name, page] : kPages) {
        expectScene(name, texturedScene(page));
    }
}

TEST_F(PsxShadingGoldenGl, BlendModesOverAKnownBackground) {
    expectScene("blend modes", blendScene());
}

} // namespace
