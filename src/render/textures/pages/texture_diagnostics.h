#pragma once

#include <cstdint>
#include <span>

// CX_TEXTURE_DIAGNOSTICS asks the texture residency to explain itself in "[TextureDiag]" lines: what each slot
// was given and by whom, and which resident pages something else wrote over. The switch costs nothing when
// off; the lines are written by the callers, which ask it first.

namespace cx::game {

// On when CX_TEXTURE_DIAGNOSTICS is set, not empty and not exactly "0" ("00" and "yes" are on). Decided at the
// first call of the process; later changes of the environment do not count.
bool textureDiagnosticsEnabled();

// The hash kept for a resident page's 32,768 bytes. Its own start value keeps it apart from hashes of the same
// bytes under other keys.
inline constexpr std::uint64_t kTexturePageHashStart = 0x14650FB0739D0383ull;
std::uint64_t texturePageHash(std::span<const std::uint8_t> bytes);
// The same of a page read back as 16-bit texels.
inline std::uint64_t texturePageHashOfTexels(std::span<const std::uint16_t> texels) {
    return texturePageHash({reinterpret_cast<const std::uint8_t*>(texels.data()), texels.size_bytes()});
}

} // namespace cx::game
