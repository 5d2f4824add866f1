/*
 * Captures a running gameplay VM, restores it and checks that the same stretch of guest time then
 * plays out identically, and that a checkpoint with one bad field is refused and leaves the VM as
 * it was. The rig's startActivity has to run before a capture: runSpan resumes the loop which that
 * method interrupts, and the refusal cases index the lists it fills. SPU frames leave the machine
 * when they are read, so old ones are drained before a span is measured. The last test compares
 * machine states apart from their SPU.
 */
#include "game/vm/cd/legacy_virtual_cd.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/core/legacy_vm_checkpoint.h"
#include "psx/cdrom/cd_rom_controller_internal.h"
#include "support/disc/opened_mission_disc.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/machine/spu_frames.h"
#include "support/machine/spu_voices.h"
#include "support/vm/gameplay_vm_rig.h"
#include "support/vm/vm_checkpoint_compare.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cx::game {
namespace {

namespace cdrom = psx::cdrom;
namespace mips = test::mips;
using psx::R3000Registers;

constexpr std::uint32_t kLoop = 0x80020000;
// The low half is zero, so the lui alone forms the address. The branch offset counts from the
// delay slot: word 7 minus 6 is word 1, the lw, so the lui runs once. The nop after the lw fills
// the load delay slot, in which t1 would still hold its old value.
constexpr std::uint32_t kCounter = 0x80080000;

// An endless guest loop that counts in RAM and stores the count in a second word.
constexpr std::array<std::uint32_t, 8> kCheckpointLoopWords{
    mips::lui(mips::t0, kCounter >> 16),
    mips::lw(mips::t1, 0, mips::t0), // loop:
    mips::nop,
    mips::addiu(mips::t1, mips::t1, 1),
    mips::sw(mips::t1, 0, mips::t0),
    mips::sw(mips::t1, 4, mips::t0),
    mips::beq(mips::zero, mips::zero, -6),
    mips::nop,
};

// What a span of guest time produced: the state it ended in and the SPU frames it made.
struct Span {
    std::vector<std::uint8_t> ram;
    R3000Registers registers;
    std::vector<std::uint32_t> frames;
    std::vector<LegacyTextRecordOriginal> texts;
    std::vector<LegacyDeadActorDrop> drops;
    std::optional<LegacyVirtualCdState> cd;

    bool operator==(const Span&) const = default;
};

// A VM running the loop with timing on, optionally with the mission's virtual CD bound (its drive then reads
// the CD).
struct CheckpointRig {
    // Without a CD the pointer stays null, and startActivity and runSpan take that as the sign to
    // leave out the drive and the CD state.
    explicit CheckpointRig(bool withCd) {
        vm = test::makeGameplayVm(
            test::GuestImage().place(kLoop, kCheckpointLoopWords).stack(0x801FF000, 0x800));
        if (withCd) {
            cd = LegacyVirtualCd::create(test::sharedOpenedMissionDisc().image);
            vm->bindCorvaneUsaV11VirtualCdCalls(cd);
        }
    }

    // Voices playing, the drive reading (when there is a CD), an open file, the hook lists filled, the
    // guest loop part-way through with machine time moving.
    void startActivity() {
        // The ASSERTs end this method and not the calling test, so a failure here is the first one
        // to look at when later checks fail too.
        ASSERT_TRUE(test::startLoopingVoices(vm->cpu));
        if (cd) {
            // Minute, second and frame: 4 seconds of 75 sectors make 300, less the 150 sectors
            // before LBA 0 gives 150. The position has to be set before ReadN, which starts
            // reading from it.
            const std::array<std::uint8_t, 3> position{0x00, 0x04, 0x00}; // LBA 150, the first root file
            const std::array<std::uint8_t, 1> mode{cdrom::kModeDoubleSpeed};
            ASSERT_TRUE(vm->issueCdCommand(cdrom::kSetloc, position, false));
            ASSERT_TRUE(vm->issueCdCommand(cdrom::kSetmode, mode, false));
            ASSERT_TRUE(vm->issueCdCommand(cdrom::kReadN, {}, false));
            std::uint32_t handle = 0;
            ASSERT_EQ(cd->openFile(firstNonEmptyRootFile(), handle), LegacyCdStatus::Done);
            cd->readPosition = 160;
        }
        // The refusal cases alter entries 0 and 1 of this list and entry 0 of the captured texts,
        // so at least two records and one text must stay here.
        vm->textRecordOriginals = {{0x80090000, "FIRST", 0}, {0x80090040, "SECOND", 0}};
        vm->capturedTexts = {{.kind = 1, .text = "PRESS START"}};
        vm->deadActorDrops = {{3, 0x80095000, 0x0001}, {7, 0x80095100, 0x0010}};
        vm->guestCallbackSlots[6] = 0x800f6574;
        vm->agentHitTick = 9;
        // Two events exist at capture, yet a successful restore leaves the list empty; the tests
        // use that to tell a restore from a refusal.
        vm->weaponEvents.resize(2);
        // The loop has no exit, so using up the budget is the expected end. The registers are left
        // inside the loop, which lets runGuest go on from there.
        const LegacyGuestRunResult first = vm->callGuest(kLoop, {}, 100'000, true);
        ASSERT_EQ(first.state, psx::R3000RunState::InstructionBudget);
        vm->callbackClockStarted = true;
        // The callback clock may not be ahead of the machine, so it starts at the scheduler's
        // present time; otherwise even the unchanged checkpoint would be refused.
        vm->callbackClock = vm->machine.scheduler.now;
    }

    // Needs a rig with a CD. When no file has data, the failure is recorded and an empty path
    // returned; the test itself is not ended.
    std::string firstNonEmptyRootFile() const {
        for (const auto& [path, file] : cd->rootFiles()) {
            if (!file.data->empty()) {
                return path;
            }
        }
        ADD_FAILURE() << "the mission disc has no root file with data";
        return {};
    }

    // Runs the interrupted loop on with timing on and records the outcome.
    Span runSpan() {
        // Goes on from the current registers, so two spans can match only if they start from the
        // same state.
        const LegacyGuestRunResult result = vm->runGuest(std::nullopt, 700'000, true);
        EXPECT_EQ(result.state, psx::R3000RunState::InstructionBudget);
        const auto ram = vm->cpu.ramBytes();
        return Span{std::vector<std::uint8_t>(ram.begin(), ram.end()),
                    vm->cpu.registers(),
                    test::drainSpuFrames(vm->machine.spu),
                    vm->textRecordOriginals,
                    vm->deadActorDrops,
                    cd ? std::optional(cd->captureState()) : std::nullopt};
    }

    std::uint32_t counter() {
        std::uint32_t value = 0;
        EXPECT_TRUE(vm->cpu.readWord(kCounter, value));
        return value;
    }

    std::shared_ptr<LegacyVirtualCd> cd;
    std::unique_ptr<LegacyGameplayVm> vm;
};

TEST(LegacyVmCheckpoint, ARestoredCheckpointRunsTheSameSpanOfGuestTimeAgain) {
    CheckpointRig rig(true);
    rig.startActivity();
    ASSERT_TRUE(rig.vm->machine.cdrom.state.reading) << "a CD read in flight";
    // The counter marks guest progress: it must grow during a span and be back at this value after
    // the restore.
    const std::uint32_t countAtCapture = rig.counter();
    const LegacyVmCheckpoint checkpoint = rig.vm->captureCheckpoint();
    ASSERT_TRUE(checkpoint.virtualCdState.has_value());
    // Frames made during startActivity would otherwise count towards the first span but not the
    // second, which follows a drain.
    test::drainSpuFrames(rig.vm->machine.spu);

    const Span first = rig.runSpan();
    EXPECT_GT(rig.counter(), countAtCapture);
    EXPECT_FALSE(first.frames.empty());
    // Silent frames would compare equal whatever the restore did to the voices, so at least one
    // has to be non-zero.
    EXPECT_TRUE(std::any_of(first.frames.begin(), first.frames.end(), [](std::uint32_t f) { return f != 0; }))
        << "the voices are heard";
    const LegacyVmCheckpoint afterFirst = rig.vm->captureCheckpoint();

    // The host side moves on: more texts, another open file, the clock, a weapon event and the Agent rules.
    rig.vm->textRecordOriginals.push_back({0x80090080, "THIRD", 0});
    rig.vm->deadActorDrops.clear();
    std::uint32_t handle = 0;
    ASSERT_EQ(rig.cd->openFile(rig.firstNonEmptyRootFile(), handle), LegacyCdStatus::Done);
    rig.vm->callbackClock += 5;
    rig.vm->trackedActorIndex = 4;
    // Filled with records of their own, not resize(): GCC 12 at -O3 reports a false -Wstringop-overflow in
    // the value-initialising append.
    rig.vm->agentActorRecords.assign(3, LegacyAgentActorRecord{0x80100000, 0x80140000, 12, false});

    ASSERT_TRUE(rig.vm->restoreCheckpoint(checkpoint));
    // Not everything is brought back: the restore empties the weapon events although two existed
    // at capture, clears the Agent records and sets the tracked actor to -1, not to the 4 set
    // above.
    EXPECT_TRUE(rig.vm->weaponEvents.empty());
    EXPECT_TRUE(rig.vm->agentActorRecords.empty());
    EXPECT_EQ(rig.vm->trackedActorIndex, -1);
    EXPECT_EQ(rig.counter(), countAtCapture);
    // Capturing again at once checks the round trip by itself, before guest code has run on the
    // restored state.
    test::expectSameCheckpoint(rig.vm->captureCheckpoint(), checkpoint, "restored");

    const Span second = rig.runSpan();
    EXPECT_TRUE(second.ram == first.ram);
    EXPECT_EQ(second.registers, first.registers);
    EXPECT_TRUE(second.frames == first.frames);
    EXPECT_EQ(second.texts, first.texts);
    EXPECT_EQ(second.drops, first.drops);
    EXPECT_TRUE(second.cd == first.cd);
    test::expectSameCheckpoint(rig.vm->captureCheckpoint(), afterFirst, "the same span again");
}

// For each case a new rig is captured, the checkpoint is changed, the VM runs on and the restore
// is tried. An accepted checkpoint must become the VM's state; a refused one must leave the state
// reached by running on.
TEST(LegacyVmCheckpoint, ARefusedCheckpointChangesNothing) {
    using Change = std::function<void(LegacyVmCheckpoint&)>;
    struct Case {
        const char* name;
        bool withCd;
        Change change;
        bool accepted = false;
    };
    // The actor address follows from the index and stays word-aligned. Index 2048 gives 0x80095000
    // + 0x80000 = 0x80115000, still in RAM, so that case is refused for its index and not for its
    // address.
    const auto drop = [](std::uint32_t index, std::uint16_t classWord) {
        return LegacyDeadActorDrop{index, 0x80095000 + 0x100 * index, classWord};
    };
    const std::vector<Case> cases{
        {"unchanged", true, [](LegacyVmCheckpoint&) {}, true},
        {"unchanged, no CD", false, [](LegacyVmCheckpoint&) {}, true},
        {"RAM one byte short", true, [](LegacyVmCheckpoint& c) { c.ram.pop_back(); }},
        {"no CD state for a VM with a CD", true, [](LegacyVmCheckpoint& c) { c.virtualCdState.reset(); }},
        {"a CD state for a VM without a CD", false,
         [](LegacyVmCheckpoint& c) { c.virtualCdState = LegacyVirtualCdState{}; }},
        {"the CD state of another CD", true,
         [](LegacyVmCheckpoint& c) { c.virtualCdState->owner = nullptr; }},
        {"257 text records", true,
         [](LegacyVmCheckpoint& c) {
             c.textRecordOriginals.clear();
             // Steps of 4 keep the addresses aligned and distinct, the last being 0x80090400, so
             // the count alone is wrong.
             for (std::uint32_t i = 0; i < 257; ++i) {
                 c.textRecordOriginals.push_back({0x80090000 + 4 * i, "T", 0});
             }
         }},
        {"256 text records", true,
         [](LegacyVmCheckpoint& c) {
             c.textRecordOriginals.clear();
             for (std::uint32_t i = 0; i < 256; ++i) {
                 c.textRecordOriginals.push_back({0x80090000 + 4 * i, "T", 0});
             }
         },
         true},
        {"a text record beyond its last address", true,
         [](LegacyVmCheckpoint& c) { c.textRecordOriginals[0].recordAddress = 0x801FFFE8; }},
        {"a misaligned text record", true,
         [](LegacyVmCheckpoint& c) { c.textRecordOriginals[0].recordAddress = 0x80090002; }},
        {"two originals of one text record", true,
         [](LegacyVmCheckpoint& c) {
             // Address 0x80090000 is valid in itself; its repetition is what gets refused.
             c.textRecordOriginals[1].recordAddress = c.textRecordOriginals[0].recordAddress;
         }},
        {"an empty original", true, [](LegacyVmCheckpoint& c) { c.textRecordOriginals[0].text.clear(); }},
        {"an original of 4097 characters", true,
         [](LegacyVmCheckpoint& c) { c.textRecordOriginals[0].text.assign(4097, 'A'); }},
        {"a captured text of kind 2", true, [](LegacyVmCheckpoint& c) { c.capturedTexts[0].kind = 2; }},
        {"257 captured texts", true,
         [](LegacyVmCheckpoint& c) { c.capturedTexts.assign(257, {.kind = 0, .text = "A"}); }},
        {"a drop with class word 0x0100", true,
         [&](LegacyVmCheckpoint& c) { c.deadActorDrops = {drop(1, 0x0100)}; }},
        {"two drops of one object", true,
         [&](LegacyVmCheckpoint& c) {
             // The two drops of object 5 are not neighbours and differ in class word, so comparing
             // adjacent entries or whole records would miss them.
             c.deadActorDrops = {drop(5, 1), drop(6, 1), drop(5, 2)};
         }},
        {"a drop of object 2048", true, [&](LegacyVmCheckpoint& c) { c.deadActorDrops = {drop(2048, 1)}; }},
        {"a drop of object 2047", true, [&](LegacyVmCheckpoint& c) { c.deadActorDrops = {drop(2047, 1)}; },
         true},
        {"a misaligned actor", true,
         [&](LegacyVmCheckpoint& c) {
             // Written out because the helper yields aligned addresses; 0x80095002 lies on a
             // halfword but not on a word boundary.
             c.deadActorDrops = {{1, 0x80095002, 1}};
         }},
        {"a misaligned PC", true,
         [](LegacyVmCheckpoint& c) { c.registers.words[R3000Registers::kPc] = 0x80020002; }},
        {"a misaligned branch origin", true,
         [](LegacyVmCheckpoint& c) { c.registers.words[R3000Registers::kBranchOrigin] = 0x80020001; }},
        {"register 0 not 0", true, [](LegacyVmCheckpoint& c) { c.registers.words[0] = 1; }},
        {"a load into register 32", true, [](LegacyVmCheckpoint& c) { c.registers.issuedLoad.reg = 32; }},
        {"a valid load into register 0", true,
         [](LegacyVmCheckpoint& c) {
             // Register 0 may be the target of a load, although the register itself may not hold
             // anything but 0.
             c.registers.pendingLoad = {0, 5, true};
         }},
        {"callback slot 0x80200000", true,
         [](LegacyVmCheckpoint& c) { c.guestCallbackSlots[3] = 0x80200000; }},
        {"callback clock one cycle beyond the machine", true,
         [](LegacyVmCheckpoint& c) {
             // The limit is the scheduler's time plus the pending cycles: with 1000 and 20 the
             // clock may read 1020, while 1021 is refused.
             c.callbackClock = c.machine.scheduler.now + c.machine.pendingCycles + 1;
         }},
        {"callback clock at the machine's time", true,
         [](LegacyVmCheckpoint& c) { c.callbackClock = c.machine.scheduler.now + c.machine.pendingCycles; },
         true},
        {"a stopped callback clock that is not 0", true,
         [](LegacyVmCheckpoint& c) {
             c.callbackClockStarted = false;
             c.callbackClock = 1;
         }},
        {"a machine state with 256 pending cycles", true,
         [](LegacyVmCheckpoint& c) { c.machine.pendingCycles = 256; }},
    };

    for (const Case& c : cases) {
        CheckpointRig rig(c.withCd);
        rig.startActivity();
        LegacyVmCheckpoint checkpoint = rig.vm->captureCheckpoint();
        // With no pending cycles, the clock cases could not tell a limit of now plus pending from
        // one of now alone.
        ASSERT_GT(checkpoint.machine.pendingCycles, 0u) << "the guest's cycles are not all handed over";
        c.change(checkpoint);
        // The VM moves on, so that an accepted checkpoint is seen to take effect.
        ASSERT_EQ(rig.vm->runGuest(std::nullopt, 10'000, true).state, psx::R3000RunState::InstructionBudget);
        // Taken after the VM has run on, so a refusal is measured against its present state and
        // not against the checkpoint.
        const LegacyVmCheckpoint before = rig.vm->captureCheckpoint();

        EXPECT_EQ(rig.vm->restoreCheckpoint(checkpoint), c.accepted) << c.name;
        if (c.accepted) {
            test::expectSameCheckpoint(rig.vm->captureCheckpoint(), checkpoint, c.name);
        } else {
            test::expectSameCheckpoint(rig.vm->captureCheckpoint(), before, c.name);
            // A restore that goes through empties this list, so both events still being there
            // shows that the refusal came before that reset.
            EXPECT_EQ(rig.vm->weaponEvents.size(), 2u) << c.name;
        }
    }
}

TEST(LegacyVmCheckpoint, MachineStatesCompareEqualWhateverTheirSpuStates) {
    CheckpointRig rig(false);
    // startActivity is not used here, because running the guest would also move machine time,
    // which lies outside the SPU.
    const psx::PsxMachineState before = rig.vm->machine.captureState();
    ASSERT_TRUE(test::startLoopingVoices(rig.vm->cpu)); // SPU registers and sound RAM only
    psx::PsxMachineState after = rig.vm->machine.captureState();
    // Without a real SPU difference the next check would prove nothing.
    EXPECT_FALSE(*after.spu == *before.spu);
    EXPECT_TRUE(machineStatesEqualExceptSpu(before, after));
    after.interruptMask = 1;
    EXPECT_FALSE(machineStatesEqualExceptSpu(before, after));
}

} // namespace
} // namespace cx::game
