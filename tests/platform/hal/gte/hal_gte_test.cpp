#include "hal_gte_rig.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "support/machine/gte_hardware_vectors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <span>
#include <vector>

namespace cx::platform::test {
namespace {

using cx::test::GteHardwareVector;

constexpr std::uint32_t kNclip = 0x06;
constexpr std::uint32_t kRtps = 0x180001;
constexpr std::uint32_t kRtpt = 0x280030;

// The opcodes of the command table; every other opcode is refused.
constexpr std::uint32_t kCommandTable[] = {0x00, 0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13,
                                           0x14, 0x16, 0x1B, 0x1C, 0x1E, 0x20, 0x28, 0x29,
                                           0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
// The commands the guest's coprocessor refuses.
constexpr std::uint32_t kHostOnly[] = {0x14, 0x1B, 0x1C, 0x1E, 0x20, 0x3E, 0x3F};

bool inTable(std::uint32_t opcode, std::span<const std::uint32_t> table) {
    return std::find(table.begin(), table.end(), opcode & 0x3F) != table.end();
}

class HostGte : public ::testing::Test {
protected:
    void SetUp() override { resetHostGte(); }
    void TearDown() override { resetHostGte(); }

    static Hal_GTERegisters& registers() { return Hal_GetGTERegisters(); }
    static const PGXP_VertexList& list() { return PGXP_GetVertexList(); }
    static const PGXP_ProjectedVertex& lastEntry() { return list().entries[list().count - 1]; }
};

// Inputs through the guest's write rules, the host command on the plain registers, the results through the
// guest's read rules: the host matches the console on every command but its own NCLIP.
TEST_F(HostGte, MatchesTheHardwareVectors) {
    const std::vector<GteHardwareVector> vectors = cx::test::loadGteHardwareVectors();
    ASSERT_EQ(vectors.size(), 575u);
    int run = 0;
    int hostOnly = 0;
    for (const GteHardwareVector& v : vectors) {
        if (v.opcode == cx::test::kGteNoCommand || (v.opcode & 0x3F) == kNclip) {
            continue;
        }
        ++run;
        hostOnly += inTable(v.opcode, kHostOnly) ? 1 : 0;
        setWords(registers(), cx::test::gteVectorInput(v));
        ASSERT_EQ(Hal_GTE_Execute(v.opcode), 1) << v.number;
        GteWords after = wordsOf(registers());
        const GteWords actual = cx::test::readGteWords(after);
        for (std::size_t reg = 0; reg < actual.size(); ++reg) {
            EXPECT_EQ(actual[reg], v.expected[reg]) << "vector " << v.number << " opcode 0x" << std::hex
                                                    << v.opcode << std::dec << " register " << reg;
        }
        PGXP_ResetFrame();
    }
    EXPECT_EQ(run, 525);
    EXPECT_EQ(hostOnly, 175);
}

TEST_F(HostGte, OpcodesOutsideTheCommandTableClearFlagAndChangeNothingElse) {
    std::mt19937 random(0x0DD);
    for (std::uint32_t opcode = 0; opcode < 64; ++opcode) {
        GteWords before{};
        for (std::uint32_t& word : before) {
            word = static_cast<std::uint32_t>(random());
        }
        setWords(registers(), before);
        const std::uint32_t command = (static_cast<std::uint32_t>(random()) & 0x1FFFFC0) | opcode;
        const bool known = inTable(opcode, kCommandTable);
        const std::uint32_t entries = list().count;
        EXPECT_EQ(Hal_GTE_Execute(command), known ? 1 : 0) << std::hex << opcode;
        if (!known) {
            GteWords expected = before;
            expected[control(FLAG)] = 0;
            EXPECT_EQ(wordsOf(registers()), expected) << std::hex << opcode;
            EXPECT_EQ(list().count, entries);
        }
    }
}

TEST_F(HostGte, SetUpCallsWriteTheProjectionConstants) {
    GteWords before{};
    std::fill(before.begin(), before.end(), 0x5A5A5A5Au);
    setWords(registers(), before);
    Hal_GteInit();
    GteWords expected = before;
    expected[control(OFX)] = 0;
    expected[control(OFY)] = 0;
    expected[control(H)] = 1000;
    expected[control(DQA)] = static_cast<std::uint32_t>(-98);
    expected[control(DQB)] = 340;
    expected[control(ZSF3)] = 341;
    expected[control(ZSF4)] = 256;
    EXPECT_EQ(wordsOf(registers()), expected);

    Hal_GteSetScreenOffset(160, 120);
    EXPECT_EQ(registers().control[OFX], 0xA00000u);
    EXPECT_EQ(registers().control[OFY], 0x780000u);
    Hal_GteSetScreenOffset(-1, -32768);
    EXPECT_EQ(registers().control[OFX], 0xFFFF0000u);
    EXPECT_EQ(registers().control[OFY], 0x80000000u);
    Hal_GteSetProjectionDistance(320);
    EXPECT_EQ(registers().control[H], 320u);
}

// One table for the behaviours at the edges of the executor. Each case starts from cleared registers, an
// identity rotation, H = 0x100 and a new frame.
TEST_F(HostGte, EdgeCases) {
    struct Case {
        const char* what;
        std::function<void(Hal_GTERegisters&)> setUp;
        std::uint32_t command;
        int result;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words; // word index, expected value
        std::uint32_t listCount;
    };
    const auto vertex = [](Hal_GTERegisters& r, std::int32_t x, std::int32_t y, std::int32_t z) {
        r.data[VXY0] = pair(x, y);
        r.data[VZ0] = static_cast<std::uint32_t>(z);
    };
    const auto mac1Sum = [](std::int64_t translation) {
        // MAC1 = TRX x 0x1000 + RT11 x VX0: TRX = -0x80000000 gives -0x80000000000, VX0 the rest.
        return [translation](Hal_GTERegisters& r) {
            r.control[TRX] = 0x80000000u;
            r.control[RT11RT12] = 1;
            r.data[VXY0] = pair(static_cast<std::int32_t>(translation + 0x80000000000), 0);
        };
    };
    const Case cases[] = {
        {"SZ3 below H / 2 saturates the quotient",
         [&](Hal_GTERegisters& r) { vertex(r, 1, 0, 0x7F); },
         kRtps,
         1,
         {{SZ3, 0x7F}, {control(FLAG), 1u << 31 | 1u << 17}},
         1},
        {"a vertex behind the camera still projects",
         [&](Hal_GTERegisters& r) {
             vertex(r, 40, -30, -0x100);
             r.control[OFX] = 160 << 16;
         },
         kRtps,
         1,
         {{SZ3, 0}, {SXY2, pair(239, -60)}, {control(FLAG), 1u << 31 | 1u << 18 | 1u << 17}},
         1},
        {"an unknown opcode",
         [&](Hal_GTERegisters& r) { r.control[FLAG] = 0xFFFFFFFF; },
         0x02,
         0,
         {{control(FLAG), 0}},
         0},
        {"a MAC1 sum of -0x80000000001 overflows",
         mac1Sum(-0x80000000001),
         0x12, // MVMVA of RT, V0 and TR with sf and lm clear
         1,
         {{MAC1, 0xFFFFFFFF}, {control(FLAG), 1u << 31 | 1u << 27}},
         0},
        {"a MAC1 sum of -0x80000000000 does not",
         mac1Sum(-0x80000000000),
         0x12,
         1,
         {{MAC1, 0}, {control(FLAG), 0}},
         0},
        {"a full list takes no entry",
         [&](Hal_GTERegisters& r) {
             vertex(r, 10, 10, 0x200);
             PGXP_GetVertexList().count = PGXP_VertexList::kCapacity;
         },
         kRtpt,
         1,
         {{SZ3, 0}, {SZ1, 0x200}},
         PGXP_VertexList::kCapacity},
    };
    for (const Case& c : cases) {
        resetHostGte();
        Hal_GTERegisters& r = registers();
        r.control[RT11RT12] = 0x1000;
        r.control[RT22RT23] = 0x1000;
        r.control[RT33] = 0x1000;
        r.control[H] = 0x100;
        c.setUp(r);
        EXPECT_EQ(Hal_GTE_Execute(c.command), c.result) << c.what;
        const GteWords words = wordsOf(r);
        for (const auto& [index, value] : c.words) {
            EXPECT_EQ(words[index], value) << c.what << ": word " << index;
        }
        EXPECT_EQ(list().count, c.listCount) << c.what;
    }
}

// One projection on its own returns the divider's quotient and adds its FLAG bits to those in FLAG; a slot
// outside 0..2 projects nothing. It shifts as the last command did: an SQR with the shift flag, on cleared
// registers, leaves nothing but that flag behind.
TEST_F(HostGte, ProjectReturnsTheQuotient) {
    ASSERT_EQ(Hal_GTE_Execute(0x80000 | 0x28), 1);
    ASSERT_TRUE(Hal_GetGteExecutorState().shift);
    ASSERT_EQ(registers().control[FLAG], 0u);
    registers().control[RT11RT12] = 0x1000;
    registers().control[RT22RT23] = 0x1000;
    registers().control[RT33] = 0x1000;
    registers().control[H] = 0x100;
    registers().data[VXY0] = pair(1, 0);
    registers().data[VZ0] = 0x200;
    EXPECT_EQ(Hal_GTE_Project(0, false), 0x8000u);
    registers().data[VZ0] = 0x7F;
    EXPECT_EQ(Hal_GTE_Project(0, false), 0x1FFFFu);
    EXPECT_EQ(registers().control[FLAG], 0x80020000u);
    const GteWords before = wordsOf(registers());
    EXPECT_EQ(Hal_GTE_Project(3, false), 0u);
    EXPECT_EQ(Hal_GTE_Project(-1, true), 0u);
    EXPECT_EQ(wordsOf(registers()), before);
    EXPECT_EQ(list().count, 2u);
}

// A vertex behind the camera or on its plane gets SX2 and SY2 as its precise screen position and a FIFO depth
// half of 0; a vertex in front gets the screen offset plus H x / z in doubles. The FIFO's half floats are the
// list entry's packed screen position.
TEST_F(HostGte, PreciseScreenPositionOfVerticesBehindAndInFront) {
    Hal_GTERegisters& r = registers();
    r.control[RT11RT12] = 0x1000;
    r.control[RT22RT23] = 0x1000;
    r.control[RT33] = 0x1000;
    r.control[H] = 300;
    r.control[OFX] = 160 << 16;
    r.control[OFY] = 120 << 16;
    r.data[VXY0] = pair(40, -30);
    r.data[VZ0] = static_cast<std::uint32_t>(-0x100);
    r.data[VXY1] = pair(40, -30);
    r.data[VZ1] = 0x100;
    r.data[VXY2] = pair(-7, 0);
    r.data[VZ2] = 0;
    ASSERT_EQ(Hal_GTE_Execute(kRtpt), 1);
    ASSERT_EQ(list().count, 3u);
    const PGXP_ProjectedVertex& behind = list().entries[0];
    const PGXP_ProjectedVertex& front = list().entries[1];
    const PGXP_ProjectedVertex& onPlane = list().entries[2];
    // Behind: the quotient saturates, SX2 = (0x1FFFF x 40 + OFX) >> 16 and SY2 likewise.
    EXPECT_EQ(r.data[SXY0], pair(239, 60));
    EXPECT_EQ(behind.preciseScreenX, 239.0f);
    EXPECT_EQ(behind.preciseScreenY, 60.0f);
    EXPECT_EQ(behind.depth, -2.0f);
    EXPECT_EQ(r.data[SXY2], pair(146, 120));
    EXPECT_EQ(onPlane.preciseScreenX, 146.0f);
    EXPECT_EQ(onPlane.preciseScreenY, 120.0f);
    EXPECT_EQ(onPlane.depth, 0.0f);
    EXPECT_EQ(front.preciseScreenX, static_cast<float>(160.0 + 300.0 * 40 / 256));
    EXPECT_EQ(front.preciseScreenY, static_cast<float>(120.0 - 300.0 * 30 / 256));
    EXPECT_EQ(front.viewX, 40.0f / 128);
    EXPECT_EQ(front.depth, 2.0f);
    EXPECT_EQ(front.w, 300.0f);
    EXPECT_EQ(front.offsetX, 160.0f);
    EXPECT_EQ(front.offsetY, 120.0f);
    EXPECT_EQ(front.alwaysMatch, 0u);
    EXPECT_EQ(front.hasUv, 0u);
    const PGXP_Fifo& fifo = PGXP_GetFifo();
    EXPECT_EQ(fifo.entries[0].depth, 0);
    EXPECT_EQ(fifo.entries[1].depth, Hal_FloatToHalf(256.0f / 65536));
    EXPECT_EQ(fifo.entries[2].depth, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fifo.entries[i].screenX, list().entries[i].screenX) << i;
        EXPECT_EQ(fifo.entries[i].screenY, list().entries[i].screenY) << i;
        EXPECT_EQ(list().entries[i].screenX, Hal_FloatToHalf(list().entries[i].preciseScreenX)) << i;
        EXPECT_EQ(list().entries[i].screenY, Hal_FloatToHalf(list().entries[i].preciseScreenY)) << i;
    }
    EXPECT_TRUE(list().filledThisFrame);
}

// Three projections of slots 0, 1 and 2 leave what RTPT leaves, up to RTPT's depth cue: the same registers,
// list entries and FIFO.
TEST_F(HostGte, ProjectThreeTimesEqualsRtpt) {
    std::mt19937 random(0x3D);
    for (int round = 0; round < 200; ++round) {
        const GteWords scene = randomScene(random);
        const bool lm = (round & 1) != 0;
        const std::uint32_t command = kRtpt | (lm ? kLm : 0);

        resetHostGte();
        setWords(registers(), scene);
        ASSERT_EQ(Hal_GTE_Execute(command), 1);
        const GteWords byCommand = wordsOf(registers());
        // The executor keeps the command's shift and the last vertex's unshifted MAC3 sum and SY2 sum.
        const Hal_GteExecutorState& executor = Hal_GetGteExecutorState();
        EXPECT_TRUE(executor.shift);
        EXPECT_EQ(static_cast<std::uint32_t>(executor.lastMac3Sum >> 12), byCommand[MAC3]);
        EXPECT_EQ(std::clamp<std::int64_t>(executor.lastMac0Sum >> 16, -0x400, 0x3FF),
                  static_cast<std::int16_t>(byCommand[SXY2] >> 16));
        ASSERT_EQ(list().count, 3u);
        const std::array<PGXP_ProjectedVertex, 3> byCommandEntries{list().entries[0], list().entries[1],
                                                                   list().entries[2]};
        const PGXP_Fifo byCommandFifo = PGXP_GetFifo();

        resetHostGte();
        setWords(registers(), scene);
        Hal_GTE_Execute(command); // the shift flag of the command being run
        setWords(registers(), scene);
        PGXP_ResetFrame();
        for (int slot = 0; slot < 3; ++slot) {
            Hal_GTE_Project(slot, lm);
        }
        GteWords byProject = wordsOf(registers());
        EXPECT_EQ(static_cast<std::uint32_t>(executor.lastMac0Sum), byProject[MAC0]); // no depth cue after it
        // RTPT's depth cue: MAC0, IR0 and their FLAG bits.
        byProject[MAC0] = byCommand[MAC0];
        byProject[IR0] = byCommand[IR0];
        const std::uint32_t depthCueFlags = 0x80000000u | 1u << 16 | 1u << 15 | 1u << 12;
        EXPECT_EQ(byProject[control(FLAG)] & ~depthCueFlags, byCommand[control(FLAG)] & ~depthCueFlags);
        byProject[control(FLAG)] = byCommand[control(FLAG)];
        ASSERT_EQ(byProject, byCommand) << round;
        ASSERT_EQ(list().count, 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(std::memcmp(&list().entries[i], &byCommandEntries[i], sizeof(PGXP_ProjectedVertex)), 0)
                << round << " entry " << i;
            const PGXP_FifoEntry& a = PGXP_GetFifo().entries[i];
            const PGXP_FifoEntry& b = byCommandFifo.entries[i];
            EXPECT_TRUE(a.viewX == b.viewX && a.viewY == b.viewY && a.viewZ == b.viewZ &&
                        a.screenX == b.screenX && a.screenY == b.screenY && a.depth == b.depth)
                << round << " FIFO " << i;
        }
    }
}

// True when `actual` is the float of a value within 1e-9 relative of `expected`.
bool roundsFrom(float actual, double expected) {
    const double a = expected * (1 - 1e-9), b = expected * (1 + 1e-9);
    return static_cast<float>(std::min(a, b)) <= actual && actual <= static_cast<float>(std::max(a, b));
}

// Where a projected vertex's view position comes from.
enum class ViewSource : std::uint8_t {
    PreciseVertex, // the precise transform of the loaded precise vertex
    IntegerVertex, // the precise transform of the integer vertex registers
    Accumulators,  // MAC1..3 / 4096
};

// A camera with a precise rotation and translation and three vertices with precise values, all a fraction off
// their integers, so that each source of the view position gives a different result.
struct PreciseScene {
    UnitRotation rotation = test::rotation(0.3, -0.2, 0.1);
    std::array<double, 3> translation{12.3, -45.6, 3000.25};
    GteMatrix camera{};
    std::array<std::array<double, 3>, 3> points{
        {{100.4, -50.3, 20.45}, {-200.2, 80.49, -10.1}, {30.3, 150.2, 60.4}}};
    std::array<GteShortVector, 3> vertices{};

    PreciseScene() {
        camera = fixedPoint(rotation);
        for (std::size_t i = 0; i < 3; ++i) {
            camera.t[i] = static_cast<std::int32_t>(std::lround(translation[i]));
            vertices[i] = {static_cast<std::int16_t>(std::lround(points[i][0])),
                           static_cast<std::int16_t>(std::lround(points[i][1])),
                           static_cast<std::int16_t>(std::lround(points[i][2]))};
        }
    }

    PGXP_PreciseMatrix preciseRotation() const {
        PGXP_PreciseMatrix precise;
        for (std::size_t i = 0; i < 9; ++i) {
            precise.m[i] = rotation.m[i / 3][i % 3];
        }
        return precise;
    }

    // The registers as a caller sets them from the camera and the vertices.
    GteWords registers() const {
        GteWords gte{};
        writeMatrix(gte, RT11RT12, camera.m);
        for (std::uint32_t i = 0; i < 3; ++i) {
            cx::psx::writeGteControl(gte, TRX + i, static_cast<std::uint32_t>(camera.t[i]));
            writeVertex(gte, i, vertices[i].x, vertices[i].y, vertices[i].z);
        }
        cx::psx::writeGteControl(gte, H, 320);
        cx::psx::writeGteControl(gte, OFX, 160 << 16);
        cx::psx::writeGteControl(gte, OFY, 120 << 16);
        return gte;
    }

    // The view position of slot s as `source` gives it, with the registers as they are at the projection.
    std::array<double, 3> view(std::uint32_t s, ViewSource source, const GteWords& gte) const {
        const auto low = [](std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); };
        const auto high = [](std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); };
        const std::array<double, 3> integer{static_cast<double>(low(gte[VXY0 + 2 * s])),
                                            static_cast<double>(high(gte[VXY0 + 2 * s])),
                                            static_cast<double>(low(gte[VZ0 + 2 * s]))};
        std::array<double, 3> view{};
        if (source == ViewSource::Accumulators) {
            const std::int64_t rt[9] = {
                low(gte[control(RT11RT12)]),  high(gte[control(RT11RT12)]), low(gte[control(RT13RT21)]),
                high(gte[control(RT13RT21)]), low(gte[control(RT22RT23)]),  high(gte[control(RT22RT23)]),
                low(gte[control(RT31RT32)]),  high(gte[control(RT31RT32)]), low(gte[control(RT33)])};
            for (std::uint32_t row = 0; row < 3; ++row) {
                std::int64_t sum = std::int64_t{static_cast<std::int32_t>(gte[control(TRX + row)])} * 4096;
                for (std::uint32_t column = 0; column < 3; ++column) {
                    sum += rt[3 * row + column] * static_cast<std::int64_t>(integer[column]);
                }
                view[row] = static_cast<double>(sum) / 4096.0;
            }
            return view;
        }
        const std::array<double, 3>& v = source == ViewSource::PreciseVertex ? points[s] : integer;
        for (std::size_t row = 0; row < 3; ++row) {
            view[row] = rotation.m[row][0] * v[0] + rotation.m[row][1] * v[1] + rotation.m[row][2] * v[2] +
                        translation[row];
        }
        return view;
    }
};

// Stored and loaded vertices under an active precise rotation and translation project in doubles, with the
// integer registers as the console leaves them; a matrix or register changed after storing falls back to
// the integer vertex or to the accumulators.
TEST_F(HostGte, PrecisePathAndItsFallbacks) {
    using Change = std::function<void(PreciseScene&, Hal_GTERegisters&)>;
    constexpr auto precise = ViewSource::PreciseVertex;
    constexpr auto integer = ViewSource::IntegerVertex;
    constexpr auto accumulators = ViewSource::Accumulators;
    const Change none = [](PreciseScene&, Hal_GTERegisters&) {};
    const struct {
        const char* what;
        Change beforeUse; // after storing, before PGXP_UseRotation and PGXP_UseTranslation
        Change afterLoad; // after the three PGXP_LoadVertex
        std::array<ViewSource, 3> sources;
    } cases[] = {
        {"all stored and loaded", none, none, {precise, precise, precise}},
        {"the matrix's rotation changed",
         [](PreciseScene& s, Hal_GTERegisters&) { ++s.camera.m[1][2]; },
         none,
         {accumulators, accumulators, accumulators}},
        {"the matrix's translation changed",
         [](PreciseScene& s, Hal_GTERegisters&) { --s.camera.t[0]; },
         none,
         {accumulators, accumulators, accumulators}},
        {"RT changed after use",
         none,
         [](PreciseScene&, Hal_GTERegisters& r) { r.control[RT33] += 1; },
         {accumulators, accumulators, accumulators}},
        {"TRY changed after use",
         none,
         [](PreciseScene&, Hal_GTERegisters& r) { r.control[TRY] -= 1; },
         {accumulators, accumulators, accumulators}},
        {"V1 changed after loading",
         none,
         [](PreciseScene&, Hal_GTERegisters& r) { r.data[VZ1] += 1; },
         {precise, integer, precise}},
        {"VXY2's upper half changed after loading",
         none,
         [](PreciseScene&, Hal_GTERegisters& r) { r.data[VXY2] += 0x10000; },
         {precise, precise, integer}},
        {"the upper half of VZ0 is not part of its key",
         none,
         [](PreciseScene&, Hal_GTERegisters& r) { r.data[VZ0] ^= 0xABCD0000; },
         {precise, precise, precise}},
    };
    for (const auto& c : cases) {
        resetHostGte();
        PreciseScene scene;
        setWords(registers(), scene.registers());
        PGXP_StoreMatrix(&scene.camera, scene.preciseRotation());
        PGXP_StoreTranslation(&scene.camera, scene.translation[0], scene.translation[1],
                              scene.translation[2]);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::array<double, 3>& p = scene.points[i];
            PGXP_StoreVertex(&scene.vertices[i], scene.vertices[i].x, scene.vertices[i].y,
                             scene.vertices[i].z, p[0], p[1], p[2]);
        }
        c.beforeUse(scene, registers());
        PGXP_UseRotation(&scene.camera);
        PGXP_UseTranslation(&scene.camera);
        for (int slot = 0; slot < 3; ++slot) {
            PGXP_LoadVertex(&scene.vertices[static_cast<std::size_t>(slot)], slot);
        }
        c.afterLoad(scene, registers());

        const GteWords before = wordsOf(registers());
        GteWords guest = before;
        ASSERT_TRUE(cx::psx::executeGteCommand(guest, 0x4A000000 | kRtpt));
        ASSERT_EQ(Hal_GTE_Execute(kRtpt), 1);
        EXPECT_EQ(wordsOf(registers()), guest) << c.what;

        ASSERT_EQ(list().count, 3u) << c.what;
        for (std::uint32_t s = 0; s < 3; ++s) {
            const PGXP_ProjectedVertex& entry = list().entries[s];
            const std::array<double, 3> view = scene.view(s, c.sources[s], before);
            ASSERT_GT(view[2], 0.0);
            EXPECT_TRUE(roundsFrom(entry.preciseScreenX, 160.0 + 320.0 * view[0] / view[2]))
                << c.what << " slot " << s << ": " << entry.preciseScreenX;
            EXPECT_TRUE(roundsFrom(entry.preciseScreenY, 120.0 + 320.0 * view[1] / view[2]))
                << c.what << " slot " << s << ": " << entry.preciseScreenY;
            EXPECT_TRUE(roundsFrom(entry.viewX, view[0] / 128)) << c.what << " slot " << s;
            EXPECT_TRUE(roundsFrom(entry.viewY, view[1] / 128)) << c.what << " slot " << s;
            EXPECT_TRUE(roundsFrom(entry.depth, view[2] / 128)) << c.what << " slot " << s;
            EXPECT_EQ(entry.alwaysMatch, c.sources[s] == accumulators ? 0u : 1u) << c.what << " slot " << s;
            const PGXP_FifoEntry& fifo = PGXP_GetFifo().entries[s];
            EXPECT_EQ(fifo.screenX, entry.screenX) << c.what << " slot " << s;
            EXPECT_EQ(fifo.screenY, entry.screenY) << c.what << " slot " << s;
            EXPECT_EQ(fifo.depth, Hal_FloatToHalf(static_cast<float>(view[2] / 65536)))
                << c.what << " slot " << s;
        }
    }
}

// Triangles in front of the camera whose console NCLIP is clearly non-zero: the host's winding on the precise
// positions agrees in sign. The margin covers the rounding of each screen position to whole pixels.
TEST_F(HostGte, NclipAgreesInSignWithTheConsoleBeyondRounding) {
    std::mt19937 random(0x6C1);
    int compared = 0, clockwise = 0;
    for (int round = 0; round < 4000; ++round) {
        GteWords scene = randomScene(random);
        std::uniform_int_distribution<std::int32_t> near(-800, 800);
        for (std::uint32_t i = 0; i < 3; ++i) {
            writeVertex(scene, i, near(random), near(random), near(random));
        }
        cx::psx::writeGteControl(
            scene, TRZ, static_cast<std::uint32_t>(std::uniform_int_distribution(1500, 12000)(random)));
        cx::psx::writeGteControl(scene, TRX, static_cast<std::uint32_t>(near(random)));
        cx::psx::writeGteControl(scene, TRY, static_cast<std::uint32_t>(near(random)));

        GteWords guest = scene;
        ASSERT_TRUE(cx::psx::executeGteCommand(guest, 0x4A000000 | kRtpt));
        // Skip saturated IR1, IR2, SZ3, SX2 or SY2 and quotients at their limit.
        if ((guest[control(FLAG)] & 0x01866000u) != 0) {
            continue;
        }
        ASSERT_TRUE(cx::psx::executeGteCommand(guest, 0x4A000000 | kNclip));
        const auto guestArea = static_cast<std::int32_t>(guest[MAC0]);

        resetHostGte();
        setWords(registers(), scene);
        ASSERT_EQ(Hal_GTE_Execute(kRtpt), 1);
        ASSERT_EQ(Hal_GTE_Execute(kNclip | kSf), 1);
        const auto hostSign = static_cast<std::int32_t>(registers().data[MAC0]);
        ASSERT_TRUE(hostSign == 1 || hostSign == -1) << hostSign;
        EXPECT_EQ(registers().control[FLAG], 0u);

        double perimeter = 0;
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t a = guest[SXY0 + i], b = guest[SXY0 + (i + 1) % 3];
            perimeter +=
                std::hypot(static_cast<std::int16_t>(a & 0xFFFF) - static_cast<std::int16_t>(b & 0xFFFF),
                           static_cast<std::int16_t>(a >> 16) - static_cast<std::int16_t>(b >> 16));
        }
        if (std::abs(guestArea) <= 4 * perimeter + 32) {
            continue;
        }
        ++compared;
        clockwise += hostSign < 0 ? 1 : 0;
        EXPECT_EQ(hostSign, guestArea > 0 ? 1 : -1) << "round " << round << " console area " << guestArea;
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(clockwise, compared / 4);
    EXPECT_LT(clockwise, compared * 3 / 4);
}

// The winding of FIFO contents: as the console's NCLIP on screen, and +1 for a triangle with no finite
// normal.
TEST_F(HostGte, NclipOfADegenerateTriangleIsPositive) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::array<std::array<float, 3>, 3> points;
        std::int32_t mac0;
    } cases[] = {
        {"collinear", {{{1, 1, 1}, {2, 2, 2}, {4, 4, 4}}}, 1},
        {"one point", {{{3, -1, 2}, {3, -1, 2}, {3, -1, 2}}}, 1},
        {"infinite", {{{inf, 0, 1}, {0, 1, 1}, {1, 0, 1}}}, 1},
        {"not a number", {{{nan, 0, 1}, {0, 1, 1}, {1, 0, 1}}}, 1},
        {"positive on screen", {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}, 1},
        {"negative on screen", {{{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}}, -1},
        {"tiny but not degenerate", {{{0, 0, 1}, {0, 1e-30f, 1}, {1e-30f, 0, 1}}}, -1},
    };
    for (const auto& c : cases) {
        for (const auto& p : c.points) {
            PGXP_PushFifo(PGXP_FifoEntry{p[0], p[1], p[2], 0, 0, 0});
        }
        registers().control[FLAG] = 0xFFFFFFFF;
        ASSERT_EQ(Hal_GTE_Execute(kNclip), 1);
        EXPECT_EQ(static_cast<std::int32_t>(registers().data[MAC0]), c.mac0) << c.what;
        EXPECT_EQ(registers().control[FLAG], 0u) << c.what;
    }
}

} // namespace
} // namespace cx::platform::test
