/*
 * Splits the level's texture map into mask, pages and CLUT block, then uploads them. The size
 * check in readVlfTextureMap is what keeps the later page lookups inside the file's bytes. The
 * views borrow the archive's bytes and copy nothing.
 */
#include "render/textures/pages/vlf_texture_map.h"

#include "core/error.h"
#include "game/mission/mission_package.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/textures/pages/texture_page_slots.h"
#include "render/textures/pages/texture_uploads.h"

#include <bit>

namespace cx::game {

std::uint32_t gVlfTexturePageMask = 0;

std::span<const std::uint8_t> VlfTextureMap::page(std::uint32_t logicalPage) const {
    // With mask 0b1011, page 3 has two stored pages before it and starts at byte 65,536.
    return pages.subspan(storedPagesBelow(pageMask, logicalPage) * kTexturePageBytes, kTexturePageBytes);
}

VlfTextureMap readVlfTextureMap(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) {
        throw core::Error(core::ErrorKind::InvalidData, "VLF texture map is truncated");
    }
    const std::uint32_t mask = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                               std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    const std::uint64_t pageBytes = std::uint64_t(std::popcount(mask)) * kTexturePageBytes;
    // Mask 0b101 needs 2 * 32,768 + 16,384 = 81,920 bytes; an empty mask needs the CLUT block
    // alone.
    if (bytes.size() != pageBytes + kMissionClutBytes) {
        throw core::Error(core::ErrorKind::InvalidData, "VLF texture map size is inconsistent");
    }
    return {mask, bytes.first(pageBytes), bytes.subspan(pageBytes)};
}

std::uint32_t uploadVlfTextureMap(const MissionPackage& package) {
    const VlfTextureMap map = readVlfTextureMap(package.levelArchive.find("VLF.RFF"));
    gVlfTexturePageMask = map.pageMask;
    // Ascending order settles shared targets: logical pages 0 and 6 both go to VRAM page 6, where
    // 6 overwrites 0.
    for (std::uint32_t logicalPage = 0; logicalPage < kVramPageSlotCount; ++logicalPage) {
        if ((map.pageMask >> logicalPage & 1u) != 0) {
            uploadMissionTexturePage(retailVramPage(logicalPage), map.page(logicalPage));
        }
    }
    // The block lies in VRAM pages 0 to 3, which retailVramPage never returns, so no stored page
    // overlaps it.
    uploadMissionClut(map.clut);
    Hal_FlushPrimitives();
    return map.pageMask;
}

} // namespace cx::game
