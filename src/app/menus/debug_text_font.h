#pragma once

// The program's own debug font: 95 glyphs ('!' to 0x7F) of 8 x 8 texels, 16 to a row, as a 4-bit TIM with a
// 16-colour palette, drawn in code. The debug-text printer draws every text with it; the save-failed dialog
// and the title flow print into the one stream openDebugTextFont opens. Main thread only.
#include "formats/tim_image.h"

#include <cstdint>
#include <span>

namespace cx::platform {

// Where the font lives in VRAM: its pixels at (960, 256), its palette in the row below them.
inline constexpr int kDebugFontVramX = 960;
inline constexpr int kDebugFontVramY = 256;
// Texture page 15 + 16: x 960 / 64, and the lower half of VRAM.
inline constexpr std::uint16_t kDebugFontPage = 31;

// The stream the dialog and the title print into.
inline constexpr std::int16_t kDebugStreamX = 54;
inline constexpr std::int16_t kDebugStreamY = 70;
inline constexpr std::int16_t kDebugStreamWidth = 252;
inline constexpr std::int16_t kDebugStreamHeight = 154;
inline constexpr int kDebugStreamCharacters = 256;
inline constexpr std::size_t kDebugStreamPrimitiveBytes = 6184;

// The font as TIM file bytes (tag 0x10, 4-bit with a palette), made once.
std::span<const std::uint8_t> debugFontTimBytes();

// The font parsed from those bytes.
const game::TimImage& debugFontImage();

// The palette word the printer draws the font with: the palette row below the pixels, x 960 / 16.
std::uint16_t debugFontClut();

// Copies the font's pixels and palette into VRAM, makes them visible (the flush sequence) and points the
// printer at them. Needs the platform layer's GL context.
void uploadDebugTextFont();

// uploadDebugTextFont, then forgets every open print stream and opens the program's one stream (a half-mixed
// black box at (54, 70), 252 x 154, room for 256 characters) with its text empty. The stream's buffers live
// as long as the program; the next call empties and reuses them.
void openDebugTextFont();

} // namespace cx::platform
