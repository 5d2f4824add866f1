#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cx::test {

// A PNG file of width x height straight RGBA8 texels (rows from the top), written by libpng's simplified API.
// An image of 0 texels, or one whose texels do not match its size, throws std::invalid_argument.
std::vector<std::uint8_t> writePngRgba8(int width, int height, std::span<const std::uint8_t> rgba);

// A picture of one colour.
std::vector<std::uint8_t> writeSolidPng(int width, int height, std::uint8_t red, std::uint8_t green,
                                        std::uint8_t blue, std::uint8_t alpha = 255);

} // namespace cx::test
