#include "render/textures/replacement/tex_replace_state.h"

#include "platform/hal/render/vram/gr_rgba_texture.h"
#include "render/textures/replacement/png_decoder.h"

#include <algorithm>

namespace cx::game {
namespace {

constexpr std::uint8_t kOpaqueFrom = 128;
constexpr int kBleedPasses = 4;

// What a texel is to the bleeding: clear with no colour yet, opaque, or clear with a colour from an earlier
// pass. Opaque and bled texels lend their colour to the clear texels beside them.
enum class TexelMark : std::uint8_t { Clear = 0, Opaque = 1, Bled = 2 };

} // namespace

bool TexReplace_DecodePng(const std::filesystem::path& path, DecodedImage& image) {
    std::optional<DecodedImage> decoded = decodePngRgba8(path);
    if (!decoded) {
        return false;
    }
    image = std::move(*decoded);
    return true;
}

void TexReplace_PrepareTexels(DecodedImage& image) {
    const int width = image.width;
    const int height = image.height;
    std::uint8_t* const rgba = image.rgba.data();
    std::vector<TexelMark> marks(std::size_t(width) * std::size_t(height), TexelMark::Clear);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        std::uint8_t* texel = rgba + 4 * i;
        if (texel[3] >= kOpaqueFrom) {
            texel[3] = 255;
            marks[i] = TexelMark::Opaque;
        } else {
            texel[0] = texel[1] = texel[2] = texel[3] = 0;
        }
    }
    // A texel coloured in a pass lends its colour only from the next pass on, so each pass reaches one texel
    // further whatever the order the texels are visited in.
    std::vector<std::size_t> coloured;
    for (int pass = 0; pass < kBleedPasses; ++pass) {
        coloured.clear();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
                if (marks[i] != TexelMark::Clear) {
                    continue;
                }
                int sums[3] = {0, 0, 0};
                int count = 0;
                for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                        const std::size_t n = std::size_t(ny) * std::size_t(width) + std::size_t(nx);
                        if (marks[n] == TexelMark::Clear) {
                            continue;
                        }
                        for (int c = 0; c < 3; ++c) {
                            sums[c] += rgba[4 * n + std::size_t(c)];
                        }
                        ++count;
                    }
                }
                if (count > 0) {
                    for (int c = 0; c < 3; ++c) {
                        rgba[4 * i + std::size_t(c)] = static_cast<std::uint8_t>(sums[c] / count);
                    }
                    coloured.push_back(i);
                }
            }
        }
        if (coloured.empty()) {
            break;
        }
        for (const std::size_t i : coloured) {
            marks[i] = TexelMark::Bled;
        }
    }
}

unsigned TexReplace_Upload(TexReplaceEntry& entry) {
    if (entry.texture != 0 || entry.failed) {
        return entry.texture;
    }
    DecodedImage image;
    if (!TexReplace_DecodePng(entry.path, image) || image.width <= 0 || image.height <= 0) {
        entry.failed = true;
        return 0;
    }
    TexReplace_PrepareTexels(image);
    entry.texture = GR_CreateRGBATexture(image.width, image.height, image.rgba.data());
    entry.failed = entry.texture == 0;
    return entry.texture;
}

} // namespace cx::game
