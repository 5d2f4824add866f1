// Coverage: src/game/vm/frame/guest_frame.cpp src/game/vm/frame/dead_actor_drops.cpp
// One retail frame, the level-transition loop and the dead-actor item drops over guest RAM that the input
// writes: the retail globals, the item-slot table and a pool of object, kind and actor records that the
// globals' pointers may reach. Every guest routine is a host call that returns at once, so only the host's
// reading of guest data is exercised; the input may have one routine change the game state when called and
// one refuse to return. The drops run twice more, with input patches of guest RAM between, so that enemies
// tracked alive can die; the invariants of each result are checked, and that no device register was reached.
#include "fuzz_check.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/core/guest_memory.h"
#include "gameplay_vm_fuzz.h"
#include "guest_frame_routines.h"
#include "guest_ram_windows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;

using namespace cx::fuzz::guest_ram_windows;

using cx::fuzz::check;

// Fills a region from the input, zero past its end; returns the input left.
std::size_t fill(cx::psx::R3000Cpu& cpu, std::uint32_t at, std::uint32_t size, const std::uint8_t*& data,
                 std::size_t length) {
    const std::span<std::uint8_t> ram = cpu.hostSpan(at, size);
    std::memset(ram.data(), 0, ram.size());
    const std::size_t used = std::min<std::size_t>(length, size);
    std::copy_n(data, used, ram.begin());
    data += used;
    return length - used;
}

// What the routines do during one input: the routine that sets the game state when called (and the state),
// and the one that does not return.
struct RoutineActions {
    std::uint32_t setter = 0;
    std::uint32_t state = 0;
    std::uint32_t refuser = 0;
};

RoutineActions& routineActions() {
    static RoutineActions actions;
    return actions;
}

constexpr std::uint32_t kGameState = cx::game::LegacyGuestFrameProfile{}.gameState;

LegacyGameplayVm& stubbedVm() {
    static LegacyGameplayVm& vm = []() -> LegacyGameplayVm& {
        LegacyGameplayVm& shared = cx::fuzz::sharedGameplayVm();
        for (const std::uint32_t routine : cx::fuzz::guestFrameRoutines()) {
            shared.bindHostCall(routine, [routine](cx::game::LegacyHostCallContext& context) {
                const RoutineActions& actions = routineActions();
                if (routine == actions.refuser) {
                    context.ok = false;
                    return;
                }
                if (routine == actions.setter) {
                    context.vm->cpu.writeWord(kGameState, actions.state);
                }
                cx::game::writeGuestRegister(context.vm->cpu, cx::psx::R3000Registers::kV0, 0);
            });
        }
        return shared;
    }();
    return vm;
}

// Applies the patches at data (seven bytes each: region and width, offset, value) to the regions the input
// filled: 0 the globals, 1 the item slots, otherwise the pool; a halfword, or a word when bit 2 is set.
void patch(cx::psx::R3000Cpu& cpu, const std::uint8_t* data, std::size_t size) {
    for (; size >= 7; data += 7, size -= 7) {
        const std::uint32_t offset = data[1] | data[2] << 8;
        std::uint32_t value = 0;
        std::memcpy(&value, data + 3, 4);
        const std::uint8_t region = data[0] & 3;
        const std::uint32_t at = region == 0   ? kGlobals + offset % kGlobalsSize
                                 : region == 1 ? kItemSlots + offset % kItemSlotsSize
                                               : kPool + offset;
        if ((data[0] & 4) != 0) {
            cpu.writeWord(at & ~3u, value);
        } else {
            cpu.writeHalf(at & ~1u, static_cast<std::uint16_t>(value));
        }
    }
}

void checkDrops(const LegacyGameplayVm& vm, const cx::game::LegacyMissionSnapshotProfile& profile) {
    check(vm.deadActorDrops.size() <= profile.actorLimit);
    std::set<std::uint32_t> indices;
    for (const cx::game::LegacyDeadActorDrop& drop : vm.deadActorDrops) {
        check(drop.objectIndex < profile.actorLimit && drop.actorAddress != 0 &&
              (drop.classWord & 0x70FF) != 0);
        check(indices.insert(drop.objectIndex).second);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LegacyGameplayVm& vm = stubbedVm();
    // Three header bytes. The first picks the game state (low half) and the presented one (high half), so
    // that every dispatch path is reached; the second the routine that sets the game state (low five bits)
    // and the state it sets (high three); the third the routine that does not return.
    constexpr std::uint32_t kStates[] = {0, 2, 5, 6, 7, 9};
    constexpr std::uint32_t kSetStates[] = {0, 2, 5, 6, 7, 9, 3, 42};
    std::array<std::uint8_t, 3> header{0xFF, 0xFF, 0xFF};
    const std::size_t headerBytes = std::min(size, header.size());
    std::copy_n(data, headerBytes, header.begin());
    data += headerBytes;
    size -= headerBytes;
    header[0] = headerBytes > 0 ? header[0] : 0;
    static const std::vector<std::uint32_t> stubbed = cx::fuzz::guestFrameRoutines();
    RoutineActions& actions = routineActions();
    actions.setter = (header[1] & 31) < stubbed.size() ? stubbed[header[1] & 31] : 0;
    actions.state = kSetStates[header[1] >> 5];
    actions.refuser = header[2] < stubbed.size() ? stubbed[header[2]] : 0;
    size = fill(vm.cpu, kGlobals, kGlobalsSize, data, size);
    size = fill(vm.cpu, kItemSlots, kItemSlotsSize, data, size);
    const std::uint8_t* patches = data + std::min<std::size_t>(size, kPoolSize);
    const std::size_t patchBytes = size - std::min<std::size_t>(size, kPoolSize);
    fill(vm.cpu, kPool, kPoolSize, data, size);
    vm.deadActorDrops.clear();
    const cx::game::LegacyGuestFrameProfile frameProfile;
    vm.cpu.writeWord(frameProfile.gameState, kStates[(header[0] & 15) % std::size(kStates)]);
    vm.cpu.writeWord(frameProfile.presentedState, kStates[(header[0] >> 4) % std::size(kStates)]);

    // Guest pointers are followed only in RAM, so no device register is ever read or written: a device access
    // would first hand the cycles waiting for the machine over to it, and the stubs run no guest code.
    if (vm.machine.pendingCycles == 0) {
        vm.machine.addExecutedCycles(1);
    }
    const std::uint64_t waitingCycles = vm.machine.pendingCycles;
    const std::uint16_t interruptStatus = vm.machine.interruptStatus;

    const cx::game::LegacyGuestFrameResult frame = vm.runGuestFrame(frameProfile, {});
    check(frame.failedStage.empty() || frame.accessFailed);
    check(!frame.unknownState || frame.calls.size() == 1);
    check(!(frame.rendererCalled && frame.transitionDone));
    check(!frame.succeeded() || (!frame.accessFailed && !frame.unknownState));

    const cx::game::LegacyMissionSnapshotProfile profile;
    vm.dropDeadActorItems(profile, 1'000'000);
    checkDrops(vm, profile);
    patch(vm.cpu, patches, patchBytes);
    vm.dropDeadActorItems(profile, 1'000'000);
    checkDrops(vm, profile);

    const cx::game::LegacySubStateLoopProfile loop;
    const cx::game::LegacyGuestSubStateLoopResult result = vm.runGuestSubStateLoop(loop);
    check(result.rounds <= loop.maxRounds && result.calls.size() <= 2 * loop.maxRounds);
    check(vm.machine.pendingCycles == waitingCycles && vm.machine.interruptStatus == interruptStatus);
    return 0;
}
