// Coverage:
// src/ui/text/text_layout.cpp:textWidth,wrapTextLines
//
// Game text laid out: the texts come from language packs and the guest, so any bytes. The first two bytes pick
// the language and the width (-8..247); the rest is the text. The wrap only moves spaces and line breaks: the
// other bytes come out in their order; no line is wider than the width unless it holds a single byte; it adds
// no line breaks at the end unless the text ends with one; and it adds at most one break per byte.
#include "fuzz_check.h"
#include "game/language/language.h"
#include "ui/text/text_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string withoutSpacing(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (c != ' ' && c != '\n') {
            kept.push_back(c);
        }
    }
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    cx::game::exchangeLanguage(static_cast<cx::game::Language>(data[0] % 3));
    const int maxWidth = static_cast<int>(data[1]) - 8;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const int width = cx::game::textWidth(text);
    cx::fuzz::check(width >= 0 && width <= 11 * static_cast<int>(text.size()));

    const std::string wrapped = cx::game::wrapTextLines(text, maxWidth);
    if (text.empty() || maxWidth <= 0) {
        cx::fuzz::check(wrapped == text);
        return 0;
    }
    cx::fuzz::check(withoutSpacing(wrapped) == withoutSpacing(text));
    cx::fuzz::check(wrapped.size() <= 2 * text.size()); // at most a break after every byte
    std::size_t at = 0;
    while (at <= wrapped.size()) {
        const std::size_t end = std::min(wrapped.find('\n', at), wrapped.size());
        const std::string_view line(wrapped.data() + at, end - at);
        cx::fuzz::check(cx::game::textWidth(line) <= maxWidth || line.size() <= 1);
        at = end + 1;
    }
    if (text.back() != '\n') {
        cx::fuzz::check(wrapped.empty() || wrapped.back() != '\n');
    }
    return 0;
}
