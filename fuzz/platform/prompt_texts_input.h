#pragma once

// The prompt-text target's input: a little-endian 16-bit slot selector, then the text. The slot names are
// fixed, one of them empty and one a glyph byte, so the rewriters meet both.
#include "platform/input/input_names.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cx::fuzz {

inline platform::PromptBindingNames promptTextsNames() {
    platform::PromptBindingNames names;
    names.source = platform::PromptNameSource::Controller;
    names.names = {"CROSS", "", "OPTIONS", "\x9A", "MOUSE WHEEL UP"};
    return names;
}

struct PromptTextsInput {
    std::uint16_t selector = 0;
    std::string_view text;
};

inline PromptTextsInput readPromptTextsInput(const std::uint8_t* data, std::size_t size) {
    PromptTextsInput input;
    if (size >= 2) {
        input.selector = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
        input.text = std::string_view(reinterpret_cast<const char*>(data + 2), size - 2);
    }
    return input;
}

inline std::vector<std::uint8_t> writePromptTextsInput(std::uint16_t selector, std::string_view text) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(selector & 0xFF),
                                    static_cast<std::uint8_t>(selector >> 8)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

} // namespace cx::fuzz
