// What the renderers and the loop ask about mission objects and the player's guest inventory.

#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"

#include <algorithm>

namespace cx::game {

// Answers per-slot questions about mission objects from the session's slot, runtime and package
// tables, and copies the guest's weapons and vitals into a carry state. Model choice feeds zone
// choice: objectZone first asks for the model shown now, and only if that does not settle the
// matter does it weigh rooms and position. The room-based answers depend on whether an object
// still stands where the package placed it, which unmovedAuthoredObject decides. Queries that take
// a slot mostly answer an out-of-range one with null, false or empty rather than failing.
const MissionModelEntry* GameplaySession::objectModel(std::size_t slot) const noexcept {
    if (slot >= objectSlots_.size() || isSlotRemoved(slot)) {
        return nullptr;
    }
    const MissionObjectSlot& s = objectSlots_[slot];
    std::size_t model = s.modelIndex;
    // Either the session's swap record or the slot's own flag counts as swapped. A swapped slot
    // without a replacement has no model at all; it does not fall back to the original.
    if (isSlotSwapped(slot) || s.swapped != 0) {
        if (s.hasReplacement == 0) {
            return nullptr;
        }
        model = s.replacementModelIndex;
    }
    return model < modelEntries_.size() ? &modelEntries_[model] : nullptr;
}

const MissionObjectRuntimeState* GameplaySession::objectRuntimeState(std::size_t slot) const noexcept {
    return slot < runtimeStates_.size() && runtimeStates_[slot].active != 0 ? &runtimeStates_[slot] : nullptr;
}

bool GameplaySession::isAnimatedObject(std::size_t slot) const noexcept {
    // The size tests come before the indexing they guard, and the linear search of the active list
    // runs last, once the cheaper tests have passed.
    if (slot >= animated_.size() || !animated_[slot] || slot >= objectSlots_.size() || isSlotRemoved(slot) ||
        std::find(activeObjects_.begin(), activeObjects_.end(), slot) == activeObjects_.end()) {
        return false;
    }
    // Its own model: a swapped actor still animates the skeleton it was made with.
    const std::size_t model = objectSlots_[slot].modelIndex;
    return model < modelEntries_.size() && modelEntries_[model].kind() == MissionModelKind::Hmd;
}

std::optional<WeaponId> GameplaySession::heldWeaponOfObject(std::size_t slot) const noexcept {
    if (slot >= heldWeapons_.size() || heldWeapons_[slot].valid == 0 || !isAnimatedObject(slot)) {
        return std::nullopt;
    }
    const WeaponId id = heldWeapons_[slot].id;
    // weaponModel answers nothing for an id beyond the table, so a guest value there holds nothing.
    return weaponModel(id).has_value() ? std::optional<WeaponId>(id) : std::nullopt;
}

bool GameplaySession::isRetailCrateObject(std::size_t slot) const noexcept {
    if (slot >= objectSlots_.size()) {
        return false;
    }
    const MissionObjectSlot& s = objectSlots_[slot];
    const std::vector<MissionObjectDefinition>& templates = package_.objects.definitions;
    if (s.templateIndex >= templates.size()) {
        return false;
    }
    const MissionObjectDefinition& definition = templates[s.templateIndex];
    // Unlike objectModel, a swapped slot with no replacement is still judged here by its original
    // model name.
    const bool replaced = (isSlotSwapped(slot) || s.swapped != 0) && s.hasReplacement != 0;
    return isRetailCrateModel(s.objectClass, replaced ? definition.replacementModelName : definition.modelName);
}

std::uint8_t GameplaySession::objectZone(std::size_t slot) const {
    // Actors and the bomb models are lit by their own rules, outside the room zones.
    static constexpr std::string_view kBombStems[] = {"BOMB", "BOMBD", "BOMBSUB"};
    // A null model, as for a removed slot, is no early exit: the zone then comes from the rooms.
    if (const MissionModelEntry* model = objectModel(slot)) {
        if (model->kind() == MissionModelKind::Hmd ||
            (model->kind() == MissionModelKind::Gmd &&
             std::find(std::begin(kBombStems), std::end(kBombStems), model->name) != std::end(kBombStems))) {
            return 0;
        }
    }
    return objectZoneFromRooms(slot);
}

// The slot is indexed unchecked, so callers must first test it against objectSlots_.
const MissionObject* GameplaySession::unmovedAuthoredObject(std::size_t slot) const noexcept {
    const std::vector<MissionObject>& objects = package_.objects.objects;
    const MissionObjectSlot& s = objectSlots_[slot];
    // The dynamic slots are appended in creation order, so the list is ascending.
    if (s.definitionIndex >= objects.size() ||
        std::binary_search(dynamicSlots_.begin(), dynamicSlots_.end(), slot)) {
        return nullptr;
    }
    const MissionObject& object = objects[s.definitionIndex];
    // Only x and z are compared, and exactly: a change of height alone leaves the object unmoved,
    // while the slightest horizontal shift makes it moved.
    return object.position.x == s.pose.t[0] && object.position.z == s.pose.t[2] ? &object : nullptr;
}

std::span<const std::uint16_t> GameplaySession::authoredRooms(std::size_t definition) const {
    const std::vector<std::vector<std::uint16_t>>& rooms = package_.objects.objectRooms;
    if (definition >= rooms.size()) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Mission object is invalid");
    }
    return rooms[definition];
}

// Moved and dynamic objects get an empty span, since the authored list describes only the original
// spot. The span views package storage and owns nothing.
std::span<const std::uint16_t> GameplaySession::objectRooms(std::size_t slot) const {
    if (slot >= objectSlots_.size() || unmovedAuthoredObject(slot) == nullptr) {
        return {};
    }
    return authoredRooms(objectSlots_[slot].definitionIndex);
}

std::uint8_t GameplaySession::objectZoneFromRooms(std::size_t slot) const {
    const std::uint16_t current = currentRoom();
    if (current >= worldModels_.size()) {
        return 0;
    }
    const std::uint8_t own = worldModels_[current].zone();
    if (slot >= objectSlots_.size()) {
        return own;
    }
    // An active runtime state outranks the slot's pose and the authored rooms, even for an object
    // that has not moved.
    if (slot < runtimeStates_.size() && runtimeStates_[slot].active != 0) {
        return zoneAt(runtimeStates_[slot].position.x, runtimeStates_[slot].position.z);
    }
    const cx::math::GteMatrix& pose = objectSlots_[slot].pose;
    const double x = pose.t[0];
    const double z = pose.t[2];
    if (unmovedAuthoredObject(slot) == nullptr) {
        return zoneAt(x, z);
    }
    // Zones 0 and 1 seen among the authored rooms, and among those holding the object.
    bool currentListed = false;
    bool holdingInCurrent = false;
    bool anyZone[2]{};
    bool holdingZone[2]{};
    bool holdingOther = false;
    for (const std::uint16_t room : authoredRooms(objectSlots_[slot].definitionIndex)) {
        // A room number beyond either table is skipped before it can count as listed or holding.
        if (room >= worldModels_.size() || room >= package_.objects.roomObjects.size()) {
            continue;
        }
        const std::uint8_t zone = worldModels_[room].zone();
        currentListed = currentListed || room == current;
        if (zone < 2) {
            anyZone[zone] = true;
        }
        if (roomHolds(room, x, z)) {
            if (zone < 2) {
                holdingZone[zone] = true;
            } else {
                holdingOther = true;
            }
            holdingInCurrent = holdingInCurrent || room == current;
        }
    }
    // Gives a zone only when exactly one of 0 and 1 was seen. Rooms in zones 1 and 1 give 1; rooms
    // in 0 and 1, or none in either, give the current room's zone, as does any other zone when
    // passed in.
    const auto agreed = [own](const bool(&seen)[2], bool other) -> std::uint8_t {
        if (other || seen[0] == seen[1]) {
            return own;
        }
        return seen[0] ? 0 : 1;
    };
    const bool holding = holdingZone[0] || holdingZone[1] || holdingOther;
    // With no room holding the object, zones of 2 and above are ignored: listed zones 1 and 2 give
    // 1 if the current room is not listed. Were both rooms holding it, the answer would be the
    // current room's zone.
    if (!holding) {
        return currentListed ? own : agreed(anyZone, false);
    }
    return holdingInCurrent ? own : agreed(holdingZone, holdingOther);
}

std::optional<CampaignCarryState> GameplaySession::readGuestWeaponState() const {
    if (!bridge_) {
        return std::nullopt;
    }
    const std::shared_ptr<const LegacyMissionStatus> status = bridge_->currentStatus();
    // All rejections happen before anything is copied, so a caller gets a whole state or none.
    if (!status || !guest_fields::healthValid(*status) || guest_fields::armour(*status) < 0) {
        return std::nullopt;
    }
    // Slot 0 is always owned; the guest's slots above 21 are never reported.
    constexpr std::uint32_t kReportedSlots = 0x003FFFFE;
    CampaignCarryState carry;
    // An owned mask of 0x00400005 becomes 0x5: bit 22 is dropped, bit 2 kept and bit 0 forced on.
    carry.weaponMask = (guest_fields::ownedWeaponMask(*status) & kReportedSlots) | 1u;
    // The whole guest word: a slot number of 256 or more is no slot, not its low byte.
    const std::uint32_t current = status->inventory.currentWeaponSlot;
    // The range test must precede the shift, as a large guest value would make the shift
    // undefined. With a mask of 0x5, slot 2 is kept, while slot 1 is not owned and becomes 0.
    carry.currentWeaponSlot = current < kWeaponSlotCount && ((carry.weaponMask >> current) & 1u) != 0
                                  ? static_cast<std::uint8_t>(current)
                                  : 0;
    const auto& loaded = guest_fields::loadedRounds(*status);
    const auto& reserve = guest_fields::reserveRounds(*status);
    for (std::size_t id = 0; id < kWeaponSlotCount; ++id) {
        // Slots not owned keep the carry state's initial ammo and maximum, whatever counts the
        // guest holds for them.
        if (((carry.weaponMask >> id) & 1u) != 0) {
            carry.ammo[id] = static_cast<std::int16_t>(loaded[id]);
            carry.maximum[id] = static_cast<std::int16_t>(reserve[id]);
        }
    }
    carry.health = guest_fields::health(*status);
    carry.armour = guest_fields::armour(*status);
    return carry;
}

} // namespace cx::game
