// Ordering tables drawn whole, high entries first; single packets stay in the batch until the flush sequence
// draws them, and a new frame drops those not flushed; the flush, with nothing queued, also brings changed
// VRAM to the GPU for the packets that follow.

#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/render/packet_builder.h"

#include <array>
#include <gtest/gtest.h>

namespace {

using namespace cx::test;

using SubmissionGl = BatchGlTest;

TEST_F(SubmissionGl, FlushMakesChangedVramAndQueuedPacketsVisible) {
    beginFrame();
    std::array<std::uint16_t, 64> red;
    red.fill(psxColour(31, 0, 0));
    GR_CopyVRAMRect(red.data(), 0, 0, 8, 8, 320, 0);
    GR_VRAM().readbackPending = true;
    Hal_FlushPrimitives();
    EXPECT_FALSE(GR_VRAM().readbackPending);

    // An 8 x 8 sprite from the 16-bit page at VRAM (320, 0), and a green tile beside it.
    auto page = drawMode(0xE1000000u | 0x400u | 2u << 7 | 5u);
    auto sprite = sprite8({0x80, 0x80, 0x80}, {16, 16}, 0, 0, 0);
    auto tile = sizedTile({0, 200, 0}, {40, 16}, 8, 8);
    Hal_DrawPrimitive(&page.tag);
    Hal_DrawPrimitive(&sprite.tag);
    Hal_DrawPrimitive(&tile.tag);

    const unsigned target = GR_RenderTargets().nativeFramebuffer;
    // The window is 64 x 48 and the display 320 x 240: five display pixels to one target pixel.
    EXPECT_EQ(pixelOf(target, 4, 4), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(pixelOf(target, 9, 4), (Rgba8{0, 0, 0, 255}));
    Hal_FlushPrimitives();
    GR_BindDrawTarget();
    EXPECT_EQ(GR_Batch().splitCount, 0);
    const Rgba8 spritePixel = pixelOf(target, 4, 4);
    EXPECT_GT(spritePixel[0], 240);
    EXPECT_EQ(spritePixel[1], 0);
    const Rgba8 tilePixel = pixelOf(target, 9, 4);
    EXPECT_EQ(tilePixel[0], 0);
    EXPECT_GT(tilePixel[1], 190);
}

TEST_F(SubmissionGl, TableIsDrawnFromItsHighEntriesDownBeforeDrawingReturns) {
    beginFrame();
    OrderingTable table;
    Hal_ClearOrderingTableReverse(table.data());
    // Two overlapping tiles: the one behind entry 3 is drawn last and covers the overlap.
    auto low = sizedTile({0, 200, 0}, {20, 20}, 40, 40);
    auto high = sizedTile({200, 0, 0}, {40, 40}, 40, 40);
    linkBehind(table[3], low);
    linkBehind(table[10], high);
    Hal_DrawOrderingTable(table.head());
    EXPECT_EQ(GR_Batch().splitCount, 0);

    const unsigned target = GR_RenderTargets().nativeFramebuffer;
    const Rgba8 highOnly = pixelOf(target, 15, 15); // display (77, 77)
    const Rgba8 overlap = pixelOf(target, 10, 10);  // display (52, 52)
    EXPECT_GT(highOnly[0], 190);
    EXPECT_EQ(highOnly[1], 0);
    EXPECT_EQ(overlap[0], 0);
    EXPECT_GT(overlap[1], 190);
}

TEST_F(SubmissionGl, SinglePacketsNotFlushedBeforeTheFrameEndsAreDropped) {
    beginFrame();
    auto first = sizedTile({0, 200, 0}, {40, 16}, 8, 8);
    auto second = flatTriangle({200, 0, 0}, {0, 0}, {10, 0}, {0, 10});
    Hal_DrawPrimitive(&first.tag);
    ASSERT_EQ(GR_Batch().vertexCount, 6);
    Hal_EndFrame();
    Hal_DrawPrimitive(&second.tag);
    EXPECT_TRUE(Hal_FrameLayer().frameBegun);
    ASSERT_EQ(GR_Batch().vertexCount, 3);
    EXPECT_EQ(GR_Batch().vertices[0].colour[0], 200);
    ASSERT_EQ(GR_Batch().splitCount, 1);
    EXPECT_EQ(GR_Batch().splits[1].vertexCount, 3);
}

} // namespace
