/*
 * Checks how the host runs guest routines as callbacks. The pump moves machine time to the next
 * slice boundary, hands a waiting CD response to the CD callback, then runs the routine held in a
 * callback slot; the pending fade and the sound routine have calls of their own. CallbackRig
 * supplies a VM with logging stubs for guest code and marked registers, which tests copy before a
 * call and compare after it. ReadingDrive adds a disc being read, so that an interrupt falls due
 * inside the pump. callbackClock holds the last boundary reached and can lag behind the machine.
 */
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/frame/guest_callbacks.h"
#include "psx/cdrom/cd_rom_controller_internal.h"
#include "psx/machine/io_registers.h"
#include "support/disc/patterned_disc.h"
#include "support/machine/routine_stubs.h"
#include "support/machine/spu_frames.h"
#include "support/machine/timed_routines.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace cx::game {
namespace {

namespace cdrom = psx::cdrom;
namespace io_reg = psx::io_reg;
using psx::R3000Registers;

constexpr std::uint64_t kSlice = 282'240; // 33,868,800 cycles a second / 120
constexpr std::uint32_t kRateRoutine = 0x800f6574;
constexpr std::uint32_t kOtherRoutine = 0x80050000;
constexpr std::uint32_t kCdCallback = 0x80060000;
// Guest word with the address of the CD callback. Zero means no callback: the response bytes are
// still stored, but nothing is called.
constexpr std::uint32_t kCdCallbackWord = 0x80114cc4;
constexpr std::uint32_t kResponseBuffer = 0x80125450;
constexpr std::uint32_t kResponseArrived = 0x80114F9D;
constexpr std::uint32_t kFadeRoutine = 0x800c087c;
constexpr std::uint32_t kSoundRoutine = 0x800c6058;
// The pending fade record: its tag, the record pointer, the entry index and the done word.
constexpr std::uint32_t kFadeTag = 0x801163c4;
constexpr std::uint32_t kFadeRecord = 0x801163c8;
// Accessed as a halfword, unlike the tag, record and done words around it.
constexpr std::uint32_t kFadeIndex = 0x801163cc;
constexpr std::uint32_t kFadeDone = 0x801163d0;

// A VM whose guest routines are logging stubs, with registers that a delivery must leave as they were.
struct CallbackRig {
    CallbackRig()
        : vm(test::makeRoutineStubVm())
        , stubs(*vm) {
        R3000Registers& r = vm->cpu.registers();
        // Register 0 is left out because the R3000 holds it at zero. The others get distinct
        // values, such as 0x5007 in register 5, so that a lost or swapped register shows in a
        // comparison.
        for (std::size_t i = 1; i < R3000Registers::kGp; ++i) {
            r.words[i] = 0x1000 * static_cast<std::uint32_t>(i) + 7;
        }
        r.words[R3000Registers::kPc] = 0x80012340;
        r.words[R3000Registers::kNextPc] = 0x80012344;
        // A load still on its way to register 5 is part of the state as well: a delivery that
        // completed or dropped it would change what the interrupted code sees next.
        r.pendingLoad = {5, 0xABCD, true};
    }

    std::uint64_t now() const { return vm->machine.scheduler.now; }
    std::array<std::uint8_t, 8> responseBuffer() {
        // Reads guest memory through the CPU, so a stub can also use it in the middle of a
        // delivery.
        std::array<std::uint8_t, 8> bytes{};
        for (std::uint32_t i = 0; i < bytes.size(); ++i) {
            EXPECT_TRUE(vm->cpu.readByte(kResponseBuffer + i, bytes[i]));
        }
        return bytes;
    }

    // Must stay ahead of stubs: members are built in declaration order, and stubs binds to *vm in
    // its constructor.
    std::unique_ptr<LegacyGameplayVm> vm;
    test::RoutineStubs stubs;
    LegacyGuestCallbackProfile profile;
};

TEST(GuestCallbacks, PumpRefusesRatesThatDoNotDivideTheClockAndSlotsBeyondTheTable) {
    struct Case {
        std::uint32_t rate;
        std::uint8_t slot;
        bool accepted;
        std::uint64_t slice;
    };
    // 33,868,800 / 11 leaves a remainder of 9, so rate 11 has no whole slice and is refused, as is
    // rate 0; rate 7 gives exactly 4,838,400 cycles. Slot 10 is the last one accepted. A refused
    // pump must leave both the machine time and the callback clock at 0.
    for (const Case& c : {Case{11, 6, false, 0}, Case{0, 6, false, 0}, Case{7, 6, true, 4'838'400},
                          Case{120, 11, false, 0}, Case{120, 10, true, kSlice}}) {
        CallbackRig rig;
        rig.profile.rate = c.rate;
        rig.profile.slot = c.slot;
        EXPECT_EQ(rig.vm->pumpGuestCallbacks(rig.profile), c.accepted) << c.rate << " " << int{c.slot};
        EXPECT_EQ(rig.now(), c.slice) << c.rate;
        EXPECT_EQ(rig.vm->callbackClockStarted, c.accepted) << "a refused pump does not start the clock";
        EXPECT_EQ(rig.vm->callbackClock, c.slice);
    }
}

TEST(GuestCallbacks, EachPumpAdvancesToTheNextBoundaryCountingTheCyclesFramesAlreadyAdded) {
    CallbackRig rig;
    // The first pump starts the callback clock at the current time, here 0, so the first boundary
    // is one slice later.
    ASSERT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    EXPECT_EQ(rig.now(), kSlice);

    rig.vm->machine.addExecutedCycles(100); // a guest frame with timing on, not yet handed over
    ASSERT_EQ(rig.vm->machine.pendingCycles, 100u);
    // The 100 waiting cycles count towards the slice. The machine therefore moves on by 282,140
    // more cycles and lands on 564,480 exactly, not 100 cycles past it.
    ASSERT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    EXPECT_EQ(rig.now(), 2 * kSlice);
    EXPECT_EQ(rig.vm->machine.pendingCycles, 0u);
    EXPECT_EQ(rig.vm->callbackClock, 2 * kSlice);
}

TEST(GuestCallbacks, APumpBehindTheMachineCatchesUpToTheLatestBoundaryAndDeliversOnce) {
    CallbackRig rig;
    rig.stubs.place(kRateRoutine);
    rig.vm->guestCallbackSlots[6] = kRateRoutine;
    // Marks the clock as running from 0, so that the pump does not restart it at the current time.
    // With the machine at 705,600, the boundaries 282,240 and 564,480 have both passed; they are
    // merged into one delivery instead of two.
    rig.vm->callbackClockStarted = true;
    rig.vm->machine.advance(5 * kSlice / 2);

    ASSERT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    EXPECT_EQ(rig.now(), 5 * kSlice / 2) << "no advance";
    EXPECT_EQ(rig.vm->callbackClock, 2 * kSlice) << "half a slice before now";
    EXPECT_EQ(rig.stubs.calls().size(), 1u);

    // The next pump is back on the grid.
    ASSERT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    EXPECT_EQ(rig.now(), 3 * kSlice);
    EXPECT_EQ(rig.stubs.calls().size(), 2u);
}

TEST(GuestCallbacks, APumpAtTheEndOfMachineTimeDeliversOnceAndReturns) {
    // The boundary after the clock lies beyond the last cycle and the machine already stands there, so
    // the clock cannot pass it: the pump still delivers once and returns.
    CallbackRig rig;
    rig.stubs.place(kRateRoutine);
    rig.vm->guestCallbackSlots[6] = kRateRoutine;
    rig.vm->machine.scheduler.now = std::numeric_limits<std::uint64_t>::max();
    rig.vm->callbackClockStarted = true;
    // The next boundary does not fit in 64 bits: a plain sum would wrap round to 282,234 and look
    // like a time long past. A loop that waits for the clock to catch up with the machine would
    // not end here.
    rig.vm->callbackClock = std::numeric_limits<std::uint64_t>::max() - 5;

    EXPECT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    EXPECT_EQ(rig.stubs.calls().size(), 1u);
    EXPECT_EQ(rig.vm->callbackClock, std::numeric_limits<std::uint64_t>::max() - 5);
}

TEST(GuestCallbacks, TheRateCallbackRunsOnlyWhenItIsTheExpectedRoutine) {
    struct Case {
        std::uint32_t slotRoutine;
        std::uint32_t expected;
        bool refuse; // the routine does not return
        bool result;
        std::size_t calls;
    };
    // An empty slot succeeds without a call. An expected routine of 0 accepts whatever the slot
    // holds, while any other value must match it exactly. In the last case the routine is entered
    // but does not come back, so the call is logged and the pump still fails.
    for (const Case& c :
         {Case{0, kRateRoutine, false, true, 0}, Case{kRateRoutine, kRateRoutine, false, true, 1},
          Case{kOtherRoutine, kRateRoutine, false, false, 0}, Case{kOtherRoutine, 0, false, true, 1},
          Case{kRateRoutine, kRateRoutine, true, false, 1}}) {
        CallbackRig rig;
        if (c.refuse) {
            rig.stubs.refuse(c.slotRoutine);
        } else {
            rig.stubs.placeAll({kRateRoutine, kOtherRoutine});
        }
        rig.vm->guestCallbackSlots[6] = c.slotRoutine;
        rig.profile.expectedSlotRoutine = c.expected;
        // The copy includes the program counters and the pending load, so the comparison below
        // covers more than the general registers.
        const R3000Registers before = rig.vm->cpu.registers();

        EXPECT_EQ(rig.vm->pumpGuestCallbacks(rig.profile), c.result) << std::hex << c.slotRoutine;
        EXPECT_EQ(rig.stubs.calls().size(), c.calls) << std::hex << c.slotRoutine;
        EXPECT_EQ(rig.now(), kSlice) << "time passes either way";
        EXPECT_EQ(rig.vm->cpu.registers(), before) << std::hex << c.slotRoutine;
    }
}

// The disc in the drive reading at double speed, so that a sector falls due within one slice.
struct ReadingDrive {
    // The machine is given the address of the disc member, so this object has to stay alive and in
    // place while the drive reads. A sector at double speed takes 33,868,800 / 150 = 225,792
    // cycles, which fits in a slice of 282,240; at single speed it would take 451,584.
    explicit ReadingDrive(LegacyGameplayVm& vm)
        : disc(100) {
        vm.machine.attachCdRomMedia(&disc);
        // Index 1 makes port 2 the interrupt enable register. The index goes back to 0 afterwards,
        // where the command and parameter ports are found.
        EXPECT_TRUE(vm.writeCdRegister(io_reg::kCdRomStatus, 1));
        EXPECT_TRUE(vm.writeCdRegister(io_reg::kCdRomPort2, 0x1F)); // every interrupt enabled
        EXPECT_TRUE(vm.writeCdRegister(io_reg::kCdRomStatus, 0));
        // Minutes, seconds and frames in BCD: 00:02:10 is 2 * 75 + 10 = 160 frames, less the 150
        // frames of lead-in, which gives sector 10.
        const std::array<std::uint8_t, 3> position{0x00, 0x02, 0x10}; // LBA 10
        const std::array<std::uint8_t, 1> mode{cdrom::kModeDoubleSpeed};
        // Position and mode come before the read command, because the read starts from the
        // position and at the speed already set.
        EXPECT_TRUE(vm.issueCdCommand(cdrom::kSetloc, position, false));
        EXPECT_TRUE(vm.issueCdCommand(cdrom::kSetmode, mode, false));
        EXPECT_TRUE(vm.issueCdCommand(cdrom::kReadN, {}, false));
    }

    test::PatternedDisc disc;
};

TEST(GuestCallbacks, AReadySectorGoesToTheCdCallbackWithItsResponseBytes) {
    CallbackRig rig;
    ReadingDrive drive(*rig.vm);
    ASSERT_TRUE(rig.vm->cpu.writeWord(kCdCallbackWord, kCdCallback));
    std::array<std::uint8_t, 8> seenByCallback{};
    // The buffer is captured inside the callback, which shows that the bytes are in place before
    // the call and not merely after the pump.
    rig.stubs.place(kCdCallback, [&](LegacyGameplayVm&) { seenByCallback = rig.responseBuffer(); });
    const R3000Registers before = rig.vm->cpu.registers();

    // The drive's data-ready interrupt arrives while the pump advances the machine.
    ASSERT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    rig.stubs.expectCalls({{kCdCallback, {1, kResponseBuffer}}});
    EXPECT_NE(seenByCallback[0], 0) << "the status byte";
    // The expected array names only its first byte, so this also requires the other seven to be
    // zero.
    EXPECT_EQ(seenByCallback, (std::array<std::uint8_t, 8>{seenByCallback[0]}));
    std::uint8_t arrived = 0;
    ASSERT_TRUE(rig.vm->cpu.readByte(kResponseArrived, arrived));
    EXPECT_EQ(arrived, 1);
    // The low three bits hold the number of the waiting interrupt; 0 means that none is left.
    EXPECT_EQ(rig.vm->machine.cdrom.state.interruptFlags & 7u, 0u) << "acknowledged";
    EXPECT_EQ(rig.vm->cpu.registers(), before);
}

TEST(GuestCallbacks, UnreadResponseBytesAreDeliveredFollowedByZeros) {
    CallbackRig rig;
    ReadingDrive drive(*rig.vm);
    // Stops with the interrupt raised and its response unread, so that the test can change the
    // response before the pump delivers it.
    ASSERT_TRUE(rig.vm->waitCdInterrupt(cdrom::kIntDataReady));
    // A reference into the live controller, so the check after the pump sees the new flags.
    psx::CdRomControllerState& state = rig.vm->machine.cdrom.state;
    const std::uint8_t status = state.responses[0];
    state.responses[1] = 0x41;
    state.responses[2] = 0x42;
    state.responseCount = 3;
    ASSERT_TRUE(rig.vm->cpu.writeWord(kCdCallbackWord, 0)); // no callback: the bytes are still delivered

    ASSERT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    EXPECT_EQ(rig.responseBuffer(), (std::array<std::uint8_t, 8>{status, 0x41, 0x42, 0, 0, 0, 0, 0}));
    EXPECT_EQ(state.interruptFlags & 7u, 0u);
}

TEST(GuestCallbacks, AFailedOrThrowingCdCallbackLeavesTheRegistersAsTheyWere) {
    // A routine that stops without returning makes the pump return false, while an exception
    // passes through the pump to the caller. The registers must be put back on both ways out.
    for (const bool throws : {false, true}) {
        CallbackRig rig;
        ReadingDrive drive(*rig.vm);
        ASSERT_TRUE(rig.vm->cpu.writeWord(kCdCallbackWord, kCdCallback));
        if (throws) {
            rig.stubs.place(kCdCallback,
                            [](LegacyGameplayVm&) { throw std::runtime_error("host call failed"); });
        } else {
            rig.stubs.refuse(kCdCallback);
        }
        rig.stubs.place(kRateRoutine);
        // The slot holds a runnable routine, so a pump that carried on after the failed CD
        // callback would log a second call.
        rig.vm->guestCallbackSlots[6] = kRateRoutine;
        const R3000Registers before = rig.vm->cpu.registers();

        if (throws) {
            EXPECT_THROW(rig.vm->pumpGuestCallbacks(rig.profile), std::runtime_error);
        } else {
            EXPECT_FALSE(rig.vm->pumpGuestCallbacks(rig.profile));
        }
        EXPECT_EQ(rig.stubs.calls().size(), 1u) << "the rate callback does not run";
        EXPECT_EQ(rig.vm->cpu.registers(), before) << throws;
    }
}

TEST(GuestCallbacks, TheFadeCallbackRunsOnlyForAPendingRecordThatMatchesItsTag) {
    constexpr std::uint32_t kRecord = 0x80070000;
    struct Case {
        const char* name;
        std::uint32_t tag;
        std::uint32_t done;
        std::uint32_t record;
        std::uint32_t recordTag;
        std::uint16_t index;
        std::uint8_t count;
        bool result;
        bool called;
    };
    // A fade is pending while its tag is not 0 and its done word is 0; otherwise the call succeeds
    // and does nothing. A pending fade needs a record with the same tag and an index below its
    // entry count: with 3 entries, index 2 runs and index 3 fails.
    for (const Case& c : {
             Case{"nothing pending", 0, 0, kRecord, 0, 0, 3, true, false},
             Case{"already done", 9, 1, kRecord, 9, 0, 3, true, false},
             Case{"pending", 9, 0, kRecord, 9, 2, 3, true, true},
             Case{"no record", 9, 0, 0, 9, 0, 3, false, false},
             Case{"record of another tag", 9, 0, kRecord, 8, 0, 3, false, false},
             Case{"index past the entries", 9, 0, kRecord, 9, 3, 3, false, false},
             Case{"record whose fields wrap round to address 0", 9, 0, 0xFFFFFFFC, 9, 0, 3, false, false},
         }) {
        CallbackRig rig;
        rig.stubs.place(kFadeRoutine);
        ASSERT_TRUE(rig.vm->cpu.writeWord(kFadeTag, c.tag));
        ASSERT_TRUE(rig.vm->cpu.writeWord(kFadeRecord, c.record));
        ASSERT_TRUE(rig.vm->cpu.writeHalf(kFadeIndex, c.index));
        ASSERT_TRUE(rig.vm->cpu.writeWord(kFadeDone, c.done));
        ASSERT_TRUE(rig.vm->cpu.writeWord(kRecord + 4, c.recordTag));
        ASSERT_TRUE(rig.vm->cpu.writeByte(kRecord + 12, c.count));
        // What a record at 0xFFFFFFFC would find if its fields wrapped round: a matching tag and entries.
        ASSERT_TRUE(rig.vm->cpu.writeWord(0x80000000, c.recordTag));
        // 0xFFFFFFFC + 4 wraps to 0 and 0xFFFFFFFC + 12 wraps to 8, and the RAM written here
        // through 0x80000000 also appears at address 0.
        ASSERT_TRUE(rig.vm->cpu.writeByte(0x80000008, c.count));
        const R3000Registers before = rig.vm->cpu.registers();

        EXPECT_EQ(rig.vm->runGuestFadeCallback(), c.result) << c.name;
        if (c.called) {
            // The record and the entry index are passed on, followed by two words that are -2 when
            // read as signed.
            rig.stubs.expectCalls({{kFadeRoutine, {kRecord, c.index, 0xFFFFFFFE, 0xFFFFFFFE}}});
        } else {
            EXPECT_TRUE(rig.stubs.calls().empty()) << c.name;
        }
        EXPECT_EQ(rig.vm->cpu.registers(), before) << c.name;
    }
}

TEST(GuestCallbacks, AFadeRecordInTheIoWindowIsRefusedWithoutReadingADevice) {
    // The record's tag word falls on DMA channel 0's address register and its entry count on that channel's
    // control register, both set to pass the checks: a read through the memory map would find them (and hand
    // the waiting cycles to the machine) and call the fade routine with a device address.
    CallbackRig rig;
    rig.stubs.place(kFadeRoutine);
    ASSERT_TRUE(rig.vm->cpu.writeWord(kFadeTag, 9));
    // With this base, the tag at +4 is the channel's address register and the count at +12 is its
    // control register, 8 bytes further on.
    ASSERT_TRUE(rig.vm->cpu.writeWord(kFadeRecord, io_reg::dmaMadr(0) - 4));
    ASSERT_TRUE(rig.vm->cpu.writeHalf(kFadeIndex, 0));
    ASSERT_TRUE(rig.vm->cpu.writeWord(kFadeDone, 0));
    rig.vm->machine.dma.channels[0].madr = 9;
    rig.vm->machine.dma.channels[0].chcr = 3;
    rig.vm->machine.addExecutedCycles(10);

    EXPECT_FALSE(rig.vm->runGuestFadeCallback());
    EXPECT_TRUE(rig.stubs.calls().empty());
    // Still 10, so no device access took place: one would have handed these cycles over and left
    // 0.
    EXPECT_EQ(rig.vm->machine.pendingCycles, 10u);
}

TEST(GuestCallbacks, EveryCallbackRunsWithoutHardwareTiming) {
    CallbackRig rig;
    ReadingDrive drive(*rig.vm);
    test::TimedRoutines timed(*rig.vm);
    timed.placeAll({kCdCallback, kRateRoutine, kFadeRoutine, kSoundRoutine});
    ASSERT_TRUE(rig.vm->cpu.writeWord(kCdCallbackWord, kCdCallback));
    rig.vm->guestCallbackSlots[6] = kRateRoutine;
    constexpr std::uint32_t kRecord = 0x80070000;
    // The index and the done word are not written: both read as 0 in a new VM, which makes this
    // fade pending at entry 0.
    ASSERT_TRUE(rig.vm->cpu.writeWord(kFadeTag, 9));
    ASSERT_TRUE(rig.vm->cpu.writeWord(kFadeRecord, kRecord));
    ASSERT_TRUE(rig.vm->cpu.writeWord(kRecord + 4, 9));
    ASSERT_TRUE(rig.vm->cpu.writeByte(kRecord + 12, 1));

    ASSERT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    ASSERT_TRUE(rig.vm->runGuestFadeCallback());
    ASSERT_TRUE(rig.vm->runGuestRoutine(rig.profile));
    timed.expectTiming({{kCdCallback, false}, {kRateRoutine, false}, {kFadeRoutine, false}, {kSoundRoutine, false}});
}

TEST(GuestCallbacks, TheSoundRoutineIsTrueOnlyWhenItReturns) {
    enum class Stub { Returns, Refuses, Throws };
    struct Case {
        std::uint32_t routine;
        Stub stub;
        bool result;
    };
    // Unlike the pump, this call turns an exception from the routine into false. A routine address
    // of 0 is refused before anything is entered, even though a stub stands ready at the usual
    // address.
    for (const Case& c : {Case{kSoundRoutine, Stub::Returns, true}, Case{kSoundRoutine, Stub::Refuses, false},
                          Case{kSoundRoutine, Stub::Throws, false}, Case{0, Stub::Returns, false}}) {
        CallbackRig rig;
        if (c.stub == Stub::Refuses) {
            rig.stubs.refuse(kSoundRoutine);
        } else if (c.stub == Stub::Throws) {
            rig.stubs.place(kSoundRoutine, [](LegacyGameplayVm&) { throw std::runtime_error("host call failed"); });
        } else {
            rig.stubs.place(kSoundRoutine);
        }
        rig.profile.soundUpdateRoutine = c.routine;
        EXPECT_EQ(rig.vm->runGuestRoutine(rig.profile), c.result) << static_cast<int>(c.stub) << c.routine;
        EXPECT_EQ(rig.stubs.calls().size(), c.routine != 0 ? 1u : 0u);
    }
}

TEST(GuestCallbacks, ResettingTheAudioOutputEmptiesTheRingAndRestartsTheClockFromNow) {
    CallbackRig rig;
    ASSERT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    // An SPU frame takes 33,868,800 / 44,100 = 768 cycles, so this covers about a thousand frames
    // and stops 17 cycles off their grid.
    rig.vm->machine.advance(1000 * 768 + 17); // far past the clock, with SPU frames made on the way
    ASSERT_GT(rig.vm->machine.spu.frameCount, 0u);
    rig.vm->machine.addExecutedCycles(40);
    // The 40 waiting cycles belong to the present as well: 282,240 + 768,017 + 40 = 1,050,297.
    const std::uint64_t now = rig.now() + 40;

    rig.vm->resetGuestAudioOutput();
    EXPECT_TRUE(test::drainSpuFrames(rig.vm->machine.spu).empty());
    EXPECT_EQ(rig.vm->machine.spu.droppedFrames, 0u);
    EXPECT_TRUE(rig.vm->callbackClockStarted);
    EXPECT_EQ(rig.vm->callbackClock, now);

    ASSERT_TRUE(rig.vm->pumpGuestCallbacks(rig.profile));
    // The grid now starts at the reset, so the boundary is 1,332,537. A clock left at 282,240
    // would only have caught up to 846,720, without moving the machine.
    EXPECT_EQ(rig.now(), now + kSlice);
}

} // namespace
} // namespace cx::game
