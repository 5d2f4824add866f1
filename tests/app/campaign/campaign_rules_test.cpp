/*
 * Checks the campaign's rule functions one by one, without running the flow: starting and loading
 * a run, choosing the carry, building the end-of-level and transition slots, checking consistency
 * and selecting a mission from the pause menu. Most tests walk a table of cases and compare both
 * the returned value and the exact log text, which logOf captures while the rule runs. Missions
 * are zero-based, so 19 is the last valid one and 20 the first that is refused.
 */
#include "app/campaign/campaign_rules.h"
#include "app/save/campaign_save_format.h"
#include "campaign_fixture.h"
#include "platform/hal/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using game::CampaignCarryState;
using game::CampaignSaveSlot;
using game::CampaignSaveSlots;
using game::kCampaignMissionCount;
using test::activeRun;
using test::carryWithHealth;
using test::changedRun;

// Two states that differ in health. Where both appear in a test, they show whether a result took
// the mission's ending state or the one the run already held.
const CampaignCarryState kRulesCarryA = carryWithHealth(90);
const CampaignCarryState kRulesCarryB = carryWithHealth(20);

// What a rule logged while fn ran.
template <typename Fn>
std::string logOf(Fn&& fn) {
    // Returns only the text, so callers pass a lambda that writes the rule's result to a captured
    // variable. The folder is declared first and therefore outlives the capture.
    test::TempDir folder;
    test::StdoutCapture console(folder.path() / "console.txt");
    fn();
    return console.text();
}

CampaignSaveSlot usedSlot(std::uint32_t mission, std::uint8_t difficulty) {
    CampaignSaveSlot slot;
    slot.used = true;
    slot.mission = mission;
    slot.difficulty = difficulty;
    return slot;
}

// The recorded end names the slot's own mission, as loading requires; a slot whose two values
// differ is refused.
CampaignSaveSlot pendingSlot(std::uint32_t mission, std::uint8_t difficulty) {
    CampaignSaveSlot slot = usedSlot(mission, difficulty);
    slot.endOfLevelPending = true;
    slot.endOfLevelMission = mission;
    return slot;
}

TEST(CampaignRulesTest, OnlyTheRetailMissionsHandTheirInventoryOn) {
    std::vector<std::uint32_t> withoutCarry;
    // Going past the last mission shows that numbers outside the campaign are answered with no
    // carry too.
    for (std::uint32_t mission = 0; mission < 64; ++mission) {
        if (!successorTakesCarry(mission)) {
            withoutCarry.push_back(mission);
        }
    }
    // Zero-based, so these are missions 5, 7, 11 and 14. From 19 on there is no next mission to
    // take a carry.
    std::vector<std::uint32_t> expected{4, 6, 10, 13};
    for (std::uint32_t mission = 19; mission < 64; ++mission) {
        expected.push_back(mission);
    }
    EXPECT_EQ(withoutCarry, expected);
    // Adding 1 to the largest 32-bit value wraps to 0, so this guards against a rule that looks at
    // mission + 1 without a range check.
    EXPECT_FALSE(successorTakesCarry(0xFFFFFFFFu));
}

// Every slot the rules store at the end of a mission and at its transition is one the save file accepts, so
// a store fails only where the disc does.
TEST(CampaignRulesTest, EverySlotTheRulesStoreIsOneTheSaveFileTakes) {
    for (std::uint32_t mission = 0; mission < kCampaignMissionCount; ++mission) {
        for (const bool endedWithCarry : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "mission " << mission << (endedWithCarry ? " with" : " without") << " carry");
            CampaignRun run = activeRun(mission, 1);
            // The run holds a carry of its own in each round, so a mission that ended without one
            // would show up below if the old carry were passed on as present.
            run.carry = {kRulesCarryB, true};
            std::optional<CampaignCarryState> ended;
            if (endedWithCarry) {
                ended = kRulesCarryA;
            }
            CampaignCarry candidate;
            // Called through logOf only to keep the message about a missing carry out of the test
            // output; the text is discarded.
            logOf([&] { candidate = candidateCarry(mission, ended, run.carry); });
            const std::optional<CampaignSaveSlot> end = endOfLevelSaveSlot(run, 0, candidate);
            ASSERT_TRUE(end);
            EXPECT_TRUE(game::isValidCampaignSaveSlot(kCampaignMissionCount, *end));
            // Built from the end slot just checked, in the order the flow makes its two stores.
            const CampaignSaveSlot transition = transitionSlot(run, *end);
            EXPECT_TRUE(game::isValidCampaignSaveSlot(kCampaignMissionCount, transition));
            // Both conditions are needed: mission 3 ending with a carry gives true, mission 4
            // ending with one gives false, and mission 3 ending without one gives false.
            EXPECT_EQ(transition.carryPresent, endedWithCarry && successorTakesCarry(mission));
        }
    }
}

TEST(CampaignRulesTest, NewGameStartsAnUnsavedRunAtTheCursor) {
    struct Case {
        std::uint32_t mission;
        // Kept at 64 bits so that 0x100000000 can be passed whole. Cut down to eight bits it would
        // become 0, a valid difficulty, so the rule must check the range before narrowing.
        std::uint64_t difficulty;
        bool startMovieShown;
        bool accepted;
        std::string log;
    };
    const Case cases[] = {
        {0, 0, true, true, "New Game FMV complete; opening unsaved mission 1 on Normal difficulty\n"},
        {7, 1, false, true, "New Game FMV complete; opening unsaved mission 8 on Hard Mode difficulty\n"},
        {19, 2, true, true, "New Game FMV complete; opening unsaved mission 20 on Agent difficulty\n"},
        {20, 0, true, false, "New Game rejected an invalid campaign cursor\n"},
        {0, 3, true, false, "New Game rejected an invalid campaign cursor\n"},
        {0, 0x100000000ull, true, false, "New Game rejected an invalid campaign cursor\n"},
    };
    CampaignSaveSlots slots{};
    // A used slot elsewhere shows that the new run takes over the existing slots unchanged.
    slots[4] = usedSlot(3, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log + " for mission " + std::to_string(c.mission));
        std::optional<CampaignRun> run;
        EXPECT_EQ(logOf([&] { run = newGameRun(c.mission, c.difficulty, c.startMovieShown, slots); }), c.log);
        ASSERT_EQ(run.has_value(), c.accepted);
        if (!run) {
            continue;
        }
        // Only accepted cases get here, with difficulties 0 to 2, so the cast loses nothing.
        CampaignRun expected = activeRun(c.mission, static_cast<std::uint8_t>(c.difficulty));
        expected.startMovieShown = c.startMovieShown;
        expected.durableSlots = slots;
        EXPECT_EQ(*run, expected);
    }
}

TEST(CampaignRulesTest, LoadGameResumesOnlyASlotTheCampaignCanGoOnFrom) {
    CampaignSaveSlot withCarry = usedSlot(8, 2);
    withCarry.carry = kRulesCarryA;
    withCarry.carryPresent = true;
    CampaignSaveSlot complete = usedSlot(19, 0);
    complete.campaignComplete = true;
    // Pending at mission 5 but recording the end of mission 4, a contradiction that loading must
    // refuse.
    CampaignSaveSlot otherEnd = pendingSlot(5, 0);
    otherEnd.endOfLevelMission = 4;

    struct Case {
        const char* name;
        CampaignSaveSlot slot;
        std::uint64_t cursor; // the slot is placed at min(cursor, 4)
        std::string log;
    };
    // Cursor 5 lies one past the last slot and stands for Cancel.
    const Case cases[] = {
        {"a slot with carry", withCarry, 1, "Load Game: slot=2 mission=8\n"},
        {"a slot saved at the end of a mission", pendingSlot(12, 1), 4, "Load Game: slot=5 mission=12\n"},
        {"Cancel", withCarry, 5, "Load Game rejected invalid selected slot\n"},
        {"an empty slot", CampaignSaveSlot{}, 0, "Load Game rejected invalid selected slot\n"},
        {"a complete campaign", complete, 0, "Load Game rejected invalid selected slot\n"},
        {"a mission beyond the campaign", usedSlot(20, 0), 2, "Load Game rejected invalid selected slot\n"},
        {"a pending end of another mission", otherEnd, 3, "Load Game rejected invalid selected slot\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CampaignSaveSlots slots{};
        slots[0] = usedSlot(1, 0);
        // For cursor 5 the loadable slot goes to index 4, so the refusal has to come from the
        // cursor and not from an empty slot.
        slots[std::min<std::uint64_t>(c.cursor, 4)] = c.slot;
        std::optional<CampaignRun> run;
        EXPECT_EQ(logOf([&] { run = loadGameRun(slots, c.cursor); }), c.log);
        if (c.log.starts_with("Load Game rejected")) {
            EXPECT_FALSE(run);
            continue;
        }
        ASSERT_TRUE(run);
        CampaignRun expected = activeRun(c.slot.mission, c.slot.difficulty);
        expected.slotBacked = true;
        expected.slotIndex = c.cursor;
        expected.endOfLevelPending = c.slot.endOfLevelPending;
        expected.endOfLevelMission = c.slot.endOfLevelMission;
        // A run resumed at a pending end counts its start movie as shown; any other loaded run
        // still has to play it.
        expected.startMovieShown = c.slot.endOfLevelPending;
        // The bytes and the flag are taken over separately, so a slot with an absent carry gives a
        // run with an absent carry.
        expected.carry = {c.slot.carry, c.slot.carryPresent};
        expected.durableSlots = slots;
        EXPECT_EQ(*run, expected);
    }
}

// The rule is called with kRulesCarryB as the run's present carry, so the result shows which
// source was used.
TEST(CampaignRulesTest, TheCandidateCarryIsWhatTheMissionEndedWithWhereTheNextTakesIt) {
    CampaignCarryState invalid = kRulesCarryA;
    invalid.weaponMask = 0; // the current weapon is not held
    const std::string noCarry =
        "Campaign transition has no coherent player carry; continuing with mission defaults\n";
    struct Case {
        std::uint32_t mission;
        std::optional<CampaignCarryState> ended;
        CampaignCarry expected;
        std::string log;
    };
    // There are three outcomes. If the next mission takes a carry and the ended state is valid,
    // that state is returned as present. If it takes one but the state is missing or invalid, the
    // result is empty and a message is logged. If it takes none, as after mission 4, the run's old
    // bytes come back marked absent, without a message, whatever the mission ended with.
    const Case cases[] = {
        {0, kRulesCarryA, {kRulesCarryA, true}, ""},
        {18, kRulesCarryA, {kRulesCarryA, true}, ""},
        {3, std::nullopt, {}, noCarry},
        {3, invalid, {}, noCarry},
        {4, kRulesCarryA, {kRulesCarryB, false}, ""},
        {13, std::nullopt, {kRulesCarryB, false}, ""},
        {19, kRulesCarryA, {kRulesCarryB, false}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mission " << c.mission);
        CampaignCarry carry;
        EXPECT_EQ(logOf([&] { carry = candidateCarry(c.mission, c.ended, {kRulesCarryB, true}); }), c.log);
        EXPECT_EQ(carry, c.expected);
    }
}

TEST(CampaignRulesTest, AnEndOfLevelSaveRecordsThePendingEndWithTheCarryTheNextMissionTakes) {
    // An end already waiting for its transition must not be overwritten by a second one.
    CampaignRun pending = activeRun(3, 0);
    pending.endOfLevelPending = true;
    CampaignRun inactive = activeRun(3, 0);
    inactive.active = false;
    const std::string rejected = "Campaign save transaction rejected state\n";

    CampaignSaveSlot at3 = pendingSlot(3, 1);
    at3.carry = kRulesCarryA;
    at3.carryPresent = true;
    // The carry bytes are set but carryPresent stays false, and the same holds for at19. The rule
    // is given a present carry in each case and has to clear the flag itself where the successor
    // takes none.
    CampaignSaveSlot at4 = pendingSlot(4, 1);
    at4.carry = kRulesCarryA;
    CampaignSaveSlot at19 = pendingSlot(19, 1);
    at19.carry = kRulesCarryA;

    struct Case {
        const char* name;
        CampaignRun run;
        std::uint64_t slotIndex;
        std::optional<CampaignSaveSlot> expected;
        std::string log;
    };
    // The refused cases each break one condition: slot index, pending end, active run or mission
    // range. All of them give no slot and the same log line.
    const Case cases[] = {
        {"a mission whose successor takes the carry", activeRun(3, 1), 4, at3, ""},
        {"mission 5, whose successor starts afresh", activeRun(4, 1), 0, at4, ""},
        {"the last mission", activeRun(19, 1), 2, at19, ""},
        {"a slot beyond the five", activeRun(3, 0), 5, std::nullopt, rejected},
        {"a run already waiting on a stored end", pending, 0, std::nullopt, rejected},
        {"a run no longer active", inactive, 0, std::nullopt, rejected},
        {"a mission beyond the campaign", activeRun(20, 0), 0, std::nullopt, rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<CampaignSaveSlot> slot;
        EXPECT_EQ(logOf([&] { slot = endOfLevelSaveSlot(c.run, c.slotIndex, {kRulesCarryA, true}); }), c.log);
        EXPECT_EQ(slot, c.expected);
    }
}

// The run holds kRulesCarryB and the completing slots kRulesCarryA, so the expected slot shows
// where its carry came from.
TEST(CampaignRulesTest, TheTransitionSlotMovesToTheNextMissionOrCompletesTheCampaign) {
    CampaignSaveSlot completing3 = pendingSlot(3, 2);
    completing3.carry = kRulesCarryA;
    completing3.carryPresent = true;
    CampaignSaveSlot next4 = usedSlot(4, 2);
    next4.carry = kRulesCarryA;
    next4.carryPresent = true;

    // Mission 5 takes no carry, so the new slot gets the run's bytes, marked absent, and not those
    // of the completing slot.
    CampaignSaveSlot completing4 = pendingSlot(4, 2);
    completing4.carry = kRulesCarryA;
    CampaignSaveSlot next5 = usedSlot(5, 2);
    next5.carry = kRulesCarryB; // the run's bytes, not present

    CampaignSaveSlot completing19 = pendingSlot(19, 2);
    completing19.carry = kRulesCarryA;
    // The last mission has no successor: the slot stays at 19, is no longer pending, is marked
    // complete and holds a default carry.
    CampaignSaveSlot complete = usedSlot(19, 2);
    complete.campaignComplete = true;

    struct Case {
        std::uint32_t mission;
        CampaignSaveSlot completing;
        CampaignSaveSlot expected;
    };
    const Case cases[] = {{3, completing3, next4}, {4, completing4, next5}, {19, completing19, complete}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mission " << c.mission);
        CampaignRun run = activeRun(c.mission, 2);
        run.carry = {kRulesCarryB, true};
        EXPECT_EQ(transitionSlot(run, c.completing), c.expected);
    }
}

TEST(CampaignRulesTest, ATransitionGoesAheadOnlyFromTheStateTheStoreLeft) {
    // After a store into slot 2 at the end of mission 6.
    CampaignRun stored = activeRun(6, 1);
    stored.slotBacked = true;
    stored.slotIndex = 2;
    stored.endOfLevelPending = true;
    stored.endOfLevelMission = 6;
    stored.durableSlots[2] = pendingSlot(6, 1);

    // Builds a variant of the stored run with one thing altered, so a failing case points to a
    // single condition.
    const auto changed = [&stored](auto change) { return changedRun(stored, change); };
    const std::string rejected = "Campaign transition rejected inconsistent state\n";
    struct Case {
        const char* name;
        CampaignRun run;
        // Tells the rule whether the end was stored. If true, run and slot must agree on the
        // pending end; if false, the run must not be waiting on one.
        bool stored;
        bool consistent;
    };
    // The run with slotBacked cleared appears twice. With stored false it fails because its end is
    // still pending, with stored true because no slot backs it.
    const Case cases[] = {
        {"the stored end", stored, true, true},
        {"an unsaved run", activeRun(6, 1), false, true},
        {"an unsaved run still waiting on an end", changed([](CampaignRun& r) { r.slotBacked = false; }),
         false, false},
        {"a run not active", changed([](CampaignRun& r) { r.active = false; }), true, false},
        {"a run not backed by a slot", changed([](CampaignRun& r) { r.slotBacked = false; }), true, false},
        {"a slot beyond the five", changed([](CampaignRun& r) { r.slotIndex = 5; }), true, false},
        {"a mission beyond the campaign", changed([](CampaignRun& r) { r.mission = 20; }), true, false},
        {"an empty slot", changed([](CampaignRun& r) { r.durableSlots[2].used = false; }), true, false},
        {"a complete slot", changed([](CampaignRun& r) { r.durableSlots[2].campaignComplete = true; }), true,
         false},
        {"another mission", changed([](CampaignRun& r) { r.durableSlots[2].mission = 5; }), true, false},
        {"another difficulty", changed([](CampaignRun& r) { r.durableSlots[2].difficulty = 0; }), true,
         false},
        {"a slot not pending", changed([](CampaignRun& r) { r.durableSlots[2].endOfLevelPending = false; }),
         true, false},
        {"another pending end", changed([](CampaignRun& r) { r.durableSlots[2].endOfLevelMission = 5; }),
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as false, so an accepted case passes only if the rule really returned true.
        bool consistent = false;
        EXPECT_EQ(logOf([&] { consistent = transitionConsistent(c.run, c.stored); }),
                  c.consistent ? "" : rejected);
        EXPECT_EQ(consistent, c.consistent);
    }
}

TEST(CampaignRulesTest, APendingEndIsRecoveredOnlyFromTheSlotThatRecordedIt) {
    // The starting run comes from loadGameRun itself, which ties this check to what loading
    // produces: a freshly loaded pending end must be accepted.
    CampaignSaveSlots slots{};
    slots[1] = pendingSlot(9, 2);
    std::optional<CampaignRun> loaded;
    EXPECT_EQ(logOf([&] { loaded = loadGameRun(slots, 1); }), "Load Game: slot=2 mission=9\n");
    ASSERT_TRUE(loaded);

    const auto changed = [&loaded](auto change) { return changedRun(*loaded, change); };
    const std::string rejected = "Pending EOL transition is inconsistent\n";
    struct Case {
        const char* name;
        CampaignRun run;
        bool consistent;
    };
    // Some variants alter the run and others its copy of the slot, so a disagreement has to be
    // noticed from either side.
    const Case cases[] = {
        {"the loaded slot", *loaded, true},
        {"a run not active", changed([](CampaignRun& r) { r.active = false; }), false},
        {"a run not backed by a slot", changed([](CampaignRun& r) { r.slotBacked = false; }), false},
        {"a slot beyond the five", changed([](CampaignRun& r) { r.slotIndex = 7; }), false},
        {"another difficulty", changed([](CampaignRun& r) { r.difficulty = 1; }), false},
        {"another mission", changed([](CampaignRun& r) { r.mission = 8; }), false},
        {"a slot no longer pending",
         changed([](CampaignRun& r) { r.durableSlots[1].endOfLevelPending = false; }), false},
        {"another recorded end", changed([](CampaignRun& r) { r.endOfLevelMission = 8; }), false},
        {"a complete slot", changed([](CampaignRun& r) { r.durableSlots[1].campaignComplete = true; }),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool consistent = false;
        EXPECT_EQ(logOf([&] { consistent = pendingEndOfLevelConsistent(c.run); }),
                  c.consistent ? "" : rejected);
        EXPECT_EQ(consistent, c.consistent);
    }
}

TEST(CampaignRulesTest, APauseSelectionBeyondTheHighestMissionMakesTheRunUnsaved) {
    CampaignRun saved = activeRun(6, 1);
    // Sets the boundary for the cases: 9 is still within reach, 10 is the first selection beyond
    // it.
    saved.highestMission = 9;
    saved.slotBacked = true;
    saved.slotIndex = 3;
    // A carry and a shown start movie are set on purpose, so the test can see that the selection
    // clears both.
    saved.carry = {kRulesCarryA, true};
    saved.startMovieShown = true;

    struct Case {
        std::uint32_t selected;
        std::optional<CampaignRun> expected;
        std::string log;
    };
    // Describes the expected run: mission, carry and start movie are reset in both variants. An
    // unsaved one also loses its slot and takes the selected mission as its highest; slotIndex
    // keeps its old value, since slotBacked alone decides whether it counts.
    const auto restarted = [&saved](std::uint32_t mission, bool unsaved) {
        CampaignRun run = saved;
        run.mission = mission;
        run.carry = {};
        run.startMovieShown = false;
        if (unsaved) {
            run.slotBacked = false;
            run.highestMission = mission;
        }
        return run;
    };
    // Selection 19 is still accepted and logged as mission=20, while 20 gives no run and is logged
    // as mission 21.
    const Case cases[] = {
        {2, restarted(2, false), "Pause mission selection: mission=3\n"},
        {9, restarted(9, false), "Pause mission selection: mission=10\n"},
        {10, restarted(10, true), "Pause mission selection: mission=11\n"},
        {19, restarted(19, true), "Pause mission selection: mission=20\n"},
        {20, std::nullopt, "Pause mission selection rejected mission 21\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mission " << c.selected);
        std::optional<CampaignRun> run;
        EXPECT_EQ(logOf([&] { run = pauseMissionSelection(saved, c.selected); }), c.log);
        EXPECT_EQ(run, c.expected);
    }
}

} // namespace
} // namespace cx::platform
