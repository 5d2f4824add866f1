/*
 * Stores the campaign slots and, if that fails, holds the player in a modal loop until a retry
 * succeeds or they continue or leave. Each turn pumps input, finds the new presses and acts on
 * them before a frame begins, so no exit leaves a frame open. The text and font are prepared only
 * after the first failure.
 */
#include "app/menus/save_failed_dialog.h"

#include "app/menus/debug_text_font.h"
#include "app/save/campaign_save_file.h"
#include "game/bindings/pad_buttons.h"
#include "platform/hal/frame/submit/hal_debug_text.h"
#include "platform/hal/hal_log.h"

namespace cx::platform {
namespace {

// These masks are tested against new presses, where a set bit means pressed. Square has a choice
// of its own here, so kMenuPadConfirm, which includes it, cannot stand for retry.
constexpr std::uint16_t kPadReturn = game::kPadCircle | game::kPadSelect;
constexpr std::uint16_t kPadContinue = game::kPadSquare;
constexpr std::uint16_t kPadRetry = game::kPadCross | game::kPadStart;

bool store(const game::CampaignSaveLocation& location, const game::CampaignSaveSlots& slots) {
    if (game::storeCampaignSaveFile(location.savePath, slots)) {
        return true;
    }
    Hal_Log_Error("Campaign progress could not be persisted\n");
    return false;
}

} // namespace

std::string saveFailedDialogText(MenuBindingCodes codes) {
    std::string text = "       SAVE FAILED\n\n  ";
    text += scancodeDisplayName(codes[kActionInteract]);
    text += "  Retry\n  ";
    text += scancodeDisplayName(codes[kActionFire]);
    text += "  Continue without saving\n  ";
    text += scancodeDisplayName(codes[kActionPauseMenu]);
    text += "  Return to title\n\nCampaign progress remains active.";
    return text;
}

SaveFailedOutcome runSaveFailedDialog(const game::CampaignSaveLocation& location,
                                      const game::CampaignSaveSlots& slots, PADRAW& pad,
                                      std::uint16_t& padWord, MenuBindingCodes codes,
                                      const MenuLoopSeams& seams) {
    if (store(location, slots)) {
        return SaveFailedOutcome::Stored;
    }
    openDebugTextFont();
    const std::string text = saveFailedDialogText(codes);

    MenuPressEdges edges(padWord);
    for (;;) {
        pumpFrameInput(seams);
        const std::uint16_t presses = edges.padPresses(Hal_PadButtonWord(pad));
        // Written back before any exit of the loop, so the caller's next comparison does not see
        // the deciding button as new.
        padWord = edges.padWord();
        const KeyboardMouseActionState keys = pollMenuInput(codes);
        const bool retryKey = edges.keyPressed(keys, kActionInteract);
        const bool continueKey = edges.keyPressed(keys, kActionFire);
        const bool returnKey = edges.keyPressed(keys, kActionPauseMenu);
        edges.endFrame(keys);

        // When several choices arrive on one frame, returning wins over continuing, and continuing
        // over retrying.
        if ((presses & kPadReturn) != 0 || returnKey) {
            return SaveFailedOutcome::ReturnToTitle;
        }
        if ((presses & kPadContinue) != 0 || continueKey) {
            Hal_Log_Info("Continuing campaign without durable save progress\n");
            return SaveFailedOutcome::ContinueWithoutSaving;
        }
        // A failed retry falls through to drawing and the dialog stays; the button or key must be
        // released and pressed again for another attempt.
        if (((presses & kPadRetry) != 0 || retryKey) && store(location, slots)) {
            return SaveFailedOutcome::Stored;
        }

        beginSeamFrame(seams);
        // Passing the text as an argument keeps a percent sign in a key's name from being read as
        // a format.
        Hal_DebugTextPrint("%s", text.c_str());
        Hal_DebugTextFlush();
        endSeamFrame(seams);
    }
}

} // namespace cx::platform
