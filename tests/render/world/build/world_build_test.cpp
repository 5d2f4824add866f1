// The world build over a booted synthetic level with the recording model drawing: when it counts and reserves
// (once per frame key, and again for any counted size that changes within a guest frame), what it draws itself
// (terrain, SCRIM, trails) and in which order it calls the passes, the optic recording and its history, and its
// errors with what they leave behind.

#include "../submit/submit_fixture.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/object_ground_colour_cache.h"
#include "render/world/lighting/world_light.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "support/expect_error.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using core::ErrorKind;
using cx::test::ModelDrawingOperation;
using cx::test::throwsError;
using game::GameplaySessionTestAccess;
using Access = GameplaySessionTestAccess;
using Op = ModelDrawingOperation;

// Over room 0 of the synthetic level (x 0..4096, z -2048..2048, its floor at y = 0), looking along +z.
constexpr CameraPose kRoomCamera{.eye = {2048, -500, -1500}, .target = {2048, -200, 0}};

// What the frame renderer keeps for a mission, and one frame's inputs.
class WorldBuildTest : public SubmitTest {
protected:
    void SetUp() override {
        SubmitTest::SetUp();
        resetLighting();
        cx::test::SyntheticMission mission(1, 3);
        mission.scrimModel = withScrimModel();
        package_ = std::make_unique<game::MissionPackage>(mission.package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
        residency_ = std::make_unique<game::MissionTextureResidency>(*package_);
        combat_ = std::make_unique<game::CombatEffectTextures>(*package_);
        tables_ = std::make_unique<WorldOrderingTables>();
        store_ = std::make_unique<WorldPacketStore>();
        history_ = std::make_unique<OpticSilhouetteHistory>();

        snapshot_.guestFrame = 7;
        snapshot_.camera = kRoomCamera;
        snapshot_.guestCamera = kRoomCamera;
        snapshot_.objects.assign(session_->objectSlots().size(), game::MissionObjectSlot{});
        latest_ = snapshot_;
        camera_ = buildGteCameraMatrix(kRoomCamera);
        registerPreciseCamera(&camera_, kRoomCamera);
    }
    void TearDown() override {
        resetLighting();
        SubmitTest::TearDown();
    }

    virtual bool withScrimModel() const { return false; }

    static void resetLighting() {
        gWorldLights.clear();
        gWorldLightProjectionDistance = 320;
        gHasGuestFrame = 0;
        game::gSceneLightSet = {};
        game::gTerrainLightSet = {};
        game::gPlayerLightSet = {};
    }

    WorldBuildInputs inputs() {
        return {.session = *session_,
                .visibleRooms = visible_,
                .residency = *residency_,
                .combatTextures = *combat_,
                .catalogue = catalogue_,
                .renderTick = 3,
                .cameraSprites = cameraSprites_,
                .cameraPrimitives = cameraPrimitives_,
                .latestSnapshot = latest_,
                .snapshot = snapshot_,
                .camera = camera_,
                .tables = *tables_,
                .opticHistory = *history_,
                .frameLighting = lighting_,
                .terrainLighting = terrainCache_,
                .groundColours = groundColours_,
                .store = *store_,
                .scrimVisible = scrim_,
                .statistics = statistics_,
                .passes = &passes_};
    }

    // One build; true when it counted (the count asks the drawing about every object slot's fire).
    bool build() {
        drawing_.clearCalls();
        stats_ = buildWorldOrderingTables(inputs(), drawing_);
        return counted();
    }
    bool counted() const { return calls(Op::ActiveFireObjectModel) > 0; }

    std::size_t calls(Op operation) const {
        const auto ops = drawing_.operations();
        return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), operation));
    }

    std::size_t terrainPackets() const { return cx::test::walkOrderingTable(tables_->main.data()).size(); }

    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
    std::unique_ptr<game::MissionTextureResidency> residency_;
    std::unique_ptr<game::CombatEffectTextures> combat_;
    game::ActorAnimationCatalog catalogue_;
    std::unique_ptr<WorldOrderingTables> tables_;
    std::unique_ptr<WorldPacketStore> store_;
    std::unique_ptr<OpticSilhouetteHistory> history_;
    FrameLightingState lighting_;
    WorldLightingCache terrainCache_;
    ObjectGroundColourCache groundColours_;
    cx::test::RecordingModelDrawing drawing_;
    WorldPassCallPoints passes_;
    RenderSnapshot snapshot_;
    RenderSnapshot latest_;
    math::GteMatrix camera_{};
    std::vector<std::uint16_t> visible_{0};
    std::vector<game::LegacyEffectRecordView> cameraSprites_;
    std::vector<game::LegacyPrimitiveView> cameraPrimitives_;
    bool scrim_ = false;
    bool statistics_ = true;
    WorldFrameStats stats_;
};

TEST_F(WorldBuildTest, TheTerrainIsDrawnAndEveryBufferIsLockedInPlace) {
    build();
    EXPECT_GT(terrainPackets(), 0u);
    EXPECT_GT(stats_.submitted, 0u);
    EXPECT_TRUE(store_->isStorageStable());
    // Every terrain polygon has its four triangles and its quad reserved.
    const std::uint64_t polygons = session_->worldModels()[0].model.polygonCount();
    EXPECT_GE(store_->terrainTriangles.capacity(), 4 * polygons);
    EXPECT_GE(store_->terrainQuads.capacity(), polygons);
    EXPECT_EQ(store_->fallbackPlayerTriangles.capacity(), 72u);
}

// One count per key: a second build of the same frame counts nothing; a change of any member of the key, the
// counted sizes among them, counts again.
TEST_F(WorldBuildTest, OneCountPerFrameKeyAndAgainForAnyChangeOfIt) {
    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    const std::vector<Case> cases{
        {"guest frame", [this] { snapshot_.guestFrame += 1; }},
        {"room", [this] { Access::locomotion(*session_).currentRoom += 1; }},
        {"visible rooms", [this] { visible_.push_back(1); }},
        {"visible room order",
         [this] {
             visible_ = {0, 1};
             build();
             build();
             visible_ = {1, 0};
         }},
        {"optic view", [this] { snapshot_.opticView = !snapshot_.opticView; }},
        {"optic mode", [this] { snapshot_.opticMode = RenderSnapshot::kOpticScope; }},
        {"scanner view", [this] { snapshot_.guestScannerView = true; }},
        {"glass shards", [this] { drawing_.answers.glassShards.resize(3); }},
        {"camera sprites", [this] { cameraSprites_.resize(2); }},
        {"camera primitives", [this] { cameraPrimitives_.resize(2); }},
        {"effect lights", [this] { snapshot_.effectLights.resize(1); }},
        {"item records", [this] { snapshot_.itemRecords.resize(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        SetUp();
        EXPECT_TRUE(build());
        EXPECT_FALSE(build()) << "the same key counted twice";
        c.apply();
        EXPECT_TRUE(build()) << "the changed key was not counted";
        EXPECT_FALSE(build());
        store_->invalidateFrameKey();
        EXPECT_TRUE(build()) << "an invalidated key was not counted";
    }
}

TEST_F(WorldBuildTest, AnEmptyRoomListDrawsNoTerrainAndKeepsTheTerrainCapacity) {
    build();
    const std::size_t triangles = store_->terrainTriangles.capacity();
    const std::size_t quads = store_->terrainQuads.capacity();
    ASSERT_GT(quads, 0u);
    visible_.clear();
    EXPECT_TRUE(build());
    EXPECT_EQ(terrainPackets(), 0u);
    EXPECT_EQ(store_->terrainTriangles.capacity(), triangles);
    EXPECT_EQ(store_->terrainQuads.capacity(), quads);
    EXPECT_EQ(stats_.submitted, 0u);
}

// In the scanner view every object may draw a silhouette, so the subject buffer holds at least the object
// count; the terrain takes the scanner colour and the scanner pass runs into its own, cleared table.
TEST_F(WorldBuildTest, TheScannerViewReservesSilhouettesForEveryObjectAndDrawsInItsColour) {
    // Every slot shows the level's first mesh, and is active.
    const auto models = session_->modelEntries();
    const auto mesh = std::find_if(models.begin(), models.end(),
                                   [](const game::MissionModelEntry& e) { return e.meshModel() != nullptr; });
    ASSERT_NE(mesh, models.end());
    std::vector<std::uint16_t>& active = Access::activeObjects(*session_);
    active.clear();
    Access::swappedSlots(*session_).assign(session_->objectSlots().size(), false);
    for (std::size_t i = 1; i < session_->objectSlots().size(); ++i) {
        Access::objectSlot(*session_, i).modelIndex = static_cast<std::uint16_t>(mesh - models.begin());
        active.push_back(static_cast<std::uint16_t>(i));
    }
    ASSERT_FALSE(active.empty());
    bool scannerPassRan = false;
    passes_.virusScanner = [&](const WorldPassContext& context) {
        scannerPassRan = true;
        // The scanner's table was cleared for this frame: its last entry leads straight to the terminator.
        EXPECT_TRUE(cx::test::walkOrderingTable(context.inputs.tables.scanner.data()).empty());
    };
    tables_->scanner.fill(PacketTag{});

    build();
    const std::uint64_t normalSilhouettes = store_->opticSubjectSilhouettes.capacity();
    snapshot_.guestScannerView = true;
    snapshot_.opticMode = RenderSnapshot::kOpticScanner;
    EXPECT_TRUE(build());
    EXPECT_TRUE(scannerPassRan);
    const std::uint64_t objectPrimitives = store_->objectQuads.capacity();
    EXPECT_GT(objectPrimitives, 0u);
    EXPECT_EQ(normalSilhouettes, 0u);
    EXPECT_GE(store_->opticSubjectSilhouettes.capacity(), objectPrimitives);

    const auto packets = cx::test::walkOrderingTable(tables_->main.data());
    ASSERT_FALSE(packets.empty());
    for (const auto& packet : packets) {
        for (const auto& vertex : packet.vertices) {
            EXPECT_EQ(vertex.colour, (std::array<std::uint8_t, 3>{249, 135, 0})) << packet.line;
        }
    }
}

// Optic mode 3 records the latest guest frame's silhouettes once, pushes them, and draws the history's trail
// slots; leaving the mode empties the history.
TEST_F(WorldBuildTest, OpticModeThreeRecordsEachGuestFrameOnceAndLeavingItClearsTheHistory) {
    for (RenderSnapshot* s : {&snapshot_, &latest_}) {
        s->opticView = true;
        s->opticMode = RenderSnapshot::kOpticNightVision;
    }
    std::vector<std::uint64_t> recorded;
    passes_.opticSilhouettes = [&](const WorldPassContext&, const math::GteMatrix& camera,
                                   OpticSilhouetteList& list) {
        // The latest capture's camera is the one in the GTE while recording.
        EXPECT_EQ(camera, buildGteCameraMatrix(latest_.camera));
        recorded.push_back(latest_.guestFrame);
        list.triangles.resize(2);
        // What the recording projects is not the frame's: its precise vertices are taken back.
        EXPECT_TRUE(PGXP_AppendProjectedVertex(PGXP_ProjectedVertex{}));
    };
    visible_.clear(); // no terrain adds precise vertices either
    const std::uint32_t listBefore = PGXP_GetVertexList().count;

    for (std::uint64_t frame = 10; frame < 14; ++frame) {
        latest_.guestFrame = snapshot_.guestFrame = frame;
        build();
        build(); // a second presented frame of the same guest frame records nothing
    }
    EXPECT_EQ(recorded, (std::vector<std::uint64_t>{10, 11, 12, 13}));
    EXPECT_EQ(history_->totalTriangleCount(), 8u);
    // The recording leaves the precise list as it found it.
    EXPECT_EQ(PGXP_GetVertexList().count, listBefore);
    // Four pushes: the three records before the newest are drawn as trails, oldest first, into the trail
    // table.
    EXPECT_EQ(calls(Op::DrawOpticSilhouetteList), 3u);
    for (const auto& call : drawing_.calls()) {
        if (call.operation == Op::DrawOpticSilhouetteList) {
            EXPECT_EQ(call.table, tables_->opticTrail.data());
        }
    }
    // The trail buffer holds the three trails' triangles (counted before the frame's own push).
    EXPECT_GE(store_->opticMotionTrails.capacity(), 6u);

    snapshot_.opticView = false;
    build();
    EXPECT_EQ(history_->totalTriangleCount(), 0u);
    EXPECT_TRUE(history_->isStale(13));
    EXPECT_EQ(calls(Op::DrawOpticSilhouetteList), 0u);
}

TEST_F(WorldBuildTest, APushedFrameIsNotRecordedAgainAfterTheViewFlickersWithinOpticMode) {
    for (RenderSnapshot* s : {&snapshot_, &latest_}) {
        s->opticView = true;
        s->opticMode = RenderSnapshot::kOpticNightVision;
    }
    int recordings = 0;
    passes_.opticSilhouettes = [&](const WorldPassContext&, const math::GteMatrix&, OpticSilhouetteList&) {
        ++recordings;
    };
    build();
    // The blended snapshot still in mode 3 while the latest capture left it: nothing is recorded.
    latest_.opticView = false;
    latest_.guestFrame += 1;
    build();
    EXPECT_EQ(recordings, 1);
    EXPECT_EQ(history_->writeIndex(), 1u);
}

TEST_F(WorldBuildTest, TheStatisticsFlagOffReturnsTheStartValuesButStillCountsRejects) {
    statistics_ = false;
    build();
    EXPECT_FALSE(stats_.enabled);
    EXPECT_EQ(stats_.submitted, 0u);
    EXPECT_EQ(stats_.depthMin, INT_MAX);
    EXPECT_EQ(stats_.depthMax, 0);
    EXPECT_EQ(stats_.screenMinX, INT_MAX);
    EXPECT_EQ(stats_.screenMaxX, INT_MIN);
    EXPECT_EQ(stats_.screenMinY, INT_MAX);
    EXPECT_EQ(stats_.screenMaxY, INT_MIN);
    // The terrain is drawn all the same.
    EXPECT_GT(terrainPackets(), 0u);
}

// The passes run in their fixed order, each once, with the tables their roles name.
TEST_F(WorldBuildTest, ThePassesRunInTheirOrder) {
    std::vector<std::string> order;
    const auto note = [&](const char* name) {
        return [&order, name](const WorldPassContext&) { order.emplace_back(name); };
    };
    passes_.objectShadows = note("object shadows");
    passes_.objectModels = note("object models");
    passes_.pickupSprites = note("pickups");
    passes_.projectileSprites = note("projectiles");
    passes_.guestPrimitives = [&](const WorldPassContext&) {
        // Shards and combat effects ran before it, through the drawing.
        const auto ops = drawing_.operations();
        EXPECT_NE(std::find(ops.begin(), ops.end(), Op::DrawGlassShards), ops.end());
        EXPECT_NE(std::find(ops.begin(), ops.end(), Op::DrawCombatEffects), ops.end());
        order.emplace_back("guest primitives");
    };
    passes_.virusScanner = note("scanner");
    snapshot_.guestScannerView = true;
    snapshot_.guestFlashlight = true;
    game::WeaponId weapon = 0;
    passes_.playerModel = [&](const WorldPassContext& context) {
        weapon = context.playerWeapon;
        order.emplace_back("player");
    };
    build();
    EXPECT_EQ(order, (std::vector<std::string>{"object shadows", "object models", "pickups", "projectiles",
                                               "guest primitives", "scanner", "player"}));
    EXPECT_EQ(weapon, game::kFlashlight);
    // Combat effects draw into the main table, their flames into the effect table.
    for (const auto& call : drawing_.calls()) {
        if (call.operation == Op::DrawCombatEffects) {
            EXPECT_EQ(call.table, tables_->main.data());
            EXPECT_EQ(call.secondTable, tables_->effect.data());
        }
        if (call.operation == Op::DrawGlassShards) {
            EXPECT_EQ(call.table, tables_->main.data());
        }
    }
}

// The mended key: shards that break loose between two presented frames of one guest frame are counted, so the
// shard pass finds room for every one of them.
TEST_F(WorldBuildTest, ShardsAddedWithinOneGuestFrameAreCountedAndNeverExhaustTheirBuffer) {
    std::size_t refused = 0;
    // Stands in for the shard drawing: one object quad per shard.
    passes_.projectileSprites = [&](const WorldPassContext& context) {
        for (std::size_t i = 0; i < context.drawing.glassShards().size(); ++i) {
            refused += context.inputs.store.objectQuads.emplace() == nullptr ? 1 : 0;
        }
    };
    for (std::size_t shards : {0, 4, 40, 41, 400}) {
        drawing_.answers.glassShards.resize(shards);
        build();
    }
    EXPECT_EQ(refused, 0u);
    EXPECT_FALSE(store_->objectQuads.exhaustionReported());
}

// The SCRIM drawn: its model, at the snapshot's transform, into its own table.
class WorldBuildScrimTest : public WorldBuildTest {
protected:
    bool withScrimModel() const override { return true; }
    void SetUp() override {
        WorldBuildTest::SetUp();
        snapshot_.scrim.hasTransform = true;
        snapshot_.scrim.complete = true;
        snapshot_.scrim.transform.rotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
        snapshot_.scrim.transform.translation = {1, static_cast<std::int32_t>(0x80000000u), 3};
        scrim_ = true;
    }
};

TEST_F(WorldBuildScrimTest, TheScrimIsCountedAndDrawnIntoItsTable) {
    ASSERT_TRUE(session_->scrimModel().has_value());
    EXPECT_TRUE(build());
    ASSERT_EQ(calls(Op::DrawEmdModel), 1u);
    const auto call = *std::find_if(drawing_.calls().begin(), drawing_.calls().end(),
                                    [](const auto& c) { return c.operation == Op::DrawEmdModel; });
    EXPECT_EQ(call.subject, &*session_->scrimModel());
    EXPECT_EQ(call.table, tables_->scrim.data());
    EXPECT_EQ(call.text, "unlit");
    EXPECT_GE(store_->objectQuads.capacity(), session_->scrimModel()->polygonCount());
}

// Incomplete when counting: nothing is drawn. Incomplete while the key stands: the terrain is drawn, then the
// SCRIM step fails.
TEST_F(WorldBuildScrimTest, AnIncompleteScrimFailsWhenCountingAndAtItsStep) {
    snapshot_.scrim.complete = false;
    EXPECT_TRUE(throwsError([&] { build(); }, ErrorKind::NotFound, "Visible retail SCRIM is incomplete"));
    EXPECT_EQ(terrainPackets(), 0u);
    EXPECT_EQ(calls(Op::DrawEmdModel), 0u);

    snapshot_.scrim.complete = true;
    EXPECT_TRUE(build()) << "the failed count was not taken again";
    EXPECT_EQ(calls(Op::DrawEmdModel), 1u);

    snapshot_.scrim.complete = false; // not part of the key
    drawing_.clearCalls();
    EXPECT_TRUE(throwsError([&] { buildWorldOrderingTables(inputs(), drawing_); }, ErrorKind::NotFound,
                            "Visible retail SCRIM is incomplete"));
    EXPECT_FALSE(counted());
    EXPECT_GT(terrainPackets(), 0u);
    EXPECT_EQ(calls(Op::DrawEmdModel), 0u);
}

TEST_F(WorldBuildTest, AScrimWithoutItsModelFailsBeforeAnythingIsDrawnAndIsRetried) {
    ASSERT_FALSE(session_->scrimModel().has_value());
    snapshot_.scrim.hasTransform = snapshot_.scrim.complete = true;
    scrim_ = true;
    EXPECT_TRUE(throwsError([&] { build(); }, ErrorKind::NotFound, "Visible retail SCRIM is incomplete"));
    EXPECT_EQ(terrainPackets(), 0u);
    // The key was not stored: the same frame counts again (and fails again).
    EXPECT_TRUE(throwsError([&] { build(); }, ErrorKind::NotFound, "Visible retail SCRIM is incomplete"));
    EXPECT_EQ(terrainPackets(), 0u) << "the second frame did not count and failed at the SCRIM step instead";
}

// ---- counting ----

TEST(WorldPrimitiveCounting, AdditionsFailWithTheCategoryWhenTheyWouldOverflow) {
    std::uint64_t counter = ~std::uint64_t{0} - 2;
    addPrimitiveCount(counter, 2, "Terrain");
    EXPECT_EQ(counter, ~std::uint64_t{0});
    EXPECT_TRUE(throwsError([&] { addPrimitiveCount(counter, 1, "Object model"); }, ErrorKind::InvalidData,
                            "Object model primitive count overflows"));
    EXPECT_EQ(counter, ~std::uint64_t{0});

    std::uint64_t shadow = 0;
    const ShadowPrimitiveCounter shadows{shadow};
    shadows.add((std::uint64_t{1} << 62) - 1, "Actor shadow");
    EXPECT_EQ(shadow, 4 * ((std::uint64_t{1} << 62) - 1));
    EXPECT_TRUE(throwsError([&] { shadows.add(1, "Player shadow"); }, ErrorKind::InvalidData,
                            "Player shadow primitive count overflows"));
    std::uint64_t fresh = 0;
    const ShadowPrimitiveCounter big{fresh};
    EXPECT_TRUE(throwsError([&] { big.add(std::uint64_t{1} << 62, "Actor shadow"); }, ErrorKind::InvalidData,
                            "Actor shadow primitive count overflows"));
    EXPECT_EQ(fresh, 0u);
}

TEST_F(WorldBuildTest, AHeldWeaponCountsItsMeshAsModelThermalTrailsAndShadow) {
    const auto models = session_->modelEntries();
    const auto mesh = std::find_if(models.begin(), models.end(),
                                   [](const game::MissionModelEntry& e) { return e.meshModel() != nullptr; });
    ASSERT_NE(mesh, models.end());
    const std::uint64_t n = mesh->meshModel()->faces.size();
    ASSERT_GT(n, 0u);
    Access::setWeaponModel(*session_, 4, static_cast<std::uint16_t>(mesh - models.begin()));
    const auto hmd = std::find_if(models.begin(), models.end(),
                                  [](const game::MissionModelEntry& e) { return e.hmdModel() != nullptr; });
    ASSERT_NE(hmd, models.end());
    Access::setWeaponModel(*session_, 5, static_cast<std::uint16_t>(hmd - models.begin()));

    struct Case {
        std::uint32_t weapon;
        bool shadow;
        bool thermal;
        std::array<std::uint64_t, 4> expected; // object, thermal, history, shadow
    };
    const Case cases[]{
        {4, false, false, {n, 0, 0, 0}},
        {4, true, true, {n, n, 3 * n, 4 * n}},
        {5, true, true, {0, 0, 0, 0}},  // not a mesh
        {6, true, true, {0, 0, 0, 0}},  // no model loaded
        {26, true, true, {0, 0, 0, 0}}, // outside the table
    };
    for (const Case& c : cases) {
        std::uint64_t object = 0, thermal = 0, history = 0, shadow = 0;
        const ShadowPrimitiveCounter shadows{shadow};
        const WeaponPrimitiveCounter counter{*session_, object, thermal, history, shadows};
        counter.addWeapon(c.weapon, c.shadow, c.thermal);
        EXPECT_EQ((std::array<std::uint64_t, 4>{object, thermal, history, shadow}), c.expected)
            << "weapon " << c.weapon;
    }
}

TEST_F(WorldBuildTest, LegacyEffectsCountTheFireItemsNoGuestRecordStandsFor) {
    const auto item = [](std::int16_t id, std::uint8_t kind) {
        game::GuestEffectRecord r;
        r.values = {id, 0};
        r.bytes[0] = kind;
        return r;
    };
    const auto record = [](std::int16_t slot, std::uint8_t family) {
        game::LegacyEffectRecord r;
        r.slot = slot;
        r.slotFamily = family;
        return r;
    };
    snapshot_.fireEffectItems = {item(3, 1), item(4, 2), item(-1, 1), item(5, 1)};
    snapshot_.guestEffectRecords = {record(3, 1), record(4, 1), record(-1, 1)};
    Access::setFrameImported(*session_, false);
    // Without the guest lists in use every item counts.
    EXPECT_EQ(countLegacyEffects(snapshot_, *session_), 4u);
    snapshot_.hasEffectLists = true;
    EXPECT_EQ(countLegacyEffects(snapshot_, *session_), 4u) << "the session imported no frame";
    Access::setFrameImported(*session_, true);
    // Item 3 has its record; item 4's record is of another family; a negative id never matches.
    EXPECT_EQ(countLegacyEffects(snapshot_, *session_), 3u);
}

TEST(MissionModelEntryAccess, MeshAndHmdModelsByKindAndNoneForAMissingEntry) {
    game::MissionModelEntry mesh{.model = game::GmdModel{}};
    game::MissionModelEntry hmd{.model = game::HmdModel{}};
    game::MissionModelEntry emd{.model = game::EmdModel{}};
    EXPECT_NE(mesh.meshModel(), nullptr);
    EXPECT_EQ(mesh.hmdModel(), nullptr);
    EXPECT_NE(hmd.hmdModel(), nullptr);
    EXPECT_EQ(hmd.meshModel(), nullptr);
    EXPECT_EQ(emd.meshModel(), nullptr);
    EXPECT_EQ(emd.hmdModel(), nullptr);
    EXPECT_EQ(game::meshModelOf(nullptr), nullptr);
    EXPECT_EQ(game::hmdModelOf(nullptr), nullptr);
    EXPECT_EQ(game::hmdModelOf(&hmd), hmd.hmdModel());
}

} // namespace
} // namespace cx::platform::test
