#pragma once

#include "formats/tim_image.h"
#include "game/language/language.h"
#include "render/textures/replacement/decoded_image.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The bytes of the native font texture, built apart from GL: the three font sheets copied into a square RGBA8
// atlas (row-major, R G B A, transparent black where nothing is drawn), enlarged with the composed accented
// letters and pad symbols for Portuguese (Brazil), or overlaid with an HD picture of the font page and refined
// into clean light-grey glyphs. The sheets and the picture come from outside (a language pack, the replacements
// folder): every size and position is checked before a texel is written.
//
// Glyph metrics are in font units, texels of the retail 1x page, which lies at VRAM x 832 and fits a 128 x 128
// square; one font unit is always atlas size / 128 atlas texels.

namespace cx::game {

inline constexpr int kFontUnitSide = 128;
inline constexpr int kFontPageVramX = 832;
// The retail glyphs' region of the font page at 4x: an HD page is used up to this column, the extra glyph
// cells right of it come from the retail sheets.
inline constexpr int kHdFontPageColumns = 106 * 4;
// A replacement texel below this alpha is clear: the faint fringe of a painted glyph.
inline constexpr int kHdFontPageAlphaFloor = 32;
inline constexpr std::uint8_t kFontInkRed = 232;
inline constexpr std::uint8_t kFontInkGreen = 232;
inline constexpr std::uint8_t kFontInkBlue = 236;

// The sheets' layouts, by the texel sizes of FONTA, FONTB and FONTC.
enum class FontSheetSet : std::uint8_t {
    Retail1x, // 32 x 64, 32 x 64, 42 x 123
    Native2x, // 64 x 128, 64 x 128, 84 x 246
};

// The set three sheets make, or nothing for any other sizes.
std::optional<FontSheetSet> fontSheetSet(const TimImage& fontA, const TimImage& fontB, const TimImage& fontC);

// One font sheet as the atlas takes it: 8-bit indexed, at least 256 palette colours, at VRAM x 832 or beyond.
struct FontSheet {
    const TimImage& image;

    // Writes the sheet's texels into an atlas of size x size texels at scale (each texel a scale x scale block),
    // at column 2 (x - 832) scale and row y scale. Palette colour 0x0000 and 0x8000 are clear, every other one
    // opaque. Throws cx::core::Error InvalidData "Font sheet is not an indexed 8-bit TIM" or "Font sheet exceeds
    // its native atlas".
    void blitIntoAtlas(std::span<std::uint8_t> atlas, int size, int scale) const;
};

// Composes the 26 accented letters from their retail base letters into the extra cells, and draws the four pad
// symbols, at scale size / 128 (2 or 4).
void addAccentedGlyphs(std::span<std::uint8_t> atlas, int size, int scale);

// Lays an HD page over a 4x atlas at the same texels: its first 424 columns and up to size rows, colours taken
// out of premultiplied form, texels below alpha 32 clear. The atlas keeps what lies beyond the page.
void overlayHdFontPage(std::span<std::uint8_t> atlas, int size, const DecodedImage& page);

// Rebuilds an HD atlas as light-grey glyphs: coverage from brightness and alpha, closed (dilated, then eroded)
// and softened, every texel then clear or (232, 232, 236) with alpha 24..255.
void refineReplacementFontAtlas(std::span<std::uint8_t> atlas, int size);

// Writes one build stage's bytes as <stage>_<size>.rgba into the folder CXVHD_DUMP_FONT names, when set; a folder
// or file that cannot be written is skipped.
void dumpFontAtlas(int size, std::string_view stage, std::span<const std::uint8_t> atlas);

struct NativeFontAtlas {
    int size = 0;                   // 128, 256 or 512
    std::vector<std::uint8_t> rgba; // size x size x 4
};

// The HD font page, decoded, or nothing. Asked only for retail 1x sheets.
using HdFontPageSource = std::function<std::optional<DecodedImage>()>;

// The atlas of the three sheets for a language: retail 1x sheets at 1x, at 2x with the accented letters for
// Portuguese (Brazil), or at 4x under an HD page when the source gives one; native 2x sheets at their own
// resolution. An HD page that is not a whole picture counts as none. Throws cx::core::Error InvalidData "Font
// pack is neither the retail 1x nor native 2x atlas", or a sheet's error.
NativeFontAtlas buildNativeFontAtlas(const TimImage& fontA, const TimImage& fontB, const TimImage& fontC,
                                     Language language, const HdFontPageSource& hdFontPage);

} // namespace cx::game
