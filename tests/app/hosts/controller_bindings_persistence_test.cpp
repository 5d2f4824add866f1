#include "app/hosts/controller_bindings_persistence.h"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using cx::game::ControllerButtonBindings;
using cx::game::ControllerPreset;
using cx::platform::ControllerBindingsCallback;
using cx::platform::ControllerBindingsPersistence;
using cx::platform::LauncherSettings;
using cx::platform::persistControllerBindings;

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
    ControllerBindingsPersistence state{&settings, &callback};

    // Changed in game after the state was made: the new values are the ones stored.
    settings.controllerBindings = cx::game::controllerPresetBindings(ControllerPreset::Alternate);
    settings.controllerBindings.stickLayout = 2;
    settings.Vibration = false;
    ASSERT_NE(settings.controllerBindings, cx::game::defaultControllerButtonBindings());
    ASSERT_TRUE(persistControllerBindings(state));
    EXPECT_EQ(received, settings.controllerBindings);
    EXPECT_EQ(receivedVibration, false);

    settings.Vibration = true;
    ASSERT_TRUE(persistControllerBindings(state));
    EXPECT_EQ(receivedVibration, true);
}

} // namespace
