// Object meshes drawn into the main table, read back with the ordering-table dump as the platform will draw
// them: which faces reach it and how (codes, remapped texture words, buckets, colours), which are rejected
// and counted, and the looks of the light kinds.

#include "mesh_fixture.h"
#include "render/models/mesh/glow_tint.h"
#include "render/models/mesh/object_model_drawing.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/submit/textured_packet_builders.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace cx::platform::test {
namespace {

using cx::test::DumpedPacket;

constexpr ModelColour kGrey{128, 128, 128};

class ObjectModelDrawing : public ModelDrawingTest {
protected:
    void draw(ModelFrame& frame, const game::GmdModel& model, const game::MissionObjectSlot& slot,
              std::uint8_t lightKind = 0, std::uint32_t bank = 0, bool semiTransparent = false,
              ModelColour colour = kGrey) {
        drawObjectModel(model, slot, lightKind, bank, kStraightCamera, camera_, frame.span(), *frame.store,
                        frame.stats, colour, semiTransparent);
    }
};

TEST_F(ObjectModelDrawing, ACubeShowsItsNearSideWithRemappedWordsAtItsFacesDepths) {
    game::BankPageTable pages = game::gTexturePageRemap;
    game::BankPageTable rows = game::gClutRowRemap;
    pages[1][5] = 12;
    rows[1][0] = 2;
    game::publishRemapTables(pages, rows);

    ModelFrame frame;
    draw(frame, meshCube(50), placedSlot(0, 0, 500), 0, 3);
    const std::vector<DumpedPacket> drawn = frame.drawn();
    ASSERT_EQ(drawn.size(), 2u) << frame.dump();
    for (const DumpedPacket& packet : drawn) {
        EXPECT_EQ(packet.kind, "GT3") << packet.line;
        EXPECT_EQ(packet.code, 0x34) << packet.line;
        EXPECT_EQ(packet.tpage, 0x000C) << packet.line;              // page 5 in slot 12 of bank 1
        EXPECT_EQ(packet.clut, ((2 + 192) << 6) | 0) << packet.line; // row 480 of bank 1 to pool row 194
        EXPECT_EQ(packet.bucket, 450 / 4) << packet.line;            // the near side lies at depth 450
        EXPECT_NE(packet.preciseReference, kPacketNoPreciseVertex) << packet.line;
        for (const auto& v : packet.vertices) {
            EXPECT_EQ(v.colour, (std::array<std::uint8_t, 3>{128, 128, 128})) << packet.line;
            EXPECT_GE(v.x, 192 - 320 * 50 / 450 - 1) << packet.line;
            EXPECT_LE(v.x, 192 + 320 * 50 / 450 + 1) << packet.line;
        }
    }
    EXPECT_EQ(frame.stats.submitted, 2u);
    EXPECT_EQ(frame.stats.rejected, 10u); // the other five sides face away
    EXPECT_EQ(frame.store->objectTriangles.size(), 2u);
}

TEST_F(ObjectModelDrawing, FacingFollowsTheWindingOnScreenTheMirroringAndTheFlatTranslucentFaces) {
    // The near side at depth 450 lands in bucket 112, the far side at 550 in 137.
    game::GmdModel flat;
    flat.vertices = {{-50, -50, 0}, {50, -50, 0}, {-50, 50, 0}, {50, 50, 0}};
    flat.normals = {{0, 0, 0}};
    flat.faces = {meshFace(0, 1, 2, true), meshFace(1, 3, 2, true)};
    boundMesh(flat);
    game::GmdModel flatOpaque = flat;
    for (game::GmdFace& face : flatOpaque.faces) {
        face.flag = false;
    }
    game::GmdModel backwards = flatOpaque;
    for (game::GmdFace& face : backwards.faces) {
        std::swap(face.vertexIndices[1], face.vertexIndices[2]);
    }
    struct Case {
        const char* name;
        game::GmdModel model;
        game::MissionObjectSlot slot;
        std::size_t packets;
        int bucket;
        std::uint8_t code;
    };
    const std::vector<Case> cases{
        {"cube", meshCube(50), placedSlot(0, 0, 500), 2, 112, 0x34},
        // x mirrored: the faces that wind backwards on screen are the outside ones, so the near side stays.
        {"mirrored cube", meshCube(50), placedSlot(0, 0, 500, {-4096, 4096, 4096}), 2, 112, 0x34},
        {"flat translucent facing", flat, placedSlot(0, 0, 500), 2, 125, 0x36},
        // Flat and translucent: drawn from behind as well.
        {"flat translucent turned", flat, placedSlot(0, 0, 500, {-4096, 4096, -4096}), 2, 125, 0x36},
        {"flat opaque facing", flatOpaque, placedSlot(0, 0, 500), 2, 125, 0x34},
        {"flat opaque turned away", backwards, placedSlot(0, 0, 500), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginFrame();
        ModelFrame frame;
        draw(frame, c.model, c.slot);
        const std::vector<DumpedPacket> drawn = frame.drawn();
        ASSERT_EQ(drawn.size(), c.packets) << frame.dump();
        for (const DumpedPacket& packet : drawn) {
            EXPECT_EQ(packet.bucket, c.bucket) << packet.line;
            EXPECT_EQ(packet.code, c.code) << packet.line;
        }
        EXPECT_EQ(frame.stats.rejected, c.model.faces.size() - c.packets);
    }
}

TEST_F(ObjectModelDrawing, UnlitKindsKeepTheirColourWhileDepthCuedKindsFadeTowardTheFarColour) {
    // Fog from depth 0 on: every vertex of a face at depth 500 takes a part of the far colour.
    depthCueParameters.fogWord = 0 | (2u << 16);
    setFarColour(0, 0, 255);
    const std::int32_t factor = depthCueFactor(500.0);
    ASSERT_GT(factor, 0);
    ASSERT_LT(factor, 4096);
    game::GmdModel flat;
    flat.vertices = {{-50, -50, 0}, {50, -50, 0}, {-50, 50, 0}};
    flat.normals = {{0, 0, 0}};
    flat.faces = {meshFace(0, 1, 2)};
    boundMesh(flat);

    std::vector<std::string> lines;
    for (const std::uint8_t kind : {0, 1, 4, 5, 6, 7}) {
        SCOPED_TRACE(int(kind));
        beginFrame();
        ModelFrame frame;
        draw(frame, flat, placedSlot(0, 0, 500), kind);
        const std::vector<DumpedPacket> drawn = frame.drawn();
        ASSERT_EQ(drawn.size(), 1u) << frame.dump();
        const bool cued = kind == 0 || kind == 4 || kind == 6;
        for (const auto& v : drawn[0].vertices) {
            if (cued) {
                EXPECT_GT(v.colour[2], 128) << drawn[0].line;
                EXPECT_LT(v.colour[0], 128) << drawn[0].line;
            } else {
                EXPECT_EQ(v.colour, (std::array<std::uint8_t, 3>{128, 128, 128})) << drawn[0].line;
            }
        }
        lines.push_back(drawn[0].line);
    }
    EXPECT_EQ(lines[5], lines[1]) << "light kind 7 draws as kind 1";

    // The scanner's translucent draw turns the cue off, even for plain meshes.
    beginFrame();
    ModelFrame translucent;
    draw(translucent, flat, placedSlot(0, 0, 500), 0, 0, true);
    const std::vector<DumpedPacket> drawn = translucent.drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].code, 0x36);
    EXPECT_EQ(drawn[0].vertices[0].colour, (std::array<std::uint8_t, 3>{128, 128, 128}));
}

TEST_F(ObjectModelDrawing, AFullyFoggedTranslucentFaceIsDroppedRatherThanDrawnInTheFogColour) {
    depthCueParameters.fogWord = 0 | (8u << 16);
    ASSERT_EQ(depthCueFactor(500.0), 4096);
    game::GmdModel flat;
    flat.vertices = {{-50, -50, 0}, {50, -50, 0}, {-50, 50, 0}};
    flat.normals = {{0, 0, 0}};
    flat.faces = {meshFace(0, 1, 2, true)};
    boundMesh(flat);
    ModelFrame frame;
    draw(frame, flat, placedSlot(0, 0, 500));
    EXPECT_TRUE(frame.drawn().empty()) << frame.dump();
    EXPECT_EQ(frame.stats.rejected, 1u);

    // Opaque, the same face is drawn wholly in the far colour.
    flat.faces[0].flag = false;
    beginFrame();
    ModelFrame opaque;
    draw(opaque, flat, placedSlot(0, 0, 500));
    EXPECT_EQ(opaque.drawn().size(), 1u) << opaque.dump();
}

TEST_F(ObjectModelDrawing, ALampDrawsItsOpaqueFacesCuedAndItsGlowFacesFadedWithDistance) {
    depthCueParameters.fogWord = 0 | (1u << 16);
    setFarColour(0, 0, 0);
    // An opaque face and a translucent (glowing) face side by side.
    game::GmdModel lamp;
    lamp.vertices = {{-60, -20, 0}, {-20, -20, 0}, {-60, 20, 0}, {20, -20, 0}, {60, -20, 0}, {20, 20, 0}};
    lamp.normals = {{0, 0, 0}};
    lamp.faces = {meshFace(0, 1, 2), meshFace(3, 4, 5, true)};
    lamp.boundsMin = {-60, -20, -10};
    lamp.boundsMax = {60, 20, 10};

    std::vector<int> glowRed;
    for (const std::int32_t z : {200, 1600, 2400, 6000}) {
        SCOPED_TRACE(z);
        beginFrame();
        ModelFrame frame;
        draw(frame, lamp, placedSlot(0, 0, z), 3, 0, false, {200, 200, 200});
        const std::vector<DumpedPacket> drawn = frame.drawn();
        ASSERT_EQ(drawn.size(), 2u) << frame.dump();
        const auto glow = std::find_if(drawn.begin(), drawn.end(),
                                       [](const DumpedPacket& p) { return p.semiTransparent(); });
        ASSERT_NE(glow, drawn.end()) << frame.dump();
        const double fade = smoothFade(depthCueFactor(z));
        for (const auto& v : glow->vertices) {
            EXPECT_EQ(v.colour[0], static_cast<int>(std::lround(200 * fade))) << glow->line;
        }
        glowRed.push_back(glow->vertices[0].colour[0]);
    }
    EXPECT_EQ(glowRed.front(), 200);
    EXPECT_GT(glowRed[1], glowRed[2]);
    EXPECT_EQ(glowRed.back(), 0);
}

TEST_F(ObjectModelDrawing, AGlowLightsFacesStandFacingTheCameraWhicheverWayTheModelTurns) {
    // A glow light whose only face lies in the plane x = 0, edge-on to the camera: turned toward the camera
    // it shows its full width along the model's wider axis (z).
    game::GmdModel glit;
    glit.vertices = {{0, -40, -40}, {0, -40, 40}, {0, 40, -40}};
    glit.normals = {{0, 0, 0}};
    glit.faces = {meshFace(0, 1, 2)};
    boundMesh(glit);
    ModelFrame frame;
    draw(frame, glit, placedSlot(0, 0, 400), 2);
    std::vector<DumpedPacket> drawn = frame.drawn();
    if (drawn.empty()) { // the face may wind either way once turned: look from the model's other side
        beginFrame();
        std::swap(glit.faces[0].vertexIndices[1], glit.faces[0].vertexIndices[2]);
        ModelFrame other;
        draw(other, glit, placedSlot(0, 0, 400), 2);
        drawn = other.drawn();
    }
    ASSERT_EQ(drawn.size(), 1u);
    float low = 1e9f, high = -1e9f;
    for (const auto& v : drawn[0].vertices) {
        low = std::min(low, v.x);
        high = std::max(high, v.x);
    }
    EXPECT_NEAR(high - low, 320.0 * 80 / 400, 1.0) << drawn[0].line;

    // Plain (kind 0), the same face is seen edge-on and nothing of it reaches the table.
    beginFrame();
    ModelFrame plain;
    draw(plain, glit, placedSlot(0, 0, 400), 0);
    EXPECT_TRUE(plain.drawn().empty()) << plain.dump();
}

TEST_F(ObjectModelDrawing, HiddenFacesAndFireWithoutFacesDrawNothingAndNearFacesAreClipped) {
    game::GmdModel fire = meshCube(50);
    for (game::GmdFace& face : fire.faces) {
        face.drawKind = 0;
    }
    ModelFrame hidden;
    draw(hidden, fire, placedSlot(0, 0, 500), 5);
    EXPECT_TRUE(hidden.drawn().empty());
    EXPECT_EQ(hidden.stats.rejected, 0u) << "hidden faces are skipped, not rejected";
    EXPECT_TRUE(hidden.store->flameSprites.empty());

    // A fire whose faces are drawn: until flame volumes exist, its faces are drawn as they are.
    beginFrame();
    ModelFrame burning;
    draw(burning, meshCube(50), placedSlot(0, 0, 500), 5);
    EXPECT_EQ(burning.drawn().size(), 2u) << burning.dump();

    // A face reaching in front of the near plane goes through the near-plane path in pieces; one wholly in
    // front of it is rejected.
    game::GmdModel floor;
    floor.vertices = {{-50, 40, 10},  {50, 40, 10},   {-50, 40, 300},
                      {50, 40, -300}, {-50, 40, -10}, {50, 40, -20}};
    floor.normals = {{0, 0, 0}};
    floor.faces = {meshFace(0, 2, 1), meshFace(0, 2, 1, true), meshFace(3, 4, 5)};
    floor.faces[0].drawKind = 1;
    boundMesh(floor);
    beginFrame();
    ModelFrame near;
    draw(near, floor, placedSlot(0, 0, 0));
    const std::vector<DumpedPacket> drawn = near.drawn();
    EXPECT_GE(drawn.size(), 2u) << near.dump();
    for (const DumpedPacket& packet : drawn) {
        EXPECT_EQ(packet.kind, "GT3") << packet.line;
    }
    EXPECT_TRUE(
        std::any_of(drawn.begin(), drawn.end(), [](const DumpedPacket& p) { return p.code == 0x36; }));
    EXPECT_EQ(near.stats.rejected, 1u) << near.dump();
}

TEST_F(ObjectModelDrawing, AHeldWeaponIsDrawnAtItsPlacementInTheActorsAmbientColour) {
    const game::GmdModel weapon = meshCube(20);
    game::MissionObjectSlot actor = placedSlot(900, 0, 900);
    actor.scale = {64 * 16, 32 * 16, 16 * 16};
    actor.scaleByte = 1;
    const HeldWeaponPose pose{&weapon, placedSlot(0, 0, 300).pose, true};
    ModelFrame frame;
    drawObjectModelDefaultPose(pose, actor, kStraightCamera, camera_, frame.span(), *frame.store, frame.stats,
                               false);
    const std::vector<DumpedPacket> drawn = frame.drawn();
    ASSERT_EQ(drawn.size(), 2u) << frame.dump();
    EXPECT_EQ(drawn[0].bucket, 280 / 4);
    EXPECT_EQ(drawn[0].vertices[0].colour, objectAmbientColour(actor));

    ModelFrame absent;
    drawObjectModelDefaultPose({&weapon, pose.placement, false}, actor, kStraightCamera, camera_,
                               absent.span(), *absent.store, absent.stats, false);
    EXPECT_TRUE(absent.drawn().empty());
}

TEST_F(ObjectModelDrawing, GlowAndFlameBoundsCoverTheirFacesOnly) {
    game::GmdModel lamp;
    lamp.vertices = {{-100, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 300}};
    lamp.faces = {meshFace(0, 1, 2, true), meshFace(0, 1, 3)};
    boundMesh(lamp);
    const ObjectGlowBounds glow =
        collectFireGlowPoints(lamp, placedSlot(0, 0, 500), ObjectLightKind::Lamp, kStraightCamera);
    ASSERT_TRUE(glow.valid);
    EXPECT_EQ(glow.centre, (math::PrecisePoint{0, 50, 500})); // the opaque face's far vertex takes no part
    EXPECT_EQ(glow.halfExtents, (math::PrecisePoint{100, 50, 30})); // depth at least 0.3 of the largest
    EXPECT_FALSE(
        collectFireGlowPoints(lamp, placedSlot(0, 0, 500), ObjectLightKind::None, kStraightCamera).valid);

    const FlameSpriteBounds flame =
        collectFlameSpritePoints(lamp, placedSlot(0, 0, 500), ObjectLightKind::Smoke);
    ASSERT_TRUE(flame.valid);
    EXPECT_EQ(flame.centre, (math::PrecisePoint{0, 50, 650}));
    EXPECT_EQ(flame.halfExtents, (math::PrecisePoint{100, 50, 150}));
    EXPECT_FALSE(collectFlameSpritePoints(lamp, placedSlot(0, 0, 500), ObjectLightKind::Lamp).valid);
    for (game::GmdFace& face : lamp.faces) {
        face.drawKind = 0;
    }
    EXPECT_FALSE(collectFlameSpritePoints(lamp, placedSlot(0, 0, 500), ObjectLightKind::Fire).valid);
}

} // namespace
} // namespace cx::platform::test
