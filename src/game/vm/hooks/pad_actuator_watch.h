#pragma once

#include <cstdint>

namespace cx::game {

class LegacyGameplayVm;

// The pad actuator bytes of the supported build's pad library, watched until the retail program registers
// another buffer.
inline constexpr std::uint32_t kRetailActuatorBytes = 0x80116888;
inline constexpr std::uint32_t kRetailActuatorByteCount = 2;

// Samples the pad actuator (rumble) bytes that the VM watches: when a watch is set (an address other than 0
// and 0xFFFFFFFF, at least two bytes long) and both bytes can be read, a pair that differs from the last one
// seen is stored and counted as a change. Never fails.
void sampleActuatorWatch(LegacyGameplayVm& vm);

// Points the watch at the retail actuator bytes and samples them once.
void watchRetailActuatorBytes(LegacyGameplayVm& vm);

} // namespace cx::game
