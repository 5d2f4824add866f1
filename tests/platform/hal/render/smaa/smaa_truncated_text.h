#pragma once

#include "platform/hal/render/smaa/generator/smaa_table_packing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cx::test {

// Run-length packed bytes cut two bytes into their last literal run of more than one byte, so that the input
// ends inside that run. Empty when there is no such run.
inline std::vector<std::uint8_t> cutInsideLastLiteralRun(const std::vector<std::uint8_t>& packed) {
    std::size_t lastLiteral = packed.size();
    for (std::size_t at = 0; at < packed.size();) {
        const bool repeat = (packed[at] & 0x80) != 0;
        const std::size_t count = std::size_t(packed[at] & 0x7F) + 1;
        if (!repeat && count > 1) {
            lastLiteral = at;
        }
        at += repeat ? 2 : count + 1;
    }
    if (lastLiteral == packed.size()) {
        return {};
    }
    return {packed.begin(), packed.begin() + std::ptrdiff_t(lastLiteral + 2)};
}

} // namespace cx::test
