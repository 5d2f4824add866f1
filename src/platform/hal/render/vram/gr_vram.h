#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// The renderer's CPU copy of PlayStation VRAM and everything that changes it. Every change goes through the
// operations below, which record it in a journal that the texture-residency code reads to notice what changed,
// and widen the dirty row spans from which the two GPU copies are brought up to date (gr_vram_textures.h).
// Main thread only.

// Texels go to GL as byte pairs (low, high) and rendered pixels are read as 32-bit words (red lowest): both
// hold only on a little-endian host.
static_assert(std::endian::native == std::endian::little);

// VRAM: 1024 x 512 16-bit texels, rows of 2048 bytes.
inline constexpr int kGR_VRAMWidth = 1024;
inline constexpr int kGR_VRAMHeight = 512;
inline constexpr std::size_t kGR_VRAMTexels = std::size_t{kGR_VRAMWidth} * kGR_VRAMHeight;

// A texture page: 64 x 256 texels; VRAM holds 16 x 2 of them.
inline constexpr int kGR_TexturePageWidth = 64;
inline constexpr int kGR_TexturePageHeight = 256;
inline constexpr int kGR_TexturePageColumns = kGR_VRAMWidth / kGR_TexturePageWidth;
inline constexpr std::size_t kGR_TexturePageTexels = std::size_t{kGR_TexturePageWidth} * kGR_TexturePageHeight;

// The alias image: 1024 x 1024 texels holding up to 63 extra texture pages beyond VRAM, page n at column
// (n mod 16) x 64 and row (n / 16) x 256. The slot of a 64th page is never used.
inline constexpr int kGR_AliasWidth = 1024;
inline constexpr int kGR_AliasHeight = 1024;
inline constexpr int kGR_AliasPageCount = 63;

// One texel: bits 0-4 red, 5-9 green, 10-14 blue, bit 15 the mask / semi-transparency bit. 4-bit and 8-bit
// CLUT indices and the CLUTs themselves are stored in the same words.
struct GR_VRAMImage {
    std::array<std::uint16_t, kGR_VRAMTexels> texels{};

    std::uint16_t* row(int y) { return texels.data() + std::size_t(y) * kGR_VRAMWidth; }
    const std::uint16_t* row(int y) const { return texels.data() + std::size_t(y) * kGR_VRAMWidth; }
    std::uint16_t at(int x, int y) const { return row(y)[x]; }
};

struct GR_AliasImage {
    std::array<std::uint16_t, std::size_t{kGR_AliasWidth} * kGR_AliasHeight> texels{};

    std::uint16_t* row(int y) { return texels.data() + std::size_t(y) * kGR_AliasWidth; }
    const std::uint16_t* row(int y) const { return texels.data() + std::size_t(y) * kGR_AliasWidth; }
};

enum class GR_VRAMOpKind : std::int32_t {
    Load = 1,          // host pixels copied in
    Move = 2,          // a rectangle copied inside VRAM
    Clear = 3,         // zero fill
    RenderedWrite = 4, // rendered RGBA pixels converted in
};

// One journal record. A load from a packet has source (0, 0); a clear and a rendered write have the
// destination as their source.
struct GR_VRAMOp {
    std::uint64_t sequence = 0; // operations recorded up to and including this one: the first has 1
    GR_VRAMOpKind kind = GR_VRAMOpKind::Load;
    std::int32_t sourceX = 0;
    std::int32_t sourceY = 0;
    std::int32_t destinationX = 0;
    std::int32_t destinationY = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const GR_VRAMOp&, const GR_VRAMOp&) = default;
};

// The VRAM texture pages (bit p for page p: 16 to a band of 256 rows) that a rectangle overlaps. Positions and
// sizes come from guest packets and may lie anywhere; a rectangle of no area overlaps nothing.
std::uint32_t GR_VRAMPagesOverlapping(int x, int y, int width, int height);

// The journal: the last 512 operations. A reader remembers the last sequence it saw and finds newer records
// by sequence; when more than 512 operations happened since, it sees a gap in the sequence numbers.
struct GR_VRAMOpRing {
    static constexpr std::size_t kCapacity = 512;
    static constexpr std::size_t kPages = 32;
    std::array<GR_VRAMOp, kCapacity> ops{};
    std::uint64_t count = 0; // operations ever recorded
    // For each VRAM texture page, the sequence of the last record whose destination overlaps it (0: none), so
    // that a reader learns whether a page was written since its last look without reading up to 512 records.
    std::array<std::uint64_t, kPages> pageLastWrite{};

    void record(GR_VRAMOpKind kind, int sourceX, int sourceY, int destinationX, int destinationY, int width,
                int height);
    // The most recent record; a zero record before the first operation.
    const GR_VRAMOp& newest() const { return ops[(count + kCapacity - 1) % kCapacity]; }
};

// The columns [minX, maxX) of one VRAM row that a GPU copy has not received yet; empty when minX >= maxX.
// An emptied span is kGR_CleanSpan, from which widening by [x0, x1) gives [x0, x1) with the same min and max
// that widen a non-empty span.
struct GR_DirtySpan {
    std::int16_t minX = 0;
    std::int16_t maxX = kGR_VRAMWidth;
    bool empty() const { return minX >= maxX; }
    friend bool operator==(const GR_DirtySpan&, const GR_DirtySpan&) = default;
};
inline constexpr GR_DirtySpan kGR_CleanSpan{kGR_VRAMWidth, 0};

inline constexpr int kGR_VRAMTextureCount = 2;

// Each GPU copy of VRAM has its own spans: every change widens both, an upload clears only those of the copy
// it updated, so each copy receives exactly the changes made since it was last updated.
struct GR_VRAMDirtyRows {
    std::array<std::array<GR_DirtySpan, kGR_VRAMHeight>, kGR_VRAMTextureCount> spans{};
    bool dirty = true;      // some span may be non-empty
    int nextTexture = 0;    // the copy the next upload updates
    int sampledTexture = 0; // the copy drawn from: the one last updated
};

// The alias pages stored since the alias texture last received them, bit n for page n.
inline constexpr std::uint64_t kGR_AllAliasPages = (std::uint64_t{1} << kGR_AliasPageCount) - 1;

struct GR_VRAMState {
    GR_VRAMImage image;
    GR_AliasImage alias;
    std::uint64_t aliasDirtyPages = kGR_AllAliasPages;
    GR_VRAMOpRing journal;
    GR_VRAMDirtyRows dirtyRows;
    // Set by moves inside VRAM and at frame boundaries; the flush after VRAM writes clears it
    // (GR_CompleteVRAMReadback).
    bool readbackPending = false;
};
static_assert(std::is_trivially_copyable_v<GR_VRAMState>);

GR_VRAMState& GR_VRAM();

// Zeroes the VRAM and alias images and marks every VRAM row dirty for both GPU copies and every alias page
// dirty for the alias texture; the journal runs on.
void GR_ResetVRAMImages();

// With pixels: a load of a width x height block whose rows lie width texels apart in pixels (which must hold
// width x height texels). Without: a move inside VRAM from (sourceX, sourceY). Width or height below 1 does
// nothing. The journal and the dirty rows get the rectangle as asked; the copy is clipped to VRAM on both
// sides, and texels whose source or destination lies outside are left alone. Rows go bottom-up only when the
// destination overlaps a move's source from below.
void GR_CopyVRAMRect(const std::uint16_t* pixels, int sourceX, int sourceY, int width, int height,
                     int destinationX, int destinationY);

// The load of GR_CopyVRAMRect straight from little-endian texel bytes as files hold them (two bytes a texel,
// rows of width texels), without an aligned copy first. Fewer than width x height texels do nothing.
void GR_LoadVRAMBytes(std::span<const std::uint8_t> texelBytes, int width, int height, int destinationX,
                      int destinationY);

// Zero fill; the width and height are first cut at the right and bottom edges of VRAM.
void GR_ClearVRAM(int x, int y, int width, int height);

// The 64 x 256 texels at (x, y) into destination, 128 bytes per row. A position outside 0..960 x 0..256 is
// refused with an error line and a zeroed destination.
void GR_ReadVRAMPage(std::span<std::uint16_t, kGR_TexturePageTexels> destination, int x, int y);

// Widens the dirty spans of both GPU copies over the rectangle clipped to VRAM. A rectangle of positive size
// is also reported to the texture-replacement hook when one is installed, even when it lies outside VRAM.
void GR_MarkVRAMDirty(int x, int y, int width, int height);

// Rendered RGBA8 pixels (rows of width x 4 bytes; flip: the last row first, as GL reads them) converted into
// VRAM texels at (x, y), clipped to VRAM. Black becomes the transparent texel 0; any other colour gets bit 15.
// Records a rendered write when width is positive; marks nothing dirty.
void GR_WriteRGBAIntoVRAM(const std::uint8_t* pixels, int x, int y, int width, int height, bool flip);

// The texel GR_WriteRGBAIntoVRAM stores for one pixel read as a 32-bit word (red in bits 0-7, green 8-15, blue
// 16-23): the top five bits of each.
constexpr std::uint16_t GR_TexelOfPixel(std::uint32_t pixel) {
    const std::uint32_t texel = (pixel >> 3 & 0x1F) | (pixel >> 6 & 0x3E0) | (pixel >> 9 & 0x7C00);
    return static_cast<std::uint16_t>(texel != 0 ? texel | 0x8000u : 0u);
}

constexpr std::uint16_t GR_TexelOfRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return GR_TexelOfPixel(std::uint32_t{red} | std::uint32_t{green} << 8 | std::uint32_t{blue} << 16);
}

// Stores one alias page of 64 x 256 texels in the alias image, marks it dirty for the alias texture and reports
// it to the texture-replacement hook; a page outside 0..62 or fewer texels than a page does nothing. Returns
// whether it stored. The bytes form takes little-endian texel bytes as files hold them. The alias texture
// receives dirty pages at the next flush (GR_UploadDirtyAliasPages, gr_vram_textures.h).
bool GR_StoreAliasPage(int page, std::span<const std::uint16_t> texels);
bool GR_StoreAliasPage(int page, std::span<const std::uint8_t> texelBytes);

// One block of rows with the same span, for one upload call.
struct GR_VRAMBlock {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const GR_VRAMBlock&, const GR_VRAMBlock&) = default;
};

struct GR_VRAMUpload {
    int texture = 0; // the GPU copy to update, which becomes the sampled one
    int blockCount = 0;
    std::array<GR_VRAMBlock, kGR_VRAMHeight> blocks{};
};

// The CPU half of an upload: false when nothing is dirty. Otherwise takes the next GPU copy (which becomes the
// sampled one; the one after it is the other), gathers its non-empty spans into blocks of consecutive rows with
// exactly the same span, and empties those spans.
bool GR_TakeVRAMUpload(GR_VRAMUpload& upload);

// The alias pages that the alias texture has not received, as blocks of alias image texels: one block per run
// of consecutive dirty pages within a band of 256 rows.
struct GR_AliasUpload {
    int blockCount = 0;
    std::array<GR_VRAMBlock, kGR_AliasPageCount> blocks{};
};

// The CPU half of an alias upload: false when no alias page is dirty. Otherwise gathers the dirty pages into
// blocks and marks them clean.
bool GR_TakeAliasUpload(GR_AliasUpload& upload);
