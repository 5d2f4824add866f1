/*
 * Runs the gameplay loop on a prepared session and judges it from outside: by the result kind, the
 * end record, the log text and the loop's counters. A script is called as iterations come round
 * and acts at chosen iteration numbers, by setting outcome bits on the bridge, writing guest
 * bytes, making overlay requests or arranging a halt. What a script sees goes into locals captured
 * by reference, and most checks on them follow once play has returned. An effect is usually read
 * one iteration after its cause, since the script runs before the rest of that iteration. Cases in
 * which the mission would go on are stopped with haltNextStep, so their return to the title comes
 * from that halt and not from the behaviour under test.
 */
#include "app/loop/gameplay_loop.h"
#include "app/loop/gameplay_loop_fixture.h"
#include "app/overlay/overlay_menu.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <SDL2/SDL.h>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

// The gameplay loop over real sessions of the synthetic mission on the GL test display: one case per way the
// loop ends or goes on, scripted through the guest and the bridge between steps, with the frame time given by
// the test so that nothing depends on the wall clock.

namespace cx::platform {
namespace {

using game::GameplaySession;
using game::LegacyNativeMissionBridge;
using test::at;
using test::expectEnd;
using test::GameplayLoopOnSession;
using test::kDemoPlaybackByte;
using test::kPadWord;
using test::kVolumeRoutine;
using test::logHolds;
using test::LoopRun;
using test::Script;

// Runs a table of endings through one body, each on a session of its own. The kind alone cannot
// tell them apart, as all of them return to the title, so the end, its reason and its detail are
// compared as well.
TEST_F(GameplayLoopOnSession, EveryWayOutEndsWithItsKindAndItsLine) {
    // The table below fills these members by position, so a member added or moved here shifts
    // every row.
    struct Case {
        const char* name;
        std::function<void(GameplaySession&, test::RoutineStubs&)>
            before; // after the session is made, before the loop
        Script script;
        std::uint32_t kind;
        std::string line; // in the log; empty: no error line at all
        GameplayEnd end;
        std::string reason; // of the end record
        std::string detail;
    };
    // The assertion leaves just this lambda when the write fails: the failure is recorded, but the
    // case still goes on to play.
    const auto startDemo = [](GameplaySession& s, test::RoutineStubs&) {
        ASSERT_TRUE(s.bridge().vm->cpu.writeByte(kDemoPlaybackByte, 1));
    };
    const std::vector<Case> cases = {
        {"the volume routine refuses the options at start-up",
         [](GameplaySession&, test::RoutineStubs& stubs) { stubs.refuse(kVolumeRoutine); },
         {},
         GameplayLoopResult::kReturnToTitle,
         "Cannot apply retail gameplay audio volumes\n",
         GameplayEnd::Fault,
         "settings-refused",
         "none"},
        {"a movie whose index is outside the mission's list",
         {},
         at(3,
            [](GameplaySession& s) {
                // The bit is added with an or, so that outcomes already pending on the bridge stay
                // pending.
                s.bridge().pendingOutcome |= game::legacy_outcome::kMovieDue;
                // The requested index comes back in the end record as movie-index=5. This row
                // needs a package without a movie list of exactly one entry, because a sole movie
                // is played for any index.
                s.bridge().pendingMovie = 5;
            }),
         GameplayLoopResult::kReturnToTitle,
         "Retail state-9 movie handoff has no matching mission STR\n",
         GameplayEnd::Fault,
         "movie-missing",
         "movie-index=5"},
        {"a demo whose flag byte clears", startDemo,
         at(4, [](GameplaySession& s) { ASSERT_TRUE(s.bridge().vm->cpu.writeByte(kDemoPlaybackByte, 0)); }),
         GameplayLoopResult::kReturnToTitle, "", GameplayEnd::Completed, "demo-over", "none"},
        // A demo does not restart its mission.
        {"a demo whose mission fails", startDemo,
         at(4, [](GameplaySession& s) { s.bridge().pendingOutcome |= game::legacy_outcome::kMissionFailed; }),
         GameplayLoopResult::kReturnToTitle, "", GameplayEnd::Failed, "demo-mission-failed", "none"},
        // The session faulted on the halted bridge: the words are its own.
        {"a demo whose bridge halts", startDemo, at(4, [](GameplaySession& s) { s.bridge().halt(); }),
         GameplayLoopResult::kReturnToTitle, "", GameplayEnd::Fault, "guest-execution", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // googletest calls SetUp and TearDown once for the whole test, so each pass drops the
        // current session and builds a new one. The calls stay paired: with five cases there are
        // six SetUps and six TearDowns, the first and the last made by googletest.
        TearDown();
        SetUp();
        // Rows without preparation hold an empty std::function, and calling one would throw
        // std::bad_function_call.
        if (c.before) {
            c.before(*session_, *stubs_);
        }
        const LoopRun run = play(c.script, false);
        EXPECT_EQ(run.result.kind, c.kind);
        // No row completes its mission, so there is no inventory to hand on to a next one.
        EXPECT_FALSE(run.result.carry.has_value());
        expectEnd(run.result, run.log, c.end);
        EXPECT_EQ(run.result.end.reason, c.reason);
        EXPECT_EQ(run.result.end.detail, c.detail);
        // The overlay no longer takes quick saves for the mission that ended.
        OverlayMenu::instance().requestQuickSave();
        EXPECT_FALSE(OverlayMenu::instance().takeSaveStateRequest());
        if (c.line.empty()) {
            EXPECT_FALSE(test::logsAnError(run.log)) << run.log;
        } else {
            EXPECT_TRUE(logHolds(run.log, c.line)) << run.log;
        }
    }
}

// The refusal comes before the first iteration. The zero counters show that no frame was run or
// presented, and the pad word comes back as it went in.
TEST_F(GameplayLoopOnSession, ARefusedStartReturnsTheCallersPadWordWithoutAFrame) {
    stubs_->refuse(kVolumeRoutine);
    const LoopRun run = play({}, false);
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
    EXPECT_EQ(run.result.padWord, kPadWord);
    EXPECT_EQ(run.figures.iterations, 0u);
    EXPECT_EQ(run.presentedFrames, 0u);
    // The missing log line shows that the loop left before it reported how it presents frames.
    EXPECT_EQ(run.log.find("Presentation uses configured VSYNC"), std::string::npos);
}

// Takes the fault line apart field by field and compares it with the end record, so that the log
// and the returned result cannot drift apart.
TEST_F(GameplayLoopOnSession, AHaltedBridgeEndsTheLoopWithTheFaultLine) {
    std::uint64_t sequenceBefore = 0;
    std::uint64_t guestFrameBefore = 0;
    // Both counters are read in the script, just before the halt is arranged, to give the numbers
    // in the fault line something to be measured against.
    const LoopRun run = play(at(3,
                                [&](GameplaySession& s) {
                                    sequenceBefore = s.bridge().sequence;
                                    guestFrameBefore = s.bridge().guestFrameCounter;
                                    haltNextStep();
                                }),
                             false);
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
    const std::string prefix = "Guest renderer/UI bridge fault: reason=";
    const std::size_t start = run.log.find(prefix);
    ASSERT_NE(start, std::string::npos) << run.log;
    // Cuts the line from its prefix up to the line break. Without a break the length becomes huge,
    // and substr stops at the end of the log.
    const std::string line = run.log.substr(start, run.log.find('\n', start) - start);
    // The fields follow each other as reason, detail, guest-frame, sequence and the closing words.
    // Each value is cut from the end of its own label to the start of the next one.
    const std::size_t detail = line.find(" detail=");
    const std::size_t guestFrame = line.find(" guest-frame=");
    const std::size_t sequence = line.find(" sequence=");
    const std::size_t tail = line.find("; native gameplay fallback is disabled");
    // The order has to hold before anything is cut: the lengths below are differences of unsigned
    // positions and would wrap round if two fields were swapped.
    ASSERT_TRUE(detail != std::string::npos && guestFrame > detail && sequence > guestFrame &&
                tail > sequence)
        << line;
    const std::string reason = line.substr(prefix.size(), detail - prefix.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason, "none");
    // The end record holds the line's words and its guest frame.
    expectEnd(run.result, run.log, GameplayEnd::Fault);
    EXPECT_EQ(run.result.end.reason, reason);
    // The label stays on both sides, so the slice can start at the label's own position without
    // its length being subtracted.
    EXPECT_EQ(" detail=" + run.result.end.detail, line.substr(detail, guestFrame - detail));
    EXPECT_EQ(" guest-frame=" + std::to_string(run.result.end.guestFrame),
              line.substr(guestFrame, sequence - guestFrame));
    // The label before the detail text is 8 characters long, so a distance of exactly 8 to the
    // next field would mean an empty detail.
    EXPECT_GT(guestFrame, detail + 8) << "no detail: " << line;
    // The halt published a terminal frame under the next sequence, for the frame the guest did not finish.
    EXPECT_EQ(std::stoull(line.substr(sequence + 10, tail - sequence - 10)), sequenceBefore + 1) << line;
    // The offsets 10 and 13 are the lengths of the sequence and guest-frame labels with their
    // leading space and equals sign. The frame may equal the one read before the halt, hence the
    // comparison allows equality.
    EXPECT_GE(std::stoull(line.substr(guestFrame + 13, sequence - guestFrame - 13)), guestFrameBefore)
        << line;
    // The steps of iterations 1 and 2 count as completed; the one halted in iteration 3 does not.
    EXPECT_EQ(run.figures.stepsCompleted, 2u);
}

// Completes the mission with steps on the worker and checks that the inventory handed on is the
// one the guest held when the outcome was raised.
TEST_F(GameplayLoopOnSession, ACompletedMissionPresentsTwoFramesAndCarriesTheInventory) {
    std::optional<game::CampaignCarryState> carry;
    const LoopRun run = play(at(3,
                                [&](GameplaySession& s) {
                                    // Read before the outcome bit is set, so the expected value is
                                    // independent of anything the loop does in answer to it.
                                    carry = s.readGuestWeaponState();
                                    s.bridge().pendingOutcome |= game::legacy_outcome::kMissionComplete;
                                }),
                             true);
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kMissionComplete);
    expectEnd(run.result, run.log, GameplayEnd::Completed);
    EXPECT_EQ(run.result.end.reason, "mission-complete");
    EXPECT_GT(run.result.end.guestFrame, 0u);
    // Two empty optionals compare equal, so the next check would pass on nothing at all if the
    // script had not read a state.
    ASSERT_TRUE(carry.has_value());
    EXPECT_EQ(run.result.carry, carry);
    // The frames of the iterations before the last, then the two completion frames.
    EXPECT_EQ(run.presentedFrames, run.figures.renderedFrames + 2);
    EXPECT_FALSE(test::logsAnError(run.log)) << run.log;
}

// A window closed during the mission ends the process from inside the event pump with code 0, where the loop
// never returns: the run's one end line, written first, says the player quit.
TEST_F(GameplayLoopOnSession, AWindowClosedDuringTheMissionEndsTheProcessAfterTheQuitLine) {
    // The threadsafe style starts the test program again for the child instead of going on in a
    // forked copy, which would have lost the other threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto closeTheWindow = [this] {
        // The child's own log file, beside the one its parent holds open.
        Hal_Log_Initialise("closed");
        play(at(3,
                [](GameplaySession&) {
                    // The event can live on the stack, because SDL_PushEvent copies it into the
                    // queue.
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;
                    SDL_PushEvent(&quit);
                }),
             false);
        // A code other than 0 makes a loop that returned distinguishable from the expected exit.
        // _Exit also ends the child at once, without running destructors or exit handlers.
        std::_Exit(3); // the loop returned
    };
    EXPECT_EXIT(closeTheWindow(), ::testing::ExitedWithCode(0), "");
    const std::string log = readText(folderPath_ / "closed.log");
    const std::size_t end = log.find("Gameplay end: result=quit guest-frame=");
    ASSERT_NE(end, std::string::npos) << log;
    // The first end line is the quit line and, by the next check, no other follows, so the run has
    // exactly one.
    EXPECT_EQ(log.find("Gameplay end: "), end) << log;
    EXPECT_EQ(log.find("Gameplay end: ", end + 1), std::string::npos) << log;
    // This also fails when there is no start line, since npos is larger than any position found.
    EXPECT_LT(log.find("Gameplay start: "), end) << log;
}

TEST_F(GameplayLoopOnSession, AMovieRequestPlaysTheMissionsOnlyMovieAndTheMissionGoesOn) {
    // A mission with one in-mission movie plays it for any requested index.
    package_->inMissionMovies.push_back(game::DiscMovie{"MOVIES/CUT.STR", {}});
    // The package is a static member, as its use inside this local struct shows, so an entry left
    // behind would reach later tests. The destructor clears the list on every way out of the body,
    // an early return included.
    struct Forget {
        ~Forget() { package_->inMissionMovies.clear(); }
    } forget;
    std::uint64_t resetsBefore = 0;
    std::optional<std::uint64_t> handoffResets;
    std::uint64_t stepsAtMovie = 0;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            // The movie is asked for in iteration 3 and its effects are read as iteration 4
            // begins. The difference of the two reset counts leaves out resets made earlier in the
            // run.
            if (f.iterations == 3) {
                resetsBefore = f.audioResets;
                s.bridge().pendingOutcome |= game::legacy_outcome::kMovieDue;
                s.bridge().pendingMovie = 7;
            } else if (f.iterations == 4) {
                handoffResets = f.audioResets - resetsBefore;
                stepsAtMovie = f.stepsCompleted;
            } else if (f.iterations == 8) {
                haltNextStep();
            }
        },
        false);
    EXPECT_TRUE(logHolds(run.log, "Standalone movie entered: MOVIES/CUT.STR\n")) << run.log;
    // The optional stays empty if iteration 4 is not reached, and an empty optional does not equal
    // 1, so a run that ended early fails here.
    EXPECT_EQ(handoffResets, 1u);
    // More steps than at the handoff prove that the movie did not end the mission.
    EXPECT_GT(run.figures.stepsCompleted, stepsAtMovie);
    EXPECT_FALSE(logHolds(run.log, "Retail state-9 movie handoff"));
}

// The mission fails in iteration 3, and iteration 4 must find the state of a new start: no latched
// failure, the intro mode and a render tick of 0.
TEST_F(GameplayLoopOnSession, AFailedMissionWithoutACheckpointRestartsFromItsStartAndGoesOn) {
    std::uint64_t resetsAfterRestart = 0;
    std::uint64_t stepsAfterRestart = 0;
    bool restarted = false;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            if (f.iterations == 3) {
                s.bridge().pendingOutcome |= game::legacy_outcome::kMissionFailed;
            }
            if (f.iterations == 4) {
                // The checks in this block count for nothing if iteration 4 does not come; the
                // flag proves after the run that they were made.
                restarted = true;
                EXPECT_FALSE(s.missionFailedLatched());
                EXPECT_EQ(s.mode(), game::GameplayMode::Intro); // the mission start's mode
                EXPECT_EQ(f.renderTick, 0u);
                resetsAfterRestart = f.audioResets;
                stepsAfterRestart = f.stepsCompleted;
            }
            if (f.iterations == 8) {
                haltNextStep();
            }
        },
        false);
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(logHolds(run.log, "Failure checkpoint restored; gameplay resumed\n")) << run.log;
    // This is the count for the whole run up to iteration 4, so the restart made one audio reset
    // and nothing before it made any.
    EXPECT_EQ(resetsAfterRestart, 1u);
    EXPECT_GT(run.figures.stepsCompleted, stepsAfterRestart);       // the mission went on after the restart
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle); // by the halt
}

// Captures a checkpoint in iteration 2, fails the mission in iteration 4 and watches iterations 5
// to 9 for a failure that comes back.
TEST_F(GameplayLoopOnSession, AFailedMissionWithACheckpointGoesBackToIt) {
    std::optional<game::GameplayMode> modeAfterRestart;
    std::uint64_t stepsAfterRestart = 0;
    std::uint64_t guestFrameAfterRestart = 0;
    std::uint64_t guestFrameLater = 0;
    bool failedAfterRestart = false;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            if (f.iterations == 2) {
                s.captureCheckpoint();
                ASSERT_TRUE(s.checkpointPresent());
            }
            if (f.iterations == 4) {
                s.bridge().pendingOutcome |= game::legacy_outcome::kMissionFailed;
            }
            if (f.iterations == 5) {
                modeAfterRestart = s.mode();
                stepsAfterRestart = f.stepsCompleted;
                guestFrameAfterRestart = s.bridge().guestFrameCounter;
            }
            if (f.iterations >= 5 && f.iterations <= 9) {
                // The flag is sticky: one bad iteration in the range keeps it set, even if the
                // session looks well again later.
                failedAfterRestart = failedAfterRestart || s.missionFailedLatched() || s.stopped();
            }
            if (f.iterations == 9) {
                guestFrameLater = s.bridge().guestFrameCounter;
                haltNextStep();
            }
        },
        false);
    EXPECT_TRUE(logHolds(run.log, "Failure checkpoint restored; gameplay resumed\n")) << run.log;
    // The checkpoint was taken in play: the restart does not go back to the mission start's intro.
    EXPECT_EQ(modeAfterRestart, game::GameplayMode::Gameplay);
    EXPECT_GT(run.figures.stepsCompleted, stepsAfterRestart);
    // The failure went with the play it ended: the retry is not failed again and again back to the
    // checkpoint, its guest runs on from there.
    EXPECT_FALSE(failedAfterRestart);
    EXPECT_GT(guestFrameLater, guestFrameAfterRestart);
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle); // by the halt
}

// A checkpoint that is present but cannot be restored is a fault. The loop does not fall back to
// the mission start, as it does when no checkpoint was taken.
TEST_F(GameplayLoopOnSession, AFailedMissionWhoseCheckpointCannotBeRestoredEndsWithItsLine) {
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            if (f.iterations == 2) {
                s.captureCheckpoint();
                // Asserted before the bridge's half is dropped, to show that the refusal comes
                // from the missing half and not from a capture that did not happen.
                ASSERT_TRUE(s.checkpointPresent());
                s.bridge().autoCheckpoint.reset(); // the session's half alone cannot be restored
            }
            if (f.iterations == 4) {
                s.bridge().pendingOutcome |= game::legacy_outcome::kMissionFailed;
            }
        },
        false);
    EXPECT_TRUE(logHolds(run.log, "Failure checkpoint or retry inventory restore was rejected\n")) << run.log;
    EXPECT_FALSE(logHolds(run.log, "Failure checkpoint restored"));
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
    expectEnd(run.result, run.log, GameplayEnd::Fault);
    EXPECT_EQ(run.result.end.reason, "checkpoint-restore-refused");
}

// One run goes through a load with nothing saved in iteration 3, a save in 4 and a load of that
// save in 6. Each notice is read in a later iteration, before the next request can replace it.
TEST_F(GameplayLoopOnSession, QuickLoadWithoutASaveOnlyTellsAndQuickSaveAndLoadResumeTheMission) {
    std::string firstLoadNotice;
    std::string saveNotice;
    std::string loadNotice;
    std::uint64_t stepsAtLoad = 0;
    std::uint64_t resetsBeforeLoad = 0;
    std::uint64_t resetsAfterLoad = 0;
    const LoopRun run = play(
        [&](GameplaySession&, const GameplayLoopFigures& f) {
            OverlayMenu& overlay = OverlayMenu::instance();
            if (f.iterations == 3) {
                overlay.requestQuickLoad(); // nothing saved yet
            }
            if (f.iterations == 4) {
                firstLoadNotice = overlay.activeNotice();
                overlay.requestQuickSave();
            }
            if (f.iterations == 6) {
                saveNotice = overlay.activeNotice();
                overlay.requestQuickLoad();
                stepsAtLoad = f.stepsCompleted;
                // Taken in the same call as the request, so the reset counted one iteration later
                // belongs to this load.
                resetsBeforeLoad = f.audioResets;
            }
            if (f.iterations == 7) {
                loadNotice = overlay.activeNotice();
                resetsAfterLoad = f.audioResets;
            }
            if (f.iterations == 10) {
                haltNextStep();
            }
        },
        false);
    EXPECT_EQ(firstLoadNotice, "No saved state in this mission (F5 saves)");
    EXPECT_EQ(saveNotice, "State saved (F8 loads)");
    EXPECT_EQ(loadNotice, "State loaded");
    EXPECT_TRUE(logHolds(run.log, "Quick save stored\n")) << run.log;
    EXPECT_TRUE(logHolds(run.log, "Quick load restored; gameplay resumed\n")) << run.log;
    EXPECT_EQ(resetsAfterLoad, resetsBeforeLoad + 1); // the quick load's own audio reset
    EXPECT_EQ(run.log.find("Quick load was rejected"), std::string::npos);
    // Asks for at least three more steps: with 5 completed at the load, the run must reach 8.
    EXPECT_GT(run.figures.stepsCompleted, stepsAtLoad + 2); // the mission went on after the load
}

// Unlike a load with nothing saved, which just shows a notice, a load whose save exists but cannot
// be restored ends the mission as a fault.
TEST_F(GameplayLoopOnSession, ARefusedQuickLoadEndsTheMissionWithItsLine) {
    const LoopRun run = play(
        [&](GameplaySession& session, const GameplayLoopFigures& f) {
            OverlayMenu& overlay = OverlayMenu::instance();
            if (f.iterations == 3) {
                overlay.requestQuickSave();
            }
            if (f.iterations == 5) {
                // The session still holds its half of the save, but the guest's half is gone.
                session.bridge().quickSave.reset();
                overlay.requestQuickLoad();
            }
        },
        false);
    EXPECT_TRUE(logHolds(run.log, "Quick save stored\n")) << run.log;
    EXPECT_TRUE(logHolds(run.log, "Quick load was rejected\n")) << run.log;
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
    expectEnd(run.result, run.log, GameplayEnd::Fault);
    EXPECT_EQ(run.result.end.reason, "quick-load-refused");
}

// Opens the overlay while a step is in flight, then follows the step counters through the opening,
// the pause and the time after closing. If it opens in iteration 6, the checks fall in 7 and 10,
// it closes in 10, and the halt comes from 16 on.
TEST_F(GameplayLoopOnSession, TheOverlayOpenedDuringAStepOnTheWorkerWaitsForItAndHoldsTheGuest) {
    std::optional<std::uint64_t> openedAt;
    std::uint64_t completedWhenOpened = 0;
    std::uint64_t startedWhenOpened = 0;
    bool checked = false;
    bool halting = false;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            OverlayMenu& overlay = OverlayMenu::instance();
            // Which iteration leaves a step pending depends on the worker, so the script waits for
            // one and counts the later points from there.
            if (!openedAt && f.iterations > 4 && s.guestUpdatePending()) {
                openedAt = f.iterations;
                completedWhenOpened = f.stepsCompleted;
                startedWhenOpened = f.stepsStarted;
                overlay.setVisible(true);
            } else if (openedAt && f.iterations == *openedAt + 1) {
                // The overlay's first frame finished the step: nothing runs on the worker.
                EXPECT_FALSE(s.guestUpdatePending());
                EXPECT_EQ(f.stepsCompleted, completedWhenOpened + 1);
            } else if (openedAt && f.iterations == *openedAt + 4) {
                EXPECT_EQ(f.stepsStarted, startedWhenOpened); // the guest stood still
                checked = true;
                overlay.setVisible(false);
            } else if (openedAt && f.iterations >= *openedAt + 10 && !halting && !s.guestUpdatePending()) {
                halting = true;
                haltNextStep();
            }
        },
        true);
    ASSERT_TRUE(openedAt.has_value());
    EXPECT_TRUE(checked);
    EXPECT_GT(run.figures.stepsStarted, startedWhenOpened); // and went on once it closed
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
}

// Owes the audio pump 0.25 s in a single frame and counts the slices in that frame and the next.
// Thirty slices for 0.25 s make each 1/120 s long. Both ways of stepping must come to 30 in total
// and differ just in the frame that runs them.
TEST_F(GameplayLoopOnSession, TheAudioPumpCatchesUpAQuarterSecondInThirtySlicesAndWaitsForAStepInFlight) {
    for (const bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "asynchronous" : "synchronous");
        TearDown();
        SetUp();
        // Each phase reads what the previous call's frame time brought about, then sets the time
        // for the frame now beginning.
        enum class Phase { Waiting, Stalled, After, Done, Halting };
        Phase phase = Phase::Waiting;
        std::uint64_t slicesBefore = 0;
        std::optional<std::uint64_t> stallSlices;
        std::optional<std::uint64_t> afterSlices;
        bool stallWithStepInFlight = false;
        frameTime_ = StepClock::kGuestStep;
        const LoopRun run = play(
            [&](GameplaySession& s, const GameplayLoopFigures& f) {
                const bool pending = s.guestUpdatePending();
                switch (phase) {
                case Phase::Waiting:
                    // The stall comes in a frame that starts a step, so on a worker the step is in flight
                    // when the pump runs.
                    if (f.iterations >= 6 && !pending) {
                        slicesBefore = f.audioSlices;
                        // Set inside the script, the new frame time already applies to this
                        // iteration, so its slices can be read at the next call.
                        frameTime_ = StepClock::kFrameTimeMax; // 0.25 s owed at once
                        phase = Phase::Stalled;
                    }
                    break;
                case Phase::Stalled:
                    stallSlices = f.audioSlices - slicesBefore;
                    stallWithStepInFlight = pending;
                    // This frame collects the step: it must have finished on the worker by now.
                    while (pending && !s.isAsyncGuestUpdateReady()) {
                        std::this_thread::yield();
                    }
                    slicesBefore = f.audioSlices;
                    // With no time added, this frame owes no audio of its own, and whatever slices
                    // it runs were left over from the stall.
                    frameTime_ = 0.0;
                    phase = Phase::After;
                    break;
                case Phase::After:
                    afterSlices = f.audioSlices - slicesBefore;
                    frameTime_ = StepClock::kGuestStep;
                    phase = Phase::Done;
                    break;
                case Phase::Done:
                    if (!pending) {
                        // The phase moves on in the same branch, so later calls fall into Halting
                        // and do not arrange a second halt.
                        haltNextStep();
                        phase = Phase::Halting;
                    }
                    break;
                case Phase::Halting:
                    break;
                }
            },
            asynchronous);
        ASSERT_TRUE(stallSlices && afterSlices);
        if (stallWithStepInFlight) {
            // The stall's frame launched a step: the pump left the guest alone, and the next frame caught up.
            EXPECT_EQ(*stallSlices, 0u);
            EXPECT_EQ(*afterSlices, 30u);
        } else {
            EXPECT_EQ(*stallSlices, 30u);
            EXPECT_EQ(*afterSlices, 0u);
        }
        // Ties each branch above to its mode. Without this, an asynchronous run that had no step
        // in flight could pass through the synchronous expectations.
        EXPECT_EQ(stallWithStepInFlight, asynchronous);
        EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
    }
}

// Reads two guest bytes after the loop has started and compares them with the configured
// difficulty and cheat flag.
TEST_F(GameplayLoopOnSession, TheCampaignRulesWriteTheDifficultyAndTheHostsCheatsIntoTheGuest) {
    struct Case {
        std::uint8_t difficulty;
        bool oneShotKills;
        std::uint8_t hardMode; // expected guest bytes
        std::uint8_t oneShot;
    };
    // Difficulty 0 leaves the hard-mode byte at 0, while 1 and 2 both give 1. The cheat is on in
    // the middle row alone, so the other two must turn the 1 written beforehand back into 0.
    for (const Case c : {Case{0, false, 0, 0}, Case{1, true, 1, 1}, Case{2, false, 1, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.difficulty));
        TearDown();
        SetUp();
        RetailCheatFlags cheats;
        cheats[RetailCheat::OneShotKills] = c.oneShotKills ? 1 : 0;
        // As a restored guest may hold it from before the cheat was switched off: the host's flag wins.
        ASSERT_TRUE(session_->bridge().vm->cpu.writeByte(0x801168D1, 1));
        GameplayLoopConfig config;
        config.difficulty = c.difficulty;
        // The config keeps a pointer to the flags, so they have to outlive the call to play.
        config.cheatFlags = &cheats;
        // Optionals keep a byte that was not read apart from one that was read as 0, which is a
        // valid expected value.
        std::optional<std::uint8_t> hardMode;
        std::optional<std::uint8_t> oneShot;
        const LoopRun run = play(at(2,
                                    [&](GameplaySession& s) {
                                        std::uint8_t value = 0xFF;
                                        ASSERT_TRUE(s.bridge().vm->cpu.readByte(0x801168D0, value));
                                        hardMode = value;
                                        ASSERT_TRUE(s.bridge().vm->cpu.readByte(0x801168D1, value));
                                        oneShot = value;
                                        haltNextStep();
                                    }),
                                 false, config);
        EXPECT_EQ(hardMode, c.hardMode);
        EXPECT_EQ(oneShot, c.oneShot);
        EXPECT_FALSE(logHolds(run.log, "Campaign difficulty hard-mode state failed"));
        EXPECT_FALSE(logHolds(run.log, "Retail one-shot cheat activation failed"));
    }
}

// One change of the counter must bring one stop, and a counter left alone must bring none, so the
// stop follows the change and is not repeated each frame.
TEST_F(GameplayLoopOnSession, WithVibrationOffAChangedActuatorCounterStopsTheRumble) {
    GameplayLoopConfig config;
    config.options.vibration = 0;
    config.optionsInitialised = true;
    std::uint64_t stopsBefore = 0;
    std::optional<std::uint64_t> stopsAfterChange;
    std::optional<std::uint64_t> stopsUnchanged;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            if (f.iterations == 4) {
                stopsBefore = f.rumbleStops;
                ++s.bridge().vm->actuatorChangeCount;
            } else if (f.iterations == 5) {
                stopsAfterChange = f.rumbleStops - stopsBefore;
                // The base moves forward here, so the later difference covers just the two
                // iterations in which the counter stayed the same.
                stopsBefore = f.rumbleStops;
            } else if (f.iterations == 7) {
                stopsUnchanged = f.rumbleStops - stopsBefore;
                haltNextStep();
            }
        },
        false, config);
    // Both values are dereferenced below, which is undefined for an empty optional, so a run that
    // ended before iteration 7 has to stop here.
    ASSERT_TRUE(stopsAfterChange && stopsUnchanged);
    EXPECT_EQ(*stopsAfterChange, 1u);
    EXPECT_EQ(*stopsUnchanged, 0u);
    EXPECT_FALSE(run.figures.vibrationActive);
}

} // namespace
} // namespace cx::platform
