#pragma once

#include "support/writers/archive_writers.h"
#include "support/writers/texture_bank_writer.h"

#include <cstdint>
#include <vector>

namespace cx::test {

// The texture files of a synthetic level, written by texture_bank_writer.h: what its rooms draw with
// (synthetic_models.h) and what a mission's texture residency reads.
//
// - Pages: every page p of bank b is painted with the tag (p, b) and the painter's indices, except where a
// copy
//   is shared: a page stored in VLF.RFF is the same in VLF.RFF and both banks (tag (p, 0), the mask in the
//   first four bytes of the first stored page), and a page other than kSyntheticWallPage is the same in both
//   banks (tag (p, 0)). Bank 1's kSyntheticWallPage carries the tag (13, 1) and stripes shifted by 4 texels,
//   so that it differs from bank 0's where the walls sample it.
// - VLF.RFF stores kSyntheticVlfPages: page 3, which the retail layout places six pages up, and the floor
// page.
// - CLUT rows: in bank 0 (VLF.RFF's block) every row gives the checker red and green and the stripe blue,
//   but for kSyntheticActorClutRow (synthetic_models.h), whose every painted index is the skinned figures'
//   kSyntheticActorGreen; bank 1's ZCLUT.BIN is the same but for kSyntheticWallClutRow, whose checker is
//   yellow and cyan and whose stripe is magenta.
// - Members: VLF.RFF; VRAM.HOG with TP00.BIN..TP31.BIN; VRAM1.HOG with TP00.BIN..TP31.BIN and ZCLUT.BIN.
inline constexpr std::uint32_t kSyntheticFloorPage = 12; // checker, stored in VLF.RFF
inline constexpr std::uint32_t kSyntheticWallPage = 13;  // stripes, one copy per bank
inline constexpr std::uint32_t kSyntheticVlfPages[] = {3, kSyntheticFloorPage};
inline constexpr std::uint8_t kSyntheticFloorClutRow = 0; // the same in both banks
inline constexpr std::uint8_t kSyntheticWallClutRow = 1;  // one row per bank

// Page 10 of both banks carries the light fixtures' animated strip: at the source of each copy of the
// animation's phase table (render/textures/animated/animated_texture_rects.h), a 16 x 32 frame whose every
// texel is syntheticLightStripTexel(move, phase), move 0 or 1 of the phase's pair.
inline constexpr std::uint32_t kSyntheticLightStripPage = 10;
constexpr std::uint16_t syntheticLightStripTexel(std::uint32_t move, std::uint32_t phase) {
    return static_cast<std::uint16_t>(0x5A00u | move << 4 | phase);
}

struct SyntheticTextures {
    VlfTextureMap vlf;
    TexturePages bank0;
    TexturePages bank1;
    std::vector<std::uint8_t> bank1Clut; // ZCLUT.BIN
};

SyntheticTextures syntheticTextures();
// "VLF.RFF", "VRAM.HOG" and "VRAM1.HOG" of the textures, in that order.
std::vector<ArchiveMember> syntheticTextureMembers();

// The effect images of the common archives besides the CFIRE frames (synthetic_models.h): 8-bit TIMs whose
// pixels differ from image to image, each wholly inside one texture page.
// - COMMON/SPFX.HOG's combat images, with the CFIRE frames' CLUT at (0, 480): BLOT and BBHOLE (32 x 32 texels)
//   at (640, 160) and (656, 160); BHOLE, CBHOLE, DBHOLE, WBHOLE3 and GBHOLE2 (16 x 16) from (672, 160), four
//   to a row of 16.
// - its environment images, with the same CLUT: STEAM000-007 (32 x 64) from (640, 0), four to a row;
//   SNOPRTR and SNOPRTL (32 x 32) at (640, 128) and (656, 128). With the BRETH frames they make the
//   environment set.
// - COMMON/INTRFACE.HOG's nine crate faces (32 x 16) sharing a CLUT of their own at (768, 483) (words numbered
//   from kSyntheticCrateClutFirst), in rows 192..223 of pages 12 and 13: the synthetic rooms sample neither.
inline constexpr std::uint16_t kSyntheticCrateClutFirst = 0x1200;
std::vector<ArchiveMember> syntheticCombatEffectImages();
std::vector<ArchiveMember> syntheticEnvironmentImages();
std::vector<ArchiveMember> syntheticCrateImages();
// The members of COMMON/SPFX.HOG: syntheticEffectFrames, then the combat and the environment images.
std::vector<ArchiveMember> syntheticSpfxMembers();

} // namespace cx::test
