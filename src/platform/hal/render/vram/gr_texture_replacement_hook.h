#pragma once

#include <cstdint>

// The one way the platform layer reaches HD texture replacement, which lives above it. The replacement code
// installs a hook while replacement is enabled and removes it when it is switched off; the platform then
// reports every VRAM write and alias page upload in texture pages, and asks it for a replacement of each 8-bit
// textured primitive. With no hook installed nothing is reported and no primitive is replaced.
//
// Texture pages are numbered as the replacement index counts them: 0-31 the VRAM pages, page p at
// (64 x (p mod 16), 256 x (p / 16)); 32-94 the alias pages, page 32 + n for alias page n.

inline constexpr int kGR_FirstAliasTexturePage = 32;

// The VRAM pages a rectangle touches: columns firstColumn..lastColumn and rows firstRow..lastRow, both
// inclusive, page index column + 16 x row. Empty when the rectangle lies wholly outside VRAM.
struct GR_TexturePageRange {
    int firstColumn = 0;
    int lastColumn = -1;
    int firstRow = 0;
    int lastRow = -1;
    bool empty() const { return firstColumn > lastColumn || firstRow > lastRow; }
    friend bool operator==(const GR_TexturePageRange&, const GR_TexturePageRange&) = default;
};

// The pages of the rectangle clipped to VRAM (width and height must be positive).
GR_TexturePageRange GR_TexturePagesOf(int x, int y, int width, int height);

// What a lookup hands back: the replacement's texture and the region of the texture page it stands for.
struct GR_TextureReplacementMatch {
    std::uint32_t texture = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class GR_TextureReplacementHook {
public:
    virtual ~GR_TextureReplacementHook() = default;
    // A VRAM rectangle of positive size was written; pages is what it touches inside VRAM (possibly nothing).
    virtual void vramWritten(const GR_TexturePageRange& pages) = 0;
    // Alias page n was uploaded; texturePage is 32 + n.
    virtual void aliasPageWritten(int texturePage) = 0;
    // A replacement for a primitive drawn with this texture-page word and CLUT word over the texture
    // coordinates (uMin, vMin)..(uMax, vMax); false when none applies.
    virtual bool lookup(std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin, int uMax, int vMax,
                        GR_TextureReplacementMatch& match) = 0;
};

// Installs the hook (nullptr removes it). The hook must outlive its installation.
void GR_SetTextureReplacementHook(GR_TextureReplacementHook* hook);
GR_TextureReplacementHook* GR_TextureReplacementHookInstalled();

// The primitive parsers' question: false without a hook.
bool GR_LookupTextureReplacement(std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin, int uMax,
                                 int vMax, GR_TextureReplacementMatch& match);
