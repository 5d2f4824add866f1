#include "platform/hal/render/vram/gr_vram.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

namespace {

GR_VRAMState gVRAM;

// The part [first, last) of the offsets 0..count-1 for which every position + offset lies in 0..limit-1.
// Sums are taken 64 bits wide: positions and sizes come from guest packets.
struct Span {
    int first;
    int last;
    bool empty() const { return first >= last; }
};

Span clipOffsets(int count, int limit, std::initializer_list<int> positions) {
    std::int64_t first = 0;
    std::int64_t last = count;
    for (const int position : positions) {
        first = std::max<std::int64_t>(first, -std::int64_t{position});
        last = std::min<std::int64_t>(last, std::int64_t{limit} - position);
    }
    if (first >= last) {
        return {0, 0};
    }
    return {static_cast<int>(first), static_cast<int>(last)};
}

// A row of host texels into the image, which it never overlaps. A page's rows are 128 bytes, for which a
// library call per row costs more than the copy: whole rows of a page are copied inline.
void copyTexels(std::uint16_t* to, const std::uint16_t* from, std::size_t count) {
    constexpr std::size_t kPiece = 64;
    std::size_t i = 0;
    for (; i + kPiece <= count; i += kPiece) {
        std::memcpy(to + i, from + i, kPiece * sizeof(std::uint16_t));
    }
    for (; i < count; ++i) {
        to[i] = from[i];
    }
}

} // namespace

std::uint32_t GR_VRAMPagesOverlapping(int x, int y, int width, int height) {
    const std::int64_t x0 = x;
    const std::int64_t x1 = x0 + width;
    const std::int64_t y0 = y;
    const std::int64_t y1 = y0 + height;
    if (width < 1 || height < 1 || x1 <= 0 || x0 >= kGR_VRAMWidth || y1 <= 0 || y0 >= kGR_VRAMHeight) {
        return 0;
    }
    const auto first = std::uint32_t(std::max<std::int64_t>(x0, 0) / kGR_TexturePageWidth);
    const auto last = std::uint32_t((std::min<std::int64_t>(x1, kGR_VRAMWidth) - 1) / kGR_TexturePageWidth);
    const std::uint32_t columns = (2u << last) - (1u << first);
    return (y0 < kGR_TexturePageHeight ? columns : 0) |
           (y1 > kGR_TexturePageHeight ? columns << kGR_TexturePageColumns : 0);
}

void GR_VRAMOpRing::record(GR_VRAMOpKind kind, int sourceX, int sourceY, int destinationX, int destinationY,
                           int width, int height) {
    ops[count % kCapacity] = {count + 1, kind, sourceX, sourceY, destinationX, destinationY, width, height};
    ++count;
    for (std::uint32_t pages = GR_VRAMPagesOverlapping(destinationX, destinationY, width, height); pages != 0;
         pages &= pages - 1) {
        pageLastWrite[std::size_t(std::countr_zero(pages))] = count;
    }
}

GR_VRAMState& GR_VRAM() { return gVRAM; }

void GR_ResetVRAMImages() {
    gVRAM.image.texels.fill(0);
    gVRAM.alias.texels.fill(0);
    for (auto& spans : gVRAM.dirtyRows.spans) {
        spans.fill(GR_DirtySpan{0, kGR_VRAMWidth});
    }
    gVRAM.dirtyRows.dirty = true;
}

void GR_CopyVRAMRect(const std::uint16_t* pixels, int sourceX, int sourceY, int width, int height,
                     int destinationX, int destinationY) {
    if (width < 1 || height < 1) {
        return;
    }
    GR_MarkVRAMDirty(destinationX, destinationY, width, height);
    gVRAM.journal.record(pixels != nullptr ? GR_VRAMOpKind::Load : GR_VRAMOpKind::Move, sourceX, sourceY,
                         destinationX, destinationY, width, height);

    const bool move = pixels == nullptr;
    // A move's source must lie inside VRAM as well as its destination; a load's source is the caller's block.
    const Span columns = move ? clipOffsets(width, kGR_VRAMWidth, {destinationX, sourceX})
                              : clipOffsets(width, kGR_VRAMWidth, {destinationX});
    const Span rows = move ? clipOffsets(height, kGR_VRAMHeight, {destinationY, sourceY})
                           : clipOffsets(height, kGR_VRAMHeight, {destinationY});
    if (move) {
        gVRAM.readbackPending = true;
    }
    if (columns.empty() || rows.empty()) {
        return;
    }
    const std::size_t texels = std::size_t(columns.last - columns.first);
    std::uint16_t* to = gVRAM.image.row(destinationY + rows.first) + destinationX + columns.first;
    if (!move) {
        const std::uint16_t* from = pixels + std::size_t(rows.first) * std::size_t(width) + columns.first;
        for (int i = rows.first; i < rows.last; ++i, from += width, to += kGR_VRAMWidth) {
            copyTexels(to, from, texels);
        }
        return;
    }
    const std::uint16_t* from = gVRAM.image.row(sourceY + rows.first) + sourceX + columns.first;
    const std::size_t bytes = texels * sizeof(std::uint16_t);
    // A move whose destination overlaps its source from below would read rows it already wrote; within a row
    // the block move is overlap-safe.
    if (sourceY < destinationY && std::int64_t{destinationY} < std::int64_t{sourceY} + height) {
        const std::ptrdiff_t last = std::ptrdiff_t(rows.last - 1 - rows.first) * kGR_VRAMWidth;
        for (std::ptrdiff_t offset = last; offset >= 0; offset -= kGR_VRAMWidth) {
            std::memmove(to + offset, from + offset, bytes);
        }
    } else {
        for (int i = rows.first; i < rows.last; ++i, from += kGR_VRAMWidth, to += kGR_VRAMWidth) {
            std::memmove(to, from, bytes);
        }
    }
}

void GR_ClearVRAM(int x, int y, int width, int height) {
    width = static_cast<int>(std::min<std::int64_t>(width, std::int64_t{kGR_VRAMWidth} - x));
    height = static_cast<int>(std::min<std::int64_t>(height, std::int64_t{kGR_VRAMHeight} - y));
    if (width < 1 || height < 1) {
        return;
    }
    gVRAM.journal.record(GR_VRAMOpKind::Clear, x, y, x, y, width, height);
    GR_MarkVRAMDirty(x, y, width, height);
    const Span columns = clipOffsets(width, kGR_VRAMWidth, {x});
    const Span rows = clipOffsets(height, kGR_VRAMHeight, {y});
    for (int i = rows.first; i < rows.last; ++i) {
        std::uint16_t* row = gVRAM.image.row(y + i) + x;
        std::fill(row + columns.first, row + columns.last, std::uint16_t{0});
    }
}

void GR_ReadVRAMPage(std::span<std::uint16_t, kGR_TexturePageTexels> destination, int x, int y) {
    constexpr int kLastX = kGR_VRAMWidth - kGR_TexturePageWidth;
    constexpr int kLastY = kGR_VRAMHeight - kGR_TexturePageHeight;
    if (x < 0 || x > kLastX || y < 0 || y > kLastY) {
        Hal_Log_Error("[Corvane] [%s] - Page at (%d, %d) lies outside VRAM\n", "GR_ReadVRAMPage", x, y);
        std::fill(destination.begin(), destination.end(), std::uint16_t{0});
        return;
    }
    for (int i = 0; i < kGR_TexturePageHeight; ++i) {
        const std::uint16_t* from = gVRAM.image.row(y + i) + x;
        std::copy(from, from + kGR_TexturePageWidth, destination.begin() + std::size_t(i) * kGR_TexturePageWidth);
    }
}

void GR_MarkVRAMDirty(int x, int y, int width, int height) {
    if (width > 0 && height > 0) {
        if (GR_TextureReplacementHook* hook = GR_TextureReplacementHookInstalled()) {
            hook->vramWritten(GR_TexturePagesOf(x, y, width, height));
        }
    }
    const int x0 = static_cast<int>(std::max<std::int64_t>(x, 0));
    const int x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + width, kGR_VRAMWidth));
    const int y0 = static_cast<int>(std::max<std::int64_t>(y, 0));
    const int y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y} + height, kGR_VRAMHeight));
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    // Spans are only ever emptied to the clean span, so one min and max widens empty and non-empty spans alike.
    for (auto& spans : gVRAM.dirtyRows.spans) {
        for (int row = y0; row < y1; ++row) {
            GR_DirtySpan& span = spans[row];
            span.minX = std::min(span.minX, std::int16_t(x0));
            span.maxX = std::max(span.maxX, std::int16_t(x1));
        }
    }
    gVRAM.dirtyRows.dirty = true;
}

void GR_WriteRGBAIntoVRAM(const std::uint8_t* pixels, int x, int y, int width, int height, bool flip) {
    if (height < 1 || width < 1 || pixels == nullptr) {
        return;
    }
    gVRAM.journal.record(GR_VRAMOpKind::RenderedWrite, x, y, x, y, width, height);
    const Span columns = clipOffsets(width, kGR_VRAMWidth, {x});
    const Span rows = clipOffsets(height, kGR_VRAMHeight, {y});
    const std::size_t stride = std::size_t(width) * 4;
    for (int i = rows.first; i < rows.last; ++i) {
        const std::uint8_t* from = pixels + std::size_t(flip ? height - 1 - i : i) * stride;
        std::uint16_t* to = gVRAM.image.row(y + i) + x;
        for (int j = columns.first; j < columns.last; ++j) {
            std::uint32_t pixel;
            std::memcpy(&pixel, from + std::size_t(j) * 4, sizeof pixel);
            to[j] = GR_TexelOfPixel(pixel);
        }
    }
}

bool GR_StoreAliasPage(int page, std::span<const std::uint16_t> texels) {
    if (page < 0 || page >= kGR_AliasPageCount || texels.size() < kGR_TexturePageTexels) {
        return false;
    }
    if (GR_TextureReplacementHook* hook = GR_TextureReplacementHookInstalled()) {
        hook->aliasPageWritten(kGR_FirstAliasTexturePage + page);
    }
    const int originX = (page % kGR_TexturePageColumns) * kGR_TexturePageWidth;
    const int originY = (page / kGR_TexturePageColumns) * kGR_TexturePageHeight;
    for (int i = 0; i < kGR_TexturePageHeight; ++i) {
        const auto from = texels.begin() + std::ptrdiff_t(i) * kGR_TexturePageWidth;
        std::copy(from, from + kGR_TexturePageWidth, gVRAM.alias.row(originY + i) + originX);
    }
    return true;
}

bool GR_TakeVRAMUpload(GR_VRAMUpload& upload) {
    GR_VRAMDirtyRows& rows = gVRAM.dirtyRows;
    if (!rows.dirty) {
        return false;
    }
    const int texture = rows.nextTexture;
    rows.sampledTexture = texture;
    rows.dirty = false;
    rows.nextTexture = 1 - texture;

    upload.texture = texture;
    upload.blockCount = 0;
    auto& spans = rows.spans[texture];
    for (int j = 0; j < kGR_VRAMHeight; ++j) {
        const GR_DirtySpan span = spans[j];
        if (span.empty()) {
            continue;
        }
        int i = j;
        while (i + 1 < kGR_VRAMHeight && spans[i + 1] == span) {
            ++i;
        }
        upload.blocks[upload.blockCount++] = {span.minX, j, span.maxX - span.minX, i - j + 1};
        std::fill(spans.begin() + j, spans.begin() + i + 1, kGR_CleanSpan);
        j = i;
    }
    return true;
}
