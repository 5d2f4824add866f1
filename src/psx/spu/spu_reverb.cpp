/*
 * Adds the SPU's reverb to a stereo stream at 44,100 Hz while running the echo network at half
 * that rate. processReverb stores each input frame in a history ring, and on every second frame
 * filters it down, runs reverbSide for left and then right, and filters the result back up. The
 * echo delays live in sound RAM, reached through WorkArea at addresses relative to a position that
 * moves one word per network step. reverbWrites replays that movement without touching the RAM, to
 * tell which bytes coming frames may change, so both must move the position alike.
 */
#include "psx/spu/spu_reverb.h"

#include "psx/spu/spu_registers.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace cx::psx {
namespace {

// The 39-tap half-band filter that converts between 44,100 and 22,050 Hz: a centre tap of 16384 and, at every
// even distance from it, zero; these are the 20 taps at odd distances, which also up-sample the output.
constexpr std::int16_t kHalfBandCentre = 16384;
// These taps sum to 16382, and to 32766 with the centre. Shifting by 14 when up-sampling and by 15
// when down-sampling therefore keeps the gain close to 1.
constexpr std::int16_t kHalfBandOdd[20] = {-1,    2,     -10,  35,   -103, 266,  -616, 1332, -2960, 10246,
                                           10246, -2960, 1332, -616, 266,  -103, 35,   -10,  2,     -1};

// The whole 39-tap filter, zeros included, so that the down-sampling is one dense dot product that the
// compiler turns into vector multiply-adds.
constexpr auto kHalfBand = [] {
    std::array<std::int16_t, 39> taps{};
    for (std::size_t k = 0; k < 20; ++k) {
        // The centre is index 19, so odd distances from it fall on even indices; the other odd
        // indices stay zero.
        taps[2 * k] = kHalfBandOdd[k];
    }
    taps[19] = kHalfBandCentre;
    return taps;
}();

// The odd taps alone up-sample the output.
constexpr auto kHalfBandUp = std::to_array(kHalfBandOdd);

template <std::size_t N>
std::int32_t dot(const std::array<std::int16_t, N>& taps, const std::int16_t* window) {
    // 32 bits are enough: the absolute values of the 39 taps sum to 47,526, and times 32,768 that
    // stays below 2^31.
    std::int32_t sum = 0;
    for (std::size_t k = 0; k < N; ++k) {
        sum += taps[k] * window[k];
    }
    return sum;
}

constexpr std::int32_t reverbClamp16(std::int32_t v) {
    return std::clamp(v, -0x8000, 0x7FFF);
}
constexpr std::int32_t reverbClamp16(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -0x8000, 0x7FFF));
}

// floor(a * b / 2^shift) for 16-bit operands.
constexpr std::int32_t scale(std::int32_t a, std::int32_t b, unsigned shift) {
    // The largest product, -0x8000 squared, is 2^30 and fits. A shift of 14 keeps one bit more
    // than the 1.15 result, which the callers remove with a later >> 1: 0x4000 by 0x4000 gives
    // 0x4000, then 0x2000.
    return (a * b) >> shift;
}

// The registers of one side of the network: a register of a left and right pair by its left offset.
class SideRegisters {
public:
    SideRegisters(const std::uint16_t* registers, std::uint32_t side)
        : registers_(registers)
        , side_(side) {}

    std::uint16_t operator()(std::uint32_t leftOffset) const { return at(leftOffset, side_); }
    std::uint16_t otherSide(std::uint32_t leftOffset) const { return at(leftOffset, side_ ^ 1); }
    // For registers that serve both sides and have no right-hand partner.
    std::uint16_t shared(std::uint32_t offset) const { return registers_[spu_reg::index(offset)]; }
    std::int32_t volume(std::uint32_t offset) const { return static_cast<std::int16_t>(shared(offset)); }

private:
    std::uint16_t at(std::uint32_t leftOffset, std::uint32_t side) const {
        return registers_[spu_reg::index(leftOffset + side * spu_reg::kRightOfPair)];
    }

    const std::uint16_t* registers_;
    std::uint32_t side_;
};

// Turns address registers into sound RAM accesses relative to the current reverb position.
// Positions and offsets count 16-bit words, 0..0x3FFFF; only the RAM index is in bytes.
class WorkArea {
public:
    explicit WorkArea(SpuState& state)
        : WorkArea(state, state.soundRam.data(), state.reverbAddress) {}
    WorkArea(const SpuState& state, std::uint8_t* ram, std::uint32_t position)
        : ram_(ram)
        , position_(position)
        , start_(static_cast<std::uint32_t>(state.registers[spu_reg::index(spu_reg::kReverbStart)]) * 4) {}

    // The word at an address register (8-byte units), or the word before it.
    std::int32_t read(std::uint16_t reg) const { return load(address(static_cast<std::uint32_t>(reg) * 4)); }
    std::int32_t readBefore(std::uint16_t reg) const {
        // The mask turns the -1 of a zero register into 0x3FFFF, which keeps the sum in address()
        // below 0x80000.
        return load(address((static_cast<std::uint32_t>(reg) * 4 - 1) & 0x3FFFF));
    }
    void write(std::uint16_t reg, std::int32_t value) {
        const std::uint32_t byte = writeByte(reg);
        ram_[byte] = static_cast<std::uint8_t>(value);
        ram_[byte + 1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> 8);
    }

    // The byte address a write to an address register goes to.
    std::uint32_t writeByte(std::uint16_t reg) const {
        // The result is even and at most 0x7FFFE, so the high byte after it is still inside sound
        // RAM.
        return address(static_cast<std::uint32_t>(reg) * 4) * 2;
    }

private:
    std::uint32_t address(std::uint32_t offset) const {
        std::uint32_t a = position_ + offset;
        // With both terms below 0x40000, bit 18 marks a sum past the end. Position 0x3FFF0 plus
        // 0x20 is 0x40010; with a start of 0x30000 the masked result is 0x30010.
        if (a & 0x40000) {
            a += start_; // past the end of sound RAM: wrap into the work area
        }
        return a & 0x3FFFF;
    }
    std::int32_t load(std::uint32_t word) const {
        // Low byte first; the cast restores the sign.
        return static_cast<std::int16_t>(ram_[word * 2] | (ram_[word * 2 + 1] << 8));
    }

    std::uint8_t* ram_;
    std::uint32_t position_;
    std::uint32_t start_;
};

// One 22,050 Hz step of one side; returns the side's new output sample.
std::int32_t reverbSide(WorkArea& area, const SideRegisters& reg, std::int32_t input, bool writeEnabled) {
    using namespace spu_reg;
    const std::int32_t vIir = reg.volume(kReverbIirVolume);
    const std::int32_t vWall = reg.volume(kReverbWallVolume);
    const std::int32_t scaledInput = scale(input, static_cast<std::int16_t>(reg(kReverbInputVolumeLeft)), 14);

    // Same-side and different-side reflections.
    const std::int32_t x =
        reverbClamp16((scale(area.read(reg(kReverbSameSourceLeft)), vWall, 14) + scaledInput) >> 1);
    // The cross reflection takes its source from the other side's address, which feeds left into
    // right and right into left.
    const std::int32_t y =
        reverbClamp16((scale(area.read(reg.otherSide(kReverbDiffSourceLeft)), vWall, 14) + scaledInput) >> 1);
    // A one-pole low-pass filter: vIir weighs the new input and 1 - vIir the old value. With vIir
    // 0x4000, input 0x2000 and old 0x1000 the result is 0x1800, the mean.
    const auto reflect = [&](std::int32_t in, std::int32_t old) {
        std::int64_t oldPart = 0;
        // The general formula would use a factor of 65536 here; this case uses the negative of it,
        // and 0 when the old value is -0x8000.
        if (vIir == -0x8000) {
            oldPart = old == -0x8000 ? 0 : (static_cast<std::int64_t>(old) * -65536) >> 14;
        } else {
            oldPart = (static_cast<std::int64_t>(old) * (32768 - vIir)) >> 14;
        }
        return reverbClamp16((static_cast<std::int64_t>(scale(in, vIir, 14)) + oldPart) >> 1);
    };
    // The position moves one word per step, so away from a wrap the word before the write address
    // is the one written in the previous step: the filter's memory.
    const std::int32_t newSame = reflect(x, area.readBefore(reg(kReverbSameLeft)));
    const std::int32_t newDiff = reflect(y, area.readBefore(reg(kReverbDiffLeft)));
    // Without the master bit the network still reads and produces output, but leaves sound RAM
    // alone. With it, these writes precede the comb reads, which see the new values if they
    // address the same words.
    if (writeEnabled) {
        area.write(reg(kReverbSameLeft), newSame);
        area.write(reg(kReverbDiffLeft), newDiff);
    }

    // Four combs into two all-pass filters.
    const std::int32_t comb = scale(area.read(reg(kReverbComb1Left)), reg.volume(kReverbComb1Volume), 14) +
                              scale(area.read(reg(kReverbComb2Left)), reg.volume(kReverbComb2Volume), 14) +
                              scale(area.read(reg(kReverbComb3Left)), reg.volume(kReverbComb3Volume), 14) +
                              scale(area.read(reg(kReverbComb4Left)), reg.volume(kReverbComb4Volume), 14);
    const std::int32_t vApf1 = reg.volume(kReverbApf1Volume);
    const std::int32_t vApf2 = reg.volume(kReverbApf2Volume);
    // The delayed sample lies the offset register's distance behind the write address. The cast
    // keeps the difference in 16 bits, so 0x0010 - 0x0020 reads at 0xFFF0.
    const std::int32_t a1 =
        area.read(static_cast<std::uint16_t>(reg(kReverbApf1Left) - reg.shared(kReverbApfOffset1)));
    const std::int32_t a2 =
        area.read(static_cast<std::uint16_t>(reg(kReverbApf2Left) - reg.shared(kReverbApfOffset2)));
    // Negating -0x8000 would leave the 16-bit range, so it saturates.
    const std::int32_t negApf1 = vApf1 == -0x8000 ? 0x7FFF : -vApf1;
    const std::int32_t negApf2 = vApf2 == -0x8000 ? 0x7FFF : -vApf2;
    const std::int32_t l1 = reverbClamp16((comb + scale(a1, negApf1, 14)) >> 1);
    // The first filter's output, l1 * vApf1 + a1, and the second one's feedback are one sum,
    // clamped once at the end. a1 is added after the halving because it was not scaled up by the
    // shift of 14.
    const std::int32_t l2 = reverbClamp16(((scale(l1, vApf1, 14) + scale(a2, negApf2, 14)) >> 1) + a1);
    const std::int32_t out = reverbClamp16(scale(l2, vApf2, 15) + a2);
    if (writeEnabled) {
        area.write(reg(kReverbApf1Left), l1);
        area.write(reg(kReverbApf2Left), l2);
    }
    return out;
}

} // namespace

// Handles one 44,100 Hz frame. An even phase only stores its input and returns an earlier network
// output; an odd phase also runs the network and interpolates. The output volumes apply on both.
SpuReverbOutput processReverb(SpuState& state, std::int16_t left, std::int16_t right) {
    const std::uint32_t c = state.reverbPhase;
    const std::int16_t inputs[2] = {left, right};
    for (std::uint32_t side = 0; side < 2; ++side) {
        state.reverbInput[side][c] = inputs[side];
        state.reverbInput[side][c + 64] = inputs[side];
    }

    std::int32_t outputs[2] = {0, 0};
    const std::uint32_t half = c >> 1;
    if (c & 1) {
        const std::uint16_t control = state.registers[spu_reg::index(spu_reg::kControl)];
        const bool writeEnabled = (control & spu_reg::kControlReverbMaster) != 0;
        std::int32_t down[2];
        for (std::uint32_t side = 0; side < 2; ++side) {
            // The 39-sample window ends at the newest input: for phase 1 it starts at 27 and ends
            // at 65, the second copy of slot 1.
            down[side] = reverbClamp16(dot(kHalfBand, &state.reverbInput[side][(c + 26) & 63]) >> 15);
        }
        WorkArea area(state);
        // Both sides share one sound RAM and one position, so the right side can read what the
        // left has just written.
        for (std::uint32_t side = 0; side < 2; ++side) {
            const std::int32_t out =
                reverbSide(area, SideRegisters(state.registers.data(), side), down[side], writeEnabled);
            state.reverbOutput[side][half] = static_cast<std::int16_t>(out);
            state.reverbOutput[side][half + 32] = static_cast<std::int16_t>(out);
        }
        state.reverbAddress = (state.reverbAddress + 1) & 0x3FFFF;
        // Reaching 0 means the end of sound RAM was passed, and the position returns to the start
        // of the work area.
        if (state.reverbAddress == 0) {
            state.reverbAddress =
                static_cast<std::uint32_t>(state.registers[spu_reg::index(spu_reg::kReverbStart)]) * 4;
        }
        for (std::uint32_t side = 0; side < 2; ++side) {
            // The 20 taps end at the output just stored: for half 0 the window is 13..32, and 32
            // is the copy of slot 0.
            outputs[side] =
                reverbClamp16(dot(kHalfBandUp, &state.reverbOutput[side][(half + 13) & 31]) >> 14);
        }
    } else {
        for (std::uint32_t side = 0; side < 2; ++side) {
            // On this phase the up-sampling filter meets stored samples only at its centre tap,
            // where 16384 >> 14 is 1, so it reduces to a copy. The slot ten steps back keeps it in
            // line with the odd phase's interpolation.
            outputs[side] = state.reverbOutput[side][(half + 22) & 31];
        }
    }
    state.reverbPhase = static_cast<std::uint8_t>((c + 1) & 63);

    const std::int32_t vLout =
        static_cast<std::int16_t>(state.registers[spu_reg::index(spu_reg::kReverbVolumeLeft)]);
    const std::int32_t vRout =
        static_cast<std::int16_t>(state.registers[spu_reg::index(spu_reg::kReverbVolumeRight)]);
    // The clamp matters for -0x8000 times -0x8000, which gives 0x8000 after the shift.
    return {static_cast<std::int16_t>(reverbClamp16((vLout * outputs[0]) >> 15)),
            static_cast<std::int16_t>(reverbClamp16((vRout * outputs[1]) >> 15))};
}

// Finds one span, both ends included, around the bytes processReverb would write in the next
// `frames` calls if the registers stay as they are. It may also cover bytes between the written
// words, above all when the position wraps. With the master bit off the default range is returned.
SpuByteRange reverbWrites(const SpuState& state, std::uint32_t frames) {
    SpuByteRange range;
    if (!(state.registers[spu_reg::index(spu_reg::kControl)] & spu_reg::kControlReverbMaster)) {
        return range;
    }
    // The left and right registers of the four written pairs.
    static constexpr std::uint32_t kWrittenPairs[] = {spu_reg::kReverbSameLeft, spu_reg::kReverbDiffLeft,
                                                      spu_reg::kReverbApf1Left, spu_reg::kReverbApf2Left};
    const std::uint32_t start =
        static_cast<std::uint32_t>(state.registers[spu_reg::index(spu_reg::kReverbStart)]) * 4;
    std::uint32_t position = state.reverbAddress;
    // Starts inverted so that the first write sets both ends; it stays inverted if no odd phase
    // falls within the frames, as with one frame from an even phase.
    range = {~0u, 0};
    // The network runs on the odd phases, moving the position after each step.
    for (std::uint32_t c = state.reverbPhase, n = 0; n < frames; ++n, ++c) {
        // Only the parity of c counts, so it need not wrap at 64 as the stored phase does.
        if (!(c & 1)) {
            continue;
        }
        // A null RAM pointer is enough because writeByte only computes an address.
        const WorkArea area(state, nullptr, position);
        for (const std::uint32_t pair : kWrittenPairs) {
            for (const std::uint32_t offset : {pair, pair + spu_reg::kRightOfPair}) {
                const std::uint32_t byte = area.writeByte(state.registers[spu_reg::index(offset)]);
                range.first = std::min(range.first, byte);
                range.last = std::max(range.last, byte + 1);
            }
        }
        position = (position + 1) & 0x3FFFF;
        if (position == 0) {
            position = start;
        }
    }
    return range;
}

} // namespace cx::psx
