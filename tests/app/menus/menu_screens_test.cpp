// The four screens' layouts, read through a recording menu drawing: every frame, text, colour and rectangle
// in drawing order, and the renderer state they leave.
#include "app/menus/menu_screens.h"
#include "menus_fixture.h"
#include "platform/hal/render/draw/gr_state_cache.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using test::describe;
using test::usedSlot;

constexpr MenuColour kBlack{0, 0, 0};
constexpr MenuColour kHighlight{160, 220, 255};
constexpr MenuColour kNormal{150, 160, 230};
constexpr MenuColour kSaveDimColour{85, 95, 160};
constexpr MenuColour kLoadDimColour{70, 78, 130};
constexpr MenuColour kGreen{100, 200, 116};
constexpr MenuColour kDarkGreen{10, 28, 15};
// Differs by one in blue from the (35,70,40) that brightness 70 gives, so the tests can tell the
// fixed unlit text colour from a computed one.
constexpr MenuColour kDimGreenText{35, 70, 41};

// Builds the exact line RecordingMenuDrawing writes for a text box, so the two formats must change
// together. Each expected text thereby also demands line height 11 and selector 256, and a text
// drawn with a character limit other than kMenuTextWhole fails the comparison.
std::string text(const std::string& value, MenuRect rect, MenuColour colour,
                 MenuTextAlign align = MenuTextAlign::Left) {
    static constexpr const char* kAlign[] = {"left", "centre", "right"};
    return "text \"" + value + "\" " + describe(rect) + " " + describe(colour) + " " +
           kAlign[static_cast<int>(align)] + " pitch 11 selector 256";
}

std::string centred(const std::string& value, MenuRect rect, MenuColour colour) {
    return text(value, rect, colour, MenuTextAlign::Centre);
}

std::string frame(MenuRect rect, MenuColour border, MenuColour fill = kBlack) {
    return "frame " + describe(rect) + " fill " + describe(fill) + " border " + describe(border);
}

// A loadable slot with no difficulty name, an empty one, the brief's example, a finished campaign and a slot
// whose mission lies beyond the campaign.
game::CampaignSaveSlots mixedSlots() {
    // The lists show these as slots 1 to 5. Difficulty 3 yields an empty name, which leaves the
    // two trailing spaces in "Slot 1  Park 2  ". Mission 20 has no name: the save list prints
    // nothing between its separators ("Slot 5    Normal"), the load list prints "Invalid".
    return {usedSlot(4, 3), game::CampaignSaveSlot{}, usedSlot(0, 1), usedSlot(19, 2, true), usedSlot(20, 0)};
}

class MenuScreens : public test::MenusGlTest {
protected:
    void SetUp() override {
        MenusGlTest::SetUp();
        // The recorder keeps a reference to calls, and the context takes ownership of the
        // recorder. The raw pointer is taken first because the unique_ptr is empty after the move;
        // it stays valid as long as context.drawing is not replaced.
        auto drawing = std::make_unique<test::RecordingMenuDrawing>(calls);
        recorder = drawing.get();
        context.drawing = std::move(drawing);
        context.promptNames = makeKeyboardPromptNames(codes);
    }

    // Draws one frame of a screen and hands back its calls.
    template <typename Draw>
    std::vector<std::string> drawn(Draw draw) {
        calls.clear();
        EXPECT_TRUE(Hal_BeginFrame());
        draw();
        Hal_EndFrame();
        return calls;
    }

    std::vector<std::string> calls;
    test::RecordingMenuDrawing* recorder = nullptr;
    NativeMenuContext context;
};

TEST_F(MenuScreens, SaveScreenDrawsOnlyTheBackdropUntilItsTwelfthFrame) {
    const SaveScreenState state;
    // Each draw advances context.openingStep by one, so step is also the number in the recorded
    // call. The recorder reports the backdrop complete from step 12, its default, and until then
    // the screen must add nothing, not even the font upload.
    for (std::uint64_t step = 1; step < 12; ++step) {
        EXPECT_EQ(drawn([&] { drawSaveMissionMenu(context, state, mixedSlots()); }),
                  std::vector<std::string>{"backdrop " + std::to_string(step)});
    }
    const std::vector<std::string> twelfth =
        drawn([&] { drawSaveMissionMenu(context, state, mixedSlots()); });
    ASSERT_GE(twelfth.size(), 3u);
    EXPECT_EQ(twelfth[0], "backdrop 12");
    EXPECT_EQ(twelfth[1], "reupload") << "the font goes back after the backdrop";
    EXPECT_EQ(context.openingStep, 12u);
}

TEST_F(MenuScreens, SaveScreenLayouts) {
    const std::string header = text("Mission Complete", {52, 35, 165, 10}, kHighlight);
    struct Case {
        const char* name;
        // Fields in order: screen, save choice, overwrite choice, cursor. The second case sets
        // save to true and overwrite to false and expects No lit, which shows that the overwrite
        // question reads its own choice.
        SaveScreenState state;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"save question, Yes",
         {SaveScreen::SaveQuestion, true, true, 0},
         {centred("Save Mission?", {52, 76, 165, 12}, kNormal), frame({66, 101, 58, 17}, kHighlight),
          frame({144, 101, 58, 17}, kSaveDimColour), centred("Yes", {66, 106, 58, 9}, kHighlight),
          centred("No", {144, 106, 58, 9}, kNormal),
          text("Save completed mission data", {236, 44, 109, 48}, kNormal),
          text("%x select", {52, 200, 165, 10}, kNormal)}},
        {"overwrite question, No",
         {SaveScreen::OverwriteQuestion, true, false, 2},
         {centred("Overwrite existing files?", {52, 76, 165, 12}, kNormal),
          frame({66, 101, 58, 17}, kSaveDimColour), frame({144, 101, 58, 17}, kHighlight),
          centred("Yes", {66, 106, 58, 9}, kNormal), centred("No", {144, 106, 58, 9}, kHighlight),
          text("Overwrite existing files?", {236, 44, 109, 48}, kNormal),
          text("%x select   %t back", {52, 200, 165, 10}, kNormal)}},
        {"slot list, cursor on slot 3",
         {SaveScreen::SlotList, true, true, 2},
         {centred("Memory Card", {52, 54, 165, 10}, kHighlight), frame({52, 76, 165, 17}, kSaveDimColour),
          text("Slot 1  Park 2  ", {56, 81, 157, 9}, kNormal), frame({52, 100, 165, 17}, kSaveDimColour),
          text("Slot 2  Empty", {56, 105, 157, 9}, kNormal), frame({52, 124, 165, 17}, kHighlight),
          text("Slot 3  Subway  Hard Mode", {56, 129, 157, 9}, kHighlight),
          frame({52, 148, 165, 17}, kSaveDimColour),
          text("Slot 4  Complete  Agent", {56, 153, 157, 9}, kNormal),
          frame({52, 172, 165, 17}, kSaveDimColour), text("Slot 5    Normal", {56, 177, 157, 9}, kNormal),
          text("Choose a save slot", {236, 44, 109, 48}, kNormal),
          text("%x save   %t back", {52, 200, 165, 10}, kNormal)}},
    };
    for (const Case& c : cases) {
        // A step past the recorder's 12 shows the full screen. Setting it again per case makes
        // each draw raise 40 to 41.
        context.openingStep = 40;
        std::vector<std::string> expected = {"backdrop 41", "reupload", header};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(drawn([&] { drawSaveMissionMenu(context, c.state, mixedSlots()); }), expected) << c.name;
    }
}

TEST_F(MenuScreens, LoadGameListNamesWhatCannotBeLoadedAndDimsIt) {
    std::vector<std::string> expected = {"reupload", frame({18, 18, 284, 204}, kLoadDimColour, {2, 4, 18}),
                                         centred("Load Game", {28, 28, 264, 12}, kHighlight)};
    // Slots that can be loaded keep kNormal; empty, finished and out-of-range slots are dimmed.
    // The cursor's colour replaces the slot's own.
    const std::vector<std::pair<std::string, MenuColour>> lines = {
        {"Slot 1  Park 2  ", kNormal},
        {"Slot 2  Empty", kLoadDimColour},
        {"Slot 3  Subway  Hard Mode", kHighlight}, // the cursor
        {"Slot 4  Campaign Complete  Agent", kLoadDimColour},
        {"Slot 5  Invalid  Normal", kLoadDimColour},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Rows are 27 apart: row 2 has its frame at 52 + 54 = 106 and its text at 111. The casts
        // are needed because brace initialisation of MenuRect rejects narrowing from int.
        const auto top = static_cast<std::int16_t>(27 * i);
        expected.push_back(
            frame({30, static_cast<std::int16_t>(52 + top), 260, 20}, i == 2 ? kHighlight : kLoadDimColour));
        expected.push_back(
            text(lines[i].first, {36, static_cast<std::int16_t>(57 + top), 248, 10}, lines[i].second));
    }
    // Cancel is the sixth row on the same grid, 52 + 5 * 27 = 187, and is selected by cursor 5.
    expected.push_back(frame({30, 187, 260, 20}, kLoadDimColour));
    expected.push_back(centred("Cancel", {36, 192, 248, 10}, kNormal));
    expected.push_back(frame({30, 208, 260, 14}, kLoadDimColour));
    expected.push_back(centred("%x load   %t back", {34, 211, 252, 10}, kNormal));
    EXPECT_EQ(drawn([&] { drawLoadGameMenu(context, mixedSlots(), 2); }), expected);

    // On Cancel every slot is in its own colour and Cancel is lit.
    const std::vector<std::string> onCancel = drawn([&] { drawLoadGameMenu(context, mixedSlots(), 5); });
    // Three calls precede the rows, then each row adds a frame and a text. Row i has its text at 4
    // + 2 * i, so 8 is slot 3, and 13 and 14 are Cancel's pair.
    EXPECT_EQ(onCancel[8], text("Slot 3  Subway  Hard Mode", {36, 111, 248, 10}, kNormal));
    EXPECT_EQ(onCancel[13], frame({30, 187, 260, 20}, kHighlight));
    EXPECT_EQ(onCancel[14], centred("Cancel", {36, 192, 248, 10}, kHighlight));
}

TEST_F(MenuScreens, DifficultyEntriesTakeTheGreenOfTheirBrightness) {
    // Brightness 200 (the cursor), 70 (another entry), 0 (fading out or not shown).
    const MenuColour bright{100, 200, 116};
    // The expected numbers fit half the brightness for red, the full value for green and 58
    // percent for blue, rounded down: 70 gives 35, 70 and 40 (from 40.6).
    const MenuColour mid{35, 70, 40};
    const std::vector<std::string> expected = {
        "reupload",
        frame({42, 60, 236, 23}, kGreen),
        centred("Select Difficulty", {48, 67, 224, 10}, kGreen),
        frame({42, 100, 236, 23}, bright),
        centred("Normal", {48, 107, 224, 10}, bright),
        frame({42, 134, 236, 23}, mid),
        centred("Hard Mode", {48, 141, 224, 10}, mid),
        frame({42, 168, 236, 23}, kDarkGreen),
        centred("Agent", {48, 175, 224, 10}, kDimGreenText),
        frame({42, 202, 236, 24}, kDarkGreen),
        centred("%x select   %t back", {48, 209, 224, 10}, kDimGreenText),
    };
    // Zero selects the two fixed colours, where border and text differ; a lit entry uses one
    // colour for both.
    EXPECT_EQ(drawn([&] { drawDifficultyMenu(context, {200, 70, 0}); }), expected);

    // The smallest lit value still takes the formula, not the unlit colours.
    EXPECT_EQ(difficultyEntryColours(1).border, (MenuColour{0, 1, 0}));
    EXPECT_EQ(difficultyEntryColours(1).text, (MenuColour{0, 1, 0}));
    EXPECT_EQ(difficultyEntryColours(255).text, (MenuColour{127, 255, 147}));
}

TEST_F(MenuScreens, AgentNoticeLayout) {
    const MenuColour agentText{48, 118, 64};
    const std::vector<std::string> expected = {
        "reupload",
        frame({24, 52, 272, 142}, kDarkGreen),
        frame({42, 60, 236, 23}, kGreen),
        centred("DIFFICULTY", {48, 67, 224, 10}, kGreen),
        centred("AGENT MODE", {36, 91, 248, 12}, kGreen),
        centred("A special PC-version mode not present in the original game. Enemies are more accurate and "
                "aggressive, and some missions have stricter conditions.",
                {40, 112, 240, 70}, agentText),
        frame({42, 202, 236, 24}, kDarkGreen),
        centred("%x continue   %t back", {48, 209, 224, 10}, agentText),
    };
    EXPECT_EQ(drawn([&] { drawAgentModeNotice(context); }), expected);
}

TEST_F(MenuScreens, TextsGetTheContextsPromptNames) {
    // Replaces the keyboard names from SetUp. The recorded text keeps %x and %t unexpanded, so the
    // names have to be checked through lastNames, which holds those of the last text box only.
    context.promptNames = buildSavePromptNames(static_cast<int>(Hal_PadFamily::PlayStation));
    drawn([&] { drawAgentModeNotice(context); });
    EXPECT_EQ(recorder->lastNames, context.promptNames);
}

TEST_F(MenuScreens, ScreensLeaveBlendingOffAndTheDepthStateOfTheRunningPrepass) {
    struct Case {
        int prepass;
        int test;
        int function;
        int writes;
    };
    // Without a prepass the depth test ends up off, and the function is not compared since it has
    // no effect then. With 1 the test is strict and depth is written; with 2 equal depth passes
    // and the buffer stays unwritten.
    const std::vector<Case> cases = {
        {0, 0, kGR_DepthGreaterEqual, 0}, {1, 1, kGR_DepthGreater, 1}, {2, 1, kGR_DepthGreaterEqual, 0}};
    for (const Case& c : cases) {
        // Start with blending and polygon offset on, the opposite of what the screen must leave.
        // Otherwise a screen that touched no state would pass.
        GR_SetBlendMode(1);
        GR_SetPolygonOffset(1.0f, 2.0f);
        GR_EnableDepthTest(true);
        GR_State().depthPrepass = c.prepass;
        drawn([&] { drawLoadGameMenu(context, mixedSlots(), 0); });
        EXPECT_EQ(GR_State().blendMode, 0) << c.prepass;
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE) << c.prepass;
        EXPECT_EQ(glIsEnabled(GL_POLYGON_OFFSET_FILL), GL_FALSE) << c.prepass;
        EXPECT_EQ(GR_State().nativeDepth, 0) << c.prepass;
        EXPECT_EQ(GR_State().depthTest, c.test) << c.prepass;
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), c.test == 1 ? GL_TRUE : GL_FALSE) << c.prepass;
        if (c.test == 1) {
            EXPECT_EQ(GR_State().depthFunction, c.function) << c.prepass;
        }
        EXPECT_EQ(GR_State().depthWrite, c.writes) << c.prepass;
    }
    // The renderer state is global, so a prepass of 2 left here would reach later tests in the
    // same program.
    GR_State().depthPrepass = 0;
}

} // namespace
} // namespace cx::platform
