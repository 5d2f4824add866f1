/*
 * Evaluates the bindings in two steps that keep no state between calls. readKeyboardMouseActions
 * looks up each action's code in the host snapshot and records whether it is active and how many
 * wheel notches drove it; normaliseActionInput then packs that into the keyboard part of an
 * InputSample. The notch count travels beside the flag so that the weapon menu can count steps
 * while other actions see a wheel turn as a plain press.
 */
#include "platform/input/keyboard_mouse_actions.h"

#include "platform/input/input_numbers.h"

#include <algorithm>

namespace cx::platform {

namespace {

// The wheel codes follow directly after the five codes that index mouseButtons, so the button
// check below stops just short of them.
constexpr std::uint16_t kWheelUp = game::kMouseInputBase + 5;
constexpr std::uint16_t kWheelDown = game::kMouseInputBase + 6;

// Codes outside these ranges, such as 102 or 116..223, read as not pressed whatever the key array
// holds.
constexpr bool isReadableScancode(std::uint16_t code) noexcept {
    return (code >= 4 && code <= 101) || (code >= 103 && code <= 115) || (code >= 224 && code <= 231);
}

} // namespace

KeyboardMouseActionState
readKeyboardMouseActions(std::span<const std::uint16_t, game::kKeyboardActionCount> codes,
                         const KeyboardMouseSnapshot& snapshot) noexcept {
    KeyboardMouseActionState state;
    for (std::size_t action = 0; action < codes.size(); ++action) {
        const std::uint16_t code = codes[action];
        bool pressed = false;
        std::int32_t wheel = 0;
        if (isReadableScancode(code)) {
            pressed =
                snapshot.keyStates != nullptr && code < snapshot.keyCount && snapshot.keyStates[code] != 0;
        } else if (code >= game::kMouseInputBase &&
                   code < game::kMouseInputBase + snapshot.mouseButtons.size()) {
            pressed = snapshot.mouseButtons[code - game::kMouseInputBase];
        } else if (code == kWheelUp && snapshot.wheel > 0) {
            pressed = true;
            wheel = snapshot.wheel;
        } else if (code == kWheelDown && snapshot.wheel < 0) {
            // Negated in 64 bits: the most negative wheel gives the largest positive amount.
            pressed = true;
            wheel = saturate32(-static_cast<std::int64_t>(snapshot.wheel));
        }
        state.pressed[action] = pressed ? 1 : 0;
        state.wheel[action] = wheel;
    }
    return state;
}

InputSample normaliseActionInput(const KeyboardMouseActionState& actions) noexcept {
    InputSample sample;
    std::copy_n(actions.pressed.begin(), kActionWeaponMenuPrevious, sample.actions.begin());
    // A wheel binding counts as steps, not as a held button.
    for (const std::size_t action : {kActionWeaponMenuPrevious, kActionWeaponMenuNext}) {
        // Three notches on a wheel binding give flag 0 and three steps below; a key gives flag 1
        // and no steps.
        sample.actions[action] = actions.pressed[action] != 0 && actions.wheel[action] == 0 ? 1 : 0;
    }
    // Pause Menu at row 20 is skipped, so Quick Weapon 1 moves from row 21 to flag 20.
    std::copy_n(actions.pressed.begin() + kActionQuickWeapon1, kQuickWeaponCount,
                sample.actions.begin() + kSampleQuickWeapon1);
    // If both menu actions are bound to the same wheel direction, their notches cancel to 0.
    sample.wheelSteps = saturate32(static_cast<std::int64_t>(actions.wheel[kActionWeaponMenuNext]) -
                                   actions.wheel[kActionWeaponMenuPrevious]);
    return sample;
}

} // namespace cx::platform
