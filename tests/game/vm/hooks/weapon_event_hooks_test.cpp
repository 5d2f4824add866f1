// The weapon event hooks reached from guest code: each fire site is the call instruction and its delay slot
// as the weapon routine holds them, calling a routine that answers kObservedRoutineResult, so every call
// checks that the guest went on firing; the traced-shot routine is made of its own first four words.
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/hooks/legacy_weapon_event.h"
#include "game/vm/hooks/weapon_event_hooks.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/machine/observed_routine.h"
#include "support/vm/host_call_rig.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <vector>

// A namespace of its own: the unity build compiles this file with its neighbours, which name their
// addresses and registers alike.
namespace cx::game::weapon_event_hooks_test {
namespace {

using test::GuestImage;
using test::HostCallRig;
namespace mips = test::mips;

// The default profile, from which both the guest code and the expected addresses are taken. A test
// that needs another limit changes its own profile and passes it to the rig.
const LegacyWeaponEventHookProfile kRetail{};
constexpr std::uint32_t kPlayer = 0x80102000; // the player's actor record
// Stored as a halfword at +2 of the actor record, which is where the rig writes it.
constexpr std::int16_t kPlayerIndex = 7;
constexpr std::uint32_t kTarget = 0x80102100; // another actor record
constexpr std::int16_t kTargetIndex = 12;
constexpr std::uint32_t kStart = 0x80102200; // a traced shot's points
constexpr std::uint32_t kEnd = 0x80102300;
constexpr std::uint32_t kUnmapped = 0x1F000000;
// An address that belongs to hardware, not RAM; the hooks must take neither a player record nor a
// shot's point from there.
constexpr std::uint32_t kCdRegister = 0x1F801800;
constexpr std::uint32_t kArgumentFlip =
    0x00010000; // one bit of a delay-slot word; the changed one is harmless

// A MIPS call word holds the target as a word index in its low 26 bits. 0x0C004000 gives 0x4000 <<
// 2 = 0x10000, hence 0x80010000. The shift binds tighter than the OR, so the segment bits are not
// shifted.
std::uint32_t callTarget(std::uint32_t callWord) {
    return 0x80000000u | (callWord & 0x03FFFFFFu) << 2;
}

// Each fire site: its call and delay slot, then a return straight to the rig's caller (kept in s7). Each call
// target (and the word after it, for a call word changed by one bit): a routine that answers it ran.
GuestImage imageOf(const LegacyWeaponEventHookProfile& profile) {
    GuestImage image;
    for (const LegacyWeaponFireSite& site : profile.fireSites) {
        // The call overwrites ra, so the way back to the rig's caller has to come from s7.
        image.place(site.address, {site.callWord, site.argumentWord, mips::jr(mips::s7), mips::nop});
        // The ori sits in the delay slot of the jump, so v0 is set before the caller goes on.
        // Entering at the second word skips only the nop and gives the same answer.
        image.place(
            callTarget(site.callWord),
            {mips::nop, mips::jr(mips::ra), mips::ori(mips::v0, mips::zero, test::kObservedRoutineResult)});
    }
    image.place(profile.segmentHookAddress, test::observedRoutine(profile.segmentHookWords));
    return image;
}

// Runs guest code made from the same profile that the hooks are bound with, so addresses and
// expected words agree. The starting state is a shot that records: a player with a valid index and
// slot 1, which fire site 0 takes. Tests then change one part of it and look at the machine's
// weaponEvents.
class WeaponRig : public HostCallRig {
public:
    explicit WeaponRig(const LegacyWeaponEventHookProfile& profile = kRetail)
        : HostCallRig(imageOf(profile))
        , profile(profile) {
        vm->bindCorvaneUsaV11WeaponEventHooks(profile);
        writeWord(profile.playerActor, kPlayer);
        writeHalf(kPlayer + 2, static_cast<std::uint16_t>(kPlayerIndex));
        writeHalf(kTarget + 2, static_cast<std::uint16_t>(kTargetIndex));
        // Reads as -1 when taken as a signed halfword.
        writeHalf(profile.focusActor, 0xFFFF);
        setSlot(1);
    }

    void setSlot(std::uint32_t slot) { writeWord(profile.currentWeapon, slot); }
    // A failed ASSERT leaves only this helper; the test that called it goes on, marked as failed.
    void writeHalf(std::uint32_t address, std::uint16_t value) {
        ASSERT_TRUE(vm->cpu.writeHalf(address, value));
    }
    void writePoint(std::uint32_t address, const LegacyGuestPoint& point) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            // The cast keeps the bit pattern, so -2 is stored as 0xFFFFFFFE and must come back as
            // -2 in the event.
            writeWord(address + 4 * i, static_cast<std::uint32_t>(point[i]));
        }
    }

    // Reaches fire site n with a0 and s2 (the player by default), and checks that the weapon routine went on.
    void fire(std::size_t n, std::uint32_t a0 = kPlayer, std::uint32_t s2 = 0) {
        const LegacyGuestRunResult result =
            call({.target = profile.fireSites[n].address, .arguments = {a0}, .presets = {{mips::s2, s2}}});
        ASSERT_TRUE(result.returnedToHost());
        EXPECT_EQ(result.v0, test::kObservedRoutineResult);
        // The hook is entered exactly once even when it records nothing, so a case without an
        // event shows that the hook declined, not that it was missed.
        EXPECT_EQ(result.hostCalls, 1u);
    }
    // Traces a shot of shooter a0 at target actor a1 from the point at a3 to the one at end (the fifth
    // argument).
    void trace(std::uint32_t a0, std::uint32_t a1 = kTarget, std::uint32_t a2 = 0, std::uint32_t a3 = kStart,
               std::uint32_t end = kEnd) {
        // The MIPS calling convention passes four arguments in registers, so the end point is the
        // one that the hook has to fetch from the stack.
        const LegacyGuestRunResult result =
            call({.target = profile.segmentHookAddress, .arguments = {a0, a1, a2, a3, end}});
        ASSERT_TRUE(result.returnedToHost());
        EXPECT_EQ(result.v0, test::kObservedRoutineResult);
    }

    // Held by value, so a test can go on reading addresses from the rig whatever becomes of the
    // profile it passed in.
    LegacyWeaponEventHookProfile profile;
};

// A shot event of the shooter as the fire hook would record it, with count segments in use.
LegacyWeaponEvent shotOf(std::int16_t shooter, std::uint8_t kind = 0, std::uint8_t count = 0) {
    LegacyWeaponEvent event;
    event.kind = kind;
    event.weaponSlot = 1;
    event.shooterIndex = shooter;
    event.segmentCount = count;
    return event;
}

TEST(WeaponEventHooks, ANewEventIsZeroButItsSegmentsHaveNoTarget) {
    LegacyWeaponEvent event;
    EXPECT_EQ(event.kind, 0);
    EXPECT_EQ(event.shooterIndex, 0);
    EXPECT_EQ(event.focusActorIndex, 0);
    EXPECT_EQ(event.segmentCount, 0);
    for (const LegacyWeaponSegment& segment : event.segments) {
        // Zero is a valid actor index, so an unused segment needs -1. It differs from a traced
        // shot without a target, which has -1 together with noTarget set.
        EXPECT_EQ(segment.targetIndex, -1);
        EXPECT_FALSE(segment.noTarget);
        EXPECT_EQ(segment.start, LegacyGuestPoint{});
    }
}

TEST(WeaponEventHooks, EachFireSiteRecordsItsKindForTheSlotsItTakes) {
    struct Site {
        std::set<std::uint32_t> slots;
        std::uint8_t kind;
    };
    // Sites 2 and 3 both take slot 18 but record different kinds, so the slot alone does not
    // decide the kind. Slots 0, 3, 26 and 27 appear nowhere and must record nothing at every site.
    const Site sites[] = {
        {{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 22}, 0},
        {{19, 20}, 1},
        {{18}, 2},
        {{18}, 3},
        {{21}, 4},
        {{23}, 5},
        {{24}, 6},
    };
    for (std::size_t n = 0; n < std::size(sites); ++n) {
        WeaponRig rig;
        for (std::uint32_t slot = 0; slot <= 27; ++slot) {
            SCOPED_TRACE(testing::Message() << "site " << n << " slot " << slot);
            // Cleared for each slot, so the size below counts this shot alone. Site 0 takes 17
            // slots, one more than a frame can hold.
            rig.vm->weaponEvents.clear();
            rig.setSlot(slot);
            rig.fire(n);
            std::optional<std::uint8_t> kind;
            if (sites[n].slots.contains(slot)) {
                // The site decides the kind here, but not at the last one: slot 24 gives kind 6
                // there and slot 25 gives kind 7.
                kind = sites[n].kind;
            } else if (n == 6 && slot == 25) {
                kind = 7; // the kind-6 site's other weapon
            }
            ASSERT_EQ(rig.vm->weaponEvents.size(), kind ? 1u : 0u);
            if (kind) {
                EXPECT_EQ(rig.vm->weaponEvents[0].kind, *kind);
                EXPECT_EQ(rig.vm->weaponEvents[0].weaponSlot, slot);
            }
        }
    }
}

TEST(WeaponEventHooks, AnEventCarriesTheGuestWordsAtTheShot) {
    struct Case {
        std::size_t site;
        std::uint32_t slot;
        std::uint32_t a0;
        std::uint32_t viewMode;
        bool viewModeTwoOrThree;
        bool kindFourArgument;
    };
    // View modes 1 and 4 are the neighbours on either side of the two that set the flag. Site 0
    // has a nonzero a0 and still expects kindFourArgument to be false, so that flag depends on the
    // site as well as on a0.
    const Case cases[] = {
        {0, 5, kPlayer, 2, true, false},  {0, 5, kPlayer, 3, true, false}, {0, 5, kPlayer, 1, false, false},
        {0, 5, kPlayer, 4, false, false}, {4, 21, 1, 0, false, true},      {4, 21, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "site " << c.site << " view " << c.viewMode << " a0 " << c.a0);
        WeaponRig rig;
        rig.setSlot(c.slot);
        rig.writeWord(rig.profile.viewMode, c.viewMode);
        // Bits are set in the upper half too, so an event that kept only sixteen of them would not
        // match.
        rig.writeWord(rig.profile.focusMode, 0xA5A50003);
        // 0xFFFE is -2 as a signed halfword, the focus index expected below.
        rig.writeHalf(rig.profile.focusActor, 0xFFFE);
        rig.writePoint(rig.profile.playerPosition, {100, -2000, 0x7FFFFFFF});
        rig.writePoint(rig.profile.secondPoint, {-1, 0, static_cast<std::int32_t>(0x80000000)});
        rig.fire(c.site, c.a0, kPlayer);
        LegacyWeaponEvent expected;
        expected.kind = rig.profile.fireSites[c.site].kind;
        expected.weaponSlot = static_cast<std::uint8_t>(c.slot);
        // At site 4 a0 is only 0 or 1, so the index has to come from the player's record and not
        // from that argument.
        expected.shooterIndex = kPlayerIndex;
        expected.focusActorIndex = -2;
        expected.focusMode = 0xA5A50003;
        expected.playerPosition = {100, -2000, 0x7FFFFFFF};
        expected.secondPoint = {-1, 0, static_cast<std::int32_t>(0x80000000)};
        expected.viewModeTwoOrThree = c.viewModeTwoOrThree;
        expected.kindFourArgument = c.kindFourArgument;
        // Compares whole events, so the segments must also still be at their defaults: a shot has
        // none until it is traced.
        EXPECT_EQ(rig.vm->weaponEvents, std::vector{expected});
    }
}

TEST(WeaponEventHooks, OnlyThePlayerFiringAtTheFirstTwoSitesIsRecorded) {
    constexpr std::uint32_t kSomeoneElse = 0x80102100;
    struct Case {
        std::size_t site;
        std::uint32_t slot;
        std::uint32_t a0;
        std::uint32_t s2;
        bool recorded;
    };
    // At sites 0 and 1 it is enough that either a0 or s2 holds the player's record. The rows with
    // neither must leave no event, while sites 2 and 6 record for another actor as well.
    const Case cases[] = {
        {0, 1, kPlayer, 0, true},        {0, 1, kSomeoneElse, kPlayer, true}, {0, 1, kSomeoneElse, 0, false},
        {0, 1, 0, kSomeoneElse, false},  {1, 19, kPlayer, 0, true},           {1, 19, 0, kPlayer, true},
        {1, 20, kSomeoneElse, 0, false}, {2, 18, kSomeoneElse, 0, true}, // no shooter check from here on
        {6, 24, 0, kSomeoneElse, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "site " << c.site << std::hex << " a0 " << c.a0 << " s2 " << c.s2);
        WeaponRig rig;
        rig.setSlot(c.slot);
        rig.fire(c.site, c.a0, c.s2);
        EXPECT_EQ(rig.vm->weaponEvents.size(), c.recorded ? 1u : 0u);
    }
}

TEST(WeaponEventHooks, AChangedCallOrDelaySlotWordAtAFireSiteRecordsNothing) {
    for (std::size_t n = 0; n < kRetail.fireSites.size(); ++n) {
        const LegacyWeaponFireSite& site = kRetail.fireSites[n];
        // The slot each site takes; the call word changed to reach the word after its routine's first.
        const std::uint32_t slots[] = {1, 19, 18, 18, 21, 23, 24};
        // The first pair changes nothing and proves that the setup records. Flipping bit 0 of the
        // call word moves its target by one word, or four bytes, and the routine there still
        // answers; the last pair changes the delay slot.
        const std::pair<std::uint32_t, std::uint32_t> changes[] = {{0, 0}, {0, 1}, {4, kArgumentFlip}};
        for (const auto& [offset, flip] : changes) {
            SCOPED_TRACE(testing::Message() << "site " << n << " offset " << offset << " flip " << flip);
            WeaponRig rig;
            rig.setSlot(slots[n]);
            rig.writeWord(site.address + offset, rig.word(site.address + offset) ^ flip);
            // The guest still has to finish the shot with the changed word; only the event is
            // missing.
            rig.fire(n);
            EXPECT_EQ(rig.vm->weaponEvents.size(), flip == 0 ? 1u : 0u);
        }
    }
}

TEST(WeaponEventHooks, GuestWordsThatCannotMakeAnEventRecordNothing) {
    struct Case {
        const char* name;
        std::uint32_t player;     // the word at playerActor
        std::int16_t playerIndex; // at player + 2, when in RAM
        bool recorded;
    };
    const Case cases[] = {
        {"the player", kPlayer, kPlayerIndex, true},
        {"index 0", kPlayer, 0, true},
        {"a negative index", kPlayer, -1, false},
        {"no player", 0, kPlayerIndex, false},
        {"past the end of RAM (a mirror of it)", 0x80200000, kPlayerIndex, false},
        {"in the I/O window", kCdRegister, kPlayerIndex, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponRig rig;
        rig.writeWord(rig.profile.playerActor, c.player);
        // The index is written only where the row's player is the RAM record; the other addresses
        // are there to be refused as they stand.
        if (c.player == kPlayer) {
            rig.writeHalf(kPlayer + 2, static_cast<std::uint16_t>(c.playerIndex));
        }
        // Site 2 takes slot 18 and does not check the shooter, so a missing event here comes from
        // the player word or its index.
        rig.setSlot(18);
        rig.fire(2, c.player);
        ASSERT_EQ(rig.vm->weaponEvents.size(), c.recorded ? 1u : 0u);
        if (c.recorded) {
            EXPECT_EQ(rig.vm->weaponEvents[0].shooterIndex, c.playerIndex);
        }
    }
}

TEST(WeaponEventHooks, AFrameHoldsAtMostSixteenEventsOrFewerWhenTheProfileSaysSo) {
    struct Case {
        std::uint32_t maxEvents;
        std::size_t kept;
    };
    // A limit above 16 is not cut down to 16: 17 keeps nothing, just as 0 does.
    for (const Case c : {Case{16, 16}, Case{1, 1}, Case{0, 0}, Case{17, 0}, Case{0xFFFFFFFF, 0}}) {
        SCOPED_TRACE(c.maxEvents);
        LegacyWeaponEventHookProfile profile;
        // Has to be set before the rig is built, because the rig's constructor binds the hooks
        // with it.
        profile.maxEvents = c.maxEvents;
        WeaponRig rig(profile);
        for (int i = 0; i < 17; ++i) {
            rig.fire(0); // the 17th still fires in the guest
        }
        EXPECT_EQ(rig.vm->weaponEvents.size(), c.kept);
    }
}

TEST(WeaponEventHooks, ATracedShotBecomesASegmentOfItsShootersEvent) {
    struct Case {
        const char* name;
        std::uint32_t a1;
        std::int16_t targetIndex; // at a1 + 2
        std::int16_t expectedTarget;
        bool noTarget;
    };
    const Case cases[] = {
        {"an actor hit", kTarget, kTargetIndex, kTargetIndex, false},
        {"actor index 0", kTarget, 0, 0, false},
        {"no target", 0, 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponRig rig;
        rig.writeHalf(kTarget + 2, static_cast<std::uint16_t>(c.targetIndex));
        // The shot must come first: a trace adds to an event that exists and does not create one.
        rig.fire(0);
        rig.writePoint(kStart, {1, -2, 3});
        rig.writePoint(kEnd, {-400, 500, static_cast<std::int32_t>(0x80000000)});
        // Written after the shot and before the trace, so the segment must hold the mode read at
        // the trace.
        rig.writeWord(rig.profile.focusMode, 0x00010002);
        // Only the low halves count: 0xFFFF0007 still matches shooter 7, and 0x1234FFFE becomes
        // the argument -2.
        rig.trace(0xFFFF0000u | static_cast<std::uint16_t>(kPlayerIndex), c.a1, 0x1234FFFE);
        ASSERT_EQ(rig.vm->weaponEvents.size(), 1u);
        const LegacyWeaponEvent& event = rig.vm->weaponEvents[0];
        ASSERT_EQ(event.segmentCount, 1u);
        const LegacyWeaponSegment expected = {.start = {1, -2, 3},
                                              .end = {-400, 500, static_cast<std::int32_t>(0x80000000)},
                                              .targetIndex = c.expectedTarget,
                                              .argument = -2,
                                              .focusMode = 0x00010002,
                                              .noTarget = c.noTarget};
        EXPECT_EQ(event.segments[0], expected);
        // The next segment must stay at its defaults, so one trace fills one entry and no more.
        EXPECT_EQ(event.segments[1], LegacyWeaponSegment{});
    }
}

TEST(WeaponEventHooks, ATraceThatCannotBeReadOrHasNoEventAddsNoSegment) {
    struct Case {
        const char* name;
        std::uint32_t a0;
        std::uint32_t a1;
        std::uint32_t a3;
        std::uint32_t end;
        std::int16_t targetIndex;
        bool kept;
    };
    // Each later row changes one value of the readable row, so that value alone explains the
    // missing segment. kStart + 2 is in RAM, but a word read there is not aligned to four bytes.
    const Case cases[] = {
        {"readable", kPlayerIndex, kTarget, kStart, kEnd, kTargetIndex, true},
        {"another shooter", kPlayerIndex + 1, kTarget, kStart, kEnd, kTargetIndex, false},
        {"a target with a negative index", kPlayerIndex, kTarget, kStart, kEnd, -1, false},
        {"a target outside memory", kPlayerIndex, kUnmapped, kStart, kEnd, kTargetIndex, false},
        {"a start point in the I/O window", kPlayerIndex, kTarget, kCdRegister, kEnd, kTargetIndex, false},
        {"an unreadable end point", kPlayerIndex, kTarget, kStart, kUnmapped, kTargetIndex, false},
        {"a misaligned start point", kPlayerIndex, kTarget, kStart + 2, kEnd, kTargetIndex, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponRig rig;
        rig.writeHalf(kTarget + 2, static_cast<std::uint16_t>(c.targetIndex));
        rig.fire(0);
        rig.trace(c.a0, c.a1, 0, c.a3, c.end);
        // The shot's event is there in every row; at() throws if it is not, so a lost event cannot
        // pass as one without segments.
        EXPECT_EQ(rig.vm->weaponEvents.at(0).segmentCount, c.kept ? 1u : 0u);
    }
}

TEST(WeaponEventHooks, AChangedWordAtTheTraceRoutineAddsNoSegment) {
    constexpr std::uint32_t kFlip =
        0x800; // an offset, a frame size or a destination register; the routine runs
    // -1 leaves the routine alone as the control; 0 to 3 change one of its first four words each,
    // and any single change must keep the segment out.
    for (int changed = -1; changed < 4; ++changed) {
        SCOPED_TRACE(changed);
        WeaponRig rig;
        rig.fire(0);
        if (changed >= 0) {
            const std::uint32_t at = rig.profile.segmentHookAddress + 4 * static_cast<std::uint32_t>(changed);
            rig.writeWord(at, rig.word(at) ^ kFlip);
        }
        rig.trace(kPlayerIndex);
        EXPECT_EQ(rig.vm->weaponEvents.at(0).segmentCount, changed < 0 ? 1u : 0u);
    }
}

TEST(WeaponEventHooks, ASegmentGoesToTheNewestShotEventOfItsShooterThatHasRoom) {
    WeaponRig rig;
    // Oldest first: a shot of 7, a shot of 9, another kind of event of 7.
    rig.vm->weaponEvents = {shotOf(7), shotOf(9), shotOf(7, 1)};
    // Looking back from the newest, event 2 has the wrong kind and event 1 the wrong shooter, so
    // the segment goes to event 0.
    rig.trace(7);
    rig.trace(9);
    EXPECT_EQ(rig.vm->weaponEvents[0].segmentCount, 1u); // older than the kind-1 event, still the shot
    EXPECT_EQ(rig.vm->weaponEvents[1].segmentCount, 1u);
    EXPECT_EQ(rig.vm->weaponEvents[2].segmentCount, 0u);

    // Event 0 has one segment already, so the first 15 passes fill it to 16 and the last one must
    // change nothing.
    for (int i = 1; i < 17; ++i) {
        rig.trace(7); // the 17th trace has nowhere to go
    }
    EXPECT_EQ(rig.vm->weaponEvents[0].segmentCount, 16u);
    rig.vm->weaponEvents.push_back(shotOf(7));
    rig.vm->weaponEvents.push_back(shotOf(7, 0, 16)); // newest, but full
    // The search passes over the full event 4 and stops at event 3, the next newest shot of 7.
    rig.trace(7);
    EXPECT_EQ(rig.vm->weaponEvents[3].segmentCount, 1u);
    EXPECT_EQ(rig.vm->weaponEvents[4].segmentCount, 16u);
}

TEST(WeaponEventHooks, RetailBindingIncludesTheEightHooksAndEachObserves) {
    HostCallRig rig;
    rig.vm->bindRetailHostCalls();
    // One trace routine and seven fire sites make the eight hooks.
    std::vector<std::uint32_t> addresses = {kRetail.segmentHookAddress};
    for (const LegacyWeaponFireSite& site : kRetail.fireSites) {
        addresses.push_back(site.address);
    }
    for (const std::uint32_t address : addresses) {
        const LegacyHostCall* hook = rig.vm->findHostCall(address);
        ASSERT_NE(hook, nullptr) << std::hex << address;
        // The hook is called directly, without the guest reaching its address, so the context
        // carries only the machine.
        LegacyHostCallContext context{rig.vm.get()};
        (*hook)(context);
        // The guest's own code must still run after the hook; a hook that cleared this would
        // replace the weapon routine instead of watching it.
        EXPECT_TRUE(context.runOriginal);
        EXPECT_TRUE(context.ok);
    }
    // This test places no weapon code and no player in the guest, so the hooks have nothing to
    // match and must leave the list empty.
    EXPECT_TRUE(rig.vm->weaponEvents.empty());
}

} // namespace
} // namespace cx::game::weapon_event_hooks_test
