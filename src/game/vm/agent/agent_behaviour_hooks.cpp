#include "game/vm/agent/agent_behaviour_hooks.h"

#include "game/vm/agent/agent_hook_support.h"
#include "game/vm/agent/agent_mission_rules.h"
#include "game/vm/core/guest_list_walk.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace cx::game {

namespace {

using namespace agent_hooks;
using psx::R3000Cpu;

// ---- Enemy aim
// ------------------------------------------------------------------------------------------------

// The aim product: a larger operand makes the enemy's aim correction larger.
void onAimProduct(LegacyGameplayVm& vm, const LegacyAgentEnemyAimProfile& profile) {
    R3000Cpu& cpu = vm.cpu;
    const std::uint32_t a0 = guestRegister(cpu, kA0);
    if (profile.productAddend > 0 && ramWord(cpu, pc(cpu)) == profile.productWord &&
        a0 <= 0xFFFFFFFFu - profile.productAddend) {
        writeGuestRegister(cpu, kA0, a0 + profile.productAddend);
    }
}

// True when the static light record is linked into the dynamic-light list. The whole walk must keep the
// list's rules (aligned records in RAM, each light pointing back at its node, nothing twice, at most the
// limit of nodes); a list that breaks one counts as not linked, wherever the static light sits in it.
bool isStaticLightLinked(R3000Cpu& cpu, const LegacyAgentEnemyAimProfile& profile) {
    const auto staticNode = ramWord(cpu, profile.staticLight);
    const auto head = ramWord(cpu, profile.lightListHead);
    if (!staticNode || *staticNode == 0 || !head) {
        return false;
    }
    constexpr std::uint32_t kMostNodes = 64; // a bound of our own, whatever the profile says
    const std::uint32_t limit = std::min(profile.lightListLimit, kMostNodes);
    // A light twice in the list would be a node twice, as each light points back at its one node.
    bool linked = false;
    const bool walked = walkGuestNodes(*head, limit, [&](std::uint32_t node, std::uint32_t& next) {
        if (!isGuestRamRecord(node, 12)) {
            return false;
        }
        const auto light = ramWord(cpu, node);
        if (!light || !isGuestRamRecord(*light, 4) || ramWord(cpu, *light) != node) {
            return false;
        }
        linked = linked || (*light == profile.staticLight && *staticNode == node);
        const auto following = ramWord(cpu, node + 8);
        next = following.value_or(0);
        return following.has_value();
    });
    return walked && linked;
}

// The hit roll against the player: rolls up to the Agent threshold also hit.
void onHitRoll(LegacyGameplayVm& vm, const LegacyAgentEnemyAimProfile& profile) {
    R3000Cpu& cpu = vm.cpu;
    if (profile.hitThreshold == 0 || profile.hitThreshold >= profile.agentHitThreshold ||
        ramWord(cpu, pc(cpu)) != profile.hitRollWord) {
        return;
    }
    const std::uint32_t enemy = guestRegister(cpu, kS0);
    const auto target = ramWord(cpu, enemy + profile.targetRecordOffset);
    const auto state = ramWord(cpu, enemy + kLegacyActorStateRecordOffset);
    const auto stateFlags = state ? ramByte(cpu, *state + 71) : std::nullopt;
    const auto targetIndex = target ? ramHalf(cpu, *target + profile.targetIndexOffset) : std::nullopt;
    const auto player = ramWord(cpu, profile.playerActor);
    const auto playerIndex = player ? ramHalf(cpu, *player + profile.actorIndexOffset) : std::nullopt;
    if (!isGuestRamRange(enemy, 1) || !stateFlags || (*stateFlags & 1u) == 0 || !targetIndex ||
        !playerIndex || *targetIndex != *playerIndex) {
        return;
    }
    std::uint32_t high = profile.agentHitThreshold;
    if (ramHalf(cpu, profile.missionNumber) == profile.lightMission && isStaticLightLinked(cpu, profile)) {
        high = std::max(high, profile.lightHitThreshold);
    }
    const std::uint32_t roll = guestRegister(cpu, kV0);
    if (roll >= profile.hitThreshold && roll < high) {
        returnToGuest(cpu, profile.hitThreshold - 1);
    }
}

// Mission 0's enemy 174 with its Agent weapon, facing the player: it waits half as long and gets a higher
// state byte.
constexpr std::uint32_t kMission0Enemy = 174;
constexpr std::uint32_t kMission0EnemyKindRecord = 53;
constexpr std::uint16_t kMission0AgentWeaponWord = 0xC107;
constexpr std::uint32_t kTimingState = 7; // s1 at the timing store
constexpr std::uint8_t kCombatStateByte = 2;
constexpr std::uint32_t kTargetBusyBit = 0x4; // target record word +4: the target is not to be engaged
constexpr std::uint8_t kShortestTiming = 15;
constexpr std::uint8_t kAgentStateByte = 40;

// True when actor is a living enemy actor whose state record is state (in combat) and whose target record
// holds the player's index with the busy bit clear.
bool isEngagingPlayer(R3000Cpu& cpu, std::uint32_t actor, std::uint32_t state, std::uint32_t playerActor) {
    const auto life = ramWord(cpu, actor + kLegacyActorLifeRecordOffset);
    const auto lifeValue = life ? ramHalf(cpu, *life + kLegacyLifeValueOffset) : std::nullopt;
    const auto target = ramWord(cpu, actor + 20);
    const auto targetIndex = target ? ramHalf(cpu, *target) : std::nullopt;
    const auto targetFlags = target ? ramWord(cpu, *target + 4) : std::nullopt;
    const auto player = ramWord(cpu, playerActor);
    const auto playerIndex = player ? ramHalf(cpu, *player + kLegacyActorIndexOffset) : std::nullopt;
    return ramWord(cpu, actor + kLegacyActorStateRecordOffset) == state && lifeValue &&
           static_cast<std::int16_t>(*lifeValue) > 0 && ramByte(cpu, state + 72) == kCombatStateByte &&
           targetIndex && playerIndex && *targetIndex == *playerIndex && targetFlags &&
           (*targetFlags & kTargetBusyBit) == 0;
}

void onTiming(LegacyGameplayVm& vm, const LegacyAgentEnemyAimProfile& profile) {
    R3000Cpu& cpu = vm.cpu;
    const std::uint32_t enemy = guestRegister(cpu, kS0);
    const std::uint32_t state = guestRegister(cpu, kS2);
    if (ramHalf(cpu, profile.missionNumber) != 0 || ramWord(cpu, pc(cpu)) != profile.timingWord ||
        guestRegister(cpu, kS1) != kTimingState || !isGuestRamRecord(enemy, 32) ||
        ramHalf(cpu, enemy + kLegacyActorIndexOffset) != kMission0Enemy || !isGuestRamRange(state, 75) ||
        !isEngagingPlayer(cpu, enemy, state, profile.playerActor)) {
        return;
    }
    const auto object = findMissionObject(cpu, profile, kMission0Enemy, kMission0EnemyKindRecord, 1, enemy);
    if (!object || ramHalf(cpu, *object + kLegacyObjectWeaponOffset) != kMission0AgentWeaponWord ||
        !hasRetailEnemyHandler(cpu, profile.actorKindHandlers, profile.enemyHandler)) {
        return;
    }
    const std::uint32_t v1 = guestRegister(cpu, kV1);
    const std::uint8_t timing = static_cast<std::uint8_t>(v1);
    if (timing > kShortestTiming) {
        const std::uint32_t shorter = std::max<std::uint32_t>(kShortestTiming, (timing + 1u) / 2u);
        writeGuestRegister(cpu, kV1, (v1 & ~0xFFu) | shorter);
    }
    if (const auto stateByte = ramByte(cpu, state + 74); stateByte && *stateByte < kAgentStateByte) {
        writeRamByte(cpu, state + 74, kAgentStateByte);
    }
}

// ---- Grenade awareness
// ----------------------------------------------------------------------------------------

void onGrenadeRange(LegacyGameplayVm& vm, const LegacyAgentGrenadeAwarenessProfile& profile) {
    R3000Cpu& cpu = vm.cpu;
    const auto distance = static_cast<std::int32_t>(guestRegister(cpu, kV0));
    if (profile.reactionRange > 0 && profile.reactionRange < profile.agentReactionRange &&
        ramWord(cpu, pc(cpu)) == profile.rangeWord && distance >= profile.reactionRange &&
        distance < profile.agentReactionRange) {
        returnToGuest(cpu, static_cast<std::uint32_t>(profile.reactionRange - 1));
    }
}

// One 12-byte entry of an enemy's waypoint table.
constexpr std::uint32_t kWaypointSize = 12;
constexpr std::uint32_t kNoWaypoint = 0x80; // neighbour indices from here on are none
struct Waypoint {
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::uint16_t flags = 0;
    std::array<std::uint8_t, 3> neighbours{};

    std::uint32_t type() const noexcept { return (flags >> 8) & 0xFu; }
    bool isPlain() const noexcept { return (flags & 0xF0Fu) == 0; }
};
constexpr std::uint32_t kBlockedType = 1; // never a way out
constexpr std::uint32_t kPairedType = 7;  // no step from one of these to another

struct WaypointTable {
    R3000Cpu& cpu;
    std::uint32_t address;

    std::optional<Waypoint> entry(std::uint32_t index) const noexcept {
        const std::uint64_t at = std::uint64_t{address} + std::uint64_t{kWaypointSize} * index;
        if (at + kWaypointSize > 0x100000000ull ||
            !isGuestRamRange(static_cast<std::uint32_t>(at), kWaypointSize)) {
            return std::nullopt;
        }
        const auto a = static_cast<std::uint32_t>(at);
        const auto x = ramHalf(cpu, a);
        const auto z = ramHalf(cpu, a + 4);
        const auto flags = ramHalf(cpu, a + 6);
        const auto n0 = ramByte(cpu, a + 8);
        const auto n1 = ramByte(cpu, a + 9);
        const auto n2 = ramByte(cpu, a + 10);
        if (!x || !z || !flags || !n0 || !n1 || !n2) {
            return std::nullopt;
        }
        return Waypoint{
            static_cast<std::int16_t>(*x), static_cast<std::int16_t>(*z), *flags, {*n0, *n1, *n2}};
    }
};

struct PlanePoint {
    std::int64_t x = 0;
    std::int64_t z = 0;
};
PlanePoint at(const Waypoint& w) noexcept {
    return {w.x, w.z};
}
// Squared distance in the x-z plane; coordinates are at most 33 bits wide, so it fits 64 unsigned bits.
std::uint64_t squaredDistance(PlanePoint a, PlanePoint b) noexcept {
    const auto dx = static_cast<std::uint64_t>(std::llabs(a.x - b.x));
    const auto dz = static_cast<std::uint64_t>(std::llabs(a.z - b.z));
    return dx * dx + dz * dz;
}

// What the waypoint hook knows about the enemy's choice.
struct WaypointChoice {
    WaypointTable table;
    std::uint32_t current = 0;  // C
    std::uint32_t previous = 0; // Q
    Waypoint here;              // entry C
    std::uint32_t retail = 0;   // v0
};

// Running from a live grenade: keep the retail step when it leads away, else take the neighbour that leads
// farthest away (preferring not to go back), or stay.
void evadeGrenade(R3000Cpu& cpu, const LegacyAgentGrenadeAwarenessProfile& profile, const WaypointChoice& c) {
    const auto grenade = ramWord(cpu, profile.grenadeRecord);
    if (profile.evadeMode == 0 || guestRegister(cpu, kS5) != profile.evadeMode || !grenade ||
        !isGuestRamRecord(*grenade, 24) || ramByte(cpu, *grenade) != 0) {
        return;
    }
    const auto gx = ramWord(cpu, *grenade + 12);
    const auto gz = ramWord(cpu, *grenade + 20);
    if (!gx || !gz) {
        return;
    }
    const PlanePoint g{static_cast<std::int32_t>(*gx), static_cast<std::int32_t>(*gz)};
    const PlanePoint here = at(c.here);
    const std::uint64_t dCur = squaredDistance(here, g);
    // The step here -> w, against the direction away from the grenade.
    const auto awayness = [&](const Waypoint& w) {
        return (here.x - g.x) * (w.x - here.x) + (here.z - g.z) * (w.z - here.z);
    };
    const bool herePaired = c.here.type() == kPairedType;
    if (c.retail <= 0xFF && c.retail != c.current) {
        const auto w = c.table.entry(c.retail);
        if (w && w->type() != kBlockedType && !(herePaired && w->type() == kPairedType) &&
            awayness(*w) >= 0 && squaredDistance(at(*w), g) > dCur) {
            return;
        }
    }
    std::uint32_t best = c.current;
    std::uint64_t bestDistance = dCur;
    std::int64_t bestDot = 0;
    for (const std::uint32_t n : c.here.neighbours) {
        const auto w = n < kNoWaypoint && n != c.current ? c.table.entry(n) : std::nullopt;
        if (!w || w->type() == kBlockedType || (herePaired && w->type() == kPairedType)) {
            continue;
        }
        const std::int64_t dot = awayness(*w);
        const std::uint64_t d = squaredDistance(at(*w), g);
        if (dot < 0 || d <= dCur) {
            continue;
        }
        // The first way out; then one that does not lead back to Q over one that does; then the farther, and
        // at equal distance the one that leads more directly away.
        bool take = best == c.current || (n != c.previous && best == c.previous);
        if (!take && (n == c.previous) == (best == c.previous)) {
            take = d > bestDistance || (d == bestDistance && dot > bestDot);
        }
        if (take) {
            best = n;
            bestDistance = d;
            bestDot = dot;
        }
    }
    returnToGuest(cpu, best);
}

// The preferred distance from the player of a weapon slot, or 0 for a slot without one.
std::int32_t preferredRange(const LegacyAgentGrenadeAwarenessProfile& profile, std::uint8_t slot) noexcept {
    switch (slot) {
    case 6:
    case 7:
    case 14:
    case 15:
        return profile.preferredRanges[0];
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return profile.preferredRanges[1];
    case 8:
    case 9:
    case 10:
    case 11:
    case 17:
        return profile.preferredRanges[2];
    case 12:
    case 13:
    case 16:
        return profile.preferredRanges[3];
    default:
        return 0;
    }
}

// s5 values at which the waypoint choice is not combat movement: idle, two retail modes and grenade evasion.
constexpr std::array<std::uint32_t, 4> kNonCombatModes{0, 960, 1920, 32000};
constexpr std::uint32_t kStateMask = 0x200C1600;
constexpr std::uint32_t kStateInCombat = 0x200; // the only one of the masked bits set
constexpr std::uint32_t kStateHoldBit = 0x2000;
constexpr std::uint32_t kKindCountLimit = 4096;

// In combat: move along the waypoint paths to keep the weapon's preferred distance from the player, or circle
// the player (or hold) once there.
void moveInCombat(R3000Cpu& cpu, const LegacyAgentGrenadeAwarenessProfile& profile, const WaypointChoice& c) {
    const std::uint32_t sp = guestRegister(cpu, kSp);
    const std::uint32_t state = guestRegister(cpu, kS6);
    if (profile.combatReturnAddress == 0 || guestRegister(cpu, kRa) != profile.combatReturnAddress ||
        guestRegister(cpu, kS7) != c.current ||
        std::ranges::find(kNonCombatModes, guestRegister(cpu, kS5)) != kNonCombatModes.end()) {
        return;
    }
    const auto enemy = ramWord(cpu, sp + 88);
    const auto enemyIndexRead = enemy ? ramHalf(cpu, *enemy + kLegacyActorIndexOffset) : std::nullopt;
    const auto stateWord = ramWord(cpu, state + 32);
    const auto stateFlags = ramByte(cpu, state + 71);
    const auto holdByte = ramByte(cpu, state + 65);
    if (!enemy || !enemyIndexRead || !isEngagingPlayer(cpu, *enemy, state, profile.playerActor) ||
        !stateWord || (*stateWord & kStateMask) != kStateInCombat || !stateFlags || (*stateFlags & 1u) == 0 ||
        !holdByte) {
        return;
    }
    // Taken out of the optional once it is known to hold a value: GCC's release build otherwise warns that
    // the later reads of it may be uninitialised.
    const std::uint16_t enemyIndex = *enemyIndexRead;
    const auto table = ramWord(cpu, profile.objectTable);
    const auto kinds = ramWord(cpu, profile.actorKindRecords);
    const auto kindCount = ramWord(cpu, profile.actorKindRecordCount);
    if (!table || *table == 0 || !kinds || *kinds == 0 || !kindCount || *kindCount < 1 ||
        *kindCount > kKindCountLimit) {
        return;
    }
    const auto object = objectRecord(*table, enemyIndex);
    const auto k = object ? ramWord(cpu, *object) : std::nullopt;
    const auto weapon = object ? ramByte(cpu, *object + kLegacyObjectWeaponOffset) : std::nullopt;
    if (!k || *k >= *kindCount || !weapon || ramWord(cpu, *object + kLegacyObjectActorOffset) != *enemy) {
        return;
    }
    const auto kind = actorKindOf(cpu, *kinds, *k);
    if (!kind || *kind > 0xFF ||
        ramWord(cpu, profile.actorKindHandlers + 4u * *kind) != profile.enemyHandler) {
        return;
    }
    const std::int64_t d = preferredRange(profile, *weapon);
    if (d <= 0 || profile.rangeTolerance < 0 || profile.improvementMargin < 0 || profile.strafeSlack < 0 ||
        profile.strafeFactor < 0 || !c.here.isPlain()) {
        return;
    }
    const std::uint32_t s4 = guestRegister(cpu, kS4);
    const auto px = ramWord(cpu, s4);
    const auto pz = ramWord(cpu, s4 + 8);
    if (!isGuestRamRecord(s4, 12) || !px || !pz) {
        return;
    }
    const PlanePoint p{static_cast<std::int32_t>(*px), static_cast<std::int32_t>(*pz)};
    const bool retailIsNeighbour =
        c.retail < kNoWaypoint && std::ranges::find(c.here.neighbours, c.retail) != c.here.neighbours.end();
    const auto retail =
        c.retail <= 0xFF && (c.retail == c.current || (retailIsNeighbour && c.retail != c.previous))
            ? c.table.entry(c.retail)
            : std::nullopt;
    if (!retail || !retail->isPlain()) {
        return;
    }
    const auto distanceTo = [&](const Waypoint& w) {
        return std::llround(std::hypot(static_cast<double>(w.x - p.x), static_cast<double>(w.z - p.z)));
    };
    const auto off = [&](const Waypoint& w) { return std::llabs(distanceTo(w) - d); };
    // The neighbours of C that a move may take: plain entries, not back to Q unless Q is C itself.
    const auto forEachMove = [&](auto&& visit) {
        for (const std::uint32_t n : c.here.neighbours) {
            if (n >= kNoWaypoint || (n == c.previous && n != c.current)) {
                continue;
            }
            if (const auto w = c.table.entry(n); w && w->isPlain()) {
                visit(n, *w);
            }
        }
    };

    const std::int64_t retailOff = off(*retail);
    if (off(c.here) > profile.rangeTolerance) {
        std::uint32_t best = c.current;
        std::int64_t bestOff = off(c.here);
        forEachMove([&](std::uint32_t n, const Waypoint& w) {
            if (off(w) < bestOff) {
                best = n;
                bestOff = off(w);
            }
        });
        if (bestOff + profile.improvementMargin <= retailOff) {
            returnToGuest(cpu, best);
        }
        return;
    }
    const std::uint32_t manoeuvre = ((c.table.address >> 4) + *k + enemyIndex) & 3u;
    if (manoeuvre == 3 || (manoeuvre == 0 && (*stateWord & kStateHoldBit) != 0 && *holdByte != 0)) {
        returnToGuest(cpu, c.current);
        return;
    }
    if (manoeuvre == 0) {
        return;
    }
    const std::int64_t limit = retailOff + profile.strafeSlack;
    const std::int64_t reach = std::max<std::int64_t>(1, distanceTo(c.here));
    const std::int64_t minimum = profile.strafeFactor == 0 ? 0
                                 : reach > std::numeric_limits<std::int64_t>::max() / profile.strafeFactor
                                     ? std::numeric_limits<std::int64_t>::max()
                                     : reach * profile.strafeFactor;
    const PlanePoint here = at(c.here);
    std::optional<std::uint32_t> best;
    std::int64_t bestSide = 0;
    std::int64_t bestOff = 0;
    forEachMove([&](std::uint32_t n, const Waypoint& w) {
        const std::int64_t cross = (w.z - here.z) * (p.x - here.x) - (w.x - here.x) * (p.z - here.z);
        const std::int64_t side = manoeuvre == 1 ? cross : -cross;
        const std::int64_t o = off(w);
        if (o > limit || side < minimum) {
            return;
        }
        if (!best || side > bestSide || (side == bestSide && o < bestOff)) {
            best = n;
            bestSide = side;
            bestOff = o;
        }
    });
    if (best) {
        returnToGuest(cpu, *best);
    }
}

void onWaypointChoice(LegacyGameplayVm& vm, const LegacyAgentGrenadeAwarenessProfile& profile) {
    R3000Cpu& cpu = vm.cpu;
    const std::uint32_t sp = guestRegister(cpu, kSp);
    const std::uint32_t state = guestRegister(cpu, kS6);
    if (ramWord(cpu, pc(cpu)) != profile.waypointWord) {
        return;
    }
    const auto flags = ramByte(cpu, profile.grenadeFlags);
    const auto table = isGuestRamRange(sp, 100) ? ramWord(cpu, sp + 96) : std::nullopt;
    const auto current = isGuestRamRange(state, 69) ? ramByte(cpu, state + 67) : std::nullopt;
    const auto previous = isGuestRamRange(state, 69) ? ramByte(cpu, state + 68) : std::nullopt;
    if (!flags || !table || !current || !previous) {
        return;
    }
    const WaypointTable waypoints{cpu, *table};
    const auto here = waypoints.entry(*current);
    if (!here) {
        return;
    }
    const WaypointChoice choice{waypoints, *current, *previous, *here, guestRegister(cpu, kV0)};
    if ((*flags & 1u) != 0) {
        evadeGrenade(cpu, profile, choice);
    } else {
        moveInCombat(cpu, profile, choice);
    }
}

// ---- NPC spawn
// ------------------------------------------------------------------------------------------------

constexpr std::uint32_t kSpawnStoreWord = 0xAC430024; // sw v1, 0x24(v0): the new object's weapon word
constexpr std::uint32_t kMission0SpawnWords[2] = {0x27BDFFC8, 0xAFB1002C};

enum class SpawnRule { Mission0, Mission3, Mission7, Mission12 };

// The Agent weapon word of a new enemy under its mission's rule.
std::uint16_t agentSpawnWord(SpawnRule rule, std::uint16_t word, std::uint16_t mission12Word) noexcept {
    switch (rule) {
    case SpawnRule::Mission0:
        return remapAgentActorMode(word, true);
    case SpawnRule::Mission3:
        return agentMission3WeaponWord(word, true);
    case SpawnRule::Mission7:
        return agentMission7WeaponWord(word, true);
    case SpawnRule::Mission12:
        return word == mission12Word ? agentMission12WeaponWord(mission12Word) : word;
    }
    return word;
}

struct SpawnCase {
    SpawnRule rule;
    std::uint32_t kindRecord;
    std::optional<std::array<std::int32_t, 3>> placement;
    std::uint16_t mission12Word = 0;
};

std::optional<SpawnCase> spawnCaseOf(std::uint16_t mission, std::uint32_t object) noexcept {
    if (mission == 0 && object == kMission0Enemy) {
        return SpawnCase{SpawnRule::Mission0, kMission0EnemyKindRecord, std::nullopt};
    }
    if (mission == 3 && object == 48) {
        return SpawnCase{SpawnRule::Mission3, 11, std::array{5802, 0, 15845}};
    }
    if (mission == 7 && object == 98) {
        return SpawnCase{SpawnRule::Mission7, 38, std::array{-826, 0, -7036}};
    }
    for (const LegacyAgentMission12Enemy& e : kLegacyAgentMission12Enemies) {
        if (mission == e.mission && object == e.object) {
            return SpawnCase{SpawnRule::Mission12, e.kindRecord, e.placement, e.weaponWord};
        }
    }
    return std::nullopt;
}

// At the store of a new object's weapon word: the chosen enemies are created with their Agent weapons.
void onSpawnWeapon(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile) {
    R3000Cpu& cpu = vm.cpu;
    const auto mission = ramHalf(cpu, profile.missionNumber);
    const std::uint32_t index = guestRegister(cpu, kS0);
    if (ramWord(cpu, pc(cpu)) != kSpawnStoreWord || !mission) {
        return;
    }
    const auto spawn = spawnCaseOf(*mission, index);
    const auto table = ramWord(cpu, profile.objectTable);
    const auto object = spawn && table ? objectRecord(*table, index) : std::nullopt;
    if (!object || guestRegister(cpu, kV0) != *object || ramWord(cpu, *object) != spawn->kindRecord) {
        return;
    }
    if (spawn->placement && !hasPlacement(cpu, *object, *spawn->placement)) {
        return;
    }
    const auto word = static_cast<std::uint16_t>(guestRegister(cpu, kV1));
    writeGuestRegister(cpu, kV1, agentSpawnWord(spawn->rule, word, spawn->mission12Word));
}

// Mission 0's enemy 174 as it enters its routine: its weapon word takes the Agent rule.
void onMission0Spawn(LegacyGameplayVm& vm, const LegacyNativeMissionBridgeProfile& profile) {
    R3000Cpu& cpu = vm.cpu;
    const std::uint32_t actor = guestRegister(cpu, kA0);
    if (ramHalf(cpu, profile.missionNumber) != 0 ||
        ramWord(cpu, kAgentMission0SpawnHookAddress) != kMission0SpawnWords[0] ||
        ramWord(cpu, kAgentMission0SpawnHookAddress + 4) != kMission0SpawnWords[1] ||
        !isGuestRamRecord(actor, 4) || ramHalf(cpu, actor + kLegacyActorIndexOffset) != kMission0Enemy) {
        return;
    }
    const auto table = ramWord(cpu, profile.objectTable);
    const auto count = ramWord(cpu, profile.objectCount);
    if (!table || !count || *count <= kMission0Enemy || *count > profile.objectCountLimit) {
        return;
    }
    const auto object = objectRecord(*table, kMission0Enemy);
    const auto word = object ? ramHalf(cpu, *object + kLegacyObjectWeaponOffset) : std::nullopt;
    if (!word || ramWord(cpu, *object) != kMission0EnemyKindRecord ||
        (*word != 0xC102 && *word != kMission0AgentWeaponWord && *word != 0xC109) ||
        ramWord(cpu, *object + kLegacyObjectActorOffset) != actor) {
        return;
    }
    if (const std::uint16_t agent = remapAgentActorMode(*word, true); agent != *word) {
        // A refused write leaves the retail word.
        writeRamHalf(cpu, *object + kLegacyObjectWeaponOffset, agent);
    }
}

// ---- Veskov speed
// ---------------------------------------------------------------------------------------------

constexpr std::uint32_t kVeskovCallWord = 0x0C01BF12; // jal 0x8006FC48
constexpr std::uint16_t kVeskovMission = 2;
constexpr std::uint32_t kVeskovObject = 13;
constexpr std::uint32_t kVeskovKindRecord = 6;
constexpr std::uint16_t kVeskovKind = 2;
constexpr std::array<std::int32_t, 3> kVeskovPlacement{-2749, 10, 9958};
constexpr std::uint8_t kVeskovWeapon = 2;

std::uint32_t quarterFaster(std::uint32_t velocity) noexcept {
    const std::int64_t v = static_cast<std::int32_t>(velocity);
    const std::int64_t faster = v * 5 / 4; // truncated towards zero
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::clamp<std::int64_t>(
        faster, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
}

// Before Veskov's movement step in mission 2: his velocity grows by a quarter.
void onVeskovStep(LegacyGameplayVm& vm) {
    static constexpr LegacyNativeMissionBridgeProfile kRetail{};
    R3000Cpu& cpu = vm.cpu;
    const std::uint32_t actor = guestRegister(cpu, kS0);
    if (ramWord(cpu, kAgentVeskovSpeedHookAddress) != kVeskovCallWord ||
        ramHalf(cpu, kRetail.missionNumber) != kVeskovMission || !isGuestRamRecord(actor, 16) ||
        ramHalf(cpu, actor + kLegacyActorIndexOffset) != kVeskovObject) {
        return;
    }
    const auto object = findMissionObject(cpu, kRetail, kVeskovObject, kVeskovKindRecord, kVeskovKind, actor);
    if (!object || ramByte(cpu, *object + kLegacyObjectWeaponOffset) != kVeskovWeapon ||
        !hasPlacement(cpu, *object, kVeskovPlacement)) {
        return;
    }
    const auto position = ramWord(cpu, actor + 12);
    if (!position || !isGuestRamRecord(*position, 92)) {
        return;
    }
    const auto first = ramWord(cpu, *position + 80);
    const auto second = ramWord(cpu, *position + 88);
    if (!first || !second || !writeRamWord(cpu, *position + 80, quarterFaster(*first))) {
        return;
    }
    if (!writeRamWord(cpu, *position + 88, quarterFaster(*second))) {
        writeRamWord(cpu, *position + 80, *first); // both or neither
    }
}

// Every behaviour hook observes: the retail instruction runs after it, and it acts only in Agent mode.
template <typename Body>
LegacyHostCall agentOnly(LegacyGameplayVm* vm, Body body) {
    return [vm, body](LegacyHostCallContext& context) {
        context.runOriginal = true;
        if (vm->agentMode) {
            body(*vm);
        }
    };
}

} // namespace

void LegacyGameplayVm::bindCorvaneUsaV11AgentEnemyAimHooks(const LegacyAgentEnemyAimProfile& profile) {
    bindHostCall(profile.productHookAddress,
                 agentOnly(this, [profile](LegacyGameplayVm& vm) { onAimProduct(vm, profile); }));
    bindHostCall(profile.hitRollHookAddress,
                 agentOnly(this, [profile](LegacyGameplayVm& vm) { onHitRoll(vm, profile); }));
    bindHostCall(profile.timingHookAddress,
                 agentOnly(this, [profile](LegacyGameplayVm& vm) { onTiming(vm, profile); }));
}

void LegacyGameplayVm::bindCorvaneUsaV11AgentGrenadeAwarenessHook(
    const LegacyAgentGrenadeAwarenessProfile& profile) {
    for (const std::uint32_t address : profile.rangeHookAddresses) {
        bindHostCall(address,
                     agentOnly(this, [profile](LegacyGameplayVm& vm) { onGrenadeRange(vm, profile); }));
    }
    bindHostCall(profile.waypointHookAddress,
                 agentOnly(this, [profile](LegacyGameplayVm& vm) { onWaypointChoice(vm, profile); }));
}

void LegacyGameplayVm::bindCorvaneUsaV11AgentMissionNpcSpawnHook(
    const LegacyNativeMissionBridgeProfile& profile) {
    bindHostCall(kAgentSpawnWeaponHookAddress,
                 agentOnly(this, [profile](LegacyGameplayVm& vm) { onSpawnWeapon(vm, profile); }));
    bindHostCall(kAgentMission0SpawnHookAddress,
                 agentOnly(this, [profile](LegacyGameplayVm& vm) { onMission0Spawn(vm, profile); }));
}

void LegacyGameplayVm::bindCorvaneUsaV11AgentVeskovSpeedHook() {
    bindHostCall(kAgentVeskovSpeedHookAddress,
                 agentOnly(this, [](LegacyGameplayVm& vm) { onVeskovStep(vm); }));
}

} // namespace cx::game
