// Coverage: src/psx/machine/psx_machine_state.cpp
// Machine states patched field by field offered to a busy machine: a state the machine refuses leaves it as
// it was; a state it takes leaves it consistent (every event belongs to an operation in progress, every
// interrupt line agrees with its source) and keeps it consistent while it runs on.
#include "machine_invariants.h"
#include "psx/cpu/r3000_cpu.h"
#include "psx/machine/io_registers.h"
#include "psx/machine/psx_machine.h"
#include "psx/spu/spu_registers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using cx::psx::PsxMachine;
using cx::psx::PsxMachineState;

void write(PsxMachine& machine, std::uint32_t address, std::uint8_t width, std::uint32_t value) {
    machine.writeIo(address, width, value);
}

// Two voices over a looping block, counters with target interrupts, a 1024-word SPU DMA in flight.
void makeBusy(PsxMachine& machine) {
    namespace io = cx::psx::io_reg;
    namespace sr = cx::psx::spu_reg;
    constexpr std::uint32_t spu = io::kSpuBase;
    constexpr unsigned kSpuChannel = cx::psx::dmaIndex(cx::psx::DmaChannel::Spu);
    write(machine, spu + sr::kTransferAddress, 2, 0x1000 / 8);
    for (int i = 0; i < 8; ++i) {
        write(machine, spu + sr::kDataPort, 2, i == 0 ? 0x0304 : 0x7C1E); // one block: loop end + repeat
    }
    for (std::uint32_t voice = 0; voice < 2; ++voice) {
        write(machine, spu + sr::voiceRegister(voice, sr::kVoiceVolumeLeft), 2, 0x3000);
        write(machine, spu + sr::voiceRegister(voice, sr::kVoicePitch), 2, 0x0800 + 0x400 * voice);
        write(machine, spu + sr::voiceRegister(voice, sr::kVoiceStart), 2, 0x1000 / 8);
        write(machine, spu + sr::voiceRegister(voice, sr::kVoiceAdsrLow), 2, 0x000F);
    }
    write(machine, spu + sr::kControl, 2, 0xC060);
    write(machine, spu + sr::kKeyOnLow, 2, 0x0003);
    write(machine, io::counterTarget(0), 4, 500);
    write(machine, io::counterMode(0), 4, 0x0058);
    write(machine, io::kIMask, 4, 0x0274);
    write(machine, io::kDicr, 4, 0x00FF0000);
    write(machine, io::kDpcr, 4, 0x076D4321);
    write(machine, io::dmaMadr(kSpuChannel), 4, 0x00100000);
    write(machine, io::dmaBcr(kSpuChannel), 4, 0x00400010);
    write(machine, io::dmaChcr(kSpuChannel), 4, 0x01000201);
    machine.advance(1000);
}

template <typename T>
void set(T& field, std::uint64_t value) {
    field = static_cast<T>(value);
}
void setBool(bool& field, std::uint64_t value) {
    field = (value & 1) != 0;
}

// One field of the state, chosen by selector and index, gets the value.
void patch(PsxMachineState& s, std::uint8_t selector, std::uint8_t index, std::uint64_t value) {
    auto& event = s.scheduler.entries[index % s.scheduler.entries.size()];
    auto& channel = s.dma.channels[index % s.dma.channels.size()];
    auto& cd = s.cdrom;
    auto& voice = s.spu->voices[index % s.spu->voices.size()];
    auto& counter = s.rootCounters[index % s.rootCounters.size()];
    switch (selector % 40) {
    case 0:
        set(s.scheduler.now, value);
        break;
    case 1:
        set(s.scheduler.nextSequence, value);
        break;
    case 2:
        set(s.scheduler.count, value % 34);
        break;
    case 3:
        set(event.dueCycle, s.scheduler.now + (value & 0xFFFFF));
        break;
    case 4:
        set(event.sequence, value % 8);
        break;
    case 5:
        set(event.payload, value % 4);
        break;
    case 6:
        event.kind = static_cast<cx::psx::ScheduledEventKind>(value % 5);
        break;
    case 7:
        set(event.channel, value % 9);
        break;
    case 8:
        set(s.interruptStatus, value);
        break;
    case 9:
        set(s.interruptMask, value);
        break;
    case 10:
        set(s.interruptLines, value);
        break;
    case 11:
        set(channel.madr, value);
        break;
    case 12:
        set(channel.bcr, value);
        break;
    case 13:
        set(channel.chcr, value);
        break;
    case 14:
        set(channel.pendingCompletion, value % 8);
        break;
    case 15:
        set(s.dma.dpcr, value);
        break;
    case 16:
        set(s.dma.dicr, value);
        break;
    case 17:
        setBool(cd.commandPending, value);
        break;
    case 18:
        set(cd.commandDelay, value % 30000);
        break;
    case 19:
        set(cd.commandGeneration, value % 4);
        break;
    case 20:
        setBool(cd.sectorPending, value);
        break;
    case 21:
        set(cd.sectorDelay, value % 500000);
        break;
    case 22:
        set(cd.sectorGeneration, value % 4);
        break;
    case 23:
        set(cd.interruptFlags, value % 8);
        break;
    case 24:
        set(cd.interruptEnable, value);
        break;
    case 25:
        set(cd.stage, value % 4);
        break;
    case 26:
        set(cd.cdVolume, value);
        break;
    case 27:
        setBool(s.spu->dmaBusy, value);
        break;
    case 28:
        setBool(s.spu->irqFlag, value);
        break;
    case 29:
        set(s.spu->cdAudioVolume, value);
        break;
    case 30:
        set(s.spu->registers[value % s.spu->registers.size()], value >> 32);
        break;
    case 31:
        set(s.spu->transferAddress, value);
        break;
    case 32:
        set(voice.address, value);
        break;
    case 33:
        set(voice.adsrPhase, value % 6);
        break;
    case 34:
        setBool(voice.active, value);
        break;
    case 35:
        set(counter.prescaler, value);
        break;
    case 36:
        set(counter.count, value);
        break;
    case 37:
        set(s.pendingCycles, value % 300);
        break;
    case 38:
        set(s.clockRemainder, value % 4);
        break;
    default:
        set(s.xaDecoder.phase, value % 8);
        break;
    }
}

// True when the machine holds exactly this state (compared in place: a capture would cost a heap copy).
bool holds(const PsxMachine& m, const PsxMachineState& s) {
    bool same = *m.spu.state == *s.spu;
    cx::psx::forEachPlainStateMember(m, s, [&](const auto& a, const auto& b) { same = same && a == b; });
    return same;
}

// Copies every field of a state into another that has its own SPU record.
void copyState(PsxMachineState& to, const PsxMachineState& from) {
    cx::psx::forEachPlainStateMember(to, from, [](auto& a, const auto& b) { a = b; });
    *to.spu = *from.spu;
}

// What a restored or running machine always holds.
void checkConsistent(const PsxMachine& m, const cx::psx::R3000Cpu& core) {
    const cx::psx::EventScheduler& s = m.scheduler;
    for (std::size_t i = 0; i < s.count; ++i) {
        const cx::psx::ScheduledEvent& e = s.entries[i];
        if (e.kind == cx::psx::ScheduledEventKind::DmaComplete &&
            (e.channel >= cx::psx::kDmaChannelCount ||
             m.dma.channels[e.channel].pendingCompletion != e.sequence)) {
            std::abort();
        }
    }
    cx::fuzz::checkDmaEventsAndInterruptRequest(m, core);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two busy machines, one at each clock scale, brought back to their busy moment for every input.
    struct Busy {
        explicit Busy(cx::psx::PsxClockScale scale)
            : machine(core, scale) {
            makeBusy(machine);
            start = machine.captureState();
        }
        cx::psx::R3000Cpu core;
        PsxMachine machine;
        PsxMachineState start;
    };
    static Busy plain({1, 1});
    static Busy scaled({3, 2});
    Busy& busy = size % 2 == 0 ? plain : scaled;
    cx::psx::R3000Cpu& core = busy.core;
    PsxMachine& machine = busy.machine;
    if (!machine.restoreState(busy.start)) {
        std::abort();
    }
    static PsxMachineState state;
    copyState(state, busy.start);
    constexpr std::size_t kOpBytes = 10;
    for (std::size_t at = 0; at + kOpBytes <= size && at < 64 * kOpBytes; at += kOpBytes) {
        std::uint64_t value = 0;
        std::memcpy(&value, data + at + 2, 8);
        patch(state, data[at], data[at + 1], value);
    }

    const bool valid = machine.validateState(state);
    if (machine.restoreState(state) != valid) {
        std::abort();
    }
    if (!valid) {
        if (!holds(machine, busy.start)) {
            std::abort();
        }
        return 0;
    }
    for (auto& counter : state.rootCounters) {
        counter.prescaler %= 8;
    }
    if (!holds(machine, state) || machine.spu.frameCount != 0) {
        std::abort();
    }
    checkConsistent(machine, core);
    // Runs on through every event it holds; the machine's own state stays one that it would take back.
    for (int step = 0; step < 4; ++step) {
        machine.advance(2000);
        checkConsistent(machine, core);
    }
    if (machine.scheduler.now < (1ull << 62) && !machine.validateState(machine.captureState())) {
        std::abort();
    }
    if (!machine.completePendingDma()) {
        std::abort();
    }
    checkConsistent(machine, core);
    return 0;
}
