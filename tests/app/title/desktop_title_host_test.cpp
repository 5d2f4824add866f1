// The title host's four callbacks driven frame by frame, as the title sequence calls them, on a real
// OpenGL 3.3 core context: the pads' and keys' mapping onto the title menu, the activity that keeps the demo
// away, the commands, the sounds, the drawing of each screen and the movie after the background.
#include "app/menus/menus_fixture.h"
#include "app/title/desktop_title_host.h"
#include "app/title/title_host_fixture.h"
#include "app/title/title_screen.h"
#include "audio/menu_audio.h"
#include "game/bindings/pad_buttons.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/frame/desktop_display.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/gl/shading/psx_test_scene.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/expect_error.h"
#include "support/render/psx_reference_rasteriser.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cx::platform {
namespace {

class TitleHostCallbacks : public test::MenusGlTest {
protected:
    std::unique_ptr<DesktopTitleHost> makeHost(std::vector<TitleSprite> sprites, std::size_t movieCount = 5,
                                               std::string startMovie = "SOL/SUBWAY1.STR") {
        game::MissionPackage package = test::SyntheticMission(0).package();
        package.startOfLevelMovie.path = std::move(startMovie);
        game::KeyboardMouseBindings bindings;
        bindings.codes = codes;
        auto host = std::make_unique<DesktopTitleHost>(DesktopTitleHostArguments{
            .windowTitle = "title",
            .titleSprites = std::move(sprites),
            .movies = test::titleMovies(movieCount),
            .package = std::move(package),
            .cuePath = "title.cue",
            .serial = "QXUS-61738",
            .settings = {},
            .bindings = bindings,
            .cheatFlags = {},
            .bindingsCallback = {},
        });
        host->seams().menus.makeDrawing = [this](const game::MissionPackage&) {
            return std::make_unique<test::RecordingMenuDrawing>(calls);
        };
        host->openTitleMenu();
        host->beginTitlePass();
        return host;
    }

    // One frame of the background: the buttons held on the pad (newly pressed when not held on the frame
    // before) and the keys held.
    bool frame(DesktopTitleHost& host, std::uint16_t padDown, std::vector<int> keysDown = {},
               std::uint32_t frameIndex = 100) {
        const auto newlyPressed = static_cast<std::uint16_t>(padDown & ~previousDown_);
        previousDown_ = padDown;
        const auto word = static_cast<std::uint16_t>(~padDown);
        host.pad().buttonsLow = static_cast<std::uint8_t>(word);
        host.pad().buttonsHigh = static_cast<std::uint8_t>(word >> 8);
        keys.fill(0);
        for (const int key : keysDown) {
            keys[static_cast<std::size_t>(key)] = 1;
        }
        return host.runTitleCommand(newlyPressed, frameIndex);
    }

    static std::array<std::uint64_t, 3> cues(DesktopTitleHost& host) {
        return {host.menuAudio()->cueRequests(0), host.menuAudio()->cueRequests(1),
                host.menuAudio()->cueRequests(2)};
    }

    // The main menu with the searching countdown spent and the cursor on an entry.
    static void onMainMenu(DesktopTitleHost& host, std::uint64_t entry) {
        TitleMenuCursor cursor;
        cursor.state = 1;
        cursor.searchCountdown = 0;
        cursor.mainCursor = entry;
        cursor.loadConfirmArmed = cursor.difficultyConfirmArmed = cursor.agentConfirmArmed = 1;
        host.cursor() = cursor;
    }

    std::vector<std::string> calls;

private:
    std::uint16_t previousDown_ = 0;
};

// Every way of stepping, confirming and going back on the main menu: the pad's masks, the Action and Pause
// Menu keys as edges, the command it ends with and the sound it makes.
TEST_F(TitleHostCallbacks, PadMasksAndMenuKeysDriveTheMainMenu) {
    struct Case {
        const char* name;
        std::uint64_t entry;
        std::uint16_t pad;
        std::vector<int> keys;
        std::uint64_t mainCursor;
        std::int32_t state;
        int command; // 0: the background goes on
        std::array<std::uint64_t, 3> cues;
    };
    const std::vector<Case> cases = {
        {"right", 0, game::kPadRight, {}, 1, 1, 0, {1, 0, 0}},
        {"down", 0, game::kPadDown, {}, 1, 1, 0, {1, 0, 0}},
        {"left", 2, game::kPadLeft, {}, 1, 1, 0, {1, 0, 0}},
        {"up", 2, game::kPadUp, {}, 1, 1, 0, {1, 0, 0}},
        {"up at the first entry", 0, game::kPadUp, {}, 0, 1, 0, {0, 0, 0}},
        {"cross", 0, game::kPadCross, {}, 0, 2, 0, {0, 1, 0}},
        {"square", 0, game::kPadSquare, {}, 0, 2, 0, {0, 1, 0}},
        {"start", 0, game::kPadStart, {}, 0, 2, 0, {0, 1, 0}},
        {"action key", 0, 0, {test::kInteractKey}, 0, 2, 0, {0, 1, 0}},
        {"training video", 2, game::kPadCross, {}, 2, 1, 3, {0, 1, 0}},
        {"circle", 0, game::kPadCircle, {}, 0, 1, 4, {0, 0, 1}},
        {"select", 1, game::kPadSelect, {}, 1, 1, 4, {0, 0, 1}},
        {"pause menu key", 0, 0, {test::kPauseKey}, 0, 1, 4, {0, 0, 1}},
        {"triangle does nothing", 0, game::kPadTriangle, {}, 0, 1, 0, {0, 0, 0}},
        {"fire key does nothing", 0, 0, {test::kFireKey}, 0, 1, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto host = makeHost(test::titleSprites());
        onMainMenu(*host, c.entry);
        ASSERT_TRUE(frame(*host, 0)); // the keys' first frame, nothing held
        const bool goesOn = frame(*host, c.pad, c.keys);
        EXPECT_EQ(goesOn, c.command == 0);
        EXPECT_EQ(host->titleCommand(), c.command);
        EXPECT_EQ(host->cursor().mainCursor, c.mainCursor);
        EXPECT_EQ(host->cursor().state, c.state);
        EXPECT_EQ(cues(*host), c.cues);
        frame(*host, 0);
    }
    Hal_Log_Flush();
    const std::string log = logText();
    EXPECT_NE(log.find("Title command accepted: Training Video\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Title command accepted: Exit\n"), std::string::npos) << log;
}

// A key held when the background starts (the Pause Menu key that left a mission, the Action key that
// confirmed a screen) is no press: only its next press counts.
TEST_F(TitleHostCallbacks, KeysHeldIntoAPassAreNotPressesUntilPressedAgain) {
    const auto host = makeHost(test::titleSprites());
    onMainMenu(*host, 0);
    EXPECT_TRUE(frame(*host, 0, {test::kPauseKey, test::kInteractKey}));
    EXPECT_TRUE(frame(*host, 0, {test::kPauseKey, test::kInteractKey}));
    EXPECT_EQ(host->cursor().state, 1);
    EXPECT_TRUE(frame(*host, 0));
    EXPECT_FALSE(frame(*host, 0, {test::kPauseKey}));
    EXPECT_EQ(host->titleCommand(), kTitleCommandExit);

    // A new pass forgets the keys: one let go before a mission and held when the title comes back is no
    // press either.
    EXPECT_TRUE(frame(*host, 0));
    onMainMenu(*host, 0);
    host->beginTitlePass();
    EXPECT_TRUE(frame(*host, 0, {test::kPauseKey}));
    EXPECT_EQ(host->titleCommand(), kTitleCommandNone);
}

// New Game through the difficulty screen: the confirm that opened it is still held on the pad, so neither a
// press of the Action key meanwhile nor the pad's confirm counts until the confirm was let go; then Hard Mode
// starts the game and the background stops.
TEST_F(TitleHostCallbacks, AConfirmHeldIntoTheDifficultyScreenStartsNothingUntilReleased) {
    const auto host = makeHost(test::titleSprites());
    onMainMenu(*host, 0);
    frame(*host, 0);
    EXPECT_TRUE(frame(*host, game::kPadCross));
    EXPECT_EQ(host->cursor().state, 2);
    EXPECT_TRUE(frame(*host, game::kPadCross, {test::kInteractKey}));
    EXPECT_TRUE(frame(*host, game::kPadCross));
    EXPECT_EQ(host->cursor().state, 2) << "a held confirm chose a difficulty";
    EXPECT_TRUE(frame(*host, 0));
    EXPECT_TRUE(frame(*host, game::kPadDown));
    EXPECT_TRUE(frame(*host, 0));
    EXPECT_FALSE(frame(*host, game::kPadStart));
    EXPECT_EQ(host->titleCommand(), kTitleCommandNewGame);
    EXPECT_EQ(host->cursor().difficultyCursor, 1u);
    EXPECT_EQ(host->cursor().state, 1);
    EXPECT_EQ(cues(*host), (std::array<std::uint64_t, 3>{1, 2, 0}));
    Hal_Log_Flush();
    EXPECT_NE(logText().find("Title command accepted: New Game\n"), std::string::npos);
}

// The sub-screens draw their text over the title images' VRAM: coming back to the main menu puts the images
// back; staying on a sub-screen does not.
TEST_F(TitleHostCallbacks, LeavingASubScreenForTheMainMenuUploadsTheTitleImagesAgain) {
    const std::vector<TitleSprite> sprites = test::titleSprites();
    const game::TimBlock& pixels = sprites[0].image.pixels;
    const auto host = makeHost(sprites);
    const auto imageInVram = [&pixels] { return GR_VRAM().image.at(pixels.x, pixels.y) == pixels.words[0]; };
    struct Case {
        const char* name;
        std::uint64_t entry;
        std::uint16_t open;  // from the main menu
        std::uint16_t leave; // on the sub-screen
        bool uploaded;
    };
    const Case cases[] = {
        {"difficulty, back", 0, game::kPadCross, game::kPadCircle, true},
        {"difficulty, confirm Normal", 0, game::kPadCross, game::kPadCross, true},
        {"load game, back", 1, game::kPadCross, game::kPadSelect, true},
        {"difficulty, step", 0, game::kPadCross, game::kPadDown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onMainMenu(*host, c.entry);
        host->beginTitlePass();
        frame(*host, 0);
        frame(*host, c.open);
        ASSERT_NE(host->cursor().state, 1);
        frame(*host, 0);
        GR_ClearVRAM(pixels.x, pixels.y, pixels.width, pixels.height);
        ASSERT_FALSE(imageInVram());
        frame(*host, c.leave);
        EXPECT_EQ(imageInVram(), c.uploaded);
        frame(*host, 0);
    }
}

// The demo comes after a pass of the main menu without any input at all; a button or key held, a stick
// pushed, a sub-screen, or the searching menu keep it away, and each pass starts without activity.
TEST_F(TitleHostCallbacks, AnIdlePassOfTheMainMenuRequestsTheDemo) {
    struct Case {
        const char* name;
        std::int32_t state;
        std::uint16_t pad;
        std::vector<int> keys;
        bool demo;
    };
    const std::vector<Case> cases = {
        {"idle", 1, 0, {}, true},
        {"a button held", 1, game::kPadTriangle, {}, false},
        {"a key no menu reads", 1, 0, {test::kOtherKey}, false},
        {"searching", 0, 0, {}, false},
        {"difficulty", 2, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto host = makeHost(test::titleSprites());
        onMainMenu(*host, 0);
        host->cursor().state = c.state;
        host->cursor().searchCountdown = 1000;
        frame(*host, 0);
        frame(*host, c.pad, c.keys);
        frame(*host, c.pad, c.keys);
        EXPECT_EQ(host->keepTitleLooping(), !c.demo);
        EXPECT_EQ(host->demoRequested(), c.demo);
        // The pass's activity is spent: an idle main menu asks for the demo after the next.
        host->cursor().state = 1;
        EXPECT_FALSE(host->keepTitleLooping());
    }
}

// What is drawn over the background: the sub-screen of the cursor's state through the menu drawing, else the
// title images that are lit; an image the host does not have is an error only once it is lit.
TEST_F(TitleHostCallbacks, DrawsTheSubScreenOfItsStateOrTheLitTitleImages) {
    const auto host = makeHost(test::titleSprites());
    onMainMenu(*host, 0);
    const auto drawn = [&] {
        calls.clear();
        host->drawTitleOverlay();
        return calls;
    };
    const auto hasText = [](const std::vector<std::string>& drawnCalls, const std::string& text) {
        return std::any_of(drawnCalls.begin(), drawnCalls.end(),
                           [&](const std::string& call) { return call.find(text) != std::string::npos; });
    };
    host->cursor().brightness = {200, 70, 70, 0, 0, 0, 0};
    EXPECT_TRUE(drawn().empty()) << "the title images go past the menu drawing";
    host->cursor().state = 4;
    EXPECT_TRUE(hasText(drawn(), "Cancel"));
    host->cursor().state = 2;
    const std::vector<std::string> difficulty = drawn();
    EXPECT_TRUE(hasText(difficulty, "Hard Mode"));
    host->cursor().state = 3;
    const std::vector<std::string> notice = drawn();
    EXPECT_FALSE(notice.empty());
    EXPECT_NE(notice, difficulty);

    std::vector<TitleSprite> two = test::titleSprites();
    two.resize(2);
    const auto shortHost = makeHost(std::move(two));
    onMainMenu(*shortHost, 0);
    shortHost->cursor().brightness = {200, 70, 0, 0, 0, 0, 0};
    EXPECT_EQ(test::thrownError([&] { shortHost->drawTitleOverlay(); }), std::nullopt);
    shortHost->cursor().brightness[2] = 10;
    EXPECT_EQ(test::thrownError([&] { shortHost->drawTitleOverlay(); }),
              (test::ThrownError{core::ErrorKind::InvalidArgument, "Invalid title visual"}));
}

// The main menu as the background frame shows it: the lit and dim title images on the movie display, read back
// from the target before the frame is presented and compared with the reference rasteriser drawing the same
// quads from the same VRAM. A menu whose images are queued but never drawn reads back black.
TEST_F(TitleHostCallbacks, TheMainMenuDrawsItsTitleImagesAsTheReferenceDoes) {
    std::vector<TitleSprite> sprites = test::titleSprites();
    const std::array<std::array<std::int16_t, 2>, 4> places{{{42, 157}, {131, 157}, {233, 157}, {133, 166}}};
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        sprites[i].x = places[i][0];
        sprites[i].y = places[i][1];
    }
    const auto host = makeHost(sprites);
    onMainMenu(*host, 0);
    const std::array<std::uint8_t, 3> brightness{200, 70, 70};
    host->cursor().brightness = {brightness[0], brightness[1], brightness[2], 0, 0, 0, 0};
    restoreTitleScreen(sprites);

    test::Rgba8Image actual;
    {
        const MovieDisplayScope display;
        GR_DrawEnv().clearBackground = 1;
        GR_DrawEnv().backgroundColour = {0, 0, 0};
        ASSERT_TRUE(Hal_BeginFrame());
        host->drawTitleOverlay();
        actual = test::readNativeTarget();
        Hal_EndFrame();
    }

    // The movie display keeps its shape: its rows fill the target's height, its columns stand in the middle.
    const float scale = static_cast<float>(actual.height) / kMovieDisplayHeight;
    const float offsetX = (static_cast<float>(actual.width) - kMovieDisplayWidth * scale) / 2.0f;
    test::ReferenceRasteriser reference(actual.width, actual.height);
    reference.clear({0, 0, 0, 255});
    const auto movieX = [](int value) { return (value * 320 + 192) / 384; };
    for (std::size_t i = 0; i < brightness.size(); ++i) {
        const game::TimImage& image = sprites[i].image;
        const int pixelWidth = image.pixels.width * 2;
        const int left = movieX(sprites[i].x);
        const int right = left + movieX(pixelWidth);
        const int top = sprites[i].y;
        const int bottom = top + image.pixels.height;
        const float u = static_cast<float>((image.pixels.x % 64) * 2);
        const float v = static_cast<float>(image.pixels.y % 256);
        const std::array<std::uint8_t, 3> tint{brightness[i], brightness[i], brightness[i]};
        const test::TestPage page{GR_TextureFormat::Clut8, image.pixels.x / 64, image.clut->x, image.clut->y};
        const std::array<test::TestPoint, 4> corners{{
            {offsetX + left * scale, top * scale, u, v, tint},
            {offsetX + right * scale, top * scale, u + pixelWidth, v, tint},
            {offsetX + left * scale, bottom * scale, u, v + image.pixels.height, tint},
            {offsetX + right * scale, bottom * scale, u + pixelWidth, v + image.pixels.height, tint},
        }};
        for (test::TestTriangle half : test::testQuad(corners, page, 2)) {
            half.bounds = std::array<int, 4>{static_cast<int>(u), static_cast<int>(v),
                                             static_cast<int>(u) + pixelWidth - 1,
                                             static_cast<int>(v) + image.pixels.height - 1};
            test::drawReference(reference, half);
        }
    }
    // The images are narrowed to 320/384 of their texels, so some columns sample exactly on a texel boundary,
    // where the reference is sure and the GPU may take either texel: those columns are left uncompared.
    test::ReferenceImage expected = reference.image();
    for (std::size_t i = 0; i < brightness.size(); ++i) {
        const game::TimImage& image = sprites[i].image;
        const int pixelWidth = image.pixels.width * 2;
        const int width = movieX(pixelWidth);
        for (int column = 0; column < width; ++column) {
            // The texel coordinate at the column's centre, in units of 1 / (2 x width) texels.
            if (((2 * column + 1) * pixelWidth) % (2 * width) != 0) {
                continue;
            }
            const int x = static_cast<int>(offsetX) + movieX(sprites[i].x) + column;
            for (int y = sprites[i].y; y < sprites[i].y + image.pixels.height; ++y) {
                expected.doubts[static_cast<std::size_t>(y * expected.image.width + x)] = test::PixelDoubt::Side;
            }
        }
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const test::ImageComparison comparison =
        test::compareImages(actual, expected, {.tolerance = test::kFiveBitStep},
                            test::startFolder() / "picture-failures" / info->name());
    EXPECT_TRUE(comparison.matched()) << comparison.summary;
    int lit = 0;
    for (const test::Rgba8& pixel : actual.pixels) {
        lit += pixel[0] + pixel[1] + pixel[2] > 0 ? 1 : 0;
    }
    EXPECT_GT(lit, 0) << "the title images were not drawn";
}

// After the background: New Game plays the start mission's own start-of-level movie when it has one,
// Training Video the disc's training video, Exit nothing.
TEST_F(TitleHostCallbacks, TheNextMovieFollowsTheCommand) {
    struct Case {
        const char* name;
        std::size_t movies;
        std::string startMovie;
        std::uint64_t entry;
        std::vector<std::uint16_t> presses;
        std::optional<std::string> next;
        std::optional<test::ThrownError> error;
    };
    const std::vector<Case> cases = {
        {"new game", 5, "SOL/SUBWAY1.STR", 0, {game::kPadCross, 0, game::kPadCross}, "SOL/SUBWAY1.STR", {}},
        {"new game without a movie", 5, "", 0, {game::kPadCross, 0, game::kPadCross}, std::nullopt, {}},
        {"training video", 5, "", 2, {game::kPadCross}, "SOL/TRAINING.STR", {}},
        {"training video of four movies",
         4,
         "",
         2,
         {game::kPadCross},
         std::nullopt,
         test::invalidData("Invalid title movie sequence")},
        {"exit", 5, "SOL/SUBWAY1.STR", 0, {game::kPadCircle}, std::nullopt, {}},
        {"no command", 5, "SOL/SUBWAY1.STR", 0, {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto host = makeHost(test::titleSprites(), c.movies, c.startMovie);
        onMainMenu(*host, c.entry);
        frame(*host, 0);
        for (const std::uint16_t press : c.presses) {
            frame(*host, press);
        }
        frame(*host, 0);
        const game::DiscMovie* next = nullptr;
        EXPECT_EQ(test::thrownError([&] { next = host->nextTitleMovie(); }), c.error);
        EXPECT_EQ(next != nullptr ? std::optional<std::string>(next->path) : std::nullopt, c.next);
    }
}

// The bindings changed in a mission are persisted from the host's own settings copy through its own callback,
// whatever became of the arguments main moved in.
TEST(TitleHostPersistence, PersistsItsOwnSettingsThroughItsOwnCallback) {
    std::optional<game::ControllerButtonBindings> received;
    std::optional<bool> receivedVibration;
    auto arguments = std::make_unique<DesktopTitleHostArguments>(DesktopTitleHostArguments{
        .windowTitle = "title",
        .titleSprites = {},
        .movies = {},
        .package = test::SyntheticMission(0).package(),
        .cuePath = "title.cue",
        .serial = "QXUS-61738",
        .settings = {},
        .bindings = {},
        .cheatFlags = {},
        .bindingsCallback =
            [&](const game::ControllerButtonBindings& bindings, bool vibration) {
                received = bindings;
                receivedVibration = vibration;
                return true;
            },
    });
    arguments->settings.controllerBindings =
        game::controllerPresetBindings(game::ControllerPreset::Alternate);
    arguments->settings.Vibration = false;
    const game::ControllerButtonBindings expected = arguments->settings.controllerBindings;
    DesktopTitleHost host(std::move(*arguments));
    arguments.reset();

    ControllerBindingsPersistence& persistence = host.controllerBindingsPersistence();
    persistence.pending = true;
    EXPECT_TRUE(persistControllerBindings(persistence));
    EXPECT_FALSE(persistence.pending);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(receivedVibration, false);
}

} // namespace
} // namespace cx::platform
