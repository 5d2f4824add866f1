#include "game/vm/agent/agent_mission_rules.h"

#include "game/vm/agent/agent_behaviour_hooks.h"
#include "game/vm/agent/agent_hook_support.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace cx::game {

namespace {

using namespace agent_hooks;
using psx::R3000Cpu;

constexpr std::uint32_t kReactionByteOffset = 74; // state record byte the rules raise

// ---- Weapon words
// ---------------------------------------------------------------------------------------------

// The enemy whose weapon word one mission's rule changes: its object, kind record and spawn placement (where
// the rule compares it). These placements are where the running mission keeps the enemy, which is not where
// the spawn hook finds it being created.
struct OverrideEnemy {
    std::uint32_t object;
    std::uint32_t kindRecord;
    std::optional<std::array<std::int32_t, 3>> placement;
};
constexpr OverrideEnemy kMission0Override{174, 53, std::nullopt};
constexpr OverrideEnemy kMission3Enemy{48, 11, std::array{5825, 0, 15855}};
constexpr OverrideEnemy kMission7Enemy{98, 38, std::array{-817, 0, -7044}};
constexpr std::uint8_t kMission3Reaction = 36; // mission 3's enemy reacts at least this fast with Agent on
constexpr std::uint8_t kMission15Reaction = 12;
constexpr std::uint16_t kWeaponFlagBits = 0x3000;    // weapon word bits 12-13
constexpr std::uint16_t kMission15FlagBits = 0x1000; // those bits as 01: the enemies that mission 15 hurries

// The object record of enemy in the mission's tables when it holds the enemy's kind record, of the ordinary
// enemy kind, at its placement where one is given; none otherwise.
std::optional<std::uint32_t> findOverrideObject(R3000Cpu& cpu, const MissionTables& tables,
                                                const OverrideEnemy& enemy) noexcept {
    if (enemy.object >= tables.objectCount || enemy.kindRecord >= tables.kindCount) {
        return std::nullopt;
    }
    const auto object = objectRecord(tables.objects, enemy.object);
    if (!object || ramWord(cpu, *object) != enemy.kindRecord ||
        (enemy.placement && !hasPlacement(cpu, *object, *enemy.placement)) ||
        actorKindOf(cpu, tables.kinds, enemy.kindRecord) != kEnemyActorKind) {
        return std::nullopt;
    }
    return object;
}

// The actor record of object index when the object's actor confirms the index.
std::optional<std::uint32_t> objectActor(R3000Cpu& cpu, std::uint32_t object, std::uint32_t index) noexcept {
    const auto actor = ramWord(cpu, object + kLegacyObjectActorOffset);
    if (!actor || ramHalf(cpu, *actor + kLegacyActorIndexOffset) != index) {
        return std::nullopt;
    }
    return actor;
}

enum class Outcome { Done, WriteRefused };

// Writes the object's weapon word when the rule changes it.
template <typename Rule>
Outcome rewriteWeaponWord(R3000Cpu& cpu, std::uint32_t object, std::uint16_t word, Rule rule) noexcept {
    const std::uint16_t changed = rule(word);
    if (changed != word && !writeRamHalf(cpu, object + kLegacyObjectWeaponOffset, changed)) {
        return Outcome::WriteRefused;
    }
    return Outcome::Done;
}

// Raises the reaction byte of the actor's state record to at least value; nothing when the record is missing.
Outcome raiseReaction(R3000Cpu& cpu, std::uint32_t actor, std::uint8_t value) noexcept {
    const auto state = ramWord(cpu, actor + kLegacyActorStateRecordOffset);
    const auto reaction = state ? ramByte(cpu, *state + kReactionByteOffset) : std::nullopt;
    if (reaction && *reaction < value && !writeRamByte(cpu, *state + kReactionByteOffset, value)) {
        return Outcome::WriteRefused;
    }
    return Outcome::Done;
}

// Missions 0, 3 and 7: the one enemy, when the build and its records are the expected ones.
Outcome overrideEnemy(R3000Cpu& cpu, const MissionTables& tables, const OverrideEnemy& enemy,
                      std::uint16_t (*rule)(std::uint16_t, bool), bool agent) noexcept {
    const auto object = findOverrideObject(cpu, tables, enemy);
    const auto word = object ? ramHalf(cpu, *object + kLegacyObjectWeaponOffset) : std::nullopt;
    if (!word) {
        return Outcome::Done;
    }
    return rewriteWeaponWord(cpu, *object, *word, [&](std::uint16_t w) { return rule(w, agent); });
}

Outcome overrideMission12(R3000Cpu& cpu, const MissionTables& tables, bool agent) noexcept {
    for (const LegacyAgentMission12Enemy& enemy : kLegacyAgentMission12Enemies) {
        const OverrideEnemy unplaced{enemy.object, enemy.kindRecord, std::nullopt};
        const auto object = findOverrideObject(cpu, tables, unplaced);
        const auto word = object ? ramHalf(cpu, *object + kLegacyObjectWeaponOffset) : std::nullopt;
        const std::uint16_t retail = enemy.weaponWord;
        const std::uint16_t hardened = agentMission12WeaponWord(retail);
        if (!word || (*word != retail && *word != hardened) || !objectActor(cpu, *object, enemy.object)) {
            continue;
        }
        const std::uint16_t wanted = agent ? hardened : retail;
        if (rewriteWeaponWord(cpu, *object, *word, [&](std::uint16_t) { return wanted; }) ==
            Outcome::WriteRefused) {
            return Outcome::WriteRefused;
        }
    }
    return Outcome::Done;
}

// Mission 15: every living ordinary enemy whose weapon word carries the flag bits 01 reacts faster.
Outcome hurryMission15(R3000Cpu& cpu, const MissionTables& tables) noexcept {
    for (std::uint32_t i = 0; i < tables.objectCount; ++i) {
        const auto object = objectRecord(tables.objects, i);
        const auto k = object ? ramWord(cpu, *object) : std::nullopt;
        if (!k || *k >= tables.kindCount || actorKindOf(cpu, tables.kinds, *k) != kEnemyActorKind) {
            continue;
        }
        const auto actor = objectActor(cpu, *object, i);
        const auto lifeRecord = actor ? ramWord(cpu, *actor + kLegacyActorLifeRecordOffset) : std::nullopt;
        const auto life = lifeRecord ? ramHalf(cpu, *lifeRecord + kLegacyLifeValueOffset) : std::nullopt;
        const auto word = ramHalf(cpu, *object + kLegacyObjectWeaponOffset);
        if (!life || static_cast<std::int16_t>(*life) <= 0 || !word ||
            (*word & kWeaponFlagBits) != kMission15FlagBits) {
            continue;
        }
        if (raiseReaction(cpu, *actor, kMission15Reaction) == Outcome::WriteRefused) {
            return Outcome::WriteRefused;
        }
    }
    return Outcome::Done;
}

// ---- Mission timers
// -------------------------------------------------------------------------------------------

// A mission whose timer Agent shortens: the retail routine that runs its timer, and its length in seconds.
struct TimedMission {
    std::int32_t mission;
    std::uint32_t handler;
    std::int32_t normalSeconds;
    std::int32_t agentSeconds;
};
constexpr std::array<TimedMission, 3> kTimedMissions{{
    {3, 0x80146A64, 1200, 900},
    {10, 0x80148824, 180, 144},
    {16, 0x80146EB0, 900, 720},
}};
constexpr std::uint32_t kTimerSeconds = 0x8011669C;        // word: the timer's starting value in seconds
constexpr std::uint32_t kTimerSetUpHandler = 0x801166A4;   // word: the handler set up before the timer starts
constexpr std::uint32_t kTimerRunningHandler = 0x80116698; // word: the handler of the running timer
constexpr std::uint32_t kSetTimerRoutine = 0x8004027C;     // (value): sets the running countdown
constexpr std::uint16_t kNoTimerCaption = 0xFFFF;
constexpr std::int64_t kTicksPerSecond = 20; // the countdown runs in twentieths of a second
constexpr std::int64_t kTicksPerHit = 600;   // each counted mission-3 hit costs 30 seconds
constexpr std::int32_t kTimedHitMission = 3; // the mission whose hits the damage hook counts
constexpr std::uint64_t kGuestCallBudget = 1'000'000;

const TimedMission* timedMission(std::int32_t mission) noexcept {
    const auto* row = std::find_if(kTimedMissions.begin(), kTimedMissions.end(),
                                   [mission](const TimedMission& r) { return r.mission == mission; });
    return row != kTimedMissions.end() ? row : nullptr;
}

// The running countdown t on the Agent timer: cut to the Agent length (but never lengthened), then less the
// counted hits, not below 0.
std::int32_t agentCountdown(std::int32_t t, const TimedMission& row, std::uint32_t hits) noexcept {
    const std::int64_t limit = row.agentSeconds * kTicksPerSecond;
    std::int64_t v = t;
    if (v > limit) {
        v = std::min(limit, v + (row.agentSeconds - row.normalSeconds) * kTicksPerSecond);
    }
    if (v > 0 && hits > 0) {
        const std::int64_t penalty = std::int64_t{hits} * kTicksPerHit;
        v = penalty >= v ? 0 : v - penalty;
    }
    return static_cast<std::int32_t>(v);
}

} // namespace

bool LegacyGameplayVm::applyAgentMissionNpcOverrides(std::int32_t mission, bool agent,
                                                     const LegacyNativeMissionBridgeProfile& profile) {
    if (mission != 0 && mission != 3 && mission != 7 && mission != 12 && (mission != 15 || !agent)) {
        return true;
    }
    const auto tables = readMissionTables(cpu, profile);
    if (!tables || !hasRetailEnemyHandler(cpu, profile.actorKindHandlers, kRetailEnemyHandler)) {
        return true;
    }
    Outcome outcome = Outcome::Done;
    switch (mission) {
    case 0:
        outcome = overrideEnemy(cpu, *tables, kMission0Override, remapAgentActorMode, agent);
        break;
    case 3:
        outcome = overrideEnemy(cpu, *tables, kMission3Enemy, agentMission3WeaponWord, agent);
        if (outcome == Outcome::Done && agent) {
            const auto object = findOverrideObject(cpu, *tables, kMission3Enemy);
            const auto actor = object ? objectActor(cpu, *object, kMission3Enemy.object) : std::nullopt;
            if (actor) {
                outcome = raiseReaction(cpu, *actor, kMission3Reaction);
            }
        }
        break;
    case 7:
        outcome = overrideEnemy(cpu, *tables, kMission7Enemy, agentMission7WeaponWord, agent);
        break;
    case 12:
        outcome = overrideMission12(cpu, *tables, agent);
        break;
    default:
        outcome = hurryMission15(cpu, *tables);
        break;
    }
    return outcome == Outcome::Done;
}

bool LegacyGameplayVm::applyAgentMissionTimer(std::int32_t mission,
                                              const LegacyNativeMissionBridgeProfile& profile) {
    const auto forgetHits = [this] {
        agentHitCount = 0;
        agentHitTickSeen = false;
    };
    if (!agentMode) {
        forgetHits();
        return true;
    }
    if (mission != kTimedHitMission && agentHitCount != 0) {
        forgetHits();
    }
    const TimedMission* row = timedMission(mission);
    if (row == nullptr) {
        return true;
    }
    const std::uint32_t hits = mission == kTimedHitMission ? agentHitCount : 0;
    const auto caption = ramHalf(cpu, profile.timerCaption);
    const auto seconds = ramWord(cpu, kTimerSeconds);
    const auto setUpHandler = ramWord(cpu, kTimerSetUpHandler);
    const auto runningHandler = ramWord(cpu, kTimerRunningHandler);
    const auto timer = ramWord(cpu, profile.missionTimer);
    if (!caption || !seconds || !setUpHandler || !runningHandler || !timer) {
        return false;
    }
    if (*caption == kNoTimerCaption) {
        // Not started yet: seed the Agent length once the mission has set up its timer.
        forgetHits();
        if (*setUpHandler == row->handler && *seconds == static_cast<std::uint32_t>(row->normalSeconds)) {
            return writeRamWord(cpu, kTimerSeconds, static_cast<std::uint32_t>(row->agentSeconds));
        }
        return true;
    }
    if (*runningHandler != row->handler) {
        forgetHits();
        return true;
    }
    const auto t = static_cast<std::int32_t>(*timer);
    const std::int32_t v = agentCountdown(t, *row, hits);
    if (v == t) {
        agentHitCount = 0;
        return true;
    }
    const std::array<std::uint32_t, 1> argument{static_cast<std::uint32_t>(v)};
    if (!callGuest(kSetTimerRoutine, argument, kGuestCallBudget, true).returnedToHost()) {
        return false;
    }
    agentHitCount = 0;
    return true;
}

void LegacyGameplayVm::releaseTrackedActor() noexcept {
    trackedActorIndex = -1;
    trackedActorInstance = 0;
    trackedActorStateRecord = 0;
    trackedActorWeapon = 0;
    trackedActorDeadline = 0;
}

void LegacyGameplayVm::resetAgentActorRules() noexcept {
    agentActorRecords.clear();
    releaseTrackedActor();
}

} // namespace cx::game
