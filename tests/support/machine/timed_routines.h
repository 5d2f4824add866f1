#pragma once

#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/frame/guest_callbacks.h"
#include "psx/cpu/r3000_cpu.h"
#include "support/machine/mips_code.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cx::test {

// An expected call of a timed routine: the routine and whether machine time moved while it ran.
struct TimedCall {
    std::uint32_t routine = 0;
    bool timed = false;
};

// Guest routines that show whether the guest call that reached them ran with hardware timing. Each is real
// guest code, a loop of kLoopRounds rounds, between two observing host calls that read machine time (the
// machine's clock plus the cycles the run loop has not handed over yet): with timing on the loop's
// instructions move it, with timing off nothing does. The log keeps every call in order across routines, with
// its first four arguments and the cycles that passed.
class TimedRoutines {
public:
    using Action = std::function<void(game::LegacyGameplayVm&)>;
    static constexpr std::uint32_t kLoopRounds = 64;
    static constexpr std::uint32_t kRoutineBytes = 24; // what place writes at its address

    struct Call {
        std::uint32_t routine = 0;
        std::array<std::uint32_t, 4> arguments{};
        std::uint64_t cycles = 0;
        bool finished = false; // the routine reached its return
    };

    explicit TimedRoutines(game::LegacyGameplayVm& vm)
        : vm_(vm) {}

    // Writes the routine at address (kRoutineBytes of guest RAM). At its return it runs action and leaves v0
    // (the address itself when none is given) for the caller.
    void place(std::uint32_t address, Action action = {}, std::optional<std::uint32_t> v0 = std::nullopt) {
        using namespace mips;
        const std::array<std::uint32_t, 6> words = {
            addiu(t0, zero, kLoopRounds),
            addiu(t0, t0, -1), // the loop
            bne(t0, zero, -2),
            nop,
            jr(ra), // the return
            nop,
        };
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_TRUE(vm_.cpu.writeWord(address + 4 * static_cast<std::uint32_t>(i), words[i]));
        }
        vm_.bindHostCall(address, [log = log_, address](game::LegacyHostCallContext& context) {
            context.runOriginal = true;
            const auto& r = context.vm->cpu.registers().words;
            // cycles holds the start time until the routine returns
            Call call{address, {}, machineTime(*context.vm), false};
            for (std::size_t i = 0; i < call.arguments.size(); ++i) {
                call.arguments[i] = r[psx::R3000Registers::kA0 + i];
            }
            log->push_back(call);
        });
        vm_.bindHostCall(address + 16, [log = log_, action = std::move(action),
                                        v0 = v0.value_or(address)](game::LegacyHostCallContext& context) {
            context.runOriginal = true;
            if (log->empty()) {
                return;
            }
            Call& call = log->back(); // routines do not nest: the last one entered is the one returning
            call.cycles = machineTime(*context.vm) - call.cycles;
            call.finished = true;
            if (action) {
                action(*context.vm);
            }
            game::writeGuestRegister(context.vm->cpu, psx::R3000Registers::kV0, v0);
        });
    }
    void placeAll(std::initializer_list<std::uint32_t> addresses) {
        for (const std::uint32_t address : addresses) {
            place(address);
        }
    }

    const std::vector<Call>& calls() const { return *log_; }

    // The logged calls are the expected routines in order, each finished, with machine time moved by at least
    // the loop's instructions when timed and not at all when not.
    void expectTiming(const std::vector<TimedCall>& expected) const {
        ASSERT_EQ(log_->size(), expected.size()) << describe();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Call& call = (*log_)[i];
            EXPECT_EQ(call.routine, expected[i].routine) << "call " << i << "\n" << describe();
            EXPECT_TRUE(call.finished) << "call " << i << "\n" << describe();
            if (expected[i].timed) {
                EXPECT_GE(call.cycles, kLoopRounds) << "call " << i << " should run with hardware timing\n"
                                                    << describe();
            } else {
                EXPECT_EQ(call.cycles, 0u) << "call " << i << " should run without hardware timing\n"
                                           << describe();
            }
        }
    }

private:
    static std::uint64_t machineTime(const game::LegacyGameplayVm& vm) {
        return game::guestCallbackTime(vm.machine.scheduler.now, vm.machine.pendingCycles);
    }
    std::string describe() const {
        std::string text;
        char line[96];
        for (const Call& call : *log_) {
            std::snprintf(line, sizeof(line), "  %08x (%x, %x, %x, %x): %llu cycles\n", call.routine,
                          call.arguments[0], call.arguments[1], call.arguments[2], call.arguments[3],
                          static_cast<unsigned long long>(call.cycles));
            text += line;
        }
        return text;
    }

    game::LegacyGameplayVm& vm_;
    std::shared_ptr<std::vector<Call>> log_ = std::make_shared<std::vector<Call>>();
};

} // namespace cx::test
