// Coverage: src/render/hud/native_font_atlas.cpp
// Coverage: src/formats/tim_image.cpp
//
// The native font's atlas from what a language pack and the replacements folder can hold: three font sheets and
// an HD page. Input: a mode byte (bits 0-1 the language, 0 English, 1 Russian, 2 and 3 Portuguese (Brazil); bits
// 2-3 the page: 0 none, 1 a PNG file, 2 a decoded picture given raw, whose size need not match its texels), then
// three TIM files each behind a 32-bit little-endian length, then the page. Sheets that are refused must be refused
// with cx::core::Error; an atlas that is built is 128, 256 or 512 texels square with all its bytes, a refined one
// holds only clear texels and the light-grey ink, and one without a page or composed glyphs only clear and opaque
// texels.
#include "core/error.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "render/hud/native_font_atlas.h"
#include "render/textures/replacement/png_decoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace {

using cx::fuzz::check;

// Pages decoded from PNG are kept small: a few kilobytes of zlib can ask for a picture at the decoder's limits.
constexpr std::uint64_t kLargestPngTexels = 1 << 20;

std::span<const std::uint8_t> takeBlock(cx::fuzz::InputReader& input) {
    const std::uint32_t length = input.word();
    const std::size_t from = std::min(input.at, input.data.size());
    const std::size_t size = std::min<std::size_t>(length, input.data.size() - from);
    input.at = from + size;
    return input.data.subspan(from, size);
}

std::optional<cx::game::DecodedImage> decodeSmallPng(std::span<const std::uint8_t> bytes) {
    // IHDR's width and height, big-endian, at bytes 16 and 20 of a PNG.
    if (bytes.size() >= 24) {
        const auto be = [&](std::size_t at) {
            return std::uint64_t(bytes[at]) << 24 | std::uint64_t(bytes[at + 1]) << 16 |
                   std::uint64_t(bytes[at + 2]) << 8 | bytes[at + 3];
        };
        if (be(16) * be(20) > kLargestPngTexels) {
            return std::nullopt;
        }
    }
    return cx::game::decodePngRgba8(bytes);
}

cx::game::DecodedImage rawPage(std::span<const std::uint8_t> bytes) {
    cx::fuzz::InputReader input{bytes};
    cx::game::DecodedImage page;
    page.width = input.read<std::int16_t>();
    page.height = input.read<std::int16_t>();
    const std::size_t from = std::min(input.at, bytes.size());
    page.rgba.assign(bytes.begin() + std::ptrdiff_t(from), bytes.end());
    return page;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::fuzz::InputReader input{{data, size}};
    const auto mode = input.read<std::uint8_t>();
    const int languageBits = mode & 3;
    const cx::game::Language language = languageBits == 0   ? cx::game::Language::English
                                        : languageBits == 1 ? cx::game::Language::Russian
                                                            : cx::game::Language::Portuguese;
    std::vector<cx::game::TimImage> sheets;
    try {
        for (int i = 0; i < 3; ++i) {
            sheets.push_back(cx::game::parseTimImage(takeBlock(input)));
        }
    } catch (const cx::core::Error&) {
        return 0;
    }
    const std::span<const std::uint8_t> pageBytes = input.data.subspan(std::min(input.at, input.data.size()));
    const int pageKind = (mode >> 2) & 3;
    bool asked = false;
    const cx::game::HdFontPageSource page = [&]() -> std::optional<cx::game::DecodedImage> {
        asked = true;
        if (pageKind == 1) {
            return decodeSmallPng(pageBytes);
        }
        if (pageKind == 2) {
            return rawPage(pageBytes);
        }
        return std::nullopt;
    };

    cx::game::NativeFontAtlas atlas;
    try {
        atlas = cx::game::buildNativeFontAtlas(sheets[0], sheets[1], sheets[2], language, page);
    } catch (const cx::core::Error&) {
        return 0;
    }
    check(atlas.size == 128 || atlas.size == 256 || atlas.size == 512);
    check(atlas.rgba.size() == std::size_t(atlas.size) * std::size_t(atlas.size) * 4);
    const std::optional<cx::game::FontSheetSet> set = cx::game::fontSheetSet(sheets[0], sheets[1], sheets[2]);
    check(set.has_value());
    check(asked == (set == cx::game::FontSheetSet::Retail1x));
    const bool refined = atlas.size == 512;
    const bool composed = language == cx::game::Language::Portuguese;
    for (std::size_t i = 0; i < atlas.rgba.size(); i += 4) {
        const std::uint8_t* texel = &atlas.rgba[i];
        const bool clear = texel[0] == 0 && texel[1] == 0 && texel[2] == 0 && texel[3] == 0;
        if (refined) {
            check(clear || (texel[0] == 232 && texel[1] == 232 && texel[2] == 236 && texel[3] >= 24));
        } else if (!composed) {
            check(clear || texel[3] == 255);
        }
    }
    return 0;
}
