#pragma once

#include "app/title/title_assets.h"
#include "formats/tim_image.h"

#include <cstdint>

namespace cx::platform {

// Writes a TIM block's words into VRAM at the block's own position. Throws cx::core::Error (Unsupported)
// when a coordinate or size does not fit a signed 16-bit value.
void uploadTitleTim(const game::TimBlock& block);

// Draws one title image where the menu puts it, its texels tinted grey by the brightness (128 leaves them
// as they are). The image must already be in VRAM (uploadTitleTim). Queues a draw-mode packet and a textured
// quad; the caller flushes. Throws cx::core::Error (Unsupported) for an image that is not 8-bit indexed or
// that does not fit inside its texture page.
void drawTitleMenuSprite(const TitleSprite& sprite, std::uint8_t brightness);

} // namespace cx::platform
