// Muzzle flashes and shot impacts read back from the effect table: the flash's size and turn, which weapons
// and shooters show one, the blot spray's sizes and its stability from frame to frame, and the impact sprite.

#include "combat_fixture.h"
#include "render/effects/combat/combat_sprites.h"

#include <cmath>
#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using cx::test::DumpedPacket;

// Half the distance between a sprite quad's first two corners, in guest pixels.
double halfWidth(const DumpedPacket& p) {
    // Measuring along the edge instead of comparing x alone gives the same answer for a turned
    // quad as for a straight one.
    return std::hypot(p.vertices[1].x - p.vertices[0].x, p.vertices[1].y - p.vertices[0].y) / 2.0;
}

class CombatSpritesTest : public CombatEffectTest {
protected:
    // Each call starts from new tables, so the packets it returns belong to this one sprite and
    // index 0 is that sprite. The point lies on the view axis at depth 320, where one unit covers
    // one pixel, so sizes can be read straight off the screen.
    std::vector<DumpedPacket> flashAt(double size, std::uint32_t angle) {
        newTables();
        drawRotatingSprite({0, 0, 320}, size, angle, kMuzzleFlashTexture, snapshot_.camera, *effect_->entries,
                           *store_, stats_);
        return effectPackets();
    }
};

TEST_F(CombatSpritesTest, AFlashIsHeldBetweenTwelveAndThirtyUnitsAndTurnsByItsAngleByte) {
    struct Case {
        double size;
        double half; // pixels at the projection distance
    };
    // Size 1.0 stands for a half width of 24, so 1.25 reaches 30 exactly, 2.0 would give 48 and is
    // held to 30, and 0.3 would give 7.2 and is raised to 12. A size that is not a number must end
    // at the lower bound and not reach the vertices.
    for (const Case c : {Case{2.0, 30}, Case{1.25, 30}, Case{1.0, 24}, Case{0.3, 12}, Case{std::nan(""), 12}}) {
        const std::vector<DumpedPacket> packets = flashAt(c.size, 0);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_NEAR(halfWidth(packets[0]), c.half, 0.05) << "size " << c.size;
        EXPECT_EQ(packets[0].code, 0x3E);
        EXPECT_EQ(packets[0].tpage, 0x0025);
        EXPECT_EQ(packets[0].clut, 0x3F00);
        EXPECT_EQ(packets[0].vertices[0].u, 0);
        EXPECT_EQ(packets[0].vertices[3].v, 239);
    }
    // The angle counts 256 to a turn: 64 is a quarter and 256 must land where 0 does. Each packet
    // is copied out because the vector it comes from ends with the statement.
    const DumpedPacket straight = flashAt(1.0, 0)[0];
    const DumpedPacket quarter = flashAt(1.0, 64)[0];
    const DumpedPacket whole = flashAt(1.0, 256)[0];
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(whole.vertices[k].x, straight.vertices[k].x, 1e-3);
        EXPECT_NEAR(whole.vertices[k].y, straight.vertices[k].y, 1e-3);
        // A quarter turn puts each corner where the straight sprite's corner a quarter round it was.
        EXPECT_NEAR(quarter.vertices[k].x - 192.0f, -(straight.vertices[k].y - 120.0f), 0.05);
        // Offsets from the picture's centre (192, 120) map from (x, y) to (-y, x). With y running
        // down the screen this is a clockwise turn: a corner at (-24, -24) moves to (24, -24).
        EXPECT_NEAR(quarter.vertices[k].y - 120.0f, straight.vertices[k].x - 192.0f, 0.05);
    }
}

TEST_F(CombatSpritesTest, WeaponEventsFlashOnlyForWeaponsWithAFlashAndNotThroughThePlayersScope) {
    // Every shooter gets the same muzzle, on the view axis at depth 320, so a case's result
    // depends on its event and the scope and the half widths are in pixels.
    drawing_.answers.muzzlePoint = math::PrecisePoint{0, 0, 320};
    snapshot_.playerActorIndex = 5;
    struct Case {
        const char* name;
        std::uint8_t slot;
        std::int16_t shooter;
        std::uint8_t state;
        bool optic;
        std::size_t flashes;
        double half;
    };
    // Slot 6 scales the normal 24 by 1.15 to 27.6, still below the upper bound of 30, so the
    // scaling itself is visible. The last two rows differ in their shooter alone: the scope hides
    // the player's own flash (index 5) but not that of actor 6.
    const Case cases[] = {
        {"a normal flash", 1, 5, 0, false, 1, 24},
        {"a large flash", 6, 5, 0, false, 1, 24 * 1.15},
        {"a weapon without a flash", 0, 5, 0, false, 0, 0},
        {"another weapon without one", 14, 5, 0, false, 0, 0},
        {"a slot past the table", 26, 5, 0, false, 0, 0},
        {"an event that is not live", 1, 5, 2, false, 0, 0},
        {"the player through the scope", 1, 5, 0, true, 0, 0},
        {"someone else while the player aims", 1, 6, 0, true, 1, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newTables();
        snapshot_.opticView = c.optic;
        game::LegacyWeaponEvent event;
        event.weaponSlot = c.slot;
        event.shooterIndex = c.shooter;
        // A kind of 0 marks a live event; the row with 2 must draw nothing although its slot has a
        // flash.
        event.kind = c.state;
        weaponEvents_ = {event};
        drawMuzzleFlashes(frame(), false);
        const std::vector<DumpedPacket> packets = effectPackets();
        ASSERT_EQ(packets.size(), c.flashes);
        // A case without flashes has no first packet to measure.
        if (c.flashes != 0) {
            EXPECT_NEAR(halfWidth(packets[0]), c.half, 0.05);
        }
    }
}

TEST_F(CombatSpritesTest, RecentShotsFlashAtTheirAnchorUnlessAFireEventOrTheScopeAlreadyAccountsForThem) {
    // Slot 1 of the session stands for guest object 7. This is what ties a shot with sourceSlot 1
    // to a fire event whose shooterId is 7.
    Access::guestObjectIndices(*session_) = {-1, 7};
    // The anchor goes into sourceKind: 0 is the shot's own position, 1 the player's muzzle and 2
    // the actor in sourceSlot. Intensity and position stay fixed, so they cannot account for a
    // difference between rows.
    const auto shot = [](std::uint8_t anchor, std::uint16_t object) {
        game::ShotEvent event;
        event.kind = 0;
        event.position = {0, 0, 320};
        event.intensity = 1.0;
        event.sourceKind = anchor;
        event.sourceSlot = object;
        return event;
    };
    struct Case {
        const char* name;
        game::ShotEvent event;
        bool optic;
        bool retail;
        bool fireEventOfSeven;
        std::size_t flashes;
    };
    const Case cases[] = {
        {"at its own point", shot(0, 0), false, false, false, 1},
        {"the player's muzzle through the scope", shot(1, 0), true, false, false, 0},
        {"its own point through the scope", shot(0, 0), true, false, false, 1},
        {"at its own point in the retail mode", shot(0, 0), false, true, false, 0},
        {"an actor whose fire event flashed", shot(2, 1), false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newTables();
        snapshot_.opticView = c.optic;
        recentShots_ = {c.event};
        // The list outlives a pass of the loop, so it is emptied before a row adds its own fire
        // event.
        fireEvents_.clear();
        if (c.fireEventOfSeven) {
            fireEvents_.push_back({.shooterId = 7});
        }
        drawMuzzleFlashes(frame(), c.retail);
        // A fire event's own flash needs a muzzle, which the drawing does not answer here.
        EXPECT_EQ(effectPackets().size(), c.flashes);
    }
}

TEST_F(CombatSpritesTest, ABlotSprayOfAgeZeroIsNineBlotsAtItsPointAndTheSameSeedDrawsTheSameSpray) {
    // This is a reference into the session, so the later edits to shots[0] change what the next
    // drawing sees without storing the list again.
    std::vector<game::ShotEvent>& shots = Access::shotEvents(*session_);
    game::ShotEvent spray;
    spray.kind = 1;
    spray.position = {0, 0, 320};
    // A direction of unit length. It must not show at age zero, where all nine blots still sit on
    // the spray's point.
    spray.direction = {0.6, 0.8, 0};
    spray.intensity = 1.0;
    spray.shotNumber = 12345;
    shots = {spray};
    drawShotImpacts(frame(), false);
    std::vector<DumpedPacket> packets = effectPackets();
    ASSERT_EQ(packets.size(), 9u);
    std::vector<double> halves;
    for (const DumpedPacket& p : packets) {
        // The mean of the four corners is the quad's centre whichever way the blot is turned.
        float x = 0, y = 0;
        for (const auto& v : p.vertices) {
            x += v.x / 4;
            y += v.y / 4;
        }
        EXPECT_NEAR(x, 192, 0.05);
        EXPECT_NEAR(y, 120, 0.05);
        // Rounding to the nearest half pixel lets the sizes be compared exactly below: 5.47
        // becomes 10.94, then 11, then 5.5.
        halves.push_back(std::round(halfWidth(p) * 2) / 2);
        EXPECT_EQ(p.vertices[0].u, 80) << "the blot at (80, 192): " << p.line;
        EXPECT_EQ(p.vertices[0].v, 192);
    }
    // Sorting leaves the order of drawing out of the comparison; what counts is three blots of
    // each size.
    std::sort(halves.begin(), halves.end());
    EXPECT_EQ(halves, (std::vector<double>{4, 4, 4, 5.5, 5.5, 5.5, 7, 7, 7}));

    // Aged: the same seed spreads the same way every time, another seed otherwise.
    shots[0].secondWord = 3;
    // Without new tables the second dump would hold both drawings. Comparing the text of the whole
    // table covers every blot at once, not just the first.
    const auto drawn = [&] {
        newTables();
        drawShotImpacts(frame(), false);
        return cx::test::dumpOrderingTable(effect_->data());
    };
    const std::string first = drawn();
    EXPECT_EQ(drawn(), first);
    shots[0].shotNumber = 54321;
    EXPECT_NE(drawn(), first);

    // Nothing in the retail-effects mode.
    newTables();
    drawShotImpacts(frame(), true);
    EXPECT_TRUE(effectPackets().empty());
}

// At depth 320 a scale of 0.5 gives 18 * 0.5 = 9 pixels from centre to edge. The burn shares the
// impact's point and intensity and differs in its kind alone, so a second packet would mean that
// kind 4 was drawn here too.
TEST_F(CombatSpritesTest, ABulletImpactIsOneSpriteEighteenUnitsTimesItsScale) {
    game::ShotEvent impact;
    impact.kind = 2;
    impact.position = {0, 0, 320};
    impact.intensity = 0.5;
    game::ShotEvent burn = impact;
    burn.kind = 4;
    Access::shotEvents(*session_) = {impact, burn};
    drawShotImpacts(frame(), false);
    const std::vector<DumpedPacket> packets = effectPackets();
    ASSERT_EQ(packets.size(), 1u) << "burns belong to the fire passes";
    EXPECT_NEAR(halfWidth(packets[0]), 9.0, 0.05);
    EXPECT_EQ(packets[0].vertices[0].u, 96);
}

} // namespace
} // namespace cx::platform::test
