#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cx::game {

// One rectangle of VRAM words as a TIM file stores it: the palette or the picture.
struct TimBlock {
    std::uint16_t x = 0;     // VRAM x, in 16-bit units
    std::uint16_t y = 0;     // VRAM y
    std::uint16_t width = 0; // in 16-bit units, not pixels, for the indexed modes
    std::uint16_t height = 0;
    std::vector<std::uint16_t> words; // width x height raw VRAM words, row by row

    bool operator==(const TimBlock&) const = default;
};

// A PlayStation TIM picture, undecoded: the callers place the words into VRAM themselves.
struct TimImage {
    std::uint8_t pixelMode = 0; // 0 4-bit indexed, 1 8-bit indexed, 2 15-bit direct, 3 24-bit
    std::optional<TimBlock> clut;
    TimBlock pixels;

    bool operator==(const TimImage&) const = default;
};

// Reads a well-formed TIM, or throws cx::core::Error. Keeps no reference to the bytes.
TimImage parseTimImage(std::span<const std::uint8_t> bytes);

} // namespace cx::game
