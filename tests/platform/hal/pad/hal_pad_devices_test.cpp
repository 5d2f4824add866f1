/*
 * Checks how input devices are assigned to the two pad slots and how their buttons, triggers and
 * sticks become the bytes a game reads. A test usually attaches an SDL virtual device, hands it to
 * the pad system as a hot-plug event would, sets raw controls, lets SDL take them in and then
 * reads the slot or runs the whole update. Slots, control map and communication flag live in the
 * one state behind Hal_PadSystem, which tests change directly and replace when they need a blank
 * start. Further tests cover the logged text and the search for the mapping file.
 */
#include "game/bindings/pad_buttons.h"
#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/log_capture.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/pad/virtual_pad_fixture.h"
#include "platform/os/executable_path.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cx::test::pressedWord;

class HalPadDevicesTest : public cx::test::VirtualPadTest {
protected:
    // Slot 0 holds the device of that instance again, now as a game controller, and slot 1 stays empty.
    static void expectReopenedAsController(std::int32_t instance) {
        // ownsJoystick tells the two ways of opening apart: it is true for a plain joystick and
        // false for a game controller. The unchanged instance shows that the same device was
        // reopened, not another one taken.
        const Hal_PadSlot& slot = Hal_PadSystem().slots[0];
        EXPECT_NE(slot.controller, nullptr);
        EXPECT_FALSE(slot.ownsJoystick);
        EXPECT_EQ(slot.instanceId, instance);
        EXPECT_EQ(slotName(1), "-");
    }

    // Values set on a virtual device are not visible to readers until SDL's next joystick update,
    // so this has to run between setting a control and reading the slot.
    static void settle() {
        SDL_PumpEvents();
        SDL_GameControllerUpdate();
        SDL_JoystickUpdate();
    }
};

TEST_F(HalPadDevicesTest, DevicesTakeFreeSlotsAndAWaitingOneFillsTheSlotARemovalFrees) {
    int index = 0;
    // The steps run in sequence on the same slots, so each expectation depends on the steps before
    // it. A slot name of "-" means an empty slot.
    for (const cx::test::PlugStep& step : cx::test::kPlugSteps) {
        SCOPED_TRACE(index++);
        perform(step, true);
        EXPECT_EQ(slotName(0), step.slot0);
        EXPECT_EQ(slotName(1), step.slot1);
        for (int slot = 0; slot < 2; ++slot) {
            const Hal_PadSlot& held = Hal_PadSystem().slots[static_cast<std::size_t>(slot)];
            const bool holds = held.joystick != nullptr;
            EXPECT_EQ(held.state.connected, holds ? 1 : 0);
            // An empty slot reports -1 and not 0, because 0 is a valid SDL instance.
            EXPECT_EQ(held.state.instanceId, holds ? SDL_JoystickInstanceID(held.joystick) : -1);
            if (holds) {
                EXPECT_NE(held.controller, nullptr) << "opened as a game controller";
                EXPECT_FALSE(held.ownsJoystick);
            }
        }
    }
}

TEST_F(HalPadDevicesTest, RemovalOfAnUnknownInstanceChangesNothingAndAClosedSlotIdlesItsBuffer) {
    Hal_Pad_OnDeviceAdded(attachController("pad A"));
    const std::int32_t instance = Hal_PadSystem().slots[0].instanceId;
    Hal_Pad_OnDeviceRemoved(-1);
    Hal_Pad_OnDeviceRemoved(instance + 100);
    EXPECT_EQ(slotName(0), "pad A");

    std::array<PADRAW, 2> pads{};
    // Zero bytes stand for held buttons and a stick pushed to its end. Starting from them proves
    // that closing writes the idle values 0xFF and 0x80 itself.
    pads[0].buttonsLow = pads[1].buttonsLow = 0;
    pads[0].leftX = pads[1].leftX = 0;
    Hal_PadSystem().slots[0].buffer = &pads[0];
    Hal_PadSystem().slots[1].buffer = &pads[1];
    Hal_Pad_CloseSlot(0);
    // Slot 1 never held a device here, yet closing it must still idle its buffer.
    Hal_Pad_CloseSlot(1);
    EXPECT_EQ(Hal_PadSystem().slots[0].state, Hal_PadState{});
    EXPECT_EQ(Hal_PadSystem().slots[0].buffer, &pads[0]) << "the registration outlives the device";
    for (const PADRAW& pad : pads) {
        EXPECT_EQ(pad.buttonsLow, 0xFF);
        EXPECT_EQ(pad.leftX, 0x80);
    }
    // With both slots closed the first port still reports a digital pad, while the second reports
    // that none is there.
    EXPECT_EQ(pads[0].type, Hal_PadTypeDigital);
    EXPECT_EQ(pads[1].type, Hal_PadTypeNone);
    // The valid slots are 0 and 1, and the device count is one past the last device index, so both
    // calls are just out of range.
    EXPECT_FALSE(Hal_Pad_OpenDevice(0, 2));
    EXPECT_FALSE(Hal_Pad_OpenDevice(SDL_NumJoysticks(), 0));
    // Closing must leave the slot reusable: the same device opens again, and a second open is
    // refused without replacing it.
    ASSERT_TRUE(Hal_Pad_OpenDevice(0, 0));
    EXPECT_FALSE(Hal_Pad_OpenDevice(0, 0)) << "the slot already holds a device";
}

// A virtual controller scales its trigger from the raw range onto 0..32767: raw 1 reads 16384, raw 3 16385.
TEST_F(HalPadDevicesTest, ATriggerPressesBeyondHalfWayOnly) {
    Hal_Pad_OnDeviceAdded(attachController("pad A"));
    SDL_Joystick* joystick = joystickOf(0);
    ASSERT_NE(joystick, nullptr);
    struct Case {
        Sint16 raw;
        Sint16 reads;
        bool pressed;
    };
    // The middle cases sit on either side of the threshold: a reading of 16384 is still released,
    // and 16385 is the first that counts as pressed.
    for (const Case c :
         {Case{-32768, 0, false}, Case{1, 16384, false}, Case{3, 16385, true}, Case{32767, 32767, true}}) {
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, c.raw);
        settle();
        // SDL's own reading is asserted first, so that a change in its scaling is not mistaken for
        // a change of the threshold.
        ASSERT_EQ(
            SDL_GameControllerGetAxis(Hal_PadSystem().slots[0].controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT),
            c.reads);
        Hal_Pad_ReadSlot(0);
        // A pressed button clears its bit in the word, so 0xFFFF means that nothing is held.
        EXPECT_EQ(Hal_PadSystem().slots[0].state.buttons, c.pressed ? pressedWord(cx::game::kPadR2) : 0xFFFF)
            << "raw " << c.raw;
    }
}

TEST_F(HalPadDevicesTest, StickBytesAtTheExtremesAndForNegatedAxes) {
    Hal_Pad_OnDeviceAdded(attachController("pad A"));
    SDL_Joystick* joystick = joystickOf(0);
    ASSERT_NE(joystick, nullptr);
    struct Case {
        Sint16 raw;
        std::uint8_t plain;
        std::uint8_t negated;
    };
    // The plain byte is 128 plus raw / 256, cut towards zero: -256 gives 127, but -255 gives 128,
    // where rounding down would give 127. Negated, -32768 would come to 256 and has to stop at 255
    // instead of wrapping to 0, and 32767 gives 128 - 127 = 1.
    const Case cases[] = {
        {-32768, 0, 255}, {-256, 127, 129}, {-255, 128, 128}, {0, 128, 128}, {32767, 255, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, c.raw);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, c.raw);
        settle();
        // The entry is written again in every round because the round before left it negated.
        Hal_PadSystem().controllerMap[static_cast<std::size_t>(Hal_PadControl::RightY)] =
            Hal_PadMapAxis + SDL_CONTROLLER_AXIS_RIGHTY;
        Hal_Pad_ReadSlot(0);
        EXPECT_EQ(Hal_PadSystem().slots[0].state.leftX, c.plain);
        EXPECT_EQ(Hal_PadSystem().slots[0].state.rightY, c.plain);
        Hal_PadSystem().controllerMap[static_cast<std::size_t>(Hal_PadControl::RightY)] =
            Hal_PadMapNegate + Hal_PadMapAxis + SDL_CONTROLLER_AXIS_RIGHTY;
        // The stick has not moved since the last read, so the byte changes through the map entry
        // alone.
        Hal_Pad_ReadSlot(0);
        EXPECT_EQ(Hal_PadSystem().slots[0].state.rightY, c.negated);
        // The left stick's vertical axis was not touched and has to stay centred while the other
        // axes move.
        EXPECT_EQ(Hal_PadSystem().slots[0].state.leftY, 128);
    }
}

TEST_F(HalPadDevicesTest, UnboundAndInvalidMapEntriesReadAsRest) {
    Hal_Pad_OnDeviceAdded(attachController("pad A"));
    SDL_Joystick* joystick = joystickOf(0);
    ASSERT_NE(joystick, nullptr);
    // The buttons are held down so that an entry wrongly resolved to one of them would show up as
    // a press.
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        SDL_JoystickSetVirtualButton(joystick, button, 1);
    }
    settle();
    Hal_PadControllerMap& map = Hal_PadSystem().controllerMap;
    // A value of -1 leaves a control unbound. After this just the four entries set below can
    // matter, and of these only the last names a real control.
    map.fill(-1);
    map[0] = 21;                 // no such button
    map[1] = Hal_PadMapAxis + 6; // no such axis
    // The largest int must be rejected as well and not be taken for an axis because it lies above
    // Hal_PadMapAxis.
    map[2] = 0x7FFFFFFF;
    map[3] = SDL_CONTROLLER_BUTTON_A; // Cross
    Hal_Pad_ReadSlot(0);
    EXPECT_EQ(Hal_PadSystem().slots[0].state.buttons, pressedWord(cx::game::kPadCross));
    // An unbound stick rests at its centre, 128; a 0 would read as pushed fully to one side.
    EXPECT_EQ(Hal_PadSystem().slots[0].state.leftX, 128);
}

// Plain joysticks per layout: which raw control presses which PSX button.
TEST_F(HalPadDevicesTest, PlainJoystickLayouts) {
    using namespace cx::game;
    enum class Raw { Button, AxisLow, AxisHigh, Hat };
    struct Case {
        const char* what;
        Uint16 axes;
        Uint16 buttons;
        Uint16 hats;
        Raw raw;
        int index; // button or axis number, or hat direction
        std::uint16_t expect;
    };
    // The layout follows from the counts of axes, buttons and hats, so the same raw control can
    // mean different things: axis 2 carries both triggers with 5 axes, one in each direction. An
    // expect of 0 means that the control must press nothing, as for button 13 when a hat is
    // present or when there are only 15 buttons.
    const Case cases[] = {
        {"12 buttons, 4 axes: L2 is button 10", 4, 12, 0, Raw::Button, 10, kPadL2},
        {"12 buttons, 4 axes: R2 is button 11", 4, 12, 0, Raw::Button, 11, kPadR2},
        {"5 axes: axis 2 low is L2", 5, 12, 0, Raw::AxisLow, 2, kPadL2},
        {"5 axes: axis 2 high is R2", 5, 12, 0, Raw::AxisHigh, 2, kPadR2},
        {"6 axes: axis 4 is L2", 6, 10, 0, Raw::AxisHigh, 4, kPadL2},
        {"6 axes: axis 5 is R2", 6, 10, 0, Raw::AxisHigh, 5, kPadR2},
        {"button 0 is Cross", 2, 4, 0, Raw::Button, 0, kPadCross},
        {"button 2 is Square", 2, 4, 0, Raw::Button, 2, kPadSquare},
        {"button 7 is Start", 2, 10, 0, Raw::Button, 7, kPadStart},
        {"button 9 is R3", 2, 10, 0, Raw::Button, 9, kPadR3},
        {"16 buttons: 13 is Down", 4, 16, 0, Raw::Button, 13, kPadDown},
        {"16 buttons: 14 is Left", 4, 16, 0, Raw::Button, 14, kPadLeft},
        {"a hat wins over buttons 12-15", 4, 16, 1, Raw::Button, 13, 0},
        {"hat right", 4, 16, 1, Raw::Hat, SDL_HAT_RIGHT, kPadRight},
        {"hat up-left", 2, 4, 1, Raw::Hat, SDL_HAT_LEFTUP, kPadUp | kPadLeft},
        {"15 buttons give no d-pad", 4, 15, 0, Raw::Button, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int device = attach(SDL_JOYSTICK_TYPE_UNKNOWN, c.axes, c.buttons, c.hats, "stick");
        // A device SDL already maps would be opened as a game controller and skip the plain
        // joystick layouts tested here.
        ASSERT_FALSE(SDL_IsGameController(device));
        Hal_Pad_OnDeviceAdded(device);
        SDL_Joystick* joystick = joystickOf(0);
        ASSERT_NE(joystick, nullptr);
        switch (c.raw) {
        case Raw::Button:
            SDL_JoystickSetVirtualButton(joystick, c.index, 1);
            break;
        case Raw::AxisLow:
            // A deflection of 16385 is just beyond half way, and its sign picks the direction,
            // which matters where two triggers share an axis.
            SDL_JoystickSetVirtualAxis(joystick, c.index, -16385);
            break;
        case Raw::AxisHigh:
            SDL_JoystickSetVirtualAxis(joystick, c.index, 16385);
            break;
        case Raw::Hat:
            // For a hat the index holds the direction, not a hat number. A diagonal such as
            // SDL_HAT_LEFTUP must press two buttons at once.
            SDL_JoystickSetVirtualHat(joystick, 0, static_cast<Uint8>(c.index));
            break;
        }
        settle();
        Hal_Pad_ReadSlot(0);
        const Hal_PadState& state = Hal_PadSystem().slots[0].state;
        EXPECT_EQ(state.buttons, pressedWord(c.expect));
        EXPECT_EQ(state.family, Hal_PadFamily::Other);
        // There is no controller type to report for a plain joystick, so the type stays 0 while
        // the family is still set to Other.
        EXPECT_EQ(state.controllerType, 0);
        EXPECT_TRUE(Hal_PadSystem().slots[0].ownsJoystick);
        // The slot is closed before its device goes away. Both steps are needed in every round, as
        // the next device has to find slot 0 free.
        Hal_Pad_CloseSlot(0);
        SDL_JoystickDetachVirtual(device);
    }
}

TEST_F(HalPadDevicesTest, PlainJoystickSticksMoveWithTheSharedTrigger) {
    struct Case {
        Uint16 axes;
        int rightXAxis;
        int rightYAxis;
    };
    // With 5 axes, axis 2 is the shared trigger and the right stick moves up to axes 3 and 4. With
    // 4 or 6 axes it stays on 2 and 3; the 6-axis layout has its triggers behind it on 4 and 5.
    for (const Case c : {Case{4, 2, 3}, Case{5, 3, 4}, Case{6, 2, 3}}) {
        SCOPED_TRACE(c.axes);
        const int device = attach(SDL_JOYSTICK_TYPE_UNKNOWN, c.axes, 4, 0, "stick");
        Hal_Pad_OnDeviceAdded(device);
        SDL_Joystick* joystick = joystickOf(0);
        ASSERT_NE(joystick, nullptr);
        SDL_JoystickSetVirtualAxis(joystick, 0, -32768);
        SDL_JoystickSetVirtualAxis(joystick, 1, 32767);
        // The two right axes get different small values so that swapped axes are noticed: -256 /
        // 256 + 128 = 127 and 512 / 256 + 128 = 130.
        SDL_JoystickSetVirtualAxis(joystick, c.rightXAxis, -256);
        SDL_JoystickSetVirtualAxis(joystick, c.rightYAxis, 512);
        settle();
        Hal_Pad_ReadSlot(0);
        const Hal_PadState& state = Hal_PadSystem().slots[0].state;
        EXPECT_EQ(state.leftX, 0);
        EXPECT_EQ(state.leftY, 255);
        EXPECT_EQ(state.rightX, 127);
        EXPECT_EQ(state.rightY, 130);
        Hal_Pad_CloseSlot(0);
        SDL_JoystickDetachVirtual(device);
    }
}

TEST_F(HalPadDevicesTest, FamilyFromControllerType) {
    struct Case {
        SDL_GameControllerType type;
        Hal_PadFamily family;
    };
    // Unknown and Other are distinct results: the first is for a type SDL could not tell, the
    // second for a known type outside the three named families.
    const Case cases[] = {
        {SDL_CONTROLLER_TYPE_UNKNOWN, Hal_PadFamily::Unknown},
        {SDL_CONTROLLER_TYPE_XBOX360, Hal_PadFamily::Xbox},
        {SDL_CONTROLLER_TYPE_XBOXONE, Hal_PadFamily::Xbox},
        {SDL_CONTROLLER_TYPE_PS3, Hal_PadFamily::PlayStation},
        {SDL_CONTROLLER_TYPE_PS4, Hal_PadFamily::PlayStation},
        {SDL_CONTROLLER_TYPE_PS5, Hal_PadFamily::PlayStation},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, Hal_PadFamily::Nintendo},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT, Hal_PadFamily::Nintendo},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT, Hal_PadFamily::Nintendo},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, Hal_PadFamily::Nintendo},
        {SDL_CONTROLLER_TYPE_VIRTUAL, Hal_PadFamily::Other},
        {SDL_CONTROLLER_TYPE_AMAZON_LUNA, Hal_PadFamily::Other},
        {SDL_CONTROLLER_TYPE_NVIDIA_SHIELD, Hal_PadFamily::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hal_Pad_FamilyOf(c.type), c.family) << c.type;
    }
    // After the plain lookup, a device that is really opened shows that type and family reach the
    // slot's state without this test reading the slot.
    Hal_Pad_OnDeviceAdded(attachController("pad A"));
    const Hal_PadState& state = Hal_PadSystem().slots[0].state;
    EXPECT_EQ(state.controllerType, SDL_CONTROLLER_TYPE_VIRTUAL);
    EXPECT_EQ(state.family, Hal_PadFamily::Other);
}

// The whole update: a controller in slot 0 and the keyboard both feed port 1; port 2 has no pad.
TEST_F(HalPadDevicesTest, UpdateWritesTheDeviceIntoTheRegisteredBuffers) {
    Hal_Pad_OnDeviceAdded(attachController("pad A"));
    std::array<std::uint8_t, 512> keys{};
    Hal_PadSystem().keyboardState = keys.data();
    Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys.size());
    // The keyboard is bound to port 1 alone, so port 2 must not pick up the held key.
    Hal_FrameLayer().keyboardPadPorts = Hal_KeyboardPadPorts::Port1;
    std::array<PADRAW, 2> pads{};
    // A type of 0 serves as a marker: it differs from the types the update writes, so any write to
    // the buffer becomes visible.
    pads[0].type = 0;
    Hal_PadSystem().slots[0].buffer = &pads[0];
    Hal_PadSystem().slots[1].buffer = &pads[1];

    SDL_JoystickSetVirtualButton(joystickOf(0), SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualAxis(joystickOf(0), SDL_CONTROLLER_AXIS_LEFTY, 32767);
    keys[6] = 1; // C: Cross
    Hal_Pad_Update();
    EXPECT_EQ(pads[0].type, 0) << "nothing written while pad communication is off";
    // The slot's state is refreshed even with communication off. It shows just the controller's Up
    // although C is held too, because the keyboard joins in when the port's buffer is written.
    EXPECT_EQ(Hal_PadSystem().slots[0].state.buttons, pressedWord(cx::game::kPadUp));

    Hal_PadSystem().communication = true;
    Hal_Pad_Update();
    EXPECT_EQ(pads[0].type, Hal_PadTypeDigital);
    // The buffer splits the button word into two bytes, low byte first. Joined again, they must
    // show the buttons of both sources.
    EXPECT_EQ(pads[0].buttonsLow | (pads[0].buttonsHigh << 8),
              pressedWord(cx::game::kPadUp | cx::game::kPadCross));
    EXPECT_EQ(pads[0].leftY, 255);
    // Slot 1 has a buffer but neither a device nor the keyboard, and the update still has to say
    // so in it.
    EXPECT_EQ(pads[1].type, Hal_PadTypeNone);
}

TEST_F(HalPadDevicesTest, InitialisationOpensPresentDevicesAndIsIdempotent) {
    const int first = attachController("pad A");
    attachController("pad B");
    attachController("pad C");
    (void)first;
    // The devices were attached without a hot-plug call, so the slots are empty. They must stay
    // empty, since a repeated initialisation returns before it looks for devices.
    EXPECT_TRUE(Hal_Pad_InitSystem()) << "already initialised: nothing reopened";
    EXPECT_EQ(slotName(0), "-");

    // A blank state makes the next call run the full initialisation. Focus is cleared first to
    // show that this call is what sets it again.
    Hal_PadSystem() = Hal_PadSystemState{};
    Hal_FrameLayer().focus = false;
    ASSERT_TRUE(Hal_Pad_InitSystem());
    // SDL counts the starts of its subsystems, so this quit balances the second start and leaves
    // the first one running.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC); // started twice
    EXPECT_EQ(slotName(0), "pad A");
    // The third device finds both slots taken and is left waiting.
    EXPECT_EQ(slotName(1), "pad B");
    EXPECT_TRUE(Hal_FrameLayer().focus);
    EXPECT_NE(Hal_PadSystem().keyboardState, nullptr);
}

TEST_F(HalPadDevicesTest, APlainJoystickIsReopenedAsAControllerOnceSdlMapsIt) {
    std::string name;
    const int device = attachFreshStick(name);
    Hal_Pad_OnDeviceAdded(device);
    ASSERT_TRUE(Hal_PadSystem().slots[0].ownsJoystick);
    const std::int32_t instance = Hal_PadSystem().slots[0].instanceId;

    // The same event for a device that is already held is the moment at which the pad system asks
    // SDL again whether it is a controller.
    Hal_Pad_OnDeviceAdded(device);
    EXPECT_EQ(Hal_PadSystem().slots[0].controller, nullptr) << "still unmapped: left alone";

    ASSERT_GE(cx::test::addControllerMapping(device, name, "a:b0,b:b1,leftx:a0,lefty:a1,"), 0)
        << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(device));
    Hal_Pad_OnDeviceAdded(device);
    expectReopenedAsController(instance);

    const Hal_PadSlot& slot = Hal_PadSystem().slots[0];
    // The slot is bound by reference, so slot.joystick below is read anew after the event. An
    // equal handle shows that the device was not closed and opened again.
    SDL_Joystick* reopened = slot.joystick;
    Hal_Pad_OnDeviceAdded(device);
    EXPECT_EQ(slot.joystick, reopened) << "a game controller is never reopened";
}

// SDL tells of a new mapping only for devices it already holds as controllers; a plain joystick whose verdict
// changed all the same is reopened as a controller in its slot.
TEST_F(HalPadDevicesTest, ARemappedDeviceIsReopenedWhenSdlChangedItsVerdict) {
    std::string name;
    const int device = attachFreshStick(name);
    Hal_Pad_OnDeviceAdded(device);
    const std::int32_t instance = Hal_PadSystem().slots[0].instanceId;
    Hal_Pad_OnDeviceRemapped(instance);
    ASSERT_TRUE(Hal_PadSystem().slots[0].ownsJoystick) << "still a plain joystick: only read again";

    ASSERT_GE(cx::test::addControllerMapping(device, name, "a:b0,b:b1,"), 0) << SDL_GetError();
    // A mapping exists by now, so a wrong match would reopen the device. The instance -1 is a case
    // of its own, as the state of an empty slot reports it too.
    Hal_Pad_OnDeviceRemapped(-1);
    Hal_Pad_OnDeviceRemapped(instance + 100);
    EXPECT_EQ(Hal_PadSystem().slots[0].controller, nullptr) << "instances no slot holds are ignored";
    Hal_Pad_OnDeviceRemapped(instance);
    expectReopenedAsController(instance);
}

TEST_F(HalPadDevicesTest, OpeningAndLosingADeviceAreLogged) {
    cx::test::TempDir folder;
    cx::test::StdoutCapture capture(folder.path() / "console.txt");
    Hal_Pad_OnDeviceAdded(attachController("pad A"));
    const int stick = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0, "stick");
    Hal_Pad_OnDeviceAdded(stick);
    // The instances are noted before the removal, which empties slot 0. SDL hands them out as it
    // goes, so the expected text cannot hold fixed numbers.
    const int instance0 = Hal_PadSystem().slots[0].instanceId;
    const int instance1 = Hal_PadSystem().slots[1].instanceId;
    // Detaching does not clear the slot by itself; the removal call below does what the handler of
    // SDL's event would do.
    SDL_JoystickDetachVirtual(0);
    Hal_Pad_OnDeviceRemoved(instance0);
    // The log counts slots from 1, so slot 0 appears as "Input slot 1".
    const std::string expected =
        "[Corvane] Input slot 1: GameController 'pad A' (instance " + std::to_string(instance0) +
        ")\n[Corvane] Input slot 2: Joystick/DInput 'stick' (instance " + std::to_string(instance1) +
        ")\n[Corvane] Input slot 1 disconnected (instance " + std::to_string(instance0) + ").\n";
    EXPECT_EQ(capture.text(), expected);
}

TEST_F(HalPadDevicesTest, InitialisationListsTheDevicesItFinds) {
    struct Case {
        bool plug;
        const char* expected;
    };
    const Case cases[] = {
        {false, "[Corvane] No SDL input controllers found.\n"},
        {true, "[Corvane] SDL input controller list:\n"
               "[Corvane]   0 GameController 'pad A'\n"
               "[Corvane]   1 Joystick/DInput 'stick'\n"
               "[Corvane] Input slot 1: GameController 'pad A' (instance %d)\n"
               "[Corvane] Input slot 2: Joystick/DInput 'stick' (instance %d)\n"},
    };
    for (const Case& c : cases) {
        if (c.plug) {
            attachController("pad A");
            attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0, "stick");
        }
        // The slots are closed before the state is replaced, because the assignment would drop the
        // handles without closing them.
        Hal_Pad_CloseSlot(0);
        Hal_Pad_CloseSlot(1);
        Hal_PadSystem() = Hal_PadSystemState{};
        cx::test::TempDir folder;
        cx::test::StdoutCapture capture(folder.path() / "console.txt");
        const bool started = Hal_Pad_InitSystem();
        const std::string text = capture.text();
        // Output is restored before the assertions so that their messages reach the real console.
        capture.restore();
        // The subsystems were started twice now; quitting once keeps them, and the virtual devices, alive.
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC);
        ASSERT_TRUE(started);
        char expected[512];
        // The text without devices has no placeholders, and snprintf ignores surplus arguments, so
        // one call serves both cases.
        std::snprintf(expected, sizeof expected, c.expected, Hal_PadSystem().slots[0].instanceId,
                      Hal_PadSystem().slots[1].instanceId);
        EXPECT_EQ(text, expected);
    }
}

// Select+Start held on a controller: port 1 turns analog once, and the game sees neither button.
TEST_F(HalPadDevicesTest, SelectAndStartOnAControllerTurnThePortAnalog) {
    Hal_Pad_OnDeviceAdded(attachController("pad A"));
    PADRAW pad{};
    Hal_PadSystem().slots[0].buffer = &pad;
    Hal_PadSystem().communication = true;
    SDL_JoystickSetVirtualButton(joystickOf(0), SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualButton(joystickOf(0), SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualButton(joystickOf(0), SDL_CONTROLLER_BUTTON_A, 1);
    cx::test::TempDir folder;
    cx::test::StdoutCapture capture(folder.path() / "console.txt");
    Hal_Pad_Update();
    // The buttons are still held in the second update. It must neither switch the mode back nor
    // log again, which is why one line is expected.
    Hal_Pad_Update();
    EXPECT_EQ(capture.text(), "[Corvane] Port 1 ANALOG: ON\n");
    EXPECT_EQ(pad.type, Hal_PadTypeAnalog);
    // A is held along with the two and must still arrive as Cross, so just Select and Start are
    // hidden and not the whole word.
    EXPECT_EQ(pad.buttonsLow | (pad.buttonsHigh << 8), pressedWord(cx::game::kPadCross));
}

TEST(HalPadBeforeInitialisation, UpdateAndHotPlugDoNothing) {
    Hal_PadSystem() = Hal_PadSystemState{};
    PADRAW pad{};
    pad.type = 0;
    Hal_PadSystem().slots[0].buffer = &pad;
    // Communication is on and a buffer is registered, so the missing initialisation alone has to
    // keep the update from writing.
    Hal_PadSystem().communication = true;
    Hal_Pad_Update();
    Hal_Pad_OnDeviceAdded(0);
    EXPECT_EQ(pad.type, 0);
    EXPECT_EQ(Hal_PadSystem().slots[0].joystick, nullptr);
    // The slot points to the local pad, so the state is cleared before that pad goes out of scope.
    Hal_PadSystem() = Hal_PadSystemState{};
}

} // namespace

// The mapping file beside the program wins over one in the current folder; with neither, none is loaded.
TEST(HalPadControllerDatabase, BesideTheProgramThenTheCurrentFolder) {
    struct Case {
        bool beside;
        bool current;
        const char* expected; // "beside", "current" or ""
    };
    const Case cases[] = {
        {false, false, ""}, {false, true, "current"}, {true, false, "beside"}, {true, true, "beside"}};
    const std::filesystem::path besidePath = cx::platform::executableDirectory() / "gamecontrollerdb.txt";
    // The loop below deletes and rewrites this path, so a file that was already there would be
    // lost; the test stops before touching it.
    ASSERT_FALSE(std::filesystem::exists(besidePath)) << "a stray mapping file beside the test program";
    const std::filesystem::path previous = std::filesystem::current_path();
    cx::test::TempDir folder;
    std::filesystem::current_path(folder.path());
    for (const Case& c : cases) {
        // Both places are emptied in every round, so no file from the case before can decide the
        // result. Removing a missing file does nothing.
        std::filesystem::remove(besidePath);
        std::filesystem::remove(folder / "gamecontrollerdb.txt");
        if (c.beside) {
            cx::test::writeFile(besidePath, std::string_view("# beside\n"));
        }
        if (c.current) {
            cx::test::writeFile(folder / "gamecontrollerdb.txt", std::string_view("# current\n"));
        }
        const std::filesystem::path found = Hal_Pad_ControllerDatabasePath();
        const std::string expected = c.expected;
        if (expected.empty()) {
            EXPECT_TRUE(found.empty()) << found;
        } else if (expected == "beside") {
            EXPECT_EQ(found, besidePath);
        } else {
            // A hit in the current folder comes back as a bare relative name, so it holds only as
            // long as the current folder does not change.
            EXPECT_EQ(found, std::filesystem::path("gamecontrollerdb.txt"));
        }
    }
    // The program's folder is shared with other tests, which would otherwise find this mapping
    // file, and the process must not stay in the temporary folder.
    std::filesystem::remove(besidePath);
    std::filesystem::current_path(previous);
}
