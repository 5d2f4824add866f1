#pragma once

// The retail program's fixed-point steps that the snapshot reader undoes or repeats on values it copies: the
// GTE matrix product that chains skeleton nodes, and the velocity damping of effect slots.

#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace cx::game::snapshot_reader {

// The GTE's 16-bit saturation of a matrix-product result.
constexpr std::int64_t saturate16(std::int64_t value) noexcept {
    return std::clamp<std::int64_t>(value, -32768, 32767);
}

// Largest integer not above value / divisor, for a positive divisor.
constexpr std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) noexcept {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// The GTE composition of a parent matrix with a child's local matrix, as the retail skeleton code does it:
// rotation entries are the 1/4096 product saturated to 16 bits; each local translation word is split into
// 32768-unit high and low parts that go through the rotation separately (the high part at 1/8 scale, then
// times 8), so that a large translation saturates the way the hardware does (262,144 comes out as 262,136).
constexpr LegacyGteMatrix composeMatrix(const LegacyGteMatrix& parent,
                                        const LegacyGteMatrix& local) noexcept {
    LegacyGteMatrix result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            std::int64_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += std::int64_t{parent.rotation[3 * i + k]} * local.rotation[3 * k + j];
            }
            result.rotation[3 * i + j] = static_cast<std::int16_t>(saturate16(floorDivide(sum, 4096)));
        }
    }
    std::int64_t high[3]{};
    std::int64_t low[3]{};
    for (int k = 0; k < 3; ++k) {
        high[k] = local.translation[k] / 32768; // towards zero
        low[k] = local.translation[k] - 32768 * high[k];
    }
    for (int i = 0; i < 3; ++i) {
        std::int64_t lowSum = 0;
        std::int64_t highSum = 0;
        for (int k = 0; k < 3; ++k) {
            lowSum += std::int64_t{parent.rotation[3 * i + k]} * low[k];
            highSum += std::int64_t{parent.rotation[3 * i + k]} * high[k];
        }
        const std::int64_t t =
            saturate16(floorDivide(lowSum, 4096)) + 8 * saturate16(highSum) + parent.translation[i];
        // A sum past 32 bits keeps its low 32 bits, as the 32-bit add of a translation does.
        result.translation[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(t));
    }
    return result;
}

// The velocity before the retail damping step v -> v - floor((v + 1) / 16): the smallest such value, or
// nothing when no 32-bit value damps to damped.
constexpr std::optional<std::int32_t> undampVelocity(std::int32_t damped) noexcept {
    const std::int64_t estimate = std::int64_t{16} * damped / 15;
    for (std::int64_t v = estimate - 8; v <= estimate + 8; ++v) {
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
            continue;
        }
        if (v - floorDivide(v + 1, 16) == damped) {
            return static_cast<std::int32_t>(v);
        }
    }
    return std::nullopt;
}

} // namespace cx::game::snapshot_reader
