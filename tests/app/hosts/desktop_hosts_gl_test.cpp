#include "app/hosts/desktop_host.h"
#include "app/hosts/desktop_scene_host.h"
#include "app/hosts/host_test_settings.h"
#include "app/title/desktop_title_host.h"
#include "app/title/title_assets.h"
#include "disc/retail_disc.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/pad/hal_pad.h"
#include "support/disc/mission_disc_builder.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <array>
#include <cstdint>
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
using cx::platform::HostEnd;
using cx::platform::HostRunResult;
using cx::platform::LauncherSettings;
using cx::platform::detail::BriefingConfirm;
using cx::platform::detail::MissionStartFigures;
using cx::test::smallWindowSettings;

constexpr std::size_t kCrossKey = 6; // C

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

    // Runs a scene host over mission 0 of the disc, named "scene", and counts the calls of its bindings
    // callback. The briefing is confirmed with Cross (the keyboard pad's C) once the page takes a press; the
    // key is up again when gameplay starts.
    HostRunResult runSceneHost(const cx::test::DiscImagePaths& disc, int& callbacks) {
        cx::game::RetailDiscImage image = cx::game::openRetailDisc(disc.cue);
        std::array<std::uint8_t, 512> keys{};
        cx::platform::DesktopSceneHost host(
            "scene", cx::game::buildMissionPackage(image, 0), disc.cue, smallWindowSettings(),
            cx::game::KeyboardMouseBindings{}, cx::platform::RetailCheatFlags{},
            [&callbacks](const ControllerButtonBindings&, bool) { return ++callbacks, true; });
        host.missionStartSeams().frameStarts = [&keys](const MissionStartFigures& figures) {
            Hal_PadSystem().keyboardState = keys.data();
            Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys.size());
            keys[kCrossKey] = figures.confirm == BriefingConfirm::Armed ? 1 : 0;
        };
        const HostRunResult ended = host.run();
        Hal_PadSystem().keyboardState = nullptr;
        Hal_PadSystem().keyboardKeyCount = 0;
        return ended;
    }
};

// The platform and title hosts bring the platform layer up under their own window titles and present frames
// (the title host its menu over the background) until the window is asked to close; the process then ends
// with code 0 from inside the event pump, never by run returning.
TEST_F(DesktopHostsGl, EveryHostPresentsFramesUnderItsTitleUntilClosed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    buildDisc();
    // The title host reads the campaign save from the user-data folder: never the user's own here.
    cx::test::ScopedEnvironment environment;
    environment.set("LOCALAPPDATA", (folderPath_ / "user-data").string());
    struct Case {
        const char* title;
        std::function<std::unique_ptr<Host>(const char* title)> make;
    };
    const Case cases[] = {
        {"Corvane PC - platform test",
         [](const char* title) {
             return std::make_unique<cx::platform::DesktopHost>(title, smallWindowSettings());
         }},
        {"Corvane PC - title test",
         [this](const char* title) {
             // The title menu draws the disc's title images over the background from its first frame.
             const cx::test::DiscImagePaths disc =
                 cx::test::buildRetailShapedDisc(folderPath_, cx::test::readFile(CX_GUEST_RETAIL_MISSION),
                                                 cx::test::DiscTrackMode::Mode2_2352, "title");
             cx::game::RetailDiscImage image = cx::game::openRetailDisc(disc.cue);
             return cx::platform::makeDesktopTitleHost(cx::platform::DesktopTitleHostArguments{
                 .windowTitle = title,
                 .titleSprites = cx::platform::loadTitleAssets(image),
                 .movies = cx::platform::listDiscMovies(image),
                 .package = cx::game::buildMissionPackage(image, 0),
                 .cuePath = disc.cue,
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

// The scene host plays its mission: the start-of-level movie, the gameplay loop up to the mission's scripted
// completion, the end-of-level movie; then run returns done, with the pads released.
TEST_F(DesktopHostsGl, TheSceneHostPlaysItsMissionToCompletionAndReturns) {
    const cx::test::DiscImagePaths disc =
        cx::test::buildRetailShapedDisc(folderPath_, cx::test::readFile(CX_GUEST_RETAIL_MISSION),
                                        cx::test::DiscTrackMode::Mode2_2352, "scene");
    int callbacks = 0;
    const HostRunResult ended = runSceneHost(disc, callbacks);
    EXPECT_EQ(ended.end, HostEnd::Done) << ended.reason << " " << ended.detail;
    EXPECT_FALSE(Hal_PadSystem().communication);
    EXPECT_EQ(Hal_PadSystem().slots[0].buffer, nullptr)
        << "the pad buffer of the finished run stays registered";
    EXPECT_EQ(callbacks, 0); // nothing changed the bindings

    Hal_Log_Flush();
    const std::string log = readText(folderPath_ / "scene.log");
    const std::size_t start = log.find("Standalone movie entered: SOL/");
    const std::size_t briefing =
        log.find("Mission briefing: retail transition and gameplay preload started\n");
    const std::size_t confirmed = log.find("Mission briefing confirmed; entering gameplay\n");
    const std::size_t gameplay = log.find("Gameplay start: room=");
    const std::size_t end = log.find("Standalone movie entered: EOL/");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(gameplay, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    ASSERT_NE(briefing, std::string::npos) << log;
    ASSERT_NE(confirmed, std::string::npos) << log;
    EXPECT_LT(start, briefing);
    EXPECT_LT(briefing, confirmed);
    EXPECT_LT(confirmed, gameplay);
    EXPECT_LT(gameplay, end);
    EXPECT_NE(log.find("Standalone movie finished: EOL/"), std::string::npos) << log;
    EXPECT_NE(log.find("Gameplay end: result=completed guest-frame="), std::string::npos) << log;
}

// A mission whose guest reports a room its level lacks stops on the session's fault: the scene host's run
// ends on that fault with the session's words, for the program's exit code, and plays no end-of-level movie.
TEST_F(DesktopHostsGl, TheSceneHostEndsItsRunOnTheMissionsFaultWithItsWords) {
    const cx::test::DiscImagePaths disc = cx::test::buildMissionDisc(
        folderPath_,
        cx::test::withRoomSurplus(
            cx::test::retailShapedMissionDisc(cx::test::readFile(CX_GUEST_RETAIL_MISSION)), 1),
        cx::test::DiscTrackMode::Mode2_2352, "surplus");
    int callbacks = 0;
    const HostRunResult ended = runSceneHost(disc, callbacks);
    EXPECT_EQ(ended.end, HostEnd::Fault);
    EXPECT_EQ(ended.reason, "gameplay-presentation-contract");
    EXPECT_EQ(ended.detail, "active-world-models");
    EXPECT_EQ(Hal_PadSystem().slots[0].buffer, nullptr);

    Hal_Log_Flush();
    const std::string log = readText(folderPath_ / "scene.log");
    EXPECT_NE(log.find("Gameplay end: result=fault guest-frame="), std::string::npos) << log;
    EXPECT_EQ(log.find("Standalone movie entered: EOL/"), std::string::npos) << log;
}

} // namespace
