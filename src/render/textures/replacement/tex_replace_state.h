#pragma once

#include "platform/hal/render/vram/gr_texture_replacement_hook.h"
#include "render/textures/replacement/decoded_image.h"
#include "render/textures/replacement/tex_replace_name.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

// HD texture replacement. While the "HD textures" setting is on, TexReplace_Init indexes the PNG pictures of a
// folder by their names (tex_replace_name.h), and the state, installed as the platform layer's replacement hook,
// keeps count of the VRAM writes and alias uploads per texture page and answers the primitive parsers: for an
// 8-bit primitive it finds the picture whose region hash matches what its page holds now, whose palette hash
// matches its CLUT, and whose region covers the primitive's texture coordinates. Matching by content lets a
// picture follow its texture wherever the residency places it, the alias pages included.
//
// Lookups run once per textured primitive, so they stay at hash-table probes: a page's region keys are hashed
// again only after that page was written, and palette hashes and lookup lists are kept until any VRAM write.
// Pictures are decoded and uploaded on their first match. Main thread only.

namespace cx::game {

// Texture pages: 0-31 the VRAM pages, 32-94 the alias pages (gr_texture_replacement_hook.h).
inline constexpr int kTexReplacePageCount = 95;

// One indexed picture: what its name says, and where it is. Its texture is created on the first match; a
// picture that cannot be decoded or uploaded is marked failed and never tried again until the folder is indexed
// again.
struct TexReplaceEntry : TexReplaceName {
    std::int32_t layoutIndex = 0;
    std::filesystem::path path;
    unsigned texture = 0;
    bool failed = false;
};

// A region of a texture page in texels, shared by every picture of the same x, y, width and height: each page
// hashes each layout once, whatever the number of pictures.
struct TexReplaceLayout {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const TexReplaceLayout&, const TexReplaceLayout&) = default;
};

using TexReplaceMatch = GR_TextureReplacementMatch;

// A page's candidates: the pictures whose region key equals the page's hash of their layout, by layout index
// and then indexing order, valid for the page's write count they were found under (-1: never).
struct TexReplacePageRecord {
    std::int32_t seenWriteCount = -1;
    std::vector<std::uint32_t> candidates;
};

// The counters wrap rather than overflow in a long session; only their equality is ever asked.
class TexReplaceState final : public GR_TextureReplacementHook {
public:
    bool enabled = false; // the last indexing accepted at least one picture
    std::vector<TexReplaceEntry> entries;
    std::vector<TexReplaceLayout> layouts;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> entriesByRegionKey;
    std::array<std::int32_t, kTexReplacePageCount> pageWriteCounts{};
    std::array<TexReplacePageRecord, kTexReplacePageCount> pageRecords{};
    // The region keys of the layouts on the page being refreshed, kept so that a refresh allocates nothing once
    // it has grown.
    std::vector<std::optional<std::uint64_t>> layoutKeys;
    std::int32_t vramWriteSequence = 1;
    // Palette hashes by clut x 65536 + first x 256 + last, for one write sequence.
    struct ClutHashCache {
        std::unordered_map<std::uint32_t, std::uint64_t> hashes;
        std::int32_t sequence = 0;
    } clutHashCache;
    // The candidates whose palette matched, by page x 65536 + clut, for one write sequence.
    struct LookupCache {
        std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> lists;
        std::int32_t sequence = 0;
    } lookupCache;

    void vramWritten(const GR_TexturePageRange& pages) override;
    void aliasPageWritten(int texturePage) override;
    bool lookup(std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin, int uMax, int vMax,
                GR_TextureReplacementMatch& match) override;
};

// The process's state, made on first use.
TexReplaceState& TexReplace_GetState();

// Indexes the folder again: destroys the textures the previous index made, empties the state, and with the
// setting on and a folder given installs the state as the replacement hook (removing it otherwise) and, when
// the folder is a directory, walks it recursively for pictures with replacement names and prints
// "[TexReplace] N HD textures indexed (M layouts) from FOLDER" on standard output.
void TexReplace_Init(const std::filesystem::path& folder, bool on);

// The HdTextures setting as the last TexReplace_Init was given it; off before the first. The HD font page
// follows it too.
bool TexReplace_SettingOn() noexcept;

// The folder the program indexes: "replacements" beside the executable; empty when the executable's folder
// cannot be had.
std::filesystem::path TexReplace_DefaultFolder();

// 1 and the match filled in when a picture replaces an 8-bit primitive of this texture-page and CLUT word over
// the texture coordinates (uMin, vMin)..(uMax, vMax), else 0.
int TexReplace_Lookup(std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin, int uMax, int vMax,
                      TexReplaceMatch* match);

// The steps of a lookup. The page's candidates, hashed again when its write count moved since the last time.
void TexReplace_RefreshPageCandidates(TexReplaceState& state, int page);
// The palette hash of the CLUT's entries first..last, cached for the current write sequence.
std::uint64_t TexReplace_ClutHash(TexReplaceState& state, std::uint16_t clut, int first, int last);

// The region key of a layout on a page (0-94) as VRAM or the alias image holds it now: XXH3 of max(1, width / 2)
// words of each of its rows, from word x / 2 of the page's row. Nothing when the region leaves the image.
std::optional<std::uint64_t> TexReplace_RegionKey(int page, const TexReplaceLayout& layout);
// The palette key of the CLUT's entries first..last (0 <= first <= last <= 255): XXH3 of those VRAM words, cut
// at the right edge of VRAM.
std::uint64_t TexReplace_PaletteKey(std::uint16_t clut, int first, int last);

// Decodes a picture file to RGBA8; false when it cannot.
bool TexReplace_DecodePng(const std::filesystem::path& path, DecodedImage& image);
// What a picture's texels become before upload: texels of alpha 128 and more opaque, the others clear, and the
// colour of opaque texels bled into the clear ones up to four texels away, so that filtering at the edge of a
// shape blends towards its own colours rather than black.
void TexReplace_PrepareTexels(DecodedImage& image);
// The entry's texture, decoded and created on first use; 0 when it failed, now or before.
unsigned TexReplace_Upload(TexReplaceEntry& entry);

} // namespace cx::game
