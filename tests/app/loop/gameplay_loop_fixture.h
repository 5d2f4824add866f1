#pragma once

// The gameplay loop over real sessions of the synthetic mission on the GL test display, with the frame time
// given by the test so that nothing depends on the wall clock, and a script that acts on the session, the
// guest, the bridge or the overlay at the start of each iteration.

#include "app/loop/gameplay_loop.h"
#include "app/loop/step_clock.h"
#include "app/overlay/overlay_menu.h"
#include "game/vm/frame/legacy_guest_frame_records.h"
#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "support/machine/routine_stubs.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace cx::test {

using platform::GameplayAudioOutput;
using platform::GameplayEnd;
using platform::GameplayLoopConfig;
using platform::GameplayLoopFigures;
using platform::GameplayLoopResult;
using platform::OverlayMenu;
using platform::StepClock;

using game::GameplaySession;
using game::LegacyNativeMissionBridge;

constexpr std::uint64_t kIterationLimit = 400; // far beyond every scripted case
constexpr std::uint16_t kPadWord = 0xFFFE;     // the caller's word: returned when the loop ends at start-up
constexpr std::uint32_t kVolumeRoutine = 0x8006B824;
constexpr std::uint32_t kDemoPlaybackByte = 0x80116AF0; // non-zero while the guest plays a demo

// What the script sees at the start of an iteration; it may change the guest, the bridge or the overlay.
using Script = std::function<void(GameplaySession&, const GameplayLoopFigures&)>;

struct LoopRun {
    GameplayLoopResult result;
    std::string log;
    GameplayLoopFigures figures; // as the last iteration began
    std::uint64_t presentedFrames = 0;
};

class GameplayLoopOnSession : public HalGlTest {
protected:
    static void SetUpTestSuite() {
        package_ = std::make_unique<game::MissionPackage>(SyntheticMission(1).package());
    }
    static void TearDownTestSuite() { package_.reset(); }

    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
        session_ = std::make_unique<GameplaySession>(*package_, false);
        ASSERT_TRUE(session_->bridge().running) << session_->bridge().faultDetail;
        // The player has control: every step is the caller's to run.
        game::GameplaySessionTestAccess::setMode(*session_, game::GameplayMode::Gameplay, 0);
        stubs_ = std::make_unique<RoutineStubs>(*session_->bridge().vm);
        OverlayMenu::instance().setVisible(false);
    }

    void TearDown() override {
        OverlayMenu::instance().setVisible(false);
        OverlayMenu::instance().takeSaveStateRequest();
        OverlayMenu::instance().takeLoadStateRequest();
        stubs_.reset();
        session_.reset();
        HalGlTest::TearDown();
    }

    // Runs the loop over the fixture's session; the script runs at the start of every iteration. A loop that
    // does not end within kIterationLimit iterations is ended by an exception from the script.
    LoopRun play(const Script& script, bool asynchronous, GameplayLoopConfig config = {}) {
        if (asynchronous) {
            ::unsetenv("CXVHD_SYNC_SIM");
        } else {
            ::setenv("CXVHD_SYNC_SIM", "", 1);
        }
        LoopRun run;
        if (!config.seams.frameTime) {
            config.seams.frameTime = [this] { return frameTime_; };
        }
        config.seams.iterationStarts = [&](GameplaySession& session, const GameplayLoopFigures& figures) {
            run.figures = figures;
            if (figures.iterations > kIterationLimit) {
                throw std::runtime_error("the loop did not end");
            }
            if (script) {
                script(session, figures);
            }
        };
        Hal_FrameLayer().overlayCallback = [&run] { ++run.presentedFrames; };
        std::unique_ptr<GameplayAudioOutput> audio;
        PADRAW pad{};
        platform::runGameplayLoop(config, run.result, *package_, pad, kPadWord, folderPath_ / "game.cue", 0,
                                  session_, audio);
        Hal_FrameLayer().overlayCallback = nullptr;
        ::unsetenv("CXVHD_SYNC_SIM");
        EXPECT_EQ(session_, nullptr);
        EXPECT_EQ(audio, nullptr);
        run.log = logText();
        return run;
    }

    // The guest's frame routine stops the run from now on: the next step halts the bridge.
    void haltNextStep() { stubs_->refuse(game::LegacyGuestFrameProfile{}.gameplayRoutine); }

    inline static std::unique_ptr<game::MissionPackage> package_;
    std::unique_ptr<GameplaySession> session_;
    std::unique_ptr<RoutineStubs> stubs_;
    double frameTime_ = StepClock::kGuestStep; // one step a frame
};

// A script that acts once, at the first iteration from the given one on that starts without a step in flight
// (in synchronous runs, that iteration itself).
inline Script at(std::uint64_t iteration, std::function<void(GameplaySession&)> action) {
    auto done = std::make_shared<bool>(false);
    return [iteration, done, action = std::move(action)](GameplaySession& session,
                                                         const GameplayLoopFigures& figures) {
        if (!*done && figures.iterations >= iteration && !session.guestUpdatePending()) {
            *done = true;
            action(session);
        }
    };
}

// Waits until a step in flight on the worker is ready to be collected, so that an asynchronous run takes the
// same steps on the same iterations however fast the worker is: the loop then collects it in this iteration.
inline void settleStep(GameplaySession& session) {
    while (session.guestUpdatePending() && !session.isAsyncGuestUpdateReady()) {
        std::this_thread::yield();
    }
}

// Whether the log tells of an error: the word "error" anywhere but in the audio host lines' field
// "al_error=0", which says that OpenAL had none.
inline bool logsAnError(std::string log) {
    for (std::size_t at = log.find("al_error=0 "); at != std::string::npos; at = log.find("al_error=0 ", at)) {
        log.erase(at, 11);
    }
    return log.find("error") != std::string::npos;
}

inline bool logHolds(const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos;
}

// The run ended as `end`, and its log holds one "Gameplay end" line, which says so with the record's guest
// frame.
inline void expectEnd(const GameplayLoopResult& result, const std::string& log, GameplayEnd end) {
    EXPECT_EQ(result.end.result, end) << platform::gameplayEndWord(result.end.result);
    const std::string line = "Gameplay end: result=" + std::string(platform::gameplayEndWord(end)) +
                             " guest-frame=" + std::to_string(result.end.guestFrame) + "\n";
    const std::size_t at = log.find("Gameplay end: ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.compare(at, line.size(), line), 0) << log;
    EXPECT_EQ(log.find("Gameplay end: ", at + 1), std::string::npos) << "a second end line in\n" << log;
}

} // namespace cx::test
