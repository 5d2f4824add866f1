#include "game/vm/library/bios_function_vectors.h"

#include "game/vm/frame/guest_callbacks.h"
#include "game/vm/core/guest_host_bytes.h"
#include "game/vm/core/guest_strings.h"
#include "game/vm/core/host_call_registers.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/library/psx_library_host_calls.h"

namespace cx::game {

namespace {

using psx::DmaChannel;
using psx::R3000Cpu;
using psx::R3000Registers;

// BIOS memory-card and pad variables in low RAM.
constexpr std::uint32_t kCardVariable0 = 0x00009F20;
constexpr std::uint32_t kCardVariable1 = 0x00009F24;
constexpr std::uint32_t kCardState = 0x00007264;
constexpr std::uint32_t kCardPort0Ready = 0x00007568;
constexpr std::uint32_t kCardPort1Ready = 0x00007569;
constexpr std::uint32_t kCardInitArgument = 0x000074B8;
constexpr std::uint32_t kCardStarted = 0x000074BC;
constexpr std::uint32_t kPadCardState = 0x0000860C;
constexpr std::uint32_t kPadClearSwitch = 0x00008914;

// A0 0x15: appends the text at a1 to the text at a0.
void appendString(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t destination = guestArgument(cpu, 0);
    const GuestStringScan end = scanGuestString(cpu, destination, 0);
    if (end.end != GuestStringEnd::Found ||
        copyGuestString(cpu, destination + end.offset, guestArgument(cpu, 1)) != GuestStringCopy::Copied) {
        context.ok = false;
        return;
    }
    returnToGuest(context, destination);
}

// A0 0x1E: the address of the first byte equal to a1's low byte in the text at a0 (its terminator for 0), or
// 0.
void findCharacter(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t text = guestArgument(cpu, 0);
    const GuestStringScan scan = scanGuestString(cpu, text, static_cast<std::uint8_t>(guestArgument(cpu, 1)));
    if (scan.end == GuestStringEnd::Found) {
        returnToGuest(context, text + scan.offset);
    } else if (scan.end == GuestStringEnd::Terminator) {
        returnToGuest(context, 0);
    } else {
        context.ok = false;
    }
}

// A0 0x28: zeroes a1 bytes at a0.
void zeroMemory(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t destination = guestArgument(cpu, 0);
    const std::uint32_t length = guestArgument(cpu, 1);
    if (length > kGuestBlockLimit || !fillHostBytes(cpu, destination, length, 0)) {
        context.ok = false;
        return;
    }
    returnToGuest(context, destination);
}

// A0 0x2F: the BIOS random number, which unlike the library's rand cannot do without its seed.
void randomNumber(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    std::uint32_t seed = 0;
    if (!cpu.readWord(kGuestRandomSeed, seed)) {
        context.ok = false;
        return;
    }
    const std::uint32_t value = nextGuestRandom(seed);
    if (!cpu.writeWord(kGuestRandomSeed, seed)) {
        context.ok = false;
        return;
    }
    returnToGuest(context, value);
}

bool spuDmaPending(const psx::PsxMachine& machine) noexcept {
    return machine.dma.channels[psx::dmaIndex(DmaChannel::Spu)].pendingCompletion != 0;
}

// B0 0x0A: waits for the SPU transfer's completion event by moving machine time to it. 1 when the transfer is
// done afterwards.
void waitForEvent(LegacyHostCallContext& context) {
    psx::PsxMachine& machine = context.vm->machine;
    const std::uint64_t sequence = machine.dma.channels[psx::dmaIndex(DmaChannel::Spu)].pendingCompletion;
    if (sequence != 0) {
        const psx::EventScheduler& scheduler = machine.scheduler;
        for (std::size_t i = 0; i < scheduler.count; ++i) {
            const psx::ScheduledEvent& event = scheduler.entries[i];
            if (event.kind != psx::ScheduledEventKind::DmaComplete ||
                event.channel != psx::dmaIndex(DmaChannel::Spu) || event.sequence != sequence) {
                continue;
            }
            const std::uint64_t now = guestCallbackTime(scheduler.now, machine.pendingCycles);
            if (event.dueCycle > now) {
                machine.advance(event.dueCycle - now);
            }
            break;
        }
    }
    returnToGuest(context, spuDmaPending(machine) ? 0 : 1);
}

} // namespace

void callBiosA0Function(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    switch (guestRegister(cpu, kGuestT1)) {
    case 0x15:
        appendString(context);
        return;
    case 0x1E:
        findCharacter(context);
        return;
    case 0x28:
        zeroMemory(context);
        return;
    case 0x2F:
        randomNumber(context);
        return;
    case 0x39: // heap initialisation: the retail program manages its own memory
        returnToGuest(context, 0);
        return;
    case 0x70: // memory-card library initialisation
        cpu.writeWord(kCardVariable0, 0);
        cpu.writeWord(kCardVariable1, 0);
        returnToGuest(context, 0);
        return;
    default:
        context.ok = false;
        return;
    }
}

void callBiosB0Function(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    switch (guestRegister(cpu, kGuestT1)) {
    case 0x07: // deliver, open, close, enable and disable an event
    case 0x08:
    case 0x09:
    case 0x0C:
    case 0x0D:
        returnToGuest(context, 1);
        return;
    case 0x0A:
        waitForEvent(context);
        return;
    case 0x0B: // test the event: the SPU transfer is done
        returnToGuest(context, spuDmaPending(context.vm->machine) ? 0 : 1);
        return;
    case 0x4A: // memory-card initialisation
        cpu.writeByte(kCardState, 0);
        cpu.writeByte(kCardPort0Ready, 1);
        cpu.writeByte(kCardPort1Ready, 1);
        cpu.writeWord(kCardInitArgument, guestArgument(cpu, 0));
        returnToGuest(context, 0);
        return;
    case 0x4B: // memory-card start
        cpu.writeWord(kPadClearSwitch, 1);
        cpu.writeWord(kPadCardState, 0);
        cpu.writeWord(kCardStarted, 1);
        returnToGuest(context, 1);
        return;
    case 0x5B: { // pad-clear switch: sets it, answers the previous setting
        std::uint32_t previous = 0;
        if (!cpu.readWord(kPadClearSwitch, previous)) {
            previous = 0;
        }
        cpu.writeWord(kPadClearSwitch, guestArgument(cpu, 0));
        returnToGuest(context, previous);
        return;
    }
    default:
        context.ok = false;
        return;
    }
}

} // namespace cx::game
