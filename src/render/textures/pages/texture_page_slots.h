#pragma once

#include "platform/hal/render/vram/gr_vram.h"

#include <cstddef>
#include <cstdint>

// Where the mission's texture pages live. A physical page slot is one of the 32 texture pages of VRAM (slots
// 0 to 31) or one of the 63 extra pages of the platform's alias image (slots 32 to 94, alias page slot - 32);
// both number their pages 16 to a band of 256 rows.

namespace cx::game {

inline constexpr std::uint32_t kVramPageSlotCount = 32;
inline constexpr std::uint32_t kTexturePageSlotCount = kVramPageSlotCount + kGR_AliasPageCount;

// A page of retail texture data: 64 x 256 little-endian texels, rows of 128 bytes.
inline constexpr std::size_t kTexturePageBytes = kGR_TexturePageTexels * 2;

// The mission CLUT block: 32 rows of 256 entries. The retail game keeps them at VRAM (768, 480); the host
// keeps them at (0, 192), where the packet builders' CLUT remap points.
inline constexpr int kMissionClutWidth = 256;
inline constexpr int kMissionClutHeight = 32;
inline constexpr std::size_t kMissionClutBytes = std::size_t{kMissionClutWidth} * kMissionClutHeight * 2;
inline constexpr int kMissionClutX = 0;
inline constexpr int kMissionClutY = 192;

struct TexelOrigin {
    int x = 0;
    int y = 0;
    friend bool operator==(const TexelOrigin&, const TexelOrigin&) = default;
};

// The top-left texel of page n of a 16-page-wide image (VRAM pages 0..31, alias pages 0..62).
constexpr TexelOrigin texturePageOrigin(std::uint32_t page) {
    return {static_cast<int>(page % kGR_TexturePageColumns) * kGR_TexturePageWidth,
            static_cast<int>(page / kGR_TexturePageColumns) * kGR_TexturePageHeight};
}

// The VRAM page where the retail layout puts logical page p (0..31): pages 0 to 5 and 16 to 21 of VRAM hold
// the display, so logical pages in those columns move six pages right. Two logical pages can share a VRAM
// page (0 and 6, for instance); the later upload wins.
constexpr std::uint32_t retailVramPage(std::uint32_t logicalPage) {
    return logicalPage % kGR_TexturePageColumns >= 6 ? logicalPage : logicalPage + 6;
}

} // namespace cx::game
