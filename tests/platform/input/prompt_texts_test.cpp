/*
 * Checks the text functions that put binding names into on-screen prompts. rewriteContactPrompt
 * replaces the button word in a known English or Portuguese sentence, and
 * expandBindingPlaceholders fills in %x and %t. Both take their words from the five slots of
 * PromptBindingNames and show UNBOUND for an empty slot.
 */
#include "platform/input/prompt_texts.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace cx::platform {
namespace {

PromptBindingNames slotNames() {
    PromptBindingNames names;
    names.names = {"CONFIRM", "PAUSE", "ESCAPE", "EQUALS", "FIRE"};
    return names;
}

TEST(FindNoCase, Cases) {
    // The result counts from the beginning of the text, wherever the search starts: abc is found
    // at 3 in abcABC from start 1. An empty needle matches at start, limited to the text length,
    // so 9 gives 3.
    const struct {
        std::string text;
        std::string needle;
        std::size_t start;
        std::optional<std::size_t> found;
    } cases[] = {
        {"Press X to Contact", " TO contact", 0, 7},
        {"abcABC", "abc", 1, 3},
        {"abc", "", 1, 1},
        {"abc", "", 9, 3},
        {"abc", "c", 3, std::nullopt},
        {"abc", "c", 99, std::nullopt},
        {"abc", "abcd", 0, std::nullopt},
        {"\xC9t\xE9", "\xE9", 0, 2}, // glyph bytes match only themselves
        {"\xC9t\xE9", "\xC9T\xC9", 0, std::nullopt},
        {"", "", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findNoCase(c.text, c.needle, c.start), c.found) << c.text << " / " << c.needle;
    }
}

TEST(ReplacePercentX, EitherCaseAndNothingElse) {
    // In %%x the first percent sign is copied and the second pairs with the x, so doubling the
    // sign doesn't escape it.
    EXPECT_EQ(replacePercentX("%x%X%t%%x%"), "XX%t%X%");
    EXPECT_EQ(replacePercentX("\x80%\x9A"), "\x80%\x9A");
}

TEST(RewriteContactPrompt, Cases) {
    // With a contact phrase such as " to Contact" in the text, what stands between the verb and
    // the phrase gives way to slot 3. Otherwise the word after Press or Aperte must match as a
    // whole: START takes slot 2, CROSS or X slot 0, and STARTING nothing. In rows without a
    // rewritten text the slot isn't checked.
    const struct {
        std::string text;
        std::optional<std::string> rewritten;
        std::uint16_t slot;
    } cases[] = {
        {"Press X to Contact Marcus", "Press EQUALS to Contact Marcus", 3},
        {"Press %x to Contact %s", "Press EQUALS to Contact %s", 3},
        {"press triangle TO CONTACT the pilot", "press EQUALS TO CONTACT the pilot", 3},
        {"Aperte X para falar com Marcus", "Aperte EQUALS para falar com Marcus", 3},
        {"APERTE %X PARA FALAR COM %s", "APERTE EQUALS PARA FALAR COM %s", 3},
        {"Press START to see objectives", "Press ESCAPE to see objectives", 2},
        {"press start to see objectives", "press ESCAPE to see objectives", 2},
        {"Press START", "Press ESCAPE", 2},
        {"Press CROSS\tto go on", "Press CONFIRM\tto go on", 0},
        {"Press x\nnow", "Press CONFIRM\nnow", 0},
        {"Press %x", "Press CONFIRM", 0},
        // The phrase right at the start leaves no button word: the word test decides.
        {"Press  to Contact Marcus", std::nullopt, 0},
        {"Press STARTING now", std::nullopt, 0},
        {"Pressing START", std::nullopt, 0},
        {"Press", std::nullopt, 0},
        {"Aperte", std::nullopt, 0},
        {"Aperte START agora", "Aperte ESCAPE agora", 2},
        {"Go START", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"Press \x9A to Contact \x9B", "Press EQUALS to Contact \x9B", 3},
    };
    const PromptBindingNames names = slotNames();
    for (const auto& c : cases) {
        const auto result = rewriteContactPrompt(c.text, names);
        // A mismatch ends the test here, so c.rewritten is known to hold a value when it is
        // dereferenced below.
        ASSERT_EQ(result.has_value(), c.rewritten.has_value()) << c.text;
        if (result) {
            EXPECT_EQ(result->rewritten, *c.rewritten) << c.text;
            EXPECT_EQ(result->normalised, replacePercentX(c.text));
            EXPECT_EQ(result->slot, c.slot) << c.text;
        }
    }
}

TEST(RewriteContactPrompt, KeyboardNamesOfInteract) {
    game::KeyboardMouseBindings keys{};
    keys.codes[12] = 46;
    EXPECT_EQ(
        rewriteContactPrompt("Press X to Contact Marcus", makeKeyboardPromptNames(keys.codes))->rewritten,
        "Press EQUALS to Contact Marcus");
    keys.codes[12] = 0;
    EXPECT_EQ(
        rewriteContactPrompt("Press X to Contact Marcus", makeKeyboardPromptNames(keys.codes))->rewritten,
        "Press UNBOUND to Contact Marcus");
    PromptBindingNames empty; // names never filled
    EXPECT_EQ(rewriteContactPrompt("Press START", empty)->rewritten, "Press UNBOUND");
}

TEST(ExpandBindingPlaceholders, Cases) {
    // The selector's low byte is the slot for %x and its high byte the slot for %t: 0x0104 gives
    // slot 4, FIRE, for %X and slot 1, PAUSE, for %T. The slot numbers 5 and 0xFF lie past the
    // last one and give UNBOUND.
    const struct {
        std::string text;
        std::uint16_t selector;
        std::string expanded;
    } cases[] = {
        {"%x %t %%", 0x0300, "CONFIRM EQUALS %%"},
        {"%X%T", 0x0104, "FIREPAUSE"},
        {"a\tb %x", 0x0005, "a b UNBOUND"},
        {"%t", 0xFF00, "UNBOUND"},
        {"100%", 0, "100%"},
        {"%s %d %", 0, "%s %d %"},
        {"%%x", 0x0002, "%ESCAPE"},
        {"\x9A%x\xFF", 0x0001, "\x9APAUSE\xFF"},
    };
    const PromptBindingNames names = slotNames();
    for (const auto& c : cases) {
        EXPECT_EQ(expandBindingPlaceholders(c.text, names, c.selector), c.expanded) << c.text;
    }
    PromptBindingNames empty;
    EXPECT_EQ(expandBindingPlaceholders("%x", empty, 0), "UNBOUND");
}

} // namespace
} // namespace cx::platform
