// The first mission's three spawned actors, whose guest records stand for no authored object: two of class 53
// shown in the two copies of definition 172's slot (A0, A1), and one of class 1 shown in the copy of definition
// 184's slot (B1) while definition 184's own slot (B0) follows its authored record. A slot remembers the guest
// actor it first took, by guest object index and identity hash, and loses it for good when another actor
// takes that index. In every other mission nothing here runs.

#include "game/session/gameplay_session.h"
#include "game/session/objects/first_mission_marks.h"
#include "game/session/objects/object_import_rules.h"

#include <algorithm>

namespace cx::game {
namespace {

namespace f = guest_fields;

constexpr std::uint32_t kFirstMission = 0;
constexpr std::int16_t kClassA = 53;
constexpr std::int16_t kClassB = 1;
constexpr std::size_t kKindA = 0;
constexpr std::size_t kKindB = 1;
// The guest's actor records of the three spawned actors (their instance words), and where they stand in the
// object table: A0 two and A1 one after the authored objects, B1 right after them.
constexpr std::array<std::uint32_t, 2> kInstanceA = {0x801A4A6Cu, 0x801A431Cu};
constexpr std::array<std::size_t, 2> kSpawnOffsetA = {2, 1};
constexpr std::uint32_t kInstanceB1 = 0x801A4934u;
constexpr std::uint32_t kSecondClassWordB1 = 1;
constexpr std::int32_t kNeverSeen = -1;
constexpr std::int32_t kLost = -2;
// A looking actor keeps its eyes on the player this many steps.
constexpr std::uint32_t kLookSteps = 200;
// How far a special actor may roam beyond its path's points and the player.
constexpr double kRoamMargin = 1600.0;

} // namespace

std::optional<std::uint16_t> GameplaySession::findSpecialActorSlot(const LegacyActorRecord& record,
                                                                   std::size_t authoredCount) const {
    const std::int64_t guestIndex = f::guestObjectIndex(record);
    if (package_.mission.index != kFirstMission || guestIndex < static_cast<std::int64_t>(authoredCount)) {
        return std::nullopt;
    }
    const auto spawnedAt = [&](std::size_t offset) {
        return guestIndex == static_cast<std::int64_t>(authoredCount + offset);
    };
    std::size_t which = specialActors_.slots.size(); // none
    const std::int16_t guestClass = f::objectClass(record);
    if (guestClass == kClassA) {
        const SpecialActorTracking::Kind& a = specialActors_.kinds[kKindA];
        const std::uint64_t hash = actorIdentityHash(record);
        for (std::size_t k = 0; k < 2 && which == specialActors_.slots.size(); ++k) {
            if (a.guestObject[k] == guestIndex && a.identityHash[k] != 0 && a.identityHash[k] == hash) {
                which = k == 0 ? kSpecialA0 : kSpecialA1;
            }
        }
        for (std::size_t k = 0; k < 2 && which == specialActors_.slots.size(); ++k) {
            if (a.guestObject[k] == kNeverSeen && f::present(record) && spawnedAt(kSpawnOffsetA[k]) &&
                f::instanceWord(record) == kInstanceA[k]) {
                which = k == 0 ? kSpecialA0 : kSpecialA1;
            }
        }
    } else if (guestClass == kClassB) {
        const SpecialActorTracking::Kind& b = specialActors_.kinds[kKindB];
        const std::int32_t remembered = b.guestObject[1];
        const bool matches =
            remembered == kNeverSeen
                ? f::present(record) && f::secondClassWord(record) == kSecondClassWordB1 && spawnedAt(0) &&
                      f::instanceWord(record) == kInstanceB1
                : remembered >= 0 && guestIndex == remembered && b.identityHash[1] != 0 &&
                      b.identityHash[1] == actorIdentityHash(record);
        if (matches) {
            which = kSpecialB1;
        }
    }
    if (which >= specialActors_.slots.size() || specialActors_.slots[which] >= objectSlots_.size()) {
        return std::nullopt;
    }
    return specialActors_.slots[which];
}

void GameplaySession::importSpecialActors(const LegacyMissionSnapshot& snapshot, bool changed) {
    if (package_.mission.index != kFirstMission) {
        return;
    }
    const std::span<const LegacyActorRecord> records = f::objects(snapshot);
    const std::size_t authored = f::authoredObjectCount(snapshot, package_.objects.objects.size());
    auto& slots = specialActors_.slots;
    auto& kinds = specialActors_.kinds;
    std::array<bool, 4> matched{};

    // B0 follows its authored record while the guest keeps that actor in play.
    if (authored > kSpecialActorBDefinition && object_import::isPresent(records[kSpecialActorBDefinition])) {
        matched[kSpecialB0] = true;
        kinds[kKindB].seen[0] = 1;
    }

    openActiveObjectEdit();
    struct CloseEdit {
        GameplaySession& session;
        ~CloseEdit() { session.closeActiveObjectEdit(); }
    } closeEdit{*this};

    for (std::size_t i = authored; i < records.size(); ++i) {
        const LegacyActorRecord& record = records[i];
        const std::optional<std::uint16_t> found = findSpecialActorSlot(record, authored);
        if (!found || *found >= runtimeStates_.size()) {
            continue;
        }
        const std::uint16_t s = *found;
        const auto which = static_cast<std::size_t>(std::find(slots.begin(), slots.end(), s) - slots.begin());
        MissionObjectRuntimeState& state = runtimeStates_[s];
        if (s < guestObjectIndices_.size()) {
            guestObjectIndices_[s] = f::guestObjectIndex(record);
        }
        const std::optional<std::int32_t> heightOverride = f::heightOverride(record);
        state.hasHeightOverride = heightOverride ? 1 : 0;
        state.heightOverride = heightOverride.value_or(0);

        const std::size_t member = state.specialSlotNumber <= 1 ? state.specialSlotNumber : which % 2;
        SpecialActorTracking::Kind& kind = kinds[which / 2];
        matched[which / 2 * 2 + member] = true;
        kind.seen[member] = 1;
        if (kind.guestObject[member] == kNeverSeen) {
            kind.guestObject[member] = f::guestObjectIndex(record);
            kind.identityHash[member] = actorIdentityHash(record);
        }

        MissionObjectSlot& slot = objectSlots_[s];
        if (!object_import::isPresent(record) || f::hidden(record) || !hasFullPartPoses(s, record)) {
            retireObjectSlot(s);
            state.health = std::max<std::int16_t>(f::health(record), 0);
            slotHealth_[s] = state.health;
            slot.partPoses.partCount = 0;
            slot.partPoses.withoutPartPoses = 0;
        } else {
            applySkinnedActorRecord(s, record, changed);
            state.started = 1;
            state.specialActor = 1;
            state.secondSpecial = 0;
            updateActorAction(state, record, changed);
            if (changed) {
                state.notScriptedPose = state.scriptedPose == 0 ? 1 : 0;
                state.still = state.distanceMoved <= 1.0 && state.scriptedPose == 0 ? 1 : 0;
            }
            if (f::alert(record) && f::looksAtPlayer(record)) {
                state.lookAtX = locomotion_.x;
                state.lookAtZ = locomotion_.z;
                state.counters[MissionObjectRuntimeState::kLookTimer] = kLookSteps;
            }
            placeSkinnedSlot(s, record);
            slotHealth_[s] = state.health;
            swapped_[s] = false;
            removed_[s] = false;
            enterActiveObjects(s);
        }

        // The actor may roam over its path and to the player, with a margin.
        const std::array<FirstMissionMark, 3> path = kFirstMissionMarks[member].path();
        double minX = std::min(state.position.x, locomotion_.x);
        double maxX = std::max(state.position.x, locomotion_.x);
        double minZ = std::min(state.position.z, locomotion_.z);
        double maxZ = std::max(state.position.z, locomotion_.z);
        for (const FirstMissionMark& p : path) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minZ = std::min(minZ, p.z);
            maxZ = std::max(maxZ, p.z);
        }
        state.boundsMinX = minX - kRoamMargin;
        state.boundsMaxX = maxX + kRoamMargin;
        state.boundsMinZ = minZ - kRoamMargin;
        state.boundsMaxZ = maxZ + kRoamMargin;
    }

    // A remembered actor whose place in the guest's table is gone or taken by another actor is lost for good.
    const auto forgetCheck = [&](std::size_t kindIndex, std::size_t member) {
        SpecialActorTracking::Kind& kind = kinds[kindIndex];
        const std::int32_t remembered = kind.guestObject[member];
        if (remembered < 0) {
            return;
        }
        const auto at = static_cast<std::size_t>(remembered);
        if (at >= records.size() ||
            (f::instanceWord(records[at]) != 0 && actorIdentityHash(records[at]) != kind.identityHash[member])) {
            kind.guestObject[member] = kLost;
            kind.identityHash[member] = 0;
        }
    };
    if (!matched[kSpecialA0]) {
        forgetCheck(kKindA, 0);
        retireSpecialSlot(slots[kSpecialA0]);
    }
    if (!matched[kSpecialB0]) {
        retireSpecialSlot(slots[kSpecialB0]);
    }
    if (!matched[kSpecialA1]) {
        forgetCheck(kKindA, 1);
        retireSpecialSlot(slots[kSpecialA1]);
    }
    if (!matched[kSpecialB1]) {
        forgetCheck(kKindB, 1);
        retireSpecialSlot(slots[kSpecialB1]);
    }
}

void GameplaySession::retireSpecialSlot(std::size_t slot) {
    if (slot >= runtimeStates_.size()) {
        return;
    }
    retireObjectSlot(slot);
    objectSlots_[slot].partPoses.partCount = 0;
    objectSlots_[slot].partPoses.withoutPartPoses = 0;
}

} // namespace cx::game
