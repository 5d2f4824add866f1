// The frame import: after every guest step the session brings itself in line with the bridge's presentation
// frame. A frame that breaks the contract between bridge and session stops gameplay with a reason word and
// never throws; an accepted one moves its events into the session's latches and requests, and mirrors the
// rooms, the objects, the player, the weapons and the mission status. Everything that costs more than the
// objects and the status runs only when the guest's frame counter moved.

#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"
#include "game/session/objects/object_import_rules.h"
#include "math/heading.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace cx::game {
namespace {

namespace f = guest_fields;

// Two heights further apart than this are different floors.
constexpr double kFloorStep = 160.0;
// Below this the host's sideways aim step counts as none.
constexpr double kStrafeEpsilon = 1e-4;
// The valid byte of the body's requested weapon code.
constexpr std::uint16_t kRequestedWeaponValid = 0xFF00;
// The light slots count down from this.
constexpr std::int32_t kLightSlotBase = 62;

// A null frame holds no events, so callers can pass the published pointer without testing it
// first.
bool holdsEvent(const LegacyPresentationFrame* frame, LegacyFrameEventCode code) noexcept {
    return frame != nullptr && std::any_of(frame->events.begin(), frame->events.end(),
                                           [code](const LegacyFrameEvent& e) { return e.code == code; });
}

bool contains(std::span<const std::uint16_t> list, std::uint16_t value) noexcept {
    return std::find(list.begin(), list.end(), value) != list.end();
}

WorldPoint worldPoint(const f::GuestWorldPoint& p) noexcept {
    return {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
}

// The clamp comes before the cast because a negative value would otherwise wrap to a large
// unsigned one: -5 becomes 0 here, not 65531.
std::uint16_t nonNegative(std::int16_t value) noexcept {
    return static_cast<std::uint16_t>(std::max<std::int16_t>(value, 0));
}

// A gauge's maximum never falls, and is at least 1.
std::uint16_t raisedMaximum(std::uint16_t previous, std::uint16_t current) noexcept {
    // With a previous maximum of 100 and a current value of 80 the result stays 100; with 100 and
    // 120 it rises to 120. Two zeros give 1, so a reader that divides by the maximum never divides
    // by zero.
    return std::max({previous, current, std::uint16_t{1}});
}

GuestEffectRecord guestEffectRecord(const LegacyGuestEffect& effect) noexcept {
    const f::GuestWorldPoint at = f::effectPosition(effect);
    GuestEffectRecord record;
    record.position = {at.x, at.y, at.z};
    record.values = effect.values;
    record.bytes = effect.bytes;
    record.value = effect.value;
    return record;
}

FlameRibbonRecord flameRibbonRecord(const LegacyFlameRibbonSource& source) noexcept {
    const f::GuestWorldPoint start = f::ribbonStart(source);
    const f::GuestWorldPoint end = f::ribbonEnd(source);
    FlameRibbonRecord record;
    record.values = source.values;
    // The first point is the ribbon's start and the second its end, so the order of the pair
    // carries meaning.
    record.points = {{{start.x, start.y, start.z}, {end.x, end.y, end.z}}};
    record.value = static_cast<std::int16_t>(source.value);
    record.bytes = {source.bytesAfter[0],  source.bytesAfter[1],  source.bytesAfter[2],
                    source.bytesBefore[0], source.bytesBefore[1], source.bytesBefore[2]};
    return record;
}

} // namespace

// Handing over the request also empties it, so a second call returns a request with engaged false
// until importFrameEvents stores another one.
MissionMovieRequest GameplaySession::takeMovieRequest() noexcept {
    return std::exchange(movieRequest_, MissionMovieRequest{});
}

// Appends at most one record per source, and sources that are not present leave no gap. The
// position of a record in the list is therefore not its light slot; readers need the slot field
// for that.
void GameplaySession::appendEffectLight(const LegacyLightSource& light) {
    if (!light.present) {
        return;
    }
    EffectLightRecord record;
    record.active = 1;
    record.kind = light.kind;
    record.zeroByte = 0;
    record.parameters = light.parameters;
    record.value = light.value;
    record.oneByte = 1;
    record.x = light.position[0];
    record.y = light.position[1];
    record.z = light.position[2];
    // The subtraction is done in signed arithmetic and only then stored as unsigned. Slot 5 gives
    // 57 and slot 62 gives 0; a slot above 62 would go negative and wrap to a very large value.
    record.slotComplement = static_cast<std::uint32_t>(kLightSlotBase - static_cast<std::int32_t>(light.slot));
    record.slot = light.slot;
    effectLights_.push_back(record);
}

// Stops gameplay and empties what was mirrored from earlier frames, but leaves the rooms, the
// object slots and the last imported sequence alone. It does not end the import by itself: the
// callers in importPresentationFrame return straight after it, or later steps would fill the
// cleared state again.
void GameplaySession::enterFaultState(std::string_view reason) {
    faulted_ = true;
    faultReason_ = reason;

    // Nothing the HUD would keep showing survives a fault.
    playerSlot_.reset();
    guestPlayerPosition_.reset();
    guestPlayerRotation_.reset();
    clearHud(HudClearing::Fault);
    effectLights_.clear();
    statusEntries_.clear();
    routeRecord_.reset();
    statusWords_ = {};
    objectiveStrings_.clear();
    parameterStrings_.clear();
    missionStatusWords_ = {};

    // An accepted later frame clears faulted_ in importPresentationFrame but does not touch this
    // flag, so the stop outlasts the fault word.
    stopped_ = 1;
}

// Runs in a fixed order: refuse or accept the frame, take its events, bring in the world and
// objects, then the player and weapons, and last the status and HUD. Every refusal returns before
// the sequence number is stored, so a refused frame is examined again on the next call.
void GameplaySession::importPresentationFrame() {
    LegacyNativeMissionBridge* const bridge = bridge_.get();
    // The held frame on the thread that launched a step, the newest elsewhere.
    const LegacyNativeMissionBridge::FramePointer frame = bridge != nullptr ? bridge->currentFrame() : nullptr;
    // A frame already imported is left alone, with its effect records and HUD values still
    // standing. The bridge's stopped and running flags are part of the test so that a bridge that
    // stops without publishing anything new still gets past this point and is handled below.
    if (bridge != nullptr && !bridge->stopped && bridge->running && frame &&
        frame->sequence == lastImportedSequence_) {
        return;
    }

    // Cleared ahead of the checks, so that every early return below leaves no effects, ribbons or
    // HUD values of an older frame behind.
    frameImported_ = false;
    guestEffectRecords_.clear();
    flameRibbonRecords_.clear();
    clearHud(HudClearing::NewFrame);

    // Having no bridge, or one that is not running, is no fault: only the player's slot is dropped
    // and gameplay is not stopped. The stopped test sits between the two so that a bridge that
    // stopped is reported, whatever its running flag says.
    if (bridge == nullptr) {
        playerSlot_.reset();
        return;
    }
    if (bridge->stopped) {
        enterFaultState("guest-runtime-fault");
        return;
    }
    if (!bridge->running) {
        playerSlot_.reset();
        return;
    }
    if (!frame) {
        enterFaultState("missing-frame");
        return;
    }
    if (!frame->isUsable(lastImportedSequence_)) {
        // With 7 as the last imported sequence, a frame numbered 5 is reported as non-monotonic,
        // while a frame numbered 9 that is still unusable is reported as invalid.
        enterFaultState(frame->sequence <= lastImportedSequence_ ? "non-monotonic-sequence" : "invalid-frame");
        return;
    }
    const LegacyMissionSnapshot& snapshot = frame->snapshot->snapshot;
    const LegacyMissionStatus& status = frame->status->status;
    // The count is capped before narrowing, so an oversized list cannot wrap round to a small
    // number and make valid indices look out of range.
    const auto worldModelCount = static_cast<std::uint32_t>(
        std::min<std::size_t>(worldModels_.size(), std::numeric_limits<std::uint32_t>::max()));
    if (!snapshot.hasValidIndexLists(worldModelCount)) {
        enterFaultState("active-world-models");
        return;
    }

    // Stored before the world and object steps, which can still throw. A frame that fails there
    // counts as imported, so the next call with the same frame returns early and the fault stays
    // in place instead of being cleared and raised again.
    lastImportedSequence_ = frame->sequence;
    faulted_ = false;
    faultReason_ = "none";

    // Effects and ribbons are rebuilt for every accepted frame, even when the guest's frame
    // counter stood still, because their lists were emptied above.
    for (const LegacyGuestEffect& effect : f::guestEffects(snapshot)) {
        if (!f::isEmptyEffect(effect)) {
            guestEffectRecords_.push_back(guestEffectRecord(effect));
        }
    }
    for (const LegacyFlameRibbonSource& source : f::flameRibbonSources(snapshot)) {
        flameRibbonRecords_.push_back(flameRibbonRecord(source));
    }

    // Must run before importMissionStatus, which reads the completion and failure latches set here
    // to decide whether the mission ends in this same import.
    importFrameEvents();

    // The engaged flag makes the first import count as a new frame even if the guest's counter
    // happens to equal the stored initial value.
    const bool newFrameTime = !lastGuestFrameCounterEngaged_ || frame->guestFrameCounter != lastGuestFrameCounter_;
    lastGuestFrameCounter_ = frame->guestFrameCounter;
    lastGuestFrameCounterEngaged_ = true;

    // A guest room that the level cannot list stops gameplay like any other list that does not fit it.
    try {
        // The world step goes first because it may change the current room and rebuild the active
        // objects. If any of the three steps throws a core::Error, the return below comes before
        // frameImported_ is set, and the player, weapons and status of this frame are not taken.
        if (newFrameTime) {
            importFrameWorld(snapshot);
        }
        importObjects(snapshot, newFrameTime);
        importSpecialActors(snapshot, newFrameTime);
    } catch (const core::Error&) {
        enterFaultState("active-world-models");
        return;
    }
    frameImported_ = true;

    // The host may steer the player only while neither busy flag is set and the guest does not
    // restrict him, or overrides its own restriction. The host's aim goes ahead of a heading
    // waiting to be restored when both apply.
    const bool busy = f::playerBusyA(snapshot) || f::playerBusyB(snapshot);
    const bool free = !busy && (!f::restricted(snapshot) || f::restrictedOverride(snapshot));
    const bool steering = locomotion_.aimSteering != 0;
    const bool hostAimPose = aimRequested_ && steering && free;
    const bool headingRestore = restoredHeading_.has_value() && f::inPlay(snapshot) && free;
    // Left empty, importPlayer takes the heading from the guest's rotation. That also happens in
    // an aim pose the host has not engaged yet: no saved heading is used, but the body still keeps
    // its own floor.
    std::optional<std::int32_t> headingSource;
    if (hostAimPose) {
        if (hostAimEngaged_) {
            headingSource = savedBodyHeading_;
        }
    } else if (headingRestore) {
        headingSource = *restoredHeading_;
    }

    if (newFrameTime) {
        const std::optional<f::GuestWorldPoint> guestPlayer = f::guestPlayerPosition(snapshot);
        if (f::inPlay(snapshot) && guestPlayer) {
            guestPlayerPosition_ = std::array<std::int32_t, 3>{guestPlayer->x, guestPlayer->y, guestPlayer->z};
            guestPlayerRotation_ = f::guestPlayerRotation(snapshot);
        } else {
            guestPlayerPosition_.reset();
            guestPlayerRotation_.reset();
        }
        importPlayerShot(snapshot, status);

        // The aim camera's lean measures from where the guest's camera stood while the aim held still.
        if (!aimRequested_) {
            // While aim is steering and held still, each new frame moves the anchor to the current
            // camera and player. Once the strafe exceeds the threshold, say 0.5, the last still
            // anchor is kept as long as the player is free. During a still aim, only the first
            // busy flag drops it; the second, or a restriction, leaves it as it was.
            aimAnchorEngaged_ = false;
        } else if (steering && std::abs(aimStrafe_) <= kStrafeEpsilon) {
            if (free && guestPlayer) {
                aimAnchor_ = {worldPoint(f::cameraEye(snapshot)), worldPoint(f::cameraTarget(snapshot)),
                              worldPoint(*guestPlayer)};
                aimAnchorEngaged_ = true;
            } else if (f::playerBusyA(snapshot)) {
                aimAnchorEngaged_ = false;
            }
        } else if (!free) {
            aimAnchorEngaged_ = false;
        }

        importPlayer(snapshot, status, headingSource, hostAimPose || headingRestore);
        importWeapons(status);
        statusEntries_.assign(f::statusEntries(status).begin(), f::statusEntries(status).end());
        routeRecord_ = f::routeRecord(status);
    }

    // Outside the new-frame block on purpose: a completion or failure has to take effect even when
    // the guest's frame counter did not move.
    importMissionStatus(status);
    importHudState(snapshot, *frame->status);

    // The waiting heading is held for as long as aim is requested. After release it is written to
    // the guest if the player is free and in play, and otherwise dropped unwritten. A failed write
    // returns before the reset, so the heading is still stored when the fault is raised.
    if (!aimRequested_ && restoredHeading_) {
        if (headingRestore && !bridge->writePlayerHeading(*restoredHeading_)) {
            enterFaultState("host-heading-restore");
            return;
        }
        restoredHeading_.reset();
        hostAimEngaged_ = false;
    }
}

// Needs a bridge, which importPresentationFrame has tested before calling. A request or latch is
// set only when the bridge's flag and the matching event in the published frame agree, so neither
// is enough alone.
void GameplaySession::importFrameEvents() {
    LegacyNativeMissionBridge& bridge = *bridge_;
    // The events of the newest frame: the flags they answer were raised by the step that published it.
    const LegacyNativeMissionBridge::FramePointer published = bridge.publishedFrame.load();
    const LegacyPresentationFrame* const events = published.get();
    if (bridge.retailCheckpointReached && holdsEvent(events, LegacyFrameEventCode::RetailCheckpointReached)) {
        checkpointRequested_ = true;
    }
    // Cleared whether or not the event was found, unlike the pendingOutcome bits below, which stay
    // pending until a frame carries their event.
    bridge.retailCheckpointReached = false;
    if ((bridge.pendingOutcome & legacy_outcome::kMovieDue) != 0 &&
        holdsEvent(events, LegacyFrameEventCode::MovieDue)) {
        // Only this one bit is removed, so a completion or failure pending at the same time
        // survives for its own test below. A movie request the loop has not yet taken is
        // overwritten by the newer one.
        bridge.pendingOutcome &= static_cast<std::uint8_t>(~legacy_outcome::kMovieDue);
        if (bridge.pendingMovie) {
            movieRequest_ = {*bridge.pendingMovie, true};
            bridge.pendingMovie.reset();
        }
    }
    if ((bridge.pendingOutcome & legacy_outcome::kMissionComplete) != 0 &&
        holdsEvent(events, LegacyFrameEventCode::MissionComplete)) {
        bridge.pendingOutcome &= static_cast<std::uint8_t>(~legacy_outcome::kMissionComplete);
        missionCompleteLatched_ = true;
    }
    if ((bridge.pendingOutcome & legacy_outcome::kMissionFailed) != 0 &&
        holdsEvent(events, LegacyFrameEventCode::MissionFailed)) {
        bridge.pendingOutcome &= static_cast<std::uint8_t>(~legacy_outcome::kMissionFailed);
        missionFailedLatched_ = true;
    }
}

// Returns a reference to a member, either the list in use or the cached one, so it holds only
// until that member is next changed. The cache is keyed by the room and its extra rooms in order:
// extras 3, 5 and then 5, 3 cause a rebuild.
const std::vector<std::uint16_t>& GameplaySession::frameRoomModelList(const LegacyMissionSnapshot& snapshot) {
    const std::int16_t room = f::currentRoom(snapshot);
    if (room < 0) {
        // Without a current room the list already in use serves, so the colour check in
        // importFrameWorld still knows which models are in view.
        return roomModelList_;
    }
    const std::span<const std::uint16_t> extras = f::extraRooms(snapshot);
    if (room != importedListRoom_ || !std::equal(extras.begin(), extras.end(), importedListExtras_.begin(),
                                                 importedListExtras_.end())) {
        // The key is stored after the list is built. If building throws, the old key stays beside
        // the old list, and the cache never claims a room whose list it does not hold.
        importedRoomList_ = buildRoomModelList(static_cast<std::uint16_t>(room), extras);
        importedListRoom_ = room;
        importedListExtras_.assign(extras.begin(), extras.end());
    }
    return importedRoomList_;
}

void GameplaySession::importFrameWorld(const LegacyMissionSnapshot& snapshot) {
    const std::vector<std::uint16_t>& rooms = frameRoomModelList(snapshot);

    // A colour list that does not fit its section puts off the whole update while its model is in view: half
    // a room in the new colours would show a seam.
    const auto entryOf = [this](const LegacyRoomVertexColours& record) -> WorldVertexColours* {
        const std::uint16_t model = f::colourWorldModel(record);
        const std::uint16_t section = f::colourSection(record);
        // The search relies on worldVertexColours_ being sorted by model, then section. It stops
        // at the first entry not below the key: looking for model 4, section 2 may land on model
        // 4, section 3, hence the equality tests that follow.
        const auto at = std::lower_bound(worldVertexColours_.begin(), worldVertexColours_.end(),
                                         std::pair{model, section}, [](const WorldVertexColours& e, const auto& key) {
                                             return std::pair{e.model, e.section} < key;
                                         });
        // Equal colour counts are required here because the compare and copy below take their
        // length from the guest's record alone and would otherwise run past the entry.
        if (at == worldVertexColours_.end() || at->model != model || at->section != section ||
            at->colours.size() != record.colours.size()) {
            return nullptr;
        }
        return &*at;
    };
    const std::span<const LegacyRoomVertexColours> colours = f::roomVertexColours(snapshot);
    // Only a misfit whose model is in the current room list defers the update. A misfit out of
    // view is skipped in the loop below while the other records are applied.
    const bool deferred = std::any_of(colours.begin(), colours.end(), [&](const LegacyRoomVertexColours& record) {
        return entryOf(record) == nullptr && contains(rooms, f::colourWorldModel(record));
    });
    if (deferred) {
        // Sets the word without setting faulted_, so gameplay goes on and faultReason still
        // answers none. The next accepted frame resets the word before it tries the colours again.
        faultReason_ = "world-vertex-colors-deferred";
    } else {
        bool changed = false;
        for (const LegacyRoomVertexColours& record : colours) {
            if (WorldVertexColours* entry = entryOf(record)) {
                // Colours that stay as they were keep the revision, so readers holding a copy keep it too.
                if (!std::equal(record.colours.begin(), record.colours.end(), entry->colours.begin())) {
                    std::copy(record.colours.begin(), record.colours.end(), entry->colours.begin());
                    changed = true;
                }
            }
        }
        // One revision covers the whole frame, however many sections changed.
        if (changed) {
            reviseWorldVertexColours();
        }
    }

    effectLights_.clear();
    for (const LegacyLightSource& light : f::lightSources(snapshot)) {
        appendEffectLight(light);
    }

    const std::int16_t room = f::currentRoom(snapshot);
    if (room >= 0) {
        const auto guestRoom = static_cast<std::uint16_t>(room);
        const bool roomChanged = guestRoom != locomotion_.currentRoom;
        // The list can change while the room stays the same, for example when the guest adds an
        // extra room, so both are compared. The new room and list are stored before the model sets
        // and the active objects are rebuilt.
        if (roomChanged || rooms != roomModelList_) {
            locomotion_.currentRoom = guestRoom;
            roomModelList_ = rooms;
            updateWorldModelSets(roomChanged);
            rebuildActiveObjects();
        }
    }
}

// Each qualifying event overwrites the result, so with several in one frame the last one stands.
// With none, playerShotResult_ is left as it was.
void GameplaySession::importPlayerShot(const LegacyMissionSnapshot& snapshot, const LegacyMissionStatus& status) {
    const std::size_t slotCount = objectSlots_.size();
    for (const LegacyWeaponEvent& event : f::weaponEvents(snapshot)) {
        const std::uint8_t kind = f::eventKind(event);
        const std::uint8_t weapon = f::eventWeapon(event);
        if (kind > 1 || weapon >= kWeaponSlotCount) {
            continue;
        }
        PlayerShotResult result;
        result.valid = 1;
        result.weapon = weapon;
        const f::GuestWorldPoint impact = f::eventImpact(event);
        result.impactX = impact.x;
        result.impactY = impact.y;
        result.impactZ = impact.z;
        const std::int16_t target = f::eventTargetObject(event);
        if (target >= 0) {
            // Turns the guest's object index into a session slot by its position in the list: if
            // target 12 is the fourth entry, the slot is 3. An index that is not listed, or whose
            // slot was removed, does not count as a hit.
            const auto found = std::find(guestObjectIndices_.begin(), guestObjectIndices_.end(), target);
            const auto slot = static_cast<std::size_t>(found - guestObjectIndices_.begin());
            if (found != guestObjectIndices_.end() && slot < slotCount && slot < kNoIndex && !isSlotRemoved(slot)) {
                result.hit = 1;
                result.targetSlot = static_cast<std::uint16_t>(slot);
                result.critical = target == f::aimedTargetIndex(status) && f::alertByte(status) != 0 ? 1 : 0;
            }
        }
        // A shot can be neither hit nor missed: a zero result word with no slot found leaves both
        // at 0.
        result.missed = f::eventResultWord(event) != 0 && result.hit == 0 ? 1 : 0;
        playerShotResult_ = result;
    }
}

// Works in two independent halves. The first builds the player's drawn slot from his actor record;
// the second places the locomotion body from the guest's player position. Either can be
// unavailable while the other is still updated.
void GameplaySession::importPlayer(const LegacyMissionSnapshot& snapshot, const LegacyMissionStatus& status,
                                   std::optional<std::int32_t> headingSource, bool keepBodyFloor) {
    const std::span<const LegacyActorRecord> records = f::objects(snapshot);
    const std::int16_t playerIndex = f::playerActorIndex(status);
    const LegacyActorRecord* const record =
        playerIndex >= 0 && static_cast<std::size_t>(playerIndex) < records.size() ? &records[playerIndex] : nullptr;

    const MissionModelEntry* const model =
        playerModelIndex_ < modelEntries_.size() ? &modelEntries_[playerModelIndex_] : nullptr;
    const std::size_t parts = object_import::hmdPartCount(model);
    const bool hmd = model != nullptr && model->kind() == MissionModelKind::Hmd;
    // The record must hold at least as many part poses as the model has parts; otherwise the
    // player gets no slot rather than a partly posed one.
    if (record != nullptr && f::objectClass(*record) == 0 && f::present(*record) && hmd &&
        f::partPoses(*record).size() >= parts) {
        MissionObjectSlot slot;
        slot.modelIndex = playerModelIndex_;
        if (headingSource) {
            math::setYawRotation(slot.pose, *headingSource);
        } else {
            const std::array<std::int16_t, 9>& rotation = f::rotation(*record);
            for (std::size_t i = 0; i < rotation.size(); ++i) {
                // The nine values are in row order: index 5 goes to row 1, column 2.
                slot.pose.m[i / 3][i % 3] = rotation[i];
            }
        }
        const f::GuestWorldPoint at = f::position(*record);
        slot.pose.t[0] = at.x;
        slot.pose.t[1] = f::negated(at.y);
        slot.pose.t[2] = at.z;
        copyActorPoseBlock(slot.partPoses, *record, f::heightOverride(*record).has_value());
        slot.scale = f::scale(*record);
        slot.scaleByte = f::scaleByte(*record);
        slot.flagsWord = f::flagsWord(*record);
        playerSlot_ = slot;
    } else {
        playerSlot_.reset();
    }

    const std::optional<f::GuestWorldPoint> guest = f::guestPlayerPosition(snapshot);
    // Out of play the body and the camera stay exactly as they were, although the slot above has
    // already been updated.
    if (!f::inPlay(snapshot) || !guest) {
        return;
    }
    PlayerLocomotion& body = locomotion_;
    const std::array<std::int16_t, 9>& rotation = f::guestPlayerRotation(snapshot);
    const std::int32_t heading =
        headingSource ? *headingSource : math::headingFromRotation(rotation[2], rotation[8]);
    double y = guest->y;
    bool grounded = record != nullptr ? f::heightOverride(*record).has_value() : body.grounded != 0;
    // While the host steers the body (or hands its heading back) the body keeps its own floor unless the guest
    // stands on one within a step of it.
    if (keepBodyFloor && (!grounded || std::abs(y - body.y) > kFloorStep)) {
        y = body.y;
        grounded = body.grounded != 0;
    }

    // A restricted player follows the guest's place and has his inputs zeroed, but his movement
    // mode and action are kept. The aim heading follows only when the body is not steering its
    // aim, so a steered aim is not pulled round.
    if (f::restricted(snapshot)) {
        body.x = guest->x;
        body.y = y;
        body.z = guest->z;
        body.heading = wrapHeading(heading);
        body.grounded = grounded ? 1 : 0;
        body.forwardInput = 0.0;
        body.strafeInput = 0.0;
        body.turnRate = 0.0;
        if (body.aimSteering == 0) {
            body.aimHeading = heading;
        }
    } else if (aimRequested_ && !f::playerBusyA(snapshot) && !f::playerBusyB(snapshot)) {
        body.x = guest->x;
        body.z = guest->z;
        // In this branch a body off the ground can land on the guest's floor, but a grounded one
        // is neither lifted off nor moved to a different floor.
        if (grounded && (body.grounded == 0 || std::abs(y - body.y) <= kFloorStep)) {
            body.y = y;
            body.grounded = 1;
        }
        body.heading = heading;
    } else {
        // The guest has the player: the body drops whatever it was doing and stands where the guest put it.
        body.x = guest->x;
        body.y = y;
        body.z = guest->z;
        body.heading = heading;
        body.grounded = grounded ? 1 : 0;
        body.movementMode = PlayerLocomotion::Idle;
        body.actionState = PlayerLocomotion::NoAction;
        body.crouched = 0;
        body.aimSteering = 0;
        body.weaponChangeRequest = PlayerLocomotion::NoChange;
        body.movementCycleCounter = 0;
        body.actionTickCounter = 0;
        body.subTickCounter = 0;
        body.actionTimer = 0; // no action is left to time
        body.rollSide = 0;
        body.forwardInput = 0.0;
        body.strafeInput = 0.0;
        body.turnRate = 0.0;
        body.aimPitch = 0.0;
        // Only the valid byte is cleared and the code in the low byte stays: 0xFF05 becomes
        // 0x0005.
        body.requestedWeaponCode = static_cast<std::uint16_t>(body.requestedWeaponCode & ~kRequestedWeaponValid);
        body.cameraLastAim = 0;
        body.cameraInitialised = 0;
        body.aimHeading = heading;
    }
    body.updateCamera();
    // The smoothing state belongs to the body's earlier place, so it is invalidated before the
    // follow camera's pose is rebuilt from the new one.
    followSmoothing_.valid = 0;
    updateFollowCameraPose();
}

void GameplaySession::importWeapons(const LegacyMissionStatus& status) {
    PlayerInventoryState& inventory = locomotion_.inventory;
    const std::uint32_t owned = f::ownedWeaponMask(status);
    const auto& loaded = f::loadedRounds(status);
    const auto& reserve = f::reserveRounds(status);
    for (std::size_t i = 0; i < kWeaponSlotCount; ++i) {
        const auto id = static_cast<WeaponId>(i);
        if ((owned >> i & 1u) != 0) {
            inventory.setWeaponAmmo(id, loaded[i], reserve[i]);
        } else if (id != kNoWeapon) {
            inventory.slots[i] = WeaponSlot{};
            // The replacement may be a slot this loop has not reached yet. If weapons 3 and 5 are
            // both lost and 5 is picked at step 3, it is the current weapon when step 5 clears it,
            // and another is chosen then.
            if (inventory.currentWeapon == id) {
                // The first weapon still held in forward order, from the start of the order.
                inventory.currentWeapon =
                    cycleWeaponStep(inventory, kNoWeapon, WeaponCycleDirection::Next).value_or(kNoWeapon);
            }
        }
    }
    const WeaponId guestWeapon = f::currentWeapon(status);
    // The range test comes first because it guards both the shift and the array index. If the
    // guest's choice fails any test, the weapon settled by the loop above stays current.
    if (guestWeapon < kWeaponSlotCount && (owned >> guestWeapon & 1u) != 0 && inventory.slots[guestWeapon].held != 0) {
        inventory.currentWeapon = guestWeapon;
    }
}

void GameplaySession::importMissionStatus(const LegacyMissionStatus& status) {
    statusWords_ = f::statusWords(status);
    // Replaced only when different: the strings keep their storage from frame to frame.
    if (objectiveStrings_ != f::objectiveStrings(status)) {
        objectiveStrings_ = f::objectiveStrings(status);
    }
    if (parameterStrings_ != f::parameterStrings(status)) {
        parameterStrings_ = f::parameterStrings(status);
    }
    missionStatusWords_ = f::missionStatusWords(status);

    PlayerInventoryState& inventory = locomotion_.inventory;
    inventory.health = nonNegative(f::health(status));
    inventory.healthMax = raisedMaximum(inventory.healthMax, inventory.health);
    inventory.armour = nonNegative(f::armour(status));
    inventory.armourMax = raisedMaximum(inventory.armourMax, inventory.armour);

    const std::uint32_t flags = f::flagWord(status);
    // For a flag word of 0b1011, bits 0, 1 and 3 give 1 and bit 2 gives 0, so bits0And1 below is
    // 1.
    const auto bit = [flags](unsigned n) { return static_cast<std::uint8_t>(flags >> n & 1u); };
    const bool completeA = f::completionFlagA(status);
    const bool completeB = f::completionFlagB(status);
    const bool failedA = f::failureFlagA(status);
    const bool failedB = f::failureFlagB(status);
    statusFlags_.bit0First = bit(0);
    statusFlags_.bit0Second = bit(0);
    statusFlags_.bit1 = bit(1);
    statusFlags_.bit2 = bit(2);
    statusFlags_.bit3 = bit(3);
    statusFlags_.bits0And1 = static_cast<std::uint8_t>(bit(0) & bit(1));
    statusFlags_.ending = completeA || completeB ? 1 : 0;
    statusFlags_.failing = failedA ? 1 : 0;
    statusFlags_.cleared = {};

    // Failure is tested first and wins over completion in the same frame. Any one failure sign is
    // enough, whereas the end orbit needs both completion flags and the latched event, so
    // statusFlags_.ending can be set before the orbit starts. Only failure sets stopped_ here.
    if (failedA || failedB || missionFailedLatched_) {
        stopped_ = 1;
        mode_ = GameplayMode::Gameplay;
        modeTicks_ = 0;
    } else if (completeA && completeB && missionCompleteLatched_) {
        mode_ = GameplayMode::EndOrbit;
        modeTicks_ = 0;
    }
}

} // namespace cx::game
