#include "app/loop/mission_renderer.h"

#include "disc/hog_archive.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/hud/hud_atlas.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/pages/texture_uploads.h"
#include "support/expect_error.h"
#include "support/render/vram_block.h"
#include "support/session/synthetic_hud.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_textures.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The loop's renderer keeps the mission's textures resident before the world is drawn: it builds the residency
// and the combat sprites when the mission starts, runs the residency pass on every frame it renders, and makes
// everything resident again on a reset that asks for it; the HUD atlas likewise, from the interpolated snapshot
// of each frame.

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
    const std::unique_ptr<MissionRenderer> renderer = makeBlackFrameRenderer();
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

using test::vramHoldsBlock;

TEST_F(MissionRendererTextures, TheHudAtlasIsBuiltAtMissionStartAndEachFrameMakesItsNeedResident) {
    const HudAtlas atlas(package_->interfaceArchive); // the same pictures, to compare with
    const game::TimImage& fontA = atlas.find("FONTA.TIM");
    GR_ClearVRAM(0, 0, 256, 192);
    GR_ClearVRAM(0, 248, 256, 8);
    const std::unique_ptr<MissionRenderer> renderer = makeBlackFrameRenderer();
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
    const std::unique_ptr<MissionRenderer> renderer = makeBlackFrameRenderer();
    EXPECT_TRUE(test::throwsError([&] { renderer->loadMissionResources(*session_, *package_, false); },
                                  core::ErrorKind::NotFound,
                                  "HUD texture is missing from the retail atlases: SCP225.TIM"));
}

} // namespace
} // namespace cx::platform
