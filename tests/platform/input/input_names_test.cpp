/*
 * Checks how input codes and pad buttons become the names a player reads. scancodeDisplayName and
 * padButtonDisplayName give the basic label, bindingDisplayText puts a label in capitals, and two
 * functions fill the five slots of PromptBindingNames that on-screen prompts pick from. The
 * keyboard one starts from the bindings, the controller one from ready labels, and the latter's
 * result also depends on the current language.
 */
#include "game/bindings/pad_buttons.h"
#include "game/language/language.h"
#include "platform/input/input_names.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace cx::platform {
namespace {

// Every code that has a name, written out in full.
std::map<std::uint16_t, std::string> namedCodes() {
    std::map<std::uint16_t, std::string> names{
        {0, "Unbound"},
        {40, "Enter"},
        {41, "Escape"},
        {42, "Backspace"},
        {43, "Tab"},
        {44, "Space"},
        {45, "-"},
        {46, "="},
        {47, "["},
        {48, "]"},
        {49, "Backslash"},
        {50, "Non-US #"},
        {51, ";"},
        {52, "'"},
        {53, "`"},
        {54, ","},
        {55, "."},
        {56, "/"},
        {57, "Caps Lock"},
        {70, "Print Screen"},
        {71, "Scroll Lock"},
        {72, "Pause"},
        {73, "Insert"},
        {74, "Home"},
        {75, "Page Up"},
        {76, "Delete"},
        {77, "End"},
        {78, "Page Down"},
        {79, "Right Arrow"},
        {80, "Left Arrow"},
        {81, "Down Arrow"},
        {82, "Up Arrow"},
        {83, "Num Lock"},
        {84, "Numpad /"},
        {85, "Numpad *"},
        {86, "Numpad -"},
        {87, "Numpad +"},
        {88, "Numpad Enter"},
        {89, "Numpad 1"},
        {90, "Numpad 2"},
        {91, "Numpad 3"},
        {92, "Numpad 4"},
        {93, "Numpad 5"},
        {94, "Numpad 6"},
        {95, "Numpad 7"},
        {96, "Numpad 8"},
        {97, "Numpad 9"},
        {98, "Numpad 0"},
        {99, "Numpad ."},
        {100, "Non-US Backslash"},
        {101, "Menu"},
        {103, "Numpad ="},
        {224, "Left Ctrl"},
        {225, "Left Shift"},
        {226, "Left Alt"},
        {227, "Left Win"},
        {228, "Right Ctrl"},
        {229, "Right Shift"},
        {230, "Right Alt"},
        {231, "Right Win"},
        {4096, "Mouse Left"},
        {4097, "Mouse Right"},
        {4098, "Mouse Middle"},
        {4099, "Mouse X1"},
        {4100, "Mouse X2"},
        {4101, "Mouse Wheel Up"},
        {4102, "Mouse Wheel Down"},
    };
    // Letters take codes 4 to 29 in alphabetical order. The cast is there because 4 + i is an int,
    // wider than the map's key.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (std::uint16_t i = 0; i < 26; ++i) {
        names[static_cast<std::uint16_t>(4 + i)] = std::string(1, letters[i]);
    }
    // The 0 comes last: code 30 is 1 and code 39 is 0.
    const std::string digits = "1234567890";
    for (std::uint16_t i = 0; i < 10; ++i) {
        names[static_cast<std::uint16_t>(30 + i)] = std::string(1, digits[i]);
    }
    // The function keys sit in two separate blocks, F1 to F12 at 58 to 69 and F13 to F24 at 104 to
    // 115.
    for (std::uint16_t i = 0; i < 12; ++i) {
        names[static_cast<std::uint16_t>(58 + i)] = "F" + std::to_string(i + 1);
        names[static_cast<std::uint16_t>(104 + i)] = "F" + std::to_string(i + 13);
    }
    return names;
}

TEST(ScancodeDisplayName, EveryCodeHasItsNameOrNone) {
    // The size, 127 in all, guards the table itself: ranges that overlapped would overwrite each
    // other and leave fewer entries. The ASSERT then ends the test before the scan over the codes.
    const auto names = namedCodes();
    // Unbound, letters, digits, 40-57, F1-F24, 70-82, 83-101, 103, modifiers, mouse.
    ASSERT_EQ(names.size(), 1u + 26 + 10 + 18 + 24 + 13 + 19 + 1 + 8 + 7);
    // The counter has 32 bits because a 16-bit one would wrap from 0xFFFF to 0 and the loop would
    // never end. Codes that aren't in the table must give an empty name.
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto found = names.find(static_cast<std::uint16_t>(code));
        const std::string expected = found == names.end() ? std::string() : found->second;
        EXPECT_EQ(scancodeDisplayName(static_cast<std::uint16_t>(code)), expected) << "code " << code;
    }
}

TEST(PadButtonDisplayName, EveryBitInEveryStyle) {
    // Xbox, PlayStation, Nintendo, generic, per bit of the button word.
    const std::array<std::array<const char*, 4>, 16> labels = {{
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
    // Bit n belongs to row n, so the rows can't be reordered: bit 14 reads A, CROSS, B or BUTTON 1
    // depending on the style. Styles 1 to 3 pick the first three columns; the other numbers tried,
    // negative and large ones included, pick the generic one.
    for (unsigned bit = 0; bit < 16; ++bit) {
        const auto mask = static_cast<std::uint16_t>(1u << bit);
        EXPECT_EQ(padButtonDisplayName(1, mask), labels[bit][0]) << bit;
        EXPECT_EQ(padButtonDisplayName(2, mask), labels[bit][1]) << bit;
        EXPECT_EQ(padButtonDisplayName(3, mask), labels[bit][2]) << bit;
        for (const int generic : {0, 4, -1, 1000}) {
            EXPECT_EQ(padButtonDisplayName(generic, mask), labels[bit][3]) << bit << " style " << generic;
        }
    }
}

TEST(PadButtonDisplayName, NoBitOrSeveralBitsAreUnbound) {
    // A label stands for one button, so a mask with no bit or with several has none, even if each
    // bit alone would have one.
    for (const std::uint16_t mask : {std::uint16_t{0}, std::uint16_t{game::kPadCross | game::kPadCircle},
                                     std::uint16_t{0xFFFF}, std::uint16_t{0x0003}}) {
        EXPECT_EQ(padButtonDisplayName(2, mask), "UNBOUND") << mask;
    }
    // Nintendo labels swap A with B and X with Y compared with Xbox, so the same bit reads B here
    // and A in style 1.
    EXPECT_EQ(padButtonDisplayName(3, game::kPadCross), "B");
}

TEST(BindingDisplayText, CasesTabsAndGlyphBytes) {
    // Letters a to z are raised, tabs become spaces and an empty text becomes UNBOUND. The
    // backtick comes just before a in ASCII, so a letter range that began one too early would turn
    // it into @.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "UNBOUND"},
        {"Unbound", "UNBOUND"},
        {"Left\tShift", "LEFT SHIFT"},
        {"Mouse X1", "MOUSE X1"},
        {"caf\xE9 \x9A\xFF", "CAF\xE9 \x9A\xFF"}, // bytes from 0x80 are not letters
        {"[`]", "[`]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bindingDisplayText(c.in), c.out) << c.in;
    }
}

TEST(MakeKeyboardPromptNames, SlotsNameInteractPauseAndFire) {
    game::KeyboardMouseBindings keys{};
    keys.codes[12] = 46;   // Interact on the equals key
    keys.codes[20] = 41;   // Pause Menu on Escape
    keys.codes[10] = 4096; // Fire on the left button
    // Interact fills slots 0 and 3, Pause Menu slots 1 and 2, and Fire slot 4, which is why two of
    // the names appear twice.
    const PromptBindingNames names = makeKeyboardPromptNames(keys.codes);
    EXPECT_EQ(names.source, PromptNameSource::Keyboard);
    EXPECT_EQ(names.names,
              (std::array<std::string, 5>{"EQUALS", "ESCAPE", "ESCAPE", "EQUALS", "MOUSE LEFT"}));

    keys.codes[12] = 0;
    keys.codes[20] = 4200; // a code without a name
    const PromptBindingNames unbound = makeKeyboardPromptNames(keys.codes);
    EXPECT_EQ(unbound.names[0], "UNBOUND");
    EXPECT_EQ(unbound.names[2], "UNBOUND");
}

// Prompts spell out some signs that scancodeDisplayName leaves short, such as = as EQUALS, while
// the minus, the apostrophe and the numpad slash stay signs. Fire's slot, number 4, carries the
// name under test.
TEST(MakeKeyboardPromptNames, PunctuationKeysGetWords) {
    const struct {
        std::uint16_t code;
        const char* name;
    } cases[] = {
        {46, "EQUALS"},
        {47, "LEFT BRACKET"},
        {48, "RIGHT BRACKET"},
        {50, "NON-US HASH"},
        {51, "SEMICOLON"},
        {53, "GRAVE"},
        {85, "NUMPAD MULTIPLY"},
        {87, "NUMPAD PLUS"},
        {103, "NUMPAD EQUALS"},
        {45, "-"},
        {52, "'"},
        {84, "NUMPAD /"},
        {4101, "MOUSE WHEEL UP"},
    };
    for (const auto& c : cases) {
        game::KeyboardMouseBindings keys{};
        keys.codes[10] = c.code;
        EXPECT_EQ(makeKeyboardPromptNames(keys.codes).names[4], c.name) << c.code;
    }
}

// Sets the language for one scope. The destructor puts back the value that exchangeLanguage
// returned, also when a failed ASSERT leaves the test early, so later tests don't inherit the
// change. Scopes that overlap must end in reverse order, as nested blocks do.
class LanguageScope {
public:
    explicit LanguageScope(game::Language language)
        : before_(game::exchangeLanguage(language)) {}
    ~LanguageScope() { game::exchangeLanguage(before_); }

private:
    game::Language before_;
};

TEST(MakeControllerPromptNames, FaceButtonsBecomeGlyphsOnlyInPortuguese) {
    // A glyph replaces a label only when the whole name matches, whatever its case: cross becomes
    // 0x9A, while CROSSES stays a word. A label that is already a glyph byte passes through
    // unchanged.
    const std::array<std::string_view, 5> labels = {"cross", "Circle", "SQUARE\t", "triangle", "\tl2"};
    {
        LanguageScope portuguese(game::Language::Portuguese);
        const PromptBindingNames names = makeControllerPromptNames(labels);
        EXPECT_EQ(names.source, PromptNameSource::Controller);
        // "SQUARE " keeps its tab turned space, so it is no face-button name.
        EXPECT_EQ(names.names, (std::array<std::string, 5>{"\x9A", "\x9B", "SQUARE ", "\x9D", " L2"}));
        const std::array<std::string_view, 5> more = {"square", "", "CROSSES", "\x9A", "LT"};
        EXPECT_EQ(makeControllerPromptNames(more).names,
                  (std::array<std::string, 5>{"\x9C", "UNBOUND", "CROSSES", "\x9A", "LT"}));
    }
    for (const game::Language other : {game::Language::English, game::Language::Russian}) {
        LanguageScope scope(other);
        EXPECT_EQ(makeControllerPromptNames(labels).names,
                  (std::array<std::string, 5>{"CROSS", "CIRCLE", "SQUARE ", "TRIANGLE", " L2"}));
    }
}

} // namespace
} // namespace cx::platform
