#pragma once

#include "game/vm/core/legacy_host_call.h"

namespace cx::game {

// The BIOS function vectors at 0xA0 and 0xB0, answered by host code because the machine has no BIOS ROM. The
// function number is in t1. Only the services the retail program uses are answered; any other number clears
// ok, so that a retail path that reaches an unsupported BIOS service stops the run instead of going on with
// a wrong result.
void callBiosA0Function(LegacyHostCallContext& context);
void callBiosB0Function(LegacyHostCallContext& context);

} // namespace cx::game
