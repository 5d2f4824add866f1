#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/pad/virtual_pad_fixture.h"

#include <SDL2/SDL.h>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// What a virtual controller's motors were asked for, and whether it takes the request.
struct Motor {
    std::vector<std::pair<Uint16, Uint16>> requests;
    int answer = 0;
};

int SDLCALL recordRumble(void* userdata, Uint16 low, Uint16 high) {
    Motor& motor = *static_cast<Motor*>(userdata);
    motor.requests.emplace_back(low, high);
    return motor.answer;
}

class HalPadRumbleTest : public cx::test::VirtualPadTest {
protected:
    static void plug(Motor& motor, const char* name) {
        Hal_Pad_OnDeviceAdded(attachController(name, &motor, recordRumble));
    }

    using Requests = std::vector<std::pair<Uint16, Uint16>>;

    // Members, so that they outlive the devices closed in TearDown.
    Motor motor;
    Motor second;
};

TEST(HalPadRumbleBeforeInitialisation, IsRefused) {
    Hal_PadSystem() = Hal_PadSystemState{};
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 1000, 1000, 100));
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 0, 0, 0));
    Hal_Pad_StopAllRumble(); // harmless without devices
}

TEST_F(HalPadRumbleTest, RefusedWithoutADeviceInSlotZero) {
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 1000, 1000, 100));
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 0, 0, 0));
}

TEST_F(HalPadRumbleTest, StrengthsReachTheMotorsAndAStopSendsZeros) {
    plug(motor, "pad A");
    ASSERT_TRUE(Hal_FrameLayer().focus) << "the pad system starts focused";
    EXPECT_TRUE(Hal_Pad_Vibrate(0, 1000, 65535, 500));
    EXPECT_EQ(Hal_PadSystem().slots[0].state.rumbleCapable, 1);
    EXPECT_TRUE(Hal_Pad_Vibrate(0, 0, 0, 500));
    EXPECT_TRUE(Hal_Pad_Vibrate(0, 7, 0, 500));
    Hal_Pad_StopVibration();
    EXPECT_EQ(motor.requests, (Requests{{1000, 65535}, {0, 0}, {7, 0}, {0, 0}}));
}

TEST_F(HalPadRumbleTest, UnfocusedRequestsStopTheRumbleAndOnlyAStopSucceeds) {
    plug(motor, "pad A");
    ASSERT_TRUE(Hal_Pad_Vibrate(0, 300, 400, 500));
    Hal_FrameLayer().focus = false;
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 300, 400, 500));
    EXPECT_TRUE(Hal_Pad_Vibrate(0, 0, 0, 0));
    EXPECT_EQ(motor.requests, (Requests{{300, 400}, {0, 0}}));
}

TEST_F(HalPadRumbleTest, AMotorThatRefusesClearsRumbleCapable) {
    plug(motor, "pad A");
    ASSERT_TRUE(Hal_Pad_Vibrate(0, 300, 400, 500));
    motor.answer = -1;
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 500, 600, 500));
    EXPECT_EQ(Hal_PadSystem().slots[0].state.rumbleCapable, 0);
    EXPECT_FALSE(motor.requests.empty());
    EXPECT_EQ(motor.requests.back(), (std::pair<Uint16, Uint16>{500, 600}));
}

TEST_F(HalPadRumbleTest, StopAllReachesBothSlotsAndASecondSlotNeverRumbles) {
    plug(motor, "pad A");
    plug(second, "pad B");
    ASSERT_NE(Hal_PadSystem().slots[1].joystick, nullptr);
    ASSERT_TRUE(Hal_Pad_Vibrate(1, 100, 200, 500)) << "every request goes to the first port";
    ASSERT_EQ(SDL_JoystickRumble(Hal_PadSystem().slots[1].joystick, 50, 60, 500), 0);
    Hal_Pad_StopAllRumble();
    EXPECT_EQ(motor.requests, (Requests{{100, 200}, {0, 0}}));
    EXPECT_EQ(second.requests, (Requests{{50, 60}, {0, 0}}));
}

TEST_F(HalPadRumbleTest, ClosingASlotStopsItsRumble) {
    plug(motor, "pad A");
    ASSERT_TRUE(Hal_Pad_Vibrate(0, 100, 200, 500));
    Hal_Pad_CloseSlot(0);
    EXPECT_EQ(motor.requests, (Requests{{100, 200}, {0, 0}}));
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 100, 200, 500));
}

} // namespace
