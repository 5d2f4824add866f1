/*
 * Boots the guest by resetting its registers and then calling its routines in a fixed order, with
 * a few direct writes to guest memory between the calls. The boot ends at the first call that does
 * not return or the first refused access, and the result then holds the stage reached and the last
 * call recorded. The first mission needs four more calls, which stop in the same way at the first
 * failure.
 */
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <initializer_list>

namespace cx::game {

namespace {

constexpr std::uint64_t kBootBudget = 500'000'000; // per guest call of the boot
constexpr std::uint8_t kBootComplete = 14;

} // namespace

LegacyBootResult LegacyGameplayVm::bootToMission(std::int32_t mission, bool firstMission,
                                                 const LegacyBootProfile& boot, const LegacyFrameRoutines& frame,
                                                 const LegacyBootCallProfile& calls) {
    LegacyBootResult result;
    // A routine address left in a slot would still be called by the callback pump, so the slots
    // are emptied before the first guest call.
    agentHitTickSeen = false;
    agentHitCount = 0;
    guestCallbackSlots.fill(0);
    cpu.resetRegisters(entryPc, boot.gp, boot.stackTop);

    // One guest call of a stage, with hardware timing; true when it returned.
    const auto call = [&](std::uint8_t stage, std::uint32_t target, std::initializer_list<std::uint32_t> arguments) {
        // Set before the call, so that a call that does not return leaves its own stage in the
        // result.
        result.stage = stage;
        result.lastCall = callGuest(target, std::span(arguments.begin(), arguments.size()), kBootBudget, true);
        return result.lastCall.returnedToHost();
    };
    // A refused guest access ends the boot with the stage as it stands.
    const auto refused = [&result](bool accessOk) {
        result.accessFailed = result.accessFailed || !accessOk;
        return !accessOk;
    };

    if (!call(1, boot.modeRoutine, {1}) || !call(2, boot.stepRoutine, {}) ||
        !call(3, boot.missionRoutine, {static_cast<std::uint32_t>(mission)}) || !call(4, boot.stepRoutine, {}) ||
        !call(5, boot.modeRoutine, {4})) {
        return result;
    }

    result.stage = 6;
    const LegacyGuestFadeStepResult fade = runGuestFadeStep(frame, kBootBudget);
    result.lastCall = fade.tick;
    if (fade.completionCalled && !fade.completion.returnedToHost()) {
        result.lastCall = fade.completion; // the call that stopped the boot
    }
    result.accessFailed = fade.accessFailed;
    if (!fade.succeeded()) {
        return result;
    }

    std::uint32_t pendingWord = 0;
    std::uint8_t pendingByte = 0;
    if (refused(cpu.readWord(boot.pendingWord, pendingWord) && cpu.readByte(boot.pendingByte, pendingByte))) {
        return result;
    }
    // The && order matters: the second call's argument is built only after the first has returned,
    // so lastCall.v0 is the value that wordRoutine left.
    if (!call(7, boot.wordRoutine, {pendingWord, boot.gp}) ||
        !call(7, boot.wordResultRoutine, {result.lastCall.v0}) || !call(8, boot.byteRoutine, {pendingByte}) ||
        !call(9, boot.plainRoutine, {})) {
        return result;
    }
    // Both pending values were read before stage 7 and passed on by now; overwriting them earlier
    // would hand all-ones to the guest routines.
    if (refused(cpu.writeWord(boot.pendingWord, 0xFFFFFFFF) && cpu.writeByte(boot.pendingByte, 0xFF))) {
        return result;
    }
    if (!call(10, boot.secondRoutine, {}) || !call(10, boot.secondResultRoutine, {result.lastCall.v0})) {
        return result;
    }
    // A refused write here leaves the stage at 10, because 11 is set only inside the call.
    if (refused(cpu.writeWord(boot.clearedWord, 0)) || !call(11, boot.stepRoutine, {})) {
        return result;
    }
    // No guest call belongs to this stage, so its number is set by hand.
    result.stage = 12;
    if (refused(cpu.writeByte(boot.readyByte, 1))) {
        return result;
    }
    if (firstMission) {
        result.stage = 13;
        const std::array<LegacyGuestRunResult, 4> first = runFirstMissionBootCalls(calls, kBootBudget);
        // The calls stop at the first failure, so the first entry that did not return is the one
        // that ended the boot; later entries were never run.
        const auto failed = std::find_if(first.begin(), first.end(),
                                         [](const LegacyGuestRunResult& r) { return !r.returnedToHost(); });
        if (failed != first.end()) {
            result.lastCall = *failed;
            return result;
        }
        result.lastCall = first.back();
    }
    // Reached only when every step succeeded; without the first-mission calls the stage goes from
    // 12 straight to 14.
    result.stage = kBootComplete;
    return result;
}

std::array<LegacyGuestRunResult, 4> LegacyGameplayVm::runFirstMissionBootCalls(const LegacyBootCallProfile& calls,
                                                                               std::uint64_t budget) {
    std::array<LegacyGuestRunResult, 4> results{};
    const std::array<std::uint32_t, 3> first{calls.firstArgument, 0, 0};
    const std::array<std::uint32_t, 3> third{0xFFFFFFFF, 7, calls.thirdArgument};
    const auto& values = calls.fourthArguments;
    // The third value is passed twice: values 5, 6, 7 would give 5, 6, 7, 7, 0, 0, 0, 0.
    const std::array<std::uint32_t, 8> fourth{values[0], values[1], values[2], values[2], 0, 0, 0, 0};

    results[0] = callGuest(calls.firstRoutine, first, budget, true);
    if (!results[0].returnedToHost()) {
        return results;
    }
    results[1] = callGuest(calls.secondRoutine, {}, budget, true);
    if (!results[1].returnedToHost()) {
        return results;
    }
    results[2] = callGuest(calls.thirdRoutine, third, budget, true);
    if (!results[2].returnedToHost()) {
        return results;
    }
    results[3] = callGuest(calls.fourthRoutine, fourth, budget, true);
    return results;
}

} // namespace cx::game
