/*
 * Checks the native copy of the player's inventory: its weapon slots, the cycling between them,
 * and the gauges and timers shown on screen. Cycling walks a fixed ring of table moves and stops
 * at the first held slot; selection and the carousel are checked against the same ring. The gauge
 * cases each change a fresh state, run one tick and read one field, so an expected value is the
 * start moved by a single step towards its target. Ids outside the 26 slots are tried throughout,
 * since the current weapon may hold one.
 */
#include "game/session/player/player_inventory.h"
#include "player/held_weapons.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <random>

namespace cx::game {
namespace {

constexpr auto kNext = WeaponCycleDirection::Next;
constexpr auto kPrevious = WeaponCycleDirection::Previous;

// The starting loadout's held slots.
const std::initializer_list<WeaponId> kLoadout = {0, 1, 14, 21};

TEST(PlayerInventory, StartsWithTheLoadoutAndFullHealthAndArmour) {
    const PlayerInventoryState inventory;
    for (std::size_t id = 0; id < kWeaponSlotCount; ++id) {
        // A slot reads held, loaded, reserve. Weapon 1 thus starts with 15 rounds loaded and 45 in
        // reserve, three more clips of 15.
        WeaponSlot expected{};
        if (id == 0 || id == 21) {
            expected = {1, 0, 0};
        } else if (id == 1) {
            expected = {1, 15, 45};
        } else if (id == 14) {
            expected = {1, 1, 0};
        }
        EXPECT_EQ(inventory.slots[id], expected) << id;
    }
    EXPECT_EQ(inventory.currentWeapon, 1);
    EXPECT_EQ(inventory.health, 150);
    EXPECT_EQ(inventory.healthMax, 150);
    EXPECT_EQ(inventory.armour, 600);
    EXPECT_EQ(inventory.armourMax, 600);
    // Gauges run from 0 to 50, so 600 of 600 armour and 150 of 150 health both read 50 from the
    // start, while the panels begin closed at width 0.
    EXPECT_EQ(inventory.armourGauge, 50);
    EXPECT_EQ(inventory.combinedGauge, 50);
    EXPECT_EQ(inventory.dangerGauge, 0);
    EXPECT_EQ(inventory.panelWidth, 0);
    EXPECT_EQ(inventory.holdCounter, 0);
    EXPECT_EQ(inventory.tickCount, 0u);
}

TEST(PlayerInventory, ResetLoadoutReplacesOnlyTheWeapons) {
    PlayerInventoryState inventory = holding({3, 9, 25}, 9);
    inventory.slots[9] = {1, 30, 150};
    inventory.health = 7;
    inventory.armourMax = 0;
    inventory.targetGauge = 33;
    inventory.tickCount = 99;
    // Copied after the edits above, with only the slots and the current weapon put back, so the
    // comparison of the whole state catches a reset that touches anything else.
    PlayerInventoryState expected = inventory;
    expected.slots = PlayerInventoryState{}.slots;
    expected.currentWeapon = 1;

    inventory.resetLoadout();
    EXPECT_EQ(inventory, expected);
}

// Loaded rounds are cut to one clip and the reserve to the weapon's number of clips: weapon 12
// asked for 65535 of each gets 10 and 20. The slots start out not held, so the cases also show
// that setting ammunition makes the weapon held, even one that takes no rounds.
TEST(PlayerInventory, SetWeaponAmmoBoundsRoundsByTheWeaponsLimits) {
    struct Case {
        WeaponId id;
        std::uint16_t loaded;
        std::uint16_t reserve;
        WeaponSlot expected;
    };
    const Case cases[] = {
        {6, 99, 99, {1, 30, 0}},  // reserve kept but no clips
        {1, 99, 99, {1, 15, 75}}, // 5 clips of 15
        {1, 10, 20, {1, 10, 20}}, // within the limits
        {14, 5, 5, {1, 1, 0}},    // no reserve
        {18, 5, 5, {1, 0, 0}},    // no rounds, yet held
        {12, 0xFFFF, 0xFFFF, {1, 10, 20}},
        {0, 3, 3, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        PlayerInventoryState inventory = holding({}, 0);
        inventory.setWeaponAmmo(c.id, c.loaded, c.reserve);
        EXPECT_EQ(inventory.slots[c.id], c.expected) << int{c.id};
    }
    // 26 is the first id past the table and 255 the largest a WeaponId is given here; both must
    // leave the state as it was.
    for (const WeaponId outside : {WeaponId{26}, WeaponId{255}}) {
        PlayerInventoryState inventory;
        const PlayerInventoryState before = inventory;
        inventory.setWeaponAmmo(outside, 5, 5);
        EXPECT_EQ(inventory, before) << int{outside};
    }
}

// A step moves along the table until it meets a held slot other than the start. Coming back to the
// start gives no result, so a lone held weapon has no next. Off-ring starts such as 2 lead to slot
// 0 in both directions, and an id outside the table is treated as slot 0, from which both
// directions first reach 1.
TEST(PlayerInventory, CycleStepFindsTheNextHeldSlotOrNothing) {
    struct Case {
        std::initializer_list<WeaponId> held;
        WeaponId from;
        WeaponCycleDirection direction;
        std::optional<WeaponId> expected;
    };
    const Case cases[] = {
        {kLoadout, 1, kNext, 21},
        {kLoadout, 1, kPrevious, 14},
        {kLoadout, 21, kNext, 14},
        {kLoadout, 21, kPrevious, 1}, // wraps past the ring's end
        {kLoadout, 2, kNext, 0},      // off the ring, back to No Weapon
        {kLoadout, 22, kPrevious, 0},
        {kLoadout, 30, kNext, 1}, // outside the table: from No Weapon
        {kLoadout, 30, kPrevious, 1},
        {{5}, 5, kNext, std::nullopt}, // only the start held
        {{5}, 5, kPrevious, std::nullopt},
        {{0}, 30, kNext, std::nullopt}, // the walk never comes back to 0
        {{}, 0, kNext, std::nullopt},   // nothing held: 26 moves, then give up
        {{2, 3, 15, 22}, 1, kNext, std::nullopt},
        {{7}, 0, kNext, 7}, // the start need not be held
        {{1, 4}, 4, kNext, 1},
        {{1, 4}, 1, kPrevious, 4},
    };
    for (const Case& c : cases) {
        const PlayerInventoryState inventory = holding(c.held, 9); // the current weapon plays no part
        EXPECT_EQ(cycleWeaponStep(inventory, c.from, c.direction), c.expected)
            << int{c.from} << " direction " << static_cast<int>(c.direction);
    }
}

TEST(PlayerInventory, SelectionMovesToTheStepsResultAndReportsAChange) {
    struct Case {
        std::initializer_list<WeaponId> held;
        WeaponId current;
        WeaponId afterNext;
        WeaponId afterPrevious;
    };
    const Case cases[] = {
        {kLoadout, 1, 21, 14}, {{5}, 5, 5, 5},    {kLoadout, 2, 0, 0},
        {kLoadout, 30, 1, 1},  {{0}, 30, 30, 30}, // no result: the id stays as it is, even outside the table
    };
    for (const Case& c : cases) {
        // Selecting changes the inventory, so each direction gets a fresh one with the same
        // starting weapon.
        PlayerInventoryState next = holding(c.held, c.current);
        EXPECT_EQ(next.selectNextWeapon(), c.afterNext != c.current) << int{c.current};
        EXPECT_EQ(next.currentWeapon, c.afterNext) << int{c.current};
        PlayerInventoryState previous = holding(c.held, c.current);
        EXPECT_EQ(previous.selectPreviousWeapon(), c.afterPrevious != c.current) << int{c.current};
        EXPECT_EQ(previous.currentWeapon, c.afterPrevious) << int{c.current};
    }
}

// The four slots that no move along the ring enters. They can be held and can be the start of a
// walk, but not its result.
bool isOffRing(WeaponId id) {
    return id == 2 || id == 3 || id == 15 || id == 22;
}

TEST(PlayerInventory, NoWalkReachesTheSlotsOffTheRing) {
    std::mt19937 random(1234);
    // 0x3FFFFFF sets the 26 bits for ids 0 to 25, and 0x40800C sets bits 2, 3, 15 and 22, the
    // off-ring slots. Keeping those held matters, because a slot that is not held would be skipped
    // anyway and prove nothing. The fixed seed repeats the same sets on each run.
    for (int set = 0; set < 256; ++set) {
        // The first set holds every slot; the others a random mix, the off-ring slots always among them.
        const std::uint32_t mask = set == 0 ? 0x3FFFFFFu : (random() | 0x40800Cu);
        PlayerInventoryState inventory;
        for (std::size_t id = 0; id < kWeaponSlotCount; ++id) {
            inventory.slots[id].held = (mask >> id) & 1u;
        }
        // Runs through all 256 byte values, so starts outside the table are covered as well.
        for (int from = 0; from < 256; ++from) {
            for (const WeaponCycleDirection direction : {kNext, kPrevious}) {
                const std::optional<WeaponId> step =
                    cycleWeaponStep(inventory, static_cast<WeaponId>(from), direction);
                ASSERT_FALSE(step && isOffRing(*step)) << std::hex << mask << std::dec << " from " << from;
                if (set == 0) {
                    // With every slot held a step is one table move.
                    EXPECT_EQ(step, weaponCycleTable(direction)[from < 26 ? from : 0]) << from;
                }
            }
        }
    }
}

// Gauge cases: state changes before one tick, the gauge read after it and its value.
struct GaugeCase {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*setUp)(PlayerInventoryState&);
    // Names the field to read after the tick, which lets one table cover gauges and panel widths
    // alike.
    std::uint8_t PlayerInventoryState::*gauge;
    std::uint8_t expected;
};

// Gauges move by at most 5 a tick and panel widths by at most 8, and neither passes its target.
// Armour 564 of 600 is 47 of 50, so a gauge at 50 drops by 3 and not by 5.
TEST(PlayerInventory, TickMovesEveryGaugeTowardItsTargetAndStopsOnIt) {
    using S = PlayerInventoryState;
    const GaugeCase cases[] = {
        {"armour stops on 47, not 45", [](S& s) { s.armour = 564; }, &S::armourGauge, 47},
        {"armour falls by 5", [](S& s) { s.armour = 0; }, &S::armourGauge, 45},
        {"armour rises by 5", [](S& s) { s.armourGauge = 10; }, &S::armourGauge, 15},
        {"armour above its maximum counts 50",
         [](S& s) {
             s.armour = 900;
             s.armourGauge = 48;
         },
         &S::armourGauge, 50},
        {"armour without a maximum falls", [](S& s) { s.armourMax = 0; }, &S::armourGauge, 45},
        {"armour without a maximum stops at 0",
         [](S& s) {
             // Without a maximum there is no share to work out and the target is 0. The gauge is
             // unsigned, so the fall from 3 has to stop there instead of wrapping round.
             s.armourMax = 0;
             s.armourGauge = 3;
         },
         &S::armourGauge, 0},
        {"combined follows health above armour",
         [](S& s) {
             // Health 75 of 150 makes a target of 25, above the armour's 0; one tick takes the
             // gauge from its initial 50 to 45.
             s.armour = 0;
             s.armourGauge = 0;
             s.health = 75;
         },
         &S::combinedGauge, 45},
        {"combined stops on the health share",
         [](S& s) {
             // 123 of 150 is 41 of 50, so the fall from 43 ends after 2.
             s.armour = 0;
             s.armourGauge = 0;
             s.health = 123;
             s.combinedGauge = 43;
         },
         &S::combinedGauge, 41},
        {"combined follows the new armour gauge",
         [](S& s) {
             // The order inside the tick shows here. The armour gauge first rises from 20 to 25,
             // and the combined gauge then stops on 25; measured against the old 20 it would have
             // dropped to 22.
             s.armourGauge = 20;
             s.health = 0;
             s.combinedGauge = 27;
         },
         &S::combinedGauge, 25},
        {"combined without a health maximum",
         [](S& s) {
             s.armour = 0;
             s.armourGauge = 0;
             s.healthMax = 0;
         },
         &S::combinedGauge, 45},
        {"danger half the meter",
         [](S& s) {
             // Half of 7 loses its fraction, which makes the target 3.
             s.dangerMeter = 7;
             s.dangerGauge = 6;
         },
         &S::dangerGauge, 3},
        {"danger at 100",
         [](S& s) {
             s.dangerMeter = 100;
             s.dangerGauge = 47;
         },
         &S::dangerGauge, 50},
        {"danger at 101",
         [](S& s) {
             s.dangerMeter = 101;
             s.dangerGauge = 47;
         },
         &S::dangerGauge, 50},
        {"danger above 101 counts 50",
         [](S& s) {
             // Half of 255 would be 127, but the target is held at 50, so only 2 are added.
             s.dangerMeter = 255;
             s.dangerGauge = 48;
         },
         &S::dangerGauge, 50},
        {"target shown",
         [](S& s) {
             s.targetMeterShown = true;
             s.targetMeter = 80;
             s.targetGauge = 38;
         },
         &S::targetGauge, 40},
        {"target shown above 101",
         [](S& s) {
             s.targetMeterShown = true;
             s.targetMeter = 200;
             s.targetGauge = 46;
         },
         &S::targetGauge, 50},
        {"target hidden falls",
         [](S& s) {
             // The meter still reads 80, but while hidden it does not count and the gauge heads
             // for 0.
             s.targetMeter = 80;
             s.targetGauge = 38;
         },
         &S::targetGauge, 33},
        {"panel opens by 8", [](S&) {}, &S::panelWidth, 8},
        {"panel stops on 53", [](S& s) { s.panelWidth = 50; }, &S::panelWidth, 53},
        {"danger panel opens from a meter of 2", [](S& s) { s.dangerMeter = 2; }, &S::dangerPanelWidth, 8},
        {"danger panel closes below 2",
         [](S& s) {
             s.dangerMeter = 1;
             s.dangerPanelWidth = 20;
         },
         &S::dangerPanelWidth, 12},
        {"danger panel stops on 0", [](S& s) { s.dangerPanelWidth = 5; }, &S::dangerPanelWidth, 0},
        {"target panel opens when shown",
         [](S& s) {
             // 48 and 8 would make 56, so the width stops at its limit of 53.
             s.targetMeterShown = true;
             s.targetPanelWidth = 48;
         },
         &S::targetPanelWidth, 53},
        {"target panel closes when hidden",
         [](S& s) {
             s.targetMeter = 90;
             s.targetPanelWidth = 53;
         },
         &S::targetPanelWidth, 45},
    };
    for (const GaugeCase& c : cases) {
        PlayerInventoryState inventory;
        c.setUp(inventory);
        inventory.tick(false);
        // The casts to int make a failure print numbers, where 8-bit values would come out as
        // characters.
        EXPECT_EQ(int{inventory.*c.gauge}, int{c.expected}) << c.what;
    }
}

TEST(PlayerInventory, TickCountsAndBoundsTheCountersAndTimers) {
    PlayerInventoryState inventory;
    inventory.switchDisplayTimer = PlayerInventoryState::kDisplayTicks;
    inventory.cycleDisplayTimer = 3;
    inventory.tick(true);
    EXPECT_EQ(inventory.tickCount, 1u);
    EXPECT_EQ(inventory.holdCounter, 1);
    EXPECT_EQ(inventory.switchDisplayTimer, 17);
    EXPECT_EQ(inventory.cycleDisplayTimer, 2);
    EXPECT_TRUE(inventory.aimActive);

    // With the first tick this makes 20, more than the 18 of the display timer and the 12 where
    // the hold counter stops, so both limits are passed and must hold. aimActive just follows the
    // latest tick's argument.
    for (int i = 0; i < 19; ++i) {
        inventory.tick(false);
    }
    EXPECT_EQ(inventory.tickCount, 20u);
    EXPECT_EQ(inventory.holdCounter, 12);
    EXPECT_EQ(inventory.switchDisplayTimer, 0);
    EXPECT_EQ(inventory.cycleDisplayTimer, 0);
    EXPECT_FALSE(inventory.aimActive);
}

// The expected rows fit a walk of three steps on from the current weapon and then six back, noting
// each stop. With 1 and 4 held that alternates between the two. From 2, off the ring, three steps
// on lead over 0 and 1 to 21, and the way back circles 1, 14, 21 without meeting 2 again, so the
// middle entry is 21 and not the current weapon. Where a step finds nothing the id simply repeats.
TEST(PlayerInventory, CarouselShowsTheWeaponsAroundTheCurrentOne) {
    struct Case {
        const char* what;
        PlayerInventoryState inventory;
        WeaponCarousel expected;
    };
    PlayerInventoryState full;
    for (WeaponSlot& slot : full.slots) {
        slot.held = 1;
    }
    const Case cases[] = {
        // 3, 2, 1 ahead, current, 1, 2 behind; then 3 behind.
        {"every slot held", full, {23, {24, 25, 1, 4, 9}, 11}},
        {"starting loadout", holding(kLoadout, 1), {1, {14, 21, 1, 14, 21}, 1}},
        {"two weapons", holding({1, 4}, 1), {4, {1, 4, 1, 4, 1}, 4}},
        {"current off the ring", holding(kLoadout, 2), {21, {1, 14, 21, 1, 14}, 21}},
        {"only the current weapon", holding({5}, 5), {5, {5, 5, 5, 5, 5}, 5}},
        {"current outside the table, nothing to find", holding({0}, 30), {30, {30, 30, 30, 30, 30}, 30}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(weaponCarousel(c.inventory), c.expected) << c.what;
    }
}

} // namespace
} // namespace cx::game
