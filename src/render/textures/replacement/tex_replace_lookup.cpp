#include "render/textures/replacement/tex_replace_state.h"

#include "platform/hal/render/vram/gr_vram.h"

#define XXH_STATIC_LINKING_ONLY // XXH3_state_t on the stack: a page's keys are hashed without allocating
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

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

// Where a layout's rows lie on a page: its first row, its first word and how many words of each row, in VRAM
// or the alias image. Empty when the region leaves the image or the page.
struct RegionRows {
    bool alias = false;
    std::int64_t column = 0;
    std::int64_t words = 0;
    std::int64_t firstRow = 0;
};

std::optional<RegionRows> regionRows(int page, const TexReplaceLayout& layout) {
    if (page < 0 || page >= kTexReplacePageCount || layout.x < 0 || layout.y < 0 || layout.width <= 0 ||
        layout.height <= 0) {
        return std::nullopt;
    }
    const bool alias = page >= kGR_FirstAliasTexturePage;
    const int slot = alias ? page - kGR_FirstAliasTexturePage : page;
    const int originX = (slot % kGR_TexturePageColumns) * kGR_TexturePageWidth;
    const int originY = (slot / kGR_TexturePageColumns) * kGR_TexturePageHeight;
    const int imageHeight = alias ? kGR_AliasHeight : kGR_VRAMHeight;
    const RegionRows rows{alias, originX + std::int64_t{layout.x} / 2, std::max<std::int64_t>(1, layout.width / 2),
                          originY + std::int64_t{layout.y}};
    if (rows.column + rows.words > kGR_VRAMWidth || rows.firstRow + layout.height > imageHeight ||
        std::int64_t{layout.y} + layout.height > kGR_TexturePageHeight) {
        return std::nullopt;
    }
    return rows;
}

// Streams `height` rows of a region through XXH3 and hands `digest(n, key)` the key of its first n rows for n =
// `next(0)`, then `next(n)` and so on up to `height` (`next` answers a count above the last asked for, or 0
// when none is left). The key of the first n rows is the key of a layout n rows high with the same start.
//
// The rows are streamed through a small staging block rather than one update each: XXH3's streaming copies
// any update of up to 256 bytes into its own buffer before hashing it, while a block of several rows is
// hashed where it lies, so one copy into a block that stays in the L1 cache costs less than an update a row.
template <typename Next, typename Digest>
void streamRegionRows(const RegionRows& region, std::int32_t height, Next&& next, Digest&& digest) {
    const GR_VRAMState& vram = GR_VRAM();
    alignas(64) XXH3_state_t hash;
    XXH3_64bits_reset(&hash);
    alignas(64) std::uint8_t staging[kRegionStagingBytes];
    const std::size_t rowBytes = std::size_t(region.words) * sizeof(std::uint16_t);
    std::size_t staged = 0;
    std::int32_t wanted = next(0);
    for (std::int32_t n = 1; n <= height; ++n) {
        if (staged + rowBytes > sizeof staging) {
            XXH3_64bits_update(&hash, staging, staged);
            staged = 0;
        }
        const auto row = int(region.firstRow + n - 1);
        const std::uint16_t* texels = region.alias ? vram.alias.row(row) : vram.image.row(row);
        std::memcpy(staging + staged, texels + region.column, rowBytes);
        staged += rowBytes;
        if (n == wanted || n == height) {
            XXH3_64bits_update(&hash, staging, staged);
            staged = 0;
            digest(n, XXH3_64bits_digest(&hash));
            wanted = next(n);
        }
    }
}

// Layouts with the same start and width differ in their height alone, and the rows of the lower are the first
// rows of the higher: one stream over the highest gives the keys of all of them.
bool sameStart(const TexReplaceLayout& a, const TexReplaceLayout& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width;
}

// The region keys of every layout on a page into `keys`, as TexReplace_RegionKey gives them one by one: each
// group of valid layouts with the same start and width is streamed once, over its highest.
void regionKeys(int page, std::span<const TexReplaceLayout> layouts, std::span<std::optional<std::uint64_t>> keys) {
    std::fill(keys.begin(), keys.end(), std::nullopt);
    const auto valid = [&](std::size_t i) { return regionRows(page, layouts[i]).has_value(); };
    for (std::size_t carrier = 0; carrier < layouts.size(); ++carrier) {
        const TexReplaceLayout& high = layouts[carrier];
        const std::optional<RegionRows> rows = regionRows(page, high);
        if (!rows) {
            continue;
        }
        // The group's carrier is its highest valid layout, the first of those as high.
        bool carries = true;
        for (std::size_t j = 0; j < layouts.size() && carries; ++j) {
            carries = j == carrier || !sameStart(layouts[j], high) || layouts[j].height < high.height ||
                      (layouts[j].height == high.height && j > carrier) || !valid(j);
        }
        if (!carries) {
            continue;
        }
        const auto next = [&](std::int32_t after) {
            std::int32_t lowest = 0;
            for (const TexReplaceLayout& layout : layouts) {
                if (sameStart(layout, high) && layout.height > after && layout.height <= high.height &&
                    (lowest == 0 || layout.height < lowest)) {
                    lowest = layout.height;
                }
            }
            return lowest;
        };
        streamRegionRows(*rows, high.height, next, [&](std::int32_t n, std::uint64_t key) {
            for (std::size_t j = 0; j < layouts.size(); ++j) {
                if (layouts[j].height == n && sameStart(layouts[j], high)) {
                    keys[j] = key;
                }
            }
        });
    }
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
    state.layoutKeys.resize(state.layouts.size());
    regionKeys(page, state.layouts, state.layoutKeys);
    for (std::size_t i = 0; i < state.layouts.size(); ++i) {
        const std::optional<std::uint64_t> key = state.layoutKeys[i];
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
    const std::optional<RegionRows> rows = regionRows(page, layout);
    if (!rows) {
        return std::nullopt;
    }
    std::uint64_t key = 0;
    streamRegionRows(*rows, layout.height, [](std::int32_t) { return std::int32_t{0}; },
                     [&](std::int32_t, std::uint64_t digest) { key = digest; });
    return key;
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
