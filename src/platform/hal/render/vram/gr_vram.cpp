#include "platform/hal/render/vram/gr_vram.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"

#include <algorithm>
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

} // namespace

void GR_VRAMOpRing::record(GR_VRAMOpKind kind, int sourceX, int sourceY, int destinationX, int destinationY,
                           int width, int height) {
    ops[count % kCapacity] = {count + 1, kind, sourceX, sourceY, destinationX, destinationY, width, height};
    ++count;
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
    const std::size_t bytes = std::size_t(columns.last - columns.first) * sizeof(std::uint16_t);
    const auto copyRow = [&](int i) {
        std::uint16_t* to = gVRAM.image.row(destinationY + i) + destinationX + columns.first;
        const std::uint16_t* from = move ? gVRAM.image.row(sourceY + i) + sourceX + columns.first
                                         : pixels + std::size_t(i) * std::size_t(width) + columns.first;
        std::memmove(to, from, bytes);
    };
    // A move whose destination overlaps its source from below would read rows it already wrote.
    const bool bottomUp = move && sourceY < destinationY && std::int64_t{destinationY} < std::int64_t{sourceY} + height;
    if (bottomUp) {
        for (int i = rows.last - 1; i >= rows.first; --i) {
            copyRow(i);
        }
    } else {
        for (int i = rows.first; i < rows.last; ++i) {
            copyRow(i);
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
    for (auto& spans : gVRAM.dirtyRows.spans) {
        for (int row = y0; row < y1; ++row) {
            GR_DirtySpan& span = spans[row];
            span = span.empty() ? GR_DirtySpan{std::int16_t(x0), std::int16_t(x1)}
                                : GR_DirtySpan{std::min(span.minX, std::int16_t(x0)),
                                               std::max(span.maxX, std::int16_t(x1))};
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
            const std::uint8_t* pixel = from + std::size_t(j) * 4;
            to[j] = GR_TexelOfRGB(pixel[0], pixel[1], pixel[2]);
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
        std::fill(spans.begin() + j, spans.begin() + i + 1, GR_DirtySpan{0, 0});
        j = i;
    }
    return true;
}
