// The front end's movie sequence on the GL test display: the frames of the black background with the title
// menu's callbacks over it, fed through the input seam, its passes, the movies announced around it, the
// display sizes and the refusals.
#include "audio/title_movie_sequence.h"
#include "core/error.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "support/expect_error.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

constexpr std::uint16_t kCross = 0x4000;
constexpr std::uint16_t kStart = 0x0008;
constexpr std::uint16_t kIdle = 0xFFFF;

std::vector<game::DiscMovie> titleMovies(std::size_t count = 5) {
    const char* paths[] = {"SOL/KQVLOGO.STR", "SOL/OMBRINE.STR",  "SOL/INTRO.STR",
                           "SOL/TITLE.STR",   "SOL/TRAINING.STR", "SOL/EXTRA.STR"};
    std::vector<game::DiscMovie> movies;
    for (std::size_t i = 0; i < count; ++i) {
        movies.push_back(game::DiscMovie{paths[i], {}});
    }
    return movies;
}

// Everything the sequence did, in order: "pump", "begin", "command <index> <newly>", "draw", "end", "pass".
class TitleMovieSequenceTest : public test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
        seams.pumpInput = [this] {
            events.push_back("pump");
            const auto scripted = padScript.find(pumps++);
            const std::uint16_t word = scripted != padScript.end() ? scripted->second : kIdle;
            pad.buttonsLow = static_cast<std::uint8_t>(word & 0xFF);
            pad.buttonsHigh = static_cast<std::uint8_t>(word >> 8);
        };
        seams.beginFrame = [this] {
            events.push_back("begin");
            return true;
        };
        seams.endFrame = [this] { events.push_back("end"); };
        callbacks.command = [this](std::uint16_t newly, std::uint32_t frameIndex) {
            events.push_back("command " + std::to_string(frameIndex) + " " + std::to_string(newly));
            const GR_DrawArea area = GR_DrawEnv().drawArea;
            displays[{area.width, area.height}]++;
            return stopAt < 0 || commands++ != stopAt;
        };
        callbacks.draw = [this] { events.push_back("draw"); };
    }

    std::uint16_t play(std::uint16_t padWord = kIdle, bool intro = false) {
        return playTitleMovieSequence(movies, pad, padWord, callbacks, intro, seams);
    }

    // The events of frame number n (0-based, counted over all passes), from its pump on.
    std::vector<std::string> frameEvents(std::size_t n) const {
        std::vector<std::string> frame;
        std::size_t seen = 0;
        for (const std::string& event : events) {
            if (event == "pump") {
                ++seen;
            }
            if (seen == n + 1) {
                frame.push_back(event);
            }
        }
        return frame;
    }

    std::size_t count(const std::string& event) const {
        std::size_t n = 0;
        for (const std::string& e : events) {
            n += e == event ? 1 : 0;
        }
        return n;
    }

    std::vector<game::DiscMovie> movies = titleMovies();
    PADRAW pad;
    TitleSequenceSeams seams;
    TitleOverlayCallbacks callbacks;
    std::map<std::size_t, std::uint16_t> padScript; // pump number -> raw button word
    std::size_t pumps = 0;
    long stopAt = -1; // the command call (from 0) that answers false; -1: none does
    long commands = 0;
    std::vector<std::string> events;
    std::map<std::pair<int, int>, int> displays; // draw area size seen by the command callback -> frames
};

TEST_F(TitleMovieSequenceTest, FramesRunInPassesOfSixHundredUntilKeepLoopingSaysNo) {
    int asked = 0;
    callbacks.keepLooping = [&] {
        events.push_back("pass");
        return ++asked < 2;
    };
    play();

    ASSERT_EQ(count("pump"), 1200u);
    EXPECT_EQ(asked, 2) << "once per complete pass";
    EXPECT_EQ(frameEvents(0), (std::vector<std::string>{"pump", "command 0 0", "begin", "draw", "end"}));
    EXPECT_EQ(frameEvents(599),
              (std::vector<std::string>{"pump", "command 599 0", "begin", "draw", "end", "pass"}));
    EXPECT_EQ(frameEvents(600), (std::vector<std::string>{"pump", "command 0 0", "begin", "draw", "end"}));
    EXPECT_EQ(frameEvents(1199).back(), "pass");
    for (const char* each : {"begin", "draw", "end"}) {
        EXPECT_EQ(count(each), 1200u) << each;
    }

    // The menu is drawn over the 320 x 240 movie display; the desktop display is back afterwards.
    EXPECT_EQ(displays, (std::map<std::pair<int, int>, int>{{{320, 240}, 1200}}));
    EXPECT_EQ(GR_DrawEnv().drawArea.width, 384);
    EXPECT_EQ(GR_DrawEnv().drawArea.height, 240);
}

TEST_F(TitleMovieSequenceTest, WithoutKeepLoopingTheBackgroundLoopsOnUntilACommand) {
    stopAt = 1300; // the command of frame 100 of the third pass
    play();
    EXPECT_EQ(count("pump"), 1301u);
    EXPECT_EQ(events.back(), "command 100 0");
}

TEST_F(TitleMovieSequenceTest, NewPressesAreTheButtonsUpOnTheFrameBefore) {
    // CROSS is held since before the call (the word handed in) and stays held while START is pressed; then
    // everything is let go and CROSS pressed again.
    const auto down = [](std::uint16_t buttons) { return static_cast<std::uint16_t>(kIdle & ~buttons); };
    padScript = {
        {0, down(kCross)}, {1, down(kCross | kStart)}, {2, kIdle}, {3, down(kCross)}, {4, down(kStart)}};
    stopAt = 4;
    const game::DiscMovie& training = movies[4];
    callbacks.nextMovie = [&] { return &training; };
    int asked = 0;
    callbacks.keepLooping = [&] { return ++asked > 0; };

    EXPECT_EQ(play(down(kCross)), down(kStart)) << "the word of the last frame comes back";

    const std::vector<std::string> commandsSeen = {"command 0 0", "command 1 8", "command 2 0",
                                                   "command 3 16384", "command 4 8"};
    std::vector<std::string> seen;
    for (const std::string& event : events) {
        if (event.rfind("command", 0) == 0) {
            seen.push_back(event);
        }
    }
    EXPECT_EQ(seen, commandsSeen);
    // The refusing frame stops at once: nothing drawn or begun for it, no pass asked about.
    EXPECT_EQ(frameEvents(4), (std::vector<std::string>{"pump", "command 4 8"}));
    EXPECT_EQ(count("draw"), 4u);
    EXPECT_EQ(count("begin"), count("end"));
    EXPECT_EQ(asked, 0);
    EXPECT_NE(logText().find("Standalone movie entered: SOL/TRAINING.STR\n"), std::string::npos);
}

TEST_F(TitleMovieSequenceTest, IntroMoviesPlayOnlyWhenAskedAndTheBackgroundIsAnnounced) {
    for (const bool intro : {true, false}) {
        commands = 0;
        stopAt = 0;
        const std::string before = logText();
        play(kIdle, intro);
        const std::string log = logText().substr(before.size());

        std::string expected;
        if (intro) {
            for (const char* path : {"SOL/KQVLOGO.STR", "SOL/OMBRINE.STR", "SOL/INTRO.STR"}) {
                expected += std::string("Standalone movie entered: ") + path +
                            "\nStandalone movie finished: " + path + "\n";
            }
        }
        expected += "Playing looping menu background SOL/TITLE.STR\n";
        // No next movie without the callback; nothing is skipped.
        EXPECT_EQ(log, expected) << intro;
    }
}

TEST_F(TitleMovieSequenceTest, RefusesAWrongMovieListOrMissingCallbacksBeforeAnythingPlays) {
    struct Case {
        const char* name;
        std::size_t movies;
        bool command;
        bool draw;
        test::ThrownError error;
    };
    const test::ThrownError badList{core::ErrorKind::InvalidData, "Invalid title movie sequence"};
    const test::ThrownError noCallbacks{core::ErrorKind::InvalidArgument,
                                        "Title overlay callbacks are missing"};
    const std::vector<Case> cases = {
        {"four movies", 4, true, true, badList},  {"six movies", 6, true, true, badList},
        {"no movies", 0, true, true, badList},    {"no command", 5, false, true, noCallbacks},
        {"no draw", 5, true, false, noCallbacks},
    };
    const TitleOverlayCallbacks complete = callbacks;
    for (const Case& c : cases) {
        movies = titleMovies(c.movies);
        callbacks = complete;
        if (!c.command) {
            callbacks.command = nullptr;
        }
        if (!c.draw) {
            callbacks.draw = nullptr;
        }
        EXPECT_EQ(test::thrownError([&] { play(kIdle, true); }), c.error) << c.name;
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(logText().find("movie"), std::string::npos);
}

TEST_F(TitleMovieSequenceTest, PresentsRealFramesAndRestoresTheDisplayWhenACallbackThrows) {
    seams = {}; // the program's own input pump and frames
    std::uint64_t presented = 0;
    Hal_FrameLayer().overlayCallback = [&] { ++presented; };
    stopAt = 3;
    play();
    EXPECT_EQ(presented, 3u);
    EXPECT_FALSE(Hal_FrameLayer().frameBegun);

    callbacks.command = [](std::uint16_t, std::uint32_t frameIndex) -> bool {
        if (frameIndex == 2) {
            throw std::runtime_error("menu failed");
        }
        return true;
    };
    EXPECT_THROW(play(), std::runtime_error);
    Hal_FrameLayer().overlayCallback = nullptr;
    EXPECT_EQ(GR_DrawEnv().drawArea.width, 384);
    EXPECT_EQ(GR_DrawEnv().drawArea.height, 240);
}

} // namespace
} // namespace cx::platform
