/*
 * Draws a small bitmap font from row masks, packs it as a TIM image in memory and puts it into
 * VRAM for the debug-text printer. The masks become one palette index per texel, then 4-bit words
 * behind TIM headers, and the parsed result supplies the sizes and words for the upload. The
 * bytes, the parsed image and the stream buffers are function-local statics, made at first use and
 * kept. openDebugTextFont uploads the font before it opens the stream that prints with it.
 */
#include "app/menus/debug_text_font.h"

#include "platform/hal/frame/submit/hal_debug_text.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"

#include <array>
#include <vector>

namespace cx::platform {
namespace {

// Each glyph is 7 rows of 5 pixels (bit 4 the leftmost), drawn from column 1 of its 8 x 8 cell; a shadow one
// texel down and right keeps it readable over any picture. Lower-case cells repeat the capitals, since the
// printer shows every letter in upper case.
using GlyphRows = std::array<std::uint8_t, 7>;

// Indexed by character code minus '!', so the rows must stay in ASCII order without gaps. In the
// first row of A, 0x0E is 01110 in binary and lights the middle three of the five columns.
constexpr std::array<GlyphRows, 64> kPunctuationAndCapitals = {{
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}, // !
    {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}, // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}, // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}, // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, // &
    {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}, // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}, // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}, // +
    {0x00, 0x00, 0x00, 0x00, 0x06, 0x04, 0x08}, // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}, // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x06}, // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}, // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
    {0x00, 0x06, 0x06, 0x00, 0x06, 0x06, 0x00}, // :
    {0x00, 0x06, 0x06, 0x00, 0x06, 0x04, 0x08}, // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}, // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}, // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, // @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, // X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}, // [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}, // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}, // _
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, // `
}};

// The characters after 'z', indexed from '{'.
constexpr std::array<GlyphRows, 5> kClosingSigns = {{
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}, // {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, // |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}, // }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}, // ~
    {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}, // 0x7F, a solid block
}};

constexpr char kFirstGlyph = '!';
// 0x7F - 0x21 + 1 = 95; the space has no glyph.
constexpr int kGlyphCount = 0x7F - kFirstGlyph + 1;
constexpr int kCell = 8;
constexpr int kCellsPerRow = 16;
constexpr int kTexelWidth = kCell * kCellsPerRow;                                       // 128
// Rounded up to whole rows of cells: 95 glyphs need 6 rows, whose last cell stays empty.
constexpr int kTexelHeight = kCell * ((kGlyphCount + kCellsPerRow - 1) / kCellsPerRow); // 48
constexpr int kTexelsPerWord = 4;
// VRAM is addressed in 16-bit units, so widths in the TIM and in the copy count these words, not
// texels.
constexpr int kWordWidth = kTexelWidth / kTexelsPerWord; // 32 VRAM units
constexpr int kPaletteSize = 16;

// Palette entries: 0 is the transparent black of the PlayStation, the shadow is opaque black (bit 15).
constexpr std::uint8_t kTransparent = 0;
// The ink's colour is full white, 0x7FFF, so that a tint on the sprite decides the colour seen.
constexpr std::uint8_t kInk = 1;
constexpr std::uint8_t kShadow = 2;
// The 13 entries not listed are zero; drawTexels writes only the indices 0 to 2.
constexpr std::array<std::uint16_t, kPaletteSize> kPalette = {0x0000, 0x7FFF, 0x8000};

constexpr std::uint32_t kTimTag = 0x10;
constexpr std::uint32_t kTimFlags = 0x08; // 4-bit pixels, palette present
// A block's header in bytes: its 32-bit length, then x, y, width and height at 16 bits each.
constexpr std::uint32_t kBlockHeader = 12;

// Finds the row masks of a glyph by its place in the font, which must be 0 to kGlyphCount - 1.
// Lower-case letters are sent to their capitals: 'a' becomes 'A' - '!' = 32, the entry of A.
const GlyphRows& glyphRows(int index) {
    const int c = kFirstGlyph + index;
    if (c <= '`') {
        return kPunctuationAndCapitals[static_cast<std::size_t>(index)];
    }
    if (c <= 'z') {
        return kPunctuationAndCapitals[static_cast<std::size_t>(c - 'a' + 'A' - kFirstGlyph)];
    }
    return kClosingSigns[static_cast<std::size_t>(c - '{')];
}

// Coordinates outside the glyph count as blank, which lets the shadow test pass x - 1 and y - 1
// without checking for -1 itself.
bool inked(const GlyphRows& rows, int x, int y) {
    // Column 1..5 of the cell, row 0..6.
    if (x < 1 || x > 5 || y < 0 || y > 6) {
        return false;
    }
    // The shift binds tighter than the mask: x = 1 reads bit 4, the leftmost pixel, and x = 5
    // reads bit 0.
    return (rows[static_cast<std::size_t>(y)] >> (5 - x) & 1) != 0;
}

// Paints the whole sheet row by row, one byte per texel; makeTim packs it to 4 bits afterwards.
std::array<std::uint8_t, kTexelWidth * kTexelHeight> drawTexels() {
    std::array<std::uint8_t, kTexelWidth * kTexelHeight> texels{};
    for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
        const GlyphRows& rows = glyphRows(glyph);
        // '1' is glyph 16, so it opens the second row of cells at left 0, top 8.
        const int left = (glyph % kCellsPerRow) * kCell;
        const int top = (glyph / kCellsPerRow) * kCell;
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                std::uint8_t index = kTransparent;
                if (inked(rows, x, y)) {
                    // Ink is tested first, so a shadow never covers the glyph's own strokes. The
                    // shadow reaches at most column 6 and row 7, which keeps it inside the cell
                    // and off the neighbouring glyphs.
                    index = kInk;
                } else if (inked(rows, x - 1, y - 1)) {
                    index = kShadow;
                }
                texels[static_cast<std::size_t>((top + y) * kTexelWidth + left + x)] = index;
            }
        }
    }
    return texels;
}

// Writes the low byte first, as TIM files store their numbers, whatever the byte order of the
// host. Bits above the lower 16 are dropped.
void put16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

// Starts a palette or pixel block; the caller must append exactly width * height words after it.
void putBlockHeader(std::vector<std::uint8_t>& bytes, int x, int y, int width, int height) {
    // The length includes the header itself: 12 + 2 * 16 = 44 for the palette and 12 + 2 * 32 * 48
    // = 3084 for the pixels.
    put32(bytes, kBlockHeader + 2 * static_cast<std::uint32_t>(width * height));
    put16(bytes, static_cast<std::uint32_t>(x));
    put16(bytes, static_cast<std::uint32_t>(y));
    put16(bytes, static_cast<std::uint32_t>(width));
    put16(bytes, static_cast<std::uint32_t>(height));
}

// Builds the file in the order the format asks for: tag, flags, palette block, pixel block. The
// total is 8 + 44 + 3084 = 3136 bytes.
std::vector<std::uint8_t> makeTim() {
    std::vector<std::uint8_t> bytes;
    put32(bytes, kTimTag);
    put32(bytes, kTimFlags);
    // The palette is a single row directly under the pixels, at y = 256 + 48 = 304. debugFontClut
    // and uploadDebugTextFont work out the same place from the image height, so the three must
    // agree.
    putBlockHeader(bytes, kDebugFontVramX, kDebugFontVramY + kTexelHeight, kPaletteSize, 1);
    for (const std::uint16_t colour : kPalette) {
        put16(bytes, colour);
    }
    putBlockHeader(bytes, kDebugFontVramX, kDebugFontVramY, kWordWidth, kTexelHeight);
    const auto texels = drawTexels();
    // Four texels to a word, the leftmost in the low nibble.
    for (int y = 0; y < kTexelHeight; ++y) {
        for (int word = 0; word < kWordWidth; ++word) {
            std::uint32_t value = 0;
            for (int nibble = 0; nibble < kTexelsPerWord; ++nibble) {
                const auto x = static_cast<std::size_t>(word * kTexelsPerWord + nibble);
                // Texels 0, 1, 2, 0 from left to right pack into 0x0210.
                value |= std::uint32_t{texels[static_cast<std::size_t>(y * kTexelWidth) + x]} << (4 * nibble);
            }
            put16(bytes, value);
        }
    }
    return bytes;
}

// The one stream's buffers: the printer keeps pointers to them, so they live as long as the program.
struct StreamBuffers {
    std::array<char, kDebugStreamCharacters + 1> text{};
    // Raw bytes have no alignment of their own; packets that begin with a PacketTag need the
    // tag's.
    alignas(PacketTag) std::array<unsigned char, kDebugStreamPrimitiveBytes> primitives{};
};

StreamBuffers& streamBuffers() {
    static StreamBuffers buffers;
    return buffers;
}

} // namespace

// The span refers to the static vector, which does not change after it is made, so callers may
// keep the span while the program runs.
std::span<const std::uint8_t> debugFontTimBytes() {
    static const std::vector<std::uint8_t> bytes = makeTim();
    return bytes;
}

const game::TimImage& debugFontImage() {
    static const game::TimImage image = game::parseTimImage(debugFontTimBytes());
    return image;
}

std::uint16_t debugFontClut() {
    // The row goes above the low six bits and the column, in steps of 16 units, into them: 304 *
    // 64 | 60 = 0x4C3C.
    const int paletteY = kDebugFontVramY + debugFontImage().pixels.height;
    return static_cast<std::uint16_t>(paletteY * 64 | kDebugFontVramX / 16);
}

// Repeating the call is fine, as it copies the same cached image to the same place; this restores
// the font after its VRAM area was overwritten.
void uploadDebugTextFont() {
    const game::TimImage& font = debugFontImage();
    const game::TimBlock& pixels = font.pixels;
    GR_CopyVRAMRect(pixels.words.data(), 0, 0, pixels.width, pixels.height, kDebugFontVramX, kDebugFontVramY);
    Hal_DebugText().fontPage = kDebugFontPage;
    Hal_FlushPrimitives();
    // Relies on the image having a palette, which the flags and the palette block written by
    // makeTim provide.
    const game::TimBlock& palette = *font.clut;
    GR_CopyVRAMRect(palette.words.data(), 0, 0, palette.width, palette.height, kDebugFontVramX,
                    kDebugFontVramY + pixels.height);
    Hal_DebugText().fontClut = debugFontClut();
    Hal_FlushPrimitives();
}

void openDebugTextFont() {
    uploadDebugTextFont();
    // Streams opened earlier may still point into the buffers reused below, so they are closed
    // before the text is emptied.
    Hal_DebugTextCloseAll();
    StreamBuffers& buffers = streamBuffers();
    buffers.text[0] = '\0';
    Hal_DebugTextStream stream;
    stream.textStart = buffers.text.data();
    // Writing starts at the beginning of the text, which marks the stream as empty.
    stream.writePosition = buffers.text.data();
    stream.primitiveBuffer = buffers.primitives.data();
    stream.primitiveBufferSize = buffers.primitives.size();
    stream.x = kDebugStreamX;
    stream.y = kDebugStreamY;
    stream.width = kDebugStreamWidth;
    stream.height = kDebugStreamHeight;
    stream.background = Hal_DebugTextBackground::SemiTransparent;
    stream.capacity = static_cast<int>(buffers.text.size()); // the characters and their terminating zero
    Hal_DebugTextOpen(stream);
}

} // namespace cx::platform
