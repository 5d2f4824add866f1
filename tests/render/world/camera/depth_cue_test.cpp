#include "camera_fixture.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "platform/hal/gte/hal_gte.h"
#include "psx/cpu/gte.h"
#include "render/world/camera/depth_cue.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace cx::platform::test {
namespace {

namespace gte = psx::gte;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST_F(CameraTest, FogWordFactors) {
    const struct {
        std::uint32_t fogWord;
        double depth;
        std::int32_t factor;
    } cases[] = {
        // The default word (start 2047, shift 0) scales the depth by 3/4 first.
        {0, 2729, 0}, // 2046
        {0, 2731, 1}, // 2048
        {0, 2732, 2}, // 2049
        {0, 4000, 953},
        {0, 8190, 4095},
        {0, 8191, 4096},
        {0, 1e9, 4096},
        {0, 0.0, 0},
        {0, -100.0, 0},
        {0, kNan, 0},
        {0, kInfinity, 0},
        // Start 100, shift 2: four per unit past the start.
        {0x0002'0064, 200, 200},
        {0x0002'0064, 133, 0}, // 99
        {0x0002'0064, 136, 8}, // 102
        {0x000F'0FFF, 65535, 4096},
        // The depth rounds half up before the scaling: 134.5 to 135 (101), the double below it to 134 (100).
        {0x0002'0064, 134.5, 4},
        {0x0002'0064, 134.49999999999997, 0},
        {0x0000'0001, 2.5, 1},                // 3: 2
        {0x0000'0001, 2.4999999999999996, 0}, // 2: 1
        // Unusable words switch fog off.
        {0x0000'1000, 60000, 0}, // start 4096
        {0x0010'0000, 60000, 0}, // shift 16
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "word " << std::hex << c.fogWord << std::dec << " depth " << c.depth);
        depthCueParameters = {.gteStyle = false, .fogWord = c.fogWord};
        EXPECT_EQ(nativeFogFactor(c.depth), c.factor);
        EXPECT_EQ(depthCueFactor(c.depth), c.factor); // the fog word's form unless the GTE's is chosen
    }
}

TEST_F(CameraTest, GteStyleFactors) {
    const struct {
        std::int32_t h, dqa, dqb;
        double depth;
        std::int32_t factor;
    } cases[] = {
        {320, -100, 16'777'216, 320, 2496},
        {320, -100, 16'777'216, 160, 896}, // q reaches 0x20000 and is held at 0x1FFFF
        {320, -100, 16'777'216, 1, 896},   // a tiny depth: q held at 0x1FFFF, not negative p
        {320, -100, 16'777'216, 1e-300, 896},
        {320, -100, 16'777'216, 1e12, 4096}, // q = 0: DQB alone, at most 4096
        {320, -100, 16'777'216, kInfinity, 4096},
        {320, -100, 16'777'216, 0.0, 0},
        {320, -100, 16'777'216, -5.0, 0},
        {320, -100, 16'777'216, kNan, 0},
        {0, -100, 16'777'216, 320, 0}, // no projection distance
        {320, 0, -1, 320, 0},          // negative p
        {320, 1, 0, 640, 8},           // q = 32768: 32768 >> 12
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "H " << c.h << " DQA " << c.dqa << " DQB " << c.dqb << " depth " << c.depth);
        depthCueParameters = {.gteStyle = true, .dqa = c.dqa, .dqb = c.dqb, .projectionDistance = c.h};
        EXPECT_EQ(depthCueFactor(c.depth), c.factor);
    }
}

// Blue 64 towards a far blue of 128 moves by factor / 64: the GTE's IR0 goes past 4096 up to 5376, and no
// further; below 0 it is 0.
TEST_F(CameraTest, ApplyDepthCueHoldsTheFactor) {
    auto& control = Hal_GetGTERegisters().control;
    control[gte::RFC] = 255 * 16;
    control[gte::GFC] = 0;
    control[gte::BFC] = 128 * 16;
    const struct {
        std::int32_t factor;
        std::array<std::uint8_t, 3> colour;
    } cases[] = {
        {0, {10, 255, 64}},
        {-5, {10, 255, 64}},
        {std::numeric_limits<std::int32_t>::min(), {10, 255, 64}},
        {2048, {132, 127, 96}},
        {4096, {255, 0, 128}},
        {5376, {255, 0, 148}},
        {6000, {255, 0, 148}},
        {std::numeric_limits<std::int32_t>::max(), {255, 0, 148}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        std::uint8_t r = 10, g = 255, b = 64;
        applyDepthCue(r, g, b, c.factor);
        EXPECT_EQ((std::array<std::uint8_t, 3>{r, g, b}), c.colour);
    }
}

// What the frame renderer loads from its screen-fade state: the parameters, and the GTE's back and far
// colours, DQA, DQB and H.
TEST_F(CameraTest, FrameDepthCueLoading) {
    game::LegacyScreenFadeState fade;
    fade.colourA = {200, 200, 200};
    fade.colourB = {1, 2, 3};
    fade.colourC = {10, 20, 255};
    fade.colourD = {99, 99, 99};
    fade.levelA = -100;
    fade.levelB = 16'777'216;
    fade.levelC = 0x0002'0064;

    struct Registers {
        std::array<std::uint32_t, 3> back, far;
        std::uint32_t dqa, dqb, h;
        bool operator==(const Registers&) const = default;
    };
    const auto registers = [] {
        const auto& c = Hal_GetGTERegisters().control;
        return Registers{{c[gte::RBK], c[gte::GBK], c[gte::BBK]},
                         {c[gte::RFC], c[gte::GFC], c[gte::BFC]},
                         c[gte::DQA],
                         c[gte::DQB],
                         c[gte::H]};
    };
    const std::array<std::uint32_t, 3> back{16, 32, 48};
    const std::array<std::uint32_t, 3> far{160, 320, 4080};

    loadFrameDepthCue(fade, true, 320);
    EXPECT_EQ(depthCueParameters, (DepthCueParameters{true, -100, 16'777'216, 320, 0x0002'0064}));
    EXPECT_EQ(registers(), (Registers{back, far, 0xFFFF'FF9C, 16'777'216, 320}));

    loadFrameDepthCue(fade, false, 320); // no guest frame: no far colour, no fog, no GTE depth cue
    EXPECT_EQ(depthCueParameters, (DepthCueParameters{false, -100, 16'777'216, 320, 0}));
    EXPECT_EQ(registers(), (Registers{back, {0, 0, 0}, 0, 0, 320}));

    fade.levelA = 0;                        // level 0 of 0 chooses the fog word
    loadFrameDepthCue(fade, true, 0x12345); // H is a 16-bit register
    EXPECT_EQ(depthCueParameters, (DepthCueParameters{false, 0, 16'777'216, 0x12345, 0x0002'0064}));
    EXPECT_EQ(registers(), (Registers{back, far, 0, 0, 0x2345}));

    fade.levelA = 0x18000; // DQA keeps its low 16 bits, sign-extended
    loadFrameDepthCue(fade, true, 256);
    EXPECT_EQ(registers(), (Registers{back, far, 0xFFFF'8000, 16'777'216, 256}));
}

} // namespace
} // namespace cx::platform::test
