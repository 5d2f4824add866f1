// The front end's movie sequence while the program has no movie player: the intro movies and the movie after
// the background go through the silent standalone player, and the looping background is a black movie display
// that runs the title menu's callbacks frame by frame, with passes of a fixed length.

#include "audio/title_movie_sequence.h"

#include "audio/standalone_movie.h"
#include "core/error.h"
#include "platform/hal/frame/desktop_display.h"
#include "platform/hal/hal_log.h"

namespace cx::platform {
namespace {

constexpr std::size_t kTitleMovieCount = 5;
constexpr std::size_t kFirstIntroMovie = 0;
constexpr std::size_t kIntroMovieCount = 3; // the two logos and the intro
constexpr std::size_t kBackgroundMovie = 3;

// One intro movie, skippable. Whether it ran to its end: the player here shows no frame, so no press can
// skip it and every movie finishes.
bool playIntroMovie(const game::DiscMovie& movie, PADRAW& pad, std::uint16_t& padWord) {
    padWord = playStandaloneMovie(movie, pad, padWord, false);
    return true;
}

// The looping background with the menu over it, until the command callback accepts a command or, after a
// whole pass, the keep-looping callback says no. The command is asked before the frame begins, so a frame
// is only begun when it is drawn and presented.
std::uint16_t runBackground(PADRAW& pad, std::uint16_t padWord, const TitleOverlayCallbacks& callbacks,
                            const TitleSequenceSeams& seams) {
    std::uint32_t frameIndex = 0;
    for (;;) {
        pumpFrameInput(seams);
        const std::uint16_t current = Hal_PadButtonWord(pad);
        // Active low: up (1) on the previous frame and down (0) now.
        const auto newlyPressed = static_cast<std::uint16_t>(padWord & ~current);
        padWord = current;
        if (!callbacks.command(newlyPressed, frameIndex)) {
            return padWord;
        }
        beginSeamFrame(seams);
        callbacks.draw();
        endSeamFrame(seams);

        if (++frameIndex < kTitleBackgroundPassFrames) {
            continue;
        }
        if (callbacks.keepLooping && !callbacks.keepLooping()) {
            return padWord;
        }
        frameIndex = 0;
    }
}

} // namespace

std::uint16_t playTitleMovieSequence(std::span<const game::DiscMovie> movies, PADRAW& pad,
                                     std::uint16_t padWord, const TitleOverlayCallbacks& callbacks,
                                     bool playIntro, const TitleSequenceSeams& seams) {
    if (!callbacks.command || !callbacks.draw) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Title overlay callbacks are missing");
    }
    if (movies.size() != kTitleMovieCount) {
        throw core::Error(core::ErrorKind::InvalidData, "Invalid title movie sequence");
    }

    if (playIntro) {
        for (std::size_t i = kFirstIntroMovie; i < kFirstIntroMovie + kIntroMovieCount; ++i) {
            if (!playIntroMovie(movies[i], pad, padWord)) {
                Hal_Log("Skipped %s\n", movies[i].path.c_str());
            }
        }
    }

    Hal_Log("Playing looping menu background %s\n", movies[kBackgroundMovie].path.c_str());
    {
        const MovieDisplayScope display;
        padWord = runBackground(pad, padWord, callbacks, seams);
    }

    if (callbacks.nextMovie) {
        if (const game::DiscMovie* next = callbacks.nextMovie()) {
            padWord = playStandaloneMovie(*next, pad, padWord, false);
        }
    }
    return padWord;
}

} // namespace cx::platform
