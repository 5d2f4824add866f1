#pragma once

#include "game/vm/core/legacy_host_call.h"

#include <cstdint>

namespace cx::game {

// A replacing host call that only returns value to the guest. Each call of the factory makes a new host call;
// the stub routines of several families are made by it.
LegacyHostCall makeReturnValueHostCall(std::uint32_t value);

// The BIOS's random seed variable, reached through KSEG1.
inline constexpr std::uint32_t kGuestRandomSeed = 0xA0009010;

// The BIOS's random-number step on the guest's seed word: seed = seed x 1103515245 + 12345 (mod 2^32); the
// result is bits 16..30 of the new seed.
std::uint32_t nextGuestRandom(std::uint32_t& seed) noexcept;

} // namespace cx::game
