#include "game/bridge/legacy_mission_snapshot_profile.h"
#include "game/bridge/legacy_native_mission_bridge_profile.h"
#include "game/vm/legacy_gameplay_vm.h"

#include <algorithm>
#include <array>

namespace cx::game {

namespace {

constexpr std::uint32_t kItemSlotCount = 30;
constexpr std::uint16_t kEnemyClassMask = 0x70FF;
constexpr std::uint16_t kEnemyBehaviour = 1;
constexpr std::uint16_t kSpecialEnemyBehaviour = 53;
constexpr std::uint32_t kNoItemHolder = 0xFFFFFFFF;

// The life of an actor: the signed halfword at +8 of the record that the actor's word at +24 points at.
bool readActorLife(psx::R3000Cpu& cpu, std::uint32_t actor, std::int16_t& life) {
    std::uint32_t lifeRecord = 0;
    std::uint16_t bits = 0;
    if (!cpu.readWord(actor + kLegacyActorLifeRecordOffset, lifeRecord) ||
        !cpu.readHalf(lifeRecord + kLegacyLifeValueOffset, bits)) {
        return false;
    }
    life = static_cast<std::int16_t>(bits);
    return true;
}

// An object record's fields that the drops follow.
struct ObjectFields {
    std::uint32_t kindIndex = 0;
    std::uint16_t classWord = 0;
    std::uint32_t actor = 0;
};

} // namespace

bool LegacyGameplayVm::dropDeadActorItems(const LegacyMissionSnapshotProfile& s, std::uint64_t budget) {
    if (s.itemSlotCount != kItemSlotCount || s.itemSlotRoutineA == 0 || s.itemSlotRoutineB == 0) {
        return false;
    }
    const auto routineB = [&](std::uint32_t actor) {
        const std::array<std::uint32_t, 2> arguments{actor, 1};
        return callGuest(s.itemSlotRoutineB, arguments, budget, false).returnedToHost();
    };
    std::array<std::uint32_t, kItemSlotCount> slots{};
    const auto readSlots = [&] {
        for (std::uint32_t i = 0; i < kItemSlotCount; ++i) {
            if (!cpu.readWord(s.itemSlotRoomTableAddress + 4 * i, slots[i])) {
                return false;
            }
        }
        return true;
    };

    // Items held by actors whose life has run out go first.
    if (!readSlots()) {
        return false;
    }
    for (const std::uint32_t holder : slots) {
        if (holder == kNoItemHolder || (holder & 0x80000000u) == 0) {
            continue;
        }
        std::int16_t life = 0;
        if (!readActorLife(cpu, holder, life)) {
            return false;
        }
        if (life < 1 && !routineB(holder)) {
            return false;
        }
    }

    std::uint32_t objectTable = 0;
    std::uint32_t kindTable = 0;
    std::uint32_t objectCountBits = 0;
    std::uint32_t kindCountBits = 0;
    if (!cpu.readWord(s.actorTablePointerAddress, objectTable) ||
        !cpu.readWord(s.actorKindTablePointerAddress, kindTable) ||
        !cpu.readWord(s.actorCountAddress, objectCountBits) || !cpu.readWord(s.actorKindCountAddress, kindCountBits)) {
        return false;
    }
    const auto objectCount = static_cast<std::int32_t>(objectCountBits);
    const auto kindCount = static_cast<std::int32_t>(kindCountBits);
    if (objectCount < 0 || kindCount < 0 || objectCount > static_cast<std::int64_t>(s.actorLimit) ||
        kindCount > static_cast<std::int64_t>(s.actorKindLimit)) {
        return false;
    }
    const auto n = static_cast<std::uint32_t>(objectCount);
    const auto k = static_cast<std::uint32_t>(kindCount);
    const auto objectAddress = [&](std::uint32_t index) { return objectTable + kLegacyObjectRecordSize * index; };
    const auto findRecord = [this](std::uint32_t index) {
        return std::find_if(deadActorDrops.begin(), deadActorDrops.end(),
                            [index](const LegacyDeadActorDrop& drop) { return drop.objectIndex == index; });
    };

    // Tracking: every living enemy in the table, with the class word it has now.
    for (std::uint32_t i = 0; i < n; ++i) {
        ObjectFields object;
        const std::uint32_t record = objectAddress(i);
        if (!cpu.readWord(record, object.kindIndex) ||
            !cpu.readHalf(record + kLegacyObjectWeaponOffset, object.classWord) ||
            !cpu.readWord(record + kLegacyObjectActorOffset, object.actor)) {
            return false;
        }
        auto tracked = findRecord(i);
        if (tracked != deadActorDrops.end() && object.actor != 0 && tracked->actorAddress != object.actor) {
            deadActorDrops.erase(tracked);
            tracked = deadActorDrops.end();
        }
        if (object.kindIndex >= k || object.actor == 0 || (object.classWord & kEnemyClassMask) == 0) {
            continue;
        }
        const std::uint32_t kindRecord = kindTable + kLegacyActorKindRecordSize * object.kindIndex;
        std::uint16_t behaviour = 0;
        if ((kindRecord & 1) != 0 || !cpu.readHalf(kindRecord, behaviour)) {
            return false;
        }
        if (behaviour != kEnemyBehaviour && behaviour != kSpecialEnemyBehaviour) {
            continue;
        }
        std::uint32_t lifeRecord = 0;
        std::uint32_t live = 0;
        std::int16_t life = 0;
        if (!cpu.readWord(object.actor + kLegacyActorLifeRecordOffset, lifeRecord) ||
            !cpu.readWord(object.actor + 8, live) || lifeRecord == 0 || live == 0 ||
            !readActorLife(cpu, object.actor, life) || life < 1) {
            continue;
        }
        const LegacyDeadActorDrop drop{i, object.actor, object.classWord};
        if (tracked != deadActorDrops.end()) {
            *tracked = drop;
        } else {
            deadActorDrops.push_back(drop);
        }
    }

    // Drops: every tracked enemy that has died since gets its items dropped and leaves the list.
    for (std::size_t r = 0; r < deadActorDrops.size();) {
        const LegacyDeadActorDrop drop = deadActorDrops[r];
        const auto forget = [&] { deadActorDrops.erase(deadActorDrops.begin() + static_cast<std::ptrdiff_t>(r)); };
        if (drop.objectIndex >= n) {
            forget();
            continue;
        }
        const std::uint32_t record = objectAddress(drop.objectIndex);
        std::uint32_t actorNow = 0;
        std::uint16_t classNow = 0;
        if (!cpu.readWord(record + kLegacyObjectActorOffset, actorNow) ||
            !cpu.readHalf(record + kLegacyObjectWeaponOffset, classNow)) {
            return false;
        }
        if (actorNow != 0 && actorNow != drop.actorAddress) {
            forget(); // the object holds another actor now
            continue;
        }
        if (actorNow == drop.actorAddress && (classNow & kEnemyClassMask) != 0) {
            ++r; // still in its object
            continue;
        }
        const std::uint32_t a = drop.actorAddress;
        std::uint16_t index = 0;
        std::uint32_t lifeRecord = 0;
        std::uint32_t live = 0;
        std::int16_t life = 0;
        if (!cpu.readHalf(a + kLegacyActorIndexOffset, index) || index != drop.objectIndex ||
            !cpu.readWord(a + kLegacyActorLifeRecordOffset, lifeRecord) || lifeRecord == 0 ||
            !cpu.readWord(a + 8, live) || live == 0 || !readActorLife(cpu, a, life)) {
            forget();
            continue;
        }
        if (life >= 1) {
            ++r;
            continue;
        }

        if (!readSlots()) {
            return false;
        }
        if (std::find(slots.begin(), slots.end(), a) != slots.end()) {
            if (!routineB(a)) {
                return false;
            }
        } else {
            // The item routine reads the enemy's class from its object, as it was while the enemy lived.
            const bool restoreClass = classNow != drop.classWord;
            if (restoreClass && !cpu.writeHalf(record + kLegacyObjectWeaponOffset, drop.classWord)) {
                return false;
            }
            const std::array<std::uint32_t, 1> arguments{a};
            const bool returned = callGuest(s.itemSlotRoutineA, arguments, budget, false).returnedToHost();
            if (restoreClass && !cpu.writeHalf(record + kLegacyObjectWeaponOffset, classNow)) {
                return false;
            }
            if (!returned || !routineB(a)) {
                return false;
            }
        }
        forget();
    }
    return true;
}

} // namespace cx::game
