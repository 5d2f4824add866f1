#include "audio/standalone_movie.h"

#include "platform/hal/hal_log.h"

namespace cx::platform {

std::uint16_t playStandaloneMovie(const game::DiscMovie& movie, PADRAW& pad, std::uint16_t padWord,
                                  bool unskippable) {
    // Without a player nothing is shown, so nothing can be skipped and no button is read: the caller's word
    // stays the edge base of the next screen.
    static_cast<void>(pad);
    static_cast<void>(unskippable);
    Hal_Log_Info("Standalone movie entered: %s\n", movie.path.c_str());
    Hal_Log_Info("Standalone movie %s: %s\n", "finished", movie.path.c_str());
    return padWord;
}

} // namespace cx::platform
