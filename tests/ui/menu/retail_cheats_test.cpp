/*
 * Checks the retail cheat lookup from both ends: which held buttons unlock a cheat in a menu
 * context, and how the menu position yields that context. The button tests flip single bits of
 * each listed combination and then sweep all 65,536 held words, so a match that is missing and one
 * too many both show. The last test covers the names, rows and flags of the cheat ids, inside and
 * past the table.
 */
#include "ui/menu/retail_cheats.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace cx::game {
namespace {

constexpr std::uint16_t kStart = 0x0008; // the one button no combination names
constexpr std::uint64_t kHugeId = std::numeric_limits<std::uint64_t>::max();

// In each row, required and forbidden together cover every bit but START: 0x1a04 | 0xe5f3 =
// 0xfff7. Every other button therefore has to matter, and the loop below proves it one bit at a
// time.
TEST(RetailCheats, EachCombinationMatchesItsCheatOnlyWithExactlyItsButtons) {
    struct Row {
        std::uint32_t context;
        std::uint16_t required;
        std::uint16_t forbidden;
        std::uint64_t cheat;
    };
    const std::vector<Row> rows = {
        {1, 0x1a04, 0xe5f3, 3}, {1, 0x2b01, 0xd4f6, 4}, {2, 0x0c12, 0xf3e5, 1}, {3, 0x8a04, 0x75f3, 0},
        {3, 0x1c42, 0xe3b5, 0}, {4, 0x5a12, 0xa5e5, 1}, {5, 0x3a14, 0xc5e3, 2}, {5, 0x7b02, 0x84f5, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "context " << row.context << " required 0x" << std::hex << row.required);
        EXPECT_EQ(matchRetailCheatCombo(row.required, row.context), row.cheat);
        // START is neither required nor forbidden: holding it changes nothing.
        EXPECT_EQ(matchRetailCheatCombo(row.required | kStart, row.context), row.cheat);
        // The cast drops the bit shifted out of 0x8000, which makes bit 0 and ends the loop after
        // 16 rounds.
        for (std::uint16_t bit = 1; bit != 0; bit = static_cast<std::uint16_t>(bit << 1)) {
            SCOPED_TRACE(testing::Message() << "bit 0x" << std::hex << bit);
            // The XOR lets go of a required button or presses one that was not held, so a single
            // expression serves both branches. The START bit enters neither.
            const auto held = static_cast<std::uint16_t>(row.required ^ bit);
            if ((row.required & bit) != 0) {
                EXPECT_EQ(matchRetailCheatCombo(held, row.context), std::nullopt)
                    << "a required button let go";
            } else if ((row.forbidden & bit) != 0) {
                EXPECT_EQ(matchRetailCheatCombo(held, row.context), std::nullopt)
                    << "a forbidden button held";
            }
        }
    }
}

TEST(RetailCheats, OnlyTheListedContextsMatchAndTheyMatchNothingElse) {
    // Over every held word, the number that unlock each cheat in each context: two per form (with and
    // without START), none in context 0 or any context past 5.
    struct Case {
        std::uint32_t context;
        std::array<int, kRetailCheatCount> matches;
    };
    // Contexts 3 and 5 have two combinations for one cheat, hence 2 x 2 = 4 matches, while context
    // 1 has one combination for each of two cheats.
    const std::vector<Case> cases = {
        {0, {0, 0, 0, 0, 0}}, {1, {0, 0, 0, 2, 2}}, {2, {0, 2, 0, 0, 0}}, {3, {4, 0, 0, 0, 0}},
        {4, {0, 2, 0, 0, 0}}, {5, {0, 0, 4, 0, 0}}, {6, {0, 0, 0, 0, 0}}, {0xFFFFFFFF, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "context " << c.context);
        std::array<int, kRetailCheatCount> matches{};
        // The counter is wider than the held word: a 16-bit one would wrap at 0xFFFF and never end
        // the loop.
        for (std::uint32_t held = 0; held <= 0xFFFF; ++held) {
            if (const std::optional<std::uint64_t> cheat =
                    matchRetailCheatCombo(static_cast<std::uint16_t>(held), c.context)) {
                // This has to stop the test, because the id is the index into matches on the next
                // line.
                ASSERT_LT(*cheat, kRetailCheatCount);
                ++matches[*cheat];
            }
        }
        EXPECT_EQ(matches, c.matches);
    }
}

TEST(RetailCheats, ContextComesFromTheScreenTheCursorAndTheSelectedWeapon) {
    struct Case {
        const char* name;
        RetailCheatMenuPosition menu;
        std::uint32_t context;
    };
    // Each position gives the screen, the cursor and the selected weapon's field, in that order.
    // The rows that expect 0 change one part of a position that matches, or leave out the field,
    // so no part can be ignored by the lookup.
    const std::vector<Case> cases = {
        {"Map tab", {0, 0, std::nullopt}, 1},
        {"Objectives tab", {0, 1, std::nullopt}, 2},
        {"Weapons tab", {0, 4, std::nullopt}, 3},
        {"another tab", {0, 2, std::nullopt}, 0},
        {"the tab after Weapons", {0, 5, std::nullopt}, 0},
        {"a weapon whose field is 1", {10, 6, 1}, 4},
        {"a weapon whose field is 0", {10, 0, 0}, 0},
        {"a weapon whose field is 2", {10, 0, 2}, 0},
        {"the weapon list without an entry", {10, 0, std::nullopt}, 0},
        {"a field of 1 off the weapon screen", {0, 2, 1}, 0},
        {"Select Mission", {2, 3, std::nullopt}, 5},
        {"another option", {2, 2, std::nullopt}, 0},
        {"row 3 of another screen", {3, 3, std::nullopt}, 0},
        {"tab 0 of another screen", {1, 0, std::nullopt}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(retailCheatMenuContext(c.menu), c.context);
    }
}

TEST(RetailCheats, NamesRowsAndFlagsStayWithinTheFiveCheats) {
    const std::array<const char*, kRetailCheatCount> names = {
        "all-weapons-infinite-ammo", "one-shot-kills", "stage-select", "weak-enemies", "movie-theater"};
    // The values are distinct and none is 0, so reading a neighbour's flag or the 0 given past the
    // table can't pass for the right one.
    const std::array<std::uint8_t, kRetailCheatCount> flags = {11, 12, 13, 14, 15};
    for (std::uint64_t id = 0; id < kRetailCheatCount; ++id) {
        EXPECT_EQ(retailCheatName(id), names[id]);
        EXPECT_EQ(retailCheatIdForRow(id), id);
        EXPECT_EQ(retailCheatFlag(flags, id), flags[id]);
    }
    // 5 is the first id past the table; the largest id would expose a bounds check that adds to
    // the id and wraps.
    for (const std::uint64_t past : {std::uint64_t{5}, std::uint64_t{6}, kHugeId}) {
        SCOPED_TRACE(past);
        EXPECT_EQ(retailCheatName(past), "unknown");
        EXPECT_EQ(retailCheatIdForRow(past), 4u) << "rows past the table switch the movie theatre";
        EXPECT_EQ(retailCheatFlag(flags, past), 0);
    }
}

} // namespace
} // namespace cx::game
