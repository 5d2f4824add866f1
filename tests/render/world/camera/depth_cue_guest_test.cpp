// The depth cue against the emulated console's own coprocessor: the same inputs run through a small guest
// program on the R3000 (COP2 moves and commands, as the retail program issues them) and through the renderer.
// The host GTE and the emulated COP2 share their fixed-point kernel, so what these tests prove is the
// renderer's side: the registers it loads (the far colour from the frame's bytes, H, DQA and DQB), the IR0
// limits, the byte order of the result, and that depthCueFactor's formula is what RTPS leaves in IR0.

#include "camera_fixture.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "psx/cpu/gte.h"
#include "psx/cpu/r3000_cpu.h"
#include "render/world/camera/depth_cue.h"
#include "support/machine/guest_runner.h"
#include "support/machine/mips_code.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace cx::platform::test {
namespace {

namespace gte = psx::gte;
namespace mips = cx::test::mips;
using mips::Reg;

constexpr int kInputs = 10'000;
constexpr std::uint32_t kCode = 0x80010000;
constexpr std::uint32_t kRecords = 0x80100000;

constexpr std::uint32_t kDpcs = 0x4A780010;
constexpr std::uint32_t kRtps = 0x4A180001;

// Loads `records` of `stride` bytes at kRecords, runs `code` at kCode to its break with s0 at the first
// record and s1 past the last, and returns the records as the guest left them.
std::vector<std::uint32_t> runOverRecords(const std::vector<std::uint32_t>& code,
                                          const std::vector<std::uint32_t>& records, std::uint32_t stride) {
    psx::R3000Cpu cpu;
    std::uint32_t address = kCode;
    for (const std::uint32_t word : code) {
        EXPECT_TRUE(cpu.writeWord(address, word));
        address += 4;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(cpu.writeWord(kRecords + static_cast<std::uint32_t>(4 * i), records[i]));
    }
    auto& r = cpu.registers();
    r.words[psx::R3000Registers::kPc] = kCode;
    r.words[psx::R3000Registers::kNextPc] = kCode + 4;
    r.words[mips::s0] = kRecords;
    r.words[mips::s1] = kRecords + static_cast<std::uint32_t>(records.size() / (stride / 4)) * stride;
    const cx::test::GuestRun run = cx::test::runGuest(cpu, 100'000'000);
    EXPECT_EQ(run.state, psx::R3000RunState::Breakpoint);

    std::vector<std::uint32_t> out(records.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(cpu.readWord(kRecords + static_cast<std::uint32_t>(4 * i), out[i]));
    }
    return out;
}

// The loop's closing branch back to `loopStart` from the end of `code`, its delay slot and the break.
void closeLoop(std::vector<std::uint32_t>& code, std::size_t loopStart) {
    const auto back = static_cast<std::int32_t>(loopStart) - static_cast<std::int32_t>(code.size() + 1);
    code.insert(code.end(), {mips::bne(mips::s0, mips::s1, back), mips::nop, mips::breakpoint()});
}

// Per record (16 bytes): the colour word (red low), the frame's far colour bytes in the same packing, the
// factor, and the result. The guest scales the far colour by 16 itself and limits the factor to 0..5376
// before DPCS.
std::vector<std::uint32_t> applyDepthCueProgram() {
    using namespace mips;
    std::vector<std::uint32_t> code;
    const std::size_t loop = code.size();
    code.insert(code.end(), {lw(t0, 0, s0), lw(t1, 4, s0), lw(t2, 8, s0), nop});
    const std::uint32_t farRegisters[3] = {gte::RFC, gte::GFC, gte::BFC};
    for (std::uint32_t channel = 0; channel < 3; ++channel) {
        code.insert(code.end(), {srl(t3, t1, 8 * channel), andi(t3, t3, 0xFF), sll(t3, t3, 4),
                                 ctc2(t3, farRegisters[channel])});
    }
    code.insert(code.end(), {bgez(t2, 2), nop, move(t2, zero),                               // below 0: 0
                             slti(t3, t2, 5377), bne(t3, zero, 2), nop, ori(t2, zero, 5376), // above: 5376
                             mtc2(t2, gte::IR0), mtc2(t0, gte::RGBC), kDpcs, mfc2(t3, gte::RGB2), nop,
                             sw(t3, 12, s0), addiu(s0, s0, 16)});
    closeLoop(code, loop);
    return code;
}

// Per record (32 bytes): H, DQA, DQB, the depth and the result. With V0 and the x and y translation zero,
// RTPS projects a point at the record's depth (TRZ) and leaves its depth cue factor in IR0.
std::vector<std::uint32_t> perspectiveDepthCueProgram() {
    using namespace mips;
    std::vector<std::uint32_t> code{ctc2(zero, gte::TRX), ctc2(zero, gte::TRY), mtc2(zero, gte::VXY0),
                                    mtc2(zero, gte::VZ0)};
    const std::size_t loop = code.size();
    code.insert(code.end(), {lw(t0, 0, s0), lw(t1, 4, s0), lw(t2, 8, s0), lw(t3, 12, s0), nop,
                             ctc2(t0, gte::H), ctc2(t1, gte::DQA), ctc2(t2, gte::DQB), ctc2(t3, gte::TRZ),
                             kRtps, mfc2(a0, gte::IR0), nop, sw(a0, 16, s0), addiu(s0, s0, 32)});
    closeLoop(code, loop);
    return code;
}

std::uint32_t packed(const game::LegacyRgb& rgb) {
    return std::uint32_t{rgb[0]} | std::uint32_t{rgb[1]} << 8 | std::uint32_t{rgb[2]} << 16;
}

TEST_F(CameraTest, ApplyDepthCueMatchesTheConsolesDpcs) {
    std::mt19937 random(0xDC0E);
    const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    const auto uniform = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    struct Input {
        game::LegacyRgb colour, far;
        std::int32_t factor;
    };
    std::vector<Input> inputs(kInputs);
    std::vector<std::uint32_t> records;
    for (Input& input : inputs) {
        input.colour = {byte(), byte(), byte()};
        input.far = {byte(), byte(), byte()};
        switch (uniform(0, 9)) { // mostly in use, some past either limit, a few at the extremes
        case 0:
            input.factor = uniform(-100'000, -1);
            break;
        case 1:
            input.factor = uniform(5377, 100'000);
            break;
        case 2:
            input.factor = random() % 2 == 0 ? std::numeric_limits<std::int32_t>::min()
                                             : std::numeric_limits<std::int32_t>::max();
            break;
        default:
            input.factor = uniform(0, 5376);
            break;
        }
        records.insert(records.end(), {packed(input.colour), packed(input.far),
                                       static_cast<std::uint32_t>(input.factor), 0});
    }
    const std::vector<std::uint32_t> guest = runOverRecords(applyDepthCueProgram(), records, 16);

    game::LegacyScreenFadeState fade;
    int mismatches = 0;
    for (int i = 0; i < kInputs && mismatches < 5; ++i) {
        const Input& input = inputs[static_cast<std::size_t>(i)];
        fade.colourC = input.far;
        loadFrameDepthCue(fade, true, 320);
        std::uint8_t r = input.colour[0], g = input.colour[1], b = input.colour[2];
        applyDepthCue(r, g, b, input.factor);
        const std::uint32_t expected = guest[static_cast<std::size_t>(4 * i + 3)] & 0xFFFFFF;
        if (packed({r, g, b}) != expected) {
            ++mismatches;
            ADD_FAILURE() << "input " << i << ": colour " << std::hex << packed(input.colour) << " far "
                          << packed(input.far) << std::dec << " factor " << input.factor << ": renderer "
                          << std::hex << packed({r, g, b}) << ", console " << expected;
        }
    }
}

// The console's divider approximates H / depth: its quotient lies within 2 of the exactly rounded one for
// every H up to 1024 (checked over all depths the divider accepts). A quotient off by d moves DQA x q by
// |DQA| x d, which moves the factor by at most |DQA| x 2 / 4096 + 1. Where the divider saturates (H at least
// twice the depth) both hold the quotient at 0x1FFFF and must agree exactly.
TEST_F(CameraTest, DepthCueFactorMatchesTheConsolesPerspectiveDepthCue) {
    std::mt19937 random(0xF06);
    const auto uniform = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    struct Input {
        std::int32_t h, dqa, dqb, depth;
    };
    std::vector<Input> inputs(kInputs);
    std::vector<std::uint32_t> records;
    for (Input& input : inputs) {
        input.h = uniform(1, 1000);
        input.dqa = uniform(-256, 255);
        input.dqa += input.dqa >= 0 ? 1 : 0; // never 0, which would choose the fog word
        input.dqb = uniform(-(1 << 22), 1 << 25);
        // Depths spread evenly in scale, from 1 to the largest SZ3.
        const double scale = std::uniform_real_distribution<double>(0.0, std::log(65535.0))(random);
        input.depth = std::clamp(static_cast<std::int32_t>(std::lround(std::exp(scale))), 1, 65535);
        records.insert(records.end(),
                       {static_cast<std::uint32_t>(input.h), static_cast<std::uint32_t>(input.dqa),
                        static_cast<std::uint32_t>(input.dqb), static_cast<std::uint32_t>(input.depth), 0, 0,
                        0, 0});
    }
    const std::vector<std::uint32_t> guest = runOverRecords(perspectiveDepthCueProgram(), records, 32);

    game::LegacyScreenFadeState fade;
    int mismatches = 0;
    int saturated = 0;
    for (int i = 0; i < kInputs && mismatches < 5; ++i) {
        const Input& input = inputs[static_cast<std::size_t>(i)];
        fade.levelA = input.dqa;
        fade.levelB = input.dqb;
        loadFrameDepthCue(fade, true, input.h);
        const std::int32_t factor = depthCueFactor(input.depth);
        const auto console = static_cast<std::int32_t>(guest[static_cast<std::size_t>(8 * i + 4)]);
        const bool saturates = input.h >= 2 * input.depth;
        saturated += saturates ? 1 : 0;
        const std::int32_t tolerance = saturates ? 0 : std::abs(input.dqa) * 2 / 4096 + 1;
        if (std::abs(factor - console) > tolerance) {
            ++mismatches;
            ADD_FAILURE() << "input " << i << ": H " << input.h << " DQA " << input.dqa << " DQB "
                          << input.dqb << " depth " << input.depth << ": renderer " << factor << ", console "
                          << console;
        }
    }
    EXPECT_GT(saturated, 100); // the saturated branch was exercised
}

} // namespace
} // namespace cx::platform::test
