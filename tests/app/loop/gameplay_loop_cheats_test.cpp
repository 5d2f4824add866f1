/*
 * Switches the retail cheats on a gameplay loop that runs over a real session, and checks that the
 * answer, the host's flag bytes and the guest's state agree after each switch. The first tests
 * call the loop's toggle directly, covering a running guest, a halted one and guest routines that
 * fail to return; the later ones go through the overlay, whose switches must show the flags in
 * force. Guest routines are mostly replaced by stubs that record their calls or refuse to return.
 * The overlay, its clock, the language and the user-data variable are process-wide, so the fixture
 * sets them up and puts them back around each test.
 */
#include "app/loop/gameplay_loop_class.h"
#include "app/loop/gameplay_loop_fixture.h"
#include "app/overlay/overlay_items.h"
#include "app/overlay/overlay_menu.h"
#include "game/language/language.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/mips_code.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The retail cheats switched on a started loop over a real session of the synthetic mission, directly as the
// pause menu will, and from the overlay while the loop runs.

namespace cx::platform {
namespace {

using game::GameplaySession;
using test::GameplayLoopOnSession;
using test::LoopRun;

// Guest addresses: two routines that switching a cheat on calls, and the byte that reads 1 while
// one-shot kills are on and 0 while they are off.
constexpr std::uint32_t kAllWeaponsRoutine = 0x80047c0c;
constexpr std::uint32_t kMovieTheatreRoutine = 0x800177CC;
constexpr std::uint32_t kOneShotKillsFlag = 0x801168D1;
// The largest id the type can hold, so that refusal is shown far beyond the five flags and not
// just at the first id past them.
constexpr std::uint64_t kHugeId = std::numeric_limits<std::uint64_t>::max();

using Flags = std::array<std::uint8_t, 5>;

// Set to 1000 by SetUp and not advanced afterwards, so the overlay sees no time pass.
std::uint64_t gTicks = 0;
std::uint64_t frozenTicks() {
    return gTicks; // notices never expire while a test reads them
}

std::uint8_t guestByte(GameplaySession& session, std::uint32_t address) {
    // The start value is neither 0 nor 1, so a failed read cannot pass for a cheat that is off or
    // on.
    std::uint8_t value = 0xEE;
    EXPECT_TRUE(session.bridge().vm->cpu.readByte(address, value));
    return value;
}

// What the overlay's switches show, by retail cheat id.
Flags shownByOverlay() {
    // Slots are the overlay's order and need not follow the ids, so each answer is stored under
    // its slot's cheat id. An id without a slot stays 0.
    Flags shown{};
    for (std::size_t slot = 0; slot < std::size(overlay::kRetailCheatItems); ++slot) {
        shown[overlay::kRetailCheatItems[slot].cheatId] =
            OverlayMenu::instance().shownRetailCheat(slot) ? 1 : 0;
    }
    return shown;
}

std::size_t slotOf(std::uint64_t id) {
    for (std::size_t slot = 0; slot < std::size(overlay::kRetailCheatItems); ++slot) {
        if (overlay::kRetailCheatItems[slot].cheatId == id) {
            return slot;
        }
    }
    // The failure is recorded but does not stop the test; slot 0 is returned only because the
    // function must give a value.
    ADD_FAILURE() << "the overlay shows no switch for cheat " << id;
    return 0;
}

// Adds a loop, its host flags and a clean overlay to the session fixture. A test adjusts the
// session, stubs or flags first and then calls startedLoop, because the start itself reads the
// flags.
class GameplayLoopCheats : public GameplayLoopOnSession {
protected:
    void SetUp() override {
        GameplayLoopOnSession::SetUp();
        // Remembered as an optional, so that TearDown can tell a variable that was unset from one
        // that was empty.
        if (const char* previous = std::getenv("LOCALAPPDATA")) {
            previousAppData_ = previous;
        }
        ::setenv("LOCALAPPDATA", appData_.path().c_str(), 1); // the overlay's switches write launcher.ini
        gTicks = 1000;
        detail::setOverlayClock(&frozenTicks);
        resetOverlay();
        // The loop reaches the host flags through this pointer. Tests may therefore assign new
        // contents to flags_ at any time, but the object itself must stay in place.
        config_.cheatFlags = &flags_;
    }

    void TearDown() override {
        // The loop goes first because it works on the session, which belongs to the base fixture.
        loop_.reset();
        resetOverlay();
        detail::setOverlayClock(nullptr);
        game::exchangeLanguage(game::Language::English);
        if (previousAppData_) {
            ::setenv("LOCALAPPDATA", previousAppData_->c_str(), 1);
        } else {
            ::unsetenv("LOCALAPPDATA");
        }
        GameplayLoopOnSession::TearDown();
    }

    static void resetOverlay() {
        OverlayMenu& menu = OverlayMenu::instance();
        // Takes and drops a switch that may still be waiting; otherwise the next loop could apply
        // a press made in an earlier case.
        menu.takeCheatToggle();
        menu.showNotice("");
        for (std::uint64_t id = 0; id < 5; ++id) {
            menu.setCheatAvailable(id, false);
        }
        settingsFlags = {};
    }

    // The fixture's session replaced by one of the package (its mission index is the package's).
    void playMission(const game::MissionPackage& package) {
        // The stubs sit on the old session's VM, so they are dropped before it is replaced and
        // built anew on the new VM. Stubs placed before this call are lost. A loop over the old
        // session must be gone by then too.
        stubs_.reset();
        session_ = std::make_unique<GameplaySession>(package, false);
        ASSERT_TRUE(session_->bridge().running) << session_->bridge().faultDetail;
        game::GameplaySessionTestAccess::setMode(*session_, game::GameplayMode::Gameplay, 0);
        stubs_ = std::make_unique<test::RoutineStubs>(*session_->bridge().vm);
    }

    // A loop started over the fixture's session with the host flags as they are.
    GameplayLoop& startedLoop(const game::MissionPackage& package) {
        // The new loop is built before the assignment destroys the old one, so tests that start
        // several loops reset loop_ themselves in between.
        loop_ = std::make_unique<GameplayLoop>(config_, result_, package, pad_, test::kPadWord, disc_, 0,
                                               session_, audio_);
        // EXPECT rather than ASSERT, since googletest's fatal assertions cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(loop_->startUp());
        return *loop_;
    }
    GameplayLoop& startedLoop() { return startedLoop(*package_); }

    // Returns a copy, so a test can keep it as the expected state while the loop goes on changing
    // the original.
    Flags flags() const { return flags_.bytes; }

    // One switch of a cheat, with the answer the loop is expected to give.
    struct Toggle {
        std::uint64_t id;
        bool value;
        bool applied;
    };
    // Switches the cheat and checks the answer and the host flags, which change by the applied switch only.
    void expectToggle(GameplayLoop& loop, const Toggle& toggle, Flags& expected) const {
        SCOPED_TRACE(testing::Message() << "cheat " << toggle.id << (toggle.value ? " on" : " off"));
        EXPECT_EQ(loop.toggleCheat(toggle.id, toggle.value), toggle.applied);
        // Besides leaving refused switches out, this condition keeps ids such as 5 or kHugeId from
        // indexing the five-byte array.
        if (toggle.applied) {
            expected[toggle.id] = toggle.value ? 1 : 0;
        }
        // All five bytes are compared, so a switch that disturbs another cheat's flag fails as
        // well.
        EXPECT_EQ(flags(), expected);
    }

    RetailCheatFlags flags_;
    GameplayLoopConfig config_;
    GameplayLoopResult result_;
    PADRAW pad_{};
    std::filesystem::path disc_ = "game.cue";
    std::unique_ptr<GameplayAudioOutput> audio_;
    // Declared after the config, result, pad, disc path and audio it is given, and so destroyed
    // before them.
    std::unique_ptr<GameplayLoop> loop_;
    test::TempDir appData_;
    std::optional<std::string> previousAppData_;
};

TEST_F(GameplayLoopCheats, EachCheatSwitchesOnTheRunningMissionAndTheHostFlagFollows) {
    // Both routines are stubbed, although only one should be called: a wrong call to the other is
    // then recorded and fails the count at the end.
    stubs_->place(kAllWeaponsRoutine);
    stubs_->place(kMovieTheatreRoutine);
    GameplayLoop& loop = startedLoop(); // mission index 1
    game::LegacyNativeMissionBridge& bridge = session_->bridge();
    struct Step {
        Toggle toggle;
        std::function<bool()> guestHolds; // what the mission shows afterwards; empty: nothing to see
    };
    // The steps share one session and one expected array, so each starts from what the last one
    // left. Ids 5 and kHugeId lie outside the flags and must be refused.
    const std::vector<Step> steps = {
        {{0, true, true}, [&] { return bridge.allWeaponsInventory.engaged; }},
        {{0, false, true}, [&] { return !bridge.allWeaponsInventory.engaged; }},
        {{1, true, true}, [&] { return guestByte(*session_, kOneShotKillsFlag) == 1; }},
        {{1, false, true}, [&] { return guestByte(*session_, kOneShotKillsFlag) == 0; }},
        {{2, true, true}, {}},
        {{2, false, true}, {}},
        {{3, true, true}, [&] { return bridge.weakEnemies; }},
        {{3, false, true}, [&] { return !bridge.weakEnemies; }},
        // The movie theatre runs in the first mission only; switching it off always works.
        {{4, true, false}, {}},
        {{4, false, true}, {}},
        {{5, true, false}, {}},
        {{kHugeId, true, false}, {}},
    };
    Flags expected = flags();
    for (const Step& step : steps) {
        expectToggle(loop, step.toggle, expected);
        if (step.guestHolds) {
            EXPECT_TRUE(step.guestHolds()) << "cheat " << step.toggle.id;
        }
        // Checked after refused steps too: turning a cheat down must not harm the running mission.
        EXPECT_TRUE(bridge.running && !bridge.stopped && !session_->faulted());
    }
    // Only the all-weapons routine ran; the movie theatre's was never called in this mission.
    ASSERT_EQ(stubs_->calls().size(), 1u);
    // Cheat 0 was switched on and then off, yet there is a single call: only one of the two
    // directions runs the guest routine.
    EXPECT_EQ(stubs_->calls()[0].routine, kAllWeaponsRoutine);
}

TEST_F(GameplayLoopCheats, WithoutARunningBridgeOnlyWhatNeedsNoGuestSucceeds) {
    GameplayLoop& loop = startedLoop();
    // Halted after the start, so the loop itself came up normally and only the switches meet a
    // bridge that is not running.
    session_->bridge().halt();
    // Cheats 0, 1, 3 and 4 begin on and 2 begins off. The list ends at {1, 1, 0, 1, 0}: cheat 2
    // goes on and off again, 4 can only be switched off, and the others are refused both ways.
    flags_.bytes = {1, 1, 0, 1, 1};
    const std::vector<Toggle> toggles = {
        {0, true, false},  {0, false, false}, {1, true, false}, {1, false, false}, {3, true, false},
        {3, false, false}, {4, true, false},  {2, true, true},  {2, false, true},  {4, false, true},
    };
    Flags expected = flags();
    for (const Toggle& toggle : toggles) {
        expectToggle(loop, toggle, expected); // a refused switch changes no flag
    }
}

TEST_F(GameplayLoopCheats, ARefusedWeakEnemiesSwitchLeavesTheBridgeAsItWas) {
    GameplayLoop& loop = startedLoop();
    game::LegacyNativeMissionBridge& bridge = session_->bridge();
    // The all-weapons amounts that every frame puts back cannot be written once the guest has lost its
    // player, so the bridge refuses to apply its cheats.
    bridge.allWeaponsInventory.engaged = true;
    // With the guest's player pointer at zero the amounts have nowhere to go, which makes the
    // bridge refuse.
    ASSERT_TRUE(bridge.vm->cpu.writeWord(game::LegacyNativeMissionBridgeProfile{}.playerActor, 0));
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        // The bridge and the host flag both start opposite to the requested value, so a change
        // that slipped through the refusal shows in either direction.
        bridge.weakEnemies = !on;
        flags_.bytes[3] = on ? 0 : 1;
        Flags expected = flags();
        expectToggle(loop, {3, on, false}, expected);
        EXPECT_EQ(bridge.weakEnemies, !on)
            << "the bridge would weaken enemies while the switch shows otherwise";
    }
}

TEST_F(GameplayLoopCheats, TheMovieTheatreRunsItsRoutineInTheFirstMissionAndMustComeBack) {
    // The fixture's own package is mission index 1, where this cheat is refused, so a package with
    // index 0 is needed.
    const game::MissionPackage first = test::SyntheticMission(0).package();
    struct Case {
        const char* name;
        std::function<void(GameplaySession&, test::RoutineStubs&)> routine;
        bool applied;
    };
    const std::vector<Case> cases = {
        {"guest code that returns",
         [](GameplaySession& session, test::RoutineStubs&) {
             psx::R3000Cpu& cpu = session.bridge().vm->cpu;
             // The smallest routine that returns. A MIPS jump also executes the instruction after
             // it, so the next word has to be a harmless nop.
             ASSERT_TRUE(cpu.writeWord(kMovieTheatreRoutine, test::mips::jr(test::mips::ra)));
             ASSERT_TRUE(cpu.writeWord(kMovieTheatreRoutine + 4, test::mips::nop));
         },
         true},
        {"a routine that sees its argument",
         [](GameplaySession&, test::RoutineStubs& stubs) { stubs.place(kMovieTheatreRoutine); }, true},
        {"a routine that never returns",
         [](GameplaySession&, test::RoutineStubs& stubs) { stubs.refuse(kMovieTheatreRoutine); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        playMission(first);
        flags_ = {};
        GameplayLoop& loop = startedLoop(first);
        // Installed after the start, on the session and stubs that playMission has just created.
        c.routine(*session_, *stubs_);
        EXPECT_EQ(loop.toggleCheat(4, true), c.applied);
        EXPECT_EQ(flags(), (Flags{0, 0, 0, 0, c.applied ? std::uint8_t{1} : std::uint8_t{0}}));
        const game::LegacyNativeMissionBridge& bridge = session_->bridge();
        // A routine left mid-call stops the mission's guest: no later step could continue from it.
        EXPECT_EQ(bridge.running && !bridge.stopped, c.applied) << bridge.faultDetail;
        // Real guest code leaves no stub call behind. Where a call was recorded, it must be a
        // single one with the argument 0.
        if (!stubs_->calls().empty()) {
            stubs_->expectCalls({{kMovieTheatreRoutine, {0}}});
        }
        // The next round replaces the session, so the loop over it has to be gone first.
        loop_.reset();
    }
}

TEST_F(GameplayLoopCheats, TheOverlayShowsTheFlagsTheMissionStartedWith) {
    // The two rows are exact opposites, so each flag is started both set and clear.
    for (const Flags& start : {Flags{0, 1, 1, 0, 1}, Flags{1, 0, 0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << int{start[0]} << int{start[1]} << int{start[2]} << int{start[3]});
        playMission(*package_);
        stubs_->place(kAllWeaponsRoutine); // the start applies all weapons when its flag is set
        flags_.bytes = start;
        for (std::uint64_t id = 0; id < start.size(); ++id) {
            // Each switch is first made to show the opposite of its flag, so one that the start
            // fails to update is noticed.
            OverlayMenu::instance().setCheatAvailable(id, start[id] == 0);
        }
        startedLoop();
        Flags shown = shownByOverlay();
        shown[4] = start[4]; // the overlay has no switch for the movie theatre
        EXPECT_EQ(shown, start);
        EXPECT_EQ(flags(), start);
        loop_.reset();
    }
}

// One press of an overlay switch: which cheat, whether the guest's all-weapons routine refuses to
// return, the language, whether guest steps run on a worker, and the expected notice and outcome.
struct OverlaySwitchCase {
    const char* name;
    std::uint64_t id;
    bool refuseAllWeapons;
    game::Language language;
    bool asynchronous;
    const char* notice;
    bool applied;
};

// Googletest finds this overload by name and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const OverlaySwitchCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case plays its mission in a process of its own.
class GameplayLoopCheatsOverlaySwitch : public GameplayLoopCheats,
                                        public ::testing::WithParamInterface<OverlaySwitchCase> {};

TEST_P(GameplayLoopCheatsOverlaySwitch, IsAppliedNoticedAndSpringsBackWhenRefused) {
    const OverlaySwitchCase& c = GetParam();
    playMission(*package_);
    resetOverlay();
    flags_ = {};
    game::exchangeLanguage(c.language);
    if (c.refuseAllWeapons) {
        // Must follow playMission, which replaces the stubs.
        stubs_->refuse(kAllWeaponsRoutine);
    }
    // Stays empty if the run ends before the completing script is reached, so it cannot be
    // mistaken for a byte that was read.
    std::optional<std::uint8_t> oneShotByte;
    // On a worker the switch comes while a step is in flight, which the loop waits for first.
    bool toggled = false;
    const test::Script toggle = [&](GameplaySession& session, const GameplayLoopFigures& figures) {
        // The latch presses the switch once. The pending check picks the moment: with a worker the
        // press waits until a step is in flight, without one until none is.
        if (!toggled && figures.iterations >= 2 && session.guestUpdatePending() == c.asynchronous) {
            toggled = true;
            OverlayMenu::instance().toggleRetailCheat(slotOf(c.id));
        }
    };
    // Ends an applied case by reporting the mission complete, reading the cheat's byte just
    // before. The bit is added with |= so that other pending outcomes are kept.
    const test::Script complete = test::at(6, [&](GameplaySession& session) {
        oneShotByte = guestByte(session, kOneShotKillsFlag);
        session.bridge().pendingOutcome |= game::legacy_outcome::kMissionComplete;
    });
    const LoopRun run = play(
        [&](GameplaySession& session, const GameplayLoopFigures& figures) {
            toggle(session, figures);
            complete(session, figures);
        },
        c.asynchronous, config_);
    game::exchangeLanguage(game::Language::English);
    EXPECT_TRUE(toggled);
    // The language is already English again here, yet the Portuguese cases still expect
    // Portuguese: a notice keeps the wording it was shown with. The frozen clock keeps it from
    // expiring.
    EXPECT_EQ(OverlayMenu::instance().activeNotice(), c.notice);
    Flags expected{};
    expected[c.id] = c.applied ? 1 : 0;
    EXPECT_EQ(shownByOverlay(), expected) << "the switch shows what the mission holds";
    EXPECT_EQ(flags(), expected);
    if (c.applied) {
        EXPECT_EQ(run.result.kind, GameplayLoopResult::kMissionComplete) << run.log;
        // One-shot kills must have reached the guest by then; for stage select the same byte must
        // still be 0.
        EXPECT_EQ(oneShotByte, c.id == 1 ? 1 : 0);
    } else {
        // The guest's all-weapons routine did not come back: the mission cannot go on.
        EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
    }
}

// The refusal is played both with and without a worker, and each language sees both a success and
// a refusal. The names become part of the test names, so they may contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameplayLoopCheatsOverlaySwitch,
    ::testing::Values(OverlaySwitchCase{"OneShotKillsOnAWorker", 1, false, game::Language::English, true,
                                        "Cheat applied", true},
                      OverlaySwitchCase{"StageSelectInPortuguese", 2, false, game::Language::Portuguese,
                                        false, "Cheat aplicado", true},
                      OverlaySwitchCase{"AllWeaponsRefusedByTheGuest", 0, true, game::Language::English,
                                        false, "Cheat not available here", false},
                      OverlaySwitchCase{"AllWeaponsRefusedInPortuguese", 0, true, game::Language::Portuguese,
                                        true, "Cheat indisponível agora", false}),
    [](const ::testing::TestParamInfo<OverlaySwitchCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace cx::platform
