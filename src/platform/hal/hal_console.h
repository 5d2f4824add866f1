#pragma once

#include "platform/hal/hal_log.h"

#include <string_view>

namespace cx::platform::detail {

// The log's view of its console, taken once on the first output. Colour indices use the console numbering
// the levels are defined in: blue 1, green 2, red 4, intensity 8 (7 grey, 11 light cyan, 12 light red,
// 14 yellow).
struct ConsoleState {
    bool colour = false; // standard output is a terminal, so lines carry ANSI colour sequences
    int background = -1; // the terminal's background colour index, -1 when the terminal does not tell
};

// colourFgBg is the value of the COLORFGBG variable that many terminals set ("fg;bg" or "fg;x;bg" in the
// xterm palette, where red is 1 and blue 4), or nullptr. A background that is not a palette index stays
// unknown. There is no portable way to ask a terminal for its colours otherwise.
ConsoleState consoleStateOf(bool isTerminal, const char* colourFgBg);

// The console colour index of a level: 7, 11, 14 or 12; a value outside the four levels logs as plain.
int levelColourIndex(Hal_LogLevel level);

// What the console receives before and after a line: the level's foreground colour, or the terminal's
// default foreground when the level's colour equals the background (so the line stays readable), and then
// the default foreground again. Both are empty when the console takes no colour.
std::string_view lineColourStart(const ConsoleState& console, Hal_LogLevel level);
std::string_view lineColourEnd(const ConsoleState& console);

} // namespace cx::platform::detail
