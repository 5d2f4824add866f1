#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The input layout of the Agent hook target (agent_hooks_fuzz.cpp), shared with its seed maker: a switch
// word, the hooked routine's registers, the stack offset, the VM's Agent state, then the guest regions below
// in order.
namespace cx::fuzz::agent_hooks {

inline constexpr std::uint32_t kPool = 0x80180000; // records the input's pointers may reach
inline constexpr std::uint32_t kPoolSize = 0x4000;

struct Region {
    std::uint32_t address;
    std::uint32_t size;
};
// The mission number, the weapon table's hit codes, the attacker list, the static light, the handler table,
// the mission's globals (0x80115CCC..0x80116B9C) and the pool.
inline constexpr std::array<Region, 7> kRegions{{
    {0x80130C88, 4},
    {0x8010C380, 32 * 26},
    {0x8011BA00, 12},
    {0x8012F9B8, 4},
    {0x801028A4, 8},
    {0x80115C00, 0x1000},
    {kPool, kPoolSize},
}};

// The registers that the hooked routines hand over, in input order: v0, v1, a0..a3, s0..s7, ra.
inline constexpr std::array<std::size_t, 15> kInputRegisters{2,  3,  4,  5,  6,  7,  16, 17,
                                                             18, 19, 20, 21, 22, 23, 31};

} // namespace cx::fuzz::agent_hooks
