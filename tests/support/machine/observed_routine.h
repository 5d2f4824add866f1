#pragma once

#include "support/machine/mips_code.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cx::test {

// What an observed routine returns in v0: a call that answers it ran the routine after its hook.
inline constexpr std::uint32_t kObservedRoutineResult = 0x0B5E;

// A retail routine as an observing hook expects to find it: its first four words (the first sets up its stack
// frame with addiu sp, sp, -size), then it returns kObservedRoutineResult and undoes the frame.
inline std::vector<std::uint32_t> observedRoutine(const std::array<std::uint32_t, 4>& prologue) {
    using namespace mips;
    const auto frame = -static_cast<std::int16_t>(prologue[0] & 0xFFFF);
    return {prologue[0], prologue[1],         prologue[2], prologue[3], ori(v0, zero, kObservedRoutineResult),
            jr(ra),      addiu(sp, sp, frame)};
}

} // namespace cx::test
