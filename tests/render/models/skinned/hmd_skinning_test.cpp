#include "render/models/skinned/hmd_skinning.h"

#include "core/error.h"
#include "skinned_model_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using math::PrecisePoint;

void expectNear(const PrecisePoint& actual, const PrecisePoint& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

PrecisePoint apply(const HmdNodeMatrix& n, PrecisePoint v) {
    return {n.r[0] * v.x + n.r[1] * v.y + n.r[2] * v.z + n.t[0], n.r[3] * v.x + n.r[4] * v.y + n.r[5] * v.z + n.t[1],
            n.r[6] * v.x + n.r[7] * v.y + n.r[8] * v.z + n.t[2]};
}

// A chain listed child first: part 0 the hand (child of 1), part 1 the arm (child of 2), part 2 the root.
// The root turns a quarter about y and moves 10 along x, the arm moves 5 along y, the hand turns a quarter
// about x and moves 3 along z, so every node's matrix follows by hand.
TEST(HmdSkinning, NodeMatricesOfAChildFirstChainComposeParentByParent) {
    game::HmdModel model;
    model.parts = {part("Hand", 1), part("Arm", 2), part("Root", -1)};
    const std::uint16_t v = addVertex(model, 0, {0, 2, 0});
    model.faces = {face(v, v, v)};
    const game::HmdAnimationFrame frame =
        frameOf(0b111, {{{1024, 0, 0}, {0, 0, 3}}, {{0, 0, 0}, {0, 5, 0}}, {{0, 1024, 0}, {10, 0, 0}}});
    HmdPoseFrames pose;
    pose.lower = &frame;
    HmdPoseWorkspace workspace;
    std::vector<PrecisePoint> modelSpace;
    computeHmdNodeMatrices(model, &pose, workspace, &modelSpace);
    ASSERT_EQ(workspace.nodeMatrices.size(), 3u);

    const HmdNodeMatrix& root = workspace.nodeMatrices[2];
    // A quarter turn about y takes x to -z and z to x.
    expectNear(apply(root, {1, 0, 0}), {10, 0, -1}, "root x axis");
    expectNear(apply(root, {0, 0, 1}), {11, 0, 0}, "root z axis");
    expectNear(apply(workspace.nodeMatrices[1], {0, 0, 0}), {10, 5, 0}, "arm origin");
    const HmdNodeMatrix& hand = workspace.nodeMatrices[0];
    expectNear(apply(hand, {0, 0, 0}), {13, 5, 0}, "hand origin: its 3 along z turned to x");
    // The hand's y turns to z about x, then to x about y.
    expectNear(apply(hand, {0, 2, 0}), {15, 5, 0}, "hand y axis");
    expectNear(apply(hand, {0, 0, 1}), {13, 4, 0}, "hand z axis");
    ASSERT_EQ(modelSpace.size(), 1u);
    expectNear(modelSpace[0], {15, 5, 0}, "the vertex in model space");
    EXPECT_DOUBLE_EQ(workspace.groundOffset, 5.0);
    EXPECT_EQ(workspace.resolvedParts, (std::vector<std::uint8_t>{1, 1, 1}));
}

// Each row: what the model, the slot and the pose are, and what skinning must answer.
TEST(HmdSkinning, EdgeCasesOfThePoseSourcesTheHierarchyTheLiftAndTheNormals) {
    struct Case {
        std::string name;
        std::size_t parts = 1;
        std::uint8_t poseMatrices = 0;
        bool noGroundOffset = false;
        bool withFaces = true;
        bool cycle = false;
        std::array<std::int16_t, 3> normal{0, 0, -4096};
        bool poseBlockUsed = false;
        bool lifted = true;
        bool throws = false;
        bool zeroNormal = false;
    };
    const std::vector<Case> cases{
        {.name = "15 parts, 15 pose matrices: the pose block", .parts = 15, .poseMatrices = 15,
         .poseBlockUsed = true},
        {.name = "15 parts, 14 pose matrices: computed", .parts = 15, .poseMatrices = 14},
        {.name = "16 parts, 15 pose matrices: computed", .parts = 16, .poseMatrices = 15},
        {.name = "no triangle: no lift", .parts = 2, .withFaces = false, .lifted = false},
        {.name = "noGroundOffset: no lift", .parts = 2, .noGroundOffset = true, .lifted = false},
        {.name = "a cycle", .parts = 3, .cycle = true, .throws = true},
        {.name = "a zero normal", .parts = 1, .normal = {0, 0, 0}, .zeroNormal = true},
        {.name = "a zero normal from the pose block", .parts = 1, .poseMatrices = 1, .normal = {0, 0, 0},
         .poseBlockUsed = true, .zeroNormal = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game::HmdModel model;
        for (std::size_t i = 0; i < c.parts; ++i) {
            // Part i hangs from i - 1 and sits 10 below it; in a cycle part 0 hangs from the last.
            const auto parent = static_cast<std::int16_t>(i == 0 ? (c.cycle ? c.parts - 1 : -1) : i - 1);
            model.parts.push_back(part("P" + std::to_string(i), parent, {0, i == 0 ? std::int16_t{0} : std::int16_t{-10}, 0}));
            addVertex(model, static_cast<std::uint16_t>(i), {1, 7, 0}, c.normal);
        }
        if (c.withFaces) {
            model.faces = {face(0, 0, 0)};
        }
        game::MissionObjectSlot slot;
        slot.pose = placementAt(100, 20, 300);
        slot.partPoses.partCount = c.poseMatrices;
        slot.partPoses.withoutPartPoses = c.noGroundOffset ? 1 : 0;
        for (std::size_t i = 0; i < c.poseMatrices; ++i) {
            slot.partPoses.parts[i] = blockPose(1000 + static_cast<std::int32_t>(i), 0, 0);
        }
        // A pose that keys nothing: the parts stand at their inverse rest transforms.
        const game::HmdAnimationFrame frame = frameOf(0, {});
        HmdPoseFrames pose;
        pose.lower = &frame;
        HmdPoseWorkspace workspace;
        std::vector<PrecisePoint> vertices{{9, 9, 9}};
        std::vector<PrecisePoint> normals;
        if (c.throws) {
            try {
                skinHmdModel(model, slot, &pose, workspace, vertices, &normals);
                ADD_FAILURE() << "no error";
            } catch (const core::Error& error) {
                EXPECT_EQ(error.kind(), core::ErrorKind::InvalidData);
                EXPECT_STREQ(error.what(), "Unresolvable HMD hierarchy");
            }
            continue;
        }
        const HmdPoseWorkspace* computed = skinHmdModel(model, slot, &pose, workspace, vertices, &normals);
        EXPECT_EQ(computed == nullptr, c.poseBlockUsed);
        ASSERT_EQ(vertices.size(), c.parts);
        ASSERT_EQ(normals.size(), c.parts);
        if (c.poseBlockUsed) {
            // Vertex 0 moved by its pose matrix alone: the placement plays no part.
            expectNear(vertices[0], {1001, 7, 0}, "pose block");
        } else {
            // Part i's inverse rest moves it 10 down per level: vertex i sits at y = 7 + 10 i in model space.
            const double lift = c.lifted ? 7.0 : 0.0;
            EXPECT_DOUBLE_EQ(workspace.groundOffset, c.withFaces ? 7.0 : 0.0);
            for (std::size_t i = 0; i < c.parts; ++i) {
                expectNear(vertices[i], math::transformPoint(1, 7 + 10.0 * i - lift, 0, slot.pose), "vertex");
            }
        }
        if (c.zeroNormal) {
            expectNear(normals[0], {0, 0, 0}, "zero normal");
        } else {
            expectNear(normals[0], {0, 0, -1}, "unit normal");
        }
    }
}

TEST(HmdSkinning, APartTakesThePrimaryKeyThenTheSecondaryThenItsInverseRest) {
    game::HmdModel model;
    // Three roots, each with one vertex at its own origin; part 2 rests turned a quarter about y at (1, 2, 3).
    model.parts = {part("A", -1), part("B", -1), part("C", -1, {1, 2, 3}, {0, 0, 4096, 0, 4096, 0, -4096, 0, 0})};
    for (std::uint16_t i = 0; i < 3; ++i) {
        addVertex(model, i, {0, 0, 0});
    }
    // The primary frame has poses for every part but its mask names part 0 only; the secondary keys part 1.
    const game::HmdAnimationFrame primary = frameOf(0b001, {{{}, {10, 0, 0}}, {{}, {20, 0, 0}}, {{}, {30, 0, 0}}});
    const game::HmdAnimationFrame secondary = frameOf(0b010, {{{}, {40, 0, 0}}, {{}, {50, 0, 0}}, {{}, {60, 0, 0}}});
    HmdPoseFrames pose;
    pose.lower = &primary;
    pose.upper = &secondary;
    HmdPoseWorkspace workspace;
    std::vector<PrecisePoint> modelSpace;
    computeHmdNodeMatrices(model, &pose, workspace, &modelSpace);
    ASSERT_EQ(modelSpace.size(), 3u);
    expectNear(modelSpace[0], {10, 0, 0}, "primary key");
    expectNear(modelSpace[1], {50, 0, 0}, "secondary key");
    // The inverse of rest (R, T) is (R^T, -R^T T): R^T takes (1, 2, 3) to (-3, 2, 1).
    expectNear(modelSpace[2], {3, -2, -1}, "inverse rest");
    expectNear(apply(workspace.nodeMatrices[2], {1, 0, 0}), {3, -2, 0}, "inverse rest turns x to z");

    // Without any pose every part stands at its inverse rest.
    computeHmdNodeMatrices(model, nullptr, workspace, &modelSpace);
    expectNear(modelSpace[0], {0, 0, 0}, "rest");
    expectNear(modelSpace[2], {3, -2, -1}, "rest");
}

TEST(HmdSkinning, TheReferencedVertexFlagsAreKeptForTheSameModelAndRebuiltForAnother) {
    game::HmdModel model;
    model.parts = {part("Root", -1)};
    addVertex(model, 0, {0, 5, 0});
    addVertex(model, 0, {0, 9, 0});
    model.faces = {face(0, 0, 0)};
    HmdPoseWorkspace workspace;
    computeHmdNodeMatrices(model, nullptr, workspace);
    EXPECT_DOUBLE_EQ(workspace.groundOffset, 5.0);

    // The same model (same address, same vertex count) keeps its flags: a changed face list is not looked at.
    model.faces = {face(1, 1, 1)};
    computeHmdNodeMatrices(model, nullptr, workspace);
    EXPECT_DOUBLE_EQ(workspace.groundOffset, 5.0);
    EXPECT_EQ(workspace.referencedModel, &model);

    // Another model of the same vertex count at another address rebuilds them.
    const game::HmdModel other = model;
    computeHmdNodeMatrices(other, nullptr, workspace);
    EXPECT_DOUBLE_EQ(workspace.groundOffset, 9.0);
    EXPECT_EQ(workspace.referencedModel, &other);
}

} // namespace
} // namespace cx::platform::test
