// The retail program's copies of C library, BIOS random, vertical-sync, critical-section and GPU-submission
// routines, answered by host code. The string routines bound every guest access (2 MB, the size of guest
// RAM) and answer a refused access with 0 instead of stopping the guest; the random routines stand in for
// BIOS ROM, which the machine does not have; the vertical-sync wait moves the guest's blank counter on
// instead of waiting for blanks that no GPU makes; the critical sections have nothing to protect; and GPU
// submission draws nothing, because the native renderer draws from guest state.
#include "game/vm/library/psx_library_host_calls.h"

#include "game/vm/core/guest_host_bytes.h"
#include "game/vm/library/guest_sprintf.h"
#include "game/vm/core/guest_strings.h"
#include "game/vm/core/host_call_registers.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/hooks/pad_actuator_watch.h"

namespace cx::game {

namespace {

using psx::R3000Cpu;
using psx::R3000Registers;

// Guest addresses of the supported build.
constexpr std::uint32_t kRand = 0xBFC02200;
constexpr std::uint32_t kSrand = 0xBFC02230;
constexpr std::uint32_t kStrcmp = 0x800EC884;
constexpr std::uint32_t kStrcpy = 0x800EC894;
constexpr std::uint32_t kStrlen = 0x800EC8A4;
constexpr std::uint32_t kMemcpy = 0x800EC8D4;
constexpr std::uint32_t kMemset = 0x800EC8E4;
constexpr std::uint32_t kSprintf = 0x800EC924;
constexpr std::uint32_t kVSync = 0x800E3F54;
constexpr std::uint32_t kEnterCriticalSection = 0x800E3F34;
constexpr std::uint32_t kExitCriticalSection = 0x800E3F44;
constexpr std::uint32_t kGpuSubmission = 0x800E6E74;

constexpr std::uint32_t kBlankCounter = 0x8010F378; // the retail program's vertical-blank count

void randomNext(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    std::uint32_t seed = 0;
    if (!cpu.readWord(kGuestRandomSeed, seed)) {
        returnToGuest(context, 0);
        return;
    }
    const std::uint32_t value = nextGuestRandom(seed);
    cpu.writeWord(kGuestRandomSeed, seed);
    returnToGuest(context, value);
}

void randomSeed(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    cpu.writeWord(kGuestRandomSeed, guestArgument(cpu, 0));
}

void stringCompare(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t left = guestArgument(cpu, 0);
    const std::uint32_t right = guestArgument(cpu, 1);
    for (std::uint32_t i = 0; i < kGuestBlockLimit; ++i) {
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        if (!cpu.readByte(left + i, a) || !cpu.readByte(right + i, b)) {
            returnToGuest(context, 0);
            return;
        }
        if (a != b || a == 0) {
            returnToGuest(context, static_cast<std::uint32_t>(std::int32_t{a} - std::int32_t{b}));
            return;
        }
    }
    returnToGuest(context, 0);
}

void stringCopy(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t destination = guestArgument(cpu, 0);
    const GuestStringCopy copy = copyGuestString(cpu, destination, guestArgument(cpu, 1));
    returnToGuest(context, copy == GuestStringCopy::Copied ? destination : 0); // a partial copy stays
}

void stringLength(LegacyHostCallContext& context) {
    const GuestStringScan scan = scanGuestString(context.vm->cpu, guestArgument(context.vm->cpu, 0), 0);
    returnToGuest(context, scan.end == GuestStringEnd::Found ? scan.offset : 0);
}

// Copies through a separate buffer, so overlapping ranges move as with memmove.
void blockCopy(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t destination = guestArgument(cpu, 0);
    const std::uint32_t length = guestArgument(cpu, 2);
    const bool done =
        length <= kGuestBlockLimit && moveHostBytes(cpu, destination, guestArgument(cpu, 1), length);
    returnToGuest(context, done ? destination : 0);
}

void blockFill(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t destination = guestArgument(cpu, 0);
    const std::uint32_t length = guestArgument(cpu, 2);
    const bool done =
        length <= kGuestBlockLimit &&
        fillHostBytes(cpu, destination, length, static_cast<std::uint8_t>(guestArgument(cpu, 1)));
    returnToGuest(context, done ? destination : 0);
}

void formatText(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    returnToGuest(context,
                  guestSprintf(cpu, guestArgument(cpu, 0), guestArgument(cpu, 1), guestArgument(cpu, 2),
                               guestArgument(cpu, 3), cpu.registers().words[R3000Registers::kSp]));
}

// The wait for vertical blanks, mode in a0: -1 answers the blank counter, 1 the blanks since the last wait,
// and 0 or n > 1 waits for 1 or n blanks since the last wait. The guest never waits: the counter is moved on
// by what the wait would have taken, so a wait always finds its blanks elapsed.
void vSync(LegacyGameplayVm& vm, LegacyHostCallContext& context) {
    R3000Cpu& cpu = vm.cpu;
    const auto mode = static_cast<std::int32_t>(guestArgument(cpu, 0));
    std::uint32_t counter = 0;
    if (!cpu.readWord(kBlankCounter, counter)) {
        context.ok = false;
        return;
    }
    if (mode == -1) {
        returnToGuest(context, counter);
        return;
    }
    sampleActuatorWatch(vm);
    if (mode < 0) {
        returnToGuest(context, counter);
        return;
    }
    if (!vm.vsyncBaseValid) {
        vm.vsyncBase = counter;
        vm.vsyncBaseValid = true;
    }
    const std::uint32_t elapsed = counter - vm.vsyncBase;
    if (mode != 1) {
        const std::uint32_t need = mode > 1 ? static_cast<std::uint32_t>(mode) : 1;
        if (elapsed < need) {
            if (!cpu.writeWord(kBlankCounter, vm.vsyncBase + need)) {
                context.ok = false;
                return;
            }
            vm.vsyncBase += need;
        } else {
            vm.vsyncBase = counter;
        }
    }
    returnToGuest(context, elapsed);
}

} // namespace

LegacyHostCall makeReturnValueHostCall(std::uint32_t value) {
    return [value](LegacyHostCallContext& context) { returnToGuest(context, value); };
}

std::uint32_t nextGuestRandom(std::uint32_t& seed) noexcept {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
}

void LegacyGameplayVm::bindPsxBiosRandomCalls() {
    bindHostCall(kRand, randomNext);
    bindHostCall(kSrand, randomSeed);
}

void LegacyGameplayVm::bindPsxLibcStringCalls() {
    bindHostCall(kStrcmp, stringCompare);
    bindHostCall(kStrcpy, stringCopy);
    bindHostCall(kStrlen, stringLength);
    bindHostCall(kMemcpy, blockCopy);
    bindHostCall(kMemset, blockFill);
    bindHostCall(kSprintf, formatText);
}

void LegacyGameplayVm::bindPsxVideoTimingCall() {
    bindHostCall(kVSync, [this](LegacyHostCallContext& context) { vSync(*this, context); });
}

void LegacyGameplayVm::bindPsxCriticalSectionCalls() {
    bindHostCall(kEnterCriticalSection, makeReturnValueHostCall(1));
    bindHostCall(kExitCriticalSection, makeReturnValueHostCall(0));
}

void LegacyGameplayVm::bindPsxGpuSubmissionCall() {
    bindHostCall(kGpuSubmission, makeReturnValueHostCall(0));
}

} // namespace cx::game
