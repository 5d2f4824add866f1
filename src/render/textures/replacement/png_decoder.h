#pragma once

#include "render/textures/replacement/decoded_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

// PNG pictures that players put beside the program, decoded to straight RGBA8 whatever their colour type, bit
// depth or palette. The files are outside input: a picture wider or taller than kPngMaximumSide, or of more than
// kPngMaximumTexels texels, is refused from its header, before its texels are allocated; any damage refuses it.

namespace cx::game {

inline constexpr std::uint32_t kPngMaximumSide = 8192;
inline constexpr std::uint64_t kPngMaximumTexels = 64ull << 20;

std::optional<DecodedImage> decodePngRgba8(const std::filesystem::path& path);
std::optional<DecodedImage> decodePngRgba8(std::span<const std::uint8_t> bytes);

} // namespace cx::game
