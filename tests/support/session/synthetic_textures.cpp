#include "support/session/synthetic_textures.h"

#include <algorithm>
#include <array>

namespace cx::test {

SyntheticTextures syntheticTextures() {
    SyntheticTextures textures;
    std::array<ClutRowColours, kClutRowCount> rows;
    rows.fill({.checkerA = kHueRed, .checkerB = kHueGreen, .stripe = kHueBlue});
    textures.vlf.clutBlock = writeClutBlock(rows);
    rows[kSyntheticWallClutRow] = {.checkerA = kHueYellow, .checkerB = kHueCyan, .stripe = kHueMagenta};
    textures.bank1Clut = writeClutBlock(rows);

    for (const std::uint32_t page : kSyntheticVlfPages) {
        textures.vlf.pages[page] = paintTexturePage({.page = static_cast<std::uint8_t>(page)});
    }
    for (std::uint32_t page = 0; page < kTexturePageCount; ++page) {
        const bool stored = std::find(std::begin(kSyntheticVlfPages), std::end(kSyntheticVlfPages), page) !=
                            std::end(kSyntheticVlfPages);
        textures.bank0[page] = stored ? vlfStoredPage(textures.vlf, page)
                                      : paintTexturePage({.page = static_cast<std::uint8_t>(page)});
    }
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

} // namespace cx::test
