#pragma once

// The save screen after a mission: "Save Mission?", the memory-card slot list and "Overwrite existing
// files?", as a modal loop on the main thread that begins and ends its own frames.
#include "app/menus/menu_input.h"
#include "app/menus/menu_loop_seams.h"
#include "app/menus/menu_screens.h"
#include "app/save/campaign_save_slot.h"

#include <cstdint>
#include <optional>

namespace cx::game {
class MissionPackage;
}

namespace cx::platform {

class MenuAudio;

enum class CampaignSaveOutcome : std::int32_t {
    None = 0,
    DoNotSave = 1,
    Save = 2,
};

struct CampaignSaveUiResult {
    CampaignSaveOutcome outcome = CampaignSaveOutcome::None;
    std::uint64_t slotIndex = 0; // with Save only
    bool saveRequested = false;  // set with Save

    friend bool operator==(const CampaignSaveUiResult&, const CampaignSaveUiResult&) = default;
};

// One frame's menu commands.
struct SaveScreenInput {
    bool previous = false;
    bool next = false;
    bool confirm = false;
    bool back = false;
};

// Applies the first rule of the current screen that the input meets; the result once the screen finishes.
std::optional<CampaignSaveUiResult> stepSaveScreen(SaveScreenState& state, const SaveScreenInput& input,
                                                   const game::CampaignSaveSlots& slots);

// The menu cue of a frame: 2 on back, else 1 on confirm, else 0 when the state changed; -1 for none.
int saveScreenCue(const SaveScreenInput& input, const SaveScreenState& before, const SaveScreenState& after);

// Runs the screen until the player saves into a slot or declines. pad is port 1's record, padWord its button
// word as the caller last saw it (a button already held is not a press) and, on return, as this loop last saw
// it. Throws what making the menu drawing or drawing throws.
CampaignSaveUiResult runCampaignSaveUi(const game::MissionPackage& package,
                                       const game::CampaignSaveSlots& slots, PADRAW& pad,
                                       std::uint16_t& padWord, MenuAudio& audio, MenuBindingCodes codes,
                                       const MenuLoopSeams& seams = {});

} // namespace cx::platform
