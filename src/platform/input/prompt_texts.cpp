/*
 * Finds the part of a text that names a button and builds a new string with a bound name in its
 * place. rewriteContactPrompt accepts texts with a known opening and takes the button word from
 * what follows, while expandBindingPlaceholders replaces markers anywhere in a text and lets a
 * selector choose their slots. Both fetch names through slotName, so a slot out of range or an
 * empty name still yields a word.
 */
#include "platform/input/prompt_texts.h"

#include "core/ascii.h"

namespace cx::platform {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           core::equalIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::string_view slotName(const PromptBindingNames& names, std::size_t slot) noexcept {
    // A selector byte can be as high as 255, so the slot is checked before it indexes the array.
    if (slot >= kPromptSlotCount || names.names[slot].empty()) {
        return "UNBOUND";
    }
    return names.names[slot];
}

// The contact prompt's languages: where the button word starts and the phrase that ends it.
struct PromptLanguage {
    std::string_view opening;
    std::string_view contactPhrase;
};
// The spaces belong to the opening and the phrase, so they stay in the text when the word between
// them is replaced.
constexpr PromptLanguage kPortuguesePrompt{"Aperte ", " para falar com "};
constexpr PromptLanguage kEnglishPrompt{"Press ", " to Contact "};

// A button word that stands alone at the start of the prompt.
struct LoneButtonWord {
    std::string_view word;
    std::uint16_t slot;
};
constexpr LoneButtonWord kLoneButtonWords[] = {
    {"START", kPromptStart},
    {"CROSS", kPromptConfirm},
    {"X", kPromptConfirm},
};

} // namespace

std::optional<std::size_t> findNoCase(std::string_view text, std::string_view needle,
                                      std::size_t start) noexcept {
    if (needle.empty()) {
        return start < text.size() ? start : text.size();
    }
    // The subtraction is reached only when start is within the text, so it cannot wrap round.
    if (start > text.size() || needle.size() > text.size() - start) {
        return std::nullopt;
    }
    for (std::size_t at = start; at + needle.size() <= text.size(); ++at) {
        if (core::equalIgnoringAsciiCase(text.substr(at, needle.size()), needle)) {
            return at;
        }
    }
    return std::nullopt;
}

std::string replacePercentX(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' at the very end has no letter after it and is copied. In "%%x" the first '%' is
        // copied and the rest becomes "X".
        if (text[i] == '%' && i + 1 < text.size() && core::upperAscii(text[i + 1]) == 'X') {
            result.push_back('X');
            ++i;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

std::optional<ContactPrompt> rewriteContactPrompt(std::string_view text, const PromptBindingNames& names) {
    // Done before any matching, so that "Press %x" is recognised by the lone word X.
    std::string normalised = replacePercentX(text);
    const std::string_view view = normalised;
    const PromptLanguage* language = nullptr;
    if (startsWithNoCase(view, kPortuguesePrompt.opening)) {
        language = &kPortuguesePrompt;
    } else if (startsWithNoCase(view, kEnglishPrompt.opening)) {
        language = &kEnglishPrompt;
    } else {
        return std::nullopt;
    }
    const std::size_t start = language->opening.size();

    std::size_t wordLength = 0;
    std::uint16_t slot = kPromptContact;
    const std::optional<std::size_t> phrase = findNoCase(view, language->contactPhrase, start);
    // In "Press L1 to Contact HQ" the word starts at 6 and the phrase at 8, so two bytes are
    // replaced, whatever they say. A phrase directly at start would leave no word to replace.
    if (phrase && *phrase > start) {
        wordLength = *phrase - start;
    } else {
        const std::string_view rest = view.substr(start);
        bool found = false;
        for (const LoneButtonWord& lone : kLoneButtonWords) {
            // The word must be followed by white space or the end of the text, so "Press XY" is
            // not taken for X.
            if (startsWithNoCase(rest, lone.word) &&
                (rest.size() == lone.word.size() || core::isCSpace(rest[lone.word.size()]))) {
                wordLength = lone.word.size();
                slot = lone.slot;
                found = true;
                break;
            }
        }
        if (!found) {
            return std::nullopt;
        }
    }

    ContactPrompt result;
    result.rewritten.reserve(normalised.size() + 16);
    result.rewritten.append(view.substr(0, start));
    result.rewritten.append(slotName(names, slot));
    result.rewritten.append(view.substr(start + wordLength));
    // Moved only now because view points into normalised and the appends above still read through
    // it.
    result.normalised = std::move(normalised);
    result.slot = slot;
    return result;
}

std::string expandBindingPlaceholders(std::string_view text, const PromptBindingNames& names,
                                      std::uint16_t selector) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            const char kind = core::upperAscii(text[i + 1]);
            if (kind == 'X' || kind == 'T') {
                // A selector of 0x0402 gives slot 2 for "%x" and slot 4 for "%t".
                const std::size_t slot = kind == 'X' ? (selector & 0xFFu) : (selector >> 8);
                // The name goes straight to the result and is not scanned again, so a '%' inside
                // it would stay as it is.
                result.append(slotName(names, slot));
                ++i;
                continue;
            }
        }
        result.push_back(c == '\t' ? ' ' : c);
    }
    return result;
}

} // namespace cx::platform
