#pragma once

#include "psx/cpu/r3000_cpu.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

// The input of mission_status_fuzz, shared with its seed maker: a header of call arguments and captured texts,
// then the bytes of the guest RAM regions below, one after the other (missing bytes are zero).
namespace cx::fuzz::mission_status {

struct Region {
    std::uint32_t address;
    std::uint32_t size;
};

// Every address the status reader reads through the default profile, and a pool of records that the guest's
// pointers may reach.
inline constexpr std::array<Region, 7> kRegions{{
    {0x80115C00, 0x1000}, // player, object table, mission block pointer, status words, timer
    {0x8011F5F8, 0x1AA0}, // text item pool, text records, text lists, text box
    {0x80180000, 0x4000}, // records the pointers reach
    {0x8011BFD8, 0x160},  // timer caption item pool
    {0x8012F0B0, 0x68},   // weapon slot pairs
    {0x8010C368, 4},      // status word B
    {0x8013D33C, 4},      // the mode-two record's word
}};

// Header: the string-list table and count, the counted-list record, pool and limit for direct calls, then
// kCapturedTexts captured texts of kCapturedTextBytes each (byte 0: bit 0 kind, bits 1-3 length; then the text).
inline constexpr std::size_t kCapturedTexts = 4;
inline constexpr std::size_t kCapturedTextBytes = 8;
inline constexpr std::size_t kArgumentBytes = 20;
inline constexpr std::size_t kHeaderBytes = kArgumentBytes + kCapturedTexts * kCapturedTextBytes;

// Writes the regions' bytes from the input into guest RAM.
inline void fillRegions(psx::R3000Cpu& cpu, std::span<const std::uint8_t> bytes) {
    for (const Region& region : kRegions) {
        const std::span<std::uint8_t> ram = cpu.hostSpan(region.address, region.size);
        const std::size_t taken = std::min<std::size_t>(bytes.size(), region.size);
        std::fill(ram.begin(), ram.end(), std::uint8_t{0});
        std::copy_n(bytes.begin(), taken, ram.begin());
        bytes = bytes.subspan(taken);
    }
}

// The regions of guest RAM as an input's bytes (for the seeds).
inline std::vector<std::uint8_t> readRegions(psx::R3000Cpu& cpu) {
    std::vector<std::uint8_t> bytes;
    for (const Region& region : kRegions) {
        const std::span<const std::uint8_t> ram = std::as_const(cpu).hostSpan(region.address, region.size);
        bytes.insert(bytes.end(), ram.begin(), ram.end());
    }
    return bytes;
}

} // namespace cx::fuzz::mission_status
