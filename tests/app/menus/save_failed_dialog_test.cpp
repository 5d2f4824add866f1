// The dialog of a save that could not be written, on the GL test display: a real store into a temporary
// folder made to fail (the save path is a folder), the player's choices frame by frame through the input
// seam, the log, and the dialog's picture in the built-in font written as a PNG for a look.
#include "app/menus/debug_text_font.h"
#include "app/menus/save_failed_dialog.h"
#include "app/save/campaign_save_file.h"
#include "game/bindings/pad_buttons.h"
#include "menus_fixture.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/frame/submit/hal_debug_text.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using test::MenuInputFrame;

constexpr const char* kFailedLine = "Campaign progress could not be persisted\n";
constexpr const char* kContinueLine = "Continuing campaign without durable save progress\n";

game::CampaignSaveSlots oneSave() {
    game::CampaignSaveSlots slots{};
    slots[2].used = true;
    slots[2].mission = 5;
    slots[2].endOfLevelMission = 5;
    slots[2].difficulty = 1;
    return slots;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class SaveFailedDialog : public test::MenusGlTest {
protected:
    void SetUp() override {
        MenusGlTest::SetUp();
        location.savePath = folder.path() / "QXUS-61738.sav";
        // A folder where the save should go: every store fails until the test removes it.
        std::filesystem::create_directories(location.savePath);
    }

    SaveFailedOutcome run(std::vector<MenuInputFrame> frames, std::uint16_t padWordIn = 0xFFFF) {
        script = std::make_unique<test::ScriptedMenuInput>(pad, keys, std::move(frames));
        seams.pumpInput = [this] { (*script)(); };
        padWord = padWordIn;
        return runSaveFailedDialog(location, oneSave(), pad, padWord, codes, seams);
    }

    test::TempDir folder;
    game::CampaignSaveLocation location;
    PADRAW pad;
    std::uint16_t padWord = 0xFFFF;
    MenuLoopSeams seams;
    std::unique_ptr<test::ScriptedMenuInput> script;
};

TEST_F(SaveFailedDialog, TextNamesTheBoundKeys) {
    EXPECT_EQ(saveFailedDialogText(codes),
              "       SAVE FAILED\n\n  E  Retry\n  F  Continue without saving\n  "
              "Escape  Return to title\n\nCampaign progress remains active.");
}

TEST_F(SaveFailedDialog, ChoicesOfThePlayer) {
    struct Case {
        const char* name;
        MenuInputFrame press;
        SaveFailedOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"Circle", {game::kPadCircle}, SaveFailedOutcome::ReturnToTitle},
        {"Select", {game::kPadSelect}, SaveFailedOutcome::ReturnToTitle},
        {"Pause Menu key", {0, {test::kPauseKey}}, SaveFailedOutcome::ReturnToTitle},
        {"Square", {game::kPadSquare}, SaveFailedOutcome::ContinueWithoutSaving},
        {"Fire key", {0, {test::kFireKey}}, SaveFailedOutcome::ContinueWithoutSaving},
        // Return wins over continue when both come at once.
        {"Circle and Square", {game::kPadCircle | game::kPadSquare}, SaveFailedOutcome::ReturnToTitle},
    };
    for (const Case& c : cases) {
        const std::string before = logText();
        EXPECT_EQ(run({{}, c.press}), c.outcome) << c.name;
        const std::string added = logText().substr(before.size());
        EXPECT_EQ(occurrences(added, kFailedLine), 1u) << c.name;
        EXPECT_EQ(occurrences(added, kContinueLine),
                  c.outcome == SaveFailedOutcome::ContinueWithoutSaving ? 1u : 0u)
            << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(location.savePath)) << c.name << ": nothing was stored";
    }
}

TEST_F(SaveFailedDialog, EveryFailedRetryIsLoggedAgainAndTheDialogStays) {
    const std::vector<MenuInputFrame> frames = {
        {}, {game::kPadCross}, {}, {game::kPadStart}, {0, {test::kInteractKey}}, {}, {game::kPadCircle},
    };
    EXPECT_EQ(run(frames), SaveFailedOutcome::ReturnToTitle);
    EXPECT_EQ(script->framesRead(), frames.size());
    EXPECT_EQ(occurrences(logText(), kFailedLine), 4u) << "the first store and three retries";
}

TEST_F(SaveFailedDialog, RetryThatStoresEndsTheDialog) {
    std::vector<MenuInputFrame> frames = {{}, {game::kPadCross}, {}, {game::kPadCross}};
    script = std::make_unique<test::ScriptedMenuInput>(pad, keys, frames);
    // The folder goes away after the first retry failed: the second one stores.
    script->onFrame = [this](std::size_t frame) {
        if (frame == 2) {
            std::filesystem::remove(location.savePath);
        }
    };
    seams.pumpInput = [this] { (*script)(); };
    EXPECT_EQ(runSaveFailedDialog(location, oneSave(), pad, padWord, codes, seams),
              SaveFailedOutcome::Stored);
    EXPECT_EQ(occurrences(logText(), kFailedLine), 2u);
    const game::CampaignSaveData stored = game::readCampaignSaveFile(location.savePath);
    EXPECT_EQ(stored.status, 1);
    EXPECT_EQ(stored.slots, oneSave());
    EXPECT_EQ(padWord, static_cast<std::uint16_t>(~game::kPadCross));
}

TEST_F(SaveFailedDialog, FrameBegunBeforeTheDialogIsStillPresented) {
    // Drawing outside a frame begins one; the dialog must not wait forever for a frame of its own.
    ASSERT_TRUE(Hal_BeginFrame());
    std::size_t presented = 0;
    seams.endFrame = [&presented] {
        ++presented;
        Hal_EndFrame();
    };
    EXPECT_EQ(run({{}, {}, {game::kPadCircle}}), SaveFailedOutcome::ReturnToTitle);
    EXPECT_EQ(presented, 2u) << "every frame before the choice is drawn and presented";
    EXPECT_FALSE(Hal_FrameLayer().frameBegun);
}

TEST_F(SaveFailedDialog, StoreThatWorksShowsNothing) {
    std::filesystem::remove(location.savePath);
    // No frame at all: the script is empty and would throw if asked.
    EXPECT_EQ(run({}), SaveFailedOutcome::Stored);
    EXPECT_EQ(game::readCampaignSaveFile(location.savePath).slots, oneSave());
    EXPECT_EQ(occurrences(logText(), kFailedLine), 0u);
}

TEST_F(SaveFailedDialog, FirstFrameTakesNoKeyAndAHeldButtonIsNotNew) {
    // Square and the Fire key held since before the dialog: taken, they would continue without saving.
    const MenuInputFrame held{game::kPadSquare, {test::kFireKey}};
    EXPECT_EQ(run({held, held, {}, {game::kPadCircle}}, static_cast<std::uint16_t>(~game::kPadSquare)),
              SaveFailedOutcome::ReturnToTitle);
}

TEST_F(SaveFailedDialog, PictureShowsTheTextInTheBuiltInFont) {
    // The first drawn frame is read back before it is presented.
    test::Rgba8Image image;
    seams.endFrame = [&] {
        if (image.pixels.empty()) {
            image = test::readNativeTarget();
        }
        Hal_EndFrame();
    };
    EXPECT_EQ(run({{}, {game::kPadCircle}}), SaveFailedOutcome::ReturnToTitle);
    ASSERT_FALSE(image.pixels.empty());
    test::writePicture(image, "save_failed_dialog.png");

    EXPECT_EQ(Hal_DebugText().fontPage, kDebugFontPage);
    // The white ink spans the printed lines: from the top of "SAVE FAILED" at y 70 to the last line, eight
    // lines of 8 further down, where the last sentence wraps (31 cells fit in the box).
    int top = image.height;
    int bottom = -1;
    int ink = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const test::Rgba8& pixel = image.at(x, y);
            if (pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                ++ink;
            }
        }
    }
    EXPECT_EQ(top * 240 / image.height, 70);
    EXPECT_EQ(bottom * 240 / image.height, 70 + 7 * 8 + 6)
        << "the lowest row of the \"E\" on the eighth line";
    EXPECT_GT(ink, 600);
}

} // namespace
} // namespace cx::platform
