#include "game/vm/core/guest_host_bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace cx::game {

namespace {

using psx::R3000Cpu;

// Every host region begins on a multiple of this and is a whole number of them long: each 2 MB RAM mirror,
// the 1 KB scratchpad and the 4 KB I/O window.
constexpr std::uint32_t kRegionBlock = 0x400;

// The contiguous host bytes from address, at most length of them: up to the end of the address's RAM mirror,
// or else within its 1 KB block. Empty when the address has no host byte.
std::span<std::uint8_t> hostPiece(R3000Cpu& cpu, std::uint32_t address, std::uint32_t length) noexcept {
    const std::uint32_t toEnd = R3000Cpu::isRamAddress(address)
                                    ? R3000Cpu::kRamSize - (address & R3000Cpu::kRamMask)
                                    : kRegionBlock - (address & (kRegionBlock - 1));
    return cpu.hostSpan(address, std::min(length, toEnd));
}

// Calls visit with each contiguous host piece of the range in address order. False at the first address
// without a host byte (after the pieces before it) or, before any piece, for a range that wraps past
// 0xFFFFFFFF.
template <typename Visit>
bool forEachHostPiece(R3000Cpu& cpu, std::uint32_t address, std::uint32_t length, Visit&& visit) {
    if (std::uint64_t{address} + length > std::uint64_t{1} << 32) {
        return false;
    }
    while (length != 0) {
        const std::span<std::uint8_t> piece = hostPiece(cpu, address, length);
        if (piece.empty()) {
            return false;
        }
        visit(piece);
        const auto size = static_cast<std::uint32_t>(piece.size());
        address += size; // wraps to 0 only after the piece that ends at 0xFFFFFFFF, the last one
        length -= size;
    }
    return true;
}

} // namespace

bool isHostByteRange(R3000Cpu& cpu, std::uint32_t address, std::uint32_t length) noexcept {
    return forEachHostPiece(cpu, address, length, [](std::span<std::uint8_t>) {});
}

bool readHostBytes(R3000Cpu& cpu, std::uint32_t address, std::span<std::uint8_t> out) noexcept {
    const auto length = static_cast<std::uint32_t>(out.size());
    if (out.size() != length || !isHostByteRange(cpu, address, length)) {
        return false;
    }
    std::uint8_t* to = out.data();
    forEachHostPiece(cpu, address, length, [&to](std::span<std::uint8_t> piece) {
        std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
    });
    return true;
}

bool writeHostBytes(R3000Cpu& cpu, std::uint32_t address, std::span<const std::uint8_t> bytes) noexcept {
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (bytes.size() != length || !isHostByteRange(cpu, address, length)) {
        return false;
    }
    const std::uint8_t* from = bytes.data();
    forEachHostPiece(cpu, address, length, [&from](std::span<std::uint8_t> piece) {
        std::memcpy(piece.data(), from, piece.size());
        from += piece.size();
    });
    return true;
}

bool fillHostBytes(R3000Cpu& cpu, std::uint32_t address, std::uint32_t length, std::uint8_t value) noexcept {
    if (!isHostByteRange(cpu, address, length)) {
        return false;
    }
    forEachHostPiece(cpu, address, length, [value](std::span<std::uint8_t> piece) {
        std::memset(piece.data(), value, piece.size());
    });
    return true;
}

bool moveHostBytes(R3000Cpu& cpu, std::uint32_t destination, std::uint32_t source, std::uint32_t length) {
    if (!isHostByteRange(cpu, source, length) || !isHostByteRange(cpu, destination, length)) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    // Both ranges whole within one region each: every overlap, through any mirror, is an overlap of host
    // bytes, which memmove handles.
    const std::span<std::uint8_t> from = hostPiece(cpu, source, length);
    const std::span<std::uint8_t> to = hostPiece(cpu, destination, length);
    if (from.size() == length && to.size() == length) {
        std::memmove(to.data(), from.data(), length);
        return true;
    }
    std::vector<std::uint8_t> buffer(length);
    return readHostBytes(cpu, source, buffer) && writeHostBytes(cpu, destination, buffer);
}

} // namespace cx::game
