#pragma once

#include "psx/spu.h"
#include "psx/spu_envelope.h"

#include <array>
#include <cstdint>

namespace cx::psx {

// The 512-entry interpolation table of the SPU, as published.
extern const std::array<std::int16_t, 512> kSpuGaussTable;

// The mixed voice outputs of one frame.
struct SpuVoiceSums {
    std::int32_t dryLeft = 0;
    std::int32_t dryRight = 0;
    std::int32_t reverbLeft = 0;
    std::int32_t reverbRight = 0;
};

// Decodes the 16-byte ADPCM block at the voice's address into its samples.
void decodeBlock(SpuState& state, std::uint32_t voice);

// Ends a voice at once (key-on state cleared, envelope at 0, current-ADSR-volume register 0).
void silenceVoice(SpuState& state, std::uint32_t voice);

// The voice half of frame production: sample, envelope, volumes, pitch and block stepping of the 24 voices.
// A run of frames starts with `begin`, which takes from the state the registers that mixing never writes
// and the set of active voices; nothing outside the mixer may change the state until the run ends. The
// per-voice envelope parameters kept between runs are checked at the start of each run against the
// registers and phase they were derived from, so that a state written from outside (a restore) never meets
// stale ones.
class SpuVoiceMixer {
public:
    void begin(SpuState& state);
    // One frame of all active voices; returns the mixed sums.
    SpuVoiceSums mixFrame(SpuState& state);

private:
    struct EnvelopeCache {
        std::uint32_t registers = 0; // ADSR low | ADSR high << 16
        std::uint8_t phaseNumber = 0xFF;
        SpuEnvelopePhase phase;
    };

    void deriveEnvelope(const SpuState& state, std::uint32_t voice);
    void crossBlocks(SpuState& state, std::uint32_t voice, std::uint32_t counter);

    std::array<EnvelopeCache, kSpuVoiceCount> envelopes_{};
    std::uint32_t active_ = 0;    // voices to mix in the next frame
    std::uint32_t silenced_ = 0;  // inactive voices whose output the next frame sets to 0
    std::uint32_t undecoded_ = 0; // voices that need their block decoded
    std::uint32_t noise_ = 0;     // NON
    std::uint32_t echo_ = 0;      // EON
    std::uint32_t pitchMod_ = 0;  // PMON without voice 0, which has no modulator
};

} // namespace cx::psx
