#pragma once

// The keyboard and mouse bindings evaluated against one frame of host input, and their part of the mapper's
// sample.
#include "game/bindings/keyboard_mouse_bindings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cx::platform {

// The 31 game actions, by their row in the keyboard action table.
enum GameAction : std::size_t {
    kActionMoveForward = 0,
    kActionMoveBackward = 1,
    kActionTurnLeft = 2,
    kActionTurnRight = 3,
    kActionStrafeLeft = 4,
    kActionStrafeRight = 5,
    kActionRun = 6,
    kActionRoll = 7,
    kActionReload = 8,
    kActionAim = 9,
    kActionFire = 10,
    kActionCrouch = 11,
    kActionInteract = 12,
    kActionTargetLock = 13,
    kActionQuickTurn = 14,
    kActionQuickWeaponSwitch = 15,
    kActionPreviousWeapon = 16,
    kActionNextWeapon = 17,
    kActionWeaponMenuPrevious = 18,
    kActionWeaponMenuNext = 19,
    kActionPauseMenu = 20,
    kActionQuickWeapon1 = 21, // to Quick Weapon 10 at 30
};

inline constexpr std::size_t kQuickWeaponCount = 10;

// The host's input of one frame, as the caller sees it.
struct KeyboardMouseSnapshot {
    const std::uint8_t* keyStates =
        nullptr; // SDL's key array, indexed by scancode (right Shift and Ctrl distinct)
    int keyCount = 0;
    std::array<bool, 5> mouseButtons{}; // left, right, middle, first extra, second extra
    std::int32_t wheel = 0;             // steps of this frame, positive up
};

struct KeyboardMouseActionState {
    std::array<std::uint8_t, game::kKeyboardActionCount> pressed{};
    std::array<std::int32_t, game::kKeyboardActionCount> wheel{}; // notches that drove a wheel binding
};

// Controller actions the gameplay loop fills in from the pad.
enum ControllerAction : std::size_t {
    kPadActionRun = 0,
    kPadActionRoll,
    kPadActionReload,
    kPadActionAim,
    kPadActionFire,
    kPadActionCrouch,
    kPadActionInteract,
    kPadActionTargetLock,
    kPadActionStrafeLeft,
    kPadActionStrafeRight,
    kPadActionQuickWeaponSwitch,
    kPadActionQuickTurn,
    kPadActionPreviousWeapon,
    kPadActionNextWeapon,
    kControllerActionCount,
};

// The sample's flags: keyboard actions 0..19, then Quick Weapon 1..10 (Pause Menu is not part of it).
inline constexpr std::size_t kSampleQuickWeapon1 = 20;
inline constexpr std::size_t kSampleActionCount = 30;

// The mapper's input of one frame.
struct InputSample {
    std::array<std::uint8_t, kSampleActionCount> actions{};
    std::int32_t wheelSteps = 0; // towards Weapon Menu Next
    double mouseDeltaX = 0;      // pixels, y positive downwards
    double mouseDeltaY = 0;
    double stickTurn = 0;    // -1..1, positive right
    double stickForward = 0; // -1..1, positive forward
    double stickLookX = 0;   // -1..1, positive right
    double stickLookY = 0;   // -1..1, positive up
    std::array<std::uint8_t, kControllerActionCount> controllerActions{};
};

KeyboardMouseActionState
readKeyboardMouseActions(std::span<const std::uint16_t, game::kKeyboardActionCount> codes,
                         const KeyboardMouseSnapshot& snapshot) noexcept;

// The keyboard part of a sample: flags, wheel steps; mouse deltas, stick and controller fields 0.
InputSample normaliseActionInput(const KeyboardMouseActionState& actions) noexcept;

} // namespace cx::platform
