#pragma once

#include "game/mission/mission_package.h"
#include "platform/hal/frame/frame_seams.h"
#include "platform/hal/pad/hal_pad.h"

#include <cstdint>
#include <functional>
#include <span>

namespace cx::platform {

// What the title screen hangs on the looping background: the menu's input and drawing, and the choice of
// what plays after the background stops.
struct TitleOverlayCallbacks {
    // Once per displayed frame of the background with the pad buttons newly pressed on it (active high) and
    // the background's frame index; false stops the background (the menu accepted a command).
    std::function<bool(std::uint16_t newlyPressed, std::uint32_t frameIndex)> command;
    // Draws the menu over the frame, after command.
    std::function<void()> draw;
    // The movie to play once the background has stopped; null for none. Optional.
    std::function<const game::DiscMovie*()> nextMovie;
    // Asked after each complete pass of the background; false stops it. Optional: empty loops on.
    std::function<bool()> keepLooping;
};

// The frame doors of the sequence.
using TitleSequenceSeams = FrameSeams;

// The frames of one pass of the background while no movie player exists: shorter than the 628 frames after
// which the title menu fades out, so the menu never fades over a background that does not play.
inline constexpr std::uint32_t kTitleBackgroundPassFrames = 600;

// The front end's movies: with playIntro the logos and the intro (movies 0, 1 and 2) one after another, then
// the looping background (movie 3) with the menu over it on a 320 x 240 display, then the movie the
// nextMovie callback names. movies must hold the five of listDiscMovies. padWord is the raw button word
// (active low) the caller last saw, so a button held across the change is no new press; the word of the last
// frame comes back.
//
// This build has no movie player yet: each movie is announced and finished at once, and the background is a
// black frame of kTitleBackgroundPassFrames frames a pass. Throws cx::core::Error: InvalidData "Invalid title
// movie sequence" unless there are exactly five movies, InvalidArgument "Title overlay callbacks are
// missing" without a command or draw callback, and what the callbacks throw.
std::uint16_t playTitleMovieSequence(std::span<const game::DiscMovie> movies, PADRAW& pad,
                                     std::uint16_t padWord, const TitleOverlayCallbacks& callbacks,
                                     bool playIntro, const TitleSequenceSeams& seams = {});

} // namespace cx::platform
