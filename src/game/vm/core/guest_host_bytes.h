#pragma once

#include "psx/cpu/r3000_cpu.h"

#include <cstdint>
#include <span>

// Block accesses to guest memory straight through the host bytes behind it (RAM, the scratchpad and the I/O
// backing array; never a device register), for the host calls that copy or fill whole ranges. A range is
// usable when every address in it has a host byte and it does not run past 0xFFFFFFFF. It may cross from one
// host region into another (the end of one RAM mirror into the start of the next), so it is always walked in
// contiguous pieces, never through one pointer taken past the end of its region.
namespace cx::game {

// The longest string or block that a replaced library or BIOS routine touches: the size of guest RAM.
inline constexpr std::uint32_t kGuestBlockLimit = 0x200000;

// True when each of the length addresses from address has a host byte and the range does not wrap past
// 0xFFFFFFFF. An empty range is usable.
bool isHostByteRange(psx::R3000Cpu& cpu, std::uint32_t address, std::uint32_t length) noexcept;

// Copies the range at address into out. False, with nothing copied, when the range is not usable.
bool readHostBytes(psx::R3000Cpu& cpu, std::uint32_t address, std::span<std::uint8_t> out) noexcept;
// Copies bytes into the range at address. False, with nothing written, when the range is not usable.
bool writeHostBytes(psx::R3000Cpu& cpu, std::uint32_t address, std::span<const std::uint8_t> bytes) noexcept;
// Sets every byte of the range to value. False, with nothing written, when the range is not usable.
bool fillHostBytes(psx::R3000Cpu& cpu, std::uint32_t address, std::uint32_t length,
                   std::uint8_t value) noexcept;
// Copies length bytes from source to destination as if through a separate buffer, so that overlapping ranges
// (in the same or in different mirrors) move correctly. False, with nothing written, when either range is not
// usable. Allocates a buffer only when a range crosses from one host region into another.
bool moveHostBytes(psx::R3000Cpu& cpu, std::uint32_t destination, std::uint32_t source, std::uint32_t length);

} // namespace cx::game
