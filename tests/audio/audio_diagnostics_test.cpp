#include "audio/audio_diagnostics.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace cx::platform {
namespace {

TEST(AudioDiagnostics, OnlyExactlyZeroSwitchesThemOff) {
    struct Case {
        std::optional<std::string_view> value;
        bool on;
    };
    const Case cases[] = {
        {std::nullopt, true}, {"0", false}, {"", true},    {"00", true},
        {"0 ", true},         {"1", true},  {"off", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + std::string(*c.value) + "\"" : std::string("unset"));
        EXPECT_EQ(audioDiagnosticsSwitch(c.value), c.on);
    }
}

// The only test of this program that reads the switch itself, since the first call fixes it for the process.
TEST(AudioDiagnostics, TheSwitchIsReadOnceFromTheEnvironment) {
    ASSERT_EQ(::setenv("CX_AUDIO_DIAGNOSTICS", "0", 1), 0);
    EXPECT_FALSE(audioDiagnosticsEnabled());
    ASSERT_EQ(::setenv("CX_AUDIO_DIAGNOSTICS", "1", 1), 0);
    EXPECT_FALSE(audioDiagnosticsEnabled());
    ::unsetenv("CX_AUDIO_DIAGNOSTICS");
}

} // namespace
} // namespace cx::platform
