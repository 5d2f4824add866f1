/*
 * Checks which frames add a phase to the scrim copy queue and how the queue tells a new frame from
 * a repeated or older one. A phase needs a snapshot with an active scrim phase and pending copies,
 * and carries that frame's guest counter and copies. The decision rests on lastSequence, which
 * outlives clear.
 */
#include "game/bridge/presentation/retail_scrim_copy_queue.h"

#include <gtest/gtest.h>

namespace cx::game {
namespace {

std::shared_ptr<const LegacyPresentationFrame> scrimFrame(std::uint64_t sequence, std::uint64_t guestFrame,
                                                          bool phaseActive, bool copiesPending) {
    auto frame = std::make_shared<LegacyPresentationFrame>();
    frame->sequence = sequence;
    frame->guestFrameCounter = guestFrame;
    frame->snapshot.emplace();
    LegacyScrimState& scrim = frame->snapshot->snapshot.scrim;
    scrim.phaseActive = phaseActive;
    scrim.copiesPending = copiesPending;
    if (copiesPending) {
        for (std::size_t i = 0; i < LegacyScrimState::kCopyCount; ++i) {
            // sourceX numbers the copy and sourceY repeats the guest frame, so a queued copy can
            // be traced back to its frame: 104 in the phase of frame 104.
            scrim.copies.push_back(
                {.sourceX = static_cast<std::int16_t>(i), .sourceY = static_cast<std::int16_t>(guestFrame)});
        }
    }
    return frame;
}

TEST(RetailScrimCopyQueue, QueuesOnlyActivePhasesWithPendingCopiesInFrameOrder) {
    RetailScrimCopyQueue queue;
    queue.absorbFrame(scrimFrame(1, 100, true, false)); // active, nothing pending
    queue.absorbFrame(scrimFrame(2, 101, false, true)); // pending outside a phase
    EXPECT_TRUE(queue.phases.empty());
    const auto third = scrimFrame(3, 102, true, true);
    queue.absorbFrame(third);
    queue.absorbFrame(third); // the same frame again
    queue.absorbFrame(scrimFrame(4, 104, true, true));
    ASSERT_EQ(queue.phases.size(), 2u);
    EXPECT_EQ(queue.phases[0].guestFrameCounter, 102u);
    EXPECT_EQ(queue.phases[0].copies, third->snapshot->snapshot.scrim.copies);
    EXPECT_EQ(queue.phases[1].guestFrameCounter, 104u);
    EXPECT_EQ(queue.phases[1].copies[0].sourceY, 104);
    EXPECT_EQ(queue.lastSequence, 4u);
}

TEST(RetailScrimCopyQueue, FramesWithoutSnapshotOrOlderFramesAndClear) {
    RetailScrimCopyQueue queue;
    queue.absorbFrame(scrimFrame(5, 50, true, true));
    const RetailScrimCopyQueue before = queue;
    queue.absorbFrame(nullptr);
    auto terminal = std::make_shared<LegacyPresentationFrame>();
    // A frame without a snapshot leaves lastSequence alone too: it stays 5 although this frame is
    // number 6.
    terminal->sequence = 6;
    queue.absorbFrame(terminal);
    EXPECT_EQ(queue, before);

    // An older frame (a new or restored bridge) drops what was queued before it is absorbed.
    queue.absorbFrame(scrimFrame(2, 20, true, true));
    ASSERT_EQ(queue.phases.size(), 1u);
    EXPECT_EQ(queue.phases[0].guestFrameCounter, 20u);
    EXPECT_EQ(queue.lastSequence, 2u);

    queue.clear();
    EXPECT_TRUE(queue.phases.empty());
    // clear empties the phases but not the sequence; otherwise frame 2, absorbed again below,
    // would queue its copies twice.
    EXPECT_EQ(queue.lastSequence, 2u);
    queue.absorbFrame(scrimFrame(2, 20, true, true)); // still the last absorbed frame
    EXPECT_TRUE(queue.phases.empty());
}

} // namespace
} // namespace cx::game
