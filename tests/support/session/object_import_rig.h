#pragma once

#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "support/bridge/test_frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace cx::test {

// Header-only: the session library links after the test support library.

// A session over a package (built once, then left alone) with an editable copy of its first guest frame's
// snapshot and status. import() publishes the edited snapshot on the real bridge as the next frame and runs
// the object import and the special-actor import on that frame's snapshot, as the frame import will.
struct ObjectImportRig {
    explicit ObjectImportRig(game::MissionPackage package);

    game::MissionPackage package;
    std::unique_ptr<game::GameplaySession> session;
    game::LegacyMissionSnapshot snapshot; // its actors: one record per placed object, as the guest made them
    game::LegacyMissionStatus status;

    void import(bool changed = true);
    // The guest record of placed object (or spawned actor) `index`.
    game::LegacyActorRecord& record(std::size_t index) { return snapshot.actors.at(index); }
    // The slot of a placed object; throws when it has none.
    std::uint16_t slotOf(std::size_t object) const;
    const game::MissionObjectSlot& slot(std::size_t s) const { return session->objectSlots()[s]; }
    const game::MissionObjectRuntimeState& state(std::size_t s) const { return session->runtimeStates()[s]; }
    // Shown after the last import: not removed and among the active objects.
    bool shown(std::size_t s) const;
};

// A record the guest animates as a skinned actor of `parts` parts: the actor routine, an actor word and an
// instance, present and in its room, without a height override, standing at `position` (y down) facing
// `heading` (4096 per turn), with one part pose per part (part i translated by (i, i, i)).
void makeSkinnedActor(game::LegacyActorRecord& record, std::size_t parts, std::array<std::int32_t, 3> position,
                      std::int32_t heading = 0);

// A guest-spawned record appended to the snapshot at the next guest object index: a copy of the placed
// object's record with that index and a distinct instance word. Returns its index.
std::size_t appendSpawnedActor(game::LegacyMissionSnapshot& snapshot, std::size_t copyOf);

// ---- definitions ----


inline ObjectImportRig::ObjectImportRig(game::MissionPackage built)
    : package(std::move(built)),
      session(std::make_unique<game::GameplaySession>(package, false)) {
    const game::LegacyNativeMissionBridge::FramePointer frame = session->bridge().currentFrame();
    if (!frame || !frame->snapshot || !frame->status) {
        throw std::runtime_error("ObjectImportRig: the bridge has no first frame");
    }
    snapshot = frame->snapshot->snapshot;
    status = frame->status->status;
}

inline void ObjectImportRig::import(bool changed) {
    const auto frame = publishTestFrame(session->bridge(), snapshot, status);
    session->importObjects(frame->snapshot->snapshot, changed);
    session->importSpecialActors(frame->snapshot->snapshot, changed);
}

inline std::uint16_t ObjectImportRig::slotOf(std::size_t object) const {
    const std::uint16_t s = session->definitionSlots()[object];
    if (s == game::kNoIndex) {
        throw std::invalid_argument("ObjectImportRig: the object has no slot");
    }
    return s;
}

inline bool ObjectImportRig::shown(std::size_t s) const {
    const auto active = session->activeObjects();
    return !session->isSlotRemoved(s) && std::find(active.begin(), active.end(), s) != active.end();
}

inline void makeSkinnedActor(game::LegacyActorRecord& record, std::size_t parts, std::array<std::int32_t, 3> position,
                      std::int32_t heading) {
    record.kindValue = 0x80061874;
    record.actorWord = 1;
    if (record.instance == 0) {
        record.instance = 0x80100000u + static_cast<std::uint32_t>(record.index) * 0x100;
    }
    record.present = true;
    record.inRoom = true;
    record.visibilityFlags = 0;
    record.hasGroundValue = false;
    record.position = {position[0], position[1], position[2]};
    const double angle = heading * 2.0 * std::numbers::pi / 4096.0;
    const auto term = [](double v) { return static_cast<std::int16_t>(std::lround(v * 4096.0)); };
    record.nodeRotation = {term(std::cos(angle)), 0, term(std::sin(angle)), 0, 4096, 0,
                           term(-std::sin(angle)), 0, term(std::cos(angle))};
    record.nodeCount = static_cast<std::uint8_t>(parts);
    for (std::size_t i = 0; i < parts && i < record.nodeMatrices.size(); ++i) {
        record.nodeMatrices[i].rotation = record.nodeRotation;
        const auto v = static_cast<std::int32_t>(i);
        record.nodeMatrices[i].translation = {v, v, v};
    }
}

inline std::size_t appendSpawnedActor(game::LegacyMissionSnapshot& snapshot, std::size_t copyOf) {
    game::LegacyActorRecord record = snapshot.actors.at(copyOf);
    const std::size_t index = snapshot.actors.size();
    record.index = static_cast<std::int32_t>(index);
    record.instance = 0x80120000u + static_cast<std::uint32_t>(index) * 0x100;
    snapshot.actors.push_back(record);
    return index;
}

} // namespace cx::test
