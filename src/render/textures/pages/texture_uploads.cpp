/*
 * Moves texel data between caller buffers and the two host images, with the slot number choosing
 * the image: slots below 32 go to VRAM, the rest to the alias image. A block bound for a VRAM slot
 * becomes a free-standing upload at the page's origin plus the offset. A block bound for an alias
 * slot is merged into a copy of the resident page, which is then stored whole. Shape checks come
 * first in each path, because the copies after them rely on the sizes.
 */
#include "render/textures/pages/texture_uploads.h"

#include "core/error.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/pages/texture_page_slots.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace cx::game {
namespace {

using PageTexels = std::array<std::uint16_t, kGR_TexturePageTexels>;

// An alias page read, overlaid and stored again by a block upload, kept so that a warm upload allocates nothing.
PageTexels& pageScratch() {
    // One buffer per thread, so the returned reference sees whatever the last block upload left
    // there; a caller must fill the whole page before using it.
    thread_local PageTexels texels;
    return texels;
}

[[noreturn]] void fail(core::ErrorKind kind, const char* message) {
    throw core::Error(kind, message);
}

} // namespace

std::vector<std::uint32_t> vramPayloadFromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 2 != 0) {
        fail(core::ErrorKind::InvalidData, "VRAM payload has an odd byte count");
    }
    // Rounds up to whole words: 6 bytes give (6 + 3) / 4 = 2 words, and the zero fill supplies the
    // upper half of the second.
    std::vector<std::uint32_t> words((bytes.size() + 3) / 4, 0);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    return words;
}

void uploadMissionTexturePage(std::uint32_t slot, std::span<const std::uint8_t> bytes) {
    if (slot >= kTexturePageSlotCount || bytes.size() != kTexturePageBytes) {
        fail(core::ErrorKind::InvalidData, "Mission texture page size is invalid");
    }
    // File bytes are the texels' own layout on this little-endian host (gr_vram.h): both images take them as
    // they are, without a copy on the way.
    if (slot < kVramPageSlotCount) {
        // Slot 21, for example, is column 5 of the second band, so its page starts at (320, 256).
        const TexelOrigin origin = texturePageOrigin(slot);
        GR_LoadVRAMBytes(bytes, kGR_TexturePageWidth, kGR_TexturePageHeight, origin.x, origin.y);
    } else {
        GR_UploadAliasPage(static_cast<int>(slot - kVramPageSlotCount), bytes);
    }
}

void readResidentTexturePage(std::uint32_t slot, std::span<std::uint16_t> out) {
    if (slot >= kTexturePageSlotCount || out.size() != kGR_TexturePageTexels) {
        fail(core::ErrorKind::InvalidArgument, "Resident texture-page read is invalid");
    }
    if (slot < kVramPageSlotCount) {
        const TexelOrigin origin = texturePageOrigin(slot);
        GR_ReadVRAMPage(out.first<kGR_TexturePageTexels>(), origin.x, origin.y);
        return;
    }
    // The alias image is the alias texture's CPU copy: read it directly instead of from the GPU.
    const TexelOrigin origin = texturePageOrigin(slot - kVramPageSlotCount);
    const GR_AliasImage& alias = GR_VRAM().alias;
    for (int row = 0; row < kGR_TexturePageHeight; ++row) {
        // The alias image is 16 pages wide, so a page's rows are not contiguous in it and each row
        // is copied separately.
        const std::uint16_t* from = alias.row(origin.y + row) + origin.x;
        std::copy(from, from + kGR_TexturePageWidth,
                  out.begin() + std::ptrdiff_t(row) * kGR_TexturePageWidth);
    }
}

void uploadTexturePageBlock(std::uint32_t slot, const TimBlock& block, std::uint32_t x, std::uint32_t y) {
    // Widened to 64 bits so that an x or y near the 32-bit limit cannot wrap in the sums below and
    // pass the check.
    const std::uint64_t width = block.width;
    const std::uint64_t height = block.height;
    if (slot >= kTexturePageSlotCount || block.words.size() != width * height ||
        std::uint64_t{x} + width > kGR_TexturePageWidth ||
        std::uint64_t{y} + height > kGR_TexturePageHeight) {
        fail(core::ErrorKind::InvalidArgument, "Texture-page block upload is invalid");
    }
    if (slot < kVramPageSlotCount) {
        const TexelOrigin origin = texturePageOrigin(slot);
        uploadEffectTim(block, origin.x + static_cast<std::int32_t>(x),
                        origin.y + static_cast<std::int32_t>(y));
        return;
    }
    // An alias page is stored whole: read it, lay the block over it, store it again.
    PageTexels& page = pageScratch();
    // This read must come before the overlay: it replaces the scratch's old texels, and the texels
    // around the block are stored back from it.
    readResidentTexturePage(slot, page);
    for (std::uint64_t row = 0; row < height; ++row) {
        const auto from = block.words.begin() + std::ptrdiff_t(row * width);
        // Row 2 of a block placed at (8, 10) starts at index (10 + 2) * 64 + 8 = 776.
        std::copy(from, from + std::ptrdiff_t(width),
                  page.begin() + std::ptrdiff_t((y + row) * kGR_TexturePageWidth + x));
    }
    GR_UploadAliasPage(static_cast<int>(slot - kVramPageSlotCount), page);
}

void uploadMissionClut(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kMissionClutBytes) {
        fail(core::ErrorKind::InvalidData, "Mission CLUT size is invalid");
    }
    GR_LoadVRAMBytes(bytes, kMissionClutWidth, kMissionClutHeight, kMissionClutX, kMissionClutY);
}

void uploadEffectTim(const TimBlock& block, std::int32_t x, std::int32_t y) {
    const std::int64_t width = block.width;
    const std::int64_t height = block.height;
    // Surplus words are accepted here, whereas uploadTexturePageBlock demands an exact count.
    if (x < 0 || y < 0 || x + width > kGR_VRAMWidth || y + height > kGR_VRAMHeight ||
        block.words.size() < std::uint64_t(width * height)) {
        fail(core::ErrorKind::Unsupported, "Effect TIM VRAM coordinate exceeds Desktop range");
    }
    GR_CopyVRAMRect(block.words.data(), 0, 0, static_cast<int>(width), static_cast<int>(height), x, y);
}

std::string texturePageFileName(std::uint32_t n) {
    // Pads to two digits: 7 gives TP07.BIN and 12 gives TP12.BIN.
    return std::string(n < 10 ? "TP0" : "TP") + std::to_string(n) + ".BIN";
}

} // namespace cx::game
