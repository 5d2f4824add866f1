#include "psx/spu/spu_voice.h"

#include "psx/spu/spu_envelope.h"
#include "psx/spu/spu_registers.h"
#include "psx/spu/spu_reverb.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cx::psx {
namespace {

constexpr std::int32_t voiceClamp16(std::int32_t v) {
    return std::clamp(v, -0x8000, 0x7FFF);
}

// ADPCM prediction filters (f0, f1) in 1/64 units; filter numbers 5..15 act as 0.
constexpr std::int32_t kFilter[16][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

constexpr std::uint32_t kVoiceMask = 0xFFFFFF;

// A voice's ADSR low and high registers, adjacent.
const std::uint16_t* adsrRegisters(const SpuState& state, std::uint32_t voice) {
    return &state.registers[spu_reg::index(spu_reg::voiceRegister(voice, spu_reg::kVoiceAdsrLow))];
}

std::uint32_t registerPair(const SpuState& state, std::uint32_t lowOffset) {
    return (state.registers[spu_reg::index(lowOffset)] |
            (static_cast<std::uint32_t>(state.registers[spu_reg::index(lowOffset + 2)]) << 16)) &
           kVoiceMask;
}

} // namespace

namespace {

constexpr std::array<std::int16_t, 512> kGaussValues = {
    -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,
    -1,     -1,     -1,     0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0001, 0x0001, 0x0001,
    0x0001, 0x0002, 0x0002, 0x0002, 0x0003, 0x0003, 0x0003, 0x0004, 0x0004, 0x0005, 0x0005, 0x0006, 0x0007,
    0x0007, 0x0008, 0x0009, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012,
    0x0013, 0x0015, 0x0016, 0x0018, 0x0019, 0x001B, 0x001C, 0x001E, 0x0020, 0x0021, 0x0023, 0x0025, 0x0027,
    0x0029, 0x002C, 0x002E, 0x0030, 0x0033, 0x0035, 0x0038, 0x003A, 0x003D, 0x0040, 0x0043, 0x0046, 0x0049,
    0x004D, 0x0050, 0x0054, 0x0057, 0x005B, 0x005F, 0x0063, 0x0067, 0x006B, 0x006F, 0x0074, 0x0078, 0x007D,
    0x0082, 0x0087, 0x008C, 0x0091, 0x0096, 0x009C, 0x00A1, 0x00A7, 0x00AD, 0x00B3, 0x00BA, 0x00C0, 0x00C7,
    0x00CD, 0x00D4, 0x00DB, 0x00E3, 0x00EA, 0x00F2, 0x00FA, 0x0101, 0x010A, 0x0112, 0x011B, 0x0123, 0x012C,
    0x0135, 0x013F, 0x0148, 0x0152, 0x015C, 0x0166, 0x0171, 0x017B, 0x0186, 0x0191, 0x019C, 0x01A8, 0x01B4,
    0x01C0, 0x01CC, 0x01D9, 0x01E5, 0x01F2, 0x0200, 0x020D, 0x021B, 0x0229, 0x0237, 0x0246, 0x0255, 0x0264,
    0x0273, 0x0283, 0x0293, 0x02A3, 0x02B4, 0x02C4, 0x02D6, 0x02E7, 0x02F9, 0x030B, 0x031D, 0x0330, 0x0343,
    0x0356, 0x036A, 0x037E, 0x0392, 0x03A7, 0x03BC, 0x03D1, 0x03E7, 0x03FC, 0x0413, 0x042A, 0x0441, 0x0458,
    0x0470, 0x0488, 0x04A0, 0x04B9, 0x04D2, 0x04EC, 0x0506, 0x0520, 0x053B, 0x0556, 0x0572, 0x058E, 0x05AA,
    0x05C7, 0x05E4, 0x0601, 0x061F, 0x063E, 0x065C, 0x067C, 0x069B, 0x06BB, 0x06DC, 0x06FD, 0x071E, 0x0740,
    0x0762, 0x0784, 0x07A7, 0x07CB, 0x07EF, 0x0813, 0x0838, 0x085D, 0x0883, 0x08A9, 0x08D0, 0x08F7, 0x091E,
    0x0946, 0x096F, 0x0998, 0x09C1, 0x09EB, 0x0A16, 0x0A40, 0x0A6C, 0x0A98, 0x0AC4, 0x0AF1, 0x0B1E, 0x0B4C,
    0x0B7A, 0x0BA9, 0x0BD8, 0x0C07, 0x0C38, 0x0C68, 0x0C99, 0x0CCB, 0x0CFD, 0x0D30, 0x0D63, 0x0D97, 0x0DCB,
    0x0E00, 0x0E35, 0x0E6B, 0x0EA1, 0x0ED7, 0x0F0F, 0x0F46, 0x0F7F, 0x0FB7, 0x0FF1, 0x102A, 0x1065, 0x109F,
    0x10DB, 0x1116, 0x1153, 0x118F, 0x11CD, 0x120B, 0x1249, 0x1288, 0x12C7, 0x1307, 0x1347, 0x1388, 0x13C9,
    0x140B, 0x144D, 0x1490, 0x14D4, 0x1517, 0x155C, 0x15A0, 0x15E6, 0x162C, 0x1672, 0x16B9, 0x1700, 0x1747,
    0x1790, 0x17D8, 0x1821, 0x186B, 0x18B5, 0x1900, 0x194B, 0x1996, 0x19E2, 0x1A2E, 0x1A7B, 0x1AC8, 0x1B16,
    0x1B64, 0x1BB3, 0x1C02, 0x1C51, 0x1CA1, 0x1CF1, 0x1D42, 0x1D93, 0x1DE5, 0x1E37, 0x1E89, 0x1EDC, 0x1F2F,
    0x1F82, 0x1FD6, 0x202A, 0x207F, 0x20D4, 0x2129, 0x217F, 0x21D5, 0x222C, 0x2282, 0x22DA, 0x2331, 0x2389,
    0x23E1, 0x2439, 0x2492, 0x24EB, 0x2545, 0x259E, 0x25F8, 0x2653, 0x26AD, 0x2708, 0x2763, 0x27BE, 0x281A,
    0x2876, 0x28D2, 0x292E, 0x298B, 0x29E7, 0x2A44, 0x2AA1, 0x2AFF, 0x2B5C, 0x2BBA, 0x2C18, 0x2C76, 0x2CD4,
    0x2D33, 0x2D91, 0x2DF0, 0x2E4F, 0x2EAE, 0x2F0D, 0x2F6C, 0x2FCC, 0x302B, 0x308B, 0x30EA, 0x314A, 0x31AA,
    0x3209, 0x3269, 0x32C9, 0x3329, 0x3389, 0x33E9, 0x3449, 0x34A9, 0x3509, 0x3569, 0x35C9, 0x3629, 0x3689,
    0x36E8, 0x3748, 0x37A8, 0x3807, 0x3867, 0x38C6, 0x3926, 0x3985, 0x39E4, 0x3A43, 0x3AA2, 0x3B00, 0x3B5F,
    0x3BBD, 0x3C1B, 0x3C79, 0x3CD7, 0x3D35, 0x3D92, 0x3DEF, 0x3E4C, 0x3EA9, 0x3F05, 0x3F62, 0x3FBD, 0x4019,
    0x4074, 0x40D0, 0x412A, 0x4185, 0x41DF, 0x4239, 0x4292, 0x42EB, 0x4344, 0x439C, 0x43F4, 0x444C, 0x44A3,
    0x44FA, 0x4550, 0x45A6, 0x45FC, 0x4651, 0x46A6, 0x46FA, 0x474E, 0x47A1, 0x47F4, 0x4846, 0x4898, 0x48E9,
    0x493A, 0x498A, 0x49D9, 0x4A29, 0x4A77, 0x4AC5, 0x4B13, 0x4B5F, 0x4BAC, 0x4BF7, 0x4C42, 0x4C8D, 0x4CD7,
    0x4D20, 0x4D68, 0x4DB0, 0x4DF7, 0x4E3E, 0x4E84, 0x4EC9, 0x4F0E, 0x4F52, 0x4F95, 0x4FD7, 0x5019, 0x505A,
    0x509A, 0x50DA, 0x5118, 0x5156, 0x5194, 0x51D0, 0x520C, 0x5247, 0x5281, 0x52BA, 0x52F3, 0x532A, 0x5361,
    0x5397, 0x53CC, 0x5401, 0x5434, 0x5467, 0x5499, 0x54CA, 0x54FA, 0x5529, 0x5558, 0x5585, 0x55B2, 0x55DE,
    0x5609, 0x5632, 0x565B, 0x5684, 0x56AB, 0x56D1, 0x56F6, 0x571B, 0x573E, 0x5761, 0x5782, 0x57A3, 0x57C3,
    0x57E2, 0x57FF, 0x581C, 0x5838, 0x5853, 0x586D, 0x5886, 0x589E, 0x58B5, 0x58CB, 0x58E0, 0x58F4, 0x5907,
    0x5919, 0x592A, 0x593A, 0x5949, 0x5958, 0x5965, 0x5971, 0x597C, 0x5986, 0x598F, 0x5997, 0x599E, 0x59A4,
    0x59A9, 0x59AD, 0x59B0, 0x59B2, 0x59B3,
};

// The four weights of each interpolation phase i in the order of the samples they multiply (oldest first),
// so that a sample is a 4-tap dot product over a contiguous window.
constexpr auto kGaussTaps = [] {
    std::array<std::array<std::int16_t, 4>, 256> taps{};
    for (std::size_t i = 0; i < 256; ++i) {
        taps[i] = {kGaussValues[0xFF - i], kGaussValues[0x1FF - i], kGaussValues[0x100 + i], kGaussValues[i]};
    }
    return taps;
}();

// floor((w0 s0 + w1 s1 + w2 s2 + w3 s3) / 32768) of four weights and four consecutive samples: with SSE2 one
// multiply-add of 16-bit pairs and one add of the two sums (exact, as no product pair leaves 32 bits).
inline std::int32_t interpolate(const std::int16_t* w, const std::int16_t* s) {
#if defined(__SSE2__)
    const __m128i pairs = _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
    return (_mm_cvtsi128_si32(pairs) + _mm_cvtsi128_si32(_mm_srli_si128(pairs, 4))) >> 15;
#else
    return (w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3]) >> 15;
#endif
}

// The counter increment of a sweep's next frame (its rate slows down in the top quarter when it rises
// exponentially).
std::uint32_t sweepIncrement(const SpuSweep& sweep) {
    if (sweep.exponential && !sweep.decrease && sweep.level >= spu_detail::kSlowTop) {
        return spu_detail::slowTopRate({sweep.step, sweep.increment}, sweep.rate).increment;
    }
    return sweep.increment;
}

// The frames through which a counter that grows by `increment` each frame keeps bit 15 clear; it steps in
// the frame after them. Exact for the power-of-two increments that rates give, fewer for any other (a
// restored state's).
constexpr std::uint32_t kNeverSteps = ~0u;
std::uint32_t framesBeforeStep(std::uint32_t counter, std::uint32_t increment) {
    if (counter & 0x8000) {
        return 0;
    }
    if (increment == 0) {
        return kNeverSteps;
    }
    return (0x7FFF - (counter & 0x7FFF)) >> std::bit_width(increment - 1);
}

// A voice's sample at a position and pitch fraction: 4-point interpolation over the block and the previous
// block's tail.
inline std::int32_t voiceSample(const SpuVoice& voice, std::uint32_t position, std::uint32_t pitchCounter) {
    const std::int16_t* g = kGaussTaps[pitchCounter >> 4].data();
    const std::int16_t* s = voice.samples.data();
    if (position >= 3) {
        return interpolate(g, s + position - 3);
    }
    // The window starts in the history slots 28..30.
    std::int16_t window[4] = {s[position + 28], 0, 0, s[position]};
    window[1] = s[position >= 2 ? position - 2 : position + 29];
    window[2] = s[position >= 1 ? position - 1 : 30];
    return interpolate(g, window);
}

} // namespace

const std::array<std::int16_t, 512> kSpuGaussTable = kGaussValues;

void decodeBlock(SpuState& state, std::uint32_t n) {
    SpuVoice& voice = state.voices[n];
    std::int16_t* out = voice.samples.data();
    out[28] = out[25];
    out[29] = out[26];
    out[30] = out[27];

    const std::uint32_t address = voice.address & 0x7FFF0;
    const std::uint8_t* block = &state.soundRam[address];
    const std::uint16_t control = state.registers[spu_reg::index(spu_reg::kControl)];
    if (control & spu_reg::kControlIrqEnable) {
        // The block's header, flags and data cover two 8-byte IRQ blocks.
        const std::uint32_t irqAddress =
            static_cast<std::uint32_t>(state.registers[spu_reg::index(spu_reg::kIrqAddress)]) * 8;
        if ((irqAddress & ~0xFu) == address) {
            state.irqFlag = true;
        }
    }

    std::uint32_t shift = block[0] & 0xF;
    if (shift > 12) {
        shift = 9;
    }
    // Each nibble sign-extended, times 4096, over 2^shift (floor): the nibble at the top of a word, shifted
    // down arithmetically.
    const std::uint32_t down = 16 + shift;
    const std::uint8_t* data = block + 2;
    const std::int32_t* filter = kFilter[block[0] >> 4];
    const std::int32_t f0 = filter[0];
    const std::int32_t f1 = filter[1];
    if (f0 == 0 && f1 == 0) {
        // No prediction: the values already fit in 16 bits.
        for (std::uint32_t i = 0; i < 14; ++i) {
            const std::uint32_t pair = data[i];
            out[2 * i] = static_cast<std::int16_t>(static_cast<std::int32_t>(pair << 28) >> down);
            out[2 * i + 1] =
                static_cast<std::int16_t>(static_cast<std::int32_t>((pair & 0xF0) << 24) >> down);
        }
        voice.adpcmHistory1 = out[27];
        voice.adpcmHistory2 = out[26];
    } else {
        // The prediction is a serial chain; the clamp stays off it but for the rare value that leaves 16
        // bits.
        std::int32_t h1 = voice.adpcmHistory1;
        std::int32_t h2 = voice.adpcmHistory2;
        const auto predict = [&](std::uint32_t top) {
            std::int32_t v = (static_cast<std::int32_t>(top) >> down) + ((h1 * f0) >> 6) + ((h2 * f1) >> 6);
            if (static_cast<std::uint32_t>(v + 0x8000) > 0xFFFF) [[unlikely]] {
                v = voiceClamp16(v);
            }
            h2 = h1;
            h1 = v;
            return static_cast<std::int16_t>(v);
        };
        for (std::uint32_t i = 0; i < 14; ++i) {
            const std::uint32_t pair = data[i];
            out[2 * i] = predict(pair << 28);
            out[2 * i + 1] = predict((pair & 0xF0) << 24);
        }
        voice.adpcmHistory1 = h1;
        voice.adpcmHistory2 = h2;
    }

    const std::uint8_t flags = block[1];
    voice.blockFlags = flags & 7;
    voice.decoded = true;
    if ((flags & 4) && !voice.repeatOverride) {
        voice.repeatAddress = address;
        state.registers[spu_reg::index(spu_reg::voiceRegister(n, spu_reg::kVoiceRepeat))] =
            static_cast<std::uint16_t>(address / 8);
    }
}

void silenceVoice(SpuState& state, std::uint32_t n) {
    SpuVoice& voice = state.voices[n];
    voice.active = false;
    voice.decoded = false;
    voice.firstBlock = false;
    voice.adsrPhase = SpuAdsrPhase::Off;
    voice.adsrLevel = 0;
    voice.adsrCounter = 0;
    state.registers[spu_reg::index(spu_reg::voiceRegister(n, spu_reg::kVoiceAdsrVolume))] = 0;
}

void SpuVoiceMixer::begin(SpuState& state) {
    dropHolds(); // runs move the counters without them
    // One pass over the voices: which are active and whose envelope parameters kept
    // from an earlier run no longer match their phase and ADSR registers.
    std::uint32_t active = 0;
    std::uint32_t stale = 0;
#pragma GCC unroll 24
    for (std::uint32_t n = 0; n < kSpuVoiceCount; ++n) {
        const SpuVoice& voice = state.voices[n];
        const EnvelopeCache& envelope = envelopes_[n];
        std::uint32_t registers = 0;
        std::memcpy(&registers, adsrRegisters(state, n), sizeof registers);
        active |= std::uint32_t{voice.active} << n;
        stale |= std::uint32_t{envelope.registers != registers || envelope.adsrPhase != voice.adsrPhase} << n;
    }
    for (std::uint32_t m = stale & active; m != 0; m &= m - 1) {
        deriveEnvelope(state, static_cast<std::uint32_t>(std::countr_zero(m)));
    }
    active_ = active;
    silenced_ = ~active & kVoiceMask;
    noise_ = registerPair(state, spu_reg::kNoiseLow);
    echo_ = registerPair(state, spu_reg::kEchoLow);
    pitchMod_ = registerPair(state, spu_reg::kPitchModLow) & ~1u;
}

// The envelope parameters of a voice's phase, from its phase and ADSR registers.
void SpuVoiceMixer::deriveEnvelope(const SpuState& state, std::uint32_t n) {
    EnvelopeCache& envelope = envelopes_[n];
    std::memcpy(&envelope.registers, adsrRegisters(state, n), sizeof envelope.registers);
    envelope.adsrPhase = state.voices[n].adsrPhase;
    envelope.phase = envelopePhase(envelope.adsrPhase, static_cast<std::uint16_t>(envelope.registers),
                                   static_cast<std::uint16_t>(envelope.registers >> 16));
}

// The pitch step of a frame that runs past the end of the block: the block's flags decide where the voice
// goes on, or that it ends.
void SpuVoiceMixer::crossBlocks(SpuState& state, std::uint32_t n, std::uint32_t counter, bool noise) {
    SpuVoice& voice = state.voices[n];
    const std::uint32_t bit = 1u << n;
    while (counter >= 0x1000 && voice.active) {
        counter -= 0x1000;
        if (++voice.position < 28) {
            continue;
        }
        voice.position = 0;
        voice.decoded = false;
        voice.firstBlock = false;
        if (voice.blockFlags & 1) { // loop end
            state.endx |= bit;
            voice.address = voice.repeatAddress;
            if (!(voice.blockFlags & 2) && !noise) { // no repeat: the voice ends here
                silenceVoice(state, n);
            }
        } else {
            voice.address = (voice.address + 16) & (kSpuSoundRamBytes - 1);
        }
    }
    voice.pitchCounter = static_cast<std::uint16_t>(counter & 0xFFF);
}

SpuVoiceSums SpuVoiceMixer::mixFrame(SpuState& state) {
    // No `begin`: this pass over the voices also finds the active ones.
    const std::uint32_t noise = registerPair(state, spu_reg::kNoiseLow);
    const std::uint32_t echo = registerPair(state, spu_reg::kEchoLow);
    const std::uint32_t pitchMod = registerPair(state, spu_reg::kPitchModLow) & ~1u;
    const std::int32_t noiseSample = static_cast<std::int16_t>(state.noiseLevel);
    SpuVoiceSums sums;
    for (std::uint32_t n = 0; n < kSpuVoiceCount; ++n) {
        SpuVoice& voice = state.voices[n];
        if (!voice.active) {
            voice.output = 0; // whether it ended in the previous frame or long ago
            continue;
        }
        const std::uint32_t bit = 1u << n;
        if (!voice.decoded) [[unlikely]] {
            decodeBlock(state, n);
        }
        std::uint16_t* regs = &state.registers[spu_reg::index(spu_reg::voiceRegister(n, 0))];
        SpuSweep* volumes = state.voiceVolumes[n].data();
        const std::uint32_t pitchCounter = voice.pitchCounter;
        const std::uint32_t position = voice.position;

        const std::int32_t sample = (noise & bit) ? noiseSample : voiceSample(voice, position, pitchCounter);
        const std::int32_t output = (sample * voice.adsrLevel) >> 15;
        voice.output = output;
        const std::int32_t left = (output * volumes[0].level) >> 15;
        const std::int32_t right = (output * volumes[1].level) >> 15;
        sums.dryLeft += left;
        sums.dryRight += right;
        if (echo & bit) {
            sums.reverbLeft += left;
            sums.reverbRight += right;
        }

        // Pitch, optionally modulated by the previous voice's output of this frame (0 when that voice is
        // off).
        std::uint32_t step = regs[spu_reg::index(spu_reg::kVoicePitch)];
        if (pitchMod & bit) {
            step =
                (step * static_cast<std::uint32_t>(voiceClamp16(state.voices[n - 1].output) + 0x8000)) >> 15;
        }
        const std::uint32_t counter = pitchCounter + std::min<std::uint32_t>(step, 0x3FFF);
        const std::uint32_t next = position + (counter >> 12);
        if (next < 28) {
            voice.position = static_cast<std::uint16_t>(next);
            voice.pitchCounter = static_cast<std::uint16_t>(counter & 0xFFF);
        } else {
            crossBlocks(state, n, counter, (noise & bit) != 0);
        }

        // Envelope and sweeps: while none can step, their counters grow by the increments kept with the
        // hold (a hold also means that nothing but this pass touched the voice since the last frame). A
        // voice that ended in this frame takes the full ticks, which leave its envelope alone.
        LevelHold& hold = holds_[n];
        if (hold.frames != 0 && voice.active) [[likely]] {
            --hold.frames;
            voice.adsrCounter += hold.envelope;
            volumes[0].counter += hold.left;
            volumes[1].counter += hold.right;
            continue;
        }
        EnvelopeCache& envelope = envelopes_[n];
        std::uint32_t adsr = 0;
        std::memcpy(&adsr, adsrRegisters(state, n), sizeof adsr);
        if (adsr != envelope.registers || voice.adsrPhase != envelope.adsrPhase) [[unlikely]] {
            deriveEnvelope(state, n);
        }
        // The register mirrors of the three levels change only with a step (or when the voice ends, which
        // sets its own).
        if (tickEnvelope(voice, envelope.phase)) [[unlikely]] {
            regs[spu_reg::index(spu_reg::kVoiceAdsrVolume)] = static_cast<std::uint16_t>(voice.adsrLevel);
            deriveEnvelope(state, n); // the phase may have changed
        }
        std::uint16_t* current = &state.registers[spu_reg::index(spu_reg::currentVoiceVolume(n, 0))];
        for (std::uint32_t side = 0; side < 2; ++side) {
            if (tickSweep(volumes[side])) [[unlikely]] {
                current[side] = static_cast<std::uint16_t>(volumes[side].level);
            }
        }
        hold = nextHold(state, n);
    }
    return sums;
}

std::uint32_t SpuVoiceMixer::runLength(const SpuState& state, std::uint32_t wanted) const {
    if (wanted <= 1) {
        return wanted;
    }
    const SpuByteRange written = reverbWrites(state, wanted);
    if (written.first > written.last) {
        return wanted;
    }
    const auto mayBeWritten = [&](std::uint32_t address) {
        const std::uint32_t block = address & 0x7FFF0;
        return block <= written.last && block + 15 >= written.first;
    };
    std::uint32_t length = wanted;
    for (std::uint32_t m = active_; m != 0; m &= m - 1) {
        const std::uint32_t n = static_cast<std::uint32_t>(std::countr_zero(m));
        const SpuVoice& voice = state.voices[n];
        // The next block is one of these three (the current one again when it loops on itself); the run
        // must end before the voice can reach the block after that, or, when one of them may be written,
        // before it reaches the next one. A frame moves the voice by at most its largest pitch step.
        const bool hazard = mayBeWritten(voice.address) || mayBeWritten(voice.address + 16) ||
                            mayBeWritten(voice.repeatAddress);
        std::uint32_t step = state.registers[spu_reg::index(spu_reg::voiceRegister(n, spu_reg::kVoicePitch))];
        if (pitchMod_ & (1u << n)) {
            step *= 2;
        }
        step = std::min<std::uint32_t>(step, 0x3FFF);
        if (step == 0) {
            continue;
        }
        const std::uint32_t boundary = (hazard ? 28u : 56u) << 12;
        const std::uint32_t room =
            boundary - (static_cast<std::uint32_t>(voice.position) << 12) - voice.pitchCounter;
        length = std::min(length, 1 + (room - 1) / step);
    }
    return length;
}

void SpuVoiceMixer::mixRun(SpuState& state, std::uint32_t frames, const std::int16_t* noiseLevels,
                           SpuVoiceSums* sums) {
    // A voice that ended in the previous frame (or was off when the call began) outputs 0 from now on.
    for (std::uint32_t m = silenced_; m != 0; m &= m - 1) {
        state.voices[std::countr_zero(m)].output = 0;
    }
    silenced_ = 0;
    std::fill_n(sums, frames, SpuVoiceSums{});
    std::int32_t* previous = outputs_[0].data();
    std::int32_t* current = outputs_[1].data();
    std::uint32_t previousVoice = ~0u; // the voice whose outputs `previous` holds
    for (std::uint32_t m = active_; m != 0; m &= m - 1) {
        const std::uint32_t n = static_cast<std::uint32_t>(std::countr_zero(m));
        const std::int32_t* modulator = nullptr;
        if (pitchMod_ & (1u << n)) {
            if (previousVoice != n - 1) {
                // The modulator did not play in this run: its output is 0.
                std::fill_n(previous, frames, 0);
            }
            modulator = previous;
        }
        // A run in which neither the envelope nor a sweep steps leaves their counters to the end.
        bool playing = false;
        if (levelsHold(state, n, frames)) {
            playing = mixVoice<true>(state, n, frames, noiseLevels, modulator, current, sums);
        } else {
            playing = mixVoice<false>(state, n, frames, noiseLevels, modulator, current, sums);
        }
        if (!playing) {
            active_ &= ~(1u << n);
        }
        std::swap(previous, current);
        previousVoice = n;
    }
}

SpuVoiceMixer::LevelHold SpuVoiceMixer::nextHold(const SpuState& state, std::uint32_t n) const {
    const SpuVoice& voice = state.voices[n];
    const SpuEnvelopePhase& phase = envelopes_[n].phase;
    LevelHold hold;
    hold.envelope = voice.adsrLevel >= spu_detail::kSlowTop ? phase.incrementTop : phase.increment;
    hold.frames = framesBeforeStep(voice.adsrCounter, hold.envelope);
    std::uint32_t* increments[2] = {&hold.left, &hold.right};
    for (std::uint32_t side = 0; side < 2; ++side) {
        const SpuSweep& sweep = state.voiceVolumes[n][side];
        if (sweep.active) {
            *increments[side] = sweepIncrement(sweep);
            hold.frames = std::min(hold.frames, framesBeforeStep(sweep.counter, *increments[side]));
        }
    }
    return hold;
}

bool SpuVoiceMixer::levelsHold(const SpuState& state, std::uint32_t n, std::uint32_t frames) const {
    const SpuVoice& voice = state.voices[n];
    const SpuEnvelopePhase& phase = envelopes_[n].phase;
    const std::uint32_t increment =
        voice.adsrLevel >= spu_detail::kSlowTop ? phase.incrementTop : phase.increment;
    if (framesBeforeStep(voice.adsrCounter, increment) < frames) {
        return false;
    }
    for (const SpuSweep& sweep : state.voiceVolumes[n]) {
        if (sweep.active && framesBeforeStep(sweep.counter, sweepIncrement(sweep)) < frames) {
            return false;
        }
    }
    return true;
}

template <bool kLevelsHold>
[[gnu::always_inline]] inline bool
SpuVoiceMixer::mixVoice(SpuState& state, std::uint32_t n, std::uint32_t frames,
                        const std::int16_t* noiseLevels, const std::int32_t* modulator, std::int32_t* outputs,
                        SpuVoiceSums* sums) {
    const std::uint32_t bit = 1u << n;
    const bool noise = (noise_ & bit) != 0;
    const bool echo = (echo_ & bit) != 0;
    SpuVoice& voice = state.voices[n];
    std::uint16_t* regs = &state.registers[spu_reg::index(spu_reg::voiceRegister(n, 0))];
    const std::uint32_t pitch = regs[spu_reg::index(spu_reg::kVoicePitch)];
    // The fields every frame moves live in locals through the run; the rare paths (block ends, envelope
    // steps, sweep steps) work on the state and the locals are stored before and loaded after them.
    SpuSweep volumeLeft = state.voiceVolumes[n][0];
    SpuSweep volumeRight = state.voiceVolumes[n][1];
    std::uint32_t position = voice.position;
    std::uint32_t pitchCounter = voice.pitchCounter;
    std::uint32_t adsrCounter = voice.adsrCounter;
    std::int32_t adsrLevel = voice.adsrLevel;
    const SpuEnvelopePhase* phase = &envelopes_[n].phase;
    bool active = true;
    std::uint32_t k = 0;
    for (; k < frames; ++k) {
        if (!voice.decoded) [[unlikely]] {
            decodeBlock(state, n);
        }

        // Sample: 4-point interpolation over the block and the previous block's tail, or the noise level.
        const std::int32_t sample = noise ? noiseLevels[k] : voiceSample(voice, position, pitchCounter);
        const std::int32_t output = (sample * adsrLevel) >> 15;
        outputs[k] = output;
        const std::int32_t left = (output * volumeLeft.level) >> 15;
        const std::int32_t right = (output * volumeRight.level) >> 15;
        SpuVoiceSums& sum = sums[k];
        sum.dryLeft += left;
        sum.dryRight += right;
        if (echo) {
            sum.reverbLeft += left;
            sum.reverbRight += right;
        }

        // Pitch, optionally modulated by the previous voice's output.
        std::uint32_t step = pitch;
        if (modulator) {
            step = (step * static_cast<std::uint32_t>(voiceClamp16(modulator[k]) + 0x8000)) >> 15;
        }
        const std::uint32_t counter = pitchCounter + std::min<std::uint32_t>(step, 0x3FFF);
        const std::uint32_t next = position + (counter >> 12);
        if (next < 28) [[likely]] {
            position = next;
            pitchCounter = counter & 0xFFF;
        } else {
            voice.position = static_cast<std::uint16_t>(position);
            crossBlocks(state, n, counter, noise);
            position = voice.position;
            pitchCounter = voice.pitchCounter;
            active = voice.active;
            if (!active) {
                // Silenced: the envelope no longer moves.
                adsrCounter = voice.adsrCounter;
                adsrLevel = voice.adsrLevel;
            }
        }

        // Envelope (its phase parameters derived again only when a step changes the phase) and the volume
        // sweeps.
        if constexpr (kLevelsHold) {
            // Counted at the end of the run.
        } else if (active) {
            adsrCounter += adsrLevel >= spu_detail::kSlowTop ? phase->incrementTop : phase->increment;
            if (adsrCounter & 0x8000) [[unlikely]] {
                voice.adsrCounter = adsrCounter;
                voice.adsrLevel = static_cast<std::int16_t>(adsrLevel);
                stepEnvelope(voice, *phase);
                deriveEnvelope(state, n); // the phase may have changed
                adsrCounter = voice.adsrCounter;
                adsrLevel = voice.adsrLevel;
                active = voice.active;
            }
        }
        if constexpr (!kLevelsHold) {
            tickSweep(volumeLeft);
            tickSweep(volumeRight);
        }
        if (!active) [[unlikely]] {
            break;
        }
    }
    if constexpr (kLevelsHold) {
        // The frames of the run, up to the one in which the voice ended, added to the counters at once; none
        // reaches a step. A voice silenced at a block end keeps its envelope counter at 0.
        const std::uint32_t ticks = k < frames ? k + 1 : frames;
        if (active) {
            adsrCounter +=
                ticks * (adsrLevel >= spu_detail::kSlowTop ? phase->incrementTop : phase->increment);
        }
        for (SpuSweep* sweep : {&volumeLeft, &volumeRight}) {
            if (sweep->active) {
                sweep->counter += ticks * sweepIncrement(*sweep);
            }
        }
    }

    voice.position = static_cast<std::uint16_t>(position);
    voice.pitchCounter = static_cast<std::uint16_t>(pitchCounter);
    voice.adsrCounter = adsrCounter;
    voice.adsrLevel = static_cast<std::int16_t>(adsrLevel);
    state.voiceVolumes[n][0] = volumeLeft;
    state.voiceVolumes[n][1] = volumeRight;
    // The register mirrors of the three levels, as the guest reads them after the run.
    regs[spu_reg::index(spu_reg::kVoiceAdsrVolume)] = static_cast<std::uint16_t>(adsrLevel);
    std::uint16_t* mirror = &state.registers[spu_reg::index(spu_reg::currentVoiceVolume(n, 0))];
    mirror[0] = static_cast<std::uint16_t>(volumeLeft.level);
    mirror[1] = static_cast<std::uint16_t>(volumeRight.level);
    if (k == frames) {
        voice.output = outputs[frames - 1];
        return true;
    }
    // Ended in frame k: it outputs 0 from the next frame, which the next run sets if that is not in this one.
    std::fill(outputs + k + 1, outputs + frames, 0);
    if (k + 1 < frames) {
        voice.output = 0;
    } else {
        voice.output = outputs[k];
        silenced_ |= bit;
    }
    return false;
}

} // namespace cx::psx
