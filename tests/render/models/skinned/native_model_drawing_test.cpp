// The program's own model drawing: the skinned actors and the points on posed bodies through the skinned
// drawing and its one workspace, every operation not built yet as the stand-in answers it (the meshes are
// read in the mesh tests).

#include "formats/gmd_model.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "render/models/native/native_model_drawing.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/submit_fixture.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"
#include "skinned_model_fixture.h"
#include "support/render/ordering_table_dump.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::platform::test {
namespace {

using math::PrecisePoint;

class NativeModelDrawing : public SubmitTest {
protected:
    void SetUp() override {
        SubmitTest::SetUp();
        gHasGuestFrame = 1;
        Hal_ClearOrderingTableReverse(table_.data());
        store_.objectTriangles.reserve(64);
        store_.objectTriangles.lock();
        stats_ = WorldFrameStats{.enabled = true};
        drawing_->frameBegun(1);
        // An arm hanging 100 below its root, one triangle facing the camera on each.
        model_.parts = {part("Root", -1), part("RightHand", 0, {0, -100, 0})};
        for (std::uint16_t p = 0; p < 2; ++p) {
            addVertex(model_, p, {0, 0, 0});
            addVertex(model_, p, {40, 0, 0});
            addVertex(model_, p, {0, 40, 0});
            model_.faces.push_back(face(static_cast<std::uint16_t>(3 * p),
                                        static_cast<std::uint16_t>(3 * p + 1),
                                        static_cast<std::uint16_t>(3 * p + 2)));
        }
        slot_.pose = placementAt(0, 0, 400);
    }
    void TearDown() override {
        gHasGuestFrame = 0;
        SubmitTest::TearDown();
    }

    std::unique_ptr<ModelDrawing> drawing_ = makeModelDrawing(0);
    std::array<PacketTag, kOrderingTableEntries> table_{};
    WorldPacketStore store_;
    WorldFrameStats stats_;
    game::HmdModel model_;
    game::MissionObjectSlot slot_;
};

TEST_F(NativeModelDrawing, SkinsPosesAndDrawsActorsThroughOneWorkspaceItOwns) {
    std::vector<PrecisePoint> vertices;
    std::vector<PrecisePoint> normals;
    const HmdPoseWorkspace* computed = drawing_->skinHmdModel(model_, slot_, nullptr, vertices, &normals);
    ASSERT_NE(computed, nullptr) << "no pose block: the node matrices were computed";
    ASSERT_EQ(vertices.size(), 6u);
    // Lifted by the lowest used vertex (the hand's, at 140), placed at depth 400.
    EXPECT_EQ(vertices[3], (PrecisePoint{0, -40, 400}));
    const std::optional<math::GteMatrix> hand =
        drawing_->findModelNodeTransform(model_, slot_, nullptr, "RightHan", computed);
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand->t[1], 40) << "the hand's origin 40 above the ground, y stored negated";

    drawing_->drawSkinnedActorModel(model_, slot_, nullptr, 0, camera_, table_, store_, stats_, 0x01808080,
                                    vertices, normals, false, nullptr);
    const auto packets = cx::test::walkOrderingTable(table_.data());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].kind, "GT3") << "textured triangles, not the stand-in's boxes";

    // With a covering pose block the slot's matrices pose the model and no workspace comes back.
    slot_.partPoses.partCount = 2;
    slot_.partPoses.parts[0] = blockPose(0, 0, 300);
    slot_.partPoses.parts[1] = blockPose(10, 0, 300);
    EXPECT_EQ(drawing_->skinHmdModel(model_, slot_, nullptr, vertices, nullptr), nullptr);
    EXPECT_EQ(vertices[3], (PrecisePoint{10, 0, 300}));
}

TEST_F(NativeModelDrawing, OperationsNotBuiltYetAnswerAsTheStandInDoes) {
    EXPECT_TRUE(drawing_->glassShards().empty()) << "no pane has shattered yet";
    RenderSnapshot snapshot;
    snapshot.playerPosition = {5, 0, 7};
    EXPECT_EQ(math::transformPoint(0, 0, 0, drawing_->playerPoseFromSnapshot(snapshot).pose),
              (PrecisePoint{5, 0, 7}))
        << "the default player slot at the snapshot's position";
}

} // namespace
} // namespace cx::platform::test
