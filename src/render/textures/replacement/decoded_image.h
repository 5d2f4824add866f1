#pragma once

#include <cstdint>
#include <vector>

namespace cx::game {

// A decoded picture: straight (not premultiplied) RGBA8 texels, rows of width x 4 bytes from the top.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const DecodedImage&, const DecodedImage&) = default;
};

} // namespace cx::game
