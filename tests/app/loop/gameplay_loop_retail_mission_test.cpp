#include "app/loop/gameplay_loop.h"
#include "app/loop/gameplay_loop_fixture.h"
#include "app/loop/step_clock.h"
#include "app/overlay/overlay_menu.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/retail_shaped_session.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

// The gameplay loop playing mission 0 of the retail-shaped disc from its boot to its scripted completion, as
// the scene host runs it: the loop builds the session itself, one step a frame, on a worker or on the main
// thread.

namespace cx::platform {
namespace {

constexpr std::uint64_t kIterationLimit = 1000; // the script ends after RETAIL_MISSION_COMPLETE_FRAME steps

class GameplayLoopOnRetailMission : public test::HalGlTest {
protected:
    static void SetUpTestSuite() {
        mission_ = std::make_unique<test::RetailShapedPackage>(test::readFile(CX_GUEST_RETAIL_MISSION));
    }
    static void TearDownTestSuite() { mission_.reset(); }

    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
    }

    struct Played {
        GameplayLoopResult result;
        GameplayLoopFigures figures;
        std::string log;
    };

    using Script = std::function<void(game::GameplaySession&, const GameplayLoopFigures&)>;

    Played play(bool asynchronous, const Script& script = {}) {
        if (asynchronous) {
            ::unsetenv("CXVHD_SYNC_SIM");
        } else {
            ::setenv("CXVHD_SYNC_SIM", "0", 1); // any value asks for steps on the main thread
        }
        Played played;
        // The log of this run alone: a test may play more than one.
        const std::size_t logBefore = logText().size();
        GameplayLoopConfig config;
        config.seams.frameTime = [] { return StepClock::kGuestStep; };
        config.seams.iterationStarts = [&played, &script](game::GameplaySession& session,
                                                          const GameplayLoopFigures& figures) {
            // A busy machine must not change which iterations take steps.
            test::settleStep(session);
            played.figures = figures;
            if (script) {
                script(session, figures);
            }
            if (figures.iterations > kIterationLimit) {
                throw std::runtime_error("the mission did not complete");
            }
        };
        std::unique_ptr<game::GameplaySession> session;
        std::unique_ptr<GameplayAudioOutput> audio;
        PADRAW pad{};
        runGameplayLoop(config, played.result, mission_->package(), pad, 0xFFFF, folderPath_ / "corvane.cue",
                        0, session, audio);
        ::unsetenv("CXVHD_SYNC_SIM");
        played.log = logText().substr(logBefore);
        return played;
    }

    static void expectCompleted(const Played& played) {
        EXPECT_EQ(played.result.kind, GameplayLoopResult::kMissionComplete) << played.log;
        ASSERT_TRUE(played.result.carry.has_value());
        const game::CampaignCarryState& carry = *played.result.carry;
        EXPECT_EQ(carry.currentWeaponSlot, RETAIL_MISSION_WEAPON);
        EXPECT_NE(carry.weaponMask & (1u << RETAIL_MISSION_WEAPON), 0u);
        EXPECT_GT(carry.health, 0);
        // Every guest frame of the script took one step; none was lost or run twice.
        EXPECT_GE(played.figures.stepsCompleted,
                  static_cast<std::uint64_t>(RETAIL_MISSION_OUTCOME_FRAME) - 10);
        EXPECT_LE(played.figures.stepsCompleted, static_cast<std::uint64_t>(RETAIL_MISSION_COMPLETE_FRAME));
        EXPECT_NE(played.log.find("Gameplay start: room="), std::string::npos);
        EXPECT_NE(played.log.find("Gameplay frame: room="), std::string::npos);
        EXPECT_FALSE(test::logsAnError(played.log)) << played.log;
        test::expectEnd(played.result, played.log, GameplayEnd::Completed);
        // The frame of the mission's complete sequence, or one after it that the loop saw as it ended.
        EXPECT_GE(played.result.end.guestFrame, static_cast<std::uint64_t>(RETAIL_MISSION_OUTCOME_FRAME));
    }

private:
    static inline std::unique_ptr<test::RetailShapedPackage> mission_;
};

TEST_F(GameplayLoopOnRetailMission, RunsToItsScriptedCompletionOnAWorker) {
    const Played played = play(true);
    expectCompleted(played);
    // A step on the worker is collected a frame after it started: two frames a step.
    EXPECT_GE(played.figures.iterations, 2 * played.figures.stepsCompleted - 2);
}

TEST_F(GameplayLoopOnRetailMission, RunsToItsScriptedCompletionOnTheMainThread) {
    const Played played = play(false);
    expectCompleted(played);
    EXPECT_LE(played.figures.iterations, played.figures.stepsCompleted + 1); // one step in every frame
}

TEST_F(GameplayLoopOnRetailMission, AQuickSaveAndLoadInPlayStillEndsInTheScriptedCompletion) {
    for (const bool asynchronous : {true, false}) {
        SCOPED_TRACE(asynchronous ? "on a worker" : "on the main thread");
        bool saveAsked = false;
        bool loadAsked = false;
        const Played played =
            play(asynchronous, [&](game::GameplaySession&, const GameplayLoopFigures& figures) {
                OverlayMenu& overlay = OverlayMenu::instance();
                if (!saveAsked && figures.stepsCompleted >= 30) {
                    saveAsked = true;
                    overlay.requestQuickSave();
                } else if (saveAsked && !loadAsked && figures.stepsCompleted >= 40) {
                    loadAsked = true;
                    overlay.requestQuickLoad();
                }
            });
        EXPECT_TRUE(loadAsked);
        EXPECT_EQ(played.result.kind, GameplayLoopResult::kMissionComplete) << played.log;
        EXPECT_TRUE(played.result.carry.has_value());
        EXPECT_NE(played.log.find("Quick save stored\n"), std::string::npos) << played.log;
        EXPECT_NE(played.log.find("Quick load restored; gameplay resumed\n"), std::string::npos)
            << played.log;
        // The steps between the save and the load were played twice.
        EXPECT_GT(played.figures.stepsCompleted, static_cast<std::uint64_t>(RETAIL_MISSION_OUTCOME_FRAME));
        EXPECT_FALSE(test::logsAnError(played.log)) << played.log;
    }
}

// A mission whose guest reports a room its level lacks stops on the session's fault at the guest's fault
// frame: the end record holds the session's words.
TEST_F(GameplayLoopOnRetailMission, ARoomCountTheLevelLacksEndsTheMissionOnAFault) {
    for (const bool asynchronous : {true, false}) {
        SCOPED_TRACE(asynchronous ? "on a worker" : "on the main thread");
        bool asked = false;
        const Played played =
            play(asynchronous, [&](game::GameplaySession& session, const GameplayLoopFigures&) {
                if (!asked && !session.guestUpdatePending()) {
                    asked = true;
                    ASSERT_TRUE(session.bridge().vm->cpu.writeWord(RETAIL_MISSION_ROOM_SURPLUS_ADDRESS, 1));
                }
            });
        EXPECT_EQ(played.result.kind, GameplayLoopResult::kReturnToTitle);
        test::expectEnd(played.result, played.log, GameplayEnd::Fault);
        EXPECT_EQ(played.result.end.reason, "gameplay-presentation-contract");
        EXPECT_EQ(played.result.end.detail, "active-world-models");
        EXPECT_LT(played.figures.stepsCompleted, static_cast<std::uint64_t>(RETAIL_MISSION_OUTCOME_FRAME));
        // The frame the fault line names.
        EXPECT_NE(played.log.find("Guest renderer/UI bridge fault: reason=gameplay-presentation-contract "
                                  "detail=active-world-models guest-frame=" +
                                  std::to_string(played.result.end.guestFrame) + " "),
                  std::string::npos)
            << played.log;
        EXPECT_GT(played.result.end.guestFrame, 0u);
    }
}

} // namespace
} // namespace cx::platform

// Under ThreadSanitizer: Mesa's software rasteriser destroys its fences on the presenting thread after its
// own worker threads last touched them, synchronised in ways the uninstrumented driver does not show. Those
// reports are the driver's; the loop's own sharing with the stepping worker stays checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\n";
}
