#include "render/textures/replacement/tex_replace_state.h"

#include "platform/hal/render/vram/gr_vram.h"

#define XXH_STATIC_LINKING_ONLY // XXH3_state_t on the stack: a page's keys are hashed without allocating
#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace cx::game {
namespace {

// Sixteen rows of a whole 8-bit page.
constexpr std::size_t kRegionStagingBytes = 4096;
constexpr std::uint16_t kColourModeMask = 0x180;
constexpr std::uint16_t kEightBitMode = 0x80;

// The replacement page of a texture-page word: the VRAM page of bits 0-4, or alias page n - 1 for n = bits
// 10-15 above 0.
int replacementPageOf(std::uint16_t texturePage) {
    return texturePage < 1024 ? texturePage & 0x1F : (texturePage >> 10) + kGR_FirstAliasTexturePage - 1;
}

std::uint32_t lookupKeyOf(int page, std::uint16_t clut) { return std::uint32_t(page) << 16 | clut; }

bool lookupIn(TexReplaceState& state, std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin, int uMax,
              int vMax, TexReplaceMatch& match) {
    if (!state.enabled || (texturePage & kColourModeMask) != kEightBitMode) {
        return false;
    }
    const int page = replacementPageOf(texturePage);
    TexReplaceState::LookupCache& cache = state.lookupCache;
    if (cache.sequence != state.vramWriteSequence) {
        cache.lists.clear();
        cache.sequence = state.vramWriteSequence;
    }
    const std::uint32_t key = lookupKeyOf(page, clut);
    auto found = cache.lists.find(key);
    if (found == cache.lists.end()) {
        TexReplace_RefreshPageCandidates(state, page);
        std::vector<std::uint32_t> matching;
        for (const std::uint32_t index : state.pageRecords[std::size_t(page)].candidates) {
            const TexReplaceEntry& entry = state.entries[index];
            if (TexReplace_ClutHash(state, clut, entry.firstIndex, entry.lastIndex) == entry.paletteKey) {
                matching.push_back(index);
            }
        }
        found = cache.lists.emplace(key, std::move(matching)).first;
    }
    TexReplaceEntry* chosen = nullptr;
    std::int64_t chosenArea = 0;
    for (const std::uint32_t index : found->second) {
        TexReplaceEntry& entry = state.entries[index];
        if (entry.x > uMin || entry.y > vMin || entry.x + entry.width < uMax || entry.y + entry.height < vMax) {
            continue;
        }
        const std::int64_t area = std::int64_t{entry.width} * entry.height;
        if (chosen == nullptr || area < chosenArea) {
            chosen = &entry;
            chosenArea = area;
        }
    }
    if (chosen == nullptr) {
        return false;
    }
    const unsigned texture = TexReplace_Upload(*chosen);
    if (texture == 0) {
        return false;
    }
    match = {texture, chosen->x, chosen->y, chosen->width, chosen->height};
    return true;
}

} // namespace

bool TexReplaceState::lookup(std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin, int uMax, int vMax,
                             GR_TextureReplacementMatch& match) {
    return lookupIn(*this, texturePage, clut, uMin, vMin, uMax, vMax, match);
}

int TexReplace_Lookup(std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin, int uMax, int vMax,
                      TexReplaceMatch* match) {
    return match != nullptr && lookupIn(TexReplace_GetState(), texturePage, clut, uMin, vMin, uMax, vMax, *match)
               ? 1
               : 0;
}

void TexReplace_RefreshPageCandidates(TexReplaceState& state, int page) {
    TexReplacePageRecord& record = state.pageRecords[std::size_t(page)];
    const std::int32_t count = state.pageWriteCounts[std::size_t(page)];
    if (record.seenWriteCount == count) {
        return;
    }
    record.seenWriteCount = count;
    record.candidates.clear();
    for (std::size_t i = 0; i < state.layouts.size(); ++i) {
        const std::optional<std::uint64_t> key = TexReplace_RegionKey(page, state.layouts[i]);
        if (!key) {
            continue;
        }
        const auto listed = state.entriesByRegionKey.find(*key);
        if (listed == state.entriesByRegionKey.end()) {
            continue;
        }
        for (const std::uint32_t index : listed->second) {
            if (state.entries[index].layoutIndex == std::int32_t(i)) {
                record.candidates.push_back(index);
            }
        }
    }
}

std::uint64_t TexReplace_ClutHash(TexReplaceState& state, std::uint16_t clut, int first, int last) {
    TexReplaceState::ClutHashCache& cache = state.clutHashCache;
    if (cache.sequence != state.vramWriteSequence) {
        cache.hashes.clear();
        cache.sequence = state.vramWriteSequence;
    }
    const std::uint32_t key = std::uint32_t{clut} << 16 | std::uint32_t(first) << 8 | std::uint32_t(last);
    const auto [found, added] = cache.hashes.try_emplace(key, 0);
    if (added) {
        found->second = TexReplace_PaletteKey(clut, first, last);
    }
    return found->second;
}

std::optional<std::uint64_t> TexReplace_RegionKey(int page, const TexReplaceLayout& layout) {
    if (page < 0 || page >= kTexReplacePageCount || layout.x < 0 || layout.y < 0 || layout.width <= 0 ||
        layout.height <= 0) {
        return std::nullopt;
    }
    const bool alias = page >= kGR_FirstAliasTexturePage;
    const int slot = alias ? page - kGR_FirstAliasTexturePage : page;
    const int originX = (slot % kGR_TexturePageColumns) * kGR_TexturePageWidth;
    const int originY = (slot / kGR_TexturePageColumns) * kGR_TexturePageHeight;
    const int imageHeight = alias ? kGR_AliasHeight : kGR_VRAMHeight;
    const std::int64_t column = originX + std::int64_t{layout.x} / 2;
    const std::int64_t words = std::max<std::int64_t>(1, layout.width / 2);
    const std::int64_t firstRow = originY + std::int64_t{layout.y};
    if (column + words > kGR_VRAMWidth || firstRow + layout.height > imageHeight ||
        std::int64_t{layout.y} + layout.height > kGR_TexturePageHeight) {
        return std::nullopt;
    }
    // The rows are streamed through a small staging block rather than one update each: XXH3's streaming copies
    // any update of up to 256 bytes into its own buffer before hashing it, while a block of several rows is
    // hashed where it lies, so one copy into a block that stays in the L1 cache costs less than an update a row.
    const GR_VRAMState& vram = GR_VRAM();
    alignas(64) XXH3_state_t hash;
    XXH3_64bits_reset(&hash);
    alignas(64) std::uint8_t staging[kRegionStagingBytes];
    const std::size_t rowBytes = std::size_t(words) * sizeof(std::uint16_t);
    std::size_t staged = 0;
    for (std::int64_t row = firstRow; row < firstRow + layout.height; ++row) {
        if (staged + rowBytes > sizeof staging) {
            XXH3_64bits_update(&hash, staging, staged);
            staged = 0;
        }
        const std::uint16_t* texels = alias ? vram.alias.row(int(row)) : vram.image.row(int(row));
        std::memcpy(staging + staged, texels + column, rowBytes);
        staged += rowBytes;
    }
    XXH3_64bits_update(&hash, staging, staged);
    return XXH3_64bits_digest(&hash);
}

std::uint64_t TexReplace_PaletteKey(std::uint16_t clut, int first, int last) {
    const int x = 16 * (clut & 0x3F);
    const int y = (clut >> 6) & 0x1FF;
    int words = last - first + 1;
    if (x + last + 1 > kGR_VRAMWidth) {
        words = std::max(0, kGR_VRAMWidth - first - x);
    }
    if (words <= 0) {
        return XXH3_64bits(nullptr, 0);
    }
    return XXH3_64bits(GR_VRAM().image.row(y) + x + first, std::size_t(words) * sizeof(std::uint16_t));
}

} // namespace cx::game
