/*
 * Checks two hooks that step in at the entry of a retail routine and act only for chosen return
 * addresses. The aim hook writes a host ray's start and end into guest memory and then lets the
 * retail routine run. The flame hook may answer a line-of-sight call itself with 0, in which case
 * the retail routine is skipped. Small call sites and a stub routine answering 0x77 are written
 * into guest RAM, so the value in v0 tells which side answered. The guard tests start from a rig
 * whose call is accepted and spoil one condition per row.
 */
#include "game/vm/hooks/aim_and_flame_hooks.h"

#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/machine/io_registers.h"
#include "support/machine/guest_ram_builder.h"
#include "support/machine/mips_code.h"
#include "support/vm/host_call_rig.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace cx::game {
namespace {

namespace mips = test::mips;
namespace io_reg = psx::io_reg;

constexpr std::uint64_t kBudget = 1'000'000;
constexpr std::uint32_t kRetailAnswer = 0x77; // v0 of the stand-in retail routine

// A call site as the retail code has it around a return address: the caller keeps its RA in s7, calls the
// routine with the given call word (a jal of it, or a jalr through t2 that holds it) and delay slot, and
// returns with the routine's v0 from the return address. Entered at ra - 12.
void placeCallSite(test::HostCallRig& rig, std::uint32_t ra, std::uint32_t callWord,
                   std::uint32_t delaySlot = mips::nop) {
    // The words lie at ra - 12 onwards: save, call at ra - 8, delay slot at ra - 4, then jr s7 at
    // ra. A jal stores its own address plus 8, so the routine sees exactly ra as its return
    // address. The caller's own RA has to go to s7 first because the call overwrites it.
    const std::array<std::uint32_t, 5> words = {mips::move(mips::s7, mips::ra), callWord, delaySlot,
                                                mips::jr(mips::s7), mips::nop};
    rig.write(ra - 12, std::string(reinterpret_cast<const char*>(words.data()), sizeof(words)));
}

// A stand-in for a retail routine that answers kRetailAnswer.
void placeRetailRoutine(test::HostCallRig& rig, std::uint32_t entry) {
    // The ori sits in the delay slot of jr, so it still runs and v0 holds 0x77 on return.
    const std::array<std::uint32_t, 2> words = {mips::jr(mips::ra), mips::ori(mips::v0, mips::zero, kRetailAnswer)};
    rig.write(entry, std::string(reinterpret_cast<const char*>(words.data()), sizeof(words)));
}

// ---------------------------------------------------------------------------------------------------------
// Host aim ray

constexpr std::uint32_t kRayRecord = 0x80100000;
constexpr std::uint32_t kStart = 0x80100100;
constexpr std::uint32_t kEnd = 0x80100200;
// Marks words that nobody has written; as a signed coordinate it reads -1515870811, which no
// expected point uses.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5;

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Point& p) {
    return out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}
constexpr auto kUntouchedWord = static_cast<std::int32_t>(kUntouched);
constexpr Point kUntouchedPoint{kUntouchedWord, kUntouchedWord, kUntouchedWord};

// The aim hook bound alone over a stand-in aim routine, with call sites at the three served return addresses and
// at one other; a ray record at kRayRecord whose pointers lead to kStart and kEnd, both points filled with a
// marker; the host ray origin (0, 10, 0), direction (0, 0, 2), enabled.
struct AimRig {
    explicit AimRig(const LegacyHostAimRayProfile& profile = {})
        : profile(profile) {
        rig.vm->bindCorvaneUsaV11HostAimRayHook(profile);
        placeRetailRoutine(rig, profile.hookAddress);
        for (const std::uint32_t ra : profile.callerAddresses) {
            placeCallSite(rig, ra, mips::jal(profile.hookAddress));
        }
        placeCallSite(rig, kOtherCaller, mips::jal(profile.hookAddress));
        pointers(kStart, kEnd);
        // The first three numbers are the origin and the next three the direction, whose length of
        // 2 shows that it need not be a unit vector.
        rig.vm->hostAimRay = {0.0, 10.0, 0.0, 0.0, 0.0, 2.0, true};
    }
    // Stores both pointers in the record at kRayRecord and refills the points they lead to with
    // the marker, so a second call also wipes an earlier result.
    void pointers(std::uint32_t start, std::uint32_t end) {
        rig.writeWord(kRayRecord + profile.startPointerOffset, start);
        rig.writeWord(kRayRecord + profile.endPointerOffset, end);
        for (const std::uint32_t at : {start, end}) {
            // A point takes 12 bytes, and 0x801FFFF4 + 12 = 0x80200000 is the end of the 2 MB of
            // RAM. Pointers that fail this are still stored, but nothing is filled in behind them.
            if (at >= 0x80000000 && at <= 0x801FFFF4 && at % 4 == 0) {
                for (std::uint32_t i = 0; i < 3; ++i) {
                    rig.writeWord(at + 4 * i, kUntouched);
                }
            }
        }
    }
    // Runs the call site of the return address with a0 = record; the retail routine must always run after.
    void aim(std::uint32_t ra, std::uint32_t record = kRayRecord) {
        const std::array<std::uint32_t, 1> arguments = {record};
        const LegacyGuestRunResult result = rig.vm->callGuest(ra - 12, arguments, kBudget, false);
        // A failed ASSERT returns from aim() only; the calling test goes on.
        ASSERT_TRUE(result.returnedToHost());
        EXPECT_EQ(result.v0, kRetailAnswer) << "the retail aim routine did not run";
        // The hook counts as one host call even where it refuses the ray, so this also shows that
        // it was reached.
        EXPECT_EQ(result.hostCalls, 1u);
    }
    Point point(std::uint32_t at) {
        return {static_cast<std::int32_t>(rig.word(at)), static_cast<std::int32_t>(rig.word(at + 4)),
                static_cast<std::int32_t>(rig.word(at + 8))};
    }

    // Its call site is built like the served ones, so the return address is the only difference
    // the hook can go by.
    static constexpr std::uint32_t kOtherCaller = 0x8003A8B4;
    LegacyHostAimRayProfile profile;
    test::HostCallRig rig;
};

TEST(HostAimRayHook, EachServedCallGetsTheHostRayInGuestOrientation) {
    for (const std::uint32_t ra : LegacyHostAimRayProfile{}.callerAddresses) {
        AimRig aim;
        aim.aim(ra);
        // Origin (0, 10, 0) native is guest y -10; the end lies 6400 units along +z.
        EXPECT_EQ(aim.point(kStart), (Point{0, -10, 0})) << std::hex << ra;
        EXPECT_EQ(aim.point(kEnd), (Point{0, -10, 6400})) << std::hex << ra;
    }
}

TEST(HostAimRayHook, MapsNativeRaysToGuestPoints) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        LegacyHostAimRay ray;
        Point start;
        Point end;
    };
    // The end is origin + direction / length * 6400, worked out before rounding. With direction
    // (3, 0, 4) of length 5, x is 100 + 3840 = 3940 and z is 7 + 5120 = 5127. With z = -2.5 the
    // end is 6397.5, rounded to 6398; starting from the rounded -3 would give 6397. The range is
    // that of a signed 32-bit word after y is negated, so a native y of 2147483648 fits and
    // -2147483648 does not.
    const Case cases[] = {
        // Looking up in native space is looking towards smaller guest y.
        {"straight up", {0, 0, 0, 0, 1, 0, true}, {0, 0, 0}, {0, -6400, 0}},
        {"a direction of length 5 is scaled", {100, -20, 7, 3, 0, 4, true}, {100, 20, 7}, {3940, 20, 5127}},
        {"halves round away from zero", {0.5, 2.5, -2.5, 0, 0, 1, true}, {1, -3, -3}, {1, -3, 6398}},
        {"a direction just longer than 1e-6", {0, 0, 0, 0, 0, 2e-6, true}, {0, 0, 0}, {0, 0, 6400}},
        {"the largest coordinate", {2147483647.0, 0, 0, 0, 0, 1, true}, {2147483647, 0, 0}, {2147483647, 0, 6400}},
        {"the smallest coordinate", {0, 2147483648.0, 0, 0, 0, 1, true}, {0, -2147483647 - 1, 0},
         {0, -2147483647 - 1, 6400}},
        // Refused: nothing of either point is written.
        {"no direction", {0, 10, 0, 0, 0, 0, true}, kUntouchedPoint, kUntouchedPoint},
        {"a direction of length 1e-6", {0, 10, 0, 0, 1e-6, 0, true}, kUntouchedPoint, kUntouchedPoint},
        {"a NaN origin", {std::nan(""), 0, 0, 0, 0, 1, true}, kUntouchedPoint, kUntouchedPoint},
        {"an infinite origin", {0, 0, kInf, 0, 0, 1, true}, kUntouchedPoint, kUntouchedPoint},
        {"a NaN direction", {0, 0, 0, 0, std::nan(""), 1, true}, kUntouchedPoint, kUntouchedPoint},
        {"an infinite direction", {0, 0, 0, -kInf, 0, 1, true}, kUntouchedPoint, kUntouchedPoint},
        // The range holds before rounding: a value that would round into it is still past it.
        {"a start coordinate just past the range", {2147483647.4, 0, 0, 0, 0, 1, true}, kUntouchedPoint,
         kUntouchedPoint},
        {"a negated y just past the range", {0, 2147483648.4, 0, 0, 0, 1, true}, kUntouchedPoint, kUntouchedPoint},
        {"a negated y past the range", {0, -2147483648.0, 0, 0, 0, 1, true}, kUntouchedPoint, kUntouchedPoint},
        {"only the end past the range", {0, 0, 2147480000.0, 0, 0, 1, true}, kUntouchedPoint, kUntouchedPoint},
        {"aiming off", {0, 10, 0, 0, 0, 2, false}, kUntouchedPoint, kUntouchedPoint},
    };
    // In the row where only the end is out of range, 2147480000 + 6400 passes 2147483647. The
    // start alone would fit, but both points must stay untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AimRig aim;
        aim.rig.vm->hostAimRay = c.ray;
        aim.aim(LegacyHostAimRayProfile{}.callerAddresses[0]);
        EXPECT_EQ(aim.point(kStart), c.start);
        EXPECT_EQ(aim.point(kEnd), c.end);
    }
}

TEST(HostAimRayHook, LeavesRaysItCannotTrustAlone) {
    struct Case {
        const char* name;
        std::uint32_t ra = LegacyHostAimRayProfile{}.callerAddresses[1];
        std::uint32_t record = kRayRecord;
        std::uint32_t start = kStart;
        std::uint32_t end = kEnd;
        bool written;
    };
    // Both pointer fields must lie in RAM, and so must all 12 bytes of each point. From 0x801FFFF8
    // the third word would start at 0x80200000, past the end, while 0x801FFFF4 just fits. Points 8
    // bytes apart share a word, in either direction, so one would overwrite part of the other; at
    // 12 bytes they only touch.
    const Case cases[] = {
        {.name = "all guards hold", .written = true},
        {.name = "another return address", .ra = AimRig::kOtherCaller, .written = false},
        {.name = "a misaligned record", .record = kRayRecord + 2, .written = false},
        {.name = "a record outside RAM", .record = 0x1F800000, .written = false},
        {.name = "an end pointer field past RAM", .record = 0x801FFFFC, .written = false},
        {.name = "a misaligned start", .start = kStart + 2, .written = false},
        {.name = "an end outside RAM", .end = 0x00100200, .written = false},
        {.name = "a start with 8 bytes of RAM left", .start = 0x801FFFF8, .written = false},
        {.name = "a start with 12 bytes of RAM left", .start = 0x801FFFF4, .written = true},
        {.name = "an end 8 bytes after the start", .end = kStart + 8, .written = false},
        {.name = "an end 8 bytes before the start", .end = kStart - 8, .written = false},
        {.name = "both at one point", .end = kStart, .written = false},
        {.name = "an end 12 bytes after the start", .end = kStart + 12, .written = true},
        {.name = "an end 12 bytes before the start", .end = kStart - 12, .written = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AimRig aim;
        aim.pointers(c.start, c.end);
        // Of the rows with another record, only 0x801FFFFC passes this test. The end pointer would
        // be past the end of RAM there, so the start pointer is the one field to fill.
        if (c.record != kRayRecord && c.record >= 0x80000000 && c.record % 4 == 0) {
            aim.rig.writeWord(c.record, c.start); // the only pointer field that fits
        }
        aim.aim(c.ra, c.record);
        // These starts got no marker from pointers(), as they are misaligned or too close to the
        // end of RAM. The end point is then the one to check.
        if (c.start % 4 != 0 || c.start > 0x801FFFF4) {
            EXPECT_EQ(aim.point(c.end), kUntouchedPoint);
            continue;
        }
        EXPECT_EQ(aim.point(c.start), c.written ? (Point{0, -10, 0}) : kUntouchedPoint);
        // Skips an end below KSEG0, which has no marker, and one that overlaps the start, whose
        // words the check above has already covered in part.
        if (c.end >= 0x80000000 && (c.end + 12 <= c.start || c.start + 12 <= c.end)) {
            EXPECT_EQ(aim.point(c.end), c.written ? (Point{0, -10, 6400}) : kUntouchedPoint);
        }
    }
}

TEST(HostAimRayHook, PointersOutsideKseg0RamAreRefusedSoThatNoDeviceRegisterIsWritten) {
    // Below 0x80200000 but not guest RAM as the game addresses it: the interrupt controller's registers.
    AimRig aim;
    // I_MASK is the word after I_STAT, so a start point written there would put its y into I_MASK.
    const std::uint32_t maskBefore = aim.rig.word(io_reg::kIMask);
    aim.pointers(io_reg::kIStat, kEnd);
    aim.aim(LegacyHostAimRayProfile{}.callerAddresses[2]);
    EXPECT_EQ(aim.rig.word(io_reg::kIMask), maskBefore);
    EXPECT_EQ(aim.point(kEnd), kUntouchedPoint);
}

TEST(HostAimRayHook, FollowsItsOwnProfile) {
    // Custom callers, offsets and length must all be taken from the profile given at binding. The
    // hook address stays at its default.
    LegacyHostAimRayProfile profile;
    profile.callerAddresses = {0x80050010, 0x80050110, 0x80050210};
    profile.startPointerOffset = 8;
    profile.endPointerOffset = 16;
    profile.rayLength = 100;
    {
        AimRig aim(profile);
        aim.aim(0x80050110);
        EXPECT_EQ(aim.point(kStart), (Point{0, -10, 0}));
        EXPECT_EQ(aim.point(kEnd), (Point{0, -10, 100}));
        // The default callers are not this profile's.
        aim.pointers(kStart, kEnd);
        // This address is served under the default profile, and a site is placed there so the call
        // really reaches the hook; the refusal then rests on the return address.
        placeCallSite(aim.rig, LegacyHostAimRayProfile{}.callerAddresses[0], mips::jal(profile.hookAddress));
        aim.aim(LegacyHostAimRayProfile{}.callerAddresses[0]);
        EXPECT_EQ(aim.point(kStart), kUntouchedPoint);
    }
    // A length of zero would put both points together and a negative one would turn the ray round;
    // both leave the points unwritten.
    for (const std::int32_t length : {0, -6400}) {
        profile.rayLength = length;
        AimRig aim(profile);
        aim.aim(0x80050010);
        EXPECT_EQ(aim.point(kStart), kUntouchedPoint) << length;
        EXPECT_EQ(aim.point(kEnd), kUntouchedPoint) << length;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Park2 flame line of sight

constexpr std::uint32_t kObjects = 0x80160000;
constexpr std::uint32_t kKinds = 0x80161000;
constexpr std::uint32_t kFlameActor = 0x80162000;
constexpr std::uint32_t kPlayerActor = 0x80162100;
constexpr std::uint32_t kFlamePosition = 0x80162200;
constexpr std::uint32_t kPlayerPosition = 0x80162300;
constexpr std::uint32_t kPlayerFlags = 0x80162400;
// Index into the kind table, not a kind: record 3 holds the kind 60 that the hook looks for.
constexpr std::uint32_t kFlameKindRecord = 3;
constexpr std::uint16_t kPlayerIndex = 2;
constexpr std::uint32_t kThirdCaller = 0x80148500;

struct LosCall {
    LegacyNativePoint observer;
    LegacyNativePoint target;
    bool crouching = false;
};

// The flame hook bound alone over a stand-in line-of-sight routine, with call sites at both flame calls and a
// third one that looks the same; the flame unit as object 9 of ten, actor kind 60, standing below the player;
// a native test that logs its calls and answers `visible`.
struct FlameRig {
    FlameRig()
        : ram(rig.vm->cpu) {
        rig.vm->bindCorvaneUsaV11Park2FlameLosHook(profile);
        placeRetailRoutine(rig, profile.hookAddress);
        for (const std::uint32_t ra : {profile.callerAddresses[0], profile.callerAddresses[1], kThirdCaller}) {
            site(ra);
        }
        ram.objectTable(kObjects, 10);
        ram.object(9, {.kindRecord = kFlameKindRecord, .actor = kFlameActor});
        ram.object(kPlayerIndex, {.actor = kPlayerActor});
        ram.actorKindTable(kKinds, 5);
        ram.actorKind(kFlameKindRecord, 60);
        ram.actor(kFlameActor, {.index = 9, .position = kFlamePosition});
        ram.actor(kPlayerActor, {.index = kPlayerIndex, .position = kPlayerPosition, .crouchWord = kPlayerFlags});
        ram.point(kFlamePosition, 100, 0, 200);
        ram.point(kPlayerPosition, 100, -50, 900); // above the flame unit: guest y grows downwards
        ram.word(kPlayerFlags, 0);
        ram.playerActor(kPlayerActor);
        ram.word(profile.targetWordAddress, kPlayerIndex);
        installTest();
    }
    void site(std::uint32_t ra, std::uint32_t callWord = LegacyPark2FlameLosProfile{}.callWord,
              std::uint32_t delaySlot = LegacyPark2FlameLosProfile{}.delaySlotWord) {
        placeCallSite(rig, ra, callWord, delaySlot);
    }
    void installTest() {
        // The closure keeps a pointer to this rig, so a FlameRig must stay where it was built. It
        // reads visible at call time, which lets a test set it later.
        rig.vm->lineOfSight = [this](const LegacyNativePoint& observer, const LegacyNativePoint& target,
                                     bool crouching) {
            calls.push_back({observer, target, crouching});
            return visible;
        };
    }
    // v0 of the flame unit's call from the site of ra with the arguments.
    std::uint32_t look(std::uint32_t ra, std::array<std::uint32_t, 4> arguments = {13, 5, 666, kPlayerIndex}) {
        rig.vm->cpu.registers().words[mips::t2] = profile.hookAddress; // for a site that calls through t2
        const LegacyGuestRunResult result = rig.vm->callGuest(ra - 12, arguments, kBudget, false);
        EXPECT_TRUE(result.returnedToHost());
        return result.v0;
    }

    LegacyPark2FlameLosProfile profile;
    test::HostCallRig rig;
    test::GuestRamBuilder ram;
    bool visible = false;
    std::vector<LosCall> calls;
};

TEST(Park2FlameLosHook, ABlockedViewAnswersNoLineOfSightWithNativePoints) {
    for (const std::uint32_t ra : LegacyPark2FlameLosProfile{}.callerAddresses) {
        FlameRig flame;
        EXPECT_EQ(flame.look(ra), 0u) << std::hex << ra;
        ASSERT_EQ(flame.calls.size(), 1u);
        // Native orientation (x, -y, z): the player, above the flame unit, has the greater y.
        EXPECT_EQ(flame.calls[0].observer, (LegacyNativePoint{100, 0, 200}));
        EXPECT_EQ(flame.calls[0].target, (LegacyNativePoint{100, 50, 900}));
        EXPECT_GT(flame.calls[0].target.y, flame.calls[0].observer.y);
        EXPECT_FALSE(flame.calls[0].crouching);
    }
}

TEST(Park2FlameLosHook, AVisiblePlayerLeavesTheRetailTestToDecide) {
    FlameRig flame;
    flame.visible = true;
    // The single logged call shows that the native test was asked first and that seeing the player
    // only hands the decision on.
    EXPECT_EQ(flame.look(flame.profile.callerAddresses[1]), kRetailAnswer);
    EXPECT_EQ(flame.calls.size(), 1u);
}

TEST(Park2FlameLosHook, TheCrouchFlagOfThePlayerReachesTheTest) {
    FlameRig flame;
    // Only bit 20 is set in this word, and that is enough for the call to report crouching.
    flame.ram.word(kPlayerFlags, 0x100000);
    flame.look(flame.profile.callerAddresses[0]);
    ASSERT_EQ(flame.calls.size(), 1u);
    EXPECT_TRUE(flame.calls[0].crouching);
}

TEST(Park2FlameLosHook, ActsOnlyAtTheFlameUnitsOwnCalls) {
    const std::uint32_t ra = LegacyPark2FlameLosProfile{}.callerAddresses[0];
    // visible stays false in this test, so 0 means that the hook accepted the call and 0x77 that
    // it declined. answered comes after arguments, so each row has to spell them out.
    struct Case {
        const char* name;
        std::function<void(FlameRig&)> arrange;
        std::uint32_t ra;
        std::array<std::uint32_t, 4> arguments = {13, 5, 666, kPlayerIndex};
        bool answered;
    };
    // Three kind records allow indices 0 to 2, which puts record 3 past the count; 4096 records
    // are accepted and 4097 are not. The smallest 32-bit y counts as no position, for its
    // negation, 2147483648, does not fit a signed word. The jalr site goes to the same routine
    // with the same return address, so the call word itself is the difference.
    const Case cases[] = {
        {"all guards hold", [](FlameRig&) {}, ra, {13, 5, 666, kPlayerIndex}, true},
        {"a0 = 12", [](FlameRig&) {}, ra, {12, 5, 666, kPlayerIndex}, false},
        {"a1 = 6", [](FlameRig&) {}, ra, {13, 6, 666, kPlayerIndex}, false},
        {"a2 = 665", [](FlameRig&) {}, ra, {13, 5, 665, kPlayerIndex}, false},
        {"a3 is not the target word", [](FlameRig&) {}, ra, {13, 5, 666, kPlayerIndex + 1}, false},
        {"a third call site", [](FlameRig&) {}, kThirdCaller, {13, 5, 666, kPlayerIndex}, false},
        {"another call instruction",
         [](FlameRig& f) { f.site(f.profile.callerAddresses[0], mips::jalr(mips::ra, mips::t2)); }, ra,
         {13, 5, 666, kPlayerIndex}, false},
        {"another delay slot", [](FlameRig& f) { f.site(f.profile.callerAddresses[0], f.profile.callWord, mips::nop); },
         ra, {13, 5, 666, kPlayerIndex}, false},
        // The native test needs the flame unit and the player as the call describes them.
        {"object 9's actor belongs to another object", [](FlameRig& f) { f.ram.half(kFlameActor + 2, 8); }, ra,
         {13, 5, 666, kPlayerIndex}, false},
        {"object 9 is not of actor kind 60", [](FlameRig& f) { f.ram.actorKind(kFlameKindRecord, 61); }, ra,
         {13, 5, 666, kPlayerIndex}, false},
        {"object 9's kind record past the count", [](FlameRig& f) { f.ram.actorKindTable(kKinds, 3); }, ra,
         {13, 5, 666, kPlayerIndex}, false},
        {"4097 kind records", [](FlameRig& f) { f.ram.actorKindTable(kKinds, 4097); }, ra,
         {13, 5, 666, kPlayerIndex}, false},
        {"4096 kind records", [](FlameRig& f) { f.ram.actorKindTable(kKinds, 4096); }, ra,
         {13, 5, 666, kPlayerIndex}, true},
        {"a kind table running past RAM", [](FlameRig& f) {
             // Moving the table leaves record 3 behind at the old address, so kind 60 is written
             // again at the new one.
             f.ram.actorKindTable(0x801FFF00, 20);
             f.ram.actorKind(kFlameKindRecord, 60);
         }, ra,
         {13, 5, 666, kPlayerIndex}, false},
        {"the player's index is not a3", [](FlameRig& f) { f.ram.half(kPlayerActor + 2, kPlayerIndex + 1); }, ra,
         {13, 5, 666, kPlayerIndex}, false},
        {"the player outside RAM", [](FlameRig& f) { f.ram.playerActor(0x1F800000); }, ra,
         {13, 5, 666, kPlayerIndex}, false},
        {"the player without a position", [](FlameRig& f) { f.ram.point(kPlayerPosition, 0, std::numeric_limits<std::int32_t>::min(), 0); }, ra,
         {13, 5, 666, kPlayerIndex}, false},
        {"the flame unit without a position", [](FlameRig& f) { f.ram.word(kFlameActor + 12, 0); }, ra,
         {13, 5, 666, kPlayerIndex}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlameRig flame;
        c.arrange(flame);
        EXPECT_EQ(flame.look(c.ra, c.arguments), c.answered ? 0u : kRetailAnswer);
    }
}

TEST(Park2FlameLosHook, TheOverrideAnswersOnlyWithoutANativeTestAndOnlyWhenFalse) {
    const std::uint32_t ra = LegacyPark2FlameLosProfile{}.callerAddresses[1];
    struct Case {
        const char* name;
        bool test;
        bool visible;
        bool overridePresent;
        bool overrideValue;
        std::uint32_t v0;
    };
    // With a native test installed, visible alone decides, whatever the override holds. Without
    // one, a present override of false gives 0; the other combinations fall through to the retail
    // routine.
    const Case cases[] = {
        {"neither a test nor an override", false, false, false, false, kRetailAnswer},
        {"an override of false", false, false, true, false, 0},
        {"an override of true", false, false, true, true, kRetailAnswer},
        {"an absent override's value is not read", false, false, false, true, kRetailAnswer},
        {"the test wins over an override of true", true, false, true, true, 0},
        {"the test wins over an override of false", true, true, true, false, kRetailAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlameRig flame;
        flame.visible = c.visible;
        if (!c.test) {
            flame.rig.vm->lineOfSight = nullptr;
        }
        flame.rig.vm->flameLosOverridePresent = c.overridePresent;
        flame.rig.vm->flameLosOverride = c.overrideValue;
        EXPECT_EQ(flame.look(ra), c.v0);
    }
}

TEST(Park2FlameLosHook, ABlockedAnswerWinsOverAPendingLoadIntoV0) {
    FlameRig flame;
    psx::R3000Cpu& cpu = flame.rig.vm->cpu;
    // The guest stands at the routine's entry, called from the first flame site, with a load into v0 in flight.
    const std::array<std::uint32_t, 4> arguments = {13, 5, 666, kPlayerIndex};
    // Starts at the routine's entry rather than at a call site, because the load has to be pending
    // at the moment the hook runs.
    ASSERT_TRUE(cpu.prepareCall(flame.profile.hookAddress, arguments));
    psx::R3000Registers& r = cpu.registers();
    // The return address of the first flame site satisfies the caller check, and the call and
    // delay slot words that go with it are already in RAM from the rig.
    r.words[psx::R3000Registers::kRa] = flame.profile.callerAddresses[0];
    // The site returns through s7, which its skipped first instruction would have set, so s7 gets
    // the sentinel that ends the run.
    r.words[mips::s7] = psx::R3000Cpu::kReturnSentinel;
    // An R3000 load reaches its register one instruction late. If the hook's answer did not cancel
    // it, 0xDEAD would land in v0 over the 0.
    r.pendingLoad = {static_cast<std::uint8_t>(psx::R3000Registers::kV0), 0xDEAD, true};
    const LegacyGuestRunResult result = flame.rig.vm->runGuest(std::nullopt, kBudget, false);
    ASSERT_TRUE(result.returnedToHost());
    EXPECT_EQ(result.v0, 0u);
    EXPECT_EQ(flame.calls.size(), 1u);
}

} // namespace
} // namespace cx::game
