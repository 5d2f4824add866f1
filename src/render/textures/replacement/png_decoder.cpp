#include "render/textures/replacement/png_decoder.h"

#include <png.h>

namespace cx::game {
namespace {

// Finishes a read whose header png_image_begin_read_* took: the size is checked before anything is allocated,
// and the image is freed on every path (png_image_finish_read frees it itself, also when it fails).
std::optional<DecodedImage> finishPngRead(png_image& image) {
    const std::uint64_t texels = std::uint64_t{image.width} * image.height;
    if (image.width == 0 || image.height == 0 || image.width > kPngMaximumSide || image.height > kPngMaximumSide ||
        texels > kPngMaximumTexels) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    DecodedImage decoded;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.rgba.resize(static_cast<std::size_t>(texels) * 4);
    if (png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) == 0) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace

std::optional<DecodedImage> decodePngRgba8(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return finishPngRead(image);
}

std::optional<DecodedImage> decodePngRgba8(std::span<const std::uint8_t> bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return finishPngRead(image);
}

} // namespace cx::game
