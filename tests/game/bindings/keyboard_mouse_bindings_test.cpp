/*
 * Pins the default keyboard and mouse codes, the keys they are stored under and the rule for which
 * codes can be stored. The defaults, the action table and the expected lists are walked with one
 * shared index, so the row order is part of what is tested. The storable rule is then checked on
 * its own, at the edges of its ranges and on values wider than 16 bits.
 */
#include "game/bindings/keyboard_mouse_bindings.h"

#include <gtest/gtest.h>
#include <set>
#include <string_view>

namespace cx::game {
namespace {

TEST(KeyboardMouseBindings, DefaultsAreTheTableCodesInActionOrder) {
    // The input mapping reads codes by row index and launcher.ini stores them under these keys, so a row out
    // of place or a misspelt key loses the user's bindings.
    constexpr std::uint16_t kDefaults[kKeyboardActionCount] = {
        26, 22, 4,      7,      20, 8,  225, 44, 21, 0x1001, 0x1000, 6,  9,  43, 42, 0x1002,
        47, 48, 0x1006, 0x1005, 41, 30, 31,  32, 33, 34,     35,     36, 37, 38, 39};
    constexpr std::string_view kKeys[kKeyboardActionCount] = {"MoveForward",
                                                              "MoveBackward",
                                                              "TurnLeft",
                                                              "TurnRight",
                                                              "StrafeLeft",
                                                              "StrafeRight",
                                                              "Run",
                                                              "Roll",
                                                              "Reload",
                                                              "Aim",
                                                              "Fire",
                                                              "Crouch",
                                                              "Interact",
                                                              "TargetLock",
                                                              "QuickTurn",
                                                              "QuickWeapon",
                                                              "PreviousWeapon",
                                                              "NextWeapon",
                                                              "WeaponMenuPrevious",
                                                              "WeaponMenuNext",
                                                              "Pause",
                                                              "QuickWeapon1",
                                                              "QuickWeapon2",
                                                              "QuickWeapon3",
                                                              "QuickWeapon4",
                                                              "QuickWeapon5",
                                                              "QuickWeapon6",
                                                              "QuickWeapon7",
                                                              "QuickWeapon8",
                                                              "QuickWeapon9",
                                                              "QuickWeapon10"};

    const KeyboardMouseBindings defaults = defaultKeyboardMouseBindings();
    const auto table = keyboardActionTable();
    // Gathers the defaults to find duplicates: a set keeps equal codes once, so two actions on the
    // same input make it smaller than the action count.
    std::set<std::uint16_t> codes;
    for (std::size_t i = 0; i < kKeyboardActionCount; ++i) {
        SCOPED_TRACE(i);
        // The bindings and the table are checked separately, so neither can drift from the
        // expected code unnoticed.
        EXPECT_EQ(defaults.codes[i], kDefaults[i]);
        EXPECT_EQ(table[i].defaultCode, kDefaults[i]);
        EXPECT_EQ(table[i].iniKey, kKeys[i]);
        // The loop asks only that a name exists; the exact wording is checked below for selected
        // rows.
        EXPECT_FALSE(table[i].displayName.empty());
        // A default that launcher.ini could not store back would be lost on the first save.
        EXPECT_TRUE(isStorableInputCode(defaults.codes[i]));
        codes.insert(defaults.codes[i]);
    }
    EXPECT_EQ(codes.size(), kKeyboardActionCount) << "two actions share a default input";
    EXPECT_EQ(table.front().displayName, "Move Forward");
    // These names differ from their keys: the row shown as "Crouch / Stealth" is stored as Crouch.
    // The shown text can therefore be reworded without touching saved bindings, while the key
    // cannot.
    EXPECT_EQ(table[11].displayName, "Crouch / Stealth");
    EXPECT_EQ(table[12].displayName, "Action / Interact");
    EXPECT_EQ(table[15].displayName, "Quick Weapon Switch");
    EXPECT_EQ(table[20].displayName, "Pause Menu");
    EXPECT_EQ(table.back().displayName, "Quick Weapon 10");
}

TEST(KeyboardMouseBindings, StorableCodesAreJudgedOnTheirLow16Bits) {
    struct Case {
        std::uint32_t value;
        bool storable;
    };
    // Within 16 bits the cases mark the edges of the accepted values: 0, 4 to 101, 103 to 115, 224
    // to 231 and 0x1000 to 0x1006, with 102 left out between two ranges. Above 16 bits the high
    // part is dropped first, so 0x10000 + 26 is judged as 26 and passes, 0x10000 is judged as 0
    // and passes, and 0xFFFFFFFF is judged as 0xFFFF and fails.
    const Case kCases[] = {
        {0, true},       {1, false},         {3, false},           {4, true},
        {101, true},     {102, false},       {103, true},          {115, true},
        {116, false},    {223, false},       {224, true},          {231, true},
        {232, false},    {0x0FFF, false},    {0x1000, true},       {0x1006, true},
        {0x1007, false}, {0xFFFF, false},    {0x10000 + 26, true}, {0x10000 + 102, false},
        {0x10000, true}, {0xFFFF1001, true}, {0xFFFFFFFF, false},
    };
    for (const Case& c : kCases) {
        // A true result does not mean that the value fits in 16 bits. A caller that keeps the full
        // 32-bit value has to narrow it itself.
        EXPECT_EQ(isStorableInputCode(c.value), c.storable) << c.value;
    }
}

} // namespace
} // namespace cx::game
