/*
 * Checks the rules for binding pad buttons to nine actions, where a set of bindings is an array of
 * one-bit masks indexed by action plus a stick layout. The presets supply the starting sets,
 * isValid says whether a set may be used, and assignButton changes one action while keeping a
 * valid set valid by swapping. Because the presets use up all nine bindable buttons, giving an
 * action a new button means taking it from another. The last test covers the separate step that
 * orders the stick bytes by layout.
 */
#include "game/bindings/controller_button_bindings.h"

#include <gtest/gtest.h>
#include <set>
#include <string_view>

namespace cx::game {
namespace {

// Indexes into masks, which follow the row order of the action table. Moving a row there makes
// these point at another action.
constexpr std::size_t kShoot = 1;
constexpr std::size_t kRollZoomOut = 3;

ControllerButtonBindings standard() {
    return controllerPresetBindings(ControllerPreset::Standard);
}

TEST(ControllerButtonBindings, PresetsFollowTheActionTable) {
    // The masks stand in table order, so Shoot at index 1 has R2 in the standard set and SQUARE in
    // the alternate one. The trailing 0 is the stick layout.
    const ControllerButtonBindings expectedStandard{
        {kPadL1, kPadR2, kPadCircle, kPadCross, kPadTriangle, kPadSelect, kPadR1, kPadSquare, kPadL2}, 0};
    const ControllerButtonBindings expectedAlternate{
        {kPadSelect, kPadSquare, kPadCross, kPadCircle, kPadR2, kPadL2, kPadR1, kPadTriangle, kPadL1}, 0};
    EXPECT_EQ(standard(), expectedStandard);
    EXPECT_EQ(defaultControllerButtonBindings(), expectedStandard);
    EXPECT_EQ(controllerPresetBindings(ControllerPreset::Alternate), expectedAlternate);
    // Custom has no masks of its own here and yields the standard set.
    EXPECT_EQ(controllerPresetBindings(ControllerPreset::Custom), expectedStandard);
    for (const ControllerPreset preset :
         {ControllerPreset::Standard, ControllerPreset::Alternate, ControllerPreset::Custom}) {
        EXPECT_TRUE(ControllerButtonBindings::isValid(controllerPresetBindings(preset)))
            << static_cast<int>(preset);
    }

    constexpr std::string_view kKeys[kControllerActionCount] = {"ChangeWeapon", "Shoot",     "Kneel",
                                                                "RollZoomOut",  "StepRight", "StepLeft",
                                                                "TargetLock",   "UseZoomIn", "Aim"};
    constexpr std::string_view kNames[kControllerActionCount] = {"Change Weapon", "Shoot",       "Kneel",
                                                                 "Roll/Zoom Out", "Step Right",  "Step Left",
                                                                 "Target Lock",   "Use/Zoom In", "Aim"};
    const auto table = controllerActionTable();
    // The table and the preset function both give the masks, so each row is held against the same
    // expected sets; a change to one of them alone fails here.
    for (std::size_t i = 0; i < kControllerActionCount; ++i) {
        EXPECT_EQ(table[i].iniKey, kKeys[i]);
        EXPECT_EQ(table[i].displayName, kNames[i]);
        EXPECT_EQ(table[i].standardMask, expectedStandard.masks[i]) << i;
        EXPECT_EQ(table[i].alternateMask, expectedAlternate.masks[i]) << i;
    }
}

TEST(ControllerButtonBindings, BindableMasksAreOneOfTheNineActionButtons) {
    std::set<std::uint32_t> bindable;
    // Trying each of the 32 bits catches a button that is wrongly accepted as well as one that is
    // missing. The shift is done on an unsigned value so that bit 31 is well defined.
    for (int bit = 0; bit < 32; ++bit) {
        const std::uint32_t mask = std::uint32_t{1} << bit;
        if (isBindableButtonMask(mask)) {
            bindable.insert(mask);
        }
    }
    EXPECT_EQ(bindable,
              (std::set<std::uint32_t>{kPadSelect, kPadL2, kPadR2, kPadL1, kPadR1, kPadTriangle, kPadCircle, kPadCross, kPadSquare}));
    // Not one bit: nothing, or two buttons at once.
    EXPECT_FALSE(isBindableButtonMask(0));
    // Both bits are bindable alone, so testing for an overlap with the allowed buttons would
    // wrongly pass this.
    EXPECT_FALSE(isBindableButtonMask(kPadL2 | kPadR2));
    EXPECT_FALSE(isBindableButtonMask(kPadSelect | 0x0008));
}

TEST(ControllerButtonBindings, ValidityNeedsBindableDistinctMasksAndAKnownStickLayout) {
    struct Case {
        const char* name;
        ControllerButtonBindings bindings;
        bool valid;
    };
    // Starts from a valid set and changes one mask and the layout. Action 0 already holds L1, so
    // with(0, kPadL1, n) changes only the layout.
    const auto with = [](std::size_t action, std::uint32_t mask, std::uint8_t stickLayout = 0) {
        ControllerButtonBindings bindings = standard();
        bindings.masks[action] = mask;
        bindings.stickLayout = stickLayout;
        return bindings;
    };
    // The two sharing cases sit at the ends of the array and side by side: L1 belongs to action 0
    // and is repeated at 8, and CIRCLE belongs to 2 and is repeated at 3. A comparison loop that
    // stops one short would miss one of them.
    const Case kCases[] = {
        {"stick layout 1", with(0, kPadL1, 1), true},
        {"stick layout 2", with(0, kPadL1, 2), true},
        {"stick layout 3", with(0, kPadL1, 3), false},
        {"stick layout 255", with(0, kPadL1, 255), false},
        {"a button shared by the first and last action", with(8, kPadL1), false},
        {"a button shared by two neighbours", with(kRollZoomOut, kPadCircle), false},
        {"L3, which no action can have", with(0, 0x0002), false},
        {"two buttons in one mask", with(0, kPadL1 | 0x0002), false},
        {"an unbound action", with(4, 0), false},
        {"a bit above the pad word", with(0, 0x10000), false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ControllerButtonBindings::isValid(c.bindings), c.valid) << c.name;
    }
}

// A swap hands the old button of the action to the one that held the new button. SELECT to Aim
// moves SELECT from action 5 to 8 and L2 from 8 to 5, so the nine masks stay distinct.
TEST(ControllerButtonBindings, AssigningAButtonSwapsWithTheActionThatHeldIt) {
    struct Case {
        const char* name;
        std::size_t action;
        std::uint32_t mask;
        ButtonAssignment result;
        ControllerButtonBindings after;
    };
    const auto swapped = [](std::size_t a, std::size_t b) {
        ControllerButtonBindings bindings = standard();
        std::swap(bindings.masks[a], bindings.masks[b]);
        return bindings;
    };
    // Rejected and Unchanged both expect the standard set back, so a refusal must not leave a
    // half-made change. The index -1 becomes the largest size_t, which would wrap to 0 if a range
    // check added 1 to it.
    const Case kCases[] = {
        {"CROSS to Shoot while Roll/Zoom Out holds it", kShoot, kPadCross, ButtonAssignment::AssignedAndSwapped,
         swapped(kShoot, kRollZoomOut)},
        {"SELECT to Aim while Step Left holds it", 8, kPadSelect, ButtonAssignment::AssignedAndSwapped,
         swapped(8, 5)},
        {"L1 to Aim, held by the first action", 8, kPadL1, ButtonAssignment::AssignedAndSwapped, swapped(8, 0)},
        {"the button Shoot already has", kShoot, kPadR2, ButtonAssignment::Unchanged, standard()},
        {"action index 9", 9, kPadCross, ButtonAssignment::Rejected, standard()},
        {"a huge action index", static_cast<std::size_t>(-1), kPadCross, ButtonAssignment::Rejected, standard()},
        {"L3", kShoot, 0x0002, ButtonAssignment::Rejected, standard()},
        {"START", kShoot, 0x0008, ButtonAssignment::Rejected, standard()},
        {"no button", kShoot, 0, ButtonAssignment::Rejected, standard()},
        {"two buttons", kShoot, kPadCross | kPadSquare, ButtonAssignment::Rejected, standard()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ControllerButtonBindings bindings = standard();
        EXPECT_EQ(ControllerButtonBindings::assignButton(bindings, c.action, c.mask), c.result);
        EXPECT_EQ(bindings, c.after);
        // Holds for the refused cases too: starting from a valid set, no outcome may leave an
        // invalid one.
        EXPECT_TRUE(ControllerButtonBindings::isValid(bindings));
    }
}

TEST(ControllerButtonBindings, AButtonNoActionHoldsIsAssignedWithoutASwap) {
    // Valid bindings use all nine buttons; only a set with an unbound action has a free one.
    ControllerButtonBindings bindings = standard();
    // Clearing Shoot frees R2, the only way to reach the plain Assigned result. Giving R2 back
    // then restores the standard set exactly.
    bindings.masks[kShoot] = 0;
    ASSERT_FALSE(ControllerButtonBindings::isValid(bindings));
    EXPECT_EQ(ControllerButtonBindings::assignButton(bindings, kShoot, kPadR2), ButtonAssignment::Assigned);
    EXPECT_EQ(bindings, standard());

    // With the stick layout, assignment leaves everything else alone.
    bindings.stickLayout = 2;
    // SQUARE is held by action 7, so that action must receive L1 from action 0.
    EXPECT_EQ(ControllerButtonBindings::assignButton(bindings, 0, kPadSquare),
              ButtonAssignment::AssignedAndSwapped);
    EXPECT_EQ(bindings.stickLayout, 2);
    EXPECT_EQ(bindings.masks[7], kPadL1);
}

TEST(ControllerButtonBindings, MasksEqualComparesTheNineMasksOnly) {
    const ControllerButtonBindings a = standard();
    ControllerButtonBindings b = standard();
    // A different layout must not count, so this compares equal although the two sets differ as a
    // whole.
    b.stickLayout = 1;
    EXPECT_TRUE(ControllerButtonBindings::masksEqual(a.masks, b.masks));
    for (std::size_t i = 0; i < kControllerActionCount; ++i) {
        ControllerButtonBindings changed = standard();
        // Flips a bit that none of the button masks uses. The comparison must cover the full
        // 32-bit value at each index, not just the known buttons.
        changed.masks[i] ^= 0x10000;
        EXPECT_FALSE(ControllerButtonBindings::masksEqual(a.masks, changed.masks)) << i;
    }
    EXPECT_FALSE(ControllerButtonBindings::masksEqual(
        a.masks, controllerPresetBindings(ControllerPreset::Alternate).masks));
}

TEST(ControllerButtonBindings, StickAxesFollowTheLayout) {
    struct Case {
        std::uint8_t layout;
        std::uint32_t packed;
    };
    // Pair A = (0xA1, 0xA2), pair B = (0xB1, 0xB2); the result packs its bytes low byte first.
    const Case kCases[] = {
        {0, 0xB2B1A2A1}, {1, 0xA2A1B2B1}, {2, 0xA2A1A2A1}, {3, 0xB2B1A2A1}, {255, 0xB2B1A2A1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(arrangeStickAxes(c.layout, 0xA1, 0xA2, 0xB1, 0xB2), c.packed) << int{c.layout};
    }
}

} // namespace
} // namespace cx::game
