#include "platform/hal/hal_console.h"
#include "platform/hal/hal_log.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using cx::platform::detail::ConsoleState;
using cx::platform::detail::consoleStateOf;
using cx::platform::detail::lineColourEnd;
using cx::platform::detail::lineColourStart;

TEST(HalConsole, TheBackgroundComesFromTheLastFieldOfColorFgBgInConsoleNumbering) {
    struct Case {
        const char* colourFgBg;
        int background;
    };
    const Case cases[] = {
        {nullptr, -1},       {"15;0", 0},        {"0;15", 15}, {"0;1", 4}, // palette red is console red (4)
        {"0;4", 1},                                                        // palette blue is console blue (1)
        {"0;14", 11},                                                      // bright cyan
        {"0;11", 14},                                                      // bright yellow
        {"15;default;0", 0}, {"15;default", -1}, {"0;16", -1}, {"0;123", -1}, {"0;-1", -1},
        {"0;", -1},          {"7", -1},          {"", -1},     {"0;1x", -1},
    };
    for (const Case& c : cases) {
        const ConsoleState console = consoleStateOf(true, c.colourFgBg);
        EXPECT_TRUE(console.colour);
        EXPECT_EQ(console.background, c.background) << (c.colourFgBg != nullptr ? c.colourFgBg : "(unset)");
    }
    const ConsoleState notTerminal = consoleStateOf(false, "15;0");
    EXPECT_FALSE(notTerminal.colour);
    EXPECT_EQ(lineColourStart(notTerminal, Hal_LogLevel::Error), "");
    EXPECT_EQ(lineColourEnd(notTerminal), "");
}

TEST(HalConsole, EachLevelHasItsColourUnlessItIsTheBackground) {
    struct Case {
        Hal_LogLevel level;
        int background;
        const char* start;
    };
    const Case cases[] = {
        {Hal_LogLevel::Plain, -1, "\x1b[37m"},
        {Hal_LogLevel::Info, -1, "\x1b[96m"},
        {Hal_LogLevel::Warning, -1, "\x1b[93m"},
        {Hal_LogLevel::Error, -1, "\x1b[91m"},
        {static_cast<Hal_LogLevel>(9), -1, "\x1b[37m"},
        {Hal_LogLevel::Plain, 7, "\x1b[39m"},
        {Hal_LogLevel::Info, 11, "\x1b[39m"},
        {Hal_LogLevel::Warning, 14, "\x1b[39m"},
        {Hal_LogLevel::Error, 12, "\x1b[39m"},
        {Hal_LogLevel::Info, 3, "\x1b[96m"}, // dark cyan is not light cyan
        {Hal_LogLevel::Error, 0, "\x1b[91m"},
    };
    for (const Case& c : cases) {
        const ConsoleState console{.colour = true, .background = c.background};
        EXPECT_EQ(lineColourStart(console, c.level), c.start)
            << "level " << static_cast<int>(c.level) << " background " << c.background;
        EXPECT_EQ(lineColourEnd(console), "\x1b[39m");
    }
}

// Child side of the terminal test: standard output becomes a raw pseudo-terminal before the log's first
// output, then two lines are logged and what the terminal received is compared. Exits 0 on a match.
[[noreturn]] void logToTerminal(const char* colourFgBg, const std::string& expected) {
    int terminal = -1;
    int console = -1;
    if (::openpty(&terminal, &console, nullptr, nullptr, nullptr) != 0) {
        std::_Exit(2);
    }
    termios raw{};
    ::tcgetattr(console, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(console, TCSANOW, &raw);
    if (colourFgBg != nullptr) {
        ::setenv("COLORFGBG", colourFgBg, 1);
    } else {
        ::unsetenv("COLORFGBG");
    }
    std::fflush(stdout); // what the test program wrote before belongs to the old standard output
    ::dup2(console, STDOUT_FILENO);

    Hal_Log_Info("[Corvane] info\n");
    Hal_Log_Error("[Corvane] error\n");
    std::fflush(stdout);

    std::string received;
    pollfd ready{terminal, POLLIN, 0};
    char buffer[256];
    while (received.size() < expected.size() && ::poll(&ready, 1, 2000) > 0) {
        const ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(count));
    }
    if (received != expected) {
        std::fprintf(stderr, "terminal received %zu bytes: ", received.size());
        for (const char c : received) {
            std::fprintf(stderr, c >= ' ' && c <= '~' ? "%c" : "\\x%02x", static_cast<unsigned char>(c));
        }
        std::fprintf(stderr, "\n");
        std::_Exit(1);
    }
    std::_Exit(0);
}

TEST(HalConsoleDeathTest, ATerminalReceivesLevelColoursAndTheDefaultForegroundOnItsBackground) {
    // Each case needs a process whose log has not written yet: the console is looked at on the first output.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(logToTerminal(nullptr, "\x1b[96m[Corvane] info\n\x1b[39m\x1b[91m[Corvane] error\n\x1b[39m"),
                ::testing::ExitedWithCode(0), "");
    // A light cyan background: information lines would vanish in their own colour.
    EXPECT_EXIT(logToTerminal("0;14", "\x1b[39m[Corvane] info\n\x1b[39m\x1b[91m[Corvane] error\n\x1b[39m"),
                ::testing::ExitedWithCode(0), "");
}

} // namespace
