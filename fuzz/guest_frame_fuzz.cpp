// One retail frame, the level-transition loop and the dead-actor item drops over guest RAM that the input
// writes: the retail globals, the item-slot table and a pool of object, kind and actor records that the
// globals' pointers may reach. Every guest routine is a host call that returns at once, so only the host's
// reading of guest data is exercised; the invariants of each result are checked.
#include "game/bridge/legacy_mission_snapshot_profile.h"
#include "game/vm/guest_memory.h"
#include "gameplay_vm_fuzz.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>

namespace {

using cx::game::LegacyGameplayVm;

constexpr std::uint32_t kGlobals = 0x80115C00; // the frame's and the drops' globals
constexpr std::uint32_t kGlobalsSize = 0x1000;
constexpr std::uint32_t kItemSlots = 0x8012B800; // holds the 30 item-slot words
constexpr std::uint32_t kItemSlotsSize = 0x100;
constexpr std::uint32_t kPool = 0x80180000; // records the input's pointers may reach
constexpr std::uint32_t kPoolSize = 0x10000;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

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

LegacyGameplayVm& stubbedVm() {
    static LegacyGameplayVm& vm = []() -> LegacyGameplayVm& {
        LegacyGameplayVm& shared = cx::fuzz::sharedGameplayVm();
        const cx::game::LegacyGuestFrameProfile p;
        const cx::game::LegacyFrameRoutines f;
        const cx::game::LegacySubStateLoopProfile s;
        const cx::game::LegacyMissionSnapshotProfile drops;
        for (const std::uint32_t routine :
             {p.frameBeginRoutine, p.gameplayRoutine, p.playerRoutine, p.state9PlayerRoutine, p.settleRoutine,
              p.state9Routine, p.state7Routine, p.state7ResetRoutine, p.rendererRoutine, p.state6Routine,
              f.tickRoutine, f.fadeCompletionRoutine, s.updateRoutine, s.resumeRoutine, s.enterRoutine,
              drops.itemSlotRoutineA, drops.itemSlotRoutineB}) {
            shared.bindHostCall(routine, [](cx::game::LegacyHostCallContext& context) {
                cx::game::writeGuestRegister(context.vm->cpu, cx::psx::R3000Registers::kV0, 0);
            });
        }
        return shared;
    }();
    return vm;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LegacyGameplayVm& vm = stubbedVm();
    // The first byte picks the game state (and the presented one), so that every dispatch path is reached.
    constexpr std::uint32_t kStates[] = {0, 2, 5, 6, 7, 9};
    const std::uint8_t pick = size > 0 ? data[0] : 0;
    data += size > 0 ? 1 : 0;
    size -= size > 0 ? 1 : 0;
    size = fill(vm.cpu, kGlobals, kGlobalsSize, data, size);
    size = fill(vm.cpu, kItemSlots, kItemSlotsSize, data, size);
    fill(vm.cpu, kPool, kPoolSize, data, size);
    vm.deadActorDrops.clear();
    const cx::game::LegacyGuestFrameProfile frameProfile;
    vm.cpu.writeWord(frameProfile.gameState, kStates[pick % std::size(kStates)]);
    vm.cpu.writeWord(frameProfile.presentedState, kStates[(pick >> 4) % std::size(kStates)]);

    const cx::game::LegacyGuestFrameResult frame = vm.runGuestFrame(frameProfile, {});
    check(frame.failedStage.empty() || frame.accessFailed);
    check(!frame.unknownState || frame.calls.size() == 1);
    check(!(frame.rendererCalled && frame.transitionDone));

    const cx::game::LegacyMissionSnapshotProfile profile;
    vm.dropDeadActorItems(profile, 1'000'000);
    check(vm.deadActorDrops.size() <= profile.actorLimit);
    std::set<std::uint32_t> indices;
    for (const cx::game::LegacyDeadActorDrop& drop : vm.deadActorDrops) {
        check(drop.objectIndex < profile.actorLimit && drop.actorAddress != 0 && (drop.classWord & 0x70FF) != 0);
        check(indices.insert(drop.objectIndex).second);
    }

    const cx::game::LegacySubStateLoopProfile loop;
    const cx::game::LegacyGuestSubStateLoopResult result = vm.runGuestSubStateLoop(loop);
    check(result.rounds <= loop.maxRounds && result.calls.size() <= 2 * loop.maxRounds);
    return 0;
}
