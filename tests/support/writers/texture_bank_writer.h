#pragma once

#include "support/writers/archive_writers.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cx::test {

// Writers of a mission's texture files: the level's texture map VLF.RFF, the pages TP00.BIN to TP31.BIN of a
// texture bank (VRAM.HOG is bank 0, VRAM1.HOG bank 1), the CLUT block (VLF.RFF's tail, and ZCLUT.BIN of bank
// 1), and a painter of 8-bit texture pages that say in their own texels which page of which bank they are.

// A texture page is 64 x 256 VRAM words, rows of 128 bytes top to bottom. Read as an 8-bit page it is 128 x
// 256 texels, each a CLUT index, two to a little-endian word with the low byte on the left, so texel (u, v)
// is byte v * 128 + u.
inline constexpr std::size_t kTexturePageBytes = 32768;
inline constexpr std::size_t kTexturePageWidth = 128; // 8-bit texels in a row
inline constexpr std::size_t kTexturePageHeight = 256;
inline constexpr std::uint32_t kTexturePageCount = 32; // logical pages 0..31 of a bank
// A CLUT block holds 32 rows of 256 16-bit entries; row r is the mission CLUT row at VRAM x 768, y 480 + r.
inline constexpr std::size_t kClutRowEntries = 256;
inline constexpr std::size_t kClutRowCount = 32;
inline constexpr std::size_t kClutBlockBytes = kClutRowCount * kClutRowEntries * 2;

// Pages by logical page number (0..31), each kTexturePageBytes long where a writer says it must be.
using TexturePages = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// "TP00.BIN" to "TP31.BIN"; throws std::invalid_argument for a page above 31.
std::string texturePageName(std::uint32_t page);

// VLF.RFF: a u32 page mask (bit i: logical page i is stored), the stored pages in ascending page order, then
// the CLUT block. The mask has no bytes of its own: its four bytes are the first four bytes (the first two
// VRAM words) of the first stored page. The writer takes the mask from the set of pages and writes it over
// those bytes of the lowest page, so whatever was painted there is lost; vlfStoredPage gives a page as the
// file holds it, which is what a bank copy of that page must be to equal the VLF copy. With no page the file
// is the CLUT block alone, and the mask 0 takes the place of its first two entries.
struct VlfTextureMap {
    TexturePages pages;                  // each kTexturePageBytes
    std::vector<std::uint8_t> clutBlock; // kClutBlockBytes
};

// The mask the file stores: a bit for every page of the map.
std::uint32_t vlfPageMask(const VlfTextureMap& map);
// Page `page` as the file stores it; throws std::out_of_range when the map has no such page.
std::vector<std::uint8_t> vlfStoredPage(const VlfTextureMap& map, std::uint32_t page);
// Throws std::invalid_argument for a page above 31, a page not kTexturePageBytes long or a CLUT block not
// kClutBlockBytes long.
std::vector<std::uint8_t> writeVlfTextureMap(const VlfTextureMap& map);

// A texture bank HOG: TPnn.BIN of every page in ascending page order, as given (sizes unchecked, so that a
// test can store a bad page), then the `extra` members (bank 1's ZCLUT.BIN). Its length is a whole number of
// 2048-byte sectors (zero bytes after the names), so that its last member keeps its size in a package, which
// takes the bank from the whole sectors of its level archive member.
std::vector<std::uint8_t> writeTextureBank(const TexturePages& pages,
                                           const std::vector<ArchiveMember>& extra = {});

// The CLUT indices that painted pages use, and what a CLUT row gives them.
inline constexpr std::uint8_t kCheckerIndexA = 1;
inline constexpr std::uint8_t kCheckerIndexB = 2;
inline constexpr std::uint8_t kStripeIndex = 3;
// Every other entry of a written CLUT row, index 0 and the tag's texels among them: a mid grey, opaque (not
// the transparent 0x0000), so that a texel read through the wrong index shows as grey.
inline constexpr std::uint16_t kClutNeutral = 0x4210;

// 15-bit colours (red in bits 0-4, green 5-9, blue 10-14) of the painted indices in one CLUT row.
struct ClutRowColours {
    std::uint16_t checkerA = kClutNeutral;
    std::uint16_t checkerB = kClutNeutral;
    std::uint16_t stripe = kClutNeutral;
};

// Saturated hues for CLUT rows.
inline constexpr std::uint16_t kHueRed = 0x001F;
inline constexpr std::uint16_t kHueGreen = 0x03E0;
inline constexpr std::uint16_t kHueBlue = 0x7C00;
inline constexpr std::uint16_t kHueYellow = 0x03FF;
inline constexpr std::uint16_t kHueCyan = 0x7FE0;
inline constexpr std::uint16_t kHueMagenta = 0x7C1F;

// A CLUT block whose row r gives kCheckerIndexA, kCheckerIndexB and kStripeIndex the colours of rows[r] (rows
// past the span's end keep neutral colours) and every other entry kClutNeutral. Throws std::invalid_argument
// for more than 32 rows.
std::vector<std::uint8_t> writeClutBlock(std::span<const ClutRowColours> rows);

// An 8-bit page as the painter lays it out:
// - rows 0..127: a checker of 8 x 8 texel squares, checkerA where (u / 8 + v / 8) is even, else checkerB;
// - rows 128..255: vertical stripes 4 texels wide, `stripe` where (u + stripeShift) / 4 is even, else index
// 0;
// - the tag, texels 4..7 of row 0: kTexturePageTagMark, the page, the bank, kTexturePageTagEnd. It lies past
//   the four bytes that VLF.RFF's mask takes in its first stored page, so every stored copy keeps it.
// Polygons that sample rows 8..127 see only the checker, rows 128..255 only the stripes.
struct TexturePagePaint {
    std::uint8_t page = 0; // the logical page the tag names
    std::uint8_t bank = 0; // the bank the tag names
    std::uint8_t checkerA = kCheckerIndexA;
    std::uint8_t checkerB = kCheckerIndexB;
    std::uint8_t stripe = kStripeIndex;
    std::uint8_t stripeShift = 0; // texels; 4 swaps the stripes and the gaps
};
inline constexpr std::size_t kTexturePageTagOffset = 4;
inline constexpr std::uint8_t kTexturePageTagMark = 0xA5;
inline constexpr std::uint8_t kTexturePageTagEnd = 0x5A;
inline constexpr std::size_t kTexturePageCheckerRows = 128;
inline constexpr std::size_t kTexturePageCheckerSquare = 8;
inline constexpr std::size_t kTexturePageStripeWidth = 4;

std::vector<std::uint8_t> paintTexturePage(const TexturePagePaint& paint);

// What a painted page's tag names.
struct TexturePageTag {
    std::uint8_t page = 0;
    std::uint8_t bank = 0;

    bool operator==(const TexturePageTag&) const = default;
};
// The tag of a page, or empty when its texels carry none (not a painted page, or too short).
std::optional<TexturePageTag> readTexturePageTag(std::span<const std::uint8_t> page);

} // namespace cx::test
