#pragma once

#include "support/writers/archive_writers.h"
#include "support/writers/tim_writer.h"

#include <cstdint>
#include <vector>

namespace cx::test {

// The HUD pictures of COMMON/INTRFACE.HOG as the synthetic and retail-shaped levels carry them, laid out as
// the HUD atlas demands: 8-bit TIMs sharing one 256-colour CLUT at (768, 483) (the briefing sheets' inks,
// briefing_sheet_writer.h, then a ramp), each wholly inside the HUD area (x 768..1023, rows 0..191) but the
// infrared set, which lies in the infrared area.
// - FONTA (832, 0) and FONTB (848, 0), 16 words x 64 rows, FONTC (864, 0), 21 x 123, side by side as the
//   retail 1x font page lays them out, and SYMBOL (832, 128), 32 x 32, inked as the briefing sheets: all four
//   in texture page 13, since the briefing page draws every glyph with FONTA's page.
// - SCOPED, SCP0..SCP315, DANGER, TARGET, ARMOR and every weapon texture (the HUD's names of the weapon
//   table, without the chopper gun pickup, which the program carries): 8 words x 8 rows each, in that order
//   in 8 x 8 cells from (768, 0), eight cells to a row, their texels numbered so that no two pictures are
//   alike.
// - INFRA, INFRA_R, INFRAA, INFRAB and INFRAC: 8 words x 8 rows at (512 + 8i, 384).
inline constexpr std::uint16_t kSyntheticHudClutX = 768;
inline constexpr std::uint16_t kSyntheticHudClutY = 483;
std::vector<ArchiveMember> syntheticHudImages();
// The CLUT block the pictures share.
TimBlockSpec syntheticHudPalette();

} // namespace cx::test
