#pragma once

#include "game/bindings/pad_buttons.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cx::game {

inline constexpr std::size_t kControllerActionCount = 9;


// Which result ControllerButtonBindings::assignButton gives.
enum class ButtonAssignment : std::uint8_t {
    Rejected = 0,
    Unchanged = 1,
    Assigned = 2,
    AssignedAndSwapped = 3,
};

// The pad button of each controller action, as one bit of the PSX pad button word, and the stick layout
// (0 default, 1 the two sticks swapped, 2 the first stick serves both). Only SELECT (0x0001) and L2, R2, L1,
// R1, TRIANGLE, CIRCLE, CROSS, SQUARE (0x0100..0x8000) can be bound, and no two actions share a button.
struct ControllerButtonBindings {
    std::array<std::uint32_t, kControllerActionCount> masks{};
    std::uint8_t stickLayout = 0;

    friend bool operator==(const ControllerButtonBindings&, const ControllerButtonBindings&) = default;

    // Every mask bindable, no two sharing a bit, the stick layout 0..2.
    static bool isValid(const ControllerButtonBindings& bindings) noexcept;

    // Gives the action the button; the action that held it before receives the action's old button, so the
    // masks stay distinct. Rejected for an action index above 8 or a mask that cannot be bound.
    static ButtonAssignment assignButton(ControllerButtonBindings& bindings, std::size_t action,
                                         std::uint32_t mask) noexcept;

    // The nine masks equal bit for bit; the stick layout is not compared.
    static bool masksEqual(std::span<const std::uint32_t, kControllerActionCount> a,
                           std::span<const std::uint32_t, kControllerActionCount> b) noexcept;
};

// Exactly one bit set, and that bit is SELECT or one of 0x0100..0x8000.
bool isBindableButtonMask(std::uint32_t mask) noexcept;

// The controller presets of the in-game options menu; Custom keeps the masks as they are.
enum class ControllerPreset : std::uint32_t {
    Standard = 0,
    Alternate = 1,
    Custom = 2,
};

struct ControllerActionRow {
    std::string_view displayName;
    std::string_view iniKey; // the key of the [ControllerBindings] section
    std::uint32_t standardMask = 0;
    std::uint32_t alternateMask = 0;
};

// The nine actions in their fixed order (Change Weapon first, Aim last).
std::span<const ControllerActionRow, kControllerActionCount> controllerActionTable() noexcept;

// The bindings of a preset with stick layout 0; Custom gives the Standard masks.
ControllerButtonBindings controllerPresetBindings(ControllerPreset preset) noexcept;

// The default bindings: the Standard preset, stick layout 0.
inline ControllerButtonBindings defaultControllerButtonBindings() noexcept {
    return controllerPresetBindings(ControllerPreset::Standard);
}

// Arranges the analog bytes of two stick pairs A = (a, b) and B = (c, d) by stick layout; the result packs
// four bytes low byte first: layout 1 gives c, d, a, b; layout 2 gives a, b, a, b; any other a, b, c, d.
std::uint32_t arrangeStickAxes(std::uint8_t stickLayout, std::uint8_t pairAx, std::uint8_t pairAy,
                               std::uint8_t pairBx, std::uint8_t pairBy) noexcept;

} // namespace cx::game
