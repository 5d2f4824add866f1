// Packets to pixels: host primitive packets linked into an ordering table and drawn through the parser, the
// batch and the PSX programs, against the reference rasteriser fed the same primitives by hand. Every polygon
// class, the sprites and tiles, lines as exact pixel sets, a native texture bound by 0xB1, a full-area tile under
// adaptive aspect, and an off-screen drawing area sampled by a sprite later in the same table.

#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "support/render/image_compare.h"
#include "support/render/packet_builder.h"
#include "support/render/psx_reference_rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace cx::test;

// A 4:3 display drawn 1:1 into a window of its size.
constexpr int kDisplayWidth = 128;
constexpr int kDisplayHeight = 96;
constexpr Rgba8 kBackground{51, 102, 153, 255};

// The pages the textured packets sample, each 16 x 16 texels of its format with some transparent texels.
constexpr TestPage kDirectPage{GR_TextureFormat::Direct16, 5};          // VRAM (320, 0)
constexpr TestPage kClut4Page{GR_TextureFormat::Clut4, 6, 640, 480};    // VRAM (384, 0)
constexpr TestPage kClut8Page{GR_TextureFormat::Clut8, 7, 0, 500};      // VRAM (448, 0)

void loadPages() {
    constexpr int kSide = 16;
    std::vector<std::uint16_t> direct(kSide * kSide);
    std::vector<std::uint16_t> clut4Indices(kSide * kSide / 4);
    std::vector<std::uint16_t> clut8Indices(kSide * kSide / 2);
    for (int v = 0; v < kSide; ++v) {
        for (int u = 0; u < kSide; ++u) {
            const bool clear = (2 * u + v) % 13 == 0;
            direct[std::size_t(v * kSide + u)] = clear ? 0 : psxColour(31 - u, 2 * v, u + v, (u + v) % 4 == 0);
            clut4Indices[std::size_t(v * kSide / 4 + u / 4)] |= std::uint16_t(((3 * u + v) % 16) << (4 * (u & 3)));
            clut8Indices[std::size_t(v * kSide / 2 + u / 2)] |= std::uint16_t(((u * 11 + v * 5) & 0xFF) << (8 * (u & 1)));
        }
    }
    std::vector<std::uint16_t> clut4(16);
    for (int i = 0; i < 16; ++i) {
        clut4[std::size_t(i)] = i == 5 ? 0 : psxColour(2 * i, 31 - i, 3 * i, i % 3 == 0);
    }
    std::vector<std::uint16_t> clut8(256);
    for (int i = 0; i < 256; ++i) {
        clut8[std::size_t(i)] = i % 19 == 0 ? 0 : psxColour(i / 8, i % 32, 31 - i % 32, i % 5 == 0);
    }
    GR_CopyVRAMRect(direct.data(), 0, 0, kSide, kSide, 320, 0);
    GR_CopyVRAMRect(clut4Indices.data(), 0, 0, kSide / 4, kSide, 384, 0);
    GR_CopyVRAMRect(clut8Indices.data(), 0, 0, kSide / 2, kSide, 448, 0);
    GR_CopyVRAMRect(clut4.data(), 0, 0, 16, 1, kClut4Page.clutX, kClut4Page.clutY);
    GR_CopyVRAMRect(clut8.data(), 0, 0, 256, 1, kClut8Page.clutX, kClut8Page.clutY);
    GR_UploadDirtyVRAM();
}

std::uint16_t tpageOf(const TestPage& page, int semiTransparency = 0) {
    return static_cast<std::uint16_t>(page.page | semiTransparency << 5 | static_cast<int>(page.format) << 7);
}

std::uint16_t clutOf(const TestPage& page) { return static_cast<std::uint16_t>(page.clutY * 64 + page.clutX / 16); }

std::uint32_t colourWord(const std::array<std::uint8_t, 3>& colour, std::uint8_t code = 0) {
    return std::uint32_t{colour[0]} | std::uint32_t{colour[1]} << 8 | std::uint32_t{colour[2]} << 16 |
           std::uint32_t{code} << 24;
}

// A draw-mode word that keeps drawing in the displayed area (bit 10), with the page and its blend mode.
std::uint32_t drawModeWord(std::uint16_t tpage, bool toDisplay = true) {
    return 0xE1000000u | (toDisplay ? 0x400u : 0u) | tpage;
}

RawPacket packetOf(const std::vector<std::uint32_t>& words) {
    RawPacket packet = rawPacket({});
    std::copy_n(words.begin(), std::min<std::size_t>(words.size(), kPacketMaxWords), packet.words.begin());
    packet.tag.length = static_cast<std::uint8_t>(std::min<std::size_t>(words.size(), kPacketMaxWords));
    return packet;
}

// A polygon packet of any class (code 0x20-0x3F) in GP0 layout: a colour word per vertex when Gouraud (the first
// carries the code), the xy word, and when textured the uv word with the CLUT (vertex 0) or the page (vertex 1).
RawPacket polygonPacket(std::uint8_t code, const std::vector<TestPoint>& points, std::uint16_t tpage = 0,
                        std::uint16_t clut = 0) {
    const bool gouraud = (code & 0x10) != 0;
    const bool textured = (code & 0x04) != 0;
    std::vector<std::uint32_t> words{colourWord(points[0].colour, code)};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TestPoint& p = points[i];
        if (gouraud && i > 0) {
            words.push_back(colourWord(p.colour));
        }
        words.push_back(halfXY(p.x, p.y));
        if (textured) {
            const std::uint32_t extra = i == 0 ? clut : i == 1 ? tpage : 0;
            words.push_back(std::uint32_t(p.u) | std::uint32_t(p.v) << 8 | extra << 16);
        }
    }
    return packetOf(words);
}

std::vector<TestPoint> withColour(std::vector<TestPoint> points, const std::array<std::uint8_t, 3>& colour) {
    for (TestPoint& p : points) {
        p.colour = colour;
    }
    return points;
}

std::vector<TestPoint> rectanglePoints(float x, float y, float width, float height, float u, float v,
                                       std::array<std::uint8_t, 3> colour = {128, 128, 128}) {
    const std::array<TestPoint, 4> corners = testRectangle(x, y, width, height, u, v, colour);
    return {corners.begin(), corners.end()};
}

// Packets drawn in the order added through one ordering table, and the triangles the reference draws for them.
struct PacketScene {
    std::deque<RawPacket> packets; // stable addresses while linked
    std::vector<TestTriangle> reference;

    void add(const RawPacket& packet) { packets.push_back(packet); }

    void addPolygon(std::uint8_t code, const std::vector<TestPoint>& points, std::optional<TestPage> page = {},
                    int semiTransparency = 0) {
        const std::uint16_t tpage = page ? tpageOf(*page, semiTransparency) : 0;
        add(polygonPacket(code, points, tpage, page ? clutOf(*page) : 0));
        const int blend = (code & 0x02) != 0 ? semiTransparency + 1 : 0;
        if (points.size() == 3) {
            reference.push_back({{points[0], points[1], points[2]}, page, blend});
        } else {
            addReferenceQuad({points[0], points[1], points[2], points[3]}, page, blend);
        }
    }

    void addReferenceQuad(const std::array<TestPoint, 4>& corners, std::optional<TestPage> page, int blend = 0) {
        const std::array<TestTriangle, 2> quad = testQuad(corners, page, blend);
        reference.insert(reference.end(), quad.begin(), quad.end());
    }

    // Links packet i behind entry (last - 1 - i), so that the table, drawn from its last entry, draws them in
    // the order added, and draws the table.
    void draw() {
        OrderingTable table;
        Hal_ClearOrderingTableReverse(table.data());
        int entry = kOrderingTableEntries - 2;
        for (RawPacket& packet : packets) {
            linkBehind(table[entry--], packet);
        }
        Hal_DrawOrderingTable(table.head());
    }
};

bool near(const Rgba8& actual, const Rgba8& expected, int tolerance) {
    for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(int(actual[c]) - int(expected[c])) > tolerance) {
            return false;
        }
    }
    return true;
}

class GrParseGoldenGl : public BatchGlTest {
protected:
    void TearDown() override {
        Hal_RenderSettings.adaptiveAspect = false;
        BatchGlTest::TearDown();
    }

    // A window of windowWidth x windowHeight showing a 128 x 96 display, the pages loaded, a frame begun and
    // cleared to the background.
    void start(int windowWidth = kDisplayWidth, int windowHeight = kDisplayHeight) {
        ASSERT_TRUE(initialise(windowWidth, windowHeight));
        GR_ResetDrawEnv(kDisplayWidth, kDisplayHeight);
        GR_DisplayEnv() = {};
        GR_ResetDisplayEnv(kDisplayWidth, kDisplayHeight);
        GR_DrawEnv().backgroundColour = {kBackground[0], kBackground[1], kBackground[2]};
        GR_ResetBatch();
        GR_Batch().singlePrimitive = 0;
        loadPages();
        ASSERT_TRUE(Hal_BeginFrame());
    }

    // Draws the scene's table and compares the native target with the reference; on a mismatch the images go
    // into a folder named after the test and the scene.
    void expectScene(const std::string& name, PacketScene& scene, const CompareOptions& options = {}) {
        scene.draw();
        const Rgba8Image actual = nativeImage();
        ReferenceRasteriser reference(actual.width, actual.height);
        reference.clear(kBackground);
        for (const TestTriangle& triangle : scene.reference) {
            drawReference(reference, triangle);
        }
        const ReferenceImage expected = reference.image();
        const auto sides = std::count(expected.doubts.begin(), expected.doubts.end(), PixelDoubt::Side);
        EXPECT_LT(sides, actual.width * actual.height / 25) << name;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path folder =
            startFolder() / "render_failures" / info->test_suite_name() / info->name() / name;
        const ImageComparison comparison = compareImages(actual, expected, options, folder);
        EXPECT_TRUE(comparison.matched()) << name << ":\n" << comparison.summary;
    }

    // Ends the frame and begins the next, cleared to the background again.
    static void nextFrame() {
        Hal_EndFrame();
        ASSERT_TRUE(Hal_BeginFrame());
    }
};

// A triangle mapping a page's 16 x 16 texels, turned and magnified about twice.
std::vector<TestPoint> turnedTriangle(float x, float y, std::array<std::uint8_t, 3> a = {128, 128, 128},
                                      std::array<std::uint8_t, 3> b = {128, 128, 128},
                                      std::array<std::uint8_t, 3> c = {128, 128, 128}) {
    return {TestPoint{x + 1.25f, y + 0.5f, 0, 0, a}, TestPoint{x + 30.75f, y + 6.25f, 15, 3, b},
            TestPoint{x + 5.5f, y + 28.0f, 2, 15, c}};
}

TEST_F(GrParseGoldenGl, EveryPolygonClassDrawsAsTheReference) {
    start();
    // G3 and G4: untextured gradients keep 8-bit colour with a light dither where the reference rounds to
    // 5 bits, so they may differ by one 5-bit step.
    PacketScene gradients;
    gradients.addPolygon(0x30, {{40.25f, 2.5f, 0, 0, {255, 0, 0}},
                                {70.5f, 14.75f, 0, 0, {0, 255, 0}},
                                {44.0f, 40.25f, 0, 0, {0, 0, 255}}});
    std::vector<TestPoint> gradient = rectanglePoints(102, 4, 24, 32, 0, 0);
    gradient[0].colour = {10, 20, 30};
    gradient[1].colour = {240, 20, 30};
    gradient[2].colour = {10, 200, 100};
    gradient[3].colour = {240, 200, 100};
    gradients.addPolygon(0x38, gradient);
    expectScene("Gouraud gradients", gradients, {kFiveBitStep, 3});
    nextFrame();

    PacketScene scene;
    // F3 and F4 (not axis-aligned) in 5-bit colour.
    scene.addPolygon(0x20, withColour({{4.5f, 3.25f}, {36.25f, 8.0f}, {10.0f, 34.75f}}, {100, 100, 100}));
    scene.addPolygon(0x28, withColour({{76, 4}, {100, 6.5f}, {78, 30}, {98, 34}}, {200, 50, 13}));
    // FT3 on the 16-bit page, GT3 on the 4-bit page, FT4 1:1 and tinted on the 8-bit page, GT4 magnified twice
    // and shaded on the 16-bit page, and a semi-transparent GT4 whose page asks for the additive mode.
    scene.addPolygon(0x24, turnedTriangle(2, 44), kDirectPage);
    scene.addPolygon(0x34, turnedTriangle(34, 44, {255, 255, 255}, {64, 128, 200}, {128, 32, 128}), kClut4Page);
    scene.addPolygon(0x2C, rectanglePoints(68, 42, 16, 16, 0, 0, {64, 200, 96}), kClut8Page);
    std::vector<TestPoint> shaded = rectanglePoints(88, 44, 32, 32, 0, 0);
    for (TestPoint& p : shaded) {
        p.u /= 2.0f;
        p.v /= 2.0f;
    }
    shaded[0].colour = {32, 64, 255};
    shaded[3].colour = {255, 160, 0};
    scene.addPolygon(0x3C, shaded, kDirectPage);
    scene.addPolygon(0x3E, rectanglePoints(70, 76, 16, 16, 0, 0), kDirectPage, 1);
    expectScene("polygon classes", scene);
}

// A polygon packet whose corners all have precise entries, at the end of the frame's list, projected with no
// screen offset at a view depth in front of the camera.
RawPacket precisePolygonPacket(std::uint8_t code, const std::vector<TestPoint>& points) {
    RawPacket packet = polygonPacket(code, points);
    for (const TestPoint& p : points) {
        const std::uint32_t xy = halfXY(p.x, p.y);
        PGXP_ProjectedVertex entry;
        entry.screenX = static_cast<std::uint16_t>(xy);
        entry.screenY = static_cast<std::uint16_t>(xy >> 16);
        entry.depth = 10.0f;
        entry.w = 300.0f;
        entry.preciseScreenX = p.x;
        entry.preciseScreenY = p.y;
        EXPECT_TRUE(PGXP_AppendProjectedVertex(entry));
    }
    packet.tag.preciseReference = static_cast<std::uint16_t>(PGXP_GetVertexList().count);
    return packet;
}

// One flat colour drawn as F4 packets: a precise 3D surface drawn opaque shows a light ordered dither over every
// 4 x 4 block, so that its tone does not band in 5-bit steps; a 2D surface keeps the reference's one 5-bit
// colour, and a precise surface in an additive mode, which gets no tone, one colour as well.
TEST_F(GrParseGoldenGl, FlatPreciseSurfacesAreDitheredAndTwoDimensionalOnesAreNot) {
    start();
    PGXP_ResetFrame();
    struct Case {
        const char* name;
        float x;
        float y;
        bool precise;
        bool additive;
        bool dithered;
    };
    const Case kCases[] = {
        {"precise, opaque", 8, 8, true, false, true},
        {"2D, opaque", 48, 8, false, false, false},
        {"precise, additive", 88, 8, true, true, false},
    };
    constexpr std::array<std::uint8_t, 3> kColour{100, 100, 100};
    constexpr int kSide = 32; // the quads' edges lie on pixel edges, multiples of 4 from the target's origin
    PacketScene scene;
    for (const Case& c : kCases) {
        // Untextured polygons take their semi-transparency mode from the page of the draw-mode word.
        scene.add(packetOf({drawModeWord(static_cast<std::uint16_t>(c.additive ? 1 << 5 : 0))}));
        const std::uint8_t code = c.additive ? 0x2A : 0x28;
        const std::vector<TestPoint> corners = rectanglePoints(c.x, c.y, kSide, kSide, 0, 0, kColour);
        scene.add(c.precise ? precisePolygonPacket(code, corners) : polygonPacket(code, corners));
    }
    scene.draw();
    const Rgba8Image image = nativeImage();
    PGXP_ResetFrame();

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int left = static_cast<int>(c.x);
        const int top = static_cast<int>(c.y);
        int lowest = 255;
        int highest = 0;
        int uniformBlocks = 0;
        for (int by = top; by < top + kSide; by += 4) {
            for (int bx = left; bx < left + kSide; bx += 4) {
                std::set<int> values;
                for (int y = by; y < by + 4; ++y) {
                    for (int x = bx; x < bx + 4; ++x) {
                        const int green = image.at(x, y)[1];
                        values.insert(green);
                        lowest = std::min(lowest, green);
                        highest = std::max(highest, green);
                    }
                }
                uniformBlocks += values.size() == 1 ? 1 : 0;
            }
        }
        if (c.dithered) {
            EXPECT_EQ(uniformBlocks, 0) << "of " << (kSide / 4) * (kSide / 4) << " blocks";
            EXPECT_LE(highest - lowest, 4) << "a light dither";
        } else {
            EXPECT_EQ(highest, lowest);
            EXPECT_NE(lowest, kBackground[1]) << "not drawn";
        }
        if (!c.precise) {
            EXPECT_EQ(lowest, referenceExpand(kColour[1] / 8)) << "the reference's 5-bit colour";
        }
    }
}

TEST_F(GrParseGoldenGl, SpritesAndTilesOfEverySizeDrawAsTheReference) {
    start();
    PacketScene scene;
    // Sprites take the page of the draw-mode word before them; the semi-transparency mode 1 (add) there is the
    // one the semi-transparent tile uses.
    scene.add(packetOf({drawModeWord(tpageOf(kDirectPage, 1))}));
    const std::uint32_t clut = clutOf(kDirectPage);
    struct Sprite {
        const char* name;
        std::uint8_t code;
        float x, y, size;
        std::uint8_t u, v;
        std::array<std::uint8_t, 3> colour;
        std::array<std::uint8_t, 3> drawn; // raw sprites keep their texels
    };
    const Sprite kSprites[] = {
        {"SPRT 12 x 10", 0x64, 4, 4, 0, 2, 3, {128, 128, 128}, {128, 128, 128}},
        {"SPRT_8", 0x74, 24, 4, 8, 5, 6, {200, 100, 60}, {200, 100, 60}},
        {"SPRT_16", 0x7C, 40, 4, 16, 0, 0, {128, 128, 128}, {128, 128, 128}},
        {"SPRT_16 raw", 0x7D, 60, 4, 16, 0, 0, {30, 220, 90}, {128, 128, 128}},
    };
    for (const Sprite& s : kSprites) {
        const float width = s.code == 0x64 ? 12.0f : s.size;
        const float height = s.code == 0x64 ? 10.0f : s.size;
        std::vector<std::uint32_t> words{colourWord(s.colour, s.code), halfXY(s.x, s.y),
                                         std::uint32_t{s.u} | std::uint32_t{s.v} << 8 | clut << 16};
        if (s.code == 0x64) {
            words.push_back(halfXY(width, height));
        }
        scene.add(packetOf(words));
        scene.addReferenceQuad(testRectangle(s.x, s.y, width, height, s.u, s.v, s.drawn), kDirectPage);
    }
    struct Tile {
        std::uint8_t code;
        float x, y, width, height;
        std::array<std::uint8_t, 3> colour;
    };
    const Tile kTiles[] = {
        {0x60, 4, 30, 20.25f, 14.25f, {200, 50, 13}}, // TILE, edges off the pixel grid
        {0x68, 30, 30, 1, 1, {255, 255, 0}},         // TILE_1
        {0x70, 36, 30, 8, 8, {0, 200, 255}},         // TILE_8
        {0x78, 48, 30, 16, 16, {250, 250, 250}},     // TILE_16
        {0x62, 50, 8, 40, 30, {96, 40, 8}},          // TILE, semi-transparent over SPRT_16 and the background
    };
    for (const Tile& t : kTiles) {
        std::vector<std::uint32_t> words{colourWord(t.colour, t.code), halfXY(t.x, t.y)};
        if ((t.code & 0xFC) == 0x60) {
            words.push_back(halfXY(t.width, t.height));
        }
        scene.add(packetOf(words));
        const std::array<TestTriangle, 2> quad = testQuad(
            testRectangle(t.x, t.y, t.width, t.height, 0, 0, t.colour), std::nullopt, (t.code & 0x02) != 0 ? 2 : 0);
        scene.reference.insert(scene.reference.end(), quad.begin(), quad.end());
    }
    expectScene("sprites and tiles", scene);
}

// Every pixel unlike the background, as (column, row).
std::set<std::pair<int, int>> drawnPixels(const Rgba8Image& image) {
    std::set<std::pair<int, int>> drawn;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!near(image.at(x, y), kBackground, 2)) {
                drawn.insert({x, y});
            }
        }
    }
    return drawn;
}

TEST_F(GrParseGoldenGl, LinesCoverExactPixelSetsOnADisplayDrawnOneToOne) {
    start();
    PacketScene horizontal;
    horizontal.add(packetOf({colourWord({255, 255, 255}, 0x40), halfXY(10, 5), halfXY(20, 5)}));
    horizontal.draw();
    std::set<std::pair<int, int>> expected;
    for (int x = 10; x <= 20; ++x) {
        expected.insert({x, 5});
    }
    EXPECT_EQ(drawnPixels(nativeImage()), expected) << "a line from (10, 5) to (20, 5)";

    // A shallow diagonal, given right to left: one pixel per column 10..40, the band one pixel high whose top
    // edge runs from the left end's corner (10, 20) to (41, 26). Its slope 6 / 31 never puts a pixel centre on
    // that edge.
    nextFrame();
    PacketScene diagonal;
    diagonal.add(packetOf({colourWord({255, 0, 0}, 0x40), halfXY(40, 26), halfXY(10, 20)}));
    diagonal.draw();
    expected.clear();
    for (int x = 10; x <= 40; ++x) {
        const double top = 20.0 + (x + 0.5 - 10.0) * 6.0 / 31.0;
        expected.insert({x, static_cast<int>(std::ceil(top - 0.5))});
    }
    const Rgba8Image image = nativeImage();
    EXPECT_EQ(drawnPixels(image), expected) << "a line from (40, 26) to (10, 20)";
    EXPECT_TRUE(expected.count({10, 20}) == 1 && expected.count({40, 26}) == 1);
    for (const auto& [x, y] : expected) {
        EXPECT_TRUE(near(image.at(x, y), {255, 0, 0, 255}, 1)) << "(" << x << ", " << y << ")";
    }
}

TEST_F(GrParseGoldenGl, NativeTextureBoundByPacketReplacesThePageUntilUnbound) {
    start();
    // A 16 x 16 RGBA image standing for a 16 x 16 texel region: red, green and blue quadrants and a see-through
    // one at the bottom right.
    constexpr int kSide = 16;
    std::vector<Rgba8> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int quadrant = (y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0);
            const Rgba8 kColours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}};
            texels[std::size_t(y * kSide + x)] = kColours[quadrant];
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_LT(texture, 0x1000000u);

    // The image over a 32 x 32 quad, two pixels a texel; after the unbind a quad samples its page again.
    PacketScene scene;
    scene.add(packetOf({0xB1000000u | texture, kSide | kSide << 16}));
    std::vector<TestPoint> magnified = rectanglePoints(20, 20, 32, 32, 0, 0);
    for (TestPoint& p : magnified) {
        p.u /= 2.0f;
        p.v /= 2.0f;
    }
    scene.add(polygonPacket(0x2C, magnified, tpageOf(kDirectPage), 0));
    scene.add(packetOf({0xB1000000u, 0}));
    scene.addPolygon(0x2C, rectanglePoints(70, 20, 16, 16, 0, 0), kDirectPage);
    scene.draw();
    const Rgba8Image image = nativeImage();
    glDeleteTextures(1, &texture);

    // Inside each quadrant, two pixels clear of its edges (where the image's half-texel sampling offset
    // may fall).
    struct Probe {
        int x, y;
        Rgba8 colour;
    };
    const Probe kProbes[] = {
        {22, 22, {255, 0, 0, 255}},  {33, 33, {255, 0, 0, 255}}, {40, 22, {0, 255, 0, 255}},
        {49, 33, {0, 255, 0, 255}},  {22, 40, {0, 0, 255, 255}}, {33, 49, {0, 0, 255, 255}},
        {40, 40, kBackground},       {49, 49, kBackground},      {18, 36, kBackground},
        {54, 36, kBackground},
    };
    for (const Probe& probe : kProbes) {
        const Rgba8 pixel = image.at(probe.x, probe.y);
        EXPECT_TRUE(near(pixel, probe.colour, 3))
            << "(" << probe.x << ", " << probe.y << "): " << int(pixel[0]) << " " << int(pixel[1]) << " "
            << int(pixel[2]);
    }
    // The quad drawn after the unbind shows the 16-bit page.
    ReferenceRasteriser reference(image.width, image.height);
    reference.clear(kBackground);
    for (const TestTriangle& triangle : scene.reference) {
        drawReference(reference, triangle);
    }
    const ReferenceImage expected = reference.image();
    for (int y = 21; y < 35; ++y) {
        for (int x = 71; x < 85; ++x) {
            if (expected.doubtAt(x, y) == PixelDoubt::None) {
                EXPECT_TRUE(near(image.at(x, y), expected.image.at(x, y), 1)) << "(" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(GrParseGoldenGl, FullAreaTileCoversTheWholeTargetUnderAdaptiveAspect) {
    Hal_RenderSettings.adaptiveAspect = true;
    // A 2:1 window: everything else shrinks to the centred 4:3 part, two thirds of the width.
    start(128, 64);
    PacketScene scene;
    scene.add(packetOf({colourWord({255, 0, 0}, 0x60), halfXY(0, 0), halfXY(kDisplayWidth, kDisplayHeight)}));
    scene.add(packetOf({colourWord({0, 255, 0}, 0x60), halfXY(0, 0), halfXY(kDisplayWidth - 1, kDisplayHeight - 1)}));
    constexpr float kScale = 2.0f / 3.0f;
    scene.addReferenceQuad(testRectangle(0, 0, 128, 64, 0, 0, {255, 0, 0}), std::nullopt);
    scene.addReferenceQuad(testRectangle(64.0f - 64.0f * kScale, 0, 127.0f * kScale, 64.0f * 95.0f / 96.0f, 0, 0,
                                         {0, 255, 0}),
                           std::nullopt);
    expectScene("full-area tile", scene);
}

TEST_F(GrParseGoldenGl, OffScreenAreaDrawnEarlierInTheTableIsSampledByALaterSprite) {
    start();
    // An off-screen area at VRAM (512, 256), 64 x 32: a red tile over its left half, a green one over its
    // right half. Then back on screen, a sprite from the 16-bit page at (512, 256) shows the area.
    constexpr std::uint16_t kAreaPage = 8 | 16 | 2 << 7;
    PacketScene scene;
    scene.add(packetOf({drawModeWord(kAreaPage, false), 0xE3000000u | 512u | 256u << 10,
                        0xE4000000u | 576u | 288u << 10}));
    scene.add(packetOf({colourWord({255, 0, 0}, 0x60), halfXY(0, 0), halfXY(32, 32)}));
    scene.add(packetOf({colourWord({0, 255, 0}, 0x60), halfXY(32, 0), halfXY(32, 32)}));
    scene.add(packetOf({drawModeWord(kAreaPage), 0xE3000000u, 0xE4000000u | 128u | 96u << 10}));
    scene.add(packetOf({colourWord({128, 128, 128}, 0x64), halfXY(40, 50), 0, halfXY(64, 32)}));
    scene.draw();
    const Rgba8Image image = nativeImage();

    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const bool inSprite = x >= 40 && x < 104 && y >= 50 && y < 82;
            const Rgba8 expected = !inSprite ? kBackground : x < 72 ? Rgba8{255, 0, 0, 255} : Rgba8{0, 255, 0, 255};
            const Rgba8 pixel = image.at(x, y);
            ASSERT_TRUE(near(pixel, expected, 2)) << "(" << x << ", " << y << "): " << int(pixel[0]) << " "
                                                   << int(pixel[1]) << " " << int(pixel[2]);
        }
    }
}

} // namespace
