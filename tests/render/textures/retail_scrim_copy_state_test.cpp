/*
 * Checks the state that replays SCRIM rectangle moves on CPU copies of texture pages and uploads
 * the result into their VRAM slots. The fixture publishes guest frames into a queue, runs a
 * residency pass so that the pages have slots, and then hands the queue to the state. Expected
 * bytes come from wallAfter, a plain replay of the same ring on the authored pages, and are
 * compared with both the CPU copy and the texels in VRAM. Publishing has to come before applying,
 * and the first apply is what registers the ring and its pages.
 */
#include "render/textures/animated/retail_scrim_copy_state.h"

#include "game/bridge/presentation/retail_scrim_copy_queue.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/expect_error.h"
#include "support/session/synthetic_models.h"
#include "synthetic_scene.h"
#include "texture_vram_fixture.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace cx::game {
namespace {

using cx::core::ErrorKind;
using cx::test::throwsError;

constexpr std::int32_t kWallPage = 13;  // the ring's destination page, bank 0
constexpr std::int32_t kFloorPage = 12; // read by the ring's last move

// What a move does, taken literally: every texel of the destination from a snapshot of the page taken before it.
void naiveMove(std::vector<std::uint8_t>& page, const VramRectMove& move) {
    // The whole page is copied because source and destination may overlap; reading from the page
    // itself would pick up texels this move has already written.
    const std::vector<std::uint8_t> before = page;
    for (int row = 0; row < move.height; ++row) {
        for (int column = 0; column < move.width; ++column) {
            // VRAM coordinates become a byte offset within one page of 64 words by 256 rows, two
            // bytes a word. Source x 840 and y 2 give column 8 of row 2 for the first texel: (2 *
            // 64 + 8) * 2 = 272.
            const std::size_t from =
                (std::size_t(move.sourceY % 256 + row) * 64 + std::size_t(move.sourceX % 64 + column)) * 2;
            const std::size_t to =
                (std::size_t(move.destinationY % 256 + row) * 64 + std::size_t(move.destinationX % 64 + column)) * 2;
            page[to] = before[from];
            page[to + 1] = before[from + 1];
        }
    }
}

// Returns an owned copy of a bank 0 page, so that the replay can write to it without touching the
// residency's data. The authored span must hold at least kTexturePageBytes.
std::vector<std::uint8_t> authoredCopy(const MissionTextureResidency& r, std::int32_t page) {
    const std::span<const std::uint8_t> bytes = r.readAuthoredPage(std::uint32_t(page), 0);
    return {bytes.begin(), bytes.begin() + kTexturePageBytes};
}

// The wall page after `rings` applications of the synthetic ring, move by move from snapshots (the floor page
// it reads from is never written).
std::vector<std::uint8_t> wallAfter(const MissionTextureResidency& r, std::uint64_t rings) {
    std::vector<std::uint8_t> wall = authoredCopy(r, kWallPage);
    const std::vector<std::uint8_t> floor = authoredCopy(r, kFloorPage);
    for (std::uint64_t n = 0; n < rings; ++n) {
        // Moves run in ring order, since a later move may read what an earlier one wrote. A source
        // x of 832 to 895 divides to 13 and is a move within the wall; any other source is taken
        // to be the floor page.
        for (const VramRectMove& move : test::syntheticScrimRing()) {
            if (move.sourceX / 64 == kWallPage) {
                naiveMove(wall, move);
            } else {
                // Across pages: the source is another page, so no snapshot is needed.
                for (int row = 0; row < move.height; ++row) {
                    // Rows are not reduced modulo 256 here, unlike in naiveMove, so cross-page
                    // moves of the ring must lie in the first 256 rows of VRAM.
                    std::memcpy(&wall[(std::size_t(move.destinationY + row) * 64 + std::size_t(move.destinationX % 64)) * 2],
                                &floor[(std::size_t(move.sourceY + row) * 64 + std::size_t(move.sourceX % 64)) * 2],
                                std::size_t(move.width) * 2);
                }
            }
        }
    }
    return wall;
}

// Returns null when the bank holds no copy of the page. The pointer leads into the state's own
// list, so look it up again after a call that may rebuild the pages.
const ScrimCpuPage* cpuPage(const RetailScrimCopyState& state, std::uint32_t bank, std::int32_t page) {
    for (const ScrimCpuPage& p : state.pages[bank]) {
        if (p.page == page) {
            return &p;
        }
    }
    return nullptr;
}

// The crate in room 0 lays its faces over rows 192..223 of the wall page whenever the page is reloaded.
std::vector<std::uint8_t> outsideCrateRows(std::vector<std::uint8_t> page) {
    // A row is 64 texels of two bytes, 128 in all, so the cleared range is bytes 24576 up to but
    // not including 28672. Clearing both sides of a comparison leaves the crate faces out of it.
    std::fill(page.begin() + 192 * 128, page.begin() + 224 * 128, 0);
    return page;
}

class RetailScrimCopyStateTest : public test::TextureVramTest {
protected:
    void SetUp() override {
        TextureVramTest::SetUp();
        // The synthetic mission needs its SCRIM model switched on before the scene is built from
        // it.
        scene = std::make_unique<test::SyntheticScene>([](test::SyntheticMission& m) { m.scrimModel = true; });
    }

    // Guest frames with the ring pending, each absorbed into the queue as the loop does after a step.
    void publishPhases(std::initializer_list<std::uint64_t> guestFrames) {
        // Each frame is absorbed before the next is published, so every guest frame becomes a
        // phase of its own in the queue. The pass comes last, once the scene is complete, and
        // assigns the slots the state uploads into.
        for (const std::uint64_t frame : guestFrames) {
            scene->publish([](LegacyMissionSnapshot& s) { s.scrim = test::syntheticScrimPhase(); }, frame);
            queue.absorbFrame(scene->session->presentationFrame());
        }
        scene->pass();
    }

    // Passes the whole queue each time; displayed and selection decide which phases count. The
    // tests expect true when pages were uploaded, which the first registration does even if no
    // phase was selected.
    bool apply(std::uint64_t displayed, ScrimPhaseSelection selection) {
        return state.applyPhases(*scene->session, test::syntheticScrimPhase(), queue.phases, displayed, selection,
                                 *scene->residency);
    }

    std::vector<std::uint8_t> residentBytes(std::uint32_t slot) const {
        const std::vector<std::uint16_t> texels = test::SyntheticScene::residentTexels(slot);
        std::vector<std::uint8_t> bytes(texels.size() * 2);
        // The texels are reinterpreted in host byte order, which matches the page bytes on a
        // little-endian machine.
        std::memcpy(bytes.data(), texels.data(), bytes.size());
        return bytes;
    }

    std::unique_ptr<test::SyntheticScene> scene;
    RetailScrimCopyState state;
    RetailScrimCopyQueue queue;
};

TEST_F(RetailScrimCopyStateTest, OlderFramesApplyBeforeTheWorldAndTheDisplayedFrameAfterIt) {
    publishPhases({100, 101, 102});
    ASSERT_EQ(queue.phases.size(), 3u);
    MissionTextureResidency& r = *scene->residency;
    ASSERT_TRUE(r.slotScrimDestination[kWallPage]) << "the pass labels the ring's destination slot";

    // With frame 102 displayed, Older takes 100 and 101, so the phase goes from 0 to 2 and the
    // wall must equal two full rings. The Displayed call further down adds frame 102 on top of
    // that result.
    EXPECT_TRUE(apply(102, ScrimPhaseSelection::Older));
    EXPECT_EQ(state.phase, 2u) << "frames 100 and 101";
    EXPECT_TRUE(state.registered);
    EXPECT_EQ(state.room, scene->session->currentRoom());
    EXPECT_EQ(state.authoredRing, test::syntheticScrimRing());
    // Both banks keep the wall page (written) and the floor page (only read).
    for (const std::uint32_t bank : {0u, 1u}) {
        ASSERT_NE(cpuPage(state, bank, kWallPage), nullptr);
        ASSERT_NE(cpuPage(state, bank, kFloorPage), nullptr);
        EXPECT_TRUE(cpuPage(state, bank, kWallPage)->touched);
        EXPECT_FALSE(cpuPage(state, bank, kFloorPage)->touched);
    }
    EXPECT_EQ(cpuPage(state, 0, kWallPage)->data, wallAfter(r, 2));
    EXPECT_EQ(residentBytes(kWallPage), wallAfter(r, 2)) << "uploaded into the slot";
    EXPECT_TRUE(r.slotScrimModified[kWallPage]);
    EXPECT_TRUE(r.slotHashValid[kWallPage]);
    // The token packs the slot into the low 7 bits and the slot's generation above them. Slot 13
    // at generation 2 gives 13 | 256 = 269, so either a reload or a move to another slot changes
    // it.
    EXPECT_EQ(cpuPage(state, 0, kWallPage)->token, kWallPage | r.slotGeneration[kWallPage] << 7);

    EXPECT_TRUE(apply(102, ScrimPhaseSelection::Displayed));
    EXPECT_EQ(state.phase, 3u) << "frame 102";
    EXPECT_EQ(residentBytes(kWallPage), wallAfter(r, 3));

    // Applying the older frames again would apply them twice: the renderer empties the queue after a frame.
    queue.clear();
    const std::uint64_t journal = GR_VRAM().journal.count;
    EXPECT_FALSE(apply(102, ScrimPhaseSelection::Older));
    EXPECT_EQ(GR_VRAM().journal.count, journal) << "an empty queue and unchanged slots upload nothing";
}

TEST_F(RetailScrimCopyStateTest, AllQueuedPhasesUpToTheDisplayedFrameAfterAMovie) {
    publishPhases({100, 101, 102});
    // One call does the work of the Older and Displayed selections together: frames 100, 101 and
    // 102 take the phase from 0 to 3.
    EXPECT_TRUE(state.applyQueuedPhases(*scene->session, test::syntheticScrimPhase(), queue.phases, 102,
                                        *scene->residency));
    EXPECT_EQ(state.phase, 3u);
}

TEST_F(RetailScrimCopyStateTest, RefusesAQueuedFrameNewerThanTheDisplayedOneAndAChangedRing) {
    publishPhases({101, 103});
    const std::uint64_t phase = state.phase;
    // Frame 101 alone would be acceptable, yet the phase must stay as it was: the newer frame 103
    // is refused before any queued phase is counted.
    EXPECT_TRUE(throwsError([&] { apply(102, ScrimPhaseSelection::Older); }, ErrorKind::InvalidData,
                            "SCRIM copy phase is newer than its displayed frame"));
    EXPECT_EQ(state.phase, phase);

    // Frame 103 is removed first so that the altered ring is the only thing left to refuse. One
    // row of difference in one move is enough.
    queue.phases.pop_back();
    queue.phases.back().copies[4].destinationY += 1;
    EXPECT_TRUE(throwsError([&] { apply(102, ScrimPhaseSelection::Older); }, ErrorKind::InvalidData,
                            "Retail SCRIM copy phase changed its authored packet ring"));
}

TEST_F(RetailScrimCopyStateTest, ThePhaseCountWrapsAt128AndSurvivesARoomChangeWithTheSameRing) {
    publishPhases({100});
    ASSERT_TRUE(apply(100, ScrimPhaseSelection::Older)) << "the first registration uploads the pages";
    // Setting the phase by hand saves 127 applications. Frame 100 is still queued, because Older
    // skipped it as the displayed frame, so the Displayed call counts it and 127 + 1 wraps to 0.
    state.phase = 127;
    EXPECT_TRUE(apply(100, ScrimPhaseSelection::Displayed));
    EXPECT_EQ(state.phase, 0u);

    state.phase = 5;
    // The ring, not the room, decides whether the phase survives. With an equal ring the phase
    // stays at 5, and the pages are built anew from the authored data with five rings applied.
    state.resynchronise(test::syntheticScrimRing(), 2, *scene->residency);
    EXPECT_EQ(state.room, 2u);
    EXPECT_EQ(state.phase, 5u) << "the same ring in another room";
    EXPECT_EQ(cpuPage(state, 0, kWallPage)->data, wallAfter(*scene->residency, 5)) << "rebuilt with the phase";

    std::vector<VramRectMove> other = test::syntheticScrimRing();
    other[0].sourceY += 8;
    state.resynchronise(other, 2, *scene->residency);
    EXPECT_EQ(state.phase, 0u) << "another ring starts over";
    EXPECT_EQ(state.authoredRing, other);

    // An inactive SCRIM drops everything.
    EXPECT_FALSE(state.applyPhases(*scene->session, LegacyScrimState{}, {}, 100, ScrimPhaseSelection::UpTo,
                                   *scene->residency));
    EXPECT_FALSE(state.registered);
    EXPECT_TRUE(state.authoredRing.empty() && state.pages[0].empty() && state.pages[1].empty());
}

TEST_F(RetailScrimCopyStateTest, APageTheResidencyReloadsOrMovesIsUploadedAgainWithTheCurrentPhase) {
    publishPhases({100, 101});
    MissionTextureResidency& r = *scene->residency;
    ASSERT_TRUE(apply(101, ScrimPhaseSelection::UpTo));
    ASSERT_EQ(state.phase, 2u);
    EXPECT_FALSE(state.reuploadResidentPages(r)) << "nothing changed";

    // A residency reset reloads the slot from the bank: the authored page is back until the SCRIM re-uploads.
    r.reset();
    scene->pass();
    // The crate rows are left out because the pass lays the crate faces over the reloaded page.
    // The check after the re-upload compares the whole page, since the SCRIM copy replaces those
    // rows as well.
    EXPECT_EQ(outsideCrateRows(residentBytes(kWallPage)), outsideCrateRows(authoredCopy(r, kWallPage)));
    EXPECT_TRUE(state.reuploadResidentPages(r));
    EXPECT_EQ(residentBytes(kWallPage), wallAfter(r, 2));

    // The page moves to alias slot 40: it is rebuilt and uploaded there.
    const SlotPage pair{kWallPage, r.slotSource[kWallPage]};
    r.slotPage[40] = pair.page;
    r.slotSource[40] = pair.source;
    r.slotLoaded[40] = pair;
    r.slotGeneration[40] += 1;
    r.pageRemap[0][kWallPage] = 40;
    ASSERT_EQ(r.residentSlot(kWallPage, 0), std::optional<std::uint32_t>(40));
    EXPECT_TRUE(state.reuploadResidentPages(r));
    EXPECT_EQ(residentBytes(40), wallAfter(r, 2));
    EXPECT_EQ(cpuPage(state, 0, kWallPage)->token, 40u | r.slotGeneration[40] << 7);
    EXPECT_TRUE(r.slotScrimModified[40]);
}

TEST_F(RetailScrimCopyStateTest, RefusesRectanglesOutsideOnePageOrOutsideTheRegisteredPages) {
    publishPhases({100});
    ASSERT_TRUE(apply(100, ScrimPhaseSelection::Older)) << "the first registration uploads the pages";
    const std::vector<std::uint8_t> before = cpuPage(state, 0, kWallPage)->data;
    // Turns a column within the wall page into a VRAM x: wall(30) is 13 * 64 + 30 = 862.
    const auto wall = [](std::int16_t x) { return std::int16_t(kWallPage * 64 + x); };
    struct Case {
        const char* what;
        VramRectMove move;
        ErrorKind kind;
        const char* message;
    };
    const char* crosses = "Retail SCRIM copy crosses a logical texture-page boundary";
    // A rectangle must fit one page: from column 30, 40 words end at 70, past 64, and 8 rows from
    // row 250 end at 258, past 256. Page 5 fits its page but was never registered. The zero width
    // crosses no boundary and is refused by a different check, with InvalidArgument.
    const Case cases[] = {
        {"40 words from x mod 64 = 30", {wall(30), 0, 40, 8, wall(0), 16}, ErrorKind::InvalidData, crosses},
        {"the destination across the edge", {wall(0), 0, 40, 8, wall(30), 16}, ErrorKind::InvalidData, crosses},
        {"rows across the page's bottom", {wall(0), 250, 8, 8, wall(0), 0}, ErrorKind::InvalidData, crosses},
        {"a negative width", {wall(8), 0, -4, 8, wall(16), 0}, ErrorKind::InvalidData, crosses},
        {"a negative height", {wall(8), 0, 4, -8, wall(16), 0}, ErrorKind::InvalidData, crosses},
        {"a negative x", {-8, 0, 4, 4, wall(16), 0}, ErrorKind::InvalidData, crosses},
        {"right of VRAM", {1030, 0, 4, 4, wall(16), 0}, ErrorKind::InvalidData, crosses},
        {"below VRAM", {wall(0), 600, 4, 4, wall(16), 0}, ErrorKind::InvalidData, crosses},
        {"a page the ring never named", {wall(0), 0, 8, 8, 5 * 64, 0}, ErrorKind::InvalidData,
         "Retail SCRIM copy references an unknown CPU page"},
        {"no width", {wall(0), 0, 0, 8, wall(8), 0}, ErrorKind::InvalidArgument, "Texture-page rectangle copy is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<VramRectMove> moves{c.move};
        EXPECT_TRUE(throwsError([&] { state.applyScrimMoves(0, moves); }, c.kind, c.message));
        EXPECT_EQ(cpuPage(state, 0, kWallPage)->data, before) << "nothing written";
    }
    // Registering a page applies the same boundary rule as a move. In the second call, x -64 lies
    // exactly on a page multiple and 8 words would fit, so only its sign can get it refused.
    EXPECT_TRUE(throwsError([&] { state.registerScrimPage(0, 13 * 64 + 30, 0, 40, 8, true, *scene->residency); },
                            ErrorKind::InvalidData, crosses));
    EXPECT_TRUE(throwsError([&] { state.registerScrimPage(0, -64, 0, 8, 8, true, *scene->residency); },
                            ErrorKind::InvalidData, crosses));
}

TEST_F(RetailScrimCopyStateTest, OverlappingMovesCopyAsFromASnapshotOfThePage) {
    publishPhases({100});
    ASSERT_TRUE(apply(100, ScrimPhaseSelection::Older)) << "the first registration uploads the pages";
    // The fixed seed gives the same moves on every run, and the braces around the move's values
    // make the random calls run from left to right.
    std::mt19937 random(7);
    std::vector<std::uint8_t> reference = cpuPage(state, 0, kWallPage)->data;
    for (int n = 0; n < 200; ++n) {
        const int width = 1 + int(random() % 64);
        const int height = 1 + int(random() % 256);
        // The offset range shrinks with the size so that a rectangle never leaves the page: width
        // 10 allows columns 0 to 54, and 54 + 10 = 64, while width 64 allows only column 0. Rows
        // follow the same rule with 257.
        const VramRectMove move{std::int16_t(kWallPage * 64 + int(random() % unsigned(65 - width))),
                                std::int16_t(random() % unsigned(257 - height)),
                                std::int16_t(width),
                                std::int16_t(height),
                                std::int16_t(kWallPage * 64 + int(random() % unsigned(65 - width))),
                                std::int16_t(random() % unsigned(257 - height))};
        const std::vector<VramRectMove> moves{move};
        // State and reference both carry on from their previous result, so a wrong texel would
        // spread into later moves; the assertion therefore stops at the first difference.
        state.applyScrimMoves(0, moves);
        naiveMove(reference, move);
        ASSERT_EQ(cpuPage(state, 0, kWallPage)->data, reference) << n;
    }
}

TEST_F(RetailScrimCopyStateTest, TheRestoreFormsDropOrKeepTheState) {
    publishPhases({100, 101});
    MissionTextureResidency& r = *scene->residency;
    ASSERT_TRUE(apply(101, ScrimPhaseSelection::UpTo));

    // Keeping: after a residency reset and pass, the same ring is kept with its phase and uploaded again.
    r.reset();
    scene->pass();
    EXPECT_TRUE(keepScrimCopies(state, test::syntheticScrimPhase(), *scene->session, r));
    EXPECT_EQ(state.phase, 2u);
    EXPECT_EQ(residentBytes(kWallPage), wallAfter(r, 2));
    // A snapshot without records keeps the registered ring.
    LegacyScrimState idleRing = test::syntheticScrimPhase();
    // The SCRIM stays active but brings no moves, which is not the same as a default
    // LegacyScrimState. The first keeps the ring and uploads nothing, hence false; the second
    // drops the state.
    idleRing.copies.clear();
    idleRing.copiesPending = false;
    EXPECT_FALSE(keepScrimCopies(state, idleRing, *scene->session, r));
    EXPECT_EQ(state.authoredRing, test::syntheticScrimRing());
    EXPECT_FALSE(keepScrimCopies(state, LegacyScrimState{}, *scene->session, r));
    EXPECT_FALSE(state.registered) << "no SCRIM: dropped";

    // Full: the state dropped and the queue holding the current frame alone, even when it was absorbed before.
    ASSERT_TRUE(apply(101, ScrimPhaseSelection::UpTo));
    restartScrimCopies(state, queue, *scene->session);
    EXPECT_FALSE(state.registered);
    EXPECT_EQ(state.phase, 0u);
    ASSERT_EQ(queue.phases.size(), 1u);
    EXPECT_EQ(queue.phases[0].guestFrameCounter, 101u);
}

} // namespace
} // namespace cx::game
