/*
 * Checks how keyboard, mouse and controller input becomes per-frame game actions. makeInputMapper
 * cleans the settings, InputMapper::update merges one sample into axes, look values and button
 * edges, and scaleLookAndMove converts those for the game. On the move and turn axes the keyboard
 * wins over the stick unless its keys cancel out. The mapper remembers the buttons of the last
 * frame, so the order of update calls matters and the table tests build a new mapper for each row.
 */
#include "platform/input/input_mapper.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace cx::platform {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

// The six numbers differ, so a factor applied to the wrong axis changes a result. Expected values
// in the tests below are computed from them and must change along with them.
InputMapper plainMapper() {
    return makeInputMapper({0.25, 0.1, 2.0, 3.0, 4.0, 5.0, false});
}

// The result lies between 0 and 0.95. Infinity gives 0 and not the upper bound, so finiteness has
// to be tested before clamping. A bound below 1 also keeps the divisor 1 - zone in
// applyRadialDeadzone above 0.
TEST(ClampDeadzone, Cases) {
    const std::pair<double, double> cases[] = {
        {0.25, 0.25}, {1.5, 0.95}, {-0.1, 0.0}, {0.95, 0.95}, {kNaN, 0.0}, {kInf, 0.0}, {-kInf, 0.0},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(clampDeadzone(in), out) << in;
    }
}

// What lies beyond the dead zone is stretched back to the full range with its sign kept: (|value|
// - zone) / (1 - zone), limited to 1. A value exactly on the edge gives 0, so the output doesn't
// jump there. 3.0 gives 1.0 and not 2.75 / 0.75.
TEST(ApplyRadialDeadzone, Cases) {
    const struct {
        double value;
        double zone;
        double result;
    } cases[] = {
        {0.25, 0.25, 0.0}, {-0.25, 0.25, 0.0}, {0.95, 0.25, 0.7 / 0.75}, {-0.95, 0.25, -0.7 / 0.75},
        {1.0, 0.25, 1.0},  {3.0, 0.25, 1.0},   {-3.0, 0.25, -1.0},       {0.5, 0.0, 0.5},
        {kNaN, 0.0, 0.0},  {kInf, 0.0, 0.0},   {-kInf, 0.25, 0.0},       {0.5, kNaN, 0.5},
        {0.5, kInf, 0.5}, // an infinite dead zone counts as 0
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(applyRadialDeadzone(c.value, c.zone), c.result, 1e-12) << c.value << " " << c.zone;
    }
    EXPECT_NEAR(applyRadialDeadzone(0.95, 0.25), 0.9333333333, 1e-9);
}

// Dead zones are clamped to 0 to 0.95. A sensitivity or stick factor that is negative or not
// finite becomes 0, so a bad setting switches the axis off instead of reversing it.
TEST(MakeInputMapper, SanitisesEveryValue) {
    const InputMapper m = makeInputMapper({1.5, kNaN, kNaN, -2.0, kInf, 0.5, true});
    EXPECT_EQ(m.moveDeadzone, 0.95);
    EXPECT_EQ(m.lookDeadzone, 0.0);
    EXPECT_EQ(m.mouseSensitivityX, 0.0);
    EXPECT_EQ(m.mouseSensitivityY, 0.0);
    EXPECT_EQ(m.stickLookFactorX, 0.0);
    EXPECT_EQ(m.stickLookFactorY, 0.5);
    EXPECT_TRUE(m.invertLook);
    const InputMapper n = makeInputMapper({-kInf, 0.3, 1.0, 2.0, -0.0, 1.0, false});
    EXPECT_EQ(n.moveDeadzone, 0.0);
    EXPECT_EQ(n.lookDeadzone, 0.3);
    EXPECT_EQ(n.stickLookFactorX, 0.0);
}

TEST(MergeActionButtons, SharedButtonsOrBothSourcesTheRestOnlyTheKeyboard) {
    // Each shared button from the keyboard alone and from the controller alone.
    const std::pair<std::size_t, std::size_t> shared[] = {
        {kActionRun, kPadActionRun},
        {kActionRoll, kPadActionRoll},
        {kActionReload, kPadActionReload},
        {kActionAim, kPadActionAim},
        {kActionFire, kPadActionFire},
        {kActionCrouch, kPadActionCrouch},
        {kActionInteract, kPadActionInteract},
        {kActionTargetLock, kPadActionTargetLock},
        {kActionQuickTurn, kPadActionQuickTurn},
        {kActionQuickWeaponSwitch, kPadActionQuickWeaponSwitch},
        {kActionPreviousWeapon, kPadActionPreviousWeapon},
        {kActionNextWeapon, kPadActionNextWeapon},
    };
    // The row number doubles as the index into the merged array, so the rows must stay in the
    // order of the merged buttons. Comparing whole arrays also catches a flag that leaks into
    // another button.
    for (std::size_t i = 0; i < std::size(shared); ++i) {
        InputSample keyboard;
        keyboard.actions[shared[i].first] = 1;
        InputSample pad;
        pad.controllerActions[shared[i].second] = 1;
        MergedButtons expected{};
        expected[i] = 1;
        EXPECT_EQ(mergeActionButtons(keyboard), expected) << i;
        EXPECT_EQ(mergeActionButtons(pad), expected) << i;
    }
    InputSample strafeOnly; // the controller's strafe flags are axes, not buttons
    strafeOnly.controllerActions[kPadActionStrafeLeft] = 1;
    strafeOnly.controllerActions[kPadActionStrafeRight] = 1;
    EXPECT_EQ(mergeActionButtons(strafeOnly), MergedButtons{});
    InputSample menus;
    menus.actions[kActionWeaponMenuNext] = 1;
    menus.actions[kSampleQuickWeapon1 + 4] = 1;
    MergedButtons expected{};
    expected[kButtonWeaponMenuNext] = 1;
    expected[kButtonQuickWeapon1 + 4] = 1;
    EXPECT_EQ(mergeActionButtons(menus), expected);
}

TEST(InputMapperUpdate, AxesFromKeysOrStick) {
    const struct {
        const char* name;
        std::array<std::size_t, 2> keys; // actions held (kSampleActionCount for none)
        double stickForward, stickTurn;
        double forward, turn, digitalTurn, strafe, digitalStrafe;
    } cases[] = {
        {"forward alone", {kActionMoveForward, kSampleActionCount}, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0},
        {"backward alone", {kActionMoveBackward, kSampleActionCount}, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0},
        {"both: the stick",
         {kActionMoveForward, kActionMoveBackward},
         -0.95,
         0.0,
         -0.7 / 0.75,
         0.0,
         0.0,
         0.0,
         0.0},
        {"stick in the dead zone",
         {kSampleActionCount, kSampleActionCount},
         0.25,
         -0.25,
         0.0,
         0.0,
         0.0,
         0.0,
         0.0},
        {"turn right", {kActionTurnRight, kSampleActionCount}, 0.0, -1.0, 0.0, 1.0, 1.0, 0.0, 0.0},
        {"turn both: the stick", {kActionTurnLeft, kActionTurnRight}, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0},
        {"strafe left", {kActionStrafeLeft, kSampleActionCount}, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0, -1.0},
        {"NaN stick", {kSampleActionCount, kSampleActionCount}, kNaN, kInf, 0.0, 0.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        InputSample s;
        for (const std::size_t key : c.keys) {
            // kSampleActionCount marks an unused place in the row and must not be used as an
            // index.
            if (key < kSampleActionCount) {
                s.actions[key] = 1;
            }
        }
        s.stickForward = c.stickForward;
        s.stickTurn = c.stickTurn;
        InputMapper m = plainMapper();
        const InputActionState out = m.update(s);
        EXPECT_NEAR(out.forward, c.forward, 1e-12) << c.name;
        EXPECT_EQ(out.turn, c.turn) << c.name;
        EXPECT_EQ(out.digitalTurn, c.digitalTurn) << c.name;
        EXPECT_EQ(out.strafe, c.strafe) << c.name;
        EXPECT_EQ(out.digitalStrafe, c.digitalStrafe) << c.name;
    }
}

// The keyboard's strafe is right minus left, and the controller's pair counts only when that is 0.
// The flags pile up in one sample: pad right gives 1, keyboard left -1, both keys 1 again from the
// pad, both pad flags 0.
TEST(InputMapperUpdate, ControllerStrafeOnlyWhenTheKeyboardGivesNone) {
    InputMapper m = plainMapper();
    InputSample s;
    s.controllerActions[kPadActionStrafeRight] = 1;
    EXPECT_EQ(m.update(s).strafe, 1.0);
    EXPECT_EQ(m.update(s).digitalStrafe, 0.0);
    s.actions[kActionStrafeLeft] = 1;
    EXPECT_EQ(m.update(s).strafe, -1.0);
    s.actions[kActionStrafeRight] = 1; // keyboard both: 0, so the controller decides
    EXPECT_EQ(m.update(s).strafe, 1.0);
    s.controllerActions[kPadActionStrafeLeft] = 1;
    EXPECT_EQ(m.update(s).strafe, 0.0);
}

TEST(InputMapperUpdate, LookSensitivitiesAndInversion) {
    InputSample s;
    s.mouseDeltaX = 10;
    s.mouseDeltaY = 4; // downwards
    s.stickLookX = 1.0;
    s.stickLookY = -0.55; // beyond the 0.1 dead zone: -0.5
    for (const bool invert : {false, true}) {
        InputMapper m = makeInputMapper({0.25, 0.1, 2.0, 3.0, 4.0, 5.0, invert});
        const InputActionState out = m.update(s);
        const double sign = invert ? -1.0 : 1.0;
        EXPECT_EQ(out.mouseLookX, 20.0);
        EXPECT_EQ(out.mouseLookY, -12.0 * sign);
        EXPECT_EQ(out.stickLookX, 4.0);
        EXPECT_NEAR(out.stickLookY, -2.5 * sign, 1e-12);
        EXPECT_EQ(out.lookX, 24.0);
        EXPECT_NEAR(out.lookY, -14.5 * sign, 1e-12);
    }
    for (const double outside : {kNaN, kInf, -kInf}) {
        InputSample bad;
        bad.mouseDeltaX = outside;
        bad.mouseDeltaY = outside;
        bad.stickLookX = outside;
        bad.stickLookY = outside;
        InputMapper m = plainMapper();
        const InputActionState out = m.update(bad);
        EXPECT_EQ(out.lookX, 0.0);
        EXPECT_EQ(out.lookY, 0.0);
    }
}

// Each triple reads as held now, newly pressed, newly released. An edge is the difference from the
// sample before, so it shows for a single update. A new mapper starts with nothing held, which
// makes a button already down in the first sample count as a press.
TEST(InputMapperUpdate, EdgesAcrossFrames) {
    InputMapper m = plainMapper();
    InputSample held;
    held.actions[kActionFire] = 1;
    InputSample none;
    EXPECT_EQ(m.update(held).buttons[kButtonFire], (ButtonEdges{1, 1, 0}));
    EXPECT_EQ(m.update(held).buttons[kButtonFire], (ButtonEdges{1, 0, 0}));
    EXPECT_EQ(m.update(none).buttons[kButtonFire], (ButtonEdges{0, 0, 1}));
    EXPECT_EQ(m.update(none).buttons[kButtonFire], (ButtonEdges{0, 0, 0}));

    InputMapper baseline = plainMapper();
    InputSample padFire;
    padFire.controllerActions[kPadActionFire] = 1;
    // The sample is recorded as the previous frame, so a button that is already held isn't taken
    // for a new press. Letting go of it still gives a release.
    baseline.resetBaseline(padFire);
    EXPECT_EQ(baseline.update(padFire).buttons[kButtonFire], (ButtonEdges{1, 0, 0}));
    EXPECT_EQ(baseline.update(none).buttons[kButtonFire], (ButtonEdges{0, 0, 1}));
    EXPECT_EQ(baseline.update(padFire).buttons[kButtonFire], (ButtonEdges{1, 1, 0}));
}

// The code is 256 plus the lowest index with a press edge: 2 and 4 go down together and give 258.
// Later 9 gives 265, because the lower two are merely held. The press that wasn't chosen still has
// its edge in quickWeapons[4], and without a new press the code is 0.
TEST(InputMapperUpdate, QuickWeaponCodeIsTheFirstNewPress) {
    InputMapper m = plainMapper();
    InputSample s;
    s.actions[kSampleQuickWeapon1 + 2] = 1;
    s.actions[kSampleQuickWeapon1 + 4] = 1;
    const InputActionState first = m.update(s);
    EXPECT_EQ(first.quickWeaponCode, 258);
    EXPECT_EQ(first.quickWeapons[4], (ButtonEdges{1, 1, 0}));
    s.actions[kSampleQuickWeapon1 + 9] = 1; // 3 and 5 still held, 10 new
    EXPECT_EQ(m.update(s).quickWeaponCode, 265);
    EXPECT_EQ(m.update(s).quickWeaponCode, 0);
}

// Steps are the wheel plus 1 for next and minus 1 for previous: -3 with next gives -2. At the
// 32-bit limits the sum stays put, so kMax32 + 1 is kMax32. Adding in plain std::int32_t would be
// undefined behaviour there.
TEST(InputMapperUpdate, WeaponMenuSteps) {
    const struct {
        std::int32_t wheel;
        bool previous, next;
        std::int32_t steps;
    } cases[] = {
        {2, false, false, 2},          {0, false, true, 1},
        {0, true, false, -1},          {0, true, true, 0},
        {-3, false, true, -2},         {kMax32, false, true, kMax32},
        {kMin32, true, false, kMin32}, {kMin32, false, true, kMin32 + 1},
    };
    for (const auto& c : cases) {
        InputMapper m = plainMapper();
        InputSample s;
        s.wheelSteps = c.wheel;
        s.actions[kActionWeaponMenuPrevious] = c.previous;
        s.actions[kActionWeaponMenuNext] = c.next;
        EXPECT_EQ(m.update(s).weaponMenuSteps, c.steps) << c.wheel << c.previous << c.next;
    }
}

// Follows a wheel turn through all stages. The bound code reads as pressed with an amount of 2,
// normaliseActionInput moves that into wheelSteps and clears the flag, and update reports 2. A
// flag left set would add a third step and, one frame later, a release.
TEST(InputMapperUpdate, WheelBoundToWeaponMenuNextStepsWithoutAnEdge) {
    game::KeyboardMouseBindings bindings{};
    bindings.codes[kActionWeaponMenuNext] = game::kMouseInputBase + 5;
    KeyboardMouseSnapshot snapshot;
    snapshot.wheel = 2;
    const InputSample s = normaliseActionInput(readKeyboardMouseActions(bindings.codes, snapshot));
    InputMapper m = plainMapper();
    const InputActionState out = m.update(s);
    EXPECT_EQ(out.weaponMenuSteps, 2);
    EXPECT_EQ(m.previous[kButtonWeaponMenuNext], 0);
}

// Mouse look passes unscaled, while a vertical stick look of -0.5 becomes -16.25, or 32.5 per
// unit. Finite movement values are limited to -1 to 1, but infinities become 0: strafe 7.0 gives
// 1.0 and -kInf gives 0.
TEST(ScaleLookAndMove, ClampsScalesAndSanitises) {
    InputActionState state;
    state.mouseLookX = 500.0;
    state.mouseLookY = kNaN;
    state.stickLookX = 2.0;
    state.stickLookY = -0.5;
    state.forward = -kInf;
    state.turn = 0.25;
    state.strafe = 7.0;
    EXPECT_EQ(scaleLookAndMove(state), (GameLookAndMove{500.0, 0.0, 40.0, -16.25, 0.0, 0.25, 1.0}));
    state = {};
    state.mouseLookX = kInf;
    state.stickLookX = kNaN;
    state.stickLookY = -kInf;
    state.forward = -3.0;
    state.turn = kNaN;
    state.strafe = -kInf;
    EXPECT_EQ(scaleLookAndMove(state), (GameLookAndMove{0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0}));
}

} // namespace
} // namespace cx::platform

namespace cx::platform {
namespace {

// With exact ==, a NaN in either state makes the result false, so one that slips through is
// noticed, and -0.0 equals 0.0. A field that isn't listed here is never compared, so a new output
// field has to be added by hand.
bool sameActions(const InputActionState& a, const InputActionState& b) {
    return a.forward == b.forward && a.strafe == b.strafe && a.turn == b.turn &&
           a.digitalTurn == b.digitalTurn && a.digitalStrafe == b.digitalStrafe &&
           a.mouseLookX == b.mouseLookX && a.mouseLookY == b.mouseLookY && a.stickLookX == b.stickLookX &&
           a.stickLookY == b.stickLookY && a.lookX == b.lookX && a.lookY == b.lookY &&
           a.buttons == b.buttons && a.weaponMenuSteps == b.weaponMenuSteps &&
           a.quickWeapons == b.quickWeapons && a.quickWeaponCode == b.quickWeaponCode;
}

// Every double that comes from outside, set to NaN or an infinity, acts as 0.
TEST(OutsideDoubles, EveryFieldActsAsZero) {
    constexpr double kOutside[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()};
    // The values are non-zero and the stick values lie outside the dead zones, so putting 0 in one
    // of them really changes the result. Otherwise the comparisons would pass without showing
    // anything.
    InputSample base;
    base.mouseDeltaX = 3;
    base.mouseDeltaY = -2;
    base.stickTurn = 0.5;
    base.stickForward = -0.7;
    base.stickLookX = 0.9;
    base.stickLookY = -0.4;
    // Pointers to members let one loop body serve all the fields. A double added to the struct
    // needs its own entry here.
    for (double InputSample::*field :
         {&InputSample::mouseDeltaX, &InputSample::mouseDeltaY, &InputSample::stickTurn,
          &InputSample::stickForward, &InputSample::stickLookX, &InputSample::stickLookY}) {
        InputSample zero = base;
        zero.*field = 0;
        InputMapper reference = plainMapper();
        const InputActionState expected = reference.update(zero);
        for (const double outside : kOutside) {
            InputSample sample = base;
            sample.*field = outside;
            InputMapper m = plainMapper();
            EXPECT_TRUE(sameActions(m.update(sample), expected)) << outside;
        }
    }
    const InputMapperConfig config{0.2, 0.1, 2.0, 3.0, 4.0, 5.0, false};
    for (double InputMapperConfig::*field :
         {&InputMapperConfig::moveDeadzone, &InputMapperConfig::lookDeadzone,
          &InputMapperConfig::mouseSensitivityX, &InputMapperConfig::mouseSensitivityY,
          &InputMapperConfig::stickLookFactorX, &InputMapperConfig::stickLookFactorY}) {
        InputMapperConfig zero = config;
        zero.*field = 0;
        InputMapper reference = makeInputMapper(zero);
        const InputActionState expected = reference.update(base);
        for (const double outside : kOutside) {
            InputMapperConfig bad = config;
            bad.*field = outside;
            InputMapper m = makeInputMapper(bad);
            EXPECT_TRUE(sameActions(m.update(base), expected)) << outside;
        }
    }
    InputActionState state;
    state.mouseLookX = 7;
    state.mouseLookY = -7;
    state.stickLookX = 0.5;
    state.stickLookY = -0.5;
    state.forward = 0.25;
    state.turn = -0.25;
    state.strafe = 1;
    for (double InputActionState::*field :
         {&InputActionState::mouseLookX, &InputActionState::mouseLookY, &InputActionState::stickLookX,
          &InputActionState::stickLookY, &InputActionState::forward, &InputActionState::turn,
          &InputActionState::strafe}) {
        InputActionState zero = state;
        zero.*field = 0;
        for (const double outside : kOutside) {
            InputActionState bad = state;
            bad.*field = outside;
            EXPECT_EQ(scaleLookAndMove(bad), scaleLookAndMove(zero)) << outside;
        }
    }
}

} // namespace
} // namespace cx::platform
