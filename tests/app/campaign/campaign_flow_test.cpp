/*
 * Drives runCampaign through scripted services and checks the exact order in which it asks for
 * packages, movies, mission starts, save screens and stores. Small builders produce mission
 * results, save choices and slots; a FlowCase joins them with the expected outcome, and runCase
 * hands the script to fresh ScriptedCampaignServices and compares what they recorded. Missions and
 * slots are zero-based in the data and the recorded calls, while movie names and most log lines
 * count from one, so mission 3 plays SOL/M4.STR. The last test does without runCase and makes one
 * chosen service call throw.
 */
#include "app/campaign/campaign_flow.h"
#include "campaign_fixture.h"
#include "core/error.h"
#include "platform/hal/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using game::CampaignCarryState;
using game::CampaignSaveSlot;
using game::CampaignSaveSlots;
using test::activeRun;
using test::carryWithHealth;
using test::ScriptedCampaignServices;
using test::startingMissionText;

// The two states differ in health, so a comparison shows which of them reached a slot or a mission
// start.
const CampaignCarryState kCarryA = carryWithHealth(80);
const CampaignCarryState kCarryB = carryWithHealth(45);

// An empty carry stands for a mission that ended with no player state to hand on. Where the next
// mission takes a carry, that case is logged; where it takes none, the flow stays silent.
GameplayLoopResult completed(std::optional<CampaignCarryState> carry) {
    GameplayLoopResult result;
    result.kind = GameplayLoopResult::kMissionComplete;
    result.carry = carry;
    return result;
}

// Closes a script: the flow answers this result with a drop and returns, so it has to be the last
// mission result of a case.
GameplayLoopResult abandoned() {
    GameplayLoopResult result;
    result.kind = GameplayLoopResult::kReturnToTitle;
    return result;
}

// The mission is zero-based and not range-checked here, which lets selected(20) ask for one past
// the last mission, 19.
GameplayLoopResult selected(std::uint32_t mission) {
    GameplayLoopResult result;
    result.kind = GameplayLoopResult::kMissionSelected;
    result.selectedMission = mission;
    return result;
}

// Takes the zero-based index, so saveInto(2) is a save into slot 3.
CampaignSaveUiResult saveInto(std::uint64_t slot) {
    return {CampaignSaveOutcome::Save, slot, true};
}

// A declined screen leads to no store, so a case that uses this scripts no store outcome for that
// mission. The 0 doesn't select slot 0, which stays as it was.
const CampaignSaveUiResult kDecline{CampaignSaveOutcome::DoNotSave, 0, false};

// Builds a slot that is compared as a whole. A carry given with carryPresent false describes a
// slot that still holds the state's bytes but marks them as absent, which is what a mission with
// no carry for its successor leaves behind. Without a carry the last argument has no effect and
// both carry fields keep their defaults.
CampaignSaveSlot slot(std::uint32_t mission, bool complete, bool pending,
                      std::optional<CampaignCarryState> carry, std::uint8_t difficulty,
                      bool carryPresent = true) {
    CampaignSaveSlot s;
    s.used = true;
    s.mission = mission;
    s.campaignComplete = complete;
    // For mission 0 this is 0 whether or not the end is pending, so only endOfLevelPending tells
    // the two apart.
    s.endOfLevelMission = pending ? mission : 0;
    s.endOfLevelPending = pending;
    if (carry) {
        s.carry = *carry;
        s.carryPresent = carryPresent;
    }
    s.difficulty = difficulty;
    return s;
}

// Another player's campaign in slot 0, which no store of these runs may touch.
CampaignSaveSlots savedSlots() {
    // Expectations compare the full array, so a stray write to slot 0 or to an unused slot fails
    // the case.
    CampaignSaveSlots slots{};
    slots[0] = slot(6, false, false, std::nullopt, 0);
    return slots;
}

// Changes its own copy of the array, so several expected snapshots can be built from one original
// without affecting each other.
CampaignSaveSlots with(CampaignSaveSlots slots, std::size_t index, const CampaignSaveSlot& s) {
    slots[index] = s;
    return slots;
}

// With the default carry the first start call reads no-carry; passing {kCarryA, true} makes it
// read carry.
CampaignRun newRun(std::uint32_t mission, std::uint8_t difficulty, CampaignCarry carry = {}) {
    CampaignRun run = activeRun(mission, difficulty);
    run.carry = carry;
    // The flow builds a store from these slots by replacing one of them, so they must be in place
    // before it runs.
    run.durableSlots = savedSlots();
    return run;
}

// A run Load Game resumed from slot index 3, saved at the end of its mission.
CampaignRun pendingRun(std::uint32_t mission, std::optional<CampaignCarryState> carry) {
    // The difficulty is fixed at 1, which the cases compare with the run and with the transition
    // slot. Index 3 appears in the log as slot=4, but this log line prints the mission zero-based.
    const CampaignSaveSlots slots = with(savedSlots(), 3, slot(mission, false, true, carry, 1));
    // Declared before the capture so that it is destroyed after it: the capture ends first, then
    // the directory that holds its file goes.
    test::TempDir folder;
    test::StdoutCapture console(folder.path() / "load_game.txt");
    const std::optional<CampaignRun> run = loadGameRun(slots, 3);
    EXPECT_EQ(console.text(), "Load Game: slot=4 mission=" + std::to_string(mission) + "\n");
    // value() throws if the load was refused, so a broken setup stops the test here and doesn't go
    // on with an empty run.
    return run.value();
}

// One scripted run of the flow and what it must do.
struct FlowCase {
    const char* name;
    // runCampaign changes this run in place. After runCase it holds the final state, so running a
    // case again needs a fresh run.
    CampaignRun run;
    std::vector<GameplayLoopResult> missionResults;
    std::vector<CampaignSaveUiResult> saveChoices;
    // A saved mission end uses two outcomes, one for the pending end and one for the transition.
    // When the first is not Stored, the transition is not stored and needs no outcome.
    std::vector<SaveFailedOutcome> storeOutcomes;
    // Compared in full and in order. The entries that begin with "mission " also determine the
    // expected text output.
    std::vector<std::string> expectCalls;
    // The whole slot array handed to each store, including stores that are scripted to fail.
    std::vector<CampaignSaveSlots> expectStores;
    std::vector<std::optional<CampaignCarryState>> expectCarries; // one per mission start
    std::string expectLog;
    // Can differ from the last entry of expectStores: a failed end-of-level store leaves the
    // durable slots unchanged.
    CampaignSaveSlots expectDurableSlots;
};

// services_ is replaced for each case, so scripts and recordings don't mix within a loop, and a
// test can still inspect those of the latest case.
class CampaignFlowTest : public ::testing::Test {
protected:
    // Runs the case's flow, checks everything it names, and leaves the services and the run for more checks.
    void runCase(FlowCase& c) {
        SCOPED_TRACE(c.name);
        services_ = std::make_unique<ScriptedCampaignServices>(0xFFFF);
        // The script is copied and the flow uses up only the copies, so the vectors in the case
        // stay intact and can be used for a second run.
        services_->missionResults.assign(c.missionResults.begin(), c.missionResults.end());
        services_->saveChoices.assign(c.saveChoices.begin(), c.saveChoices.end());
        services_->storeOutcomes.assign(c.storeOutcomes.begin(), c.storeOutcomes.end());

        std::uint16_t padWord = 0xFFFF;
        std::ostringstream out;
        test::StdoutCapture console(folder_.path() / "console.txt");
        runCampaign(c.run, *services_, padWord, out);
        // Taken while the capture is still active, right after the flow returns, so it holds just
        // what the flow logged.
        const std::string log = console.text();
        // Ends the capture before the checks, because GoogleTest prints its failure messages to
        // stdout and they would otherwise go into the capture.
        console.restore();

        EXPECT_EQ(services_->calls, c.expectCalls);
        EXPECT_EQ(services_->stores, c.expectStores);
        EXPECT_EQ(services_->carries, c.expectCarries);
        EXPECT_EQ(log, c.expectLog);
        EXPECT_EQ(c.run.durableSlots, c.expectDurableSlots);
        EXPECT_EQ(padWord, services_->lastPadWord()) << "the caller gets the last screen's pad word";
        EXPECT_TRUE(services_->missionResults.empty()) << "every scripted mission ran";
        EXPECT_TRUE(services_->storeOutcomes.empty()) << "every scripted store happened";
        std::string expectOut;
        // The starting text is expected once per mission run. For "mission 4 highest=4
        // difficulty=0", substr(8) gives "4 highest=4 difficulty=0", and stoul stops at the space
        // and returns 4.
        for (const std::string& call : c.expectCalls) {
            if (call.starts_with("mission ")) {
                expectOut += startingMissionText(static_cast<std::uint32_t>(std::stoul(call.substr(8))));
            }
        }
        EXPECT_EQ(out.str(), expectOut);
    }

    test::TempDir folder_;
    std::unique_ptr<ScriptedCampaignServices> services_;
};

// Each saved mission end makes two stores: the pending end before the end-of-level movie, and the
// move to the next mission after it. With two missions that gives four stores, all into the same
// slot.
TEST_F(CampaignFlowTest, ATwoMissionRunSavedAfterEachStoresTheEndAndTheTransitionOfBoth) {
    const CampaignSaveSlots original = savedSlots();
    // The expected contents of the slot in store order: end of mission 0, start of mission 1, end
    // of mission 1, start of mission 2. Each pair shares a carry, since the transition hands on
    // what the mission ended with.
    const CampaignSaveSlot end0 = slot(0, false, true, kCarryA, 1);
    const CampaignSaveSlot next1 = slot(1, false, false, kCarryA, 1);
    const CampaignSaveSlot end1 = slot(1, false, true, kCarryB, 1);
    const CampaignSaveSlot next2 = slot(2, false, false, kCarryB, 1);
    // New Game on Hard Mode after the title sequence played the first mission's start-of-level movie.
    std::optional<CampaignRun> run;
    {
        // The inner block ends this capture before runCase starts its own.
        test::StdoutCapture console(folder_.path() / "new_game.txt");
        // The true says the start movie was already shown, so the calls below have no SOL/M1.STR,
        // while missions 1 and 2 do get their start movies.
        run = newGameRun(0, 1, true, original);
        EXPECT_EQ(console.text(),
                  "New Game FMV complete; opening unsaved mission 1 on Hard Mode difficulty\n");
    }
    ASSERT_TRUE(run);
    FlowCase c{
        "New Game at the first mission, saved into slot 3 twice, abandoned in the third mission",
        *run,
        {completed(kCarryA), completed(kCarryB), abandoned()},
        {saveInto(2), saveInto(2)},
        {SaveFailedOutcome::Stored, SaveFailedOutcome::Stored, SaveFailedOutcome::Stored,
         SaveFailedOutcome::Stored},
        {"package 0",
         "start 0 no-carry",
         "mission 0 highest=0 difficulty=1",
         "save screen 0",
         "store",
         "movie EOL/M1.STR skippable",
         "store",
         "package 1",
         "movie SOL/M2.STR skippable",
         "start 1 carry",
         "mission 1 highest=1 difficulty=1",
         "save screen 1",
         "store",
         "movie EOL/M2.STR skippable",
         "store",
         "package 2",
         "movie SOL/M3.STR skippable",
         "start 2 carry",
         "mission 2 highest=2 difficulty=1",
         "drop"},
        {with(original, 2, end0), with(original, 2, next1), with(original, 2, end1),
         with(original, 2, next2)},
        {std::nullopt, kCarryA, kCarryB},
        "",
        with(original, 2, next2),
    };
    runCase(c);
    // The second screen must show next1 and not end0, which proves that the transition store also
    // updated the slots the run works from.
    EXPECT_EQ(services_->saveScreenSlots,
              (std::vector<CampaignSaveSlots>{original, with(original, 2, next1)}))
        << "each save screen lists the slots as last stored";
    // The run began unsaved; the first save tied it to index 2. Abandoning mission 2 changes
    // neither that tie nor the progress reached.
    EXPECT_TRUE(c.run.slotBacked);
    EXPECT_EQ(c.run.slotIndex, 2u);
    EXPECT_FALSE(c.run.endOfLevelPending);
    EXPECT_EQ(c.run.mission, 2u);
    EXPECT_EQ(c.run.highestMission, 2u);
}

// Covers which carry reaches the slot and the next mission, how the campaign ends, and what each
// answer to a failed store does. The cases differ in mission, carry and script, and all start from
// the same durable slots.
TEST_F(CampaignFlowTest, TheEndOfAMissionFollowsTheCampaignsRules) {
    const CampaignSaveSlots original = savedSlots();
    // In the mission 4 case the run holds kCarryA and the mission ends with kCarryB. Its successor
    // takes no carry, so both stores keep the bytes of kCarryA marked absent, and mission 5 starts
    // with no-carry. After the last mission the completed slot has no carry bytes at all. In the
    // failure cases, a failed end store leaves the original slots. A failed transition store
    // leaves the transition in the run's slots if the player continues, but the pending end if the
    // player returns to the title.
    std::vector<FlowCase> cases{
        {
            "finishing the last mission and saving completes the campaign without carry",
            newRun(19, 2, {kCarryA, true}),
            {completed(kCarryB)},
            {saveInto(1)},
            {SaveFailedOutcome::Stored, SaveFailedOutcome::Stored},
            {"package 19", "movie SOL/M20.STR skippable", "start 19 carry agent",
             "mission 19 highest=19 difficulty=2", "save screen 19", "store", "movie EOL/M20.STR unskippable",
             "store", "drop"},
            {with(original, 1, slot(19, false, true, kCarryA, 2, false)),
             with(original, 1, slot(19, true, false, std::nullopt, 2))},
            {kCarryA},
            "Campaign complete\n",
            with(original, 1, slot(19, true, false, std::nullopt, 2)),
        },
        {
            "finishing the last mission without saving completes the campaign and stores nothing",
            newRun(19, 0),
            {completed(std::nullopt)},
            {kDecline},
            {},
            {"package 19", "movie SOL/M20.STR skippable", "start 19 no-carry",
             "mission 19 highest=19 difficulty=0", "save screen 19", "movie EOL/M20.STR unskippable", "drop"},
            {},
            {std::nullopt},
            "Campaign complete\n",
            original,
        },
        {
            "finishing mission 5 drops the carry from the stored slots and the next mission's start",
            newRun(4, 0, {kCarryA, true}),
            {completed(kCarryB), abandoned()},
            {saveInto(4)},
            {SaveFailedOutcome::Stored, SaveFailedOutcome::Stored},
            {"package 4", "movie SOL/M5.STR skippable", "start 4 carry", "mission 4 highest=4 difficulty=0",
             "save screen 4", "store", "movie EOL/M5.STR skippable", "store", "package 5",
             "movie SOL/M6.STR skippable", "start 5 no-carry", "mission 5 highest=5 difficulty=0", "drop"},
            {with(original, 4, slot(4, false, true, kCarryA, 0, false)),
             with(original, 4, slot(5, false, false, kCarryA, 0, false))},
            {kCarryA, std::nullopt},
            "",
            with(original, 4, slot(5, false, false, kCarryA, 0, false)),
        },
        {
            "a mission that hands on no carry where the next takes one starts the next with mission defaults",
            newRun(2, 0),
            {completed(std::nullopt), abandoned()},
            {kDecline},
            {},
            {"package 2", "movie SOL/M3.STR skippable", "start 2 no-carry",
             "mission 2 highest=2 difficulty=0", "save screen 2", "movie EOL/M3.STR skippable", "package 3",
             "movie SOL/M4.STR skippable", "start 3 no-carry", "mission 3 highest=3 difficulty=0", "drop"},
            {},
            {std::nullopt, std::nullopt},
            "Campaign transition has no coherent player carry; continuing with mission defaults\n",
            original,
        },
        {
            "continuing after a failed store goes on in memory and leaves the durable slots as they were",
            newRun(0, 0),
            {completed(kCarryA), abandoned()},
            {saveInto(1)},
            {SaveFailedOutcome::ContinueWithoutSaving},
            {"package 0", "movie SOL/M1.STR skippable", "start 0 no-carry",
             "mission 0 highest=0 difficulty=0", "save screen 0", "store", "movie EOL/M1.STR skippable",
             "package 1", "movie SOL/M2.STR skippable", "start 1 carry", "mission 1 highest=1 difficulty=0",
             "drop"},
            {with(original, 1, slot(0, false, true, kCarryA, 0))},
            {std::nullopt, kCarryA},
            "",
            original,
        },
        {
            "continuing after a failed transition store keeps the transition for the run's next store",
            newRun(0, 0),
            {completed(kCarryA), abandoned()},
            {saveInto(1)},
            {SaveFailedOutcome::Stored, SaveFailedOutcome::ContinueWithoutSaving},
            {"package 0", "movie SOL/M1.STR skippable", "start 0 no-carry",
             "mission 0 highest=0 difficulty=0", "save screen 0", "store", "movie EOL/M1.STR skippable",
             "store", "package 1", "movie SOL/M2.STR skippable", "start 1 carry",
             "mission 1 highest=1 difficulty=0", "drop"},
            {with(original, 1, slot(0, false, true, kCarryA, 0)),
             with(original, 1, slot(1, false, false, kCarryA, 0))},
            {std::nullopt, kCarryA},
            "",
            with(original, 1, slot(1, false, false, kCarryA, 0)),
        },
        {
            "returning to the title from the failed end-of-level store skips the movie and the transition",
            newRun(0, 0),
            {completed(kCarryA)},
            {saveInto(1)},
            {SaveFailedOutcome::ReturnToTitle},
            {"package 0", "movie SOL/M1.STR skippable", "start 0 no-carry",
             "mission 0 highest=0 difficulty=0", "save screen 0", "store", "drop"},
            {with(original, 1, slot(0, false, true, kCarryA, 0))},
            {std::nullopt},
            "",
            original,
        },
        {
            "returning to the title from the failed transition store keeps the stored end for a later Load "
            "Game",
            newRun(0, 0),
            {completed(kCarryA)},
            {saveInto(1)},
            {SaveFailedOutcome::Stored, SaveFailedOutcome::ReturnToTitle},
            {"package 0", "movie SOL/M1.STR skippable", "start 0 no-carry",
             "mission 0 highest=0 difficulty=0", "save screen 0", "store", "movie EOL/M1.STR skippable",
             "store", "drop"},
            {with(original, 1, slot(0, false, true, kCarryA, 0)),
             with(original, 1, slot(1, false, false, kCarryA, 0))},
            {std::nullopt},
            "",
            with(original, 1, slot(0, false, true, kCarryA, 0)),
        },
    };
    // By reference, since runCase writes the final state back into the case's run.
    for (FlowCase& c : cases) {
        runCase(c);
    }
}

// A run loaded at a pending end skips the mission and the save screen: it requests the package,
// replays the end movie and makes only the transition store.
TEST_F(CampaignFlowTest, ALoadedEndOfLevelSlotReplaysItsMovieStoresTheTransitionAndGoesOn) {
    CampaignRun mismatched = pendingRun(7, kCarryA);
    // The run was loaded at difficulty 1, so now run and slot disagree. The flow notices this
    // after the movie and before the store, hence one movie call, no store and two log lines.
    mismatched.durableSlots[3].difficulty = 2;
    // A case with no mission results also expects no carries, because the flow ends before another
    // mission starts.
    std::vector<FlowCase> cases{
        {
            "a slot saved at the end of mission 4 starts mission 5 with its carry",
            pendingRun(3, kCarryA),
            {abandoned()},
            {},
            {SaveFailedOutcome::Stored},
            {"package 3", "movie EOL/M4.STR skippable", "store", "package 4", "movie SOL/M5.STR skippable",
             "start 4 carry", "mission 4 highest=4 difficulty=1", "drop"},
            {with(savedSlots(), 3, slot(4, false, false, kCarryA, 1))},
            {kCarryA},
            "Recovering interrupted EOL for mission 4\n",
            with(savedSlots(), 3, slot(4, false, false, kCarryA, 1)),
        },
        {
            "a slot saved at the end of the last mission completes the campaign after its unskippable movie",
            pendingRun(19, std::nullopt),
            {},
            {},
            {SaveFailedOutcome::Stored},
            {"package 19", "movie EOL/M20.STR unskippable", "store", "drop"},
            {with(savedSlots(), 3, slot(19, true, false, std::nullopt, 1))},
            {},
            "Recovering interrupted EOL for mission 20\nCampaign complete\n",
            with(savedSlots(), 3, slot(19, true, false, std::nullopt, 1)),
        },
        {
            "returning to the title from the dialog leaves the pending end stored",
            pendingRun(3, kCarryA),
            {},
            {},
            {SaveFailedOutcome::ReturnToTitle},
            {"package 3", "movie EOL/M4.STR skippable", "store", "drop"},
            {with(savedSlots(), 3, slot(4, false, false, kCarryA, 1))},
            {},
            "Recovering interrupted EOL for mission 4\n",
            with(savedSlots(), 3, slot(3, false, true, kCarryA, 1)),
        },
        {
            "a run that no longer agrees with its slot returns to the title without a store",
            mismatched,
            {},
            {},
            {},
            {"package 7", "movie EOL/M8.STR skippable", "drop"},
            {},
            {},
            "Recovering interrupted EOL for mission 8\nPending EOL transition is inconsistent\n",
            mismatched.durableSlots,
        },
    };
    for (FlowCase& c : cases) {
        runCase(c);
    }
    // Continuing without saving the transition goes on in memory exactly as a stored one does.
    cases[0].name = "continuing without saving the transition";
    // The first pass already moved this run on to mission 4, so it is loaded anew; the rest of the
    // script and the expectations are reused as they are.
    cases[0].run = pendingRun(3, kCarryA);
    cases[0].storeOutcomes = {SaveFailedOutcome::ContinueWithoutSaving};
    runCase(cases[0]);
}

// A selection drops the current mission and starts the chosen one without carry. Whether the run
// stays tied to its slot depends on the highest mission reached.
TEST_F(CampaignFlowTest, APauseMenuSelectionRestartsAtThatMissionWithoutCarry) {
    CampaignRun saved = pendingRun(2, kCarryA);
    // Turns the loaded pending end into an ordinary saved run at mission 2. Run and slot are both
    // changed; with the run still pending, the flow would recover the end and not start the
    // mission.
    saved.endOfLevelPending = false;
    saved.durableSlots[3] = slot(2, false, false, kCarryA, 1);
    // Loading a pending end marks the start movie as shown. Clearing the mark brings SOL/M3.STR
    // back into the expected calls.
    saved.startMovieShown = false;
    // Lies between the selections tested: 1 is within reach, 8 is beyond it.
    saved.highestMission = 5;
    // None of these cases stores anything, so the durable slots stay equal to those of the saved
    // run, even where the run loses its tie to the slot.
    std::vector<FlowCase> cases{
        {
            "a mission beyond the highest reached makes the saved run an unsaved one",
            saved,
            {selected(8), completed(kCarryB), abandoned()},
            {kDecline},
            {},
            {"package 2", "movie SOL/M3.STR skippable", "start 2 carry", "mission 2 highest=5 difficulty=1",
             "drop", "package 8", "movie SOL/M9.STR skippable", "start 8 no-carry",
             "mission 8 highest=8 difficulty=1", "save screen 8", "movie EOL/M9.STR skippable", "package 9",
             "movie SOL/M10.STR skippable", "start 9 carry", "mission 9 highest=9 difficulty=1", "drop"},
            {},
            {kCarryA, std::nullopt, kCarryB},
            "Pause mission selection: mission=9\n",
            saved.durableSlots,
        },
        {
            "a mission already reached keeps the run backed by its slot",
            saved,
            {selected(1), abandoned()},
            {},
            {},
            {"package 2", "movie SOL/M3.STR skippable", "start 2 carry", "mission 2 highest=5 difficulty=1",
             "drop", "package 1", "movie SOL/M2.STR skippable", "start 1 no-carry",
             "mission 1 highest=5 difficulty=1", "drop"},
            {},
            {kCarryA, std::nullopt},
            "Pause mission selection: mission=2\n",
            saved.durableSlots,
        },
        {
            "a mission beyond the campaign returns to the title",
            saved,
            {selected(20)},
            {},
            {},
            {"package 2", "movie SOL/M3.STR skippable", "start 2 carry", "mission 2 highest=5 difficulty=1",
             "drop"},
            {},
            {kCarryA},
            "Pause mission selection rejected mission 21\n",
            saved.durableSlots,
        },
    };
    runCase(cases[0]);
    EXPECT_FALSE(cases[0].run.slotBacked);
    // Selecting mission 8 sets the highest mission to 8, and finishing it raises that to 9.
    EXPECT_EQ(cases[0].run.highestMission, 9u);
    runCase(cases[1]);
    EXPECT_TRUE(cases[1].run.slotBacked);
    // Going back to mission 1 doesn't lower the progress already made.
    EXPECT_EQ(cases[1].run.highestMission, 5u);
    runCase(cases[2]);
}

// Runs the same script once per failing call, so that an exception is raised at a different stage
// of the flow each time.
TEST_F(CampaignFlowTest, AnExceptionFromAServicePassesOutAndEndsTheRun) {
    for (const char* failing : {"package 1", "movie EOL/M1.STR skippable", "start 0 no-carry", "mission 0",
                                "save screen 0", "store"}) {
        SCOPED_TRACE(failing);
        ScriptedCampaignServices services;
        // The script has to last until "package 1", the latest of the failing calls, which comes
        // after one finished mission and two stores. The second mission is never reached.
        services.missionResults = {completed(kCarryA), abandoned()};
        services.saveChoices = {saveInto(0)};
        services.storeOutcomes = {SaveFailedOutcome::Stored, SaveFailedOutcome::Stored};
        // The hook sees the text of each call and matches by prefix, so "mission 0" also catches
        // "mission 0 highest=0 difficulty=0", and "store" fails at the first store.
        services.before = [failing](const std::string& call) {
            if (call.starts_with(failing)) {
                throw core::Error(core::ErrorKind::InvalidData, "scripted failure");
            }
        };
        CampaignRun run = newRun(0, 0);
        std::uint16_t padWord = 0xFFFF;
        std::ostringstream out;
        EXPECT_THROW(runCampaign(run, services, padWord, out), core::Error);
        // The failing call has to be the last one recorded, so not even a drop may follow it.
        EXPECT_TRUE(services.calls.back().starts_with(failing)) << "nothing runs after the failing call";
    }
}

} // namespace
} // namespace cx::platform
