#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cx::test {

// One block of a TIM file as the writer lays it out: a 12-byte header, the words, then padding bytes.
struct TimBlockSpec {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint16_t> words;    // written as given, whatever width x height says
    std::size_t padding = 0;             // zero bytes behind the words, counted in the length
    std::optional<std::uint32_t> length; // stored length; default 12 + 2 x words + padding
};

// A block of width x height words numbered from first upwards.
TimBlockSpec timBlock(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                      std::uint16_t first = 0);

// Identifier 0x10, the flags word, the CLUT block when given, then the pixel block.
std::vector<std::uint8_t> writeTim(std::uint32_t flags, const std::optional<TimBlockSpec>& clut,
                                   const TimBlockSpec& pixels);

} // namespace cx::test
