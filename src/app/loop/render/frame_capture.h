#pragma once

// The scene test's picture of one frame: with CXVHD_SCREENSHOT_FRAME=N the first frame showing guest frame N
// or later is saved as SCREENSHOT.BMP, as F12 saves one, and the log says which frame it was, what the world
// build linked in it and how full its packet buffers were, so that a picture can be read beside its figures.

#include "render/world/submit/world_packet_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cx::platform {

class FrameCapture {
public:
    // Armed from the variable's value: a whole decimal number; anything else (or none) arms nothing.
    static FrameCapture fromValue(std::optional<std::string_view> value);
    static FrameCapture fromEnvironment();

    // Whether the frame about to be drawn, showing `guestFrame`, is the one to take.
    bool due(std::uint64_t guestFrame) const noexcept { return armed_ && guestFrame >= frame_; }
    // Takes the frame now drawn: logs "Frame capture: guest frame N", asks the frame's end for the screenshot
    // and disarms. The caller logs the frame's "Gameplay frame" line and then takeBuffersLine's.
    void take(std::uint64_t guestFrame);

private:
    std::uint64_t frame_ = 0;
    bool armed_ = false;
};

// "Gameplay buffers: " and each non-empty buffer as "name=count, " (names hold spaces, so the comma parts
// them), then "volumes=" the flame volumes and " shards=" the glass shards, with a trailing "\n".
std::string formatGameplayBuffersLine(const WorldPacketStore& store, std::size_t shards);

} // namespace cx::platform
