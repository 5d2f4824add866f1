// The two engines under runGuest (single steps and runs of many steps) over the same guests, compared after
// every guest run: the run results, the core whole, the machine's time, interrupts and DMA, and the profile.
#include "game/vm/core/guest_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/machine/io_registers.h"
#include "support/lockstep/core_lockstep.h"
#include "support/lockstep/random_guest_program.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/vm/gameplay_vm_rig.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using psx::R3000RunState;
using test::lockstep::RandomGuestProgram;
using Engine = LegacyGameplayVm::GuestEngine;

std::string machineDifference(const psx::PsxMachine& a, const psx::PsxMachine& b) {
    if (!(a.scheduler == b.scheduler)) {
        return "scheduler (now " + std::to_string(a.scheduler.now) + " against " +
               std::to_string(b.scheduler.now) + ")";
    }
    if (a.pendingCycles != b.pendingCycles) {
        return "pending cycles " + std::to_string(a.pendingCycles) + " against " +
               std::to_string(b.pendingCycles);
    }
    if (a.interruptStatus != b.interruptStatus || a.interruptMask != b.interruptMask) {
        return "interrupt controller";
    }
    if (!(a.dma == b.dma)) {
        return "DMA";
    }
    if (!(a.rootCounters == b.rootCounters)) {
        return "root counters";
    }
    return {};
}

// The words of the loop that some streams begin with.
constexpr std::uint32_t kLoopWords = 6;

// What one engine's VM saw of its host calls, in order.
struct HostCallLog {
    std::vector<std::uint32_t> pcs;
    std::uint64_t handlerEntries = 0;
    std::uint64_t hardwareEntries = 0; // entries with the machine's line (Cause bit 10) raised
};

// A VM on the given engine over a random stream, with host calls at the given PCs: most observe (the guest
// instruction runs after them and they leave a mark in r25), every fifth replaces its routine, and the first
// binds one more observer further on the first time it runs.
std::unique_ptr<LegacyGameplayVm> makeVm(Engine engine, const RandomGuestProgram& program, std::uint32_t seed,
                                         const std::vector<std::uint32_t>& hostCallPcs,
                                         bool counterInterrupts, bool longLoop, HostCallLog& log) {
    auto vm = test::makeGameplayVm(test::GuestImage().place(RandomGuestProgram::kCode, program.code));
    vm->guestEngine = engine;
    test::lockstep::placeRandomGuestProgram(vm->cpu, program, seed);
    if (longLoop) {
        // The stream begins with a loop of plain arithmetic, thousands of instructions with nothing that ends
        // a run early, with the machine's line unmasked: runs meet the cycle hand-over and the counter's
        // interrupts.
        using namespace test::mips;
        const std::uint32_t loop[kLoopWords] = {ori(t0, zero, 3000), addiu(t0, t0, -1),
                                                addu(t1, t1, t0),    special(0x26, t1, t0, t2),
                                                bne(t0, zero, -4),   nop};
        for (std::uint32_t i = 0; i < kLoopWords; ++i) {
            vm->cpu.writeWord(RandomGuestProgram::kCode + 4 * i, loop[i]);
        }
        vm->cpu.registers().words[psx::R3000Registers::kSr] = 0x0401; // IM2 (the machine's line), IEc
    }
    for (std::size_t i = 0; i < hostCallPcs.size(); ++i) {
        const std::uint32_t pc = hostCallPcs[i];
        const bool replaces = i % 5 == 4;
        const bool binds = i == 0;
        vm->bindHostCall(pc,
                         [pc, replaces, binds, &log, fired = false](LegacyHostCallContext& context) mutable {
                             log.pcs.push_back(pc);
                             context.vm->cpu.registers().words[25] += pc;
                             context.runOriginal = !replaces;
                             if (binds && !fired) {
                                 fired = true;
                                 const std::uint32_t later = pc + 24;
                                 context.vm->bindHostCall(later, [later, &log](LegacyHostCallContext& inner) {
                                     log.pcs.push_back(later);
                                     inner.vm->cpu.registers().words[24] ^= later;
                                     inner.runOriginal = true;
                                 });
                             }
                         });
    }
    // Counts the handler's entries (and shows that an interrupt entered at a bound PC reaches its call).
    vm->bindHostCall(RandomGuestProgram::kHandler, [&log](LegacyHostCallContext& context) {
        ++log.handlerEntries;
        if ((context.vm->cpu.registers().words[psx::R3000Registers::kCause] & 0x400u) != 0) {
            ++log.hardwareEntries;
        }
        context.runOriginal = true;
    });
    if (counterInterrupts) {
        // Root counter 0 on the system clock, an interrupt at its target, unmasked at the controller.
        namespace io = psx::io_reg;
        vm->machine.writeIo(io::counterMode(0), 4, 0x0058);
        vm->machine.writeIo(io::counterTarget(0), 4, 300 + seed % 700);
        vm->machine.writeIo(io::kIMask, 4, 0x0010);
    }
    return vm;
}

// Keeps the process-wide profile as a test wants it and switches it off afterwards.
class ProfileSwitch {
public:
    explicit ProfileSwitch(bool on) { reset(on); }
    ~ProfileSwitch() { reset(false); }
    static void reset(bool on) {
        guestProfilingEnabled = on;
        guestProfiledInstructions = 0;
        guestProfileSampleCounter = 0;
        guestPcHistogram.clear();
    }
};

struct Profile {
    std::uint64_t instructions = 0;
    std::uint32_t samples = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> histogram;
    bool operator==(const Profile&) const = default;
};

// Seeded random streams through runGuest on both engines, in slices of random budgets, with and without
// hardware timing (and root-counter interrupts with it), host calls bound, a stop address, a long loop first
// and profiling on for some seeds.
TEST(GuestRunLoopEngines, AgreeOverRandomStreams) {
    constexpr std::uint32_t kSeeds = 80;
    constexpr std::size_t kLength = 1200;
    std::uint64_t instructions = 0;
    std::uint64_t hostCalls = 0;
    std::uint64_t stops = 0;
    std::uint64_t timedEntries = 0;
    std::uint64_t untimedEntries = 0;
    std::uint64_t hardwareEntries = 0;
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const RandomGuestProgram program = test::lockstep::makeRandomGuestProgram(seed, kLength);
        std::mt19937 random(seed * 7919u);
        std::vector<std::uint32_t> hostCallPcs;
        for (int i = 0; i < 12; ++i) {
            hostCallPcs.push_back(RandomGuestProgram::kCode +
                                  4 * (kLoopWords + random() % (kLength - kLoopWords)));
        }
        const bool timing = seed % 2 == 1;
        const bool profiling = seed % 3 == 0;
        const std::optional<std::uint32_t> stopAddress =
            seed % 4 == 0 ? std::optional<std::uint32_t>(hostCallPcs[1]) : std::nullopt;

        HostCallLog stepLog;
        HostCallLog runLog;
        const bool longLoop = seed % 4 == 1;
        const auto stepped = makeVm(Engine::Step, program, seed, hostCallPcs, timing, longLoop, stepLog);
        const auto ran = makeVm(Engine::Run, program, seed, hostCallPcs, timing, longLoop, runLog);
        Profile stepProfile;
        Profile runProfile;
        // Each engine runs its slice with the profile to itself.
        const auto runSlice = [&](LegacyGameplayVm& vm, std::uint64_t budget, Profile& profile) {
            ProfileSwitch::reset(profiling);
            guestProfiledInstructions = profile.instructions;
            guestProfileSampleCounter = profile.samples;
            for (const auto& [pc, count] : profile.histogram) {
                for (std::uint32_t k = 0; k < count; ++k) {
                    guestPcHistogram.add(pc);
                }
            }
            const LegacyGuestRunResult result = vm.runGuest(stopAddress, budget, timing);
            profile = {guestProfiledInstructions, guestProfileSampleCounter, guestPcHistogram.entries()};
            return result;
        };
        const ProfileSwitch off(false);
        for (int slice = 0; slice < 60; ++slice) {
            const std::uint64_t budget = random() % 3 == 0 ? 1 + random() % 8 : 1 + random() % 4000;
            const LegacyGuestRunResult expected = runSlice(*stepped, budget, stepProfile);
            const LegacyGuestRunResult actual = runSlice(*ran, budget, runProfile);
            ASSERT_EQ(actual, expected) << "slice " << slice << ": states " << static_cast<int>(actual.state)
                                        << " and " << static_cast<int>(expected.state);
            ASSERT_EQ(test::lockstep::registerDifference(stepped->cpu, ran->cpu), "") << "slice " << slice;
            ASSERT_EQ(machineDifference(stepped->machine, ran->machine), "") << "slice " << slice;
            ASSERT_EQ(runLog.pcs, stepLog.pcs) << "slice " << slice;
            ASSERT_TRUE(runProfile == stepProfile) << "slice " << slice;
            instructions += actual.instructions;
            hostCalls += actual.hostCalls;
            if (expected.state == R3000RunState::Running) {
                ++stops; // stopped at the stop address: the next slice goes on from there
                continue;
            }
            if (expected.state != R3000RunState::InstructionBudget) {
                break;
            }
        }
        ASSERT_EQ(test::lockstep::coreDifference(stepped->cpu, ran->cpu), "");
        ASSERT_EQ(runLog.handlerEntries, stepLog.handlerEntries);
        ASSERT_EQ(runLog.hardwareEntries, stepLog.hardwareEntries);
        (timing ? timedEntries : untimedEntries) += runLog.handlerEntries;
        hardwareEntries += runLog.hardwareEntries;
    }
    // The streams ran, met their host calls, stopped at the stop address and took interrupts: the software
    // ones with and without timing, and the root counter's with it.
    EXPECT_GT(instructions, kSeeds * 100u);
    EXPECT_GT(timedEntries, 0u);
    EXPECT_GT(untimedEntries, 0u);
    EXPECT_GT(hardwareEntries, 0u);
    EXPECT_GT(hostCalls, kSeeds);
    EXPECT_GT(stops, 0u);
}

// A host call that binds another at a PC further on, inside code the loop has already started to run, takes
// effect on the next pass; unbinding it inside a host call takes effect as well.
TEST(GuestRunLoopEngines, BindingsMadeInsideAHostCallTakeEffect) {
    using namespace test::mips;
    constexpr std::uint32_t kLoop = 0x80010000;
    constexpr std::uint32_t kCounted = kLoop + 12; // the ADDIU of t1 inside the loop
    for (const Engine engine : {Engine::Step, Engine::Run}) {
        SCOPED_TRACE(static_cast<int>(engine));
        const auto vm = test::makeGameplayVm(
            test::GuestImage().place(kLoop, {ori(t0, zero, 100), nop, addiu(t0, t0, -1), addiu(t1, t1, 1),
                                             bne(t0, zero, -3), nop, jr(ra), nop}));
        vm->guestEngine = engine;
        std::uint32_t seen = 0;
        // The first pass through the loop binds the observer at kCounted; its tenth call unbinds itself.
        vm->bindHostCall(kLoop + 8, [&](LegacyHostCallContext& context) {
            context.runOriginal = true;
            if (seen == 0) {
                context.vm->bindHostCall(kCounted, [&](LegacyHostCallContext& inner) {
                    inner.runOriginal = true;
                    if (++seen == 10) {
                        inner.vm->unbindHostCall(kCounted);
                    }
                });
            }
        });
        const LegacyGuestRunResult result = vm->callGuest(kLoop, {}, 100'000, false);
        EXPECT_EQ(result.state, R3000RunState::Returned);
        EXPECT_EQ(seen, 10u);
        EXPECT_EQ(vm->cpu.registers().words[t1], 100u);
    }
}

} // namespace
} // namespace cx::game
