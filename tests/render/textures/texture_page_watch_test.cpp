/*
 * Checks how the residency notices that texture pages in its slots were written over, and what it
 * logs about them. The fixture's load() leaves a slot assigned, uploaded and stamped with the
 * current journal count; a test then writes to VRAM, which advances the journal, and calls either
 * releaseOverwrittenSlots() or one of the log functions. The release path compares journal
 * rectangles with slot rectangles, while the mismatch report compares hashes of the resident
 * texels and uses the journal to name the writes responsible. Both depend on the slot's stamp, so
 * a stamp taken before the slot's own upload would change what they find. The page hash and the
 * environment switch for the diagnostics are tested first, on their own.
 */
#include "core/fnv1a.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/pages/texture_diagnostics.h"
#include "render/textures/pages/texture_uploads.h"
#include "residency_fixture.h"
#include "support/expect_error.h"
#include "support/scoped_environment.h"
#include "texture_vram_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using cx::core::ErrorKind;
using cx::game::MissionTextureResidency;
using cx::game::SlotPage;
using cx::game::TextureDiagnosticScene;
using cx::test::bytesOf;
using cx::test::MissionTextures;
using cx::test::paintedBank;
using cx::test::paintedPage;
using cx::test::Residency;
using cx::test::throwsError;
using Bytes = std::vector<std::uint8_t>;

// The span points into the string's own storage. A temporary made from a literal lives to the end
// of the full expression, so the result may be passed straight to a hash call but not kept.
std::span<const std::uint8_t> bytesOfString(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(TexturePageHash, IsFnv1aFromItsOwnStartValue) {
    // The published 64-bit FNV-1a vectors fix the byte order of XOR and multiply.
    EXPECT_EQ(cx::core::fnv1a64({}), 0xCBF29CE484222325ull);
    EXPECT_EQ(cx::core::fnv1a64(bytesOfString("a")), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(cx::core::fnv1a64(bytesOfString("foobar")), 0x85944171F73967E8ull);
    // With no input no byte is mixed in, so the result is the bare start value. This is what tells
    // the page hash apart from the plain FNV-1a above.
    EXPECT_EQ(cx::game::texturePageHash({}), 0x14650FB0739D0383ull);
    // One byte means one round: start value XOR 0x61, then times the FNV prime, wrapping modulo
    // 2^64 as unsigned arithmetic does.
    EXPECT_EQ(cx::game::texturePageHash(bytesOfString("a")),
              (0x14650FB0739D0383ull ^ 'a') * 0x100000001B3ull);
}

// The switch is decided once per process, so each value is tried in a child of its own.
TEST(TextureDiagnosticsSwitch, IsOnForAnyValueButNothingEmptyAndZero) {
    // The threadsafe style runs the test binary afresh for each child, so a child decides the
    // switch from the variable set below. A plain fork would inherit whatever decision the parent
    // process had already taken.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"00", true}, {"yes", true}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        cx::test::ScopedEnvironment environment;
        environment.set("CX_TEXTURE_DIAGNOSTICS", c.value);
        // The child reports through its exit code: 10 for on, 11 for off, 12 when the second
        // answer differs from the first. The variable is set to the opposite meaning in between,
        // so a switch that read the environment again would end in 12. _Exit leaves at once,
        // without running static destructors.
        EXPECT_EXIT(
            {
                const bool first = cx::game::textureDiagnosticsEnabled();
                // Later changes of the environment do not count.
                ::setenv("CX_TEXTURE_DIAGNOSTICS", first ? "0" : "1", 1);
                std::_Exit(first == cx::game::textureDiagnosticsEnabled() ? (first ? 10 : 11) : 12);
            },
            ::testing::ExitedWithCode(c.on ? 10 : 11), "");
    }
}

// A residency whose slots are given pages directly, as a rebuild would leave them, each loaded with its
// authored page and checked at the current journal count.
class TexturePageWatch : public cx::test::TextureVramTest {
protected:
    // The base SetUp runs first and only then is the residency built, which is why r_ is an
    // optional and not a plain member. The level has page 9 alone in VLF.RFF, and two painted
    // banks.
    void SetUp() override {
        TextureVramTest::SetUp();
        r_.emplace(MissionTextures{{{9, paintedPage(9, 0)}}, paintedBank(0), paintedBank(1)});
        residency().clearSceneState();
    }

    MissionTextureResidency& residency() { return r_->residency; }

    // Slot s gets logical page `page` of the source and its authored texels.
    void load(std::uint32_t slot, std::int32_t page, std::int32_t source) {
        // Assignment (slotPage, slotSource) and content (slotLoaded) are separate records. They
        // must agree for the watch and the mismatch report to consider the slot, so both are
        // filled with the same pair here.
        MissionTextureResidency& rs = residency();
        rs.slotPage[slot] = page;
        rs.slotSource[slot] = source;
        // VLF.RFF stores page 9 alone, first.
        const Bytes bytes = source == cx::game::kPageSourceVlf
                                ? bytesOf(r_->package.levelArchive.find("VLF.RFF").first(32768))
                                : paintedPage(std::uint32_t(page), std::uint32_t(source));
        cx::game::uploadMissionTexturePage(slot, bytes);
        rs.slotLoaded[slot] = {page, source};
        rs.slotGeneration[slot] += 1;
        // Read after the upload, so that any journal entry the upload makes is already behind the
        // stamp and is not taken for a foreign write.
        rs.slotUploadSequence[slot] = GR_VRAM().journal.count;
    }

    // With a null source pointer GR_CopyVRAMRect moves texels inside VRAM, here from (0, 0) to (x,
    // y). Passing a block of texels instead makes it an upload, and the log tells the two apart as
    // kind=move and kind=upload.
    static void moveInVram(int x, int y, int width, int height) {
        GR_CopyVRAMRect(nullptr, 0, 0, width, height, x, y);
    }

    // A released slot keeps its assignment but has its slotLoaded back at the default value. The
    // slotPage test leaves out slots that were never assigned, which may hold the same default.
    // Results come in ascending slot order, as the expected lists are written.
    std::vector<std::uint32_t> releasedSlots() {
        std::vector<std::uint32_t> released;
        for (std::uint32_t s = 0; s < cx::game::kTexturePageSlotCount; ++s) {
            if (residency().slotPage[s] >= 0 && residency().slotLoaded[s] == SlotPage{}) {
                released.push_back(s);
            }
        }
        return released;
    }

    std::optional<Residency> r_;
};

TEST_F(TexturePageWatch, AWriteOverlappingALoadedVramSlotAfterItsCheckReleasesIt) {
    // A VRAM slot is 64 words by 256 rows, sixteen to a row: slot 5 covers x 320..383, y 0..255,
    // and slot 21 the same columns at y 256..511. The far-off packet ends at -5000 + 5321 = 321
    // and -70000 + 70001 = 1, both exclusive, so it touches just the texel (320, 0). In the last
    // case 330 + 0x7FFFFFFF wraps negative in 32 bits, which would make the rectangle seem to end
    // left of slot 5.
    struct Case {
        const char* name;
        int x, y, width, height;
        std::vector<std::uint32_t> released;
    };
    // Slots 5, 21 (below 5) and 40 (alias) hold pages; slot 4 holds nothing known.
    const Case cases[] = {
        {"only the last column of slot 5", 383, 255, 1, 1, {5}},
        {"ending at x 319, left of slot 5", 256, 0, 64, 256, {}},
        {"starting at x 384, right of slot 5", 384, 0, 64, 256, {}},
        {"the first row of slot 21", 320, 256, 64, 1, {21}},
        {"rows 255 and 256 under both", 300, 255, 30, 2, {5, 21}},
        {"from far left and above, as a guest packet may", -5000, -70000, 5321, 70001, {5}},
        {"a width that overflows 32 bits when added", 330, 10, 0x7FFFFFFF, 1, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the slots and their flags are cleared before each, or a
        // release in one case would show up in the next.
        residency().clearSceneState();
        residency().reset();
        load(5, 7, 0);
        load(21, 3, 1);
        load(40, 12, 0);
        // Set beforehand so that both outcomes can be seen: a release must clear them, and a slot
        // left alone must keep them. The 77 is just a nonzero marker.
        residency().slotCrateApplied[5] = residency().slotScrimModified[21] = true;
        residency().slotHashValid[5] = residency().slotHashValid[21] = true;
        residency().slotReportedMismatch[5] = residency().slotReportedMismatch[21] = 77;
        moveInVram(c.x, c.y, c.width, c.height);
        // The journal keeps the rectangle as asked, so the watch sees the guest's own numbers.
        residency().releaseOverwrittenSlots();
        EXPECT_EQ(releasedSlots(), c.released);
        for (const std::uint32_t s : {5u, 21u}) {
            const bool released = std::find(c.released.begin(), c.released.end(), s) != c.released.end();
            EXPECT_EQ(residency().slotHashValid[s], !released) << s;
            EXPECT_EQ(residency().slotReportedMismatch[s], released ? 0u : 77u) << s;
            // The stamp moves up to the journal's end whether or not the slot was hit, so writes
            // already judged are not judged again.
            EXPECT_EQ(residency().slotUploadSequence[s], GR_VRAM().journal.count) << s;
        }
        const bool released5 = std::find(c.released.begin(), c.released.end(), 5u) != c.released.end();
        const bool released21 = std::find(c.released.begin(), c.released.end(), 21u) != c.released.end();
        EXPECT_EQ(residency().slotCrateApplied[5], !released5);
        EXPECT_EQ(residency().slotScrimModified[21], !released21);
    }
}

TEST_F(TexturePageWatch, OnlyWritesAfterASlotsCheckCountAndOnlySlotsHoldingTheirAssignmentAreWatched) {
    load(8, 8, 0);
    moveInVram(8 * 64, 0, 4, 4); // before slot 9's load: not a write over what 9 holds
    load(9, 9, 0);
    load(10, 10, 0);
    residency().slotLoaded[10] = {11, 0}; // holds another page than assigned: the pass reloads it anyway
    moveInVram(10 * 64, 0, 4, 4);
    moveInVram(9 * 64 - 1, 0, 1, 1); // slot 8's last column
    residency().releaseOverwrittenSlots();
    EXPECT_EQ(releasedSlots(), (std::vector<std::uint32_t>{8}));
    // The move did land on slot 10, yet its record stays as it was, because its content and its
    // assignment disagree.
    EXPECT_EQ(residency().slotLoaded[10], (SlotPage{11, 0}));
    EXPECT_EQ(residency().slotUploadSequence[9], GR_VRAM().journal.count);

    // Nothing written since: no change, and the journal is not read at all.
    const std::uint64_t count = GR_VRAM().journal.count;
    residency().releaseOverwrittenSlots();
    EXPECT_EQ(releasedSlots(), (std::vector<std::uint32_t>{8}));
    EXPECT_EQ(GR_VRAM().journal.count, count);
}

TEST_F(TexturePageWatch, WhenTheJournalNoLongerReachesASlotsCheckTheSlotIsReleased) {
    load(6, 6, 0);
    load(22, 22, 1);
    load(50, 1, 0);
    // Writes that touch no slot, more than the journal keeps.
    for (int i = 0; i < 600; ++i) {
        moveInVram(0, 0, 8, 8);
    }
    // Of 600 writes the journal keeps the last 512, so the first 88 can no longer be checked
    // against the slots. Slots 6 and 22 are released although none of the writes touched them,
    // since the watch cannot tell.
    residency().releaseOverwrittenSlots();
    EXPECT_EQ(releasedSlots(), (std::vector<std::uint32_t>{6, 22})) << "the alias slot is outside VRAM";

    // A slot checked within the last 512 writes is not.
    load(6, 6, 0);
    // 511 writes after the stamp are all still in the journal, so each can be checked, and none
    // reaches slot 6 at x 384..447.
    for (int i = 0; i < 511; ++i) {
        moveInVram(0, 0, 8, 8);
    }
    residency().releaseOverwrittenSlots();
    EXPECT_EQ(residency().slotLoaded[6], (SlotPage{6, 0}));
}

TEST_F(TexturePageWatch, TheHashOfASlotIsThatOfItsTexelsAndMarksItsWritesAsItsOwn) {
    load(7, 7, 0);
    load(33, 4, 1);
    moveInVram(7 * 64, 10, 3, 3);
    residency().hashResidentPage(7);
    residency().hashResidentPage(33);
    std::vector<std::uint16_t> texels(kGR_TexturePageTexels);
    cx::game::readResidentTexturePage(7, texels);
    // A page is 64 * 256 = 16384 texels of two bytes, hence 32768. The texels are viewed as raw
    // memory, which matches the little-endian authored bytes on a little-endian host.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texels.data()), 32768);
    EXPECT_EQ(residency().slotHash[7], cx::game::texturePageHash(bytes));
    // The move changed the resident texels, so the hash must follow what is in VRAM and not the
    // page the slot was loaded from. Slot 33 was left alone and still hashes like its authored
    // page.
    EXPECT_NE(residency().slotHash[7], cx::game::texturePageHash(paintedPage(7, 0)));
    EXPECT_EQ(residency().slotHash[33], cx::game::texturePageHash(paintedPage(4, 1)));
    EXPECT_TRUE(residency().slotHashValid[7]);
    EXPECT_EQ(residency().slotUploadSequence[7], GR_VRAM().journal.count);
    // The move came before the hash: the slot's own content, not a foreign write.
    residency().releaseOverwrittenSlots();
    EXPECT_EQ(residency().slotLoaded[7], (SlotPage{7, 0}));

    const auto before = residency().slotHash;
    // Slots run from 0 to 94, so 95 is one past the last; the call must leave the whole hash table
    // untouched.
    residency().hashResidentPage(95);
    EXPECT_EQ(residency().slotHash, before);
}

// The mismatch report reads one slot per new guest frame and writes to the log.
class TextureMismatchReport : public TexturePageWatch {
protected:
    // The guest frame number is what lets the report run: a repeated number, or a scene without
    // one, examines nothing. Tests therefore pass a new number for each examination they want.
    TextureDiagnosticScene frame(std::uint64_t guestFrame) {
        TextureDiagnosticScene scene;
        scene.guestFrame = guestFrame;
        scene.room = 3;
        return scene;
    }
    void report(std::uint64_t guestFrame) {
        residency().logTextureMismatches(frame(guestFrame), vlfBytes());
    }
    std::span<const std::uint8_t> vlfBytes() { return r_->package.levelArchive.find("VLF.RFF"); }

    // The log's lines that begin with the prefix.
    std::vector<std::string> lines(const std::string& prefix) {
        std::vector<std::string> found;
        const std::string text = logText();
        std::size_t from = 0;
        // Only lines closed by a newline are taken; a trailing piece without one is ignored.
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
            const std::string line = text.substr(from, end - from);
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test.
            if (line.rfind(prefix, 0) == 0) {
                found.push_back(line);
            }
            from = end + 1;
        }
        return found;
    }
};

TEST_F(TextureMismatchReport, DamageIsReportedOnceWithTheWritesOverTheSlotAndChangedDamageAgain) {
    load(7, 7, 0);
    residency().slotOwnerLabels[7] = {"room-0", "object-3"};
    residency().slotGeneration[7] = 4;
    const std::uint64_t loadedAt = residency().slotUploadSequence[7];

    report(100); // undamaged
    EXPECT_TRUE(lines("[TextureDiag]").empty());

    const std::vector<std::uint16_t> block(4, 0x7FFF);
    GR_CopyVRAMRect(block.data(), 0, 0, 2, 2, 7 * 64 + 1, 0); // texel 1 of row 0: byte 2
    // This write touches no texel of slot 7 but still takes a journal number. That is why the
    // overlapping writes listed below are loadedAt + 1 and loadedAt + 3, with an overlap count of
    // 2.
    moveInVram(0, 0, 4, 4);                                    // elsewhere
    // x 511, y 255 is the slot's last texel, so only one texel of the 5x5 move falls inside. The
    // log still gives the full size as requested.
    moveInVram(7 * 64 + 63, 255, 5, 5);                        // the corner again
    report(100);
    EXPECT_TRUE(lines("[TextureDiag]").empty()) << "the same guest frame is examined once";

    report(101);
    // These are the authored bytes as painted, and their hash is the report's expected_hash. The
    // actual hash comes from the texels read back from VRAM.
    Bytes damaged = paintedPage(7, 0);
    std::vector<std::uint16_t> texels(kGR_TexturePageTexels);
    cx::game::readResidentTexturePage(7, texels);
    const std::uint64_t actual =
        cx::game::texturePageHash({reinterpret_cast<const std::uint8_t*>(texels.data()), 32768});
    const std::uint64_t count = GR_VRAM().journal.count;
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "[TextureDiag][mismatch] sequence=1 guest_frame=101 room=3 physical=7 logical=7 bank=0 "
                  "generation=4 expected_hash=%016llx actual_hash=%016llx first_byte=2 upload_write=%llu "
                  "current_write=%llu journal_lost=0 overlapping_writes=2 owners=room-0|object-3",
                  static_cast<unsigned long long>(cx::game::texturePageHash(damaged)),
                  static_cast<unsigned long long>(actual), static_cast<unsigned long long>(loadedAt),
                  static_cast<unsigned long long>(count));
    EXPECT_EQ(lines("[TextureDiag][mismatch]"), (std::vector<std::string>{expected}));
    EXPECT_EQ(lines("[TextureDiag][write]"),
              (std::vector<std::string>{
                  "[TextureDiag][write] mismatch_sequence=1 write=" + std::to_string(loadedAt + 1) +
                      " kind=upload source=(0,0) destination=(449,0) size=2x2",
                  "[TextureDiag][write] mismatch_sequence=1 write=" + std::to_string(loadedAt + 3) +
                      " kind=move source=(0,0) destination=(511,255) size=5x5"}));
    // The hash of the reported damage is remembered; finding the same one at frame 102 keeps the
    // report quiet, and a different one at frame 103 brings a new report.
    EXPECT_EQ(residency().slotReportedMismatch[7], actual);

    report(102);
    EXPECT_EQ(lines("[TextureDiag][mismatch]").size(), 1u) << "the same damage is not reported twice";

    moveInVram(7 * 64 + 20, 30, 1, 1);
    report(103);
    const std::vector<std::string> mismatches = lines("[TextureDiag][mismatch]");
    ASSERT_EQ(mismatches.size(), 2u);
    EXPECT_NE(mismatches[1].find("sequence=2 guest_frame=103"), std::string::npos) << mismatches[1];

    // The residency writing the slot itself (as SCRIM copies do) records the hash: not damage.
    moveInVram(7 * 64 + 21, 30, 1, 1);
    // From here on the recorded hash, and not the authored page, is what the slot is compared
    // with, so the earlier damage also counts as the slot's own content.
    residency().hashResidentPage(7);
    report(104);
    EXPECT_EQ(lines("[TextureDiag][mismatch]").size(), 2u);
    EXPECT_EQ(residency().slotReportedMismatch[7], 0u);
}

TEST_F(TextureMismatchReport, ALostJournalAndAnAliasSlotAreSaidSoAndAnUnknownSourceIsRefused) {
    load(40, 12, 1);
    // Alias pages follow the 32 VRAM slots, so alias page 8 is slot 40.
    GR_UploadAliasPage(8, std::vector<std::uint16_t>(kGR_TexturePageTexels, 0x1234));
    // 520 writes exceed the 512 the journal keeps, so the slot's stamp is out of reach and
    // journal_lost becomes 1. The overlap count stays 0, as an alias slot has no place in VRAM to
    // be written over.
    for (int i = 0; i < 520; ++i) {
        moveInVram(40, 40, 2, 2);
    }
    report(1);
    const std::vector<std::string> mismatches = lines("[TextureDiag][mismatch]");
    ASSERT_EQ(mismatches.size(), 1u);
    EXPECT_NE(mismatches[0].find("physical=40 logical=12 bank=1 "), std::string::npos) << mismatches[0];
    EXPECT_NE(mismatches[0].find("first_byte=0 "), std::string::npos) << mismatches[0];
    EXPECT_NE(mismatches[0].find("journal_lost=1 overlapping_writes=0 owners=unclassified"), std::string::npos)
        << mismatches[0];
    EXPECT_TRUE(lines("[TextureDiag][write]").empty());

    // A VLF page equal to its slot reports nothing; a slot claiming a VLF page that VLF.RFF lacks is refused.
    residency().slotPage[40] = -1;
    load(9, 9, cx::game::kPageSourceVlf);
    report(2);
    EXPECT_EQ(lines("[TextureDiag][mismatch]").size(), 1u);
    // Page and loaded record are changed together, because a slot where they differ would be
    // skipped and the refusal would never be reached.
    residency().slotPage[9] = 10;
    residency().slotLoaded[9] = {10, cx::game::kPageSourceVlf};
    EXPECT_TRUE(throwsError([&] { report(3); }, ErrorKind::InvalidArgument, "VLF texture page is not present"));
    residency().slotSource[9] = 2;
    residency().slotLoaded[9] = {10, 2};
    EXPECT_TRUE(throwsError([&] { report(4); }, ErrorKind::InvalidArgument, "Invalid mission texture bank"));

    // The environment page and slots not holding their assignment are never examined.
    residency().slotSource[9] = cx::game::kPageSourceEnvironment;
    residency().slotLoaded[9] = {10, cx::game::kPageSourceEnvironment};
    report(5);
    // The assignment now says bank 0 while the loaded record still says environment, so the slot
    // counts as not holding its assignment.
    residency().slotSource[9] = 0;
    report(6);
    residency().logTextureMismatches(TextureDiagnosticScene{}, vlfBytes()); // no presented frame
    EXPECT_EQ(lines("[TextureDiag][mismatch]").size(), 1u);
}

TEST_F(TextureMismatchReport, WithEverySlotEligibleEachIsExaminedOnceIn95GuestFrames) {
    for (std::uint32_t s = 0; s < cx::game::kTexturePageSlotCount; ++s) {
        // Slots 0..31 take pages 0..31 of bank 0, slots 32..63 those of bank 1, and slots 64..94
        // pages 0..30 of bank 0 again.
        load(s, std::int32_t(s % 32), std::int32_t(s / 32 % 2));
    }
    // Damage every slot, each differently, so that every examination reports.
    GR_ClearVRAM(0, 0, kGR_VRAMWidth, kGR_VRAMHeight);
    for (int page = 0; page < kGR_AliasPageCount; ++page) {
        GR_UploadAliasPage(page, std::vector<std::uint16_t>(kGR_TexturePageTexels, std::uint16_t(page + 1)));
    }
    // One slot is examined per new guest frame, so 190 frames go round the 95 slots twice. The
    // second round meets hashes already reported and adds no line.
    for (std::uint64_t frame = 1; frame <= 2 * 95; ++frame) {
        report(frame);
    }
    const std::vector<std::string> mismatches = lines("[TextureDiag][mismatch]");
    ASSERT_EQ(mismatches.size(), 95u) << "the second round finds the same damage";
    std::set<std::string> slots;
    for (const std::string& line : mismatches) {
        // Cuts out "physical=N" up to the next space. 95 lines with 95 different values mean that
        // no slot was reported twice and none left out.
        const std::size_t at = line.find("physical=");
        slots.insert(line.substr(at, line.find(' ', at) - at));
    }
    EXPECT_EQ(slots.size(), 95u);
}

TEST_F(TextureMismatchReport, TheResidencyReportListsEveryAssignedSlotWhenTheSceneChanged) {
    load(16, 4, 0);
    load(41, 3, 1);
    // Assigned but not loaded: the slot is still listed, and its default record prints as
    // loaded=-3/-3.
    residency().slotLoaded[41] = SlotPage{};
    residency().slotOwnerLabels[16] = {"room-0", "object-3"};
    residency().revision = 12;
    TextureDiagnosticScene scene = frame(55);
    scene.activeModels = 4;
    scene.activeObjects = 9;
    residency().logResidencyReport(scene, 0, 1);
    // An identical second call adds nothing, which the single set of lines expected below
    // confirms.
    residency().logResidencyReport(scene, 0, 1);
    EXPECT_EQ(lines("[TextureDiag]"),
              (std::vector<std::string>{
                  "[TextureDiag][residency] sequence=1 guest_frame=55 room=3 object_bank=0 camera_bank=1 "
                  "active_models=4 active_objects=9 revision=12",
                  "[TextureDiag][resident-slot] sequence=1 physical=16 logical=4 bank=0 loaded=4/0 generation=1 "
                  "owners=room-0|object-3",
                  "[TextureDiag][resident-slot] sequence=1 physical=41 logical=3 bank=1 loaded=-3/-3 "
                  "generation=1 owners=unclassified"}));

    struct Change {
        const char* name;
        std::function<void(TextureDiagnosticScene&, std::int32_t&, std::int32_t&)> apply;
    };
    // The changes add up, each being applied on top of the earlier ones, so every step differs
    // from the last report in one respect and must yield exactly one more.
    const Change changes[] = {
        {"room", [](TextureDiagnosticScene& s, std::int32_t&, std::int32_t&) { s.room = 4; }},
        {"object bank", [](TextureDiagnosticScene&, std::int32_t& o, std::int32_t&) { o = 1; }},
        {"camera bank", [](TextureDiagnosticScene&, std::int32_t&, std::int32_t& c) { c = 0; }},
        {"assignment", [this](TextureDiagnosticScene&, std::int32_t&, std::int32_t&) {
             residency().slotSource[41] = 0;
         }},
    };
    std::int32_t objectBank = 0;
    std::int32_t cameraBank = 1;
    std::size_t reports = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(scene, objectBank, cameraBank);
        residency().logResidencyReport(scene, objectBank, cameraBank);
        EXPECT_EQ(lines("[TextureDiag][residency]").size(), ++reports);
    }
    // Unlike the mismatch report, this one also runs without a guest frame, printing it as 0. The
    // new room triggers it, as report 1 + 4 + 1 = 6.
    scene.guestFrame.reset();
    scene.room = 5;
    residency().logResidencyReport(scene, objectBank, cameraBank);
    EXPECT_NE(lines("[TextureDiag][residency]").back().find("sequence=6 guest_frame=0 room=5"), std::string::npos);
}

} // namespace
