// The two engines under runGuest (single steps and runs of many steps) over the same guests, compared after
// every guest run: the run results, the core whole, the machine's time, interrupts and DMA, and the profile.
#include "game/vm/core/guest_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/core/legacy_vm_checkpoint.h"
#include "psx/machine/io_registers.h"
#include "support/lockstep/core_lockstep.h"
#include "support/lockstep/machine_lockstep.h"
#include "support/lockstep/random_guest_program.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/vm/gameplay_vm_rig.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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
using test::lockstep::machineDifference;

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

// Seeded random streams through runGuest on the step and on another engine, in slices of random budgets, with
// and without hardware timing (and root-counter interrupts with it), host calls bound, a stop address, a long
// loop first and profiling on for some seeds.
class GuestRunLoopEngines : public testing::TestWithParam<Engine> {};

TEST_P(GuestRunLoopEngines, AgreeOverRandomStreams) {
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
        const auto ran = makeVm(GetParam(), program, seed, hostCallPcs, timing, longLoop, runLog);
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

INSTANTIATE_TEST_SUITE_P(Engines, GuestRunLoopEngines, testing::Values(Engine::Run, Engine::Block),
                         [](const testing::TestParamInfo<Engine>& info) {
                             return info.param == Engine::Run ? std::string("Run") : std::string("Block");
                         });

// A host call that binds another at a PC further on, inside code the loop has already started to run, takes
// effect on the next pass; unbinding it inside a host call takes effect as well.
TEST(GuestRunLoopEngineBindings, BindingsMadeInsideAHostCallTakeEffect) {
    using namespace test::mips;
    constexpr std::uint32_t kLoop = 0x80010000;
    constexpr std::uint32_t kCounted = kLoop + 12; // the ADDIU of t1 inside the loop
    for (const Engine engine : {Engine::Step, Engine::Run, Engine::Block}) {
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

// A loop whose body (word 1) runs five times, then three more times after the code at word 7 ran once: the
// writers below change word 1 between the two rounds, after the engines have decoded it.
constexpr std::uint32_t kWriterLoop = 0x80010000;
std::vector<std::uint32_t> writerLoop() {
    using namespace test::mips;
    return {ori(t0, zero, 5),
            addiu(t1, t1, 1), // word 1
            addiu(t0, t0, -1),
            bne(t0, zero, -3),
            nop,
            beq(s2, zero, 5), // to word 11 once s2 is 0
            nop,
            addiu(s2, s2, -1), // word 7
            ori(t0, zero, 3),
            0x08000000u | (((kWriterLoop + 4) >> 2) & 0x03FFFFFFu), // J word 1
            nop,
            jr(ra),
            nop};
}

// Code changed under decoded blocks by the writers of guest RAM other than the core: DMA, a host call and a
// restored checkpoint. The block engine gives the step's results: what the RAM holds is what runs.
TEST(GuestRunLoopBlockEngine, CodeChangedOutsideTheCoreRunsAsChanged) {
    using namespace test::mips;
    const std::uint32_t changed = addiu(t1, t1, 0x100);
    const auto writeCode = [changed](LegacyGameplayVm& vm) {
        vm.bindHostCall(kWriterLoop + 7 * 4, [changed](LegacyHostCallContext& context) {
            context.vm->cpu.writeWord(kWriterLoop + 4, changed);
            context.runOriginal = true;
        });
    };
    // The ordering-table clear of this many words down from word 2. Over words 1 and 2, word 1 becomes its
    // end marker, which the core refuses; over more, words 1 and 2 become links that run as no-ops.
    const auto clearOrderingTable = [](LegacyGameplayVm& vm, std::uint32_t words) {
        vm.bindHostCall(kWriterLoop + 7 * 4, [words](LegacyHostCallContext& context) {
            namespace io = psx::io_reg;
            psx::PsxMachine& machine = context.vm->machine;
            machine.writeIo(io::kDpcr, 4, 0x08000000); // channel 6 enabled
            machine.writeIo(io::dmaMadr(6), 4, (kWriterLoop + 8) & 0x1FFFFFu);
            machine.writeIo(io::dmaBcr(6), 4, words);
            machine.writeIo(io::dmaChcr(6), 4, 0x11000002); // start, trigger, backwards
            context.runOriginal = true;
        });
    };
    const struct {
        const char* what;
        std::function<LegacyGuestRunResult(LegacyGameplayVm&)> run;
        R3000RunState state;
        std::uint32_t t1;
    } cases[] = {
        {"a host call writes the code",
         [&](LegacyGameplayVm& vm) {
             writeCode(vm);
             return vm.callGuest(kWriterLoop, {}, 10'000, false);
         },
         R3000RunState::Returned, 5 + 3 * 0x100},
        {"DMA clears an ordering table over the code",
         [&](LegacyGameplayVm& vm) {
             clearOrderingTable(vm, 2);
             return vm.callGuest(kWriterLoop, {}, 10'000, false);
         },
         R3000RunState::UnsupportedInstruction, 5},
        // With hardware timing the transfer of 12 words ends in a hand-over of cycles between two runs of the
        // block engine, after the loop's body, checked again after the host call, ran twice: t0 then stays 1
        // and the loop runs out of budget.
        {"DMA with hardware timing clears an ordering table over the running loop",
         [&](LegacyGameplayVm& vm) {
             clearOrderingTable(vm, 12);
             return vm.callGuest(kWriterLoop, {}, 10'000, true);
         },
         R3000RunState::InstructionBudget, 7},
        {"a checkpoint from before the change is restored",
         [&](LegacyGameplayVm& vm) {
             vm.cpu.prepareCall(kWriterLoop, {});
             const LegacyVmCheckpoint start = vm.captureCheckpoint();
             writeCode(vm);
             vm.runGuest(std::nullopt, 10'000, false);
             vm.unbindHostCall(kWriterLoop + 7 * 4);
             EXPECT_TRUE(vm.restoreCheckpoint(start));
             return vm.runGuest(std::nullopt, 10'000, false);
         },
         R3000RunState::Returned, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint32_t> code = writerLoop();
        std::unique_ptr<LegacyGameplayVm> vms[2];
        LegacyGuestRunResult results[2];
        for (const Engine engine : {Engine::Step, Engine::Block}) {
            auto& vm = vms[engine == Engine::Block];
            vm = test::makeGameplayVm(test::GuestImage().place(kWriterLoop, code));
            vm->guestEngine = engine;
            vm->cpu.registers().words[s2] = 1;
            results[engine == Engine::Block] = c.run(*vm);
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(test::lockstep::coreDifference(vms[0]->cpu, vms[1]->cpu), "");
        EXPECT_EQ(results[1].state, c.state);
        EXPECT_EQ(vms[1]->cpu.registers().words[t1], c.t1);
    }
}

// A root counter's interrupt falls inside a long block: the block engine takes it at the same instruction as
// the step (the handler's entries see the same EPC and count), and a budget or a stop address that falls
// inside the block ends the run at the same instruction.
TEST(GuestRunLoopBlockEngine, InterruptsBudgetsAndStopsInsideABlock) {
    using namespace test::mips;
    constexpr std::uint32_t kBody = 40; // counted instructions per pass
    std::vector<std::uint32_t> code = {ori(t0, zero, 400)};
    for (std::uint32_t i = 0; i < kBody; ++i) {
        code.push_back(addiu(t1, t1, 1));
    }
    code.push_back(addiu(t0, t0, -1));
    code.push_back(bne(t0, zero, -static_cast<std::int32_t>(kBody) - 2));
    code.push_back(nop);
    code.push_back(jr(ra));
    code.push_back(nop);
    constexpr std::uint32_t kHandler = 0x80000080;
    const std::vector<std::uint32_t> handler = {
        lui(at, 0x1F80),
        sw(zero, 0x1070, at), // acknowledges I_STAT
        0x401A7000,           // MFC0 k0, EPC
        nop,
        jr(static_cast<Reg>(26)),
        0x42000010, // RFE
    };
    constexpr std::uint32_t kStop = kWriterLoop + 4 * 23; // inside the body
    struct Entry {
        std::uint32_t epc;
        std::uint32_t count;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries[2];
    std::vector<LegacyGuestRunResult> results[2];
    std::unique_ptr<LegacyGameplayVm> vms[2];
    for (const Engine engine : {Engine::Step, Engine::Block}) {
        const int k = engine == Engine::Block;
        auto& vm = vms[k];
        vm = test::makeGameplayVm(test::GuestImage().place(kWriterLoop, code).place(kHandler, handler));
        vm->guestEngine = engine;
        vm->bindHostCall(kHandler, [&entries, k](LegacyHostCallContext& context) {
            const psx::R3000Registers& r = context.vm->cpu.registers();
            entries[k].push_back({r.words[psx::R3000Registers::kEpc], r.words[t1]});
            context.runOriginal = true;
        });
        vm->bindHostCall(kStop, [](LegacyHostCallContext& context) { context.runOriginal = true; });
        namespace io = psx::io_reg;
        vm->machine.writeIo(io::counterMode(0), 4, 0x0058); // an interrupt at the target, repeated
        vm->machine.writeIo(io::counterTarget(0), 4, 997);
        vm->machine.writeIo(io::kIMask, 4, 0x0010);
        vm->cpu.registers().words[psx::R3000Registers::kSr] = 0x0401; // IM2 (the machine's line), IEc
        vm->cpu.prepareCall(kWriterLoop, {});
        // Budgets that end inside the body, a run to the stop address, then the rest.
        for (const std::uint64_t budget : {1u, 3u, 17u, 41u, 1000u}) {
            results[k].push_back(vm->runGuest(std::nullopt, budget, true));
        }
        results[k].push_back(vm->runGuest(kStop, 100'000, true));
        results[k].push_back(vm->runGuest(std::nullopt, 100'000, true));
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_TRUE(entries[1] == entries[0]);
    EXPECT_EQ(test::lockstep::coreDifference(vms[0]->cpu, vms[1]->cpu), "");
    EXPECT_EQ(machineDifference(vms[0]->machine, vms[1]->machine), "");
    // The interrupts struck inside the body, the runs ended inside it, at the stop and at the return.
    EXPECT_GT(entries[1].size(), 10u);
    const auto insideBody = [](std::uint32_t pc) {
        return pc > kWriterLoop + 4 && pc < kWriterLoop + 4 * kBody;
    };
    EXPECT_TRUE(
        std::any_of(entries[1].begin(), entries[1].end(), [&](const Entry& e) { return insideBody(e.epc); }));
    EXPECT_TRUE(insideBody(results[1][2].pc));
    EXPECT_EQ(results[1][5].stopAddress, kStop);
    EXPECT_EQ(results[1][6].state, R3000RunState::Returned);
    EXPECT_EQ(vms[1]->cpu.registers().words[t1], 400 * kBody);
}

} // namespace
} // namespace cx::game
