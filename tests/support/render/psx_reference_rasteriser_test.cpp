// The reference rasteriser and the image comparison, on the CPU alone.

#include "support/render/image_compare.h"
#include "support/render/psx_reference_rasteriser.h"
#include "support/temp_dir.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace cx::test;

struct Vram {
    std::vector<std::uint16_t> texels = std::vector<std::uint16_t>(1024 * 512, 0);
    void set(int x, int y, std::uint16_t value) { texels[std::size_t(y) * 1024 + std::size_t(x)] = value; }
    ReferenceTexels view() const { return {texels, 512}; }
};

ReferenceVertex at(float x, float y, float u = 0.0f, float v = 0.0f,
                   std::array<std::uint8_t, 3> colour = {128, 128, 128}) {
    return {x, y, u, v, colour};
}

// A quad over the pixel rectangle [x0, x1) x [y0, y1) with texture coordinates one texel per pixel from (u,
// v).
std::array<ReferenceVertex, 4> rectangle(float x0, float y0, float x1, float y1, float u = 0.0f,
                                         float v = 0.0f,
                                         std::array<std::uint8_t, 3> colour = {128, 128, 128}) {
    return {at(x0, y0, u, v, colour), at(x1, y0, u + x1 - x0, v, colour), at(x0, y1, u, v + y1 - y0, colour),
            at(x1, y1, u + x1 - x0, v + y1 - y0, colour)};
}

TEST(PsxReferenceRasteriser, PixelCentresOnSharedEdgesBelongToExactlyOneTriangle) {
    // Each triangle adds 8 (a 5-bit 1); a pixel drawn twice would show 16, one missed 0.
    constexpr std::array<std::uint8_t, 3> kOne{8, 8, 8};
    struct Case {
        const char* name;
        std::array<ReferenceVertex, 4> quad;
        int x0, y0, x1, y1; // the pixels that must be drawn once
    };
    const Case kCases[] = {
        // Edges through pixel centres: the top and left edges take them, the bottom and right ones do not.
        {"centred edges", rectangle(2.5f, 2.5f, 6.5f, 6.5f, 0, 0, kOne), 2, 2, 6, 6},
        {"edges between pixels", rectangle(1.0f, 3.0f, 4.0f, 5.0f, 0, 0, kOne), 1, 3, 4, 5},
        {"wound the other way",
         {at(6.5f, 2.5f, 0, 0, kOne), at(2.5f, 2.5f, 0, 0, kOne), at(6.5f, 6.5f, 0, 0, kOne),
          at(2.5f, 6.5f, 0, 0, kOne)},
         2,
         2,
         6,
         6},
    };
    for (const Case& c : kCases) {
        ReferenceRasteriser rasteriser(8, 8);
        rasteriser.clear({0, 0, 0, 255});
        rasteriser.drawQuad(c.quad, nullptr, ReferenceBlend::Add);
        const ReferenceImage image = rasteriser.image();
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                EXPECT_EQ(image.image.at(x, y)[0], inside ? 8 : 0) << c.name << " at " << x << ", " << y;
            }
        }
    }
}

TEST(PsxReferenceRasteriser, TexelsComeFromTheirPageFormatThroughTheClut) {
    Vram vram;
    // A 4-bit page at (64, 0): byte 0x21 first, so u 0 uses CLUT entry 1 and u 1 entry 2; u 2 and 3 the next
    // byte 0x43. An 8-bit page at (128, 0): u 0 index 0x05, u 1 index 0x06. A direct page at (192, 0).
    vram.set(64, 10, 0x4321);
    vram.set(128, 10, 0x0605);
    vram.set(193, 10, 0x7C1F);
    // CLUTs at an odd position (x 17, row 300).
    for (int index = 0; index < 16; ++index) {
        vram.set(17 + index, 300, std::uint16_t(0x8000 | index));
    }
    std::vector<std::uint16_t> alias(1024 * 1024, 0);
    alias[std::size_t(700) * 1024 + 129] = 0x1234;

    struct Case {
        const char* name;
        ReferencePageFormat format;
        int pageX;
        int pageY;
        bool alias;
        int u;
        std::uint16_t expected;
    };
    const Case kCases[] = {
        {"4-bit low nibble", ReferencePageFormat::Clut4, 64, 0, false, 0, 0x8001},
        {"4-bit high nibble", ReferencePageFormat::Clut4, 64, 0, false, 1, 0x8002},
        {"4-bit second byte", ReferencePageFormat::Clut4, 64, 0, false, 3, 0x8004},
        {"8-bit low byte", ReferencePageFormat::Clut8, 128, 0, false, 0, 0x8005},
        {"8-bit high byte", ReferencePageFormat::Clut8, 128, 0, false, 1, 0x8006},
        {"direct", ReferencePageFormat::Direct16, 192, 0, false, 1, 0x7C1F},
        {"alias page", ReferencePageFormat::Direct16, 128, 512, true, 1, 0x1234},
    };
    for (const Case& c : kCases) {
        ReferenceTexture texture;
        texture.page = c.alias ? ReferenceTexels{alias, 1024} : vram.view();
        texture.vram = vram.view();
        texture.format = c.format;
        texture.pageX = c.pageX;
        texture.pageY = c.pageY;
        texture.clutX = 17;
        texture.clutY = 300;
        EXPECT_EQ(referenceTexel(texture, c.u, c.alias ? 188 : 10), c.expected) << c.name;
    }
}

TEST(PsxReferenceRasteriser, TexelTimesVertexOver128InFiveBitsAndTheTransparentColourIsSkipped) {
    Vram vram;
    vram.set(0, 0, 0x0000);                                 // transparent
    vram.set(1, 0, std::uint16_t(10 | 20 << 5 | 31 << 10)); // 5-bit (10, 20, 31)
    ReferenceTexture texture;
    texture.page = vram.view();
    texture.vram = vram.view();
    struct Case {
        const char* name;
        std::array<std::uint8_t, 3> colour;
        const ReferenceTexture* texture;
        Rgba8 expected;
    };
    const Case kCases[] = {
        {"128 reproduces", {128, 128, 128}, &texture, {82, 165, 255, 255}},
        {"255 doubles and saturates", {255, 255, 255}, &texture, {156, 255, 255, 255}},
        {"64 halves", {64, 64, 64}, &texture, {41, 82, 123, 255}},
        {"untextured 100", {100, 100, 100}, nullptr, {99, 99, 99, 255}},
    };
    for (const Case& c : kCases) {
        ReferenceRasteriser rasteriser(2, 1);
        rasteriser.clear({7, 7, 7, 255});
        rasteriser.drawQuad(rectangle(0, 0, 2, 1, 0, 0, c.colour), c.texture);
        const ReferenceImage image = rasteriser.image();
        EXPECT_EQ(image.image.at(1, 0), c.expected) << c.name;
        const Rgba8 first = c.texture != nullptr ? Rgba8{7, 7, 7, 255} : c.expected;
        EXPECT_EQ(image.image.at(0, 0), first) << c.name;
    }
}

TEST(PsxReferenceRasteriser, BlendModesMixWithTheTargetAsTheSplitDrawingDoes) {
    Vram vram;
    vram.set(0, 0, std::uint16_t(16 | 16 << 5 | 16 << 10));          // opaque grey 132
    vram.set(1, 0, std::uint16_t(0x8000 | 16 | 16 << 5 | 16 << 10)); // the same, semi-transparent
    ReferenceTexture texture;
    texture.page = vram.view();
    texture.vram = vram.view();
    struct Case {
        ReferenceBlend blend;
        int opaqueTexel; // over background 100
        int semiTexel;
        int untextured; // colour 200 (5-bit 25 -> 206)
    };
    constexpr Case kCases[] = {
        {ReferenceBlend::Opaque, 132, 132, 206},     {ReferenceBlend::HalfMix, 132, 116, 153},
        {ReferenceBlend::Add, 232, 232, 255},        {ReferenceBlend::Subtract, 0, 0, 0},
        {ReferenceBlend::AddQuarter, 133, 133, 152},
    };
    for (const Case& c : kCases) {
        ReferenceRasteriser rasteriser(3, 1);
        rasteriser.clear({100, 100, 100, 255});
        rasteriser.drawQuad(rectangle(0, 0, 2, 1), &texture, c.blend);
        rasteriser.drawQuad(rectangle(2, 0, 3, 1, 0, 0, {200, 200, 200}), nullptr, c.blend);
        const ReferenceImage image = rasteriser.image();
        const int mode = int(c.blend);
        EXPECT_EQ(image.image.at(0, 0)[0], c.opaqueTexel) << "mode " << mode;
        EXPECT_EQ(image.image.at(1, 0)[0], c.semiTexel) << "mode " << mode;
        EXPECT_EQ(image.image.at(2, 0)[0], c.untextured) << "mode " << mode;
    }
}

TEST(PsxReferenceRasteriser, SupersamplingAveragesTheCoveredShare) {
    // A white triangle over the lower-left half of the first pixel: of its 4 x 4 samples, 6 lie below the
    // diagonal, and the 4 on it belong to the neighbour across that edge (a right edge here).
    ReferenceRasteriser rasteriser(2, 1, 4);
    rasteriser.clear({0, 0, 0, 255});
    rasteriser.draw({{at(0, 0, 0, 0, {255, 255, 255}), at(0, 1, 0, 0, {255, 255, 255}),
                      at(1, 1, 0, 0, {255, 255, 255})}});
    const ReferenceImage image = rasteriser.image();
    EXPECT_EQ(image.image.at(0, 0)[0], std::lround(255.0 * 6 / 16));
    EXPECT_EQ(image.image.at(1, 0)[0], 0);
}

TEST(PsxReferenceRasteriser, ColoursTexelPositionsAndEdgesNextToAStepAreDoubted) {
    Vram vram;
    vram.set(0, 0, std::uint16_t(0x8000 | 8));
    vram.set(1, 0, std::uint16_t(0x8000 | 8));
    ReferenceTexture texture;
    texture.page = vram.view();
    texture.vram = vram.view();
    struct Case {
        const char* name;
        std::array<ReferenceVertex, 4> quad;
        const ReferenceTexture* texture;
        PixelDoubt doubt; // of pixel (0, 0), away from the quad's diagonal
    };
    const Case kCases[] = {
        {"colour 100", rectangle(0, 0, 2, 2, 0, 0, {100, 100, 100}), nullptr, PixelDoubt::None},
        // Gouraud 94 to 102 across two pixels: 96.0 at the first centre, 5-bit 12; a hair less is 11.
        {"colour on a step",
         {at(0, 0, 0, 0, {94, 94, 94}), at(2, 0, 0, 0, {102, 102, 102}), at(0, 2, 0, 0, {94, 94, 94}),
          at(2, 2, 0, 0, {102, 102, 102})},
         nullptr,
         PixelDoubt::Step},
        {"texel centre", rectangle(0, 0, 2, 2, 0.0f, 0.0f), &texture, PixelDoubt::None},
        {"texel boundary", rectangle(0, 0, 2, 2, 0.5f, 0.0f), &texture, PixelDoubt::None},
        {"texel boundary missed by a hair", rectangle(0, 0, 2, 2, 0.498f, 0.0f), &texture, PixelDoubt::Side},
        {"pixel centre on the left edge", rectangle(0.5f, 0, 2, 2, 0, 0, {100, 100, 100}), nullptr,
         PixelDoubt::Side},
        {"pixel centre a hair outside", rectangle(0.505f, 0, 2, 2, 0, 0, {100, 100, 100}), nullptr,
         PixelDoubt::Side},
    };
    for (const Case& c : kCases) {
        ReferenceRasteriser rasteriser(2, 2);
        rasteriser.clear({0, 0, 0, 255});
        rasteriser.drawQuad(c.quad, c.texture);
        EXPECT_EQ(rasteriser.image().doubtAt(0, 0), c.doubt) << c.name;
    }
}

TEST(PsxReferenceRasteriser, PreciseVerticesInterpolatePerspectiveCorrectly) {
    // A strip from colour 0 at depth 1 to 248 at depth 3: halfway across the screen the perspective-correct
    // colour is a quarter of the way (62), the affine one half (124); equal depths stay affine.
    struct Case {
        const char* name;
        float nearDepth;
        float farDepth;
        int fiveBit; // of pixel 31, whose centre lies 31.5 / 64 across
    };
    for (const Case& c : std::vector<Case>{{"affine", 0.0f, 0.0f, 15},
                                           {"equal depths", 2.0f, 2.0f, 15},
                                           {"one depth missing", 1.0f, 0.0f, 15},
                                           {"perspective", 1.0f, 3.0f, 7}}) {
        std::array<ReferenceVertex, 4> strip = rectangle(0, 0, 64, 1);
        for (std::size_t i = 0; i < 4; ++i) {
            const bool right = i == 1 || i == 3;
            strip[i].colour = right ? std::array<std::uint8_t, 3>{248, 248, 248} : std::array<std::uint8_t, 3>{};
            strip[i].depth = right ? c.farDepth : c.nearDepth;
        }
        ReferenceRasteriser rasteriser(64, 1);
        rasteriser.drawQuad(strip, nullptr);
        EXPECT_EQ(rasteriser.image().image.at(31, 0)[0], referenceExpand(c.fiveBit)) << c.name;
    }
}

TEST(PsxReferenceRasteriser, PreciseSurfacesTakeTheRenderersToneOnlyWhenAskedAndOnlyOpaqueOrHalfMixed) {
    // Grey 128 untoned is 5-bit 16 (132); toned, 128 / 255 raised to 1.14 and eased 10 % towards its
    // smoothstep is about 115.7, of which four fifths mix with one fifth of its step 14 (114): 115.5. A white
    // texel (5-bit 31, an unquantised shade of 248) under grey 128 tones to 247.6.
    Vram vram;
    vram.set(0, 0, std::uint16_t(31 | 31 << 5 | 31 << 10));
    ReferenceTexture texture;
    texture.page = vram.view();
    texture.vram = vram.view();
    struct Case {
        const char* name;
        bool tone;
        float depth;
        ReferenceBlend blend;
        const ReferenceTexture* texture;
        int expected; // red over a black target
    };
    const Case kCases[] = {
        {"precise, toned", true, 2.0f, ReferenceBlend::Opaque, nullptr, 116},
        {"precise half mix, toned then mixed", true, 2.0f, ReferenceBlend::HalfMix, nullptr, 58},
        {"precise textured, toned", true, 2.0f, ReferenceBlend::Opaque, &texture, 248},
        {"precise added, not toned", true, 2.0f, ReferenceBlend::Add, nullptr, 132},
        {"affine, not toned", true, 0.0f, ReferenceBlend::Opaque, nullptr, 132},
        {"precise, tone not asked for", false, 2.0f, ReferenceBlend::Opaque, nullptr, 132},
        {"precise textured, tone not asked for", false, 2.0f, ReferenceBlend::Opaque, &texture, 255},
    };
    for (const Case& c : kCases) {
        std::array<ReferenceVertex, 4> quad = rectangle(0, 0, 1, 1);
        for (ReferenceVertex& vertex : quad) {
            vertex.depth = c.depth;
            vertex.u = 0.0f;
            vertex.v = 0.0f;
        }
        ReferenceRasteriser rasteriser(1, 1);
        rasteriser.clear({0, 0, 0, 255});
        rasteriser.setPreciseTone(c.tone);
        rasteriser.drawQuad(quad, c.texture, c.blend);
        EXPECT_EQ(rasteriser.image().image.at(0, 0)[0], c.expected) << c.name;
    }
}

TEST(ImageCompare, ToleranceAndDoubtfulPixelsAndTheImagesWrittenOnFailure) {
    const ReferenceImage expected{Rgba8Image(3, 1, {100, 100, 100, 255}),
                                  {PixelDoubt::None, PixelDoubt::Step, PixelDoubt::Side}};
    const TempDir folder;
    const std::filesystem::path failures = folder / "failures";

    Rgba8Image close(3, 1, {101, 99, 100, 0});
    close.at(1, 0) = {109, 91, 100, 0}; // one 5-bit step away, where the reference doubts the step
    close.at(2, 0) = {0, 255, 0, 0};    // either side of an edge may be drawn
    const ImageComparison passed = compareImages(close, expected, {}, failures);
    EXPECT_TRUE(passed.matched()) << passed.summary;
    EXPECT_FALSE(std::filesystem::exists(failures));

    // Alpha counts only when asked.
    EXPECT_FALSE(compareImages(close, expected, {1, 4}, failures).matched());

    Rgba8Image far = close;
    far.at(0, 0) = {102, 100, 100, 255};
    far.at(1, 0) = {111, 100, 100, 255};
    const ImageComparison failed = compareImages(far, expected, {}, failures);
    EXPECT_EQ(failed.mismatches, 2);
    EXPECT_NE(failed.summary.find("(0, 0): (102, 100, 100, 255), expected (100, 100, 100, 255)\n"),
              std::string::npos)
        << failed.summary;
    EXPECT_NE(
        failed.summary.find("(1, 0): (111, 100, 100, 255), expected (100, 100, 100, 255) within a step\n"),
        std::string::npos)
        << failed.summary;
    const std::string header = "P6\n3 1\n255\n";
    for (const char* name : {"actual.ppm", "expected.ppm", "difference.ppm"}) {
        const std::vector<std::uint8_t> bytes = readFile(failures / name);
        ASSERT_EQ(bytes.size(), header.size() + 9) << name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(header.size())), header) << name;
    }
    EXPECT_EQ(readFile(failures / "actual.ppm")[header.size()], 102);
    EXPECT_EQ(readFile(failures / "difference.ppm")[header.size()], 2 * 16); // red of (0, 0), scaled

    const Rgba8Image small(1, 1);
    EXPECT_FALSE(compareImages(small, expected, {}, failures).matched());
}

} // namespace
