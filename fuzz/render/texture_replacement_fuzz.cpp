// Coverage: src/render/textures/replacement/tex_replace_name.cpp src/render/textures/replacement/png_decoder.cpp
// Coverage: src/render/textures/replacement/tex_replace_upload.cpp:TexReplace_PrepareTexels
//
// The two readers of what players put in the replacements folder: file names and PNG files. Input: one mode
// byte, then the rest. Mode bit 0 clear: the rest is a file name; an accepted name must describe a region
// inside the 8-bit page and a range inside the palette, and must read back the same when written out again.
// Mode bit 0 set: the rest is a PNG file; a decoded picture must be within the size limits with all its texels,
// and a small one is prepared for upload, after which every texel is opaque or clear.
#include "fuzz_check.h"
#include "render/textures/replacement/png_decoder.h"
#include "render/textures/replacement/tex_replace_name.h"
#include "render/textures/replacement/tex_replace_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace {

using cx::fuzz::check;

// Pictures up to this many texels are also prepared: the bleeding's passes over a picture at the size limit
// would take most of a run.
constexpr std::uint64_t kPreparedTexels = 1 << 16;

void checkName(std::string_view text) {
    const std::optional<cx::game::TexReplaceName> name = cx::game::TexReplace_ParseName(text);
    if (!name) {
        return;
    }
    check(name->width > 0 && name->height > 0 && name->x >= 0 && name->y >= 0);
    check(name->x + name->width <= 256 && name->y + name->height <= 256);
    check(name->firstIndex >= 0 && name->firstIndex <= name->lastIndex && name->lastIndex < 256);
    char written[160];
    std::snprintf(written, sizeof written, "texpage-P8-%016llx-%016llx-1x1-%d-%d-%dx%d-P%d-%d.png",
                  static_cast<unsigned long long>(name->regionKey), static_cast<unsigned long long>(name->paletteKey),
                  name->x, name->y, name->width, name->height, name->firstIndex, name->lastIndex);
    check(cx::game::TexReplace_ParseName(written) == name);
}

void checkPicture(std::span<const std::uint8_t> bytes) {
    std::optional<cx::game::DecodedImage> image = cx::game::decodePngRgba8(bytes);
    if (!image) {
        return;
    }
    const std::uint64_t texels = std::uint64_t(image->width) * std::uint64_t(image->height);
    check(image->width > 0 && image->height > 0);
    check(std::uint32_t(image->width) <= cx::game::kPngMaximumSide &&
          std::uint32_t(image->height) <= cx::game::kPngMaximumSide && texels <= cx::game::kPngMaximumTexels);
    check(image->rgba.size() == texels * 4);
    if (texels > kPreparedTexels) {
        return;
    }
    cx::game::TexReplace_PrepareTexels(*image);
    for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
        check(image->rgba[i + 3] == 0 || image->rgba[i + 3] == 255);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        checkName(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
    } else {
        checkPicture(rest);
    }
    return 0;
}
