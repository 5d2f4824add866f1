// The run loop: the one place where guest code executes. Every guest routine that the system runs is a
// prepared call followed by runGuest, which steps the core, dispatches host calls by guest PC and, when
// asked, drives the machine's time, interrupts and DMA.
#include "game/vm/core/guest_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <type_traits>

namespace cx::game {

namespace {

using psx::R3000Cpu;
using psx::R3000Registers;
using psx::R3000RunState;
using psx::R3000StepResult;

// The longest run of the core between two looks at the loop's own state (a bound on the count type).
constexpr std::uint64_t kMaxRunSteps = std::uint64_t{1} << 30;

// The profile of one run. The hot path only counts down to the next histogram sample in a local; this record
// is touched at the samples, which publish the process-wide counters, and when the run ends.
class RunProfile {
public:
    RunProfile() noexcept
        : instructionsBefore_(guestProfiledInstructions.load(std::memory_order_relaxed))
        , samplesBefore_(guestProfileSampleCounter.load(std::memory_order_relaxed))
        , period_(kGuestProfileSampleInterval - samplesBefore_ % kGuestProfileSampleInterval) {}

    // Instructions to count until the sample counter next reaches a multiple of the interval.
    std::uint32_t firstCountdown() const noexcept { return period_; }

    // The countdown reached 0 at pc: adds the sample and returns the next countdown.
    [[gnu::noinline]] std::uint32_t sample(std::uint32_t pc) {
        counted_ += period_;
        period_ = kGuestProfileSampleInterval;
        guestPcHistogram.add(pc);
        publish(period_);
        return period_;
    }

    // Stores the counters as they stand with countdown instructions left before the next sample.
    void publish(std::uint32_t countdown) const noexcept {
        const std::uint64_t counted = counted_ + (period_ - countdown);
        guestProfiledInstructions.store(instructionsBefore_ + counted, std::memory_order_relaxed);
        guestProfileSampleCounter.store(samplesBefore_ + static_cast<std::uint32_t>(counted),
                                        std::memory_order_relaxed);
    }

private:
    std::uint64_t instructionsBefore_;
    std::uint32_t samplesBefore_;
    std::uint32_t period_;      // length of the current countdown
    std::uint64_t counted_ = 0; // instructions counted before the current countdown began
};

// Stands in for RunProfile when profiling is off.
struct NoProfile {
    std::uint32_t firstCountdown() const noexcept { return 0; }
    std::uint32_t sample(std::uint32_t) noexcept { return 0; }
    void publish(std::uint32_t) const noexcept {}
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
    std::conditional_t<Profiling, RunProfile, NoProfile> profile;
    std::uint32_t untilSample = profile.firstCountdown();
    LegacyGuestRunResult result;
    // Every way out of the run publishes the profile counters.
    const auto finish = [&](R3000RunState state) {
        profile.publish(untilSample);
        return finished(result, state, r);
    };
    // Without timing, pending DMA is completed after every iteration. A transfer becomes pending only through
    // the scheduler, which numbers every event it takes, so the completion is needed only when that number
    // has moved since the last completion (and once at the start, for a transfer left from before the run).
    std::uint64_t dmaSequenceDone = ~machine.scheduler.nextSequence;
    // The tables never move; local copies let the compiler keep them in registers across steps.
    const HostCallSlot* const* const direct = directHostCalls_.get();
    const std::uint8_t* const bound = directBound_.get();

    // One step of the core with its accounting; counted: the profile counts the step as an attempt at a PC
    // without a host call. False when the step stopped the run (result holds the fault).
    const auto stepOnce = [&](std::uint32_t pc, bool counted) __attribute__((always_inline)) {
        const R3000StepResult step = cpu.step();
        if constexpr (Profiling) {
            // With timing, a step that entered an interrupt (no instruction, no fault) is no attempt: the
            // core enters one exactly when the check before a host call would have found it due.
            if (counted &&
                (!HardwareTiming || step.instructions != 0 || step.state != R3000RunState::Running)) {
                if (--untilSample == 0) [[unlikely]] {
                    untilSample = profile.sample(pc);
                }
            }
        }
        if (step.state != R3000RunState::Running) [[unlikely]] {
            profile.publish(untilSample);
            result = faulted(result, step, r);
            return false;
        }
        result.instructions += step.instructions;
        if constexpr (HardwareTiming) {
            // One cycle per instruction; an interrupt entry counts one too.
            machine.addExecutedCycles(std::max<std::uint64_t>(step.instructions, 1));
        }
        return true;
    };

    const bool stepEngine = guestEngine == GuestEngine::Step;
    const bool blockEngine = guestEngine == GuestEngine::Block;
    // The block engine checks its blocks against RAM again unless nothing but its own runs can have written
    // RAM since the last one: no host call or step of this loop, no DMA completion, and no event taken by the
    // machine, which writes RAM only from the events it takes (an event taken changes the count of events
    // or, when the event scheduled a new one, the next sequence number).
    bool blocksCurrent = false;
    std::uint8_t eventsAfterRun = 0;
    std::uint64_t sequenceAfterRun = 0;
    std::uint64_t remaining = budget;
    while (remaining != 0) {
        const std::uint32_t pc = r.words[R3000Registers::kPc];
        if (isDirectAddress(pc) && bound[(pc - kDirectBase) >> 2] == 0 && stepEngine) [[unlikely]] {
            --remaining;
            if (!stepOnce(pc, true)) {
                return result;
            }
        } else if (isDirectAddress(pc) && bound[(pc - kDirectBase) >> 2] == 0) [[likely]] {
            // Retail code without a host call (the direct range excludes the return sentinel): the core runs
            // until it meets a bound PC, the budget, the next profile sample or cycle hand-over, or an
            // instruction after which the loop must look again (an interrupt entry, COP0, a device access).
            std::uint64_t limit = std::min(remaining, kMaxRunSteps);
            if constexpr (Profiling) {
                limit = std::min<std::uint64_t>(limit, untilSample);
            }
            if constexpr (HardwareTiming) {
                limit = std::min(limit, machine.cyclesBeforeHandOver());
            }
            psx::R3000RunResult run;
            if (blockEngine) {
                const bool resume = blocksCurrent && machine.scheduler.count == eventsAfterRun &&
                                    machine.scheduler.nextSequence == sequenceAfterRun;
                run = resume ? blocks_.resume(static_cast<std::uint32_t>(limit), bound)
                             : blocks_.run(static_cast<std::uint32_t>(limit), bound);
                blocksCurrent = true;
                eventsAfterRun = machine.scheduler.count;
                sequenceAfterRun = machine.scheduler.nextSequence;
            } else {
                run = cpu.run(static_cast<std::uint32_t>(limit), bound);
            }
            if constexpr (Profiling) {
                // With timing, an interrupt entry is no attempt (see stepOnce); it is always a run of its
                // own.
                const bool interruptEntry =
                    run.state == R3000RunState::Running && run.steps != run.instructions;
                const std::uint32_t counted = HardwareTiming && interruptEntry ? 0 : run.steps;
                untilSample -= counted;
                if (counted != 0 && untilSample == 0) [[unlikely]] {
                    untilSample = profile.sample(run.pc);
                }
            }
            result.instructions += run.instructions;
            if (run.state != R3000RunState::Running) [[unlikely]] {
                if constexpr (HardwareTiming) {
                    // The failed step counts no cycle; the ones before it do.
                    if (run.steps > 1) {
                        machine.addExecutedCycles(run.steps - 1);
                    }
                }
                profile.publish(untilSample);
                result = faulted(result, R3000StepResult{run.state, 0, run.pc, run.instruction}, r);
                return result;
            }
            if constexpr (HardwareTiming) {
                // One cycle per step, an interrupt entry included.
                machine.addExecutedCycles(run.steps);
            }
            remaining -= run.steps;
        } else {
            --remaining;
            blocksCurrent = false;
            const HostCallSlot* slot = nullptr;
            if (isDirectAddress(pc)) {
                slot = direct[(pc - kDirectBase) >> 2];
            } else if (pc == R3000Cpu::kReturnSentinel) {
                cpu.flushLoadDelays();
                return finish(R3000RunState::Returned);
            } else if (mappedOnlyCalls_ != 0) {
                slot = findMappedHostCall(pc);
            }
            bool stepGuest = true;
            // With timing, an interrupt due now is entered by the step, before any host call at this PC.
            if (slot != nullptr && !(HardwareTiming && cpu.interruptDue())) {
                if (stopAddress && pc == *stopAddress) {
                    result.stopAddress = pc;
                    return finish(R3000RunState::Running);
                }
                HostCallOutcome outcome;
                try {
                    outcome = callHostCall(*slot);
                } catch (...) {
                    profile.publish(untilSample);
                    throw;
                }
                ++result.hostCalls;
                if (!outcome.ok) {
                    return finish(R3000RunState::UnsupportedInstruction);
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
            if (stepGuest && !stepOnce(pc, slot == nullptr)) {
                return result;
            }
        }
        if constexpr (!HardwareTiming) {
            if (machine.scheduler.nextSequence != dmaSequenceDone) [[unlikely]] {
                if (!machine.completePendingDma()) {
                    return finish(R3000RunState::MemoryFault);
                }
                dmaSequenceDone = machine.scheduler.nextSequence;
                blocksCurrent = false;
            }
        }
    }

    const std::uint32_t pc = r.words[R3000Registers::kPc];
    if (pc == R3000Cpu::kReturnSentinel) {
        cpu.flushLoadDelays();
        return finish(R3000RunState::Returned);
    }
    if (stopAddress && pc == *stopAddress && !(HardwareTiming && cpu.interruptDue()) &&
        findHostCallSlot(pc) != nullptr) {
        result.stopAddress = pc;
        return finish(R3000RunState::Running);
    }
    return finish(R3000RunState::InstructionBudget);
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
