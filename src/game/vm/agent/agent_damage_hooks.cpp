#include "game/vm/agent/agent_damage_hooks.h"

#include "game/vm/agent/agent_hook_support.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <array>
#include <optional>

namespace cx::game {

namespace {

using namespace agent_hooks;
using psx::R3000Cpu;

// The hit routine is reached from here with a0 = -1 when the second source actor is the one that fired.
constexpr std::uint32_t kSecondSourceCaller = 0x8006A944;
// Hit codes of enemy shots at the player; 2194 is the one that any weapon may carry.
constexpr std::uint16_t kAnyWeaponHitCode = 2194;
constexpr std::uint16_t kTrackedHitCode = 15;
// The retail weapon table's hit code of each weapon slot: a halfword every 32 bytes from here.
constexpr std::uint32_t kWeaponHitCodes = 0x8010C396;
constexpr std::uint32_t kWeaponEntrySize = 32;
constexpr std::int32_t kHitLimit = 0x7FFF;

// The sighting hook's retail pair: andi v0, v0, 2 then beqz v0 (skip when the target is not seen).
constexpr std::uint32_t kSightingMaskWord = 0x30420002;
constexpr std::uint32_t kSightingBranchWord = 0x10400005;
constexpr std::uint32_t kSightingSeen = 2; // v0 after the mask: the target is seen
constexpr std::uint32_t kTargetSeenBit = 0x2;

// The attack hook: lw a0, 0xA24(gp) opens the attack step of the attacker in slot s3 of a list of six.
constexpr std::uint32_t kAttackWord = 0x8F840A24;
constexpr std::uint32_t kAttackerList = 0x8011BA00; // six halfword actor indices
constexpr std::uint32_t kAttackerSlots = 6;
constexpr std::uint32_t kAttackCountdownLimit = 4096;

// Mission 3: the six objects (index, kind record index) whose hits by the player shorten the Agent timer.
constexpr std::uint32_t kTimedMission = 3;
constexpr std::uint16_t kTimedTargetKind = 53;
struct TimedTarget {
    std::int32_t object;
    std::uint32_t kindRecord;
};
constexpr std::array<TimedTarget, 6> kTimedTargets{{{7, 32}, {8, 32}, {16, 9}, {17, 11}, {18, 57}, {19, 19}}};

// Who fired: the actor behind an object's actor index, with its state record and weapon.
struct ShooterIdentity {
    std::int16_t index = -1;
    std::uint32_t actor = 0;
    std::uint32_t stateRecord = 0;
    std::uint8_t weapon = 0;

    bool operator==(const ShooterIdentity&) const = default;
};

std::int16_t low16(std::uint32_t value) noexcept {
    return static_cast<std::int16_t>(value & 0xFFFF);
}

// Resolves actor index i through its object to the shooting actor: object i's actor names the index h of the
// object whose actor, state record and weapon identify the shooter. None on any failed read or check.
std::optional<ShooterIdentity> resolveShooter(R3000Cpu& cpu, const LegacyNativeMissionBridgeProfile& profile,
                                              std::int32_t i, std::int32_t player) noexcept {
    const auto table = ramWord(cpu, profile.objectTable);
    const auto count = ramWord(cpu, profile.objectCount);
    if (!table || !count || *count > profile.objectCountLimit || i < 0 ||
        static_cast<std::uint32_t>(i) >= *count ||
        !isGuestRamRange(*table, std::uint64_t{kLegacyObjectRecordSize} * *count)) {
        return std::nullopt;
    }
    const auto object = objectRecord(*table, static_cast<std::uint32_t>(i));
    const auto a = object ? ramWord(cpu, *object + kLegacyObjectActorOffset) : std::nullopt;
    const auto hRaw = a ? ramHalf(cpu, *a + kLegacyActorIndexOffset) : std::nullopt;
    if (!hRaw) {
        return std::nullopt;
    }
    const std::int16_t h = static_cast<std::int16_t>(*hRaw);
    if (h < 0 || static_cast<std::uint32_t>(h) >= *count || h == player) {
        return std::nullopt;
    }
    const auto shooter = objectRecord(*table, static_cast<std::uint32_t>(h));
    const auto weapon = shooter ? ramByte(cpu, *shooter + kLegacyObjectWeaponOffset) : std::nullopt;
    const auto m = shooter ? ramWord(cpu, *shooter + kLegacyObjectActorOffset) : std::nullopt;
    if (!weapon || !m || ramHalf(cpu, *m + kLegacyActorIndexOffset) != static_cast<std::uint16_t>(h)) {
        return std::nullopt;
    }
    const auto s = ramWord(cpu, *m + kLegacyActorStateRecordOffset);
    if (!s || *s == 0) {
        return std::nullopt;
    }
    return ShooterIdentity{h, *m, *s, *weapon};
}

// Asks the native test whether the observer actor sees the player's actor; none when a position is missing.
std::optional<bool> nativeSight(LegacyGameplayVm& vm, std::uint32_t observer, std::uint32_t player) {
    const auto from = readGuestActorPosition(vm.cpu, observer);
    const auto to = readGuestActorPosition(vm.cpu, player);
    if (!from || !to) {
        return std::nullopt;
    }
    return vm.lineOfSight(*from, *to, isGuestActorCrouching(vm.cpu, player));
}

// The player's actor record and index; none when the player word or its index cannot be read.
struct PlayerActor {
    std::uint32_t actor = 0;
    std::int16_t index = -1;
};
std::optional<PlayerActor> readPlayer(R3000Cpu& cpu, std::uint32_t playerActor) noexcept {
    const auto p = ramWord(cpu, playerActor);
    const auto index = p ? ramHalf(cpu, *p + kLegacyActorIndexOffset) : std::nullopt;
    if (!index) {
        return std::nullopt;
    }
    return PlayerActor{*p, static_cast<std::int16_t>(*index)};
}

// The arguments of the retail hit routine as the hit hook reads them.
struct Hit {
    std::int16_t attacker;     // a0
    std::int16_t secondSource; // a1
    std::int16_t target;       // a2
    std::int16_t damage;       // a3
    std::uint16_t code;        // the fifth argument, at sp + 16
};

bool isEnemyShotCode(std::uint16_t code) noexcept {
    return code == kAnyWeaponHitCode || (code >= 15 && code <= 17);
}

// True when the native geometry shows that the shooter of an enemy shot at the player cannot see the player.
bool nativeSightRefusesShot(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile,
                            const PlayerActor& player, const Hit& hit) {
    const std::uint32_t ra = guestRegister(vm.cpu, kRa);
    const std::int16_t attacker =
        hit.attacker == -1 && ra == kSecondSourceCaller ? hit.secondSource : hit.attacker;
    const auto shooter = resolveShooter(vm.cpu, profile, attacker, player.index);
    if (!shooter || !isLineOfSightWeaponSlot(shooter->weapon)) {
        return false;
    }
    if (hit.code != kAnyWeaponHitCode) {
        const auto weaponCode = ramHalf(vm.cpu, kWeaponHitCodes + kWeaponEntrySize * shooter->weapon);
        if (weaponCode != hit.code) {
            return false;
        }
    }
    const auto seen = nativeSight(vm, shooter->actor, player.actor);
    return seen.has_value() && !*seen;
}

// Counts a player's hit on one of the six timed targets of mission 3, at most once per retail tick.
void countTimedTargetHit(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile,
                         std::int16_t target) noexcept {
    R3000Cpu& cpu = vm.cpu;
    const auto mission = ramHalf(cpu, profile.missionNumber);
    if (mission != kTimedMission) {
        return;
    }
    const auto tables = readMissionTables(cpu, profile);
    if (!tables || static_cast<std::uint32_t>(target) >= tables->objectCount) {
        return;
    }
    const auto object = objectRecord(tables->objects, static_cast<std::uint32_t>(target));
    const auto k = object ? ramWord(cpu, *object) : std::nullopt;
    if (!k || *k >= tables->kindCount || *k > 0xFFFF) {
        return;
    }
    const auto actor = ramWord(cpu, *object + kLegacyObjectActorOffset);
    if (!actor || ramHalf(cpu, *actor + kLegacyActorIndexOffset) != static_cast<std::uint16_t>(target) ||
        actorKindOf(cpu, tables->kinds, *k) != kTimedTargetKind) {
        return;
    }
    const bool listed = std::ranges::any_of(
        kTimedTargets, [&](const TimedTarget& t) { return t.object == target && t.kindRecord == *k; });
    const auto tick = ramWord(cpu, profile.frameCounter);
    if (!listed || !tick || (vm.agentHitTickSeen && *tick == vm.agentHitTick)) {
        return;
    }
    vm.agentHitTick = *tick;
    vm.agentHitTickSeen = true;
    if (vm.agentHitCount != 0xFFFFFFFFu) {
        ++vm.agentHitCount;
    }
}

bool isTrackedActor(const LegacyGameplayVm& vm, const std::optional<ShooterIdentity>& shooter) noexcept {
    return shooter && *shooter == ShooterIdentity{vm.trackedActorIndex, vm.trackedActorInstance,
                                                  vm.trackedActorStateRecord, vm.trackedActorWeapon};
}

// The tracked actor's hit after its deadline is lethal, once: its record is marked used and it is released.
bool strikeLethallyWhenDue(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile,
                           const PlayerActor& player, const Hit& hit) noexcept {
    R3000Cpu& cpu = vm.cpu;
    if (hit.code != kTrackedHitCode && hit.code != kAnyWeaponHitCode) {
        return false;
    }
    if (!isTrackedActor(vm, resolveShooter(cpu, profile, hit.attacker, player.index)) &&
        !isTrackedActor(vm, resolveShooter(cpu, profile, hit.secondSource, player.index))) {
        return false;
    }
    const auto tick = ramWord(cpu, profile.frameCounter);
    if (!tick || static_cast<std::int32_t>(*tick - vm.trackedActorDeadline) < 0) {
        return false;
    }
    writeGuestRegister(cpu, kA3, kHitLimit);
    const auto slot = static_cast<std::size_t>(static_cast<std::uint16_t>(vm.trackedActorIndex));
    if (vm.trackedActorIndex >= 0 && slot < vm.agentActorRecords.size()) {
        LegacyAgentActorRecord& record = vm.agentActorRecords[slot];
        if (record.instance == vm.trackedActorInstance && record.stateRecord == vm.trackedActorStateRecord &&
            record.weapon == vm.trackedActorWeapon) {
            record.used = true;
        }
    }
    vm.releaseTrackedActor();
    return true;
}

// At the retail hit routine: the native line-of-sight veto on enemy shots, then the Agent damage rules.
void onHit(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile,
           LegacyHostCallContext& context) {
    if (!vm.agentMode && !vm.lineOfSight) {
        context.runOriginal = true;
        return;
    }
    R3000Cpu& cpu = vm.cpu;
    const auto player = readPlayer(cpu, profile.playerActor);
    if (!player) {
        context.runOriginal = true;
        return;
    }
    const Hit hit{low16(guestRegister(cpu, kA0)), low16(guestRegister(cpu, kA1)),
                  low16(guestRegister(cpu, kA2)), low16(guestRegister(cpu, kA3)),
                  static_cast<std::uint16_t>(ramWord(cpu, guestRegister(cpu, kSp) + 16).value_or(0))};
    const std::int16_t p = player->index;

    if (vm.lineOfSight && p >= 0 && hit.target == p && hit.attacker != p && hit.secondSource != p &&
        hit.damage > 0 && isEnemyShotCode(hit.code) && nativeSightRefusesShot(vm, profile, *player, hit)) {
        returnToGuest(cpu, 0); // the routine is skipped: no damage
        return;
    }
    context.runOriginal = true;
    if (!vm.agentMode) {
        return;
    }
    if (hit.damage > 0 && (hit.attacker == p || hit.secondSource == p) && hit.target >= 0) {
        countTimedTargetHit(vm, profile, hit.target);
    }
    if (hit.target == p && hit.damage > 0 && !strikeLethallyWhenDue(vm, profile, *player, hit)) {
        const std::int32_t raised = hit.damage + (hit.damage + 3) / 4; // a quarter more, rounded up
        writeGuestRegister(cpu, kA3, static_cast<std::uint32_t>(std::min(kHitLimit, raised)));
    }
}

// At an enemy's sighting test: a target that the retail test sees but the native geometry hides is unseen.
void onSighting(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile,
                LegacyHostCallContext& context) {
    context.runOriginal = true;
    R3000Cpu& cpu = vm.cpu;
    if (!vm.lineOfSight || guestRegister(cpu, kV0) != kSightingSeen ||
        ramWord(cpu, pc(cpu)) != kSightingBranchWord || ramWord(cpu, pc(cpu) - 4) != kSightingMaskWord) {
        return;
    }
    const std::uint32_t enemy = guestRegister(cpu, kS2);
    const auto enemyIndex = ramHalf(cpu, enemy + kLegacyActorIndexOffset);
    const auto player = readPlayer(cpu, profile.playerActor);
    if (!isGuestRamRecord(enemy, 4) || !enemyIndex || !player || player->actor == enemy ||
        findGuestObjectActor(cpu, profile, *enemyIndex) != enemy) {
        return;
    }
    const auto target = ramWord(cpu, enemy + 20);
    const auto targetIndex = target ? ramHalf(cpu, *target) : std::nullopt;
    const auto targetFlags = target ? ramWord(cpu, *target + 4) : std::nullopt;
    if (targetIndex != static_cast<std::uint16_t>(player->index) || !targetFlags ||
        (*targetFlags & kTargetSeenBit) == 0) {
        return;
    }
    const auto seen = nativeSight(vm, enemy, player->actor);
    if (seen.has_value() && !*seen && writeRamWord(cpu, *target + 4, *targetFlags & ~kTargetSeenBit)) {
        returnToGuest(cpu, 0);
    }
}

// At an enemy's attack step: an attacker with a gun that cannot see the player does not fire.
void onAttack(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile,
              LegacyHostCallContext& context) {
    context.runOriginal = true;
    R3000Cpu& cpu = vm.cpu;
    const std::uint32_t countdown = guestRegister(cpu, kS0);
    const std::uint32_t slot = guestRegister(cpu, kS3);
    if (!vm.lineOfSight || countdown < 1 || countdown > kAttackCountdownLimit || slot >= kAttackerSlots ||
        ramWord(cpu, pc(cpu)) != kAttackWord) {
        return;
    }
    const auto i = ramHalf(cpu, kAttackerList + 2 * slot);
    const auto table = ramWord(cpu, profile.objectTable);
    const auto count = ramWord(cpu, profile.objectCount);
    const auto player = ramWord(cpu, profile.playerActor);
    if (!i || !table || !count || !player || *count > profile.objectCountLimit || *i >= *count) {
        return;
    }
    const auto object = objectRecord(*table, *i);
    const auto weapon = object ? ramByte(cpu, *object + kLegacyObjectWeaponOffset) : std::nullopt;
    const auto attacker = object ? ramWord(cpu, *object + kLegacyObjectActorOffset) : std::nullopt;
    if (!weapon || !isLineOfSightWeaponSlot(*weapon) || !attacker || *attacker == *player ||
        ramHalf(cpu, *attacker + kLegacyActorIndexOffset) != *i) {
        return;
    }
    const auto seen = nativeSight(vm, *attacker, *player);
    if (seen.has_value() && !*seen) {
        writeGuestRegister(cpu, kS0, 0);
    }
}

} // namespace

void LegacyGameplayVm::bindAgentDifficultyDamageHook(const LegacyNativeMissionBridgeProfile& profile) {
    bindHostCall(profile.damageRoutine,
                 [vm = this, profile](LegacyHostCallContext& context) { onHit(*vm, profile, context); });
    bindHostCall(kAgentSightingHookAddress,
                 [vm = this, profile](LegacyHostCallContext& context) { onSighting(*vm, profile, context); });
    bindHostCall(kAgentAttackHookAddress,
                 [vm = this, profile](LegacyHostCallContext& context) { onAttack(*vm, profile, context); });
}

} // namespace cx::game
