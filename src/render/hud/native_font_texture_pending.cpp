// Stands in for the native font texture until the real one is merged, which replaces this file: a 1 x 1 white
// texture for any sheets, and no HD font page, so the HUD atlas links and runs meanwhile.
#include "platform/hal/render/vram/gr_rgba_texture.h"
#include "render/hud/native_font_texture.h"

#include <array>

namespace cx::game {

std::uint32_t createNativeHdFontTexture(const TimImage&, const TimImage&, const TimImage&) {
    constexpr std::array<std::uint8_t, 4> kWhite = {0xFF, 0xFF, 0xFF, 0xFF};
    return GR_CreateRGBATexture(1, 1, kWhite.data());
}

bool hasReplacementFontTexture() {
    return false;
}

} // namespace cx::game
