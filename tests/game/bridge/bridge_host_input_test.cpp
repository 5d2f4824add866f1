/*
 * Checks that host requests for the player's position, heading, weapon cycle and first-person aim
 * reach the guest in the right form or halt the bridge. The tests run a stub mission, point the
 * player's actor at marker-filled records or put stubs in place of retail routines, and then make
 * a request. They judge it by the guest words that changed, the calls the stubs recorded and the
 * bridge's flags. A request that fails on a running bridge must publish one terminal frame, so the
 * sequence is read just before it. A bridge that has already ended or stopped must not halt again.
 */
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/hooks/guest_pad_input.h"
#include "psx/machine/io_registers.h"
#include "support/bridge/stub_bridge.h"
#include "support/bridge/stub_mission.h"
#include "support/disc/stub_mission_disc.h"
#include "support/machine/routine_stubs.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace cx::game {
namespace {

using test::readWord;
using test::writeWord;

// Default-constructed, so the tests agree with the bridge only while the bridge runs on the same
// default addresses.
const LegacyNativeMissionBridgeProfile kInputProfile;

// Records that the stub mission's player actor is made to point at: its position record (actor +12) and, via
// the link record at actor +8, its transform record.
constexpr std::uint32_t kPositionRecord = 0x801E1000;
constexpr std::uint32_t kLinkRecord = 0x801E1100;
constexpr std::uint32_t kTransformRecord = 0x801E1200;
// What every word of those records holds before an operation, so that an untouched word shows.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5;

// Points the player's actor at the three records above, filled with kUntouched.
void placePlayerRecords(LegacyNativeMissionBridge& bridge) {
    psx::R3000Cpu& cpu = bridge.vm->cpu;
    // The profile names the guest word that holds the actor's address, not the actor itself, so
    // the address is read from the running stub mission.
    const std::uint32_t actor = readWord(bridge, kInputProfile.playerActor);
    ASSERT_TRUE(cpu.writeWord(actor + 12, kPositionRecord));
    ASSERT_TRUE(cpu.writeWord(actor + 8, kLinkRecord));
    // The transform is reached in two hops: actor +8 gives the link record, and link record +12
    // gives the transform.
    ASSERT_TRUE(cpu.writeWord(kLinkRecord + 12, kTransformRecord));
    // The 80 bytes span the new position at +0 to +8, the previous one at +64 to +72 and the words
    // next to them (+12, +60, +76), which serve as guards.
    for (std::uint32_t offset = 0; offset < 80; offset += 4) {
        ASSERT_TRUE(cpu.writeWord(kPositionRecord + offset, kUntouched));
    }
    // The 32 bytes end with the translation at +20, +24 and +28.
    for (std::uint32_t offset = 0; offset < 32; offset += 4) {
        ASSERT_TRUE(cpu.writeWord(kTransformRecord + offset, kUntouched));
    }
    // The lookup by profile must land on these very records. Otherwise a later check for an
    // untouched word would pass merely because the write went elsewhere.
    const std::optional<LegacyPlayerObjectRecord> player = findPlayerObjectRecord(cpu, kInputProfile);
    ASSERT_TRUE(player);
    ASSERT_EQ(player->position, kPositionRecord);
    ASSERT_EQ(player->transform, kTransformRecord);
}

// Reads x, y and z as three consecutive words, which is how both the positions and the translation
// lie in guest memory.
std::array<std::uint32_t, 3> readTriple(LegacyNativeMissionBridge& bridge, std::uint32_t address) {
    return {readWord(bridge, address), readWord(bridge, address + 4), readWord(bridge, address + 8)};
}

// The sequence passed in must be read after all setup and directly before the failing call: the
// check allows for one new frame, so a frame published in between would break it.
void expectHaltedNow(const LegacyNativeMissionBridge& bridge, std::uint64_t sequenceBefore) {
    EXPECT_FALSE(bridge.running);
    EXPECT_TRUE(bridge.stopped);
    EXPECT_TRUE(bridge.ended);
    EXPECT_EQ(bridge.faultKind, LegacyFaultKind::GuestExecution);
    EXPECT_EQ(bridge.sequence, sequenceBefore + 1); // the terminal frame
}

// Gives a signed coordinate the bit pattern the guest stores, in two's complement: -200 becomes
// 0xFFFFFF38.
constexpr auto u = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };

// The guest's y has the opposite sign to the host's, while x and z pass unchanged: host {100, 200,
// -300} must arrive as {100, -200, -300}.
TEST(BridgeHostInput, PlayerPositionWritesNewAndPreviousPositionWithTheGuestsYAndTheTranslation) {
    struct Case {
        bool hasPrevious;
        std::array<std::uint32_t, 3> expectedPrevious;
    };
    const std::array<Case, 2> cases{{
        {false, {u(100), u(-200), u(-300)}}, // no previous position: the new one is written twice
        {true, {u(-7), u(8), u(9)}},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hasPrevious);
        const auto bridge = test::runningStubBridge();
        placePlayerRecords(*bridge);
        LegacyPlayerPositionRequest request;
        request.position = {100, 200, -300};
        // Filled in for both cases, so the first one shows that the flag decides: with it false
        // these values are ignored and the new position lands at +64 as well.
        request.previousPosition = {-7, -8, 9};
        request.hasPreviousPosition = c.hasPrevious;

        ASSERT_TRUE(bridge->writePlayerPosition(request)) << bridge->faultDetail;
        EXPECT_TRUE(bridge->running);
        const std::array<std::uint32_t, 3> expectedNow{u(100), u(-200), u(-300)};
        EXPECT_EQ(readTriple(*bridge, kPositionRecord), expectedNow);
        // Guard words after the new position and on both sides of the previous one catch a write
        // that is too long or misplaced.
        EXPECT_EQ(readWord(*bridge, kPositionRecord + 12), kUntouched);
        EXPECT_EQ(readWord(*bridge, kPositionRecord + 60), kUntouched);
        EXPECT_EQ(readTriple(*bridge, kPositionRecord + 64), c.expectedPrevious);
        EXPECT_EQ(readWord(*bridge, kPositionRecord + 76), kUntouched);
        // The transform's translation takes x and z; its y stays.
        EXPECT_EQ(readTriple(*bridge, kTransformRecord + 20), (std::array<std::uint32_t, 3>{u(100), kUntouched,
                                                                                           u(-300)}));
        // The word just before the translation must survive, since a position request does not
        // turn the player.
        EXPECT_EQ(readWord(*bridge, kTransformRecord + 16), kUntouched);
    }
}

// The checks must all come before the first write. In the second case the new position is valid
// and just the previous y is absent, yet not even the new position may reach the guest.
TEST(BridgeHostInput, AnAbsentOrUnplacedPlayerPositionHaltsWithoutWriting) {
    constexpr std::int32_t kAbsent = LegacyPlayerPositionRequest::kAbsentY;
    struct Case {
        const char* name;
        std::array<std::int32_t, 3> position;
        std::array<std::int32_t, 3> previous;
        bool hasPrevious;
        bool playerFound;
    };
    const std::array<Case, 4> cases{{
        {"absent new y", {1, kAbsent, 3}, {4, 5, 6}, true, true},
        {"absent previous y", {1, 2, 3}, {4, kAbsent, 6}, true, true},
        {"absent y, no previous", {1, kAbsent, 3}, {4, 5, 6}, false, true},
        {"no player", {1, 2, 3}, {4, 5, 6}, true, false},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bridge = test::runningStubBridge();
        placePlayerRecords(*bridge);
        if (!c.playerFound) {
            // Clearing the actor word removes the player from the lookup, while the records stay
            // at their fixed addresses and can still be checked for stray writes.
            ASSERT_TRUE(bridge->vm->cpu.writeWord(kInputProfile.playerActor, 0));
        }
        const std::uint64_t sequence = bridge->sequence;
        LegacyPlayerPositionRequest request;
        request.position = c.position;
        request.previousPosition = c.previous;
        request.hasPreviousPosition = c.hasPrevious;

        EXPECT_FALSE(bridge->writePlayerPosition(request));
        expectHaltedNow(*bridge, sequence);
        // Compares the whole filled range rather than the known fields, so a partial write at an
        // unexpected offset shows too.
        for (std::uint32_t offset = 0; offset < 80; offset += 4) {
            EXPECT_EQ(readWord(*bridge, kPositionRecord + offset), kUntouched) << offset;
        }
        for (std::uint32_t offset = 0; offset < 32; offset += 4) {
            EXPECT_EQ(readWord(*bridge, kTransformRecord + offset), kUntouched) << offset;
        }
    }
}

// The guest owns these pointers and could aim them at device registers. The bridge must refuse
// such a record instead of storing through it, because a store there acts on the device and does
// not merely change memory.
TEST(BridgeHostInput, APlayerRecordPointerIntoTheIoWindowHaltsWithoutReachingTheDevice) {
    // The GPU DMA channel's address, block and control registers: a host write to the control word would
    // start a transfer.
    constexpr std::uint32_t kMadr = psx::io_reg::dmaMadr(2);
    constexpr std::uint32_t kChcr = psx::io_reg::dmaChcr(2);
    struct Case {
        const char* name;
        // Zero stands for the position pointer at actor +12, whose address is known only once the
        // stub mission runs.
        std::uint32_t pointerAt; // the guest word that names the record
        std::uint32_t record;    // that record: its x lands on kMadr and its z on kChcr
    };
    const std::array<Case, 2> cases{{
        {"position record", 0, kMadr},                      // +0 x, +4 y, +8 z
        {"transform record", kLinkRecord + 12, kMadr - 20}, // +20 x, +28 z
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bridge = test::runningStubBridge();
        placePlayerRecords(*bridge);
        psx::R3000Cpu& cpu = bridge->vm->cpu;
        const std::uint32_t pointerAt =
            c.pointerAt != 0 ? c.pointerAt : readWord(*bridge, kInputProfile.playerActor) + 12;
        ASSERT_TRUE(cpu.writeWord(pointerAt, c.record));
        // The registers are read before the request, so the comparison does not depend on what the
        // machine puts in them at start.
        const std::uint32_t madr = readWord(*bridge, kMadr);
        const std::uint32_t chcr = readWord(*bridge, kChcr);
        const std::uint64_t sequence = bridge->sequence;
        LegacyPlayerPositionRequest request;
        // Bit 24 of a DMA control word starts the channel. The value goes in z because z reaches
        // the guest without a change of sign.
        request.position = {0x1234, 5, 0x01000000}; // a z that would set the control word's start bit

        EXPECT_FALSE(bridge->writePlayerPosition(request));
        expectHaltedNow(*bridge, sequence);
        EXPECT_EQ(readWord(*bridge, kMadr), madr);
        EXPECT_EQ(readWord(*bridge, kChcr), chcr);
    }
}

// Compares the bridge's result with that of writeGuestYawRotation, so the test holds no matrix
// values of its own. Both records start with the same marker, so words the rotation leaves alone
// match as well.
TEST(BridgeHostInput, PlayerHeadingTurnsTheTransformAndHaltsWithoutAPlayer) {
    const auto bridge = test::runningStubBridge();
    placePlayerRecords(*bridge);
    // The reference: the same rotation written by the guest-memory routine onto a copy of the record.
    constexpr std::uint32_t kReference = 0x801E1400;
    for (std::uint32_t offset = 0; offset < 32; offset += 4) {
        ASSERT_TRUE(bridge->vm->cpu.writeWord(kReference + offset, kUntouched));
    }
    ASSERT_TRUE(writeGuestYawRotation(bridge->vm->cpu, kReference, 1024));

    ASSERT_TRUE(bridge->writePlayerHeading(1024)) << bridge->faultDetail;
    for (std::uint32_t offset = 0; offset < 32; offset += 4) {
        EXPECT_EQ(readWord(*bridge, kTransformRecord + offset), readWord(*bridge, kReference + offset)) << offset;
    }
    // Without this, two records that nobody wrote would also compare equal.
    EXPECT_NE(readWord(*bridge, kTransformRecord), kUntouched);

    // The missing player is tested last because the halt ends this bridge's run.
    ASSERT_TRUE(bridge->vm->cpu.writeWord(kInputProfile.playerActor, 0));
    const std::uint64_t sequence = bridge->sequence;
    EXPECT_FALSE(bridge->writePlayerHeading(0));
    expectHaltedNow(*bridge, sequence);
}

// The flag must arrive as 1 or 0 in the first argument and the step as a 32-bit word in the
// second, so -1 is expected as 0xFFFFFFFF.
TEST(BridgeHostInput, WeaponCycleCallsTheRetailRoutineAndHaltsWhenItDoesNotReturn) {
    const auto bridge = test::runningStubBridge();
    test::RoutineStubs stubs(*bridge->vm);
    stubs.place(kInputProfile.weaponCycleRoutine);
    ASSERT_TRUE(bridge->stepWeaponCycle(true, -1)) << bridge->faultDetail;
    ASSERT_TRUE(bridge->stepWeaponCycle(false, 1)) << bridge->faultDetail;
    stubs.expectCalls(
        {{kInputProfile.weaponCycleRoutine, {1, 0xFFFFFFFF}}, {kInputProfile.weaponCycleRoutine, {0, 1}}});

    // Rebinds the same routine to a stub that does not return, after two good calls have shown
    // that the bridge itself works.
    stubs.refuse(kInputProfile.weaponCycleRoutine);
    const std::uint64_t sequence = bridge->sequence;
    EXPECT_FALSE(bridge->stepWeaponCycle(true, 1));
    expectHaltedNow(*bridge, sequence);
}

// The buttons of the port-1 pad buffer (active low there) as a host button word.
std::uint16_t guestPadButtons(LegacyGameplayVm& vm) {
    const auto ram = vm.cpu.ramBytes();
    // The buttons start two bytes into the buffer. The mask turns the guest address into an offset
    // within the RAM array.
    const std::uint32_t at = (kInputProfile.padBufferPort1 + 2) & psx::R3000Cpu::kRamMask;
    // Joins the bytes with the low one first, then inverts: bytes 0xEF 0xFF give 0xFFEF and so
    // 0x0010, one pressed button. The cast drops the upper bits that integer promotion sets during
    // the inversion.
    return static_cast<std::uint16_t>(~(ram[at] | ram[at + 1] << 8));
}

TEST(BridgeHostInput, TurningFirstPersonAimOnKeepsR1OutOfItsPadWriteAndOutOfExtraButtons) {
    struct Case {
        bool on;
        std::uint16_t expectedGuestButtons;
        std::uint16_t expectedExtra;
    };
    // R1 is in both the held and the extra buttons, so masking just one of the two sources would
    // still let it through to the guest.
    constexpr std::uint16_t kHeld = kPadR1 | kPadUp;
    constexpr std::uint16_t kExtra = kPadR1 | kPadCross;
    const std::array<Case, 2> cases{{
        {true, kPadUp | kPadCross, kPadCross},
        {false, kPadR1 | kPadUp | kPadCross, kExtra}, // turning it off leaves the pad as the session set it
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        const auto bridge = test::runningStubBridge();
        bridge->padButtons = kHeld;
        bridge->extraButtons = kExtra;
        // Four different values, so that the swapped order of the sticks in the guest's buffer can
        // be told apart.
        bridge->padAxes = {1, 2, 3, 4};
        test::RoutineStubs stubs(*bridge->vm);
        std::optional<std::uint16_t> seen; // the guest's pad as the retail routine sees it
        // The action runs when the guest reaches the routine, so it proves that the pad was
        // written before the call and not after it. If the routine were never reached, the
        // optional would stay empty and fail the comparison.
        stubs.place(kInputProfile.firstPersonAimRoutine,
                    [&seen](LegacyGameplayVm& vm) { seen = guestPadButtons(vm); });

        ASSERT_TRUE(bridge->setHostFirstPersonAim(c.on)) << bridge->faultDetail;
        stubs.expectCalls({{kInputProfile.firstPersonAimRoutine, {c.on ? 1u : 0u}}});
        EXPECT_EQ(seen, std::optional<std::uint16_t>{c.expectedGuestButtons});
        EXPECT_EQ(bridge->extraButtons, c.expectedExtra);
        EXPECT_EQ(bridge->padButtons, kHeld); // the session's held buttons are its own
        const auto ram = bridge->vm->cpu.ramBytes();
        const std::uint32_t axes = (kInputProfile.padBufferPort1 + 4) & psx::R3000Cpu::kRamMask;
        EXPECT_EQ((std::array<std::uint8_t, 4>{ram[axes], ram[axes + 1], ram[axes + 2], ram[axes + 3]}),
                  (std::array<std::uint8_t, 4>{3, 4, 1, 2})); // right stick first
    }
}

TEST(BridgeHostInput, FirstPersonAimRoutineThatDoesNotReturnHaltsWithItsStopText) {
    const auto bridge = test::runningStubBridge();
    test::RoutineStubs stubs(*bridge->vm);
    // The stub is entered but does not return, which the bridge must turn into a halt.
    stubs.refuse(kInputProfile.firstPersonAimRoutine);
    const std::uint64_t sequence = bridge->sequence;
    EXPECT_FALSE(bridge->setHostFirstPersonAim(true));
    expectHaltedNow(*bridge, sequence);
    // The text must name the stage first and then the reason for the stop; the next check looks
    // for the program counter in it.
    EXPECT_TRUE(bridge->faultDetail.load().starts_with("stage=host-first-person-aim stop=")) << bridge->faultDetail;
    EXPECT_NE(bridge->faultDetail.load().find("pc=0x8002fa48"), std::string::npos) << bridge->faultDetail;
}

TEST(BridgeHostInput, AnEndedOrStoppedBridgeAnswersFalseWithoutAHalt) {
    const auto bridge = test::runningStubBridge();
    placePlayerRecords(*bridge);
    test::RoutineStubs stubs(*bridge->vm);
    stubs.placeAll({kInputProfile.weaponCycleRoutine, kInputProfile.firstPersonAimRoutine});
    // A halt would raise the sequence and replace the published frame, so both are noted as
    // evidence that none took place.
    const std::uint64_t sequence = bridge->sequence;
    const auto published = bridge->publishedFrame.load();
    LegacyPlayerPositionRequest request;
    request.position = {1, 2, 3};

    // Only this flag is set and running stays true, so the requests have to look at ended itself.
    bridge->ended = true;
    EXPECT_FALSE(bridge->writePlayerPosition(request));
    EXPECT_FALSE(bridge->writePlayerHeading(100));
    EXPECT_FALSE(bridge->stepWeaponCycle(true, 1));
    EXPECT_FALSE(bridge->setHostFirstPersonAim(true));
    EXPECT_TRUE(bridge->running);
    EXPECT_FALSE(bridge->stopped);
    EXPECT_EQ(bridge->faultKind, LegacyFaultKind::None);
    EXPECT_EQ(bridge->sequence, sequence);
    EXPECT_EQ(bridge->publishedFrame.load(), published);
    EXPECT_TRUE(stubs.calls().empty());
    EXPECT_EQ(readWord(*bridge, kPositionRecord), kUntouched);

    // Stopped but still running: only the weapon cycle goes ahead.
    bridge->ended = false;
    bridge->stopped = true;
    // These three come before the weapon cycle, so that the list of calls can still be checked for
    // being empty.
    EXPECT_FALSE(bridge->writePlayerPosition(request));
    EXPECT_FALSE(bridge->writePlayerHeading(100));
    EXPECT_FALSE(bridge->setHostFirstPersonAim(true));
    EXPECT_EQ(readWord(*bridge, kPositionRecord), kUntouched);
    EXPECT_TRUE(stubs.calls().empty());
    EXPECT_TRUE(bridge->stepWeaponCycle(true, 1));
    stubs.expectCalls({{kInputProfile.weaponCycleRoutine, {1, 1}}});
    // A weapon cycle that succeeds publishes no frame of its own.
    EXPECT_EQ(bridge->sequence, sequence);
}

} // namespace
} // namespace cx::game
