/*
 * Exercises the lookups of the weapon table: definitions, effect rows, texture names and the two
 * tables for cycling through weapons. The tests share no state and compare against literal values,
 * so an edited table row shows up here as a failure. They also pin how each lookup treats an id it
 * has no row for: the definition lookup throws, the effect lookup falls back to row 0, and the
 * texture lookup returns an empty list.
 */
#include "game/session/player/weapon_table.h"
#include "support/expect_error.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace cx::game {
namespace {

// Copies the span into a vector because std::span has no equality operator. The views still refer
// to the table's own strings.
std::vector<std::string_view> namesOf(std::uint16_t id) {
    const std::span<const std::string_view> names = weaponTextureNames(id);
    return {names.begin(), names.end()};
}

TEST(WeaponTable, RowsCarryTheirIdsAndAmmunitionLimits) {
    // A row's position must equal its id, since the lookup is by id; a row inserted in the wrong
    // place fails here.
    for (unsigned id = 0; id < kWeaponSlotCount; ++id) {
        EXPECT_EQ(weaponDefinition(static_cast<WeaponId>(id)).id, id);
    }
    struct Case {
        WeaponId id;
        std::string_view name;
        std::uint16_t roundsPerClip;
        std::uint16_t reserveLimit;
        bool hasReserve;
        bool showsAmmoCounter;
    };
    // The reserve is no fixed multiple of the clip: id 10 gives 66 and 330, five clips, but id 12
    // gives 10 and 20, only two.
    const Case cases[] = {
        {0, "No Weapon", 0, 0, false, false},      {1, "Silenced 9mm", 15, 75, true, true},
        {6, "Combat Shotgun", 30, 0, true, true}, // no clips: no reserve although it keeps one
        {10, "BIZ-2", 66, 330, true, true},        {12, "Nightvision Rifle", 10, 20, true, true},
        {14, "Taser", 1, 0, false, false},         {22, "Chopper Gun", 90, 450, true, true},
        {25, "Viral Antigen", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        const WeaponDefinition& row = weaponDefinition(c.id);
        EXPECT_EQ(row.name, c.name) << int{c.id};
        EXPECT_EQ(row.roundsPerClip, c.roundsPerClip) << int{c.id};
        EXPECT_EQ(row.reserveLimit(), c.reserveLimit) << int{c.id};
        EXPECT_EQ(row.hasReserve, c.hasReserve) << int{c.id};
        EXPECT_EQ(row.showsAmmoCounter, c.showsAmmoCounter) << int{c.id};
    }
}

TEST(WeaponTable, IdsPastTheTableThrow) {
    // 26 is the first id past the table. 128 must throw here although the texture lookup knows it
    // as the vest.
    for (const WeaponId id : {WeaponId{26}, WeaponId{128}, WeaponId{255}}) {
        EXPECT_TRUE(test::throwsError([&] { weaponDefinition(id); }, core::ErrorKind::InvalidArgument,
                                      "WeaponId is outside the original 26-slot table"))
            << int{id};
    }
    // The factory returns the error without throwing it, so kind and text can be checked directly;
    // both must match what the lookup throws.
    const core::Error built = makeWeaponIdOutOfRange();
    EXPECT_EQ(built.kind(), core::ErrorKind::InvalidArgument);
    EXPECT_STREQ(built.what(), "WeaponId is outside the original 26-slot table");
}

TEST(WeaponTable, EffectRowsGiveTheModelStemsAndWhichWeaponsFlash) {
    std::size_t withStem = 0;
    std::size_t flashing = 0;
    for (std::uint32_t id = 0; id < kWeaponSlotCount; ++id) {
        const WeaponEffect& row = weaponEffect(id);
        EXPECT_EQ(row.id, id);
        EXPECT_EQ(row.zeroByte, 0) << id;
        EXPECT_EQ(row.valueG, 0u) << id;
        withStem += row.modelStem.empty() ? 0 : 1;
        flashing += row.firesVisibleShots() ? 1 : 0;
    }
    // 26 slots less the five without a stem leave 21.
    EXPECT_EQ(withStem, 21u); // all but 0, 3, 23, 24 and 25
    EXPECT_EQ(flashing, 19u); // effect classes 0 and 6 fire no visible shots
    const struct {
        std::uint32_t id;
        std::uint8_t effectClass;
        std::uint8_t lightClass;
        std::uint16_t valueF;
        std::string_view stem;
    } kCases[] = {
        {1, 1, 1, 0, "GLOKSIL"},  {6, 1, 2, 96, "BERELLI"}, {15, 3, 4, 80, "FLAMEGDF"},
        {20, 5, 6, 0, "GRENADE"}, {21, 6, 0, 0, "FLASHLT"}, {25, 6, 0, 0, ""},
    };
    for (const auto& c : kCases) {
        const WeaponEffect& row = weaponEffect(c.id);
        EXPECT_EQ(row.effectClass, c.effectClass) << c.id;
        EXPECT_EQ(row.lightClass, c.lightClass) << c.id;
        EXPECT_EQ(row.valueF, c.valueF) << c.id;
        EXPECT_EQ(row.modelStem, c.stem) << c.id;
    }
    // Ids past the table read the row of No Weapon.
    for (const std::uint32_t id : {26u, 255u, 0xFFFFFFFFu}) {
        // Compares addresses, so the fallback must be row 0 itself and not a row with equal
        // contents.
        EXPECT_EQ(&weaponEffect(id), &weaponEffect(0)) << id;
    }
}

TEST(WeaponTable, TextureNamesOfWeaponsPickupsAndTheVest) {
    using Names = std::vector<std::string_view>;
    struct Case {
        std::uint16_t id;
        Names names;
    };
    // Ids here are 16 bits wide and must be compared whole: 0x0180 cut to its low byte would be
    // 128 and wrongly give the vest. The order of the names counts too.
    const Case cases[] = {
        {0, {}},
        {1, {"PISTOL1A.TIM", "PISTOL1B.TIM"}},
        {2, {"PISTOL2A.TIM", "PISTOL2B.TIM"}},
        {3, {"PISTOL3A.TIM", "PISTOL3B.TIM"}},
        {6, {"SHOT1A.TIM", "SHOT1B.TIM", "SHOT1C.TIM"}},
        {15, {"FLAKA.TIM", "FLAKB.TIM"}},
        {18, {"SNIFFER.TIM"}},
        {22, {"CHNGUN_PICKUP.TIM"}},
        {24, {"DEVICE.TIM"}},
        {25, {"ANTIDOTA.TIM", "ANTIDOTB.TIM"}},
        {26, {}},
        {127, {}},
        {128, {"VEST_PICKUP.TIM"}},
        {129, {}},
        {0x0180, {}}, // 128 in the low byte only
        {0xFFFF, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesOf(c.id), c.names) << c.id;
    }
}

TEST(WeaponTable, CycleTablesFormTheWeaponRing) {
    // 21 of the 26 ids are on the ring; 0, 2, 3, 15 and 22 are the rest.
    const std::vector<WeaponId> ring = {1,  25, 24, 23, 18, 21, 14, 16, 20, 19, 12,
                                        13, 17, 10, 5,  6,  7,  8,  11, 9,  4};
    std::vector<WeaponId> walked{1};
    // The size limit ends the walk if the table loops without coming back to 1. The walk then
    // stops at 27 entries and fails the comparison instead of hanging.
    for (WeaponId at = kNextWeaponTable[1]; at != 1 && walked.size() <= kWeaponSlotCount;
         at = kNextWeaponTable[at]) {
        walked.push_back(at);
    }
    EXPECT_EQ(walked, ring);
    for (const WeaponId id : ring) {
        // Each table must undo the other, so an edit to one needs the matching edit in the other.
        EXPECT_EQ(kPreviousWeaponTable[kNextWeaponTable[id]], id) << int{id};
        EXPECT_EQ(kNextWeaponTable[kPreviousWeaponTable[id]], id) << int{id};
    }
    // Off the ring: 0 leads in at 1, the others lead to 0, and no entry of either table names them.
    EXPECT_EQ(kNextWeaponTable[0], 1);
    EXPECT_EQ(kPreviousWeaponTable[0], 1);
    for (const WeaponId outside : {WeaponId{2}, WeaponId{3}, WeaponId{15}, WeaponId{22}}) {
        EXPECT_EQ(kNextWeaponTable[outside], 0) << int{outside};
        EXPECT_EQ(kPreviousWeaponTable[outside], 0) << int{outside};
        for (std::size_t id = 0; id < kWeaponSlotCount; ++id) {
            EXPECT_NE(kNextWeaponTable[id], outside) << id;
            EXPECT_NE(kPreviousWeaponTable[id], outside) << id;
        }
    }
    // Checks by address that the function hands out the tables themselves and that the directions
    // are not swapped.
    EXPECT_EQ(&weaponCycleTable(WeaponCycleDirection::Next), &kNextWeaponTable);
    EXPECT_EQ(&weaponCycleTable(WeaponCycleDirection::Previous), &kPreviousWeaponTable);
}

} // namespace
} // namespace cx::game
