#pragma once

#include "app/save/campaign_save_slot.h"

#include <array>
#include <cstdint>
#include <span>

namespace cx::platform {

// What the command callback reads from the pads and keys each frame for the title menu. confirmHeld is the
// confirm control's level (not its edge): a sub-screen takes a confirm only after it has seen it released.
struct TitleMenuInput {
    bool previous = false;
    bool next = false;
    bool confirm = false;
    bool back = false;
    bool confirmHeld = false;
};

// The screens of the title menu.
enum TitleMenuState : std::int32_t {
    kTitleStateSearching = 0,   // NEW, VIDEO and SEARCH; Load Game not yet selectable
    kTitleStateMainMenu = 1,    // NEW, LOAD, VIDEO
    kTitleStateDifficulty = 2,  // Normal, Hard Mode, Agent
    kTitleStateAgentNotice = 3, // the Agent difficulty explained
    kTitleStateLoadGame = 4,    // the five slots and Cancel
};

// Commands the title menu hands back to the host.
enum TitleMenuCommand : int {
    kTitleCommandNone = 0,
    kTitleCommandNewGame = 1,  // difficulty at the difficulty cursor
    kTitleCommandLoadGame = 2, // the slot at the load cursor
    kTitleCommandTrainingVideo = 3,
    kTitleCommandExit = 4,
};

// The title menu's state machine. It lives in the title host across title passes, so the cursors stay where
// the player left them; only the search countdown is spent once.
struct TitleMenuCursor {
    std::int32_t state = kTitleStateSearching; // a TitleMenuState
    std::uint64_t mainCursor = 0;              // 0 New Game, 1 Load Game, 2 Training Video
    std::uint64_t loadCursor = 0;              // 0..4 the slots, 5 Cancel
    std::uint64_t difficultyCursor = 0;        // 0 Normal, 1 Hard Mode, 2 Agent
    std::uint8_t loadConfirmArmed = 0;
    std::uint8_t difficultyConfirmArmed = 0;
    std::uint8_t agentConfirmArmed = 0;
    std::int32_t searchCountdown = 60;
    // NEW, LOAD, VIDEO, SEARCH, Normal, Hard Mode, Agent.
    std::array<std::uint8_t, 7> brightness{};

    // One frame of the menu. The slots are the campaign save's; a slot beyond the span counts as empty.
    // Returns a TitleMenuCommand.
    int update(const TitleMenuInput& input, std::uint64_t frameIndex,
               std::span<const game::CampaignSaveSlot> slots);

    // Fades each entry one step toward its target; every target is 0 once the frame index passes 628.
    void updateBrightness(std::uint64_t frameIndex);

private:
    // The frame's state change and command; update adds what opening the difficulty list shows at once.
    int step(const TitleMenuInput& input, std::uint64_t frameIndex, std::span<const game::CampaignSaveSlot> slots);
};

} // namespace cx::platform
