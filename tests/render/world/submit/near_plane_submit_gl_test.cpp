// Packets to pixels: textured quads that cross the near plane, submitted triangle by triangle, drawn through
// the platform's ordering-table door at 384 x 240 one to one, against the reference rasteriser's render of
// the packets the ordering-table dump reads back. The GPU draws precise vertices with perspective-correct
// texturing and a tone curve; the page's texels have every channel at 0 or 31 and the vertices are neutral
// grey, which that curve moves by less than a 5-bit step, so the comparison holds the positions, the clipping
// and the texture mapping to the reference's pixel doubts.

#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/gr_presentation.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/world/submit/near_plane_submit.h"
#include "submit_fixture.h"
#include "support/render/dumped_packet_picture.h"
#include "support/render/image_compare.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"
#include "support/render/psx_reference_rasteriser.h"
#include "support/temp_dir.h"
#include "support/writers/png_writer.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace cx::platform::test {
namespace {

using namespace cx::test;

constexpr int kDisplayWidth = 384;
constexpr int kDisplayHeight = 240;
constexpr Rgba8 kGlBackground{51, 102, 153, 255};
constexpr TestPage kCheckerPage{GR_TextureFormat::Direct16, 5}; // VRAM (320, 0)
constexpr std::uint16_t kCheckerPageWord = 0x0105;              // page 5, 16-bit texels
constexpr int kCheckerSide = 64;

// 8 x 8 blocks of the seven colours whose channels are 0 or 31, never the transparent 0.
void loadCheckerPage() {
    constexpr std::array<std::array<int, 3>, 7> kColours{
        {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {31, 31, 0}, {31, 0, 31}, {0, 31, 31}, {31, 31, 31}}};
    std::vector<std::uint16_t> texels(kCheckerSide * kCheckerSide);
    for (int v = 0; v < kCheckerSide; ++v) {
        for (int u = 0; u < kCheckerSide; ++u) {
            const auto& c = kColours[static_cast<std::size_t>((u / 8 + 3 * (v / 8)) % 7)];
            texels[static_cast<std::size_t>(v * kCheckerSide + u)] = psxColour(c[0], c[1], c[2]);
        }
    }
    GR_CopyVRAMRect(texels.data(), 0, 0, kCheckerSide, kCheckerSide, 320, 0);
    GR_UploadDirtyVRAM();
}

// A quad in the world with the page's 64 x 64 texels across it, as two triangles sharing the edge b-c.
struct WorldQuad {
    std::array<std::array<double, 3>, 4> corners; // a, b, c, d: a-b along u, a-c along v
};

std::array<std::array<ClipVertex, 3>, 2> trianglesOf(const WorldQuad& quad) {
    const auto vertex = [&](std::size_t i, double u, double v) {
        const auto& p = quad.corners[i];
        return ClipVertex{p[0], p[1], p[2], u, v, 128.0, 128.0, 128.0};
    };
    const double far = kCheckerSide - 1;
    const ClipVertex a = vertex(0, 0, 0), b = vertex(1, far, 0), c = vertex(2, 0, far),
                     d = vertex(3, far, far);
    return {{{a, b, c}, {b, d, c}}};
}

class NearPlaneSubmitGl : public BatchGlTest {
protected:
    void TearDown() override {
        resetSubmitState();
        BatchGlTest::TearDown();
    }
};

TEST_F(NearPlaneSubmitGl, QuadsCrossingTheNearPlaneDrawAsTheReferenceDrawsTheirDumpedPackets) {
    ASSERT_TRUE(initialise(kDisplayWidth, kDisplayHeight));
    GR_ResetDrawEnv(kDisplayWidth, kDisplayHeight);
    GR_DisplayEnv() = {};
    GR_ResetDisplayEnv(kDisplayWidth, kDisplayHeight);
    GR_DrawEnv().backgroundColour = {kGlBackground[0], kGlBackground[1], kGlBackground[2]};
    GR_ResetBatch();
    GR_Batch().singlePrimitive = 0;
    loadCheckerPage();
    ASSERT_TRUE(Hal_BeginFrame());

    resetSubmitState();
    static math::GteMatrix camera; // the precise tables key on its address
    camera = buildGteCameraMatrix(kStraightCamera);
    beginCameraFrame(camera);

    // A floor below the eye and a wall on each side above it, each from 10 units in front of the eye (behind
    // the near plane at 34) to far beyond it; on screen they do not overlap.
    const std::array<WorldQuad, 3> quads{{
        {{{{-60, 40, 10}, {60, 40, 10}, {-60, 40, 300}, {60, 40, 300}}}},
        {{{{-40, -60, 10}, {-40, -60, 200}, {-40, -5, 10}, {-40, -5, 200}}}},
        {{{{40, -60, 220}, {40, -60, 12}, {40, -5, 220}, {40, -5, 12}}}},
    }};
    OrderingTable table;
    Hal_ClearOrderingTableReverse(table.data());
    PacketBuffer<GouraudTexturedTrianglePacket> buffer("Object triangles");
    buffer.reserve(64);
    buffer.lock();
    WorldFrameStats stats{.enabled = true};
    const TexturedPacketAttributes attributes = makeTexturedPacketAttributes(kCheckerPageWord, 0, 0x0100, 0);
    for (const WorldQuad& quad : quads) {
        for (const auto& triangle : trianglesOf(quad)) {
            submitNearClippedTriangle(triangle, attributes, true, false, camera, *table.entries, buffer,
                                      stats, identityDepth, false, false, 0, false);
        }
    }
    // Every quad crosses the plane, so each of its triangles is cut, into one or two pieces.
    EXPECT_EQ(stats.rejected, 0u);
    EXPECT_GE(stats.submitted, 7u);

    const std::vector<DumpedPacket> packets = walkOrderingTable(table.data());
    ASSERT_EQ(packets.size(), stats.submitted);
    Hal_DrawOrderingTable(table.head());
    const Rgba8Image actual = nativeImage();
    ASSERT_EQ(actual.width, kDisplayWidth);
    ASSERT_EQ(actual.height, kDisplayHeight);

    // The presenter keeps the picture 4:3: at 384 x 240 it fills 320 x 240 in the middle.
    const GuestPicturePlacement presentation = guestPicturePlacement(kDisplayWidth, kDisplayHeight);
    ReferenceRasteriser reference(kDisplayWidth, kDisplayHeight);
    reference.clear(kGlBackground);
    for (const DumpedPacket& packet : packets) {
        ASSERT_EQ(packet.kind, "GT3") << packet.line;
        ASSERT_TRUE(packet.vertices[0].precise)
            << "every packet refers to its precise vertices: " << packet.line;
        drawDumpedPacket(reference, packet, presentation, kCheckerPage);
    }
    ReferenceImage expected = reference.image();
    clearOutsidePicture(expected, presentation, kGlBackground);
    // A good part of the picture is surface: the comparison is not won by background alone.
    const auto background =
        std::count(expected.image.pixels.begin(), expected.image.pixels.end(), kGlBackground);
    EXPECT_LT(background, kDisplayWidth * kDisplayHeight * 2 / 3);

    const std::filesystem::path folder = startFolder() / "render_failures" / "NearPlaneSubmitGl";
    // The tone curve and dither of precise surfaces keep a full channel within a 5-bit step of 255 and an
    // empty one at 0, so a texel of another colour, a surface out of place or a missing piece still shows.
    const ImageComparison comparison = compareImages(actual, expected, {kFiveBitStep, 3}, folder);
    if (!comparison.matched()) {
        writeComparisonPictures(folder, actual, expected.image, packets);
    }
    EXPECT_TRUE(comparison.matched()) << comparison.summary;
    Hal_EndFrame();
}

} // namespace
} // namespace cx::platform::test
