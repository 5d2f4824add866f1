#pragma once

// The dialog for a campaign save that could not be written: retry, continue without saving, or return to the
// title. A modal loop on the main thread that begins and ends its own frames and prints with the debug font.
#include "app/menus/menu_input.h"
#include "app/menus/menu_loop_seams.h"
#include "app/save/campaign_save_paths.h"
#include "app/save/campaign_save_slot.h"

#include <cstdint>
#include <string>

namespace cx::platform {

enum class SaveFailedOutcome : std::int32_t {
    Stored = 0,
    ContinueWithoutSaving = 1,
    ReturnToTitle = 2,
};

// The dialog's text with the names of the keys bound to Interact (retry), Fire (continue) and Pause Menu
// (return to the title).
std::string saveFailedDialogText(MenuBindingCodes codes);

// Stores the slots at the location's save path; when that fails, logs it and shows the dialog until the
// player chooses. Every failed retry is logged again. pad and padWord as for runCampaignSaveUi. Never throws
// for a failed store.
SaveFailedOutcome runSaveFailedDialog(const game::CampaignSaveLocation& location,
                                      const game::CampaignSaveSlots& slots, PADRAW& pad,
                                      std::uint16_t& padWord, MenuBindingCodes codes,
                                      const MenuLoopSeams& seams = {});

} // namespace cx::platform
