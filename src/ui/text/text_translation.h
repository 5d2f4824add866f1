#pragma once

// The game's English texts in the active language.

#include <string>
#include <string_view>

namespace cx::game {

// The text for the active language. No language has its own texts for the native screens yet, so every
// language shows the English text unchanged.
std::string translateGameText(std::string_view englishText);

} // namespace cx::game
