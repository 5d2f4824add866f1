#pragma once

#include "formats/tim_image.h"

#include <cstdint>

// The game font as one square RGBA texture in GL: the three FONTA/FONTB/FONTC sheets copied, enlarged with the
// accented letters and pad-button glyphs, or replaced by an HD page from the replacements folder. The HUD atlas
// and the briefing page decide when one is worth building and own the texture. Main thread only.

namespace cx::game {

// A new GL texture of the native font atlas built from the three sheets, in that order; the caller releases it
// with GR_DestroyTexture.
std::uint32_t createNativeHdFontTexture(const TimImage& fontA, const TimImage& fontB, const TimImage& fontC);

// Whether the replacements folder holds an HD font page; never throws.
bool hasReplacementFontTexture();

} // namespace cx::game
