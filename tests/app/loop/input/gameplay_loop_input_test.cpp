#include "app/loop/gameplay_loop_fixture.h"
#include "app/settings/launcher_ini.h"
#include "app/settings/launcher_settings.h"
#include "game/bindings/pad_buttons.h"
#include "platform/hal/pad/virtual_pad_fixture.h"
#include "platform/input/keyboard_mouse_actions.h"
#include "support/scoped_environment.h"

#include <SDL2/SDL.h>
#include <array>
#include <optional>
#include <vector>

// The loop's input over real sessions: keys through the pad layer's key array (where the loop reads them), a
// controller through an SDL virtual joystick in pad slot 0.

namespace cx::test {
namespace {

constexpr int kLoopAimKey = SDL_SCANCODE_K;
constexpr int kLoopForwardKey = SDL_SCANCODE_W;
constexpr std::size_t kHoldOffIterations = 20; // 1 s of 0.05 s frames

class GameplayLoopInput : public GameplayLoopOnSession {
protected:
    void SetUp() override {
        GameplayLoopOnSession::SetUp();
        savedKeys_ = Hal_PadSystem().keyboardState;
        savedKeyCount_ = Hal_PadSystem().keyboardKeyCount;
        Hal_PadSystem().keyboardState = keys_.data();
        Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys_.size());
        config_.keyboardBindings.codes[platform::kActionMoveForward] = kLoopForwardKey;
        config_.keyboardBindings.codes[platform::kActionAim] = kLoopAimKey;
    }
    void TearDown() override {
        Hal_PadSystem().keyboardState = savedKeys_;
        Hal_PadSystem().keyboardKeyCount = savedKeyCount_;
        GameplayLoopOnSession::TearDown();
    }

    void startDemo() { ASSERT_TRUE(session_->bridge().vm->cpu.writeByte(kDemoPlaybackByte, 1)); }

    std::array<std::uint8_t, SDL_NUM_SCANCODES> keys_{};
    GameplayLoopConfig config_;

private:
    const std::uint8_t* savedKeys_ = nullptr;
    int savedKeyCount_ = 0;
};

TEST_F(GameplayLoopInput, AKeyPressedDuringADemoEndsItAtOnceWithKindOne) {
    startDemo();
    const LoopRun run = play(
        [&](GameplaySession&, const GameplayLoopFigures& f) {
            if (f.iterations == 6) {
                keys_[kLoopForwardKey] = 1;
            } else if (f.iterations == 12) {
                haltNextStep(); // a loop the key did not end stops here
            }
        },
        false, config_);
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
    EXPECT_EQ(run.figures.iterations, 6u);
    EXPECT_FALSE(logHolds(run.log, "Guest renderer/UI bridge fault"));
    // The player ended it.
    expectEnd(run.result, run.log, GameplayEnd::Quit);
    EXPECT_EQ(run.result.end.reason, "demo-interrupted");
}

// Steps on the main thread (false) and on the worker (true).
class GameplayLoopInputSteps : public GameplayLoopInput, public testing::WithParamInterface<bool> {};

TEST_P(GameplayLoopInputSteps, TheHeldAimKeyReachesTheSessionOnceTheHoldOffIsOver) {
    std::vector<bool> aimed;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            settleStep(s);
            aimed.push_back(s.aimRequested());
            if (f.iterations == 2) {
                keys_[kLoopAimKey] = 1;
            } else if (f.iterations == 40) {
                haltNextStep();
            }
        },
        GetParam(), config_);
    ASSERT_GE(aimed.size(), 40u);
    // Held from the start, the aim is the game's only once the hold-off has run out.
    EXPECT_FALSE(aimed[kHoldOffIterations - 2]);
    EXPECT_TRUE(aimed[kHoldOffIterations + 5]);
    EXPECT_TRUE(aimed[38]);
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
}
INSTANTIATE_TEST_SUITE_P(Steps, GameplayLoopInputSteps, testing::Bool());

TEST_F(GameplayLoopInput, AKeyHeldThroughTheOverlayActsAgainOnlyAfterAQuarterSecond) {
    std::vector<bool> aimed;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            aimed.push_back(s.aimRequested());
            keys_[kLoopAimKey] = 1;
            if (f.iterations == 30) {
                OverlayMenu::instance().setVisible(true);
            } else if (f.iterations == 33) {
                OverlayMenu::instance().setVisible(false);
            } else if (f.iterations == 50) {
                haltNextStep();
            }
        },
        false, config_);
    ASSERT_GE(aimed.size(), 50u);
    EXPECT_TRUE(aimed[29]); // as the overlay opened
    // Iteration 33 is the first after the close: its frame time is dropped, so no step runs. The steps of the
    // next four, while the quarter-second hold-off runs out, get no aim.
    for (std::size_t i = 34; i < 38; ++i) {
        EXPECT_FALSE(aimed[i]) << "as iteration " << i + 1 << " began";
    }
    EXPECT_TRUE(aimed[40]);
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
}

TEST_F(GameplayLoopInput, F6SwitchesTheFrameRateCounterOnceAPressAndStoresTheSetting) {
    ScopedEnvironment environment;
    environment.set("LOCALAPPDATA", folderPath_.string());
    const bool before = platform::settingsFlags.ShowFps;
    std::vector<bool> shown;
    const LoopRun run = play(
        [&](GameplaySession&, const GameplayLoopFigures& f) {
            shown.push_back(platform::settingsFlags.ShowFps);
            keys_[SDL_SCANCODE_F6] = f.iterations >= 25 && f.iterations != 28; // held, let go once, held
            if (f.iterations == 32) {
                haltNextStep();
            }
        },
        false, config_);
    const bool after = platform::settingsFlags.ShowFps;
    platform::settingsFlags.ShowFps = before;
    ASSERT_GE(shown.size(), 32u);
    EXPECT_EQ(shown[24], before);  // as iteration 25 began
    EXPECT_EQ(shown[25], !before); // the press
    EXPECT_EQ(shown[28], !before); // held, then released
    EXPECT_EQ(shown[29], before);  // pressed again
    EXPECT_EQ(after, before);
    const std::string ini = readText(platform::launcherSettingsPath(false));
    EXPECT_NE(ini.find(before ? "ShowFps=1" : "ShowFps=0"), std::string::npos) << ini;
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
}

// A game controller in pad slot 0, made by SDL, whose rumble the test records.
class GameplayLoopWithController : public GameplayLoopInput {
protected:
    void SetUp() override {
        GameplayLoopInput::SetUp();
        // The test display's window never has the focus, which SDL's joysticks otherwise wait for.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        const int device = attachVirtualController("loop input pad", &motor_, recordRumble);
        Hal_Pad_OnDeviceAdded(device);
        ASSERT_NE(Hal_PadSystem().slots[0].joystick, nullptr);
        Hal_FrameLayer().focus = true;
    }
    void TearDown() override {
        Hal_Pad_CloseSlot(0);
        while (SDL_NumJoysticks() > 0) {
            SDL_JoystickDetachVirtual(0);
        }
        Hal_FrameLayer().focus = false;
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, nullptr);
        GameplayLoopInput::TearDown();
    }

    static void setButton(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(Hal_PadSystem().slots[0].joystick, button, down ? 1 : 0);
    }

    Motor motor_;
};

TEST_F(GameplayLoopWithController, AButtonHeldWhenTheLoopStartsIsNoPressButPressingItAgainEndsADemo) {
    startDemo();
    setButton(SDL_CONTROLLER_BUTTON_A, true); // Cross
    const LoopRun run = play(
        [&](GameplaySession&, const GameplayLoopFigures& f) {
            if (f.iterations == 30) {
                setButton(SDL_CONTROLLER_BUTTON_A, false);
            } else if (f.iterations == 32) {
                setButton(SDL_CONTROLLER_BUTTON_A, true);
            } else if (f.iterations == 40) {
                haltNextStep();
            }
        },
        false, config_);
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
    EXPECT_EQ(run.figures.iterations, 32u);
}

TEST_F(GameplayLoopWithController, AGameplayRumbleReachesTheController) {
    config_.options.vibration = 1;
    config_.optionsInitialised = true;
    std::optional<std::size_t> requestsBefore;
    const LoopRun run = play(
        [&](GameplaySession& s, const GameplayLoopFigures& f) {
            Hal_FrameLayer().focus = true;
            if (f.iterations == 4) {
                requestsBefore = motor_.requests.size();
                // The guest asks for the small motor and the large one at half, where the VM watches.
                game::LegacyGameplayVm& vm = *s.bridge().vm;
                if (vm.actuatorWatchAddress != 0 && vm.actuatorWatchLength >= 2) {
                    ASSERT_TRUE(vm.cpu.writeByte(vm.actuatorWatchAddress, 0x01));
                    ASSERT_TRUE(vm.cpu.writeByte(vm.actuatorWatchAddress + 1, 0x80));
                }
                vm.actuatorLastBytes = {0x01, 0x80};
                ++vm.actuatorChangeCount;
            } else if (f.iterations == 6) {
                haltNextStep();
            }
        },
        false, config_);
    ASSERT_TRUE(requestsBefore);
    ASSERT_GT(motor_.requests.size(), *requestsBefore);
    const std::pair<Uint16, Uint16> request = motor_.requests[*requestsBefore];
    EXPECT_EQ(request.first, 0x80 * 257);
    EXPECT_EQ(request.second, 65535);
    EXPECT_EQ(run.result.kind, GameplayLoopResult::kReturnToTitle);
}

} // namespace
} // namespace cx::test
