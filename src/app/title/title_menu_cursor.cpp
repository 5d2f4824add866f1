/*
 * Runs the title menu one frame at a time. update calls step, which counts down the search, fades
 * the brightness values and then lets the current screen turn the input into a state change, a
 * cursor move or a command. Fading comes before the input, so a cursor moved in one frame changes
 * the fade targets from the next. The cursors and confirm latches live in the struct between
 * calls, and a returned New Game or Load Game leaves its cursor in place for the caller to read.
 */
#include "app/title/title_menu_cursor.h"

namespace cx::platform {
namespace {

constexpr std::uint64_t kLoadCancel = 5;
constexpr std::uint64_t kLoadEntries = 6;
constexpr std::uint64_t kDifficultyAgent = 2;
constexpr std::uint64_t kDifficultyEntries = 3;
constexpr std::uint64_t kMainLoadGame = 1;
constexpr std::uint64_t kMainTrainingVideo = 2;
// The last frame index with lit targets: 628 still lights the menu, 629 starts the fade to dark.
constexpr std::uint64_t kFadeOutFrame = 628;

constexpr std::uint8_t kLit = 200;
constexpr std::uint8_t kDim = 70;
constexpr std::uint8_t kStep = 10;

// Moves a value by at most kStep and lands exactly on the target, since the last partial step is
// clamped: toward 200, 185 gives 195 and then 200; toward 70, 85 gives 75 and then 70. A target
// other than kLit or kDim is treated as 0.
std::uint8_t stepToward(std::uint8_t value, std::uint8_t target) {
    if (target == kLit) {
        return value < kLit - kStep ? static_cast<std::uint8_t>(value + kStep) : kLit;
    }
    if (target == kDim) {
        if (value < kDim - kStep) {
            return static_cast<std::uint8_t>(value + kStep);
        }
        if (value > kDim + kStep) {
            return static_cast<std::uint8_t>(value - kStep);
        }
        return kDim;
    }
    // The comparison keeps the unsigned value from wrapping below zero.
    return value > kStep ? static_cast<std::uint8_t>(value - kStep) : 0;
}

std::uint8_t litWhen(bool selected) {
    return selected ? kLit : kDim;
}

// The shared part of the two list screens: the latch arms once confirm is seen released, back leaves for the
// main menu, and the cursor wraps both ways. Returns whether confirm counts this frame; back sets leave.
bool stepList(const TitleMenuInput& input, std::uint8_t& latch, std::uint64_t& cursor, std::uint64_t entries,
              bool& leave) {
    if (!input.confirmHeld) {
        latch = 1;
    }
    // Back wins over a move or a confirm in the same frame.
    if (input.back) {
        latch = 1;
        leave = true;
        return false;
    }
    if (input.next) {
        cursor = (cursor + 1) % entries;
    } else if (input.previous) {
        // The cursor is unsigned, so 0 is handled apart: subtracting from it would give a huge
        // index instead of the last entry.
        cursor = cursor == 0 ? entries - 1 : cursor - 1;
    }
    // The move has already been made, so a confirm in the same frame applies to the entry just
    // reached.
    return input.confirm && latch != 0;
}

} // namespace

void TitleMenuCursor::updateBrightness(std::uint64_t frameIndex) {
    // Starts all zero, so past the last lit frame every entry fades out.
    std::array<std::uint8_t, 7> target{};
    if (frameIndex <= kFadeOutFrame) {
        target[0] = litWhen(mainCursor == 0);
        // LOAD and SEARCH share a place and swap by fading: when the search ends, SEARCH goes from
        // 70 to 0 in seven frames while LOAD rises.
        target[1] = state == kTitleStateSearching ? 0 : litWhen(mainCursor == kMainLoadGame);
        target[2] = litWhen(mainCursor == kMainTrainingVideo);
        target[3] = state == kTitleStateSearching ? kDim : 0;
        for (std::uint64_t entry = 0; entry < kDifficultyEntries; ++entry) {
            target[4 + entry] = state == kTitleStateDifficulty ? litWhen(difficultyCursor == entry) : 0;
        }
    }
    for (std::size_t i = 0; i < brightness.size(); ++i) {
        brightness[i] = stepToward(brightness[i], target[i]);
    }
}

int TitleMenuCursor::update(const TitleMenuInput& input, std::uint64_t frameIndex,
                            std::span<const game::CampaignSaveSlot> slots) {
    // Tells the opening of the difficulty list from a frame spent in it. Coming back from the
    // Agent notice counts as an opening too.
    const std::int32_t before = state;
    const int command = step(input, frameIndex, slots);
    if (state == kTitleStateDifficulty && before != kTitleStateDifficulty) {
        // The list's entries were dark on every other screen and would fade in together, all alike for their
        // first frames: the list opens with its cursor shown instead, the entry at the cursor lit.
        for (std::uint64_t entry = 0; entry < kDifficultyEntries; ++entry) {
            brightness[4 + entry] = litWhen(difficultyCursor == entry);
        }
    }
    return command;
}

int TitleMenuCursor::step(const TitleMenuInput& input, std::uint64_t frameIndex,
                          std::span<const game::CampaignSaveSlot> slots) {
    // From 60, the sixtieth call reaches zero, and that same frame is already faded and handled as
    // the main menu.
    if (state == kTitleStateSearching) {
        if (searchCountdown != 0) {
            --searchCountdown;
        }
        if (searchCountdown <= 0) {
            searchCountdown = 0;
            state = kTitleStateMainMenu;
        }
    }
    updateBrightness(frameIndex);

    switch (state) {
    case kTitleStateLoadGame: {
        bool leave = false;
        if (stepList(input, loadConfirmArmed, loadCursor, kLoadEntries, leave)) {
            if (loadCursor == kLoadCancel) {
                state = kTitleStateMainMenu;
                loadConfirmArmed = 1;
                return kTitleCommandNone;
            }
            // A slot past the save's end (a short span) reads as empty rather than past the array.
            const bool loadable =
                loadCursor < slots.size() && slots[loadCursor].used && !slots[loadCursor].campaignComplete;
            // Confirm on an empty or completed slot does nothing and the list stays open.
            if (loadable) {
                state = kTitleStateMainMenu;
                loadConfirmArmed = 1;
                return kTitleCommandLoadGame;
            }
        }
        if (leave) {
            state = kTitleStateMainMenu;
        }
        return kTitleCommandNone;
    }
    case kTitleStateDifficulty: {
        bool leave = false;
        if (stepList(input, difficultyConfirmArmed, difficultyCursor, kDifficultyEntries, leave)) {
            if (difficultyCursor == kDifficultyAgent) {
                // Agent needs a second confirm on its notice. Clearing the latch keeps the press
                // that opened the notice from accepting it as well.
                state = kTitleStateAgentNotice;
                agentConfirmArmed = 0;
                return kTitleCommandNone;
            }
            state = kTitleStateMainMenu;
            difficultyConfirmArmed = 1;
            return kTitleCommandNewGame;
        }
        if (leave) {
            state = kTitleStateMainMenu;
        }
        return kTitleCommandNone;
    }
    case kTitleStateAgentNotice:
        if (!input.confirmHeld) {
            agentConfirmArmed = 1;
        }
        if (input.back) {
            state = kTitleStateDifficulty;
            agentConfirmArmed = 1;
            // The list takes a confirm at once if the button is up; if it is still held, it must
            // be released first.
            difficultyConfirmArmed = input.confirmHeld ? 0 : 1;
            return kTitleCommandNone;
        }
        // The difficulty cursor still points at Agent, so this New Game starts with that
        // difficulty.
        if (input.confirm && agentConfirmArmed != 0) {
            state = kTitleStateMainMenu;
            agentConfirmArmed = 1;
            return kTitleCommandNewGame;
        }
        return kTitleCommandNone;
    case kTitleStateSearching:
    case kTitleStateMainMenu:
        if (input.back) {
            return kTitleCommandExit;
        }
        if (input.confirm) {
            if (mainCursor == 0) {
                // Reached from the searching screen as well. Backing out leads to the main menu,
                // so the search does not resume.
                state = kTitleStateDifficulty;
                difficultyCursor = 0;
                difficultyConfirmArmed = 0;
                return kTitleCommandNone;
            }
            if (mainCursor == kMainLoadGame) {
                // Load Game cannot be opened while the search runs.
                if (state == kTitleStateMainMenu) {
                    state = kTitleStateLoadGame;
                    loadCursor = 0;
                    loadConfirmArmed = 0;
                }
                return kTitleCommandNone;
            }
            if (mainCursor == kMainTrainingVideo) {
                return kTitleCommandTrainingVideo;
            }
        }
        // The main menu stops at its ends instead of wrapping. While searching, the hidden Load
        // Game entry is skipped: 0 goes straight to 2, and 2 back to 0.
        if (input.next && mainCursor < kMainTrainingVideo) {
            mainCursor =
                state == kTitleStateSearching && mainCursor == 0 ? kMainTrainingVideo : mainCursor + 1;
        } else if (input.previous && mainCursor > 0) {
            mainCursor =
                state == kTitleStateSearching && mainCursor == kMainTrainingVideo ? 0 : mainCursor - 1;
        }
        return kTitleCommandNone;
    default:
        return kTitleCommandNone;
    }
}

} // namespace cx::platform
