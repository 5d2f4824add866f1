#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/replacement/replacement_fixture.h"
#include "support/render/packet_builder.h"


// A replacement drawn as a player sees it: an 8-bit textured quad goes through the ordering table, the
// primitive parser asks the installed state, and the picture's texels reach the screen in place of the page's.

namespace cx::test {
namespace {

constexpr int kDisplayWidth = 64;
constexpr int kDisplayHeight = 48;
constexpr int kDrawPage = 5; // VRAM (320, 0)
constexpr std::uint16_t kDrawClut = clutWord(0, 480);
constexpr TexReplaceLayout kDrawRegion{0, 0, 16, 16};
constexpr Rgba8 kGrey{132, 132, 132, 255}; // the page's one colour: palette entry 1 is 16, 16, 16 of 31

class TexReplaceDraw : public ReplacementTest {
protected:
    void TearDown() override {
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        ReplacementTest::TearDown();
    }

    // The region's texels all index 1, palette entry 1 grey; then a frame begun on a 64 x 48 display.
    void start() {
        const std::vector<std::uint16_t> indices(std::size_t(kDrawRegion.width / 2) * std::size_t(kDrawRegion.height), 0x0101);
        GR_CopyVRAMRect(indices.data(), 0, 0, kDrawRegion.width / 2, kDrawRegion.height, 320, 0);
        const std::uint16_t palette[2] = {0, 16 | 16 << 5 | 16 << 10};
        GR_CopyVRAMRect(palette, 0, 0, 2, 1, 0, 480);
        GR_UploadDirtyVRAM();
        GR_ResetDrawEnv(kDisplayWidth, kDisplayHeight);
        GR_DisplayEnv() = {};
        GR_ResetDisplayEnv(kDisplayWidth, kDisplayHeight);
        GR_ResetBatch();
        GR_Batch().singlePrimitive = 0;
        ASSERT_TRUE(Hal_BeginFrame());
    }

    // A raw FT4 (no tint) over (8, 8)..(40, 40) mapping the region's 16 x 16 texels, drawn through an ordering
    // table; the native target read back.
    static Rgba8Image drawQuad() {
        FlatTexturedQuadPacket quad{};
        quad.tag = packetTag(kFlatTexturedQuadWords);
        setColour(quad, {128, 128, 128}, 0x2D);
        setPosition(quad.x0, quad.y0, {8, 8});
        setPosition(quad.x1, quad.y1, {40, 8});
        setPosition(quad.x2, quad.y2, {8, 40});
        setPosition(quad.x3, quad.y3, {40, 40});
        quad.u0 = 0, quad.v0 = 0, quad.u1 = 16, quad.v1 = 0, quad.u2 = 0, quad.v2 = 16, quad.u3 = 16, quad.v3 = 16;
        quad.clut = kDrawClut;
        quad.tpage = eightBitPage(kDrawPage);
        OrderingTable table;
        Hal_ClearOrderingTableReverse(table.data());
        linkBehind(table[kOrderingTableEntries - 2], quad);
        Hal_DrawOrderingTable(table.head());
        return nativeImage();
    }
};

bool nearColour(const Rgba8& actual, const Rgba8& expected) {
    for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(int(actual[c]) - int(expected[c])) > 3) {
            return false;
        }
    }
    return true;
}

TEST_F(TexReplaceDraw, AnEightBitQuadWithAMatchingPictureDrawsThePicturesTexels) {
    start();
    // A picture at twice the region's size: red, green, blue and white quadrants.
    constexpr int kSide = 32;
    const Rgba8 kQuadrants[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Rgba8& colour = kQuadrants[(y >= kSide / 2 ? 2 : 0) + (x >= kSide / 2 ? 1 : 0)];
            rgba.insert(rgba.end(), colour.begin(), colour.end());
        }
    }
    addPicture(kDrawPage, kDrawRegion, kDrawClut, 0, 255, writePngRgba8(kSide, kSide, rgba));
    index();

    struct Probe {
        int x, y;
        Rgba8 colour;
    };
    // Inside each quadrant of the quad, clear of the edges where the sampling offset may fall.
    const Probe kProbes[] = {
        {12, 12, kQuadrants[0]}, {20, 20, kQuadrants[0]}, {28, 12, kQuadrants[1]}, {36, 20, kQuadrants[1]},
        {12, 28, kQuadrants[2]}, {20, 36, kQuadrants[2]}, {28, 28, kQuadrants[3]}, {36, 36, kQuadrants[3]},
    };
    const Rgba8Image replaced = drawQuad();
    for (const Probe& probe : kProbes) {
        const Rgba8 pixel = replaced.at(probe.x, probe.y);
        EXPECT_TRUE(nearColour(pixel, probe.colour)) << "(" << probe.x << ", " << probe.y << "): " << int(pixel[0]) << " "
                                               << int(pixel[1]) << " " << int(pixel[2]);
    }

    // Switched off, the same quad shows the page's texels.
    Hal_EndFrame();
    cx::game::TexReplace_Init(folder(), false);
    ASSERT_TRUE(Hal_BeginFrame());
    GR_ResetBatch();
    const Rgba8Image page = drawQuad();
    for (const Probe& probe : kProbes) {
        const Rgba8 pixel = page.at(probe.x, probe.y);
        EXPECT_TRUE(nearColour(pixel, kGrey)) << "(" << probe.x << ", " << probe.y << "): " << int(pixel[0]) << " "
                                        << int(pixel[1]) << " " << int(pixel[2]);
    }
}

} // namespace
} // namespace cx::test
