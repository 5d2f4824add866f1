#pragma once

#include "math/gte_matrix.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace cx::test {

// Tests of the precise-geometry state start and end on a fresh frame with zeroed host GTE registers.
class PgxpTest : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    static void resetAll() {
        PGXP_ResetFrame();
        PGXP_GetFifo() = {};
        Hal_GetGTERegisters() = {};
    }

    static std::uint32_t pair(std::int16_t low, std::int16_t high) {
        return static_cast<std::uint16_t>(low) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(high))
                                                     << 16;
    }

    // VXYs and VZs; `upper` fills VZs's upper half, which the GTE ignores.
    static void setInput(int slot, std::int16_t x, std::int16_t y, std::int16_t z, std::uint16_t upper = 0) {
        auto& data = Hal_GetGTERegisters().data;
        data[static_cast<std::size_t>(2 * slot)] = pair(x, y);
        data[static_cast<std::size_t>(2 * slot + 1)] = static_cast<std::uint16_t>(z) | std::uint32_t{upper}
                                                                                           << 16;
    }
    static void setInput(int slot, const math::GteShortVector& v) { setInput(slot, v.x, v.y, v.z); }

    // RT and TR as a matrix load leaves them.
    static void setMatrixRegisters(const math::GteMatrix& matrix) {
        using namespace psx::gte;
        auto& control = Hal_GetGTERegisters().control;
        const auto& m = matrix.m;
        control[RT11RT12] = pair(m[0][0], m[0][1]);
        control[RT13RT21] = pair(m[0][2], m[1][0]);
        control[RT22RT23] = pair(m[1][1], m[1][2]);
        control[RT31RT32] = pair(m[2][0], m[2][1]);
        control[RT33] = pair(m[2][2], 0);
        control[TRX] = static_cast<std::uint32_t>(matrix.t[0]);
        control[TRY] = static_cast<std::uint32_t>(matrix.t[1]);
        control[TRZ] = static_cast<std::uint32_t>(matrix.t[2]);
    }
};

} // namespace cx::test
