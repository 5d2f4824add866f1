/*
 * Checks how the effect animation frames are packed into two VRAM page columns and described by an
 * atlas of texel rectangles. The first two tests call the placement of one family directly, for
 * its layout and its refusals; the last two go through the residency's update, which places a
 * whole fire set and remembers which one it placed. Expected VRAM is built by laying the same
 * blocks over a copy of the picture taken beforehand, so a stray write shows up as well as a
 * missing one. A refused family or set must leave both VRAM and atlas as they were.
 */
#include "effect_archives.h"
#include "platform/hal/gl/vram/vram_texels.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/effects/spfx_atlas.h"
#include "support/expect_error.h"
#include "texture_vram_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using core::ErrorKind;
using test::throwsError;
using SpfxAtlasTest = test::TextureVramTest;

SpfxAtlasFrame atlasFrame(std::uint16_t tpage, double left, double top, double width, double height) {
    // The right and bottom edges are inclusive: a frame 16 wide at left 16 ends at 31.
    return {tpage, kSpfxClutWord, left, top, left + width - 1, top + height - 1};
}

// Places a single family and compares atlas entries and VRAM, then repeats with another family to
// show how the page column is reduced.
TEST_F(SpfxAtlasTest, FamilyThreeLaysEightFramesToARowFromRow160OfColumnFive) {
    const SpfxFrameSet set = test::syntheticFireSet();
    SpfxAtlas atlas;
    std::vector<std::uint16_t> expected = picture().image;
    MissionTextureResidency::placeSpfxAnimation({set, atlas}, set.breth, 3, 5, 160, 8);
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Frame 9 falls in cell 1 of row 1, which gives left 16 and top 176.
        const double left = 16.0 * double(i % 8);
        const double top = 160.0 + 16.0 * double(i / 8);
        // Families count from 1 and the atlas from 0, so family 3 is at index 2.
        EXPECT_EQ(atlas.frames[2][i], atlasFrame(0xA5, left, top, 16, 16));
        // VRAM is addressed in 16-bit words, two 8-bit texels to a word. Column 5 starts at word
        // 320, and a frame 16 texels wide takes 8 words, so frame 9 is laid at x 328.
        test::layTimBlock(expected, set.breth[i].pixels, int(320 + 8 * (i % 8)), int(top));
    }
    EXPECT_EQ(atlas.frames[2][9], atlasFrame(0xA5, 16, 176, 16, 16)) << "frame 9: second row, second cell";
    EXPECT_TRUE(picture().image == expected) << "the frames, and nothing else";
    EXPECT_FALSE(atlas.valid) << "the caller validates the atlas";
    EXPECT_EQ(atlas.frames[0][0], SpfxAtlasFrame{}) << "other families untouched";

    // The page column's low four bits alone count: column 20 is column 4.
    SpfxAtlas column4;
    MissionTextureResidency::placeSpfxAnimation({set, column4}, set.fire, 1, 20, 0, 4);
    // Frame 6 with four to a row is cell 2 of row 1: two widths of 32 give left 64, and one height
    // of 64 gives top 64.
    EXPECT_EQ(column4.frames[0][6], atlasFrame(0xA4, 64, 64, 32, 64));
}

// Runs one altered frame list per case through the placement. A refusal must carry the right
// message and leave the atlas empty and VRAM unchanged.
TEST_F(SpfxAtlasTest, AFamilyThatDoesNotFitItsShapeOrThePageIsRefusedWithNothingWritten) {
    const std::string count = "SPFX animation has an unexpected frame count";
    const std::string layout = "SPFX frame does not match its retail family layout";
    const std::string exhausted = "Native SPFX atlas is exhausted";
    const SpfxFrameSet set = test::syntheticFireSet();
    std::vector<TimImage> elevenExpl(set.expl.begin(), set.expl.end() - 1);
    std::vector<TimImage> otherPalette = set.breth;
    // One colour of the last frame differs, so the refusal shows that palettes are compared right
    // through to the end of the family.
    otherPalette[15].clut->words[7] ^= 0x0100;
    std::vector<TimImage> shortFire = set.fire;
    shortFire[3].pixels.height = 63;
    // The words are cut along with the height, so the frame agrees with itself and only its shape
    // is wrong. The case with a missing word covers the opposite: right shape, too little data.
    shortFire[3].pixels.words.resize(16 * 63);
    std::vector<TimImage> fourBitVapor = set.vapor;
    fourBitVapor[0].pixelMode = 0;
    std::vector<TimImage> missingWords = set.vapor;
    missingWords[7].pixels.words.pop_back();
    std::vector<TimImage> withoutPalette = set.breth;
    withoutPalette[0].clut.reset();
    struct Case {
        const char* name;
        std::vector<TimImage> frames;
        std::uint8_t family;
        std::uint16_t firstRow;
        std::uint64_t perRow;
        std::string message; // empty: placed
    };
    // The limits are those of one page, 64 words by 256 rows. Nine frames of 8 words need 72
    // words. Family 4 takes 64 rows at four to a row, so from row 192 it ends exactly at 256,
    // while from row 200 it would reach 264. An unknown family is accepted only without frames, as
    // its expected count is zero.
    const Case cases[] = {
        {"family 2 with 11 frames", elevenExpl, 2, 0, 4, count},
        {"family 4 with family 1's 16 frames", set.fire, 4, 96, 4, count},
        {"an unknown family with a frame", {set.expl[0]}, 5, 0, 4, count},
        {"an unknown family without frames", {}, 0, 0, 4, ""},
        {"a frame with colours of its own", otherPalette, 3, 160, 8, layout},
        {"a frame without a palette", withoutPalette, 3, 160, 8, layout},
        {"a frame a row short", shortFire, 1, 0, 4, layout},
        {"a 4-bit frame", fourBitVapor, 4, 96, 4, layout},
        {"a frame missing a word", missingWords, 4, 96, 4, layout},
        {"nine 8-word frames to a row", set.breth, 3, 160, 9, exhausted},
        {"family 4 from row 200", set.vapor, 4, 200, 4, exhausted},
        {"family 4 from row 192, up to the page's last row", set.vapor, 4, 192, 4, ""},
        {"no frame to a row", set.vapor, 4, 96, 0, exhausted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpfxAtlas atlas;
        // Taken anew for each case, because an accepted case may change the picture that later
        // ones start from.
        const VramPicture before = picture();
        const auto place = [&] {
            MissionTextureResidency::placeSpfxAnimation({set, atlas}, c.frames, c.family, 5, c.firstRow, c.perRow);
        };
        // For an accepted case it is enough that the placement does not throw; where the frames
        // land is checked by the other tests.
        if (c.message.empty()) {
            place();
            continue;
        }
        EXPECT_TRUE(throwsError(place, ErrorKind::Unsupported, c.message));
        EXPECT_TRUE(picture() == before);
        EXPECT_EQ(atlas, SpfxAtlas{});
    }
}

// Follows one set through its life in the residency: placed once, left alone while it stays the
// scene's set, and dropped when the scene has none.
TEST_F(SpfxAtlasTest, TheFireSetFillsBothColumnsAndRow255OnceAndGoesWithTheScenesSet) {
    const MissionPackage package = test::effectTestPackage();
    MissionTextureResidency residency(package);
    const SpfxFrameSet set = test::syntheticFireSet();
    EXPECT_FALSE(residency.updateSpfxAtlas()) << "no set in either";

    std::vector<std::uint16_t> expected = picture().image;
    // The residency keeps the address of the set, not a copy, so the set has to outlive its use
    // here.
    residency.fireSet = &set;
    EXPECT_TRUE(residency.updateSpfxAtlas());
    EXPECT_EQ(residency.placedFireSet, &set);
    const SpfxAtlas& atlas = residency.spfxAtlas;
    EXPECT_TRUE(atlas.valid);
    // Column 5 is shared by three families stacked without overlap: family 2 from row 0, family 4
    // on rows 96 to 159 and family 3 from row 160. Family 1 has column 4 to itself.
    const struct {
        std::uint8_t family;
        const std::vector<TimImage>& frames;
        std::uint16_t tpage;
        int x;
        int firstRow;
        int perRow;
    } kFamilies[] = {{1, set.fire, 0xA4, 256, 0, 4},
                     {2, set.expl, 0xA5, 320, 0, 4},
                     {4, set.vapor, 0xA5, 320, 96, 4},
                     {3, set.breth, 0xA5, 320, 160, 8}};
    for (const auto& f : kFamilies) {
        const SpfxFamilyGeometry shape = spfxFamilyGeometry(f.family);
        for (std::size_t i = 0; i < 16; ++i) {
            SCOPED_TRACE(std::to_string(f.family) + "/" + std::to_string(i));
            // The atlas has room for 16 frames per family; entries beyond a shorter family's last
            // frame must stay at their default.
            if (i >= f.frames.size()) {
                EXPECT_EQ(atlas.frames[f.family - 1][i], SpfxAtlasFrame{});
                continue;
            }
            const int column = int(i) % f.perRow;
            const int top = f.firstRow + shape.height * (int(i) / f.perRow);
            // The atlas counts in texels from the page's edge, the VRAM block in words from the
            // page's x, hence the two widths for the same column.
            EXPECT_EQ(atlas.frames[f.family - 1][i],
                      atlasFrame(f.tpage, shape.widthTexels * column, top, shape.widthTexels, shape.height));
            test::layTimBlock(expected, f.frames[i].pixels, f.x + shape.widthWords * column, top);
        }
    }
    // One palette is laid for the whole set, taken from the first EXPL frame; frames with
    // differing colours are refused, so a single row serves them all.
    test::layTimBlock(expected, *set.expl.front().clut, 0, kSpfxClutY);
    EXPECT_TRUE(picture().image == expected);

    // The same set again: nothing to do, nothing written.
    const VramPicture placed = picture();
    // The result tells whether a set was placed by this call, so false covers both an unchanged
    // set and, further down, a removed one.
    EXPECT_FALSE(residency.updateSpfxAtlas());
    EXPECT_TRUE(picture() == placed);

    // The scene without fire: an empty atlas.
    residency.fireSet = nullptr;
    EXPECT_FALSE(residency.updateSpfxAtlas());
    EXPECT_EQ(residency.spfxAtlas, SpfxAtlas{});
    EXPECT_EQ(residency.placedFireSet, nullptr);
}

// Places a good set, then offers three bad ones in turn. Each must throw on both tries and leave
// the good atlas and its set on record.
TEST_F(SpfxAtlasTest, ARefusedSetKeepsTheOldAtlasAndItsSetWritesNothingAndIsTriedAgain) {
    const MissionPackage package = test::effectTestPackage();
    MissionTextureResidency residency(package);
    const SpfxFrameSet good = test::syntheticFireSet();
    residency.fireSet = &good;
    ASSERT_TRUE(residency.updateSpfxAtlas());
    const SpfxAtlas placed = residency.spfxAtlas;

    SpfxFrameSet lateBadFrame = good;
    // Only the stated width changes, from 8 words to 9. The three families placed ahead of this
    // one are sound, so checking and writing family by family would leave their frames in VRAM.
    lateBadFrame.breth[15].pixels.width = 9; // the last family placed; its frames are checked before any write
    SpfxFrameSet noVapor = good;
    noVapor.vapor.clear();
    SpfxFrameSet noPalette = good;
    // This frame supplies the palette for the whole set, so a set without it is refused like one
    // with an empty family.
    noPalette.expl.front().clut.reset();
    const struct {
        const char* name;
        // The cases hold references, so the altered sets above must stay alive until the loop
        // ends.
        const SpfxFrameSet& set;
        ErrorKind kind;
        const char* message;
    } kCases[] = {
        {"a bad frame in the last family", lateBadFrame, ErrorKind::Unsupported,
         "SPFX frame does not match its retail family layout"},
        {"no VAPOR frames", noVapor, ErrorKind::InvalidData, "CFIRE texture set is empty"},
        {"no palette on the first EXPL frame", noPalette, ErrorKind::InvalidData, "CFIRE texture set is empty"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        residency.fireSet = &c.set;
        // VRAM still holds the good set's frames here, so the comparison also shows that a refusal
        // does not erase them.
        const VramPicture before = picture();
        EXPECT_TRUE(throwsError([&] { residency.updateSpfxAtlas(); }, c.kind, c.message));
        EXPECT_TRUE(picture() == before);
        EXPECT_EQ(residency.spfxAtlas, placed);
        EXPECT_EQ(residency.placedFireSet, &good) << "a refused set does not count as placed";
        EXPECT_TRUE(throwsError([&] { residency.updateSpfxAtlas(); }, c.kind, c.message))
            << "tried again while the scene keeps the set";
        EXPECT_TRUE(picture() == before);
    }

    // The residency reset forgets the atlas, so the next pass places the set again.
    residency.fireSet = &good;
    // The good set is still on record as placed, so without the reset the next update would return
    // false. The reset leaves the scene's choice of set alone, which is why the update can place
    // it again without a new assignment.
    residency.reset();
    EXPECT_EQ(residency.spfxAtlas, SpfxAtlas{});
    EXPECT_TRUE(residency.updateSpfxAtlas());
    EXPECT_EQ(residency.spfxAtlas, placed);
    EXPECT_TRUE(GR_VRAM().dirtyRows.dirty) << "written but not flushed: the scene pass flushes once for all";
}

} // namespace
} // namespace cx::game
