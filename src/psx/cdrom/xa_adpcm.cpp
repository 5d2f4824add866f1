#include "psx/cdrom/xa_adpcm.h"

#include "core/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace cx::psx {
namespace {

using History = std::array<std::array<std::int32_t, 2>, 2>;

constexpr std::size_t kRingSize = 32;
constexpr std::size_t kUnitSamples = 28;

// ADPCM prediction filters (positive, negative coefficient in 1/64); the hardware has four, higher numbers
// predict nothing.
constexpr std::int32_t kFilterK0[4] = {0, 60, 115, 98};
constexpr std::int32_t kFilterK1[4] = {0, 0, -52, -55};

// 37,800 -> 44,100 Hz: seven phases of the 29-tap interpolation of the SPU's XA upsampler. Tap i weighs the
// ring entry i frames before the write position, so tap 0 is the oldest entry.
constexpr std::int16_t kZigZag37800[7][29] = {
    {0,    0,     0,     0,    0,     -2,  10,   -34, 65, -84, 52, 9,  -266, 1024, -2680,
     9036, 26516, -6016, 3021, -1571, 848, -365, 107, 10, -16, 17, -8, 3,    -1},
    {0,     0,     0,    -2,    0,   3,    -19, 60,  -75, 162, -227, 306, -67, -615, 3229,
     29883, -4532, 2488, -1471, 882, -424, 166, -27, 5,   6,   -8,   3,   -1,  0},
    {0,     0,    -1,   3,   -2,   -5,  31,  -74, 179, -402, 689, -926, 1272, -1446, 31033,
     -1446, 1272, -926, 689, -402, 179, -74, 31,  -5,  -2,   3,   -1,   0,    0},
    {0,    -1,  3,   -8,   6,   5,   -27, 166, -424, 882, -1471, 2488, -4532, 29883, 3229,
     -615, -67, 306, -227, 162, -75, 60,  -19, 3,    0,   -2,    0,    0,     0},
    {-1,   3,    -8, 17, -16, 10, 107, -365, 848, -1571, 3021, -6016, 26516, 9036, -2680,
     1024, -266, 9,  52, -84, 65, -34, 10,   -1,  0,     1,    0,     0,     0},
    {2,    -8,  16,  -35, 43, 26,  -235, 635, -1352, 2810, -5882, 21472, 15367, -4681, 2062,
     -839, 347, -68, -23, 70, -35, 17,   -5,  0,     0,    0,     0,     0,     0},
    {-5,  17,   -35, 70, -23, -68, 347, -839, 2062, -4681, 15367, 21472, -5882, 2810, -1352,
     635, -235, 26,  43, -35, 16,  -8,  2,    0,    0,     0,     0,     0,     0},
};

// 18,900 -> 44,100 Hz: one row per phase, tap k weighs the (k + 7)-th ring entry after the newest, so the 25
// taps run from the oldest of the 25 entries before the newest up to the one just before it.
constexpr std::int16_t kZigZag18900[7][25] = {
    {0,     -5,   17,    -35, 70,   -23, -68, 347, -839, 2062, -4681, 15367, 21472,
     -5882, 2810, -1352, 635, -235, 26,  43,  -35, 16,   -8,   2,     0},
    {0,     -2,   10,    -34, 65,   -84, 52, 9,   -266, 1024, -2680, 9036, 26516,
     -6016, 3021, -1571, 848, -365, 107, 10, -16, 17,   -8,   3,     -1},
    {-2,    0,    3,     -19, 60,   -75, 162, -227, 306, -67, -615, 3229, 29883,
     -4532, 2488, -1471, 882, -424, 166, -27, 5,    6,   -8,  3,    -1},
    {-1,    3,    -2,   -5,  31,   -74, 179, -402, 689, -926, 1272, -1446, 31033,
     -1446, 1272, -926, 689, -402, 179, -74, 31,   -5,  -2,   3,    -1},
    {-1,   3,    -8,  6,   5,    -27, 166, -424, 882, -1471, 2488, -4532, 29883,
     3229, -615, -67, 306, -227, 162, -75, 60,   -19, 3,     0,    -2},
    {-1,   3,     -8,   17,   -16, 10, 107, -365, 848, -1571, 3021, -6016, 26516,
     9036, -2680, 1024, -266, 9,   52, -84, 65,   -34, 10,    -2,   0},
    {0,     2,     -8,   16,   -35, 43,  26,  -235, 635, -1352, 2810, -5882, 21472,
     15367, -4681, 2062, -839, 347, -68, -23, 70,   -35, 17,    -5,   0},
};

// Both tables laid over a window of the 32 newest frames of a linear history (oldest first), so that every
// output is one straight dot product: at 37,800 Hz tap 0 weighs the oldest frame of the window and taps 28..1
// the 28 newest; at 18,900 Hz taps 0..24 weigh the 25 frames before the newest. The other lanes weigh
// nothing.
constexpr std::size_t kWindow = 32;
struct WindowTables {
    std::int16_t fast[7][kWindow];
    std::int16_t slow[7][kWindow];
};
constexpr WindowTables makeWindowTables() {
    WindowTables windows{};
    for (std::size_t k = 0; k < 7; ++k) {
        windows.fast[k][0] = kZigZag37800[k][0];
        for (std::size_t i = 1; i <= kUnitSamples; ++i) {
            windows.fast[k][kWindow - i] = kZigZag37800[k][i];
        }
        for (std::size_t i = 0; i < 25; ++i) {
            windows.slow[k][kWindow - 26 + i] = kZigZag18900[k][i];
        }
    }
    return windows;
}
constexpr WindowTables kWindows = makeWindowTables();

std::int16_t clampSample(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, -32768, 32767));
}

// The decoding of one sound unit: its header's shift and filter, where its sample sits in each word, and the
// history (last, second-to-last) of its channel.
class UnitDecoder {
public:
    UnitDecoder(const std::uint8_t* group, unsigned unit, unsigned bits,
                const std::array<std::int32_t, 2>& history)
        // The unit's nibble (or byte) is moved to the top of the word, then sign-extended down.
        : toTop_(32 - bits * (unit + 1))
        , down_(32 - bits)
        , scale_(std::int32_t{1} << (16 - bits))
        // A state that never passed validation may hold anything; keep the products inside 32 bits.
        , s1_(std::clamp<std::int32_t>(history[0], -32768, 32767))
        , s2_(std::clamp<std::int32_t>(history[1], -32768, 32767)) {
        const std::uint8_t header = group[4 + unit];
        shift_ = header & 0x0Fu;
        if (shift_ > 12) {
            shift_ = 9; // the reserved shifts act as 9
        }
        const unsigned filter = header >> 4;
        k0_ = filter < 4 ? kFilterK0[filter] : 0;
        k1_ = filter < 4 ? kFilterK1[filter] : 0;
    }

    // The next sample from its sample word: scaled to 16 bits (x 4096 or x 256), divided by 2^shift, then the
    // prediction added; every division is an arithmetic shift, rounding toward minus infinity.
    std::int16_t next(std::uint32_t word) {
        const std::int32_t raw = static_cast<std::int32_t>(word << toTop_) >> down_;
        const std::int32_t x = (raw * scale_) >> shift_;
        const std::int16_t y = clampSample(x + ((k0_ * s1_) >> 6) + ((k1_ * s2_) >> 6));
        s2_ = s1_;
        s1_ = y;
        return y;
    }

    std::array<std::int32_t, 2> history() const { return {s1_, s2_}; }

private:
    unsigned toTop_;
    unsigned down_;
    std::int32_t scale_;
    std::int32_t s1_;
    std::int32_t s2_;
    unsigned shift_ = 0;
    std::int32_t k0_ = 0;
    std::int32_t k1_ = 0;
};

// One mono unit of 28 samples.
void decodeUnit(const std::uint8_t* group, unsigned unit, unsigned bits, std::array<std::int32_t, 2>& history,
                std::int16_t* out) {
    UnitDecoder decoder(group, unit, bits, history);
    for (std::size_t j = 0; j < kUnitSamples; ++j) {
        out[j] = decoder.next(core::loadLe32(group + 16 + 4 * j));
    }
    history = decoder.history();
}

// A stereo pair of units side by side: the two channels' filters are independent chains that the processor
// can run together.
void decodePair(const std::uint8_t* group, unsigned unit, unsigned bits, History& history, std::int16_t* left,
                std::int16_t* right) {
    UnitDecoder first(group, unit, bits, history[0]);
    UnitDecoder second(group, unit + 1, bits, history[1]);
    for (std::size_t j = 0; j < kUnitSamples; ++j) {
        const std::uint32_t word = core::loadLe32(group + 16 + 4 * j);
        left[j] = first.next(word);
        right[j] = second.next(word);
    }
    history = {first.history(), second.history()};
}

// Linear history of one sector per channel: the 32 ring entries, oldest first, then the decoded frames.
struct LinearFrames {
    std::int16_t samples[2][kRingSize + kXaMaxDecodedFrames];
};

// The ring entry that holds the oldest frame: the write position itself at 37,800 Hz (written, then
// advanced), the one after it at 18,900 Hz (advanced, then written).
unsigned oldestRingOffset(bool halfRate) {
    return halfRate ? 1u : 0u;
}

void loadRings(const XaAdpcmDecoderState& state, unsigned position, unsigned offset, LinearFrames& linear) {
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t j = 0; j < kRingSize; ++j) {
            linear.samples[c][j] = state.rings[c][(position + offset + j) % kRingSize];
        }
    }
}

void storeRings(XaAdpcmDecoderState& state, unsigned position, unsigned offset, const LinearFrames& linear,
                std::size_t frames) {
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t j = 0; j < kRingSize; ++j) {
            state.rings[c][(position + offset + j) % kRingSize] = linear.samples[c][frames + j];
        }
    }
}

// One channel of 37,800 Hz output phase k after `end` frames of the linear history: products divided one by
// one, rounding toward minus infinity.
std::int16_t interpolate37800(const std::int16_t* linear, std::size_t end, std::size_t k) {
    const std::int16_t* window = linear + end - kWindow;
    const std::int16_t* taps = kWindows.fast[k];
    std::int32_t sum = 0;
    for (std::size_t j = 0; j < kWindow; ++j) {
        sum += (window[j] * taps[j]) >> 15;
    }
    return clampSample(sum);
}

// One channel of 18,900 Hz output at `phase` after `end` frames: the whole sum divided once.
std::int16_t interpolate18900(const std::int16_t* linear, std::size_t end, unsigned phase) {
    const std::int16_t* window = linear + end - kWindow;
    const std::int16_t* taps = kWindows.slow[phase];
    std::int32_t sum = 0;
    for (std::size_t j = 0; j < kWindow; ++j) {
        sum += window[j] * taps[j];
    }
    return clampSample(sum >> 15);
}

// Seven frames out for every six in. Returns the frames written.
std::size_t resample37800(const LinearFrames& linear, std::size_t frames, std::uint8_t& phase,
                          XaStereoFrame* output, std::size_t capacity) {
    std::size_t written = 0;
    unsigned step = phase;
    for (std::size_t consumed = 1; consumed <= frames; ++consumed) {
        if (--step != 0) {
            continue;
        }
        step = 6;
        const std::size_t end = kRingSize + consumed;
        for (std::size_t k = 0; k < 7 && written < capacity; ++k) {
            output[written++] = {interpolate37800(linear.samples[0], end, k),
                                 interpolate37800(linear.samples[1], end, k)};
        }
    }
    phase = static_cast<std::uint8_t>(step);
    return written;
}

// Seven frames out for every three in; the phase counts sevenths of an input frame. Returns the frames
// written.
std::size_t resample18900(const LinearFrames& linear, std::size_t frames, std::uint8_t& phase,
                          XaStereoFrame* output, std::size_t capacity) {
    std::size_t written = 0;
    unsigned step = phase;
    std::size_t consumed = 0;
    for (;;) {
        if (step >= 7) {
            step -= 7;
            ++consumed;
        }
        if (written < capacity) {
            const std::size_t end = kRingSize + consumed;
            output[written++] = {interpolate18900(linear.samples[0], end, step),
                                 interpolate18900(linear.samples[1], end, step)};
        }
        step += 3;
        if (consumed >= frames) {
            break;
        }
    }
    phase = static_cast<std::uint8_t>(step);
    return written;
}

bool syncIsValid(const std::uint8_t* sector) {
    if (sector[0] != 0x00 || sector[11] != 0x00) {
        return false;
    }
    return std::all_of(sector + 1, sector + 11, [](std::uint8_t b) { return b == 0xFF; });
}

} // namespace

namespace detail {

std::size_t decodeXaSoundGroups(std::span<const std::uint8_t, kXaSectorBytes> sector, std::uint8_t coding,
                                History& history, std::span<std::int16_t, kXaMaxDecodedFrames> left,
                                std::span<std::int16_t, kXaMaxDecodedFrames> right) {
    const bool stereo = (coding & 0x01) != 0;
    const unsigned bits = (coding & 0x10) != 0 ? 8 : 4;
    const unsigned units = 32 / bits; // per group: 8 nibbles or 4 bytes in each sample word
    std::size_t frames = 0;
    for (std::size_t g = 0; g < kXaSoundGroups; ++g) {
        const std::uint8_t* group = sector.data() + kXaFirstSoundGroup + kXaSoundGroupBytes * g;
        if (stereo) {
            for (unsigned u = 0; u < units; u += 2) {
                decodePair(group, u, bits, history, left.data() + frames, right.data() + frames);
                frames += kUnitSamples;
            }
        } else {
            for (unsigned u = 0; u < units; ++u) {
                decodeUnit(group, u, bits, history[0], left.data() + frames);
                frames += kUnitSamples;
            }
        }
    }
    if (!stereo) {
        std::memcpy(right.data(), left.data(), frames * sizeof(std::int16_t));
    }
    return frames;
}

} // namespace detail

XaDecodeResult decodeXaSector(XaAdpcmDecoderState& state, const std::uint8_t* sector, std::size_t size,
                              XaStereoFrame* output, std::size_t capacity) {
    XaDecodeResult result;
    if (sector == nullptr || size != kXaSectorBytes) {
        return result;
    }
    if (!syncIsValid(sector)) {
        result.status = XaDecodeStatus::BadSync;
        return result;
    }
    if (sector[15] != 2) {
        result.status = XaDecodeStatus::NotMode2;
        return result;
    }
    if (std::memcmp(sector + 16, sector + 20, 4) != 0) {
        result.status = XaDecodeStatus::SubheaderMismatch;
        return result;
    }

    result.file = sector[16];
    result.channel = sector[17];
    result.submode = sector[18];
    result.coding = sector[19];
    const bool halfRate = (result.coding & 0x04) != 0;
    result.sampleRate = halfRate ? 18900 : 37800;
    result.channels = static_cast<std::uint8_t>((result.coding & 0x01) + 1);
    result.bitsPerSample = (result.coding & 0x10) != 0 ? 8 : 4;
    if ((result.submode & 0x04) == 0 || (result.submode & 0x20) == 0) {
        result.status = XaDecodeStatus::NotAudioForm2;
        return result;
    }
    if ((result.coding & 0xAA) != 0) {
        result.status = XaDecodeStatus::BadCoding;
        return result;
    }

    const std::uint64_t perSector = result.bitsPerSample == 8 ? 2016 : 4032;
    result.expectedFrames = perSector / result.channels * 44100 / result.sampleRate;
    if (output == nullptr || capacity < result.expectedFrames) {
        result.status = XaDecodeStatus::OutputTooSmall;
        return result;
    }

    XaAdpcmDecoderState next = state;
    if (!next.started) {
        next.history = {};
        next.rings = {};
        next.reserved = 0;
        next.ringPosition = 0;
        next.phase = 6;
        next.started = true;
    }
    next.lastFile = result.file;
    next.lastChannel = result.channel;
    next.lastCoding = result.coding;
    // Only a state that failed validation holds these; bring it back to something the resamplers can index.
    next.ringPosition %= kRingSize;
    if (next.phase == 0 || next.phase > 6) {
        next.phase = 6;
    }

    LinearFrames linear;
    const unsigned offset = oldestRingOffset(halfRate);
    loadRings(next, next.ringPosition, offset, linear);
    const std::size_t frames = detail::decodeXaSoundGroups(
        std::span<const std::uint8_t, kXaSectorBytes>(sector, kXaSectorBytes), result.coding, next.history,
        std::span<std::int16_t, kXaMaxDecodedFrames>(linear.samples[0] + kRingSize, kXaMaxDecodedFrames),
        std::span<std::int16_t, kXaMaxDecodedFrames>(linear.samples[1] + kRingSize, kXaMaxDecodedFrames));

    if (halfRate) {
        result.frameCount = resample18900(linear, frames, next.phase, output, capacity);
        next.reserved = 0;
    } else {
        result.frameCount = resample37800(linear, frames, next.phase, output, capacity);
    }
    next.ringPosition = static_cast<std::uint8_t>((next.ringPosition + frames) % kRingSize);
    storeRings(next, next.ringPosition, offset, linear, frames);

    state = next;
    result.status = XaDecodeStatus::Decoded;
    return result;
}

bool isValidXaDecoderState(const XaAdpcmDecoderState& state) {
    // A restored state may carry any byte in `started`; read it as a byte, not as a bool.
    std::uint8_t started = 0;
    std::memcpy(&started, &state.started, 1);
    if (started > 1) {
        return false;
    }
    if (started == 0) {
        return state == XaAdpcmDecoderState{};
    }
    const auto inRange = [](std::int32_t v) { return v >= -32768 && v <= 32767; };
    return (state.lastCoding & 0xAA) == 0 && state.reserved == 0 && state.ringPosition < kRingSize &&
           state.phase >= 1 && state.phase <= 6 && inRange(state.history[0][0]) &&
           inRange(state.history[0][1]) && inRange(state.history[1][0]) && inRange(state.history[1][1]);
}

} // namespace cx::psx
