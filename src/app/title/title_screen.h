#pragma once

#include "app/title/title_assets.h"

#include <span>

namespace cx::platform {

// Puts the title screen back after anything that reused its VRAM (the start of the front end, a mission, the
// attract demo, the campaign screens): the title images' palettes and pixels where their TIMs place them,
// made visible, and the debug font with its print stream opened afresh. Needs the platform layer's GL
// context. Throws cx::core::Error (Unsupported) for an image block that uploadTitleTim refuses.
void restoreTitleScreen(std::span<const TitleSprite> sprites);

} // namespace cx::platform
