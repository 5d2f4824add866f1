// Meshes and EMD models to pixels: a textured crate and an EMD slab drawn through the platform's
// ordering-table door at 384 x 240 one to one, against the reference rasteriser's render of the packets the
// ordering-table dump reads back; and a glow light's faces, which must face the camera, shine and fade with
// distance. The page's texels have every channel at 0 or 31 and the vertices are neutral grey (lit colours
// come back as given with a guest frame), so the GPU's tone curve stays within a 5-bit step.

#include "mesh_fixture.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/models/mesh/emd_model_drawing.h"
#include "render/models/mesh/object_model_drawing.h"
#include "render/world/camera/depth_cue.h"
#include "support/render/dumped_packet_picture.h"

#include <cmath>
#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using namespace cx::test;

constexpr Rgba8 kMeshGlBackground{51, 102, 153, 255};
constexpr TestPage kMeshCheckerPage{GR_TextureFormat::Direct16, 5}; // VRAM (320, 0)
constexpr std::uint16_t kCheckerWord = 0x0105;                      // page 5, 16-bit texels
constexpr std::uint16_t kAdditiveCheckerWord = 0x0125;              // the same, semi-transparency mode 1

// 8 x 8 blocks of the seven colours whose channels are 0 or 31, never the transparent 0.
void loadMeshCheckerPage() {
    constexpr std::array<std::array<int, 3>, 7> kColours{
        {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {31, 31, 0}, {31, 0, 31}, {0, 31, 31}, {31, 31, 31}}};
    std::vector<std::uint16_t> texels(64 * 64);
    for (int v = 0; v < 64; ++v) {
        for (int u = 0; u < 64; ++u) {
            const auto& c = kColours[static_cast<std::size_t>((u / 8 + 3 * (v / 8)) % 7)];
            texels[static_cast<std::size_t>(v * 64 + u)] = psxColour(c[0], c[1], c[2]);
        }
    }
    GR_CopyVRAMRect(texels.data(), 0, 0, 64, 64, 320, 0);
    GR_UploadDirtyVRAM();
}

// A placement turned about y by `yaw` and about x by `pitch` (radians).
game::MissionObjectSlot turnedSlot(std::int32_t x, std::int32_t y, std::int32_t z, double yaw, double pitch) {
    game::MissionObjectSlot slot = placedSlot(x, y, z);
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const std::array<std::array<double, 3>, 3> m{
        {{cy, sy * sp, sy * cp}, {0, cp, -sp}, {-sy, cy * sp, cy * cp}}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            slot.pose.m[r][c] = static_cast<std::int16_t>(std::lround(m[r][c] * 4096));
        }
    }
    return slot;
}

class MeshDrawingGl : public BatchGlTest {
protected:
    void SetUp() override {
        BatchGlTest::SetUp();
        resetSubmitState();
        resetModelLighting();
    }
    void TearDown() override {
        resetModelLighting();
        gHasGuestFrame = 0;
        resetSubmitState();
        BatchGlTest::TearDown();
    }

    void beginPicture() {
        ASSERT_TRUE(initialise(kGuestPictureWidth, kGuestPictureHeight));
        GR_ResetDrawEnv(kGuestPictureWidth, kGuestPictureHeight);
        GR_DisplayEnv() = {};
        GR_ResetDisplayEnv(kGuestPictureWidth, kGuestPictureHeight);
        GR_DrawEnv().backgroundColour = {kMeshGlBackground[0], kMeshGlBackground[1], kMeshGlBackground[2]};
        GR_ResetBatch();
        GR_Batch().singlePrimitive = 0;
        loadMeshCheckerPage();
        ASSERT_TRUE(Hal_BeginFrame());
        camera = buildGteCameraMatrix(kStraightCamera);
        beginCameraFrame(camera);
    }

    static inline math::GteMatrix camera; // the precise tables key on its address
};

TEST_F(MeshDrawingGl, ATexturedCrateAndAnEmdSlabDrawAsTheReferenceDrawsTheirDumpedPackets) {
    beginPicture();
    ModelFrame frame;

    game::GmdModel crate = meshCube(70);
    for (game::GmdFace& face : crate.faces) {
        face.texturePage = kCheckerWord;
        face.clut = 0;
    }
    drawObjectModel(crate, turnedSlot(-100, 10, 360, 0.6, 0.35), 0, 0, kStraightCamera, camera, frame.span(),
                    *frame.store, frame.stats, {128, 128, 128}, false);
    const std::uint64_t crateFaces = frame.stats.submitted;
    EXPECT_GE(crateFaces, 6u) << "three sides of the crate face the camera";

    // The slab: its front and its top (below the eye), and a floor quad reaching from behind the near plane
    // to far beyond it.
    const std::uint16_t grey = 16 | 16 << 5 | 16 << 10;
    game::EmdSection slab;
    slab.vertices = {emdVertex(30, -40, 260, grey), emdVertex(170, -40, 260, grey),
                     emdVertex(30, 20, 260, grey),  emdVertex(170, 20, 260, grey),
                     emdVertex(30, 20, 400, grey),  emdVertex(170, 20, 400, grey),
                     emdVertex(-60, 60, 10, grey),  emdVertex(60, 60, 10, grey),
                     emdVertex(-60, 60, 200, grey), emdVertex(60, 60, 200, grey)};
    const auto textured = [](std::array<std::uint16_t, 4> corners) {
        game::EmdPolygon p = emdPolygon(corners, true, kCheckerWord);
        p.uv = {game::EmdUv{0, 0}, game::EmdUv{63, 0}, game::EmdUv{0, 63}, game::EmdUv{63, 63}};
        p.clut = 0;
        return p;
    };
    slab.polygons = {textured({0, 1, 2, 3}), textured({4, 5, 2, 3}), textured({8, 9, 6, 7})};
    game::EmdModel model;
    model.pageMask = 1u << 5;
    model.sections = {slab};
    drawEmdModel(model, placedSlot(0, 0, 0), 0, camera, frame.span(), *frame.store, frame.stats, true, false,
                 0);
    EXPECT_EQ(frame.store->objectQuads.size(), 2u);
    EXPECT_GE(frame.store->objectTriangles.size(), crateFaces + 2);

    const std::vector<DumpedPacket> packets = frame.drawn();
    ASSERT_EQ(packets.size(), frame.stats.submitted);
    Hal_DrawOrderingTable(frame.table.head());
    const Rgba8Image actual = nativeImage();
    ASSERT_EQ(actual.width, kGuestPictureWidth);

    const GuestPicturePlacement placement = guestPicturePlacement(kGuestPictureWidth, kGuestPictureHeight);
    ReferenceRasteriser reference(kGuestPictureWidth, kGuestPictureHeight);
    reference.clear(kMeshGlBackground);
    for (const DumpedPacket& packet : packets) {
        ASSERT_TRUE(packet.kind == "GT3" || packet.kind == "GT4") << packet.line;
        ASSERT_TRUE(packet.vertices[0].precise)
            << "every packet refers to its precise vertices: " << packet.line;
        drawDumpedPacket(reference, packet, placement, kMeshCheckerPage);
    }
    ReferenceImage expected = reference.image();
    clearOutsidePicture(expected, placement, kMeshGlBackground);
    const auto background =
        std::count(expected.image.pixels.begin(), expected.image.pixels.end(), kMeshGlBackground);
    EXPECT_LT(background, kGuestPictureWidth * kGuestPictureHeight * 3 / 4)
        << "the picture is not won by background";
    // The crate's texels are blue among the others, and some reach the picture.
    EXPECT_GT(std::count_if(actual.pixels.begin(), actual.pixels.end(),
                            [](const Rgba8& p) { return p[2] > 200 && p[0] < 40 && p[1] < 40; }),
              100);

    const std::filesystem::path folder = startFolder() / "render_failures" / "MeshDrawingGl";
    const ImageComparison comparison = compareImages(actual, expected, {kFiveBitStep, 3}, folder);
    if (!comparison.matched()) {
        writeComparisonPictures(folder, actual, expected.image, packets);
    }
    EXPECT_TRUE(comparison.matched()) << comparison.summary;
    Hal_EndFrame();
}

TEST_F(MeshDrawingGl, AGlowLightsFacesTurnToTheCameraShineAndFadeWithDistance) {
    beginPicture();
    // Fog from depth 0, full at depth 4096 x 4 / 3: the near glow stays whole, the middle one fades, the far
    // one is gone.
    depthCueParameters.fogWord = 1; // start at depth 1 (x 3/4), one step per unit
    ASSERT_LT(depthCueFactor(400.0), 1638);
    ASSERT_GT(depthCueFactor(3200.0), 1638);
    ASSERT_LT(depthCueFactor(3200.0), 3933);
    ASSERT_GE(depthCueFactor(6000.0), 3933);

    // Glow faces in the plane x = 0: edge-on to the camera, as a plain mesh they would not show.
    game::GmdModel glow;
    glow.vertices = {{0, -40, -40}, {0, -40, 40}, {0, 40, -40}, {0, 40, 40}};
    glow.normals = {{0, 0, 0}};
    glow.faces = {meshFace(0, 1, 2, true), meshFace(1, 3, 2, true)};
    for (game::GmdFace& face : glow.faces) {
        face.texturePage = kAdditiveCheckerWord;
        face.clut = 0;
        face.uv = {{{0, 0}, {63, 0}, {0, 63}}};
    }
    boundMesh(glow);
    ModelFrame frame;
    // Left, middle and right of the picture at their depths.
    const std::array<std::int32_t, 3> depths{400, 3200, 6000};
    const std::array<std::int32_t, 3> columns{-120, 0, 120};
    for (std::size_t i = 0; i < depths.size(); ++i) {
        const std::int32_t z = depths[i];
        drawObjectModel(glow, placedSlot(columns[i] * z / 320, 0, z), 2, 0, kStraightCamera, camera,
                        frame.span(), *frame.store, frame.stats, {128, 128, 128}, false);
    }
    EXPECT_EQ(frame.stats.rejected, 0u);
    Hal_DrawOrderingTable(frame.table.head());
    const Rgba8Image actual = nativeImage();
    Hal_EndFrame();

    // The light each glow adds over the background, in its third of the picture, and how many pixels it lit.
    const GuestPicturePlacement placement = guestPicturePlacement(kGuestPictureWidth, kGuestPictureHeight);
    std::array<long, 3> added{};
    std::array<int, 3> lit{};
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const float guestX = (x - placement.x) / placement.scaleX;
            const auto third = static_cast<std::size_t>(std::clamp(guestX / 128.0f, 0.0f, 2.0f));
            const Rgba8& p = actual.at(x, y);
            const long gain = long(p[0]) + p[1] + p[2] -
                              (kMeshGlBackground[0] + kMeshGlBackground[1] + kMeshGlBackground[2]);
            if (gain > 12) {
                added[third] += gain;
                ++lit[third];
            }
        }
    }
    // Near: turned toward the camera it covers its full 80 x 80 square at scale 320 / 400.
    EXPECT_GT(lit[0], 64 * 64 * 3 / 4);
    EXPECT_GT(lit[1], 0);
    EXPECT_GT(added[0] / std::max(lit[0], 1), added[1] / std::max(lit[1], 1)) << "the middle glow is fainter";
    EXPECT_EQ(lit[2], 0) << "the far glow faded out";
}

} // namespace
} // namespace cx::platform::test
