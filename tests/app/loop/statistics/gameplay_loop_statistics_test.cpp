#include "app/loop/gameplay_loop_fixture.h"
#include "app/loop/mission_renderer.h"
#include "app/loop/render/mission_frame_renderer.h"
#include "app/settings/launcher_settings.h"
#include "game/vm/core/guest_profile.h"
#include "support/scoped_environment.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The gameplay loop's statistics over real sessions of the synthetic mission: the profile lines that
// CXVHD_PROFILE switches on, the periodic audio lines that CX_AUDIO_DIAGNOSTICS switches off, and the
// frame-rate text the player can show. The frame time and the statistics' clock are the test's, so nothing
// depends on the wall clock.

namespace cx::platform {
namespace {

using game::GameplaySession;
using test::GameplayLoopOnSession;
using test::logHolds;
using test::LoopRun;
using test::ScopedEnvironment;

std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// The black renderer, and every frame-rate text the loop asked it to draw and whether each frame collected
// its world statistics; a collecting frame reports the packets `collectedStats` gives.
class FpsRecordingRenderer : public MissionRenderer {
public:
    explicit FpsRecordingRenderer(std::vector<std::string>& texts)
        : texts_(texts) {}
    FpsRecordingRenderer(std::vector<std::string>& texts, std::vector<bool>& collected)
        : texts_(texts),
          collected_(&collected) {}

    static WorldFrameStats collectedStats() {
        WorldFrameStats stats{.enabled = true};
        const std::uint32_t words[] = {0x4D00C900u, 0x5A405E00u}; // (-10, 20) and (384, 200) as halves
        stats.recordPrimitive(33, words);
        stats.recordPrimitive(900, {});
        stats.rejected = 4;
        return stats;
    }

    void loadMissionResources(GameplaySession& session, const game::MissionPackage& package,
                              bool missionSkyboxes) override {
        frame_->loadMissionResources(session, package, missionSkyboxes);
    }
    void captureSnapshot(const GameplaySession& session, RenderSnapshot& snapshot,
                         std::uint64_t serial) override {
        frame_->captureSnapshot(session, snapshot, serial);
    }
    void resynchronise(const RenderSnapshot& current) override { frame_->resynchronise(current); }
    void roomChanged() override { frame_->roomChanged(); }
    WorldFrameStats render(const RenderFrameRequest& request) override {
        WorldFrameStats stats = frame_->render(request);
        if (collected_ != nullptr) {
            collected_->push_back(request.collectStatistics);
            if (request.collectStatistics) {
                // The frame renderer collected the frame's figures: the room's terrain went through it.
                EXPECT_TRUE(stats.enabled);
                EXPECT_GT(stats.submitted + stats.rejected, 0u);
                stats = collectedStats();
            }
        }
        return stats;
    }
    void reset(bool residencyReset) override { frame_->reset(residencyReset); }
    void renderCompletionFrame(const GameplaySession& session, int frame) override {
        frame_->renderCompletionFrame(session, frame);
    }
    void drawFpsCounter(std::string_view text) override { texts_.emplace_back(text); }

private:
    std::unique_ptr<MissionRenderer> frame_ = makeMissionFrameRenderer();
    std::vector<std::string>& texts_;
    std::vector<bool>* collected_ = nullptr;
};

class GameplayLoopStatistics : public GameplayLoopOnSession {
protected:
    void SetUp() override {
        GameplayLoopOnSession::SetUp();
        config_.seams.statisticsClock = [this] { return now_; };
    }

    // Ends the loop at the first iteration from `iteration` on that has no step in flight.
    void haltFrom(std::uint64_t iteration, GameplaySession& session, const GameplayLoopFigures& figures) {
        if (!halting_ && figures.iterations >= iteration && !session.guestUpdatePending()) {
            halting_ = true;
            haltNextStep();
        }
    }

    GameplayLoopConfig config_;
    double now_ = 100.0; // seconds of the statistics' clock
    bool halting_ = false;
};

TEST_F(GameplayLoopStatistics, WithoutTheProfileSwitchNothingIsReportedAndTheGuestIsNotCounted) {
    ScopedEnvironment environment;
    environment.set("CXVHD_PROFILE", std::nullopt);
    game::guestProfiledInstructions = 0;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            now_ += 1.0 / 60.0;
            haltFrom(260, s, f);
        },
        false, config_);
    EXPECT_GE(run.figures.stepsCompleted, 250u);
    EXPECT_FALSE(logHolds(run.log, "[CXVHD-")) << run.log;
    EXPECT_FALSE(game::guestProfilingEnabled.load());
    EXPECT_EQ(game::guestProfiledInstructions.load(), 0u);
    EXPECT_TRUE(game::guestPcHistogram.empty());
}

TEST_F(GameplayLoopStatistics, WithTheProfileSwitchBothLinesFollowTheTwoHundredFortiethFrame) {
    ScopedEnvironment environment;
    environment.set("CXVHD_PROFILE", "1");
    std::optional<bool> reportedBefore;
    std::optional<bool> reportedAfter;
    std::uint64_t countedAfter = 1;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            now_ += 1.0 / 60.0;
            if (f.iterations == 240) { // 239 frames presented
                reportedBefore = logHolds(logText(), "[CXVHD-FRAME]");
            } else if (f.iterations == 241) {
                reportedAfter = logHolds(logText(), "[CXVHD-FRAME]");
                countedAfter = game::guestProfiledInstructions.load(); // a new period starts from nothing
            }
            haltFrom(245, s, f);
        },
        false, config_);
    ASSERT_TRUE(reportedBefore && reportedAfter);
    EXPECT_FALSE(*reportedBefore);
    EXPECT_TRUE(*reportedAfter);
    EXPECT_EQ(countedAfter, 0u);
    EXPECT_EQ(countOf(run.log, "[CXVHD-FRAME]"), 1u) << run.log;
    EXPECT_TRUE(game::guestProfilingEnabled.load());

    // One step a frame, each frame 1/60 s of the statistics' clock apart (the first frame of a mission has no
    // interval, the average is over all frames); the VM counted its instructions.
    EXPECT_TRUE(logHolds(run.log, "[CXVHD-FRAME] interval avg=16.60 worst=16.67 present=0.00 sim avg="))
        << run.log;
    EXPECT_TRUE(logHolds(run.log, " updates=240\n[CXVHD-VM] instructions/update=")) << run.log;
    const std::size_t vm = run.log.find("[CXVHD-VM] instructions/update=");
    const std::string vmLine = run.log.substr(vm, run.log.find('\n', vm) - vm);
    EXPECT_EQ(vmLine.find("instructions/update=0 "), std::string::npos) << vmLine;
    EXPECT_NE(vmLine.find(" top: 800"), std::string::npos) << vmLine;
}

TEST_F(GameplayLoopStatistics, TheProfileReportWaitsWhileAStepRunsOnTheWorker) {
    ScopedEnvironment environment;
    environment.set("CXVHD_PROFILE", "");
    // From iteration 236 on, the guest's frame routine (which only returns in this mission) holds the
    // worker until the test lets it go.
    std::atomic<bool> released{false};
    std::atomic<int> held{0};
    bool armed = false;
    int heldChecks = 0;
    bool heldThroughout = true;
    bool reportedWhileHeld = false;
    std::optional<std::uint64_t> reportSeenAt;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            now_ += 1.0 / 60.0;
            if (!armed) {
                // Until the stub is placed, every step is ready when the loop looks, so that the held step
                // starts on the same iteration however busy the machine is.
                test::settleStep(s);
            }
            const bool pending = s.guestUpdatePending();
            if (!armed && f.iterations >= 236 && !pending) {
                armed = true;
                stubs_->place(game::LegacyGuestFrameProfile{}.gameplayRoutine, [&](game::LegacyGameplayVm&) {
                    ++held;
                    while (!released.load()) {
                        std::this_thread::yield();
                    }
                });
            }
            if (armed && !released && f.iterations > 240) {
                ++heldChecks;
                heldThroughout = heldThroughout && pending;
                reportedWhileHeld = reportedWhileHeld || logHolds(logText(), "[CXVHD-FRAME]");
                if (f.iterations == 250) {
                    while (held.load() == 0) { // it was the stub that held the step
                        std::this_thread::yield();
                    }
                    released = true;
                    while (!s.isAsyncGuestUpdateReady()) { // collected in this iteration
                        std::this_thread::yield();
                    }
                }
            } else if (released && !reportSeenAt && logHolds(logText(), "[CXVHD-FRAME]")) {
                reportSeenAt = f.iterations;
            }
            if (reportSeenAt) {
                haltFrom(*reportSeenAt, s, f);
            }
        },
        true, config_);
    released = true;
    EXPECT_EQ(heldChecks, 10);
    EXPECT_TRUE(heldThroughout);
    EXPECT_FALSE(reportedWhileHeld) << run.log;
    // The frame that collected the step reported.
    EXPECT_EQ(reportSeenAt, std::optional<std::uint64_t>(251));
    EXPECT_EQ(countOf(run.log, "[CXVHD-VM] instructions/update="), 1u) << run.log;
}

TEST_F(GameplayLoopStatistics, ThePeriodicAudioLinesComeEverySecondUnlessSwitchedOff) {
    // The switch is read once per process, so each setting runs in a child process of its own; the child
    // answers through its exit code and prints its log for a failure.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto runWith = [this](const char* setting, bool asynchronous) {
        ::setenv("CX_AUDIO_DIAGNOSTICS", setting, 1);
        const LoopRun run = play(
            [&](GameplaySession& s, const GameplayLoopFigures& f) {
                now_ += 0.25;
                // Every step on the worker is collected in the frame after it started.
                while (s.guestUpdatePending() && !s.isAsyncGuestUpdateReady()) {
                    std::this_thread::yield();
                }
                haltFrom(40, s, f);
            },
            asynchronous, config_);
        const std::size_t clock = countOf(run.log, "[AudioDiag][clock] sequence=");
        const std::size_t guest = countOf(run.log, "[AudioDiag][guest] sequence=");
        const std::size_t host = countOf(run.log, "[AudioDiag][host] role=gameplay context=periodic ");
        bool ok;
        if (std::string(setting) == "0") {
            ok = clock == 0 && guest == 0 && host == 0;
        } else {
            // Ten seconds of the clock: a printing each second, or a frame later while a step runs (on the
            // worker, the steps started in odd frames run across the next frame's start); the guest's figures
            // are read only between steps, so they are always there.
            ok = clock == 10 && guest == 10 && host == 10 &&
                 logHolds(run.log, "[AudioDiag][clock] sequence=1 context=periodic guest_frame=") &&
                 logHolds(run.log, "[AudioDiag][guest] sequence=1 machine_tick=") &&
                 !logHolds(run.log, "diagnostics=unavailable");
        }
        if (!ok) {
            std::fprintf(stderr, "clock=%zu guest=%zu host=%zu\n%s", clock, guest, host, run.log.c_str());
        }
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(runWith("0", false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runWith("1", false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runWith("", true), ::testing::ExitedWithCode(0), "");
}

TEST_F(GameplayLoopStatistics, TheFrameRateTextIsDrawnOverEveryFrameWhileShown) {
    const SettingsFlags saved = settingsFlags;
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        TearDown();
        SetUp();
        halting_ = false;
        settingsFlags.ShowFps = shown;
        std::vector<std::string> texts;
        config_.seams.makeRenderer = [&texts] { return std::make_unique<FpsRecordingRenderer>(texts); };
        frameTime_ = 1.0 / 60.0; // a step every third frame
        const LoopRun run = play(
            [&](GameplaySession& s, const GameplayLoopFigures& f) {
                now_ += 1.0 / 60.0;
                haltFrom(70, s, f);
            },
            false, config_);
        settingsFlags = saved;
        if (!shown) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), run.presentedFrames);
        // Nothing measured until half a second of frames has passed, then the rates of this run.
        EXPECT_EQ(texts.front(), "");
        EXPECT_EQ(texts.back(), "FPS 60  LOGIC 20  16.7 MS");
    }
}

// The first frame of gameplay collects the world statistics and the loop logs them once, in the gameplay
// frame line; later frames of the same room collect nothing.
TEST_F(GameplayLoopStatistics, TheFirstFrameCollectsTheWorldStatisticsAndTheLoopLogsThemOnce) {
    std::vector<std::string> texts;
    std::vector<bool> collected;
    config_.seams.makeRenderer = [&] { return std::make_unique<FpsRecordingRenderer>(texts, collected); };
    std::uint16_t room = 0;
    std::size_t models = 0;
    std::size_t objects = 0;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            if (f.iterations == 1) {
                room = s.currentRoom();
                models = s.activeWorldModels().size();
                objects = s.activeObjects().size();
            }
            ASSERT_EQ(s.currentRoom(), room) << "the run stays in one room";
            now_ += 1.0 / 60.0;
            haltFrom(20, s, f);
        },
        false, config_);
    ASSERT_GE(collected.size(), 15u);
    EXPECT_TRUE(collected.front());
    EXPECT_EQ(std::count(collected.begin(), collected.end(), true), 1);
    const std::string line =
        formatGameplayFrameLine(FpsRecordingRenderer::collectedStats(), room, models, objects);
    EXPECT_NE(line.find(" submitted=2 rejected=4 depth=33..900 screen=(-10..384,20..200)\n"),
              std::string::npos)
        << line;
    EXPECT_TRUE(logHolds(run.log, line)) << run.log;
    EXPECT_EQ(countOf(run.log, "Gameplay frame: "), 1u) << run.log;
}

} // namespace
} // namespace cx::platform
