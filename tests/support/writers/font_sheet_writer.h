#pragma once

#include "support/writers/briefing_sheet_writer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace cx::test {

// The two layouts of the game font's FONTA, FONTB and FONTC sheets that the native font accepts, by texel size:
// retail 1x 32 x 64, 32 x 64, 42 x 123; native 2x twice that.
enum class FontSheetLayout { Retail1x, Native2x };

// The palette index of a texel of the font page, by its column and row on the page: the sheets lie side by side
// from column 0 (VRAM x 832), so for retail 1x sheets these are the glyph metrics' font units.
using FontPageTexels = std::function<std::uint8_t(int column, int row)>;

// 256 colours at VRAM (0, 480): index 0 is 0x0000 and 1 is 0x8000 (both clear to the font), 2 is 0x0421 (an
// opaque (8, 8, 8)), every other index an opaque colour of its own, some with the mask bit set.
TimBlockSpec fontPalette();

// The three sheets, 8-bit with the palette given, at VRAM y 0 and x 832, 848, 864 (retail 1x) or 832, 864, 896
// (native 2x), their texels from the page function.
std::vector<BriefingSheetSpec> fontSheetSpecs(FontSheetLayout layout, const FontPageTexels& texels,
                                              const TimBlockSpec& palette = fontPalette());

// A page that uses every palette index, the clear ones included, in no repeating run.
std::uint8_t patternedFontTexel(int column, int row);

} // namespace cx::test
