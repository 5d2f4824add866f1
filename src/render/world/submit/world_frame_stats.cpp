/*
 * Accumulates the packet count, depth range and screen bounds of a world build, and formats them
 * as one log line. Recording widens the ranges in place and formatting only reads them. Nothing
 * here resets them, so a new measurement needs a fresh WorldFrameStats.
 */
#include "render/world/submit/world_frame_stats.h"

#include "platform/hal/gte/hal_half_float.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cx::platform {
namespace {

// A finite half is at most 65504 in magnitude, so its truncation fits; infinity and NaN have no integer.
bool truncatedHalf(std::uint16_t half, std::int32_t& out) noexcept {
    const float value = Hal_HalfToFloat(half);
    // Tested before the cast, which is undefined for such values; out is then left unchanged.
    if (!std::isfinite(value)) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

} // namespace

void WorldFrameStats::recordPrimitive(std::int32_t depth, std::span<const std::uint32_t> xyWords) noexcept {
    if (!enabled) {
        return;
    }
    ++submitted;
    depthMin = std::min(depthMin, depth);
    depthMax = std::max(depthMax, depth);
    for (const std::uint32_t word : xyWords) {
        std::int32_t x = 0;
        // x and y are judged separately, so a word whose x is infinite can still widen the y
        // range. The packet has been counted either way.
        if (truncatedHalf(static_cast<std::uint16_t>(word), x)) {
            screenMinX = std::min(screenMinX, x);
            screenMaxX = std::max(screenMaxX, x);
        }
        std::int32_t y = 0;
        if (truncatedHalf(static_cast<std::uint16_t>(word >> 16), y)) {
            screenMinY = std::min(screenMinY, y);
            screenMaxY = std::max(screenMaxY, y);
        }
    }
}

std::string formatGameplayFrameLine(const WorldFrameStats& stats, std::uint16_t room, std::size_t models,
                                    std::size_t objects) {
    char line[320];
    const int length = std::snprintf(
        line, sizeof line,
        "Gameplay frame: room=%u models=%zu objects=%zu submitted=%zu rejected=%zu depth=%d..%d "
        "screen=(%d..%d,%d..%d)\n",
        static_cast<unsigned>(room), models, objects, static_cast<std::size_t>(stats.submitted),
        static_cast<std::size_t>(stats.rejected), stats.depthMin, stats.depthMax, stats.screenMinX,
        stats.screenMaxX, stats.screenMinY, stats.screenMaxY);
    // snprintf returns the length the full text needs, or a negative value on failure. Clamping
    // turns 400 into 319, the characters that fit before the terminator, and a failure into an
    // empty string.
    return std::string(line, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof line) - 1)));
}

} // namespace cx::platform
