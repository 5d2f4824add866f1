#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/guest_ram_view.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <array>
#include <vector>

// The drops follow pointers that the game keeps in its object, kind and actor records, and write an object's
// class word back. Every such access keeps to the rule of GuestRamView (naturally aligned, wholly in KSEG0
// RAM), so that a stray pointer in guest data is a refused access rather than a read or write of a device
// register.
namespace cx::game {

namespace {

constexpr std::uint32_t kItemSlotCount = 30;
constexpr std::uint16_t kEnemyClassMask = 0x70FF;
constexpr std::uint16_t kEnemyBehaviour = 1;
constexpr std::uint16_t kSpecialEnemyBehaviour = 53;
constexpr std::uint32_t kNoItemHolder = 0xFFFFFFFF;
constexpr std::uint32_t kActorLiveOffset = 8; // actor record word: non-zero for a live record

// The life of an actor: the signed halfword at +8 of the record that the actor's word at +24 points at.
bool readActorLife(const GuestRamView& ram, std::uint64_t actor, std::int16_t& life) {
    std::uint32_t lifeRecord = 0;
    std::uint16_t bits = 0;
    if (!ram.read(actor + kLegacyActorLifeRecordOffset, lifeRecord) ||
        !ram.read(std::uint64_t{lifeRecord} + kLegacyLifeValueOffset, bits)) {
        return false;
    }
    life = static_cast<std::int16_t>(bits);
    return true;
}

// A class-word store under the same rule as the reads: an aligned halfword of KSEG0 RAM, else refused.
bool writeClassWord(psx::R3000Cpu& cpu, std::uint64_t address, std::uint16_t value) {
    return (address & 1u) == 0 && address <= 0xFFFFFFFFu &&
           isGuestRamRange(static_cast<std::uint32_t>(address), 2) &&
           cpu.writeHalf(static_cast<std::uint32_t>(address), value);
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
        , ram_(vm.cpu)
        , s_(profile)
        , budget_(budget) {}

    // Items held by actors whose life has run out go first. The second item routine frees the slots of the
    // actor it is called for, so each slot word is read only when its turn comes: a holder named by two slots
    // is called once, and a slot that a call has freed is passed by.
    bool dropItemsOfDeadHolders() {
        for (std::uint32_t i = 0; i < kItemSlotCount; ++i) {
            std::uint32_t holder = 0;
            if (!readSlot(i, holder)) {
                return false;
            }
            if (holder == kNoItemHolder || (holder & 0x80000000u) == 0) {
                continue;
            }
            std::int16_t life = 0;
            if (!readActorLife(ram_, holder, life)) {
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
        if (!ram_.read(s_.actorTablePointerAddress, objectTable_) ||
            !ram_.read(s_.actorKindTablePointerAddress, kindTable_) ||
            !ram_.read(s_.actorCountAddress, objectCountBits) ||
            !ram_.read(s_.actorKindCountAddress, kindCountBits)) {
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
            const std::uint64_t record = objectAddress(i);
            if (!ram_.read(record, object.kindIndex) ||
                !ram_.read(record + kLegacyObjectWeaponOffset, object.classWord) ||
                !ram_.read(record + kLegacyObjectActorOffset, object.actor)) {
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
            const std::uint64_t kindRecord =
                std::uint64_t{kindTable_} + std::uint64_t{kLegacyActorKindRecordSize} * object.kindIndex;
            std::uint16_t behaviour = 0;
            if (!ram_.read(kindRecord, behaviour)) {
                return false;
            }
            if (behaviour != kEnemyBehaviour && behaviour != kSpecialEnemyBehaviour) {
                continue;
            }
            const std::uint64_t actor = object.actor;
            std::uint32_t lifeRecord = 0;
            std::uint32_t live = 0;
            std::int16_t life = 0;
            if (!ram_.read(actor + kLegacyActorLifeRecordOffset, lifeRecord) ||
                !ram_.read(actor + kActorLiveOffset, live) || lifeRecord == 0 || live == 0 ||
                !readActorLife(ram_, actor, life) || life < 1) {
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
            const std::uint64_t record = objectAddress(drop.objectIndex);
            std::uint32_t actorNow = 0;
            std::uint16_t classNow = 0;
            if (!ram_.read(record + kLegacyObjectActorOffset, actorNow) ||
                !ram_.read(record + kLegacyObjectWeaponOffset, classNow)) {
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
            const std::uint64_t a = drop.actorAddress;
            std::uint16_t index = 0;
            std::uint32_t lifeRecord = 0;
            std::uint32_t live = 0;
            std::int16_t life = 0;
            if (!ram_.read(a + kLegacyActorIndexOffset, index) || index != drop.objectIndex ||
                !ram_.read(a + kLegacyActorLifeRecordOffset, lifeRecord) || lifeRecord == 0 ||
                !ram_.read(a + kActorLiveOffset, live) || live == 0 || !readActorLife(ram_, a, life)) {
                forget();
                continue;
            }
            if (life >= 1) {
                ++r;
                continue;
            }
            if (!dropItemsOf(drop.actorAddress, record, drop.classWord, classNow)) {
                return false;
            }
            forget();
        }
        return true;
    }

private:
    std::uint64_t objectAddress(std::uint32_t index) const noexcept {
        return std::uint64_t{objectTable_} + std::uint64_t{kLegacyObjectRecordSize} * index;
    }

    bool readSlot(std::uint32_t i, std::uint32_t& word) const {
        return ram_.read(std::uint64_t{s_.itemSlotRoomTableAddress} + 4 * i, word);
    }
    // Sets named when one of the slot words names the actor now; false when a slot word cannot be read.
    bool slotsName(std::uint32_t actor, bool& named) const {
        named = false;
        for (std::uint32_t i = 0; i < kItemSlotCount; ++i) {
            std::uint32_t word = 0;
            if (!readSlot(i, word)) {
                return false;
            }
            named = named || word == actor;
        }
        return true;
    }

    bool callRoutineB(std::uint32_t actor) {
        const std::array<std::uint32_t, 2> arguments{actor, 1};
        return vm_.callGuest(s_.itemSlotRoutineB, arguments, budget_, false).returnedToHost();
    }

    // The dead enemy a, last seen in object record `record` with class word classThen (classNow there now):
    // a holder of an item slot only leaves the slots; otherwise the item routine drops what it carried first.
    bool dropItemsOf(std::uint32_t a, std::uint64_t record, std::uint16_t classThen, std::uint16_t classNow) {
        bool holdsASlot = false;
        if (!slotsName(a, holdsASlot)) {
            return false;
        }
        if (holdsASlot) {
            return callRoutineB(a);
        }
        // The item routine reads the enemy's class from its object, as it was while the enemy lived; the
        // value the game has since put there goes back afterwards, also when the routine did not return.
        const std::uint64_t classWord = record + kLegacyObjectWeaponOffset;
        const bool restoreClass = classNow != classThen;
        if (restoreClass && !writeClassWord(vm_.cpu, classWord, classThen)) {
            return false;
        }
        const std::array<std::uint32_t, 1> arguments{a};
        const bool returned = vm_.callGuest(s_.itemSlotRoutineA, arguments, budget_, false).returnedToHost();
        if (restoreClass && !writeClassWord(vm_.cpu, classWord, classNow)) {
            return false;
        }
        if (!returned) {
            return false; // the drop is refused: nothing is released from the slots
        }
        return callRoutineB(a);
    }

    LegacyGameplayVm& vm_;
    GuestRamView ram_;
    const LegacyMissionSnapshotProfile& s_;
    std::uint64_t budget_;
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
