#include "platform/hal/hal_console.h"

#include <array>

namespace cx::platform::detail {

namespace {

constexpr std::string_view kDefaultForeground = "\x1b[39m";

// ANSI foreground sequences by console colour index. The console numbers blue 1 and red 4, ANSI the other
// way round; intensity selects the bright range (90..97).
constexpr std::array<std::string_view, 16> kForeground = {
    "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m",
    "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m", "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m",
};

// xterm palette index (red 1, blue 4) to console index (blue 1, red 4).
constexpr int consoleIndexOfPalette(int palette) {
    return (palette & 0b1010) | ((palette & 1) << 2) | ((palette & 4) >> 2);
}

// The last ';'-separated field of COLORFGBG as a palette index 0..15, or -1.
int backgroundPaletteIndex(std::string_view value) {
    const std::size_t separator = value.rfind(';');
    if (separator == std::string_view::npos) {
        return -1;
    }
    const std::string_view field = value.substr(separator + 1);
    if (field.empty() || field.size() > 2) {
        return -1;
    }
    int index = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') {
            return -1;
        }
        index = index * 10 + (c - '0');
    }
    return index <= 15 ? index : -1;
}

} // namespace

ConsoleState consoleStateOf(bool isTerminal, const char* colourFgBg) {
    ConsoleState console;
    console.colour = isTerminal;
    if (isTerminal && colourFgBg != nullptr) {
        const int palette = backgroundPaletteIndex(colourFgBg);
        console.background = palette < 0 ? -1 : consoleIndexOfPalette(palette);
    }
    return console;
}

int levelColourIndex(Hal_LogLevel level) {
    switch (level) {
    case Hal_LogLevel::Info:
        return 11;
    case Hal_LogLevel::Warning:
        return 14;
    case Hal_LogLevel::Error:
        return 12;
    case Hal_LogLevel::Plain:
        break;
    }
    return 7;
}

std::string_view lineColourStart(const ConsoleState& console, Hal_LogLevel level) {
    if (!console.colour) {
        return {};
    }
    const int colour = levelColourIndex(level);
    return colour == console.background ? kDefaultForeground : kForeground[static_cast<std::size_t>(colour)];
}

std::string_view lineColourEnd(const ConsoleState& console) {
    return console.colour ? kDefaultForeground : std::string_view{};
}

} // namespace cx::platform::detail
