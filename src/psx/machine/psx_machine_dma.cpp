// The machine's DMA wiring: which channels can start, what their transfers cost, moving the data when a
// completion event fires, and the completion itself with its interrupt flag.

#include "psx/machine/psx_machine.h"

#include <algorithm>

namespace cx::psx {
namespace {

constexpr std::uint32_t kListEnd = 1u << 23; // linked-list header: last node
// A list whose nodes link back on themselves shows no end header, so this count ends the walk.
constexpr std::uint32_t kMaxListNodes = 65536;
// The ordering-table clear writes this into its last (lowest) entry.
constexpr std::uint32_t kOrderingTableEnd = 0x00FFFFFF;
// Per linked-list node, the transfer costs its words plus this many cycles.
constexpr std::uint64_t kListNodeOverhead = 14;
// The SPU channel moves a word every four cycles.
constexpr std::uint64_t kSpuCyclesPerWord = 4;

// Words of a sync mode 0 or 1 transfer.
std::uint64_t blockWords(const DmaChannelState& channel) noexcept {
    // Each half of bcr reads 0 as 0x10000, the one size 16 bits cannot hold. For example, bcr
    // 0x00040010 gives 16 words in sync mode 0, where the upper half is ignored, and 16 * 4 = 64
    // in mode 1. Two zero halves give 2^32 words, hence the 64-bit result.
    const std::uint64_t size = (channel.bcr & 0xFFFFu) == 0 ? 0x10000u : channel.bcr & 0xFFFFu;
    if (dmaSyncMode(channel.chcr) == 0) {
        return size;
    }
    const std::uint64_t blocks = (channel.bcr >> 16) == 0 ? 0x10000u : channel.bcr >> 16;
    return size * blocks;
}

// ok is set only once the end header was reached. After any other exit the totals cover just part
// of the list and endHeader stays 0.
struct ListWalk {
    bool ok = false;
    std::uint64_t words = 0;
    std::uint64_t cost = 0;
    std::uint32_t endHeader = 0;
};

// Walks a linked list in RAM from madr, bounded in nodes and words; with a port, sends every node's words.
ListWalk walkList(R3000Cpu& core, std::uint32_t madr, DmaPort* port) {
    ListWalk walk;
    std::uint32_t address = madr & kDmaRamWordMask;
    for (std::uint32_t nodes = 0; nodes < kMaxListNodes; ++nodes) {
        std::uint32_t header = 0;
        if (!core.readWord(address, header)) {
            return walk;
        }
        const std::uint32_t count = header >> 24;
        walk.words += count;
        // Tested before the node's words go out, so the node that passes the limit sends nothing.
        // Nodes before it have already been sent if there is a port.
        if (walk.words > kDmaMaxWords) {
            return walk;
        }
        // A node of 3 words costs 3 + 14 = 17 cycles, and an empty node still costs 14.
        walk.cost += count + kListNodeOverhead;
        for (std::uint32_t j = 0; port != nullptr && j < count; ++j) {
            std::uint32_t word = 0;
            if (!core.readWord((address + 4 + 4 * j) & kDmaRamWordMask, word) || !port->writeWord(word)) {
                return walk;
            }
        }
        if ((header & kListEnd) != 0) {
            walk.ok = true;
            walk.endHeader = header;
            return walk;
        }
        address = header & kDmaRamWordMask;
    }
    return walk;
}

} // namespace

// Takes the controller state from before a register write. A channel whose completion number has
// since changed gave up that transfer, so its event is cancelled before the start test runs on the
// new register values.
void PsxMachine::afterDmaWrite(const DmaControllerState& before) {
    for (std::size_t n = 0; n < dma.channels.size(); ++n) {
        const std::uint64_t was = before.channels[n].pendingCompletion;
        if (was != 0 && dma.channels[n].pendingCompletion != was) {
            scheduler.cancel(was);
            if (n == dmaIndex(DmaChannel::Spu)) {
                spu.state->dmaBusy = false;
            }
        }
    }
    evaluateDmaLine();
    startReadyDmaTransfers();
}

// Finishes the transfers in flight now instead of at their due cycles. A completion can start
// further transfers through startReadyDmaTransfers, so the scan repeats, at most kDmaChannelCount
// times, and the result tells whether no channel is left pending.
bool PsxMachine::completePendingDma() {
    for (std::size_t pass = 0; pass < kDmaChannelCount; ++pass) {
        bool found = false;
        for (std::size_t n = 0; n < dma.channels.size(); ++n) {
            const std::uint64_t pending = dma.channels[n].pendingCompletion;
            if (pending == 0) {
                continue;
            }
            found = true;
            // The event leaves the scheduler before it is dispatched by hand, or it would come due
            // a second time. The hand-made event carries the same sequence, which
            // dispatchDmaComplete compares with the channel's.
            if (!scheduler.cancel(pending)) {
                return false;
            }
            dispatchScheduledEvent(ScheduledEvent{scheduler.now, pending, 0, ScheduledEventKind::DmaComplete,
                                                  static_cast<std::uint8_t>(n)});
            if (dma.channels[n].pendingCompletion == pending) {
                return false; // no progress
            }
        }
        if (!found) {
            return true;
        }
    }
    return std::all_of(dma.channels.begin(), dma.channels.end(),
                       [](const DmaChannelState& channel) { return channel.pendingCompletion == 0; });
}

// Tests the channels in index order and schedules a completion for those able to run. No data
// moves here: the cost is worked out now and performDmaTransfer does the copying when the event
// fires. A skipped channel keeps its busy bit, so a later call can still start it.
void PsxMachine::startReadyDmaTransfers() {
    // Whole words left in the CD-ROM data FIFO's window.
    const std::uint64_t fifoWords = cdrom.dataFifoWords();
    for (std::size_t n = 0; n < dma.channels.size(); ++n) {
        const DmaChannel id = static_cast<DmaChannel>(n);
        DmaChannelState& channel = dma.channels[n];
        const unsigned sync = dmaSyncMode(channel.chcr);
        // A non-zero pendingCompletion means the channel is already running and must not be
        // scheduled twice. Sync mode 0 needs the trigger bit as well as the busy bit; modes 1 and
        // 2 start on the busy bit alone.
        if (channel.pendingCompletion != 0 || !dmaChannelEnabled(dma.dpcr, n) ||
            (channel.chcr & kChcrBusy) == 0 || sync == 3 ||
            (sync == 0 && (channel.chcr & kChcrTrigger) == 0)) {
            continue;
        }
        DmaPort* port = dmaPorts[n];
        const bool cdFifo = id == DmaChannel::CdRom && port == nullptr;
        const auto completeAtOnce = [&] {
            completeDmaChannel(id);
            evaluateDmaLine();
        };
        if (id == DmaChannel::OrderingTable) {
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
            if (!cdrom.dataFifoHasData()) {
                continue;
            }
        } else {
            continue; // MDEC, GPU and PIO have no device here
        }

        std::uint64_t cost = 0;
        if (sync == 2) {
            if (id != DmaChannel::Gpu) {
                if (cdFifo) {
                    completeAtOnce();
                }
                continue;
            }
            // A dry walk without a port, which only prices the list and checks that it ends. The
            // words are sent by a second walk at completion, so they are the ones RAM holds at
            // that time.
            const ListWalk walk = walkList(core, channel.madr, nullptr);
            if (!walk.ok) {
                continue;
            }
            cost = walk.cost;
        } else {
            const std::uint64_t words = blockWords(channel);
            // The FIFO must hold the whole request: with 512 words left, a request for 513 ends
            // here and moves none of them.
            if (cdFifo && (words > kDmaMaxWords || fifoWords < words)) {
                completeAtOnce(); // a read that runs dry ends without data
                continue;
            }
            if (words > kDmaMaxWords) {
                continue;
            }
            cost = id == DmaChannel::Spu ? kSpuCyclesPerWord * words : words;
        }
        const std::uint64_t sequence =
            scheduler.schedule(cpuCyclesFor(std::max<std::uint64_t>(cost, 1)),
                               ScheduledEventKind::DmaComplete, static_cast<std::uint8_t>(n), 0);
        // Sequence 0 means nothing was scheduled, and it is also the value for "no completion
        // pending". The trigger bit has not been cleared yet, so the channel still passes the
        // start test next time.
        if (sequence == 0) {
            if (cdFifo) {
                completeAtOnce();
            }
            continue;
        }
        // The sequence ties the channel to its event. The trigger bit drops at the start, while
        // the busy bit stays set until completeDmaChannel.
        channel.pendingCompletion = sequence;
        channel.chcr &= ~kChcrTrigger;
        if (id == DmaChannel::Spu) {
            spu.state->dmaBusy = true;
        }
    }
}

// Moves the whole transfer in one go and returns false if it cannot be done. It leaves the busy,
// trigger and interrupt bits to the caller. When a port fails midway, the words already moved stay
// moved but madr keeps its start value.
bool PsxMachine::performDmaTransfer(DmaChannel id) {
    DmaChannelState& channel = dma.channels[dmaIndex(id)];
    const unsigned sync = dmaSyncMode(channel.chcr);
    if (id == DmaChannel::OrderingTable) {
        if (sync > 1) {
            return false;
        }
        const std::uint64_t words = blockWords(channel);
        if (words > kDmaMaxWords) {
            return false;
        }
        // Each entry points at the one below it; the last holds the end marker.
        std::uint32_t address = channel.madr & kDmaRamWordMask;
        // With madr 0x100 and 3 words, 0x100 receives 0xFC, 0xFC receives 0xF8, and 0xF8 receives
        // the end marker. madr itself is not advanced.
        for (std::uint64_t i = 0; i < words; ++i) {
            const std::uint32_t below = (address - 4) & kDmaRamWordMask;
            core.writeWord(address, i + 1 == words ? kOrderingTableEnd : below);
            address = below;
        }
        return true;
    }

    DmaPort* port = dmaPorts[dmaIndex(id)];
    const bool fromRam = (channel.chcr & kChcrFromRam) != 0;
    if (sync == 2) {
        if (id != DmaChannel::Gpu || port == nullptr || !fromRam) {
            return false;
        }
        const ListWalk walk = walkList(core, channel.madr, port);
        if (walk.ok) {
            channel.madr = walk.endHeader & kMadrMask;
        }
        return walk.ok;
    }
    if (sync == 3 || (port == nullptr && id != DmaChannel::CdRom)) {
        return false;
    }
    const std::uint64_t words = blockWords(channel);
    if (words > kDmaMaxWords) {
        return false;
    }
    const bool cdFifo = port == nullptr;
    // Checked before the first word is taken, so a read the FIFO cannot fill leaves both RAM and
    // the FIFO as they were.
    if (cdFifo && (fromRam || cdrom.dataFifoWords() < words)) {
        return false;
    }

    // Stepping back adds 0xFFFFFFFC, which is -4 in 32-bit arithmetic; kMadrMask then trims the
    // sum. The address runs on through the RAM mirrors, and kDmaRamWordMask is applied just for
    // the access itself.
    const std::uint32_t step = (channel.chcr & kChcrStepBack) != 0 ? 0u - 4u : 4u;
    std::uint32_t address = channel.madr & 0xFFFFFCu;
    if (cdFifo && step == 4u) {
        // A sector's data into RAM: the FIFO's bytes in runs that end where the RAM mirror wraps, as the
        // word-by-word loop below would store them.
        const std::span<std::uint8_t> ram = core.ramBytes();
        // A start 8 bytes before the end of RAM with 512 words gives a run of 2 words, then one of
        // 510 from index 0.
        for (std::uint64_t left = words; left != 0;) {
            const std::uint32_t index = address & kDmaRamWordMask;
            const std::uint64_t run = std::min<std::uint64_t>(left, (ram.size() - index) / 4);
            if (!cdrom.readDataWords(ram.subspan(index, run * 4))) {
                return false;
            }
            address = (address + static_cast<std::uint32_t>(run * 4)) & kMadrMask;
            left -= run;
        }
        channel.madr = address;
        return true;
    }
    for (std::uint64_t i = 0; i < words; ++i) {
        std::uint32_t word = 0;
        if (fromRam) {
            core.readWord(address & kDmaRamWordMask, word);
            if (!port->writeWord(word)) {
                return false;
            }
        } else {
            if (cdFifo ? !cdrom.readDataWord(word) : !port->readWord(word)) {
                return false;
            }
            core.writeWord(address & kDmaRamWordMask, word);
        }
        address = (address + step) & kMadrMask;
    }
    channel.madr = address;
    return true;
}

// Ends the channel's transfer and returns true only when this made the master flag go from clear
// to set. A channel that is not busy just loses its pending number and raises no flag.
bool PsxMachine::completeDmaChannel(DmaChannel id) {
    const std::size_t n = dmaIndex(id);
    DmaChannelState& channel = dma.channels[n];
    if ((channel.chcr & kChcrBusy) == 0) {
        channel.pendingCompletion = 0;
        return false;
    }
    const bool before = dmaMasterFlag(dma.dicr);
    channel.pendingCompletion = 0;
    channel.chcr &= ~(kChcrBusy | kChcrTrigger);
    // The channel's flag needs both the master enable and its own enable bit: channel 4 tests bit
    // 20 and sets bit 28.
    if ((dma.dicr & kDicrMasterEnable) != 0 && (dma.dicr & (1u << (16 + n))) != 0) {
        dma.dicr |= 1u << (24 + n);
    }
    return !before && dmaMasterFlag(dma.dicr);
}

void PsxMachine::dispatchDmaComplete(const ScheduledEvent& event) {
    const std::size_t n = event.channel;
    // The sequence must match too, because the channel may have been stopped or restarted since
    // this event was scheduled.
    if (n >= dma.channels.size() || dma.channels[n].pendingCompletion != event.sequence) {
        return; // stale
    }
    const DmaChannel id = static_cast<DmaChannel>(n);
    DmaChannelState& channel = dma.channels[n];
    if (!performDmaTransfer(id)) {
        if (channel.pendingCompletion == event.sequence) {
            channel.pendingCompletion = 0;
            if (dmaSyncMode(channel.chcr) == 0) {
                // Starting cleared the trigger, and without it a sync mode 0 channel would fail
                // the start test for good although it is still busy.
                channel.chcr |= kChcrTrigger; // tried again when something makes the channel start
            }
        }
        if (id == DmaChannel::Spu) {
            spu.state->dmaBusy = false;
            evaluateSpuLine();
            return;
        }
        evaluateSpuLine();
        if (!(id == DmaChannel::CdRom && dmaPorts[n] == nullptr)) {
            return;
        }
        // A CD-ROM read that ran dry still ends, with its interrupt flag.
    }
    completeDmaChannel(id);
    if (id == DmaChannel::Spu) {
        spu.state->dmaBusy = false;
    }
    evaluateSpuLine();
    evaluateDmaLine();
    updateInterruptLine();
    // Runs last, when this channel is idle and the lines are up to date, so that channels passed
    // over earlier are tested again.
    startReadyDmaTransfers();
}

} // namespace cx::psx
