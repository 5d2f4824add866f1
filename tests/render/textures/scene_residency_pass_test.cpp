#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/models/glass_shard.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/pages/texture_uploads.h"
#include "render/textures/pages/vlf_texture_map.h"
#include "support/bridge/test_frames.h"
#include "support/expect_error.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_textures.h"
#include "texture_vram_fixture.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;
using cx::core::ErrorKind;
using cx::test::throwsError;

constexpr std::uint16_t missionClut(std::uint32_t row) {
    return static_cast<std::uint16_t>((480 + row) << 6 | 48); // x 768 of mission row 480 + row
}

platform::GlassShard shard(std::uint16_t page, std::uint16_t clut, std::uint8_t zone) {
    platform::GlassShard s;
    s.texturePage = page;
    s.clut = clut;
    s.zone = zone;
    return s;
}

// The synthetic level's session and a residency of its package, built on the GL test display. The default
// level: rooms 0 and 1 active and room 2 looked ahead to, all in bank 0; the weapon crate (object 1), the guard
// (object 0) and the lamp (object 3) active.
struct Scene {
    test::SyntheticMission description;
    MissionPackage package;
    std::unique_ptr<GameplaySession> session;
    std::unique_ptr<MissionTextureResidency> residency;

    Scene(const Scene&) = delete; // the session holds the package's address
    explicit Scene(std::vector<std::uint8_t> zones = {}, std::uint32_t rooms = 3)
        : description(1, rooms)
        , package((description.roomZones = std::move(zones), description.package())) {
        session = std::make_unique<GameplaySession>(package, false);
        residency = std::make_unique<MissionTextureResidency>(package);
    }

    void pass(std::span<const KeptEffectRecord> effects = {}, std::span<const platform::GlassShard> shards = {},
              std::span<const KeptPrimitiveRecord> primitives = {}) {
        residency->updateForScene(*session, effects, shards, primitives);
    }

    // The current frame with a change, published and imported as the next guest frame.
    void publish(const std::function<void(LegacyMissionSnapshot&)>& change) {
        LegacyMissionSnapshot snapshot = session->bridge().currentFrame()->snapshot->snapshot;
        change(snapshot);
        ++session->bridge().guestFrameCounter;
        test::publishTestFrame(session->bridge(), snapshot, *session->bridge().currentStatus());
        session->importPresentationFrame();
        ASSERT_FALSE(session->faulted()) << session->faultReason();
    }

    std::vector<std::uint32_t> slotsLabelled(std::string_view label) const {
        std::vector<std::uint32_t> slots;
        for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
            const auto& labels = residency->slotOwnerLabels[s];
            if (std::find(labels.begin(), labels.end(), label) != labels.end()) {
                slots.push_back(s);
            }
        }
        return slots;
    }
};

// The player's room 0 in zone 2, which is no texture bank, with the rooms around it in bank 0: the camera and
// the objects there are in zone 2. Room 0's own model is taken out of the scene, which would refuse it.
std::unique_ptr<Scene> inZone2Room(const std::function<void(LegacyMissionSnapshot&)>& frame = {}) {
    auto scene = std::make_unique<Scene>(std::vector<std::uint8_t>{2, 0, 0});
    if (frame) {
        scene->publish(frame);
    }
    Access::activeWorldModels(*scene->session) = {1};
    Access::lookaheadModels(*scene->session) = {1};
    return scene;
}

class SceneResidencyPass : public test::TextureVramTest {
protected:
    static std::vector<std::uint16_t> residentTexels(std::uint32_t slot) {
        std::vector<std::uint16_t> texels(kGR_TexturePageTexels);
        readResidentTexturePage(slot, texels);
        return texels;
    }
    static std::vector<std::uint16_t> texelsOf(std::span<const std::uint8_t> bytes) {
        std::vector<std::uint16_t> texels(bytes.size() / 2);
        for (std::size_t i = 0; i < texels.size(); ++i) {
            texels[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        return texels;
    }
    // The bank that serves a slot's page: any bank whose page shares the slot's source.
    static std::uint32_t bankOf(const MissionTextureResidency& r, std::uint32_t slot) {
        return r.slotSource[slot] == 1 ? 1 : 0;
    }
    // The GPU copy the next flush updates: two flushes of one change bring it back where it was.
    static int nextUpload() { return GR_VRAM().dirtyRows.nextTexture; }
    // Marks a corner of VRAM dirty, so that a flush would have something to upload.
    static void dirtyCorner() { GR_MarkVRAMDirty(1000, 500, 4, 4); }
};

TEST_F(SceneResidencyPass, TheFirstCallRebuildsEveryOwnersPagesLoadsThemAndPublishesTheTables) {
    Scene scene;
    MissionTextureResidency& r = *scene.residency;
    gTexturePageRemap[0].fill(-7);
    gClutRowRemap[1].fill(-7);
    const int upload = nextUpload();
    scene.pass();

    EXPECT_TRUE(r.active);
    EXPECT_EQ(gTexturePageRemap, r.pageRemap);
    EXPECT_EQ(gClutRowRemap, r.clutRowRemap);
    EXPECT_NE(nextUpload(), upload) << "flushed once";
    // The rooms' floor (VLF.RFF's page 12) and wall (bank 0's page 13), and page 0 of the objects and the player.
    EXPECT_EQ(scene.slotsLabelled("world-model-0"), (std::vector<std::uint32_t>{12, 13}));
    EXPECT_EQ(scene.slotsLabelled("world-model-1"), (std::vector<std::uint32_t>{12, 13}));
    EXPECT_EQ(scene.slotsLabelled("world-lookahead-2"), (std::vector<std::uint32_t>{12, 13}));
    EXPECT_EQ(scene.slotsLabelled("player-model"), (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(scene.slotsLabelled("object-1-geometry"), (std::vector<std::uint32_t>{6}));
    EXPECT_EQ((SlotPage{r.slotPage[12], r.slotSource[12]}), (SlotPage{12, kPageSourceVlf}));
    EXPECT_EQ((SlotPage{r.slotPage[13], r.slotSource[13]}), (SlotPage{13, 0}));
    EXPECT_EQ(r.lookaheadCount, 1u);

    // Every assigned slot holds its page; the crate faces lie over pages 12 and 13, so those are checked outside
    // their rows (192..223).
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        if (r.slotPage[s] < 0) {
            continue;
        }
        SCOPED_TRACE(s);
        EXPECT_EQ(r.slotLoaded[s], (SlotPage{r.slotPage[s], r.slotSource[s]}));
        std::vector<std::uint16_t> held = residentTexels(s);
        std::vector<std::uint16_t> authored = texelsOf(r.readAuthoredPage(std::uint32_t(r.slotPage[s]), bankOf(r, s)));
        if (r.slotCrateApplied[s]) {
            std::fill(held.begin() + 192 * 64, held.begin() + 224 * 64, 0);
            std::fill(authored.begin() + 192 * 64, authored.begin() + 224 * 64, 0);
        }
        EXPECT_TRUE(held == authored);
    }
    // The crate in room 0 lays its faces over bank 0's pages 12 and 13 and its palette over the pool's row 3.
    EXPECT_TRUE(r.crateBanks[0]);
    EXPECT_TRUE(r.slotCrateApplied[12] && r.slotCrateApplied[13]);
    EXPECT_TRUE(r.slotHashValid[12] && r.slotHashValid[13]);
    EXPECT_EQ(GR_VRAM().image.texels[std::size_t(kMissionClutY + 3) * kGR_VRAMWidth], test::kSyntheticCrateClutFirst);
    EXPECT_EQ(r.uploadedClutBlock, r.clutBlock);
}

TEST_F(SceneResidencyPass, AnUnchangedSceneRebuildsNothingWritesNothingAndDoesNotFlush) {
    Scene scene;
    MissionTextureResidency& r = *scene.residency;
    scene.pass();
    // A rebuild would empty every label list.
    r.slotOwnerLabels[40].push_back("kept-while-unchanged");

    const auto unchanged = [&](const char* what) {
        SCOPED_TRACE(what);
        dirtyCorner();
        const std::uint64_t journal = GR_VRAM().journal.count;
        const int upload = nextUpload();
        gTexturePageRemap[1][5] = -9;
        scene.pass();
        EXPECT_EQ(GR_VRAM().journal.count, journal) << "no VRAM write";
        EXPECT_EQ(nextUpload(), upload) << "no flush";
        EXPECT_EQ(r.slotOwnerLabels[40].size(), 1u) << "no rebuild";
        EXPECT_EQ(gTexturePageRemap, r.pageRemap) << "published again";
    };
    unchanged("the same guest frame: the quick key");
    scene.publish([](LegacyMissionSnapshot&) {});
    unchanged("a new guest frame of the same scene: the full key");
    unchanged("and the quick key again");

    // A write over a resident slot is repaired by one reload and one flush, without a rebuild.
    const std::vector<std::uint16_t> wall = residentTexels(13);
    const std::vector<std::uint16_t> noise(16 * 16, 0x1234);
    GR_CopyVRAMRect(noise.data(), 0, 0, 16, 16, 13 * 64 + 8, 40);
    const std::uint64_t generation = r.slotGeneration[13];
    const int upload = nextUpload();
    scene.pass();
    EXPECT_EQ(r.slotGeneration[13], generation + 1);
    EXPECT_TRUE(residentTexels(13) == wall) << "the page and the crate faces over it are back";
    EXPECT_NE(nextUpload(), upload) << "one flush for the reload and the overlay";
    EXPECT_EQ(r.slotOwnerLabels[40].size(), 1u);
}

TEST_F(SceneResidencyPass, ResetReloadsEverySlotTheClutPoolAndTheCrateFacesWithoutARebuild) {
    Scene scene;
    MissionTextureResidency& r = *scene.residency;
    scene.pass();
    const auto generations = r.slotGeneration;
    const auto assignment = r.slotPage;
    r.slotOwnerLabels[40].push_back("kept-while-unchanged");

    r.reset();
    EXPECT_EQ(r.slotPage, assignment) << "the assignment stays";
    EXPECT_TRUE(r.uploadedClutBlock.empty());
    GR_ClearVRAM(0, kMissionClutY, 256, 32);
    const int upload = nextUpload();
    scene.pass();
    EXPECT_EQ(r.slotOwnerLabels[40].size(), 1u) << "the scene did not change: no rebuild";
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        EXPECT_EQ(r.slotGeneration[s], generations[s] + (r.slotPage[s] >= 0 ? 1 : 0)) << s;
    }
    EXPECT_EQ(r.uploadedClutBlock, r.clutBlock);
    EXPECT_EQ(GR_VRAM().image.texels[std::size_t(kMissionClutY + 3) * kGR_VRAMWidth], test::kSyntheticCrateClutFirst);
    EXPECT_TRUE(r.slotCrateApplied[12] && r.slotCrateApplied[13]);
    EXPECT_NE(nextUpload(), upload) << "one flush";
}

// Glass shards of bank 0 asking for mission CLUT rows 4 to 31, and one of bank 1 asking for row 1.
std::vector<platform::GlassShard> rowsAbove3AndBank1Row1() {
    std::vector<platform::GlassShard> shards;
    for (std::uint32_t row = 4; row < 32; ++row) {
        shards.push_back(shard(20, missionClut(row), 0));
    }
    shards.push_back(shard(20, missionClut(1), 1));
    return shards;
}

// Bank 1 differs from bank 0 in CLUT row 1 alone (synthetic_textures.h); the rooms need rows 0 and 1 of their
// bank, and glass shards ask for rows of either bank. The weapon crate in room 0 lays its palette over bank 0's
// row 3, which no other row may share.
TEST_F(SceneResidencyPass, ARowBothBanksNeedStaysSharedWhenEqualAndMovesToTheHighestFreeRowWhenNot) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> zones;
        std::vector<platform::GlassShard> shards;
        std::array<std::int32_t, 2> row1; // gClutRowRemap[bank][1]
        std::int32_t row0Bank1;
    } kCases[] = {
        {"object bank 0: bank 1's row 1 moves to pool row 31", {}, {shard(20, missionClut(1), 1)}, {1, 31}, 0},
        {"equal rows are shared", {}, {shard(20, missionClut(0), 1)}, {1, 1}, 0},
        {"row 31 needed: the next free row below it",
         {},
         {shard(20, missionClut(1), 1), shard(21, missionClut(31), 0)},
         {1, 30},
         0},
        {"object bank 1: bank 1 keeps row 1 and bank 0's moves", {1, 1, 1}, {shard(20, missionClut(1), 0)}, {31, 1}, 0},
        {"rows 4 to 31 needed: the crate's row 3 is kept, bank 1's row 1 goes below it", {}, rowsAbove3AndBank1Row1(),
         {1, 2}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.zones);
        scene.pass({}, c.shards);
        EXPECT_EQ(gClutRowRemap[0][1], c.row1[0]);
        EXPECT_EQ(gClutRowRemap[1][1], c.row1[1]);
        EXPECT_EQ(gClutRowRemap[1][0], c.row0Bank1);
        const MissionTextureResidency& r = *scene.residency;
        for (std::uint32_t bank = 0; bank < 2; ++bank) {
            if (!r.clutRowsNeeded[bank][1]) {
                continue;
            }
            const auto pooled = std::size_t(gClutRowRemap[bank][1]);
            const std::span<const std::uint8_t> authored = r.clutSource(bank).subspan(512, 512);
            EXPECT_TRUE(std::equal(authored.begin(), authored.end(), r.clutBlock.begin() + std::ptrdiff_t(pooled * 512)))
                << "bank " << bank << "'s row 1 lies in pool row " << pooled;
            std::vector<std::uint16_t> vram(256);
            std::copy_n(GR_VRAM().image.texels.begin() + std::ptrdiff_t((kMissionClutY + pooled) * kGR_VRAMWidth), 256,
                        vram.begin());
            const std::vector<std::uint16_t> pool = texelsOf(r.clutBlock);
            EXPECT_TRUE(std::equal(vram.begin(), vram.end(), pool.begin() + std::ptrdiff_t(pooled * 256)));
        }
    }
}

// Every row needed and row 1 needed by both banks with differing data: no row is free for it.
std::vector<platform::GlassShard> exhaustingClutShards() {
    std::vector<platform::GlassShard> shards;
    for (std::uint32_t row = 0; row < 32; ++row) {
        shards.push_back(shard(20, missionClut(row), 0));
    }
    shards.push_back(shard(20, missionClut(1), 1));
    return shards;
}

TEST_F(SceneResidencyPass, AFailedRebuildLeavesThePublishedTablesAndTheSameSceneRebuildsAgain) {
    Scene scene;
    MissionTextureResidency& r = *scene.residency;
    scene.pass();
    const BankPageTable pages = gTexturePageRemap;
    const BankPageTable rows = gClutRowRemap;

    const std::vector<platform::GlassShard> shards = exhaustingClutShards();
    for (const char* attempt : {"first", "the same scene again"}) {
        SCOPED_TRACE(attempt);
        EXPECT_TRUE(throwsError([&] { scene.pass({}, shards); }, ErrorKind::Unsupported,
                                "Active scene exhausts the VRAM CLUT alias pool"));
        EXPECT_EQ(gTexturePageRemap, pages);
        EXPECT_EQ(gClutRowRemap, rows);
    }
    // A scene that fits again is built and published.
    const std::vector<platform::GlassShard> fits(shards.begin() + 2, shards.end() - 1);
    scene.pass({}, fits);
    EXPECT_EQ(gClutRowRemap, r.clutRowRemap);
    EXPECT_EQ(scene.slotsLabelled("glass-shard"), (std::vector<std::uint32_t>{26})) << "page 20's retail place";
}

// A failed rebuild has cleared the scene state and assigned part of the new scene before it threw: when the
// scene before it comes back, that state must not be taken for the scene's own.
TEST_F(SceneResidencyPass, AfterAFailedRebuildTheSceneBeforeItIsBuiltAgainAndPublishedWhole) {
    Scene scene;
    MissionTextureResidency& r = *scene.residency;
    scene.publish([](LegacyMissionSnapshot&) {});
    // Page 6's retail place, slot 6, holds page 0 of the player and the objects: the sprite's page goes to the
    // first free candidate, and a CLUT row that only the sprite asks for.
    LegacyGuestSpriteRecord sprite;
    sprite.width = 16;
    sprite.height = 16;
    sprite.texturePage = 6;
    sprite.clutX = 768;
    sprite.clutY = 480 + 9;
    LegacyGuestSpriteRecord stray = sprite;
    stray.texturePage = 20;
    stray.spfxFamily = 2; // matches no fire frame: refused before the sprite after it is assigned
    const KeptEffectRecord before[] = {{sprite}};
    const KeptEffectRecord refused[] = {{stray}, {sprite}};

    scene.pass(before);
    ASSERT_EQ(r.pageRemap[0][6], 16);
    ASSERT_TRUE(r.clutRowsNeeded[0][9]);
    const BankPageTable pages = gTexturePageRemap;
    const BankPageTable rows = gClutRowRemap;
    const auto slotPages = r.slotPage;

    EXPECT_TRUE(throwsError([&] { scene.pass(refused); }, ErrorKind::InvalidData,
                            "Retail particle SPRITE provenance does not match SPFX"));
    scene.pass(before);
    EXPECT_EQ(gTexturePageRemap, pages) << "page 6 of bank 0 is read from slot 16 again";
    EXPECT_EQ(gClutRowRemap, rows);
    EXPECT_EQ(r.slotPage, slotPages);
    EXPECT_EQ(r.slotLoaded[16], (SlotPage{6, r.effectivePageSource(6, 0)}));
    EXPECT_TRUE(r.clutRowsNeeded[0][9]);
    EXPECT_EQ(scene.slotsLabelled("guest-camera-sprite"), (std::vector<std::uint32_t>{16}));
}

TEST_F(SceneResidencyPass, TheLookaheadAdmitsRoomsInOrderAndStopsAtTheFirstThatDoesNotFit) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> zones;
        std::uint64_t admitted;
        std::vector<std::uint32_t> room3Slots;
    } kCases[] = {
        {"every room fits", {0, 0, 0, 0}, 2, {12, 13}},
        {"room 2 is in no texture bank: room 3 is not tried", {0, 0, 2, 0}, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.zones, 4);
        ASSERT_EQ(scene.session->lookaheadModels().size(), 4u);
        scene.pass();
        EXPECT_EQ(scene.residency->lookaheadCount, c.admitted);
        EXPECT_EQ(scene.slotsLabelled("world-lookahead-3"), c.room3Slots);
    }
}

TEST_F(SceneResidencyPass, ASceneThatCannotBeServedFailsWithItsReason) {
    {
        SCOPED_TRACE("crates in bank 0 with pages 12 and 13 assigned to nobody");
        Scene scene;
        Access::activeWorldModels(*scene.session).clear();
        Access::lookaheadModels(*scene.session).clear();
        Access::activeObjects(*scene.session) = {1};
        EXPECT_TRUE(throwsError([&] { scene.pass(); }, ErrorKind::Unsupported,
                                "Resident weapon-crate texture pages are missing"));
    }
    {
        SCOPED_TRACE("an active object in zone 2: the crate in room 0, whose own model is out of the scene");
        const std::unique_ptr<Scene> scene = inZone2Room();
        Access::activeObjects(*scene->session) = {1};
        ASSERT_EQ(scene->session->objectZone(1), 2);
        EXPECT_TRUE(
            throwsError([&] { scene->pass(); }, ErrorKind::Unsupported, "Unsupported object texture bank"));
    }
}

TEST_F(SceneResidencyPass, AGuestSpriteFindsItsFireFrameItsEnvironmentCellOrAMissionPage) {
    Scene scene;
    const MissionTextureResidency& r = *scene.residency;
    const SpfxFrameSet* fire = nullptr;
    for (const MissionModelEntry& entry : scene.session->modelEntries()) {
        if (entry.kind() == MissionModelKind::SpfxFrames) {
            fire = &std::get<SpfxFrameSet>(entry.model);
        }
    }
    ASSERT_NE(fire, nullptr);
    const TimImage& frame = fire->fire.front();
    const std::uint32_t framePage = frame.pixels.x / 64u + 16u * (frame.pixels.y / 256u);
    LegacyGuestSpriteRecord flame;
    flame.width = 8;
    flame.height = 8;
    flame.texturePage = static_cast<std::uint16_t>(framePage);
    flame.u = static_cast<std::uint8_t>(2 * (frame.pixels.x - 64 * (framePage % 16)));
    flame.v = static_cast<std::uint8_t>(frame.pixels.y % 256);
    flame.clutX = frame.clut->x;
    flame.clutY = frame.clut->y;

    const EnvironmentTim& steam = r.environmentTextures.front();
    const std::uint32_t steamPage = steam.tim.pixels.x / 64u + 16u * (steam.tim.pixels.y / 256u);
    LegacyGuestSpriteRecord weather;
    weather.width = 16;
    weather.height = 16;
    weather.texturePage = static_cast<std::uint16_t>(steamPage);
    weather.u = static_cast<std::uint8_t>(2 * (steam.tim.pixels.x - 64 * (steamPage % 16)) + 8);
    weather.v = static_cast<std::uint8_t>(steam.tim.pixels.y % 256);
    weather.clutX = steam.tim.clut->x;
    weather.clutY = steam.tim.clut->y;

    LegacyGuestSpriteRecord plain;
    plain.width = 16;
    plain.height = 16;
    plain.texturePage = 0x100 | 20;
    plain.clutX = 768;
    plain.clutY = 485;
    LegacyGuestSpriteRecord hidden = plain;
    hidden.attribute = LegacyGuestSpriteRecord::kHiddenBit;
    hidden.texturePage = 21;

    scene.publish([&](LegacyMissionSnapshot& s) { s.guestSprites = {flame, hidden}; });
    const KeptEffectRecord kept[] = {{weather}, {plain}};
    scene.pass(kept);
    EXPECT_EQ(r.fireSet, fire) << "a fire frame goes to the SPFX atlas";
    EXPECT_TRUE(r.spfxAtlas.valid);
    ASSERT_TRUE(r.environmentSlot.has_value());
    EXPECT_EQ(scene.slotsLabelled("retail-weather"), (std::vector<std::uint32_t>{*r.environmentSlot}));
    EXPECT_EQ(r.slotLoaded[*r.environmentSlot], (SlotPage{32, kPageSourceEnvironment}));
    EXPECT_EQ(scene.slotsLabelled("guest-camera-sprite"), (std::vector<std::uint32_t>{26})) << "page 20's retail place";
    EXPECT_TRUE(r.clutRowsNeeded[0][5]);
    EXPECT_LT(r.slotPage[27], 0) << "a hidden sprite asks for nothing: page 21 would go to slot 27";
    // The environment page holds each sprite at its cell, with its palette on row 251.
    const std::vector<std::uint16_t> page = residentTexels(*r.environmentSlot);
    EXPECT_EQ(page[std::size_t(steam.cellY) * 64 + steam.cellX / 2u], steam.tim.pixels.words.front());
    EXPECT_EQ(GR_VRAM().image.texels[std::size_t(251) * kGR_VRAMWidth], steam.tim.clut->words.front());

    // A family hint that matches no frame of the fire set is refused.
    LegacyGuestSpriteRecord stray = plain;
    stray.spfxFamily = 2;
    const KeptEffectRecord strays[] = {{stray}};
    EXPECT_TRUE(throwsError([&] { scene.pass(strays); }, ErrorKind::InvalidData,
                            "Retail particle SPRITE provenance does not match SPFX"));
}

TEST_F(SceneResidencyPass, UnderACameraInZone2AGuestSpriteGetsNoSlotAndNoClutRow) {
    LegacyGuestSpriteRecord plain;
    plain.width = 16;
    plain.height = 16;
    plain.texturePage = 20;
    plain.clutX = 768;
    plain.clutY = 485;
    const std::unique_ptr<Scene> scene = inZone2Room([&](LegacyMissionSnapshot& s) { s.guestSprites = {plain}; });
    Access::activeObjects(*scene->session).clear();
    const GameplayCameraPose camera = scene->session->cameraPose();
    ASSERT_EQ(scene->session->zoneAt(camera.eyeX, camera.eyeZ), 2);
    scene->pass();
    EXPECT_TRUE(scene->slotsLabelled("guest-camera-sprite").empty());
    EXPECT_LT(scene->residency->slotPage[26], 0);
    EXPECT_FALSE(scene->residency->clutRowsNeeded[0][5] || scene->residency->clutRowsNeeded[1][5]);
}

TEST_F(SceneResidencyPass, ARebuildReloadsAFormerScrimDestinationAndAVlfPageTheGuestOverwrote) {
    Scene scene;
    MissionTextureResidency& r = *scene.residency;
    scene.pass();
    // Slot 6 (bank 0's page 0) carried SCRIM copies in the last scene; slot 12 (VLF.RFF's page 12) was written
    // by a write the journal does not show.
    r.slotScrimModified[6] = true;
    const std::vector<std::uint16_t> page0 = residentTexels(6);
    const std::vector<std::uint16_t> floor = residentTexels(12);
    for (const std::uint32_t slot : {6u, 12u}) {
        GR_VRAM().image.texels[std::size_t(slot) * 64 + 10] ^= 0x5A5A;
    }
    scene.pass();
    EXPECT_FALSE(residentTexels(6) == page0) << "between rebuilds nothing looks";
    EXPECT_FALSE(residentTexels(12) == floor);

    const platform::GlassShard shards[] = {shard(20, missionClut(2), 0)}; // any change of the scene
    scene.pass({}, shards);
    EXPECT_FALSE(r.slotScrimModified[6]);
    EXPECT_TRUE(residentTexels(6) == page0);
    EXPECT_TRUE(residentTexels(12) == floor);
}

} // namespace
} // namespace cx::game
