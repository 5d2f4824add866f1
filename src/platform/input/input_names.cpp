/*
 * Turns binding codes and pad button bits into display names, and those into the five slot names
 * of a PromptBindingNames. The lookups return views of fixed text and allocate nothing;
 * bindingDisplayText makes the owned, upper case copy. The keyboard builder goes from slot to
 * action to code to name, while the controller builder starts from labels its caller passes in and
 * may swap a face button's word for a glyph byte. The name tables are indexed by a code minus the
 * start of its range, so their order and length must agree with the range checks in
 * scancodeDisplayName.
 */
#include "platform/input/input_names.h"

#include "core/ascii.h"
#include "game/language/language.h"

#include <bit>

namespace cx::platform {

namespace {

constexpr std::array<std::string_view, 26> kLetters = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                                       "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                                       "S", "T", "U", "V", "W", "X", "Y", "Z"};
// Zero comes last because the scancodes run that way: code 30 is "1" and code 39 is "0".
constexpr std::array<std::string_view, 10> kDigits = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
// One table for two separate code ranges: F1 to F12 are codes 58..69, F13 to F24 are codes
// 104..115.
constexpr std::array<std::string_view, 24> kFunctionKeys = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
// Zero is last here too: code 89 is Numpad 1 and code 98 is Numpad 0.
constexpr std::array<std::string_view, 10> kNumpadDigits = {"Numpad 1", "Numpad 2", "Numpad 3", "Numpad 4",
                                                            "Numpad 5", "Numpad 6", "Numpad 7", "Numpad 8",
                                                            "Numpad 9", "Numpad 0"};
// Scancodes 40..57.
constexpr std::array<std::string_view, 18> kEditingKeys = {
    "Enter",     "Escape",   "Backspace", "Tab", "Space", "-", "=", "[", "]",
    "Backslash", "Non-US #", ";",         "'",   "`",     ",", ".", "/", "Caps Lock"};
// Scancodes 70..88.
constexpr std::array<std::string_view, 19> kNavigationKeys = {
    "Print Screen", "Scroll Lock", "Pause",       "Insert",     "Home",        "Page Up",  "Delete",
    "End",          "Page Down",   "Right Arrow", "Left Arrow", "Down Arrow",  "Up Arrow", "Num Lock",
    "Numpad /",     "Numpad *",    "Numpad -",    "Numpad +",   "Numpad Enter"};
// Scancodes 224..231.
constexpr std::array<std::string_view, 8> kModifierKeys = {
    "Left Ctrl", "Left Shift", "Left Alt", "Left Win", "Right Ctrl", "Right Shift", "Right Alt", "Right Win"};
// Codes 0x1000..0x1006.
constexpr std::array<std::string_view, 7> kMouseInputs = {"Mouse Left",      "Mouse Right", "Mouse Middle",
                                                          "Mouse X1",        "Mouse X2",    "Mouse Wheel Up",
                                                          "Mouse Wheel Down"};

// Per bit of the button word: Xbox, PlayStation, Nintendo, generic.
constexpr std::array<std::array<std::string_view, 4>, 16> kPadLabels = {{
    {"VIEW", "SHARE", "MINUS", "BUTTON 7"},
    {"LEFT STICK", "L3", "LEFT STICK", "BUTTON 9"},
    {"RIGHT STICK", "R3", "RIGHT STICK", "BUTTON 10"},
    {"MENU", "OPTIONS", "PLUS", "BUTTON 8"},
    {"DPAD UP", "DPAD UP", "DPAD UP", "DPAD UP"},
    {"DPAD RIGHT", "DPAD RIGHT", "DPAD RIGHT", "DPAD RIGHT"},
    {"DPAD DOWN", "DPAD DOWN", "DPAD DOWN", "DPAD DOWN"},
    {"DPAD LEFT", "DPAD LEFT", "DPAD LEFT", "DPAD LEFT"},
    {"LT", "L2", "ZL", "LEFT TRIGGER"},
    {"RT", "R2", "ZR", "RIGHT TRIGGER"},
    {"LB", "L1", "L", "BUTTON 5"},
    {"RB", "R1", "R", "BUTTON 6"},
    {"Y", "TRIANGLE", "X", "BUTTON 4"},
    {"B", "CIRCLE", "A", "BUTTON 2"},
    {"A", "CROSS", "B", "BUTTON 1"},
    {"X", "SQUARE", "Y", "BUTTON 3"},
}};

// The keyboard action whose key each prompt slot names: Interact, Pause Menu twice, Interact, Fire.
constexpr std::array<std::size_t, kPromptSlotCount> kKeyboardSlotActions = {12, 20, 20, 12, 10};

// Keys whose display name is punctuation get a word in prompts.
std::string_view promptKeyName(std::uint16_t code) noexcept {
    // These cases override the display name for prompts only. A code not listed keeps its sign, so
    // minus (45), comma (54) and slash (56) still appear as the character itself.
    switch (code) {
    case 46:
        return "Equals";
    case 47:
        return "Left Bracket";
    case 48:
        return "Right Bracket";
    case 50:
        return "Non-US Hash";
    case 51:
        return "Semicolon";
    case 53:
        return "Grave";
    case 85:
        return "Numpad Multiply";
    case 87:
        return "Numpad Plus";
    case 103:
        return "Numpad Equals";
    default:
        return scancodeDisplayName(code);
    }
}

// The font glyphs that stand for the PlayStation face buttons in Portuguese (Brazil) texts.
struct FaceGlyph {
    std::string_view name;
    char glyph;
};
// Compared with names that bindingDisplayText has already put in upper case, so an entry in lower
// case would never match. The words are the ones in the PlayStation column of kPadLabels.
constexpr std::array<FaceGlyph, 4> kFaceGlyphs = {{
    {"CROSS", '\x9A'},
    {"CIRCLE", '\x9B'},
    {"SQUARE", '\x9C'},
    {"TRIANGLE", '\x9D'},
}};

} // namespace

std::string_view scancodeDisplayName(std::uint16_t code) noexcept {
    // Zero means no binding and has a name of its own, whereas codes 1..3 match no range below and
    // end as the empty view.
    if (code == 0) {
        return "Unbound";
    }
    if (code >= 4 && code <= 29) {
        return kLetters[code - 4];
    }
    if (code >= 30 && code <= 39) {
        return kDigits[code - 30];
    }
    if (code >= 40 && code <= 57) {
        return kEditingKeys[code - 40];
    }
    if (code >= 58 && code <= 69) {
        return kFunctionKeys[code - 58];
    }
    if (code >= 70 && code <= 88) {
        return kNavigationKeys[code - 70];
    }
    if (code >= 89 && code <= 98) {
        return kNumpadDigits[code - 89];
    }
    // Continues in the second half of the table: code 104 reads index 12, F13, and code 115 reads
    // index 23, F24, the last entry.
    if (code >= 104 && code <= 115) {
        return kFunctionKeys[12 + (code - 104)];
    }
    if (code >= 224 && code <= 231) {
        return kModifierKeys[code - 224];
    }
    // The upper bound follows the table's size, so the check cannot drift from the table when a
    // name is added. Code 0x1005 reads index 5, Mouse Wheel Up.
    if (code >= game::kMouseInputBase && code < game::kMouseInputBase + kMouseInputs.size()) {
        return kMouseInputs[code - game::kMouseInputBase];
    }
    // Single codes that lie between the ranges. Code 102 is in the same gap but has no name, so it
    // gives the empty view.
    switch (code) {
    case 99:
        return "Numpad .";
    case 100:
        return "Non-US Backslash";
    case 101:
        return "Menu";
    case 103:
        return "Numpad =";
    default:
        return {};
    }
}

std::string_view padButtonDisplayName(int style, std::uint16_t mask) noexcept {
    // A mask of 0 would count 16 trailing zeros, one row past the table, and a mask of several
    // bits would name just its lowest one. Both stop here.
    if (!std::has_single_bit(mask)) {
        return "UNBOUND";
    }
    // The bit's position is the table row: mask 0x4000 has 14 trailing zeros, and row 14 is A,
    // CROSS, B or BUTTON 1 depending on the column.
    const auto bit = static_cast<std::size_t>(std::countr_zero(mask));
    // Starts at the generic column, so a style number that matches no case below still gets a
    // valid label.
    std::size_t column = 3;
    switch (static_cast<PadLabelStyle>(style)) {
    case PadLabelStyle::Xbox:
        column = 0;
        break;
    case PadLabelStyle::PlayStation:
        column = 1;
        break;
    case PadLabelStyle::Nintendo:
        column = 2;
        break;
    case PadLabelStyle::Generic:
        break;
    }
    return kPadLabels[bit][column];
}

std::string bindingDisplayText(std::string_view name) {
    // Lookups give an empty view for a code without a name. Replacing it here is what keeps the
    // prompt slots from ever being empty.
    if (name.empty()) {
        name = "Unbound";
    }
    std::string text(name);
    for (char& c : text) {
        c = c == '\t' ? ' ' : core::upperAscii(c);
    }
    return text;
}

PromptBindingNames makeKeyboardPromptNames(std::span<const std::uint16_t, game::kKeyboardActionCount> codes) {
    PromptBindingNames result;
    result.source = PromptNameSource::Keyboard;
    const auto setSlot = [&](std::size_t slot, std::size_t action) {
        // Both fallbacks meet here: a code of 0 arrives as "Unbound" and a nameless code such as
        // 102 arrives empty, and each leaves as "UNBOUND".
        result.names[slot] = bindingDisplayText(promptKeyName(codes[action]));
    };
    for (std::size_t slot = 0; slot < kPromptSlotCount; ++slot) {
        // Slots 0 and 3 read the same action, as do slots 1 and 2, so each pair ends up with the
        // same name.
        setSlot(slot, kKeyboardSlotActions[slot]);
    }
    return result;
}

PromptBindingNames makeControllerPromptNames(std::span<const std::string_view, kPromptSlotCount> labels) {
    PromptBindingNames result;
    result.source = PromptNameSource::Controller;
    // Read once per call, so names built before a change of language keep their old form until
    // they are built again.
    const bool portuguese = game::currentLanguage() == game::Language::Portuguese;
    for (std::size_t slot = 0; slot < kPromptSlotCount; ++slot) {
        std::string name = bindingDisplayText(labels[slot]);
        if (portuguese) {
            for (const FaceGlyph& face : kFaceGlyphs) {
                // The whole name has to match: "CROSS" becomes one glyph byte, while "L1" or "DPAD
                // UP" passes through as text. It follows the upper-casing, so a label given as
                // "Cross" matches too.
                if (name == face.name) {
                    name.assign(1, face.glyph);
                    break;
                }
            }
        }
        result.names[slot] = std::move(name);
    }
    return result;
}

} // namespace cx::platform
