#pragma once

#include "psx/cpu/r3000_cpu.h"

namespace cx::test {

// Through the guest's SPU registers: two looping sine voices at different pitches, full volume, SPUCNT
// enabled and unmuted with DMA write mode and CD audio, keyed on. False when a register write was refused.
bool startLoopingVoices(psx::R3000Cpu& cpu);

} // namespace cx::test
