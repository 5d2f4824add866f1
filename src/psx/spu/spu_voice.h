#pragma once

#include "psx/spu/spu.h"
#include "psx/spu/spu_envelope.h"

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
// Several frames are mixed in runs: `begin` takes from the state the registers that mixing never writes and
// the set of active voices, and nothing outside the mixer may change the state until the frames are done.
// Each voice runs through all the frames of a run before the next one starts, in ascending order, so that a
// pitch-modulated voice sees its modulator's output of the same frame. The per-voice envelope parameters
// kept between calls are checked in `begin` against the registers and phase they were derived from, so that
// a state written from outside (a restore) never meets stale ones.
//
// A single frame (the machine's batches produce one at a time) is one walk over the voices with no `begin`.
// Between the steps of its envelope and sweeps a voice only counts their counters up; `mixFrame` keeps for
// each voice the frames until the next step can come (its hold) and checks the envelope parameters only
// when the hold runs out. The holds are true only while nothing else changed the voices since the last
// single frame: the SPU drops them after a register write, a run or a state it did not produce itself.
class SpuVoiceMixer {
public:
    static constexpr std::uint32_t kMaxRun = 64;

    void begin(SpuState& state);
    // How many of the next `wanted` frames (1..kMaxRun) can be one run: a block the reverb may write in the
    // run must not be decoded after its first frame, as frame by frame it would be read after the write.
    std::uint32_t runLength(const SpuState& state, std::uint32_t wanted) const;
    // One frame of all active voices, voice after voice; returns the sums.
    SpuVoiceSums mixFrame(SpuState& state);
    // Forgets the holds of `mixFrame`.
    void dropHolds() {
        for (LevelHold& hold : holds_) {
            hold.frames = 0;
        }
    }
    // `frames` frames of all active voices with the noise level of each frame; leaves the mixed sums of each
    // frame in `sums`.
    void mixRun(SpuState& state, std::uint32_t frames, const std::int16_t* noiseLevels, SpuVoiceSums* sums);

private:
    // No voice is ever in this phase, so a cache entry that holds it is derived at its first use.
    static constexpr SpuAdsrPhase kNoPhase = static_cast<SpuAdsrPhase>(0xFF);

    // A voice's envelope parameters with the ADSR registers and phase they were derived from.
    struct EnvelopeCache {
        std::uint32_t registers = 0; // ADSR low | ADSR high << 16
        SpuAdsrPhase adsrPhase = kNoPhase;
        SpuEnvelopePhase phase;
    };

    void deriveEnvelope(const SpuState& state, std::uint32_t voice);
    void crossBlocks(SpuState& state, std::uint32_t voice, std::uint32_t counter, bool noise);
    // One voice through a run; `modulator` is the previous voice's output of each frame, or null without
    // pitch modulation. Writes the voice's output of each frame to `outputs`; returns false when it ended.
    template <bool kLevelsHold>
    bool mixVoice(SpuState& state, std::uint32_t voice, std::uint32_t frames, const std::int16_t* noiseLevels,
                  const std::int32_t* modulator, std::int32_t* outputs, SpuVoiceSums* sums);

    // The frames in which neither a voice's envelope nor its volume sweeps step, and what each adds to its
    // counter in every one of them (0 for an inactive sweep).
    struct LevelHold {
        std::uint32_t frames = 0;
        std::uint32_t envelope = 0;
        std::uint32_t left = 0;
        std::uint32_t right = 0;
    };
    LevelHold nextHold(const SpuState& state, std::uint32_t voice) const;
    // True when neither the envelope nor a volume sweep of the voice steps in the next `frames` frames.
    bool levelsHold(const SpuState& state, std::uint32_t voice, std::uint32_t frames) const;

    std::array<EnvelopeCache, kSpuVoiceCount> envelopes_{};
    // Kept by `mixFrame` from frame to frame: the rest of each voice's current hold.
    std::array<LevelHold, kSpuVoiceCount> holds_{};
    std::uint32_t active_ = 0;   // voices to mix in the next frame
    std::uint32_t silenced_ = 0; // inactive voices whose output the next frame sets to 0
    std::uint32_t noise_ = 0;    // NON
    std::uint32_t echo_ = 0;     // EON
    std::uint32_t pitchMod_ = 0; // PMON without voice 0, which has no modulator
    // The outputs of the voice before the current one and of the current one, per frame of the run.
    std::array<std::array<std::int32_t, kMaxRun>, 2> outputs_{};
};

} // namespace cx::psx
