#pragma once

// What the host GTE's tests share: moving the process-wide registers to and from the guest GTE's 64-word
// block, a clean start, and random register sets of in-range scenes.

#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "support/machine/gte_hardware_vectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace cx::platform::test {

using cx::math::GteMatrix;
using cx::math::GteShortVector;
using cx::test::GteWords;
using namespace cx::psx::gte;

constexpr std::uint32_t kSf = 1u << 19; // results shifted right by 12
constexpr std::uint32_t kLm = 1u << 10; // IR1..3 saturate at 0

// Control register c of a 64-word block.
constexpr std::uint32_t control(std::uint32_t c) {
    return cx::psx::kGteControlBase + c;
}

constexpr std::uint32_t pair(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16);
}

inline GteWords wordsOf(const Hal_GTERegisters& registers) {
    GteWords words{};
    std::copy(registers.data.begin(), registers.data.end(), words.begin());
    std::copy(registers.control.begin(), registers.control.end(), words.begin() + 32);
    return words;
}

inline void setWords(Hal_GTERegisters& registers, const GteWords& words) {
    std::copy(words.begin(), words.begin() + 32, registers.data.begin());
    std::copy(words.begin() + 32, words.end(), registers.control.begin());
}

// Registers cleared and the precise state of a new frame.
inline void resetHostGte() {
    Hal_GetGTERegisters() = {};
    PGXP_ResetFrame();
}

// Writes a rotation's nine terms into the five words from control register `first`, as a program writes them.
inline void writeMatrix(GteWords& gte, std::uint32_t first, const std::int16_t (&m)[3][3]) {
    cx::psx::writeGteControl(gte, first, pair(m[0][0], m[0][1]));
    cx::psx::writeGteControl(gte, first + 1, pair(m[0][2], m[1][0]));
    cx::psx::writeGteControl(gte, first + 2, pair(m[1][1], m[1][2]));
    cx::psx::writeGteControl(gte, first + 3, pair(m[2][0], m[2][1]));
    cx::psx::writeGteControl(gte, first + 4, static_cast<std::uint32_t>(m[2][2]));
}

// Input vertex `slot` through MTC2.
inline void writeVertex(GteWords& gte, std::uint32_t slot, std::int32_t x, std::int32_t y, std::int32_t z) {
    cx::psx::writeGteData(gte, VXY0 + 2 * slot, pair(x, y));
    cx::psx::writeGteData(gte, VZ0 + 2 * slot, static_cast<std::uint32_t>(z));
}

// A rotation by yaw, pitch and roll at unit scale, row by row.
struct UnitRotation {
    double m[3][3];
};

inline UnitRotation rotation(double yaw, double pitch, double roll) {
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    return {{{cy * cr + sy * sp * sr, -cy * sr + sy * sp * cr, sy * cp},
             {cp * sr, cp * cr, -sp},
             {-sy * cr + cy * sp * sr, sy * sr + cy * sp * cr, cy * cp}}};
}

// The GTE form of a unit rotation: each term x 4096, rounded.
inline GteMatrix fixedPoint(const UnitRotation& r) {
    GteMatrix matrix{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            matrix.m[row][column] = static_cast<std::int16_t>(std::lround(r.m[row][column] * 4096.0));
        }
    }
    return matrix;
}

inline UnitRotation randomRotation(std::mt19937& random) {
    std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi);
    return rotation(angle(random), angle(random) / 2, angle(random));
}

// An in-range scene as native drawing sets one up: a near-unit rotation, a translation within +-2^20,
// vertices within +-2^12, H 100..1000, a screen offset, depth cue and Z scales, and lighting matrices and
// colours of their usual sizes; the FIFOs and accumulators hold what earlier commands could have left. All
// written through the transfer rules, so every word has the form MFC2 and CFC2 read.
inline GteWords randomScene(std::mt19937& random) {
    const auto uniform = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    GteWords gte{};
    GteMatrix rt = fixedPoint(randomRotation(random));
    for (auto& row : rt.m) {
        for (auto& term : row) {
            term = static_cast<std::int16_t>(term + uniform(-2, 2)); // near-unit, not exactly orthonormal
        }
    }
    writeMatrix(gte, RT11RT12, rt.m);
    for (std::uint32_t i = 0; i < 3; ++i) {
        cx::psx::writeGteControl(gte, TRX + i, static_cast<std::uint32_t>(uniform(-(1 << 20), 1 << 20)));
        writeVertex(gte, i, uniform(-4096, 4096), uniform(-4096, 4096), uniform(-4096, 4096));
    }
    std::int16_t light[3][3], colour[3][3];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            light[row][column] = static_cast<std::int16_t>(uniform(-4096, 4096));
            colour[row][column] = static_cast<std::int16_t>(uniform(0, 4096));
        }
    }
    writeMatrix(gte, L11L12, light);
    writeMatrix(gte, LR1LR2, colour);
    for (std::uint32_t i = 0; i < 3; ++i) {
        cx::psx::writeGteControl(gte, RBK + i, static_cast<std::uint32_t>(uniform(0, 0x1000)));
        cx::psx::writeGteControl(gte, RFC + i, static_cast<std::uint32_t>(uniform(0, 0x1000)));
    }
    cx::psx::writeGteControl(gte, OFX, static_cast<std::uint32_t>(uniform(0, 640) << 15));
    cx::psx::writeGteControl(gte, OFY, static_cast<std::uint32_t>(uniform(0, 480) << 15));
    cx::psx::writeGteControl(gte, H, static_cast<std::uint32_t>(uniform(100, 1000)));
    cx::psx::writeGteControl(gte, DQA, static_cast<std::uint32_t>(uniform(-200, 0)));
    cx::psx::writeGteControl(gte, DQB, static_cast<std::uint32_t>(uniform(0, 0x1400000)));
    cx::psx::writeGteControl(gte, ZSF3, static_cast<std::uint32_t>(uniform(0, 0x555)));
    cx::psx::writeGteControl(gte, ZSF4, static_cast<std::uint32_t>(uniform(0, 0x400)));
    cx::psx::writeGteData(gte, RGBC, static_cast<std::uint32_t>(random()));
    cx::psx::writeGteData(gte, IR0, static_cast<std::uint32_t>(uniform(0, 0x1000)));
    for (std::uint32_t i = 0; i < 3; ++i) {
        cx::psx::writeGteData(gte, IR1 + i, static_cast<std::uint32_t>(uniform(-4096, 4096)));
        cx::psx::writeGteData(gte, MAC1 + i, static_cast<std::uint32_t>(uniform(-(1 << 20), 1 << 20)));
        cx::psx::writeGteData(gte, SXY0 + i, pair(uniform(-1024, 1023), uniform(-1024, 1023)));
        cx::psx::writeGteData(gte, RGB0 + i, static_cast<std::uint32_t>(random()));
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        cx::psx::writeGteData(gte, SZ0 + i, static_cast<std::uint32_t>(uniform(0, 0xFFFF)));
    }
    return gte;
}

} // namespace cx::platform::test
