#include "game/bindings/keyboard_mouse_bindings.h"

#include <array>

namespace cx::game {

namespace {

// Default inputs are SDL scancodes: letters count from A = 4, the digits 1..9 and 0 from 30.
constexpr std::array<KeyboardActionRow, kKeyboardActionCount> kKeyboardActions = {{
    {"Move Forward", "MoveForward", 26},                                 // W
    {"Move Backward", "MoveBackward", 22},                               // S
    {"Turn Left", "TurnLeft", 4},                                        // A
    {"Turn Right", "TurnRight", 7},                                      // D
    {"Strafe Left", "StrafeLeft", 20},                                   // Q
    {"Strafe Right", "StrafeRight", 8},                                  // E
    {"Run", "Run", 225},                                                 // left Shift
    {"Roll", "Roll", 44},                                                // Space
    {"Reload", "Reload", 21},                                            // R
    {"Aim", "Aim", kMouseInputBase + 1},                                 // right mouse button
    {"Fire", "Fire", kMouseInputBase + 0},                               // left mouse button
    {"Crouch / Stealth", "Crouch", 6},                                   // C
    {"Action / Interact", "Interact", 9},                                // F
    {"Target Lock", "TargetLock", 43},                                   // Tab
    {"Quick Turn", "QuickTurn", 42},                                     // Backspace
    {"Quick Weapon Switch", "QuickWeapon", kMouseInputBase + 2},         // middle mouse button
    {"Previous Weapon", "PreviousWeapon", 47},                           // left bracket
    {"Next Weapon", "NextWeapon", 48},                                   // right bracket
    {"Weapon Menu Previous", "WeaponMenuPrevious", kMouseInputBase + 6}, // wheel down
    {"Weapon Menu Next", "WeaponMenuNext", kMouseInputBase + 5},         // wheel up
    {"Pause Menu", "Pause", 41},                                         // Escape
    {"Quick Weapon 1", "QuickWeapon1", 30},
    {"Quick Weapon 2", "QuickWeapon2", 31},
    {"Quick Weapon 3", "QuickWeapon3", 32},
    {"Quick Weapon 4", "QuickWeapon4", 33},
    {"Quick Weapon 5", "QuickWeapon5", 34},
    {"Quick Weapon 6", "QuickWeapon6", 35},
    {"Quick Weapon 7", "QuickWeapon7", 36},
    {"Quick Weapon 8", "QuickWeapon8", 37},
    {"Quick Weapon 9", "QuickWeapon9", 38},
    {"Quick Weapon 10", "QuickWeapon10", 39}, // the 0 key
}};

// The mouse inputs are the five buttons and the two wheel directions.
constexpr std::uint16_t kLastMouseInput = kMouseInputBase + 6;

} // namespace

std::span<const KeyboardActionRow, kKeyboardActionCount> keyboardActionTable() noexcept {
    return kKeyboardActions;
}

KeyboardMouseBindings defaultKeyboardMouseBindings() noexcept {
    KeyboardMouseBindings bindings;
    for (std::size_t i = 0; i < kKeyboardActionCount; ++i) {
        bindings.codes[i] = kKeyboardActions[i].defaultCode;
    }
    return bindings;
}

bool isStorableInputCode(std::uint32_t value) noexcept {
    const auto code = static_cast<std::uint16_t>(value & 0xFFFF);
    // Scancodes 4..115 are the keys of a full keyboard but 102 (Power), and 224..231 the modifiers; the
    // international and media keys between them cannot be bound.
    return code == 0 || (code >= 4 && code <= 101) || (code >= 103 && code <= 115) ||
           (code >= 224 && code <= 231) || (code >= kMouseInputBase && code <= kLastMouseInput);
}

} // namespace cx::game
