// The sprite and guest-primitive passes inside the world build, through the call points they fill: each draws
// into the buffers the build reserved for its frame, into the tables its role names, on a frame that counted
// and on one that did not; without a HUD atlas the billboards draw nothing.

#include "../lighting/lighting_fixture.h"
#include "../submit/submit_fixture.h"
#include "disc/hog_archive.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "passes_fixture.h"
#include "render/hud/hud_atlas.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/object_ground_colour_cache.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "render/world/passes/sprite_pass_call_points.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/synthetic_hud.h"
#include "support/session/synthetic_mission.h"
#include "support/writers/archive_writers.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::platform::test {
namespace {

// Over room 0 of the synthetic level (its floor at y = 0), looking along +z.
constexpr CameraPose kRoomCamera{.eye = {2048, -500, -1500}, .target = {2048, -200, 0}};

// Owns everything a world build refers to, so that one set of tables, store and history lives
// across several builds and a test can see what a second frame does to them.
class SpritePassCallPointsTest : public SubmitTest {
protected:
    void SetUp() override {
        SubmitTest::SetUp();
        // Frame lighting is state outside the fixture, so it is reset both before and after each
        // test to keep one test's lights from reaching the next.
        game::test::resetFrameLighting();
        package_ = std::make_unique<game::MissionPackage>(cx::test::SyntheticMission(1, 3).package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
        residency_ = std::make_unique<game::MissionTextureResidency>(*package_);
        combat_ = std::make_unique<game::CombatEffectTextures>(*package_);
        atlas_ = std::make_unique<HudAtlas>(
            game::parseHogArchive(cx::test::writeHogArchive(cx::test::syntheticHudImages())));
        tables_ = std::make_unique<WorldOrderingTables>();
        store_ = std::make_unique<WorldPacketStore>();
        history_ = std::make_unique<OpticSilhouetteHistory>();
        // Snapshot, guest camera and drawing camera agree here, so sprites need no correction
        // between two views.
        snapshot_.guestFrame = 7;
        snapshot_.camera = kRoomCamera;
        snapshot_.guestCamera = kRoomCamera;
        // Gives the snapshot as many object slots as the session has, all with default contents,
        // so the packets counted in the tests come from the sprite and guest passes and the
        // terrain.
        snapshot_.objects.assign(session_->objectSlots().size(), game::MissionObjectSlot{});
        // The matrix is filled first and then registered by its address together with the exact
        // pose. The inputs hand the build this same object; a copy would have another address.
        camera_ = buildGteCameraMatrix(kRoomCamera);
        registerPreciseCamera(&camera_, kRoomCamera);
        // Fills only the sprite and guest-primitive call points; the object and player passes are
        // not added in this fixture.
        addSpriteAndGuestPasses(passes_);
    }
    void TearDown() override {
        game::test::resetFrameLighting();
        SubmitTest::TearDown();
    }

    // Assembles the inputs anew on each call. They refer to the fixture's members rather than own
    // them, and the atlas pointer is read at that moment, so a test that resets the atlas must do
    // so before calling this.
    WorldBuildInputs inputs() {
        return {.session = *session_,
                .visibleRooms = visible_,
                .residency = *residency_,
                .hudAtlas = atlas_.get(),
                .combatTextures = *combat_,
                .catalogue = catalogue_,
                .cameraSprites = cameraSprites_,
                .cameraPrimitives = cameraPrimitives_,
                .latestSnapshot = snapshot_,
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
    }

    // Combines the flag over all packet buffers. The generic lambda is needed because the buffers
    // hold different packet types.
    bool anyBufferExhausted() const {
        bool exhausted = false;
        store_->forEachBuffer(
            [&](const auto& buffer) { exhausted = exhausted || buffer.exhaustionReported(); });
        return exhausted;
    }

    // Declared before the session, residency and combat textures that are constructed from it.
    // Members are destroyed in reverse order, so the package goes after them.
    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
    std::unique_ptr<game::MissionTextureResidency> residency_;
    std::unique_ptr<game::CombatEffectTextures> combat_;
    std::unique_ptr<HudAtlas> atlas_;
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
    // Room 0 alone is visible, the room the camera stands over.
    std::vector<std::uint16_t> visible_{0};
    std::vector<game::LegacyEffectRecordView> cameraSprites_;
    std::vector<game::LegacyPrimitiveView> cameraPrimitives_;
};

TEST_F(SpritePassCallPointsTest, ThePassesDrawIntoWhatTheBuildReservedOnCountedAndUncountedFrames) {
    game::LegacyDroppedItem grenade;
    grenade.itemId = 19;
    grenade.matrix.translation = {2048, 0, 500};
    game::LegacyDroppedItem vest = grenade;
    // Copies the grenade and moves it 300 units along x, so the two items differ in position as
    // well as in texture.
    vest.itemId = game::kArmourVestTextureId;
    vest.matrix.translation[0] += 300;
    snapshot_.itemRecords = {grenade, vest};
    game::EffectLightRecord thrown;
    thrown.parameters[0] = 20;
    thrown.x = 2048;
    thrown.y = -200;
    thrown.z = 300;
    snapshot_.effectLights = {thrown};
    game::LegacyEffectRecord sprite;
    sprite.word8 = 8;
    sprite.word10 = 8;
    sprite.word28 = 4096;
    sprite.word30 = 4096;
    sprite.word36 = 12;
    snapshot_.guestEffectRecords = {sprite};
    game::LegacyMarkerRecord line;
    line.halves8 = xy(20, 20);
    snapshot_.guestEffectPoints = {line};
    game::LegacyGuestPrimitive dot;
    dot.wordCount = 2;
    dot.command = 0x68;
    dot.words = {0x68000000u, xy(5, 5)};
    dot.word4 = 13;
    snapshot_.guestLineRecords = {dot};

    // Builds the same snapshot twice into the same store. The counts must be equal both times, for
    // example 3 pickup sprites and not 6, which shows that the buffers start again each frame
    // instead of growing.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        buildWorldOrderingTables(inputs(), drawing_);
        EXPECT_EQ(store_->retailPickupSprites.size(), 3u); // two grenade icons and the vest
        EXPECT_EQ(store_->projectileSprites.size(), 2u);
        EXPECT_EQ(store_->retailGuestSprites.size(), 1u);
        EXPECT_EQ(store_->retailGuestLines.size(), 1u);
        EXPECT_EQ(store_->retailRawTiles.size(), 1u);
        // A buffer reports exhaustion when a pass asks for more than the build reserved, so this
        // ties the reservation to what the passes really draw.
        EXPECT_FALSE(anyBufferExhausted());
        // The ordering tables link packets by address. If a buffer moved its storage while being
        // filled, packets already linked would be left behind in the old memory.
        EXPECT_TRUE(store_->isStorageStable());
        const std::vector<cx::test::DumpedPacket> overlay =
            cx::test::walkOrderingTable(tables_->guestPrimitive.data());
        EXPECT_EQ(overlay.size(), 4u); // sprite, line with its mode, dot
        const std::vector<cx::test::DumpedPacket> main = cx::test::walkOrderingTable(tables_->main.data());
        // Three pickup sprites and two projectile sprites make the five textured quads. The guest
        // sprite is not among them, because it is linked into the guest table.
        EXPECT_EQ(std::count_if(main.begin(), main.end(), [](const auto& p) { return p.kind == "FT4"; }), 5);
    }
}

TEST_F(SpritePassCallPointsTest, WithoutAHudAtlasNoBillboardIsDrawnAndTheGuestPrimitivesStill) {
    game::LegacyDroppedItem grenade;
    grenade.itemId = 19;
    grenade.matrix.translation = {2048, 0, 500};
    snapshot_.itemRecords = {grenade};
    game::LegacyGuestPrimitive dot;
    dot.wordCount = 2;
    dot.command = 0x68;
    dot.words = {0x68000000u, xy(5, 5)};
    snapshot_.guestLineRecords = {dot};
    // Must come before inputs(), which then passes a null atlas pointer to the build.
    atlas_.reset();
    buildWorldOrderingTables(inputs(), drawing_);
    EXPECT_EQ(store_->retailPickupSprites.size(), 0u);
    // The dot takes nothing from the atlas, so its pass has to run even when the billboard passes
    // give up.
    EXPECT_EQ(store_->retailRawTiles.size(), 1u);
}

} // namespace
} // namespace cx::platform::test
