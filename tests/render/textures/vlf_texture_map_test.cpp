/*
 * Checks that a VLF texture map is read by its page mask and uploaded to VRAM.
 * uploadVlfTextureMap() finds the file in the package's level archive, loads the stored pages in
 * ascending page order and then the CLUT, flushes, and leaves the mask in gVlfTexturePageMask.
 * That global outlives a call, so the placement and refusal tests set it to a marker first, to see
 * whether the call wrote it. The last test hands the file bytes straight to readVlfTextureMap().
 */
#include "platform/hal/gl/vram/vram_texels.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/pages/vlf_texture_map.h"
#include "support/expect_error.h"
#include "texture_vram_fixture.h"
#include "vlf_package.h"

#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace {

using cx::core::ErrorKind;
using cx::test::packageWithLevelMembers;
using cx::test::throwsError;
using cx::test::writeVlfTextureMap;
using VlfTextureMap = cx::test::TextureVramTest;

constexpr std::size_t kPage = 32768;

// The VRAM journal's records from the given count on, oldest first.
std::vector<GR_VRAMOp> journalSince(std::uint64_t count) {
    std::vector<GR_VRAMOp> ops;
    const GR_VRAMOpRing& journal = GR_VRAM().journal;
    // The count keeps growing while the ring reuses its places, so record n is found at n modulo
    // the capacity. The result is complete as long as no more than kCapacity records were added
    // since the given count; beyond that the oldest are overwritten.
    for (std::uint64_t n = count; n < journal.count; ++n) {
        ops.push_back(journal.ops[n % GR_VRAMOpRing::kCapacity]);
    }
    return ops;
}

GR_VRAMOp loadAt(std::uint64_t sequence, int x, int y, int width, int height) {
    return {sequence, GR_VRAMOpKind::Load, 0, 0, x, y, width, height};
}

TEST_F(VlfTextureMap, StoredPagesLandOnTheirRetailVramPagesInPageOrderThenTheClut) {
    struct Case {
        const char* name;
        std::uint32_t mask;
        // Where each stored page lands, in the order written: stored index, VRAM x, VRAM y.
        std::vector<std::array<int, 3>> pages;
    };
    // The stored index counts the set mask bits, not the page numbers: pages 5, 15, 16 and 31 are
    // stored as 0 to 3. Pages 0, 5, 16 and 21 land six columns to the right, so page 5 goes to x =
    // 11 * 64 = 704, while 6, 15, 22 and 31 keep their own column. Pages 0 and 6 therefore meet at
    // x 384, where the later write wins.
    const Case cases[] = {
        {"no page: the CLUT alone", 0, {}},
        {"pages 0 and 6 share VRAM page 6, page 6 last", 1u << 0 | 1u << 6, {{0, 384, 0}, {1, 384, 0}}},
        {"page 21 moves to VRAM page 27, page 22 stays", 1u << 21 | 1u << 22, {{0, 704, 256}, {1, 384, 256}}},
        {"pages 5, 15, 16 and 31",
         1u << 5 | 1u << 15 | 1u << 16 | 1u << 31,
         {{0, 704, 0}, {1, 960, 0}, {2, 384, 256}, {3, 960, 256}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = writeVlfTextureMap(c.mask);
        // The lower-case name behind another member shows that the lookup goes by name and ignores
        // case.
        const cx::game::MissionPackage package =
            packageWithLevelMembers({{"ABC.DAT", {1, 2}}, {"vlf.rff", file}});
        cx::game::gVlfTexturePageMask = 0xDEADBEEF;
        VramPicture expected = picture();
        std::vector<GR_VRAMOp> expectedOps;
        std::uint64_t sequence = expected.journalCount;
        for (const auto& [stored, x, y] : c.pages) {
            lay(expected.image, std::span(file).subspan(std::size_t(stored) * kPage, kPage), x, y, 64, 256);
            expectedOps.push_back(loadAt(++sequence, x, y, 64, 256));
        }
        lay(expected.image, std::span(file).last(16384), 0, 192, 256, 32);
        expectedOps.push_back(loadAt(++sequence, 0, 192, 256, 32));
        const std::uint64_t countBefore = expected.journalCount;
        expected.journalCount = sequence;
        expected.dirty = false; // flushed

        EXPECT_EQ(cx::game::uploadVlfTextureMap(package), c.mask);

        EXPECT_EQ(cx::game::gVlfTexturePageMask, c.mask);
        EXPECT_TRUE(picture() == expected);
        EXPECT_EQ(journalSince(countBefore), expectedOps);
    }
}

TEST_F(VlfTextureMap, TheUploadEndsWithTheFlushSoTheGpuHoldsThePagesAndPendingDrawsAreDrawn) {
    const cx::game::MissionPackage package =
        packageWithLevelMembers({{"VLF.RFF", writeVlfTextureMap(1u << 9)}});
    GR_UploadDirtyVRAM();
    GR_VRAM().readbackPending = true;
    // A split waiting in the batch: the flush must draw it before the next draws see the new pages.
    AddSplit(false, false, 0);
    ASSERT_NE(GR_AddVertices(3), nullptr);
    // Without pending work here, the zero split count after the upload would prove nothing.
    ASSERT_GT(GR_Batch().splitCount, 0);

    cx::game::uploadVlfTextureMap(package);

    EXPECT_FALSE(GR_VRAM().dirtyRows.dirty);
    EXPECT_FALSE(GR_VRAM().readbackPending);
    EXPECT_EQ(GR_Batch().splitCount, 0);
    EXPECT_TRUE(cx::test::vramTexelsOf(GR_SampledVRAMTexture()) == cx::test::imageTexels());
}

TEST_F(VlfTextureMap, AFileOfTheWrongShapeWritesNothingAndKeepsTheMask) {
    // A file with one page has 32768 + 16384 = 49152 bytes, so resizing it to kPage cuts off
    // exactly the CLUT.
    std::vector<std::uint8_t> oneClutShort = writeVlfTextureMap(1u << 3);
    oneClutShort.resize(kPage);
    std::vector<std::uint8_t> pageTooMany = writeVlfTextureMap(1u << 3);
    pageTooMany.resize(pageTooMany.size() + kPage);
    struct Case {
        const char* name;
        std::vector<cx::test::ArchiveMember> members;
        ErrorKind kind;
        const char* message;
    };
    // The size has to equal the number of set mask bits * 32768 + 16384. Mask 0 asks for 16384
    // bytes but gets 49152, and a mask with all bits set asks for 1064960 but gets 16384.
    const Case cases[] = {
        {"mask 0 with a page",
         {{"VLF.RFF", std::vector<std::uint8_t>(kPage + 16384)}},
         ErrorKind::InvalidData,
         "VLF texture map size is inconsistent"},
        {"a page without its CLUT",
         {{"VLF.RFF", oneClutShort}},
         ErrorKind::InvalidData,
         "VLF texture map size is inconsistent"},
        {"a page more than the mask",
         {{"VLF.RFF", pageTooMany}},
         ErrorKind::InvalidData,
         "VLF texture map size is inconsistent"},
        {"all 32 pages claimed by a CLUT-sized file",
         {{"VLF.RFF",
           [] {
               std::vector<std::uint8_t> bytes(16384, 0);
               bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;
               return bytes;
           }()}},
         ErrorKind::InvalidData,
         "VLF texture map size is inconsistent"},
        {"no VLF.RFF",
         {{"VLF.RFX", writeVlfTextureMap(0)}},
         ErrorKind::NotFound,
         "File not found in FOG: VLF.RFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cx::game::MissionPackage package = packageWithLevelMembers(c.members);
        cx::game::gVlfTexturePageMask = 0x00C0FFEE;
        const VramPicture before = picture();
        EXPECT_TRUE(throwsError([&] { cx::game::uploadVlfTextureMap(package); }, c.kind, c.message));
        EXPECT_TRUE(picture() == before);
        EXPECT_EQ(cx::game::gVlfTexturePageMask, 0x00C0FFEEu);
    }
}

// A page's place is the number of mask bits below its own: page 30 has bits 2 and 7 below it and
// starts at 2 * 32768. The pointer comparisons show that the map holds views into the file and not
// copies, so the file's bytes must outlive the map.
TEST(VlfTextureMapReader, FindsEachStoredPageByTheMaskBitsBelowItAndRefusesAShortFile) {
    const std::uint32_t mask = 1u << 2 | 1u << 7 | 1u << 30;
    const std::vector<std::uint8_t> file = writeVlfTextureMap(mask);
    const cx::game::VlfTextureMap map = cx::game::readVlfTextureMap(file);
    EXPECT_EQ(map.pageMask, mask);
    // Page 2 is stored first, so its first two texels are the four mask bytes.
    EXPECT_EQ(map.page(2).data(), file.data());
    EXPECT_EQ(map.page(7).data(), file.data() + kPage);
    EXPECT_EQ(map.page(30).data(), file.data() + 2 * kPage);
    EXPECT_EQ(map.page(30).size(), kPage);
    EXPECT_EQ(map.clut.data(), file.data() + 3 * kPage);
    EXPECT_EQ(map.clut.size(), 16384u);

    // A FOG member always has whole sectors, so only the bare reader can be given fewer than four bytes.
    for (std::size_t size = 0; size < 4; ++size) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(throwsError([&] { cx::game::readVlfTextureMap(std::span(file).first(size)); },
                                ErrorKind::InvalidData, "VLF texture map is truncated"));
    }
}

} // namespace
