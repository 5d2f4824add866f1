// The bridge's cheats and Agent steps over guest RAM, a current frame and weapon events that the input
// writes: the retail cheats (all weapons, weak enemies over the guest's object table and count) and the
// overlay cheats with the input's switches, high-water marks and status; the Park 2 bomb meter; and, when the
// input asks, switching Agent mode with its rollback. Checked: nothing reaches the scratchpad or a device;
// the meter stays in 0..100 and its routine runs at most once, only when the meter fills; the infinite timer
// leaves the guest's halfword at its mark; a refused switch leaves the flags and the meter as they were, an
// accepted one sets them.
// Coverage: src/game/bridge/bridge_agent_cheats.cpp
#include "bridge_cheats_fuzz.h"

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/bridge/overlay_cheat_settings.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/cd/legacy_mission_image.h"
#include "gameplay_vm_fuzz.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

using cx::fuzz::check;
using cx::game::LegacyNativeMissionBridge;
using namespace cx::fuzz::bridge_cheats;

constexpr std::uint32_t kBombRoutine = 0x80091b9c;
constexpr std::uint32_t kSetTimerRoutine = 0x8004027C;
const cx::game::LegacyNativeMissionBridgeProfile kProfile;

struct RoutineLog {
    unsigned bombCalls = 0;
    bool bombStuck = false;
    bool timerStuck = false;
};
RoutineLog& routineLog() {
    static RoutineLog log;
    return log;
}

// One bridge for the whole run. It is made without a mission (it halts at once) and then given a VM over a
// blank executable whose two routines that the cheats call are host calls.
LegacyNativeMissionBridge& sharedBridge() {
    static LegacyNativeMissionBridge& bridge = []() -> LegacyNativeMissionBridge& {
        static const cx::game::LegacyMissionImage image(
            std::make_shared<cx::game::LegacyMissionImage::Storage>());
        static LegacyNativeMissionBridge made(1, -1, image, false);
        made.vm = std::make_unique<cx::game::LegacyGameplayVm>(cx::fuzz::blankFuzzExecutable(), 1, 1);
        made.virtualCd.reset();
        made.vm->bindHostCall(kBombRoutine, [](cx::game::LegacyHostCallContext& context) {
            ++routineLog().bombCalls;
            context.ok = !routineLog().bombStuck;
        });
        made.vm->bindHostCall(kSetTimerRoutine, [](cx::game::LegacyHostCallContext& context) {
            context.ok = !routineLog().timerStuck;
        });
        return made;
    }();
    return bridge;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LegacyNativeMissionBridge& bridge = sharedBridge();
    cx::game::LegacyGameplayVm& vm = *bridge.vm;
    cx::psx::R3000Cpu& cpu = vm.cpu;
    cx::fuzz::InputReader input{{data, size}};
    std::array<std::uint32_t, kHeaderWords> header{};
    for (std::uint32_t& word : header) {
        word = input.read<std::uint32_t>();
    }
    const std::uint32_t switches = header[kSwitches];
    cx::game::overlayCheatSettings.infiniteHealth = (switches & 1) != 0;
    cx::game::overlayCheatSettings.infiniteArmour = (switches & 2) != 0;
    cx::game::overlayCheatSettings.infiniteAmmo = (switches & 4) != 0;
    cx::game::overlayCheatSettings.infiniteTimer = (switches & 8) != 0;
    routineLog() =
        RoutineLog{.bombStuck = (switches & (1u << 10)) != 0, .timerStuck = (switches & (1u << 11)) != 0};

    bridge.running = true;
    bridge.stopped = false;
    bridge.ended = false;
    bridge.faultKind = cx::game::LegacyFaultKind::None;
    bridge.missionIndex = static_cast<std::int32_t>((switches >> 16) & 31);
    bridge.weakEnemies = (switches & 16) != 0;
    bridge.allWeaponsInventory.engaged = (switches & 32) != 0;
    bridge.infiniteAmmoBaseline.engaged = (switches & 64) != 0;
    bridge.agentMode = (switches & 128) != 0;
    vm.agentMode = bridge.agentMode;
    bridge.healthHighWater = static_cast<std::int16_t>(header[kHighWaters]);
    bridge.timerHighWater = static_cast<std::uint16_t>(header[kHighWaters] >> 16);
    bridge.park2Meter = static_cast<std::uint8_t>(std::min<std::uint32_t>(header[kMeter] & 0xFF, 100));

    cx::game::LegacyMissionStatus status;
    status.playerIndex = static_cast<std::int16_t>(header[kPlayer]);
    status.health = static_cast<std::int16_t>(header[kPlayer] >> 16);
    status.armour = static_cast<std::int16_t>(header[kArmour]);
    status.statusFlagA = ((header[kArmour] >> 16) & 1) != 0;
    status.missionFailed = ((header[kArmour] >> 16) & 2) != 0;
    input.bytes(&status.inventory, kInventoryBytes);
    input.bytes(&bridge.allWeaponsInventory.inventory, kInventoryBytes);
    input.bytes(&bridge.infiniteAmmoBaseline.inventory, kInventoryBytes);

    // The current frame: a snapshot of the input's actors and the header's status.
    auto frame = std::make_shared<cx::game::LegacyPresentationFrame>();
    frame->snapshot.emplace();
    frame->status.emplace();
    frame->status->status = status;
    const std::size_t actorCount = std::min<std::size_t>(header[kCounts] & 0xFF, kActorSlots);
    for (std::size_t i = 0; i < kActorSlots; ++i) {
        cx::game::LegacyActorRecord actor;
        actor.index = input.read<std::int32_t>();
        actor.instancePointer28 = input.read<std::uint32_t>();
        actor.health = input.read<std::int16_t>();
        actor.targetActor = input.read<std::int16_t>();
        if (i < actorCount) {
            frame->snapshot->snapshot.actors.push_back(actor);
        }
    }
    bridge.publishedFrame.store(frame);
    const std::size_t eventCount = std::min<std::size_t>((header[kCounts] >> 8) & 0xFF, kEventSlots);
    vm.weaponEvents.clear();
    for (std::size_t i = 0; i < kEventSlots; ++i) {
        cx::game::LegacyWeaponEvent event;
        event.kind = input.read<std::uint8_t>();
        event.weaponSlot = input.read<std::uint8_t>();
        event.shooterIndex = input.read<std::int16_t>();
        if (i < eventCount) {
            vm.weaponEvents.push_back(event);
        }
    }
    for (const Region& region : kRegions) {
        const std::span<std::uint8_t> ram = cpu.hostSpan(region.address, region.size);
        input.bytes(ram.data(), ram.size());
    }
    if ((switches & kStatusFromGuest) != 0) {
        if (const auto guest = cx::game::readLegacyMissionStatus(vm, kProfile)) {
            status = *guest;
        }
    }

    const auto scratchpad = cpu.scratchpadBytes();
    const std::vector<std::uint8_t> scratchpadBefore(scratchpad.begin(), scratchpad.end());

    const bool cheats = bridge.applyRetailCheats(status);
    if (cheats && cx::game::overlayCheatSettings.infiniteTimer) {
        std::uint16_t timer = 0;
        check(cpu.readHalf(kProfile.missionTimer, timer) && timer == bridge.timerHighWater);
    }

    const std::uint8_t meterBefore = bridge.park2Meter;
    const bool meter = bridge.updateAgentPark2BombMeter();
    check(bridge.park2Meter <= 100);
    check(routineLog().bombCalls == 0 ||
          (routineLog().bombCalls == 1 && meterBefore < 100 && bridge.park2Meter == 100));
    check(meter || routineLog().bombCalls == 1);

    if ((switches & kSwitchAgent) != 0) {
        const bool on = (switches & kSwitchAgentOn) != 0;
        const bool modeBefore = bridge.agentMode;
        const bool vmModeBefore = vm.agentMode;
        const std::uint8_t meterBeforeSwitch = bridge.park2Meter;
        if (bridge.setAgentDifficulty(on)) {
            check(bridge.agentMode == on && vm.agentMode == on);
            check(bridge.park2Meter == ((!on || on != modeBefore) ? 0 : meterBeforeSwitch));
        } else {
            check(bridge.agentMode == modeBefore && vm.agentMode == vmModeBefore &&
                  bridge.park2Meter == meterBeforeSwitch);
        }
    }
    check(std::equal(scratchpad.begin(), scratchpad.end(), scratchpadBefore.begin()));
    return 0;
}
