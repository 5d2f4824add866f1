#pragma once

#include <cstdint>

// Native RGBA textures: the movie player's frames, the briefing pages, the title and save screens and HD
// replacements draw from them with the RGBA program. Main thread only.

// The name GR_DestroyTexture ignores: what a caller keeps when it has no texture.
inline constexpr unsigned kGR_NoTexture = 0xFFFFFFFFu;

// A width x height RGBA8 texture of pixels (null: storage only), filtered as the filtering settings stand:
// linear with bilinear or anisotropic filtering, else nearest, with the driver's full anisotropy when
// anisotropic filtering is on; edges clamped. 0 when a side is below 1 or above the driver's limit.
unsigned GR_CreateRGBATexture(int width, int height, const std::uint8_t* pixels);

// Deletes the texture; kGR_NoTexture and 0 are ignored.
void GR_DestroyTexture(unsigned name);
