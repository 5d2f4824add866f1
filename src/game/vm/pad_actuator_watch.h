#pragma once

namespace cx::game {

class LegacyGameplayVm;

// Samples the pad actuator (rumble) bytes that the VM watches: when a watch is set (an address other than 0
// and 0xFFFFFFFF, at least two bytes long) and both bytes can be read, a pair that differs from the last one
// seen is stored and counted as a change. Never fails.
void sampleActuatorWatch(LegacyGameplayVm& vm);

} // namespace cx::game
