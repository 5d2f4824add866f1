/*
 * Checks how the pad layer turns held keys and device states into the button words, port types and
 * stick bytes that land in each port's buffer. Button words are active-low, so 0xFFFF means
 * nothing is pressed and a cleared bit is a held button. The fixture tests share the global pad
 * system and frame layer: they set up slots and key state there, call a read or write function,
 * then inspect the buffer, the slot or the captured console text. Port writes reach a buffer only
 * once communication is switched on, which those tests do by hand.
 */
#include "game/bindings/pad_buttons.h"
#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/log_capture.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/pad/virtual_pad_fixture.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using cx::test::StdoutCapture;
using cx::test::TempDir;

// Both the size of the key array and the count handed to the pad system, so the two agree unless a
// test shortens the count.
constexpr int kKeyCount = 512;

// A fresh pad system reading a key array the test owns, with the keyboard on port 1.
class HalPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pad system is global, so whatever an earlier test left in its slots, maps or flags
        // is dropped first.
        Hal_PadSystem() = Hal_PadSystemState{};
        Hal_PadSystem().keyboardState = keys_.data();
        Hal_PadSystem().keyboardKeyCount = kKeyCount;
        Hal_FrameLayer().keyboardPadPorts = Hal_KeyboardPadPorts::Port1;
    }
    void TearDown() override {
        // The pad system still points into keys_, which dies with the fixture object, so the reset
        // also drops that pointer.
        Hal_PadSystem() = Hal_PadSystemState{};
        Hal_FrameLayer().keyboardPadPorts = Hal_KeyboardPadPorts::Port1;
    }

    // No range check here: scancode must lie in 0 to 511.
    void press(int scancode) { keys_[static_cast<std::size_t>(scancode)] = 1; }

    // Joins the bytes by hand instead of calling Hal_PadButtonWord, so the buffer checks don't
    // depend on that function. Low 0xFF and high 0x3F give 0x3FFF.
    static std::uint16_t buttonsOf(const PADRAW& pad) {
        return static_cast<std::uint16_t>(pad.buttonsLow | (pad.buttonsHigh << 8));
    }

    // Zeroed for each test, because GoogleTest builds a new fixture object every time.
    std::array<std::uint8_t, kKeyCount> keys_{};
};

using cx::test::pressedWord;

TEST(PadRecord, ButtonWordIsLowByteThenHighByte) {
    PADRAW pad;
    pad.buttonsLow = 0xF7;  // Start down
    pad.buttonsHigh = 0xBF; // Cross down
    EXPECT_EQ(Hal_PadButtonWord(pad), 0xBFF7);
    EXPECT_EQ(Hal_PadButtonWord(PADRAW{}), 0xFFFF) << "a fresh record has nothing pressed";
}

// Compares the whole word rather than one bit, so a key that also pressed a second button would
// fail.
TEST_F(HalPadTest, EveryDefaultKeyPressesItsOwnButtonAndOnlyThat) {
    struct Case {
        int scancode;
        std::uint16_t bit;
    };
    using namespace cx::game;
    const Case cases[] = {
        {27, kPadSquare}, {25, kPadCircle}, {29, kPadTriangle}, {6, kPadCross},
        {225, kPadL1},    {224, kPadL2},    {47, kPadL3},       {229, kPadR1},
        {228, kPadR2},    {48, kPadR3},     {40, kPadStart},    {44, kPadSelect},
        {80, kPadLeft},   {79, kPadRight},  {82, kPadUp},       {81, kPadDown},
    };
    for (const Case& c : cases) {
        // Without this, keys from earlier cases would stay held and add their bits to the word.
        keys_.fill(0);
        press(c.scancode);
        EXPECT_EQ(Hal_Pad_ReadKeyboardPad(), pressedWord(c.bit)) << "scancode " << c.scancode;
    }
    keys_.fill(0);
    EXPECT_EQ(Hal_Pad_ReadKeyboardPad(), 0xFFFF);
    press(6);
    press(82);
    press(44);
    EXPECT_EQ(Hal_Pad_ReadKeyboardPad(), pressedWord(kPadCross | kPadUp | kPadSelect));
}

TEST_F(HalPadTest, KeyboardWordIsIdleWithoutKeyStateAndIgnoresKeysOutsideTheArray) {
    // Every key is held, so an idle result can only come from the scancode or count being
    // rejected, not from a key that is up.
    keys_.fill(1);
    struct Case {
        const char* what;
        std::int32_t scancode;
        int keyCount;
    };
    const Case cases[] = {
        {"scancode 0 is never pressed", 0, kKeyCount},
        {"negative scancode", -5, kKeyCount},
        {"scancode at the key count", kKeyCount, kKeyCount},
        {"scancode far beyond the array", 0x7FFFFFFF, kKeyCount},
        {"key array shorter than the scancode", 27, 27},
    };
    for (const Case& c : cases) {
        // Scancode 0 counts as unpressed even though keys_[0] is 1, which silences the other
        // buttons and leaves entry 0 alone under test.
        Hal_PadSystem().keyboardMap.fill(0);
        Hal_PadSystem().keyboardMap[0] = c.scancode; // Square
        Hal_PadSystem().keyboardKeyCount = c.keyCount;
        EXPECT_EQ(Hal_Pad_ReadKeyboardPad(), 0xFFFF) << c.what;
    }
    // With 28 keys the valid indices are 0 to 27, so scancode 27 now reads as pressed, where a
    // count of 27 rejected it.
    Hal_PadSystem().keyboardKeyCount = 28;
    Hal_PadSystem().keyboardMap[0] = 27;
    EXPECT_EQ(Hal_Pad_ReadKeyboardPad(), pressedWord(cx::game::kPadSquare)) << "last key inside the array";

    // Map and count still describe a pressed Square, so the null key state alone makes the word
    // idle.
    Hal_PadSystem().keyboardState = nullptr;
    EXPECT_EQ(Hal_Pad_ReadKeyboardPad(), 0xFFFF);
}

TEST_F(HalPadTest, DefaultMapsComeBackAfterRebinding) {
    Hal_PadSystem().keyboardMap.fill(4);
    Hal_PadSystem().controllerMap.fill(-1);
    Hal_Pad_SetDefaultMaps();
    EXPECT_EQ(Hal_PadSystem().keyboardMap, Hal_PadDefaultKeyboardMap);
    EXPECT_EQ(Hal_PadSystem().controllerMap, Hal_PadDefaultControllerMap);
    // The comparisons above would follow an edited default table; these literals pin two of its
    // entries.
    EXPECT_EQ(Hal_PadDefaultControllerMap[static_cast<std::size_t>(Hal_PadControl::R2)], 0x4005);
    EXPECT_EQ(Hal_PadDefaultControllerMap[static_cast<std::size_t>(Hal_PadControl::RightY)], 0x4003);
}

TEST_F(HalPadTest, ReadPort1GivesIdleBeforeInitialisationAndSlotZeroAfter) {
    EXPECT_FALSE(Hal_Pad_ReadPort1(nullptr));

    Hal_PadState live;
    live.connected = 1;
    live.buttons = 0x0FF0;
    live.leftX = 3;
    live.family = Hal_PadFamily::PlayStation;
    live.instanceId = 7;
    Hal_PadSystem().slots[0].state = live;

    // Starts out equal to the live state, so the idle values below must really have been written
    // by the call.
    Hal_PadState out = live;
    ASSERT_TRUE(Hal_Pad_ReadPort1(&out));
    EXPECT_EQ(out, Hal_PadState{});
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.instanceId, -1);

    Hal_PadSystem().initialised = true;
    ASSERT_TRUE(Hal_Pad_ReadPort1(&out));
    EXPECT_EQ(out, live);
}

// Device and keyboard both report every button down (0x0000), yet the buffer must keep its idle
// word and its type.
TEST_F(HalPadTest, NothingIsWrittenWhilePadCommunicationIsOff) {
    PADRAW pad{};
    pad.type = Hal_PadTypeAnalog;
    Hal_PadSystem().slots[0].buffer = &pad;
    Hal_PadSystem().slots[0].state.buttons = 0x0000;
    Hal_Pad_WritePorts(0x0000);
    EXPECT_EQ(buttonsOf(pad), 0xFFFF);
    EXPECT_EQ(pad.type, Hal_PadTypeAnalog);
}

// One write of both ports with no device in either slot, per keyboard set-up.
TEST_F(HalPadTest, PortTypesFollowTheKeyboardAndTheDevices) {
    struct Case {
        const char* what;
        Hal_KeyboardPadPorts ports;
        std::uint8_t connected0;
        std::uint8_t connected1;
        std::uint8_t type0;
        std::uint8_t type1;
        std::uint16_t keyboardWord;
        std::uint8_t expectType0;
        std::uint8_t expectType1;
        const char* expectLog;
    };
    // Passed straight to the write call, so this test doesn't go through keys_.
    const std::uint16_t cross = pressedWord(cx::game::kPadCross);
    // Only the row where a key reaches a port typed 0xFF expects a console line. A device making
    // the same change from 0xFF to 0x41 is silent, and so is a key turning 0x73 into 0x41.
    const Case cases[] = {
        {"keyboard idle on port 1: port 2 has no pad", Hal_KeyboardPadPorts::Port1, 0, 0, 0x41, 0x41, 0xFFFF,
         0x41, 0xFF, ""},
        {"keyboard on both ports keeps port 2's type", Hal_KeyboardPadPorts::Both, 0, 0, 0x41, 0x41, 0xFFFF,
         0x41, 0x41, ""},
        {"a device in slot 1 makes port 2 digital", Hal_KeyboardPadPorts::Port1, 0, 1, 0x41, 0xFF, 0xFFFF,
         0x41, 0x41, ""},
        {"a device keeps an analog port analog", Hal_KeyboardPadPorts::Port1, 1, 1, 0x73, 0x73, 0xFFFF, 0x73,
         0x73, ""},
        {"a key on an analog port 1 makes it digital silently", Hal_KeyboardPadPorts::Port1, 1, 0, 0x73, 0x41,
         cross, 0x41, 0xFF, ""},
        {"a key on port 2 without a pad makes it digital with a line", Hal_KeyboardPadPorts::Port2, 0, 0,
         0x41, 0xFF, cross, 0x41, 0x41, "[Corvane] Port 2 ANALOG: OFF\n"},
        {"keys on both ports", Hal_KeyboardPadPorts::Both, 0, 0, 0x73, 0x41, cross, 0x41, 0x41, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<PADRAW, 2> pads{};
        pads[0].type = c.type0;
        pads[1].type = c.type1;
        // A marker value: it survives on a port the keyboard doesn't drive and becomes 0 on one it
        // does.
        pads[0].status = pads[1].status = 5;
        Hal_PadSystemState& system = Hal_PadSystem();
        system.communication = true;
        for (std::size_t s = 0; s < 2; ++s) {
            system.slots[s] = Hal_PadSlot{};
            system.slots[s].buffer = &pads[s];
        }
        system.slots[0].state.connected = c.connected0;
        system.slots[1].state.connected = c.connected1;
        Hal_FrameLayer().keyboardPadPorts = c.ports;

        // Declared before the capture so that it is destroyed after it, as the captured file lives
        // in this folder.
        TempDir folder;
        StdoutCapture capture(folder.path() / "console.txt");
        Hal_Pad_WritePorts(c.keyboardWord);
        EXPECT_EQ(capture.text(), c.expectLog);
        capture.restore();

        EXPECT_EQ(pads[0].type, c.expectType0);
        EXPECT_EQ(pads[1].type, c.expectType1);
        const auto ports = static_cast<unsigned>(c.ports);
        for (std::size_t s = 0; s < 2; ++s) {
            // Bit 0 of the setting selects port 1 and bit 1 port 2; a selected port still counts
            // as undriven while no key is down.
            const bool driven = (ports & (1u << s)) != 0 && c.keyboardWord != 0xFFFF;
            EXPECT_EQ(buttonsOf(pads[s]), driven ? c.keyboardWord : 0xFFFF) << "port " << s + 1;
            EXPECT_EQ(pads[s].status, driven ? 0 : 5) << "port " << s + 1;
        }
    }
}

TEST_F(HalPadTest, KeyboardAndDeviceButtonsAndSticksMergeIntoTheBuffer) {
    PADRAW pad{};
    Hal_PadSlot& slot = Hal_PadSystem().slots[0];
    slot.buffer = &pad;
    slot.state.connected = 1;
    slot.state.buttons = pressedWord(cx::game::kPadSquare);
    // Four different values, so swapped axes would show up.
    slot.state.rightX = 1;
    slot.state.rightY = 2;
    slot.state.leftX = 254;
    slot.state.leftY = 255;
    Hal_PadSystem().communication = true;
    press(6); // C: Cross
    Hal_Pad_WritePorts(Hal_Pad_ReadKeyboardPad());
    // Merging active-low words is an AND: Square 0x7FFF and Cross 0xBFFF give 0x3FFF, both held.
    EXPECT_EQ(buttonsOf(pad), pressedWord(cx::game::kPadSquare | cx::game::kPadCross));
    EXPECT_EQ(pad.buttonsLow, 0xFF);
    EXPECT_EQ(pad.buttonsHigh, 0x3F);
    EXPECT_EQ(pad.rightX, 1);
    EXPECT_EQ(pad.rightY, 2);
    EXPECT_EQ(pad.leftX, 254);
    EXPECT_EQ(pad.leftY, 255);
}

// Select+Start on the device, reading after reading: which buttons the game sees, the port's type and the
// console line.
TEST_F(HalPadTest, SelectAndStartToggleAnalogOnceAndStayHiddenUntilBothAreUp) {
    using namespace cx::game;
    struct Step {
        std::uint16_t held;
        std::uint16_t expectSeen;
        std::uint8_t expectType;
        const char* expectLog;
    };
    // The second step toggles and hides the pair while Cross stays visible. Releasing Select and
    // pressing it again doesn't toggle, because Start never went up; only the step with both up
    // rearms it, after which Start is seen again and the next pair toggles back.
    const Step steps[] = {
        {kPadSelect, kPadSelect, 0x41, ""},
        {kPadSelect | kPadStart | kPadCross, kPadCross, 0x73, "[Corvane] Port 1 ANALOG: ON\n"},
        {kPadSelect | kPadStart, 0, 0x73, ""},
        {kPadStart, 0, 0x73, ""},
        {kPadSelect | kPadStart, 0, 0x73, ""},
        {0, 0, 0x73, ""},
        {kPadStart, kPadStart, 0x73, ""},
        {kPadSelect | kPadStart, 0, 0x41, "[Corvane] Port 1 ANALOG: OFF\n"},
        {0, 0, 0x41, ""},
    };
    PADRAW pad{};
    Hal_PadSlot& slot = Hal_PadSystem().slots[0];
    slot.buffer = &pad;
    Hal_PadSystem().communication = true;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        slot.state.connected = 1;
        // Set afresh for each reading, since the write call also hides the pair in the slot's own
        // state.
        slot.state.buttons = pressedWord(step.held);
        TempDir folder;
        StdoutCapture capture(folder.path() / "console.txt");
        Hal_Pad_WritePorts(0xFFFF);
        EXPECT_EQ(capture.text(), step.expectLog);
        capture.restore();
        EXPECT_EQ(buttonsOf(pad), pressedWord(step.expectSeen));
        EXPECT_EQ(slot.state.buttons, pressedWord(step.expectSeen)) << "the slot's state agrees";
        EXPECT_EQ(pad.type, step.expectType);
    }
}

// Slot 1 has no buffer after the reset, so hiding and latching must work on the slot state alone.
TEST_F(HalPadTest, ToggleWithoutABufferStillHidesTheButtons) {
    using namespace cx::game;
    Hal_PadSlot& slot = Hal_PadSystem().slots[1];
    Hal_PadSystem().communication = true;
    slot.state.buttons = pressedWord(kPadSelect | kPadStart);
    Hal_Pad_WritePorts(0xFFFF);
    EXPECT_EQ(slot.state.buttons, 0xFFFF);
    EXPECT_TRUE(slot.analogToggleLatch);
}

} // namespace
