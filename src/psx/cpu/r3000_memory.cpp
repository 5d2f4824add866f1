#include "psx/cpu/r3000_cpu.h"

#include <new>

namespace cx::psx {
namespace {

constexpr std::size_t kRamAlignment = 32;

// The segments that map physical memory, by the top three address bits: KUSEG below 0x20000000, KSEG0, KSEG1.
constexpr bool mapsPhysical(std::uint32_t address) noexcept {
    return ((0x31u >> (address >> 29)) & 1u) != 0;
}
constexpr bool isKseg1(std::uint32_t address) noexcept {
    return (address >> 29) == 5;
}
constexpr std::uint32_t physicalOf(std::uint32_t address) noexcept {
    return address & 0x1FFFFFFFu;
}

// The physical address of an I/O window access, or false when the address does not reach the window.
constexpr bool ioWindowPhysical(std::uint32_t address, std::uint32_t& physical) noexcept {
    physical = physicalOf(address);
    return R3000Cpu::reachesIoWindow(address);
}

constexpr std::uint32_t widthMask(std::uint8_t width) noexcept {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8u * width)) - 1u;
}

} // namespace

R3000Cpu::R3000Cpu()
    : ramBegin_(static_cast<std::uint8_t*>(::operator new (kRamSize, std::align_val_t{kRamAlignment})))
    , ramEnd_(ramBegin_ + kRamSize) {
    std::memset(ramBegin_, 0, kRamSize);
}

R3000Cpu::~R3000Cpu() {
    ::operator delete (ramBegin_, std::align_val_t{kRamAlignment});
}

std::span<std::uint8_t> R3000Cpu::hostRegion(std::uint32_t address) noexcept {
    if (!mapsPhysical(address)) {
        return {};
    }
    const std::uint32_t physical = physicalOf(address);
    if (physical < 4 * kRamSize) {
        // The 2 MB are mirrored through the first 8 MB; each mirror is its own region.
        return ramBytes().subspan(physical & kRamMask);
    }
    if (physical - kScratchpadBase < kScratchpadSize) {
        if (isKseg1(address)) {
            return {}; // the scratchpad is not visible through the uncached segment
        }
        return std::span<std::uint8_t>(scratchpad_).subspan(physical - kScratchpadBase);
    }
    if (physical - kIoBase < kIoSize) {
        return std::span<std::uint8_t>(ioBacking_).subspan(physical - kIoBase);
    }
    return {};
}

std::uint8_t* R3000Cpu::hostPointer(std::uint32_t address) noexcept {
    const std::span<std::uint8_t> region = hostRegion(address);
    return region.empty() ? nullptr : region.data();
}

const std::uint8_t* R3000Cpu::hostPointer(std::uint32_t address) const noexcept {
    return const_cast<R3000Cpu*>(this)->hostPointer(address);
}

std::span<std::uint8_t> R3000Cpu::hostSpan(std::uint32_t address, std::uint32_t length) noexcept {
    const std::span<std::uint8_t> region = hostRegion(address);
    if (length == 0 || region.size() < length) {
        return {};
    }
    return region.first(length);
}

std::span<const std::uint8_t> R3000Cpu::hostSpan(std::uint32_t address, std::uint32_t length) const noexcept {
    return const_cast<R3000Cpu*>(this)->hostSpan(address, length);
}

// Aligned accesses that miss RAM: the bus for the I/O window, then the host bytes of the memory map. An
// aligned access never straddles two regions, so the whole access is mapped exactly when its first byte is.
bool R3000Cpu::readSlow(std::uint32_t address, std::uint8_t width, std::uint32_t& value) {
    std::uint32_t physical = 0;
    if (bus_ != nullptr && ioWindowPhysical(address, physical)) {
        std::uint32_t busValue = 0;
        if (bus_->readIo(physical, width, busValue)) {
            value = busValue & widthMask(width);
            return true;
        }
    }
    const std::span<const std::uint8_t> bytes = hostSpan(address, width);
    if (bytes.empty()) {
        return false;
    }
    std::uint32_t assembled = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        assembled |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    value = assembled;
    return true;
}

bool R3000Cpu::writeSlow(std::uint32_t address, std::uint8_t width, std::uint32_t value) {
    std::uint32_t physical = 0;
    if (bus_ != nullptr && ioWindowPhysical(address, physical) && bus_->writeIo(physical, width, value)) {
        return true; // a register the bus takes is not also stored in the backing array
    }
    const std::span<std::uint8_t> bytes = hostSpan(address, width);
    if (bytes.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return true;
}

bool R3000Cpu::writeIoDirect(std::uint32_t address, std::uint8_t width, std::uint32_t value) {
    std::uint32_t physical = 0;
    if (bus_ == nullptr || (width != 1 && width != 2 && width != 4) || !ioWindowPhysical(address, physical)) {
        return false;
    }
    return bus_->writeIo(physical, width, value);
}

} // namespace cx::psx
