#include "render/models/skinned/attachment_points.h"

#include "core/thread_id.h"
#include "game/session/gameplay_session.h"
#include "render/world/snapshot/render_snapshot.h"
#include "skinned_model_fixture.h"
#include "support/bridge/test_frames.h"
#include "support/session/synthetic_mission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cx::platform::test {
namespace {

using math::GteMatrix;
using math::PrecisePoint;

// A root with a hand hanging 100 below it (y grows downwards) and, for the name rules, more parts: "Right"
// (a shorter prefix of the hand's request), two parts beginning "Head" and a "Chest". Each part owns a
// vertex pair across its origin.
game::HmdModel namedSkeleton() {
    game::HmdModel model;
    // Inverse rest transforms: a part resting at (0, -100, 0) stands at (0, 100, 0) under its parent.
    model.parts = {part("Root", -1),          part("Right", 0, {0, -100, 0}), part("RightHandle", 0, {0, -100, 0}),
                   part("HeadTop", 0, {0, 50, 0}), part("Head", 0, {0, 40, 0}),  part("Chest", 0, {0, 20, 0})};
    for (std::uint16_t p = 0; p < model.parts.size(); ++p) {
        addVertex(model, p, {-10, -6, 0});
        addVertex(model, p, {10, 6, 4});
    }
    model.faces = {face(0, 1, 0)}; // the root's pair alone is used: no lift beyond y = 6
    return model;
}

class AttachmentPoints : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        package_ = std::make_unique<game::MissionPackage>(cx::test::SyntheticMission().package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
    }
    static void TearDownTestSuite() {
        session_.reset();
        package_.reset();
    }
    static std::unique_ptr<game::MissionPackage> package_;
    static std::unique_ptr<game::GameplaySession> session_;
};
std::unique_ptr<game::MissionPackage> AttachmentPoints::package_;
std::unique_ptr<game::GameplaySession> AttachmentPoints::session_;

TEST_F(AttachmentPoints, NodesAreFoundByPrefixFirstInPartOrder) {
    const game::HmdModel model = namedSkeleton();
    EXPECT_EQ(findModelNode(model, "RightHan"), 2u) << "\"Right\" is shorter than the request";
    EXPECT_EQ(findModelNode(model, "Head"), 3u) << "the first part beginning \"Head\"";
    EXPECT_EQ(findModelNode(model, "Chest"), 5u);
    EXPECT_EQ(findModelNode(model, "Neck"), std::nullopt);
}

TEST_F(AttachmentPoints, TheNodeTransformComesFromThePoseBlockOrThePlacedNodeAndSaturates) {
    const game::HmdModel model = namedSkeleton();
    HmdPoseWorkspace workspace;
    game::MissionObjectSlot slot;
    slot.pose = placementAt(1000, 0, 2000);

    // Computed: the hand's node stands 100 below the root, lifted by the used vertices' lowest y (6).
    const std::optional<GteMatrix> hand = findModelNodeTransform(model, slot, nullptr, workspace, "RightHan", nullptr);
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand->m[0][0], 4096);
    EXPECT_EQ(hand->m[1][1], 4096);
    EXPECT_EQ(hand->t[0], 1000);
    EXPECT_EQ(hand->t[1], -(100 - 6)) << "y is stored negated";
    EXPECT_EQ(hand->t[2], 2000);
    // The muzzle of a weapon slot past the table: 64 along the hand's own y axis.
    const std::optional<PrecisePoint> muzzle = computeRightHandMuzzlePoint(*session_, model, slot, nullptr, 26);
    ASSERT_TRUE(muzzle);
    EXPECT_EQ(*muzzle, (PrecisePoint{1000, 94 + 64, 2000}));

    // With the slot's noGroundOffset flag nothing is lifted.
    slot.partPoses.withoutPartPoses = 1;
    EXPECT_EQ(findModelNodeTransform(model, slot, nullptr, workspace, "RightHan", nullptr)->t[1], -100);
    slot.partPoses.withoutPartPoses = 0;

    // A placement eight times the unit and far out: the terms and the translation saturate.
    slot.pose.m[0][0] = slot.pose.m[1][1] = slot.pose.m[2][2] = 32767;
    slot.pose.t[0] = std::numeric_limits<std::int32_t>::max() - 10;
    slot.pose.t[1] = std::numeric_limits<std::int32_t>::min() + 10;
    const std::optional<GteMatrix> far = findModelNodeTransform(model, slot, nullptr, workspace, "RightHan", nullptr);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->m[0][0], 32767);
    EXPECT_EQ(far->t[0], std::numeric_limits<std::int32_t>::max() - 10);
    EXPECT_EQ(far->t[1], std::numeric_limits<std::int32_t>::min()) << "the hand 8 x 94 further down";

    // A pose block covering every part gives the node's own matrix, unchanged.
    slot.partPoses.partCount = static_cast<std::uint8_t>(model.parts.size());
    slot.partPoses.parts[2] = blockPose(7, 8, 9);
    slot.partPoses.parts[2].rotation[1] = 123;
    const std::optional<GteMatrix> block = findModelNodeTransform(model, slot, nullptr, workspace, "RightHan", nullptr);
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, poseBlockMatrix(slot.partPoses.parts[2]));
    EXPECT_EQ(findModelNodeTransform(model, slot, nullptr, workspace, "Tail", nullptr), std::nullopt);
}

TEST_F(AttachmentPoints, NodeCentresAreTheBoxesOfTheirVertices) {
    const game::HmdModel model = namedSkeleton();
    HmdPoseWorkspace workspace;
    game::MissionObjectSlot slot;
    slot.pose = placementAt(1000, 0, 2000);
    // "Head" is the first of the two: HeadTop, resting at (0, 50, 0), stands at y -50; its box is centred on
    // (0, 0, 2) around it, lifted by 6.
    const std::optional<PrecisePoint> head = findModelNodeCentre(model, slot, nullptr, workspace, "Head");
    ASSERT_TRUE(head);
    EXPECT_EQ(*head, (PrecisePoint{1000, -50 - 6, 2002}));
    // Under a pose block each vertex is carried by its node's matrix alone.
    slot.partPoses.partCount = 15;
    slot.partPoses.parts[5] = blockPose(300, 0, 0);
    EXPECT_EQ(findModelNodeCentre(model, slot, nullptr, workspace, "Chest"), (PrecisePoint{300, 0, 2}));
    // A node without vertices has no centre.
    game::HmdModel bare = model;
    bare.parts.push_back(part("Tail", 0));
    EXPECT_EQ(findModelNodeCentre(bare, slot, nullptr, workspace, "Tail"), std::nullopt);
}

TEST_F(AttachmentPoints, AShooterIdWithBitFifteenIsNeverThePlayerAndUnknownIdsHaveNoMuzzle) {
    RenderSnapshot snapshot;
    snapshot.playerObjectId = 5;
    snapshot.objects.assign(session_->objectSlots().begin(), session_->objectSlots().end());
    const game::ActorAnimationCatalog catalogue;
    // 0x8005 has the player's low bits but bit 15: it is looked up as an object, and no object has that id.
    EXPECT_EQ(findShooterMuzzlePoint(*session_, catalogue, &snapshot, 0x8005, 26), std::nullopt);
    EXPECT_EQ(findShooterMuzzlePoint(*session_, catalogue, &snapshot, 4000, 26), std::nullopt);
    EXPECT_EQ(findObjectPlacementPoint(*session_, &snapshot, 4000), std::nullopt);
}

TEST_F(AttachmentPoints, TheDefaultPlayerSlotStandsAtTheSnapshotsPositionFacingItsHeading) {
    RenderSnapshot snapshot;
    snapshot.playerPosition = {100, -20, 300};
    snapshot.playerHeading = 1024; // a quarter turn: +z turns to +x
    const game::MissionObjectSlot slot = playerPoseFromSnapshot(snapshot);
    EXPECT_EQ(slot.modelIndex, 0);
    EXPECT_EQ(slot.partPoses.partCount, 0);
    EXPECT_EQ(math::transformPoint(0, 0, 0, slot.pose), (PrecisePoint{100, -20, 300}));
    const PrecisePoint ahead = math::transformPoint(0, 0, 100, slot.pose);
    EXPECT_NEAR(ahead.x, 200, 1e-9);
    EXPECT_NEAR(ahead.z, 300, 1e-9);
    snapshot.playerObject = game::MissionObjectSlot{};
    snapshot.playerObject->modelIndex = 3;
    EXPECT_EQ(playerPoseFromSnapshot(snapshot).modelIndex, 3);
}

// A frame like the bridge's current one whose guest object `id` marks `marks` (count byte `count`).
std::shared_ptr<const game::LegacyPresentationFrame> publishMarks(game::LegacyNativeMissionBridge& bridge,
                                                                  std::size_t id, std::vector<std::uint16_t> marks,
                                                                  std::uint8_t count, bool present = true,
                                                                  std::int32_t ownIndex = -1) {
    const game::LegacyNativeMissionBridge::FramePointer current = bridge.publishedFrame.load();
    game::LegacyMissionSnapshot snapshot = current->snapshot->snapshot;
    game::LegacyActorRecord& record = snapshot.actors.at(id);
    std::copy_n(marks.begin(), std::min(marks.size(), record.vertexMarks.size()), record.vertexMarks.begin());
    record.vertexMarkCount = count;
    record.present = present;
    record.index = ownIndex < 0 ? static_cast<std::int32_t>(id) : ownIndex;
    return cx::test::publishTestFrame(bridge, snapshot, current->status->status);
}

TEST_F(AttachmentPoints, GuestMarksAreAtMostTenDistinctVerticesOfTheModelOfTheObjectsOwnRecord) {
    game::HmdModel model;
    model.parts = {part("Root", -1)};
    for (std::int16_t i = 0; i < 8; ++i) {
        addVertex(model, 0, {i, 0, 0});
    }
    game::LegacyNativeMissionBridge& bridge = session_->bridge();
    const std::size_t id = 1;
    ASSERT_GT(bridge.publishedFrame.load()->snapshot->snapshot.actors.size(), id);

    // A count of 12 over a ten-entry list: duplicates and indices past the model's 8 vertices are skipped.
    publishMarks(bridge, id, {3, 3, 9, 0, 7, 200, 0, 5, 1, 2}, 12);
    GuestVertexMarks marks = collectGuestVertexMarks(*session_, id, model);
    EXPECT_EQ(marks.count, 6);
    EXPECT_EQ(std::vector<std::uint16_t>(marks.vertices.begin(), marks.vertices.begin() + marks.count),
              (std::vector<std::uint16_t>{3, 0, 7, 5, 1, 2}));

    // Ten distinct marks of a large model all count; nothing beyond ten.
    game::HmdModel large = model;
    for (std::int16_t i = 0; i < 300; ++i) {
        addVertex(large, 0, {i, 1, 0});
    }
    publishMarks(bridge, id, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 10);
    EXPECT_EQ(collectGuestVertexMarks(*session_, id, large).count, 10);

    // Nothing for a flat-shaded model, an id with bit 15, a record not present or not its own, or no record.
    game::HmdModel flat = large;
    flat.identifier = 1;
    EXPECT_EQ(collectGuestVertexMarks(*session_, id, flat).count, 0);
    EXPECT_EQ(collectGuestVertexMarks(*session_, static_cast<std::uint16_t>(id | 0x8000), large).count, 0);
    EXPECT_EQ(collectGuestVertexMarks(*session_, 4000, large).count, 0);
    publishMarks(bridge, id, {10, 11}, 2, false);
    EXPECT_EQ(collectGuestVertexMarks(*session_, id, large).count, 0);
    publishMarks(bridge, id, {10, 11}, 2, true, 0);
    EXPECT_EQ(collectGuestVertexMarks(*session_, id, large).count, 0);
}

// The launching thread reads the held frame while its step runs; every other thread reads the published one,
// which a worker replaces meanwhile. Each reader sees the marks of one whole frame, never a mixture, and the
// frame it read stays alive while it reads.
TEST(GuestVertexMarksThreads, TheLaunchingThreadReadsTheHeldFrameWhileOthersReadThePublishedOne) {
    const game::MissionPackage package = cx::test::SyntheticMission().package();
    game::GameplaySession session(package, false);
    game::LegacyNativeMissionBridge& bridge = session.bridge();
    game::HmdModel model;
    model.parts = {part("Root", -1)};
    for (std::int16_t i = 0; i < 64; ++i) {
        addVertex(model, 0, {i, 0, 0});
    }
    const std::size_t id = 1;
    const auto held = publishMarks(bridge, id, {1, 2, 3}, 3);
    bridge.heldFrame.store(held);
    bridge.launchingThreadId = core::currentThreadId();
    bridge.heldFrameActive = true;
    // Built here, published by the worker: each frame marks k, k + 1 for its own k.
    std::vector<std::shared_ptr<const game::LegacyPresentationFrame>> frames;
    for (std::uint16_t k = 10; k < 40; k += 2) {
        frames.push_back(publishMarks(bridge, id, {k, static_cast<std::uint16_t>(k + 1)}, 2));
    }
    bridge.publishedFrame.store(frames.front());

    std::atomic<bool> publishing{true};
    std::thread worker([&] {
        for (int round = 0; round < 200; ++round) {
            bridge.publishedFrame.store(frames[static_cast<std::size_t>(round) % frames.size()]);
        }
        publishing = false;
    });
    std::atomic<int> mixed{0};
    std::atomic<int> heldSeen{0};
    std::thread reader([&] {
        do {
            const GuestVertexMarks marks = collectGuestVertexMarks(session, id, model);
            if (marks.count != 2 || marks.vertices[1] != marks.vertices[0] + 1 || marks.vertices[0] < 10) {
                ++mixed;
            }
        } while (publishing);
    });
    for (int i = 0; i < 200; ++i) {
        const GuestVertexMarks marks = collectGuestVertexMarks(session, id, model);
        if (marks.count == 3 && marks.vertices[0] == 1 && marks.vertices[2] == 3) {
            ++heldSeen;
        }
    }
    worker.join();
    reader.join();
    bridge.heldFrameActive = false;
    EXPECT_EQ(heldSeen, 200);
    EXPECT_EQ(mixed, 0);
    // Once the step is collected the launching thread reads the published frame too.
    EXPECT_EQ(collectGuestVertexMarks(session, id, model).count, 2);
}

} // namespace
} // namespace cx::platform::test
