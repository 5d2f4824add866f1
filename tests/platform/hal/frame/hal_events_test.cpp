#include "platform/hal/frame/hal_events.h"
#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/pad/virtual_pad_fixture.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using cx::test::Motor;

// The pads' side of the event pump, on SDL's virtual joysticks: no window is needed, the device events come
// from SDL itself as the devices are attached and detached.
class HalEventsPadTest : public cx::test::VirtualPadTest {
protected:
    // Members, so that they outlive the devices closed in TearDown.
    Motor first;
    Motor second;
};

// Devices come and go while the game runs; only the pump tells the pads. A third device waits for a free
// slot, and a port whose device leaves reads idle at once.
TEST_F(HalEventsPadTest, PluggingAndUnpluggingThroughThePumpOpensAndClosesTheSlots) {
    PADRAW port1{};
    Hal_PadSystem().slots[0].buffer = &port1;
    Hal_PadSystem().communication = true;

    int index = 0;
    for (const cx::test::PlugStep& step : cx::test::kPlugSteps) {
        SCOPED_TRACE(index++);
        const std::string before0 = slotName(0);
        const std::string before1 = slotName(1);
        perform(step, false);
        EXPECT_EQ(slotName(0), before0) << "nothing changes before the pump runs";
        EXPECT_EQ(slotName(1), before1);
        Hal_Sys_PollEvents();
        EXPECT_EQ(slotName(0), step.slot0);
        EXPECT_EQ(slotName(1), step.slot1);
        if (joystickOf(0) != nullptr) {
            EXPECT_NE(Hal_PadSystem().slots[0].controller, nullptr) << "opened as a game controller";
            // Cross held on whatever slot 0 holds reaches port 1.
            SDL_JoystickSetVirtualButton(joystickOf(0), SDL_CONTROLLER_BUTTON_A, 1);
            Hal_Pad_Update();
            Hal_Sys_PollEvents();
            EXPECT_EQ(port1.buttonsHigh, 0xBF);
        } else {
            EXPECT_EQ(port1.buttonsHigh, 0xFF) << "the emptied slot idles its port";
        }
    }
}

// A controller whose mapping changes is read again through the new mapping, with the handles it had.
TEST_F(HalEventsPadTest, AChangedMappingThroughThePumpRereadsTheController) {
    std::string name;
    const int device = attachFreshStick(name);
    ASSERT_GE(cx::test::addControllerMapping(device, name, "a:b0,b:b1,"), 0) << SDL_GetError();
    Hal_Sys_PollEvents();
    const Hal_PadSlot& slot = Hal_PadSystem().slots[0];
    ASSERT_NE(slot.controller, nullptr) << "known as a controller when the pump saw it arrive";

    // Joystick button 1 is Circle, then Cross once the mapping swaps the two.
    SDL_JoystickSetVirtualButton(joystickOf(0), 1, 1);
    SDL_JoystickUpdate();
    Hal_Pad_ReadSlot(0);
    EXPECT_EQ(slot.state.buttons, 0xDFFF);
    SDL_Joystick* held = slot.joystick;
    ASSERT_EQ(cx::test::addControllerMapping(device, name, "a:b1,b:b0,"), 0) << "a changed mapping";
    Hal_Sys_PollEvents();
    EXPECT_EQ(slot.joystick, held) << "a controller that stays one is not reopened";
    EXPECT_EQ(slot.state.buttons, 0xBFFF);
}

// Losing the window's focus stops every pad's rumble at once.
TEST_F(HalEventsPadTest, LosingFocusStopsTheRumbleOfBothSlots) {
    attachController("pad A", &first, cx::test::recordRumble);
    attachController("pad B", &second, cx::test::recordRumble);
    Hal_Sys_PollEvents();
    ASSERT_TRUE(Hal_Pad_Vibrate(0, 1000, 2000, 500));
    ASSERT_EQ(SDL_JoystickRumble(joystickOf(1), 30, 40, 500), 0);

    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    Hal_Sys_PollEvents();

    using Requests = std::vector<std::pair<Uint16, Uint16>>;
    EXPECT_FALSE(Hal_FrameLayer().focus);
    EXPECT_EQ(first.requests, (Requests{{1000, 2000}, {0, 0}}));
    EXPECT_EQ(second.requests, (Requests{{30, 40}, {0, 0}}));
}

// The one way out of the process runs the exit notice first, once even when the notice itself ends up there
// again, and ends with code 0.
TEST(HalExitProcess, RunsTheExitNoticeOnceThenEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitThroughTheNotice = [] {
        int calls = 0;
        Hal_FrameLayer().exitNotice = [&calls] {
            std::fprintf(stderr, "notice %d\n", ++calls);
            Hal_ExitProcess();
        };
        Hal_ExitProcess();
    };
    EXPECT_EXIT(exitThroughTheNotice(), ::testing::ExitedWithCode(0),
                ::testing::AllOf(::testing::HasSubstr("notice 1\n"),
                                 ::testing::Not(::testing::HasSubstr("notice 2"))));
}

} // namespace
