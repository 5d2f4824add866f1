#pragma once

// Display names of the bindable keyboard and mouse codes and of the PSX buttons, and the five names the
// prompt texts put in for a bound key or button.
#include "game/bindings/keyboard_mouse_bindings.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cx::platform {

// The name of a binding code (an SDL scancode or a mouse code from 0x1000): "Unbound" for 0, an empty view
// for a code that has no name.
std::string_view scancodeDisplayName(std::uint16_t code) noexcept;

// The label styles of the controller prompts: the pad's controller family minus one, or the user's choice.
enum class PadLabelStyle : int {
    Generic = 0,
    Xbox = 1,
    PlayStation = 2,
    Nintendo = 3,
};

// The label of one PSX button (a single bit of the button word) in a style; any style outside 1..3 is
// generic. "UNBOUND" for a mask of no bit or of several bits.
std::string_view padButtonDisplayName(int style, std::uint16_t mask) noexcept;

// A name as the prompts show it: empty becomes "Unbound", tabs become spaces, ASCII letters become upper
// case. Bytes from 0x80 (the font's glyphs) are left alone.
std::string bindingDisplayText(std::string_view name);

inline constexpr std::size_t kPromptSlotCount = 5;

// The slots the rewriters fill in.
enum PromptSlot : std::uint16_t {
    kPromptConfirm = 0,
    kPromptPause = 1,
    kPromptStart = 2,
    kPromptContact = 3,
    kPromptFire = 4,
};

enum class PromptNameSource : std::uint16_t {
    Keyboard = 0,
    Controller = 1,
};

// The names of the five prompt slots: upper case, never empty, no tabs.
struct PromptBindingNames {
    PromptNameSource source = PromptNameSource::Keyboard;
    std::array<std::string, kPromptSlotCount> names;

    friend bool operator==(const PromptBindingNames&, const PromptBindingNames&) = default;
};

// The names of the keys bound to Interact, Pause Menu and Fire.
PromptBindingNames makeKeyboardPromptNames(std::span<const std::uint16_t, game::kKeyboardActionCount> codes);

// The five controller labels in prompt form. In Portuguese (Brazil) the face buttons' names become the single
// glyph bytes of that language's game font.
PromptBindingNames makeControllerPromptNames(std::span<const std::string_view, kPromptSlotCount> labels);

} // namespace cx::platform
