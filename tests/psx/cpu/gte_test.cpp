/*
 * Checks the GTE coprocessor emulation by loading registers, running one command and comparing the
 * registers and FLAG with fixed values. One test replays recorded hardware vectors. The others
 * build their state through the chainable `Gte` helper, whose writes take effect in call order,
 * and work through register transfers, projection, matrix products, depth averaging and colour
 * commands by hand-computed cases. `kImplemented` is shared by the vector replay, the refusal test
 * and the random test, so it has to match the commands the executor accepts. A last test feeds
 * random registers to those commands and checks only ranges and FLAG consistency.
 */
#include "psx/cpu/gte.h"
#include "support/machine/gte_hardware_vectors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace cx::psx {
namespace {

using Registers = std::array<std::uint32_t, kGteRegisterCount>;
using namespace gte;

constexpr std::uint32_t kSf = 1u << 19; // results shifted right by 12
constexpr std::uint32_t kLm = 1u << 10; // IR1..3 saturate at 0

// Command numbers; the tests add the sf and lm bits they mean.
constexpr std::uint32_t kRtps = 0x01;
constexpr std::uint32_t kNclip = 0x06;
constexpr std::uint32_t kOp = 0x0C;
constexpr std::uint32_t kDpcs = 0x10;
constexpr std::uint32_t kIntpl = 0x11;
constexpr std::uint32_t kNcds = 0x13;
constexpr std::uint32_t kNcdt = 0x16;
constexpr std::uint32_t kSqr = 0x28;
constexpr std::uint32_t kDcpl = 0x29;
constexpr std::uint32_t kDpct = 0x2A;
constexpr std::uint32_t kAvsz3 = 0x2D;
constexpr std::uint32_t kAvsz4 = 0x2E;
constexpr std::uint32_t kRtpt = 0x30;
constexpr std::uint32_t kGpf = 0x3D;

// Packs the MVMVA selectors above command 0x12: matrix in bits 17-18, vector in 15-16, translation
// in 13-14. Each selector must be 0..3, as nothing masks it and a larger one would spill into the
// next field. Vector 3 selects IR and translation 3 adds nothing. Example: mvmva(0, 1, 0) is 0x12
// | 0x8000 = 0x8012.
constexpr std::uint32_t mvmva(std::uint32_t matrix, std::uint32_t vector, std::uint32_t translation) {
    return 0x12 | (matrix << 17) | (vector << 15) | (translation << 13);
}

// Masking the low half stops the sign bits of a negative value from overwriting the high half; the
// shift discards the surplus bits of the high one. pair(1, -1) gives 0xFFFF0001 and pair(-1, 1)
// gives 0x0001FFFF.
constexpr std::uint32_t pair(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16);
}

// Reduces modulo 2^32, so negative expectations can be written as numbers: u32(-3) is 0xFFFFFFFD.
// The 64-bit parameter lets INT32_MIN, INT32_MAX and larger intermediate values arrive unchanged.
constexpr std::uint32_t u32(std::int64_t value) {
    return static_cast<std::uint32_t>(value);
}

// FLAG bit 31 is derived: it is set when one of bits 30..23 or 18..13 is set. Bits 22..19 and 12
// can be set without it, which is why some expected flags below leave it out.
constexpr std::uint32_t kFlagSummary = 1u << 31;

// A GTE register block set up through the transfer rules, as a guest program would.
struct Gte {
    // Starts at zero, and the tests lean on that: a register they don't set, such as TR, OFX, DQB
    // or IR0, contributes nothing to the result.
    Registers r{};

    // Returns the object so that writes can be chained. They run from left to right, which matters
    // for registers with side effects such as SXYP and IRGB.
    Gte& data(std::uint32_t reg, std::uint32_t value) {
        writeGteData(r, reg, value);
        return *this;
    }
    Gte& control(std::uint32_t reg, std::uint32_t value) {
        writeGteControl(r, reg, value);
        return *this;
    }
    // Three matrix rows of 16-bit elements into the five words from control register `first`.
    Gte& matrix(std::uint32_t first, const std::array<std::int32_t, 9>& m) {
        // The elements are packed two to a word across row boundaries, so the second word holds
        // the end of row 1 and the start of row 2. The ninth element has a word to itself.
        control(first, pair(m[0], m[1]));
        control(first + 1, pair(m[2], m[3]));
        control(first + 2, pair(m[4], m[5]));
        control(first + 3, pair(m[6], m[7]));
        return control(first + 4, u32(m[8]));
    }
    // `index` is 0..2. Each vector takes two consecutive data registers, X and Y packed in the
    // first and Z in the second, hence the step of 2.
    Gte& vector(std::uint32_t index, std::int32_t x, std::int32_t y, std::int32_t z) {
        data(VXY0 + 2 * index, pair(x, y));
        return data(VZ0 + 2 * index, u32(z));
    }
    Gte& ir(std::int32_t ir1, std::int32_t ir2, std::int32_t ir3) {
        return data(IR1, u32(ir1)).data(IR2, u32(ir2)).data(IR3, u32(ir3));
    }
    Gte& triple(std::uint32_t first, std::int64_t a, std::int64_t b, std::int64_t c) {
        return control(first, u32(a)).control(first + 1, u32(b)).control(first + 2, u32(c));
    }
    // 0x4A000000 is the COP2 command encoding, so callers pass only the low 25 bits. ASSERT_TRUE
    // needs a void function, which is why run() ends a chain; on failure it leaves run() alone and
    // the calling test carries on.
    void run(std::uint32_t instruction) { ASSERT_TRUE(executeGteCommand(r, instruction | 0x4A000000)); }

    std::uint32_t read(std::uint32_t reg) const { return readGteData(r, reg); }
    std::uint32_t flag() const { return readGteControl(r, FLAG); }
    // macs() and irs() take the stored words directly, not through the read rules, so the
    // comparisons also show that IR is held sign-extended to 32 bits.
    std::array<std::uint32_t, 3> macs() const { return {r[MAC1], r[MAC2], r[MAC3]}; }
    std::array<std::uint32_t, 3> irs() const { return {r[IR1], r[IR2], r[IR3]}; }
};

constexpr std::array<std::int32_t, 9> kIdentity{0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000};

// Must list exactly the command numbers the executor accepts. A number missing here fails the
// refusal test, and a change to the list can also alter how many hardware vectors are replayed.
constexpr std::uint32_t kImplemented[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x16,
                                          0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D};

// Looks only at the low six bits, so it takes a bare command number as well as an opcode with its
// sf, lm and selector bits.
bool implemented(std::uint32_t opcode) {
    for (std::uint32_t command : kImplemented) {
        if ((opcode & 0x3F) == command) {
            return true;
        }
    }
    return false;
}

// Replays each vector in three steps: load the input registers, run the command, read the
// registers back and compare them all. Vectors without a command skip the middle step and so test
// the transfers alone.
TEST(Gte, MatchesTheHardwareVectors) {
    const std::vector<test::GteHardwareVector> vectors = test::loadGteHardwareVectors();
    ASSERT_EQ(vectors.size(), 575u);
    int run = 0;
    for (const test::GteHardwareVector& v : vectors) {
        if (v.opcode != test::kGteNoCommand && !implemented(v.opcode)) {
            continue;
        }
        ++run;
        Registers gte = test::gteVectorInput(v);
        if (v.opcode != test::kGteNoCommand) {
            ASSERT_TRUE(executeGteCommand(gte, 0x4A000000 | v.opcode)) << v.number;
        }
        const Registers actual = test::readGteWords(gte);
        for (std::size_t reg = 0; reg < actual.size(); ++reg) {
            EXPECT_EQ(actual[reg], v.expected[reg]) << "vector " << v.number << " opcode 0x" << std::hex
                                                    << v.opcode << std::dec << " register " << reg;
        }
    }
    // Guards against vectors being skipped unnoticed: 400 of the 575 must run, which leaves 175
    // for commands outside `kImplemented`.
    EXPECT_EQ(run, 400);
}

// Three shapes are covered. VZ and IR keep 16 bits and read back sign-extended (0x12348000 gives
// 0xFFFF8000), OTZ and SZ keep 16 bits zero-extended (0xFFFF8000 gives 0x00008000), and the
// remaining registers in the table keep the whole word.
TEST(GteTransfers, DataRegisterWritesKeepTheRegisterWidth) {
    const struct {
        std::uint32_t reg;
        std::uint32_t value;
        std::uint32_t read;
    } cases[] = {
        {VZ0, 0x0000FFFF, 0xFFFFFFFF},  {VZ2, 0x12348000, 0xFFFF8000},  {IR0, 0x00017FFF, 0x00007FFF},
        {IR3, 0xFFFF0001, 0x00000001},  {OTZ, 0x0000FFFF, 0x0000FFFF},  {OTZ, 0xFFFF8000, 0x00008000},
        {SZ2, 0x12345678, 0x00005678},  {VXY1, 0x89ABCDEF, 0x89ABCDEF}, {RGBC, 0x89ABCDEF, 0x89ABCDEF},
        {RES1, 0x89ABCDEF, 0x89ABCDEF}, {MAC2, 0x89ABCDEF, 0x89ABCDEF}, {SXY1, 0x89ABCDEF, 0x89ABCDEF},
        {LZCS, 0x89ABCDEF, 0x89ABCDEF},
    };
    for (const auto& c : cases) {
        Gte gte;
        gte.data(c.reg, c.value);
        EXPECT_EQ(gte.read(c.reg), c.read) << "register " << c.reg << " value " << std::hex << c.value;
    }
}

TEST(GteTransfers, SxypPushesTheScreenFifoAndReadsAsSxy2) {
    Gte gte;
    // Each SXYP write moves SXY1 to SXY0 and SXY2 to SXY1 before storing in SXY2, so after three
    // writes the first value has reached SXY0.
    gte.data(SXYP, 0x11111111).data(SXYP, 0x22222222).data(SXYP, 0x33333333);
    EXPECT_EQ(gte.read(SXY0), 0x11111111u);
    EXPECT_EQ(gte.read(SXY1), 0x22222222u);
    EXPECT_EQ(gte.read(SXY2), 0x33333333u);
    EXPECT_EQ(gte.read(SXYP), 0x33333333u);
    gte.data(SXY2, 0x44444444); // a plain write moves nothing
    EXPECT_EQ(gte.read(SXY1), 0x22222222u);
    EXPECT_EQ(gte.read(SXYP), 0x44444444u);
}

TEST(GteTransfers, IrgbExpandsToIrAndOrgbCollapsesIr) {
    Gte gte;
    // Only the low 15 bits count. Each 5-bit channel is multiplied by 0x80 on its way into IR, so
    // 0x1F becomes 0xF80, and reading IRGB rebuilds the value from IR without the upper half.
    gte.data(IRGB, 0xFFFF7FFF);
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{0xF80, 0xF80, 0xF80}));
    EXPECT_EQ(gte.read(ORGB), 0x7FFFu);
    EXPECT_EQ(gte.read(IRGB), 0x7FFFu);
    gte.data(IRGB, (3 << 10) | (2 << 5) | 1);
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{0x80, 0x100, 0x180}));

    // Each channel is IR / 0x80 truncated toward zero and clamped to 0..31.
    const struct {
        std::int32_t ir1, ir2, ir3;
        std::uint32_t orgb;
    } cases[] = {
        {-1, -0x80, -0x8000, 0},
        {0x7F, 0x80, 0xFFF, (0x1F << 10) | (1 << 5)},
        {0x1000, 0x7FFF, 0, 0x3FF},
        {0x105, 0x280, 0x380, (7 << 10) | (5 << 5) | 2},
    };
    for (const auto& c : cases) {
        gte.ir(c.ir1, c.ir2, c.ir3);
        EXPECT_EQ(gte.read(ORGB), c.orgb) << c.ir1 << " " << c.ir2 << " " << c.ir3;
        EXPECT_EQ(gte.read(IRGB), c.orgb);
    }
}

// Counts the leading bits that equal bit 31, that bit included, so the result lies in 1..32.
// 0xFFF00000 begins with twelve ones and gives 12; 0 and 0xFFFFFFFF consist of a single run and
// give 32.
TEST(GteTransfers, LzcsCountsTheLeadingSignBitsIntoLzcr) {
    const struct {
        std::uint32_t value;
        std::uint32_t count;
    } cases[] = {
        {0, 32},         {0xFFFFFFFF, 32}, {0x00FFFFFF, 8}, {0xFFF00000, 12},
        {0x80000000, 1}, {0x7FFFFFFF, 1},  {1, 31},         {0xFFFFFFFE, 31},
    };
    for (const auto& c : cases) {
        Gte gte;
        gte.data(LZCS, c.value);
        EXPECT_EQ(gte.read(LZCR), c.count) << std::hex << c.value;
        EXPECT_EQ(gte.read(LZCS), c.value);
    }
}

TEST(GteTransfers, OrgbAndLzcrIgnoreWrites) {
    Gte gte;
    // Sets up both derived values first: ORGB follows from IR at 0xF80 per channel, and LZCR is 8
    // for 0x00FFFFFF. The writes of 0 and 5 that follow must leave both as they were.
    gte.data(IRGB, 0x7FFF).data(LZCS, 0x00FFFFFF);
    gte.data(ORGB, 0).data(LZCR, 5);
    EXPECT_EQ(gte.read(ORGB), 0x7FFFu);
    EXPECT_EQ(gte.read(LZCR), 8u);
}

TEST(GteTransfers, ControlWritesSignExtendTheSixteenBitRegisters) {
    Gte gte;
    // All registers are written before the first is read, so a write that disturbed another
    // register would show. FLAG is left out because its writes are masked, which has a test of its
    // own.
    for (std::uint32_t reg = 0; reg < FLAG; ++reg) {
        gte.control(reg, 0x12348765);
    }
    for (std::uint32_t reg = 0; reg < FLAG; ++reg) {
        // These seven hold a single 16-bit value, and 0x8765 has bit 15 set, so the upper half
        // reads as ones. H belongs here too, even though the divider treats it as unsigned.
        const bool halfWord =
            reg == RT33 || reg == L33 || reg == LB3 || reg == H || reg == DQA || reg == ZSF3 || reg == ZSF4;
        EXPECT_EQ(readGteControl(gte.r, reg), halfWord ? 0xFFFF8765u : 0x12348765u) << "control " << reg;
    }
    gte.control(H, 0x00007FFF);
    EXPECT_EQ(readGteControl(gte.r, H), 0x7FFFu);
}

// Bits 0..11 are dropped and bit 31 is recomputed, never taken from the written value: 0x80000FFF
// stores 0, while 0x00002000 stores 0x80002000 because bit 13 counts as an error.
TEST(GteTransfers, FlagWritesKeepTheWritableBitsAndRecomputeTheSummary) {
    const struct {
        std::uint32_t value;
        std::uint32_t stored;
    } cases[] = {
        {0xFFFFFFFF, 0xFFFFF000}, {0x80000FFF, 0x00000000}, {0x00001000, 0x00001000}, // IR0 is not an error
        {0x00002000, 0x80002000}, {0x00380000, 0x00380000}, // colours are not errors
        {0x00400000, 0x00400000}, {0x00800000, 0x80800000}, {0x40000000, 0xC0000000}, // IR3 is not an error
        {0x00020000, 0x80020000},
    };
    for (const auto& c : cases) {
        Gte gte;
        gte.control(FLAG, c.value);
        EXPECT_EQ(gte.flag(), c.stored) << std::hex << c.value;
    }
}

TEST(GteCommands, UnimplementedCommandsRefuseAndChangeNothing) {
    // A fixed seed makes each run use the same registers and instructions.
    std::mt19937 random(7);
    Registers before{};
    for (std::uint32_t& word : before) {
        word = random();
    }
    for (std::uint32_t opcode = 0; opcode < 64; ++opcode) {
        Registers gte = before;
        // Randomises bits 6..24, the fields above the command number, so acceptance may depend
        // only on the low six bits.
        const std::uint32_t instruction = 0x4A000000 | (random() & 0x1FFFFC0) | opcode;
        EXPECT_EQ(executeGteCommand(gte, instruction), implemented(opcode)) << std::hex << opcode;
        if (!implemented(opcode)) {
            EXPECT_EQ(gte, before) << std::hex << opcode;
        }
    }
}

// RTPS of V0 = (1, 0, z) through an identity rotation with sf set: IR1 = 1, SZ3 = z, and with DQA = 1, DQB =
// 0 MAC0 holds the quotient of the divider.
TEST(GteCommands, PerspectiveDivisionUsesTheReciprocalMethod) {
    // The quotient is H * 0x10000 / SZ3, limited to 0x1FFFF: 0x100 / 0x200 gives 0x8000. Overflow
    // is raised once H reaches 2 * SZ3. For 0xFE3F / 0x7F20 twice the divisor is 0xFE40, one more
    // than H, so the overflow bit stays clear although the result is clamped.
    const struct {
        std::uint32_t h;
        std::int32_t z;
        std::uint32_t quotient;
        std::uint32_t flag;
    } cases[] = {
        {0x100, 0, 0x1FFFF, kFlagSummary | (1u << 17)},     // SZ3 = 0
        {0x200, 0x100, 0x1FFFF, kFlagSummary | (1u << 17)}, // H = 2 * SZ3 overflows
        {0x100, 0x100, 0x10000, 0},
        {0x100, 0x200, 0x8000, 0},
        {0x100, 0x400, 0x4000, 0},
        {1, 1, 0x10000, 0}, // the largest reciprocal
        {0, 1, 0, 0},
        {0xFE3F, 0x7F20, 0x1FFFF, 0}, // the method gives 0x20000: clamped without the overflow bit
        {0xF015, 0x780B, 0x1FFFF, 0},
        {0x1FF, 0x100, 0x1FF00, 0},
    };
    for (const auto& c : cases) {
        Gte gte;
        gte.matrix(RT11RT12, kIdentity).vector(0, 1, 0, c.z).control(H, c.h).control(DQA, 1);
        gte.run(kRtps | kSf);
        EXPECT_EQ(gte.read(SZ3), static_cast<std::uint32_t>(c.z)) << c.h << "/" << c.z;
        EXPECT_EQ(gte.read(MAC0), c.quotient) << c.h << "/" << c.z;
        EXPECT_EQ(gte.flag(), c.flag) << c.h << "/" << c.z;
    }
}

// The three vectors get quotients 0x10000, 0x8000 and 0x4000, that is 1, 1/2 and 1/4, from depths
// 0x100, 0x200 and 0x400. The offsets add 256 to X and 128 to Y, so V1's Y of 40 lands on 20 +
// 128.
TEST(GteCommands, RtptProjectsThreeVectorsThroughTheFifos) {
    Gte gte;
    gte.matrix(RT11RT12, kIdentity).triple(TRX, 0, 0, 0).control(H, 0x100).control(OFX, 0x1000000);
    gte.control(OFY, 0x800000).control(DQA, 0x100).control(DQB, 0).data(SZ3, 0x77).data(IR0, 0x555);
    gte.vector(0, 10, 20, 0x100).vector(1, -30, 40, 0x200).vector(2, 5, -5, 0x400);
    gte.run(kRtpt | kSf | kLm);
    EXPECT_EQ(gte.read(SXY0), pair(10 + 256, 20 + 128));
    EXPECT_EQ(gte.read(SXY1), pair(256, 20 + 128)); // lm has clamped IR1 = -30 to 0 before the projection
    // (0x4000 * 5 + OFX) >> 16; SY projects IR2, which lm has clamped from -5 to 0.
    EXPECT_EQ(gte.read(SXY2), pair(257, 128));
    // Three depths are pushed into a FIFO of four, so the old SZ3 of 0x77 ends up in SZ0.
    EXPECT_EQ((std::array{gte.read(SZ0), gte.read(SZ1), gte.read(SZ2), gte.read(SZ3)}),
              (std::array<std::uint32_t, 4>{0x77, 0x100, 0x200, 0x400}));
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{5, 0, 0x400})); // lm clamps IR2 = -5 to 0
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{5, u32(-5), 0x400}));
    EXPECT_EQ(gte.read(MAC0), 0x400000u); // depth cue of the last vector only
    EXPECT_EQ(gte.read(IR0), 0x400u);
    // FLAG gathers saturations from all three vectors: bit 24 comes from V1's X of -30 and bit 23
    // from V2's Y of -5.
    EXPECT_EQ(gte.flag(), kFlagSummary | 1u << 24 | 1u << 23); // IR1 and IR2 saturated
}

// RTPS through an identity rotation scaled to RT33 on the third row, V0 = (0, 0, z).
TEST(GteCommands, PerspectiveSaturationsAndTheirFlags) {
    // SZ3 takes MAC3 >> 12 whether or not sf is set, so both "sf" cases stay clear of the SZ3
    // limit. H is 0 throughout, which makes the quotient 0, but an SZ3 of 0 still raises the
    // overflow bit 17 because H is not below 2 * SZ3.
    const struct {
        const char* what;
        std::int32_t z;
        std::int32_t rt33;
        std::uint32_t fields;
        std::uint32_t h;
        std::uint32_t ir3;
        std::uint32_t sz3;
        std::uint32_t flag;
    } cases[] = {
        // MAC3 = 0x9000 saturates IR3, but FLAG bit 22 looks at MAC3 >> 12 = 9.
        {"sf clear", 9, 0x1000, 0, 0, 0x7FFF, 9, 0},
        {"sf set", 0x2400, 0x4000, kSf, 0, 0x7FFF, 0x9000, 1u << 22}, // IR3 is no error of the summary
        // lm clamps a negative IR3 to 0 without FLAG bit 22; the negative Z saturates SZ3 and the division.
        {"lm, behind", -5, 0x1000, kSf | kLm, 0, 0, 0, kFlagSummary | 1u << 18 | 1u << 17},
        {"lm clear, behind", -5, 0x1000, kSf, 0, u32(-5), 0, kFlagSummary | 1u << 18 | 1u << 17},
        {"far", 0x7FFF, 0x7FFF, kSf, 0, 0x7FFF, 0xFFFF, kFlagSummary | 1u << 22 | 1u << 18},
    };
    for (const auto& c : cases) {
        Gte gte;
        // The matrix call writes RT33 as well, so the case's own value has to come after it.
        gte.matrix(RT11RT12, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0})
            .control(RT33, u32(c.rt33))
            .control(H, c.h);
        gte.vector(0, 0, 0, c.z);
        gte.run(kRtps | c.fields);
        EXPECT_EQ(gte.read(IR3), c.ir3) << c.what;
        EXPECT_EQ(gte.read(SZ3), c.sz3) << c.what;
        EXPECT_EQ(gte.flag(), c.flag) << c.what;
    }
}

TEST(GteCommands, PerspectiveScreenAndDepthSaturations) {
    // V0 = (1, -1, 0x100) through the identity: IR1 = 1, IR2 = -1 and the quotient 0x10000 with H = 0x100, so
    // SX = 1 + OFX / 0x10000, SY = -1 + OFY / 0x10000 and MAC0 = DQB - 0x10000 with DQA = -1.
    const struct {
        const char* what;
        std::int32_t ofx, ofy, dqb;
        std::uint32_t sxy, ir0;
        std::uint32_t flag;
    } cases[] = {
        {"at the limits", 0x3FE0000, -0x3FF0000, 0x1010000, pair(0x3FF, -0x400), 0x1000, 0},
        {"beyond", 0x3FF0000, -0x4000000, 0x10000, pair(0x3FF, -0x400), 0,
         kFlagSummary | 1u << 14 | 1u << 13},
        {"IR0 over", 0, 0, 0x1011000, pair(1, -1), 0x1000, 1u << 12}, // IR0 is no error of the summary
        {"IR0 under", 0, 0, 0, pair(1, -1), 0, 1u << 12},
        {"MAC0 over", INT32_MAX, 0, 0x10000, pair(0x3FF, -1), 0, kFlagSummary | 1u << 16 | 1u << 14},
        {"MAC0 under", 0, 0, INT32_MIN, pair(1, -1), 0, kFlagSummary | 1u << 15 | 1u << 12},
    };
    for (const auto& c : cases) {
        Gte gte;
        gte.matrix(RT11RT12, kIdentity).vector(0, 1, -1, 0x100).control(H, 0x100);
        gte.control(OFX, u32(c.ofx)).control(OFY, u32(c.ofy)).control(DQA, u32(-1)).control(DQB, u32(c.dqb));
        gte.run(kRtps | kSf);
        EXPECT_EQ(gte.read(SXY2), c.sxy) << c.what;
        EXPECT_EQ(gte.read(IR0), c.ir0) << c.what;
        EXPECT_EQ(gte.flag(), c.flag) << c.what;
    }
}

TEST(GteCommands, MvmvaSelectsMatrixVectorAndTranslation) {
    Gte gte;
    // Each matrix gives a recognisable result: RT mixes all components, LLM negates and LCM
    // reverses their order. With V1, the first RT row gives 10 + 40 + 90 = 140, to which the
    // translation is added shifted left by 12.
    gte.matrix(RT11RT12, {1, 2, 3, 4, 5, 6, 7, 8, 9}).matrix(L11L12, {-1, 0, 0, 0, -1, 0, 0, 0, -1});
    gte.matrix(LR1LR2, {0, 0, 1, 0, 1, 0, 1, 0, 0});
    gte.triple(TRX, 100, 200, 300).triple(RBK, -1, -2, -3).vector(1, 10, 20, 30).ir(7, 8, 9);
    gte.run(mvmva(0, 1, 0)); // RT x V1 + TR, sf clear
    EXPECT_EQ(gte.macs(),
              (std::array<std::uint32_t, 3>{140 + 100 * 4096, 320 + 200 * 4096, 500 + 300 * 4096}));
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{0x7FFF, 0x7FFF, 0x7FFF}));
    EXPECT_EQ(gte.flag(), kFlagSummary | 7u << 22);

    // IR has to be loaded again because the previous command left 0x7FFF in all three registers,
    // and here IR is the input vector.
    gte.ir(7, 8, 9).run(mvmva(1, 3, 1) | kSf); // LLM x IR + BK, shifted
    EXPECT_EQ(gte.macs(),
              (std::array<std::uint32_t, 3>{u32(-2), u32(-3), u32(-4)})); // (-4096 - 7) >> 12 = -2
    EXPECT_EQ(gte.flag(), 0u);

    gte.run(mvmva(2, 1, 3) | kLm); // LCM x V1, no translation, lm
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{30, 20, 10}));
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{30, 20, 10}));
}

TEST(GteCommands, MvmvaMatrixThreeIsTheGarbageMatrix) {
    Gte gte;
    // R is 2, so R * 16 is 32. The second row repeats RT13 (5) and the third repeats RT22 (7); the
    // 99s fill the other halves of those words and must not appear in a result.
    gte.data(RGBC, 0xFFFFFF02).control(RT13RT21, pair(5, 99)).control(RT22RT23, pair(7, 99)).data(IR0, 3);
    gte.vector(0, 1, 0, 0);
    gte.run(mvmva(3, 0, 3));
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{u32(-32), 5, 7}));
    gte.vector(0, 0, 1, 1).run(mvmva(3, 0, 3)); // row 1 is [-R * 16, R * 16, IR0]
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{32 + 3, 10, 14}));
}

TEST(GteCommands, MvmvaFarColourKeepsOnlyTheLastTwoColumns) {
    Gte gte;
    // The first column and the far colour form a sum that affects FLAG only: 0x100 * 4096 + 1 =
    // 0x100001 saturates IR1. The result comes from the other two columns, 2 + 3 = 5.
    gte.matrix(RT11RT12, {1, 2, 3, 0, 0, 0, 0, 0, 0}).triple(RFC, 0x100, 0, 0).vector(0, 1, 1, 1);
    gte.run(mvmva(0, 0, 2));
    EXPECT_EQ(gte.read(MAC1), 5u);
    EXPECT_EQ(gte.read(IR1), 5u);
    EXPECT_EQ(gte.flag(), kFlagSummary | 1u << 24); // from the discarded 0x100001

    // With sf set the discarded sum is 0x100 and raises nothing; lm applies only to the kept result.
    gte.matrix(RT11RT12, {1, -0x1000, 0, 0, 0, 0, 0, 0, 0}).run(mvmva(0, 0, 2) | kSf | kLm);
    EXPECT_EQ(gte.read(MAC1), u32(-1));
    EXPECT_EQ(gte.read(IR1), 0u);
    EXPECT_EQ(gte.flag(), kFlagSummary | 1u << 24);

    // The discarded sum overflows the 44-bit accumulator: only its FLAG bits remain.
    gte.matrix(RT11RT12, {0x7FFF, 1, 0, 0, 0, 0, 0, 0, 0})
        .triple(RFC, INT32_MAX, 0, 0)
        .vector(0, 0x7FFF, 2, 0);
    gte.run(mvmva(0, 0, 2) | kSf);
    EXPECT_EQ(gte.read(MAC1), 0u); // 2 >> 12
    EXPECT_EQ(gte.flag(), kFlagSummary | 1u << 30 | 1u << 24);
}

// IR saturates from the wrapped accumulator, unlike the values derived from MAC0: the first sum is
// positive but wraps negative, so IR1 becomes -0x8000, and the second goes the other way to
// 0x7FFF. Bits 30 and 26 record the overflows, positive in MAC1 and negative in MAC2.
TEST(GteCommands, MacAccumulatorsWrapAt44Bits) {
    Gte gte;
    gte.matrix(RT11RT12, {0x7FFF, 0, 0, -0x8000, 0, 0, 0, 0, 0}).triple(TRX, INT32_MAX, INT32_MIN, 0);
    gte.vector(0, 0x7FFF, 0, 0);
    gte.run(mvmva(0, 0, 0) | kSf);
    // 0x7FFFFFFF000 + 0x3FFF0001 passes 2^43 and wraps negative; -2^43 - 0x3FFF8000 wraps positive.
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{0x8003FFEF, 0x7FFC0008, 0}));
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{0xFFFF8000, 0x7FFF, 0}));
    EXPECT_EQ(gte.flag(), kFlagSummary | 1u << 30 | 1u << 26 | 1u << 24 | 1u << 23);
}

TEST(GteCommands, AverageZ) {
    // OTZ is the product >> 12 clamped to 0..0xFFFF: 0x555 * 600 = 819000 gives 199. The last two
    // cases overflow MAC0, which keeps the low 32 bits, while OTZ clamps from the full product.
    // That is why 0xFFFA0004, negative as a 32-bit number, goes with an OTZ of 0xFFFF.
    const struct {
        std::uint32_t command;
        std::int32_t scale;
        std::array<std::uint32_t, 4> sz;
        std::uint32_t mac0, otz, flag;
    } cases[] = {
        {kAvsz3, 0x555, {1, 100, 200, 300}, 0x555 * 600, 199, 0}, // SZ0 is left out
        {kAvsz4, 0x400, {4001, 1000, 2000, 3000}, 0x400 * 10001, 2500, 0},
        {kAvsz3, -0x555, {1, 100, 200, 300}, u32(-0x555 * 600), 0, kFlagSummary | 1u << 18},
        {kAvsz4,
         0x7FFF,
         {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
         0xFFFA0004,
         0xFFFF,
         kFlagSummary | 1u << 18 | 1u << 16},
        {kAvsz4,
         -0x8000,
         {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
         0x00020000,
         0,
         kFlagSummary | 1u << 18 | 1u << 15},
    };
    for (const auto& c : cases) {
        Gte gte;
        gte.control(ZSF3, u32(c.scale)).control(ZSF4, u32(c.scale));
        gte.data(SZ0, c.sz[0]).data(SZ1, c.sz[1]).data(SZ2, c.sz[2]).data(SZ3, c.sz[3]);
        gte.run(c.command);
        EXPECT_EQ(gte.read(MAC0), c.mac0) << c.scale;
        EXPECT_EQ(gte.read(OTZ), c.otz) << c.scale;
        EXPECT_EQ(gte.flag(), c.flag) << c.scale;
    }
}

TEST(GteCommands, NclipGivesTheWindingOfTheScreenTriangle) {
    // MAC0 is the cross product of the edges from the first point, twice the signed area: 10 * 10
    // = 100, negated when two points are swapped and 0 for points on a line. The extreme triangle
    // gives 0xFFFF * 0xFFFF = 0xFFFE0001, too large for a signed 32-bit value, so the low bits
    // stay and bit 16 is set.
    const struct {
        std::array<std::int32_t, 6> xy;
        std::uint32_t mac0, flag;
    } cases[] = {
        {{0, 0, 10, 0, 0, 10}, 100, 0},
        {{0, 0, 0, 10, 10, 0}, u32(-100), 0},
        {{1, 1, 2, 2, 3, 3}, 0, 0},
        {{-0x8000, -0x8000, 0x7FFF, -0x8000, -0x8000, 0x7FFF}, 0xFFFE0001, kFlagSummary | 1u << 16},
        {{-0x8000, -0x8000, -0x8000, 0x7FFF, 0x7FFF, -0x8000}, 0x0001FFFF, kFlagSummary | 1u << 15},
    };
    for (const auto& c : cases) {
        Gte gte;
        gte.data(SXY0, pair(c.xy[0], c.xy[1]))
            .data(SXY1, pair(c.xy[2], c.xy[3]))
            .data(SXY2, pair(c.xy[4], c.xy[5]));
        gte.run(kNclip);
        EXPECT_EQ(gte.read(MAC0), c.mac0) << c.xy[0] << "," << c.xy[1];
        EXPECT_EQ(gte.flag(), c.flag) << c.xy[0] << "," << c.xy[1];
    }
}

TEST(GteCommands, OuterProductAndSquareSaturateIr) {
    Gte gte;
    // OP takes D from the diagonal of the rotation matrix, where 0x1000 stands for 1. The first
    // component is 6 * 2 - 5 * 3 = -3.
    gte.matrix(RT11RT12, {0x1000, 0, 0, 0, 0x2000, 0, 0, 0, 0x3000}).ir(4, 5, 6);
    gte.run(kOp | kSf); // (IR3 D2 - IR2 D3, IR1 D3 - IR3 D1, IR2 D1 - IR1 D2) with D = (1, 2, 3)
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{u32(-3), 6, u32(-3)}));
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{u32(-3), 6, u32(-3)}));
    EXPECT_EQ(gte.flag(), 0u);
    gte.ir(4, 5, 6).run(kOp | kSf | kLm);
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{0, 6, 0}));
    EXPECT_EQ(gte.flag(), kFlagSummary | 1u << 24 | 1u << 22);

    gte.ir(-3, 0x100, 0x7FFF).run(kSqr);
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{9, 0x10000, 0x3FFF0001}));
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{9, 0x7FFF, 0x7FFF}));
    EXPECT_EQ(gte.flag(), kFlagSummary | 1u << 23 | 1u << 22);
    // The shift brings 0x10000 down to 0x10, so only IR3 still saturates, and bit 22 alone does
    // not raise the summary.
    gte.ir(-3, 0x100, 0x7FFF).run(kSqr | kSf);
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{0, 0x10, 0x3FFF0}));
    EXPECT_EQ(gte.flag(), 1u << 22);
}

TEST(GteCommands, ColourFifoEntriesSaturateAndKeepTheCode) {
    // GPF with IR0 = 1.0 and sf set copies IR into MAC, so each case sets one colour's MAC directly.
    const struct {
        std::array<std::int32_t, 3> ir;
        std::uint32_t rgb, flag;
    } cases[] = {
        {{0x10, 0x800, 0xFF0}, 0x3CFF8001, 0},
        {{0x1000, -0x10, 0}, 0x3C0000FF, 1u << 21 | 1u << 20}, // colour saturation is no error of the summary
        {{-1, 0, 0x7FFF}, 0x3CFF0000, 1u << 21 | 1u << 19},    // MAC -1 >> 4 is below 0
        {{0xF, 0x1F, 0}, 0x3C000100, 0},
    };
    for (const auto& c : cases) {
        Gte gte;
        // The marker values in RGB1 and RGB2 show the push: they must each have moved down one
        // entry once the new colour is in RGB2.
        gte.data(RGBC, 0x3C112233).data(RGB1, 0xAAAAAAAA).data(RGB2, 0xBBBBBBBB).data(IR0, 0x1000);
        gte.ir(c.ir[0], c.ir[1], c.ir[2]).run(kGpf | kSf);
        EXPECT_EQ(gte.read(RGB0), 0xAAAAAAAAu);
        EXPECT_EQ(gte.read(RGB1), 0xBBBBBBBBu);
        EXPECT_EQ(gte.read(RGB2), c.rgb) << std::hex << c.rgb;
        EXPECT_EQ(gte.flag(), c.flag) << std::hex << c.rgb;
    }
}

TEST(GteCommands, DepthCueCommandsInterpolateTowardTheFarColour) {
    Gte gte;
    // The commands compute start + (far - start) * IR0, where 0x1000 means 1. At full weight the
    // start colour drops out. With 0x800 the first INTPL channel becomes 0x100 + 0x400 / 2 =
    // 0x300.
    gte.triple(RFC, 0xFF0, 0x800, 0).data(RGBC, 0x2C302010).data(IR0, 0x1000);
    gte.run(kDpcs | kSf); // all the way to the far colour
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{0xFF0, 0x800, 0}));
    EXPECT_EQ(gte.read(RGB2), 0x2C0080FFu);
    EXPECT_EQ(gte.flag(), 0u);

    gte.triple(RFC, 0x500, 0x600, 0x700).ir(0x100, 0x200, 0x300).data(IR0, 0x800);
    gte.run(kIntpl | kSf); // half way from IR
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{0x300, 0x400, 0x500}));
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{0x300, 0x400, 0x500}));
    EXPECT_EQ(gte.read(RGB2), 0x2C504030u);

    gte.triple(RFC, 0, 0, 0).ir(0x1000, 0x800, 0x400).data(IR0, 0x400).data(RGBC, 0x2C808080);
    gte.run(kDcpl | kSf); // (R x IR1) x 16 = 0x800000, a quarter of the way to 0
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{0x600, 0x300, 0x180}));

    // The far colour minus the start value saturates to -0x8000..0x7FFF whatever lm.
    gte.triple(RFC, 0x10000, -0x10000, 0).ir(0, 0, 0).data(IR0, 0x1000);
    gte.run(kIntpl | kSf | kLm);
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{0x7FFF, u32(-0x8000), 0}));
    EXPECT_EQ(gte.irs(), (std::array<std::uint32_t, 3>{0x7FFF, 0, 0}));
    EXPECT_EQ(gte.flag(), kFlagSummary | 1u << 24 | 1u << 23 | 1u << 21 | 1u << 20);
}

TEST(GteCommands, DpctReadsTheBottomOfTheMovingColourFifo) {
    // With IR0 = 0 and sf set the depth cue returns its start colour, so DPCT rewrites the FIFO in order with
    // the code byte of RGBC.
    Gte gte;
    gte.data(RGBC, 0x2C000000).data(RGB0, 0x01102030).data(RGB1, 0x02405060).data(RGB2, 0x03708090);
    // DPCT takes RGB0 as its source three times, and each result pushed into RGB2 brings the next
    // original colour down to RGB0. MAC keeps the last one, scaled by 16: 0x90 becomes 0x900.
    gte.run(kDpct | kSf);
    EXPECT_EQ(gte.read(RGB0), 0x2C102030u);
    EXPECT_EQ(gte.read(RGB1), 0x2C405060u);
    EXPECT_EQ(gte.read(RGB2), 0x2C708090u);
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{0x900, 0x800, 0x700}));
}

TEST(GteCommands, NormalColourDepthCue) {
    Gte gte;
    // Identity light and colour matrices pass the normal through, so the expected values can be
    // followed by hand: red is 0x80 * (0x1000 + 0x10) * 16 >> 12 = 0x808. Bit 22 comes from the
    // normal's negative Z, clamped by lm.
    gte.matrix(L11L12, kIdentity).matrix(LR1LR2, kIdentity).triple(RBK, 0x10, 0x20, 0x30);
    gte.data(RGBC, 0x30204080).vector(0, 0x1000, 0x800, -0x100);
    gte.run(kNcds | kSf | kLm);
    // Light: (0x1000, 0x800, 0) after lm; colour: + BK; then (R, G, B) x IR x 16 >> 12 with IR0 = 0.
    EXPECT_EQ(gte.macs(), (std::array<std::uint32_t, 3>{0x808, 0x208, 6}));
    EXPECT_EQ(gte.read(RGB2), 0x30002080u);
    EXPECT_EQ(gte.flag(), 1u << 22);

    // NCDT is NCDS on V0, V1 and V2 in turn.
    gte.vector(1, 0x400, 0x7FFF, 0x200).vector(2, -0x7FFF, 0x100, 0x1800).data(IR0, 0x800);
    gte.triple(RFC, 0x1000, 0x2000, 0x3000);
    // Copied before NCDT runs, so that both paths start from the same registers.
    Gte single = gte;
    gte.run(kNcdt | kSf | kLm);
    std::uint32_t flags = 0;
    for (std::uint32_t v = 0; v < 3; ++v) {
        Gte step = single;
        // Loads vector v into V0 of a fresh copy, because NCDS reads V0. The casts restore the
        // signs of the packed halves, and `single` keeps its own V0..V2 for the later rounds.
        step.vector(0, static_cast<std::int16_t>(single.r[VXY0 + 2 * v] & 0xFFFF),
                    static_cast<std::int16_t>(single.r[VXY0 + 2 * v] >> 16),
                    static_cast<std::int32_t>(single.r[VZ0 + 2 * v]));
        step.run(kNcds | kSf | kLm);
        // FLAG covers one command at a time, so the three values are combined to match the single
        // FLAG of NCDT.
        flags |= step.flag();
        // Does by hand what a colour push does, since only the step's newest colour is carried
        // over into `single`.
        single.r[RGB0] = single.r[RGB1];
        single.r[RGB1] = single.r[RGB2];
        single.r[RGB2] = step.r[RGB2];
        single.r[MAC1] = step.r[MAC1];
        single.r[IR1] = step.r[IR1];
    }
    EXPECT_EQ((std::array{gte.read(RGB0), gte.read(RGB1), gte.read(RGB2)}),
              (std::array{single.read(RGB0), single.read(RGB1), single.read(RGB2)}));
    EXPECT_EQ(gte.read(MAC1), single.read(MAC1));
    EXPECT_EQ(gte.flag(), flags);
}

// Any register contents: every command must stay free of undefined behaviour (the sanitizers watch) and leave
// the registers in their documented shapes.
TEST(GteCommands, RandomRegisterContentsKeepTheInvariants) {
    std::mt19937 random(0x6E7E);
    for (int round = 0; round < 20000; ++round) {
        Registers gte{};
        // Fills the words directly, bypassing the transfer rules, so commands also meet contents
        // that a register write would have narrowed, such as an IR beyond 16 bits.
        for (std::uint32_t& word : gte) {
            word = random();
        }
        const std::uint32_t opcode = kImplemented[random() % std::size(kImplemented)];
        const std::uint32_t instruction = 0x4A000000 | (random() & 0x1FFFFC0) | opcode;
        ASSERT_TRUE(executeGteCommand(gte, instruction));
        const std::uint32_t flag = readGteControl(gte, FLAG);
        ASSERT_EQ(flag & 0xFFF, 0u) << round;
        // 0x7F87E000 covers bits 30..23 and 18..13, the errors that feed bit 31, so the summary
        // must agree with them in both directions.
        ASSERT_EQ((flag >> 31) != 0, (flag & 0x7F87E000) != 0) << round;
        // NCLIP and the two averaging commands don't write IR1..3, so the random words stay there
        // and the range doesn't apply.
        if (opcode != 0x06 && opcode != 0x2D && opcode != 0x2E) {
            for (std::uint32_t reg = IR1; reg <= IR3; ++reg) {
                const auto ir = static_cast<std::int32_t>(gte[reg]);
                ASSERT_TRUE(ir >= -0x8000 && ir <= 0x7FFF) << round << " " << ir;
            }
        }
        // RTPS and RTPT have just written these registers, so the clamped ranges must hold. The
        // comparisons of SZ3 and IR0 are unsigned, so a negative value would fail them as a very
        // large one.
        if (opcode == 0x01 || opcode == 0x30) {
            const auto sx = static_cast<std::int16_t>(gte[SXY2] & 0xFFFF);
            const auto sy = static_cast<std::int16_t>(gte[SXY2] >> 16);
            ASSERT_TRUE(sx >= -0x400 && sx <= 0x3FF && sy >= -0x400 && sy <= 0x3FF) << round;
            ASSERT_LE(gte[SZ3], 0xFFFFu);
            ASSERT_LE(gte[IR0], 0x1000u);
        }
        if (opcode == 0x2D || opcode == 0x2E) {
            ASSERT_LE(gte[OTZ], 0xFFFFu);
        }
    }
}

} // namespace
} // namespace cx::psx
