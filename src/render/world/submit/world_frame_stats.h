#pragma once

// What one world build linked into its ordering tables: every drawing routine reports each packet it links,
// and the gameplay loop prints the result once for the first frame after entering gameplay or a room. Off by
// default, so that a frame that prints nothing pays one test per packet.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cx::platform {

struct WorldFrameStats {
    bool enabled = false;
    std::uint64_t submitted = 0;
    // Primitives a pass dropped: culled, outside the guard band, or refused by an exhausted packet buffer.
    std::uint64_t rejected = 0;
    std::int32_t depthMin = INT_MAX;
    std::int32_t depthMax = 0;
    std::int32_t screenMinX = INT_MAX;
    std::int32_t screenMaxX = INT_MIN;
    std::int32_t screenMinY = INT_MAX;
    std::int32_t screenMaxY = INT_MIN;

    friend bool operator==(const WorldFrameStats&, const WorldFrameStats&) = default;

    // One packet linked at OT depth `depth` with these screen xy words (x the half float of the low 16
    // bits, y of the high 16), each truncated toward zero. A coordinate that is not finite widens nothing.
    void recordPrimitive(std::int32_t depth, std::span<const std::uint32_t> xyWords) noexcept;
};

// The line the gameplay loop logs, with its trailing "\n": "Gameplay frame: room=%u models=%zu objects=%zu
// submitted=%zu rejected=%zu depth=%d..%d screen=(%d..%d,%d..%d)".
std::string formatGameplayFrameLine(const WorldFrameStats& stats, std::uint16_t room, std::size_t models,
                                    std::size_t objects);

} // namespace cx::platform
