#pragma once

// The rewriters of texts that name a button: the game's contact prompts and the front end's placeholders.
// Their input comes from the disc or a language pack: any bytes, glyph bytes from 0x80 passed through as they
// are, letter case folded in ASCII only.
#include "platform/input/input_names.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cx::platform {

// The first position at or after start where needle matches, ignoring ASCII case. An empty needle matches at
// min(start, text length).
std::optional<std::size_t> findNoCase(std::string_view text, std::string_view needle,
                                      std::size_t start) noexcept;

// Every "%x" or "%X" becomes "X".
std::string replacePercentX(std::string_view text);

struct ContactPrompt {
    std::string normalised; // the input through replacePercentX
    std::string rewritten;  // normalised with the button word replaced by the slot's name
    std::uint16_t slot = 0;

    friend bool operator==(const ContactPrompt&, const ContactPrompt&) = default;
};

// A game text that asks for a button ("Press X to Contact ...", "Aperte ... para falar com ...", "Press START
// ..."), with its button word replaced by the bound name; nothing for any other text.
std::optional<ContactPrompt> rewriteContactPrompt(std::string_view text, const PromptBindingNames& names);

// "%x" becomes the name of the slot in the selector's low byte, "%t" the one in its high byte (either letter
// case; "UNBOUND" for a slot above 4 or an empty name); tabs become spaces; every other '%' stays.
std::string expandBindingPlaceholders(std::string_view text, const PromptBindingNames& names,
                                      std::uint16_t selector);

} // namespace cx::platform
