// The effects drawn on the GL test display (a real OpenGL 3.3 core context, software GL) against the
// reference rasteriser's render of the packets the ordering-table dump reads back: two actors' overlapping
// ground shadows subtracted from the scene behind the shadow stencil, as the frame renderer's shadow step
// draws the shadow table, darken every covered pixel exactly once; thermal silhouettes come out in their flat
// colours where the reference puts them; flying glass shards show the checker page where the reference maps
// it.

#include "effects_fixture.h"
#include "formats/hmd_model.h"
#include "platform/hal/render/draw/gr_shadow_stencil.h"
#include "platform/hal/render/parse/packets.h"
#include "render/models/effects/actor_ground_shadow.h"
#include "render/models/effects/actor_shadow_cache.h"
#include "render/models/effects/glass_shards.h"
#include "render/models/effects/optic_silhouettes.h"
#include "render/world/submit/gl_reference_scene.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace cx::platform::test {
namespace {

using namespace cx::test;
using namespace reference_scene;
using math::PrecisePoint;

// The frame renderer's blend for the shadow table: reverse subtract, selected by the draw-mode packet too.
constexpr int kSubtractiveBlend = 3;
constexpr int kBlendOff = 0;
constexpr std::uint32_t kShadowDrawMode = 0xE1000440;

class EffectsGl : public BatchGlTest {
protected:
    void SetUp() override {
        BatchGlTest::SetUp();
        resetSubmitState();
        game::gPlayerLightSet = {};
        game::gSceneLightSet = {};
        gWorldLights.clear();
        gHasGuestFrame = 1;
        Hal_ClearOrderingTableReverse(table.data());
        store.dynamicActorShadows.reserve(1024);
        store.opticSubjectSilhouettes.reserve(1024);
        store.objectTriangles.reserve(1024);
        store.forEachBuffer([](auto& buffer) { buffer.lock(); });
    }
    void TearDown() override {
        gHasGuestFrame = 0;
        resetSubmitState();
        BatchGlTest::TearDown();
    }

    // A window showing the guest picture one to one, a begun frame and the straight camera.
    void startScene() {
        ASSERT_TRUE(initialise(kDisplayWidth, kDisplayHeight));
        beginReferenceScene();
        ASSERT_TRUE(Hal_BeginFrame());
        camera = buildGteCameraMatrix(kStraightCamera);
        beginCameraFrame(camera);
    }

    std::span<PacketTag, kOrderingTableEntries> span() { return *table.entries; }

    OrderingTable table;
    WorldPacketStore store;
    WorldFrameStats stats{.enabled = true};
    static inline math::GteMatrix camera; // the precise tables key on its address
};

// A box 60 wide, 80 high and 20 deep standing on the floor at y = 100, as an actor's body.
game::HmdModel boxModel() {
    game::HmdModel model;
    model.vertices.resize(8);
    const std::array<std::array<std::uint16_t, 3>, 12> faces{{{0, 1, 2},
                                                              {1, 3, 2},
                                                              {4, 6, 5},
                                                              {5, 6, 7},
                                                              {0, 4, 1},
                                                              {1, 4, 5},
                                                              {2, 3, 6},
                                                              {3, 7, 6},
                                                              {0, 2, 4},
                                                              {2, 6, 4},
                                                              {1, 5, 3},
                                                              {3, 5, 7}}};
    for (const auto& f : faces) {
        game::HmdFace face;
        face.vertexIndices = f;
        model.faces.push_back(face);
    }
    return model;
}

std::vector<PrecisePoint> boxAt(double x, double z) {
    std::vector<PrecisePoint> v;
    for (int i = 0; i < 8; ++i) {
        v.push_back(
            {x + ((i & 1) != 0 ? 30 : -30), (i & 2) != 0 ? 20.0 : 100.0, z + ((i & 4) != 0 ? 10 : -10)});
    }
    return v;
}

class FlatFloor final : public ShadowFloor {
public:
    game::FloorHit findFloor(double, double, double) const override {
        return {.height = 100.0, .room = 0, .normal = {0.0, -1.0, 0.0}};
    }
    std::size_t roomCount() const override { return 1; }
};

TEST_F(EffectsGl, OverlappingActorShadowsDarkenEveryCoveredPixelOnce) {
    startScene();
    const game::HmdModel model = boxModel();
    ActorShadowCache cache;
    cache.beginFrame(1);
    const FlatFloor floor;
    // Two actors 40 apart: their shadows, each of many overlapping triangles, overlap each other.
    for (const double x : {-20.0, 20.0}) {
        const std::vector<PrecisePoint> body = boxAt(x, 300);
        buildActorShadowMesh(model, body, nullptr, store);
        math::GteMatrix placement{};
        placement.m[0][0] = placement.m[1][1] = placement.m[2][2] = 4096;
        placement.t[0] = static_cast<std::int32_t>(x);
        placement.t[1] = -100;
        placement.t[2] = 300;
        drawActorGroundShadow(floor, model, placement, store.modelScratch.casterVertices,
                              store.modelScratch.casterTriangles, nullptr, {x, 100, 300},
                              static_cast<std::uint64_t>(x + 100), 1, 1.0, cache, camera, span(), store,
                              stats);
    }
    const std::vector<DumpedPacket> packets = walkOrderingTable(table.data());
    ASSERT_GT(packets.size(), 12u);

    // The frame renderer's shadow step.
    GR_SetBlendMode(kSubtractiveBlend);
    GR_SetPolygonOffset(0.0f, -1.0f);
    DrawModePacket mode{};
    mode.tag.length = 1;
    mode.tag.preciseReference = kPacketNoPreciseVertex;
    mode.drawMode = kShadowDrawMode;
    Hal_DrawPrimitive(&mode.tag);
    GR_BeginShadowStencil();
    Hal_DrawOrderingTable(table.head());
    GR_EndShadowStencil();
    GR_SetPolygonOffset(0.0f, 0.0f);
    GR_SetBlendMode(kBlendOff);
    const Rgba8Image actual = nativeImage();

    // The reference: the shadows' coverage (every packet opaque), where the packets' grey is subtracted once.
    const GuestPicturePlacement placement = guestPicturePlacement(kDisplayWidth, kDisplayHeight);
    ReferenceRasteriser coverage(kDisplayWidth, kDisplayHeight);
    coverage.clear({0, 0, 0, 255});
    for (const DumpedPacket& packet : packets) {
        ASSERT_EQ(packet.kind, "F3") << packet.line;
        drawReferencePolygon(
            coverage,
            [&] {
                std::array<int, 4> bounds{};
                return referenceVerticesOf(packet, placement, bounds);
            }(),
            nullptr, ReferenceBlend::Opaque);
    }
    ReferenceImage expected = coverage.image();
    std::size_t covered = 0;
    const int grey = packets.front().vertices[0].colour[0];
    for (Rgba8& pixel : expected.image.pixels) {
        const bool shaded = pixel[0] != 0;
        covered += shaded ? 1 : 0;
        for (std::size_t c = 0; c < 3; ++c) {
            pixel[c] = static_cast<std::uint8_t>(std::max(0, kGlBackground[c] - (shaded ? grey : 0)));
        }
        pixel[3] = 255;
    }
    clearOutsidePicture(expected, placement, kGlBackground);
    EXPECT_GT(covered, 800u) << "the shadows cover a good part of the picture";

    // The platform's dither moves the subtracted grey by at most a step or two; twice the grey is far off.
    const std::filesystem::path folder = startFolder() / "render_failures" / "EffectsGlShadows";
    const ImageComparison comparison = compareImages(actual, expected, {2, 3}, folder);
    if (!comparison.matched()) {
        writeComparisonPictures(folder, actual, expected.image, packets);
    }
    EXPECT_TRUE(comparison.matched()) << comparison.summary;
    Hal_EndFrame();
}

TEST_F(EffectsGl, SilhouettesComeOutInTheirFlatColoursWhereTheReferenceDrawsThem) {
    startScene();
    // A skinned box subject and, beside it, a mirrored mesh in the other kind's colour.
    const game::HmdModel model = boxModel();
    std::vector<PrecisePoint> body = boxAt(-60, 300);
    // Turned a little, so that three sides show.
    for (PrecisePoint& p : body) {
        const double dx = p.x + 60;
        const double dz = p.z - 300;
        p.x = -60 + dx * 0.8 - dz * 0.6;
        p.z = 300 + dx * 0.6 + dz * 0.8;
        p.y -= 60;
    }
    drawHmdOpticSilhouette(model, body, OpticSilhouetteKind::Subject, camera, span(), store, stats, nullptr,
                           true);
    game::GmdModel mesh;
    mesh.vertices = {{0, 0, 0}, {50, 0, 0}, {0, 50, 0}, {50, 50, 0}};
    game::GmdFace face;
    face.drawKind = 1;
    // Both wind away on screen once mirrored, which is what a mirrored placement keeps.
    face.vertexIndices = {0, 1, 2};
    mesh.faces.push_back(face);
    face.vertexIndices = {1, 3, 2};
    mesh.faces.push_back(face);
    math::GteMatrix placement{};
    placement.m[0][0] = -4096;
    placement.m[1][1] = placement.m[2][2] = 4096;
    placement.t[0] = 90;
    placement.t[1] = 40;
    placement.t[2] = 250;
    drawObjectOpticSilhouette(mesh, placement, OpticSilhouetteKind::Other, camera, span(), store, stats,
                              nullptr, true);
    const std::vector<DumpedPacket> packets = walkOrderingTable(table.data());
    ASSERT_GE(packets.size(), 6u);
    Hal_DrawOrderingTable(table.head());
    const Rgba8Image actual = nativeImage();

    const GuestPicturePlacement at = guestPicturePlacement(kDisplayWidth, kDisplayHeight);
    ReferenceRasteriser reference(kDisplayWidth, kDisplayHeight);
    reference.clear(kGlBackground);
    // Precise flat surfaces take the renderer's tone.
    reference.setPreciseTone(true);
    for (const DumpedPacket& packet : packets) {
        ASSERT_TRUE(packet.vertices[0].precise.has_value()) << packet.line;
        drawDumpedPacket(reference, packet, at);
    }
    ReferenceImage expected = reference.image();
    clearOutsidePicture(expected, at, kGlBackground);
    // The toned colours: green (72, 255, 0) and orange (249, 135, 0) stay full where full and empty where
    // empty.
    const auto green = std::count_if(actual.pixels.begin(), actual.pixels.end(),
                                     [](const Rgba8& p) { return p[0] < 90 && p[1] >= 250 && p[2] == 0; });
    const auto orange = std::count_if(actual.pixels.begin(), actual.pixels.end(), [](const Rgba8& p) {
        return p[0] >= 240 && p[1] > 90 && p[1] < 150 && p[2] == 0;
    });
    EXPECT_GT(green, 1000);
    EXPECT_GT(orange, 500);

    // The tone's dither stays within a 5-bit step; a silhouette out of place or of another colour does not.
    const std::filesystem::path folder = startFolder() / "render_failures" / "EffectsGlSilhouettes";
    const ImageComparison comparison = compareImages(actual, expected, {kFiveBitStep, 3}, folder);
    if (!comparison.matched()) {
        writeComparisonPictures(folder, actual, expected.image, packets);
    }
    EXPECT_TRUE(comparison.matched()) << comparison.summary;
    Hal_EndFrame();
}

TEST_F(EffectsGl, FlyingShardsShowTheirTexelsWhereTheReferenceMapsThem) {
    startScene();
    GlassShardSystem system;
    game::GmdFace face;
    face.texturePage = kCheckerPageWord;
    face.clut = 0;
    // Six shards of a pane 600 in front, spun and flown a tick and a quarter.
    for (std::uint32_t i = 0; i < 6; ++i) {
        const double x = -180.0 + 60.0 * i;
        system.spawnShard({{{x, -20, 600, 0, 0}, {x + 50, -20, 600, 63, 0}, {x, 50, 600, 0, 63}}}, face, 0,
                          {0, 0, 0}, 17 * i + 1);
    }
    system.age(1);
    drawGlassShards(system.shards(), 0.25, camera, span(), store.objectTriangles, stats);
    EXPECT_EQ(stats.submitted, 6u);
    expectTableDrawsAsTheReference(table, "EffectsGlShards", 0.03);
    Hal_EndFrame();
}

} // namespace
} // namespace cx::platform::test
