/*
 * Checks where a mission's texture pages go in a pool of 95-entry slot tables and how page and
 * CLUT words are rewritten to match. The rule tests feed words through remap tables, given
 * directly or published to globals. The residency tests build a package from painted pages, claim
 * slots for (page, source) pairs and then inspect the shared state: slotPage and slotSource hold
 * the claims, slotLoaded what has been uploaded, and pageRemap the slot for a bank's page. The
 * last fixture adds a gameplay session, so that a weapon id leads through its model to pages and
 * CLUT rows.
 */
#include "disc/fog_archive.h"
#include "disc/hog_archive.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "game/session/models/mission_models.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/pages/vlf_texture_map.h"
#include "support/expect_error.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"
#include "support/writers/archive_writers.h"
#include "support/writers/gmd_writer.h"
#include "support/writers/texture_bank_writer.h"
#include "residency_fixture.h"
#include "texture_vram_fixture.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using cx::core::ErrorKind;
using cx::game::BankPageTable;
using cx::game::MissionTextureResidency;
using cx::game::SlotPage;
using cx::test::throwsError;
using Bytes = std::vector<std::uint8_t>;
using cx::test::MissionTextures;
using cx::test::Residency;
using cx::test::bytesOf;
using cx::test::packageOf;
using cx::test::paintedBank;
using cx::test::paintedPage;

TEST(TextureRemapRule, PageAndClutWordsMoveToTheirSlotAndPoolRowKeepingTheirModeBits) {
    BankPageTable slots{};
    BankPageTable rows{};
    // The tables are indexed by bank, then by page or mission CLUT row. Entries not set here stay
    // 0, so a lookup that used the wrong bank or index would give a visibly different word.
    slots[1][3] = 16;
    slots[0][5] = 40;
    // Slot 94 is alias page 62, stored as 63, the largest value that six bits hold. Slot 95 would
    // need 64, so it has no encoding and the word must come back unchanged.
    slots[0][7] = 94;
    slots[0][8] = 95;
    slots[1][9] = 33;
    rows[0][0] = 31;
    rows[1][2] = 4;
    struct PageCase {
        const char* name;
        std::uint16_t word;
        std::uint32_t bank;
        std::optional<std::uint32_t> sourcePage;
        std::uint16_t expected;
    };
    // A VRAM slot replaces bits 0-4. An alias slot clears them and puts slot - 31 into bits 10-15;
    // bits 5-9 survive both ways. For word 0x0185 and slot 40: 40 - 31 = 9, 9 << 10 = 0x2400, and
    // the kept 0x0180 makes 0x2580. With source page 9 in bank 1, slot 33 gives 2 << 10 = 0x0800,
    // although bits 0-4 name page 3.
    const PageCase pages[] = {
        {"bank 1 page 3 to VRAM slot 16", 0x0083, 1, std::nullopt, 0x0090},
        {"banks above 1 read bank 1's row", 0x0083, 4, std::nullopt, 0x0090},
        {"alias slot 40 goes to bits 10-15 as alias page + 1", 0x0185, 0, std::nullopt, 0x2580},
        {"the last alias slot", 0x03E7, 0, std::nullopt, 0xFFE0},
        {"a slot outside the pool leaves the word", 0x0068, 0, std::nullopt, 0x0068},
        {"a resolved source page wins over bits 0-4", 0x0003, 1, 9, 0x0800},
        {"a source page above 31 falls back to bits 0-4", 0x00E3, 1, 32, 0x00F0},
    };
    for (const PageCase& c : pages) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cx::game::remapTexturePageWord(c.word, c.bank, c.sourcePage, slots), c.expected);
    }
    struct ClutCase {
        const char* name;
        std::uint16_t word;
        std::uint32_t bank;
        std::uint16_t expected;
    };
    // A CLUT word holds x / 16 in bits 0-5 and the VRAM row from bit 6. 0x7833 is x 51 * 16 = 816
    // on row 480, so mission row 0, which the table sends to pool row 31. The result is row 192 +
    // 31 = 223 and x 816 - 768 = 48: 223 << 6 | 3 = 0x37C3. Words left of x 768 or above row 480
    // pass through.
    const ClutCase cluts[] = {
        {"mission row 0 (x 816) to pool row 31", 0x7833, 0, 0x37C3},
        {"x 48 of row 480 is not a mission CLUT", 0x7803, 0, 0x7803},
        {"bank 1 row 2 (x 768) to pool row 4", 0x78B0, 1, 0x3100},
        {"row 479 is not a mission row", 0x77F3, 0, 0x77F3},
    };
    for (const ClutCase& c : cluts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cx::game::remapClutWord(c.word, c.bank, rows), c.expected);
    }
}

// Uses the overloads without a table argument, which read the published globals, so this test
// depends on nobody having left other tables there. In the retail layout page 0 moves to 6 and
// page 20 to 26, while page 22 keeps its number.
TEST(TextureRemapRule, BeforeTheFirstPassTheTablesGiveTheRetailLayout) {
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        EXPECT_EQ(cx::game::remapTexturePageWord(0x0180, bank), 0x0186);
        EXPECT_EQ(cx::game::remapTexturePageWord(0x0016, bank), 0x0016);
        EXPECT_EQ(cx::game::remapTexturePageWord(0x0014, bank), 0x001A);
        EXPECT_EQ(cx::game::remapClutWord(0x7FF3, bank), 0x37C3); // row 511 to pool row 223
    }
}

// The packet builders read the published tables composed ahead (one load a word); the rules above over the plain
// tables say what every word must become. Every page and CLUT word of banks 0, 1 and above, with and without a
// resolved source page (in range and not), through tables of VRAM and alias slots, slots outside the pool and
// rows far outside the pool, each published after another, so that nothing of the one before survives.
TEST(TextureRemapRule, ThePublishedTablesRemapEveryWordAsTheRulesDo) {
    // The published tables are process-wide, and other tests rely on their starting values. They
    // are saved here, serve as the first table pair, and are put back at the end.
    const BankPageTable savedSlots = cx::game::gTexturePageRemap;
    const BankPageTable savedRows = cx::game::gClutRowRemap;
    std::vector<std::pair<BankPageTable, BankPageTable>> tables;
    tables.emplace_back(savedSlots, savedRows);
    BankPageTable slots{};
    BankPageTable rows{};
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        for (std::uint32_t i = 0; i < cx::game::kMissionTexturePages; ++i) {
            // Bank 0 gets slots 6, 7, 8 and so on, crossing from VRAM into alias slots at page 26
            // (6 + 26 = 32). Bank 1 gets the even alias slots from 32, ending at 94 for page 31.
            slots[bank][i] = std::int32_t(bank == 0 ? 6 + i : 32 + 2 * i); // VRAM slots, then alias slots
            rows[bank][i] = std::int32_t((i + 16 * bank) % 32);
        }
    }
    tables.emplace_back(slots, rows);
    // Slot 94 is the one value here that is a valid slot; mixed in with the others, it checks that
    // an entry outside the pool does not spoil its neighbours. INT32_MAX and INT32_MIN would
    // expose arithmetic done on an entry before its range is checked.
    const std::int32_t outside[] = {-1, -3, 95, 96, 1000, INT32_MAX, INT32_MIN, 94};
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        for (std::uint32_t i = 0; i < cx::game::kMissionTexturePages; ++i) {
            slots[bank][i] = outside[(i + bank) % std::size(outside)];
            rows[bank][i] = outside[(i + 3 * bank + 1) % std::size(outside)];
        }
    }
    tables.emplace_back(slots, rows);
    // A fixed seed makes the run repeatable, since the standard fixes the output of mt19937. Slots
    // fall in -4 to 99 and rows in -8 to 71, so both ends of the valid ranges are crossed.
    std::mt19937 random(17);
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        for (std::uint32_t i = 0; i < cx::game::kMissionTexturePages; ++i) {
            slots[bank][i] = std::int32_t(random() % 104) - 4;
            rows[bank][i] = std::int32_t(random() % 80) - 8;
        }
    }
    tables.emplace_back(slots, rows);
    // Tables that were already published come back after the random ones. A composed entry that
    // publishing failed to overwrite would show up as a mismatch on this last round.
    tables.push_back(tables[1]);

    const std::optional<std::uint32_t> sources[] = {std::nullopt, 0u, 9u, 31u, 32u, 255u};
    for (std::size_t t = 0; t < tables.size(); ++t) {
        cx::game::publishRemapTables(tables[t].first, tables[t].second);
        EXPECT_EQ(cx::game::gTexturePageRemap, tables[t].first);
        EXPECT_EQ(cx::game::gClutRowRemap, tables[t].second);
        // Mismatches are counted and the first one is kept as text, rather than checked one by
        // one: a table pair takes 3 * 65,536 * 6 = 1,179,648 page comparisons, and a broken rule
        // would otherwise print a message for a great part of them.
        std::size_t pageMismatches = 0;
        std::size_t clutMismatches = 0;
        std::string first;
        // Bank 2 stands for the banks above 1, which read bank 1's row of the table.
        for (std::uint32_t bank = 0; bank < 3; ++bank) {
            for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
                const auto w = static_cast<std::uint16_t>(word);
                for (const std::optional<std::uint32_t>& source : sources) {
                    if (cx::game::remapTexturePageWord(w, bank, source) !=
                        cx::game::remapTexturePageWord(w, bank, source, tables[t].first)) {
                        pageMismatches += 1;
                        first = first.empty() ? "page word " + std::to_string(word) + " bank " + std::to_string(bank)
                                              : first;
                    }
                }
                if (cx::game::remapClutWord(w, bank) != cx::game::remapClutWord(w, bank, tables[t].second)) {
                    clutMismatches += 1;
                    first = first.empty() ? "CLUT word " + std::to_string(word) + " bank " + std::to_string(bank)
                                          : first;
                }
            }
        }
        EXPECT_EQ(pageMismatches, 0u) << "tables " << t << ", first: " << first;
        EXPECT_EQ(clutMismatches, 0u) << "tables " << t << ", first: " << first;
    }
    // Without this the random and out-of-range tables would stay published for the tests that run
    // later in the same process.
    cx::game::publishRemapTables(savedSlots, savedRows);
}

using MissionTextureResidencyTest = cx::test::TextureVramTest;

// Sharing goes by the source that effectivePageSource reports: VLF.RFF when the bank's page equals
// its copy, bank 0 when bank 1's page equals bank 0's, otherwise the bank itself. Two requests
// that end in the same (page, source) pair get one slot, and a different pair needs another.
TEST_F(MissionTextureResidencyTest, PagesShareASlotExactlyWhenTheirTexelsAreTheSame) {
    // Page 3 of bank 0 as VLF.RFF stores it.
    cx::test::TexturePages vlf{{3, paintedPage(3, 0)}, {12, paintedPage(12, 5)}};
    const cx::test::VlfTextureMap map{vlf, cx::test::writeClutBlock({})};
    cx::test::TexturePages bank0 = paintedBank(0);
    // VLF.RFF's mask word lies over the first four bytes of its first stored page, which is page 3
    // here. The bank's page must carry the same bytes to count as equal, so it is taken from the
    // stored form and not from paintedPage.
    bank0[3] = cx::test::vlfStoredPage(map, 3);
    cx::test::TexturePages bank1 = paintedBank(1);

    {
        SCOPED_TRACE("one bank: bank 1 is bank 0");
        Residency r({vlf, bank0, std::nullopt, std::nullopt});
        for (bool same : r.residency.bank1MatchesBank0) {
            EXPECT_TRUE(same);
        }
        EXPECT_EQ(r.residency.assignSlot(9, 0), 9u);
        // Bank 1 has no files of its own here, so its page 9 resolves to source 0. That pair
        // already sits on slot 9, and the call adds just the remap entry for bank 1.
        EXPECT_EQ(r.residency.assignSlot(9, 1), 9u);
        EXPECT_EQ(r.residency.pageRemap[1][9], 9);
        EXPECT_EQ(r.residency.effectivePageSource(9, 1), 0);
    }
    {
        SCOPED_TRACE("both banks equal VLF.RFF's page 3");
        bank1[3] = bank0[3];
        Residency r({vlf, bank0, bank1});
        EXPECT_EQ(r.residency.effectivePageSource(3, 1), cx::game::kPageSourceVlf);
        EXPECT_EQ(r.residency.assignSlot(3, 0), 9u);
        // The label names whoever makes the following requests. A second owner of a shared slot is
        // appended to the slot's list, so the list shows both.
        r.residency.ownerLabel = "object-4";
        EXPECT_EQ(r.residency.assignSlot(3, 1), 9u);
        EXPECT_EQ((SlotPage{r.residency.slotPage[9], r.residency.slotSource[9]}), (SlotPage{3, -2}));
        EXPECT_EQ(r.residency.slotOwnerLabels[9], (std::vector<std::string>{"room-0", "object-4"}));
        // Page 12 stored by VLF.RFF but not equal in either bank.
        EXPECT_FALSE(r.residency.bankMatchesVlf[0][12]);
        EXPECT_EQ(r.residency.effectivePageSource(12, 1), 1);
    }
    {
        SCOPED_TRACE("bank 1's page 3 differs: the first free candidate, slot 16");
        bank1[3] = paintedPage(3, 1);
        Residency r({vlf, bank0, bank1});
        EXPECT_EQ(r.residency.assignSlot(3, 0), 9u);
        EXPECT_EQ(r.residency.assignSlot(3, 1), 16u);
        EXPECT_EQ(r.residency.pageRemap[1][3], 16);
        EXPECT_EQ(cx::game::remapTexturePageWord(0x0083, 1, std::nullopt, r.residency.pageRemap), 0x0090);
        // Asking again for a pair that already has a slot returns that slot and does not take
        // another.
        EXPECT_EQ(r.residency.assignSlot(3, 1), 16u);
    }
    {
        SCOPED_TRACE("a free slot that still holds bank 1's page 3 is taken before slot 16");
        Residency r({vlf, bank0, bank1});
        // This marks texels left over from an earlier scene; slotPage[40] is still free. Reusing
        // the slot saves an upload, so it goes before the normal candidate order, but not before a
        // slot that already holds the pair or the page's free retail slot.
        r.residency.slotLoaded[40] = {3, 1};
        EXPECT_EQ(r.residency.assignSlot(3, 0), 9u);
        EXPECT_EQ(r.residency.assignSlot(3, 1), 40u);
        EXPECT_EQ(cx::game::remapTexturePageWord(0x0183, 1, std::nullopt, r.residency.pageRemap), 0x2580);
    }
}

// The pool is slots 6 to 94: 26 in VRAM and 63 alias slots, 89 together. Running out is an error
// that names the owner and lists the whole pool, so that the scene at fault can be found from the
// message.
TEST_F(MissionTextureResidencyTest, EightyNinePairsFitAndTheNinetiethNamesItsOwnerAndEverySlot) {
    Residency r({{}, paintedBank(0)});
    MissionTextureResidency& residency = r.residency;
    const auto& order = MissionTextureResidency::slotCandidateOrder();
    std::string resident;
    for (std::uint32_t i = 0; i < 89; ++i) {
        const std::uint32_t slot = residency.findFreeSlot(std::int32_t(100 + i), 0);
        ASSERT_EQ(slot, order[i]);
        // findFreeSlot is asked for a place and the test records the claim itself. Without these
        // two writes the next call would find the same slot free again.
        residency.slotPage[slot] = std::int32_t(100 + i);
        residency.slotSource[slot] = 1;
    }
    // The message lists slots in ascending order, not in the order they were claimed, so the page
    // is looked up by the slot's position in the candidate order. Slot 16 is the first candidate
    // and took page 100, which gives "16:100/1,".
    for (std::uint32_t slot = 6; slot < 95; ++slot) {
        const auto at = std::find(order.begin(), order.end(), slot) - order.begin();
        resident += std::to_string(slot) + ":" + std::to_string(100 + at) + "/1,";
    }
    residency.ownerLabel = "object-12";
    EXPECT_TRUE(throwsError([&] { residency.findFreeSlot(7, 0); }, ErrorKind::Unsupported,
                            "Active scene exhausts the VRAM texture alias pool: owner=object-12 resident=" +
                                resident));
    // assignSlot meets the same wall when the page's retail slot is taken.
    EXPECT_TRUE(throwsError([&] { residency.assignSlot(7, 0); }, ErrorKind::Unsupported,
                            "Active scene exhausts the VRAM texture alias pool: owner=object-12 resident=" +
                                resident));
    // The lookahead meets the same full pool but reports it by returning false, because a scene
    // that is merely being tried must not stop the program.
    std::array<std::int32_t, 95> trialPages = residency.slotPage;
    std::array<std::int32_t, 95> trialSources = residency.slotSource;
    EXPECT_FALSE(residency.tryAssignLookahead(7, 0, trialPages, trialSources));
}

TEST_F(MissionTextureResidencyTest, OnlyALoadedAssignedPageIsResidentAndOnlyVramSlotsMapRectangles) {
    cx::test::TexturePages bank1 = paintedBank(1);
    Residency r({{}, paintedBank(0), bank1});
    MissionTextureResidency& residency = r.residency;
    EXPECT_EQ(residency.assignSlot(3, 0), 9u);
    EXPECT_EQ(residency.assignSlot(3, 1), 16u);
    // Pages numbered 200 fill the free slots around the two real claims; a negative slotPage marks
    // a free slot. With 6 to 39 taken, the next page has to go to an alias slot.
    for (std::uint32_t slot = 17; slot < 40; ++slot) {
        if (residency.slotPage[slot] < 0) {
            residency.slotPage[slot] = 200;
            residency.slotSource[slot] = 0;
        }
    }
    for (std::uint32_t slot = 6; slot < 16; ++slot) {
        if (residency.slotPage[slot] < 0) {
            residency.slotPage[slot] = 200;
            residency.slotSource[slot] = 0;
        }
    }
    // Page 4's retail slot 10 is taken: it goes to the first free candidate, alias slot 40.
    EXPECT_EQ(residency.assignSlot(4, 1), 40u);
    // Claiming a slot does not load it. The uploads are imitated here by recording in slotLoaded
    // the same pairs that were claimed.
    residency.slotLoaded[9] = {3, 0};
    residency.slotLoaded[16] = {3, 1};
    residency.slotLoaded[40] = {4, 1};

    // Pages are assigned and marked loaded by now, so the missing active flag alone makes the
    // answer empty.
    EXPECT_EQ(residency.residentSlot(3, 1), std::nullopt) << "before the first rebuild";
    residency.active = true;
    EXPECT_EQ(residency.residentSlot(3, 0), 9u);
    EXPECT_EQ(residency.residentSlot(3, 1), 16u);
    EXPECT_EQ(residency.residentSlot(4, 1), 40u);
    EXPECT_EQ(residency.residentSlot(4, 0), std::nullopt) << "assigned nowhere";
    // Unlike the page-word rule, which reads bank 1's row for higher banks, this query has no
    // answer for bank 2.
    EXPECT_EQ(residency.residentSlot(3, 2), std::nullopt);

    struct Case {
        const char* name;
        std::int32_t x, y, width, height;
        std::optional<cx::game::VramRect> expected;
    };
    // Bank 1's page 3 is at VRAM x 192; its slot 16 at (0, 256).
    const Case cases[] = {
        {"inside the page", 200, 10, 8, 16, cx::game::VramRect{8, 266, 8, 16}},
        {"up to the page's right edge", 250, 0, 6, 256, cx::game::VramRect{58, 256, 6, 256}},
        {"crosses x = 256", 250, 0, 7, 1, std::nullopt},
        {"crosses y = 256", 200, 250, 1, 7, std::nullopt},
        {"page 4 is in an alias slot", 256, 0, 4, 4, std::nullopt},
        {"page 5 is not resident", 320, 0, 4, 4, std::nullopt},
        {"empty", 200, 0, 0, 4, std::nullopt},
        {"negative", -1, 0, 4, 4, std::nullopt},
    };
    // A VRAM page is 64 texel words wide and 256 rows high. Page 3 starts at x 192, so x 200 is
    // offset 8 and lands at slot 16's x 0 + 8, and y 10 lands at 256 + 10 = 266. At x 250 a width
    // of 6 ends exactly at 256 and still fits; 7 reaches into page 4. An alias slot has no VRAM
    // rectangle to map to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(residency.mapRectToResidentPage(c.x, c.y, c.width, c.height, 1), c.expected);
    }
    // A move within page 3 of bank 1 maps both ends; one that leaves the page maps neither.
    EXPECT_EQ(residency.mapRectMove({192, 0, 16, 16, 208, 32}, 1),
              (cx::game::VramRectMove{0, 256, 16, 16, 16, 288}));
    // The destination x 256 lies in page 4, so the whole move is refused rather than mapped at its
    // source end alone.
    EXPECT_EQ(residency.mapRectMove({192, 0, 16, 16, 256, 32}, 1), std::nullopt);
    EXPECT_EQ(residency.mapRectMove({192, 0, 16, 16, 208, 32}, 2), std::nullopt);

    residency.reset();
    EXPECT_EQ(residency.residentSlot(3, 1), std::nullopt) << "after reset, until loaded again";
    EXPECT_EQ(residency.pageRemap[1][3], 16) << "reset keeps the assignment";
    // Recording the upload again is enough: reset left the claim, the remap entry and the active
    // flag as they were.
    residency.slotLoaded[16] = {3, 1};
    EXPECT_EQ(residency.residentSlot(3, 1), 16u);
}

TEST_F(MissionTextureResidencyTest, AuthoredPagesComeFromTheSourceThatServesThem) {
    cx::test::TexturePages vlf{{30, paintedPage(30, 0)}, {31, paintedPage(31, 7)}};
    const cx::test::VlfTextureMap map{vlf, cx::test::writeClutBlock({})};
    cx::test::TexturePages bank0 = paintedBank(0);
    // Page 30 is the first stored page, so its leading bytes carry the mask word and the bank's
    // page has to match them. Page 31 is painted differently in VLF.RFF and stays bank 0's own.
    bank0[30] = cx::test::vlfStoredPage(map, 30);
    Residency one({vlf, bank0, std::nullopt, std::nullopt});
    const Bytes vlfFile = cx::test::writeVlfTextureMap(map);

    EXPECT_EQ(bytesOf(one.residency.readAuthoredPage(31, 1)), bank0[31]) << "bank 1 of one bank is bank 0";
    // The bytes are equal in both files, so a comparison of contents cannot tell which one was
    // read. The pointer is therefore checked against the memory range of VLF.RFF.
    const std::span<const std::uint8_t> fromVlf = one.residency.readAuthoredPage(30, 1);
    EXPECT_EQ(bytesOf(fromVlf), bank0[30]);
    const std::span<const std::uint8_t> levelVlf = one.package.levelArchive.find("VLF.RFF");
    EXPECT_TRUE(fromVlf.data() >= levelVlf.data() && fromVlf.data() < levelVlf.data() + levelVlf.size())
        << "the VLF copy serves an equal page";
    // A page that SCRIM copies write to is read from its bank, never shared.
    one.residency.scrimDestinationPages = 1u << 30;
    const std::span<const std::uint8_t> ownPage = one.residency.readAuthoredPage(30, 0);
    EXPECT_FALSE(ownPage.data() >= levelVlf.data() && ownPage.data() < levelVlf.data() + levelVlf.size());
    EXPECT_EQ(one.residency.effectivePageSource(30, 0), 0);

    cx::test::TexturePages bank1 = paintedBank(1);
    // One equal page in an otherwise different bank, so that page 2 is served through bank 0 while
    // page 5 still comes from bank 1.
    bank1[2] = bank0[2];
    Residency two({vlf, bank0, bank1});
    EXPECT_EQ(bytesOf(two.residency.readAuthoredPage(2, 1)), bank0[2]);
    EXPECT_EQ(bytesOf(two.residency.readAuthoredPage(5, 1)), bank1[5]);
    // The valid requests are pages 0 to 31 of banks 0 and 1; the two checks go one past each
    // limit.
    EXPECT_TRUE(throwsError([&] { (void)two.residency.readAuthoredPage(32, 0); }, ErrorKind::InvalidArgument,
                            "Authored texture-page request is invalid"));
    EXPECT_TRUE(throwsError([&] { (void)two.residency.readAuthoredPage(0, 2); }, ErrorKind::InvalidArgument,
                            "Authored texture-page request is invalid"));
    // Bank 0's CLUT block is the tail of VLF.RFF, and bank 1's is its ZCLUT.BIN. When the mission
    // has one bank, bank 1 also gets the tail of VLF.RFF.
    EXPECT_EQ(bytesOf(two.residency.clutSource(1)), Bytes(cx::test::kClutBlockBytes, 0x11));
    EXPECT_EQ(bytesOf(two.residency.clutSource(0)),
              bytesOf(std::span(vlfFile).last(cx::test::kClutBlockBytes)));
    EXPECT_EQ(bytesOf(one.residency.clutSource(1)),
              bytesOf(std::span(vlfFile).last(cx::test::kClutBlockBytes)));
    EXPECT_TRUE(throwsError([&] { (void)one.residency.clutSource(2); }, ErrorKind::InvalidArgument,
                            "Invalid mission texture bank"));
}

// A bank comes out of the level archive in whole sectors, so its last member carries the padding after it:
// the page or CLUT block is the member's leading bytes.
TEST_F(MissionTextureResidencyTest, ABanksLastMemberIsReadWithoutTheSectorPaddingAfterIt) {
    const cx::test::TexturePages vlf{{31, paintedPage(31, 0)}};
    const cx::test::VlfTextureMap map{vlf, cx::test::writeClutBlock({})};
    cx::test::TexturePages bank0 = paintedBank(0);
    bank0[31] = cx::test::vlfStoredPage(map, 31);
    // The copy is made before bank 0's page is lengthened, so the two members differ in size. A
    // comparison of whole members would call them different, and the checks on bank1MatchesBank0
    // and bankMatchesVlf would fail.
    cx::test::TexturePages bank1 = bank0;
    bank0[31].resize(bank0[31].size() + 2048, 0);
    Bytes paddedClut(cx::test::kClutBlockBytes, 0x22);
    paddedClut.resize(paddedClut.size() + 2048, 0);

    const Residency r({vlf, bank0, bank1, paddedClut});
    EXPECT_TRUE(r.residency.bankMatchesVlf[0][31]);
    EXPECT_TRUE(r.residency.bankMatchesVlf[1][31]);
    EXPECT_TRUE(r.residency.bank1MatchesBank0[31]);
    EXPECT_EQ(bytesOf(r.residency.clutSource(1)), Bytes(cx::test::kClutBlockBytes, 0x22));
}

TEST_F(MissionTextureResidencyTest, ConstructionRecordsWhatVlfLeftInVram) {
    // Pages 0 and 6 share VRAM page 6: page 6 is written last and stays.
    Residency r({{{0, paintedPage(0, 0)}, {6, paintedPage(6, 0)}, {21, paintedPage(21, 0)}}, paintedBank(0)});
    const MissionTextureResidency& residency = r.residency;
    EXPECT_EQ(residency.vlfPageMask, 1u << 0 | 1u << 6 | 1u << 21);
    EXPECT_EQ(residency.slotLoaded[6], (SlotPage{6, -2}));
    // Both uploads to slot 6 raise its generation, so a reader that remembers the first one can
    // tell that the texels were replaced.
    EXPECT_EQ(residency.slotGeneration[6], 2u);
    EXPECT_EQ(residency.slotLoaded[27], (SlotPage{21, -2}));
    // The sequence number is the journal's count at the slot's last upload. It equals the current
    // count because page 21's upload is the last one the journal has counted.
    EXPECT_EQ(residency.slotUploadSequence[27], GR_VRAM().journal.count);
    EXPECT_EQ(residency.slotLoaded[21], (SlotPage{})) << "VRAM page 21 is the display's";
    EXPECT_FALSE(residency.active);
}

// The constructor has to find and check the files of both banks before its first upload. Otherwise
// a mission that fails halfway would leave VRAM and the global page mask partly changed, with no
// object to account for it.
TEST_F(MissionTextureResidencyTest, ARefusedMissionWritesNothing) {
    cx::test::TexturePages vlf{{7, paintedPage(7, 0)}};
    cx::test::TexturePages shortBank1 = paintedBank(1);
    shortBank1.erase(5);
    struct Case {
        const char* name;
        MissionTextures textures;
        ErrorKind kind;
        std::string message;
    };
    const Case cases[] = {
        {"a short ZCLUT.BIN",
         {vlf, paintedBank(0), paintedBank(1), Bytes(16382, 0)},
         ErrorKind::InvalidData,
         "ZCLUT.BIN of texture bank 1 is shorter than 16384 bytes"},
        {"no ZCLUT.BIN",
         {vlf, paintedBank(0), paintedBank(1), std::nullopt},
         ErrorKind::NotFound,
         "File not found in HOG: ZCLUT.BIN"},
        {"bank 1 without TP05.BIN",
         {vlf, paintedBank(0), shortBank1},
         ErrorKind::NotFound,
         "File not found in HOG: TP05.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cx::game::MissionPackage package = packageOf(c.textures);
        // The snapshot is taken after the package is built, so that a difference can come from the
        // constructor alone.
        const VramPicture before = picture();
        // A marker value that no case would produce: it shows that the global mask was not
        // written, not even with zero.
        cx::game::gVlfTexturePageMask = 0xDEAD;
        EXPECT_TRUE(throwsError([&] { MissionTextureResidency residency(package); }, c.kind, c.message));
        EXPECT_TRUE(picture() == before);
        EXPECT_EQ(cx::game::gVlfTexturePageMask, 0xDEADu);
    }
    MissionTextures noBank{vlf, paintedBank(0)};
    cx::game::MissionPackage package = packageOf(noBank);
    package.textureBanks.clear();
    const VramPicture before = picture();
    EXPECT_TRUE(throwsError([&] { MissionTextureResidency residency(package); }, ErrorKind::InvalidData,
                            "Mission has no texture bank"));
    EXPECT_TRUE(picture() == before);
}

} // namespace

namespace {

// Builds a polygon with a mission CLUT: 0x7830 is x 768 on row 480, and clutRow is added from bit
// 6. Row 5 gives 0x7830 | 0x0140 = 0x7970. The row must be 0 to 31, since larger values run into
// the bits already set.
cx::game::EmdPolygon emdPolygon(std::uint16_t selector, std::uint32_t clutRow, bool textured = true,
                                bool degenerate = false) {
    cx::game::EmdPolygon polygon;
    polygon.textured = textured;
    polygon.degenerate = degenerate;
    polygon.selector = selector;
    polygon.clut = static_cast<std::uint16_t>(0x7830 | clutRow << 6);
    return polygon;
}

// The position decides the texture page: x / 64, plus 16 for the lower half of VRAM. (384, 0) is
// page 6, (1023, 511) is page 31, and (320, 256) is page 5 + 16 = 21, a display page.
cx::game::TimImage timAt(std::uint16_t x, std::uint16_t y) {
    cx::game::TimImage tim;
    tim.pixels.x = x;
    tim.pixels.y = y;
    return tim;
}

// The model kinds decide differently what is drawn, but end in the same two results: slot claims
// for the pages and marks in clutRowsNeeded for the bank. The claims and marks add up over the
// calls, so the expected rows grow from one model to the next.
TEST_F(MissionTextureResidencyTest, AModelAssignsTheSlotsOfItsDrawnPagesAndMarksItsMissionClutRows) {
    Residency r({{}, paintedBank(0), paintedBank(1)});
    MissionTextureResidency& residency = r.residency;

    cx::game::EmdModel room;
    room.pageMask = 1u << 4 | 1u << 20;
    room.sections.resize(2);
    room.sections[0].polygons = {emdPolygon(4, 5), emdPolygon(9, 7, false)};
    room.sections[1].polygons = {emdPolygon(20, 31), emdPolygon(12, 8, true, true)};
    residency.addEmdModelPages(room, 1);
    EXPECT_EQ(residency.pageRemap[1][4], 10);
    EXPECT_EQ(residency.pageRemap[1][20], 26);
    EXPECT_EQ((SlotPage{residency.slotPage[10], residency.slotSource[10]}), (SlotPage{4, 1}));
    EXPECT_EQ((SlotPage{residency.slotPage[26], residency.slotSource[26]}), (SlotPage{20, 1}));
    EXPECT_EQ(residency.slotPage[15], -3) << "an untextured polygon's page 9 is not assigned";
    EXPECT_EQ(residency.slotPage[12], -3) << "a degenerate polygon's page 12 is not assigned";
    // Rows 7 and 8 are missing because they belong to the untextured and the degenerate polygon. A
    // row marked for nothing would take space in the CLUT pool.
    std::array<std::array<bool, 32>, 2> rows{};
    rows[1][5] = rows[1][31] = true;
    EXPECT_EQ(residency.clutRowsNeeded, rows);

    cx::game::MissionModelEntry mesh;
    cx::game::GmdModel gmd;
    // For this kind the mask of drawn pages decides, not the mask of pages the faces name.
    // Likewise the face with drawKind 0 and the degenerate face mark no CLUT row, so row 3 is the
    // one added.
    gmd.drawnPageMask = 1u << 7;
    gmd.pageMask = 1u << 7 | 1u << 8;
    gmd.faces.resize(3);
    gmd.faces[0] = {.clut = 0x7830 | 3 << 6, .drawKind = 1};
    gmd.faces[1] = {.clut = 0x7830 | 9 << 6, .drawKind = 0};
    gmd.faces[2] = {.clut = 0x7830 | 10 << 6, .drawKind = 1, .degenerate = true};
    mesh.model = gmd;
    residency.addModelPages(&mesh, 0);
    EXPECT_EQ((SlotPage{residency.slotPage[7], residency.slotSource[7]}), (SlotPage{7, 0}));
    EXPECT_EQ(residency.slotPage[8], -3) << "page 8 is drawn by no face";
    rows[0][3] = true;
    EXPECT_EQ(residency.clutRowsNeeded, rows);

    cx::game::MissionModelEntry actor;
    cx::game::HmdModel hmd;
    hmd.pageMask = 1u << 17;
    hmd.faces.resize(1);
    hmd.faces[0].clut = 0x7830 | 2 << 6;
    actor.model = hmd;
    residency.addModelPages(&actor, 1);
    EXPECT_EQ((SlotPage{residency.slotPage[23], residency.slotSource[23]}), (SlotPage{17, 1}));
    rows[1][2] = true;
    EXPECT_EQ(residency.clutRowsNeeded, rows);

    // The fire frames go to the SPFX atlas: no slot, whatever the bank, but never from a display page.
    const std::array<std::int32_t, 95> pagesBefore = residency.slotPage;
    cx::game::MissionModelEntry fire;
    cx::game::SpfxFrameSet frames;
    frames.expl = {timAt(384, 0)};
    frames.vapor = {timAt(1023, 511)};
    fire.model = frames;
    // Bank 7 is accepted because fire frames claim no page of a texture bank. The same call with a
    // mesh and bank 2 is refused below.
    residency.addModelPages(&fire, 7);
    // The residency keeps a pointer into the model entry, not a copy, so the entry must stay alive
    // and in place while fireSet is in use.
    EXPECT_EQ(residency.fireSet, &std::get<cx::game::SpfxFrameSet>(fire.model));
    EXPECT_EQ(residency.slotPage, pagesBefore);
    std::get<cx::game::SpfxFrameSet>(fire.model).breth = {timAt(320, 256)};
    EXPECT_TRUE(throwsError([&] { residency.addModelPages(&fire, 0); }, ErrorKind::Unsupported,
                            "SPFX TIM uses a reserved display texture page"));

    EXPECT_TRUE(throwsError([&] { residency.addModelPages(&mesh, 2); }, ErrorKind::Unsupported,
                            "Unsupported object texture bank"));
    // The bank is checked before the model, so a bad bank is refused even without a model. With a
    // valid bank, a missing model adds nothing.
    EXPECT_TRUE(throwsError([&] { residency.addModelPages(nullptr, 2); }, ErrorKind::Unsupported,
                            "Unsupported object texture bank"));
    residency.addModelPages(nullptr, 1);
    EXPECT_EQ(residency.slotPage, pagesBefore);

    // Selector 8 names page 8 or page 2, and the model's mask has both.
    cx::game::EmdModel ambiguous;
    // A polygon may name a page by its own number or by its retail slot. Page 2 moves to 2 + 6 =
    // 8, so with both bits set the selector cannot be resolved, and the model is refused before it
    // claims a slot.
    ambiguous.pageMask = 1u << 2 | 1u << 8;
    ambiguous.sections.resize(1);
    ambiguous.sections[0].polygons = {emdPolygon(8, 0)};
    EXPECT_TRUE(throwsError([&] { residency.addEmdModelPages(ambiguous, 0); }, ErrorKind::Unsupported,
                            "EMD texture selector has ambiguous source-page ownership"));
    EXPECT_EQ(residency.slotPage, pagesBefore);
}

// The lookahead asks whether a coming scene would fit. It starts from copies of the claims and
// must leave the live scene, its remap and its owner labels as they were.
TEST_F(MissionTextureResidencyTest, TheLookaheadTrialWritesOnlyItsCopiesAndIgnoresTexelsLeftInSlots) {
    Residency r({{}, paintedBank(0), paintedBank(1)});
    MissionTextureResidency& residency = r.residency;
    EXPECT_EQ(residency.assignSlot(3, 0), 9u);
    // assignSlot would take slot 40 for this pair because its texels are there. The trial takes
    // slot 16 instead, the first free candidate.
    residency.slotLoaded[40] = {3, 1};
    const std::array<std::int32_t, 95> pages = residency.slotPage;
    const std::array<std::int32_t, 95> sources = residency.slotSource;
    const BankPageTable remap = residency.pageRemap;
    std::array<std::int32_t, 95> trialPages = pages;
    std::array<std::int32_t, 95> trialSources = sources;

    EXPECT_TRUE(residency.tryAssignLookahead(3, 1, trialPages, trialSources));
    EXPECT_EQ((SlotPage{trialPages[16], trialSources[16]}), (SlotPage{3, 1}));
    EXPECT_EQ(trialPages[40], -3);
    EXPECT_TRUE(residency.tryAssignLookahead(3, 1, trialPages, trialSources)) << "already in the copies";
    EXPECT_TRUE(residency.tryAssignLookahead(3, 0, trialPages, trialSources));
    // The two entries are slot 9 for bank 0's page and slot 16 for bank 1's. The repeated requests
    // found their pairs in the copies and added nothing.
    EXPECT_EQ(std::count(trialPages.begin(), trialPages.end(), 3), 2);
    EXPECT_EQ(residency.slotPage, pages);
    EXPECT_EQ(residency.slotSource, sources);
    EXPECT_EQ(residency.pageRemap, remap);
    EXPECT_EQ(residency.slotOwnerLabels[16], std::vector<std::string>{});
}

} // namespace

namespace {

// A weapon model of one triangle per (page, mission CLUT row) it draws.
std::vector<std::uint8_t>
weaponModelDrawing(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> pages) {
    // The faces share three corners that span a real area, so they are not degenerate and their
    // pages and CLUT rows count as drawn.
    cx::test::GmdFileSpec model;
    model.vertices = {{0, 0, 0}, {64, 0, 0}, {0, -64, 0}};
    for (const auto& [page, clutRow] : pages) {
        model.faces.push_back({.texturePage = page, .clutRow = clutRow});
    }
    return cx::test::writeGmd(model);
}

// A session of the synthetic level (whose texture files the residency reads too) with two weapon models:
// weapon 1's draws page 13, which differs between the banks, and page 3, which VLF.RFF stores; weapon
// 15's draws page 20, which the retail layout moves six pages right.
class PlayerWeaponPages : public cx::test::TextureVramTest {
protected:
    void SetUp() override {
        TextureVramTest::SetUp();
        cx::test::SyntheticMission level(1, 1);
        level.weaponModels = {"GLOKSIL", "FLAMEGDF"};
        std::vector<cx::test::ArchiveMember> models = level.objectModels();
        for (cx::test::ArchiveMember& member : models) {
            if (member.name == "GLOKSIL.GMD") {
                member.data = weaponModelDrawing({{13, 4}, {3, 9}});
            } else if (member.name == "FLAMEGDF.GMD") {
                member.data = weaponModelDrawing({{20, 30}});
            }
        }
        package_.emplace(level.package());
        // The models must be replaced before the session is created, because the session takes its
        // model list from the package at that point.
        package_->objectModelArchive = cx::game::parseHogArchive(cx::test::writeHogArchive(models));
        session_ = std::make_unique<cx::game::GameplaySession>(*package_, false);
        ASSERT_EQ(session_->weaponModel(1), std::optional<std::uint16_t>(modelIndex("GLOKSIL")));
        ASSERT_EQ(session_->weaponModel(15), std::optional<std::uint16_t>(modelIndex("FLAMEGDF")));
    }

    // A new residency in a scene whose room draws bank 1's page 13 on that page's retail slot.
    MissionTextureResidency& freshScene() {
        // emplace destroys the previous residency and runs the constructor again, so no claim,
        // label or CLUT mark passes from one case to the next. The check below is an EXPECT
        // because gtest's ASSERT macros need a function that returns void.
        residency_.emplace(*package_);
        residency_->clearSceneState();
        residency_->ownerLabel = "room-0";
        EXPECT_EQ(residency_->assignSlot(13, 1), 13u);
        return *residency_;
    }

    std::uint16_t modelIndex(std::string_view name) const {
        const auto models = session_->modelEntries();
        const auto found =
            std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.name == name; });
        // A name that is not in the list gives the list's length, which is no valid index.
        return static_cast<std::uint16_t>(found - models.begin());
    }

    // Members are destroyed in reverse order, so the residency and the session go before the
    // package they were built from. Keep the package declared first.
    std::optional<cx::game::MissionPackage> package_;
    std::unique_ptr<cx::game::GameplaySession> session_;
    std::optional<MissionTextureResidency> residency_;
};

TEST_F(PlayerWeaponPages, AWeaponsModelTakesBank0SlotsAndMarksBank0ClutRowsUnderItsOwnLabel) {
    struct Assigned {
        std::uint32_t slot;
        SlotPage pair;
    };
    struct Case {
        std::uint32_t weapon;
        std::string label;
        std::vector<Assigned> assigned;
        std::vector<std::uint32_t> clutRows;
    };
    // Bank 0's page 13 cannot share the room's bank-1 copy on slot 13: it goes to the first free candidate.
    // Page 3 is VLF.RFF's copy, page 20 sits in a display column.
    const Case cases[] = {
        {1, "player-weapon-1", {{16, {13, 0}}, {9, {3, cx::game::kPageSourceVlf}}}, {4, 9}},
        {15, "player-weapon-15", {{26, {20, 0}}}, {30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MissionTextureResidency& residency = freshScene();
        residency.addPlayerWeaponPages(*session_, c.weapon);
        EXPECT_EQ(residency.ownerLabel, c.label);
        // The whole slot table is compared, with -3 as the free mark. A stray claim in a slot that
        // the case does not name would otherwise go unnoticed.
        std::array<std::int32_t, 95> pages{};
        pages.fill(-3);
        pages[13] = 13;
        for (const Assigned& a : c.assigned) {
            EXPECT_EQ((SlotPage{residency.slotPage[a.slot], residency.slotSource[a.slot]}), a.pair);
            EXPECT_EQ(residency.pageRemap[0][std::uint32_t(a.pair.page)], std::int32_t(a.slot));
            EXPECT_EQ(residency.slotOwnerLabels[a.slot], std::vector<std::string>{c.label});
            pages[a.slot] = a.pair.page;
        }
        EXPECT_EQ(residency.slotPage, pages) << "the weapon's pages and the room's, nothing else";
        EXPECT_EQ((SlotPage{residency.slotPage[13], residency.slotSource[13]}), (SlotPage{13, 1}));
        EXPECT_EQ(residency.slotOwnerLabels[13], std::vector<std::string>{"room-0"});
        // Bank 1's rows stay empty although the room draws from bank 1: a weapon's rows are marked
        // in bank 0, and assignSlot alone marks none.
        std::array<std::array<bool, 32>, 2> rows{};
        for (const std::uint32_t row : c.clutRows) {
            rows[0][row] = true;
        }
        EXPECT_EQ(residency.clutRowsNeeded, rows);
    }
}

TEST_F(PlayerWeaponPages, AWeaponWithoutALoadedModelOrOutsideTheTableTakesNothing) {
    // The number of entries is the first index past the session's list, so as a model index it is
    // just out of range.
    const auto entries = std::uint16_t(session_->modelEntries().size());
    struct Case {
        const char* name;
        std::uint32_t weapon;
        // The outer optional says whether to change weapon 1's slot, the inner one what to put
        // there. A plain nullopt leaves the slot alone, while an empty inner optional empties it.
        std::optional<std::optional<std::uint16_t>> weapon1Model; // set before the call, when given
    };
    // Id 257 is 0x101: cut down to eight bits it would become weapon 1 and claim that weapon's
    // pages. The id therefore has to be checked at its full width.
    const Case cases[] = {
        {"no weapon: slot 0 names no model", 0, std::nullopt},
        {"a weapon whose model the level lacks", 2, std::nullopt},
        {"the first id past the table", 26, std::nullopt},
        {"an id whose low byte is weapon 1", 257, std::nullopt},
        {"all ones", 0xFFFFFFFFu, std::nullopt},
        {"weapon 1's slot names a model past the session's list", 1, std::optional<std::uint16_t>(entries)},
        {"weapon 1's slot emptied", 1, std::optional<std::uint16_t>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::uint16_t> weapon1 = session_->weaponModel(1);
        if (c.weapon1Model) {
            cx::game::GameplaySessionTestAccess::setWeaponModel(*session_, 1, *c.weapon1Model);
        }
        MissionTextureResidency& residency = freshScene();
        const std::array<std::int32_t, 95> pages = residency.slotPage;
        const std::array<std::int32_t, 95> sources = residency.slotSource;
        const BankPageTable remap = residency.pageRemap;
        const auto labels = residency.slotOwnerLabels;
        residency.addPlayerWeaponPages(*session_, c.weapon);
        EXPECT_EQ(residency.slotPage, pages);
        EXPECT_EQ(residency.slotSource, sources);
        EXPECT_EQ(residency.pageRemap, remap);
        EXPECT_EQ(residency.slotOwnerLabels, labels);
        EXPECT_EQ(residency.clutRowsNeeded, (std::array<std::array<bool, 32>, 2>{}));
        // The label changes only when there is a model to add, so a later error message would
        // still name the room as owner.
        EXPECT_EQ(residency.ownerLabel, "room-0");
        // The cases share one session, so weapon 1's model is put back before the next case reads
        // it.
        cx::game::GameplaySessionTestAccess::setWeaponModel(*session_, 1, weapon1);
    }
}

} // namespace
