#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::test {

using Rgba8 = std::array<std::uint8_t, 4>;

// An RGBA8 image with its rows from the top, the form in which the reference draws and the comparison reads.
struct Rgba8Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba8> pixels;

    Rgba8Image() = default;
    Rgba8Image(int w, int h, Rgba8 fill = {0, 0, 0, 0})
        : width(w)
        , height(h)
        , pixels(std::size_t(w) * std::size_t(h), fill) {}

    Rgba8& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const Rgba8& at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }

    // An image from GL's read-back order (rows from the bottom).
    static Rgba8Image fromBottomUp(int w, int h, const std::vector<Rgba8>& rows) {
        Rgba8Image image(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                image.at(x, y) = rows[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)];
            }
        }
        return image;
    }
};

} // namespace cx::test
