/*
 * Holds the installed replacement hook and works out which VRAM pages a rectangle touches. Lookups
 * are forwarded to the hook; the pointer is not owned here.
 */
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"

#include "platform/hal/render/vram/gr_vram.h"

#include <algorithm>

namespace {

GR_TextureReplacementHook* gHook = nullptr;

// Division rounding down, so that a rectangle ending left of or above VRAM yields no page.
int floorDivide(std::int64_t value, int divisor) {
    const std::int64_t quotient = value / divisor;
    // C++ division rounds towards zero: -1 / 64 gives 0 with remainder -1, corrected here to -1. A
    // last column of -1 lies below the first column 0, which makes the range empty.
    return static_cast<int>(value % divisor < 0 ? quotient - 1 : quotient);
}

} // namespace

GR_TexturePageRange GR_TexturePagesOf(int x, int y, int width, int height) {
    // A rectangle starting at x = 1100 gets first column 17 but last column 15, so it too comes
    // out empty.
    const std::int64_t lastX = std::min<std::int64_t>(std::int64_t{x} + width - 1, kGR_VRAMWidth - 1);
    const std::int64_t lastY = std::min<std::int64_t>(std::int64_t{y} + height - 1, kGR_VRAMHeight - 1);
    return {
        .firstColumn = floorDivide(std::max(x, 0), kGR_TexturePageWidth),
        .lastColumn = floorDivide(lastX, kGR_TexturePageWidth),
        .firstRow = floorDivide(std::max(y, 0), kGR_TexturePageHeight),
        .lastRow = floorDivide(lastY, kGR_TexturePageHeight),
    };
}

void GR_SetTextureReplacementHook(GR_TextureReplacementHook* hook) { gHook = hook; }

GR_TextureReplacementHook* GR_TextureReplacementHookInstalled() { return gHook; }

bool GR_LookupTextureReplacement(std::uint16_t texturePage, std::uint16_t clut, int uMin, int vMin, int uMax,
                                 int vMax, GR_TextureReplacementMatch& match) {
    return gHook != nullptr && gHook->lookup(texturePage, clut, uMin, vMin, uMax, vMax, match);
}
