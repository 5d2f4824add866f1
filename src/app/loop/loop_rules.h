#pragma once

#include <cstdint>
#include <optional>

namespace cx::platform {

// How the gameplay loop takes the guest renderer/UI command sequence of a frame.
enum class SequenceVerdict {
    Advanced, // above the last seen: a new guest frame
    Repeated, // equal to the last seen: the same frame, drawn again
    Refused,  // zero or below the last seen: the guest's command stream is missing or went back
};

SequenceVerdict checkGuestSequence(std::uint64_t sequence, std::uint64_t lastSeen) noexcept;

// An options volume (percent, 0..100) as the retail sound driver's 0..127 level, rounded to nearest; nothing
// for a value above 100.
std::optional<std::uint8_t> retailVolumeByte(std::uint32_t percent) noexcept;

} // namespace cx::platform
