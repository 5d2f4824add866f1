#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace cx::psx {

// The seven channels, by the device each serves. Only the CD-ROM, SPU and ordering-table channels have a
// device in this machine.
enum class DmaChannel : std::uint8_t {
    MdecIn = 0,
    MdecOut = 1,
    Gpu = 2,
    CdRom = 3,
    Spu = 4,
    Pio = 5,
    OrderingTable = 6, // clears an ordering table in RAM
};
inline constexpr std::size_t kDmaChannelCount = 7;

constexpr std::size_t dmaIndex(DmaChannel channel) noexcept {
    return static_cast<std::size_t>(channel);
}

struct DmaChannelState {
    std::uint32_t madr = 0; // kept to 24 bits
    std::uint32_t bcr = 0;  // bits 0..15 block size, 16..31 block count (0 means 0x10000 for both)
    // 0 direction (1 = from RAM), 1 step (1 = -4), 9..10 sync mode, 24 start/busy, 28 start trigger (sync 0)
    std::uint32_t chcr = 0;
    std::uint64_t pendingCompletion = 0; // sequence of the scheduled completion event, 0 when none

    bool operator==(const DmaChannelState&) const = default;
};

struct DmaControllerState {
    std::array<DmaChannelState, kDmaChannelCount> channels{};
    std::uint32_t dpcr = 0x07654321; // bit 4n + 3: channel n enabled
    // 16..22 per-channel IRQ enable, 23 master enable, 24..30 per-channel flags, 15 force; bit 31 is computed
    std::uint32_t dicr = 0;

    bool operator==(const DmaControllerState&) const = default;
};
static_assert(std::is_trivially_copyable_v<DmaControllerState>);

inline constexpr std::uint32_t kChcrFromRam = 1u << 0;
inline constexpr std::uint32_t kChcrStepBack = 1u << 1;
inline constexpr std::uint32_t kChcrBusy = 1u << 24;
inline constexpr std::uint32_t kChcrTrigger = 1u << 28;
inline constexpr std::uint32_t kDicrMasterEnable = 1u << 23;
inline constexpr std::uint32_t kDmaMaxWords = 0x1000000;   // a longer transfer never runs
inline constexpr std::uint32_t kMadrMask = 0xFFFFFF;       // MADR keeps 24 bits
inline constexpr std::uint32_t kDmaRamWordMask = 0x1FFFFC; // transfers address the words of the 2 MB RAM

constexpr unsigned dmaSyncMode(std::uint32_t chcr) noexcept {
    return (chcr >> 9) & 3u;
}
constexpr bool dmaChannelEnabled(std::uint32_t dpcr, std::size_t channel) noexcept {
    return ((dpcr >> (4 * channel + 3)) & 1u) != 0;
}
// DICR bit 31: forced, or master-enabled with an enabled channel flagged.
constexpr bool dmaMasterFlag(std::uint32_t dicr) noexcept {
    return (dicr & (1u << 15)) != 0 ||
           ((dicr & (1u << 23)) != 0 && ((dicr >> 24) & (dicr >> 16) & 0x7Fu) != 0);
}

void resetDmaState(DmaControllerState& state) noexcept;

// offset: from io_reg::kDmaBase with its low two bits clear. False for the unused fourth word of each
// channel.
bool readDmaRegister(const DmaControllerState& state, std::uint32_t offset, std::uint32_t& value) noexcept;
// value and laneMask are already shifted to the byte lanes the access covers. Forgets the pending completion
// of every channel whose CHCR changes or that is disabled in DPCR; the caller cancels those events.
bool writeDmaRegister(DmaControllerState& state, std::uint32_t offset, std::uint32_t value,
                      std::uint32_t laneMask) noexcept;

// Copies source into destination when it is a consistent DMA record; false leaves destination as it was.
bool validatedDmaCopy(DmaControllerState& destination, const DmaControllerState& source) noexcept;

} // namespace cx::psx
