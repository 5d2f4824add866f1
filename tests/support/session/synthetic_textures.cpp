/*
 * Builds the texture data of a synthetic level in memory: two banks of painted pages with their
 * CLUTs, and 8-bit TIM images for effects and crates. syntheticTextures works in a fixed order,
 * since later steps copy what earlier ones made, and syntheticTextureMembers packs its result as
 * archive members. The image functions derive each picture's place and first pixel word from a
 * loop index, and effectImage turns them into a TIM. Nothing here is cached, so each call builds
 * its data afresh.
 */
#include "support/session/synthetic_textures.h"

#include "render/textures/animated/animated_texture_rects.h"
#include "support/session/synthetic_models.h"
#include "support/writers/tim_writer.h"

#include <algorithm>
#include <array>
#include <string>

namespace cx::test {
namespace {

constexpr std::uint32_t kEightBitWithClut = 0x09; // pixel mode 1, CLUT present

// An 8-bit image of width x height texels at (x, y) through the 256-colour CLUT at (clutX, clutY) numbered
// from clutFirst, its pixel words numbered from `first`.
ArchiveMember effectImage(std::string name, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                          std::uint16_t height, std::uint16_t clutX, std::uint16_t clutY, std::uint16_t clutFirst,
                          std::uint16_t first) {
    // Block widths count 16-bit words, each holding two 8-bit texels, so 32 texels become 16
    // words. An odd width would lose its last texel.
    return {std::move(name), writeTim(kEightBitWithClut, timBlock(clutX, clutY, 256, 1, clutFirst),
                                      timBlock(x, y, static_cast<std::uint16_t>(width / 2), height, first))};
}

ArchiveMember spfxImage(std::string name, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                        std::uint16_t height, std::uint16_t first) {
    // Every image made here carries the same CLUT words for the same place, so loading one after
    // another leaves the palette unchanged.
    return effectImage(std::move(name), x, y, width, height, 0, 480, kSyntheticEffectClutFirst, first);
}

} // namespace

SyntheticTextures syntheticTextures() {
    SyntheticTextures textures;
    std::array<ClutRowColours, kClutRowCount> rows;
    rows.fill({.checkerA = kHueRed, .checkerB = kHueGreen, .stripe = kHueBlue});
    // The skinned figures' row, the same in both banks: nothing else is drawn in its green.
    rows[kSyntheticActorClutRow] = {.checkerA = kSyntheticActorGreen, .checkerB = kSyntheticActorGreen,
                                    .stripe = kSyntheticActorGreen};
    // Written before the wall row changes below: both CLUT blocks come from this one array, and
    // this one must keep the common colours in that row.
    textures.vlf.clutBlock = writeClutBlock(rows);
    rows[kSyntheticWallClutRow] = {.checkerA = kHueYellow, .checkerB = kHueCyan, .stripe = kHueMagenta};
    textures.bank1Clut = writeClutBlock(rows);

    // These pages must exist before the bank 0 loop, which reads them back through vlfStoredPage.
    for (const std::uint32_t page : kSyntheticVlfPages) {
        textures.vlf.pages[page] = paintTexturePage({.page = static_cast<std::uint8_t>(page)});
    }
    for (std::uint32_t page = 0; page < kTexturePageCount; ++page) {
        const bool stored = std::find(std::begin(kSyntheticVlfPages), std::end(kSyntheticVlfPages), page) !=
                            std::end(kSyntheticVlfPages);
        textures.bank0[page] = stored ? vlfStoredPage(textures.vlf, page)
                                      : paintTexturePage({.page = static_cast<std::uint8_t>(page)});
    }
    std::vector<std::uint8_t>& strip = textures.bank0[kSyntheticLightStripPage];
    for (std::uint32_t phase = 0; phase < game::kAnimatedRectPhaseCount; ++phase) {
        for (std::uint32_t m = 0; m < 2; ++m) {
            const game::VramRectMove& move = game::kAnimatedRectPhases[phase][m];
            const std::uint16_t texel = syntheticLightStripTexel(m, phase);
            for (int row = 0; row < move.height; ++row) {
                for (int column = 0; column < move.width; ++column) {
                    // A page is 256 rows of 64 words, two bytes each, and the remainders turn VRAM
                    // coordinates into page ones. A source at (650, 3) would start at word 3 * 64
                    // + 10 = 202, byte 404. A frame crossing the page's right edge would run on
                    // into the next row.
                    const std::size_t at =
                        (std::size_t(move.sourceY % 256 + row) * 64 + std::size_t(move.sourceX % 64 + column)) * 2;
                    // Low byte first: move 1 of phase 2 is 0x5A12, stored as 0x12, 0x5A.
                    strip[at] = static_cast<std::uint8_t>(texel);
                    strip[at + 1] = static_cast<std::uint8_t>(texel >> 8);
                }
            }
        }
    }
    // Copied only after the strip is painted, so that both banks carry it; the wall page is
    // replaced afterwards, or the copy would overwrite it.
    textures.bank1 = textures.bank0;
    textures.bank1[kSyntheticWallPage] =
        paintTexturePage({.page = kSyntheticWallPage, .bank = 1, .stripeShift = kTexturePageStripeWidth});
    return textures;
}

std::vector<ArchiveMember> syntheticTextureMembers() {
    const SyntheticTextures textures = syntheticTextures();
    return {{"VLF.RFF", writeVlfTextureMap(textures.vlf)},
            {"VRAM.HOG", writeTextureBank(textures.bank0)},
            {"VRAM1.HOG", writeTextureBank(textures.bank1, {{"ZCLUT.BIN", textures.bank1Clut}})}};
}

std::vector<ArchiveMember> syntheticCombatEffectImages() {
    std::vector<ArchiveMember> images{spfxImage("BLOT.TIM", 640, 160, 32, 32, 0x3000),
                                      spfxImage("BBHOLE.TIM", 656, 160, 32, 32, 0x3100)};
    const char* holes[] = {"BHOLE.TIM", "CBHOLE.TIM", "DBHOLE.TIM", "WBHOLE3.TIM", "GBHOLE2.TIM"};
    // A 16-texel image is 8 words wide, hence the step of 8. Index 4 wraps to the second row, at
    // (672, 176), with its words numbered from 0x3604.
    for (std::uint16_t i = 0; i < 5; ++i) {
        images.push_back(spfxImage(holes[i], static_cast<std::uint16_t>(672 + 8 * (i % 4)),
                                   static_cast<std::uint16_t>(160 + 16 * (i / 4)), 16, 16,
                                   static_cast<std::uint16_t>(0x3200 + 0x0101 * i)));
    }
    return images;
}

std::vector<ArchiveMember> syntheticEnvironmentImages() {
    std::vector<ArchiveMember> images;
    // Four images of 16 words fill the 64-word width of a page. Index 5 lands at (656, 64),
    // numbered from 0x4505; the number ranges of neighbours overlap, but words at the same
    // position still differ.
    for (std::uint16_t i = 0; i < 8; ++i) {
        images.push_back(spfxImage("STEAM00" + std::to_string(i) + ".TIM", static_cast<std::uint16_t>(640 + 16 * (i % 4)),
                                   static_cast<std::uint16_t>(64 * (i / 4)), 32, 64,
                                   static_cast<std::uint16_t>(0x4000 + 0x0101 * i)));
    }
    images.push_back(spfxImage("SNOPRTR.TIM", 640, 128, 32, 32, 0x4800));
    images.push_back(spfxImage("SNOPRTL.TIM", 656, 128, 32, 32, 0x4900));
    return images;
}

std::vector<ArchiveMember> syntheticCrateImages() {
    const char* names[] = {"WEPTRIM.TIM", "WEPINNER.TIM", "WEPTOP.TIM",   "TNTINNER.TIM", "TNTSIDE.TIM",
                           "TNTTOPA.TIM", "TNTTOPB.TIM",  "TNTTRIMA.TIM", "TNTTRIMB.TIM"};
    std::vector<ArchiveMember> images;
    // Index 4 starts page 13 at x = 832, and index 8 returns to x = 768 one row down, at y = 208.
    for (std::uint16_t i = 0; i < 9; ++i) {
        // Four faces to a row of each page: pages 12 and 13 side by side, then page 12's next row.
        images.push_back(effectImage(names[i], static_cast<std::uint16_t>(768 + 16 * (i % 8)),
                                     static_cast<std::uint16_t>(192 + 16 * (i / 8)), 32, 16, 768, 483,
                                     kSyntheticCrateClutFirst, static_cast<std::uint16_t>(0x5000 + 0x0101 * i)));
    }
    return images;
}

std::vector<ArchiveMember> syntheticSpfxMembers() {
    std::vector<ArchiveMember> members = syntheticEffectFrames();
    for (std::vector<ArchiveMember> images : {syntheticCombatEffectImages(), syntheticEnvironmentImages()}) {
        members.insert(members.end(), images.begin(), images.end());
    }
    return members;
}

} // namespace cx::test
