/*
 * Drives a synthetic retail-shaped mission package through a gameplay session and, beside it, a
 * texture residency pass, then reads texture pages back from VRAM and compares them with the
 * package's bytes. The fixture builds the package once for the suite, while each test makes its
 * own session and residency object. A guest step has to be finished before the residency pass
 * runs, because the pass takes the session as its input. The first test checks page and colour
 * table placement before and after a room change. The second adds the animated rectangle copies,
 * which run after the residency pass and write into a page it has made resident.
 */
#include "game/session/gameplay_session.h"
#include "render/textures/animated/animated_texture_rects.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/pages/texture_uploads.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/retail_shaped_session.h"
#include "support/session/synthetic_textures.h"
#include "support/temp_dir.h"
#include "texture_vram_fixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The residency pass over the retail-shaped mission as the loop runs it: once at mission start and once per
// guest step, in process on the GL test display.

namespace cx::game {
namespace {

class SceneResidencyOnRetailMission : public test::TextureVramTest {
protected:
    static void SetUpTestSuite() {
        // Both tests only read the package through a const reference, so one copy serves the
        // suite. It must outlive the sessions and residency objects built from it, which are
        // locals of the test bodies.
        mission_ = std::make_unique<test::RetailShapedPackage>(test::readFile(CX_GUEST_RETAIL_MISSION));
    }
    static void TearDownTestSuite() { mission_.reset(); }
    static const MissionPackage& package() { return mission_->package(); }

    // The slot's texels where the crate faces do not lie over them.
    static std::vector<std::uint16_t> withoutCrateFaces(std::vector<std::uint16_t> texels,
                                                        const MissionTextureResidency& r, std::uint32_t slot) {
        // The texels come in by value, so blanking them here leaves the caller's buffer whole for
        // the next slot.
        if (!r.slotCrateApplied[slot]) {
            return texels;
        }
        for (const TimImage& face : r.crateTextures) {
            // A page is 64 words wide and 256 rows high, so the remainders turn VRAM coordinates
            // into page coordinates: x 330 becomes column 10 and y 300 becomes row 44. The loops
            // below do not wrap, so a face is taken to lie within one page.
            const std::uint32_t column = face.pixels.x % 64u;
            const std::uint32_t row = face.pixels.y % 256u;
            for (std::uint32_t y = row; y < row + face.pixels.height; ++y) {
                for (std::uint32_t x = column; x < column + face.pixels.width; ++x) {
                    texels[y * 64 + x] = 0;
                }
            }
        }
        return texels;
    }

    static void expectAuthoredPagesAndAgreeingTables(const MissionTextureResidency& r) {
        // The global tables must equal the residency's own copies, since the checks below look
        // pages and rows up only in the latter.
        EXPECT_EQ(gTexturePageRemap, r.pageRemap);
        EXPECT_EQ(gClutRowRemap, r.clutRowRemap);
        std::vector<std::uint16_t> held(kGR_TexturePageTexels);
        for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
            // A negative page marks a slot with nothing assigned, and an environment page has no
            // authored bytes in the package to compare with.
            if (r.slotPage[s] < 0 || r.slotSource[s] == kPageSourceEnvironment) {
                continue;
            }
            SCOPED_TRACE(s);
            const auto page = std::uint32_t(r.slotPage[s]);
            // What was last loaded must match what is now assigned; a difference would mean the
            // slot was reassigned without an upload.
            EXPECT_EQ(r.slotLoaded[s], (SlotPage{r.slotPage[s], r.slotSource[s]}));
            readResidentTexturePage(s, held);
            // Only source 1 reads bank 1's version of the page; any other source left after the
            // skip above is read with bank 0.
            const std::span<const std::uint8_t> bytes = r.readAuthoredPage(page, r.slotSource[s] == 1 ? 1 : 0);
            // The loop below reads two bytes per texel without further checks. A failed ASSERT
            // returns from this helper only, so the calling test carries on after it.
            ASSERT_GE(bytes.size(), kTexturePageBytes);
            std::vector<std::uint16_t> authored(kGR_TexturePageTexels);
            for (std::size_t i = 0; i < authored.size(); ++i) {
                // Texels are stored low byte first: bytes 34 12 become 0x1234.
                authored[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            }
            // Blanking both sides makes the crate areas equal by construction, so only the
            // remaining texels decide the result.
            EXPECT_TRUE(withoutCrateFaces(held, r, s) == withoutCrateFaces(authored, r, s));
            // Each bank that reads the page through the table finds this slot with the source serving it.
            for (std::uint32_t bank = 0; bank < 2; ++bank) {
                if (r.pageRemap[bank][page] == std::int32_t(s)) {
                    EXPECT_EQ(r.slotSource[s], r.effectivePageSource(page, bank)) << "bank " << bank;
                }
            }
        }
        // Every mission CLUT row a bank needs lies in the pool where the table sends that bank.
        for (std::uint32_t bank = 0; bank < 2; ++bank) {
            for (std::uint32_t row = 0; row < kMissionTexturePages; ++row) {
                // Row 3 is left out for a bank with crates, as its pooled colours are not expected
                // to be the authored ones there.
                if (!r.clutRowsNeeded[bank][row] || (row == 3 && r.crateBanks[bank])) {
                    continue;
                }
                // A row is 256 colours of two bytes, so row 3 begins at byte 1536 of the bank's
                // colour data.
                const std::span<const std::uint8_t> authored = r.clutSource(bank).subspan(row * 512, 512);
                const auto pooled = std::size_t(r.clutRowRemap[bank][row]);
                for (std::size_t i = 0; i < 256; ++i) {
                    ASSERT_EQ(GR_VRAM().image.texels[(kMissionClutY + pooled) * kGR_VRAMWidth + i],
                              authored[2 * i] | authored[2 * i + 1] << 8)
                        << "bank " << bank << " row " << row;
                }
            }
        }
    }

private:
    static inline std::unique_ptr<test::RetailShapedPackage> mission_;
};

// Runs the mission into gameplay, checks the settled pages, then moves the player into a bank 1
// room and compares slot contents and generations from before and after the move.
TEST_F(SceneResidencyOnRetailMission, EveryPageTheSceneDrawsIsResidentAndARoomInBank1LoadsOnlyWhatDiffers) {
    auto session = std::make_unique<GameplaySession>(package(), false);
    ASSERT_TRUE(session->bridge().running) << session->bridge().faultDetail;
    MissionTextureResidency residency(package());
    residency.updateForScene(*session, {}, {}, {});
    // The limit of 200 steps keeps a mission that never leaves its intro from hanging the test;
    // the mode assertion after the loop reports that case.
    for (int step = 0; step < 200 && session->mode() == GameplayMode::Intro; ++step) {
        session->update({});
        session->finishGuestUpdate();
        residency.updateForScene(*session, {}, {}, {});
    }
    ASSERT_EQ(session->mode(), GameplayMode::Gameplay);
    for (int step = 0; step < 40; ++step) {
        ASSERT_TRUE(session->update({}));
        session->runGuestUpdate();
        session->finishGuestUpdate();
        ASSERT_FALSE(session->faulted()) << session->faultReason();
        residency.updateForScene(*session, {}, {}, {});
    }
    {
        SCOPED_TRACE("after 40 steps");
        bool worldPages = false;
        // The page checks would also pass with no world model page in any slot, so an owner label
        // has to prove that at least one is there.
        for (const auto& labels : residency.slotOwnerLabels) {
            for (const std::string& label : labels) {
                worldPages = worldPages || label.starts_with("world-model-");
            }
        }
        EXPECT_TRUE(worldPages);
        expectAuthoredPagesAndAgreeingTables(residency);
    }

    // The player steps into room 2, whose pages come from bank 1: a page bank 1 shares with bank 0 or VLF.RFF
    // stays where it is, and only pages that differ are loaded.
    const std::span<const WorldModelEntry> rooms = session->worldModels();
    ASSERT_GT(rooms.size(), 2u);
    ASSERT_EQ(rooms[2].zone(), 1);
    const Box16& box = rooms[2].bounds;
    // These are copies, not references, because the next residency pass changes the originals.
    const auto before = residency.slotLoaded;
    const auto generations = residency.slotGeneration;
    // Through room 1, whose list names room 2.
    const Box16& between = rooms[1].bounds;
    // The room is given together with a position, here the middle of its bounds: a box from 100 to
    // 300 gives 200.
    session->updateCurrentRoom(1, (between.minX + between.maxX) / 2.0, (between.minZ + between.maxZ) / 2.0);
    session->updateCurrentRoom(2, (box.minX + box.maxX) / 2.0, (box.minZ + box.maxZ) / 2.0);
    ASSERT_EQ(session->currentRoom(), 2);
    residency.updateForScene(*session, {}, {}, {});
    std::size_t loads = 0;
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        SCOPED_TRACE(s);
        const SlotPage assigned{residency.slotPage[s], residency.slotSource[s]};
        // A changed generation marks a load. A load must bring in something new, and a slot
        // without one must still hold its earlier page; unassigned slots are exempt from the
        // second check.
        if (residency.slotGeneration[s] != generations[s]) {
            ++loads;
            EXPECT_NE(before[s], assigned) << "a slot that held its page is not loaded again";
        } else if (assigned.page >= 0) {
            EXPECT_EQ(before[s], assigned);
        }
    }
    EXPECT_GT(loads, 0u) << "bank 1's own pages are loaded";
    bool bank1Page = false;
    for (std::uint32_t s = 0; s < kTexturePageSlotCount; ++s) {
        bank1Page = bank1Page || residency.slotSource[s] == 1;
    }
    EXPECT_TRUE(bank1Page);
    SCOPED_TRACE("in room 2");
    expectAuthoredPagesAndAgreeingTables(residency);
}

// Steps the counter through the animation and checks that both destination rectangles on the light
// strip page hold the strip frame belonging to the current phase.
TEST_F(SceneResidencyOnRetailMission, TheLightsPageShowsTheStripFrameOfEachPhase) {
    auto session = std::make_unique<GameplaySession>(package(), false);
    ASSERT_TRUE(session->bridge().running) << session->bridge().faultDetail;
    MissionTextureResidency residency(package());
    AnimatedTextureRects rects;
    residency.updateForScene(*session, {}, {}, {});
    // The copies are first run with counter 0, before any step is counted, so the first gameplay
    // step below is drawn with counter 1.
    rects.update(*session, 0, residency, {});
    for (int step = 0; step < 200 && session->mode() == GameplayMode::Intro; ++step) {
        session->update({});
        session->finishGuestUpdate();
    }
    ASSERT_EQ(session->mode(), GameplayMode::Gameplay);
    const std::uint16_t lightSlot = session->definitionSlots()[RETAIL_MISSION_LIGHT_OBJECT];
    const MissionModelEntry* light = session->objectModel(lightSlot);
    ASSERT_NE(light, nullptr);
    // The light must be of the animated kind, or the phase checks below would have nothing to
    // observe.
    ASSERT_EQ(light->lightKind, kAnimatedLightKind);

    // As the loop's renderer does: the counter counts the guest steps drawn, the pass runs before the copies.
    std::uint64_t counter = 0;
    std::vector<std::uint32_t> phasesSeen;
    for (int step = 0; step < 12; ++step) {
        ASSERT_TRUE(session->update({}));
        session->runGuestUpdate();
        session->finishGuestUpdate();
        ASSERT_FALSE(session->faulted()) << session->faultReason();
        ++counter;
        residency.updateForScene(*session, {}, {}, {});
        rects.update(*session, counter, residency, {});

        const std::uint32_t phase = animatedRectPhase(counter);
        SCOPED_TRACE(testing::Message() << "step " << step << " phase " << phase);
        const std::uint32_t bank = session->objectZone(lightSlot);
        // The slot is looked up anew on each step, through the bank of the light's zone, since
        // residency may place the page elsewhere.
        const std::optional<std::uint32_t> slot = residency.residentSlot(test::kSyntheticLightStripPage, bank);
        ASSERT_TRUE(slot && *slot < kVramPageSlotCount) << "page 10 sits in a VRAM slot";
        std::vector<std::uint16_t> held(kGR_TexturePageTexels);
        readResidentTexturePage(*slot, held);
        for (std::uint32_t m = 0; m < 2; ++m) {
            const VramRectMove& place = kAnimatedRectPhases[phase][m];
            for (int row = 0; row < place.height; ++row) {
                for (int column = 0; column < place.width; ++column) {
                    // Destinations are VRAM coordinates, reduced here to the page and then to an
                    // index of 64 words per row: column 5 of row 2 is entry 133.
                    const std::uint16_t texel = held[std::size_t(place.destinationY % 256 + row) * 64 +
                                                     std::size_t(place.destinationX % 64 + column)];
                    ASSERT_EQ(texel, test::syntheticLightStripTexel(m, phase)) << "move " << m;
                }
            }
        }
        // A phase that lasts several steps is recorded once, so the steps 0, 0, 1, 1, 2 give three
        // entries. The list therefore counts changes and not steps.
        if (phasesSeen.empty() || phasesSeen.back() != phase) {
            phasesSeen.push_back(phase);
        }
    }
    EXPECT_GE(phasesSeen.size(), 5u) << "every phase in turn, and round again";
}

} // namespace
} // namespace cx::game
