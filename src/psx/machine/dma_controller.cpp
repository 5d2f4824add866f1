#include "psx/machine/dma_controller.h"

#include "psx/machine/psx_machine.h"

#include <algorithm>

namespace cx::psx {
namespace {

constexpr std::uint32_t kDpcrOffset = 0x70;
constexpr std::uint32_t kDicrOffset = 0x74;
constexpr std::uint32_t kDpcrWritable = 0x0FFFFFFF;
constexpr std::uint32_t kDicrWritable = 0x00FF807F; // 0..6, force (15), enables (16..22), master enable (23)
constexpr std::uint32_t kDicrFlags = 0x7F000000;    // per-channel flags, written 1 clears
constexpr std::uint32_t kDicrMasterEnable = 1u << 23;
constexpr std::uint32_t kListEnd = 1u << 23; // linked-list header: last node
constexpr std::uint32_t kMaxListNodes = 65536;
constexpr std::uint32_t kRamWordMask = 0x1FFFFC;
constexpr std::uint32_t kMadrMask = 0xFFFFFF;
// The ordering-table clear writes this into its last (lowest) entry.
constexpr std::uint32_t kOrderingTableEnd = 0x00FFFFFF;
// Per linked-list node, the transfer costs its words plus this many cycles.
constexpr std::uint64_t kListNodeOverhead = 14;
// The SPU channel moves a word every four cycles.
constexpr std::uint64_t kSpuCyclesPerWord = 4;

constexpr std::uint32_t chcrWritable(unsigned channel) noexcept {
    return channel == kDmaOrderingTableChannel ? 0x51000000u : 0x71770703u;
}

// Words of a sync mode 0 or 1 transfer.
std::uint64_t blockWords(const DmaChannelState& channel) noexcept {
    const std::uint64_t size = (channel.bcr & 0xFFFFu) == 0 ? 0x10000u : channel.bcr & 0xFFFFu;
    if (dmaSyncMode(channel.chcr) == 0) {
        return size;
    }
    const std::uint64_t blocks = (channel.bcr >> 16) == 0 ? 0x10000u : channel.bcr >> 16;
    return size * blocks;
}

struct ListWalk {
    bool ok = false;
    std::uint64_t words = 0;
    std::uint64_t cost = 0;
    std::uint32_t endHeader = 0;
};

// Walks a linked list in RAM from madr, bounded in nodes and words; with a port, sends every node's words.
ListWalk walkList(R3000Cpu& core, std::uint32_t madr, DmaPort* port) {
    ListWalk walk;
    std::uint32_t address = madr & kRamWordMask;
    for (std::uint32_t nodes = 0; nodes < kMaxListNodes; ++nodes) {
        std::uint32_t header = 0;
        if (!core.readWord(address, header)) {
            return walk;
        }
        const std::uint32_t count = header >> 24;
        walk.words += count;
        if (walk.words > kDmaMaxWords) {
            return walk;
        }
        walk.cost += count + kListNodeOverhead;
        for (std::uint32_t j = 0; port != nullptr && j < count; ++j) {
            std::uint32_t word = 0;
            if (!core.readWord((address + 4 + 4 * j) & kRamWordMask, word) || !port->writeWord(word)) {
                return walk;
            }
        }
        if ((header & kListEnd) != 0) {
            walk.ok = true;
            walk.endHeader = header;
            return walk;
        }
        address = header & kRamWordMask;
    }
    return walk;
}

} // namespace

void resetDmaState(DmaControllerState& state) noexcept {
    state = DmaControllerState{};
}

bool readDmaRegister(const DmaControllerState& state, std::uint32_t offset, std::uint32_t& value) noexcept {
    if (offset < kDpcrOffset) {
        const DmaChannelState& channel = state.channels[offset >> 4];
        switch (offset & 0xCu) {
        case 0x0:
            value = channel.madr;
            return true;
        case 0x4:
            value = channel.bcr;
            return true;
        case 0x8:
            value = channel.chcr;
            return true;
        default:
            return false;
        }
    }
    if (offset == kDpcrOffset) {
        value = state.dpcr;
        return true;
    }
    if (offset == kDicrOffset) {
        value = state.dicr | (dmaMasterFlag(state.dicr) ? 1u << 31 : 0u);
        return true;
    }
    return false;
}

bool writeDmaRegister(DmaControllerState& state, std::uint32_t offset, std::uint32_t value,
                      std::uint32_t laneMask) noexcept {
    const auto merge = [&](std::uint32_t old) { return (old & ~laneMask) | (value & laneMask); };
    if (offset < kDpcrOffset) {
        const unsigned n = offset >> 4;
        DmaChannelState& channel = state.channels[n];
        switch (offset & 0xCu) {
        case 0x0:
            channel.madr = merge(channel.madr) & kMadrMask;
            return true;
        case 0x4:
            channel.bcr = merge(channel.bcr);
            return true;
        case 0x8: {
            const std::uint32_t chcr = merge(channel.chcr) & chcrWritable(n);
            if (chcr != channel.chcr) {
                channel.pendingCompletion = 0;
            }
            channel.chcr = chcr;
            return true;
        }
        default:
            return false;
        }
    }
    if (offset == kDpcrOffset) {
        const std::uint32_t dpcr = merge(state.dpcr) & kDpcrWritable;
        for (unsigned n = 0; n < state.channels.size(); ++n) {
            DmaChannelState& channel = state.channels[n];
            if (dmaChannelEnabled(state.dpcr, n) && !dmaChannelEnabled(dpcr, n) &&
                channel.pendingCompletion != 0) {
                channel.pendingCompletion = 0;
                if (dmaSyncMode(channel.chcr) == 0) {
                    channel.chcr |= kChcrTrigger; // requested again
                }
            }
        }
        state.dpcr = dpcr;
        return true;
    }
    if (offset == kDicrOffset) {
        const std::uint32_t kept =
            (state.dicr & ~(laneMask & kDicrWritable)) | (value & laneMask & kDicrWritable);
        state.dicr = kept & ~(value & laneMask & kDicrFlags);
        return true;
    }
    return false;
}

bool validatedDmaCopy(DmaControllerState& destination, const DmaControllerState& source) noexcept {
    if (source.dpcr > kDpcrWritable || (source.dicr & 0x80007F80u) != 0) {
        return false;
    }
    for (unsigned n = 0; n < source.channels.size(); ++n) {
        const DmaChannelState& channel = source.channels[n];
        if (channel.madr > kMadrMask || (channel.chcr & ~chcrWritable(n)) != 0) {
            return false;
        }
        if (channel.pendingCompletion != 0 &&
            ((channel.chcr & kChcrBusy) == 0 || (channel.chcr & kChcrTrigger) != 0 ||
             !dmaChannelEnabled(source.dpcr, n) || dmaSyncMode(channel.chcr) == 3)) {
            return false;
        }
    }
    destination = source;
    return true;
}

bool PsxMachine::cdRomFifoHasData() const noexcept {
    const CdRomControllerState& cd = cdrom.state;
    return cd.dataRequested && cd.dataReady && cd.dataPosition < cd.dataSize;
}

void PsxMachine::startReadyDmaTransfers() {
    const CdRomControllerState& cd = cdrom.state;
    // Whole words left in the CD-ROM data FIFO's window.
    const std::uint64_t fifoWords = cd.dataPosition >= cd.dataSize
                                        ? 0
                                        : (std::min<std::size_t>(cd.dataSize, cd.sector.size()) -
                                           std::min<std::size_t>(cd.dataPosition, cd.dataSize)) /
                                              4;
    for (unsigned n = 0; n < dma.channels.size(); ++n) {
        DmaChannelState& channel = dma.channels[n];
        const unsigned sync = dmaSyncMode(channel.chcr);
        if (channel.pendingCompletion != 0 || !dmaChannelEnabled(dma.dpcr, n) ||
            (channel.chcr & kChcrBusy) == 0 || sync == 3 ||
            (sync == 0 && (channel.chcr & kChcrTrigger) == 0)) {
            continue;
        }
        DmaPort* port = dmaPorts[n];
        const bool cdFifo = n == kDmaCdRomChannel && port == nullptr;
        const auto completeAtOnce = [&] {
            completeDmaChannel(n);
            evaluateDmaLine();
        };
        if (n == kDmaOrderingTableChannel) {
            // needs no device
        } else if (port != nullptr) {
            if (!port->ready()) {
                continue;
            }
        } else if (cdFifo) {
            if ((channel.chcr & kChcrFromRam) != 0) {
                completeAtOnce(); // nothing can be written to the drive
                continue;
            }
            if (!cdRomFifoHasData()) {
                continue;
            }
        } else {
            continue; // MDEC, GPU and PIO have no device here
        }

        std::uint64_t cost = 0;
        if (sync == 2) {
            if (n != 2) {
                if (cdFifo) {
                    completeAtOnce();
                }
                continue;
            }
            const ListWalk walk = walkList(core, channel.madr, nullptr);
            if (!walk.ok) {
                continue;
            }
            cost = walk.cost;
        } else {
            const std::uint64_t words = blockWords(channel);
            if (cdFifo && (words > kDmaMaxWords || fifoWords < words)) {
                completeAtOnce(); // a read that runs dry ends without data
                continue;
            }
            if (words > kDmaMaxWords) {
                continue;
            }
            cost = n == kDmaSpuChannel ? kSpuCyclesPerWord * words : words;
        }
        const std::uint64_t sequence =
            scheduler.schedule(cpuCyclesFor(std::max<std::uint64_t>(cost, 1)),
                               ScheduledEventKind::DmaComplete, static_cast<std::uint8_t>(n), 0);
        if (sequence == 0) {
            if (cdFifo) {
                completeAtOnce();
            }
            continue;
        }
        channel.pendingCompletion = sequence;
        channel.chcr &= ~kChcrTrigger;
        if (n == kDmaSpuChannel) {
            spu.state->dmaBusy = true;
        }
    }
}

bool PsxMachine::performDmaTransfer(unsigned n) {
    DmaChannelState& channel = dma.channels[n];
    const unsigned sync = dmaSyncMode(channel.chcr);
    if (n == kDmaOrderingTableChannel) {
        if (sync > 1) {
            return false;
        }
        const std::uint64_t words = blockWords(channel);
        if (words > kDmaMaxWords) {
            return false;
        }
        // Each entry points at the one below it; the last holds the end marker.
        std::uint32_t address = channel.madr & kRamWordMask;
        for (std::uint64_t i = 0; i < words; ++i) {
            const std::uint32_t below = (address - 4) & kRamWordMask;
            core.writeWord(address, i + 1 == words ? kOrderingTableEnd : below);
            address = below;
        }
        return true;
    }

    DmaPort* port = dmaPorts[n];
    const bool fromRam = (channel.chcr & kChcrFromRam) != 0;
    if (sync == 2) {
        if (n != 2 || port == nullptr || !fromRam) {
            return false;
        }
        const ListWalk walk = walkList(core, channel.madr, port);
        if (walk.ok) {
            channel.madr = walk.endHeader & kMadrMask;
        }
        return walk.ok;
    }
    if (sync == 3 || (port == nullptr && n != kDmaCdRomChannel)) {
        return false;
    }
    const std::uint64_t words = blockWords(channel);
    if (words > kDmaMaxWords) {
        return false;
    }
    CdRomControllerState& cd = cdrom.state;
    const bool cdFifo = port == nullptr;
    const std::size_t fifoEnd = std::min<std::size_t>(cd.dataSize, cd.sector.size());
    if (cdFifo && (fromRam || !cd.dataRequested || !cd.dataReady || cd.dataPosition >= fifoEnd ||
                   (fifoEnd - cd.dataPosition) / 4 < words)) {
        return false;
    }

    const std::uint32_t step = (channel.chcr & kChcrStepBack) != 0 ? 0u - 4u : 4u;
    std::uint32_t address = channel.madr & 0xFFFFFCu;
    for (std::uint64_t i = 0; i < words; ++i) {
        std::uint32_t word = 0;
        if (fromRam) {
            core.readWord(address & kRamWordMask, word);
            if (!port->writeWord(word)) {
                return false;
            }
        } else {
            if (cdFifo) {
                const std::size_t at = cd.dataPosition;
                if (at + 4 > std::min<std::size_t>(cd.dataSize, cd.sector.size())) {
                    return false;
                }
                word = std::uint32_t{cd.sector[at]} | std::uint32_t{cd.sector[at + 1]} << 8 |
                       std::uint32_t{cd.sector[at + 2]} << 16 | std::uint32_t{cd.sector[at + 3]} << 24;
                cd.dataPosition = static_cast<std::uint16_t>(at + 4);
                if (cd.dataPosition >= cd.dataSize) {
                    cdrom.clearDataFifo(); // the window is exhausted
                }
            } else if (!port->readWord(word)) {
                return false;
            }
            core.writeWord(address & kRamWordMask, word);
        }
        address = (address + step) & kMadrMask;
    }
    channel.madr = address;
    return true;
}

bool PsxMachine::completeDmaChannel(unsigned n) {
    DmaChannelState& channel = dma.channels[n];
    if ((channel.chcr & kChcrBusy) == 0) {
        channel.pendingCompletion = 0;
        return false;
    }
    const bool before = dmaMasterFlag(dma.dicr);
    channel.pendingCompletion = 0;
    channel.chcr &= ~(kChcrBusy | kChcrTrigger);
    if ((dma.dicr & kDicrMasterEnable) != 0 && (dma.dicr & (1u << (16 + n))) != 0) {
        dma.dicr |= 1u << (24 + n);
    }
    return !before && dmaMasterFlag(dma.dicr);
}

void PsxMachine::dispatchDmaComplete(const ScheduledEvent& event) {
    const unsigned n = event.channel;
    if (n >= dma.channels.size() || dma.channels[n].pendingCompletion != event.sequence) {
        return; // stale
    }
    DmaChannelState& channel = dma.channels[n];
    if (!performDmaTransfer(n)) {
        if (channel.pendingCompletion == event.sequence) {
            channel.pendingCompletion = 0;
            if (dmaSyncMode(channel.chcr) == 0) {
                channel.chcr |= kChcrTrigger; // tried again when something makes the channel start
            }
        }
        if (n == kDmaSpuChannel) {
            spu.state->dmaBusy = false;
            evaluateSpuLine();
            return;
        }
        evaluateSpuLine();
        if (!(n == kDmaCdRomChannel && dmaPorts[n] == nullptr)) {
            return;
        }
        // A CD-ROM read that ran dry still ends, with its interrupt flag.
    }
    completeDmaChannel(n);
    if (n == kDmaSpuChannel) {
        spu.state->dmaBusy = false;
    }
    evaluateSpuLine();
    evaluateDmaLine();
    updateInterruptLine();
    startReadyDmaTransfers();
}

} // namespace cx::psx
