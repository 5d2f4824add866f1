/*
 * Uploads each title image's palette, if it has one, then its pixels, and flushes once after the
 * last before opening the debug font again.
 */
#include "app/title/title_screen.h"

#include "app/menus/debug_text_font.h"
#include "app/title/title_sprites.h"
#include "platform/hal/render/hal_flush_primitives.h"

namespace cx::platform {

void restoreTitleScreen(std::span<const TitleSprite> sprites) {
    for (const TitleSprite& sprite : sprites) {
        if (sprite.image.clut) {
            uploadTitleTim(*sprite.image.clut);
        }
        uploadTitleTim(sprite.image.pixels);
    }
    Hal_FlushPrimitives();
    openDebugTextFont();
}

} // namespace cx::platform
