#pragma once

// One frame of combined keyboard, mouse and controller input mapped to the game's actions: held, pressed and
// released edges, movement and look axes with dead zones, sensitivities and look inversion.
#include "platform/input/keyboard_mouse_actions.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace cx::platform {

inline constexpr double kMaxDeadzone = 0.95;

// Sanitised and clamped to 0..0.95.
double clampDeadzone(double value) noexcept;

// The value (sanitised, clamped to -1..1) with a radial dead zone: 0 within it, the rest rescaled to 0..1.
double applyRadialDeadzone(double value, double deadzone) noexcept;

// The merged buttons, in the order of the mapper's edge triplets.
enum MappedButton : std::size_t {
    kButtonRun = 0,
    kButtonRoll,
    kButtonReload,
    kButtonAim,
    kButtonFire,
    kButtonCrouch,
    kButtonInteract,
    kButtonTargetLock,
    kButtonQuickTurn,
    kButtonQuickWeaponSwitch,
    kButtonPreviousWeapon,
    kButtonNextWeapon,
    kEdgeButtonCount,
    kButtonWeaponMenuPrevious = kEdgeButtonCount,
    kButtonWeaponMenuNext,
    kButtonQuickWeapon1, // to Quick Weapon 10
};
inline constexpr std::size_t kMergedButtonCount = kButtonQuickWeapon1 + kQuickWeaponCount;

using MergedButtons = std::array<std::uint8_t, kMergedButtonCount>;

// Keyboard OR controller for the twelve shared buttons; the weapon menu and quick weapons from the keyboard.
MergedButtons mergeActionButtons(const InputSample& sample) noexcept;

struct ButtonEdges {
    std::uint8_t held = 0;
    std::uint8_t pressed = 0;
    std::uint8_t released = 0;

    friend bool operator==(const ButtonEdges&, const ButtonEdges&) = default;
};

inline constexpr std::uint16_t kQuickWeaponCodeBase = 256;

struct InputActionState {
    double forward = 0; // -1..1
    double strafe = 0;
    double turn = 0;
    double digitalTurn = 0; // the keyboard's part alone: -1, 0 or 1
    double digitalStrafe = 0;
    double mouseLookX = 0;
    double mouseLookY = 0;
    double stickLookX = 0;
    double stickLookY = 0;
    double lookX = 0;
    double lookY = 0;
    std::array<ButtonEdges, kEdgeButtonCount> buttons{};
    std::int32_t weaponMenuSteps = 0; // positive towards Weapon Menu Next
    std::array<ButtonEdges, kQuickWeaponCount> quickWeapons{};
    std::uint16_t quickWeaponCode = 0; // 256 + k for the first Quick Weapon k+1 pressed this frame, else 0
};

struct InputMapperConfig {
    double moveDeadzone = 0;
    double lookDeadzone = 0;
    double mouseSensitivityX = 0;
    double mouseSensitivityY = 0;
    double stickLookFactorX = 0;
    double stickLookFactorY = 0;
    bool invertLook = false;
};

struct InputMapper {
    double moveDeadzone = 0; // 0..0.95
    double lookDeadzone = 0;
    double mouseSensitivityX = 0; // 0 or positive
    double mouseSensitivityY = 0;
    double stickLookFactorX = 0;
    double stickLookFactorY = 0;
    bool invertLook = false;
    MergedButtons previous{};

    InputActionState update(const InputSample& sample) noexcept;
    // Buttons held now give no press edge later.
    void resetBaseline(const InputSample& sample) noexcept;
};

InputMapper makeInputMapper(const InputMapperConfig& config) noexcept;

// Look and move as the game takes them.
struct GameLookAndMove {
    double mouseLookX = 0;
    double mouseLookY = 0;
    double stickLookX = 0; // -40..40
    double stickLookY = 0; // -32.5..32.5
    double forward = 0;    // -1..1
    double turn = 0;
    double strafe = 0;

    friend bool operator==(const GameLookAndMove&, const GameLookAndMove&) = default;
};

GameLookAndMove scaleLookAndMove(const InputActionState& state) noexcept;

} // namespace cx::platform
