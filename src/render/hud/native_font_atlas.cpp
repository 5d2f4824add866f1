// The font atlas as bytes: sheet blits, the composed Portuguese glyphs, the HD page overlay and its refinement,
// and the order a build runs them in.
#include "render/hud/native_font_atlas.h"

#include "core/error.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "ui/text/accented_glyphs.h"
#include "ui/text/glyph_metrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace cx::game {
namespace {

constexpr std::uint8_t kIndexed8Bit = 1;
constexpr std::size_t kFontSheetPaletteColours = 256;
// Every letter is copied as 8 font units of rows, which is 16 atlas rows at scale 2 and 32 at
// scale 4.
constexpr int kGlyphRows = 8; // font units
// A block is half a font unit at the scales 2 and 4, so 16 block rows cover the same height as
// kGlyphRows.
constexpr int kCellBlockRows = 16; // accent blocks of a cell, top to bottom
// The two limits are the last two block rows of a cell. They differ so that a cedilla pushed
// against the bottom keeps its two rows apart.
constexpr int kFirstLowAccentRowLimit = 14;
constexpr int kLastLowAccentRowLimit = 15;

// The defaulted comparison lets fontSheetSet compare whole arrays of sizes at once.
struct SheetSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const SheetSize&, const SheetSize&) = default;
};
// The tables are matched by position, in the order FONTA, FONTB, FONTC, and the widths are texels,
// not 16-bit VRAM words.
constexpr std::array<SheetSize, 3> kRetail1xSizes = {{{32, 64}, {32, 64}, {42, 123}}};
constexpr std::array<SheetSize, 3> kNative2xSizes = {{{64, 128}, {64, 128}, {84, 246}}};

[[noreturn]] void failSheet(const char* message) {
    throw core::Error(core::ErrorKind::InvalidData, message);
}

// Every helper takes the atlas with its side; a span of another length is the caller's mistake.
void checkAtlas(std::span<const std::uint8_t> atlas, int size) {
    // The sign is tested before the casts, since a negative size would turn into a huge unsigned
    // one. The helpers below index without looking at the span's length, so the public functions
    // that write to an atlas call this first.
    if (size <= 0 || size > 4096 || atlas.size() != std::size_t(size) * std::size_t(size) * 4) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Native font atlas bytes do not match its size");
    }
}

// Both coordinates must be non-negative, because the casts would wrap a negative one. The side is
// really the row stride: overlayHdFontPage passes the width of a page that need not be square.
std::size_t texelOffset(int size, int column, int row) {
    return (std::size_t(row) * std::size_t(size) + std::size_t(column)) * 4;
}

using Rgba = std::array<std::uint8_t, 4>;

// There is no range check here, unlike in writeTexel, so the caller has to keep the coordinates
// inside the atlas.
Rgba readTexel(std::span<const std::uint8_t> atlas, int size, int column, int row) {
    const std::size_t at = texelOffset(size, column, row);
    return {atlas[at], atlas[at + 1], atlas[at + 2], atlas[at + 3]};
}

// Texels outside the atlas are dropped: a composed glyph never spills into another row of texels.
void writeTexel(std::span<std::uint8_t> atlas, int size, int column, int row, const Rgba& texel) {
    // Each coordinate is tested by itself: column == size on a valid row would otherwise be the
    // first texel of the next row.
    if (column < 0 || row < 0 || column >= size || row >= size) {
        return;
    }
    std::copy(texel.begin(), texel.end(), atlas.begin() + std::ptrdiff_t(texelOffset(size, column, row)));
}

// Widens 5 bits to 8 by repeating the top three bits below the value, so that both ends of the
// range are reached: 31 gives 248 + 7 = 255, 16 gives 128 + 4 = 132, and 0 stays 0.
std::uint8_t expandChannel(std::uint16_t colour, int shift) {
    const auto v = static_cast<std::uint8_t>((colour >> shift) & 0x1F);
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

// Red is in the lowest five bits, green in the next five and blue above them. Bit 15 has no part
// in the colour or in the opacity test.
Rgba psxColour(std::uint16_t colour) {
    const bool opaque = (colour & 0x7FFF) != 0; // 0x0000 and 0x8000 are the clear colour
    return {expandChannel(colour, 0), expandChannel(colour, 5), expandChannel(colour, 10),
            static_cast<std::uint8_t>(opaque ? 255 : 0)};
}

// The base letter copied into its cell: the rows that hold ink, and the brightest ink, first on ties.
struct CopiedGlyph {
    // Rows are counted in atlas texels from the top of the glyph, not in font units. Both stay -1
    // when the letter has no opaque texel, and addAccentedGlyphs tests that before it places an
    // accent.
    int firstInkRow = -1;
    int lastInkRow = -1;
    Rgba ink{};
};

// Source and destination are the same atlas, so the base letters must already be in it. The copy
// goes texel by texel, and the source and destination areas must not overlap.
CopiedGlyph copyBaseGlyph(std::span<std::uint8_t> atlas, int size, int scale, const GlyphMetrics& base,
                          int destinationX, int destinationY) {
    CopiedGlyph copied;
    int brightest = -1;
    for (int row = 0; row < kGlyphRows * scale; ++row) {
        for (int column = 0; column < base.width * scale; ++column) {
            const int sourceColumn = base.u * scale + column;
            const int sourceRow = base.v * scale + row;
            if (sourceColumn >= size || sourceRow >= size) {
                continue;
            }
            const Rgba texel = readTexel(atlas, size, sourceColumn, sourceRow);
            writeTexel(atlas, size, destinationX * scale + column, destinationY * scale + row, texel);
            // The clear texel has been copied by now, so old content of the cell is wiped as well.
            // It just doesn't count as ink.
            if (texel[3] == 0) {
                continue;
            }
            // Rows are visited from top to bottom, so the first opaque texel fixes the first row
            // and each later one may move the last row down.
            copied.firstInkRow = copied.firstInkRow < 0 ? row : copied.firstInkRow;
            copied.lastInkRow = row;
            const int brightness = texel[0] + texel[1] + texel[2];
            // Starting from -1 lets even opaque black, with brightness 0, become the ink when the
            // letter has nothing brighter.
            if (brightness > brightest) {
                brightest = brightness;
                copied.ink = texel;
            }
        }
    }
    return copied;
}

// An accent block: n x n atlas texels at block (row, column) of a cell of width L font units, 2L blocks across
// and 16 down.
struct AccentCell {
    int x = 0; // font units
    int y = 0;
    int width = 0;
    int scale = 1;
    int block = 1;
};

void drawBlock(std::span<std::uint8_t> atlas, int size, const AccentCell& cell, int row, int column,
               const Rgba& ink) {
    // writeTexel guards just the edges of the atlas. This test guards those of the cell, so an
    // accent on a narrow letter is cut off instead of marking the neighbouring cell.
    if (column < 0 || column >= 2 * cell.width || row < 0 || row >= kCellBlockRows) {
        return;
    }
    for (int dy = 0; dy < cell.block; ++dy) {
        for (int dx = 0; dx < cell.block; ++dx) {
            writeTexel(atlas, size, cell.x * cell.scale + cell.block * column + dx,
                       cell.y * cell.scale + cell.block * row + dy, ink);
        }
    }
}

// Places the accent from the rows the copied letter really inks, not from its cell, and draws it
// in the letter's brightest colour. The glyph must hold ink: the rows are divided into block rows
// without a test for -1.
void drawAccent(std::span<std::uint8_t> atlas, int size, const AccentCell& cell, AccentKind accent,
                const CopiedGlyph& glyph) {
    const int top = glyph.firstInkRow / cell.block;
    const int bottom = glyph.lastInkRow / cell.block;
    // A letter that starts at block row 4 or lower gets one empty row below its accent: top 6
    // gives t = 5, accent rows 3 and 4, and row 5 stays free. A taller letter has no room for
    // that: top 2 gives rows 0 and 1, directly above it. With top 0 or 1 both accent rows fall on
    // row 0.
    const int t = top >= 4 ? top - 1 : top;
    const int a = std::max(t - 1, 0); // the lower row of an accent above the letter
    const int b = std::max(t - 2, 0); // the upper one
    // A cell of l font units is 2l blocks wide, so its middle lies between columns l - 1 and l.
    // The column numbers below are offsets around that line.
    const int l = cell.width;
    const auto blocks = [&](int row, std::initializer_list<int> columns) {
        for (const int column : columns) {
            drawBlock(atlas, size, cell, row, column, glyph.ink);
        }
    };
    switch (accent) {
    case AccentKind::Acute:
        // The upper row sits one block further right than the lower one, which makes the stroke
        // lean right: in a cell of width 6, columns 6 and 7 over 5 and 6. The grave accent mirrors
        // this with 4 and 5 over 5 and 6.
        blocks(b, {l, l + 1});
        blocks(a, {l - 1, l});
        break;
    case AccentKind::Grave:
        blocks(b, {l - 2, l - 1});
        blocks(a, {l - 1, l});
        break;
    case AccentKind::Circumflex:
        blocks(b, {l - 1, l});
        blocks(a, {l - 2, l + 1});
        break;
    case AccentKind::Tilde:
        blocks(b, {l - 1, l, l + 2});
        blocks(a, {l - 2, l + 1});
        break;
    case AccentKind::Diaeresis:
        // The same two columns in both rows give two dots, each two blocks high, or one block high
        // when a and b are the same row.
        blocks(b, {l - 2, l + 1});
        blocks(a, {l - 2, l + 1});
        break;
    case AccentKind::Cedilla:
        // The cedilla hangs from the last inked row. A letter ending at row 11 gets rows 12 and
        // 13; one ending at row 15 would need 16 and 17 and is held at 14 and 15, over its own
        // lowest rows.
        blocks(std::min(bottom + 1, kFirstLowAccentRowLimit), {l});
        blocks(std::min(bottom + 2, kLastLowAccentRowLimit), {l - 1, l});
        break;
    }
}

struct Point {
    double x = 0.0;
    double y = 0.0;
};

double segmentDistance(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // t is the position of the nearest point along the segment, clamped so that beyond an end the
    // distance is taken to that end. The ends must differ, or this divides zero by zero; the
    // segments passed below all have a length.
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Distance from a point of a symbol cell (font units from its top-left) to the outline of pad symbol 0..3.
double padSymbolDistance(int symbol, Point p) {
    constexpr Point kCentre{3.5, 4.0};
    switch (symbol) {
    case 0: // cross: the centre plus or minus 2.4 on both axes
        return std::min(segmentDistance(p, {1.1, 1.6}, {5.9, 6.4}), segmentDistance(p, {1.1, 6.4}, {5.9, 1.6}));
    case 1: // circle
        // The absolute value makes the distance count from the ring of radius 2.55 both inwards
        // and outwards, so the circle is drawn as an outline and not as a disc.
        return std::abs(std::hypot(p.x - kCentre.x, p.y - kCentre.y) - 2.55);
    case 2: // square
        // The larger of the two axis offsets is constant along a square around the centre, here
        // one with a half side of 2.4. The point (5.9, 4.0) lies on its right side and gives 0.
        return std::abs(std::max(std::abs(p.y - kCentre.y), std::abs(p.x - kCentre.x)) - 2.4);
    default: // triangle
        // The three segments share their end points, so the outline is closed: the apex is at
        // (3.5, 1.3) and the base runs along y = 6.2.
        return std::min({segmentDistance(p, {3.5, 1.3}, {0.6, 6.2}), segmentDistance(p, {0.6, 6.2}, {6.4, 6.2}),
                         segmentDistance(p, {6.4, 6.2}, {3.5, 1.3})});
    }
}

// The symbols are computed from geometry and need no sheet. Their cells follow those of the
// accented letters, hence the offset by kAccentedGlyphCount.
void drawPadSymbols(std::span<std::uint8_t> atlas, int size, int scale) {
    for (int symbol = 0; symbol < kPadSymbolCount; ++symbol) {
        const ExtraGlyphCell cell = extraGlyphCell(kAccentedGlyphCount + symbol);
        for (int row = 0; row < kExtraGlyphCellSize * scale; ++row) {
            for (int column = 0; column < kPadSymbolWidth * scale; ++column) {
                // The distance is taken at the texel's centre and in font units, so the shape is
                // the same at each scale: at scale 4, column 0 is x = 0.125.
                const Point p{(column + 0.5) / scale, (row + 0.5) / scale};
                const double d = padSymbolDistance(symbol, p);
                // The stroke reaches 0.55 font units to either side of the outline, and its edge
                // fades over one atlas texel. At scale 4 a distance of 0.425 gives coverage 1,
                // 0.55 gives 0.5 (alpha 127), and 0.675 gives 0.
                const double coverage = std::clamp((0.55 - d) * scale + 0.5, 0.0, 1.0);
                const auto alpha = static_cast<std::uint8_t>(std::floor(coverage * 255.0));
                writeTexel(atlas, size, cell.x * scale + column, cell.y * scale + row,
                           {kFontInkRed, kFontInkGreen, kFontInkBlue, alpha});
            }
        }
    }
}

// A plane of one float per atlas texel, and the 3 x 3 passes of the refinement over it; neighbours beyond the
// edge are the edge texels.
using Plane = std::vector<float>;

// Folds pick over the 3 x 3 texels around each texel. The two planes must be different ones, or
// texels already written would feed their neighbours.
template <typename Pick>
void neighbourhood(const Plane& from, Plane& to, int size, Pick pick) {
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The centre is the starting value and is met again in the loop. That changes nothing
            // for a minimum or maximum, but a pick that adds up would count it twice.
            float value = from[std::size_t(y) * std::size_t(size) + std::size_t(x)];
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = std::clamp(x + dx, 0, size - 1);
                    const int ny = std::clamp(y + dy, 0, size - 1);
                    value = pick(value, from[std::size_t(ny) * std::size_t(size) + std::size_t(nx)]);
                }
            }
            to[std::size_t(y) * std::size_t(size) + std::size_t(x)] = value;
        }
    }
}

// One direction of a 1-2-1 blur: step (1, 0) runs along rows and (0, 1) along columns, and both
// together make a 3 x 3 kernel. The weights add up to 1, so even areas keep their value. It needs
// two different planes too.
void blur(const Plane& from, Plane& to, int size, int stepX, int stepY) {
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const auto at = [&](int px, int py) {
                return from[std::size_t(std::clamp(py, 0, size - 1)) * std::size_t(size) +
                            std::size_t(std::clamp(px, 0, size - 1))];
            };
            to[std::size_t(y) * std::size_t(size) + std::size_t(x)] =
                0.5f * at(x, y) + 0.25f * at(x - stepX, y - stepY) + 0.25f * at(x + stepX, y + stepY);
        }
    }
}

// overlayHdFontPage indexes the page by its width and height alone, so this is what keeps those
// reads inside the buffer.
bool isWholePicture(const DecodedImage& page) {
    return page.width > 0 && page.height > 0 &&
           page.rgba.size() == std::size_t(page.width) * std::size_t(page.height) * 4;
}

} // namespace

std::optional<FontSheetSet> fontSheetSet(const TimImage& fontA, const TimImage& fontB, const TimImage& fontC) {
    const auto size = [](const TimImage& image) {
        return SheetSize{static_cast<int>(timTexelWidth(image)), image.pixels.height};
    };
    // All three sizes must fit one set together; a mix of 1x and 2x sheets matches neither table
    // and gives nothing.
    const std::array<SheetSize, 3> sizes = {{size(fontA), size(fontB), size(fontC)}};
    if (sizes == kRetail1xSizes) {
        return FontSheetSet::Retail1x;
    }
    if (sizes == kNative2xSizes) {
        return FontSheetSet::Native2x;
    }
    return std::nullopt;
}

void FontSheet::blitIntoAtlas(std::span<std::uint8_t> atlas, int size, int scale) const {
    checkAtlas(atlas, size);
    const TimBlock& pixels = image.pixels;
    const std::size_t wordWidth = pixels.width;
    // With 256 colours present, any byte of the sheet is a valid palette index. The x test keeps
    // column0 from going negative, and the palette is tested for presence before it is read.
    if (image.pixelMode != kIndexed8Bit || !image.clut || image.clut->words.size() < kFontSheetPaletteColours ||
        pixels.x < kFontPageVramX || !holdsItsWords(pixels)) {
        failSheet("Font sheet is not an indexed 8-bit TIM");
    }
    if (scale < 1) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Font sheet scale must be at least 1");
    }
    // A 16-bit word holds two 8-bit texels, so widths and x offsets in words are doubled: x = 840
    // at scale 2 starts at column 2 * 8 * 2 = 32. The arithmetic is 64-bit so that a large
    // position or scale is caught by the check below instead of overflowing.
    const std::int64_t texelWidth = 2 * std::int64_t(wordWidth);
    const std::int64_t column0 = 2 * (std::int64_t(pixels.x) - kFontPageVramX) * scale;
    const std::int64_t row0 = std::int64_t(pixels.y) * scale;
    if (column0 + texelWidth * scale > size || (std::int64_t(pixels.y) + pixels.height) * scale > size) {
        failSheet("Font sheet exceeds its native atlas");
    }
    const std::vector<std::uint16_t>& palette = image.clut->words;
    for (int row = 0; row < pixels.height * scale; ++row) {
        // Integer division repeats each source texel scale times in both directions, without any
        // smoothing.
        const std::size_t sourceRow = std::size_t(row / scale);
        for (int column = 0; column < texelWidth * scale; ++column) {
            const std::size_t sourceColumn = std::size_t(column / scale);
            const std::uint16_t word = pixels.words[sourceRow * wordWidth + sourceColumn / 2];
            // The low byte is the left texel of the pair and the high byte the right one.
            const std::uint8_t index = (sourceColumn & 1) != 0 ? std::uint8_t(word >> 8) : std::uint8_t(word);
            writeTexel(atlas, size, int(column0) + column, int(row0) + row, psxColour(palette[index]));
        }
    }
}

void addAccentedGlyphs(std::span<std::uint8_t> atlas, int size, int scale) {
    checkAtlas(atlas, size);
    // The whole page of 128 font units has to fit at this scale.
    if (scale < 1 || scale * kFontUnitSide > size) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Accented glyph scale exceeds the font atlas");
    }
    // Half a font unit per block: 1 texel at scale 2 and 2 at scale 4, which is why
    // buildNativeFontAtlas doubles retail sheets for Portuguese.
    const int block = std::max(1, scale / 2);
    for (const AccentedGlyphDescriptor& letter : accentedGlyphDescriptors) {
        const GlyphMetrics base = retailGlyphMetrics(letter.baseLetter);
        if (base.present == 0) {
            continue;
        }
        // Centres the letter in its cell in whole font units; an odd spare unit goes to the right.
        // A letter 5 wide in a cell of 8 starts at 1 and leaves 2 behind it.
        const int destinationX = letter.cellX + (letter.cellWidth - base.width) / 2;
        const CopiedGlyph copied = copyBaseGlyph(atlas, size, scale, base, destinationX, letter.cellY);
        if (copied.firstInkRow < 0) {
            continue; // a blank letter gets no accent: there is nothing to place it against
        }
        const AccentCell cell{letter.cellX, letter.cellY, letter.cellWidth, scale, block};
        drawAccent(atlas, size, cell, letter.accent, copied);
    }
    drawPadSymbols(atlas, size, scale);
}

void overlayHdFontPage(std::span<std::uint8_t> atlas, int size, const DecodedImage& page) {
    checkAtlas(atlas, size);
    if (!isWholePicture(page)) {
        return;
    }
    const int rows = std::min(page.height, size);
    // The page is laid down texel for texel, with no scaling. A smaller page covers just its own
    // area, and the retail glyphs stay around it.
    const int columns = std::min({page.width, kHdFontPageColumns, size});
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::size_t from = texelOffset(page.width, column, row);
            const int alpha = page.rgba[from + 3];
            Rgba texel{};
            // A texel below the floor stays all zero but is still written, so it erases the retail
            // glyph under the page. The floor also keeps zero out of the division by alpha.
            if (alpha >= kHdFontPageAlphaFloor) {
                for (int channel = 0; channel < 3; ++channel) {
                    // Dividing by alpha undoes the premultiplication: 100 at alpha 128 becomes
                    // 199. A channel above its alpha, such as 200 at 128, would give 398 and is
                    // held at 255.
                    texel[std::size_t(channel)] =
                        static_cast<std::uint8_t>(std::min(page.rgba[from + std::size_t(channel)] * 255 / alpha, 255));
                }
                texel[3] = static_cast<std::uint8_t>(alpha);
            }
            writeTexel(atlas, size, column, row, texel);
        }
    }
}

void refineReplacementFontAtlas(std::span<std::uint8_t> atlas, int size) {
    checkAtlas(atlas, size);
    const std::size_t texels = std::size_t(size) * std::size_t(size);
    // The four passes swap between the two planes, so their number must stay even for the result
    // to end up in coverage, where the last loop reads it.
    Plane coverage(texels);
    Plane work(texels);
    for (std::size_t i = 0; i < texels; ++i) {
        const std::uint8_t* texel = &atlas[i * 4];
        const float luma = 0.299f * texel[0] + 0.587f * texel[1] + 0.114f * texel[2];
        // Brightness 60 and below counts as background and 120 and above as full ink, with a
        // smooth curve between: 90 gives t = 0.5 and coverage 0.5. An opaque dark backdrop
        // therefore vanishes although its alpha is 255.
        const float t = std::clamp((luma - 60.0f) / 60.0f, 0.0f, 1.0f);
        coverage[i] = t * t * (3.0f - 2.0f * t) * float(texel[3]) / 255.0f;
    }
    // Closing fills the pinholes and hairline gaps an upscaled page leaves inside strokes.
    neighbourhood(coverage, work, size, [](float a, float b) { return std::max(a, b); });
    // Erosion takes back the growth of the dilation but leaves filled gaps filled. In the reverse
    // order, strokes thinner than three texels would be lost.
    neighbourhood(work, coverage, size, [](float a, float b) { return std::min(a, b); });
    // Along a hard straight edge the blur leaves 0.25 on the first texel outside and 0.75 on the
    // first inside, which become alpha 63 and 191.
    blur(coverage, work, size, 1, 0);
    blur(work, coverage, size, 0, 1);
    for (std::size_t i = 0; i < texels; ++i) {
        const float v = std::clamp(255.0f * coverage[i], 0.0f, 255.0f);
        const Rgba texel = v < 24.0f ? Rgba{0, 0, 0, 0}
                                     : Rgba{kFontInkRed, kFontInkGreen, kFontInkBlue,
                                            static_cast<std::uint8_t>(std::floor(v))};
        std::copy(texel.begin(), texel.end(), atlas.begin() + std::ptrdiff_t(i * 4));
    }
}

void dumpFontAtlas(int size, std::string_view stage, std::span<const std::uint8_t> atlas) {
    // An empty value is no folder: the stages would otherwise land wherever the program was started from.
    const char* folder = std::getenv("CXVHD_DUMP_FONT");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    // The file is raw bytes without a header, so its name carries the side needed to read it, as
    // in hd_512.rgba.
    const std::filesystem::path file =
        std::filesystem::path(folder) / (std::string(stage) + "_" + std::to_string(size) + ".rgba");
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        return;
    }
    std::fwrite(atlas.data(), 1, atlas.size(), out);
    std::fclose(out);
}

NativeFontAtlas buildNativeFontAtlas(const TimImage& fontA, const TimImage& fontB, const TimImage& fontC,
                                     Language language, const HdFontPageSource& hdFontPage) {
    const std::optional<FontSheetSet> set = fontSheetSet(fontA, fontB, fontC);
    if (!set) {
        throw core::Error(core::ErrorKind::InvalidData, "Font pack is neither the retail 1x nor native 2x atlas");
    }
    const bool portuguese = language == Language::Portuguese;
    const int sheetScale = portuguese && *set == FontSheetSet::Retail1x ? 2 : 1;

    // The HD page is an optional asset: whatever goes wrong finding or decoding it, the font is built without.
    std::optional<DecodedImage> page;
    if (*set == FontSheetSet::Retail1x && hdFontPage) {
        try {
            page = hdFontPage();
        } catch (...) {
            page.reset();
        }
        // This has to happen before the atlas size is chosen: from here on, a page that is present
        // means a 4x atlas and an overlay that can be laid.
        if (page && !isWholePicture(*page)) {
            page.reset();
        }
    }

    NativeFontAtlas atlas;
    atlas.size = page ? 4 * kFontUnitSide
                      : (*set == FontSheetSet::Native2x || sheetScale == 2 ? 2 * kFontUnitSide : kFontUnitSide);
    // Native 2x sheets have no page and are copied at scale 1 into a 256 atlas, since their texels
    // are already half font units.
    const int blitScale = page ? 4 : sheetScale;
    atlas.rgba.assign(std::size_t(atlas.size) * std::size_t(atlas.size) * 4, 0);
    for (const TimImage* sheet : {&fontA, &fontB, &fontC}) {
        FontSheet{*sheet}.blitIntoAtlas(atlas.rgba, atlas.size, blitScale);
    }
    // This can differ from blitScale: native 2x sheets are blitted at 1, yet a font unit is 2
    // atlas texels there.
    const int glyphScale = atlas.size / kFontUnitSide;
    if (page) {
        // The accents go into a copy made for the dump, so the atlas still has none when the page
        // is laid over it.
        std::vector<std::uint8_t> retail = atlas.rgba;
        if (portuguese) {
            addAccentedGlyphs(retail, atlas.size, glyphScale);
        }
        dumpFontAtlas(atlas.size, "retail", retail);
        overlayHdFontPage(atlas.rgba, atlas.size, *page);
    }
    // This runs after the overlay so that the accented letters are copied from the HD letters, and
    // before the refinement so that accents and pad symbols get the same ink and softening as the
    // rest.
    if (portuguese) {
        addAccentedGlyphs(atlas.rgba, atlas.size, glyphScale);
    }
    if (page) {
        dumpFontAtlas(atlas.size, "hd", atlas.rgba);
        refineReplacementFontAtlas(atlas.rgba, atlas.size);
        dumpFontAtlas(atlas.size, "refined", atlas.rgba);
    }
    return atlas;
}

} // namespace cx::game
