/*
 * Turns raw texels into the bytes of an RGBA PNG held in memory. The solid-colour helper only
 * fills a buffer and passes it on, so the size check sits in one place.
 */
#include "support/writers/png_writer.h"

#include <png.h>
#include <stdexcept>

namespace cx::test {

std::vector<std::uint8_t> writePngRgba8(int width, int height, std::span<const std::uint8_t> rgba) {
    // The casts come before the multiplication, so the product is computed in std::size_t and not
    // in int.
    if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4) {
        throw std::invalid_argument("writePngRgba8: the texels do not match the size");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the byte count in `size`. A row stride of 0 means
    // tightly packed rows.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) == 0) {
        throw std::invalid_argument(std::string("writePngRgba8: ") + image.message);
    }
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr) == 0) {
        throw std::invalid_argument(std::string("writePngRgba8: ") + image.message);
    }
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> writeSolidPng(int width, int height, std::uint8_t red, std::uint8_t green,
                                        std::uint8_t blue, std::uint8_t alpha) {
    // A side of zero or less counts as 0, so the buffer stays empty and writePngRgba8 throws.
    std::vector<std::uint8_t> rgba(std::size_t(width > 0 ? width : 0) * std::size_t(height > 0 ? height : 0) * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = green;
        rgba[i + 2] = blue;
        rgba[i + 3] = alpha;
    }
    return writePngRgba8(width, height, rgba);
}

} // namespace cx::test
