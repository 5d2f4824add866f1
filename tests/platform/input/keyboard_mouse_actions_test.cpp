/*
 * Checks how bound codes are read from a keyboard and mouse snapshot. readKeyboardMouseActions
 * gives each action a pressed flag and a wheel amount, and normaliseActionInput turns these into
 * an InputSample, where weapon menu actions bound to the wheel become signed steps. The cases sit
 * mostly at the edges: ends of code ranges, short key arrays and the 32-bit limits.
 */
#include "platform/input/keyboard_mouse_actions.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace cx::platform {
namespace {

constexpr std::uint16_t kMouse = game::kMouseInputBase;
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Owns the key array that a snapshot points into. The Frame must outlive its snapshots, and
// resizing keys after taking one can leave the pointer dangling.
struct Frame {
    std::vector<std::uint8_t> keys = std::vector<std::uint8_t>(512, 0);
    KeyboardMouseSnapshot snapshot() {
        KeyboardMouseSnapshot s;
        s.keyStates = keys.data();
        s.keyCount = static_cast<int>(keys.size());
        return s;
    }
};

// One action bound to a code, read against one frame.
KeyboardMouseActionState readOne(std::uint16_t code, const KeyboardMouseSnapshot& snapshot) {
    // The other actions keep code 0, which reads as not pressed, so the result depends on the one
    // code alone.
    game::KeyboardMouseBindings bindings{};
    bindings.codes[kActionFire] = code;
    return readKeyboardMouseActions(bindings.codes, snapshot);
}

TEST(ReadKeyboardMouseActions, WhichCodesReadTheKeyArray) {
    Frame frame;
    // With all 512 entries set, a false result means that the code itself is refused. The ranges
    // are probed on both sides of their ends: 3 and 4, 115 and 116, 223 and 224, 231 and 232.
    frame.keys.assign(512, 1);
    const KeyboardMouseSnapshot all = frame.snapshot();
    const struct {
        std::uint16_t code;
        bool pressed;
    } cases[] = {
        {0, false},  {3, false},   {4, true},    {101, true},   {102, false},  {103, true},
        {115, true}, {116, false}, {223, false}, {224, true},   {228, true},   {229, true},
        {231, true}, {232, false}, {511, false}, {4095, false}, {4103, false}, {0xFFFF, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readOne(c.code, all).pressed[kActionFire], c.pressed ? 1 : 0) << c.code;
    }
}

TEST(ReadKeyboardMouseActions, RightModifiersAreTheirOwnKeysAndShortArraysAreBounded) {
    Frame frame;
    frame.keys[229] = 1; // right Shift only
    EXPECT_EQ(readOne(229, frame.snapshot()).pressed[kActionFire], 1);
    EXPECT_EQ(readOne(225, frame.snapshot()).pressed[kActionFire], 0);
    KeyboardMouseSnapshot shortArray = frame.snapshot();
    // A count of 229 makes 228 the last valid index, so entry 229 must be left out although it
    // still holds 1.
    shortArray.keyCount = 229;
    EXPECT_EQ(readOne(229, shortArray).pressed[kActionFire], 0);
    KeyboardMouseSnapshot none;
    EXPECT_EQ(readOne(4, none).pressed[kActionFire], 0);
}

TEST(ReadKeyboardMouseActions, MouseButtonsAndWheel) {
    KeyboardMouseSnapshot s;
    s.mouseButtons = {false, true, false, false, true};
    // Code kMouse + 5 reacts to a positive wheel and kMouse + 6 to a negative one, with the amount
    // given as a positive count: -2 gives 2. Negating kInt32Min doesn't fit in 32 bits, so its
    // amount is kInt32Max, the same as for kInt32Min + 1.
    const struct {
        std::uint16_t code;
        std::int32_t wheel;
        bool pressed;
        std::int32_t amount;
    } cases[] = {
        {kMouse, 0, false, 0},
        {kMouse + 1, 0, true, 0},
        {kMouse + 4, 0, true, 0},
        {kMouse + 5, 2, true, 2},
        {kMouse + 5, -2, false, 0},
        {kMouse + 6, -2, true, 2},
        {kMouse + 6, 2, false, 0},
        {kMouse + 5, 0, false, 0},
        {kMouse + 6, 0, false, 0},
        {kMouse + 5, kInt32Max, true, kInt32Max},
        {kMouse + 6, kInt32Min, true, kInt32Max},
        {kMouse + 6, kInt32Min + 1, true, kInt32Max},
        {kMouse + 7, 5, false, 0},
    };
    for (const auto& c : cases) {
        s.wheel = c.wheel;
        const KeyboardMouseActionState state = readOne(c.code, s);
        EXPECT_EQ(state.pressed[kActionFire], c.pressed ? 1 : 0) << c.code << " " << c.wheel;
        EXPECT_EQ(state.wheel[kActionFire], c.amount) << c.code << " " << c.wheel;
    }
}

TEST(NormaliseActionInput, FlagsSkipPauseAndWheelBindingsCountAsSteps) {
    KeyboardMouseActionState state;
    for (std::size_t i = 0; i < state.pressed.size(); ++i) {
        state.pressed[i] = 1;
    }
    // An action moved by the wheel gives up its flag and counts as steps instead. With both,
    // InputMapper::update would add the press to the 2 steps.
    state.wheel[kActionWeaponMenuNext] = 2;
    const InputSample sample = normaliseActionInput(state);
    for (std::size_t i = 0; i < kSampleActionCount; ++i) {
        EXPECT_EQ(sample.actions[i], i == kActionWeaponMenuNext ? 0 : 1) << i;
    }
    EXPECT_EQ(sample.wheelSteps, 2);
    EXPECT_EQ(sample.mouseDeltaX, 0.0);
    EXPECT_EQ(sample.mouseDeltaY, 0.0);

    KeyboardMouseActionState quick;
    quick.pressed[kActionPauseMenu] = 1;
    // The sample has no place for the Pause Menu, so quick weapons are found from
    // kSampleQuickWeapon1 there and not from the action's own number.
    quick.pressed[kActionQuickWeapon1 + 9] = 1;
    const InputSample q = normaliseActionInput(quick);
    EXPECT_EQ(q.actions[kSampleQuickWeapon1 + 9], 1);
    EXPECT_EQ(q.actions[kSampleQuickWeapon1], 0); // the Pause Menu has no flag
}

TEST(NormaliseActionInput, WheelStepsSaturate) {
    // Steps are next minus previous, held at the 32-bit limits: kInt32Max - (-5) stays kInt32Max,
    // while 0 - kInt32Max still fits.
    const struct {
        std::int32_t next;
        std::int32_t previous;
        std::int32_t steps;
    } cases[] = {
        {3, 1, 2},
        {0, 4, -4},
        {kInt32Max, 0, kInt32Max},
        {kInt32Max, kInt32Max, 0},
        {0, kInt32Max, -kInt32Max},
        {kInt32Max, -5, kInt32Max},
        {kInt32Min, 1, kInt32Min},
    };
    for (const auto& c : cases) {
        KeyboardMouseActionState state;
        state.wheel[kActionWeaponMenuNext] = c.next;
        state.wheel[kActionWeaponMenuPrevious] = c.previous;
        EXPECT_EQ(normaliseActionInput(state).wheelSteps, c.steps) << c.next << " " << c.previous;
    }
}

TEST(NormaliseActionInput, WheelExtremesThroughTheBindings) {
    game::KeyboardMouseBindings bindings{};
    bindings.codes[kActionWeaponMenuNext] = kMouse + 5;
    bindings.codes[kActionWeaponMenuPrevious] = kMouse + 6;
    KeyboardMouseSnapshot s;
    // The lowest wheel value ends at -kInt32Max, one above kInt32Min, because its amount was
    // already limited to kInt32Max before being subtracted from 0.
    for (const auto& [wheel, steps] :
         {std::pair{kInt32Min, -kInt32Max}, std::pair{kInt32Max, kInt32Max}, std::pair{-1, -1}}) {
        s.wheel = wheel;
        EXPECT_EQ(normaliseActionInput(readKeyboardMouseActions(bindings.codes, s)).wheelSteps, steps)
            << wheel;
    }
}

} // namespace
} // namespace cx::platform
