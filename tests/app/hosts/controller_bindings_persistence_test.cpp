/*
 * Checks how persistControllerBindings hands the current bindings and vibration to a callback and
 * turns its answer into a result and a pending flag. The state holds pointers to the settings and
 * the callback, so the tests can change the settings after making it and see the new values
 * arrive. The last test also follows a throwing callback into the log file and the process-wide
 * unsaved status, which it resets before each row and at the end.
 */
#include "app/hosts/controller_bindings_persistence.h"
#include "app/settings/launcher_ini.h"
#include "platform/hal/hal_log.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cx::game::ControllerButtonBindings;
using cx::game::ControllerPreset;
using cx::platform::ControllerBindingsCallback;
using cx::platform::ControllerBindingsPersistence;
using cx::platform::LauncherSettings;
using cx::platform::persistControllerBindings;

// Returns the whole file, so a caller can take its length before a step and cut that much off
// afterwards to see what was added.
std::string logText(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = cx::test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// What the fake callback does when called; it has no effect in rows where no callable function is
// passed.
enum class Outcome { Stored, Refused, ThrowsStandard, ThrowsOther };

TEST(ControllerBindingsPersistence, TheCallbacksVerdictDecidesWhatStaysPending) {
    struct Case {
        const char* name;
        bool hasCallback;
        bool emptyCallback; // a callback object that holds no function
        Outcome outcome;
        bool pendingBefore;
        bool result;
        bool pendingAfter;
    };
    // Having nowhere to store counts as done: without a usable callback the result is true and an
    // older pending flag is cleared. A refusal or an exception of either kind gives false and sets
    // the flag, even where it was clear before.
    const Case cases[] = {
        {"no callback", false, false, Outcome::Stored, true, true, false},
        {"an empty callback", true, true, Outcome::Stored, true, true, false},
        {"stored", true, false, Outcome::Stored, false, true, false},
        {"stored on a retry", true, false, Outcome::Stored, true, true, false},
        {"refused", true, false, Outcome::Refused, false, false, true},
        {"throws a standard exception", true, false, Outcome::ThrowsStandard, false, false, true},
        {"throws something else", true, false, Outcome::ThrowsOther, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        ControllerBindingsCallback callback;
        // Left out, callback stays an empty std::function. Calling one throws
        // std::bad_function_call, so the row expects success with no call made.
        if (!c.emptyCallback) {
            callback = [&](const ControllerButtonBindings&, bool) {
                ++calls;
                switch (c.outcome) {
                case Outcome::Stored:
                    return true;
                case Outcome::Refused:
                    return false;
                case Outcome::ThrowsStandard:
                    throw std::runtime_error("launcher.ini is read-only");
                case Outcome::ThrowsOther:
                    throw 7;
                }
                // Reached by none of the four outcomes; it gives the lambda a return value on the
                // path after the switch.
                return true;
            };
        }
        LauncherSettings settings;
        ControllerBindingsPersistence state{&settings, c.hasCallback ? &callback : nullptr, c.pendingBefore};
        EXPECT_EQ(persistControllerBindings(state), c.result);
        EXPECT_EQ(state.pending, c.pendingAfter);
        EXPECT_EQ(calls, c.hasCallback && !c.emptyCallback ? 1 : 0);
    }
}

TEST(ControllerBindingsPersistence, TheCallbackGetsTheSettingsAsTheyAreWhenPersisting) {
    std::optional<ControllerButtonBindings> received;
    std::optional<bool> receivedVibration;
    const ControllerBindingsCallback callback = [&](const ControllerButtonBindings& bindings,
                                                    bool vibration) {
        received = bindings;
        receivedVibration = vibration;
        return true;
    };
    LauncherSettings settings;
    // Only pointers are stored, so settings and callback must outlive the state.
    ControllerBindingsPersistence state{&settings, &callback};

    // Changed in game after the state was made: the new values are the ones stored.
    settings.controllerBindings = cx::game::controllerPresetBindings(ControllerPreset::Alternate);
    settings.controllerBindings.stickLayout = 2;
    settings.Vibration = false;
    // If the new values equalled the defaults, a stale copy would pass the comparison below
    // unnoticed.
    ASSERT_NE(settings.controllerBindings, cx::game::defaultControllerButtonBindings());
    ASSERT_TRUE(persistControllerBindings(state));
    // An optional without a value is unequal to any bindings, so this also fails if the callback
    // was never called.
    EXPECT_EQ(received, settings.controllerBindings);
    EXPECT_EQ(receivedVibration, false);

    // Sending the opposite value through the same state shows that vibration is read anew on each
    // call.
    settings.Vibration = true;
    ASSERT_TRUE(persistControllerBindings(state));
    EXPECT_EQ(receivedVibration, true);
}

// The real callback logs its own failed writes; one that throws instead has said nothing, and its failure is
// logged here once as a failed write of launcher.ini, which the overlay then shows as unsaved.
TEST(ControllerBindingsPersistence, ACallbackThatThrowsIsLoggedOnceAsAFailedWriteOfTheSettings) {
    const cx::test::TempDir folder;
    cx::test::ScopedEnvironment environment;
    environment.set("LOCALAPPDATA", folder.path().string());
    const std::filesystem::path ini = folder / "CorvanePC" / "launcher.ini";
    struct Case {
        const char* name;
        // The throwing lambdas spell out their bool return type: without it they would be deduced
        // as void and not fit this function type.
        std::function<bool()> outcome;
        const char* logged; // the warning after "Settings not saved: cannot write <launcher.ini>: ", or none
    };
    const Case cases[] = {
        {"stored", [] { return true; }, nullptr},
        {"refused", [] { return false; }, nullptr},
        {"throws a standard exception", []() -> bool { throw std::runtime_error("the disk went away"); },
         "the disk went away"},
        {"throws something else", []() -> bool { throw 7; }, "an unknown error"},
    };
    // The name is given without an extension; the log is then read from persistence.log.
    Hal_Log_Initialise((folder / "persistence").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unsaved status belongs to the process, so a throw in one row would otherwise still
        // be reported in the next.
        cx::platform::noteLauncherSettingsWrite(ini, ""); // as after a write that succeeded
        const ControllerBindingsCallback callback = [&](const ControllerButtonBindings&, bool) {
            return c.outcome();
        };
        LauncherSettings settings;
        ControllerBindingsPersistence state{&settings, &callback};
        const std::string before = logText(folder / "persistence.log");
        persistControllerBindings(state);
        // Without the flush, the warning might not be in the file yet when it is read back.
        Hal_Log_Flush();
        // The log grows from row to row. If it held 80 bytes before the call, the text from byte
        // 80 on is what this row wrote.
        const std::string added = logText(folder / "persistence.log").substr(before.size());
        if (c.logged != nullptr) {
            // The comparison is exact, so a warning logged twice fails as well as a missing one.
            EXPECT_EQ(added, "Settings not saved: cannot write " + ini.string() + ": " + c.logged + "\n");
        } else {
            EXPECT_EQ(added, "");
        }
        // A refusal leaves the status unset here: the callback that returned false is expected to
        // have reported its own failure.
        EXPECT_EQ(cx::platform::launcherSettingsUnsaved(), c.logged != nullptr);
    }
    Hal_Log_Close();
    // The last row threw and left the settings marked as unsaved; this clears the mark for tests
    // that run later in the process.
    cx::platform::noteLauncherSettingsWrite(ini, "");
}

} // namespace
