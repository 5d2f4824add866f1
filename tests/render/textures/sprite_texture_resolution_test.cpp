#include "effect_archives.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/effects/sprite_texture_resolution.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/texture_bank_writer.h"
#include "texture_vram_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace cx::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An 8-bit request for the w x h texels at (u, v) of page `page` through the palette at (clutX, clutY).
SpriteTextureRequest request(std::uint16_t page, std::uint8_t u, std::uint8_t v, std::uint16_t w, std::uint16_t h,
                             std::uint8_t family = 0, std::uint8_t frame = 0, std::uint16_t clutX = 0,
                             std::uint16_t clutY = 480) {
    SpriteTextureRequest r;
    r.attribute = 1u << 24;
    r.texturePage = page;
    r.u = u;
    r.v = v;
    r.width = w;
    r.height = h;
    r.clutX = clutX;
    r.clutY = clutY;
    r.spfxFamily = family;
    r.spfxFrame = frame;
    return r;
}

// The synthetic fire set lies in pages 8 (FIRE) and 9 (EXPL from row 0, VAPOR from 96, BRETH from 160), each
// family's frames side by side (synthetic_models.h); its palette is at (0, 480).
TEST(SpfxProvenance, TheFrameIsFoundByPagePaletteAndRectangleTheHintOnlySavesTheSearch) {
    const SpfxFrameSet set = test::syntheticFireSet();
    // EXPL frame 5: words (592, 32), texels 32..63 by rows 32..63 of page 9.
    const SpfxProvenance expl5{2, 5, 32, 32, true};
    const struct {
        const char* name;
        SpriteTextureRequest request;
        SpfxProvenance expected;
    } kCases[] = {
        {"no family: families 1, 2, 3, 4 in turn", request(9, 34, 40, 8, 8), expl5},
        {"page bits above 4 are not the page", request(0x189, 34, 40, 8, 8), expl5},
        {"the right hint", request(9, 34, 40, 8, 8, 2, 5), expl5},
        {"a stale hint", request(9, 34, 40, 8, 8, 2, 3), expl5},
        {"a hint past the family's frames", request(9, 34, 40, 8, 8, 2, 200), expl5},
        {"the whole frame", request(9, 32, 32, 32, 32, 2), expl5},
        {"FIRE frame 0 in page 8", request(8, 0, 0, 32, 64), {1, 0, 0, 0, true}},
        {"BRETH frame 9, below EXPL and VAPOR", request(9, 16, 176, 16, 16), {3, 9, 16, 176, true}},
        {"VAPOR frame 7", request(9, 120, 130, 2, 2, 4, 7), {4, 7, 96, 128, true}},
        {"another family's rectangle", request(9, 34, 40, 8, 8, 4), {}},
        {"family 5", request(9, 34, 40, 8, 8, 5), {}},
        {"across two frames", request(9, 60, 40, 8, 8), {}},
        {"a row past the frame", request(9, 32, 40, 8, 25, 2), {}},
        {"another palette place", request(9, 34, 40, 8, 8, 0, 0, 16, 480), {}},
        {"another page", request(25, 34, 40, 8, 8), {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchSpfxProvenance(set, c.request), c.expected);
    }
}

TEST(SpfxProvenance, TheColumnCountsTexelsByTheTimsOwnModeAndAPaletteIsRequired) {
    TimImage tim;
    tim.pixelMode = 0; // four texels a word
    tim.pixels = {704, 256, 4, 16, std::vector<std::uint16_t>(64)};
    tim.clut = TimBlock{0, 490, 16, 1, std::vector<std::uint16_t>(16)};
    // Page 27 (x 704, y 256); the picture is texels 0..15 by rows 0..15.
    EXPECT_TRUE(matchesSpfxTim(tim, request(27, 0, 0, 16, 16, 0, 0, 0, 490)));
    EXPECT_FALSE(matchesSpfxTim(tim, request(27, 1, 0, 16, 16, 0, 0, 0, 490)));
    tim.pixels.x = 706;
    EXPECT_TRUE(matchesSpfxTim(tim, request(27, 8, 0, 16, 16, 0, 0, 0, 490)));
    EXPECT_FALSE(matchesSpfxTim(tim, request(27, 7, 0, 16, 16, 0, 0, 0, 490)));
    tim.clut.reset();
    EXPECT_FALSE(matchesSpfxTim(tim, request(27, 8, 0, 16, 16, 0, 0, 0, 490)));
}

TEST(EnvironmentTexture, TheFirstImageHoldingTheRectangleOnItsPageAndPaletteIsFound) {
    const std::vector<EnvironmentTim> set = loadEnvironmentTextures(test::syntheticEffectArchive());
    // STEAM005 lies at words (656, 64) of page 10: texels 32..63, rows 64..127.
    EXPECT_EQ(findRetailTimForTexture(set, request(10, 40, 70, 8, 8)), &set[5]);
    EXPECT_EQ(findRetailTimForTexture(set, request(10, 32, 64, 32, 64)), &set[5]);
    EXPECT_EQ(findRetailTimForTexture(set, request(10, 32, 64, 33, 64)), nullptr);
    EXPECT_EQ(findRetailTimForTexture(set, request(10, 40, 70, 8, 8, 0, 0, 0, 481)), nullptr);
    EXPECT_EQ(findRetailTimForTexture(set, request(26, 40, 70, 8, 8)), nullptr);
    // BRETH03 at words (600, 160) of page 9.
    EXPECT_EQ(findRetailTimForTexture(set, request(9, 50, 165, 4, 4)), &set[13]);
    EXPECT_EQ(findRetailTimForTexture({}, request(9, 50, 165, 4, 4)), nullptr);
}

using SpriteTextureTest = test::TextureVramTest;

TEST_F(SpriteTextureTest, ASpriteMovesToItsAtlasFrameOrItsEnvironmentCellOrStaysUnresolved) {
    const MissionPackage package = test::effectTestPackage();
    MissionTextureResidency residency(package);
    // EXPL frame 5 moved to words (960, 300), texels 0..31 by rows 44..75 of page 31, and STEAM005 to words
    // (700, 300), texels 120..151 by rows 44..107 of page 26: their retail places differ from their native ones.
    SpfxFrameSet set = test::syntheticFireSet();
    set.expl[5].pixels.x = 960;
    set.expl[5].pixels.y = 300;
    residency.environmentTextures[5].tim.pixels.x = 700;
    residency.environmentTextures[5].tim.pixels.y = 300;
    const SpriteTextureRequest fire = request(31, 3, 50, 8, 8);
    const SpriteTextureRequest steam = request(26, 125, 50, 8, 8);

    EXPECT_EQ(residency.resolveSpriteTexture(fire), SpriteTextureRef{}) << "no atlas, no environment page";
    residency.environmentSlot = 40;
    // Texel 125 of the image's column 120 is texel 5 of its cell at 32; row 50 of its row 44 is row 6 of 64.
    EXPECT_EQ(residency.resolveSpriteTexture(steam), (SpriteTextureRef{(9 << 10) | 0x80, 0x3EC0, 37, 70, true}));
    residency.environmentSlot = 9;
    EXPECT_EQ(residency.resolveSpriteTexture(steam), (SpriteTextureRef{0x89, 0x3EC0, 37, 70, true}));
    residency.environmentSlot = 95;
    EXPECT_EQ(residency.resolveSpriteTexture(steam), SpriteTextureRef{});

    residency.fireSet = &set;
    ASSERT_TRUE(residency.updateSpfxAtlas());
    // EXPL frame 5's native cell: column 5, texels 32..63 by rows 32..63.
    EXPECT_EQ(residency.resolveSpriteTexture(fire), (SpriteTextureRef{0xA5, 0x3FC0, 35, 38, true}));
    // The hint names the family: the same texels asked as VAPOR are not a frame, and no environment page.
    EXPECT_EQ(residency.resolveSpriteTexture(request(31, 3, 50, 8, 8, 4)), SpriteTextureRef{});
    // Texel arithmetic wraps in eight bits as the guest's does: row 250 of a frame moved up to row 240.
    set.vapor[0].pixels.y = 240 + 256;
    set.vapor[0].pixels.x = 896;
    EXPECT_EQ(residency.resolveSpriteTexture(request(30, 0, 250, 2, 2, 4)),
              (SpriteTextureRef{0xA5, 0x3FC0, 0, 106, true}));
    residency.spfxAtlas.valid = false;
    EXPECT_EQ(residency.resolveSpriteTexture(fire), SpriteTextureRef{});
}

// A page of 8-bit texels all `fill`, some set otherwise, and a palette whose entries are given.
Bytes eightBitPage(std::uint8_t fill) {
    return Bytes(0x8000, fill);
}
void setTexel(Bytes& page, std::uint32_t u, std::uint32_t v, std::uint8_t index) {
    page[v * 128 + u] = index;
}
void setNibble(Bytes& page, std::uint32_t u, std::uint32_t v, std::uint8_t index) {
    std::uint8_t& byte = page[v * 128 + u / 2];
    byte = static_cast<std::uint8_t>(u % 2 == 0 ? (byte & 0xF0) | index : (byte & 0x0F) | index << 4);
}
Bytes palette(std::size_t entries, std::initializer_list<std::pair<std::size_t, std::uint16_t>> colours) {
    Bytes bytes(entries * 2, 0);
    for (const auto& [index, colour] : colours) {
        bytes[2 * index] = static_cast<std::uint8_t>(colour);
        bytes[2 * index + 1] = static_cast<std::uint8_t>(colour >> 8);
    }
    return bytes;
}

TEST(AverageClutTexelColour, OpaqueSampledTexelsAreAveragedByBrightness) {
    constexpr std::uint16_t kRed = 0x001F;
    constexpr std::uint16_t kGreen = 0x03E0;
    constexpr std::uint16_t kBlue = 0x7C00;
    const Bytes redBlue = palette(256, {{1, kRed}, {2, kBlue}, {3, kGreen}, {4, 0x0001}});

    // Index 1 on every fourth column of every fourth row, index 2 between: a step of 4 sees red alone.
    Bytes grid = eightBitPage(2);
    for (std::uint32_t v = 0; v < 256; v += 4) {
        for (std::uint32_t u = 0; u < 128; u += 4) {
            setTexel(grid, u, v, 1);
        }
    }
    // Index 1 on even columns, 2 on odd ones: a step of 2 sees red alone.
    Bytes stripes = eightBitPage(2);
    for (std::uint32_t u = 0; u < 128; u += 2) {
        setTexel(stripes, u, 0, 1);
    }
    // Red and green squares, half and half.
    Bytes halves = eightBitPage(1);
    for (std::uint32_t v = 0; v < 16; ++v) {
        for (std::uint32_t u = 8; u < 16; ++u) {
            setTexel(halves, u, v, 3);
        }
    }
    // Three nearly black texels and one blue: the dark ones weigh 1 each.
    Bytes dark = eightBitPage(4);
    setTexel(dark, 1, 1, 2);
    // 4-bit: nibble 1 of the first word is 1, the rest 0; the palette's second group of 16 makes 1 red and 0
    // transparent, the first group 1 blue.
    Bytes nibbles(0x8000, 0);
    setNibble(nibbles, 1, 0, 1);
    const Bytes groups = palette(256, {{1, kBlue}, {17, kRed}});

    const AverageColour red{255, 0, 0, true};
    const AverageColour none{};
    const struct {
        const char* name;
        const Bytes& page;
        const Bytes& clut;
        std::uint32_t clutIndex;
        std::uint8_t mode;
        std::uint32_t u, v, w, h;
        AverageColour expected;
    } kCases[] = {
        {"100 x 10 samples every 4th texel", grid, redBlue, 0, 1, 0, 0, 100, 10, red},
        {"47 wide samples every texel", grid, redBlue, 0, 1, 0, 0, 47, 4, {43, 0, 212, true}},
        {"48 wide samples every second texel", stripes, redBlue, 0, 1, 0, 0, 48, 1, red},
        {"red and green weighted by brightness", halves, redBlue, 0, 1, 0, 0, 16, 16, {58, 197, 0, true}},
        {"dark texels weigh one each", dark, redBlue, 0, 1, 0, 0, 2, 2, {1, 0, 219, true}},
        {"every sampled texel transparent", eightBitPage(0), redBlue, 0, 1, 0, 0, 64, 64, none},
        {"4-bit, the low nibble first, from the palette index on", nibbles, groups, 16, 0, 0, 0, 4, 1, red},
        {"4-bit, a transparent nibble alone", nibbles, groups, 16, 0, 2, 0, 2, 1, none},
        {"4-bit, the last 16 entries of the palette", nibbles, groups, 240, 0, 0, 0, 4, 1, none},
        {"4-bit, past the palette's end", nibbles, groups, 241, 0, 0, 0, 4, 1, none},
        {"8-bit, past the palette's end", grid, redBlue, 1, 1, 0, 0, 8, 8, none},
        {"15-bit", grid, redBlue, 0, 2, 0, 0, 8, 8, none},
        {"no width", grid, redBlue, 0, 1, 0, 0, 0, 8, none},
        {"no height", grid, redBlue, 0, 1, 0, 0, 8, 0, none},
        {"u past the page", grid, redBlue, 0, 1, 256, 0, 8, 8, none},
        {"v past the page", grid, redBlue, 0, 1, 0, 256, 8, 8, none},
        {"a page one byte short", Bytes(0x7FFF, 1), redBlue, 0, 1, 0, 0, 8, 8, none},
        // An 8-bit column past 127 reads the next row's words: from the last row they lie beyond the page.
        {"8-bit columns 200.. of row 254", eightBitPage(1), redBlue, 0, 1, 200, 254, 56, 1, red},
        {"8-bit columns 200.. of row 255", eightBitPage(1), redBlue, 0, 1, 200, 255, 56, 1, none},
        {"a rectangle clamped to the page", eightBitPage(1), redBlue, 0, 1, 120, 250, 1000, 1000, red},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(averageClutTexelColour(c.page, c.clut, c.clutIndex, c.mode, c.u, c.v, c.w, c.h), c.expected);
    }
}

using AverageTextureColourTest = test::TextureVramTest;

// The synthetic levels' floor page 12 carries a checker of indices 1 and 2 in rows 8..127; CLUT row 1 gives
// them red and green in bank 0 (VLF.RFF's block) and yellow and cyan in bank 1 (ZCLUT.BIN); every other entry
// is a neutral grey (synthetic_textures.h).
TEST_F(AverageTextureColourTest, AnUntintedSpriteIsAveragedThroughItsBanksPageAndMissionClutRow) {
    const MissionPackage package = test::effectTestPackage();
    const MissionTextureResidency residency(package);
    const auto untinted = [](std::uint8_t mode, std::uint16_t clutX, std::uint16_t clutY) {
        SpriteTextureRequest r = request(test::kSyntheticFloorPage, 8, 8, 16, 16, 0, 0, clutX, clutY);
        r.attribute = std::uint32_t{mode} << 24;
        r.untinted = 1;
        return r;
    };
    SpriteTextureRequest tinted = untinted(1, 768, 481);
    tinted.untinted = 0;
    const AverageColour none{};
    const AverageColour grey{132, 132, 132, true};
    const struct {
        const char* name;
        SpriteTextureRequest request;
        std::uint32_t bank;
        AverageColour expected;
    } kCases[] = {
        {"bank 0: red and green", untinted(1, 768, 481), 0, {58, 197, 0, true}},
        {"bank 1: yellow and cyan", untinted(1, 768, 481), 1, {138, 255, 117, true}},
        {"4-bit through the last 16 entries of a row", untinted(0, 1008, 481), 0, grey},
        {"4-bit one entry further", untinted(0, 1009, 481), 0, none},
        {"8-bit at x 784", untinted(1, 784, 481), 0, none},
        {"row 479", untinted(1, 768, 479), 0, none},
        {"row 512", untinted(1, 768, 512), 0, none},
        {"x 752", untinted(0, 752, 481), 0, none},
        {"15-bit", untinted(2, 768, 481), 0, none},
        {"tinted", tinted, 0, none},
        {"bank 2", untinted(1, 768, 481), 2, none},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(residency.averageTextureColour(c.request, c.bank), c.expected);
    }
}

} // namespace
} // namespace cx::game
