/*
 * Steps a small state machine once per frame inside a blocking loop until the player has decided
 * about saving. Each pass turns pad, key and stick input into one set of commands, applies it to
 * the state, compares the state before and after to pick a sound, and then either returns or
 * draws. The step and the cue choice work on plain values only, so they need neither a window nor
 * an audio device.
 */
#include "app/menus/save_screen.h"

#include "audio/menu_audio.h"
#include "platform/hal/hal_log.h"

namespace cx::platform {
namespace {

// The slot and the request flag are filled for Save only, so two refusals compare equal wherever
// the cursor stood.
CampaignSaveUiResult finish(SaveScreenState& state, CampaignSaveOutcome outcome) {
    state.screen = SaveScreen::Finished;
    if (outcome == CampaignSaveOutcome::Save) {
        return {outcome, state.slotCursor, true};
    }
    return {outcome, 0, false};
}

} // namespace

std::optional<CampaignSaveUiResult> stepSaveScreen(SaveScreenState& state, const SaveScreenInput& input,
                                                   const game::CampaignSaveSlots& slots) {
    const bool move = input.previous || input.next;
    switch (state.screen) {
    case SaveScreen::SaveQuestion:
        // On the two questions a move wins over back and confirm: next and confirm in the same
        // frame only toggle the answer. With two answers, either direction is the same toggle.
        if (move) {
            state.saveChoice = !state.saveChoice;
        } else if (input.back) {
            return finish(state, CampaignSaveOutcome::DoNotSave);
        } else if (input.confirm) {
            if (!state.saveChoice) {
                return finish(state, CampaignSaveOutcome::DoNotSave);
            }
            state.screen = SaveScreen::SlotList;
        }
        break;
    case SaveScreen::SlotList:
        // The list tests back before the moves, unlike the questions.
        if (input.back) {
            state.screen = SaveScreen::SaveQuestion;
        } else if (input.next) {
            // Wraps at the end: with 4 slots, 3 goes to 0. The slots must not be empty, since the
            // remainder divides by their count.
            state.slotCursor = (state.slotCursor + 1) % slots.size();
        } else if (input.previous) {
            state.slotCursor = state.slotCursor == 0 ? slots.size() - 1 : state.slotCursor - 1;
        } else if (input.confirm) {
            // An unused slot is saved into at once; only a used one leads to the overwrite
            // question.
            if (!slots[state.slotCursor].used) {
                return finish(state, CampaignSaveOutcome::Save);
            }
            // The question opens on yes each time, whatever was answered for an earlier slot.
            state.overwriteChoice = true;
            state.screen = SaveScreen::OverwriteQuestion;
        }
        break;
    case SaveScreen::OverwriteQuestion:
        if (move) {
            state.overwriteChoice = !state.overwriteChoice;
        } else if (input.back) {
            state.screen = SaveScreen::SlotList;
        } else if (input.confirm) {
            if (state.overwriteChoice) {
                return finish(state, CampaignSaveOutcome::Save);
            }
            // Declining keeps slotCursor, so the list reopens on the same slot.
            state.screen = SaveScreen::SlotList;
        }
        break;
    case SaveScreen::Finished:
        break;
    }
    return std::nullopt;
}

int saveScreenCue(const SaveScreenInput& input, const SaveScreenState& before, const SaveScreenState& after) {
    if (input.back) {
        return kMenuCueBack;
    }
    if (input.confirm) {
        return kMenuCueConfirm;
    }
    // A move that changes nothing, as in a list of one slot, stays silent.
    return before == after ? -1 : kMenuCueMove;
}

CampaignSaveUiResult runCampaignSaveUi(const game::MissionPackage& package,
                                       const game::CampaignSaveSlots& slots, PADRAW& pad,
                                       std::uint16_t& padWord, MenuAudio& audio, MenuBindingCodes codes,
                                       const MenuLoopSeams& seams) {
    NativeMenuContext context;
    context.drawing = makeMenuDrawing(seams, package);
    context.promptNames = makeKeyboardPromptNames(codes);
    PromptBindingNames names = context.promptNames;
    std::int32_t padId = -1;
    Hal_Log_Info("Campaign save UI entered\n");

    SaveScreenState state;
    MenuPressEdges edges(padWord);
    AnalogMenuNavigator navigator;
    bool presented = false;
    for (;;) {
        pumpFrameInput(seams);
        audio.service();
        const std::uint16_t presses = edges.padPresses(Hal_PadButtonWord(pad));
        // Written back on every pass, so the caller's word is current whichever pass returns.
        padWord = edges.padWord();

        const KeyboardMouseActionState keys = pollMenuInput(codes);
        const bool actionKey = edges.keyPressed(keys, kActionInteract);
        const bool pauseKey = edges.keyPressed(keys, kActionPauseMenu);
        edges.endFrame(keys);

        const ControllerMenuView view = updateMenuPrompts(context, codes, keys, names, padId);
        const MenuSteps steps = navigator.update(view.padView());

        SaveScreenInput input;
        input.previous = (presses & kMenuPadPrevious) != 0 || steps.previous;
        input.next = (presses & kMenuPadNext) != 0 || steps.next;
        // Square confirms here too: only the save-failed dialog gives it a meaning of its own.
        input.confirm = (presses & kMenuPadConfirm) != 0 || actionKey;
        input.back = (presses & kMenuPadBack) != 0 || pauseKey;

        // The step changes the state in place, so the cue needs this copy to compare with.
        const SaveScreenState before = state;
        const std::optional<CampaignSaveUiResult> result = stepSaveScreen(state, input, slots);
        const int cue = saveScreenCue(input, before, state);
        // Played before the return below, so the press that ends the screen is heard too.
        if (cue >= 0) {
            audio.playCue(cue);
        }
        if (result) {
            return *result;
        }

        // Drawn after the step, so the frame already shows the new state; the pass that finishes
        // draws nothing.
        beginSeamFrame(seams);
        drawSaveMissionMenu(context, state, slots);
        endSeamFrame(seams);
        if (!presented) {
            presented = true;
            Hal_Log_Info("Campaign save UI first frame presented\n");
        }
    }
}

} // namespace cx::platform
