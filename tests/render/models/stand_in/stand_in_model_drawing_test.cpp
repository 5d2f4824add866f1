#include "render/models/stand_in/stand_in_model_drawing.h"

#include "formats/gmd_model.h"
#include "formats/hmd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "support/render/ordering_table_dump.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>

namespace cx::platform {
namespace {

// A camera at the origin looking along +z, so a point (x, y, z) lands at (192 + 320 x / z, 120 + 320 y / z).
constexpr CameraPose kStraightCamera{.eye = {0.0, 0.0, 0.0}, .target = {0.0, 0.0, 100.0}};

math::GteMatrix placedAt(std::int32_t x, std::int32_t y, std::int32_t z) {
    // Rotation terms are fixed point with 4096 as one, so this is the identity and the model keeps
    // its size and axes.
    math::GteMatrix pose{};
    pose.m[0][0] = pose.m[1][1] = pose.m[2][2] = 4096;
    pose.t[0] = x;
    pose.t[1] = -y; // the y translation is kept negated
    pose.t[2] = z;
    return pose;
}

// Bits 0, 1 and 2 of the index pick the sign of x, y and z: with half 10, vertex 5 is (10, -10,
// 10). The model gets vertices but no faces, so the triangles the tests count come from the
// drawing itself.
game::GmdModel unitCube(std::int16_t half) {
    game::GmdModel model;
    for (int i = 0; i < 8; ++i) {
        model.vertices.push_back({static_cast<std::int16_t>((i & 1) != 0 ? half : -half),
                                  static_cast<std::int16_t>((i & 2) != 0 ? half : -half),
                                  static_cast<std::int16_t>((i & 4) != 0 ? half : -half)});
    }
    return model;
}

class StandInModelDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Hal_GetGTERegisters() = {};
        PGXP_ResetFrame();
        depthCueParameters = {};
        // The near-plane test's expected depths and rejected count rest on this distance.
        worldNearDistance = 34.0;
        camera_ = buildGteCameraMatrix(kStraightCamera);
        // The camera is registered by address, so the same camera_ object has to be passed to the
        // draws.
        registerPreciseCamera(&camera_, kStraightCamera);
        loadCameraIntoGte(camera_);
        Hal_GteSetScreenOffset(192, 120);
        Hal_GteSetProjectionDistance(320);
        Hal_ClearOrderingTableReverse(table_.data());
        stats_.enabled = true;
        // Begun once per test, so all the draws of a test fall within one frame.
        drawing_->frameBegun(1);
    }
    void TearDown() override {
        Hal_GetGTERegisters() = {};
        PGXP_ResetFrame();
    }

    // Adds to table_ and stats_ without clearing either. The cube stays in cube_, so a test can
    // draw the same model again elsewhere.
    void drawCubeAt(std::int32_t z, std::int16_t half = 10) {
        slot_.pose = placedAt(0, 0, z);
        drawing_->drawObjectModel(cube_ = unitCube(half), slot_, 0, 0, kStraightCamera, camera_, table_, store_,
                                  stats_, ModelColour{}, false);
    }

    std::unique_ptr<ModelDrawing> drawing_ = makeStandInModelDrawing();
    math::GteMatrix camera_{};
    std::array<PacketTag, kOrderingTableEntries> table_{};
    WorldPacketStore store_;
    WorldFrameStats stats_;
    game::GmdModel cube_;
    game::MissionObjectSlot slot_;
};

TEST_F(StandInModelDrawingTest, AModelInFrontIsTwelveFlatTrianglesOfItsBoxInTheAmbientColour) {
    drawCubeAt(200);
    const auto packets = test::walkOrderingTable(table_.data());
    ASSERT_EQ(packets.size(), 12u) << test::dumpOrderingTable(table_.data());
    EXPECT_EQ(stats_.submitted, 12u);
    EXPECT_EQ(stats_.rejected, 0u);
    for (const auto& packet : packets) {
        EXPECT_EQ(packet.code, 0x20) << packet.line;
        ASSERT_EQ(packet.vertices.size(), 3u) << packet.line;
        // No ambient terms: the neutral grey.
        EXPECT_EQ(packet.vertices[0].colour, (std::array<std::uint8_t, 3>{128, 128, 128})) << packet.line;
        EXPECT_NE(packet.preciseReference, kPacketNoPreciseVertex) << packet.line;
        for (const auto& vertex : packet.vertices) {
            // The box spans 190..210 in depth and +-10 across: 192 +- 320 * 10 / 190 at most.
            EXPECT_GE(vertex.x, 192.0f - 17.0f) << packet.line;
            EXPECT_LE(vertex.x, 192.0f + 17.0f) << packet.line;
            EXPECT_GE(vertex.y, 120.0f - 17.0f) << packet.line;
            EXPECT_LE(vertex.y, 120.0f + 17.0f) << packet.line;
        }
    }
    // The nearest face gives the extremes: 320 * 10 / 190 is 16.84, so the edges fall at 175.16
    // and 208.84 and are recorded without their fractions.
    EXPECT_EQ(stats_.screenMinX, 175);
    EXPECT_EQ(stats_.screenMaxX, 208);
}

TEST_F(StandInModelDrawingTest, TheNearPlaneClipsTheBoxAndABoxBehindTheEyeIsRejected) {
    // Straddling the near plane at 34 (depths 20..60): the faces reaching behind it are cut there, so no
    // drawn corner lies nearer than the plane, and the face at depth 20 is gone.
    drawCubeAt(40, 20);
    const auto packets = test::walkOrderingTable(table_.data());
    // Ten of the twelve triangles reach in front of the plane. Cutting a triangle can leave a
    // four-sided piece that takes two packets, so the count is held to a lower bound.
    EXPECT_GT(packets.size(), 8u);
    for (const auto& packet : packets) {
        for (const auto& vertex : packet.vertices) {
            ASSERT_TRUE(vertex.precise.has_value()) << packet.line;
            // Precise depth is scaled by 1/128, so the plane at 34 is 0.265625 there; the small
            // tolerance absorbs float rounding.
            EXPECT_GE(vertex.precise->depth * 128.0f, 34.0f - 1e-3f) << packet.line;
        }
    }
    EXPECT_EQ(stats_.submitted, packets.size());
    EXPECT_EQ(stats_.rejected, 2u); // the two triangles of the face wholly behind the plane

    // Without this the walk would still find the first box's packets. The new counters must be
    // enabled again, as SetUp did.
    Hal_ClearOrderingTableReverse(table_.data());
    stats_ = WorldFrameStats{.enabled = true};
    drawCubeAt(-300);
    EXPECT_TRUE(test::walkOrderingTable(table_.data()).empty());
    EXPECT_EQ(stats_.submitted, 0u);
    EXPECT_EQ(stats_.rejected, 12u);
}

TEST_F(StandInModelDrawingTest, AnActorIsTheBoxOfItsWorldVerticesInTheColourItIsGiven) {
    // The model is empty and the pose null, so the box can come from these points alone: x -5..5,
    // y -30..0, z 150..160. The third point lies inside and does not widen it.
    const std::array<math::PrecisePoint, 3> vertices{{{-5, -30, 150}, {5, 0, 160}, {0, -15, 155}}};
    game::HmdModel model;
    drawing_->drawSkinnedActorModel(model, slot_, nullptr, 0, camera_, table_, store_, stats_, 0xFF0040C0u,
                                    vertices, {}, false, nullptr);
    const auto packets = test::walkOrderingTable(table_.data());
    ASSERT_EQ(packets.size(), 12u);
    // Red is the lowest byte of the colour word, then green, then blue; the top byte 0xFF does not
    // show in the packet's colour.
    EXPECT_EQ(packets[0].vertices[0].colour, (std::array<std::uint8_t, 3>{0xC0, 0x40, 0x00}));
}

TEST_F(StandInModelDrawingTest, PacketsKeepTheirPlacesUntilTheNextFrameAndQueriesAnswerNone) {
    drawCubeAt(200);
    const auto first = test::dumpOrderingTable(table_.data());
    // Another model in the same frame leaves the first model's packets as they were.
    std::array<PacketTag, kOrderingTableEntries> other{};
    // A second table keeps the two models' packets apart, so the first table's dump can be
    // compared before and after. It would differ if the second draw reused the first one's packet
    // memory.
    Hal_ClearOrderingTableReverse(other.data());
    slot_.pose = placedAt(30, 0, 300);
    drawing_->drawObjectModel(cube_, slot_, 0, 0, kStraightCamera, camera_, other, store_, stats_, ModelColour{},
                              false);
    EXPECT_EQ(test::walkOrderingTable(other.data()).size(), 12u);
    EXPECT_EQ(test::dumpOrderingTable(table_.data()), first);

    // The remaining queries have nothing to report here: no node transform, empty lists, kind 0
    // and a default slot.
    const game::HmdModel model;
    EXPECT_FALSE(drawing_->findModelNodeTransform(model, slot_, nullptr, "RightHan", nullptr).has_value());
    EXPECT_TRUE(drawing_->glassShards().empty());
    EXPECT_TRUE(drawing_->activeFireEmitterParticles(0).empty());
    EXPECT_EQ(drawing_->muzzleFlashKind(1), 0);
    RenderSnapshot snapshot;
    EXPECT_EQ(drawing_->playerPoseFromSnapshot(snapshot), game::MissionObjectSlot{});
}

} // namespace
} // namespace cx::platform
