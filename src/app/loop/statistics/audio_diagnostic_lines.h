#pragma once

// The gameplay loop's periodic audio lines: the loop's own audio clock ("[AudioDiag][clock]") and the guest's
// ("[AudioDiag][guest]"), formatted into a caller's buffer so that printing them allocates nothing.

#include "game/bridge/legacy_native_mission_bridge.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cx::platform {

// Slices that one audio pump can advance at most, and the length of one.
inline constexpr std::size_t kAudioPumpMostSlices = 30;
inline constexpr double kAudioPumpSlice = 1.0 / 120.0;

// The whole slices the audio accumulator (seconds) owes the guest, at most what one pump advances.
std::size_t pendingAudioSlices(double accumulator) noexcept;

// What the clock line shows: the loop's audio clock and its pump counters.
struct AudioClockFigures {
    std::uint64_t sequence = 0; // +1 per printing
    std::string_view context;   // who prints: "periodic"
    std::uint64_t guestFrame = 0;
    double accumulator = 0.0;       // seconds owed
    std::uint64_t slices = 0;       // slices advanced
    std::uint64_t pcmFrames = 0;    // stereo frames submitted to the output
    std::uint64_t pcmBlocks = 0;    // submissions
    std::uint64_t guestPcmRead = 0; // stereo frames read from the guest
    std::uint64_t guestClears = 0;  // guest audio resets
};

// A buffer that holds either line whole.
inline constexpr std::size_t kAudioLineCapacity = 512;

// "[AudioDiag][clock] sequence=... guest_clears=...\n"; the text written into out, cut to its size.
std::string_view formatAudioClockLine(std::span<char> out, const AudioClockFigures& figures) noexcept;
// "[AudioDiag][guest] sequence=... xa_channel=...\n", or "... diagnostics=unavailable\n" without the guest's
// figures (a warning).
std::string_view formatGuestAudioLine(std::span<char> out, std::uint64_t sequence,
                                      const std::optional<game::LegacyGuestAudioDiagnostics>& guest) noexcept;

} // namespace cx::platform
