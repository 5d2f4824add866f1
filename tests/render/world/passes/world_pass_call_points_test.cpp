// The call points inside a real world build: each pass reaches the drawing with the build's tables, the
// night-vision recording lands in the history under the latest guest frame, and with the stand-in drawing
// the objects, the guard and the player become boxes linked into the main table in depth order.

#include "object_passes_fixture.h"
#include "render/models/stand_in/stand_in_model_drawing.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/world/build/world_build.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/world_light.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "render/world/passes/world_pass_call_points.h"
#include "support/render/ordering_table_dump.h"

#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

class WorldPassCallPointsTest : public ObjectPassTest {
protected:
    void SetUp() override {
        ObjectPassTest::SetUp();
        resetLighting();
        combat_ = std::make_unique<game::CombatEffectTextures>(*package_);
        history_ = std::make_unique<OpticSilhouetteHistory>();
        passes_ = makeWorldPassCallPoints();
        // A separate copy, so that a test can advance the latest guest frame without touching the
        // snapshot being drawn. Later changes to one do not reach the other, which is why the
        // player's position is set in both.
        latest_ = snapshot_;
        registerPreciseCamera(&camera_, kPassCamera);
        // The player stands in room 0 between the camera and the objects.
        snapshot_.playerPosition = {2048, 0, -600};
        latest_.playerPosition = snapshot_.playerPosition;
        Access::locomotion(*session_).inventory.health = 100;
    }
    void TearDown() override {
        resetLighting();
        ObjectPassTest::TearDown();
    }

    // Puts the lighting globals back to fixed values. It runs before and after each test, since
    // these globals outlive the fixture.
    static void resetLighting() {
        gWorldLights.clear();
        gWorldLightProjectionDistance = 320;
        gHasGuestFrame = 0;
        game::gSceneLightSet = {};
        game::gTerrainLightSet = {};
        game::gPlayerLightSet = {};
    }

    // Gathers the inputs from the fixture's current members on each call, so changes made between
    // two builds take effect. No HUD atlas is named, so that field keeps its default; the render
    // tick stays at 3.
    WorldFrameStats build(ModelDrawing& drawing) {
        const WorldBuildInputs inputs{.session = *session_,
                                      .visibleRooms = visible_,
                                      .residency = *residency_,
                                      .combatTextures = *combat_,
                                      .catalogue = catalogue_,
                                      .renderTick = 3,
                                      .latestSnapshot = latest_,
                                      .snapshot = snapshot_,
                                      .camera = camera_,
                                      .tables = *tables_,
                                      .opticHistory = *history_,
                                      .frameLighting = lighting_,
                                      .terrainLighting = terrainCache_,
                                      .groundColours = groundColours_,
                                      .store = *store_,
                                      .statistics = true,
                                      .passes = &passes_};
        return buildWorldOrderingTables(inputs, drawing);
    }

    std::unique_ptr<game::CombatEffectTextures> combat_;
    std::unique_ptr<OpticSilhouetteHistory> history_;
    WorldPassCallPoints passes_;
    RenderSnapshot latest_;
    FrameLightingState lighting_;
    WorldLightingCache terrainCache_;
    std::vector<std::uint16_t> visible_{0};
};

// A call point converts to false while nothing is assigned to it, so the three sprite and guest
// entries can be told apart from the five filled here.
TEST_F(WorldPassCallPointsTest, TheFiveCallPointsAreFilledAndTheOthersLeftToTheirPasses) {
    EXPECT_TRUE(passes_.objectShadows);
    EXPECT_TRUE(passes_.objectModels);
    EXPECT_TRUE(passes_.opticSilhouettes);
    EXPECT_TRUE(passes_.virusScanner);
    EXPECT_TRUE(passes_.playerModel);
    EXPECT_FALSE(passes_.pickupSprites);
    EXPECT_FALSE(passes_.projectileSprites);
    EXPECT_FALSE(passes_.guestPrimitives);
}

TEST_F(WorldPassCallPointsTest, EachPassReachesTheDrawingWithTheBuildsTables) {
    animate(kGuard);
    snapshot_.guestFlashlight = true; // the player pass shows the flashlight
    // Points the flashlight's weapon entry at a mesh from the package, which the last assertion
    // then looks for by name.
    Access::setWeaponModel(*session_, game::kFlashlight, modelIndex("GLOKSIL"));
    // Gives the recording drawing a transform to answer with when a pass asks for a node of the
    // body; the held mesh is placed from such an answer.
    drawing_.answers.nodeTransform = math::GteMatrix{};
    build(drawing_);

    EXPECT_TRUE(drew(mesh("WEPCRATE")));
    const auto bodies = calls(Op::DrawSkinnedActorModel);
    // Asserted rather than expected, because the lines below index both entries.
    ASSERT_EQ(bodies.size(), 2u) << "the guard, then the player";
    EXPECT_EQ(bodies[0].subject, session_->objectModel(kGuard)->hmdModel());
    EXPECT_EQ(bodies[1].subject, session_->modelEntries()[session_->playerModelIndex()].hmdModel());
    for (const auto& body : bodies) {
        EXPECT_EQ(body.table, tables_->main.data());
    }
    const auto shadows = calls(Op::DrawActorGroundShadow);
    // Both bodies cast a shadow, the guard first. The player's is told apart by its own key and
    // goes to the shadow table, not to the main one that takes the bodies.
    ASSERT_EQ(shadows.size(), 2u);
    EXPECT_EQ(shadows[1].number, kPlayerShadowKey);
    EXPECT_EQ(shadows[1].table, tables_->shadow.data());
    // The flashlight in the player's hand.
    const auto meshes = calls(Op::DrawObjectModel);
    // The held mesh is the last object mesh drawn, since the player's pass comes after the
    // objects' pass.
    EXPECT_EQ(meshes.back().subject, mesh("GLOKSIL"));
}

TEST_F(WorldPassCallPointsTest, NightVisionRecordsTheLatestFrameOnceIntoTheHistory) {
    animate(kGuard);
    // Both snapshots need the optic state: the latest one feeds the recording and the other the
    // live drawing.
    for (RenderSnapshot* s : {&snapshot_, &latest_}) {
        s->opticView = true;
        s->opticMode = RenderSnapshot::kOpticNightVision;
    }
    latest_.guestFrame = 9;
    build(drawing_);
    const auto recorded = calls(Op::DrawHmdOpticSilhouette);
    ASSERT_EQ(recorded.size(), 2u) << "recorded for the history, then drawn live";
    // The two calls are told apart by number and flag: 1 and false for the recording, 0 and true
    // for the live silhouette, which goes into the optic subject table.
    EXPECT_EQ(recorded[0].number, 1u);
    EXPECT_FALSE(recorded[0].flag);
    EXPECT_EQ(recorded[1].number, 0u);
    EXPECT_TRUE(recorded[1].flag);
    EXPECT_EQ(recorded[1].table, tables_->opticSubject.data());
    EXPECT_FALSE(history_->isStale(9));
    EXPECT_EQ(count(Op::DrawActorGroundShadow), 0u)
        << "a silhouette casts none, and the scoped player is not drawn";

    // The same guest frame again is not recorded again.
    drawing_.clearCalls();
    build(drawing_);
    // The latest frame is still 9 and already in the history, so only the live silhouette remains.
    // Recording on every build would fill the trail with copies whenever several frames are
    // rendered per guest frame.
    EXPECT_EQ(count(Op::DrawHmdOpticSilhouette), 1u);
}

TEST_F(WorldPassCallPointsTest, ARoomChangeEmptiesTheTrailsBeforeTheNewRoomsFirstRecording) {
    animate(kGuard);
    for (RenderSnapshot* s : {&snapshot_, &latest_}) {
        s->opticView = true;
        s->opticMode = RenderSnapshot::kOpticNightVision;
    }
    // Three different guest frames in one room give three recordings, so the write index goes from
    // 0 to 3.
    for (const std::uint64_t frame : {9u, 10u, 11u}) {
        latest_.guestFrame = frame;
        build(drawing_);
    }
    EXPECT_EQ(history_->writeIndex(), 3u);

    // Changes the room together with the next guest frame. The history must be emptied before
    // frame 12 is recorded; the other way round, the new recording would be lost as well.
    Access::locomotion(*session_).currentRoom = 1;
    latest_.guestFrame = 12;
    drawing_.clearCalls();
    build(drawing_);
    // Without the emptying the index would be 4. With it, frame 12 goes into slot 0, and slot 1 no
    // longer holds frame 10.
    EXPECT_EQ(history_->writeIndex(), 1u) << "only the new room's frame";
    EXPECT_TRUE(history_->slots()[0].occupied);
    EXPECT_EQ(history_->slots()[0].key, 12u);
    EXPECT_FALSE(history_->slots()[1].occupied);
    EXPECT_EQ(count(Op::DrawOpticSilhouetteList), 0u) << "no trail from the old room";

    // The same room again keeps the trail growing.
    latest_.guestFrame = 13;
    build(drawing_);
    // The emptying is tied to the change of room, not to being in room 1: the second frame there
    // is added to the first.
    EXPECT_EQ(history_->writeIndex(), 2u);
}

TEST_F(WorldPassCallPointsTest, TheStandInDrawingShowsObjectsActorsAndThePlayerAsBoxes) {
    animate(kGuard);
    const std::unique_ptr<ModelDrawing> standIn = makeStandInModelDrawing();
    build(*standIn);
    // Only the count is kept, because the builds that follow reuse the same tables and replace
    // their contents.
    const std::size_t withEverything = cx::test::walkOrderingTable(tables_->main.data()).size();

    Access::activeObjects(*session_).clear();
    // Replaces the player's model with an empty one. With the active objects cleared too, what is
    // left in the main table is the baseline for both comparisons.
    Access::modelEntries(*session_)[session_->playerModelIndex()].model = game::GmdModel{};
    build(*standIn);
    const std::vector<cx::test::DumpedPacket> terrainOnly = cx::test::walkOrderingTable(tables_->main.data());
    // Eight objects (the fire draws nothing) and the player, twelve triangles a box, some clipped in two.
    EXPECT_GE(withEverything, terrainOnly.size() + 12 * 8);

    // The figure of six boxes when the guest is gone and the player model is no HMD.
    Access::dropBridge(*session_);
    build(*standIn);
    // Six boxes of twelve triangles make 72. The count is exact here, so the figure must lie
    // wholly in view, with no triangle clipped or dropped.
    EXPECT_EQ(cx::test::walkOrderingTable(tables_->main.data()).size(), terrainOnly.size() + 72);
}

} // namespace
} // namespace cx::platform::test
