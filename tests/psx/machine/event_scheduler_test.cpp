/*
 * Checks the event scheduler first alone, then inside a machine. The first test feeds the same
 * random operations to the scheduler and to a plain sorted list, and compares both in full after
 * each operation. Two more pin down tie order, refusal and the rules a copied record must keep.
 * The remaining tests set CD-ROM controller fields directly, let syncCdRomEvents turn them into
 * scheduler entries, and use advance or dispatchScheduledEvent to see which entries take effect. A
 * generation number carried as the event payload tells a current request from a stale one.
 */
#include "psx/machine/event_scheduler.h"
#include "psx/machine/psx_machine.h"
#include "support/machine/psx_machine_rig.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace cx::psx {
namespace {

using Kind = ScheduledEventKind;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The scheduler as an ordered list with nothing clever in it.
struct ReferenceScheduler {
    std::uint64_t now = 0;
    // Numbering starts at 1 because 0 is what schedule returns when it refuses.
    std::uint64_t nextSequence = 1;
    std::vector<ScheduledEvent> events;

    std::uint64_t schedule(std::uint64_t delay, Kind kind, std::uint8_t channel, std::uint64_t payload) {
        // The capacity test comes before nextSequence is used, so a refused call consumes no
        // number and later sequences stay in step with the scheduler's.
        if (events.size() == EventScheduler::kCapacity) {
            return 0;
        }
        // kMax - now is the room left before the clock would wrap. With now = 10 and a delay of
        // kMax - 1 the room is kMax - 10, which is smaller, so the due cycle becomes kMax instead
        // of wrapping to 8.
        const std::uint64_t due = kMax - now < delay ? kMax : now + delay;
        const ScheduledEvent event{due, nextSequence++, payload, kind, channel};
        events.push_back(event);
        // Ordering by due cycle and then by sequence makes events of the same cycle come out in
        // the order they were scheduled.
        std::stable_sort(events.begin(), events.end(), [](const ScheduledEvent& a, const ScheduledEvent& b) {
            return a.dueCycle != b.dueCycle ? a.dueCycle < b.dueCycle : a.sequence < b.sequence;
        });
        return event.sequence;
    }
    bool cancel(std::uint64_t sequence) {
        const auto it = std::find_if(events.begin(), events.end(),
                                     [&](const ScheduledEvent& e) { return e.sequence == sequence; });
        // The iterator is tested before erase, which must not be given end(). Sequence 0 is
        // refused as well, since it never names an event.
        if (sequence == 0 || it == events.end()) {
            return false;
        }
        events.erase(it);
        return true;
    }
};

void expectSame(const EventScheduler& actual, const ReferenceScheduler& expected, const std::string& where) {
    ASSERT_EQ(actual.now, expected.now) << where;
    ASSERT_EQ(actual.nextSequence, expected.nextSequence) << where;
    ASSERT_EQ(actual.count, expected.events.size()) << where;
    for (std::size_t i = 0; i < EventScheduler::kCapacity; ++i) {
        const ScheduledEvent wanted = i < expected.events.size() ? expected.events[i] : ScheduledEvent{};
        ASSERT_EQ(actual.entries[i], wanted) << where << " slot " << i; // free slots stay zero
    }
}

TEST(EventScheduler, MatchesAnOrderedListUnderRandomOperations) {
    // The fixed seed repeats the same operations on each run, so the operation number in a failure
    // message is enough to find the case again.
    std::mt19937_64 random(7);
    EventScheduler scheduler;
    ReferenceScheduler reference;
    for (int op = 0; op < 20000; ++op) {
        const std::string where = "op " + std::to_string(op);
        switch (random() % 6) {
        case 0:
        case 1:
        case 2: {
            // Few distinct delays so that equal due cycles are common; now and then a huge one that
            // saturates.
            const unsigned pick = random() % 8;
            // Picks 0 to 4 give delays 0, 3, 6, 9 and 12, pick 5 anything below 1000, and picks 6
            // and 7 a value from kMax - 2 to kMax. Once now is above 2, each of those huge delays
            // is cut to kMax.
            const std::uint64_t delay = pick < 5    ? pick * 3
                                        : pick == 5 ? random() % 1000
                                                    : kMax - random() % 3;
            const auto kind = static_cast<Kind>(random() % 3);
            const auto channel = static_cast<std::uint8_t>(random() % 7);
            // The random values are drawn into locals first, so both schedulers receive identical
            // arguments.
            const std::uint64_t payload = random();
            ASSERT_EQ(scheduler.schedule(delay, kind, channel, payload),
                      reference.schedule(delay, kind, channel, payload))
                << where;
            break;
        }
        case 3: {
            // An entry that exists, or a sequence that does not (0, never issued, already gone).
            std::uint64_t sequence = random() % (reference.nextSequence + 1);
            if (!reference.events.empty() && (random() & 1) != 0) {
                sequence = reference.events[random() % reference.events.size()].sequence;
            }
            ASSERT_EQ(scheduler.cancel(sequence), reference.cancel(sequence)) << where;
            break;
        }
        case 4:
            // An empty list is skipped, so takeFirst is called only when there is an entry to
            // take. The reference drops its own front after the comparison.
            if (!reference.events.empty()) {
                ASSERT_EQ(scheduler.takeFirst(), reference.events.front()) << where;
                reference.events.erase(reference.events.begin());
            }
            break;
        default: {
            // Time moves here without running anything, so entries may end up due before now.
            // Their order must still agree with the list.
            const std::uint64_t step = random() % 20;
            scheduler.now += step;
            reference.now += step;
            break;
        }
        }
        expectSame(scheduler, reference, where);
    }
}

TEST(EventScheduler, SameDueCycleRunsInSchedulingOrderAndFullListRefuses) {
    EventScheduler scheduler;
    // A start other than 0 shows that delays count from now: 5 becomes due cycle 105 and 4 becomes
    // 104.
    scheduler.now = 100;
    const std::uint64_t a = scheduler.schedule(5, Kind::DmaComplete, 6, 0);
    const std::uint64_t b = scheduler.schedule(5, Kind::CdRomSector, 0, 9);
    const std::uint64_t early = scheduler.schedule(4, Kind::DmaComplete, 4, 0);
    const std::uint64_t c = scheduler.schedule(5, Kind::CdRomCommand, 0, 8);
    // The third call lands in slot 0 because cycle 104 precedes 105. The three events due at 105
    // follow in call order.
    EXPECT_EQ(scheduler.entries[0].sequence, early);
    EXPECT_EQ(scheduler.entries[1].sequence, a);
    EXPECT_EQ(scheduler.entries[2].sequence, b);
    EXPECT_EQ(scheduler.entries[3].sequence, c);
    EXPECT_EQ(scheduler.entries[3].dueCycle, 105u);

    while (scheduler.count < EventScheduler::kCapacity) {
        ASSERT_NE(scheduler.schedule(1, Kind::DmaComplete, 0, 0), 0u);
    }
    // The whole scheduler is compared with this copy, so a refusal that still advanced
    // nextSequence would fail too.
    const EventScheduler full = scheduler;
    EXPECT_EQ(scheduler.schedule(0, Kind::DmaComplete, 0, 0), 0u);
    EXPECT_EQ(scheduler, full);

    // An exhausted sequence counter schedules nothing.
    EventScheduler late;
    // kMax - 1 is the last number handed out. The call after it returns 0 and leaves count at 1.
    late.nextSequence = kMax - 1;
    EXPECT_EQ(late.schedule(1, Kind::DmaComplete, 0, 0), kMax - 1);
    EXPECT_EQ(late.schedule(1, Kind::DmaComplete, 0, 0), 0u);
    EXPECT_EQ(late.count, 1);
}

TEST(EventScheduler, ValidatedCopyRejectsMalformedRecords) {
    // The valid record holds due cycles 50, 60 and 60 with sequences 1, 2 and 3. The first is due
    // exactly at now, which is allowed, and the tie at 60 gives the ordering cases something to
    // break.
    EventScheduler good;
    good.now = 50;
    good.schedule(0, Kind::DmaComplete, 6, 0);
    good.schedule(10, Kind::CdRomCommand, 0, 3);
    good.schedule(10, Kind::CdRomSector, 0, 4);

    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(EventScheduler&);
    };
    const Case cases[] = {
        {"first entry due before now", [](EventScheduler& s) { s.entries[0].dueCycle = 49; }},
        {"equal due cycles, falling sequences",
         [](EventScheduler& s) { std::swap(s.entries[1], s.entries[2]); }},
        {"repeated sequence", [](EventScheduler& s) { s.entries[2].sequence = s.entries[1].sequence; }},
        {"falling due cycles", [](EventScheduler& s) { s.entries[1].dueCycle = 70; }},
        {"sequence 0", [](EventScheduler& s) { s.entries[0].sequence = 0; }},
        {"sequence not yet issued", [](EventScheduler& s) { s.entries[2].sequence = s.nextSequence; }},
        {"count above capacity", [](EventScheduler& s) { s.count = 33; }},
        {"next sequence 0", [](EventScheduler& s) { s.nextSequence = 0; }},
        {"next sequence exhausted", [](EventScheduler& s) { s.nextSequence = kMax; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a new copy of the valid record, so changes do not pile up.
        EventScheduler bad = good;
        c.spoil(bad);
        EventScheduler destination;
        // A value found in neither a default scheduler nor the source makes a partial copy or a
        // reset of the destination visible.
        destination.now = 7;
        const EventScheduler before = destination;
        EXPECT_FALSE(EventScheduler::validatedCopy(destination, bad)) << c.name;
        EXPECT_EQ(destination, before) << c.name;
    }
    EventScheduler destination;
    EXPECT_TRUE(EventScheduler::validatedCopy(destination, good));
    EXPECT_EQ(destination, good);
}

TEST(EventScheduler, DelayZeroRunsInTheNextAdvanceEvenOfZeroCycles) {
    test::PsxMachineRig rig;
    // A kind the machine does not know is taken out and ignored.
    rig.machine.scheduler.schedule(0, static_cast<Kind>(9), 0, 0);
    // The event is due at cycle 0 and now is 0, so a due cycle equal to now must already count as
    // reached.
    rig.machine.advance(0);
    EXPECT_EQ(rig.machine.scheduler.count, 0);
    EXPECT_EQ(rig.machine.scheduler.now, 0u);
}

TEST(EventScheduler, CdRomCommandWaitsWhileAnInterruptIsUnacknowledged) {
    test::PsxMachineRig rig;
    PsxMachine& m = rig.machine;
    CdRomControllerState& cd = m.cdrom.state;
    cd.stage = CdRomCommandStage::FirstResponse;
    cd.commandPending = true;
    cd.commandDelay = 25000;
    cd.interruptFlags = 3; // the previous response is still flagged
    const std::uint64_t generation = cd.commandGeneration;
    m.syncCdRomEvents();
    ASSERT_EQ(m.scheduler.count, 1);
    // Delay 25000 gives due cycle 25000, so this rig counts one CPU cycle per hardware cycle. The
    // payload is the command's generation.
    EXPECT_EQ(m.scheduler.entries[0], (ScheduledEvent{25000, 1, generation, Kind::CdRomCommand, 0}));

    m.advance(25000);
    // The event fires at 25000 but finds a flag set, so the stage does not run. The request is
    // renewed with a delay of 1000 and a new generation, which puts its event at 25000 + 1000 =
    // 26000 with sequence 2.
    EXPECT_TRUE(cd.commandPending);
    EXPECT_EQ(cd.commandDelay, 1000u);
    EXPECT_EQ(cd.commandGeneration, generation + 1);
    EXPECT_EQ(cd.stage, CdRomCommandStage::FirstResponse);
    ASSERT_EQ(m.scheduler.count, 1);
    EXPECT_EQ(m.scheduler.entries[0], (ScheduledEvent{26000, 2, generation + 1, Kind::CdRomCommand, 0}));

    cd.interruptFlags = 0; // acknowledged
    m.advance(1000);
    EXPECT_FALSE(cd.commandPending);
    EXPECT_EQ(cd.commandDelay, 0u);
    EXPECT_EQ(cd.stage, CdRomCommandStage::Idle); // the stage ran
    EXPECT_EQ(m.scheduler.count, 0);
}

TEST(EventScheduler, SyncKeepsOneCurrentEventPerCdRomRequest) {
    test::PsxMachineRig rig({3, 2});
    PsxMachine& m = rig.machine;
    CdRomControllerState& cd = m.cdrom.state;
    cd.sectorPending = true;
    cd.sectorDelay = 1001;
    cd.sectorGeneration = 40;
    EventScheduler& s = m.scheduler;
    // This event matches the pending request by kind, channel and generation. It is kept although
    // its due cycle, 5, does not correspond to sectorDelay.
    const std::uint64_t first = s.schedule(5, Kind::CdRomSector, 0, 40);
    s.schedule(6, Kind::CdRomSector, 0, 40); // duplicate
    s.schedule(7, Kind::CdRomSector, 0, 39); // stale generation
    s.schedule(8, Kind::CdRomSector, 1, 40); // not a CD-ROM channel
    s.schedule(9, Kind::CdRomCommand, 0, 1); // no command stage pending
    const std::uint64_t dma = s.schedule(10, Kind::DmaComplete, 2, 0);
    // Of six entries, four CD-ROM ones are dropped. The DMA event stays because this call concerns
    // CD-ROM events only.
    m.syncCdRomEvents();
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.entries[0].sequence, first);
    EXPECT_EQ(s.entries[1].sequence, dma);

    // A request without an event gets one, its hardware delay converted up to CPU cycles: 1001 x 3 / 2.
    cd.sectorGeneration = 41;
    cd.commandPending = true;
    cd.commandDelay = 1000;
    m.syncCdRomEvents();
    ASSERT_EQ(s.count, 3);
    EXPECT_EQ(s.entries[0].sequence, dma);
    // The sequences show that the command event is scheduled before the sector event. 1000 x 3 / 2
    // is exactly 1500, while 1501.5 is rounded up to 1502.
    EXPECT_EQ(s.entries[1],
              (ScheduledEvent{1500, s.nextSequence - 2, cd.commandGeneration, Kind::CdRomCommand, 0}));
    EXPECT_EQ(s.entries[2], (ScheduledEvent{1502, s.nextSequence - 1, 41, Kind::CdRomSector, 0}));
}

TEST(EventScheduler, StaleAndForeignEventsChangeNothing) {
    test::PsxMachineRig rig;
    PsxMachine& m = rig.machine;
    CdRomControllerState& cd = m.cdrom.state;
    cd.stage = CdRomCommandStage::FirstResponse;
    cd.commandPending = true;
    cd.commandDelay = 500;
    const std::uint64_t generation = cd.commandGeneration;
    m.syncCdRomEvents();
    const EventScheduler scheduled = m.scheduler;
    const DmaControllerState dma = m.dma;

    // These go straight to dispatch without being in the scheduler, so their due cycle 0 and
    // sequence 99 play no part.
    const ScheduledEvent events[] = {
        {0, 99, generation, Kind::CdRomCommand, 1},     // a CD-ROM event on a channel is ignored entirely
        {0, 99, generation + 1, Kind::CdRomCommand, 0}, // another generation
        {0, 99, 0, Kind::DmaComplete, 6},               // a channel without a pending completion
        {0, 99, 0, Kind::DmaComplete, 7},               // no such channel
        {0, 99, 0, static_cast<Kind>(3), 0},
    };
    for (const ScheduledEvent& event : events) {
        m.dispatchScheduledEvent(event);
        EXPECT_TRUE(cd.commandPending);
        EXPECT_EQ(cd.commandGeneration, generation);
        EXPECT_EQ(cd.stage, CdRomCommandStage::FirstResponse);
        EXPECT_EQ(m.scheduler, scheduled);
        EXPECT_EQ(m.dma, dma);
    }
}

TEST(EventScheduler, AdvanceEndsAtTheLastCycleOfMachineTime) {
    // An event that puts itself back on every dispatch must not hold advance when time can go no further.
    test::PsxMachineRig rig;
    PsxMachine& m = rig.machine;
    CdRomControllerState& cd = m.cdrom.state;
    // With 10 cycles left, delay 5 is due at kMax - 5. The renewed request's delay of 1000 no
    // longer fits and saturates to kMax, where each further renewal lands as well.
    m.scheduler.now = kMax - 10;
    cd.stage = CdRomCommandStage::FirstResponse;
    cd.commandPending = true;
    cd.commandDelay = 5;
    cd.interruptFlags = 3;
    const std::uint64_t generation = cd.commandGeneration;
    m.syncCdRomEvents();
    m.advance(kMax);
    EXPECT_EQ(m.scheduler.now, kMax);
    EXPECT_EQ(cd.commandGeneration, generation + 2); // at kMax - 5, then once more at kMax
    EXPECT_EQ(m.scheduler.count, 1);
    // Time stands still at kMax, yet the waiting event is dispatched once more per call, which
    // raises the generation by one.
    m.advance(1);
    EXPECT_EQ(cd.commandGeneration, generation + 3);
}

} // namespace
} // namespace cx::psx
