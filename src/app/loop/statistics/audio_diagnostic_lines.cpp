/*
 * Turns audio counters into log lines written straight into the caller's buffer. Both line
 * formatters go through formatInto, which cuts the text to fit and returns a view into that same
 * buffer, so the view lasts only as long as the buffer's contents. The clock line also derives its
 * pending count from the accumulator through pendingAudioSlices.
 */
#include "app/loop/statistics/audio_diagnostic_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace cx::platform {
namespace {

// In seconds: an accumulator that rounding left a hair under three slices still counts as 3, not
// 2.
constexpr double kSliceTolerance = 1e-9;

using ull = unsigned long long;

__attribute__((format(printf, 2, 3))) std::string_view formatInto(std::span<char> out, const char* format,
                                                                  ...) noexcept {
    // Must come first, since size() - 1 below would wrap for an empty buffer.
    if (out.empty()) {
        return {};
    }
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(out.data(), out.size(), format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text needs, or a negative value on error. A
    // 600-character line in a 512-byte buffer therefore gives a view of 511, without the
    // terminator, and an error gives an empty one.
    return {out.data(), static_cast<std::size_t>(std::clamp<long long>(length, 0, out.size() - 1))};
}

} // namespace

std::size_t pendingAudioSlices(double accumulator) noexcept {
    const double slices = std::floor((accumulator + kSliceTolerance) / kAudioPumpSlice);
    // Written as a negated test so that NaN gives 0 too, along with zero and negative values.
    if (!(slices > 0.0)) {
        return 0;
    }
    // The cap is tested before the cast, because converting a huge or infinite double to an
    // integer is undefined. 0.02 s is 2.4 slices and gives 2; 1 s is 120 and gives 30.
    return slices >= kAudioPumpMostSlices ? kAudioPumpMostSlices : static_cast<std::size_t>(slices);
}

std::string_view formatAudioClockLine(std::span<char> out, const AudioClockFigures& figures) noexcept {
    // The context is printed by length, as a string_view need not end in a null. The pending count
    // stops at the pump's limit while accumulator_ms shows the full debt.
    return formatInto(out,
                      "[AudioDiag][clock] sequence=%llu context=%.*s guest_frame=%llu accumulator_ms=%.6f "
                      "pending=%zu slices=%llu pcm_frames=%llu pcm_blocks=%llu guest_pcm_read=%llu "
                      "guest_clears=%llu\n",
                      static_cast<ull>(figures.sequence), static_cast<int>(figures.context.size()),
                      figures.context.data(), static_cast<ull>(figures.guestFrame),
                      figures.accumulator * 1000.0, pendingAudioSlices(figures.accumulator),
                      static_cast<ull>(figures.slices), static_cast<ull>(figures.pcmFrames),
                      static_cast<ull>(figures.pcmBlocks), static_cast<ull>(figures.guestPcmRead),
                      static_cast<ull>(figures.guestClears));
}

std::string_view
formatGuestAudioLine(std::span<char> out, std::uint64_t sequence,
                     const std::optional<game::LegacyGuestAudioDiagnostics>& guest) noexcept {
    if (!guest) {
        return formatInto(out, "[AudioDiag][guest] sequence=%llu diagnostics=unavailable\n",
                          static_cast<ull>(sequence));
    }
    const game::LegacyGuestAudioDiagnostics& g = *guest;
    // The casts make each argument match its format specifier, which variadic calls do not
    // convert; the braces in unsigned{} also refuse a narrowing conversion at compile time.
    return formatInto(out,
                      "[AudioDiag][guest] sequence=%llu machine_tick=%llu audio_tick=%llu audio_tick_init=%u "
                      "spu_sample=%llu mixed=%llu pcm_queued=%zu pcm_dropped=%llu cd_queued=%zu voices=%zu "
                      "spucnt=0x%04x spustat=0x%04x cd_read=%u cd_lba=%u cd_mode=0x%02x cd_mute=%u "
                      "adpcm_mute=%u xa_set=%u xa_file=%u xa_channel=%u\n",
                      static_cast<ull>(sequence), static_cast<ull>(g.machineTick),
                      static_cast<ull>(g.audioTick), g.audioTickInit ? 1u : 0u, static_cast<ull>(g.spuSample),
                      static_cast<ull>(g.mixed), static_cast<std::size_t>(g.pcmQueued),
                      static_cast<ull>(g.pcmDropped), static_cast<std::size_t>(g.cdQueued),
                      static_cast<std::size_t>(g.voices), unsigned{g.spucnt}, unsigned{g.spustat},
                      unsigned{g.cdRead}, g.cdLba, unsigned{g.cdMode}, unsigned{g.cdMute},
                      unsigned{g.adpcmMute}, unsigned{g.xaSet}, unsigned{g.xaFile}, unsigned{g.xaChannel});
}

} // namespace cx::platform
