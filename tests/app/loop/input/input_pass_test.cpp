/*
 * Drives the input pass frame by frame through InputDriver and checks the InputFrame that a run
 * returns. A test writes the raw records (pad word, controller, keys, mouse), calls run() once for
 * each frame, and compares edges, actions and requests. Presses are found against the frame
 * before, so the order of runs matters: the driver's constructor has already run one idle frame,
 * and a second press needs a released frame in between. Button words are active low, a cleared bit
 * meaning held, which is why hold() inverts its argument.
 */
#include "input_driver.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace cx::test {
namespace {

using platform::PromptChoice;

constexpr std::uint16_t kCross = game::kPadCross;
constexpr std::uint16_t kSquare = game::kPadSquare;
constexpr std::uint16_t kDown = game::kPadDown;

TEST(InputPass, ADownTapTurnsRoundWhileALongerHoldWalksBackwardsOnceATenthOfASecondHasPassed) {
    struct Case {
        const char* name;
        int heldFrames; // of 0.02 s
        bool quickTurn;
    };
    // At 0.02 s a frame, 4 frames are 0.08 s, short of the tenth of a second that separates a tap
    // from a hold, and 10 frames are 0.2 s, past it.
    const Case cases[] = {{"0.08 s tap", 4, true}, {"0.2 s hold", 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDriver d;
        std::vector<double> forward;
        for (int i = 0; i < c.heldFrames; ++i) {
            d.hold(kDown);
            const InputFrame& f = d.run();
            forward.push_back(f.sample.stickForward);
            // The turn is decided at the release, since until then a tap can't be told from the
            // start of a longer hold.
            EXPECT_EQ(f.sample.controllerActions[platform::kPadActionQuickTurn], 0);
        }
        // Entry i is the frame that brings the hold to (i + 1) * 0.02 s. Entry 4 lands on 0.10 s,
        // the limit itself, and is left unchecked.
        for (int i = 0; i < c.heldFrames; ++i) {
            // Up to 0.08 s no backward step; from 0.12 s on the full one.
            if (i < 4) {
                EXPECT_EQ(forward[i], 0.0) << "frame " << i;
            } else if (i >= 5) {
                EXPECT_EQ(forward[i], -1.0) << "frame " << i;
            }
        }
        d.hold(0);
        const InputFrame& released = d.run();
        EXPECT_EQ(released.sample.controllerActions[platform::kPadActionQuickTurn], c.quickTurn ? 1 : 0);
        EXPECT_EQ(released.sample.stickForward, 0.0);
        // The timer starts over: a tap right after a hold is a tap again.
        d.hold(kDown);
        d.run();
        d.hold(0);
        EXPECT_EQ(d.run().sample.controllerActions[platform::kPadActionQuickTurn], 1);
    }
}

TEST(InputPass, AStickRestingWithinTwentyFourCountsOfTheCentreIsCentredForMovementAndTheIdleLatch) {
    struct Case {
        std::uint8_t leftX;
        bool centred;
    };
    // The raw axis byte rests at 128: 152 and 104 are 24 counts away and still centred, 153 and
    // 103 are 25 away and count as motion.
    const Case cases[] = {{150, true}, {152, true}, {104, true}, {153, false}, {103, false}, {255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.leftX));
        InputDriver d;
        d.sources.axes[0] = c.leftX;
        const InputFrame& f = d.run();
        EXPECT_EQ(f.sample.stickTurn == 0.0, c.centred);
        EXPECT_EQ(f.activity, !c.centred);
        EXPECT_EQ(f.stickMoved, !c.centred);
    }
    // The right stick looks around; it moves the player, and keeps the latch waiting, once the sticks swap.
    InputDriver d;
    d.sources.axes[2] = 255;
    EXPECT_FALSE(d.run().activity);
    // The axis is still at 255, so the swapped layout alone turns the same deflection into
    // activity.
    d.options.buttons.stickLayout = 1;
    EXPECT_TRUE(d.run().activity);
}

TEST(InputPass, ANewControllerMakesNoPressOfTheButtonsItHoldsAndTakesThePrompts) {
    InputDriver d;
    // The constructor's frame saw instance 7, so 8 makes this a change of controller though the
    // port stayed connected throughout.
    d.sources.controller.instanceId = 8;
    d.hold(kCross);
    InputFrame f = d.run();
    EXPECT_TRUE(f.controllerChanged);
    EXPECT_EQ(f.controllerPressed, 0);
    EXPECT_EQ(f.prompts, PromptChoice::Controller);

    f = d.run();
    EXPECT_FALSE(f.controllerChanged);
    EXPECT_EQ(f.controllerPressed, 0);
    EXPECT_EQ(f.prompts, PromptChoice::Keep);

    // Cross stays down while Square joins it, so the press word holds Square alone.
    d.hold(kCross | kSquare);
    f = d.run();
    EXPECT_EQ(f.controllerPressed, kSquare);
    EXPECT_EQ(f.prompts, PromptChoice::Controller);
}

TEST(InputPass, AnUnpluggedControllerReadsAsAllReleasedAndSwitchesThePromptsToTheKeyboard) {
    InputDriver d;
    d.hold(kCross | game::kPadL2); // Roll/Zoom Out and Aim
    ASSERT_EQ(d.run().sample.controllerActions[platform::kPadActionRoll], 1);

    d.sources.controller.connected = 0; // the record still holds the last buttons
    InputFrame f = d.run();
    EXPECT_EQ(f.controllerWord, 0xFFFF);
    EXPECT_EQ(f.controllerPressed, 0);
    EXPECT_EQ(f.prompts, PromptChoice::Keyboard);
    for (const std::uint8_t action : f.sample.controllerActions) {
        EXPECT_EQ(action, 0);
    }

    // Plugged in again with the buttons still down: no press, and the glyphs come back.
    d.sources.controller.connected = 1;
    // The id differs from the driver's 7, so the pass meets a new controller and takes the buttons
    // it holds as already down.
    d.sources.controller.instanceId = 9;
    f = d.run();
    EXPECT_EQ(f.controllerPressed, 0);
    EXPECT_EQ(f.prompts, PromptChoice::Controller);
}

TEST(InputPass, ThePromptStyleSettingOverridesTheDeviceUsedLast) {
    struct Case {
        std::int32_t style;
        bool keyPressed;
        PromptChoice expected;
    };
    // Style 0 follows the device: a key gives Keyboard, no input gives Keep. Style 1 fixes the
    // keyboard, 2 and 3 the controller, even against a key press.
    const Case cases[] = {
        {0, true, PromptChoice::Keyboard},   {0, false, PromptChoice::Keep},
        {1, false, PromptChoice::Keyboard},  {2, true, PromptChoice::Controller},
        {3, true, PromptChoice::Controller},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.keyPressed);
        InputDriver d;
        d.context.promptStyle = c.style;
        d.keys[kForwardKey] = c.keyPressed;
        EXPECT_EQ(d.run().prompts, c.expected);
    }
}

TEST(InputPass, TheHoldOffSuppressesEveryEdgeAndButtonsHeldThroughItNeverPress) {
    InputDriver d;
    // Presses or releases the pad, the controller and three keys together. padWord is written
    // inverted because it goes straight to the record, while hold() does the inversion itself.
    const auto pressAll = [&](bool down) {
        d.sources.padWord = down ? static_cast<std::uint16_t>(~kCross) : 0xFFFF;
        d.hold(down ? static_cast<std::uint16_t>(game::kPadStart | kSquare) : 0);
        d.keys[kPauseKey] = down;
        d.keys[kInteractKey] = down;
        d.keys[kF6Key] = down;
    };
    const auto expectNoEdge = [](const InputFrame& f) {
        EXPECT_EQ(f.padPressed, 0);
        EXPECT_EQ(f.controllerPressed, 0);
        EXPECT_FALSE(f.pauseRequested);
        EXPECT_FALSE(f.interactRequested);
        EXPECT_FALSE(f.showFpsToggled);
        EXPECT_FALSE(f.skipGuestAudio);
    };
    // 0.1 s spans five frames of 0.02 s. The first run and the loop's six make 0.14 s, so the last
    // frames run with the hold-off over and the buttons still down, and must show no edge either.
    d.pass.setHoldOff(0.1);
    pressAll(true);
    const InputFrame& during = d.run();
    EXPECT_EQ(during.padHeld, kCross); // held buttons still read as held
    expectNoEdge(during);
    for (int i = 0; i < 6; ++i) {
        expectNoEdge(d.run());
    }
    EXPECT_EQ(d.pass.holdOff(), 0.0);

    pressAll(false);
    d.run();
    pressAll(true);
    const InputFrame& after = d.run();
    EXPECT_EQ(after.padPressed, kCross);
    EXPECT_EQ(after.controllerPressed, game::kPadStart | kSquare);
    EXPECT_TRUE(after.pauseRequested);
    EXPECT_TRUE(after.interactRequested);
    EXPECT_TRUE(after.showFpsToggled);
    EXPECT_TRUE(after.skipGuestAudio);
}

TEST(InputPass, F6TogglesOnItsPressEdgeOnlyAndOnlyWithAKeyArrayThatHasIt) {
    InputDriver d;
    // Frames 0 and 3 follow a frame with the key up and so toggle; frame 1 is the same press
    // continuing.
    const bool held[] = {true, true, false, true, false, false};
    const bool toggles[] = {true, false, false, true, false, false};
    for (std::size_t i = 0; i < std::size(held); ++i) {
        d.keys[kF6Key] = held[i];
        EXPECT_EQ(d.run().showFpsToggled, toggles[i]) << "frame " << i;
    }
    // The key was up in the frame before, so with the full count this press would toggle.
    d.sources.keyCount = kF6Key; // 63 entries: F6 is not in it
    d.keys[kF6Key] = true;
    EXPECT_FALSE(d.run().showFpsToggled);
}

TEST(InputPass, PauseInteractAndTheGuestAudioSkipComeFromTheirNewPresses) {
    struct Case {
        const char* name;
        std::function<void(InputDriver&)> press;
        bool pause;
        bool interact;
        bool skip;
    };
    // The Interact key both asks to interact and skips the audio, while the controller's button
    // skips it without an interact request. In the pause menu that button does neither.
    const Case cases[] = {
        {"Pause key", [](InputDriver& d) { d.keys[kPauseKey] = 1; }, true, false, false},
        {"START", [](InputDriver& d) { d.hold(game::kPadStart); }, true, false, false},
        {"Interact key", [](InputDriver& d) { d.keys[kInteractKey] = 1; }, false, true, true},
        {"Use/Zoom In button", [](InputDriver& d) { d.hold(kSquare); }, false, false, true},
        {"Use/Zoom In in the pause menu",
         [](InputDriver& d) {
             d.context.paused = true;
             d.hold(kSquare);
         },
         false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDriver d;
        c.press(d);
        InputFrame f = d.run();
        EXPECT_EQ(f.pauseRequested, c.pause);
        EXPECT_EQ(f.interactRequested, c.interact);
        EXPECT_EQ(f.skipGuestAudio, c.skip);
        f = d.run(); // still held: no second request
        EXPECT_FALSE(f.pauseRequested || f.interactRequested || f.skipGuestAudio);
    }
}

TEST(InputPass, RelativeMouseIsWantedWhileAimingOrTurningByMouseOutsideThePauseMenu) {
    struct Case {
        bool paused;
        bool aim;
        bool mouseTurn;
        bool relative;
    };
    const Case cases[] = {{false, false, false, false},
                          {false, true, false, true},
                          {false, false, true, true},
                          {true, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paused << c.aim << c.mouseTurn);
        InputDriver d;
        d.context.paused = c.paused;
        d.context.mouseTurn = c.mouseTurn;
        d.keys[kAimKey] = c.aim;
        // The same motion is fed in each case, so a zero in the sample comes from the pass
        // dropping it.
        d.sources.mouseDeltaX = 5;
        d.sources.mouseDeltaY = -3;
        const InputFrame& f = d.run();
        EXPECT_EQ(f.relativeMouse, c.relative);
        // Motion outside relative mode is the pointer's, not the game's.
        EXPECT_EQ(f.sample.mouseDeltaX, c.relative ? 5.0 : 0.0);
        EXPECT_EQ(f.sample.mouseDeltaY, c.relative ? -3.0 : 0.0);
    }
}

TEST(InputPass, EachSourceOfInputEndsADemo) {
    struct Case {
        const char* name;
        std::function<void(InputDriver&)> act;
        bool ends;
    };
    // The raw records decide: 20 is 108 counts from the centre and 150 is 22, inside the dead
    // zone. Mouse motion counts though neither aim nor mouse turn is on.
    const Case cases[] = {
        {"nothing", [](InputDriver&) {}, false},
        {"pad button held", [](InputDriver& d) { d.sources.padWord = 0xFFFE; }, true},
        {"controller press", [](InputDriver& d) { d.hold(kCross); }, true},
        {"stick motion", [](InputDriver& d) { d.sources.axes[3] = 20; }, true},
        {"stick within the dead zone", [](InputDriver& d) { d.sources.axes[3] = 150; }, false},
        {"key", [](InputDriver& d) { d.keys[kForwardKey] = 1; }, true},
        {"mouse button", [](InputDriver& d) { d.sources.mouseButtons[3] = true; }, true},
        {"mouse motion", [](InputDriver& d) { d.sources.mouseDeltaY = 1; }, true},
        {"wheel", [](InputDriver& d) { d.sources.wheel = -1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDriver d;
        d.context.demo = true;
        d.pass.setHoldOff(0.0);
        // An idle frame comes first, so that the result below is due to the one source the case
        // touches.
        ASSERT_FALSE(d.run().demoInterrupted);
        c.act(d);
        EXPECT_EQ(d.run().demoInterrupted, c.ends);
    }
    // Outside a demo nothing ends.
    InputDriver d;
    d.keys[kForwardKey] = 1;
    EXPECT_FALSE(d.run().demoInterrupted);
}

} // namespace
} // namespace cx::test
