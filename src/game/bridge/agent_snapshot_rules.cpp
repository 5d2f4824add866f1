#include "game/bridge/agent_snapshot_rules.h"

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/agent/agent_behaviour_hooks.h"
#include "game/vm/agent/agent_mission_rules.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace cx::game {

namespace {

// ---- Grenade alert
// --------------------------------------------------------------------------------------------

constexpr std::uint8_t kGrenadeWeapon = 19;
constexpr std::uint8_t kSecondGrenadeWeapon = 20;
constexpr std::uint8_t kLastFlyingState = 61; // a projectile state above this has landed or gone off
constexpr std::uint8_t kAlertRunning = 0x1;   // grenade flags bit 0
constexpr std::uint64_t kGuestCallBudget = 1'000'000;

// ---- Tracked actor
// --------------------------------------------------------------------------------------------

constexpr std::uint8_t kInstanceByteLimit = 128;    // instanceByte at or above: not an ordinary actor
constexpr std::uint32_t kAimingTargetMask = 0x3FFF; // targetWord212: how long it has aimed
constexpr std::uint32_t kStateAiming = 0x200;       // stateWord32 bit 9
constexpr std::uint8_t kInstanceBusy = 0x2;         // fourth instanceBytes bit 1
constexpr std::uint32_t kTargetBusy = 0x4;          // targetWord4 bit 2: the target is not to be engaged
constexpr std::uint8_t kTrackedWeapons[] = {12, 13};

bool isTrackedActorIndex(const LegacyMissionSnapshot& snapshot, std::int32_t index) noexcept {
    return std::any_of(snapshot.trackedActors.begin(), snapshot.trackedActors.end(),
                       [index](std::int16_t tracked) { return tracked == index; });
}

std::uint8_t weaponSlot(const LegacyActorRecord& actor) noexcept {
    return static_cast<std::uint8_t>(actor.word36 & 0xFFu);
}

// An enemy of the retail kind that is aiming at the living player with a weapon whose hit the rules may
// make lethal. tableSize is the size of the record table (one record per snapshot actor).
bool qualifies(const LegacyMissionSnapshot& snapshot, const LegacyActorRecord& actor, std::int32_t player,
               std::size_t tableSize) noexcept {
    const std::uint8_t weapon = weaponSlot(actor);
    return actor.index >= 0 && static_cast<std::size_t>(actor.index) < tableSize &&
           actor.index <= std::numeric_limits<std::int16_t>::max() && actor.index != player &&
           actor.instance != 0 && actor.health > 0 && actor.instanceByte < kInstanceByteLimit &&
           actor.hasTarget && isTrackedActorIndex(snapshot, actor.index) &&
           actor.kindValue == kRetailEnemyHandler && actor.instancePointer20 != 0 &&
           actor.instancePointer28 != 0 && actor.targetActor == player && actor.stateBit9 &&
           (actor.targetWord212 & kAimingTargetMask) != 0 && (actor.stateWord32 & kStateAiming) != 0 &&
           (actor.instanceBytes[3] & kInstanceBusy) == 0 && (actor.targetWord4 & kTargetBusy) == 0 &&
           std::find(std::begin(kTrackedWeapons), std::end(kTrackedWeapons), weapon) !=
               std::end(kTrackedWeapons);
}

bool sameIdentity(const LegacyAgentActorRecord& a, const LegacyAgentActorRecord& b) noexcept {
    return a.instance == b.instance && a.stateRecord == b.stateRecord && a.weapon == b.weapon;
}

} // namespace

bool applyAgentWeaponRule(LegacyGameplayVm& vm, const LegacyMissionSnapshot& snapshot,
                          const LegacyAgentGrenadeAwarenessProfile& profile) {
    const std::optional<LegacyProjectile>& grenade = snapshot.projectileA;
    if (!vm.agentMode || !grenade ||
        (grenade->weaponId != kGrenadeWeapon && grenade->weaponId != kSecondGrenadeWeapon) ||
        grenade->state > kLastFlyingState || profile.alertRoutine == 0) {
        return true;
    }
    std::uint8_t flags = 0;
    if (!isGuestRamRange(profile.grenadeFlags, 1) || !vm.cpu.readByte(profile.grenadeFlags, flags)) {
        return false;
    }
    if ((flags & kAlertRunning) != 0) {
        return true;
    }
    const std::array<std::uint32_t, 1> argument{0};
    return vm.callGuest(profile.alertRoutine, argument, kGuestCallBudget, true).returnedToHost();
}

bool applyAgentActorRules(LegacyGameplayVm& vm, const LegacyMissionSnapshot& snapshot,
                          std::int32_t playerIndex, const LegacyNativeMissionBridgeProfile& profile,
                          std::vector<LegacyAgentActorRecord>& scratch) {
    if (!vm.agentMode) {
        vm.resetAgentActorRules();
        return true;
    }
    std::uint32_t tick = 0;
    if (playerIndex < 0 || !isGuestRamRange(profile.frameCounter, 4) ||
        !vm.cpu.readWord(profile.frameCounter, tick)) {
        vm.resetAgentActorRules();
        return false;
    }
    // One record per snapshot actor, zero but for the qualifying ones. A spent lethal hit stays spent while
    // the actor at that index keeps its identity.
    // Both buffers grow before anything changes (reserve keeps a vector as it was when it throws), so that
    // the swap below hands the scratch a buffer as large as the next frame needs.
    const std::size_t size = snapshot.actors.size();
    scratch.reserve(size);
    vm.agentActorRecords.reserve(size);
    scratch.assign(size, LegacyAgentActorRecord{});
    std::vector<LegacyAgentActorRecord>& table = scratch;
    const std::vector<LegacyAgentActorRecord>& previous = vm.agentActorRecords;
    for (const LegacyActorRecord& actor : snapshot.actors) {
        if (!qualifies(snapshot, actor, playerIndex, size)) {
            continue;
        }
        const auto at = static_cast<std::size_t>(actor.index);
        LegacyAgentActorRecord record{actor.instance, actor.instancePointer28, weaponSlot(actor), false};
        record.used = at < previous.size() && sameIdentity(previous[at], record) && previous[at].used;
        table[at] = record;
    }

    if (vm.trackedActorIndex >= 0) {
        const auto at = static_cast<std::size_t>(vm.trackedActorIndex);
        const LegacyAgentActorRecord tracked{vm.trackedActorInstance, vm.trackedActorStateRecord,
                                             vm.trackedActorWeapon, false};
        if (at >= size || table[at].used || !sameIdentity(table[at], tracked)) {
            vm.releaseTrackedActor();
        }
    }
    if (vm.trackedActorIndex < 0) {
        for (const LegacyActorRecord& actor : snapshot.actors) {
            if (!qualifies(snapshot, actor, playerIndex, size) ||
                table[static_cast<std::size_t>(actor.index)].used) {
                continue;
            }
            const LegacyAgentActorRecord& record = table[static_cast<std::size_t>(actor.index)];
            vm.trackedActorIndex = static_cast<std::int16_t>(actor.index);
            vm.trackedActorInstance = record.instance;
            vm.trackedActorStateRecord = record.stateRecord;
            vm.trackedActorWeapon = record.weapon;
            vm.trackedActorDeadline = tick + kAgentTrackedActorDelay;
            break;
        }
    }
    vm.agentActorRecords.swap(table);
    return true;
}

bool applyAgentActorRules(LegacyGameplayVm& vm, const LegacyMissionSnapshot& snapshot,
                          std::int32_t playerIndex, const LegacyNativeMissionBridgeProfile& profile) {
    std::vector<LegacyAgentActorRecord> scratch;
    return applyAgentActorRules(vm, snapshot, playerIndex, profile, scratch);
}

} // namespace cx::game
