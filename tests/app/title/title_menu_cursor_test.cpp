// The title menu's state machine driven frame by frame as the host's command callback drives it.
#include "app/title/title_menu_cursor.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace cx::platform {
namespace {

using game::CampaignSaveSlot;

constexpr TitleMenuInput kIdle{};
constexpr TitleMenuInput kNext{.next = true};
constexpr TitleMenuInput kPrevious{.previous = true};
constexpr TitleMenuInput kConfirm{.confirm = true, .confirmHeld = true};
constexpr TitleMenuInput kHeld{.confirmHeld = true};
constexpr TitleMenuInput kBack{.back = true};

// Slot 0 playable, 1 empty, 2 campaign complete, 3 playable, 4 empty.
std::array<CampaignSaveSlot, 5> slots() {
    std::array<CampaignSaveSlot, 5> result{};
    result[0].used = true;
    result[2].used = true;
    result[2].campaignComplete = true;
    result[3].used = true;
    return result;
}

class TitleMenuCursorTest : public ::testing::Test {
protected:
    int step(const TitleMenuInput& input) { return cursor_.update(input, frame_++, slots_); }

    // Past the search: the main menu with the cursor on New Game.
    void reachMainMenu() {
        while (cursor_.state == 0) {
            step(kIdle);
        }
    }

    TitleMenuCursor cursor_;
    std::array<CampaignSaveSlot, 5> slots_ = slots();
    std::uint64_t frame_ = 0;
};

TEST_F(TitleMenuCursorTest, LoadGameCannotBeReachedWhileTheDiscIsSearched) {
    // Next from New Game jumps over Load Game and previous jumps back, for as long as the search lasts.
    for (int i = 0; i < 59; ++i) {
        EXPECT_EQ(step(i % 2 == 0 ? kNext : kPrevious), kTitleCommandNone);
        EXPECT_EQ(cursor_.state, 0) << "frame " << i;
        EXPECT_NE(cursor_.mainCursor, 1u) << "frame " << i;
    }
    EXPECT_EQ(cursor_.mainCursor, 2u);
    // The sixtieth frame ends the search; from then on Load Game lies between the other two.
    step(kPrevious);
    EXPECT_EQ(cursor_.state, 1);
    EXPECT_EQ(cursor_.mainCursor, 1u);
    step(kConfirm);
    EXPECT_EQ(cursor_.state, 4);
}

TEST_F(TitleMenuCursorTest, MainCursorStopsAtBothEnds) {
    reachMainMenu();
    step(kPrevious);
    EXPECT_EQ(cursor_.mainCursor, 0u);
    step(kNext);
    step(kNext);
    step(kNext);
    EXPECT_EQ(cursor_.mainCursor, 2u);
}

TEST_F(TitleMenuCursorTest, MainMenuCommands) {
    struct Case {
        const char* name;
        int state;
        std::uint64_t mainCursor;
        TitleMenuInput input;
        int command;
        int stateAfter;
    };
    const std::vector<Case> cases{
        {"back exits from the main menu", 1, 0, kBack, kTitleCommandExit, 1},
        {"back exits while searching", 0, 0, kBack, kTitleCommandExit, 0},
        {"training video", 1, 2, kConfirm, kTitleCommandTrainingVideo, 1},
        {"new game opens the difficulty list", 1, 0, kConfirm, kTitleCommandNone, 2},
        {"load game opens the slot list", 1, 1, kConfirm, kTitleCommandNone, 4},
    };
    for (const Case& c : cases) {
        TitleMenuCursor cursor;
        cursor.state = c.state;
        cursor.searchCountdown = c.state == 0 ? 30 : 0;
        cursor.mainCursor = c.mainCursor;
        cursor.difficultyCursor = 1;
        cursor.loadCursor = 3;
        const int command = cursor.update(c.input, 0, slots());
        EXPECT_EQ(command, c.command) << c.name;
        EXPECT_EQ(cursor.state, c.stateAfter) << c.name;
        if (c.stateAfter == 2) {
            EXPECT_EQ(cursor.difficultyCursor, 0u) << c.name;
            EXPECT_EQ(cursor.difficultyConfirmArmed, 0) << c.name;
        }
        if (c.stateAfter == 4) {
            EXPECT_EQ(cursor.loadCursor, 0u) << c.name;
            EXPECT_EQ(cursor.loadConfirmArmed, 0) << c.name;
        }
    }
}

TEST_F(TitleMenuCursorTest, LoadListTakesOnlyPlayableSlotsAndCancelReturns) {
    struct Case {
        int moves; // next presses from slot 0; negative for previous presses
        int command;
        int stateAfter;
    };
    const std::vector<Case> cases{
        {0, kTitleCommandLoadGame, 1}, // used
        {1, kTitleCommandNone, 4},     // empty
        {2, kTitleCommandNone, 4},     // campaign complete
        {3, kTitleCommandLoadGame, 1}, // used
        {4, kTitleCommandNone, 4},     // empty
        {5, kTitleCommandNone, 1},     // Cancel
        {6, kTitleCommandLoadGame, 1}, // wraps to slot 0
        {-1, kTitleCommandNone, 1},    // previous from slot 0 wraps to Cancel
        {-3, kTitleCommandLoadGame, 1},
    };
    for (const Case& c : cases) {
        TitleMenuCursor cursor;
        cursor.state = 1;
        cursor.searchCountdown = 0;
        cursor.mainCursor = 1;
        const auto all = slots();
        cursor.update(kConfirm, 0, all);
        ASSERT_EQ(cursor.state, 4);
        cursor.update(kIdle, 1, all); // release: arms the list's confirm
        for (int i = 0; i < (c.moves < 0 ? -c.moves : c.moves); ++i) {
            cursor.update(c.moves < 0 ? kPrevious : kNext, 2, all);
        }
        EXPECT_EQ(cursor.update(kConfirm, 3, all), c.command) << "moves " << c.moves;
        EXPECT_EQ(cursor.state, c.stateAfter) << "moves " << c.moves;
    }
}

TEST_F(TitleMenuCursorTest, ShortSlotListReadsAsEmpty) {
    cursor_.state = 4;
    cursor_.loadCursor = 3;
    cursor_.loadConfirmArmed = 1;
    const std::array<CampaignSaveSlot, 1> oneSlot{CampaignSaveSlot{.used = true}};
    EXPECT_EQ(cursor_.update(kConfirm, 0, oneSlot), kTitleCommandNone);
    EXPECT_EQ(cursor_.state, 4);
}

TEST_F(TitleMenuCursorTest, ConfirmHeldAcrossAScreenChangeDoesNotConfirmTheSubScreen) {
    reachMainMenu();
    // New Game: the press that opened the list is still held on the following frames.
    step(kConfirm);
    ASSERT_EQ(cursor_.state, 2);
    EXPECT_EQ(step(kConfirm), kTitleCommandNone);
    EXPECT_EQ(step(kConfirm), kTitleCommandNone);
    EXPECT_EQ(cursor_.state, 2);
    step(kIdle);
    EXPECT_EQ(step(kConfirm), kTitleCommandNewGame);
    EXPECT_EQ(cursor_.difficultyCursor, 0u);

    // The same for the Load Game list.
    step(kNext);
    step(kConfirm);
    ASSERT_EQ(cursor_.state, 4);
    EXPECT_EQ(step(kConfirm), kTitleCommandNone);
    EXPECT_EQ(cursor_.state, 4);
    step(kHeld);
    EXPECT_EQ(step(kConfirm), kTitleCommandNone);
    step(kIdle);
    EXPECT_EQ(step(kConfirm), kTitleCommandLoadGame);
}

TEST_F(TitleMenuCursorTest, AgentShowsTheNoticeBeforeStartingAndBackReturnsToTheList) {
    reachMainMenu();
    step(kConfirm);
    step(kIdle);
    step(kPrevious); // Normal wraps to Agent
    ASSERT_EQ(cursor_.difficultyCursor, 2u);
    EXPECT_EQ(step(kConfirm), kTitleCommandNone);
    EXPECT_EQ(cursor_.state, 3);
    // Still held from the list: the notice does not take it.
    EXPECT_EQ(step(kConfirm), kTitleCommandNone);
    EXPECT_EQ(cursor_.state, 3);

    // Back with confirm still held: the list must not take that held press either.
    step(TitleMenuInput{.back = true, .confirmHeld = true});
    EXPECT_EQ(cursor_.state, 2);
    EXPECT_EQ(cursor_.difficultyConfirmArmed, 0);
    EXPECT_EQ(step(kConfirm), kTitleCommandNone);
    EXPECT_EQ(cursor_.state, 2);
    step(kIdle);
    EXPECT_EQ(step(kConfirm), kTitleCommandNone);
    ASSERT_EQ(cursor_.state, 3);
    step(kIdle);
    EXPECT_EQ(step(kConfirm), kTitleCommandNewGame);
    EXPECT_EQ(cursor_.state, 1);
    EXPECT_EQ(cursor_.difficultyCursor, 2u);
}

TEST_F(TitleMenuCursorTest, BackFromSubScreensReturnsToTheMainMenu) {
    for (const std::uint64_t entry : {0u, 1u}) {
        TitleMenuCursor cursor;
        cursor.state = 1;
        cursor.searchCountdown = 0;
        cursor.mainCursor = entry;
        const auto all = slots();
        cursor.update(kConfirm, 0, all);
        ASSERT_NE(cursor.state, 1);
        EXPECT_EQ(cursor.update(kBack, 1, all), kTitleCommandNone);
        EXPECT_EQ(cursor.state, 1);
        EXPECT_EQ(cursor.mainCursor, entry);
    }
}

TEST(TitleMenuBrightness, StepsTowardEachTarget) {
    struct Case {
        std::uint8_t from;
        std::uint8_t target;
        std::uint8_t to;
    };
    // Entry NEW: target 200 with the main cursor on it, 70 otherwise; LOAD in state 0: target 0.
    const std::vector<Case> cases{
        {0, 200, 10},  {185, 200, 195}, {190, 200, 200}, {200, 200, 200}, {0, 70, 10},
        {55, 70, 65},  {60, 70, 70},    {80, 70, 70},    {85, 70, 75},    {200, 70, 190},
        {200, 0, 190}, {11, 0, 1},      {10, 0, 0},      {0, 0, 0},
    };
    for (const Case& c : cases) {
        TitleMenuCursor cursor;
        cursor.state = c.target == 0 ? 0 : 1;
        cursor.mainCursor = c.target == 200 ? 0 : 2;
        const std::size_t entry = c.target == 0 ? 1 : 0;
        cursor.brightness[entry] = c.from;
        cursor.updateBrightness(100);
        EXPECT_EQ(cursor.brightness[entry], c.to) << int(c.from) << " toward " << int(c.target);
    }
}

TEST(TitleMenuBrightness, TargetsFollowTheStateAndCursors) {
    struct Case {
        const char* name;
        int state;
        std::uint64_t mainCursor;
        std::uint64_t difficultyCursor;
        std::array<std::uint8_t, 7> targets;
    };
    const std::vector<Case> cases{
        {"searching", 0, 2, 0, {70, 0, 200, 70, 0, 0, 0}},
        {"main menu", 1, 1, 0, {70, 200, 70, 0, 0, 0, 0}},
        {"difficulty", 2, 0, 1, {200, 70, 70, 0, 70, 200, 70}},
        {"load list", 4, 1, 2, {70, 200, 70, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TitleMenuCursor cursor;
        cursor.state = c.state;
        cursor.mainCursor = c.mainCursor;
        cursor.difficultyCursor = c.difficultyCursor;
        for (int i = 0; i < 30; ++i) {
            cursor.updateBrightness(628);
        }
        EXPECT_EQ(cursor.brightness, c.targets) << c.name;
        for (int i = 0; i < 30; ++i) {
            cursor.updateBrightness(629);
        }
        EXPECT_EQ(cursor.brightness, (std::array<std::uint8_t, 7>{})) << c.name << " after frame 628";
    }
}

// The difficulty list shows its cursor from the frame it opens, whichever screen opened it, and keeps exactly
// one entry lit while it stays open.
TEST(TitleMenuDifficultyList, OpensWithExactlyOneLitEntryFromEveryScreen) {
    struct Case {
        const char* name;
        int state;
        std::uint64_t difficultyCursor;
        TitleMenuInput input;
        std::uint64_t litEntry;
    };
    const std::vector<Case> cases{
        {"searching, confirm on New Game", 0, 2, kConfirm, 0},
        {"main menu, confirm on New Game", 1, 1, kConfirm, 0},
        {"Agent notice, back", 3, 2, kBack, 2},
    };
    for (const Case& c : cases) {
        TitleMenuCursor cursor;
        cursor.state = c.state;
        cursor.difficultyCursor = c.difficultyCursor;
        const std::array<CampaignSaveSlot, 5> saved = slots();
        std::uint64_t frame = 100;
        cursor.update(c.input, frame++, saved);
        ASSERT_EQ(cursor.state, 2) << c.name;
        for (int i = 0; i < 30; ++i) {
            for (std::uint64_t entry = 0; entry < 3; ++entry) {
                EXPECT_EQ(cursor.brightness[4 + entry], entry == c.litEntry ? 200 : 70)
                    << c.name << ", entry " << entry << ", frame " << i;
            }
            cursor.update(kIdle, frame++, saved);
        }
    }
}

TEST_F(TitleMenuCursorTest, UpdateFadesTheEntries) {
    step(kIdle);
    EXPECT_EQ(cursor_.brightness[0], 10); // NEW toward 200
    EXPECT_EQ(cursor_.brightness[2], 10); // VIDEO toward 70
    EXPECT_EQ(cursor_.brightness[3], 10); // SEARCH toward 70 while searching
    EXPECT_EQ(cursor_.brightness[1], 0);  // LOAD hidden while searching
}

} // namespace
} // namespace cx::platform
