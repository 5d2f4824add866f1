// The save screen: its transition rules and cues as tables, and the loop run frame by frame through its input
// seam on the GL test display, with the menu drawing recorded.
#include "app/menus/save_screen.h"
#include "audio/menu_audio.h"
#include "game/bindings/pad_buttons.h"
#include "menus_fixture.h"
#include "platform/hal/frame/submit/hal_debug_text.h"
#include "support/render/recording_primitive_sink.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using test::MenuInputFrame;
using test::usedSlot;

// Field order is previous, next, confirm, back. Cases with several inputs at once spell the braces
// out.
constexpr SaveScreenInput kNone{};
constexpr SaveScreenInput kPrevious{true, false, false, false};
constexpr SaveScreenInput kNext{false, true, false, false};
constexpr SaveScreenInput kConfirm{false, false, true, false};
constexpr SaveScreenInput kBack{false, false, false, true};

// Slot 0 holds a save, the others are empty.
game::CampaignSaveSlots firstSlotUsed() {
    return {usedSlot(3), {}, {}, {}, {}};
}

SaveScreenState at(SaveScreen screen, bool save, bool overwrite, std::uint64_t cursor) {
    return {screen, save, overwrite, cursor};
}

// Drives stepSaveScreen without a loop, drawing or device. The table fixes which input wins when
// several arrive at once: on the save question a move beats back and back beats confirm; in the
// slot list next beats previous.
TEST(SaveScreenRules, EachScreenTakesTheFirstRuleItsInputMeets) {
    using S = SaveScreen;
    // Declining reports slot 0 and false; saving reports the cursor's slot and true.
    const CampaignSaveUiResult declined{CampaignSaveOutcome::DoNotSave, 0, false};
    struct Case {
        const char* name;
        SaveScreenState before;
        SaveScreenInput input;
        SaveScreenState after;
        // Empty while the screen stays open. A value comes on the step that enters Finished, and a
        // further step from there yields nothing.
        std::optional<CampaignSaveUiResult> result;
    };
    // The cursor wraps over five slots, 4 to 0 and 0 to 4, and survives going back to the
    // question. Entering the overwrite question sets its choice to Yes whatever it was before, so
    // that case starts from false and ends at true; answering No leaves false behind in the slot
    // list.
    const std::vector<Case> cases = {
        {"question: previous toggles", at(S::SaveQuestion, true, true, 0), kPrevious,
         at(S::SaveQuestion, false, true, 0), std::nullopt},
        {"question: next toggles back", at(S::SaveQuestion, false, true, 0), kNext,
         at(S::SaveQuestion, true, true, 0), std::nullopt},
        {"question: a move wins over back",
         at(S::SaveQuestion, true, true, 0),
         {true, false, false, true},
         at(S::SaveQuestion, false, true, 0),
         std::nullopt},
        {"question: back declines", at(S::SaveQuestion, true, true, 0), kBack, at(S::Finished, true, true, 0),
         declined},
        {"question: back wins over confirm",
         at(S::SaveQuestion, true, true, 0),
         {false, false, true, true},
         at(S::Finished, true, true, 0),
         declined},
        {"question: Yes opens the slots", at(S::SaveQuestion, true, true, 0), kConfirm,
         at(S::SlotList, true, true, 0), std::nullopt},
        {"question: No declines", at(S::SaveQuestion, false, true, 0), kConfirm,
         at(S::Finished, false, true, 0), declined},
        {"slots: back", at(S::SlotList, true, true, 3), kBack, at(S::SaveQuestion, true, true, 3),
         std::nullopt},
        {"slots: next", at(S::SlotList, true, true, 1), kNext, at(S::SlotList, true, true, 2), std::nullopt},
        {"slots: next wraps", at(S::SlotList, true, true, 4), kNext, at(S::SlotList, true, true, 0),
         std::nullopt},
        {"slots: previous wraps", at(S::SlotList, true, true, 0), kPrevious, at(S::SlotList, true, true, 4),
         std::nullopt},
        {"slots: next wins over previous",
         at(S::SlotList, true, true, 2),
         {true, true, false, false},
         at(S::SlotList, true, true, 3),
         std::nullopt},
        {"slots: a used slot asks, Yes chosen", at(S::SlotList, true, false, 0), kConfirm,
         at(S::OverwriteQuestion, true, true, 0), std::nullopt},
        {"slots: an empty slot saves", at(S::SlotList, true, true, 3), kConfirm,
         at(S::Finished, true, true, 3), CampaignSaveUiResult{CampaignSaveOutcome::Save, 3, true}},
        {"overwrite: a move toggles", at(S::OverwriteQuestion, true, true, 0), kNext,
         at(S::OverwriteQuestion, true, false, 0), std::nullopt},
        {"overwrite: back", at(S::OverwriteQuestion, true, true, 0), kBack, at(S::SlotList, true, true, 0),
         std::nullopt},
        {"overwrite: Yes saves", at(S::OverwriteQuestion, true, true, 0), kConfirm,
         at(S::Finished, true, true, 0), CampaignSaveUiResult{CampaignSaveOutcome::Save, 0, true}},
        {"overwrite: No returns to the slots", at(S::OverwriteQuestion, true, false, 0), kConfirm,
         at(S::SlotList, true, false, 0), std::nullopt},
        {"finished: nothing moves", at(S::Finished, true, true, 1), kConfirm, at(S::Finished, true, true, 1),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SaveScreenState state = c.before;
        EXPECT_EQ(stepSaveScreen(state, c.input, firstSlotUsed()), c.result) << c.name;
        EXPECT_EQ(state, c.after) << c.name;
    }
}

TEST(SaveScreenRules, CueIsBackThenConfirmThenAnyChange) {
    // One default state and one that differs in a single field. The cases keep references to them,
    // so both must outlive the table.
    const SaveScreenState still;
    SaveScreenState moved;
    moved.saveChoice = false;
    struct Case {
        SaveScreenInput input;
        const SaveScreenState& after;
        // 2 is back, 1 confirm, 0 a move and -1 no sound. The input alone decides the first two; a
        // move key sounds only if the state changed, so previous without a change gives -1.
        int cue;
    };
    const std::vector<Case> cases = {
        {kBack, still, 2},      {{false, false, true, true}, moved, 2},
        {kConfirm, still, 1},   {kNext, moved, 0},
        {kNone, moved, 0}, // a change without input (never happens) still clicks
        {kPrevious, still, -1}, {kNone, still, -1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(saveScreenCue(cases[i].input, still, cases[i].after), cases[i].cue) << i;
    }
}

class SaveScreenLoop : public test::MenusGlTest {
protected:
    // Runs the screen over the frames; the drawing's calls land in calls.
    CampaignSaveUiResult run(std::vector<MenuInputFrame> frames, const game::CampaignSaveSlots& slots,
                             std::uint16_t padWordIn = 0xFFFF) {
        script = std::make_unique<test::ScriptedMenuInput>(pad, keys, std::move(frames));
        MenuLoopSeams seams;
        seams.pumpInput = [this] { (*script)(); };
        seams.makeDrawing = [this](const game::MissionPackage&) {
            return std::make_unique<test::RecordingMenuDrawing>(calls);
        };
        // The buttons down before the screen opened, active low: a clear bit is a pressed button,
        // so 0xFFFF means none. The loop leaves the last word it read in padWord.
        padWord = padWordIn;
        return runCampaignSaveUi(package, slots, pad, padWord, audio, codes, seams);
    }

    std::uint64_t cues(int slot) const { return audio.cueRequests(slot); }

    game::MissionPackage package = test::SyntheticMission(0).package();
    MenuAudio audio{"menu.cue", MenuAudio::MissingBank::Silence};
    PADRAW pad;
    std::uint16_t padWord = 0xFFFF;
    std::vector<std::string> calls;
    std::unique_ptr<test::ScriptedMenuInput> script;
};

TEST_F(SaveScreenLoop, SquareConfirmsTheQuestionAndAnEmptySlotSaves) {
    // The cues follow the frames: Square confirms Yes, Down moves from slot 0 to slot 1, Cross
    // saves there, which makes two confirms and one move. The empty frames between them release
    // the buttons.
    const CampaignSaveUiResult result =
        run({{}, {game::kPadSquare}, {}, {game::kPadDown}, {}, {game::kPadCross}}, firstSlotUsed());
    EXPECT_EQ(result, (CampaignSaveUiResult{CampaignSaveOutcome::Save, 1, true}));
    EXPECT_EQ(cues(1), 2u);
    EXPECT_EQ(cues(0), 1u);
    EXPECT_EQ(cues(2), 0u);
    EXPECT_EQ(padWord, static_cast<std::uint16_t>(~game::kPadCross)) << "the word the loop saw last";
    // Five frames were drawn before the last one ended the screen, each a step further into the opening.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("backdrop"); }),
              5);
    EXPECT_EQ(calls.back(), "backdrop 5");
    const std::string log = logText();
    EXPECT_NE(log.find("Campaign save UI entered\n"), std::string::npos);
    EXPECT_NE(log.find("Campaign save UI first frame presented\n"), std::string::npos);
}

TEST_F(SaveScreenLoop, BackOnTheFirstQuestionLeavesWithoutSavingAndTheBackCue) {
    const std::vector<std::vector<MenuInputFrame>> ways = {
        {{}, {game::kPadCircle}},
        {{}, {game::kPadSelect}},
        {{}, {0, {test::kPauseKey}}},
    };
    // The three runs share one audio object, so its back count grows by one per run: 1, 2, 3. The
    // confirm count stays at 0.
    std::uint64_t expectedBackCues = 0;
    for (std::size_t i = 0; i < ways.size(); ++i) {
        EXPECT_EQ(run(ways[i], firstSlotUsed()),
                  (CampaignSaveUiResult{CampaignSaveOutcome::DoNotSave, 0, false}))
            << i;
        EXPECT_EQ(cues(2), ++expectedBackCues) << i;
        EXPECT_EQ(cues(1), 0u) << i;
    }
}

TEST_F(SaveScreenLoop, UsedSlotAsksBeforeOverwritingWithYesChosenEachTime) {
    // If the question kept the No of its first visit, the last Cross would go back to the slot
    // list, the loop would ask for a frame past the script, and the script's exception would fail
    // the test.
    const std::vector<MenuInputFrame> frames = {
        {}, {0, {test::kInteractKey}}, // Yes: to the slots
        {}, {game::kPadCross},         // slot 1 is used: the question opens on Yes
        {}, {game::kPadRight},         // No
        {}, {game::kPadStart},         // No: back to the slots
        {}, {game::kPadCross},         // the question again, Yes chosen again
        {}, {game::kPadCross},
    };
    EXPECT_EQ(run(frames, firstSlotUsed()), (CampaignSaveUiResult{CampaignSaveOutcome::Save, 0, true}));
    EXPECT_EQ(cues(1), 5u);
    EXPECT_EQ(cues(0), 1u);
}

TEST_F(SaveScreenLoop, FirstFrameTakesNoKeyAndAButtonHeldAtOpeningIsNotNew) {
    // Cross and the Interact key are held from before the screen: were either taken, the screen would be on
    // the slot list when Circle comes, and Circle there does not end it.
    const MenuInputFrame held{game::kPadCross, {test::kInteractKey}};
    // The pad word passed in says that Cross was already down. Keys have no such argument, so the
    // loop first sees the held key in the first frame. The empty fourth frame releases both before
    // Circle.
    EXPECT_EQ(run({held, held, held, {}, {game::kPadCircle}}, firstSlotUsed(),
                  static_cast<std::uint16_t>(~game::kPadCross)),
              (CampaignSaveUiResult{CampaignSaveOutcome::DoNotSave, 0, false}));
    EXPECT_EQ(cues(1), 0u);
}

TEST_F(SaveScreenLoop, StickStepsOnlyAfterItWasSeenAtRest) {
    // A controller whose stick is already down when the screen first sees it.
    Hal_PadState& controller = Hal_PadSystem().slots[0].state;
    // Pad slots belong to the global pad system, so this one is set up here and cleared again
    // after the run.
    controller = Hal_PadState{};
    controller.connected = 1;
    controller.instanceId = 4;
    controller.family = Hal_PadFamily::PlayStation;
    // One value per frame, 128 at rest and 255 fully down. The push in frame 0 is ignored since no
    // rest came before it; frame 1 is the rest that arms the stick, and frame 2 steps from Yes to
    // No.
    std::vector<std::uint8_t> stick = {255, 128, 255, 128, 128};
    const std::vector<MenuInputFrame> frames = {{}, {}, {}, {}, {game::kPadCross}};
    script = nullptr;
    auto scripted = std::make_unique<test::ScriptedMenuInput>(pad, keys, frames);
    // Runs once the frame's buttons are in place. The stick list needs an entry for each of the
    // five script frames; a sixth request throws before this callback is reached.
    scripted->onFrame = [&](std::size_t frame) { controller.leftY = stick[frame]; };
    MenuLoopSeams seams;
    seams.pumpInput = [&] { (*scripted)(); };
    seams.makeDrawing = [this](const game::MissionPackage&) {
        return std::make_unique<test::RecordingMenuDrawing>(calls);
    };
    // Only the second push steps: No, which Cross then confirms.
    const CampaignSaveUiResult result =
        runCampaignSaveUi(package, firstSlotUsed(), pad, padWord, audio, codes, seams);
    controller = Hal_PadState{};
    // Had both pushes stepped, the choice would be back on Yes and Cross would have opened the
    // slot list.
    EXPECT_EQ(result, (CampaignSaveUiResult{CampaignSaveOutcome::DoNotSave, 0, false}));
    EXPECT_EQ(cues(0), 1u);
}

TEST_F(SaveScreenLoop, ProgramsOwnDrawingDrawsTheScreen) {
    // No drawing seam: the debug-font drawing shows the question from the twelfth frame, its chosen "Yes" in
    // a highlighted frame, its texts in debug-font glyphs.
    test::RecordingPrimitiveSink sink;
    // Fourteen idle frames bring the opening to step 14, and Circle on the fifteenth leaves before
    // drawing. The question is therefore drawn in steps 12, 13 and 14.
    std::vector<MenuInputFrame> frames(14);
    frames.push_back({game::kPadCircle});
    script = std::make_unique<test::ScriptedMenuInput>(pad, keys, std::move(frames));
    MenuLoopSeams seams;
    seams.pumpInput = [this] { (*script)(); };
    EXPECT_EQ(runCampaignSaveUi(package, firstSlotUsed(), pad, padWord, audio, codes, seams).outcome,
              CampaignSaveOutcome::DoNotSave);
    EXPECT_EQ(Hal_DebugText().fontPage, 31);
    // Each frame border counts as four tiles, hence 3 * 4 = 12. No's border has the dim colour and
    // is not in the count.
    EXPECT_EQ(sink.count(test::RecordedKind::Tile, {160, 220, 255}), 3 * 4) << "three frames of Yes's border";
    const auto glyphs =
        std::count_if(sink.packets().begin(), sink.packets().end(),
                      [](const test::RecordedPacket& packet) { return packet.code() == 0x74; });
    EXPECT_GT(glyphs, 0);
}

TEST_F(SaveScreenLoop, SlotListPictureForALook) {
    // The opening, then Cross to the slot list, whose second frame is read back; Circle twice leaves.
    std::vector<MenuInputFrame> frames(12);
    frames.push_back({game::kPadCross});
    frames.push_back({});
    frames.push_back({game::kPadCircle});
    frames.push_back({});
    frames.push_back({game::kPadCircle});
    script = std::make_unique<test::ScriptedMenuInput>(pad, keys, std::move(frames));
    test::Rgba8Image image;
    int ended = 0;
    MenuLoopSeams seams;
    seams.pumpInput = [this] { (*script)(); };
    // The picture has to be read before Hal_EndFrame presents the frame. The seam takes the place
    // of the loop's own call, so it must make that call itself.
    seams.endFrame = [&] {
        if (++ended == 14) {
            image = test::readNativeTarget();
        }
        Hal_EndFrame();
    };
    game::CampaignSaveSlots slots = firstSlotUsed();
    slots[2] = usedSlot(0, 1);
    EXPECT_EQ(runCampaignSaveUi(package, slots, pad, padWord, audio, codes, seams).outcome,
              CampaignSaveOutcome::DoNotSave);
    ASSERT_FALSE(image.pixels.empty());
    test::writePicture(image, "save_screen_slots.png");
    // The cursor's frame border is in the highlight colour.
    const auto highlighted =
        std::count_if(image.pixels.begin(), image.pixels.end(), [](const test::Rgba8& p) {
            return std::abs(p[0] - 160) <= test::kFiveBitStep && std::abs(p[1] - 220) <= test::kFiveBitStep &&
                   std::abs(p[2] - 255) <= test::kFiveBitStep;
        });
    // The cursor's frame is 165 wide, so two complete rows hold 330 at one pixel per menu unit,
    // and 260 leaves some margin. The count covers the whole picture, so highlighted text adds to
    // it.
    EXPECT_GT(highlighted, 2 * 130) << "at least the top and bottom rows of the cursor's frame";
}

} // namespace
} // namespace cx::platform
