#pragma once

#include <cstddef>
#include <cstdint>

// The input layout of aim_and_flame_hooks_fuzz, shared with its seeds: a fixed header, then the bytes of the
// retail globals region, then the bytes of a pool of records that the globals' pointers may reach (each zero
// past the input's end).
namespace cx::fuzz::aim_flame {

inline constexpr std::uint32_t kGlobals = 0x80115C00; // holds every bridge-profile word the hooks read
inline constexpr std::uint32_t kGlobalsSize = 0x1000;
inline constexpr std::uint32_t kPool = 0x80180000;
inline constexpr std::uint32_t kPoolSize = 0x10000;

// Header offsets.
inline constexpr std::size_t kOperation = 0; // % 3: aim hook, flame hook, inventory write
inline constexpr std::size_t kReturnPick = 1; // % 6: the three aim callers, the two flame callers, kRawReturn
inline constexpr std::size_t kFlags = 2;
inline constexpr std::size_t kArguments = 4;  // a0..a3, little-endian words; the aim hook's a0 mostly in the pool
inline constexpr std::size_t kRawReturn = 20; // a return address as it is
inline constexpr std::size_t kRay = 24;       // the host aim ray: origin x, y, z, direction x, y, z as doubles
inline constexpr std::size_t kHeaderSize = 72;

enum Flag : std::uint8_t {
    kAimEnabled = 0x01,
    kNativeTest = 0x02,     // a line-of-sight test is installed
    kOverridePresent = 0x04,
    kOverrideValue = 0x08,
    kNativeAnswer = 0x10,   // what the installed test answers
    kPlantCallSite = 0x20,  // the flame call and delay-slot words stand before the flame callers
};

// The aim hook's a0 word: with the top bit clear, an address in the pool; else the word as it is.
inline constexpr std::uint32_t aimRecordAddress(std::uint32_t word) {
    return (word & 0x80000000u) != 0 ? word : kPool + word % kPoolSize;
}

} // namespace cx::fuzz::aim_flame
