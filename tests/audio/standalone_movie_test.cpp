/*
 * Plays one movie with and without the unskippable flag and checks that the word passed in comes
 * back, the pad stays untouched and both announcements reach standard output.
 */
#include "audio/standalone_movie.h"
#include "platform/hal/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace cx::platform {
namespace {

TEST(StandaloneMovie, AnnouncesTheMovieAndHandsBackThePadWord) {
    test::TempDir folder;
    // Declared after the folder, so it is destroyed first, while its file's directory still
    // exists.
    test::StdoutCapture console(folder / "console.txt");
    game::DiscMovie movie;
    movie.path = "MOVIES/M01END.STR";
    PADRAW pad;
    pad.buttonsHigh = 0xBF; // CROSS held: must not be taken as the word to hand back
    for (const bool unskippable : {false, true}) {
        EXPECT_EQ(playStandaloneMovie(movie, pad, 0xFFF7, unskippable), 0xFFF7);
    }
    EXPECT_EQ(pad.buttonsHigh, 0xBF);
    const std::string once =
        "Standalone movie entered: MOVIES/M01END.STR\nStandalone movie finished: MOVIES/M01END.STR\n";
    // One capture spans both plays, so the pair of lines appears twice.
    EXPECT_EQ(console.text(), once + once);
}

} // namespace
} // namespace cx::platform
