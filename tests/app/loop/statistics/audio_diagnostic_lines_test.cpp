/*
 * Checks how the loop's audio figures become log text: first the number of slices owed for an
 * accumulated time, then the clock line that includes that number, then the guest line. Both
 * formatters write into a buffer supplied by the caller, and the tests compare whole lines, so
 * field order, number formats and the closing newline are all fixed here.
 */
#include "app/loop/statistics/audio_diagnostic_lines.h"

#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <string>

// The periodic audio lines of the gameplay loop, as a reader of the log sees them.

namespace cx::platform {
namespace {

TEST(AudioDiagnosticLines, PendingSlicesAreTheWholeSlicesOwedUpToOnePump) {
    struct Case {
        double accumulator;
        std::size_t slices;
    };
    // A slice lasts 1/120 s, so 0.1 s owes 12. The count stops at 30, which 0.25 s just reaches
    // and 10 s (1200 slices) far exceeds. An accumulator 1e-10 s short of a slice still counts as
    // one, but 1e-6 s short does not. Negative and NaN times owe nothing.
    const Case cases[] = {
        {0.0, 0},
        {1.0 / 120.0 - 1e-10, 1}, // within the tolerance
        {1.0 / 120.0 - 1e-6, 0},
        {0.1, 12},
        {0.25, 30},
        {10.0, 30},
        {-1.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pendingAudioSlices(c.accumulator), c.slices) << c.accumulator;
    }
}

TEST(AudioDiagnosticLines, TheClockLineShowsTheLoopsAudioClockAndItsPump) {
    std::array<char, kAudioLineCapacity> buffer;
    // Pending is derived from the accumulator: 0.02 s is 20 ms, or 2.4 slices, shown as 2.
    const AudioClockFigures figures{
        .sequence = 3,
        .context = "periodic",
        .guestFrame = 41,
        .accumulator = 0.02,
        .slices = 360,
        .pcmFrames = 13230,
        .pcmBlocks = 360,
        .guestPcmRead = 13230,
        .guestClears = 1,
    };
    EXPECT_EQ(
        formatAudioClockLine(buffer, figures),
        "[AudioDiag][clock] sequence=3 context=periodic guest_frame=41 accumulator_ms=20.000000 pending=2 "
        "slices=360 pcm_frames=13230 pcm_blocks=360 guest_pcm_read=13230 guest_clears=1\n");

    // A buffer too small for the line holds its start.
    std::array<char, 19> small;
    // The prefix has 18 characters, and the nineteenth place is left for the terminator.
    EXPECT_EQ(formatAudioClockLine(small, figures), "[AudioDiag][clock]");
    // An empty span has no room even for a terminator, so the result is empty text.
    EXPECT_EQ(formatAudioClockLine(std::span<char>(), figures), "");
}

TEST(AudioDiagnosticLines, TheGuestLineShowsTheGuestsFiguresOrThatThereAreNone) {
    std::array<char, kAudioLineCapacity> buffer;
    EXPECT_EQ(formatGuestAudioLine(buffer, 7, std::nullopt),
              "[AudioDiag][guest] sequence=7 diagnostics=unavailable\n");

    const game::LegacyGuestAudioDiagnostics guest{
        .machineTick = 33868800,
        .audioTick = 120,
        .spuSample = 44100,
        .mixed = 44000,
        .pcmDropped = 5,
        .cdLba = 1234,
        .pcmQueued = 735,
        .cdQueued = 16,
        .voices = 4,
        .spucnt = 0xC000,
        .spustat = 0x0400,
        .cdMode = 0xC8,
        .cdRead = 1,
        .cdMute = 0,
        .adpcmMute = 1,
        .xaSet = 1,
        .xaFile = 2,
        .xaChannel = 3,
        .audioTickInit = true,
    };
    // Status registers print as four lowercase hex digits, with 0x0400 keeping its leading zero,
    // and the CD mode as two. The boolean prints as 1. Fields follow the line's own order, not the
    // struct's: pcm_queued comes before pcm_dropped.
    EXPECT_EQ(formatGuestAudioLine(buffer, 8, guest),
              "[AudioDiag][guest] sequence=8 machine_tick=33868800 audio_tick=120 audio_tick_init=1 "
              "spu_sample=44100 mixed=44000 pcm_queued=735 pcm_dropped=5 cd_queued=16 voices=4 spucnt=0xc000 "
              "spustat=0x0400 cd_read=1 cd_lba=1234 cd_mode=0xc8 cd_mute=0 adpcm_mute=1 xa_set=1 xa_file=2 "
              "xa_channel=3\n");
}

} // namespace
} // namespace cx::platform
