#pragma once

#include <cstdint>

// The windows of guest RAM that the guest-memory and frame targets fill from their inputs, in this order (the
// item slots only in the frame target's); their seeds are written in the same layout.
namespace cx::fuzz::guest_ram_windows {

inline constexpr std::uint32_t kGlobals =
    0x80115C00; // every profile word the helpers, the frame and drops read
inline constexpr std::uint32_t kGlobalsSize = 0x1000;
inline constexpr std::uint32_t kItemSlots = 0x8012B800; // holds the 30 item-slot words
inline constexpr std::uint32_t kItemSlotsSize = 0x100;
inline constexpr std::uint32_t kPool = 0x80180000; // records the input's pointers may reach
inline constexpr std::uint32_t kPoolSize = 0x10000;

} // namespace cx::fuzz::guest_ram_windows
