#pragma once

// The native screens of the campaign flow: the save screen after a mission and the title menu's Load Game
// list, difficulty selection and Agent notice. Each sets the flat 2D render state, draws through the
// context's menu drawing and flushes. Main thread only, inside the caller's frame.
#include "app/menus/native_menu_context.h"
#include "app/save/campaign_save_slot.h"

#include <array>
#include <cstdint>
#include <string>

namespace cx::platform {

enum class SaveScreen : std::int32_t {
    SaveQuestion = 0,      // "Save Mission?"
    SlotList = 1,          // the memory-card slot list
    OverwriteQuestion = 2, // "Overwrite existing files?"
    Finished = 3,
};

// The save screen's state, also what drawSaveMissionMenu draws.
struct SaveScreenState {
    SaveScreen screen = SaveScreen::SaveQuestion;
    bool saveChoice = true;       // "Yes"
    bool overwriteChoice = true;  // "Yes", chosen again each time the overwrite question opens
    std::uint64_t slotCursor = 0; // 0..4

    friend bool operator==(const SaveScreenState&, const SaveScreenState&) = default;
};

// The menu colours of the save screen.
inline constexpr MenuColour kSaveHighlight{160, 220, 255};
inline constexpr MenuColour kSaveNormalText{150, 160, 230};
inline constexpr MenuColour kSaveDim{85, 95, 160};
// The Load Game list's differ in the dim colour and add a panel.
inline constexpr MenuColour kLoadDim{70, 78, 130};
inline constexpr MenuColour kLoadPanelFill{2, 4, 18};
// The difficulty and Agent screens' green.
inline constexpr MenuColour kDifficultyHeader{100, 200, 116};
inline constexpr MenuColour kDifficultyDimBorder{10, 28, 15};
inline constexpr MenuColour kDifficultyDimText{35, 70, 41};
inline constexpr MenuColour kAgentText{48, 118, 64};

// The Load Game list's Cancel entry follows the five slots.
inline constexpr std::uint64_t kLoadCancelEntry = 5;

// The line of a slot in the save screen's list: "Slot 3  Subway  Hard Mode", "Slot 2  Empty".
std::string saveSlotLine(std::size_t index, const game::CampaignSaveSlot& slot);
// The line of a slot in the Load Game list, which names what cannot be loaded: "Empty", "Campaign Complete",
// "Invalid".
std::string loadSlotLine(std::size_t index, const game::CampaignSaveSlot& slot);
// A slot the campaign can resume from: used, not complete, at a mission of the campaign.
bool loadableSlot(const game::CampaignSaveSlot& slot);

// Counts one more opening step and draws the backdrop; until the backdrop is complete nothing else is drawn.
void drawSaveMissionMenu(NativeMenuContext& context, const SaveScreenState& state,
                         const game::CampaignSaveSlots& slots);

// The five slots and Cancel, the cursor 0..5 on one of them.
void drawLoadGameMenu(NativeMenuContext& context, const game::CampaignSaveSlots& slots, std::uint64_t cursor);

// Normal, Hard Mode and Agent, each entry in the green of its brightness (the title menu cursor's fading
// values of those entries; 0 is unlit).
void drawDifficultyMenu(NativeMenuContext& context, const std::array<std::uint8_t, 3>& brightness);

// The explanation of the Agent difficulty that the player confirms or leaves.
void drawAgentModeNotice(NativeMenuContext& context);

// The border and text colours of a difficulty entry at a brightness.
struct DifficultyEntryColours {
    MenuColour border;
    MenuColour text;
};
DifficultyEntryColours difficultyEntryColours(std::uint8_t brightness);

} // namespace cx::platform
