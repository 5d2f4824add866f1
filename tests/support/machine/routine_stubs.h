#pragma once

#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/cpu/r3000_cpu.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/vm/gameplay_vm_rig.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace cx::test {

// A VM whose executable is one empty routine: the guest routines that a test calls are all routine stubs.
inline std::unique_ptr<game::LegacyGameplayVm> makeRoutineStubVm() {
    return makeGameplayVm(GuestImage().place(0x80010000, {mips::jr(mips::ra), mips::nop}));
}

// One call that reached a routine stub: the routine and its first eight argument words (a0..a3, then the words
// at sp + 16 .. sp + 28).
struct RoutineCall {
    std::uint32_t routine = 0;
    std::array<std::uint32_t, 8> arguments{};
};

// An expected call: the routine and the leading arguments that matter.
struct ExpectedCall {
    std::uint32_t routine = 0;
    std::vector<std::uint32_t> arguments;
};

// Logging stubs bound as host calls at guest routine addresses, so that the run loop's dispatch by guest PC
// reaches them from guest calls: each stub logs the call in one shared log (call order across routines), runs
// the test's action and returns its value in v0, or refuses (clears ok) to stand for a routine that does not
// return.
class RoutineStubs {
public:
    using Action = std::function<void(game::LegacyGameplayVm&)>;

    explicit RoutineStubs(game::LegacyGameplayVm& vm)
        : vm_(vm) {}

    // A stub at address that runs action, then returns v0 (the address itself when none is given).
    void place(std::uint32_t address, Action action = {}, std::optional<std::uint32_t> v0 = std::nullopt) {
        bind(address, std::move(action), v0.value_or(address), false);
    }
    void placeAll(std::initializer_list<std::uint32_t> addresses) {
        for (const std::uint32_t address : addresses) {
            place(address);
        }
    }
    // A stub that logs the call, runs action and then stops the run (the routine never returns).
    void refuse(std::uint32_t address, Action action = {}) { bind(address, std::move(action), 0, true); }

    const std::vector<RoutineCall>& calls() const { return *log_; }
    void clear() { log_->clear(); }

    // The logged calls equal the expected ones, routine by routine, comparing the arguments given.
    void expectCalls(const std::vector<ExpectedCall>& expected) const {
        ASSERT_EQ(log_->size(), expected.size()) << describe();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const RoutineCall& call = (*log_)[i];
            EXPECT_EQ(call.routine, expected[i].routine) << "call " << i << "\n" << describe();
            ASSERT_LE(expected[i].arguments.size(), call.arguments.size());
            for (std::size_t a = 0; a < expected[i].arguments.size(); ++a) {
                EXPECT_EQ(call.arguments[a], expected[i].arguments[a])
                    << "call " << i << " argument " << a << "\n"
                    << describe();
            }
        }
    }

private:
    void bind(std::uint32_t address, Action action, std::uint32_t v0, bool refuse) {
        vm_.bindHostCall(address, [log = log_, action = std::move(action), address, v0,
                                   refuse](game::LegacyHostCallContext& context) {
            psx::R3000Cpu& cpu = context.vm->cpu;
            const auto& r = cpu.registers().words;
            RoutineCall call{address, {}};
            for (std::size_t i = 0; i < 4; ++i) {
                call.arguments[i] = r[psx::R3000Registers::kA0 + i];
            }
            for (std::size_t i = 4; i < 8; ++i) {
                std::uint32_t word = 0;
                cpu.readWord(r[psx::R3000Registers::kSp] + 4 * static_cast<std::uint32_t>(i), word);
                call.arguments[i] = word;
            }
            log->push_back(call);
            if (action) {
                action(*context.vm);
            }
            if (refuse) {
                context.ok = false;
                return;
            }
            game::writeGuestRegister(cpu, psx::R3000Registers::kV0, v0);
        });
    }
    std::string describe() const {
        std::string text;
        char line[64];
        for (const RoutineCall& call : *log_) {
            std::snprintf(line, sizeof(line), "  %08x (%x, %x, %x, %x)\n", call.routine, call.arguments[0],
                          call.arguments[1], call.arguments[2], call.arguments[3]);
            text += line;
        }
        return text;
    }

    game::LegacyGameplayVm& vm_;
    std::shared_ptr<std::vector<RoutineCall>> log_ = std::make_shared<std::vector<RoutineCall>>();
};

} // namespace cx::test
