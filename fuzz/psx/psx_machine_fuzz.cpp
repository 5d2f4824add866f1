// Coverage: src/psx/machine/psx_machine.cpp src/psx/machine/psx_machine_dma.cpp
// Coverage: src/psx/machine/psx_machine_events.cpp src/psx/machine/dma_controller.cpp
// Coverage: src/psx/machine/event_scheduler.cpp src/psx/machine/root_counters.cpp
// Guest register traffic into the machine: register reads and writes of every width in the routed windows,
// RAM words (for linked lists), data in the CD-ROM FIFO, time passing and forced DMA completion, with
// invariants checked after every operation.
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

// A device that is ready and takes or gives words as long as it is told to.
struct FuzzPort final : cx::psx::DmaPort {
    bool isReady = true;
    bool accepts = true;
    bool ready() override { return isReady; }
    bool readWord(std::uint32_t& value) override {
        value = 0x5A5A5A5A;
        return accepts;
    }
    bool writeWord(std::uint32_t) override { return accepts; }
};

void checkInvariants(const PsxMachine& m, const cx::psx::R3000Cpu& core, std::uint64_t timeBefore) {
    const cx::psx::EventScheduler& s = m.scheduler;
    if (s.now < timeBefore || s.count > cx::psx::EventScheduler::kCapacity) {
        std::abort();
    }
    for (std::size_t i = 1; i < s.count; ++i) {
        const auto& a = s.entries[i - 1];
        const auto& b = s.entries[i];
        if (a.dueCycle > b.dueCycle || (a.dueCycle == b.dueCycle && a.sequence >= b.sequence)) {
            std::abort();
        }
    }
    cx::fuzz::checkDmaEventsAndInterruptRequest(m, core);
    if ((m.interruptStatus & ~cx::psx::kIrqAllBits) != 0 || (m.interruptMask & ~cx::psx::kIrqAllBits) != 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static cx::psx::R3000Cpu core;
    PsxMachine machine(core,
                       {static_cast<std::uint32_t>(size % 3 + 1), static_cast<std::uint32_t>(size % 2 + 1)});
    FuzzPort gpu;
    FuzzPort spu;
    machine.dmaPorts[cx::psx::dmaIndex(cx::psx::DmaChannel::Gpu)] = &gpu;
    machine.dmaPorts[cx::psx::dmaIndex(cx::psx::DmaChannel::Spu)] = &spu;
    constexpr std::size_t kOpBytes = 8;
    constexpr std::uint64_t kCycleBudget = std::uint64_t{1} << 25; // about a second of machine time
    std::uint64_t budget = kCycleBudget;
    for (std::size_t at = 0; at + kOpBytes <= size && at < 512 * kOpBytes; at += kOpBytes) {
        const std::uint8_t* op = data + at;
        std::uint32_t value = 0;
        std::memcpy(&value, op + 4, 4);
        const std::uint16_t where = static_cast<std::uint16_t>(op[1] | (op[2] << 8));
        namespace io = cx::psx::io_reg;
        std::uint32_t address = 0;
        switch (op[0] >> 6) {
        case 0: // interrupt controller, DMA, root counters
            address = io::kIStat + where % (io::kRootCounterEnd - io::kIStat);
            break;
        case 1:
            address = io::kCdRomBase + where % io::kCdRomPorts;
            break;
        case 2:
            address = io::kSpuBase + where % cx::psx::spu_reg::kWindowEnd;
            break;
        default: // anywhere in the I/O window
            address = cx::psx::R3000Cpu::kIoBase + where % 0x1000;
            break;
        }
        const std::uint8_t width = static_cast<std::uint8_t>(1u << (op[3] % 3));
        const std::uint64_t before = machine.scheduler.now;
        switch (op[0] & 7) {
        case 0:
        case 1:
            machine.writeIo(address, width, value);
            break;
        case 2: {
            std::uint32_t read = 0;
            machine.readIo(address, width, read);
            break;
        }
        case 3: {
            // The machine's work grows with the time it covers (an SPU playing through reverb mixes every
            // frame), so one input may cover at most kCycleBudget cycles and stays far below the timeout.
            const std::uint64_t cycles = std::min<std::uint64_t>(value >> (op[3] % 32), budget);
            budget -= cycles;
            machine.advance(cycles);
            break;
        }
        case 4:
            machine.completePendingDma();
            break;
        case 5:
            core.writeWord(0x80000000u | ((where * 4u) & 0x1FFFFCu), value);
            break;
        case 6: {
            // The drive has a sector in its FIFO, as the controller leaves it.
            auto& cd = machine.cdrom.state;
            const bool whole = (value & 1) != 0;
            cd.dataStart = whole ? 0 : 12;
            cd.dataSize = whole ? 2340 : 2060;
            cd.dataPosition =
                static_cast<std::uint16_t>(cd.dataStart + (value >> 8) % (cd.dataSize - cd.dataStart));
            cd.dataReady = true;
            cd.dataRequested = (value & 2) != 0;
            break;
        }
        default:
            gpu.isReady = (value & 1) != 0;
            gpu.accepts = (value & 2) != 0;
            spu.isReady = (value & 4) != 0;
            spu.accepts = (value & 8) != 0;
            break;
        }
        checkInvariants(machine, core, before);
    }
    std::memset(core.ramBytes().data(), 0, core.ramBytes().size());
    return 0;
}
