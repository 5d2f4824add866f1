// The texture files of the test fixtures, read back through the real package builder and readers: the
// retail-shaped disc's VLF.RFF, both texture banks and ZCLUT.BIN, the textured rooms that draw from them, and
// the effect TIMs of the synthetic levels as a public TIM reader (ImageMagick) decodes them.

#include "core/byte_reader.h"
#include "disc/retail_disc.h"
#include "formats/emd_model.h"
#include "formats/tim_image.h"
#include "game/mission/mission_package.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/run_tool.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"
#include "support/temp_dir.h"
#include "support/writers/texture_bank_writer.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::kClutBlockBytes;
using test::kTexturePageBytes;

// Gives the page comparisons below vectors, which have operator==, in place of spans, which do
// not.
Bytes copyOf(std::span<const std::uint8_t> span) {
    return Bytes(span.begin(), span.end());
}

// Entries take two bytes each, hence the factor 2 in both the offset and the length. The row must
// lie inside the block, as subspan does not check its range.
std::span<const std::uint8_t> clutRow(std::span<const std::uint8_t> block, std::size_t row) {
    return block.subspan(row * test::kClutRowEntries * 2, test::kClutRowEntries * 2);
}

// Reads one little-endian 16-bit colour. The index has to be below the entries of a row, because
// the pointer arithmetic would otherwise run on into the next row.
std::uint16_t clutEntry(std::span<const std::uint8_t> block, std::size_t row, std::size_t index) {
    return core::loadLe16(clutRow(block, row).data() + 2 * index);
}

// The retail-shaped disc (with a stand-in boot file: only the level matters here), built once.
const MissionPackage& retailShapedPackage() {
    // The three statics depend on each other in this order: the folder holds the image, and the
    // package is built from the opened disc. They are destroyed in reverse at exit. If a step
    // throws, its static stays uninitialised and the next call tries that step again.
    static const test::TempDir folder;
    static RetailDiscImage disc = openRetailDisc(
        test::buildRetailShapedDisc(folder.path(), test::subwayMissionDisc().file("SLUS_999.99").bytes).cue);
    static const MissionPackage package = buildMissionPackage(disc, 0);
    return package;
}

// The CLUT indices of the texels in the rectangle of a page that a polygon's corners span.
std::set<std::uint8_t> sampledIndices(std::span<const std::uint8_t> page, const EmdPolygon& polygon) {
    // A triangle uses only its first three corners, so the fourth uv must not widen the rectangle.
    const std::size_t corners = polygon.isQuad ? 4 : 3;
    const auto [uLow, uHigh] = std::minmax_element(polygon.uv.begin(), polygon.uv.begin() + corners,
                                                   [](EmdUv a, EmdUv b) { return a.u < b.u; });
    const auto [vLow, vHigh] = std::minmax_element(polygon.uv.begin(), polygon.uv.begin() + corners,
                                                   [](EmdUv a, EmdUv b) { return a.v < b.v; });
    std::set<std::uint8_t> indices;
    // Both bounds are inclusive: corners at u 0 and 63 cover 64 columns. The size_t counters can
    // pass 255, so a corner on the last texel of a 256-wide range still ends the loop.
    for (std::size_t v = vLow->v; v <= vHigh->v; ++v) {
        for (std::size_t u = uLow->u; u <= uHigh->u; ++u) {
            // One byte per texel, rows stored one after another, so the position is v times the
            // page width plus u.
            indices.insert(page[v * test::kTexturePageWidth + u]);
        }
    }
    return indices;
}

// Checks the stored texture data itself, before the next test looks at how the rooms use it.
TEST(MissionTextureFixture, TheRetailShapedLevelCarriesItsTextureMapAndBothBanks) {
    const MissionPackage& package = retailShapedPackage();

    // VLF.RFF: the mask over the first stored page's first texels, the pages in ascending order, the CLUT.
    const std::span<const std::uint8_t> vlf = package.levelArchive.find("VLF.RFF");
    // Built from the fixture's page list, one bit per page number, so the mask read from the file
    // is checked against an independent value.
    std::uint32_t expectedMask = 0;
    for (const std::uint32_t page : test::kSyntheticVlfPages) {
        expectedMask |= 1u << page;
    }
    // The mask adds no bytes of its own because it overwrites the start of the first page; the
    // size is just the pages plus the CLUT block.
    ASSERT_EQ(vlf.size(), std::popcount(expectedMask) * kTexturePageBytes + kClutBlockBytes);
    const std::uint32_t mask = core::loadLe32(vlf.data());
    EXPECT_EQ(mask, expectedMask);
    for (const std::uint32_t page : test::kSyntheticVlfPages) {
        SCOPED_TRACE(page);
        // Pages are packed without gaps, so a page's place is the number of stored pages below it.
        // With pages 5 and 21 in the mask, page 21 has one set bit below it and starts after one
        // page. The mask has to be applied before counting, or absent pages would be counted too.
        const std::size_t at = std::popcount(mask & ((1u << page) - 1)) * kTexturePageBytes;
        // The tag is still readable in the first page, so it lies outside the bytes that the mask
        // replaces. Its second value is 0 for the common version of a page.
        EXPECT_EQ(test::readTexturePageTag(vlf.subspan(at, kTexturePageBytes)),
                  (test::TexturePageTag{static_cast<std::uint8_t>(page), 0}));
    }
    // The CLUT block is found from the end, which works for any number of stored pages.
    const std::span<const std::uint8_t> vlfClut = vlf.subspan(vlf.size() - kClutBlockBytes);

    // Both banks hold every page; bank 1 also its CLUT block.
    ASSERT_EQ(package.textureBanks.size(), 2u);
    const HogArchive& bank0 = package.missionTextureBank(0);
    const HogArchive& bank1 = package.missionTextureBank(1);
    EXPECT_EQ(bank0.entries.size(), test::kTexturePageCount);
    // The extra entry is ZCLUT.BIN, which is looked up further down.
    EXPECT_EQ(bank1.entries.size(), test::kTexturePageCount + 1);
    for (std::uint32_t page = 0; page < test::kTexturePageCount; ++page) {
        SCOPED_TRACE(page);
        const std::string name = test::texturePageName(page);
        const std::span<const std::uint8_t> first = bank0.find(name);
        const std::span<const std::uint8_t> second = bank1.find(name);
        ASSERT_EQ(first.size(), kTexturePageBytes);
        ASSERT_EQ(second.size(), kTexturePageBytes);
        const auto number = static_cast<std::uint8_t>(page);
        EXPECT_EQ(test::readTexturePageTag(first), (test::TexturePageTag{number, 0}));
        // The wall page is the one page painted differently in bank 1, and its tag there carries 1
        // instead of 0. The byte comparison below must agree with the tag in both directions.
        const bool differs = page == test::kSyntheticWallPage;
        EXPECT_EQ(test::readTexturePageTag(second),
                  (test::TexturePageTag{number, static_cast<std::uint8_t>(differs ? 1 : 0)}));
        EXPECT_EQ(copyOf(first) != copyOf(second), differs);
        // A page VLF.RFF stores is the same in both banks, mask bytes included.
        if ((mask >> page) & 1u) {
            // The same packed position as above. Only bank 0 is compared here, since the previous
            // check already ties bank 1 to bank 0 for every page but the wall page.
            const std::size_t at = std::popcount(mask & ((1u << page) - 1)) * kTexturePageBytes;
            EXPECT_EQ(copyOf(first), copyOf(vlf.subspan(at, kTexturePageBytes)));
        }
    }

    // Bank 1's CLUT block differs from VLF.RFF's in the wall row alone; the painted indices are saturated
    // hues.
    const std::span<const std::uint8_t> zclut = bank1.find("ZCLUT.BIN");
    ASSERT_EQ(zclut.size(), kClutBlockBytes);
    for (std::size_t row = 0; row < test::kClutRowCount; ++row) {
        // Row by row, so a difference that spread into a neighbouring row would be reported with
        // its number.
        const bool same = std::ranges::equal(clutRow(vlfClut, row), clutRow(zclut, row));
        EXPECT_EQ(same, row != test::kSyntheticWallClutRow) << "row " << row;
    }
    for (const std::span<const std::uint8_t> block : {vlfClut, zclut}) {
        // A set drops duplicates, so a size of 3 proves that the two checker indices and the
        // stripe index have three different colours in the wall row.
        const std::set<std::uint16_t> hues{
            clutEntry(block, test::kSyntheticWallClutRow, test::kCheckerIndexA),
            clutEntry(block, test::kSyntheticWallClutRow, test::kCheckerIndexB),
            clutEntry(block, test::kSyntheticWallClutRow, test::kStripeIndex)};
        EXPECT_EQ(hues.size(), 3u);
        for (const std::uint16_t hue : hues) {
            EXPECT_TRUE(hue == test::kHueRed || hue == test::kHueGreen || hue == test::kHueBlue ||
                        hue == test::kHueYellow || hue == test::kHueCyan || hue == test::kHueMagenta)
                << std::hex << hue;
        }
    }
}

// Follows each room from its model to the texels: the flag word gives the bank, the selector gives
// the page, and the uv corners give the texels that are sampled.
TEST(MissionTextureFixture, RoomFloorsSampleTheCheckerAndWallsTheStripesOfTheirZonesBank) {
    const MissionPackage& package = retailShapedPackage();
    // Needed to resolve selectors, because a model's pages are worked out together with the pages
    // that VLF.RFF stores.
    const std::uint32_t vlfMask = core::loadLe32(package.levelArchive.find("VLF.RFF").data());
    ASSERT_EQ(package.worldModelArchive.entries.size(), RETAIL_MISSION_ROOM_COUNT);
    for (std::uint32_t room = 0; room < RETAIL_MISSION_ROOM_COUNT; ++room) {
        SCOPED_TRACE(room);
        const EmdModel model =
            parseEmdModel(package.worldModelArchive.find("ROOM" + std::to_string(room) + ".EMD"));
        // The zone is bits 4 to 7 of the flag word: 0x10 gives 1, and 0x0F gives 0. It is used
        // directly as the bank index, so here it must be 0 or 1.
        const std::uint32_t zone = (model.flagWord >> 4) & 0xF;
        EXPECT_EQ(zone, room == test::kRetailShapedBank1Room ? 1u : 0u);
        const HogArchive& bank = package.missionTextureBank(zone);
        // Exactly two bits are expected, so a room that drew from a third page would fail here.
        ASSERT_EQ(model.texturePageMask(vlfMask),
                  (1u << test::kSyntheticFloorPage) | (1u << test::kSyntheticWallPage));

        // What each kind of surface should look like: its section in the model, the page and CLUT
        // row it uses, and the full set of indices its texels may hold.
        const struct {
            std::size_t section;
            std::uint32_t page;
            std::uint8_t clutRow;
            std::set<std::uint8_t> indices;
        } kSurfaces[] = {
            {test::kSyntheticFloorSection,
             test::kSyntheticFloorPage,
             test::kSyntheticFloorClutRow,
             {test::kCheckerIndexA, test::kCheckerIndexB}},
            {test::kSyntheticWallSection,
             test::kSyntheticWallPage,
             test::kSyntheticWallClutRow,
             {test::kStripeIndex, 0}},
        };
        for (const auto& surface : kSurfaces) {
            SCOPED_TRACE(surface.section);
            // Guards the indexing of the sections just below.
            ASSERT_LT(surface.section, model.sections.size());
            const std::span<const std::uint8_t> page = bank.find(test::texturePageName(surface.page));
            for (const EmdPolygon& polygon : model.sections[surface.section].polygons) {
                EXPECT_TRUE(polygon.textured);
                // The selector is not a page number by itself; the model's own mask and the
                // VLF.RFF mask are both needed to turn it into one.
                EXPECT_EQ(resolveEmdTextureSelector(static_cast<std::uint8_t>(polygon.selector),
                                                    model.pageMask, vlfMask),
                          surface.page);
                // 0x7830 is 480 << 6 (0x7800) plus 768 / 16 (0x30). The low five bits of 480 are
                // clear, so OR-ing a row from 0 to 31 equals adding it: row 1 gives 0x7870, which
                // is y 481.
                EXPECT_EQ(polygon.clut, 0x7830 | (surface.clutRow << 6)); // x 768, y 480 + row
                // The sets must be equal, so both expected indices have to occur and no other may,
                // which also catches uv corners that reach past the painted area.
                EXPECT_EQ(sampledIndices(page, polygon), surface.indices);
            }
        }
    }
    // The bank-1 room's walls sample other texels than the bank-0 rooms' do.
    const std::string wall = test::texturePageName(test::kSyntheticWallPage);
    // With one byte per texel, the width times the first wall row is the byte offset where the
    // wall texels begin.
    const std::size_t wallRows = test::kTexturePageWidth * test::kSyntheticRoomWallTexelRow;
    EXPECT_FALSE(std::ranges::equal(package.missionTextureBank(0).find(wall).subspan(wallRows, 64 * 128),
                                    package.missionTextureBank(1).find(wall).subspan(wallRows, 64 * 128)));
}

// Tests the writer on its own, first with no pages and then with two, and finally with input it
// must refuse.
TEST(TextureBankWriter, TheMaskIsWrittenOverTheFirstStoredPageAndAloneOverTheClut) {
    const Bytes clut = test::writeClutBlock(std::vector<test::ClutRowColours>(32, {0x1111, 0x2222, 0x3333}));
    ASSERT_EQ(clut.size(), kClutBlockBytes);
    // The first word has to be nonzero here, or the zero mask written over it in the next step
    // could not be told from untouched CLUT data.
    ASSERT_NE(core::loadLe32(clut.data()), 0u); // the neutral entries 0 and 1

    // With no pages the file is the CLUT block alone, and the mask, being 0, takes the place of
    // its first four bytes.
    const test::VlfTextureMap empty{.pages = {}, .clutBlock = clut};
    const Bytes clutOnly = test::writeVlfTextureMap(empty);
    ASSERT_EQ(clutOnly.size(), kClutBlockBytes);
    EXPECT_EQ(core::loadLe32(clutOnly.data()), 0u);
    // Everything after the four mask bytes must be the original block.
    EXPECT_TRUE(std::equal(clut.begin() + 4, clut.end(), clutOnly.begin() + 4));

    test::VlfTextureMap map{.pages = {}, .clutBlock = clut};
    // Page 21 is put in before page 5 to show that the file order follows the page numbers and not
    // the order of insertion.
    map.pages[21] = test::paintTexturePage({.page = 21});
    map.pages[5] = test::paintTexturePage({.page = 5});
    const Bytes file = test::writeVlfTextureMap(map);
    ASSERT_EQ(file.size(), 2 * kTexturePageBytes + kClutBlockBytes);
    // Bits 5 and 21 together give 0x200020.
    EXPECT_EQ(core::loadLe32(file.data()), (1u << 5) | (1u << 21));
    const Bytes stored5(file.begin(), file.begin() + kTexturePageBytes);
    const Bytes stored21(file.begin() + kTexturePageBytes, file.begin() + 2 * kTexturePageBytes);
    EXPECT_EQ(stored5, test::vlfStoredPage(map, 5));
    EXPECT_EQ(stored21, map.pages[21]); // only the first stored page carries the mask
    EXPECT_EQ(stored21, test::vlfStoredPage(map, 21));
    // Only the first four bytes of page 5 give way to the mask; the remainder is the painted page
    // unchanged.
    EXPECT_TRUE(std::equal(stored5.begin() + 4, stored5.end(), map.pages[5].begin() + 4));
    EXPECT_EQ(test::readTexturePageTag(stored5), (test::TexturePageTag{5, 0}));
    // When a page is stored, the mask lies over that page, so the CLUT block stays whole, its
    // first word included.
    EXPECT_TRUE(std::equal(clut.begin(), clut.end(), file.end() - kClutBlockBytes, file.end()));

    // Two bytes short of a full page, which the writer refuses rather than shifting every page
    // after it.
    map.pages[3] = Bytes(kTexturePageBytes - 2);
    EXPECT_THROW(test::writeVlfTextureMap(map), std::invalid_argument);
    // The short page has to be removed first, or the next exception could still come from it and
    // not from the shortened CLUT block.
    map.pages.erase(3);
    map.clutBlock.pop_back();
    EXPECT_THROW(test::writeVlfTextureMap(map), std::invalid_argument);
    // Page numbers run from 0 to 31, one for each bit of the 32-bit mask, so 32 is refused. Single
    // digits are padded with a zero, as 7 shows.
    EXPECT_THROW(test::texturePageName(32), std::invalid_argument);
    EXPECT_EQ(test::texturePageName(7), "TP07.BIN");
}

// ImageMagick's TIM reader, when the machine has it: `convert -list format` names the TIM coder.
bool imageMagickReadsTim(const std::filesystem::path& folder) {
    const std::filesystem::path log = folder / "formats.log";
    try {
        // A runtime_error from the tool run is taken to mean that the reader is unavailable, so
        // the caller skips its test instead of failing it.
        test::runTool({"convert", "-list", "format"}, log);
    } catch (const std::runtime_error&) {
        return false;
    }
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("TIM") != std::string::npos && line.find("PSX TIM") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The RGB bytes of an 8-bit TIM as its CLUT gives them, each 5-bit component widened as (c << 3) | (c >> 2).
Bytes expectedRgb(const TimImage& tim) {
    Bytes rgb;
    for (const std::uint16_t word : tim.pixels.words) {
        // Each 16-bit word holds two texels, the left one in the low byte: 0x0201 gives index 1
        // and then index 2. Swapping them would mirror every pair.
        for (const std::uint16_t index : {word & 0xFF, word >> 8}) {
            // at() throws for an index beyond the CLUT, so a bad texel stops the test instead of
            // reading stray memory.
            const std::uint16_t colour = tim.clut->words.at(index);
            // Red is in the lowest five bits, then green, then blue, which is already the output
            // order. Bit 15 is not a colour component and is left out.
            for (const int shift : {0, 5, 10}) {
                const int c = (colour >> shift) & 31;
                // Repeating the top bits at the bottom spreads the range fully: 31 becomes 248 | 7
                // = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
                rgb.push_back(static_cast<std::uint8_t>((c << 3) | (c >> 2)));
            }
        }
    }
    return rgb;
}

TEST(EffectTimFixture, ImageMagickDecodesTheEffectImagesToTheirClutColours) {
    const test::TempDir folder;
    // The reader belongs to an optional outside tool, so its absence skips the test and does not
    // count as a failure.
    if (!imageMagickReadsTim(folder.path())) {
        GTEST_SKIP() << "ImageMagick with its TIM reader is not installed (tools/setup.sh installs it)";
    }
    const std::vector<test::ArchiveMember> frames = test::syntheticEffectFrames();
    // The first and last frame of every family: EXPL, FIRE, BRETH and VAPOR; then every combat, environment and
    // crate image.
    std::vector<test::ArchiveMember> images;
    // The pairs are the family limits: 0 to 11, 12 to 27, 28 to 43, and 44 to the last frame.
    // Changing the number of frames in a family moves these indices.
    for (const std::size_t i : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{27},
                                std::size_t{28}, std::size_t{43}, std::size_t{44}, frames.size() - 1}) {
        images.push_back(frames.at(i));
    }
    for (const std::vector<test::ArchiveMember>& set : {test::syntheticCombatEffectImages(),
                                                        test::syntheticEnvironmentImages(),
                                                        test::syntheticCrateImages()}) {
        images.insert(images.end(), set.begin(), set.end());
    }
    for (const test::ArchiveMember& frame : images) {
        SCOPED_TRACE(frame.name);
        const TimImage tim = parseTimImage(frame.data);
        // Mode 1 is 8-bit indexed pixels, the only layout that the reference function unpacks; it
        // also dereferences the CLUT without a check, hence the second assertion.
        ASSERT_EQ(tim.pixelMode, 1);
        ASSERT_TRUE(tim.clut.has_value());
        const std::filesystem::path input = folder.path() / frame.name;
        const std::filesystem::path output = folder.path() / (frame.name + ".rgb");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the tool opens the file.
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(frame.data.data()),
                   static_cast<std::streamsize>(frame.data.size()));
        // The tim: and rgb: prefixes fix both formats whatever the file names say, and a depth of
        // 8 gives one byte for each component, to match the reference.
        test::runTool({"convert", "tim:" + input.string(), "-depth", "8", "rgb:" + output.string()},
                      folder.path() / "convert.log");
        std::ifstream in(output, std::ios::binary);
        // Stream buffer iterators take every byte as it is; formatted reading would skip those
        // that look like white space.
        const Bytes decoded{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The width is counted in 16-bit words, so it is doubled to get texels. An image 16 words
        // wide and 32 high has 32 x 32 texels and decodes to 3072 bytes.
        EXPECT_EQ(decoded.size(), std::size_t{tim.pixels.width} * 2 * tim.pixels.height * 3);
        EXPECT_TRUE(decoded == expectedRgb(tim));
    }
}

} // namespace
} // namespace cx::game
