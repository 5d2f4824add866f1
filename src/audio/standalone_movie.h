#pragma once

#include "game/mission/mission_package.h"
#include "platform/hal/pad/hal_pad.h"

#include <cstdint>

namespace cx::platform {

// Plays one disc movie full screen between or inside missions, skippable by a new press of a face button,
// START or SELECT unless unskippable. padWord is the caller's last seen raw button word (active low), so a
// button held across the change never counts as a new press; returns the word for the next screen.
//
// This build has no movie player yet: the movie is announced in the log and reported finished at once.
std::uint16_t playStandaloneMovie(const game::DiscMovie& movie, PADRAW& pad, std::uint16_t padWord,
                                  bool unskippable);

} // namespace cx::platform
