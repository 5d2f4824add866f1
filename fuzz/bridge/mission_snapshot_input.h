#pragma once

// The input of mission_snapshot_fuzz: a u32 of switches (bit 0 SCRIM, bit 1 PARK2 flame), the u32 level-load
// marker, then 8-byte patches (u32 guest address, taken into RAM and word-aligned; u32 word) that the target
// writes over the minimal mission of the tests before it reads the snapshot.

#include <cstddef>
#include <cstdint>

namespace cx::fuzz {

inline constexpr std::size_t kSnapshotInputHeader = 8;
inline constexpr std::size_t kSnapshotPatchSize = 8;
inline constexpr std::uint32_t kSnapshotScrimSwitch = 1u << 0;
inline constexpr std::uint32_t kSnapshotPark2FlameSwitch = 1u << 1;

// The RAM word a patch address lands on.
constexpr std::uint32_t snapshotPatchAddress(std::uint32_t raw) {
    return 0x80000000u | (raw & 0x1FFFFCu);
}

} // namespace cx::fuzz
