/*
 * Builds the HUD pictures in memory as named TIM archive members that each carry the same palette.
 * The font and symbol sheets take their pixels from the briefing sheet writer, while the small
 * pictures are generated from a running number. That number sets both a picture's texels and, for
 * the pictures in the cell grid, its place, so the order of the name tables is part of the layout.
 */
#include "support/session/synthetic_hud.h"

#include "support/writers/briefing_sheet_writer.h"
#include "support/writers/tim_writer.h"

#include <string>
#include <string_view>

namespace cx::test {
namespace {

// The TIM flag word: pixel mode 1 (8-bit indices) in the low bits, plus bit 3, which announces a
// CLUT block.
constexpr std::uint32_t kHudTim8BitWithClut = 0x09;
// Widths count 16-bit VRAM words of two 8-bit texels each, so a cell is 16 texels wide and 8 high.
constexpr std::uint16_t kHudCellWords = 8;
constexpr std::uint16_t kHudCellRows = 8;
constexpr std::uint16_t kHudCellColumns = 8;

// The HUD's names of the weapon table, in weapon order.
constexpr std::string_view kWeaponTextureNames[] = {
    "PISTOL1A.TIM", "PISTOL1B.TIM", "PISTOL2A.TIM", "PISTOL2B.TIM", "PISTOL3A.TIM", "PISTOL3B.TIM",
    "PISTOL4A.TIM", "PISTOL4B.TIM", "PISTOL5A.TIM", "PISTOL5B.TIM", "SHOT1A.TIM",   "SHOT1B.TIM",
    "SHOT1C.TIM",   "SHOT2A.TIM",   "SHOT2B.TIM",   "SHOT2C.TIM",   "AS1A.TIM",     "AS1B.TIM",
    "AS1C.TIM",     "AS2A.TIM",     "AS2B.TIM",     "AS2C.TIM",     "AS3A.TIM",     "AS3B.TIM",
    "AS3C.TIM",     "AS4A.TIM",     "AS4B.TIM",     "SNIPER1A.TIM", "SNIPER1B.TIM", "SNIPER1C.TIM",
    "SUPER1A.TIM",  "SUPER1B.TIM",  "SUPER1C.TIM",  "TASERA.TIM",   "TASERB.TIM",   "FLAKA.TIM",
    "FLAKB.TIM",    "GRENLANA.TIM", "GRENLANB.TIM", "GRENLANC.TIM", "G3A.TIM",      "G3B.TIM",
    "SNIFFER.TIM",  "GRENADEA.TIM", "GRENADEB.TIM", "GASGRENA.TIM", "GASGRENB.TIM", "FLASHLTA.TIM",
    "FLASHLTB.TIM", "KEYCARDA.TIM", "KEYCARDB.TIM", "DEVICE.TIM",   "ANTIDOTA.TIM", "ANTIDOTB.TIM",
};
// These twelve take cells 0 to 11, so the first weapon texture lands in cell 12, at (800, 8).
// Adding a name here moves every weapon picture.
constexpr std::string_view kPictureNames[] = {"SCOPED.TIM", "SCP0.TIM",   "SCP45.TIM",  "SCP90.TIM",
                                              "SCP135.TIM", "SCP180.TIM", "SCP225.TIM", "SCP270.TIM",
                                              "SCP315.TIM", "DANGER.TIM", "TARGET.TIM", "ARMOR.TIM"};
constexpr std::string_view kInfraredNames[] = {"INFRA.TIM", "INFRA_R.TIM", "INFRAA.TIM", "INFRAB.TIM",
                                               "INFRAC.TIM"};

} // namespace

TimBlockSpec syntheticHudPalette() {
    TimBlockSpec clut = briefingSheetClut(kSyntheticHudClutX, kSyntheticHudClutY);
    // Entries 0 to 3 keep the sheet's inks. The ramp raises red and lowers green every eight
    // entries while blue cycles through 32: entry 4 is red 0, green 31, blue 4. Red and green are
    // never both zero, so no ramp entry is 0x0000, which the PlayStation draws as transparent.
    for (std::size_t entry = 4; entry < clut.words.size(); ++entry) {
        const auto level = static_cast<std::uint16_t>(entry / 8);
        clut.words[entry] = static_cast<std::uint16_t>(level | (31 - level) << 5 | (entry % 32) << 10);
    }
    return clut;
}

namespace {

// A cell-sized picture whose texel indices (4..255) depend on its number, so no two are alike.
TimBlockSpec cellPicture(std::uint16_t x, std::uint16_t y, std::uint32_t number) {
    TimBlockSpec pixels = timBlock(x, y, kHudCellWords, kHudCellRows);
    for (std::size_t i = 0; i < pixels.words.size(); ++i) {
        // Picture 1 starts with texels 17 and 18. Since 13 and 252 share no factor, the starting
        // index repeats only after 252 pictures.
        const auto low = static_cast<std::uint16_t>(4 + (number * 13 + i * 2) % 252);
        const auto high = static_cast<std::uint16_t>(4 + (number * 13 + i * 2 + 1) % 252);
        pixels.words[i] = static_cast<std::uint16_t>(low | high << 8);
    }
    return pixels;
}

} // namespace

std::vector<ArchiveMember> syntheticHudImages() {
    const TimBlockSpec clut = syntheticHudPalette();
    std::vector<ArchiveMember> members;
    const auto add = [&](std::string_view name, const TimBlockSpec& pixels) {
        members.push_back({std::string(name), writeTim(kHudTim8BitWithClut, clut, pixels)});
    };
    add("FONTA.TIM", briefingSheetPixels(832, 0, 16, 64));
    add("FONTB.TIM", briefingSheetPixels(848, 0, 16, 64));
    add("FONTC.TIM", briefingSheetPixels(864, 0, 21, 123));
    add("SYMBOL.TIM", briefingSheetPixels(832, 128, 32, 32));
    std::uint32_t cell = 0;
    const auto addCell = [&](std::string_view name) {
        // Cell 13 is column 5 of row 1, at (808, 8). Eight columns end at x 831, just short of
        // FONTA at 832.
        const auto x = static_cast<std::uint16_t>(768 + (cell % kHudCellColumns) * kHudCellWords);
        const auto y = static_cast<std::uint16_t>((cell / kHudCellColumns) * kHudCellRows);
        add(name, cellPicture(x, y, cell));
        ++cell;
    };
    for (const std::string_view name : kPictureNames) {
        addCell(name);
    }
    for (const std::string_view name : kWeaponTextureNames) {
        addCell(name);
    }
    // The numbers continue after the last grid cell, so these texels differ from the grid's, but
    // the places come from i alone.
    for (std::uint16_t i = 0; i < std::size(kInfraredNames); ++i) {
        add(kInfraredNames[i], cellPicture(static_cast<std::uint16_t>(512 + 8 * i), 384, cell + i));
    }
    return members;
}

} // namespace cx::test
