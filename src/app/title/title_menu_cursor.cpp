#include "app/title/title_menu_cursor.h"

namespace cx::platform {
namespace {

constexpr std::uint64_t kLoadCancel = 5;
constexpr std::uint64_t kLoadEntries = 6;
constexpr std::uint64_t kDifficultyAgent = 2;
constexpr std::uint64_t kDifficultyEntries = 3;
constexpr std::uint64_t kMainLoadGame = 1;
constexpr std::uint64_t kMainTrainingVideo = 2;
constexpr std::uint64_t kFadeOutFrame = 628;

constexpr std::uint8_t kLit = 200;
constexpr std::uint8_t kDim = 70;
constexpr std::uint8_t kStep = 10;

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
    if (input.back) {
        latch = 1;
        leave = true;
        return false;
    }
    if (input.next) {
        cursor = (cursor + 1) % entries;
    } else if (input.previous) {
        cursor = cursor == 0 ? entries - 1 : cursor - 1;
    }
    return input.confirm && latch != 0;
}

} // namespace

void TitleMenuCursor::updateBrightness(std::uint64_t frameIndex) {
    std::array<std::uint8_t, 7> target{};
    if (frameIndex <= kFadeOutFrame) {
        target[0] = litWhen(mainCursor == 0);
        target[1] = state == 0 ? 0 : litWhen(mainCursor == kMainLoadGame);
        target[2] = litWhen(mainCursor == kMainTrainingVideo);
        target[3] = state == 0 ? kDim : 0;
        for (std::uint64_t entry = 0; entry < kDifficultyEntries; ++entry) {
            target[4 + entry] = state == 2 ? litWhen(difficultyCursor == entry) : 0;
        }
    }
    for (std::size_t i = 0; i < brightness.size(); ++i) {
        brightness[i] = stepToward(brightness[i], target[i]);
    }
}

int TitleMenuCursor::update(const TitleMenuInput& input, std::uint64_t frameIndex,
                            std::span<const game::CampaignSaveSlot> slots) {
    if (state == 0) {
        if (searchCountdown != 0) {
            --searchCountdown;
        }
        if (searchCountdown <= 0) {
            searchCountdown = 0;
            state = 1;
        }
    }
    updateBrightness(frameIndex);

    switch (state) {
    case 4: {
        bool leave = false;
        if (stepList(input, loadConfirmArmed, loadCursor, kLoadEntries, leave)) {
            if (loadCursor == kLoadCancel) {
                state = 1;
                loadConfirmArmed = 1;
                return kTitleCommandNone;
            }
            // A slot past the save's end (a short span) reads as empty rather than past the array.
            const bool loadable =
                loadCursor < slots.size() && slots[loadCursor].used && !slots[loadCursor].campaignComplete;
            if (loadable) {
                state = 1;
                loadConfirmArmed = 1;
                return kTitleCommandLoadGame;
            }
        }
        if (leave) {
            state = 1;
        }
        return kTitleCommandNone;
    }
    case 2: {
        bool leave = false;
        if (stepList(input, difficultyConfirmArmed, difficultyCursor, kDifficultyEntries, leave)) {
            if (difficultyCursor == kDifficultyAgent) {
                state = 3;
                agentConfirmArmed = 0;
                return kTitleCommandNone;
            }
            state = 1;
            difficultyConfirmArmed = 1;
            return kTitleCommandNewGame;
        }
        if (leave) {
            state = 1;
        }
        return kTitleCommandNone;
    }
    case 3:
        if (!input.confirmHeld) {
            agentConfirmArmed = 1;
        }
        if (input.back) {
            state = 2;
            agentConfirmArmed = 1;
            difficultyConfirmArmed = input.confirmHeld ? 0 : 1;
            return kTitleCommandNone;
        }
        if (input.confirm && agentConfirmArmed != 0) {
            state = 1;
            agentConfirmArmed = 1;
            return kTitleCommandNewGame;
        }
        return kTitleCommandNone;
    case 0:
    case 1:
        if (input.back) {
            return kTitleCommandExit;
        }
        if (input.confirm) {
            if (mainCursor == 0) {
                state = 2;
                difficultyCursor = 0;
                difficultyConfirmArmed = 0;
                return kTitleCommandNone;
            }
            if (mainCursor == kMainLoadGame) {
                if (state == 1) {
                    state = 4;
                    loadCursor = 0;
                    loadConfirmArmed = 0;
                }
                return kTitleCommandNone;
            }
            if (mainCursor == kMainTrainingVideo) {
                return kTitleCommandTrainingVideo;
            }
        }
        if (input.next && mainCursor < kMainTrainingVideo) {
            mainCursor = state == 0 && mainCursor == 0 ? kMainTrainingVideo : mainCursor + 1;
        } else if (input.previous && mainCursor > 0) {
            mainCursor = state == 0 && mainCursor == kMainTrainingVideo ? 0 : mainCursor - 1;
        }
        return kTitleCommandNone;
    default:
        return kTitleCommandNone;
    }
}

} // namespace cx::platform
