#include "app/loop/mission_renderer.h"
#include "app/loop/render/mission_frame_renderer.h"

#include "disc/hog_archive.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/hud/hud_atlas.h"
#include "render/textures/animated/animated_texture_rects.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/pages/texture_uploads.h"
#include "render/textures/pages/vlf_texture_map.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "support/bridge/test_frames.h"
#include "support/expect_error.h"
#include "support/render/recording_model_drawing.h"
#include "support/render/vram_block.h"
#include "support/session/synthetic_hud.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

// The loop's renderer keeps the mission's textures resident before the world is drawn: it builds the residency
// and the combat sprites when the mission starts, runs the residency pass on every frame it renders, and makes
// everything resident again on a reset that asks for it. After the pass it animates the light fixtures' page
// and applies the SCRIM copy phases of the frames it captured; the HUD atlas is built likewise and made resident
// from the interpolated snapshot of each frame.

namespace cx::platform {
namespace {

class MissionRendererTextures : public test::HalGlTest {
protected:
    void SetUp() override {
        test::HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
        package_ = std::make_unique<game::MissionPackage>(test::SyntheticMission(1).package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
    }
    void TearDown() override {
        session_.reset();
        package_.reset();
        test::HalGlTest::TearDown();
    }

    // Slot 13 holds the rooms' wall page of bank 0 (page 13 at its retail place) above row 192, where the crate
    // faces of the level's weapon crate lie over it.
    bool wallResident() const {
        std::vector<std::uint16_t> texels(kGR_TexturePageTexels);
        game::readResidentTexturePage(13, texels);
        const std::span<const std::uint8_t> page = package_->missionTextureBank(0).find("TP13.BIN");
        for (std::size_t i = 0; i < std::size_t{192} * 64; ++i) {
            if (texels[i] != (page[2 * i] | page[2 * i + 1] << 8)) {
                return false;
            }
        }
        return true;
    }
    static void damageWallWithoutJournal() {
        GR_VRAM().image.texels[13 * 64 + 5] ^= 0x7777;
    }
    std::uint16_t& combatTexel() const {
        const game::CombatImagePlace blot = game::kCombatImagePlaces[0];
        return GR_VRAM().image.texels[std::size_t(blot.y) * kGR_VRAMWidth + std::size_t(blot.x)];
    }

    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
};

TEST_F(MissionRendererTextures, MissionStartEveryFrameAndAResidencyResetKeepThePagesResident) {
    game::gTexturePageRemap[0].fill(-1);
    GR_ClearVRAM(13 * 64, 0, 64, 256);
    const std::unique_ptr<MissionRenderer> renderer = makeMissionFrameRenderer();
    renderer->loadMissionResources(*session_, *package_, false);
    EXPECT_EQ(game::gTexturePageRemap[0][13], 13) << "published at mission start";
    EXPECT_TRUE(wallResident());
    const std::uint16_t blot = combatTexel();

    // A frame repairs what a VRAM write overwrote.
    const std::vector<std::uint16_t> noise(16 * 16, 0x4321);
    GR_CopyVRAMRect(noise.data(), 0, 0, 16, 16, 13 * 64, 0);
    EXPECT_FALSE(wallResident());
    renderer->render(RenderFrameRequest{.session = session_.get()});
    EXPECT_TRUE(wallResident());

    // Damage no VRAM write recorded survives frames and a reset of the drawing state, but not a residency reset,
    // which also uploads the combat sprites again.
    damageWallWithoutJournal();
    combatTexel() ^= 0x1111;
    renderer->render(RenderFrameRequest{.session = session_.get()});
    renderer->reset(false);
    EXPECT_FALSE(wallResident());
    renderer->reset(true);
    EXPECT_TRUE(wallResident());
    EXPECT_EQ(combatTexel(), blot);
}

// The mission's packet store lives with its other resources; a room change makes the next frame count and
// reserve its packets again, and each frame's statistics are collected exactly when the loop asks.
TEST_F(MissionRendererTextures, TheMissionKeepsOnePacketStoreWhoseFrameKeyARoomChangeInvalidates) {
    const std::unique_ptr<MissionRenderer> renderer = makeMissionFrameRenderer();
    EXPECT_EQ(renderer->packetStore(), nullptr);
    renderer->loadMissionResources(*session_, *package_, false);
    WorldPacketStore* store = renderer->packetStore();
    ASSERT_NE(store, nullptr);
    const std::uint16_t rooms[] = {0, 1};
    EXPECT_TRUE(store->updateFrameKey(5, 0, rooms, false, 0, false));
    EXPECT_FALSE(store->updateFrameKey(5, 0, rooms, false, 0, false));
    for (const bool collect : {true, false}) {
        const WorldFrameStats stats =
            renderer->render(RenderFrameRequest{.session = session_.get(), .collectStatistics = collect});
        EXPECT_EQ(stats, WorldFrameStats{.enabled = collect});
    }
    EXPECT_EQ(renderer->packetStore(), store) << "one store for the whole mission";
    EXPECT_FALSE(store->updateFrameKey(5, 0, rooms, false, 0, false)) << "frames keep the key";
    renderer->roomChanged();
    EXPECT_TRUE(store->updateFrameKey(5, 0, rooms, false, 0, false)) << "the room change invalidated it";
}

// The synthetic level with a light fixture in room 0 and the SCRIM model.
class MissionRendererAnimatedTextures : public test::HalGlTest {
protected:
    void SetUp() override {
        test::HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
        test::SyntheticMission mission(1);
        mission.scrimModel = true;
        mission.templates.push_back({52, "LIGHT.GMD", ""});
        mission.objects.push_back({.templateIndex = std::uint32_t(mission.templates.size() - 1),
                                   .room = 0,
                                   .position = {1536, -800, -1536}});
        package_ = std::make_unique<game::MissionPackage>(mission.package());
        session_ = std::make_unique<game::GameplaySession>(*package_, false);
    }
    void TearDown() override {
        session_.reset();
        package_.reset();
        test::HalGlTest::TearDown();
    }

    // The session's next guest frame, with the SCRIM ring pending, published and imported.
    void publishScrimFrame(std::uint64_t guestFrame) {
        game::LegacyMissionSnapshot snapshot = session_->bridge().currentFrame()->snapshot->snapshot;
        snapshot.scrim = test::syntheticScrimPhase();
        session_->bridge().guestFrameCounter = guestFrame;
        test::publishTestFrame(session_->bridge(), snapshot, *session_->bridge().currentStatus());
        session_->importPresentationFrame();
        ASSERT_FALSE(session_->faulted()) << session_->faultReason();
    }

    static std::uint16_t texel(int x, int y) {
        return GR_VRAM().image.texels[std::size_t(y) * kGR_VRAMWidth + std::size_t(x)];
    }
    // Both places of the light's page (slot 10, its retail place) show the strip frames of the phase.
    static bool lightShows(std::uint32_t phase) {
        for (std::uint32_t m = 0; m < 2; ++m) {
            const game::VramRectMove& place = game::kAnimatedRectPhases[phase][m];
            for (int row = 0; row < place.height; ++row) {
                for (int column = 0; column < place.width; ++column) {
                    if (texel(place.destinationX + column, place.destinationY + row) !=
                        test::syntheticLightStripTexel(m, phase)) {
                        return false;
                    }
                }
            }
        }
        return true;
    }
    // The wall page (slot 13) with the ring's first move made once: its 16 x 8 source lies shifted by (8, 4).
    bool wallHasOneRing() const {
        const std::span<const std::uint8_t> page = package_->missionTextureBank(0).find("TP13.BIN");
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 16; ++column) {
                const std::size_t from = (std::size_t(row) * 64 + std::size_t(column)) * 2;
                if (texel(13 * 64 + 8 + column, 4 + row) != (page[from] | page[from + 1] << 8)) {
                    return false;
                }
            }
        }
        return true;
    }

    std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<game::GameplaySession> session_;
};

TEST_F(MissionRendererAnimatedTextures, FramesAnimateTheLightAndApplyTheScrimPhaseAndTheResetsDropOrKeepThem) {
    const std::unique_ptr<MissionRenderer> renderer = makeMissionFrameRenderer();
    renderer->loadMissionResources(*session_, *package_, false);
    EXPECT_TRUE(lightShows(0)) << "animated from mission start";

    // A step's capture queues the frame's SCRIM phase; the frame that shows it applies it after the world.
    publishScrimFrame(100);
    RenderSnapshot current;
    renderer->captureSnapshot(*session_, current, 2);
    ASSERT_TRUE(current.scrim.phaseActive);
    EXPECT_FALSE(wallHasOneRing());
    renderer->render(RenderFrameRequest{.session = session_.get(), .interpolated = &current, .completedSteps = 1});
    EXPECT_TRUE(wallHasOneRing());
    EXPECT_TRUE(lightShows(0));
    // A frame's step counts from the next frame on: after two steps the light shows phase 1. The queue was
    // emptied: the ring is not applied again.
    renderer->render(RenderFrameRequest{.session = session_.get(), .interpolated = &current, .completedSteps = 1});
    EXPECT_TRUE(lightShows(0));
    renderer->render(RenderFrameRequest{.session = session_.get(), .interpolated = &current, .completedSteps = 1});
    EXPECT_TRUE(lightShows(1));
    EXPECT_TRUE(wallHasOneRing());

    // Keeping form: the same ring stays applied once; the light starts over from the counter it had.
    renderer->reset(false);
    EXPECT_TRUE(wallHasOneRing());
    // Full form: everything reloaded from the banks, the counter back to 0, and the restored frame's phase
    // queued again, so that the next frame shows the ring once, not twice.
    renderer->reset(true);
    EXPECT_FALSE(wallHasOneRing());
    renderer->render(RenderFrameRequest{.session = session_.get(), .interpolated = &current, .completedSteps = 0});
    EXPECT_TRUE(wallHasOneRing());
    EXPECT_TRUE(lightShows(0));
}

// A frame in which no guest step completed draws the blended state without advancing anything the steps
// drive: the model drawing hears of no step (its fire emitters and glass shards stay as they were) and the
// light animation keeps its phase; a frame with steps hands them over, and the light moves on afterwards.
TEST_F(MissionRendererAnimatedTextures, AFrameWithoutACompletedStepAdvancesNothingTheStepsDrive) {
    test::RecordingModelDrawing* drawing = nullptr;
    std::optional<std::uint32_t> madeWithPages;
    const std::unique_ptr<MissionRenderer> renderer =
        makeMissionFrameRenderer({.makeModelDrawing = [&drawing, &madeWithPages](std::uint32_t vlfPageMask) {
            madeWithPages = vlfPageMask;
            auto made = std::make_unique<test::RecordingModelDrawing>();
            drawing = made.get();
            return made;
        }});
    renderer->loadMissionResources(*session_, *package_, false);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(madeWithPages, game::gVlfTexturePageMask) << "made with the mission's VLF pages";
    RenderSnapshot current;
    renderer->captureSnapshot(*session_, current, 2);
    const auto stepsHeard = [&drawing] {
        std::vector<std::uint64_t> steps;
        for (const test::ModelDrawingCall& call : drawing->calls()) {
            if (call.operation == test::ModelDrawingOperation::StepsCompleted) {
                steps.push_back(call.value);
            }
        }
        return steps;
    };
    for (int frame = 0; frame < 5; ++frame) {
        renderer->render(RenderFrameRequest{.session = session_.get(), .current = &current, .interpolated = &current});
    }
    EXPECT_TRUE(stepsHeard().empty());
    EXPECT_TRUE(lightShows(0)) << "five frames without a step";
    renderer->render(
        RenderFrameRequest{.session = session_.get(), .current = &current, .interpolated = &current, .completedSteps = 2});
    EXPECT_EQ(stepsHeard(), (std::vector<std::uint64_t>{2}));
    renderer->render(RenderFrameRequest{.session = session_.get(), .current = &current, .interpolated = &current});
    EXPECT_TRUE(lightShows(1)) << "two steps later";
}

using test::vramHoldsBlock;

TEST_F(MissionRendererTextures, TheHudAtlasIsBuiltAtMissionStartAndEachFrameMakesItsNeedResident) {
    const HudAtlas atlas(package_->interfaceArchive); // the same pictures, to compare with
    const game::TimImage& fontA = atlas.find("FONTA.TIM");
    GR_ClearVRAM(0, 0, 256, 192);
    GR_ClearVRAM(0, 248, 256, 8);
    const std::unique_ptr<MissionRenderer> renderer = makeMissionFrameRenderer();
    renderer->loadMissionResources(*session_, *package_, false);

    RenderSnapshot snapshot;
    game::LegacyDroppedItem vest;
    vest.itemId = game::kArmourVestTextureId;
    snapshot.itemRecords.push_back(vest);
    renderer->render(RenderFrameRequest{.session = session_.get(), .interpolated = &snapshot});
    EXPECT_TRUE(vramHoldsBlock(fontA.pixels, fontA.pixels.x - 768, fontA.pixels.y)) << "English draws the retail fonts";
    EXPECT_TRUE(vramHoldsBlock(*fontA.clut, 0, kHudPaletteRow));
    const game::TimImage& vestImage = atlas.find("VEST_PICKUP.TIM");
    EXPECT_TRUE(vramHoldsBlock(vestImage.pixels, kVestPickupX, kVestPickupY));
    EXPECT_TRUE(vramHoldsBlock(*vestImage.clut, 0, kVestPaletteRow));

    // The mission-complete banner's text finds the font pages back in place.
    GR_ClearVRAM(0, 0, 256, 192);
    renderer->renderCompletionFrame(*session_, 0);
    EXPECT_TRUE(vramHoldsBlock(fontA.pixels, fontA.pixels.x - 768, fontA.pixels.y));
    EXPECT_TRUE(vramHoldsBlock(atlas.find("SYMBOL.TIM").pixels, atlas.find("SYMBOL.TIM").pixels.x - 768,
                          atlas.find("SYMBOL.TIM").pixels.y));
}

TEST_F(MissionRendererTextures, AnInterfaceArchiveTheHudCannotUseStopsTheMissionStart) {
    std::vector<test::ArchiveMember> members = test::syntheticHudImages();
    std::erase_if(members, [](const test::ArchiveMember& m) { return m.name == "SCP225.TIM"; });
    for (test::ArchiveMember& face : test::syntheticCrateImages()) {
        members.push_back(std::move(face));
    }
    package_->interfaceArchive = game::parseHogArchive(test::writeHogArchive(members));
    const std::unique_ptr<MissionRenderer> renderer = makeMissionFrameRenderer();
    EXPECT_TRUE(test::throwsError([&] { renderer->loadMissionResources(*session_, *package_, false); },
                                  core::ErrorKind::NotFound,
                                  "HUD texture is missing from the retail atlases: SCP225.TIM"));
}

} // namespace
} // namespace cx::platform
