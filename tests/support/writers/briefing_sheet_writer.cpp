/*
 * Makes synthetic 8-bit sheets for the briefing page, from texel pattern to archive member.
 * briefingSheetSpecs stacks four pixel blocks down one texture page and gives each a copy of the
 * same CLUT; briefingSheetMembers then encodes each spec through writeBriefingSheet. The pattern
 * uses only palette indices 0 to 3, which are the entries that briefingSheetClut describes.
 */
#include "support/writers/briefing_sheet_writer.h"

namespace cx::test {
namespace {

constexpr std::uint16_t kSheetWords = 64;
constexpr std::uint16_t kFontRows = 64;
constexpr std::uint16_t kSymbolRows = 32;

// Five bits per channel with red lowest. Nothing is masked, so a channel above 31 would spill into
// the next one; bit 15 stays clear for values in range.
constexpr std::uint16_t psxColour(int r, int g, int b) {
    return static_cast<std::uint16_t>(r | (g << 5) | (b << 10));
}

// The palette index of texel (u, v): 0 (transparent) on each cell's bottom row, else 1..3 by cell.
std::uint8_t texelIndex(int u, int v) {
    if (v % 8 == 7) {
        return 0;
    }
    // Adding the cell's column and row gives side-by-side and stacked cells different inks: cells
    // (0, 0), (1, 0) and (1, 1) get 1, 2 and 3.
    return static_cast<std::uint8_t>(1 + (u / 8 + v / 8) % 3);
}

TimBlockSpec sheetPixels(std::uint16_t y, std::uint16_t rows) {
    return briefingSheetPixels(kBriefingSheetX, y, kSheetWords, rows);
}

} // namespace

TimBlockSpec briefingSheetPixels(std::uint16_t x, std::uint16_t y, std::uint16_t words, std::uint16_t rows) {
    TimBlockSpec pixels = timBlock(x, y, words, rows);
    for (int v = 0; v < rows; ++v) {
        for (int word = 0; word < words; ++word) {
            // A 16-bit word holds two texels, the left one in the low byte, so word 3 covers u 6
            // and 7. Texels count from the block's own corner, which keeps the pattern independent
            // of x and y.
            const int u = 2 * word;
            pixels.words[static_cast<std::size_t>(v * words + word)] =
                static_cast<std::uint16_t>(texelIndex(u, v) | (texelIndex(u + 1, v) << 8));
        }
    }
    return pixels;
}

TimBlockSpec briefingSheetClut(std::uint16_t x, std::uint16_t y) {
    TimBlockSpec clut = timBlock(x, y, 256, 1);
    for (std::uint16_t& word : clut.words) {
        word = 0;
    }
    // Half brightness: the page tints its glyphs with colours up to 255, which double the texels.
    clut.words[1] = psxColour(16, 16, 16);
    clut.words[2] = psxColour(12, 14, 18);
    clut.words[3] = psxColour(18, 16, 10);
    return clut;
}

std::vector<BriefingSheetSpec> briefingSheetSpecs() {
    const TimBlockSpec clut = briefingSheetClut(256, 470);
    // The sheets start at rows 0, 64, 128 and 192, and the last ends at 224, within the page's 256
    // rows.
    return {
        {"FONTA.TIM", 0x09, clut, sheetPixels(kBriefingSheetY, kFontRows)},
        {"FONTB.TIM", 0x09, clut, sheetPixels(kBriefingSheetY + kFontRows, kFontRows)},
        {"FONTC.TIM", 0x09, clut, sheetPixels(kBriefingSheetY + 2 * kFontRows, kFontRows)},
        {"SYMBOL.TIM", 0x09, clut, sheetPixels(kBriefingSheetY + 3 * kFontRows, kSymbolRows)},
    };
}

std::vector<std::uint8_t> writeBriefingSheet(const BriefingSheetSpec& sheet) {
    return writeTim(sheet.flags, sheet.clut, sheet.pixels);
}

std::vector<ArchiveMember> briefingSheetMembers(const std::vector<BriefingSheetSpec>& sheets) {
    std::vector<ArchiveMember> members;
    for (const BriefingSheetSpec& sheet : sheets) {
        members.push_back({sheet.name, writeBriefingSheet(sheet)});
    }
    return members;
}

} // namespace cx::test
