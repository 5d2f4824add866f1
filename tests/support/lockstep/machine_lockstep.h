#pragma once

#include "psx/machine/psx_machine.h"

#include <string>

namespace cx::test::lockstep {

// The first difference between the timed parts of two machines (scheduler, pending cycles, interrupt
// controller, DMA, root counters), as a text naming it; empty when they are the same.
std::string machineDifference(const psx::PsxMachine& reference, const psx::PsxMachine& candidate);

} // namespace cx::test::lockstep
