/*
 * Feeds hand-built frames to a LegacyPresentationAccumulator and checks the state it is left in.
 * absorbFrame puts what the newest frame holds into the latest* lists and folds it into the
 * merged* lists, which grow from frame to frame. The merged lists are cut back at two points:
 * publishToRender narrows them to the last frame and leaves a reset for the next absorb, and a
 * frame with a lower sequence drops what came before it. The small builders below set just the
 * fields that the merging, filtering and start rules look at, so a case can be read from its
 * arguments. Order matters in most cases, since the frame before decides what counts as a start
 * and which entry is the oldest.
 */
#include "game/bridge/presentation/legacy_presentation_accumulator.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

using SharedFrame = std::shared_ptr<const LegacyPresentationFrame>;

// The counter is twice the sequence so that the two differ for any sequence but 0: a start stamped
// with the counter would show 4 instead of 2 in frame 2.
SharedFrame frameOf(std::uint64_t sequence, LegacyMissionSnapshot snapshot) {
    auto frame = std::make_shared<LegacyPresentationFrame>();
    frame->sequence = sequence;
    frame->guestFrameCounter = sequence * 2;
    frame->snapshot.emplace();
    frame->snapshot->snapshot = std::move(snapshot);
    return frame;
}

// With the defaults a line is of kind 4 but has no source actor, so it yields no line start. Cases
// that are not about starts pass kind 1 as well, which rules a start out on both counts.
LegacyEffectLine line(std::int16_t controller, std::int16_t slot, std::int16_t sourceActor = -1,
                      std::int16_t life = 1, std::uint8_t kind = 4) {
    return LegacyEffectLine{
        .controller = controller, .slot = slot, .sourceActor = sourceActor, .life = life, .kind = kind};
}

LegacyEffectShape shape(std::int16_t controller, std::int16_t slot) {
    return LegacyEffectShape{.controller = controller, .slot = slot, .size = 1};
}

// word0 plays no part in matching; tests give it a different value per record to tell which
// frame's record a merged view holds.
LegacyEffectRecord record(std::uint32_t guestAddress, std::int16_t slot, std::uint8_t slotFamily = 0,
                          std::uint32_t word0 = 0) {
    return LegacyEffectRecord{
        .guestAddress = guestAddress, .word0 = word0, .slot = slot, .slotFamily = slotFamily};
}

// Three words and command 0x20 keep this primitive out of the chained shaded lines, so its view
// outlives the next frame. Passing resolved as 0 or slot as -1 makes one that gets no view.
LegacyGuestPrimitive slotPrimitive(std::uint32_t guestAddress, std::int16_t slot, std::uint8_t resolved = 1) {
    return LegacyGuestPrimitive{
        .guestAddress = guestAddress, .wordCount = 3, .command = 0x20, .slot = slot, .resolved = resolved};
}

// Four words, a chain length above 0 and command 0x50 or 0x52 together make a primitive whose
// merged view is dropped when the next frame comes in. Tests change one of these fields at a time
// to get a near miss.
LegacyGuestPrimitive chainedShadedLine(std::uint32_t guestAddress, std::int16_t slot, std::uint8_t command) {
    LegacyGuestPrimitive result = slotPrimitive(guestAddress, slot);
    result.wordCount = 4;
    result.command = command;
    result.controller = 0;
    result.chainIndex = 0;
    result.chainLength = 2;
    return result;
}

LegacyWeaponEvent weaponEvent(std::int16_t shooter) {
    return LegacyWeaponEvent{.shooterIndex = shooter};
}

// Reduces a list to one int per entry in list order, so a single comparison checks length, order
// and identity at once.
template <typename Entry, typename Key>
std::vector<int> keys(const std::vector<Entry>& entries, Key key) {
    std::vector<int> result;
    for (const Entry& entry : entries) {
        result.push_back(key(entry));
    }
    return result;
}

// The controller is left out, so equal numbers may stand for different lines: {0, 1, 0} can be (0,
// 0), (0, 1), (1, 0).
std::vector<int> lineSlots(const std::vector<LegacyEffectLine>& lines) {
    return keys(lines, [](const LegacyEffectLine& l) { return int{l.slot}; });
}

std::vector<int> startActors(const std::vector<LegacyEffectLineStart>& starts) {
    return keys(starts, [](const LegacyEffectLineStart& s) { return int{s.sourceActor}; });
}

// One entry of every kind, told apart by n: a kind-4 line of source actor n at (0, n), a shape at (1, n), an
// effect record and a primitive of their own addresses, and a weapon event of shooter n.
LegacyMissionSnapshot oneOfEach(std::int16_t n) {
    const auto address = static_cast<std::uint32_t>(n);
    LegacyMissionSnapshot snapshot;
    snapshot.effectLines = {line(0, n, n, 1)};
    snapshot.effectShapes = {shape(1, n)};
    snapshot.effectRecords = {record(0x1000 + address, n)};
    // Slot 40 + n stays clear of slot n, which the line and the shape use; a primitive at slot n
    // would get no view. For n = 2 the primitive is 0x2002 at slot 42.
    snapshot.primitives = {slotPrimitive(0x2000 + address, static_cast<std::int16_t>(40 + n))};
    snapshot.weaponEvents = {weaponEvent(n)};
    return snapshot;
}

TEST(LegacyPresentationAccumulator, RepeatedAndSnapshotlessFramesChangeNothing) {
    const SharedFrame frame = frameOf(7, oneOfEach(1));

    LegacyPresentationAccumulator accumulator;
    accumulator.absorbFrame(frame);
    // A full copy, so the later comparisons cover the whole state, lastSequence included: it must
    // stay 7 even after the frame numbered 8.
    const LegacyPresentationAccumulator once = accumulator;
    EXPECT_EQ(once.lastSequence, 7u);
    EXPECT_EQ(once.mergedLineStarts.size(), 1u);

    // Sequence 7 again. Absorbed a second time, its weapon event would be appended twice, as
    // events have no key to merge on.
    accumulator.absorbFrame(frame);
    EXPECT_EQ(accumulator, once);
    accumulator.absorbFrame(nullptr);
    auto halted = std::make_shared<LegacyPresentationFrame>();
    halted->sequence = 8; // a halted bridge's terminal frame carries no snapshot
    accumulator.absorbFrame(halted);
    accumulator.absorbFrame(halted);
    EXPECT_EQ(accumulator, once);
    EXPECT_TRUE(accumulator.fireEvents.empty());
}

TEST(LegacyPresentationAccumulator, LineStartsFollowTheLifeOfEachSlot) {
    LegacyPresentationAccumulator accumulator;
    LegacyMissionSnapshot first;
    for (std::int16_t slot = 0; slot < 20; ++slot) {
        first.effectLines.push_back(line(1, slot, 9, 10)); // twenty lines of one source actor
    }
    first.effectLines.push_back(line(2, 0, 5, 10, 2)); // not kind 4
    first.effectLines.push_back(line(2, 1, -1, 10));   // no source actor
    accumulator.absorbFrame(frameOf(1, first));
    // One start per source actor and frame: the twenty lines of actor 9 give a single start, which
    // names the first of them, controller 1, slot 0.
    ASSERT_EQ(accumulator.latestLineStarts.size(), 1u);
    EXPECT_EQ(accumulator.latestLineStarts[0], (LegacyEffectLineStart{9, 1, 0, 1}));

    // Running on (life the same or lower) is no start; a higher life in the slot is a new line.
    LegacyMissionSnapshot second;
    // Against life 10 in the frame before: slot 0 stays at 10 and slot 1 falls to 4, so neither
    // starts; slot 2 rises to 11 and starts for actor 8. Slot 3 now has actor 7 but the same life,
    // and a change of actor alone is no start. (3, 0) was not there before, so it starts for actor
    // 6.
    second.effectLines = {line(1, 0, 9, 10), line(1, 1, 9, 4), line(1, 2, 8, 11), line(1, 3, 7, 10),
                          line(3, 0, 6, 1)};
    accumulator.absorbFrame(frameOf(2, second));
    EXPECT_EQ(startActors(accumulator.latestLineStarts), (std::vector<int>{8, 6}));
    EXPECT_EQ(accumulator.latestLineStarts[0].frameSequence, 2u);
    EXPECT_EQ(startActors(accumulator.mergedLineStarts), (std::vector<int>{9, 8, 6}));

    // After a lower sequence nothing is "previous": every kind-4 line with a source actor starts.
    accumulator.absorbFrame(frameOf(1, second));
    // Actor 9 has two lines here and still gives one start; actor 7, passed over when this
    // snapshot followed the first, now counts.
    EXPECT_EQ(startActors(accumulator.latestLineStarts), (std::vector<int>{9, 8, 7, 6}));
    EXPECT_EQ(accumulator.mergedLineStarts, accumulator.latestLineStarts);
}

TEST(LegacyPresentationAccumulator, KeepRecentWeaponEventsKeepsTheNewest48) {
    // Each row appends the given events to the kept ones and drops from the front down to 48. 40 +
    // 10 makes 50, so shooters 0 and 1 go and 2 is first. 48 + 47 leaves just one kept event, 47.
    // With 60 given, the given list itself loses its first 12 and begins at 1012.
    const struct {
        int kept;
        int given;
        int firstShooter; // of the result; kept events are numbered from 0, given ones from 1000
        int lastShooter;
        std::size_t size;
    } cases[] = {
        {0, 3, 1000, 1002, 3},  {40, 8, 0, 1007, 48},     {40, 10, 2, 1009, 48},
        {48, 47, 47, 1046, 48}, {10, 48, 1000, 1047, 48}, {48, 60, 1012, 1059, 48},
    };
    for (const auto& c : cases) {
        LegacyPresentationAccumulator accumulator;
        for (int i = 0; i < c.kept; ++i) {
            // Filled directly rather than through absorbFrame, so that the trimming is checked by
            // itself with any starting size.
            accumulator.mergedWeaponEvents.push_back(weaponEvent(static_cast<std::int16_t>(i)));
        }
        std::vector<LegacyWeaponEvent> given;
        for (int i = 0; i < c.given; ++i) {
            given.push_back(weaponEvent(static_cast<std::int16_t>(1000 + i)));
        }
        accumulator.keepRecentWeaponEvents(given);
        // Must be an ASSERT: front() and back() on an empty vector are undefined.
        ASSERT_EQ(accumulator.mergedWeaponEvents.size(), c.size) << c.kept << " + " << c.given;
        EXPECT_EQ(accumulator.mergedWeaponEvents.front().shooterIndex, c.firstShooter)
            << c.kept << " + " << c.given;
        EXPECT_EQ(accumulator.mergedWeaponEvents.back().shooterIndex, c.lastShooter)
            << c.kept << " + " << c.given;
    }
}

TEST(LegacyPresentationAccumulator, MergedLinesAreKeyedByControllerAndSlotAndBounded) {
    LegacyPresentationAccumulator accumulator;
    std::uint64_t sequence = 1;
    // 161 distinct (controller, slot) pairs over several frames, without a draw.
    for (std::int16_t controller = 0; controller < 7; ++controller) {
        LegacyMissionSnapshot snapshot;
        for (std::int16_t slot = 0; slot < 23; ++slot) {
            snapshot.effectLines.push_back(line(controller, slot, -1, 1, 1));
        }
        accumulator.absorbFrame(frameOf(sequence++, snapshot));
    }
    LegacyMissionSnapshot last;
    // Being overwritten does not make an entry newer. (0, 1) gets life 50 but keeps its place at
    // the front, so (9, 0), arriving with the list full at 160, pushes it out.
    last.effectLines = {line(0, 1, -1, 50, 1), line(9, 0, -1, 1, 1)};
    accumulator.absorbFrame(frameOf(sequence++, last));
    ASSERT_EQ(accumulator.mergedEffectLines.size(), 160u);
    // (0, 0) fell out with the 161st pair; (0, 1), overwritten in place, was then the oldest and made room
    // for (9, 0).
    EXPECT_EQ(accumulator.mergedEffectLines[0].controller, 0);
    EXPECT_EQ(accumulator.mergedEffectLines[0].slot, 2);
    // Searches the whole list, since (0, 1) could also have left the front by being moved to the
    // back.
    const auto kept =
        std::find_if(accumulator.mergedEffectLines.begin(), accumulator.mergedEffectLines.end(),
                     [](const LegacyEffectLine& l) { return l.controller == 0 && l.slot == 1; });
    EXPECT_EQ(kept, accumulator.mergedEffectLines.end());
    EXPECT_EQ(accumulator.mergedEffectLines.back().controller, 9);

    // The same key in a later frame replaces the entry where it stands.
    LegacyPresentationAccumulator small;
    LegacyMissionSnapshot a;
    a.effectLines = {line(0, 0, -1, 1, 1), line(0, 1, -1, 1, 1), line(1, 0, -1, 1, 1)};
    small.absorbFrame(frameOf(1, a));
    LegacyMissionSnapshot b;
    b.effectLines = {line(0, 1, -1, 33, 1)};
    small.absorbFrame(frameOf(2, b));
    // Still three entries in the old order: (0, 1) was replaced, and (1, 0) behind it was not
    // disturbed.
    EXPECT_EQ(lineSlots(small.mergedEffectLines), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(small.mergedEffectLines[1].life, 33);
}

TEST(LegacyPresentationAccumulator, AnEffectSlotKeepsOnlyItsNewForm) {
    LegacyPresentationAccumulator accumulator;
    LegacyMissionSnapshot shapes;
    shapes.effectShapes = {shape(1, 2), shape(1, 3), shape(2, 2)};
    accumulator.absorbFrame(frameOf(1, shapes));
    LegacyMissionSnapshot lines;
    // Controller and slot must both match to displace a shape. Line (1, 2) removes shape (1, 2),
    // but (1, 3) with the same controller and (2, 2) with the same slot stay.
    lines.effectLines = {line(1, 2, -1, 1, 1), line(4, 4, -1, 1, 1)};
    accumulator.absorbFrame(frameOf(2, lines));
    ASSERT_EQ(accumulator.mergedEffectShapes.size(), 2u);
    EXPECT_EQ(accumulator.mergedEffectShapes[0].slot, 3);
    EXPECT_EQ(accumulator.mergedEffectShapes[1].controller, 2);
    EXPECT_EQ(accumulator.mergedEffectLines.size(), 2u);

    LegacyMissionSnapshot back;
    // The same rule the other way round: the shape removes line (1, 2), leaves (4, 4), and goes to
    // the back of the shapes as a new entry.
    back.effectShapes = {shape(1, 2)};
    accumulator.absorbFrame(frameOf(3, back));
    EXPECT_EQ(lineSlots(accumulator.mergedEffectLines), (std::vector<int>{4}));
    EXPECT_EQ(accumulator.mergedEffectShapes.back().controller, 1);
    EXPECT_EQ(accumulator.mergedEffectShapes.back().slot, 2);
}

TEST(LegacyPresentationAccumulator, RecordAndPrimitiveViewsAreFilteredAndKeyedByGuestIdentity) {
    LegacyPresentationAccumulator accumulator;
    LegacyMissionSnapshot first;
    first.cameraEye = {1, 2, 3};
    first.viewState = true;
    first.effectLines = {line(0, 7, -1, 1, 1)};
    first.effectShapes = {shape(3, 8)};
    // The second record is dropped for its slot family 1 and the third for its slot -1. An address
    // of 0 is no reason to drop one, which leaves three views.
    first.effectRecords = {record(0x1000, 1), record(0x1010, 2, 1), record(0x1020, -1), record(0, 3),
                           record(0, 4)};
    // Slot 1 also has an effect record, yet its primitive gets a view: lines and shapes claim a
    // slot, records do not. The one with resolved 0 and the one at slot -1 are dropped too.
    first.primitives = {slotPrimitive(0x2000, 1),    slotPrimitive(0x2010, 7),  slotPrimitive(0x2020, 8),
                        slotPrimitive(0x2030, 2, 0), slotPrimitive(0x2040, -1), slotPrimitive(0, 5)};
    accumulator.absorbFrame(frameOf(1, first));
    ASSERT_EQ(accumulator.latestEffectRecordViews.size(), 3u);
    EXPECT_EQ(accumulator.latestEffectRecordViews[0].camera.cameraEye, first.cameraEye);
    EXPECT_TRUE(accumulator.latestEffectRecordViews[0].viewState);
    ASSERT_EQ(accumulator.latestPrimitiveViews.size(), 2u); // slots of the line and the shape make no view
    EXPECT_EQ(accumulator.latestPrimitiveViews[0].primitive.guestAddress, 0x2000u);
    EXPECT_EQ(accumulator.latestPrimitiveViews[1].primitive.slot, 5);

    // Address 0x1000 now at another slot and slot 3 without an address match their views; address 0 at slot 1
    // does not match address 0x1000 at slot 1, nor does address 0x3000 at slot 4 match the address-less
    // slot 4.
    LegacyMissionSnapshot second;
    second.cameraEye = {9, 9, 9};
    // A record with an address is matched by address alone, one without by slot among the views
    // without an address. So the first two records replace views 0 and 1 in place, the other two
    // are appended as views 3 and 4, and view 2 keeps its word0 of 0.
    second.effectRecords = {record(0x1000, 6, 0, 11), record(0, 3, 0, 12), record(0, 1, 0, 13),
                            record(0x3000, 4, 0, 14)};
    accumulator.absorbFrame(frameOf(2, second));
    const auto& views = accumulator.mergedEffectRecordViews;
    ASSERT_EQ(views.size(), 5u);
    EXPECT_EQ(views[0].record.word0, 11u);
    // The view takes camera and view state from the frame that replaced it, not just the record.
    EXPECT_EQ(views[0].camera.cameraEye, second.cameraEye);
    EXPECT_FALSE(views[0].viewState);
    EXPECT_EQ(views[1].record.word0, 12u);
    EXPECT_EQ(views[2].record.slot, 4);
    EXPECT_EQ(views[2].record.word0, 0u);
    EXPECT_EQ(views[3].record.word0, 13u);
    EXPECT_EQ(views[4].record.word0, 14u);
}

TEST(LegacyPresentationAccumulator, ChainedShadedLinesLastOneFrame) {
    LegacyPresentationAccumulator accumulator;
    LegacyMissionSnapshot first;
    // Two near misses, one short of a word and one with chain length 0; both have to survive the
    // second frame.
    LegacyGuestPrimitive threeWords = chainedShadedLine(0x3020, 3, 0x52);
    threeWords.wordCount = 3;
    LegacyGuestPrimitive unchained = chainedShadedLine(0x3030, 4, 0x50);
    unchained.chainLength = 0;
    first.primitives = {chainedShadedLine(0x3000, 1, 0x52), chainedShadedLine(0x3010, 2, 0x50), threeWords,
                        unchained};
    accumulator.absorbFrame(frameOf(1, first));
    // In their own frame the chained lines are merged like any other primitive.
    EXPECT_EQ(accumulator.mergedPrimitiveViews.size(), 4u);
    LegacyMissionSnapshot second;
    second.primitives = {slotPrimitive(0x4000, 9)};
    accumulator.absorbFrame(frameOf(2, second)); // no draw in between
    const auto addresses = keys(accumulator.mergedPrimitiveViews, [](const LegacyPrimitiveView& v) {
        return static_cast<int>(v.primitive.guestAddress);
    });
    EXPECT_EQ(addresses, (std::vector<int>{0x3020, 0x3030, 0x4000}));
}

TEST(LegacyPresentationAccumulator, PublishingShowsTheLastFrameThenStartsAfresh) {
    LegacyPresentationAccumulator accumulator;
    const LegacyMissionSnapshot second = oneOfEach(2);
    accumulator.absorbFrame(frameOf(1, oneOfEach(1)));
    accumulator.absorbFrame(frameOf(2, second));
    EXPECT_EQ(accumulator.mergedEffectLines.size(), 2u);

    accumulator.publishToRender();
    // The merged lists are not emptied yet: they hold the last frame until the next absorb acts on
    // this flag.
    EXPECT_TRUE(accumulator.resetPending);
    EXPECT_EQ(accumulator.mergedWeaponEvents, accumulator.latestWeaponEvents);
    EXPECT_EQ(accumulator.mergedEffectLines, second.effectLines);
    EXPECT_EQ(accumulator.mergedEffectShapes, second.effectShapes);
    EXPECT_EQ(accumulator.mergedEffectRecordViews, accumulator.latestEffectRecordViews);
    EXPECT_EQ(accumulator.mergedPrimitiveViews, accumulator.latestPrimitiveViews);
    EXPECT_EQ(accumulator.mergedLineStarts, accumulator.latestLineStarts);
    // Shows that the comparison of primitive views above was not between two empty lists.
    EXPECT_EQ(accumulator.mergedPrimitiveViews.size(), 1u);

    LegacyMissionSnapshot third;
    // A line and nothing else, so whatever remained in the other merged lists would have to come
    // from before the publish.
    third.effectLines = {line(0, 4, 3, 1)};
    accumulator.absorbFrame(frameOf(3, third));
    EXPECT_FALSE(accumulator.resetPending);
    EXPECT_EQ(lineSlots(accumulator.mergedEffectLines), (std::vector<int>{4}));
    EXPECT_TRUE(accumulator.mergedEffectShapes.empty());
    EXPECT_TRUE(accumulator.mergedWeaponEvents.empty());
    EXPECT_TRUE(accumulator.mergedEffectRecordViews.empty());
    EXPECT_TRUE(accumulator.mergedPrimitiveViews.empty());
    EXPECT_EQ(startActors(accumulator.mergedLineStarts), (std::vector<int>{3}));
}

TEST(LegacyPresentationAccumulator, ALowerSequenceStartsEverythingAfresh) {
    LegacyPresentationAccumulator accumulator;
    for (std::uint64_t sequence = 10; sequence < 13; ++sequence) {
        accumulator.absorbFrame(frameOf(sequence, oneOfEach(static_cast<std::int16_t>(sequence))));
    }
    // Sequences 10 to 12 use different keys, so three lines have built up, which the drop to 4
    // must clear.
    EXPECT_EQ(accumulator.mergedEffectLines.size(), 3u);

    LegacyMissionSnapshot restored;
    restored.effectLines = {line(0, 12, 12, 1)}; // the same line as the last frame's: a start once more
    restored.weaponEvents = {weaponEvent(99)};
    accumulator.absorbFrame(frameOf(4, restored));
    // The lower number is taken over, so later frames are measured against 4 and not 12.
    EXPECT_EQ(accumulator.lastSequence, 4u);
    EXPECT_EQ(lineSlots(accumulator.mergedEffectLines), (std::vector<int>{12}));
    EXPECT_TRUE(accumulator.mergedEffectShapes.empty());
    EXPECT_TRUE(accumulator.mergedEffectRecordViews.empty());
    EXPECT_TRUE(accumulator.mergedPrimitiveViews.empty());
    ASSERT_EQ(accumulator.mergedWeaponEvents.size(), 1u);
    EXPECT_EQ(accumulator.mergedWeaponEvents[0].shooterIndex, 99);
    // Without the fresh start, the unchanged life of 1 would give no new start and the list would
    // read 10, 11, 12 from the earlier frames.
    EXPECT_EQ(startActors(accumulator.mergedLineStarts), (std::vector<int>{12}));
    EXPECT_TRUE(accumulator.latestEffectShapes.empty());
    EXPECT_FALSE(accumulator.resetPending);
}

} // namespace
} // namespace cx::game
