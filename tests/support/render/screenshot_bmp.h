#pragma once

#include "support/render/rgba_image.h"

#include <cstdint>
#include <optional>
#include <span>

namespace cx::test {

// The program's screenshot (an uncompressed BMP of 24 or 32 bits a pixel, rows from the bottom) as an image
// with its rows from the top and alpha 255; none when the bytes are not such a picture or not whole.
std::optional<Rgba8Image> readScreenshotBmp(std::span<const std::uint8_t> bmp);

} // namespace cx::test
