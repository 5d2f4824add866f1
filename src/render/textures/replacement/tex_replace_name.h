#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The file names of HD replacement pictures, which carry what they replace:
//
//   texpage-KIND-REGIONKEY-PALETTEKEY-PAGESIZE-X-Y-WxH-PFIRST-LAST.png
//
// KIND is P8 or STP8 (both 8-bit textures); the keys are 16 hexadecimal digits each, the XXH3 hashes of the
// region's VRAM words and of the palette entries FIRST..LAST; PAGESIZE ("%dx%d") plays no part; X, Y, W and H
// are the region in texels of the 8-bit texture page. Matched case-sensitively. Names are outside input: any
// other shape, and any region or range beyond the page or the palette, is refused.

namespace cx::game {

struct TexReplaceName {
    std::uint64_t regionKey = 0;
    std::uint64_t paletteKey = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t firstIndex = 0;
    std::int32_t lastIndex = 0;
    friend bool operator==(const TexReplaceName&, const TexReplaceName&) = default;
};

// The fields of a name without ".png": exactly ten, split at every "-", or nothing.
inline constexpr std::size_t kTexReplaceNameFields = 10;
using TexReplaceNameFields = std::array<std::string_view, kTexReplaceNameFields>;
std::optional<TexReplaceNameFields> TexReplace_SplitName(std::string_view stem);

// Exactly 16 hexadecimal digits (either case), most significant first.
std::optional<std::uint64_t> TexReplace_ParseHex64(std::string_view text);

// The name of a file (no folders) when it is a replacement's, else nothing.
std::optional<TexReplaceName> TexReplace_ParseName(std::string_view fileName);

} // namespace cx::game
