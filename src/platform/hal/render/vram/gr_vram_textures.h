#pragma once

#include "platform/hal/render/vram/gr_vram.h"

#include <array>
#include <cstdint>
#include <span>

// The GPU side of VRAM: two alternating copies of the VRAM image, the alias texture, and the two small
// textures every primitive program binds (the colour lookup and the white texture). The VRAM copies and the
// alias texture store each texel as its two bytes (low, high) in a two-channel float texture, so that a shader
// can take CLUT indices and colours apart bit by bit. Created by GR_InitialisePSX, freed by GR_Shutdown; main
// thread only.

struct GR_VRAMTextureState {
    std::array<unsigned, kGR_VRAMTextureCount> vram{}; // 1024 x 512
    unsigned alias = 0;                                // 1024 x 1024
    unsigned lookup = 0;                               // 256 x 256 RGBA8: a colour's texel at (low byte, high byte)
    unsigned white = 0;                                // 1 x 1 RGBA8, the texture of untextured draws
};

GR_VRAMTextureState& GR_VRAMTextures();

// A 5-bit colour component widened to 8 bits: 8k + k/4, so 0 stays 0 and 31 becomes 255.
constexpr std::uint8_t GR_ExpandColourComponent(unsigned k) { return static_cast<std::uint8_t>(8 * k + k / 4); }

inline constexpr int kGR_LookupSide = 256;
inline constexpr std::size_t kGR_LookupBytes = std::size_t{kGR_LookupSide} * kGR_LookupSide * 4;

// The colour lookup table as RGBA8 bytes: entry c (row c >> 8, column c & 0xFF) holds the widened red, green
// and blue of colour c, and alpha 128 when its bit 15 is set, else 0.
void GR_BuildColourLookup(std::span<std::uint8_t, kGR_LookupBytes> rgba);

// The white and lookup textures.
void GR_CreateLookupTextures();

// The two VRAM copies, filled from the image; the first becomes the sampled one, the second the next to update.
void GR_CreateVRAMTextures();

// The alias texture, filled from the alias image.
void GR_CreateAliasTexture();

// The VRAM copy that draws sample.
unsigned GR_SampledVRAMTexture();

// Brings the next VRAM copy up to date in blocks of rows with the same dirty span and makes it the sampled
// one, and gives the alias texture its dirty pages (GR_UploadDirtyAliasPages); nothing for a copy or texture
// that does not exist yet. The first step of every flush of batched primitives, and of every frame.
void GR_UploadDirtyVRAM();

// Gives the alias texture the pages stored since it last received them, a run of pages side by side in one
// call. The batch calls it before it draws, so that no draw samples a page older than the alias image's;
// nothing when no page is dirty or the texture does not exist yet.
void GR_UploadDirtyAliasPages();

// Stores alias page n (0..62; 64 x 256 texels) in the alias image; the alias texture receives it at the next
// flush or draw (GR_UploadDirtyAliasPages). Storing whole pages one by one into the texture cost a texture
// upload each, many per residency pass, where one flush serves them all. A page outside the range or fewer
// texels than a page does nothing. The bytes form takes little-endian texel bytes as files hold them.
void GR_UploadAliasPage(int page, std::span<const std::uint16_t> texels);
void GR_UploadAliasPage(int page, std::span<const std::uint8_t> texelBytes);

// The second step of the flush after VRAM writes. Rendered results reach VRAM as soon as they are finished
// (gr_rendered_area.h), so nothing is left to collect: it clears the read-back-pending mark.
void GR_CompleteVRAMReadback();

// Deletes the textures above.
void GR_DeleteVRAMTextures();
