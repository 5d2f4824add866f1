#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cx::game {

// The keyboard and mouse input of each game action. A code is 0 for unbound, an SDL scancode (4..231), or
// kMouseInputBase + n for the mouse: n = 0 left button, 1 right, 2 middle, 3 first extra, 4 second extra,
// 5 wheel up, 6 wheel down.
inline constexpr std::uint16_t kMouseInputBase = 0x1000;
inline constexpr std::size_t kKeyboardActionCount = 31;

struct KeyboardMouseBindings {
    std::array<std::uint16_t, kKeyboardActionCount> codes{};

    friend bool operator==(const KeyboardMouseBindings&, const KeyboardMouseBindings&) = default;
};

// One row of the keyboard action table: what the settings pages show, the launcher.ini key of the
// [KeyboardMouse] section, and the code the action has by default.
struct KeyboardActionRow {
    std::string_view displayName;
    std::string_view iniKey;
    std::uint16_t defaultCode = 0;
};

// The 31 actions in their fixed order (Move Forward first, Quick Weapon 10 last); the input mapping reads the
// codes by this row index.
std::span<const KeyboardActionRow, kKeyboardActionCount> keyboardActionTable() noexcept;

// The default codes of the table.
KeyboardMouseBindings defaultKeyboardMouseBindings() noexcept;

// Whether launcher.ini may give this code to an action: 0, 4..101, 103..115, 224..231 or 0x1000..0x1006,
// judged on the low 16 bits of the value read.
bool isStorableInputCode(std::uint32_t value) noexcept;

} // namespace cx::game
