#include "game/bridge/legacy_mission_snapshot_profile.h"
#include "game/bridge/legacy_native_mission_bridge_profile.h"
#include "game/vm/legacy_gameplay_vm.h"

#include <algorithm>
#include <array>
#include <vector>

namespace cx::game {

namespace {

constexpr std::uint32_t kItemSlotCount = 30;
constexpr std::uint16_t kEnemyClassMask = 0x70FF;
constexpr std::uint16_t kEnemyBehaviour = 1;
constexpr std::uint16_t kSpecialEnemyBehaviour = 53;
constexpr std::uint32_t kNoItemHolder = 0xFFFFFFFF;
constexpr std::uint32_t kActorLiveOffset = 8; // actor record word: non-zero for a live record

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

// One run of the drops over the VM: the dead item holders first, then the tracking of living enemies, then
// the drops of the tracked enemies that died. Each step is false at the first refused read or write it needs
// and when a guest call does not return.
class DeadActorDropPass {
public:
    DeadActorDropPass(LegacyGameplayVm& vm, const LegacyMissionSnapshotProfile& profile, std::uint64_t budget)
        : vm_(vm)
        , cpu_(vm.cpu)
        , s_(profile)
        , budget_(budget) {}

    // Items held by actors whose life has run out go first.
    bool dropItemsOfDeadHolders() {
        if (!readSlots()) {
            return false;
        }
        for (const std::uint32_t holder : slots_) {
            if (holder == kNoItemHolder || (holder & 0x80000000u) == 0) {
                continue;
            }
            std::int16_t life = 0;
            if (!readActorLife(cpu_, holder, life)) {
                return false;
            }
            if (life < 1 && !callRoutineB(holder)) {
                return false;
            }
        }
        return true;
    }

    // The object and kind tables with their counts, the counts within the profile's limits.
    bool readTables() {
        std::uint32_t objectCountBits = 0;
        std::uint32_t kindCountBits = 0;
        if (!cpu_.readWord(s_.actorTablePointerAddress, objectTable_) ||
            !cpu_.readWord(s_.actorKindTablePointerAddress, kindTable_) ||
            !cpu_.readWord(s_.actorCountAddress, objectCountBits) ||
            !cpu_.readWord(s_.actorKindCountAddress, kindCountBits)) {
            return false;
        }
        const auto objectCount = static_cast<std::int32_t>(objectCountBits);
        const auto kindCount = static_cast<std::int32_t>(kindCountBits);
        if (objectCount < 0 || kindCount < 0 || objectCount > static_cast<std::int64_t>(s_.actorLimit) ||
            kindCount > static_cast<std::int64_t>(s_.actorKindLimit)) {
            return false;
        }
        objectCount_ = static_cast<std::uint32_t>(objectCount);
        kindCount_ = static_cast<std::uint32_t>(kindCount);
        return true;
    }

    // Tracking: every living enemy in the table, with the class word it has now.
    bool trackLivingEnemies() {
        std::vector<LegacyDeadActorDrop>& drops = vm_.deadActorDrops;
        for (std::uint32_t i = 0; i < objectCount_; ++i) {
            ObjectFields object;
            const std::uint32_t record = objectAddress(i);
            if (!cpu_.readWord(record, object.kindIndex) ||
                !cpu_.readHalf(record + kLegacyObjectWeaponOffset, object.classWord) ||
                !cpu_.readWord(record + kLegacyObjectActorOffset, object.actor)) {
                return false;
            }
            auto tracked = std::find_if(drops.begin(), drops.end(), [i](const LegacyDeadActorDrop& drop) {
                return drop.objectIndex == i;
            });
            if (tracked != drops.end() && object.actor != 0 && tracked->actorAddress != object.actor) {
                drops.erase(tracked);
                tracked = drops.end();
            }
            if (object.kindIndex >= kindCount_ || object.actor == 0 ||
                (object.classWord & kEnemyClassMask) == 0) {
                continue;
            }
            const std::uint32_t kindRecord = kindTable_ + kLegacyActorKindRecordSize * object.kindIndex;
            std::uint16_t behaviour = 0;
            if ((kindRecord & 1) != 0 || !cpu_.readHalf(kindRecord, behaviour)) {
                return false;
            }
            if (behaviour != kEnemyBehaviour && behaviour != kSpecialEnemyBehaviour) {
                continue;
            }
            std::uint32_t lifeRecord = 0;
            std::uint32_t live = 0;
            std::int16_t life = 0;
            if (!cpu_.readWord(object.actor + kLegacyActorLifeRecordOffset, lifeRecord) ||
                !cpu_.readWord(object.actor + kActorLiveOffset, live) || lifeRecord == 0 || live == 0 ||
                !readActorLife(cpu_, object.actor, life) || life < 1) {
                continue;
            }
            const LegacyDeadActorDrop drop{i, object.actor, object.classWord};
            if (tracked != drops.end()) {
                *tracked = drop;
            } else {
                drops.push_back(drop);
            }
        }
        return true;
    }

    // Drops: every tracked enemy that has died since gets its items dropped and leaves the list.
    bool dropItemsOfDeadEnemies() {
        std::vector<LegacyDeadActorDrop>& drops = vm_.deadActorDrops;
        for (std::size_t r = 0; r < drops.size();) {
            const LegacyDeadActorDrop drop = drops[r];
            const auto forget = [&] { drops.erase(drops.begin() + static_cast<std::ptrdiff_t>(r)); };
            if (drop.objectIndex >= objectCount_) {
                forget();
                continue;
            }
            const std::uint32_t record = objectAddress(drop.objectIndex);
            std::uint32_t actorNow = 0;
            std::uint16_t classNow = 0;
            if (!cpu_.readWord(record + kLegacyObjectActorOffset, actorNow) ||
                !cpu_.readHalf(record + kLegacyObjectWeaponOffset, classNow)) {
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
            if (!cpu_.readHalf(a + kLegacyActorIndexOffset, index) || index != drop.objectIndex ||
                !cpu_.readWord(a + kLegacyActorLifeRecordOffset, lifeRecord) || lifeRecord == 0 ||
                !cpu_.readWord(a + kActorLiveOffset, live) || live == 0 || !readActorLife(cpu_, a, life)) {
                forget();
                continue;
            }
            if (life >= 1) {
                ++r;
                continue;
            }
            if (!dropItemsOf(a, record, drop.classWord, classNow)) {
                return false;
            }
            forget();
        }
        return true;
    }

private:
    std::uint32_t objectAddress(std::uint32_t index) const noexcept {
        return objectTable_ + kLegacyObjectRecordSize * index;
    }

    bool readSlots() {
        for (std::uint32_t i = 0; i < kItemSlotCount; ++i) {
            if (!cpu_.readWord(s_.itemSlotRoomTableAddress + 4 * i, slots_[i])) {
                return false;
            }
        }
        return true;
    }

    bool callRoutineB(std::uint32_t actor) {
        const std::array<std::uint32_t, 2> arguments{actor, 1};
        return vm_.callGuest(s_.itemSlotRoutineB, arguments, budget_, false).returnedToHost();
    }

    // The dead enemy a, last seen in object record `record` with class word classThen (classNow there now):
    // a holder of an item slot only leaves the slots; otherwise the item routine drops what it carried first.
    bool dropItemsOf(std::uint32_t a, std::uint32_t record, std::uint16_t classThen, std::uint16_t classNow) {
        if (!readSlots()) {
            return false;
        }
        if (std::find(slots_.begin(), slots_.end(), a) != slots_.end()) {
            return callRoutineB(a);
        }
        // The item routine reads the enemy's class from its object, as it was while the enemy lived.
        const bool restoreClass = classNow != classThen;
        if (restoreClass && !cpu_.writeHalf(record + kLegacyObjectWeaponOffset, classThen)) {
            return false;
        }
        const std::array<std::uint32_t, 1> arguments{a};
        const bool returned = vm_.callGuest(s_.itemSlotRoutineA, arguments, budget_, false).returnedToHost();
        if (restoreClass && !cpu_.writeHalf(record + kLegacyObjectWeaponOffset, classNow)) {
            return false;
        }
        return returned && callRoutineB(a);
    }

    LegacyGameplayVm& vm_;
    psx::R3000Cpu& cpu_;
    const LegacyMissionSnapshotProfile& s_;
    std::uint64_t budget_;
    std::array<std::uint32_t, kItemSlotCount> slots_{};
    std::uint32_t objectTable_ = 0;
    std::uint32_t kindTable_ = 0;
    std::uint32_t objectCount_ = 0;
    std::uint32_t kindCount_ = 0;
};

} // namespace

bool LegacyGameplayVm::dropDeadActorItems(const LegacyMissionSnapshotProfile& s, std::uint64_t budget) {
    if (s.itemSlotCount != kItemSlotCount || s.itemSlotRoutineA == 0 || s.itemSlotRoutineB == 0) {
        return false;
    }
    DeadActorDropPass pass(*this, s, budget);
    return pass.dropItemsOfDeadHolders() && pass.readTables() && pass.trackLivingEnemies() &&
           pass.dropItemsOfDeadEnemies();
}

} // namespace cx::game
