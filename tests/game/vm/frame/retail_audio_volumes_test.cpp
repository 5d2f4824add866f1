/*
 * Checks how three audio volumes are applied by calling a guest routine once per voice, with the
 * voice in a0 and the volume in a1. Stub routines replace the guest code and leave two traces, an
 * SPU register and a word of guest RAM. A request with a bad volume or a zero address is refused
 * before a call is made, and one whose routine strays beyond RAM and the SPU, or fails, is undone.
 * Both outcomes are judged by comparing checkpoints, while a kept call must still give the caller
 * back its registers, scratchpad and host lists.
 */
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/core/legacy_vm_checkpoint.h"
#include "game/vm/frame/guest_callbacks.h"
#include "psx/cdrom/cd_rom_controller_internal.h"
#include "psx/machine/dma_controller.h"
#include "psx/machine/io_registers.h"
#include "psx/spu/spu_registers.h"
#include "support/machine/routine_stubs.h"
#include "support/vm/vm_checkpoint_compare.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace cx::game {
namespace {

namespace io_reg = psx::io_reg;
namespace spu_reg = psx::spu_reg;
using psx::R3000Registers;

constexpr std::uint32_t kVolumeRoutine = 0x8006b824;
constexpr std::uint32_t kVolumeTable = 0x80090000; // where the stub routines note the volumes they set
constexpr std::uint32_t kSpuChannel = psx::dmaIndex(psx::DmaChannel::Spu);
constexpr std::array<std::uint8_t, 3> kVolumes{0x40, 0x41, 0x42};

// The voice volume register of voice a0 takes a1, and guest RAM notes it: all a volume routine may touch.
void setVoiceVolume(LegacyGameplayVm& vm) {
    const auto& r = vm.cpu.registers().words;
    const std::uint32_t index = r[R3000Registers::kA0];
    const std::uint32_t volume = r[R3000Registers::kA0 + 1];
    EXPECT_TRUE(vm.cpu.writeHalf(io_reg::kSpuBase + spu_reg::voiceRegister(index, spu_reg::kVoiceVolumeLeft),
                                 static_cast<std::uint16_t>(volume << 7)));
    EXPECT_TRUE(vm.cpu.writeWord(kVolumeTable + 4 * index, volume));
}

// vm is declared before stubs because members are built in that order and stubs is made from *vm.
// The constructor then marks state that a call must hand back unchanged.
struct VolumeRig {
    VolumeRig()
        : vm(test::makeRoutineStubVm())
        , stubs(*vm) {
        R3000Registers& r = vm->cpu.registers();
        // Registers 1 up to the one before gp get distinct values, for example 4 * 0x2000 + 3 =
        // 0x8003 in a0, so a register that is not restored shows up in the comparison.
        for (std::size_t i = 1; i < R3000Registers::kGp; ++i) {
            r.words[i] = 0x2000 * static_cast<std::uint32_t>(i) + 3;
        }
        vm->cpu.scratchpadBytes()[8] = 0x5A;
        vm->weaponEvents.resize(1);
        vm->textRecordOriginals = {{0x80091000, "KEPT", 0}};
        vm->capturedTexts = {{.kind = 0, .text = "SHOWN"}};
    }

    std::uint16_t voiceVolume(std::uint32_t voice) {
        std::uint16_t value = 0;
        EXPECT_TRUE(vm->cpu.readHalf(
            io_reg::kSpuBase + spu_reg::voiceRegister(voice, spu_reg::kVoiceVolumeLeft), value));
        return value;
    }
    void expectListsAsBefore() {
        EXPECT_EQ(vm->weaponEvents.size(), 1u);
        EXPECT_EQ(vm->textRecordOriginals, (std::vector<LegacyTextRecordOriginal>{{0x80091000, "KEPT", 0}}));
        EXPECT_EQ(vm->capturedTexts.size(), 1u);
        EXPECT_EQ(vm->capturedTexts[0].text, "SHOWN");
    }

    std::unique_ptr<LegacyGameplayVm> vm;
    test::RoutineStubs stubs;
    LegacyGuestCallbackProfile profile;
};

TEST(RetailAudioVolumes, BadVolumesAndMissingRoutinesAreRefusedBeforeAnythingChanges) {
    struct Case {
        std::array<std::uint8_t, 3> volumes;
        std::uint32_t routine;
        std::uint32_t word;
    };
    // The bad volume stands first in one row and last in another, so a check of a single entry
    // would not pass. The rows of 0x7F leave the zero address as the one reason to refuse.
    for (const Case& c :
         {Case{{0x80, 0, 0}, kVolumeRoutine, 0x80116020}, Case{{0, 0, 0xFF}, kVolumeRoutine, 0x80116020},
          Case{{0x7F, 0x7F, 0x7F}, 0, 0x80116020}, Case{{0x7F, 0x7F, 0x7F}, kVolumeRoutine, 0}}) {
        VolumeRig rig;
        rig.stubs.place(kVolumeRoutine, setVoiceVolume);
        // A refusal must leave these cycles pending; an accepted call hands them to the scheduler
        // instead.
        rig.vm->machine.addExecutedCycles(50);
        rig.profile.volumeRoutine = c.routine;
        rig.profile.volumeWord = c.word;
        const LegacyVmCheckpoint before = rig.vm->captureCheckpoint();

        EXPECT_FALSE(rig.vm->applyRetailAudioVolumes(c.volumes, rig.profile));
        EXPECT_TRUE(rig.stubs.calls().empty());
        test::expectSameCheckpoint(rig.vm->captureCheckpoint(), before, "refused");
        EXPECT_EQ(rig.vm->machine.pendingCycles, 50u);
    }
}

TEST(RetailAudioVolumes, ARoutineThatOnlyTouchesRamAndTheSpuIsKept) {
    VolumeRig rig;
    rig.stubs.place(kVolumeRoutine, [](LegacyGameplayVm& vm) {
        setVoiceVolume(vm);
        // The call is kept, yet this text must be gone afterwards: expectListsAsBefore allows the
        // one entry from the rig.
        vm.capturedTexts.push_back({.kind = 0, .text = "DRAWN DURING THE CALL"});
        vm.cpu.scratchpadBytes()[8] = 0; // the scratchpad is the caller's
    });
    rig.vm->machine.addExecutedCycles(50);
    // Exactly the 50 pending cycles may pass; time spent inside the three calls must not show in
    // the clock.
    const std::uint64_t time = rig.vm->machine.scheduler.now + 50;
    const R3000Registers before = rig.vm->cpu.registers();

    ASSERT_TRUE(rig.vm->applyRetailAudioVolumes(kVolumes, rig.profile));
    rig.stubs.expectCalls(
        {{kVolumeRoutine, {0, 0x40}}, {kVolumeRoutine, {1, 0x41}}, {kVolumeRoutine, {2, 0x42}}});
    for (std::uint32_t voice = 0; voice < 3; ++voice) {
        // 0x40 << 7 gives 0x2000, and the next two voices read 0x2080 and 0x2100.
        EXPECT_EQ(rig.voiceVolume(voice), kVolumes[voice] << 7) << voice;
        std::uint32_t noted = 0;
        ASSERT_TRUE(rig.vm->cpu.readWord(kVolumeTable + 4 * voice, noted));
        EXPECT_EQ(noted, kVolumes[voice]);
    }
    EXPECT_EQ(rig.vm->cpu.registers(), before);
    EXPECT_EQ(rig.vm->cpu.scratchpadBytes()[8], 0x5A);
    EXPECT_EQ(rig.vm->machine.scheduler.now, time) << "the pending cycles were handed over first";
    EXPECT_EQ(rig.vm->machine.pendingCycles, 0u);
    rig.expectListsAsBefore();
}

TEST(RetailAudioVolumes, ARoutineThatReachesBeyondTheSpuOrFailsIsRolledBack) {
    enum class Routine { StartsSpuDma, IssuesCdCommand, DoesNotReturn, Throws };
    for (const Routine routine :
         {Routine::StartsSpuDma, Routine::IssuesCdCommand, Routine::DoesNotReturn, Routine::Throws}) {
        VolumeRig rig;
        switch (routine) {
        case Routine::StartsSpuDma:
            // A transfer of 16 words of guest RAM into sound RAM, completed at once with timing off.
            rig.stubs.place(kVolumeRoutine, [](LegacyGameplayVm& vm) {
                // The volume is set first, so there is already an SPU and a RAM change to undo
                // when the DMA starts.
                setVoiceVolume(vm);
                EXPECT_TRUE(vm.cpu.writeHalf(io_reg::kSpuBase + spu_reg::kControl, 0xC020)); // DMA write mode
                // Each DMA channel has four bits in DPCR, the top one being its enable. For SPU
                // channel 4 this turns the nibble 5 into 0xD, giving 0x076D4321.
                EXPECT_TRUE(vm.cpu.writeWord(io_reg::kDpcr, 0x07654321 | (8u << (4 * kSpuChannel))));
                EXPECT_TRUE(vm.cpu.writeWord(io_reg::dmaMadr(kSpuChannel), 0x80010000));
                EXPECT_TRUE(vm.cpu.writeWord(io_reg::dmaBcr(kSpuChannel), 0x00010010));
                EXPECT_TRUE(vm.cpu.writeWord(io_reg::dmaChcr(kSpuChannel), 0x01000201));
            });
            break;
        case Routine::IssuesCdCommand:
            rig.stubs.place(kVolumeRoutine, [](LegacyGameplayVm& vm) {
                setVoiceVolume(vm);
                // Writing 0 selects register bank 0, in which port 1 takes commands; without it
                // the next byte could land in another register.
                EXPECT_TRUE(vm.writeCdRegister(io_reg::kCdRomStatus, 0));
                EXPECT_TRUE(vm.writeCdRegister(io_reg::kCdRomPort1, psx::cdrom::kGetstat));
            });
            break;
        case Routine::DoesNotReturn:
            rig.stubs.refuse(kVolumeRoutine);
            break;
        case Routine::Throws:
            rig.stubs.place(kVolumeRoutine, [](LegacyGameplayVm& vm) {
                setVoiceVolume(vm);
                throw std::runtime_error("host call failed");
            });
            break;
        }
        const LegacyVmCheckpoint before = rig.vm->captureCheckpoint();

        EXPECT_FALSE(rig.vm->applyRetailAudioVolumes(kVolumes, rig.profile)) << static_cast<int>(routine);
        // The routine was entered, which tells a rollback from a refusal made up front.
        EXPECT_FALSE(rig.stubs.calls().empty());
        test::expectSameCheckpoint(rig.vm->captureCheckpoint(), before, "rolled back");
        rig.expectListsAsBefore();
    }
}

} // namespace
} // namespace cx::game
