/*
 * Models the DMA controller's register file: it reads and writes the channel and control registers
 * and checks whole records before they are adopted. It moves no data itself. Writes keep the
 * stored state within the writable bits and drop a channel's pending completion once its setup no
 * longer matches, and validatedDmaCopy holds outside records to the same rules.
 */
#include "psx/machine/dma_controller.h"

#include "psx/machine/io_registers.h"

namespace cx::psx {
namespace {

constexpr std::uint32_t kDpcrOffset = io_reg::kDpcr - io_reg::kDmaBase;
constexpr std::uint32_t kDicrOffset = io_reg::kDicr - io_reg::kDmaBase;
constexpr std::uint32_t kDpcrWritable = 0x0FFFFFFF;
constexpr std::uint32_t kDicrWritable = 0x00FF807F; // 0..6, force (15), enables (16..22), master enable (23)
constexpr std::uint32_t kDicrFlags = 0x7F000000;    // per-channel flags, written 1 clears

constexpr std::uint32_t chcrWritable(std::size_t channel) noexcept {
    // The ordering-table channel cannot store direction, step or sync mode, so those stay zero and
    // its sync mode is 0.
    return channel == dmaIndex(DmaChannel::OrderingTable) ? 0x51000000u : 0x71770703u;
}

} // namespace

void resetDmaState(DmaControllerState& state) noexcept {
    state = DmaControllerState{};
}

bool readDmaRegister(const DmaControllerState& state, std::uint32_t offset, std::uint32_t& value) noexcept {
    if (offset < kDpcrOffset) {
        // Each channel takes 16 bytes: offset 0x38 is channel 3, register 0x8. Callers must keep
        // offset within the DMA block.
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
        // Bit 31 is worked out on each read and never stored.
        value = state.dicr | (dmaMasterFlag(state.dicr) ? 1u << 31 : 0u);
        return true;
    }
    return false;
}

bool writeDmaRegister(DmaControllerState& state, std::uint32_t offset, std::uint32_t value,
                      std::uint32_t laneMask) noexcept {
    // Bytes outside the access keep their old value: with laneMask 0xFF00, only bits 8 to 15
    // change.
    const auto merge = [&](std::uint32_t old) { return (old & ~laneMask) | (value & laneMask); };
    if (offset < kDpcrOffset) {
        const std::size_t n = offset >> 4;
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
            // Rewriting the same value leaves a running transfer's completion alone.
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
        for (std::size_t n = 0; n < state.channels.size(); ++n) {
            DmaChannelState& channel = state.channels[n];
            // Only a change from enabled to disabled counts. In sync mode 0 the trigger is set
            // again, so the transfer can start anew after re-enabling.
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
        // Writing 0x08000000 clears channel 3's flag; writing 0 there leaves it set.
        state.dicr = kept & ~(value & laneMask & kDicrFlags);
        return true;
    }
    return false;
}

bool validatedDmaCopy(DmaControllerState& destination, const DmaControllerState& source) noexcept {
    // Refuses bits that writeDmaRegister never stores.
    if (source.dpcr > kDpcrWritable || (source.dicr & 0x80007F80u) != 0) {
        return false;
    }
    for (std::size_t n = 0; n < source.channels.size(); ++n) {
        const DmaChannelState& channel = source.channels[n];
        if (channel.madr > kMadrMask || (channel.chcr & ~chcrWritable(n)) != 0) {
            return false;
        }
        // A scheduled completion needs a busy, enabled channel whose trigger is already cleared
        // and whose sync mode is not 3.
        if (channel.pendingCompletion != 0 &&
            ((channel.chcr & kChcrBusy) == 0 || (channel.chcr & kChcrTrigger) != 0 ||
             !dmaChannelEnabled(source.dpcr, n) || dmaSyncMode(channel.chcr) == 3)) {
            return false;
        }
    }
    destination = source;
    return true;
}

} // namespace cx::psx
