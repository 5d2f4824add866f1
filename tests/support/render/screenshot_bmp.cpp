/*
 * Decodes a bitmap held in memory: the header fields are read and checked first, then the whole
 * pixel area is measured against the buffer, and only then are rows copied, turned upside down and
 * reordered to RGBA.
 */
#include "support/render/screenshot_bmp.h"

namespace cx::test {

std::optional<Rgba8Image> readScreenshotBmp(std::span<const std::uint8_t> bmp) {
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        return std::nullopt;
    }
    const auto le32 = [&bmp](std::size_t at) {
        return static_cast<std::int32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 |
                                         static_cast<std::uint32_t>(bmp[at + 3]) << 24);
    };
    const std::int64_t offset = le32(10);
    const std::int32_t width = le32(18);
    const std::int32_t height = le32(22);
    const int bytesPerPixel = (bmp[28] | bmp[29] << 8) / 8;
    // A negative height, which marks rows stored from the top, is refused here because the copy
    // below assumes the bottom row comes first.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || offset < 0 ||
        (bytesPerPixel != 3 && bytesPerPixel != 4)) {
        return std::nullopt;
    }
    // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes make 15, and (15 + 3) & ~3
    // gives 16.
    const std::size_t pitch =
        (static_cast<std::size_t>(width) * std::size_t(bytesPerPixel) + 3) & ~std::size_t{3};
    if (bmp.size() < static_cast<std::size_t>(offset) + pitch * static_cast<std::size_t>(height)) {
        return std::nullopt;
    }
    Rgba8Image image(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bmp.data() + offset + pitch * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* at = row + static_cast<std::size_t>(x) * std::size_t(bytesPerPixel);
            image.at(x, y) = {at[2], at[1], at[0], 255}; // stored blue, green, red
        }
    }
    return image;
}

} // namespace cx::test
