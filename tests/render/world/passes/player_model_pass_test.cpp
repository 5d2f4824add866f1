// The player pass: the yaw placement, the near-camera modes and their tables, translucency and near plane
// (put back after a failure), the shadow in every mode, the scoped view and the death pose, the weapon in
// hand, and the six-box figure of a player model that is not skinned, read back from its ordering table.

#include "object_passes_fixture.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "render/models/skinned/attachment_points.h"
#include "render/world/passes/player_model_pass.h"
#include "support/expect_error.h"
#include "support/render/ordering_table_dump.h"

#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using core::ErrorKind;
using cx::test::throwsError;

// Headings count 4096 to a whole turn and matrix entries are fixed point with 4096 as 1.0, so
// heading 1024 is a quarter turn with cosine 0 and sine 4096. The heading 4096 + 512 is an eighth
// of a turn after the whole turn drops out, and 0.7071 x 4096 gives 2896 for both. The sine sits
// at [0][2] and its negative at [2][0]; swapping them would turn the player the wrong way.
TEST(PlayerPlacement, YawMatrixTurnsAboutYAndNegatesY) {
    struct Case {
        math::PrecisePoint position;
        std::int32_t heading;
        std::int16_t c;
        std::int16_t s;
        std::array<std::int32_t, 3> translation;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 4096, 0, {0, 0, 0}},
        {{0, 0, 0}, 1024, 0, 4096, {0, 0, 0}},
        {{0, 0, 0}, 2048, -4096, 0, {0, 0, 0}},
        {{0, 0, 0}, 3072, 0, -4096, {0, 0, 0}},
        {{0, 0, 0}, -1024, 0, -4096, {0, 0, 0}},        // the same as 3072
        {{0, 0, 0}, 4096 + 512, 2896, 2896, {0, 0, 0}}, // whole turns drop out
        {{1.5, 2.5, -3.5}, 0, 4096, 0, {2, -3, -4}},    // rounded half away from zero, y negated
        {{100, -250, 7}, 0, 4096, 0, {100, 250, 7}},
    };
    for (const Case& c : cases) {
        const math::GteMatrix m = makeYawMatrix(c.position, c.heading);
        EXPECT_EQ(m.m[0][0], c.c) << c.heading;
        EXPECT_EQ(m.m[0][2], c.s) << c.heading;
        EXPECT_EQ(m.m[2][0], -c.s) << c.heading;
        EXPECT_EQ(m.m[2][2], c.c) << c.heading;
        EXPECT_EQ(m.m[1][1], 4096);
        EXPECT_EQ(m.m[0][1], 0);
        EXPECT_EQ(m.m[1][0], 0);
        // The halves in the seventh case pin the rounding rule: 1.5 becomes 2, 2.5 is negated and
        // becomes -3, and -3.5 becomes -4. Rounding half to even would give -2 for y, and adding a
        // half and flooring would give -2 and -3 for y and z.
        EXPECT_EQ(m.t[0], c.translation[0]);
        EXPECT_EQ(m.t[1], c.translation[1]);
        EXPECT_EQ(m.t[2], c.translation[2]);
    }
    // Comparing whole matrices also covers the entries the loop does not read, such as [1][2] and
    // [2][1].
    EXPECT_EQ(makeYawMatrix({}, -1024), makeYawMatrix({}, 3072));
}

// The view depth is the camera's third row applied to the placement's translation, divided by
// 4096, plus the camera's own depth translation. That depth and the flag word together choose the
// mode.
TEST(PlayerPlacement, NearModesFollowTheViewDepth) {
    // The camera's depth row is +z, so the depth is the placement's z; and -y, to show the stored y's sign.
    math::GteMatrix alongZ{};
    alongZ.m[2][2] = 4096;
    struct Case {
        std::int32_t depth;
        std::uint32_t flags;
        PlayerNearMode mode;
    };
    // Without flags the bands are Hidden below 50, Near from 50 to 93 and Normal from 94 on. The
    // flag 0x20000000 lowers the hidden limit to 2 and leaves out the Near band, so 2 and 60 are
    // both Normal. The flag 0x10000000 changes nothing at 60.
    const Case cases[] = {
        {-500, 0, PlayerNearMode::Hidden},       {0, 0, PlayerNearMode::Hidden},
        {1, 0, PlayerNearMode::Hidden},          {2, 0, PlayerNearMode::Hidden},
        {49, 0, PlayerNearMode::Hidden},         {50, 0, PlayerNearMode::Near},
        {93, 0, PlayerNearMode::Near},           {94, 0, PlayerNearMode::Normal},
        {200000, 0, PlayerNearMode::Normal},     {1, 0x20000000, PlayerNearMode::Hidden},
        {2, 0x20000000, PlayerNearMode::Normal}, {60, 0x20000000, PlayerNearMode::Normal},
        {60, 0x10000000, PlayerNearMode::Near},
    };
    for (const Case& c : cases) {
        math::GteMatrix placement{};
        placement.t[2] = c.depth;
        EXPECT_EQ(playerNearMode(alongZ, placement, c.flags), c.mode) << c.depth << " " << c.flags;
    }
    math::GteMatrix alongY{};
    alongY.m[2][1] = 4096;
    math::GteMatrix placement{};
    // The placement stores y negated, so it has to be negated back before the camera row is
    // applied: -60 gives depth 60, which is Near. Used as stored it would give -60, which is
    // Hidden.
    placement.t[1] = -60; // the world y 60
    EXPECT_EQ(playerNearMode(alongY, placement, 0), PlayerNearMode::Near);
    // The depth is now 60 + 100 = 160, past the limit of 94. With the wrong sign for y it would be
    // 40 and Hidden, so this check also guards the sign.
    alongY.t[2] = 100; // the camera's own translation adds
    EXPECT_EQ(playerNearMode(alongY, placement, 0), PlayerNearMode::Normal);
}

// Records the near plane each skinned body is drawn with.
class NearPlaneWatchingDrawing : public cx::test::RecordingModelDrawing {
public:
    // One entry for each body, in drawing order. clearCalls does not empty this list, so a test
    // that counts entries has to start from a fresh SetUp or clear it itself.
    std::vector<double> nearDistances;

    // The near plane is a global that the pass puts back before it returns, so its value during
    // the drawing can be seen only from inside this call.
    void drawSkinnedActorModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                               const game::ActorPose* pose, std::uint32_t bank, const math::GteMatrix& camera,
                               OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
                               std::uint32_t colour, std::span<const math::PrecisePoint> vertices,
                               std::span<const math::PrecisePoint> normals, bool semiTransparent,
                               const GuestVertexMarks* marks) override {
        // Recorded before the base class is called, because the base throws when it is told to
        // fail and the value would then be lost.
        nearDistances.push_back(worldNearDistance);
        RecordingModelDrawing::drawSkinnedActorModel(model, slot, pose, bank, camera, table, store, stats,
                                                     colour, vertices, normals, semiTransparent, marks);
    }
};

class PlayerModelPassTest : public ObjectPassTest {
protected:
    // One test calls this again for each of its cases, so everything a case can change in the
    // recording drawing is put back here: the calls, the near distances and the prepared answers.
    void SetUp() override {
        ObjectPassTest::SetUp();
        // The straight camera: a player at (0, 0, d) stands at view depth d.
        camera_ = buildGteCameraMatrix(kStraightCamera);
        beginCameraFrame(camera_);
        snapshot_.camera = kStraightCamera;
        Hal_ClearOrderingTableReverse(tables_->main.data());
        watching_.clearCalls();
        watching_.nearDistances.clear();
        watching_.answers = {};
        // The hand's transform must be present by default. Without an answer the pass finds no
        // hand and draws no weapon.
        watching_.answers.nodeTransform = math::GteMatrix{};
        // Above zero the player counts as living; at zero the pass chooses the death pose and
        // leaves the hand empty.
        Access::locomotion(*session_).inventory.health = 100;
        Access::setWeaponModel(*session_, game::kFlashlight, modelIndex("GLOKSIL"));
        // Room is reserved before the buffers are locked. 128 entries are enough for the 72
        // triangles of the six-box figure.
        store_->forEachBuffer([](auto& buffer) { buffer.reserve(128); });
        store_->forEachBuffer([](auto& buffer) { buffer.lock(); });
    }

    // Takes the fixture's frame field by field and puts the watching drawing in place of the
    // fixture's own, so the calls of the pass land in watching_. A field with a default that is
    // left out of this list would silently take that default instead of the fixture's value.
    WorldPassFrame playerFrame() {
        WorldPassFrame f = frame();
        return {.session = f.session,
                .catalogue = f.catalogue,
                .residency = f.residency,
                .animationTick = f.animationTick,
                .sessionTick = f.sessionTick,
                .alpha = f.alpha,
                .snapshot = f.snapshot,
                .camera = f.camera,
                .tables = f.tables,
                .groundColours = f.groundColours,
                .store = f.store,
                .drawing = watching_,
                .stats = f.stats};
    }

    // The pass reads the position from the snapshot, so this must come before the drawing. A
    // negative depth puts the player behind the camera.
    void standAt(double depth) { snapshot_.playerPosition = {0.0, 0.0, depth}; }

    // Returns copies in the order of the calls, so a result stays valid after clearCalls.
    std::vector<cx::test::ModelDrawingCall> watched(Op operation) const {
        std::vector<cx::test::ModelDrawingCall> found;
        for (const auto& call : watching_.calls()) {
            if (call.operation == operation) {
                found.push_back(call);
            }
        }
        return found;
    }

    NearPlaneWatchingDrawing watching_;
};

TEST_F(PlayerModelPassTest, CameraDistanceChoosesTableTranslucencyAndNearPlane) {
    struct Case {
        double depth;
        std::uint32_t flags; // with a player object carrying them
        bool drawn;
        bool near;
    };
    const Case cases[] = {
        {1, 0, false, false}, {30, 0, false, false},  {60, 0, true, true},           {93, 0, true, true},
        {94, 0, true, false}, {2000, 0, true, false}, {30, 0x20000000, true, false},
    };
    for (const Case& c : cases) {
        // GoogleTest runs SetUp once for the whole test. Without this call the recorded calls of
        // earlier cases would add up and break the counts of one below.
        SetUp();
        standAt(c.depth);
        if (c.flags != 0) {
            game::MissionObjectSlot slot{};
            // The pose is built from the same position as the snapshot's, so the object and the
            // player agree on the depth of 30 and the flag alone makes the difference from the
            // unflagged case.
            slot.pose = makeYawMatrix(snapshot_.playerPosition, 0);
            slot.flagsWord = c.flags;
            snapshot_.playerObject = slot;
        }
        drawPlayerModel(playerFrame(), game::kFlashlight);

        const auto shadows = watched(Op::DrawActorGroundShadow);
        ASSERT_EQ(shadows.size(), 1u) << c.depth << ": the shadow in every mode";
        EXPECT_EQ(shadows[0].table, tables_->shadow.data());
        EXPECT_EQ(shadows[0].number, kPlayerShadowKey);
        EXPECT_TRUE(shadows[0].flag) << "with the flashlight's mesh";

        const auto bodies = watched(Op::DrawSkinnedActorModel);
        const auto weapons = watched(Op::DrawObjectModel);
        // In the near band the player goes into an ordering table of its own in the store, and
        // this mark says that the table holds something. Hidden and normal players leave it unset.
        EXPECT_EQ(store_->playerOrderingTableInUse, c.near) << c.depth;
        EXPECT_EQ(worldNearDistance, 34.0) << c.depth << ": put back";
        if (!c.drawn) {
            EXPECT_TRUE(bodies.empty()) << c.depth;
            EXPECT_TRUE(weapons.empty()) << c.depth;
            continue;
        }
        // Tables are told apart by address: the weapon must land in the same table as the body, or
        // the two would be sorted apart.
        const PacketTag* table = c.near ? store_->playerOrderingTable.data() : tables_->main.data();
        ASSERT_EQ(bodies.size(), 1u) << c.depth;
        EXPECT_EQ(bodies[0].table, table) << c.depth;
        EXPECT_EQ(bodies[0].flag, c.near) << c.depth;
        EXPECT_EQ(bodies[0].value, 0u) << "the model lights itself";
        EXPECT_EQ(bodies[0].bank, 0u);
        EXPECT_NE(bodies[0].poseFrame, nullptr);
        ASSERT_EQ(watching_.nearDistances.size(), 1u);
        // A body standing at 60 can have parts closer than 34, which the usual near plane would
        // reject, so the plane is pulled in to 1 while the body is drawn.
        EXPECT_EQ(watching_.nearDistances[0], c.near ? 1.0 : 34.0) << c.depth;
        ASSERT_EQ(weapons.size(), 1u) << c.depth;
        EXPECT_EQ(weapons[0].subject, mesh("GLOKSIL"));
        EXPECT_EQ(weapons[0].table, table);
        EXPECT_EQ(weapons[0].flag, c.near);
    }
    SetUp();
}

// Depth 60 lies in the near band, so the pass has already moved the global plane to 1 when the
// drawing throws. Left at 1 it would affect whatever is drawn next.
TEST_F(PlayerModelPassTest, TheNearPlaneComesBackWhenTheDrawingFails) {
    standAt(60);
    watching_.answers.failOn = Op::DrawSkinnedActorModel;
    EXPECT_TRUE(
        throwsError([&] { drawPlayerModel(playerFrame(), 0); }, ErrorKind::InvalidData, "recorded failure"));
    ASSERT_EQ(watching_.nearDistances.size(), 1u);
    EXPECT_EQ(watching_.nearDistances[0], 1.0);
    EXPECT_EQ(worldNearDistance, 34.0);
}

TEST_F(PlayerModelPassTest, TheScopedViewHidesTheLivingPlayerButNotTheDead) {
    standAt(2000);
    snapshot_.opticView = true;
    drawPlayerModel(playerFrame(), game::kFlashlight);
    EXPECT_TRUE(watching_.calls().empty()) << "not even the shadow";

    Access::locomotion(*session_).inventory.health = 0;
    Access::locomotion(*session_).inventory.currentWeapon = 8; // a weapon of class 2
    drawPlayerModel(playerFrame(), game::kFlashlight);
    // The expected pose comes from the same catalogue, with 2 as the class of weapon 8. The pose
    // therefore follows the inventory's current weapon and not the flashlight passed as the
    // display weapon.
    const game::ActorPose death = catalogue_.selectPoseForKey(
        game::ActorAnimationKey::make(0, 13, 2, 0, 0), session_->modeTicks(), session_->modeTicks(), 0);
    const auto bodies = watched(Op::DrawSkinnedActorModel);
    ASSERT_EQ(bodies.size(), 1u);
    // Frames are compared by address, so this asks for the very same catalogue frame and not just
    // an equal one. The skinning below must use it too, or the vertices would not match the pose
    // drawn.
    EXPECT_EQ(bodies[0].poseFrame, death.lower);
    EXPECT_EQ(watched(Op::SkinHmdModel).at(0).poseFrame, death.lower);
    EXPECT_TRUE(watched(Op::FindModelNodeTransform).empty()) << "the dead hold nothing";
    EXPECT_TRUE(watched(Op::DrawObjectModel).empty());
    const auto shadows = watched(Op::DrawActorGroundShadow);
    ASSERT_EQ(shadows.size(), 1u);
    // The flashlight is still passed in, but the dead player does not hold it, so its mesh is left
    // out of the shadow.
    EXPECT_FALSE(shadows[0].flag);
}

TEST_F(PlayerModelPassTest, TheWeaponInHandFollowsTheDisplayWeapon) {
    const game::WeaponId unloaded = 5;
    Access::setWeaponModel(*session_, unloaded, std::nullopt);
    const game::WeaponId skinned = 6;
    Access::setWeaponModel(*session_, skinned, modelIndex("GUARD"));
    const game::WeaponId pastTheTable = 7;
    Access::setWeaponModel(*session_, pastTheTable, 0xFFF0);
    struct Case {
        std::uint32_t weapon;
        bool held;
    };
    // Besides the flashlight, each case fails for its own reason: numbers that give no held mesh,
    // a weapon without a model, one whose model is skinned, and one whose model index lies past
    // the table.
    const Case cases[] = {{game::kFlashlight, true}, {26, false},      {255, false},
                          {unloaded, false},         {skinned, false}, {pastTheTable, false}};
    for (const Case& c : cases) {
        watching_.clearCalls();
        standAt(2000);
        drawPlayerModel(playerFrame(), c.weapon);
        EXPECT_EQ(watched(Op::DrawObjectModel).size(), c.held ? 1u : 0u) << c.weapon;
        // The hand is not even looked up when there is no mesh to hold, so the weapon's model is
        // checked first.
        EXPECT_EQ(watched(Op::FindModelNodeTransform).size(), c.held ? 1u : 0u) << c.weapon;
    }
    // A hand the model does not have holds nothing either.
    watching_.clearCalls();
    watching_.answers.nodeTransform.reset();
    drawPlayerModel(playerFrame(), game::kFlashlight);
    EXPECT_TRUE(watched(Op::DrawObjectModel).empty());
}

TEST_F(PlayerModelPassTest, ASixBoxFigureStandsInOnlyWithoutTheGuest) {
    // Replacing the player's model with one of another kind leaves the pass nothing to skin, which
    // is the condition for the figure.
    Access::modelEntries(*session_)[session_->playerModelIndex()].model = game::GmdModel{};
    standAt(2000);
    drawPlayerModel(playerFrame(), 0);
    EXPECT_TRUE(watching_.calls().empty());
    EXPECT_EQ(store_->fallbackPlayerTriangles.size(), 0u) << "the guest's own player shows instead";

    Access::dropBridge(*session_);
    drawPlayerModel(playerFrame(), 0);
    EXPECT_TRUE(watching_.calls().empty());
    // Six boxes of six faces with two triangles each make 72.
    EXPECT_EQ(store_->fallbackPlayerTriangles.size(), 72u);
    EXPECT_EQ(stats_.rejected, 0u);
    EXPECT_EQ(stats_.submitted, 72u);
    const std::vector<cx::test::DumpedPacket> packets = cx::test::walkOrderingTable(tables_->main.data());
    ASSERT_EQ(packets.size(), 72u);
    std::size_t head = 0;
    for (const cx::test::DumpedPacket& packet : packets) {
        // The mask drops the two lowest bits, so the codes 0x20 to 0x23 all pass: a flat triangle
        // without texture, whether or not it is translucent.
        EXPECT_EQ(packet.code & 0xFC, 0x20) << packet.line;
        ASSERT_EQ(packet.vertices.size(), 3u);
        // The second colour is three quarters of the first: 168, 112 and 80 become 126, 84 and 60.
        // Twelve matches are the triangles of one box.
        if (packet.vertices[0].colour == std::array<std::uint8_t, 3>{168, 112, 80} ||
            packet.vertices[0].colour == std::array<std::uint8_t, 3>{126, 84, 60}) {
            ++head;
            // The head sits above everything else: y down, so on the upper half of the screen.
            EXPECT_LT(packet.vertices[0].y, 120.0f);
        }
    }
    EXPECT_EQ(head, 12u) << "the head's faces at full and three-quarter brightness";
}

TEST_F(PlayerModelPassTest, FigureTrianglesNearerThanTheNearPlaneAreRejected) {
    Access::modelEntries(*session_)[session_->playerModelIndex()].model = game::GmdModel{};
    Access::dropBridge(*session_);
    // The legs' and torso's front faces reach z - 38 = 2: nearer than the near plane of 34.
    standAt(40);
    drawPlayerModel(playerFrame(), 0);
    EXPECT_GT(stats_.rejected, 0u);
    EXPECT_LT(store_->fallbackPlayerTriangles.size(), 72u);
    // Triangles are not cut at the near plane: each one is either stored whole or counted as
    // rejected, so the two numbers add up to the full figure.
    EXPECT_EQ(store_->fallbackPlayerTriangles.size() + stats_.rejected, 72u);
    EXPECT_EQ(cx::test::walkOrderingTable(tables_->main.data()).size(),
              store_->fallbackPlayerTriangles.size());

    // A figure wholly behind the camera draws nothing.
    store_->beginFrame();
    store_->fallbackPlayerTriangles.lock();
    // The table still links packets of the store that was just emptied, so it has to be cleared
    // along with it.
    Hal_ClearOrderingTableReverse(tables_->main.data());
    // The counters start again from zero; otherwise the rejections at depth 40 would be added to
    // the 72 expected here.
    stats_ = {.enabled = true};
    standAt(-2000);
    drawPlayerModel(playerFrame(), 0);
    EXPECT_EQ(store_->fallbackPlayerTriangles.size(), 0u);
    EXPECT_EQ(stats_.rejected, 72u);
}

} // namespace
} // namespace cx::platform::test
