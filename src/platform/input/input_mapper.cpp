/*
 * Turns one raw input sample into button edges, movement axes and look amounts. Keyboard and
 * controller buttons are merged first, then compared with the merged set kept from the previous
 * update, which is the state the mapper carries between samples. Axes take the digital keys first
 * and fall back to the stick after its dead zone. scaleLookAndMove then bounds the result and
 * brings stick look to its final scale.
 */
#include "platform/input/input_mapper.h"

#include "platform/input/input_numbers.h"

#include <cmath>

namespace cx::platform {

namespace {

// The twelve shared buttons: the keyboard action and the controller action of each, in merged order.
struct SharedButton {
    // The two indices belong to different arrays, sample.actions and sample.controllerActions, and
    // can't be swapped.
    std::size_t keyboard;
    std::size_t controller;
};
// An entry's position is also its index in the merged buttons and in InputActionState's buttons,
// so reordering entries changes which button is reported where.
constexpr std::array<SharedButton, kEdgeButtonCount> kSharedButtons = {{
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
}};

constexpr double kStickLookScaleX = 40.0;
constexpr double kStickLookScaleY = 32.5;

// +1 for the positive flag alone, -1 for the negative alone, 0 for neither or both.
double digitalAxis(std::uint8_t negative, std::uint8_t positive) noexcept {
    // Compares set with set, not the raw values, so two different non-zero flags still cancel.
    if ((positive != 0) == (negative != 0)) {
        return 0.0;
    }
    return positive != 0 ? 1.0 : -1.0;
}

// A new push gives 1, 1, 0, a continued hold 1, 0, 0 and a release 0, 0, 1.
ButtonEdges edgesOf(std::uint8_t held, std::uint8_t wasHeld) noexcept {
    const bool now = held != 0;
    const bool before = wasHeld != 0;
    return {static_cast<std::uint8_t>(now), static_cast<std::uint8_t>(now && !before),
            static_cast<std::uint8_t>(!now && before)};
}

// A negative factor becomes 0 and so can't reverse the look direction; only invertLook does that.
double positiveOrZero(double value) noexcept {
    const double v = finiteOrZero(value);
    return v > 0.0 ? v : 0.0;
}

} // namespace

double clampDeadzone(double value) noexcept {
    return clampedInput(value, 0.0, kMaxDeadzone);
}

double applyRadialDeadzone(double value, double deadzone) noexcept {
    const double v = clampedInput(value, -1.0, 1.0);
    const double zone = finiteOrZero(deadzone);
    const double magnitude = std::fabs(v);
    // As the magnitude is at most 1, a zone of 1 or more also ends here and the division below
    // never meets a zero divisor.
    if (magnitude <= zone) {
        return 0.0;
    }
    // Stretches what lies beyond the zone back to the full range, so output starts from 0 at the
    // edge without a jump. With a zone of 0.2, 0.6 gives 0.4 / 0.8 = 0.5 and 1.0 stays 1.0.
    const double scaled = (magnitude - zone) / (1.0 - zone);
    return v < 0.0 ? -scaled : scaled;
}

MergedButtons mergeActionButtons(const InputSample& sample) noexcept {
    MergedButtons merged{};
    for (std::size_t i = 0; i < kSharedButtons.size(); ++i) {
        // Merging before edge detection means that holding fire on both devices is one press, and
        // letting go of one of them is no release.
        merged[i] = (sample.actions[kSharedButtons[i].keyboard] |
                     sample.controllerActions[kSharedButtons[i].controller]) != 0;
    }
    merged[kButtonWeaponMenuPrevious] = sample.actions[kActionWeaponMenuPrevious] != 0;
    merged[kButtonWeaponMenuNext] = sample.actions[kActionWeaponMenuNext] != 0;
    for (std::size_t k = 0; k < kQuickWeaponCount; ++k) {
        merged[kButtonQuickWeapon1 + k] = sample.actions[kSampleQuickWeapon1 + k] != 0;
    }
    return merged;
}

InputMapper makeInputMapper(const InputMapperConfig& config) noexcept {
    InputMapper mapper;
    mapper.moveDeadzone = clampDeadzone(config.moveDeadzone);
    mapper.lookDeadzone = clampDeadzone(config.lookDeadzone);
    mapper.mouseSensitivityX = positiveOrZero(config.mouseSensitivityX);
    mapper.mouseSensitivityY = positiveOrZero(config.mouseSensitivityY);
    mapper.stickLookFactorX = positiveOrZero(config.stickLookFactorX);
    mapper.stickLookFactorY = positiveOrZero(config.stickLookFactorY);
    mapper.invertLook = config.invertLook;
    return mapper;
}

// Call once per sample. A second call with the same sample would report no new presses but would
// count its wheel steps and mouse movement again.
InputActionState InputMapper::update(const InputSample& sample) noexcept {
    InputActionState out;
    const MergedButtons merged = mergeActionButtons(sample);

    for (std::size_t i = 0; i < kEdgeButtonCount; ++i) {
        out.buttons[i] = edgesOf(merged[i], previous[i]);
    }
    for (std::size_t k = 0; k < kQuickWeaponCount; ++k) {
        out.quickWeapons[k] = edgesOf(merged[kButtonQuickWeapon1 + k], previous[kButtonQuickWeapon1 + k]);
        // When several quick weapon keys go down in one update, the lowest index wins. Keys merely
        // held add no code.
        if (out.quickWeaponCode == 0 && out.quickWeapons[k].pressed != 0) {
            out.quickWeaponCode = static_cast<std::uint16_t>(kQuickWeaponCodeBase + k);
        }
    }

    const ButtonEdges menuPrevious =
        edgesOf(merged[kButtonWeaponMenuPrevious], previous[kButtonWeaponMenuPrevious]);
    const ButtonEdges menuNext = edgesOf(merged[kButtonWeaponMenuNext], previous[kButtonWeaponMenuNext]);
    // Summed in 64 bits so that a wheel count at the 32-bit limit can't overflow before
    // saturation. Two wheel steps and a fresh next press make 3.
    out.weaponMenuSteps =
        saturate32(static_cast<std::int64_t>(sample.wheelSteps) +
                   static_cast<std::int64_t>(digitalAxis(menuPrevious.pressed, menuNext.pressed)));

    const auto& keys = sample.actions;
    const double forward = digitalAxis(keys[kActionMoveBackward], keys[kActionMoveForward]);
    // Opposite keys held together cancel to 0, which lets the stick through just as if neither
    // were down.
    out.forward = forward != 0.0 ? forward : applyRadialDeadzone(sample.stickForward, moveDeadzone);
    out.digitalTurn = digitalAxis(keys[kActionTurnLeft], keys[kActionTurnRight]);
    out.turn = out.digitalTurn != 0.0 ? out.digitalTurn : applyRadialDeadzone(sample.stickTurn, moveDeadzone);
    out.digitalStrafe = digitalAxis(keys[kActionStrafeLeft], keys[kActionStrafeRight]);
    // The controller strafes with buttons, so no dead zone applies. digitalStrafe itself reports
    // the keyboard alone.
    out.strafe = out.digitalStrafe != 0.0 ? out.digitalStrafe
                                          : digitalAxis(sample.controllerActions[kPadActionStrafeLeft],
                                                        sample.controllerActions[kPadActionStrafeRight]);

    // Mouse y grows downwards, look y upwards.
    out.mouseLookX = finiteOrZero(sample.mouseDeltaX) * mouseSensitivityX;
    out.mouseLookY = -finiteOrZero(sample.mouseDeltaY) * mouseSensitivityY;
    out.stickLookX = applyRadialDeadzone(sample.stickLookX, lookDeadzone) * stickLookFactorX;
    out.stickLookY = applyRadialDeadzone(sample.stickLookY, lookDeadzone) * stickLookFactorY;
    // Done before the sums below, so lookY carries the inversion as well.
    if (invertLook) {
        out.mouseLookY = -out.mouseLookY;
        out.stickLookY = -out.stickLookY;
    }
    out.lookX = out.stickLookX + out.mouseLookX;
    out.lookY = out.stickLookY + out.mouseLookY;

    // Has to follow all the edge tests above; stored earlier, every button would compare equal to
    // itself and no edge would appear.
    previous = merged;
    return out;
}

void InputMapper::resetBaseline(const InputSample& sample) noexcept {
    // Buttons down in this sample count as already held: the next update reports no press for
    // them, but does report a release if they have gone up.
    previous = mergeActionButtons(sample);
}

GameLookAndMove scaleLookAndMove(const InputActionState& state) noexcept {
    GameLookAndMove result;
    result.mouseLookX = finiteOrZero(state.mouseLookX);
    result.mouseLookY = finiteOrZero(state.mouseLookY);
    // The look factor can push the stick past 1, so it is bounded before scaling. Full deflection
    // with a factor of 1.5 still gives 40, and with 0.5 gives 20. Mouse look has no such range and
    // is only kept finite.
    result.stickLookX = clampedInput(state.stickLookX, -1.0, 1.0) * kStickLookScaleX;
    result.stickLookY = clampedInput(state.stickLookY, -1.0, 1.0) * kStickLookScaleY;
    result.forward = clampedInput(state.forward, -1.0, 1.0);
    result.turn = clampedInput(state.turn, -1.0, 1.0);
    result.strafe = clampedInput(state.strafe, -1.0, 1.0);
    return result;
}

} // namespace cx::platform
