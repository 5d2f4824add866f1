/*
 * Holds the CPU images of VRAM and of the alias pages in one static state and works out what the
 * GPU copies still lack. Loads, moves and clears clip their rectangle, change the image, add a
 * journal record and widen the dirty spans of both copies; converting rendered pixels leaves the
 * marking to its caller. Alias pages bypass the journal and are tracked by one bit each. The two
 * take functions turn spans and bits into upload blocks and clear them as they go, so a caller has
 * to upload what it took.
 */
#include "platform/hal/render/vram/gr_vram.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        // Each position narrows the range from both ends. With count 64, limit 1024 and positions
        // 1000 and -10, first becomes 10 and last becomes 24, leaving offsets 10 to 23.
        first = std::max<std::int64_t>(first, -std::int64_t{position});
        last = std::min<std::int64_t>(last, std::int64_t{limit} - position);
    }
    // Far-off positions can push the bounds beyond int. Returning here means that the casts below
    // only see values within 0..count.
    if (first >= last) {
        return {0, 0};
    }
    return {static_cast<int>(first), static_cast<int>(last)};
}

// Rows of host texels into the image, which they never overlap; from points at the first row's bytes, rows lie
// sourceStride bytes apart. A page's rows are 128 bytes, for which a library call per row costs more than the
// copy: whole pieces of 128 bytes are copied inline. Reading bytes makes no demand on the source's alignment.
void loadRows(std::uint16_t* to, const unsigned char* from, std::size_t rowBytes, std::size_t sourceStride,
              int rows) {
    constexpr std::size_t kPiece = 128;
    for (int i = 0; i < rows; ++i, from += sourceStride, to += kGR_VRAMWidth) {
        unsigned char* row = reinterpret_cast<unsigned char*>(to);
        std::size_t b = 0;
        // The constant size is what lets the compiler expand the copy inline. A row of 300 bytes
        // takes two pieces and a tail of 44 bytes.
        for (; b + kPiece <= rowBytes; b += kPiece) {
            std::memcpy(row + b, from + b, kPiece);
        }
        if (b < rowBytes) {
            std::memcpy(row + b, from + b, rowBytes - b);
        }
    }
}

// The load of GR_CopyVRAMRect from a block of width x height texels given as bytes.
void loadRect(const unsigned char* pixels, int sourceX, int sourceY, int width, int height, int destinationX,
              int destinationY) {
    // Marking and recording come before the clipping, so even a load that falls wholly outside
    // VRAM leaves a journal record.
    GR_MarkVRAMDirty(destinationX, destinationY, width, height);
    gVRAM.journal.record(GR_VRAMOpKind::Load, sourceX, sourceY, destinationX, destinationY, width, height);
    const Span columns = clipOffsets(width, kGR_VRAMWidth, {destinationX});
    const Span rows = clipOffsets(height, kGR_VRAMHeight, {destinationY});
    if (columns.empty() || rows.empty()) {
        return;
    }
    // The stride stays that of the unclipped block. With width 64 at destination x = -8, columns
    // are 8 to 63: the source starts 16 bytes in, and 112 bytes are copied out of each 128.
    const std::size_t stride = std::size_t(width) * sizeof(std::uint16_t);
    const unsigned char* from =
        pixels + std::size_t(rows.first) * stride + std::size_t(columns.first) * sizeof(std::uint16_t);
    loadRows(gVRAM.image.row(destinationY + rows.first) + destinationX + columns.first, from,
             std::size_t(columns.last - columns.first) * sizeof(std::uint16_t), stride, rows.last - rows.first);
}

// Widens count spans by [x0, x1). Spans are only ever emptied to the clean span, so one min and max widens
// empty and non-empty spans alike. A page load widens 256 rows of both GPU copies: four spans at a time, the
// minimum and the maximum lanes each met by a bound that leaves the other lane as it is, instead of the
// shuffles that the compiler makes of the two fields.
void widenSpans(GR_DirtySpan* spans, int count, std::int16_t x0, std::int16_t x1) {
    // The vector code treats four spans as eight 16-bit lanes with minX and maxX alternating,
    // which holds only while the struct is exactly these two fields.
    static_assert(sizeof(GR_DirtySpan) == 2 * sizeof(std::int16_t));
    int i = 0;
#if defined(__SSE2__)
    constexpr std::int16_t kLowest = std::numeric_limits<std::int16_t>::min();
    constexpr std::int16_t kHighest = std::numeric_limits<std::int16_t>::max();
    // The intrinsic takes the highest lane first, so x0 lands in the even lanes, which hold minX.
    // The clean span {1024, 0} widened by [64, 128) becomes {64, 128}; widened again by [0, 32) it
    // becomes {0, 128}, which also covers the unchanged columns 32 to 63.
    const __m128i lower = _mm_set_epi16(kHighest, x0, kHighest, x0, kHighest, x0, kHighest, x0);
    const __m128i upper = _mm_set_epi16(x1, kLowest, x1, kLowest, x1, kLowest, x1, kLowest);
    for (; i + 4 <= count; i += 4) {
        __m128i* four = reinterpret_cast<__m128i*>(spans + i);
        _mm_storeu_si128(four, _mm_max_epi16(_mm_min_epi16(_mm_loadu_si128(four), lower), upper));
    }
#endif
    // Takes the up to three spans left over by the vector loop, or all of them without SSE2.
    for (; i < count; ++i) {
        spans[i].minX = std::min(spans[i].minX, x0);
        spans[i].maxX = std::max(spans[i].maxX, x1);
    }
}

std::uint64_t aliasPageBit(int page) { return std::uint64_t{1} << page; }

// One alias page from texel bytes, which must hold a whole page.
void storeAliasPage(int page, const unsigned char* texelBytes) {
    if (GR_TextureReplacementHook* hook = GR_TextureReplacementHookInstalled()) {
        hook->aliasPageWritten(kGR_FirstAliasTexturePage + page);
    }
    // Page 17 goes to column 1 of the second band, at (64, 256).
    const int originX = (page % kGR_TexturePageColumns) * kGR_TexturePageWidth;
    const int originY = (page / kGR_TexturePageColumns) * kGR_TexturePageHeight;
    std::uint16_t* to = gVRAM.alias.row(originY) + originX;
    constexpr std::size_t kRowBytes = kGR_TexturePageWidth * sizeof(std::uint16_t);
    // The source rows are packed 128 bytes apart, while the image rows are 1024 texels apart, so
    // the two pointers advance by different steps.
    for (int i = 0; i < kGR_TexturePageHeight; ++i, texelBytes += kRowBytes, to += kGR_AliasWidth) {
        std::memcpy(to, texelBytes, kRowBytes);
    }
    gVRAM.aliasDirtyPages |= aliasPageBit(page);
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
    // Sets bits first to last. For x = 100 and width 100, first is 1 and last is 3, so 16 - 2 = 14
    // sets bits 1, 2 and 3. With last = 15 the shift gives 65536, which still fits.
    const std::uint32_t columns = (2u << last) - (1u << first);
    // A rectangle across row 256 gets the same columns in both bands, the lower band's 16 bits up.
    return (y0 < kGR_TexturePageHeight ? columns : 0) |
           (y1 > kGR_TexturePageHeight ? columns << kGR_TexturePageColumns : 0);
}

void GR_VRAMOpRing::record(GR_VRAMOpKind kind, int sourceX, int sourceY, int destinationX, int destinationY,
                           int width, int height) {
    // The first record goes to slot 0 with sequence 1, and the 513th overwrites it.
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
    gVRAM.aliasDirtyPages = kGR_AllAliasPages;
    for (auto& spans : gVRAM.dirtyRows.spans) {
        // Full-width spans for both copies: each is overwritten completely the next time its turn
        // comes.
        spans.fill(GR_DirtySpan{0, kGR_VRAMWidth});
    }
    gVRAM.dirtyRows.dirty = true;
}

void GR_CopyVRAMRect(const std::uint16_t* pixels, int sourceX, int sourceY, int width, int height,
                     int destinationX, int destinationY) {
    if (width < 1 || height < 1) {
        return;
    }
    if (pixels != nullptr) {
        loadRect(reinterpret_cast<const unsigned char*>(pixels), sourceX, sourceY, width, height, destinationX,
                 destinationY);
        return;
    }
    GR_MarkVRAMDirty(destinationX, destinationY, width, height);
    gVRAM.journal.record(GR_VRAMOpKind::Move, sourceX, sourceY, destinationX, destinationY, width, height);
    // Set even when clipping then leaves nothing to copy; loads returned above and do not set it.
    gVRAM.readbackPending = true;
    // A move's source must lie inside VRAM as well as its destination.
    const Span columns = clipOffsets(width, kGR_VRAMWidth, {destinationX, sourceX});
    const Span rows = clipOffsets(height, kGR_VRAMHeight, {destinationY, sourceY});
    if (columns.empty() || rows.empty()) {
        return;
    }
    const std::size_t texels = std::size_t(columns.last - columns.first);
    std::uint16_t* to = gVRAM.image.row(destinationY + rows.first) + destinationX + columns.first;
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

void GR_LoadVRAMBytes(std::span<const std::uint8_t> texelBytes, int width, int height, int destinationX,
                      int destinationY) {
    if (width < 1 || height < 1 ||
        texelBytes.size() / sizeof(std::uint16_t) < std::uint64_t(width) * std::uint64_t(height)) {
        return;
    }
    loadRect(texelBytes.data(), 0, 0, width, height, destinationX, destinationY);
}

void GR_ClearVRAM(int x, int y, int width, int height) {
    // At x = 1000 a width of 100 becomes 24, and the journal records that cut size. A negative x
    // is kept as given here and clipped only for the fill.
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
    // Checks the page's corner against the last position at which a whole page fits, so the copy
    // below needs no clipping.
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
    // The hook hears of the rectangle before it is clipped, and an empty one is not reported.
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
        // The clipped bounds lie within 0..1024, so they fit the 16-bit fields.
        widenSpans(spans.data() + y0, y1 - y0, std::int16_t(x0), std::int16_t(x1));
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
        // The flip counts from the full height, not the clipped one. With height 4 and y = -1,
        // offset 1 is the first to survive: it reads source row 2 and writes VRAM row 0.
        const std::uint8_t* from = pixels + std::size_t(flip ? height - 1 - i : i) * stride;
        std::uint16_t* to = gVRAM.image.row(y + i) + x;
        for (int j = columns.first; j < columns.last; ++j) {
            std::uint32_t pixel;
            // The pixels are only known to be byte-aligned, so the word is copied out rather than
            // read through a cast pointer.
            std::memcpy(&pixel, from + std::size_t(j) * 4, sizeof pixel);
            to[j] = GR_TexelOfPixel(pixel);
        }
    }
}

bool GR_StoreAliasPage(int page, std::span<const std::uint16_t> texels) {
    return GR_StoreAliasPage(page, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(texels.data()),
                                                                 texels.size_bytes()));
}

bool GR_StoreAliasPage(int page, std::span<const std::uint8_t> texelBytes) {
    // A page needs 32768 bytes; anything beyond that is ignored.
    if (page < 0 || page >= kGR_AliasPageCount || texelBytes.size() < kGR_TexturePageTexels * sizeof(std::uint16_t)) {
        return false;
    }
    storeAliasPage(page, texelBytes.data());
    return true;
}

bool GR_TakeVRAMUpload(GR_VRAMUpload& upload) {
    GR_VRAMDirtyRows& rows = gVRAM.dirtyRows;
    if (!rows.dirty) {
        return false;
    }
    const int texture = rows.nextTexture;
    rows.sampledTexture = texture;
    // Cleared although the other copy's spans may still hold changes. They stay there, and the
    // next change sets the flag again; that upload goes to the other copy and brings it both the
    // old and the new changes.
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
        // Rows 10 to 12 with [0, 64) and row 13 with [0, 128) give two blocks, of three rows and
        // one. Each block takes at least one row, so the 512 slots suffice.
        while (i + 1 < kGR_VRAMHeight && spans[i + 1] == span) {
            ++i;
        }
        upload.blocks[upload.blockCount++] = {span.minX, j, span.maxX - span.minX, i - j + 1};
        std::fill(spans.begin() + j, spans.begin() + i + 1, kGR_CleanSpan);
        // The loop's own increment then moves on to the row after the block.
        j = i;
    }
    return true;
}

bool GR_TakeAliasUpload(GR_AliasUpload& upload) {
    std::uint64_t pages = gVRAM.aliasDirtyPages & kGR_AllAliasPages;
    // The bits are kept in the local copy and cleared at once, so a page stored after this call
    // counts as dirty again.
    gVRAM.aliasDirtyPages = 0;
    upload.blockCount = 0;
    if (pages == 0) {
        return false;
    }
    while (pages != 0) {
        const int first = std::countr_zero(pages);
        // The run of dirty pages from first, cut at the end of its band.
        const int bandEnd = (first / kGR_TexturePageColumns + 1) * kGR_TexturePageColumns;
        int last = first;
        while (last + 1 < bandEnd && (pages >> (last + 1) & 1u) != 0) {
            ++last;
        }
        upload.blocks[std::size_t(upload.blockCount++)] = {
            (first % kGR_TexturePageColumns) * kGR_TexturePageWidth,
            (first / kGR_TexturePageColumns) * kGR_TexturePageHeight, (last - first + 1) * kGR_TexturePageWidth,
            kGR_TexturePageHeight};
        // For pages 2 to 4 this clears 32 - 4 = 28, which is bits 2, 3 and 4. Their block was x =
        // 128, y = 0, 192 wide and 256 high.
        pages &= ~((aliasPageBit(last) << 1) - aliasPageBit(first));
    }
    return true;
}
