#pragma once

#include "support/writers/archive_writers.h"
#include "support/writers/tim_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cx::test {

// One sheet of the briefing page as a TIM: its name, flags (0x09: 8-bit with a CLUT), CLUT and pixels.
struct BriefingSheetSpec {
    std::string name;
    std::uint32_t flags = 0x09;
    std::optional<TimBlockSpec> clut;
    TimBlockSpec pixels;
};

// The texture page the sheets share: VRAM x 896..959, y 0..255, clear of the title images and the synthetic
// interface and menu images.
inline constexpr std::uint16_t kBriefingSheetX = 896;
inline constexpr std::uint16_t kBriefingSheetY = 0;

// FONTA, FONTB and FONTC (64 x 64 words, 128 x 64 texels each) and SYMBOL (64 x 32 words), one under the
// other from the page's top-left corner, with one 256-colour CLUT at (256, 470). Every 8 x 8 cell is inked
// but for its bottom row, in one of three colours by cell, so that each glyph shows as a small block.
std::vector<BriefingSheetSpec> briefingSheetSpecs();

// A sheet's pixels of `words` x `rows` at (x, y), inked as above, and the sheets' 256-colour CLUT at (x, y):
// 0 clear, 1..3 the inks at half brightness, the rest 0.
TimBlockSpec briefingSheetPixels(std::uint16_t x, std::uint16_t y, std::uint16_t words, std::uint16_t rows);
TimBlockSpec briefingSheetClut(std::uint16_t x, std::uint16_t y);

std::vector<std::uint8_t> writeBriefingSheet(const BriefingSheetSpec& sheet);

// The sheets as archive members, for COMMON/INTRFACE.HOG.
std::vector<ArchiveMember>
briefingSheetMembers(const std::vector<BriefingSheetSpec>& sheets = briefingSheetSpecs());

} // namespace cx::test
