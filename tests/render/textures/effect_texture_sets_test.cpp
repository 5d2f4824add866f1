/*
 * Checks the loaders that turn archive members into texture sets, from the crate faces and
 * environment sprites to the combat images and fire frames of a retail-shaped disc. The refusal
 * tests start from the synthetic members, change one and expect one exact error, so each refusal
 * is tied to a single cause. The residency test then shows that a refused set stops a mission
 * before anything is written, with VRAM and the texture page mask as witnesses. The last test
 * covers the step from words to texels on which widths depend.
 */
#include "disc/fog_archive.h"
#include "disc/retail_disc.h"
#include "effect_archives.h"
#include "game/mission/mission_package.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/effects/spfx_atlas.h"
#include "render/textures/pages/vlf_texture_map.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"
#include "support/writers/texture_bank_writer.h"
#include "texture_vram_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using core::ErrorKind;
using test::ArchiveMember;
using test::effectTim;
using test::EffectTimShape;
using test::throwsError;
using test::withMember;

// A crate face of 16 x 16 words at (x, y) with the faces' palette, or as the shape changes it.
EffectTimShape crateFace(std::uint16_t x, std::uint16_t y) {
    // The size stays at the default 8 words by 16 rows, which the edge cases below count on: a
    // face at word 888 ends exactly at 896, where page 14 begins.
    return {.x = x, .y = y, .clutX = 768, .clutY = 483, .clutFirst = test::kSyntheticCrateClutFirst};
}

TEST(WeaponCrateTextures, TheNineFacesComeInTheirOrderAsTheArchiveStoresThem) {
    const std::vector<ArchiveMember> members = test::syntheticCrateImages();
    // Stored in another order than the faces are read in.
    std::vector<ArchiveMember> shuffled(members.rbegin(), members.rend());
    // The loader has to look faces up by name. Taking them in stored order would return this
    // reversed archive backwards.
    const std::vector<TimImage> faces = loadWeaponCrateTextures(test::syntheticCrateArchive(shuffled));
    ASSERT_EQ(faces.size(), kWeaponCrateTimNames.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        SCOPED_TRACE(kWeaponCrateTimNames[i]);
        // Guards the comparison below, which pairs faces and members by index and means something
        // only while the synthetic list is in the loader's order.
        ASSERT_EQ(members[i].name, kWeaponCrateTimNames[i]);
        EXPECT_EQ(faces[i], parseTimImage(members[i].data));
    }
}

TEST(WeaponCrateTextures, AFaceMustLieInPage12Or13AndShareThePaletteAt768Row483) {
    struct Case {
        const char* name;
        std::string member;
        EffectTimShape shape;
        bool accepted;
    };
    EffectTimShape fourBit = crateFace(768, 192);
    fourBit.mode = 0;
    // A 4-bit picture has 16 colours, so the palette is cut to match and the TIM is well formed.
    // It is refused for its depth alone.
    fourBit.clutEntries = 16;
    EffectTimShape otherRow = crateFace(768, 192);
    otherRow.clutY = 484;
    EffectTimShape otherColours = crateFace(768, 192);
    otherColours.clutFirst = 0x0400;
    EffectTimShape shortPalette = crateFace(768, 192);
    shortPalette.clutEntries = 128;
    // Pages are 64 words wide and 256 rows high, so 12 and 13 together span words 768 to 895. A
    // face may touch an edge but not cross it: 240 + 16 = 256 is accepted and 241 + 16 = 257 is
    // not. The two pages do not count as one area either: 828 + 8 = 836 passes word 832, where
    // page 13 begins, and is refused.
    const Case cases[] = {
        {"page 12", "TNTSIDE.TIM", crateFace(768, 0), true},
        {"page 13, against its right edge", "TNTSIDE.TIM", crateFace(888, 240), true},
        {"page 14", "TNTSIDE.TIM", crateFace(896, 192), false},
        {"page 11", "WEPTRIM.TIM", crateFace(760, 192), false},
        {"page 28, below page 12", "TNTTRIMB.TIM", crateFace(768, 256), false},
        {"from page 12 across into 13", "WEPTOP.TIM", crateFace(828, 192), false},
        {"past the bottom of page 13", "WEPTOP.TIM", crateFace(832, 241), false},
        {"4-bit", "TNTTOPA.TIM", fourBit, false},
        {"palette on row 484", "TNTTOPB.TIM", otherRow, false},
        {"other colours", "TNTINNER.TIM", otherColours, false},
        {"the first face's palette one half long", "WEPTRIM.TIM", shortPalette, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HogArchive archive =
            test::syntheticCrateArchive(withMember(test::syntheticCrateImages(), c.member, effectTim(c.shape)));
        if (c.accepted) {
            EXPECT_EQ(loadWeaponCrateTextures(archive).size(), 9u);
        } else {
            EXPECT_TRUE(throwsError([&] { loadWeaponCrateTextures(archive); }, ErrorKind::InvalidData,
                                    "Retail weapon/TNT-crate texture layout is invalid"));
        }
    }
    std::vector<ArchiveMember> eight = test::syntheticCrateImages();
    // The last member is TNTTRIMB, the name the error has to give. A missing face is reported by
    // the archive lookup as NotFound, not as a bad layout.
    eight.pop_back();
    EXPECT_TRUE(throwsError([&] { loadWeaponCrateTextures(test::syntheticCrateArchive(eight)); },
                            ErrorKind::NotFound, "File not found in HOG: TNTTRIMB.TIM"));
}

TEST(EnvironmentTextures, TheTwentySixSpritesTakeTheirCellsInOrder) {
    const std::vector<ArchiveMember> members = test::syntheticSpfxMembers();
    const std::vector<EnvironmentTim> set = loadEnvironmentTextures(test::syntheticEffectArchive());
    ASSERT_EQ(set.size(), kEnvironmentTimCount);
    // The samples are the first and last sprite of each row of cells. Entries 0 to 7 fill two rows
    // of four, 32 texels apart and 64 rows high; 8 and 9 sit on row 128; 10 to 25 fill two rows of
    // eight, 16 texels apart. Entry 17 is thus the eighth of its row, at 7 * 16 = 112.
    const struct {
        std::size_t entry;
        const char* name;
        std::uint16_t cellX;
        std::uint16_t cellY;
    } kCells[] = {
        {0, "STEAM000.TIM", 0, 0},    {3, "STEAM003.TIM", 96, 0},    {4, "STEAM004.TIM", 0, 64},
        {7, "STEAM007.TIM", 96, 64},  {8, "SNOPRTR.TIM", 0, 128},    {9, "SNOPRTL.TIM", 32, 128},
        {10, "BRETH00.TIM", 0, 160},  {17, "BRETH07.TIM", 112, 160}, {18, "BRETH08.TIM", 0, 176},
        {25, "BRETH15.TIM", 112, 176},
    };
    for (const auto& c : kCells) {
        SCOPED_TRACE(c.name);
        const auto member = std::find_if(members.begin(), members.end(),
                                         [&](const ArchiveMember& m) { return m.name == c.name; });
        // Stops the test before the next line would read through the end iterator, should a name
        // be absent from the synthetic members.
        ASSERT_NE(member, members.end());
        EXPECT_EQ(set[c.entry], (EnvironmentTim{parseTimImage(member->data), c.cellX, c.cellY}));
    }
}

TEST(EnvironmentTextures, ASpriteMustFitItsCellAndShareTheFirstOnesPalette) {
    const std::string layout = "Unexpected retail environment TIM layout: ";
    const std::string palette = "Retail environment TIM files do not share the SPFX palette";
    struct Case {
        const char* name;
        std::string member;
        EffectTimShape shape;
        std::string message; // empty: accepted
    };
    // The limit tested is the edge of the page and not the size of the usual sprite: BRETH15
    // starts at row 176, so 80 rows end at 256 and are accepted, while 81 are refused. The palette
    // row keeps a good size and depth, so only the comparison with the first sprite's colours can
    // refuse it, and that message names no file.
    const Case cases[] = {
        {"BRETH15 reaching row 256 from its cell at row 176", "BRETH15.TIM", {.widthWords = 8, .height = 80}, ""},
        {"BRETH15 a row taller", "BRETH15.TIM", {.widthWords = 8, .height = 81}, layout + "BRETH15.TIM"},
        {"STEAM003 at its cell's right edge", "STEAM003.TIM", {.widthWords = 16, .height = 64}, ""},
        // 96 + 34 texels is inside 256, but its 17 words from word 48 are not inside the page's 64.
        {"STEAM003 two texels wider", "STEAM003.TIM", {.widthWords = 17, .height = 64}, layout + "STEAM003.TIM"},
        {"SNOPRTR in 15-bit colour", "SNOPRTR.TIM", {.mode = 2}, layout + "SNOPRTR.TIM"},
        {"STEAM000 with 16 colours", "STEAM000.TIM", {.mode = 0, .clutEntries = 16}, layout + "STEAM000.TIM"},
        {"SNOPRTL with colours of its own", "SNOPRTL.TIM", {.clutFirst = 0x0500}, palette},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HogArchive archive =
            test::syntheticEffectArchive(withMember(test::syntheticSpfxMembers(), c.member, effectTim(c.shape)));
        if (c.message.empty()) {
            EXPECT_EQ(loadEnvironmentTextures(archive).size(), kEnvironmentTimCount);
        } else {
            EXPECT_TRUE(throwsError([&] { loadEnvironmentTextures(archive); }, ErrorKind::InvalidData, c.message));
        }
    }
}

// The residency loads both sets before anything else: a mission with a bad one is refused with VRAM as it was.
using EffectSetResidencyTest = test::TextureVramTest;

TEST_F(EffectSetResidencyTest, AMissionWhoseEffectSetIsRefusedWritesNothing) {
    const auto packageWith = [](HogArchive effects, HogArchive interface) {
        return test::effectTestPackage(std::move(effects), std::move(interface));
    };
    // BRETH09 has its cell on row 176, so 200 rows would end at 376, far below the page's 256.
    EffectTimShape steep = {.widthWords = 8, .height = 200};
    // Words 700 to 707 lie across pages 10 and 11, outside the two pages a crate face may use.
    EffectTimShape offPage = crateFace(700, 192);
    // Each package has one bad set and one good one, so the message tells which loader refused it.
    const struct {
        const char* name;
        MissionPackage package;
        std::string message;
    } kCases[] = {
        {"environment",
         packageWith(test::syntheticEffectArchive(
                         withMember(test::syntheticSpfxMembers(), "BRETH09.TIM", effectTim(steep))),
                     test::syntheticCrateArchive()),
         "Unexpected retail environment TIM layout: BRETH09.TIM"},
        {"crates",
         packageWith(test::syntheticEffectArchive(),
                     test::syntheticCrateArchive(
                         withMember(test::syntheticCrateImages(), "WEPINNER.TIM", effectTim(offPage)))),
         "Retail weapon/TNT-crate texture layout is invalid"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const VramPicture before = picture();
        // A marker value: if the constructor set the mask before it threw, 0xBEEF would be gone.
        gVlfTexturePageMask = 0xBEEF;
        EXPECT_TRUE(throwsError([&] { MissionTextureResidency residency(c.package); }, ErrorKind::InvalidData,
                                c.message));
        EXPECT_TRUE(picture() == before);
        EXPECT_EQ(gVlfTexturePageMask, 0xBEEFu);
    }
    // The same helper with unchanged members has to be accepted. This shows that the refusals
    // above come from the changed member and not from the reduced package.
    const MissionPackage good = packageWith(test::syntheticEffectArchive(), test::syntheticCrateArchive());
    const MissionTextureResidency residency(good);
    EXPECT_EQ(residency.environmentTextures, loadEnvironmentTextures(good));
    EXPECT_EQ(residency.crateTextures, loadWeaponCrateTextures(good));
}

// What the program reads from the retail-shaped disc passes every check of the effect sets, so that the end-to-end
// runs on it exercise the sets rather than their refusals.
TEST(EffectSetFixture, TheRetailShapedDiscCarriesEverySetTheChecksAccept) {
    // Declared before the disc, so it is destroyed after it: the disc image is built inside this
    // folder and opened from there.
    const test::TempDir folder;
    RetailDiscImage disc = openRetailDisc(
        test::buildRetailShapedDisc(folder.path(), test::subwayMissionDisc().file("SLUS_999.99").bytes).cue);
    const MissionPackage package = buildMissionPackage(disc, 0);
    EXPECT_EQ(loadWeaponCrateTextures(package).size(), 9u);
    EXPECT_EQ(loadEnvironmentTextures(package).size(), kEnvironmentTimCount);
    const std::array<TimImage, kCombatImageCount> combat = readCombatEffectImages(package.effectArchive);
    // Two texels a word make this 16 words in 8-bit colour, the width the combat checks accept for
    // BLOT.
    EXPECT_EQ(timTexelWidth(combat[0]), 32u);

    // fireSetOf parses the frames without checking them, so the checks have to be run explicitly
    // in the loop below.
    const SpfxFrameSet set = test::fireSetOf(package.effectArchive);
    SpfxAtlas atlas;
    for (std::uint8_t family = 1; family <= 4; ++family) {
        SCOPED_TRACE(int(family));
        // Family 3 is checked with 160 and 8 where the others take 0 and 4, so these arguments
        // belong to the family number and have to change along with it.
        EXPECT_NO_THROW(checkSpfxAnimation({set, atlas}, *set.family(family), family, family == 3 ? 160 : 0,
                                           family == 3 ? 8 : 4));
        for (const TimImage& frame : *set.family(family)) {
            // Pages are numbered 16 to a band, and the remainder folds the lower band onto the
            // upper one: a frame at word 384, row 256 is on page 22, column 6, and passes. Columns
            // 0 to 5, words 0 to 383, are refused in both bands.
            EXPECT_GE(vramTexturePage(frame.pixels.x, frame.pixels.y) % 16, 6u) << "never a display page";
        }
    }
}

TEST(TimTexelWidth, EachModeCountsItsTexelsPerWordUpTo65535) {
    // A word holds four texels in mode 0, two in mode 1 and one in mode 2. Mode 3 packs two texels
    // into three words and rounds down, so 9 and 10 words both give 6. The count stops at 65535
    // instead of wrapping: 20000 * 4 and 40000 * 2 are both 80000.
    const struct {
        std::uint8_t mode;
        std::uint16_t words;
        std::uint32_t texels;
    } kCases[] = {{0, 8, 32}, {1, 8, 16}, {2, 8, 8}, {3, 9, 6}, {3, 10, 6}, {0, 20000, 65535}, {1, 40000, 65535}};
    for (const auto& c : kCases) {
        TimImage tim;
        tim.pixelMode = c.mode;
        tim.pixels.width = c.words;
        EXPECT_EQ(timTexelWidth(tim), c.texels) << int(c.mode) << " " << c.words;
    }
}

} // namespace
} // namespace cx::game
