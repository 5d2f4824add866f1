/*
 * Upper-cases a copy of the text, leaving the caller's bytes unchanged.
 */
#include "disc/archive_names.h"

namespace cx::game {

std::string upperAsciiCopy(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = upperAscii(c);
    }
    return upper;
}

} // namespace cx::game
