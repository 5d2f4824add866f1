// Coverage: src/platform/input/prompt_texts.cpp
// Arbitrary bytes (game texts come from the disc) through the contact-prompt rewriter and the placeholder
// expander. Checked for every input: glyph bytes from 0x80 pass through untouched; the contact prompt keeps
// the text around its button word and names the slot it says; the expander leaves no tab and replaces each
// placeholder by exactly one name; findNoCase's match really matches.
#include "core/ascii.h"
#include "fuzz_check.h"
#include "platform/input/prompt_texts.h"
#include "prompt_texts_input.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using cx::fuzz::check;

std::size_t highBytes(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

std::string_view nameOf(const cx::platform::PromptBindingNames& names, std::size_t slot) {
    return slot < names.names.size() && !names.names[slot].empty() ? std::string_view(names.names[slot])
                                                                   : std::string_view("UNBOUND");
}

void checkContactPrompt(std::string_view text, const cx::platform::PromptBindingNames& names) {
    const std::string normalised = cx::platform::replacePercentX(text);
    check(normalised.size() <= text.size());
    check(highBytes(normalised) == highBytes(text));
    const auto prompt = cx::platform::rewriteContactPrompt(text, names);
    const std::string head = cx::core::upperAsciiCopy(std::string_view(normalised).substr(0, 7));
    if (!prompt) {
        return;
    }
    check(head == "APERTE " || head.starts_with("PRESS "));
    check(prompt->normalised == normalised);
    check(prompt->slot == 0 || prompt->slot == 2 || prompt->slot == 3);
    const std::size_t start = head == "APERTE " ? 7 : 6;
    const std::string_view name = nameOf(names, prompt->slot);
    const std::string_view rewritten = prompt->rewritten;
    check(rewritten.substr(0, start) == std::string_view(normalised).substr(0, start));
    check(rewritten.substr(start, name.size()) == name);
    // The rest after the name is the rest of normalised after the button word.
    check(rewritten.size() >= start + name.size());
    const std::size_t wordLength = normalised.size() - (rewritten.size() - name.size());
    check(wordLength > 0 && start + wordLength <= normalised.size());
    check(rewritten.substr(start + name.size()) == std::string_view(normalised).substr(start + wordLength));
}

void checkPlaceholders(std::string_view text, const cx::platform::PromptBindingNames& names,
                       std::uint16_t selector) {
    const std::string expanded = cx::platform::expandBindingPlaceholders(text, names, selector);
    check(expanded.find('\t') == std::string::npos);
    // Every placeholder is two bytes that become one name; every other byte is copied.
    std::size_t expected = 0;
    std::size_t expectedHigh = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && (next == 'x' || next == 'X' || next == 't' || next == 'T')) {
            const std::size_t slot = (next == 'x' || next == 'X') ? (selector & 0xFFu) : (selector >> 8);
            expected += nameOf(names, slot).size();
            expectedHigh += highBytes(nameOf(names, slot));
            ++i;
        } else {
            ++expected;
            expectedHigh += static_cast<unsigned char>(text[i]) >= 0x80 ? 1 : 0;
        }
    }
    check(expanded.size() == expected);
    check(highBytes(expanded) == expectedHigh);
}

void checkFind(std::string_view text, std::uint16_t selector) {
    // The needle is a piece of the text itself, from a start the selector picks.
    const std::size_t length = selector & 0x0Fu;
    const std::size_t from = text.empty() ? 0 : (selector >> 4) % text.size();
    const std::string needle = cx::core::upperAsciiCopy(text.substr(from, length));
    const auto found = cx::platform::findNoCase(text, needle, 0);
    check(found.has_value() && *found <= from);
    check(cx::core::upperAsciiCopy(text.substr(*found, needle.size())) == needle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cx::fuzz::PromptTextsInput input = cx::fuzz::readPromptTextsInput(data, size);
    const cx::platform::PromptBindingNames names = cx::fuzz::promptTextsNames();
    checkContactPrompt(input.text, names);
    checkPlaceholders(input.text, names, input.selector);
    checkFind(input.text, input.selector);
    return 0;
}
