#include "app/title/title_sprites.h"

#include "core/error.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "ui/screen/screen_packets.h"

#include <algorithm>

namespace cx::platform {
namespace {

constexpr std::uint16_t kDesktopCoordinateLimit = 0x7FFF;
constexpr std::uint8_t kIndexed8Bit = 1;
// Draw mode with dithering and drawing into the displayed area on; the page word is added to it.
constexpr std::uint32_t kSpriteDrawMode = 0xE1000600u;
constexpr std::uint16_t kPage8Bit = 0x80;
constexpr std::uint16_t kPageSemiTransparencyAdd = 0x20;
// The images are placed in a frame 384 units wide but drawn over the 320-wide movie display.
constexpr int kMovieWidth = 320;
constexpr int kAuthoredWidth = 384;

int scaleToMovie(int value) {
    return (value * kMovieWidth + kAuthoredWidth / 2) / kAuthoredWidth;
}

} // namespace

void uploadTitleTim(const game::TimBlock& block) {
    if (block.x > kDesktopCoordinateLimit || block.y > kDesktopCoordinateLimit ||
        block.width > kDesktopCoordinateLimit || block.height > kDesktopCoordinateLimit) {
        throw core::Error(core::ErrorKind::Unsupported, "TIM VRAM coordinate exceeds Desktop range");
    }
    // A block whose words fall short of its rectangle is never handed on: the copy reads width x height.
    if (block.words.size() < static_cast<std::size_t>(block.width) * block.height) {
        throw core::Error(core::ErrorKind::Unsupported, "TIM block holds fewer words than its rectangle");
    }
    // The words are already the VRAM's 16-bit texels in row order, which is the two-per-32-bit packing the
    // copy expects (first texel in the low half).
    GR_CopyVRAMRect(block.words.data(), 0, 0, block.width, block.height, block.x, block.y);
}

void drawTitleMenuSprite(const TitleSprite& sprite, std::uint8_t brightness) {
    const game::TimImage& image = sprite.image;
    const game::TimBlock& pixels = image.pixels;
    if (image.pixelMode != kIndexed8Bit || pixels.words.empty()) {
        throw core::Error(core::ErrorKind::Unsupported, "Title menu sprites must use an 8-bit indexed TIM");
    }
    const int u = (pixels.x % 64) * 2;
    const int v = pixels.y % 256;
    const int pixelWidth = std::min(pixels.width * 2, 0xFFFF);
    const int height = pixels.height;
    if (u + pixelWidth > 256 || v + height > 256) {
        throw core::Error(core::ErrorKind::Unsupported, "Title menu TIM crosses its texture-page boundary");
    }

    auto page = static_cast<std::uint16_t>((pixels.x / 64) % 16);
    if ((pixels.y & 0x100) != 0) {
        page |= 0x10;
    }
    page |= kPage8Bit | kPageSemiTransparencyAdd;
    if ((pixels.y & 0x200) != 0) {
        page |= 0x800;
    }
    game::drawScreenDrawMode(kSpriteDrawMode | page);

    std::uint16_t clut = 0;
    if (image.clut) {
        clut = static_cast<std::uint16_t>((image.clut->y * 64) | ((image.clut->x / 16) & 63));
    }
    const int left = scaleToMovie(std::max<int>(sprite.x, 0));
    const int top = std::max<int>(sprite.y, 0);
    const game::ScreenRect screen{static_cast<float>(left), static_cast<float>(top),
                                  static_cast<float>(scaleToMovie(pixelWidth)), static_cast<float>(height)};
    const game::TexelRect texels{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v), pixelWidth,
                                 height};
    game::drawScreenTexturedQuad({brightness, brightness, brightness}, screen, texels, {page, clut}, true);
}

} // namespace cx::platform
