/*
 * Keeps the controller's button and stick settings consistent. One fixed action table supplies the
 * presets, and its row index is also the index into the masks, so table and masks must stay in the
 * same order. Validation and reassignment share one test of what a bindable button is.
 * Reassignment trades buttons instead of refusing a taken one, so a valid set stays valid after
 * it. The functions hold no mutable state of their own; the stick arrangement works on its
 * arguments alone.
 */
#include "game/bindings/controller_button_bindings.h"

#include <algorithm>
#include <array>
#include <bit>

namespace cx::game {

namespace {

// START and the direction buttons (0x0008..0x0080) drive the menus and movement; the stick buttons L3 and R3
// (0x0002, 0x0004) exist on analog pads only. None of them can be given to an action.
constexpr std::uint32_t kBindableButtons =
    kPadSelect | kPadL2 | kPadR2 | kPadL1 | kPadR1 | kPadTriangle | kPadCircle | kPadCross | kPadSquare;

constexpr std::uint8_t kStickLayoutCount = 3;

// Each mask column uses all nine bindable buttons exactly once, which is what makes both presets
// pass isValid. Changing one mask means exchanging it with another row's in the same column.
constexpr std::array<ControllerActionRow, kControllerActionCount> kControllerActions = {{
    {"Change Weapon", "ChangeWeapon", kPadL1, kPadSelect},
    {"Shoot", "Shoot", kPadR2, kPadSquare},
    {"Kneel", "Kneel", kPadCircle, kPadCross},
    {"Roll/Zoom Out", "RollZoomOut", kPadCross, kPadCircle},
    {"Step Right", "StepRight", kPadTriangle, kPadR2},
    {"Step Left", "StepLeft", kPadSelect, kPadL2},
    {"Target Lock", "TargetLock", kPadR1, kPadR1},
    {"Use/Zoom In", "UseZoomIn", kPadSquare, kPadTriangle},
    {"Aim", "Aim", kPadL2, kPadL1},
}};

} // namespace

bool isBindableButtonMask(std::uint32_t mask) noexcept {
    // The single-bit test also turns away 0, so an action cannot be left without a button.
    return std::has_single_bit(mask) && (mask & ~kBindableButtons) == 0;
}

bool ControllerButtonBindings::isValid(const ControllerButtonBindings& bindings) noexcept {
    if (bindings.stickLayout >= kStickLayoutCount) {
        return false;
    }
    std::uint32_t taken = 0;
    for (const std::uint32_t mask : bindings.masks) {
        if (!isBindableButtonMask(mask) || (mask & taken) != 0) {
            return false;
        }
        taken |= mask;
    }
    return true;
}

ButtonAssignment ControllerButtonBindings::assignButton(ControllerButtonBindings& bindings,
                                                        std::size_t action, std::uint32_t mask) noexcept {
    if (action >= kControllerActionCount || !isBindableButtonMask(mask)) {
        return ButtonAssignment::Rejected;
    }
    const std::uint32_t oldMask = bindings.masks[action];
    if (oldMask == mask) {
        return ButtonAssignment::Unchanged;
    }
    // The search must come before the write, or it could find the action's own new mask. From the
    // Standard preset, giving action 0 (0x0400) the mask 0x0200 finds Shoot, which then receives
    // 0x0400.
    const auto holder = std::find(bindings.masks.begin(), bindings.masks.end(), mask);
    bindings.masks[action] = mask;
    // Nine actions share nine bindable buttons, so a valid set always has a holder; this branch
    // serves sets that were not valid, such as one with zero masks.
    if (holder == bindings.masks.end()) {
        return ButtonAssignment::Assigned;
    }
    *holder = oldMask;
    return ButtonAssignment::AssignedAndSwapped;
}

bool ControllerButtonBindings::masksEqual(std::span<const std::uint32_t, kControllerActionCount> a,
                                          std::span<const std::uint32_t, kControllerActionCount> b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin());
}

std::span<const ControllerActionRow, kControllerActionCount> controllerActionTable() noexcept {
    return kControllerActions;
}

ControllerButtonBindings controllerPresetBindings(ControllerPreset preset) noexcept {
    ControllerButtonBindings bindings;
    for (std::size_t i = 0; i < kControllerActionCount; ++i) {
        const ControllerActionRow& row = kControllerActions[i];
        bindings.masks[i] = preset == ControllerPreset::Alternate ? row.alternateMask : row.standardMask;
    }
    bindings.stickLayout = 0;
    return bindings;
}

std::uint32_t arrangeStickAxes(std::uint8_t stickLayout, std::uint8_t pairAx, std::uint8_t pairAy,
                               std::uint8_t pairBx, std::uint8_t pairBy) noexcept {
    const auto pack = [](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        // Widening before the shift keeps a high byte of 0x80 or more out of signed arithmetic.
        // Bytes 0x10, 0x20, 0x30, 0x40 give 0x40302010.
        return static_cast<std::uint32_t>(b0) | static_cast<std::uint32_t>(b1) << 8 |
               static_cast<std::uint32_t>(b2) << 16 | static_cast<std::uint32_t>(b3) << 24;
    };
    switch (stickLayout) {
    case 1: // the sticks swapped
        return pack(pairBx, pairBy, pairAx, pairAy);
    case 2: // the first stick serves both
        return pack(pairAx, pairAy, pairAx, pairAy);
    default:
        return pack(pairAx, pairAy, pairBx, pairBy);
    }
}

} // namespace cx::game
