// The object import: after each guest step the snapshot's object records are mirrored into the slots. Records
// of authored objects keep their definition's slot; actors the guest spawns are bound to dynamic slots made on
// demand and recognised again each frame by their identity hash. Every index the guest hands over is bounded
// before use; a record that names nothing the session knows is skipped.

#include "game/session/gameplay_session.h"
#include "game/session/objects/object_import_rules.h"
#include "math/heading.h"

#include <algorithm>
#include <cmath>

namespace cx::game {
namespace {

namespace f = guest_fields;
using math::headingFromRotation;
using math::headingRadians;
using object_import::hmdPartCount;
using object_import::isPresent;
using object_import::isSkinnedActor;
using object_import::roundedCoordinate;

// Slot tables stop one short of 0xFFFF, which stands for "none".
constexpr std::size_t kMaxSlots = 0xFFFF;
constexpr std::uint32_t kImportFirstMission = 0;
// Bit 6 of a record's flags word: the guest hands over its part poses as stored.
constexpr std::uint32_t kPosesAsStoredFlag = 0x40;
// A move of more than this (x-z distance in one import) counts as moving.
constexpr double kMovingDistance = 1.0;
// The light kind of the light cones, which keep their authored rotation.
constexpr std::uint8_t kLightConeKind = 2;
// The source kind of a shot event that an actor fired.
constexpr std::uint8_t kActorShotSource = 2;
// Where an actor's muzzle flash appears: ahead of it and at chest height.
constexpr double kMuzzleReach = 100.0;
constexpr double kMuzzleHeight = 235.0;
// The first mission's scripted poses, by action code and step.
constexpr std::uint8_t kClimbAction = 10;
constexpr std::uint8_t kClimbStep = 34;
constexpr std::uint8_t kSurrenderAction = 12;
constexpr std::uint8_t kSurrenderStep = 42;
// Pose classes the import sets.
constexpr std::uint8_t kStandingPose = 0;
constexpr std::uint8_t kMovingPose = 3;
constexpr std::uint8_t kAlertPose = 7;
constexpr std::uint8_t kDyingPose = 11;
constexpr std::uint8_t kDeadPose = 12;

// Crates and the like whose opened state (bit 5 of the state byte) shows their replacement model.
constexpr bool opensIntoReplacement(std::uint32_t objectClass) noexcept {
    // For other classes the opened bit is ignored.
    return objectClass == 79 || objectClass == 80 || objectClass == 87 || objectClass == 99;
}
// The guest's class is 16-bit and signed; a negative class (no template) matches no slot.
constexpr bool sameClass(std::uint32_t slotClass, std::int16_t guestClass) noexcept {
    return guestClass >= 0 && slotClass == static_cast<std::uint32_t>(guestClass);
}
// Either sign is enough: health of 0 or below, or the destroyed flag while health is still
// positive.
constexpr bool isDestroyed(const LegacyActorRecord& record) noexcept {
    return f::health(record) < 1 || f::destroyed(record);
}

// The first mission always shows these authored props while the mission is in play, wherever the player is.
bool alwaysShownInFirstMission(std::size_t definition, std::int16_t guestClass) noexcept {
    return ((definition == 28 || definition == 29) && guestClass == 46) || (definition == 30 && guestClass == 88);
}

// The scripted animation of three props that the guest animates with routines of their own: 0 for none.
std::uint8_t scriptedAnimationKind(std::uint32_t mission, std::size_t definition, const LegacyActorRecord& record) {
    const std::uint32_t templateIndex = f::templateIndex(record);
    const std::int16_t guestClass = f::objectClass(record);
    const std::uint16_t weaponWord = f::weaponWord(record);
    // Definition numbers mean something only within their mission, so each kind names its mission
    // too. The template, class and weapon word must also match; a record that differs in one of
    // them gets no scripted animation.
    if (mission == 4 && definition == 4 && templateIndex == 1 && guestClass == 46 && weaponWord == 0) {
        return 1;
    }
    if (mission == 4 && definition == 9 && templateIndex == 8 && guestClass == 60 &&
        f::routineWord(record) == 0x80147004u && weaponWord == 16655) {
        return 2;
    }
    if (mission == 9 && definition == 2 && templateIndex == 2 && guestClass == 3 && weaponWord == 0) {
        return 3;
    }
    return 0;
}

// The weapons the scripted kinds hold while animated: kind 2 the flamethrower, kind 3 the chain gun.
constexpr WeaponId kScriptedFlamethrower = 15;
constexpr WeaponId kScriptedChainGun = 22;

void setRotation(cx::math::GteMatrix& pose, const std::array<std::int16_t, 9>& rotation) noexcept {
    for (std::size_t i = 0; i < rotation.size(); ++i) {
        // Index 5 goes to row 1, column 2. The translation is left alone.
        pose.m[i / 3][i % 3] = rotation[i];
    }
}

void clearPartPoses(MissionObjectSlot& slot) noexcept {
    // The transforms themselves stay in the array; a count of 0 is what makes them void.
    slot.partPoses.partCount = 0;
    slot.partPoses.withoutPartPoses = 0;
}

} // namespace

const MissionModelEntry* GameplaySession::slotModel(std::size_t slot) const noexcept {
    if (slot >= objectSlots_.size() || objectSlots_[slot].modelIndex >= modelEntries_.size()) {
        return nullptr;
    }
    return &modelEntries_[objectSlots_[slot].modelIndex];
}

bool GameplaySession::hasFullPartPoses(std::uint16_t slot, const LegacyActorRecord& record) const noexcept {
    // Poses already held by the slot count as well, so an actor whose record brings none this time
    // can still be drawn with its last full set. An unknown slot has 0 parts, which ends the test
    // before the slot table is indexed.
    const std::size_t parts = hmdPartCount(slotModel(slot));
    return parts > 0 && (f::partPoses(record).size() >= parts || objectSlots_[slot].partPoses.partCount >= parts);
}

bool GameplaySession::isSpecialActorSlot(std::size_t slot) const noexcept {
    const auto& slots = specialActors_.slots;
    // Without the first test, kNoIndex would match a table entry that itself holds kNoIndex.
    return slot != kNoIndex && std::find(slots.begin(), slots.end(), slot) != slots.end();
}

// ---- the active objects while an import edits them ----

void GameplaySession::openActiveObjectEdit() {
    // Maps each slot to its place in activeObjects_, with -1 for a slot not listed, so entering
    // and leaving need no search during an import. A list of 7, 2 gives slot 7 place 0 and slot 2
    // place 1.
    activeObjectPositions_.assign(objectSlots_.size(), -1);
    for (std::size_t i = 0; i < activeObjects_.size(); ++i) {
        if (activeObjects_[i] < activeObjectPositions_.size()) {
            activeObjectPositions_[activeObjects_[i]] = static_cast<std::int32_t>(i);
        }
    }
    activeObjectEditOpen_ = true;
}

void GameplaySession::closeActiveObjectEdit() {
    std::erase(activeObjects_, kNoIndex); // the places of the slots that left
    // Erasing shifts the entries, so the position map is out of date from here on; clearing the
    // flag sends later calls to the searching path.
    activeObjectEditOpen_ = false;
}

void GameplaySession::enterActiveObjects(std::uint16_t slot) {
    // Outside an edit, or for a slot the map does not cover, the list is searched instead. Either
    // way a slot is not added twice.
    if (!activeObjectEditOpen_ || slot >= activeObjectPositions_.size()) {
        if (std::find(activeObjects_.begin(), activeObjects_.end(), slot) == activeObjects_.end()) {
            activeObjects_.push_back(slot);
        }
        return;
    }
    if (activeObjectPositions_[slot] < 0) {
        // The size before the push is the place the slot is about to take.
        activeObjectPositions_[slot] = static_cast<std::int32_t>(activeObjects_.size());
        activeObjects_.push_back(slot);
    }
}

void GameplaySession::leaveActiveObjects(std::uint16_t slot) {
    if (!activeObjectEditOpen_ || slot >= activeObjectPositions_.size()) {
        std::erase(activeObjects_, slot);
        return;
    }
    if (const std::int32_t at = activeObjectPositions_[slot]; at >= 0) {
        // Only a hole is left, because erasing here would shift the later entries and falsify
        // their recorded places. Closing the edit removes the holes.
        activeObjects_[static_cast<std::size_t>(at)] = kNoIndex;
        activeObjectPositions_[slot] = -1;
    }
}

// Takes a slot out of play without touching its health; a caller that wants that cleared does so
// itself.
void GameplaySession::retireObjectSlot(std::size_t slot) {
    runtimeStates_[slot].retire();
    removed_[slot] = true;
    leaveActiveObjects(static_cast<std::uint16_t>(slot));
}

// ---- the import ----

void GameplaySession::importObjects(const LegacyMissionSnapshot& snapshot, bool changed) {
    const std::span<const LegacyActorRecord> records = f::objects(snapshot);
    const std::size_t definitions = package_.objects.objects.size();
    // Splits the records: those below this count belong to authored objects and use their index as
    // the definition index, the rest are actors the guest spawned.
    const std::size_t authored = f::authoredObjectCount(snapshot, definitions);

    // The definitions in view, first: a listed room without an object list stops the import before it has
    // changed anything.
    const std::vector<std::vector<std::uint16_t>>& roomObjects = package_.objects.roomObjects;
    definitionsInView_.assign(definitions, 0);
    for (const std::uint16_t room : roomModelList_) {
        if (room >= roomObjects.size()) {
            throw core::Error(core::ErrorKind::InvalidArgument, "Mission room is invalid");
        }
        for (const std::uint16_t definition : roomObjects[room]) {
            if (definition < definitions) {
                definitionsInView_[definition] = 1;
            }
        }
    }

    // The authored count must not exceed the record count, or this unsigned difference would wrap.
    // The call can add slots, so the slot count is read and the active-object edit opened only
    // afterwards.
    ensureDynamicSlots(records.size() - authored);
    const std::size_t slotCount = objectSlots_.size();
    openActiveObjectEdit();
    // The destructor closes the edit however the function ends, so an exception further down
    // cannot leave holes in the active list.
    struct CloseEdit {
        GameplaySession& session;
        ~CloseEdit() { session.closeActiveObjectEdit(); }
    } closeEdit{*this};

    // A new authored count means a new object table in the guest: every guest-spawned binding is stale.
    if (!lastAuthoredCountValid_ || authored != lastAuthoredCount_) {
        lastAuthoredCount_ = authored;
        lastAuthoredCountValid_ = true;
        // The resize below refills these with kNoIndex and 0. An identity hash is never 0, so each
        // spawned record that reaches the binding step is then bound afresh.
        recordSlots_.clear();
        recordHashes_.clear();
        for (const std::uint16_t slot : dynamicSlots_) {
            removed_[slot] = true;
            runtimeStates_[slot].active = 0;
            leaveActiveObjects(slot);
        }
    }
    // These tables describe one import and start again from empty. recordSlots_ and recordHashes_
    // are only resized, because they carry the bindings over from the last import.
    guestObjectIndices_.assign(slotCount, -1);
    hiddenObjects_.assign(slotCount, 0);
    animated_.assign(slotCount, false);
    heldWeapons_.assign(slotCount, HeldWeapon{});
    recordSlots_.resize(records.size(), kNoIndex);
    recordHashes_.resize(records.size(), 0);
    claimedSlots_.assign(slotCount, 0);

    const ObjectImportFrame frame{f::inPlay(snapshot), changed};
    for (std::size_t i = 0; i < authored; ++i) {
        const std::uint16_t slot = definitionSlots_[i];
        // A record whose class no longer fits is left out. Its slot stays unclaimed, and the last
        // loop below retires it if it was still active.
        if (slot < slotCount && sameClass(objectSlots_[slot].objectClass, f::objectClass(records[i]))) {
            importObjectRecord(slot, records[i], frame);
        }
    }

    for (std::size_t i = authored; i < records.size(); ++i) {
        const LegacyActorRecord& record = records[i];
        const auto forget = [&] {
            recordSlots_[i] = kNoIndex;
            recordHashes_[i] = 0;
        };
        // Special actors are handled by their own import. Forgetting the binding makes the next
        // actor at this record's place start with a rebind.
        if (f::instanceWord(record) == 0 || findSpecialActorSlot(record, authored)) {
            forget();
            continue;
        }
        const std::uint64_t hash = actorIdentityHash(record);
        // The dynamic slot that stands for the record's place in the guest's object table.
        std::uint16_t candidate = kNoIndex;
        const std::int64_t guestIndex = f::guestObjectIndex(record);
        if (guestIndex >= static_cast<std::int64_t>(authored) && guestIndex < static_cast<std::int64_t>(records.size())) {
            // The slot follows the guest's own index, not the place in the snapshot: with 40
            // authored objects, guest index 43 takes the fourth dynamic slot. An index outside the
            // spawned range leaves no candidate.
            const auto position = static_cast<std::size_t>(guestIndex) - authored;
            if (position < dynamicSlots_.size()) {
                candidate = dynamicSlots_[position];
            }
        }
        const std::uint16_t previous = recordSlots_[i];
        // Either a different actor sits in this record or the same one now maps to another slot;
        // in both cases the state held by the slot is not its own.
        bool rebind = hash != recordHashes_[i] || candidate != previous;
        if (!rebind && candidate != kNoIndex) {
            // The same actor, dead at the last import and alive again: it starts afresh.
            const bool revives = isSkinnedActor(slotModel(candidate), record) && previous < runtimeStates_.size() &&
                                 runtimeStates_[previous].health == 0 && f::health(record) > 0;
            rebind = revives;
        }
        // The claim is tested before binding, since binding can overwrite the slot: when two
        // records name the same slot, the first keeps it and the second is forgotten.
        if (candidate == kNoIndex || claimedSlots_[candidate] != 0 || !bindDynamicSlot(candidate, record, rebind)) {
            forget();
            continue;
        }
        recordSlots_[i] = candidate;
        recordHashes_[i] = hash;
        importObjectRecord(candidate, record, frame);
    }

    // Slots no record claimed this time.
    for (const std::uint16_t slot : dynamicSlots_) {
        // The slot stays in the tables, marked as removed, and can be bound again by a later
        // import.
        if (claimedSlots_[slot] == 0) {
            retireObjectSlot(slot);
            slotHealth_[slot] = 0;
            swapped_[slot] = false;
            objectSlots_[slot].swapped = 0;
            clearPartPoses(objectSlots_[slot]);
        }
    }
    // Unclaimed dynamic slots are inactive by now; the special actors have an import of their own.
    for (std::size_t slot = 0; slot < runtimeStates_.size(); ++slot) {
        // This catches authored slots whose record was left out or changed class.
        if (runtimeStates_[slot].active != 0 && claimedSlots_[slot] == 0 && !isSpecialActorSlot(slot)) {
            retireObjectSlot(slot);
        }
    }
}

void GameplaySession::ensureDynamicSlots(std::size_t count) {
    // The dynamic slots only grow here; a smaller count leaves the surplus to be retired as
    // unclaimed.
    if (dynamicSlots_.size() >= count) {
        return;
    }
    // The first skinned slot of an authored object, else the first slot of one.
    std::uint16_t source = kNoIndex;
    for (const std::uint16_t slot : definitionSlots_) {
        if (slot >= objectSlots_.size()) {
            continue;
        }
        if (source == kNoIndex) {
            source = slot;
        }
        const MissionModelEntry* model = slotModel(slot);
        if (model != nullptr && model->kind() == MissionModelKind::Hmd) {
            source = slot;
            break;
        }
    }
    // With nothing to copy no slots are made, and spawned records beyond the existing ones find no
    // candidate and are skipped.
    if (source == kNoIndex) {
        return;
    }
    // A copy, not a reference: the push_back below can move the table's storage.
    MissionObjectSlot copy = objectSlots_[source];
    clearPartPoses(copy);
    copy.swapped = 0;
    // The bound keeps a new slot number at 0xFFFE at most, so it fits 16 bits and cannot be
    // mistaken for kNoIndex.
    while (dynamicSlots_.size() < count && objectSlots_.size() < kMaxSlots) {
        const auto slot = static_cast<std::uint16_t>(objectSlots_.size());
        objectSlots_.push_back(copy);
        dynamicSlots_.push_back(slot);
        slotHealth_.push_back(0);
        slotSecondHealth_.push_back(0);
        swapped_.push_back(false);
        // A new slot counts as removed until a record is bound to it and found visible.
        removed_.push_back(true);
        enteredSet_.push_back(true);
        enteredClear_.push_back(false);
        MissionObjectRuntimeState state;
        state.slotIndex = static_cast<std::int16_t>(slot);
        state.definitionIndex = static_cast<std::int16_t>(copy.definitionIndex);
        runtimeStates_.push_back(state);
        initialRuntimeStates_.push_back(std::move(state));
    }
    const std::size_t slotCount = objectSlots_.size();
    // The per-slot tables have to grow together, because the import indexes them with the same
    // slot number.
    guestBindings_.resize(slotCount);
    guestObjectIndices_.resize(slotCount, -1);
    hiddenObjects_.resize(slotCount, 0);
    animated_.resize(slotCount, false);
    heldWeapons_.resize(slotCount);
}

// Gives a dynamic slot the look and state for the record's actor. Returns false, with the slot
// unchanged, when no template or authored slot fits the record's class. A record that is not a
// skinned actor still binds, but with an inactive runtime state.
bool GameplaySession::bindDynamicSlot(std::uint16_t slot, const LegacyActorRecord& record, bool rebind) {
    if (slot >= objectSlots_.size()) {
        return false;
    }
    const std::uint32_t templateIndex = f::templateIndex(record);
    const std::int16_t guestClass = f::objectClass(record);
    const MissionObjectSlot* source = nullptr;
    if (templateIndex < templateSlots_.size() && templateSlots_[templateIndex]) {
        const MissionObjectSlot& t = *templateSlots_[templateIndex];
        // The index alone is not enough: the stored template must be bound and have the record's
        // class.
        if (t.templateBound != 0 && t.templateIndex == templateIndex && sameClass(t.objectClass, guestClass)) {
            source = &t;
        }
    }
    if (source == nullptr && package_.mission.index == kImportFirstMission &&
        (guestClass == 1 || guestClass == 53)) {
        // The first mission's spawned actors without a template of their own look like its authored ones.
        const std::size_t definition = guestClass == 1 ? kSpecialActorBDefinition : kSpecialActorADefinition;
        const std::uint16_t authoredSlot =
            definition < definitionSlots_.size() ? definitionSlots_[definition] : kNoIndex;
        if (authoredSlot < objectSlots_.size() && sameClass(objectSlots_[authoredSlot].objectClass, guestClass)) {
            source = &objectSlots_[authoredSlot];
        }
    }
    if (source == nullptr) {
        return false;
    }
    const MissionModelEntry* model =
        source->modelIndex < modelEntries_.size() ? &modelEntries_[source->modelIndex] : nullptr;
    const bool skinned = isSkinnedActor(model, record);
    MissionObjectSlot& target = objectSlots_[slot];
    MissionObjectRuntimeState& state = runtimeStates_[slot];
    const bool boundToTemplate = target.templateBound != 0 && target.templateIndex == templateIndex &&
                                 sameClass(target.objectClass, guestClass);
    // An actor that is still bound keeps its state, so its animation counters, distance and rounds
    // carry on from the last import.
    if (rebind || !boundToTemplate) {
        const std::uint16_t definition = source->definitionIndex;
        target = *source;
        // The source may be an authored slot with another template index. Storing the record's own
        // lets boundToTemplate hold at the next import.
        target.templateIndex = templateIndex;
        target.templateBound = 1;
        clearPartPoses(target);
        target.swapped = 0;
        slotHealth_[slot] = 0;
        swapped_[slot] = false;
        enteredClear_[slot] = false;
        // A skinned actor starts from the state of the authored object it was cloned from.
        const std::uint16_t authoredSlot = definition < definitionSlots_.size() ? definitionSlots_[definition] : kNoIndex;
        if (skinned && authoredSlot < runtimeStates_.size()) {
            // This takes the authored actor's state as it is now, not its initial one, so the
            // fields that name the slot and the flags below must be set again.
            state = runtimeStates_[authoredSlot];
        } else {
            state = MissionObjectRuntimeState{};
        }
        // animationKey picks its variant from this index and shot events name their source by it,
        // so the cloned value would point to the wrong actor.
        state.slotIndex = static_cast<std::int16_t>(slot);
        state.definitionIndex = static_cast<std::int16_t>(definition);
    }
    if (!skinned) {
        state.active = 0;
        return true;
    }
    state.side = static_cast<std::uint8_t>(1 + (f::sideByte(record) & 1));
    // The cloned state can carry a special actor's flags, which would make animationKey choose
    // special or scripted clips for an ordinary spawned actor.
    state.bindingByte = 0;
    state.specialActorKind = 0;
    state.started = 0;
    state.specialActor = 0;
    state.specialSlotNumber = 255;
    state.secondSpecial = 0;
    state.notScriptedPose = 0;
    state.scriptedPose = 0;
    if (const WeaponId weapon = f::weaponOf(record); weapon < kWeaponSlotCount) {
        const std::uint16_t clip = weaponDefinition(weapon).roundsPerClip;
        state.weaponId = weapon;
        state.roundsPerClip = static_cast<std::int16_t>(clip);
        // A new actor starts with a full clip and four in reserve, so a clip of 30 gives 30 and
        // 120. A known actor keeps its rounds, cut down if its present weapon has a smaller clip.
        if (rebind) {
            state.loadedRounds = static_cast<std::int16_t>(clip);
            state.reserveRounds = static_cast<std::int16_t>(std::min(4 * clip, 0xFFFF));
        } else {
            state.loadedRounds = std::min(state.loadedRounds, state.roundsPerClip);
        }
    }
    return true;
}

// Mirrors one record into its slot. It first decides whether the object is visible, then takes the
// skinned or the plain path; both end with the slot either entered into the active objects or
// removed from them.
void GameplaySession::importObjectRecord(std::uint16_t s, const LegacyActorRecord& record,
                                         const ObjectImportFrame& frame) {
    // Claimed even if the object turns out hidden, so the sweeps at the end of the import leave
    // this slot alone.
    claimedSlots_[s] = 1;
    MissionObjectSlot& slot = objectSlots_[s];
    slot.scale = f::scale(record);
    slot.scaleByte = f::scaleByte(record);
    slot.flagsWord = f::flagsWord(record);
    guestObjectIndices_[s] = f::guestObjectIndex(record);

    const MissionModelEntry* model = slotModel(s);
    const bool hmd = model != nullptr && model->kind() == MissionModelKind::Hmd;
    const bool skinned = isSkinnedActor(model, record);
    const std::size_t parts = hmdPartCount(model);
    const bool fullParts = hasFullPartPoses(s, record);
    const bool present = isPresent(record);
    const bool hidden = f::hidden(record);
    hiddenObjects_[s] = hidden ? 1 : 0;
    const std::size_t definition = slot.definitionIndex;
    // inView asks whether a listed room names the authored object, inRoom whether the record's
    // present position lies in one of those rooms. An object that has moved away from its authored
    // room can thus still be shown.
    const bool inView = definition < definitionsInView_.size() && definitionsInView_[definition] != 0;
    const f::GuestWorldPoint at = f::position(record);
    const bool inRoom = std::any_of(roomModelList_.begin(), roomModelList_.end(),
                                    [&](std::uint16_t room) { return roomHolds(room, at.x, at.z); });
    const bool firstMission = package_.mission.index == kImportFirstMission;
    // During the first mission's intro the special actors skip the room test, but still need to be
    // unhidden and have their part poses.
    const bool specialIntro = mode_ == GameplayMode::Intro && firstMission && isSpecialActorSlot(s);
    const bool posesAsStored = (f::flagsWord(record) & kPosesAsStoredFlag) != 0;
    const std::vector<MissionObjectDefinition>& templates = package_.objects.definitions;
    const bool crate = slot.templateIndex < templates.size() &&
                       isRetailCrateModel(slot.objectClass, templates[slot.templateIndex].modelName);

    bool shown = false;
    if (crate) {
        // Crates ignore rooms and show as long as the mission is in play.
        shown = frame.inPlay;
    } else if (skinned) {
        // A skinned actor must be unhidden and have a pose for each part. Beyond that one reason
        // is enough: poses handed over as stored, the special intro, or the guest's room flag
        // together with a room test of our own.
        shown = !hidden && fullParts && (posesAsStored || specialIntro || (f::inRoom(record) && (inView || inRoom)));
    } else {
        shown = inView || inRoom ||
                (firstMission && frame.inPlay && alwaysShownInFirstMission(definition, f::objectClass(record)));
    }
    // A destroyed object that leaves wreckage behind stays drawn even when the guest hides it.
    const bool showsWreckage = !skinned && isDestroyed(record) && slot.hitPointsKind != 0 && slot.hasReplacement != 0;
    // Wreckage lifts only the hidden flag; the record must still be present and pass the room
    // test.
    const bool visible = present && shown && (!hidden || showsWreckage);

    const std::uint8_t scriptedKind =
        hmd && f::routineWord(record) != 0 && !f::isSkinnedActor(record)
            ? scriptedAnimationKind(package_.mission.index, definition, record)
            : 0;
    const bool animated = scriptedKind != 0 && f::present(record) && f::health(record) > 0 &&
                          !f::destroyed(record) && present && !hidden && shown &&
                          (f::partPoses(record).size() >= parts ||
                           (f::motionWord(record) != 0 && posesAsStored) || scriptedKind == 1);
    animated_[s] = animated;
    if (animated && scriptedKind != 1) {
        heldWeapons_[s] = {scriptedKind == 2 ? kScriptedFlamethrower : kScriptedChainGun, 1};
    }

    if (skinned) {
        MissionObjectRuntimeState& state = runtimeStates_[s];
        state.side = static_cast<std::uint8_t>(1 + (f::sideByte(record) & 1));
        const WeaponId weapon = f::weaponOf(record);
        // An unknown weapon becomes kNoWeapon here, even where binding left the earlier weapon in
        // place.
        state.weaponId = weapon < kWeaponSlotCount ? weapon : kNoWeapon;
        const std::optional<std::int32_t> heightOverride = f::heightOverride(record);
        state.hasHeightOverride = heightOverride ? 1 : 0;
        state.heightOverride = heightOverride.value_or(0);
        if (!visible) {
            state.retire();
            // Retiring leaves the health alone, so it is set from the record here. The next import
            // compares it with the new health to notice an actor that came back to life.
            state.health = std::max<std::int16_t>(f::health(record), 0);
            slotHealth_[s] = state.health;
            removed_[s] = true;
            clearPartPoses(slot);
            leaveActiveObjects(s);
            return;
        }
        // The order matters: this call sets the position, heading and health, updateActorAction
        // places the muzzle flash from them, and placeSkinnedSlot reads the height chosen here.
        applySkinnedActorRecord(s, record, frame.changed);
        updateActorAction(state, record, frame.changed);
        slotHealth_[s] = state.health;
        swapped_[s] = false;
        slot.swapped = 0;
        removed_[s] = false;
        placeSkinnedSlot(s, record);
    } else {
        if (hmd) {
            // The model could show an actor but the record is not one now, so no actor clip may go
            // on running.
            runtimeStates_[s].retire();
        }
        slot.swapped = opensIntoReplacement(slot.objectClass) && f::opened(record) ? 1 : 0;
        // A record without a maximum and without the destroyed flag says nothing about health, so
        // the slot keeps its value.
        if (slot.hitPointsKind != 0 && (f::maximumHealth(record) > 0 || f::destroyed(record))) {
            const bool destroyed = isDestroyed(record);
            // The destroyed flag wins over a health that is still positive, and negative health is
            // stored as 0.
            slotHealth_[s] = destroyed ? std::int16_t{0} : f::health(record);
            // Wreckage stays; the class-17 lights of kind 4 keep whatever their swap was.
            if (destroyed && !(slot.objectClass == 17 && slot.hitPointsKind == 4)) {
                swapped_[s] = true;
            }
        }
        // This is the plain present flag, not isPresent: an object waiting for its action to start
        // is not drawn, yet its pose is kept up to date.
        if (f::present(record)) {
            if (hmd) {
                copyActorPoseBlock(slot.partPoses, record, f::heightOverride(record).has_value());
            }
            // A record without a coordinate matrix carries no rotation (its matrix reads as zeros, which would
            // fold the model to a point), so such an object keeps the rotation it has.
            if (f::hasRotation(record) && (model == nullptr || model->lightKind != kLightConeKind)) {
                setRotation(slot.pose, f::rotation(record));
            }
            slot.pose.t[0] = at.x;
            slot.pose.t[1] = f::negated(at.y);
            slot.pose.t[2] = at.z;
        }
        removed_[s] = !visible;
        if (!visible) {
            leaveActiveObjects(s);
            return;
        }
    }
    // Reached by visible objects only; both paths above return early for the others.
    enterActiveObjects(s);
}

void GameplaySession::applySkinnedActorRecord(std::uint16_t s, const LegacyActorRecord& record, bool changed) {
    MissionObjectRuntimeState& state = runtimeStates_[s];
    const std::int16_t health = f::health(record);
    state.active = 1;
    // Stored without its sign. The local value keeps it, because the pose class below tells dying
    // (0) from dead (below 0) by it.
    state.health = std::max<std::int16_t>(health, 0);
    // At least 1 and never below the current health: a maximum of 0 with health 120 gives 120.
    state.maximumHealth = static_cast<std::uint16_t>(std::max<int>({f::maximumHealth(record), health, 1}));
    // Taken before the position is overwritten, as the distance moved is measured from it.
    const WorldPoint previous = state.position;
    const f::GuestWorldPoint at = f::position(record);
    state.position = {static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z)};
    // With a full set of part poses the height comes from the record's position. The height
    // override counts only without one, and the slot then keeps the part poses it already had.
    if (f::partPoses(record).size() >= hmdPartCount(slotModel(s)) && hmdPartCount(slotModel(s)) > 0) {
        copyActorPoseBlock(objectSlots_[s].partPoses, record, false);
    } else if (const std::optional<std::int32_t> height = f::heightOverride(record)) {
        state.position.y = *height;
    }
    state.secondPosition = state.position;
    const std::array<std::int16_t, 9>& rotation = f::rotation(record);
    state.heading = headingFromRotation(rotation[2], rotation[8]);

    // An unchanged snapshot repeats the same position. Measuring again would give 0 and make a
    // walking actor stand still.
    if (changed) {
        state.distanceMoved = std::hypot(state.position.x - previous.x, state.position.z - previous.z);
        const std::uint8_t variantGait = f::variantGait(record) ? 1 : 0;
        // Only x and z count, and exactly 1 still means standing. A step of 3 in x and 4 in z
        // gives 5 and counts as moving.
        const bool moving = state.distanceMoved > kMovingDistance;
        std::uint8_t movementType = 0;
        if (moving) {
            movementType = variantGait != 0 ? 1 : 2;
            state.movingVariant = variantGait;
            state.standingVariant = 0;
        } else {
            state.standingVariant = variantGait;
            state.movingVariant = 0;
        }
        // Counter A restarts only when the movement type changes; otherwise the walk would begin
        // anew with each import.
        if (movementType != state.movementType) {
            state.movementType = movementType;
            state.animationCounterA = 0;
        }
    }

    // Uses the stored distance, so an import without a change judges movement by the last one
    // measured.
    const bool moving = state.distanceMoved > kMovingDistance;
    const bool alert = f::alert(record);
    std::uint8_t poseClass = kStandingPose;
    if (health > 0) {
        if (moving) {
            // While moving, being alert is not enough for the alert pose; the shot counter must be
            // running too.
            poseClass = alert && f::shotCounter(record) != 0 ? kAlertPose : kMovingPose;
        } else {
            poseClass = alert ? kAlertPose : kStandingPose;
        }
    } else {
        poseClass = health < 0 ? kDeadPose : kDyingPose;
    }
    // Counter B and the pose sub-counter belong to the pose class, so they restart only when it
    // changes.
    if (poseClass != state.poseClass) {
        state.poseClass = poseClass;
        state.animationCounterB = 0;
        state.counters[MissionObjectRuntimeState::kPoseSubCounter] = 0;
    }
}

void GameplaySession::placeSkinnedSlot(std::uint16_t s, const LegacyActorRecord& record) {
    cx::math::GteMatrix& pose = objectSlots_[s].pose;
    setRotation(pose, f::rotation(record));
    const f::GuestWorldPoint at = f::position(record);
    pose.t[0] = at.x;
    // The height comes from the state, which may hold the height override, while x and z come
    // straight from the record.
    pose.t[1] = f::negated(roundedCoordinate(runtimeStates_[s].position.y));
    pose.t[2] = at.z;
}

// Takes over the record's action and shot state, and adds a shot event for each new visible shot.
// It expects applySkinnedActorRecord to have run first for the same record.
void GameplaySession::updateActorAction(MissionObjectRuntimeState& state, const LegacyActorRecord& record,
                                        bool changed) {
    // Handling the same snapshot twice could count one shot as two.
    if (!changed) {
        return;
    }
    const std::uint8_t actionActive = f::actionActiveWord(record) != 0 ? 1 : 0;
    const std::uint8_t code = f::actionCode(record);
    const std::uint8_t step = f::actionStep(record);
    // A change in any part of the triple restarts counter B, so a new step of the same action
    // starts its clip from the beginning.
    if (actionActive != state.actionActive || code != state.actionCode || step != state.actionStep) {
        state.actionActive = actionActive;
        state.actionCode = code;
        state.actionStep = step;
        state.animationCounterB = 0;
    }
    const std::uint8_t scripted = package_.mission.index == kImportFirstMission &&
                                          ((code == kClimbAction && step == kClimbStep) ||
                                           (code == kSurrenderAction && step == kSurrenderStep))
                                      ? 1
                                      : 0;
    if (scripted != state.scriptedPose) {
        state.scriptedPose = scripted;
        state.animationCounterB = 0;
    }

    std::uint32_t& lastShot = state.counters[MissionObjectRuntimeState::kLastShotCounter];
    const std::int16_t health = f::health(record);
    // Death overrides the scripted pose found above and clears the gait variants and fire state.
    // No shot can be added after this, even if the record's counter is still running.
    if (health <= 0) {
        state.scriptedPose = 0;
        state.standingVariant = 0;
        state.movingVariant = 0;
        if (state.movementType != 0) {
            state.movementType = 0;
            state.animationCounterA = 0;
        }
        const std::uint8_t poseClass = health < 0 ? kDeadPose : kDyingPose;
        if (poseClass != state.poseClass) {
            state.poseClass = poseClass;
            state.counters[MissionObjectRuntimeState::kPoseSubCounter] = 0;
            state.animationCounterB = 0;
        }
        lastShot = 0;
        state.fireState = 0;
        return;
    }

    const std::uint32_t previous = lastShot;
    const std::uint32_t counter = f::shotCounter(record);
    lastShot = counter;
    state.fireState = counter != 0 ? 2 : f::alert(record) ? 1 : 0;
    // Only starting or stopping to fire restarts the clip here; a change from 3 to 4 does not.
    if ((counter != 0) != (previous != 0)) {
        state.animationCounterB = 0;
    }
    // A shot is new when the counter leaves 0 or rises: 0 to 1 and 3 to 4 are new, 4 to 4 and 4 to
    // 2 are not. The previous value is capped at 255, so any counter above 255 counts as a new
    // shot.
    const bool newShot = counter != 0 && (previous == 0 || counter > std::min<std::uint32_t>(previous, 255));
    if (!newShot || !weaponEffect(state.weaponId).firesVisibleShots()) {
        return;
    }
    // Adding as unsigned lets the count wrap, where a signed overflow would be undefined.
    state.shotsFired = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.shotsFired) + 1);
    state.animationCounterB = 0;
    const double angle = headingRadians(state.heading);
    const double sine = std::sin(angle);
    const double cosine = std::cos(angle);
    const WorldPoint& p = state.position;
    // World y grows downwards, so subtracting raises the flash above the actor's position. An
    // angle of 0 puts it 100 units ahead along z.
    addShotEvent({p.x + kMuzzleReach * sine, p.y - kMuzzleHeight, p.z + kMuzzleReach * cosine}, {sine, 0.0, cosine},
                 1.0);
    // Relies on addShotEvent having put the new event last; the source is filled in afterwards.
    ShotEvent& event = shotEvents_.back();
    event.sourceKind = kActorShotSource;
    event.sourceSlot = static_cast<std::uint16_t>(state.slotIndex);
}

// Builds the slot's pose from the runtime state alone, for active actors only. The old matrix is
// replaced whole, so any tilt taken from a record is lost and just the turn about y remains.
void GameplaySession::rebuildSlotPose(std::size_t s) {
    if (s >= runtimeStates_.size() || s >= objectSlots_.size() || runtimeStates_[s].active == 0) {
        return;
    }
    const MissionObjectRuntimeState& state = runtimeStates_[s];
    cx::math::GteMatrix pose;
    math::setYawRotation(pose, state.heading);
    pose.t[0] = roundedCoordinate(state.position.x);
    // The pose keeps y negated, hence the sign change before rounding: a world y of -2133 is
    // stored as 2133.
    pose.t[1] = roundedCoordinate(-state.position.y);
    pose.t[2] = roundedCoordinate(state.position.z);
    objectSlots_[s].pose = pose;
}

} // namespace cx::game
