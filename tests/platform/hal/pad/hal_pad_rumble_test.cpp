/*
 * Checks which vibration requests reach a pad's motors, which are refused and when a stop is sent.
 * Two routes are covered: SDL's joystick rumble, whose requests a virtual device records in a
 * Motor, and the haptic interface, whose play, stop and close calls are replaced by recorders.
 * Tests mostly compare the whole recorded list, so a missing, extra or reordered call fails. The
 * outcome also depends on state set between requests: the window focus, the answer of the motor
 * and whether the slot is open.
 */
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

using cx::test::Motor;
using cx::test::recordRumble;

class HalPadRumbleTest : public cx::test::VirtualPadTest {
protected:
    // The motor's address travels with the virtual device to the recording callback, so the motor
    // has to live as long as the device can still be asked to stop.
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
    // One motor at zero is not a stop; only both at zero count as one. The strengths are passed on
    // unscaled.
    EXPECT_TRUE(Hal_Pad_Vibrate(0, 7, 0, 500));
    Hal_Pad_StopVibration();
    EXPECT_EQ(motor.requests, (Requests{{1000, 65535}, {0, 0}, {7, 0}, {0, 0}}));
}

TEST_F(HalPadRumbleTest, UnfocusedRequestsStopTheRumbleAndOnlyAStopSucceeds) {
    plug(motor, "pad A");
    ASSERT_TRUE(Hal_Pad_Vibrate(0, 300, 400, 500));
    Hal_FrameLayer().focus = false;
    // Losing focus does not silence a running motor by itself here; the next request does, and is
    // still refused. The stop after it succeeds, but the list holds a single {0, 0} because the
    // motor was already still.
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 300, 400, 500));
    EXPECT_TRUE(Hal_Pad_Vibrate(0, 0, 0, 0));
    EXPECT_EQ(motor.requests, (Requests{{300, 400}, {0, 0}}));
}

TEST_F(HalPadRumbleTest, AMotorThatRefusesClearsRumbleCapable) {
    plug(motor, "pad A");
    ASSERT_TRUE(Hal_Pad_Vibrate(0, 300, 400, 500));
    // From here the device answers each request with a failure, which must both fail the call and
    // withdraw the capability.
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
    // Hal_Pad_Vibrate cannot reach the second slot, so its motor is started through SDL directly
    // to give the stop something to end.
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

// A device that rumbles through the haptic interface alone, which SDL cannot make on demand: the slot holds a
// stand-in handle, and the haptic calls are recorded.
struct HapticCall {
    char call; // 'P'lay, 'S'top, 'C'lose
    float strength = 0.0f;
    std::uint32_t durationMs = 0;
    bool operator==(const HapticCall&) const = default;
};

std::vector<HapticCall> gHapticCalls;
int gHapticPlayAnswer = 0;

int recordHapticPlay(SDL_Haptic*, float strength, std::uint32_t durationMs) {
    gHapticCalls.push_back({'P', strength, durationMs});
    return gHapticPlayAnswer;
}
int recordHapticStop(SDL_Haptic*) {
    gHapticCalls.push_back({'S'});
    return 0;
}
void recordHapticClose(SDL_Haptic*) {
    gHapticCalls.push_back({'C'});
}

class HalPadHapticRumbleTest : public HalPadRumbleTest {
protected:
    // The recorders go in after the pad system has started and before a slot gets a haptic handle.
    // The recorded calls are global and would otherwise carry over from the test before.
    void SetUp() override {
        HalPadRumbleTest::SetUp();
        saved_ = Hal_PadHaptic();
        Hal_PadHaptic() = {recordHapticPlay, recordHapticStop, recordHapticClose};
        gHapticCalls.clear();
        gHapticPlayAnswer = 0;
    }
    void TearDown() override {
        // The base class closes the slots, so the recorders must still be in place: the real SDL
        // calls must not receive the address of a plain byte.
        HalPadRumbleTest::TearDown();
        Hal_PadHaptic() = saved_;
    }

    // A controller without motors of its own in slot 0, with a haptic device whose rumble started.
    static Hal_PadSlot& plugHapticOnly() {
        // Static, because the slot keeps this address after the function has returned.
        static std::uint8_t handle;
        Hal_Pad_OnDeviceAdded(attachController("haptic pad"));
        Hal_PadSlot& slot = Hal_PadSystem().slots[0];
        // Set after the device was added, since opening it fills the slot.
        slot.haptic = reinterpret_cast<SDL_Haptic*>(&handle);
        slot.hapticRumble = true;
        return slot;
    }

private:
    Hal_PadHapticCalls saved_{};
};

TEST_F(HalPadHapticRumbleTest, TheStrongerMotorSetsTheStrengthAndStopsAndClosingReachTheDevice) {
    Hal_PadSlot& slot = plugHapticOnly();
    Hal_Pad_ReadSlot(0);
    EXPECT_EQ(slot.state.rumbleCapable, 1) << "the haptic device alone makes the pad rumble-capable";

    // The haptic device takes one strength, the larger of the two over 65535: 0xC000 is 49152 and
    // gives about 0.75. In the next call the first motor is the larger and gives 1.0.
    EXPECT_TRUE(Hal_Pad_Vibrate(0, 0x4000, 0xC000, 250));
    EXPECT_TRUE(Hal_Pad_Vibrate(0, 65535, 1, 40));
    EXPECT_TRUE(Hal_Pad_Vibrate(0, 0, 0, 0));
    Hal_FrameLayer().focus = false;
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 100, 100, 10));
    // Focus has to return first, or the request would be refused before the failing play call is
    // reached.
    Hal_FrameLayer().focus = true;
    gHapticPlayAnswer = -1;
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 300, 200, 30));
    EXPECT_EQ(slot.state.rumbleCapable, 0);
    Hal_Pad_CloseSlot(0);
    EXPECT_EQ(slot.haptic, nullptr);

    const std::vector<HapticCall> expected = {
        {'P', static_cast<float>(0xC000) / 65535.0f, 250}, {'P', 1.0f, 40}, {'S'}, {'S'},
        {'P', static_cast<float>(300) / 65535.0f, 30},     {'S'},           {'C'},
    };
    EXPECT_EQ(gHapticCalls, expected);
}

TEST_F(HalPadHapticRumbleTest, AHapticDeviceWhoseRumbleDidNotStartIsNeverPlayed) {
    Hal_PadSlot& slot = plugHapticOnly();
    // The slot keeps its handle, which must still be closed, but without this flag neither play
    // nor stop may be called on it.
    slot.hapticRumble = false;
    EXPECT_FALSE(Hal_Pad_Vibrate(0, 1000, 1000, 100));
    Hal_Pad_StopVibration();
    Hal_Pad_CloseSlot(0);
    EXPECT_EQ(gHapticCalls, (std::vector<HapticCall>{{'C'}})) << "only closed";
}

} // namespace
