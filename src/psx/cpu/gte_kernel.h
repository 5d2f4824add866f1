#pragma once

// The GTE's fixed-point arithmetic, the one home of it: the emulated machine's coprocessor (gte_commands.cpp)
// and the platform layer's host GTE both run their commands through gte::Kernel. Every command is a straight
// run of 64-bit sums over the register words; the accumulators MAC1..3 are 44 bits wide and MAC0 32 bits
// wide, and each overflow or saturation leaves a FLAG bit.
//
// A kernel reads every register at its hardware width, whatever the upper bits of the word hold, and stores
// every result as MFC2 reads it back. It is header-only so that each front end's dispatch inlines it whole:
// the command loop is the hot path of both.

#include "psx/cpu/gte.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace cx::psx::gte {

// FLAG bits.
inline constexpr std::uint32_t kFlagMacPositive = 1u << 30; // MAC1; MAC2 and MAC3 are the next bits down
inline constexpr std::uint32_t kFlagMacNegative = 1u << 27; // MAC1; MAC2 and MAC3 are the next bits down
inline constexpr std::uint32_t kFlagIr = 1u << 24;          // IR1; IR2 and IR3 are the next bits down
inline constexpr std::uint32_t kFlagColour = 1u << 21;      // red; green and blue are the next bits down
inline constexpr std::uint32_t kFlagSz3Otz = 1u << 18;
inline constexpr std::uint32_t kFlagDivide = 1u << 17;
inline constexpr std::uint32_t kFlagMac0Positive = 1u << 16;
inline constexpr std::uint32_t kFlagMac0Negative = 1u << 15;
inline constexpr std::uint32_t kFlagSx2 = 1u << 14;
inline constexpr std::uint32_t kFlagSy2 = 1u << 13;
inline constexpr std::uint32_t kFlagIr0 = 1u << 12;
inline constexpr std::uint32_t kFlagErrorMask = 0x7F87E000; // the bits that FLAG bit 31 summarises
inline constexpr std::uint32_t kFlagWritableMask = 0x7FFFF000;

// Command word fields.
inline constexpr std::uint32_t kShiftBit = 1u << 19; // sf: results shifted right by 12
inline constexpr std::uint32_t kLimitBit = 1u << 10; // lm: IR1..3 saturate to 0 rather than -0x8000

namespace kernel {

inline constexpr std::int64_t kMacMax = (std::int64_t{1} << 43) - 1;
inline constexpr std::int64_t kMacMin = -(std::int64_t{1} << 43);

constexpr std::int64_t low16(std::uint32_t word) {
    return static_cast<std::int16_t>(word & 0xFFFF);
}
constexpr std::int64_t high16(std::uint32_t word) {
    return static_cast<std::int16_t>(word >> 16);
}
constexpr std::int64_t word32(std::uint32_t word) {
    return static_cast<std::int32_t>(word);
}

// Wraps a sum to the 44 bits of a MAC accumulator.
constexpr std::int64_t signExtend44(std::int64_t value) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 20) >> 20;
}

// The divider's 257 reciprocal seeds, built at compile time from the formula that generates the hardware's
// table (a run-time division per projection would cost more than the rest of the projection).
inline constexpr std::array<std::uint8_t, 257> kReciprocalSeeds = [] {
    std::array<std::uint8_t, 257> seeds{};
    for (std::int32_t i = 0; i < 257; ++i) {
        seeds[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::max((0x40000 / (i + 0x100) + 1) / 2 - 0x101, 0));
    }
    return seeds;
}();
static_assert(kReciprocalSeeds[0] == 0xFF && kReciprocalSeeds[15] == 0xE3 && kReciprocalSeeds[0x40] == 0x99 &&
              kReciprocalSeeds[0xFE] == 0 && kReciprocalSeeds[0x100] == 0);

// H / SZ3 in 16.16 fixed point by the hardware's unsigned Newton-Raphson method; needs h < 2 * sz3.
constexpr std::uint32_t divide(std::uint32_t h, std::uint32_t sz3) {
    const int z = std::countl_zero(sz3) - 16; // sz3 is 1..0xFFFF
    const std::uint64_t n = std::uint64_t{h} << z;
    std::uint32_t d = sz3 << z; // 0x8000..0xFFFF
    const std::uint32_t u = kReciprocalSeeds[(d - 0x7FC0) >> 7] + 0x101u;
    d = (0x2000080 - d * u) >> 8;
    d = (0x80 + d * u) >> 8;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(0x1FFFF, (n * d + 0x8000) >> 16));
}

} // namespace kernel

struct Vector {
    std::int64_t x, y, z;
};

// A 3x3 matrix of signed 16-bit elements, row by row.
struct Matrix {
    std::int64_t m[3][3];
};

// What the perspective transformation of one vertex produced, as it was pushed into the FIFOs.
struct Projection {
    Vector sums;       // MAC1..3 before the shift: TR x 0x1000 + RT x V as the accumulators hold it
    std::int64_t mac0; // the MAC0 sum of SY2, the last one the vertex made
    std::uint32_t sz;  // the SZ3 pushed
    std::uint32_t sxy; // the SXY2 pushed
    std::uint32_t quotient;
};

// The command sets of the two front ends.
enum class CommandSet : std::uint8_t {
    Console, // what the retail program issues: RTPS only at 0x01, and none of CDP, NCCS, CC, NCS, NCT, GPL,
             // NCCT
    Full,    // every command of the hardware, RTPS also at 0x00
};

// The projection hook of a front end that keeps nothing beside the registers.
struct NoProjectionHook {
    void operator()(std::uint32_t /*slot*/, const Projection& /*projection*/) const {}
    void commandEnded() const {}
};

// One command in flight over the data registers `d` (32 words) and control registers `c` (32 words): the FLAG
// bits it has raised and its sf and lm fields. `Hook` is called with each projected vertex once the FIFOs
// hold it, so that a front end can keep more of the projection than the registers do, and told by
// commandEnded() when RTPS or RTPT has projected its last vertex.
template <class Hook = NoProjectionHook>
class Kernel {
public:
    Kernel(std::uint32_t* d, std::uint32_t* c, std::uint32_t command, Hook hook = Hook{})
        : Kernel(d, c, (command & kShiftBit) != 0, (command & kLimitBit) != 0, 0, hook) {}

    // A command part run on its own: the shift and limit given, the FLAG bits raised so far carried on.
    Kernel(std::uint32_t* d, std::uint32_t* c, bool shift, bool lm, std::uint32_t flag, Hook hook = Hook{})
        : d_(d)
        , c_(c)
        , flag_(flag)
        , shift_(shift ? 12 : 0)
        , irMin_(lm ? 0 : -0x8000)
        , hook_(hook) {}

    // Stores FLAG with its error summary in bit 31.
    void finish() { c_[FLAG] = flag_ | ((flag_ & kFlagErrorMask) != 0 ? 0x80000000u : 0u); }

    Vector vector(std::uint32_t index) const {
        using namespace kernel;
        return {low16(d_[VXY0 + 2 * index]), high16(d_[VXY0 + 2 * index]), low16(d_[VZ0 + 2 * index])};
    }
    Vector ir() const { return {kernel::low16(d_[IR1]), kernel::low16(d_[IR2]), kernel::low16(d_[IR3])}; }
    std::int64_t ir0() const { return kernel::low16(d_[IR0]); }

    // The matrix whose five words start at control register `first`.
    Matrix matrix(std::uint32_t first) const {
        using namespace kernel;
        const std::uint32_t* w = c_ + first;
        return {{{low16(w[0]), high16(w[0]), low16(w[1])},
                 {high16(w[1]), low16(w[2]), high16(w[2])},
                 {low16(w[3]), high16(w[3]), low16(w[4])}}};
    }
    // Three 32-bit control registers from `first`, scaled by 0x1000 as a translation of the accumulators.
    Vector translation(std::uint32_t first) const {
        using namespace kernel;
        const std::uint32_t* w = c_ + first;
        return {word32(w[0]) * 0x1000, word32(w[1]) * 0x1000, word32(w[2]) * 0x1000};
    }
    // The red, green and blue bytes of RGBC.
    Vector colour() const {
        const std::uint32_t rgbc = d_[RGBC];
        return {rgbc & 0xFF, (rgbc >> 8) & 0xFF, (rgbc >> 16) & 0xFF};
    }

    // The 44-bit check of one accumulation step of MAC1..3 (channel 0..2); returns the sum as the accumulator
    // holds it.
    std::int64_t checkMac(int channel, std::int64_t sum) {
        flag_ |= sum > kernel::kMacMax ? kFlagMacPositive >> channel : 0;
        flag_ |= sum < kernel::kMacMin ? kFlagMacNegative >> channel : 0;
        return kernel::signExtend44(sum);
    }

    // translation + row x v, one checked step per product.
    std::int64_t rowSum(int channel, std::int64_t translation, const std::int64_t (&row)[3],
                        const Vector& v) {
        std::int64_t sum = checkMac(channel, translation + row[0] * v.x);
        sum = checkMac(channel, sum + row[1] * v.y);
        return checkMac(channel, sum + row[2] * v.z);
    }

    // t + m x v for the three rows as the accumulators compute them. The three products add at most 3 x 2^30,
    // so while each translation is inside +-2^42, which is the usual case, no step can leave the 44 bits and
    // the plain sums are exact.
    Vector rowSums(const Matrix& m, const Vector& v, const Vector& t) {
        constexpr std::uint64_t bias = std::uint64_t{1} << 42;
        const std::uint64_t biased = (static_cast<std::uint64_t>(t.x) + bias) |
                                     (static_cast<std::uint64_t>(t.y) + bias) |
                                     (static_cast<std::uint64_t>(t.z) + bias);
        if ((biased >> 43) != 0) [[unlikely]] {
            return {rowSum(0, t.x, m.m[0], v), rowSum(1, t.y, m.m[1], v), rowSum(2, t.z, m.m[2], v)};
        }
        return {t.x + m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                t.y + m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                t.z + m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
    }

    // IR saturation of channel 0..2 against min..0x7FFF, reporting in FLAG.
    std::int64_t saturateIr(int channel, std::int64_t value, std::int64_t min) {
        const std::int64_t clamped = std::clamp<std::int64_t>(value, min, 0x7FFF);
        flag_ |= clamped != value ? kFlagIr >> channel : 0;
        return clamped;
    }

    // Stores MAC(channel + 1) = sum >> sf, as its 32 bits, and IR(channel + 1) saturated from that word with
    // lm; returns IR.
    std::int64_t setMacIr(int channel, std::int64_t sum) {
        const std::int32_t mac = static_cast<std::int32_t>(sum >> shift_);
        d_[MAC1 + channel] = static_cast<std::uint32_t>(mac);
        const std::int64_t ir = saturateIr(channel, mac, irMin_);
        d_[IR1 + channel] = static_cast<std::uint32_t>(ir);
        return ir;
    }

    void setMacIr(const Vector& sums) {
        setMacIr(0, sums.x);
        setMacIr(1, sums.y);
        setMacIr(2, sums.z);
    }

    // MAC and IR = translation + m x v.
    void transform(const Matrix& m, const Vector& v, const Vector& t) { setMacIr(rowSums(m, v, t)); }

    // MAC0 and its signed 32-bit check.
    std::int64_t setMac0(std::int64_t value) {
        flag_ |= value > INT32_MAX ? kFlagMac0Positive : 0;
        flag_ |= value < INT32_MIN ? kFlagMac0Negative : 0;
        d_[MAC0] = static_cast<std::uint32_t>(value);
        return value;
    }

    // Pushes MAC1..3 / 16 with the code byte of RGBC into the colour FIFO.
    void pushColour() {
        std::uint32_t packed = d_[RGBC] & 0xFF000000u;
        for (int channel = 0; channel < 3; ++channel) {
            const std::int32_t value = static_cast<std::int32_t>(d_[MAC1 + channel]) >> 4;
            const std::int32_t clamped = std::clamp(value, 0, 0xFF);
            flag_ |= clamped != value ? kFlagColour >> channel : 0;
            packed |= static_cast<std::uint32_t>(clamped) << (8 * channel);
        }
        d_[RGB0] = d_[RGB1];
        d_[RGB1] = d_[RGB2];
        d_[RGB2] = packed;
    }

    // The depth cue from start values s: MAC = s + IR0 x (far colour - s), then one colour FIFO entry.
    void depthCue(const Vector& s) {
        const Vector far = translation(RFC);
        const std::int64_t ir0 = this->ir0();
        const std::int64_t start[3] = {s.x, s.y, s.z};
        const std::int64_t target[3] = {far.x, far.y, far.z};
        std::int64_t sums[3];
        for (int channel = 0; channel < 3; ++channel) {
            const std::int32_t difference =
                static_cast<std::int32_t>(checkMac(channel, target[channel] - start[channel]) >> shift_);
            const std::int64_t ir = saturateIr(channel, difference, -0x8000);
            sums[channel] = checkMac(channel, start[channel] + ir0 * ir);
        }
        setMacIr({sums[0], sums[1], sums[2]});
        pushColour();
    }

    // The colour start values (R x IR1, G x IR2, B x IR3) x 16 of DCPL and the NCD, NCC and colour commands.
    Vector colourTimesIr() const {
        const Vector c = colour();
        const Vector v = ir();
        return {c.x * v.x * 16, c.y * v.y * 16, c.z * v.z * 16};
    }

    // The perspective transformation of vector `index` (0..2): MAC1..3 and IR1..3, then one entry pushed into
    // the Z and screen FIFOs, then the hook. The depth cue is the command's, after its last vertex.
    Projection project(std::uint32_t index) {
        using namespace kernel;
        const Vector sums = rowSums(matrix(RT11RT12), vector(index), translation(TRX));
        const std::int64_t ir1 = setMacIr(0, sums.x);
        const std::int64_t ir2 = setMacIr(1, sums.y);
        // IR3 is stored with lm as usual, but its FLAG bit comes from the sum >> 12 against -0x8000..0x7FFF
        // whatever sf and lm.
        const std::int32_t mac3 = static_cast<std::int32_t>(sums.z >> shift_);
        d_[MAC3] = static_cast<std::uint32_t>(mac3);
        d_[IR3] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(mac3, irMin_, 0x7FFF));
        const std::int64_t z = sums.z >> 12;
        saturateIr(2, z, -0x8000);

        const std::uint32_t sz3 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(z, 0, 0xFFFF));
        flag_ |= static_cast<std::int64_t>(sz3) != z ? kFlagSz3Otz : 0;

        const std::uint32_t h = c_[H] & 0xFFFF;
        std::uint32_t quotient = 0x1FFFF;
        if (h < 2 * sz3) {
            quotient = divide(h, sz3);
        } else {
            flag_ |= kFlagDivide;
        }

        const std::int64_t sx = setMac0(std::int64_t{quotient} * ir1 + word32(c_[OFX])) >> 16;
        const std::int64_t mac0 = setMac0(std::int64_t{quotient} * ir2 + word32(c_[OFY]));
        const std::int64_t sy = mac0 >> 16;
        const std::int64_t sxClamped = std::clamp<std::int64_t>(sx, -0x400, 0x3FF);
        const std::int64_t syClamped = std::clamp<std::int64_t>(sy, -0x400, 0x3FF);
        flag_ |= sxClamped != sx ? kFlagSx2 : 0;
        flag_ |= syClamped != sy ? kFlagSy2 : 0;
        const std::uint32_t sxy =
            (static_cast<std::uint32_t>(sxClamped) & 0xFFFF) | (static_cast<std::uint32_t>(syClamped) << 16);

        // The SZ registers are 16 bits wide: an entry moves down as MFC2 reads it.
        d_[SZ0] = d_[SZ1] & 0xFFFF;
        d_[SZ1] = d_[SZ2] & 0xFFFF;
        d_[SZ2] = d_[SZ3] & 0xFFFF;
        d_[SZ3] = sz3;
        d_[SXY0] = d_[SXY1];
        d_[SXY1] = d_[SXY2];
        d_[SXY2] = sxy;
        const Projection projection{sums, mac0, sz3, sxy, quotient};
        hook_(index, projection);
        return projection;
    }

    // The depth cue of a perspective transformation: MAC0 and IR0 from the last quotient.
    void perspectiveDepthCue(std::uint32_t quotient) {
        using namespace kernel;
        const std::int64_t mac0 = setMac0(std::int64_t{quotient} * low16(c_[DQA]) + word32(c_[DQB]));
        const std::int64_t depth = mac0 >> 12;
        const std::int64_t ir0 = std::clamp<std::int64_t>(depth, 0, 0x1000);
        flag_ |= ir0 != depth ? kFlagIr0 : 0;
        d_[IR0] = static_cast<std::uint32_t>(ir0);
    }

    void rtps() {
        perspectiveDepthCue(project(0).quotient);
        hook_.commandEnded();
    }

    // RTPS on V0, V1 and V2, the depth cue of the last only.
    void rtpt() {
        project(0);
        project(1);
        perspectiveDepthCue(project(2).quotient);
        hook_.commandEnded();
    }

    // The light matrix without translation, then the colour matrix with the background colour: the common
    // start of the NCS, NCC and NCD commands for vector `index`.
    void normalColour(std::uint32_t index) {
        transform(matrix(L11L12), vector(index), {0, 0, 0});
        colourMatrix();
    }
    void colourMatrix() { transform(matrix(LR1LR2), ir(), translation(RBK)); }

    // NCS: the lit colour itself into the colour FIFO.
    void normalColourSingle(std::uint32_t index) {
        normalColour(index);
        pushColour();
    }
    // NCCS: the lit colour times the primary colour.
    void normalColourColour(std::uint32_t index) {
        normalColour(index);
        colourColour();
    }
    // NCDS: the lit colour times the primary colour, depth-cued.
    void normalColourDepthCue(std::uint32_t index) {
        normalColour(index);
        depthCue(colourTimesIr());
    }
    // The colour step of CC and NCCS: MAC = (R x IR1, G x IR2, B x IR3) x 16 >> sf, one colour FIFO entry.
    // The products stay far inside the 44 bits.
    void colourColour() {
        setMacIr(colourTimesIr());
        pushColour();
    }

    void nclip() {
        using namespace kernel;
        const std::int64_t sx0 = low16(d_[SXY0]), sy0 = high16(d_[SXY0]);
        const std::int64_t sx1 = low16(d_[SXY1]), sy1 = high16(d_[SXY1]);
        const std::int64_t sx2 = low16(d_[SXY2]), sy2 = high16(d_[SXY2]);
        setMac0(sx0 * sy1 + sx1 * sy2 + sx2 * sy0 - sx0 * sy2 - sx1 * sy0 - sx2 * sy1);
    }

    void outerProduct() {
        using namespace kernel;
        const Vector d{low16(c_[RT11RT12]), low16(c_[RT22RT23]), low16(c_[RT33])};
        const Vector v = ir();
        setMacIr({checkMac(0, checkMac(0, v.z * d.y) - v.y * d.z),
                  checkMac(1, checkMac(1, v.x * d.z) - v.z * d.x),
                  checkMac(2, checkMac(2, v.y * d.x) - v.x * d.y)});
    }

    void square() {
        const Vector v = ir();
        setMacIr({v.x * v.x, v.y * v.y, v.z * v.z});
    }

    void averageZ(std::uint32_t scaleRegister, std::uint32_t firstZ) {
        std::int64_t zSum = 0;
        for (std::uint32_t reg = firstZ; reg <= SZ3; ++reg) {
            zSum += d_[reg] & 0xFFFF;
        }
        const std::int64_t otz = setMac0(kernel::low16(c_[scaleRegister]) * zSum) >> 12;
        const std::int64_t clamped = std::clamp<std::int64_t>(otz, 0, 0xFFFF);
        flag_ |= clamped != otz ? kFlagSz3Otz : 0;
        d_[OTZ] = static_cast<std::uint32_t>(clamped);
    }

    void mvmva(std::uint32_t command) {
        using namespace kernel;
        const std::uint32_t vectorSelect = (command >> 15) & 3;
        const std::uint32_t matrixSelect = (command >> 17) & 3;
        const std::uint32_t translationSelect = (command >> 13) & 3;
        const Vector v = vectorSelect == 3 ? ir() : vector(vectorSelect);
        Matrix m;
        if (matrixSelect == 3) {
            // No matrix is wired to selector 3: the hardware multiplies by a mix of RGBC red, IR0 and RT.
            const std::int64_t red = (d_[RGBC] & 0xFF) * 16;
            const std::int64_t rt13 = low16(c_[RT13RT21]);
            const std::int64_t rt22 = low16(c_[RT22RT23]);
            m = {{{-red, red, ir0()}, {rt13, rt13, rt13}, {rt22, rt22, rt22}}};
        } else {
            constexpr std::uint32_t firstWord[3] = {RT11RT12, L11L12, LR1LR2};
            m = matrix(firstWord[matrixSelect]);
        }
        if (translationSelect == 2) {
            farColourTransform(m, v);
            return;
        }
        constexpr std::uint32_t firstTranslation[3] = {TRX, RBK, RFC};
        transform(m, v,
                  translationSelect == 3 ? Vector{0, 0, 0}
                                         : translation(firstTranslation[translationSelect]));
    }

    // MVMVA with the far colour: the hardware checks the far colour and first column as a partial sum, then
    // drops it and keeps only the last two columns.
    void farColourTransform(const Matrix& m, const Vector& v) {
        const Vector far = translation(RFC);
        const std::int64_t target[3] = {far.x, far.y, far.z};
        std::int64_t sums[3];
        for (int channel = 0; channel < 3; ++channel) {
            const std::int64_t partial = checkMac(channel, target[channel] + m.m[channel][0] * v.x);
            saturateIr(channel, static_cast<std::int32_t>(partial >> shift_), -0x8000);
            sums[channel] = kernel::signExtend44(m.m[channel][1] * v.y + m.m[channel][2] * v.z);
        }
        setMacIr({sums[0], sums[1], sums[2]});
    }

    // GPF: MAC = IR0 x IR, one colour FIFO entry.
    void generalPurposeInterpolation() {
        const Vector v = ir();
        const std::int64_t ir0 = this->ir0();
        setMacIr({checkMac(0, ir0 * v.x), checkMac(1, ir0 * v.y), checkMac(2, ir0 * v.z)});
        pushColour();
    }

    // GPL: MAC = old MAC (shifted left by sf, so that the shift back keeps its scale) + IR0 x IR, one colour
    // FIFO entry. With sf set the shifted base can leave the 44 bits.
    void generalPurposeInterpolationWithBase() {
        using namespace kernel;
        const Vector v = ir();
        const std::int64_t ir0 = this->ir0();
        const auto base = [&](int channel) {
            return word32(d_[MAC1 + channel]) * (std::int64_t{1} << shift_);
        };
        setMacIr({checkMac(0, base(0) + ir0 * v.x), checkMac(1, base(1) + ir0 * v.y),
                  checkMac(2, base(2) + ir0 * v.z)});
        pushColour();
    }

    void depthCueColourFifo() {
        // RGB0 is read afresh each time: the push of the previous colour moved the FIFO.
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t rgb = d_[RGB0];
            depthCue({std::int64_t{rgb & 0xFF} << 16, std::int64_t{(rgb >> 8) & 0xFF} << 16,
                      std::int64_t{(rgb >> 16) & 0xFF} << 16});
        }
    }

    Vector colourShifted16() const {
        const Vector c = colour();
        return {c.x << 16, c.y << 16, c.z << 16};
    }

    Vector irShifted12() const {
        const Vector v = ir();
        return {v.x * 0x1000, v.y * 0x1000, v.z * 0x1000};
    }

    // Runs the command of a command word (opcode in bits 0..5) from the set `kSet` and stores FLAG; false,
    // changing nothing, for an opcode outside the set. NCLIP is the front end's: `nclip` is called with the
    // kernel, and the guest's passes the console's screen-space one.
    template <CommandSet kSet, class Nclip>
    bool execute(std::uint32_t command, Nclip&& nclip) {
        constexpr bool full = kSet == CommandSet::Full;
        switch (command & 0x3F) {
        case 0x00: // RTPS, by its other opcode
            if constexpr (!full) {
                return false;
            }
            rtps();
            break;
        case 0x01: // RTPS
            rtps();
            break;
        case 0x06: // NCLIP
            nclip(*this);
            break;
        case 0x0C: // OP
            outerProduct();
            break;
        case 0x10: // DPCS
            depthCue(colourShifted16());
            break;
        case 0x11: // INTPL
            depthCue(irShifted12());
            break;
        case 0x12: // MVMVA
            mvmva(command);
            break;
        case 0x13: // NCDS
            normalColourDepthCue(0);
            break;
        case 0x14: // CDP
            if constexpr (!full) {
                return false;
            }
            colourMatrix();
            depthCue(colourTimesIr());
            break;
        case 0x16: // NCDT
            normalColourDepthCue(0);
            normalColourDepthCue(1);
            normalColourDepthCue(2);
            break;
        case 0x1B: // NCCS
            if constexpr (!full) {
                return false;
            }
            normalColourColour(0);
            break;
        case 0x1C: // CC
            if constexpr (!full) {
                return false;
            }
            colourMatrix();
            colourColour();
            break;
        case 0x1E: // NCS
            if constexpr (!full) {
                return false;
            }
            normalColourSingle(0);
            break;
        case 0x20: // NCT
            if constexpr (!full) {
                return false;
            }
            normalColourSingle(0);
            normalColourSingle(1);
            normalColourSingle(2);
            break;
        case 0x28: // SQR
            square();
            break;
        case 0x29: // DCPL
            depthCue(colourTimesIr());
            break;
        case 0x2A: // DPCT
            depthCueColourFifo();
            break;
        case 0x2D: // AVSZ3
            averageZ(ZSF3, SZ1);
            break;
        case 0x2E: // AVSZ4
            averageZ(ZSF4, SZ0);
            break;
        case 0x30: // RTPT
            rtpt();
            break;
        case 0x3D: // GPF
            generalPurposeInterpolation();
            break;
        case 0x3E: // GPL
            if constexpr (!full) {
                return false;
            }
            generalPurposeInterpolationWithBase();
            break;
        case 0x3F: // NCCT
            if constexpr (!full) {
                return false;
            }
            normalColourColour(0);
            normalColourColour(1);
            normalColourColour(2);
            break;
        default:
            return false;
        }
        finish();
        return true;
    }

private:
    std::uint32_t* d_;
    std::uint32_t* c_;
    std::uint32_t flag_;
    int shift_;
    std::int64_t irMin_;
    [[no_unique_address]] Hook hook_;
};

} // namespace cx::psx::gte
