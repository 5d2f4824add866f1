#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

namespace cx::psx {

// One volume sweep: a voice's left or right volume, or a main volume. Decoded from its volume register and
// stepped once per output frame.
struct SpuSweep {
    std::uint32_t counter = 0;
    std::uint16_t increment = 0;
    std::int16_t step = 0;
    std::uint8_t rate = 0; // register bits 0..6
    bool decrease = false;
    bool exponential = false;
    bool negativePhase = false;
    std::int16_t level = 0; // the current volume
    bool active = false;

    bool operator==(const SpuSweep&) const = default;
};

// The phase of a voice's ADSR envelope; a voice is active exactly while its phase is not Off.
enum class SpuAdsrPhase : std::uint8_t {
    Off = 0,
    Attack = 1,  // up to 0x7FFF
    Decay = 2,   // down to the sustain level
    Sustain = 3, // until key off
    Release = 4, // down to 0, where the voice ends
};

// One of the 24 ADPCM voices.
struct SpuVoice {
    // 0..27 the decoded block, 28..30 the previous block's last three samples (the interpolation history).
    std::array<std::int16_t, 31> samples{};
    std::int32_t adpcmHistory1 = 0;
    std::int32_t adpcmHistory2 = 0;
    std::int32_t output = 0;   // the last sample after the envelope; the next voice's pitch modulator
    std::uint32_t address = 0; // byte address of the current block
    std::uint32_t repeatAddress = 0;
    std::uint32_t adsrCounter = 0;
    std::uint16_t pitchCounter = 0; // 12-bit fraction of the sample position
    std::uint16_t position = 0;     // 0..27 within the block
    std::int16_t adsrLevel = 0;     // 0..0x7FFF
    SpuAdsrPhase adsrPhase = SpuAdsrPhase::Off;
    std::uint8_t blockFlags = 0; // the current block's flag bits 0..2
    bool active = false;
    bool decoded = false;
    bool firstBlock = false;
    bool repeatOverride = false; // the guest wrote the repeat address; loop-start flags no longer move it

    bool operator==(const SpuVoice&) const = default;
};

inline constexpr std::uint32_t kSpuSoundRamBytes = 0x80000;
inline constexpr std::uint32_t kSpuRegisterCount = 0x130; // 0x1F801C00..0x1F801E5F in halfwords
inline constexpr std::uint32_t kSpuVoiceCount = 24;
inline constexpr std::uint32_t kSpuCdAudioRingFrames = 0x4000;
inline constexpr std::uint32_t kSpuOutputRingFrames = 88200; // two seconds
inline constexpr std::uint64_t kSpuCyclesPerFrame = 768;     // 33,868,800 Hz / 44,100 Hz
// The rate accumulator counts a frame as 33,868,800 units and a hardware cycle as 44,100.
inline constexpr std::uint64_t kSpuFrameUnits = 33868800;
inline constexpr std::uint64_t kSpuCycleUnits = 44100;

// The SPU's complete device state: plain data, copied whole by machine state capture and restore.
struct SpuState {
    std::array<std::uint8_t, kSpuSoundRamBytes> soundRam{};
    std::array<std::uint16_t, kSpuRegisterCount> registers{}; // index = register offset / 2
    std::array<SpuVoice, kSpuVoiceCount> voices{};
    std::array<std::array<SpuSweep, 2>, kSpuVoiceCount> voiceVolumes{}; // [voice][0 left, 1 right]
    std::array<SpuSweep, 2> mainVolume{};                               // left, right
    std::array<std::uint32_t, kSpuCdAudioRingFrames> cdAudioRing{};     // left in the low half
    // Reverb history, each ring stored twice (entry k also at k + size) so filter windows never wrap.
    std::array<std::array<std::int16_t, 128>, 2> reverbInput{};
    std::array<std::array<std::int16_t, 64>, 2> reverbOutput{};
    std::uint32_t cdAudioVolume =
        0; // bytes, low first: left to left, left to right, right to left, right to right
    std::uint64_t sampleCounter = 0;   // frames produced since reset
    std::uint64_t rateAccumulator = 0; // elapsed part of the next frame; a frame is 33,868,800
    std::uint32_t transferAddress = 0; // byte address of register and DMA transfers
    std::uint32_t reverbAddress = 0;   // current reverb position in 16-bit words
    std::uint32_t endx = 0;            // bit n: voice n passed a loop-end block
    std::uint32_t noiseTimer = 0;      // low half fraction, high half ticks
    std::uint16_t noiseLevel = 0;
    std::uint16_t cdRingRead = 0;
    std::uint16_t cdRingWrite = 0;
    std::uint16_t cdRingCount = 0;
    std::uint8_t reverbPhase = 0; // 0..63
    bool irqFlag = false;         // SPUSTAT bit 6
    bool dmaBusy = false;         // a channel 4 transfer is scheduled

    bool operator==(const SpuState&) const = default;
};

static_assert(std::is_trivially_copyable_v<SpuSweep> && std::is_trivially_copyable_v<SpuVoice> &&
              std::is_trivially_copyable_v<SpuState>);

// The check made before a captured state is restored into a machine.
bool isValidSpuState(const SpuState& state);

class SpuVoiceMixer;
struct SpuVoiceSums;

// The sound processing unit: 512 KB sound RAM, 24 voices, noise, CD-audio input and reverb behind the
// register window 0x1F801C00..0x1F801E5F. Produces one stereo frame per 768 hardware cycles into a two-second
// ring.
class Spu {
public:
    Spu();
    ~Spu();
    Spu(const Spu&) = delete;
    Spu& operator=(const Spu&) = delete;

    void reset();

    // Offsets from 0x1F801C00; false for an odd offset or one at or beyond 0x260.
    bool readRegister(std::uint32_t offset, std::uint16_t& value) const;
    bool writeRegister(std::uint32_t offset, std::uint16_t value);

    // The sound RAM data port at the transfer address (register writes and DMA).
    void writeDataPort(std::uint16_t value);
    std::uint16_t readDataPort();

    // Produces the frames that fall due in this many hardware cycles. The machine calls it for every batch of
    // a few hundred cycles, and most batches end inside a frame: that case stays inline.
    void advance(std::uint64_t cycles) {
        if (cycles < kSpuCyclesPerFrame) {
            const std::uint64_t elapsed = state->rateAccumulator + cycles * kSpuCycleUnits;
            if (elapsed < kSpuFrameUnits) {
                state->rateAccumulator = elapsed;
                return;
            }
        }
        advanceCycles(cycles);
    }
    // Produces exactly `count` frames.
    void mixFrames(std::uint64_t count);

    // CD-audio input from the XA decoder: appends frames (left in the low half) until the ring is full and
    // returns how many were taken. `clearCdAudio` empties the ring.
    std::size_t appendCdAudio(std::span<const std::uint32_t> frames);
    void clearCdAudio();

    // Takes the oldest frame of the output ring; false when it is empty.
    bool takeFrame(std::uint32_t& frame);
    // Empties the output ring: every frame 0, the positions and both counts 0.
    void clearOutput() noexcept;

    std::unique_ptr<SpuState> state;
    std::unique_ptr<std::uint32_t[]> outputRing; // kSpuOutputRingFrames frames, left in bits 0..15
    std::uint64_t readIndex = 0;
    std::uint64_t writeIndex = 0;
    std::uint64_t frameCount = 0;
    std::uint64_t droppedFrames = 0;

private:
    void advanceCycles(std::uint64_t cycles);
    void advanceFrames(std::uint64_t frames);
    void mixOutputFrame(const SpuVoiceSums* voiceSums);
    bool silent() const;
    void appendSilence(std::uint64_t frames);
    void pushFrame(std::uint32_t frame);
    void keyOn(std::uint32_t mask);
    void keyOff(std::uint32_t mask);
    void checkIrq(std::uint32_t address);

    // A point in the SPU's own frame production: the state object, its frame count and the ring position
    // after the frames. A state restored since, which brings its own frame count and empties the ring,
    // cannot match it; neither can one that went on through another path.
    struct FrameMark {
        const SpuState* state = nullptr;
        std::uint64_t frames = 0;
        std::uint64_t writeIndex = 0;

        bool matches(const SpuState& s, std::uint64_t ringPosition) const {
            return state == &s && frames == s.sampleCounter && writeIndex == ringPosition &&
                   ringPosition != 0;
        }
        void set(const SpuState& s, std::uint64_t ringPosition) {
            state = &s;
            frames = s.sampleCounter;
            writeIndex = ringPosition;
        }
        void clear() { state = nullptr; }
    };

    std::unique_ptr<SpuVoiceMixer> mixer_;
    // Where the costly half of the silence test (no voice active, reverb history zero) last passed. Only the
    // silent path sets it; any key on, mixing or reset clears it.
    FrameMark quiet_;
    // Where the mixer's single-frame path last left the voices. Its holds (the frames in which no envelope
    // or sweep steps) are trusted only from there; a register write or reset clears it.
    FrameMark held_;
};

} // namespace cx::psx
