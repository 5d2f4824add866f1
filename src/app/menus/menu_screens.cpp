/*
 * Lays out the campaign's menu screens at fixed positions and sends them as frames and text boxes
 * to the context's MenuDrawing. Each draw function sets the flat state, restores the font pages,
 * draws frames before the texts that lie on them, and flushes at the end. The save screen first
 * runs its backdrop and stops there until that is complete. The screens only show the cursor,
 * choices and slots handed in; the one thing they change in the context themselves is openingStep.
 * The slot lines are built apart from the drawing, so the save and load lists can word the same
 * slot differently.
 */
#include "app/menus/menu_screens.h"

#include "formats/campaign_catalogue.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/hal_flush_primitives.h"

#include <string_view>

namespace cx::platform {
namespace {

constexpr MenuColour kBlack{0, 0, 0};
constexpr int kLinePitch = 11;
// "%x" names prompt slot 0 (confirm), "%t" slot 1 (back).
constexpr std::uint16_t kSelector = 0x0100;

// Blending off, no polygon offset, and the depth test only as a running depth prepass asks for it.
void enterFlat2dState() {
    GR_SetBlendMode(0);
    GR_SetPolygonOffset(0.0f, 0.0f);
    GR_EnableDepthTest(false);
}

// Shortens the drawing calls by supplying the pitch, prompt names and selector. It keeps
// references into the context, so context.drawing must be set before construction and must not be
// replaced while a Screen is in use.
class Screen {
public:
    explicit Screen(NativeMenuContext& context)
        : context_(context)
        , drawing_(*context.drawing) {}

    // The border comes before the fill here, the reverse of drawMenuFrame, so that the usual black
    // fill can be left out.
    void frame(MenuRect rect, MenuColour border, MenuColour fill = kBlack) {
        drawing_.drawMenuFrame(rect, fill, border);
    }

    void text(std::string_view text, MenuRect rect, MenuColour colour, MenuTextAlign align) {
        drawing_.drawMenuTextBox(text, rect, colour, align, kLinePitch, context_.promptNames, kSelector,
                                 kMenuTextWhole);
    }

private:
    NativeMenuContext& context_;
    MenuDrawing& drawing_;
};

// The numbers match the entry order of drawDifficultyMenu. An unknown value gives an empty name,
// and the slot line then ends in two spaces.
std::string_view difficultyName(std::uint8_t difficulty) {
    switch (difficulty) {
    case 0:
        return "Normal";
    case 1:
        return "Hard Mode";
    case 2:
        return "Agent";
    default:
        return {};
    }
}

// The index counts from 0 and the shown number from 1. The difficulty is added only for a used
// slot, so index 1 unused reads "Slot 2  Empty".
std::string slotLine(std::size_t index, const game::CampaignSaveSlot& slot, std::string_view state) {
    std::string line = "Slot " + std::to_string(index + 1) + "  ";
    line += state;
    if (slot.used) {
        line += "  ";
        line += difficultyName(slot.difficulty);
    }
    return line;
}

// The range test must come before the catalogue lookup, because the mission number comes from the
// slot and may lie outside the campaign.
std::string_view missionTitle(const game::CampaignSaveSlot& slot) {
    return slot.mission < game::kRetailCampaignMissionCount ? game::retailCampaignMission(slot.mission).title
                                                            : std::string_view();
}

// Exactly one of the two answers is highlighted. The other gets a dim frame but normal text, so it
// stays readable.
void drawQuestion(Screen& screen, std::string_view question, std::string_view sideText, bool yes,
                  std::string_view prompt) {
    screen.text(question, {52, 76, 165, 12}, kSaveNormalText, MenuTextAlign::Centre);
    screen.frame({66, 101, 58, 17}, yes ? kSaveHighlight : kSaveDim);
    screen.frame({144, 101, 58, 17}, yes ? kSaveDim : kSaveHighlight);
    screen.text("Yes", {66, 106, 58, 9}, yes ? kSaveHighlight : kSaveNormalText, MenuTextAlign::Centre);
    screen.text("No", {144, 106, 58, 9}, yes ? kSaveNormalText : kSaveHighlight, MenuTextAlign::Centre);
    screen.text(sideText, {236, 44, 109, 48}, kSaveNormalText, MenuTextAlign::Left);
    screen.text(prompt, {52, 200, 165, 10}, kSaveNormalText, MenuTextAlign::Left);
}

void drawSlotList(Screen& screen, const SaveScreenState& state, const game::CampaignSaveSlots& slots) {
    screen.text("Memory Card", {52, 54, 165, 10}, kSaveHighlight, MenuTextAlign::Centre);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const bool atCursor = i == state.slotCursor;
        // Rows are 24 apart and 17 high; the fifth starts at 76 + 96 = 172 and ends at 189, clear
        // of the prompt at 200. The casts are needed because brace initialisation of MenuRect
        // refuses a narrowing conversion.
        const auto top = static_cast<std::int16_t>(24 * i);
        screen.frame({52, static_cast<std::int16_t>(76 + top), 165, 17},
                     atCursor ? kSaveHighlight : kSaveDim);
        screen.text(saveSlotLine(i, slots[i]), {56, static_cast<std::int16_t>(81 + top), 157, 9},
                    atCursor ? kSaveHighlight : kSaveNormalText, MenuTextAlign::Left);
    }
    screen.text("Choose a save slot", {236, 44, 109, 48}, kSaveNormalText, MenuTextAlign::Left);
    screen.text("%x save   %t back", {52, 200, 165, 10}, kSaveNormalText, MenuTextAlign::Left);
}

} // namespace

// Completion is tested before the mission, so a finished campaign shows "Complete" whatever
// mission it holds. A mission outside the campaign leaves the title blank here, where loadSlotLine
// says "Invalid".
std::string saveSlotLine(std::size_t index, const game::CampaignSaveSlot& slot) {
    if (!slot.used) {
        return slotLine(index, slot, "Empty");
    }
    return slotLine(index, slot, slot.campaignComplete ? std::string_view("Complete") : missionTitle(slot));
}

std::string loadSlotLine(std::size_t index, const game::CampaignSaveSlot& slot) {
    if (!slot.used) {
        return slotLine(index, slot, "Empty");
    }
    if (slot.campaignComplete) {
        return slotLine(index, slot, "Campaign Complete");
    }
    // The slot is known to be used and not complete by now, so loadableSlot decides on the
    // mission's range alone.
    return slotLine(index, slot, loadableSlot(slot) ? missionTitle(slot) : std::string_view("Invalid"));
}

// The Load Game list takes both its wording and its dim colour from this test, which keeps the two
// in agreement.
bool loadableSlot(const game::CampaignSaveSlot& slot) {
    return slot.used && !slot.campaignComplete && slot.mission < game::kRetailCampaignMissionCount;
}

void drawSaveMissionMenu(NativeMenuContext& context, const SaveScreenState& state,
                         const game::CampaignSaveSlots& slots) {
    enterFlat2dState();
    // Counting comes before drawing, so a fresh context passes step 1 on its first frame and
    // reaches kMenuBackdropSteps, 12, on its twelfth.
    ++context.openingStep;
    if (!context.drawing->drawMenuBackdrop(context.openingStep)) {
        return;
    }
    // The font goes back after the backdrop and before the first text, since pictures drawn
    // earlier may have taken its video memory.
    context.drawing->reuploadFontPages();
    Screen screen(context);
    screen.text("Mission Complete", {52, 35, 165, 10}, kSaveHighlight, MenuTextAlign::Left);
    switch (state.screen) {
    case SaveScreen::SaveQuestion:
        drawQuestion(screen, "Save Mission?", "Save completed mission data", state.saveChoice, "%x select");
        break;
    case SaveScreen::OverwriteQuestion:
        drawQuestion(screen, "Overwrite existing files?", "Overwrite existing files?", state.overwriteChoice,
                     "%x select   %t back");
        break;
    case SaveScreen::SlotList:
        drawSlotList(screen, state, slots);
        break;
    // Only the backdrop and the heading show in this state; the flush below still runs.
    case SaveScreen::Finished:
        break;
    }
    Hal_FlushPrimitives();
}

void drawLoadGameMenu(NativeMenuContext& context, const game::CampaignSaveSlots& slots,
                      std::uint64_t cursor) {
    enterFlat2dState();
    context.drawing->reuploadFontPages();
    Screen screen(context);
    // The panel is filled, so it has to be drawn before everything that lies on it. It spans 18 to
    // 222 in height, and the prompt's frame, 208 + 14, ends on the same edge.
    screen.frame({18, 18, 284, 204}, kLoadDim, kLoadPanelFill);
    screen.text("Load Game", {28, 28, 264, 12}, kSaveHighlight, MenuTextAlign::Centre);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const bool atCursor = i == cursor;
        const auto top = static_cast<std::int16_t>(27 * i);
        screen.frame({30, static_cast<std::int16_t>(52 + top), 260, 20},
                     atCursor ? kSaveHighlight : kLoadDim);
        // The cursor's colour wins over the dim one, so a slot that cannot be loaded still shows
        // where the cursor is; its text tells why.
        const MenuColour colour = atCursor                 ? kSaveHighlight
                                  : loadableSlot(slots[i]) ? kSaveNormalText
                                                           : kLoadDim;
        screen.text(loadSlotLine(i, slots[i]), {36, static_cast<std::int16_t>(57 + top), 248, 10}, colour,
                    MenuTextAlign::Left);
    }
    const bool onCancel = cursor == kLoadCancelEntry;
    // Cancel sits where a sixth row would: 52 + 27 * 5 = 187. Changing the row pitch or the number
    // of slots means moving it too.
    screen.frame({30, 187, 260, 20}, onCancel ? kSaveHighlight : kLoadDim);
    screen.text("Cancel", {36, 192, 248, 10}, onCancel ? kSaveHighlight : kSaveNormalText,
                MenuTextAlign::Centre);
    screen.frame({30, 208, 260, 14}, kLoadDim);
    screen.text("%x load   %t back", {34, 211, 252, 10}, kSaveNormalText, MenuTextAlign::Centre);
    Hal_FlushPrimitives();
}

// Zero needs its own colours because the formula would give black on a black fill. Otherwise green
// is the brightness, red half of it and blue 29/50, rounded down: 200 gives {100, 200, 116}, the
// header's colour, and 255 gives {127, 255, 147}, so the casts lose nothing.
DifficultyEntryColours difficultyEntryColours(std::uint8_t brightness) {
    if (brightness == 0) {
        return {kDifficultyDimBorder, kDifficultyDimText};
    }
    const int b = brightness;
    const MenuColour lit{static_cast<std::uint8_t>(b / 2), brightness,
                         static_cast<std::uint8_t>(b * 29 / 50)};
    return {lit, lit};
}

void drawDifficultyMenu(NativeMenuContext& context, const std::array<std::uint8_t, 3>& brightness) {
    enterFlat2dState();
    context.drawing->reuploadFontPages();
    Screen screen(context);
    screen.frame({42, 60, 236, 23}, kDifficultyHeader);
    screen.text("Select Difficulty", {48, 67, 224, 10}, kDifficultyHeader, MenuTextAlign::Centre);
    constexpr std::array<std::string_view, 3> kEntries = {"Normal", "Hard Mode", "Agent"};
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        const DifficultyEntryColours colours = difficultyEntryColours(brightness[i]);
        // Rows are 34 apart and 23 high, so the third runs from 168 to 191 and stays above the
        // prompt's frame at 202.
        const auto top = static_cast<std::int16_t>(34 * i);
        screen.frame({42, static_cast<std::int16_t>(100 + top), 236, 23}, colours.border);
        screen.text(kEntries[i], {48, static_cast<std::int16_t>(107 + top), 224, 10}, colours.text,
                    MenuTextAlign::Centre);
    }
    screen.frame({42, 202, 236, 24}, kDifficultyDimBorder);
    screen.text("%x select   %t back", {48, 209, 224, 10}, kDifficultyDimText, MenuTextAlign::Centre);
    Hal_FlushPrimitives();
}

void drawAgentModeNotice(NativeMenuContext& context) {
    enterFlat2dState();
    context.drawing->reuploadFontPages();
    Screen screen(context);
    screen.frame({24, 52, 272, 142}, kDifficultyDimBorder);
    screen.frame({42, 60, 236, 23}, kDifficultyHeader);
    screen.text("DIFFICULTY", {48, 67, 224, 10}, kDifficultyHeader, MenuTextAlign::Centre);
    screen.text("AGENT MODE", {36, 91, 248, 12}, kDifficultyHeader, MenuTextAlign::Centre);
    // This text relies on the drawing to fit it into the box, whose height of 70 has room for six
    // lines at a pitch of 11.
    screen.text("A special PC-version mode not present in the original game. Enemies are more accurate and "
                "aggressive, and some missions have stricter conditions.",
                {40, 112, 240, 70}, kAgentText, MenuTextAlign::Centre);
    screen.frame({42, 202, 236, 24}, kDifficultyDimBorder);
    screen.text("%x continue   %t back", {48, 209, 224, 10}, kAgentText, MenuTextAlign::Centre);
    Hal_FlushPrimitives();
}

} // namespace cx::platform
