// The run loop: the one place where guest code executes. Every guest routine that the system runs is a
// prepared call followed by runGuest, which steps the core, dispatches host calls by guest PC and, when
// asked, drives the machine's time, interrupts and DMA.
#include "game/vm/guest_profile.h"
#include "game/vm/legacy_gameplay_vm.h"

#include <algorithm>
#include <type_traits>

namespace cx::game {

namespace {

using psx::R3000Cpu;
using psx::R3000Registers;
using psx::R3000RunState;
using psx::R3000StepResult;

// The core would take an interrupt before its next instruction: one pending in Cause, unmasked by SR and
// enabled by SR's current interrupt-enable bit.
bool interruptDue(const R3000Registers& r) noexcept {
    const std::uint32_t sr = r.words[R3000Registers::kSr];
    return (sr & r.words[R3000Registers::kCause] & R3000Cpu::kInterruptBits) != 0 &&
           (sr & R3000Cpu::kSrInterruptEnable) != 0;
}

// The profile counters of one run, kept in locals on the hot path and published to the process-wide values
// at every histogram sample and when the run ends (by return or by an exception of a host call).
class ProfileCounters {
public:
    ProfileCounters() noexcept
        : instructions_(guestProfiledInstructions.load(std::memory_order_relaxed))
        , samples_(guestProfileSampleCounter.load(std::memory_order_relaxed)) {}
    ~ProfileCounters() { publish(); }
    ProfileCounters(const ProfileCounters&) = delete;
    ProfileCounters& operator=(const ProfileCounters&) = delete;

    // One instruction attempted at a PC without a host call.
    void count(std::uint32_t pc) {
        ++instructions_;
        if (++samples_ % kGuestProfileSampleInterval == 0) [[unlikely]] {
            ++guestPcHistogram[pc];
            publish();
        }
    }

private:
    void publish() noexcept {
        guestProfiledInstructions.store(instructions_, std::memory_order_relaxed);
        guestProfileSampleCounter.store(samples_, std::memory_order_relaxed);
    }

    std::uint64_t instructions_;
    std::uint32_t samples_;
};

// Stands in for ProfileCounters when profiling is off.
struct NoProfile {
    void count(std::uint32_t) noexcept {}
};

// The result of a run that ends at the current PC without a fault of the core.
LegacyGuestRunResult finished(LegacyGuestRunResult result, R3000RunState state, const R3000Registers& r) {
    result.state = state;
    result.pc = r.words[R3000Registers::kPc];
    result.v0 = r.words[R3000Registers::kV0];
    return result;
}

// The result of a run that a step of the core stopped: its state, PC and instruction word.
LegacyGuestRunResult faulted(LegacyGuestRunResult result, const R3000StepResult& step,
                             const R3000Registers& r) {
    result.state = step.state;
    result.pc = step.pc;
    result.instruction = step.instruction;
    result.v0 = r.words[R3000Registers::kV0];
    return result;
}

} // namespace

LegacyGuestRunResult LegacyGameplayVm::runGuest(std::optional<std::uint32_t> stopAddress,
                                                std::uint64_t budget, bool hardwareTiming) {
    // The front end sets the switch before the first guest step, so one read per run sees it.
    const bool profiling = guestProfilingEnabled.load(std::memory_order_relaxed);
    if (hardwareTiming) {
        return profiling ? runLoop<true, true>(stopAddress, budget)
                         : runLoop<true, false>(stopAddress, budget);
    }
    return profiling ? runLoop<false, true>(stopAddress, budget) : runLoop<false, false>(stopAddress, budget);
}

LegacyGuestRunResult LegacyGameplayVm::callGuest(std::uint32_t target,
                                                 std::span<const std::uint32_t> arguments,
                                                 std::uint64_t budget, bool hardwareTiming) {
    if (!cpu.prepareCall(target, arguments)) {
        LegacyGuestRunResult refused;
        refused.state = R3000RunState::MemoryFault;
        refused.pc = target;
        refused.v0 = cpu.registers().words[R3000Registers::kV0];
        return refused;
    }
    return runGuest(std::nullopt, budget, hardwareTiming);
}

template <bool HardwareTiming, bool Profiling>
LegacyGuestRunResult LegacyGameplayVm::runLoop(std::optional<std::uint32_t> stopAddress,
                                               std::uint64_t budget) {
    R3000Registers& r = cpu.registers();
    std::conditional_t<Profiling, ProfileCounters, NoProfile> profile;
    LegacyGuestRunResult result;
    // Without timing, pending DMA is completed after every iteration. A transfer becomes pending only through
    // the scheduler, which numbers every event it takes, so the completion is needed only when that number
    // has moved since the last completion (and once at the start, for a transfer left from before the run).
    std::uint64_t dmaSequenceDone = ~machine.scheduler.nextSequence;

    for (std::uint64_t iteration = 0; iteration < budget; ++iteration) {
        const std::uint32_t pc = r.words[R3000Registers::kPc];
        if (pc == R3000Cpu::kReturnSentinel) {
            cpu.flushLoadDelays();
            return finished(result, R3000RunState::Returned, r);
        }
        const HostCallSlot* const slot = findHostCallSlot(pc);
        bool stepGuest = true;
        // With timing, an interrupt due now is entered by the step below, before any host call at this PC.
        if ((slot != nullptr || Profiling) && !(HardwareTiming && interruptDue(r))) {
            if (slot == nullptr) {
                profile.count(pc);
            } else {
                if (stopAddress && pc == *stopAddress) {
                    result.stopAddress = pc;
                    return finished(result, R3000RunState::Running, r);
                }
                const HostCallOutcome outcome = callHostCall(*slot);
                ++result.hostCalls;
                if (!outcome.ok) {
                    return finished(result, R3000RunState::UnsupportedInstruction, r);
                }
                if (!outcome.runOriginal) {
                    returnFromReplacedRoutine();
                    if constexpr (HardwareTiming) {
                        machine.advance(1);
                        continue;
                    }
                    stepGuest = false;
                }
            }
        }
        if (stepGuest) {
            const R3000StepResult step = cpu.step();
            if (step.state != R3000RunState::Running) [[unlikely]] {
                return faulted(result, step, r);
            }
            result.instructions += step.instructions;
            if constexpr (HardwareTiming) {
                // One cycle per instruction; an interrupt entry counts one too.
                machine.addExecutedCycles(std::max<std::uint64_t>(step.instructions, 1));
            }
        }
        if constexpr (!HardwareTiming) {
            if (machine.scheduler.nextSequence != dmaSequenceDone) [[unlikely]] {
                if (!machine.completePendingDma()) {
                    return finished(result, R3000RunState::MemoryFault, r);
                }
                dmaSequenceDone = machine.scheduler.nextSequence;
            }
        }
    }

    const std::uint32_t pc = r.words[R3000Registers::kPc];
    if (pc == R3000Cpu::kReturnSentinel) {
        cpu.flushLoadDelays();
        return finished(result, R3000RunState::Returned, r);
    }
    if (stopAddress && pc == *stopAddress && !(HardwareTiming && interruptDue(r)) &&
        findHostCallSlot(pc) != nullptr) {
        result.stopAddress = pc;
        return finished(result, R3000RunState::Running, r);
    }
    return finished(result, R3000RunState::InstructionBudget, r);
}

LegacyGameplayVm::HostCallOutcome LegacyGameplayVm::callHostCall(const HostCallSlot& slot) {
    // Our own reference: the call may rebind or unbind its address, which replaces or frees the map's.
    const HostCallSlot running = slot;
    LegacyHostCallContext context{this, true, false};
    (*running)(context);
    return {context.ok, context.runOriginal};
}

void LegacyGameplayVm::returnFromReplacedRoutine() noexcept {
    cpu.flushLoadDelays();
    R3000Registers& r = cpu.registers();
    const std::uint32_t ra = r.words[R3000Registers::kRa];
    r.words[R3000Registers::kPc] = ra;
    r.words[R3000Registers::kNextPc] = ra + 4;
    r.words[R3000Registers::kBranchOrigin] = 0;
    r.words[R3000Registers::kBranchDelay] = 0;
}

} // namespace cx::game
