#include "app/hosts/desktop_host.h"
#include "app/hosts/desktop_scene_host.h"
#include "app/hosts/desktop_title_host.h"
#include "disc/retail_disc.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "support/disc/mission_disc_builder.h"

#include <SDL2/SDL.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using cx::game::ControllerButtonBindings;
using cx::game::MissionPackage;
using cx::platform::ControllerBindingsCallback;
using cx::platform::Host;
using cx::platform::LauncherSettings;

LauncherSettings smallWindowSettings() {
    LauncherSettings settings;
    settings.Width = 64;
    settings.Height = 48;
    settings.SMAA = false;
    settings.VSync = false;
    settings.FrameLimit = 0;
    return settings;
}

// The hosts run in the GL test folder, where the mission disc of their package is built once; a death test's
// child finds it there already.
class DesktopHostsGl : public cx::test::HalGlTest {
protected:
    std::filesystem::path cuePath() const { return folderPath_ / "mission.cue"; }

    void buildDisc() {
        if (!std::filesystem::exists(cuePath())) {
            cx::test::buildMissionDisc(folderPath_, cx::test::subwayMissionDisc());
        }
    }

    MissionPackage missionPackage() {
        buildDisc();
        cx::game::RetailDiscImage disc = cx::game::openRetailDisc(cuePath());
        return cx::game::buildMissionPackage(disc, 0);
    }
};

// Each host brings the platform layer up under its own window title and presents frames until the window is
// asked to close; the process then ends with code 0 from inside the event pump, never by run returning.
TEST_F(DesktopHostsGl, EveryHostPresentsFramesUnderItsTitleUntilClosed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    buildDisc();
    struct Case {
        const char* title;
        std::function<std::unique_ptr<Host>(const char* title)> make;
    };
    const Case cases[] = {
        {"Corvane PC - platform test",
         [](const char* title) {
             return std::make_unique<cx::platform::DesktopHost>(title, smallWindowSettings());
         }},
        {"Corvane PC - scene test",
         [this](const char* title) {
             return std::make_unique<cx::platform::DesktopSceneHost>(
                 title, missionPackage(), cuePath(), smallWindowSettings(), cx::game::KeyboardMouseBindings{},
                 cx::platform::RetailCheatFlags{}, ControllerBindingsCallback{});
         }},
        {"Corvane PC - title test",
         [this](const char* title) {
             return cx::platform::makeDesktopTitleHost(cx::platform::DesktopTitleHostArguments{
                 .windowTitle = title,
                 .titleSprites = {},
                 .movies = {},
                 .package = missionPackage(),
                 .cuePath = cuePath(),
                 .serial = "QXUS-61738",
                 .settings = smallWindowSettings(),
                 .bindings = {},
                 .cheatFlags = {},
                 .bindingsCallback = {},
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const auto runUntilClosed = [&c] {
            std::unique_ptr<Host> host = c.make(c.title);
            // The overlay's slot is called once per presented frame; after the third the window is closed.
            int frames = 0;
            Hal_FrameLayer().overlayCallback = [&frames] {
                if (++frames == 3) {
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;
                    SDL_PushEvent(&quit);
                }
            };
            host->run();
            std::_Exit(3); // run returned
        };
        EXPECT_EXIT(runUntilClosed(), ::testing::ExitedWithCode(0), "");
        const std::filesystem::path log = folderPath_ / (std::string(c.title) + ".log");
        EXPECT_TRUE(readText(log).ends_with("---- LOG CLOSED ----\n")) << readText(log);
    }
}

// The scene host persists the bindings of its own settings copy through the callback it was given, whatever
// became of the objects main passed in.
TEST_F(DesktopHostsGl, TheSceneHostPersistsItsOwnSettingsThroughItsOwnCallback) {
    std::optional<ControllerButtonBindings> received;
    std::optional<bool> receivedVibration;
    auto settings = std::make_unique<LauncherSettings>(smallWindowSettings());
    settings->controllerBindings = cx::game::controllerPresetBindings(cx::game::ControllerPreset::Alternate);
    settings->Vibration = false;
    auto callback = std::make_unique<ControllerBindingsCallback>(
        [&](const ControllerButtonBindings& bindings, bool vibration) {
            received = bindings;
            receivedVibration = vibration;
            return true;
        });
    cx::platform::DesktopSceneHost host("scene", missionPackage(), cuePath(), *settings,
                                        cx::game::KeyboardMouseBindings{}, cx::platform::RetailCheatFlags{},
                                        std::move(*callback));
    const ControllerButtonBindings expected = settings->controllerBindings;
    settings.reset();
    callback.reset();

    cx::platform::ControllerBindingsPersistence& persistence = host.controllerBindingsPersistence();
    persistence.pending = true;
    EXPECT_TRUE(cx::platform::persistControllerBindings(persistence));
    EXPECT_FALSE(persistence.pending);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(receivedVibration, false);
}

} // namespace
