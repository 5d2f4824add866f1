// The gameplay loop's input: each iteration's pass and what the whole loop does with it. The gameplay frames'
// part (StepInput) runs from the iteration itself.

#include "app/loop/gameplay_loop_class.h"
#include "app/loop/input/input_operations.h"
#include "app/loop/input/prompt_labels.h"
#include "app/overlay/overlay_items.h"
#include "app/settings/launcher_settings.h"

namespace cx::platform {

GameplayLoop::Flow GameplayLoop::readInput() {
    readInputSources(inputSources_, pad_);
    const InputFrame& input = inputPass_.run(inputSources_, {.bindings = &config_.keyboardBindings,
                                                             .options = &config_.options,
                                                             .frameTime = lastFrameTime_,
                                                             .paused = paused_,
                                                             .demo = demo_,
                                                             .mouseTurn = settingsFlags.MouseTurn,
                                                             .promptStyle = settingsFlags.PromptStyle});
    padWord_ = inputSources_.padWord;
    if (input.demoInterrupted) {
        return finish(GameplayLoopResult::kReturnToTitle, GameplayEnd::Quit, "demo-interrupted", "none");
    }
    if (input.showFpsToggled) {
        OverlayMenu::instance().toggleFlag(&SettingsFlags::ShowFps, overlay::kGraphics, "ShowFps");
    }
    setRelativeMouse(relativeMouse_, input.relativeMouse);
    if (input.skipGuestAudio && session_->interruptibleAudio()) {
        session_->interruptGuestAudio();
    }
    // The names are built again only when the device changes: building them allocates.
    switch (input.prompts) {
    case PromptChoice::Keep:
        break;
    case PromptChoice::Keyboard:
        if (promptNames_.source != PromptNameSource::Keyboard) {
            promptNames_ = makeKeyboardPromptNames(config_.keyboardBindings.codes);
        }
        break;
    case PromptChoice::Controller:
        if (promptNames_.source != PromptNameSource::Controller || input.controllerChanged) {
            promptNames_ = makeGameplayControllerPromptNames(inputSources_.controller, config_.options);
        }
        break;
    }
    return Flow::Continue;
}

bool GameplayLoop::openPauseMenu() {
    // The native pause menu opens here once it exists; until then a request leaves the mission running.
    return false;
}

void GameplayLoop::restartInput(bool resetBaseline) {
    stepInput_.clearLatch();
    inputPass_.setHoldOff(InputPass::kResumeHoldOff);
    if (resetBaseline) {
        inputMapper_.resetBaseline(inputPass_.frame().sample);
    }
}

} // namespace cx::platform
