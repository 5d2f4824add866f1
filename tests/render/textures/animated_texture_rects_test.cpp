#include "render/textures/animated/animated_texture_rects.h"

#include "game/session/gameplay_session.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_models.h"
#include "synthetic_scene.h"
#include "texture_vram_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;

constexpr std::uint32_t kLightTemplate = 5;

// The synthetic level with light fixtures (class 52, LIGHT.GMD drawn from page 10) hanging in room 0.
std::unique_ptr<test::SyntheticScene> litScene(std::size_t lights) {
    return std::make_unique<test::SyntheticScene>([lights](test::SyntheticMission& mission) {
        mission.templates.push_back({52, "LIGHT.GMD", ""});
        for (std::size_t i = 0; i < lights; ++i) {
            mission.objects.push_back({.templateIndex = kLightTemplate,
                                       .room = 0,
                                       .position = {1536 + 1024 * std::int32_t(i), -800, -1536}});
        }
    });
}

std::vector<std::uint16_t> rectangleOf(std::span<const std::uint16_t> image, std::size_t stride, int x, int y,
                                       int width, int height) {
    std::vector<std::uint16_t> texels;
    for (int row = 0; row < height; ++row) {
        const auto from = image.begin() + std::ptrdiff_t(std::size_t(y + row) * stride + std::size_t(x));
        texels.insert(texels.end(), from, from + width);
    }
    return texels;
}

class AnimatedTextureRectsTest : public test::TextureVramTest {
protected:
    static std::vector<std::uint16_t> vramRect(int x, int y, int width, int height) {
        return rectangleOf(GR_VRAM().image.texels, kGR_VRAMWidth, x, y, width, height);
    }
    // What a retail move of page 10 leaves at its destination: the authored page's source rectangle.
    static std::vector<std::uint16_t> authoredSource(const MissionTextureResidency& r, const VramRectMove& move) {
        const std::vector<std::uint16_t> page = test::texelsOfBytes(r.readAuthoredPage(kSyntheticLightPage, 0));
        return rectangleOf(page, kGR_TexturePageWidth, move.sourceX % kGR_TexturePageWidth, move.sourceY, move.width,
                           move.height);
    }
    static constexpr std::uint32_t kSyntheticLightPage = test::kSyntheticLightPage;
};

TEST_F(AnimatedTextureRectsTest, TheStepCounterPicksTheRowOfThePhaseTable) {
    struct Case {
        std::uint64_t counter;
        std::uint32_t phase;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{5, 2}, Case{6, 3}, Case{7, 3}, Case{8, 0},
                         Case{~std::uint64_t{0}, 3}}) {
        EXPECT_EQ(animatedRectPhase(c.counter), c.phase) << c.counter;
    }

    // Page 10 of bank 0 sits in its retail slot, so the native moves are the table's own.
    auto scene = litScene(1);
    scene->pass();
    ASSERT_EQ(scene->residency->residentSlot(kSyntheticLightPage, 0), std::optional<std::uint32_t>(10));
    AnimatedTextureRects rects;
    for (const std::uint64_t counter : {5u, 6u, 8u}) {
        SCOPED_TRACE(counter);
        EXPECT_TRUE(rects.update(*scene->session, counter, *scene->residency, {}));
        const auto& phase = kAnimatedRectPhases[animatedRectPhase(counter)];
        EXPECT_EQ(rects.appliedMoves, (std::vector<VramRectMove>{phase[0], phase[1]}));
        EXPECT_EQ(rects.touchedPages, (std::vector<std::uint32_t>{10}));
        // The destinations hold the authored texels of the phase's sources, not those of an earlier phase.
        for (const VramRectMove& move : phase) {
            EXPECT_EQ(vramRect(move.destinationX, move.destinationY, move.width, move.height),
                      authoredSource(*scene->residency, move));
        }
    }
    // The copies are the residency's own writes: the next pass does not take them for damage and reload.
    const std::uint64_t generation = scene->residency->slotGeneration[10];
    scene->pass();
    EXPECT_EQ(scene->residency->slotGeneration[10], generation);
}

TEST_F(AnimatedTextureRectsTest, TwoLightsOfOneZoneMakeOnePairOfMoves) {
    auto scene = litScene(2);
    scene->pass();
    std::size_t lights = 0;
    for (const std::uint16_t object : scene->session->activeObjects()) {
        const MissionModelEntry* entry = scene->session->objectModel(object);
        lights += entry != nullptr && entry->lightKind == kAnimatedLightKind ? 1 : 0;
    }
    ASSERT_EQ(lights, 2u);

    const std::uint64_t journal = GR_VRAM().journal.count;
    AnimatedTextureRects rects;
    EXPECT_TRUE(rects.update(*scene->session, 0, *scene->residency, {}));
    EXPECT_EQ(rects.appliedMoves.size(), 2u);
    EXPECT_EQ(GR_VRAM().journal.count, journal + 2) << "two moves, no more";
}

TEST_F(AnimatedTextureRectsTest, PageTenResidentOnlyInAnAliasSlotIsNotAnimated) {
    auto scene = litScene(1);
    scene->pass();
    MissionTextureResidency& r = *scene->residency;
    // The page moves to alias slot 40 as a crowded scene would put it: a move inside VRAM cannot reach it.
    const SlotPage pair{std::int32_t(kSyntheticLightPage), r.slotSource[10]};
    r.slotPage[40] = pair.page;
    r.slotSource[40] = pair.source;
    r.slotLoaded[40] = pair;
    r.slotPage[10] = kPageUnknown;
    r.pageRemap[0][kSyntheticLightPage] = 40;
    ASSERT_EQ(r.residentSlot(kSyntheticLightPage, 0), std::optional<std::uint32_t>(40));

    const std::uint64_t journal = GR_VRAM().journal.count;
    AnimatedTextureRects rects;
    EXPECT_FALSE(rects.update(*scene->session, 2, r, {}));
    EXPECT_TRUE(rects.appliedMoves.empty());
    EXPECT_TRUE(rects.valid);
    EXPECT_EQ(GR_VRAM().journal.count, journal) << "nothing copied";
}

TEST_F(AnimatedTextureRectsTest, AnUnchangedFrameWritesNothingAndANewPhaseReplacesTheOldCopies) {
    auto scene = litScene(1);
    scene->pass();
    MissionTextureResidency& r = *scene->residency;
    AnimatedTextureRects rects;
    ASSERT_TRUE(rects.update(*scene->session, 4, r, {}));

    const auto unchanged = [&](std::uint64_t counter, const char* what) {
        SCOPED_TRACE(what);
        const std::uint64_t journal = GR_VRAM().journal.count;
        const int upload = GR_VRAM().dirtyRows.nextTexture;
        EXPECT_FALSE(rects.update(*scene->session, counter, r, {}));
        EXPECT_EQ(GR_VRAM().journal.count, journal) << "no VRAM write";
        EXPECT_EQ(GR_VRAM().dirtyRows.nextTexture, upload) << "no flush";
    };
    unchanged(4, "the same counter, frame and revision");
    unchanged(5, "another step of the same phase");
    scene->publish([](LegacyMissionSnapshot&) {});
    scene->pass();
    unchanged(5, "a new guest frame of the same scene");

    // Phase 3 after phase 2: the new copies replace the old ones whole, so the page is not reloaded, and it
    // shows the authored page with phase 3's copies alone.
    const std::uint64_t generation = r.slotGeneration[10];
    EXPECT_TRUE(rects.update(*scene->session, 6, r, {}));
    EXPECT_EQ(r.slotGeneration[10], generation);
    const auto& phase = kAnimatedRectPhases[3];
    std::vector<std::uint16_t> expected = test::texelsOfBytes(r.readAuthoredPage(kSyntheticLightPage, 0));
    for (const VramRectMove& move : phase) {
        const std::vector<std::uint16_t> from = authoredSource(r, move);
        for (int row = 0; row < move.height; ++row) {
            std::copy_n(from.begin() + row * move.width, move.width,
                        expected.begin() + (move.destinationY + row) * kGR_TexturePageWidth + (move.destinationX - 640));
        }
    }
    EXPECT_TRUE(test::SyntheticScene::residentTexels(10) == expected) << "only phase 3's copies over the page";

    // A residency reset reloads every slot: the copies are made again over the reloaded page.
    r.reset();
    scene->pass();
    EXPECT_FALSE(test::SyntheticScene::residentTexels(10) == expected);
    EXPECT_TRUE(rects.update(*scene->session, 6, r, {}));
    EXPECT_TRUE(test::SyntheticScene::residentTexels(10) == expected);

    // reset forgets the copies without touching VRAM; the next update settles again.
    const std::uint64_t journal = GR_VRAM().journal.count;
    rects.reset();
    EXPECT_FALSE(rects.valid);
    EXPECT_TRUE(rects.appliedMoves.empty() && rects.touchedPages.empty());
    EXPECT_EQ(GR_VRAM().journal.count, journal);
}

TEST_F(AnimatedTextureRectsTest, WhenTheLightsGoTheCopiedSlotIsForgotten) {
    auto scene = litScene(1);
    scene->pass();
    MissionTextureResidency& r = *scene->residency;
    AnimatedTextureRects rects;
    ASSERT_TRUE(rects.update(*scene->session, 0, r, {}));

    // Without the light the page is reloaded and nothing is copied over it.
    std::vector<std::uint16_t>& active = Access::activeObjects(*scene->session);
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](std::uint16_t o) {
                                    const MissionModelEntry* e = scene->session->objectModel(o);
                                    return e != nullptr && e->lightKind == kAnimatedLightKind;
                                }),
                 active.end());
    const std::uint64_t journal = GR_VRAM().journal.count;
    EXPECT_FALSE(rects.update(*scene->session, 2, r, {}));
    EXPECT_TRUE(rects.appliedMoves.empty());
    EXPECT_TRUE(rects.touchedPages.empty());
    // The scene without the light no longer needs page 10: the slot that held the copies counts as holding
    // nothing, so that no later scene takes its texels for the authored page.
    EXPECT_EQ(r.slotPage[10], kPageUnknown);
    EXPECT_EQ(r.slotLoaded[10], SlotPage{});
    for (std::uint64_t n = journal; n < GR_VRAM().journal.count; ++n) {
        EXPECT_NE(GR_VRAM().journal.ops[n % GR_VRAMOpRing::kCapacity].kind, GR_VRAMOpKind::Move) << "no copy";
    }
}

} // namespace
} // namespace cx::game
