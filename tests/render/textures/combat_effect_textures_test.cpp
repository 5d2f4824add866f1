/*
 * Checks that the combat effect images are read from an archive, laid into VRAM with the flash and
 * the palettes, and refused as a whole when one member is missing or has the wrong shape. The
 * upload tests build the expected VRAM in a plain word array through withCombatSet and compare it
 * with the fixture's picture, so a stray write fails just as a missing one does. A picture
 * therefore has to be taken before the step it judges. The sprite and flash tests at the end need
 * no VRAM: they check packed drawing values and single texels.
 */
#include "effect_archives.h"
#include "platform/hal/gl/vram/vram_texels.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "support/expect_error.h"
#include "texture_vram_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using core::ErrorKind;
using test::effectTim;
using test::EffectTimShape;
using test::throwsError;
using test::withMember;
using CombatEffectTexturesTest = test::TextureVramTest;

// What VRAM holds after the set is uploaded over `image`: the flash, its palette, then each image at its place
// with the shared palette on row 253.
std::vector<std::uint16_t> withCombatSet(std::vector<std::uint16_t> image,
                                         const std::array<TimImage, kCombatImageCount>& images) {
    // The flash comes from combatFlashImage and not from the archive, so it is wrapped in a
    // TimBlock to go through the same layTimBlock as the images.
    TimBlock flash{std::uint16_t(kCombatFlashX), std::uint16_t(kCombatFlashY), std::uint16_t(kCombatFlashWidthWords),
                   std::uint16_t(kCombatFlashHeight),
                   std::vector<std::uint16_t>(combatFlashImage().begin(), combatFlashImage().end())};
    test::layTimBlock(image, flash, kCombatFlashX, kCombatFlashY);
    const TimBlock palette{0, 0, 16, 1, {combatFlashPalette().begin(), combatFlashPalette().end()}};
    // The flash has 16 colours of its own, one per 4-bit index, on a row apart from the 256-colour
    // palette of the images.
    test::layTimBlock(image, palette, 0, kCombatFlashClutY);
    for (std::size_t i = 0; i < kCombatImageCount; ++i) {
        test::layTimBlock(image, images[i].pixels, kCombatImagePlaces[i].x, kCombatImagePlaces[i].y);
        // Each image lays its palette on the same words, so the last one stays. The order does not
        // matter only because the reader refuses a set whose palettes differ.
        test::layTimBlock(image, *images[i].clut, 0, kCombatClutY);
    }
    return image;
}

TEST_F(CombatEffectTexturesTest, TheImagesTheFlashAndThePalettesLandAtTheirPlacesAndReachTheGpu) {
    const HogArchive archive = test::syntheticEffectArchive();
    const std::array<TimImage, kCombatImageCount> images = readCombatEffectImages(archive);
    // One index picks the name, the place and the image, so kCombatTimNames, kCombatImagePlaces
    // and the array returned by the reader have to keep the same order.
    for (std::size_t i = 0; i < kCombatImageCount; ++i) {
        EXPECT_EQ(images[i], parseTimImage(archive.find(kCombatTimNames[i]))) << kCombatTimNames[i];
    }
    const VramPicture before = picture();
    // The constructor uploads by itself: nothing else is called before VRAM and the sampled
    // texture are compared.
    const CombatEffectTextures set(archive);
    EXPECT_TRUE(picture().image == withCombatSet(before.image, images)) << "nothing else is written";
    EXPECT_TRUE(picture().alias == before.alias);
    EXPECT_FALSE(GR_VRAM().dirtyRows.dirty) << "flushed";
    EXPECT_TRUE(test::vramTexelsOf(GR_SampledVRAMTexture()) == test::imageTexels());

    // After a restore the guest may have drawn over the page; uploading again brings the set back.
    GR_ClearVRAM(256, 192, 128, 64);
    // Rows 252 and 253 are cleared over words 0 to 255, so the shared palette on row 253 is lost
    // along with the pixels.
    GR_ClearVRAM(0, 252, 256, 2);
    // Taken after the clears, so the expected picture keeps what they left around the set and only
    // the set's own rectangles may come back.
    const VramPicture drawnOver = picture();
    // Proves that the clears did damage the set. Without this the comparison after uploadToVram
    // could pass with nothing uploaded.
    ASSERT_FALSE(drawnOver.image == withCombatSet(drawnOver.image, images));
    set.uploadToVram();
    EXPECT_TRUE(picture().image == withCombatSet(drawnOver.image, images));
    EXPECT_EQ(set.image(CombatImage::Gbhole2), images[6]);
}

TEST_F(CombatEffectTexturesTest, ARefusedSetNamesItsFileAndWritesNothing) {
    const std::string layout = "Unexpected combat effect TIM layout: ";
    const std::string dimensions = "Unexpected retail bullet-hole dimensions: ";
    struct Case {
        const char* name;
        std::string member;
        std::optional<EffectTimShape> shape; // none: the member is missing
        ErrorKind kind;
        std::string message; // empty: accepted
    };
    // Widths are in words, and a word holds two 8-bit texels: 17 words make the refused 34 and 9
    // words make 18. Fields left out keep the default of 8 words by 16 rows, a good 16 x 16 bullet
    // hole, so the bullet-hole palette rows get past the size checks and fail on the palette
    // itself.
    const Case cases[] = {
        {"BLOT 32 x 64", "BLOT.TIM", EffectTimShape{.widthWords = 16, .height = 64}, ErrorKind::InvalidData, ""},
        {"BLOT 34 wide", "BLOT.TIM", EffectTimShape{.widthWords = 17, .height = 32}, ErrorKind::InvalidData,
         layout + "BLOT.TIM"},
        {"BBHOLE 65 high", "BBHOLE.TIM", EffectTimShape{.widthWords = 8, .height = 65}, ErrorKind::InvalidData,
         layout + "BBHOLE.TIM"},
        {"BBHOLE 4-bit", "BBHOLE.TIM", EffectTimShape{.widthWords = 4, .mode = 0, .clutEntries = 16},
         ErrorKind::InvalidData, layout + "BBHOLE.TIM"},
        {"a bullet hole 16 x 15", "BHOLE.TIM", EffectTimShape{.widthWords = 8, .height = 15},
         ErrorKind::InvalidData, dimensions + "BHOLE.TIM"},
        {"a bullet hole 18 x 16", "GBHOLE2.TIM", EffectTimShape{.widthWords = 9, .height = 16},
         ErrorKind::InvalidData, dimensions + "GBHOLE2.TIM"},
        {"a bullet hole with a 128-colour palette", "CBHOLE.TIM", EffectTimShape{.clutEntries = 128},
         ErrorKind::InvalidData, layout + "CBHOLE.TIM"},
        {"a bullet hole with colours of its own", "WBHOLE3.TIM", EffectTimShape{.clutFirst = 0x0300},
         ErrorKind::InvalidData, "SPFX combat sprites do not share retail palettes"},
        {"BBHOLE with colours of its own", "BBHOLE.TIM", EffectTimShape{.widthWords = 16, .height = 32,
                                                                        .clutFirst = 0x0300},
         ErrorKind::InvalidData, "SPFX combat sprites do not share retail palettes"},
        {"no DBHOLE", "DBHOLE.TIM", std::nullopt, ErrorKind::NotFound, "File not found in HOG: DBHOLE.TIM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<test::ArchiveMember> members = test::syntheticSpfxMembers();
        if (c.shape) {
            members = withMember(members, c.member, effectTim(*c.shape));
        } else {
            // withMember only swaps bytes under an existing name, so a missing file has to be made
            // by erasing the member.
            std::erase_if(members, [&](const test::ArchiveMember& m) { return m.name == c.member; });
        }
        const HogArchive archive = test::syntheticEffectArchive(members);
        // Taken anew for each case, because an accepted set uploads itself and changes what the
        // next case starts from.
        const VramPicture before = picture();
        if (c.message.empty()) {
            const CombatEffectTextures set(archive);
            EXPECT_EQ(set.image(CombatImage::Blot).pixels.height, 64);
            continue;
        }
        // All images have to be read and checked before the first word is uploaded. Otherwise a
        // bad member late in the order would leave half a set in VRAM and the picture below would
        // differ.
        EXPECT_TRUE(throwsError([&] { CombatEffectTextures set(archive); }, c.kind, c.message));
        EXPECT_TRUE(picture() == before);
    }
}

TEST(CombatSpriteTexture, ThePageIsTheEightBitCombatPageWithTheBlendAndTheRectangleIsInclusive) {
    TimImage blot;
    blot.pixelMode = 1;
    blot.pixels.width = 16;
    blot.pixels.height = 32;
    TimImage fourBit = blot;
    fourBit.pixelMode = 0;
    fourBit.pixels.width = 4;
    fourBit.pixels.height = 16;
    // The page word is 5 for the page, 0x80 for 8-bit texels and the blend shifted left by 5:
    // blend 3 gives 0x85 + 0x60 = 0xE5, and 6 & 3 = 2 gives 0xC5. The palette word is row 253
    // times 64, 0x3F40. The far corner is the last texel inside: 80 + 16 * 2 - 1 = 111. The 4-bit
    // image changes only the width, 112 + 4 * 4 - 1 = 127, while its page word keeps the 8-bit
    // mode.
    const struct {
        const char* name;
        std::uint16_t u;
        const TimImage& tim;
        std::uint8_t blend;
        std::uint16_t v;
        CombatSpriteTexture expected;
    } kCases[] = {
        {"BLOT, blend 0", 80, blot, 0, 192, {0x85, 0x3F40, 80, 192, 111, 223}},
        {"blend 3", 80, blot, 3, 192, {0xE5, 0x3F40, 80, 192, 111, 223}},
        {"blend 6 keeps its low two bits", 96, blot, 6, 208, {0xC5, 0x3F40, 96, 208, 127, 239}},
        {"a 4-bit image counts four texels a word", 112, fourBit, 1, 224, {0xA5, 0x3F40, 112, 224, 127, 239}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeCombatSpriteTexture(c.u, c.tim, c.blend, c.v), c.expected);
    }
}

// The flash's texel at (x, y) of its 48 x 48 4-bit picture.
std::uint16_t flashTexel(int x, int y) {
    // Four texels share a word with the leftmost in the low bits: x = 23 is in word 5 of its row,
    // shifted down by 12.
    return combatFlashImage()[std::size_t(y * kCombatFlashWidthWords + x / 4)] >> (4 * (x % 4)) & 0xF;
}

TEST(CombatFlash, AStarburstBrightInTheMiddleWithSpikesDarkeningOutwardsOnTransparentGround) {
    const std::array<std::uint16_t, 16>& palette = combatFlashPalette();
    EXPECT_EQ(palette[0], 0x0000) << "transparent";
    EXPECT_EQ(palette[1], 0xEFFF) << "white";
    EXPECT_EQ(palette[15], palette[13]) << "as the palette was drawn";
    // Bit 15 marks a colour for blending. Entry 0 is left out because a word of zero is not drawn
    // at all.
    for (std::size_t i = 1; i < 16; ++i) {
        EXPECT_NE(palette[i] & 0x8000, 0) << "entry " << i << " is semi-transparent";
    }
    // The middle of a 48-texel picture falls between texels 23 and 24, so one texel on either side
    // is checked.
    EXPECT_EQ(flashTexel(23, 23), 1);
    EXPECT_EQ(flashTexel(24, 24), 1);
    for (const auto& [x, y] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}}) {
        EXPECT_EQ(flashTexel(x, y), 0) << "corner " << x << "," << y;
    }
    // Along the spike to the right each texel is as dark as the one before it or darker, and it ends before the
    // edge; between two spikes (22.5 degrees off) there is nothing at the same distance.
    for (int x = 32; x < 46; ++x) {
        // A higher palette index counts as darker here. Index 0 is the ground, so a gap would fail
        // as a drop: with texel 40 set, the spike has to run unbroken to 46 and stop at 47.
        EXPECT_GE(flashTexel(x + 1, 23), flashTexel(x, 23)) << x;
    }
    EXPECT_NE(flashTexel(40, 23), 0);
    EXPECT_EQ(flashTexel(47, 23), 0);
    // 15 across and 6 down is about 22 degrees at a distance of 16, while the 12 and 12 below is
    // 45 degrees at 17. The two differ in direction and hardly in distance.
    EXPECT_EQ(flashTexel(23 + 15, 23 + 6), 0);
    EXPECT_NE(flashTexel(23 + 12, 23 + 12), 0) << "the diagonal spike";
}

} // namespace
} // namespace cx::game
