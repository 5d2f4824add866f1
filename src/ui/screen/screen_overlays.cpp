#include "ui/screen/screen_overlays.h"

namespace cx::game {

void drawFadeToBlack(std::uint8_t) {}

} // namespace cx::game
