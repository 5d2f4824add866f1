// The combat effects' fire passes as the program's own model drawing draws them: the player's flamethrower and the
// shot events' explosions and burns become CFIRE sprites in the frame's flame table, and nothing is drawn while
// the mission has no CFIRE frame family.

#include "../../effects/combat/combat_fixture.h"
#include "render/models/native/combat_fire_drawing.h"
#include "render/models/native/native_model_drawing.h"

#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

// An 8-bit 16 x 16-texel frame.
game::TimImage smallFrame() {
    game::TimImage tim;
    tim.pixelMode = 1;
    tim.pixels.width = 8;
    tim.pixels.height = 16;
    tim.clut = game::TimBlock{};
    return tim;
}

class CombatFireDrawingTest : public CombatEffectTest {
protected:
    void SetUp() override {
        CombatEffectTest::SetUp();
        game::SpfxAtlas& atlas = residency_->spfxAtlas;
        atlas.valid = true;
        for (std::size_t f = 0; f < 4; ++f) {
            for (std::size_t i = 0; i < 16; ++i) {
                atlas.frames[f][i] = {.tpage = 0x25, .clut = 0x3FC0, .left = 0, .top = 0, .right = 15, .bottom = 15};
            }
        }
        Access::locomotion(*session_).inventory.currentWeapon = 15;
        Access::setFrameImported(*session_, false);
        snapshot_.playerPosition = math::PrecisePoint{0.0, 0.0, 2000.0};
        snapshot_.playerHeading = 0;
        // The level starts without a CFIRE family (its model indices stay as they are).
        for (game::MissionModelEntry& entry : Access::modelEntries(*session_)) {
            if (std::holds_alternative<game::SpfxFrameSet>(entry.model)) {
                entry.model = game::GmdModel{};
            }
        }
    }

    void withFireFrames() {
        game::SpfxFrameSet frames;
        for (int i = 0; i < 12; ++i) {
            frames.expl.push_back(smallFrame());
        }
        game::MissionModelEntry entry;
        entry.name = "CFIREA";
        entry.model = std::move(frames);
        Access::modelEntries(*session_).push_back(std::move(entry));
    }

    static game::ShotEvent shot(std::uint8_t kind, double z) {
        game::ShotEvent event;
        event.kind = kind;
        event.position = {0.0, 0.0, z};
        event.intensity = 1.0;
        event.life = 1;
        event.secondWord = 3;
        return event;
    }

    // Draws one frame through the fire drawing the program uses; the flame table's packets.
    std::size_t drawFlamePackets() {
        newTables();
        // The flames' own buffers, reserved as the world build reserves them.
        store_ = std::make_unique<WorldPacketStore>();
        store_->beginFrame();
        store_->effectSpriteQuads.reserve(kEffectSpritePacketBudget);
        store_->objectQuads.reserve(256);
        store_->objectTriangles.reserve(256);
        store_->forEachBuffer([](auto& buffer) { buffer.lock(); });
        const CombatEffectFrame f = frame();
        model_->drawCombatEffects(f.session, f.renderTick, f.frameSeconds, f.weaponEvents, f.fireEvents,
                                  f.recentShotEvents, f.spfxRecords, f.effectLines, f.guestEffectItems,
                                  f.residency, f.combatTextures, f.catalogue, f.snapshot, f.camera, f.effectTable,
                                  f.flameTable, f.store, f.stats);
        return flamePackets().size();
    }

    // The program's own model drawing, whose muzzle questions find no muzzle in this level.
    std::unique_ptr<ModelDrawing> model_ = makeModelDrawing(0);
};

TEST_F(CombatFireDrawingTest, EachFirePassPutsItsParticlesInTheFlameTable) {
    withFireFrames();
    struct Case {
        const char* what;
        bool flamethrower;
        std::vector<std::uint8_t> shotKinds;
        std::size_t packets;
    };
    const Case cases[] = {
        {"nothing burning", false, {}, 0},
        {"the player's flamethrower", true, {}, 7},
        {"an explosion", false, {3}, 9},
        {"a burning spot", false, {4}, 12},
        {"shots of other kinds", false, {0, 1, 2}, 0},
        {"all of them", true, {3, 0, 4}, 7 + 9 + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Access::locomotion(*session_).inventory.currentWeapon = c.flamethrower ? 15 : 1;
        std::vector<game::ShotEvent>& shots = Access::shotEvents(*session_);
        shots.clear();
        for (const std::uint8_t kind : c.shotKinds) {
            shots.push_back(shot(kind, 3000.0));
        }
        EXPECT_EQ(drawFlamePackets(), c.packets);
    }
}

TEST_F(CombatFireDrawingTest, NothingIsDrawnWithoutTheCfireFrames) {
    Access::shotEvents(*session_) = {shot(3, 3000.0), shot(4, 3000.0)};
    EXPECT_EQ(drawFlamePackets(), 0u);
}

TEST(CombatFireShotRecords, KindsThreeAndFourKeepTheirPointScaleAndTicksAndTheNewestSurvive) {
    std::vector<game::ShotEvent> events;
    for (std::uint8_t i = 0; i < 6; ++i) {
        game::ShotEvent event;
        event.kind = static_cast<std::uint8_t>(i % 5);
        event.position = {1.0 * i, 2.0 * i, 3.0 * i};
        event.intensity = 0.5 * i;
        event.life = static_cast<std::uint16_t>(10 + i);
        event.secondWord = static_cast<std::uint16_t>(20 + i);
        events.push_back(event);
    }
    // Kinds 0 1 2 3 4 0: the fourth and fifth are the fire shots.
    std::array<FireShotRecord, 4> out{};
    ASSERT_EQ(collectFireShotRecords(events, out), 2u);
    EXPECT_EQ(out[0], (FireShotRecord{.kind = 3, .point = {3.0, 6.0, 9.0}, .scale = 1.5, .startTick = 13,
                                      .currentTick = 23}));
    EXPECT_EQ(out[1].kind, 4);
    EXPECT_EQ(out[1].startTick, 14);

    std::array<FireShotRecord, 1> one{};
    ASSERT_EQ(collectFireShotRecords(events, one), 1u);
    EXPECT_EQ(one[0].kind, 4) << "a full list keeps the newest";
}

} // namespace
} // namespace cx::platform::test
