/*
 * Checks how a session ties certain guest actors to fixed special slots in mission 0, and how it
 * lets go of them. specialActorLevel builds a rig whose snapshot holds the actors; a test then
 * edits records in place, and the session learns of it at the next rig.import().
 * findSpecialActorSlot only answers for the record it is handed, while an import binds, shows or
 * retires slots. Bindings last from one import to the next, so the order of steps within a test
 * matters.
 */
#include "game/session/gameplay_session.h"
#include "support/session/object_import_rig.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace cx::game {
namespace {

using test::makeSkinnedActor;
using test::ObjectImportRig;
using Record = LegacyActorRecord;

constexpr std::size_t kParts = test::kSyntheticSkinnedParts;
// Besides sizing the level, this is passed to findSpecialActorSlot, and the places of the spawned
// actors count from it: B1 at 185, A1 at 186, A0 at 187.
constexpr std::size_t kAuthored = 185;
// The guest records of the spawned actors: B1 right after the authored objects, then A1, then A0.
constexpr std::size_t kB1Record = kAuthored;
constexpr std::size_t kA1Record = kAuthored + 1;
constexpr std::size_t kA0Record = kAuthored + 2;
// One room size plus 1000 along x, for the actors that the level puts in room 1. The lifts go to
// room 2 instead.
constexpr std::array<std::int32_t, 3> kNear{test::kSyntheticRoomSize + 1000, 0, 500};

// A level of the given mission with 185 objects: 172 an actor of class 53, 184 a guard of class 1, the others
// lifts out of view; the guest's records 185 to 187 are the three spawned actors, as the first mission spawns
// them, each a skinned actor in view.
ObjectImportRig specialActorLevel(std::uint32_t mission) {
    test::SyntheticMission description(mission);
    description.templates.push_back({53, "GUARD.HMD", ""}); // 5
    // Fills the whole list with lifts first; the two lines after it then overwrite entries 172 and
    // 184, so they have to come later.
    description.objects.resize(kAuthored, {.templateIndex = 3, .room = 2, .position = {9000, 0, 0}});
    description.objects[172] = {.templateIndex = 5, .room = 1, .position = kNear};
    description.objects[184] = {.templateIndex = 1, .room = 1, .position = kNear};
    ObjectImportRig rig(description.package());
    makeSkinnedActor(rig.record(184), kParts, kNear);
    const struct {
        std::int16_t objectClass;
        std::uint32_t templateIndex;
        std::uint32_t instance;
    } kSpawned[] = {{1, 1, 0x801A4934}, {53, 5, 0x801A431C}, {53, 5, 0x801A4A6C}};
    // The order of the table is the order of the records, and a special actor is recognised by its
    // place as well as its instance word, so the rows cannot be exchanged.
    for (const auto& s : kSpawned) {
        // A copy and not a reference, because the push_back below may move the records in memory.
        Record record = rig.record(172);
        // Taken before the record is added, so that the index equals the place it is about to get:
        // 185 for the first, then 186 and 187.
        record.index = static_cast<std::int32_t>(rig.snapshot.actors.size());
        record.kind = s.objectClass;
        record.kindIndex = s.templateIndex;
        record.secondKindWord = 1;
        record.instance = s.instance;
        // positionCopy goes into the identity hash, so using the index as x gives each spawned
        // actor a copy of its own, such as (187, 0, 0) for A0.
        record.positionCopy = {record.index, 0, 0};
        makeSkinnedActor(record, kParts, kNear);
        rig.snapshot.actors.push_back(record);
    }
    return rig;
}

TEST(SessionSpecialActors, TheSpawnedActorsTakeTheirSlotsByPlaceAndInstanceAndNoDynamicSlot) {
    ObjectImportRig rig = specialActorLevel(0);
    const GameplaySession& session = *rig.session;
    const std::uint16_t a0 = session.specialActorSlot(GameplaySession::kSpecialA0);
    const std::uint16_t a1 = session.specialActorSlot(GameplaySession::kSpecialA1);
    const std::uint16_t b1 = session.specialActorSlot(GameplaySession::kSpecialB1);
    // Without a slot the indexing below would use kNoIndex, so the test stops here.
    ASSERT_NE(a0, kNoIndex);
    ASSERT_NE(b1, kNoIndex);

    // A0's place with A1's instance word: not A0's, and not A1's either (A1 stands one place earlier).
    rig.record(kA0Record).instance = 0x801A431C;
    EXPECT_EQ(session.findSpecialActorSlot(rig.record(kA0Record), kAuthored), std::nullopt);
    EXPECT_EQ(session.findSpecialActorSlot(rig.record(kA1Record), kAuthored), a1);
    EXPECT_EQ(session.findSpecialActorSlot(rig.record(kB1Record), kAuthored), b1);
    EXPECT_EQ(session.findSpecialActorSlot(rig.record(184), kAuthored), std::nullopt); // authored
    rig.import();
    EXPECT_FALSE(rig.shown(a0));
    // -1 means not bound yet, and the slot can still claim its actor. That differs from the -2
    // further down, after which it no longer can.
    EXPECT_EQ(session.specialActorGuestObject(GameplaySession::kSpecialA0), -1);

    // Puts back A0's own instance word. Since the slot was never bound, the next import claims the
    // record as if nothing had happened.
    rig.record(kA0Record).instance = 0x801A4A6C;
    rig.import();
    for (const auto& [slot, which, record] :
         {std::tuple{a0, GameplaySession::kSpecialA0, kA0Record}, std::tuple{a1, GameplaySession::kSpecialA1, kA1Record},
          std::tuple{b1, GameplaySession::kSpecialB1, kB1Record}}) {
        SCOPED_TRACE(which);
        EXPECT_TRUE(rig.shown(slot));
        EXPECT_EQ(session.specialActorGuestObject(which), static_cast<std::int32_t>(record));
        // The hash is stored at binding. It is how the session later notices that another actor
        // stands in the same place.
        EXPECT_EQ(session.specialActorHash(which), actorIdentityHash(rig.record(record)));
        EXPECT_TRUE(session.specialActorSeen(which));
        EXPECT_EQ(session.guestObjectIndices()[slot], static_cast<std::int32_t>(record));
        EXPECT_EQ(rig.state(slot).started, 1);
        EXPECT_EQ(rig.state(slot).specialActor, 1);
        EXPECT_EQ(rig.state(slot).active, 1);
    }
    // The records the special slots claim bind no dynamic slot.
    for (const std::uint16_t s : session.dynamicSlots()) {
        // Every dynamic slot must be free: the other records are authored objects, and the three
        // spawned ones belong to special slots.
        EXPECT_EQ(session.guestObjectIndices()[s], -1) << s;
    }

    // Another actor at A0's place: refused, and the forget check marks A0 lost for good.
    rig.record(kA0Record).positionCopy = {1, 1, 1};
    EXPECT_EQ(session.findSpecialActorSlot(rig.record(kA0Record), kAuthored), std::nullopt);
    // The lookup above has already refused the record, but it is the import that marks the slot as
    // lost, drops its hash and hides it.
    rig.import();
    EXPECT_EQ(session.specialActorGuestObject(GameplaySession::kSpecialA0), -2);
    EXPECT_EQ(session.specialActorHash(GameplaySession::kSpecialA0), 0u);
    EXPECT_FALSE(rig.shown(a0));
    EXPECT_EQ(rig.state(a0).active, 0);
    rig.record(kA0Record).positionCopy = {static_cast<std::int32_t>(kA0Record), 0, 0};
    // The record is A0's again in place, instance and position copy, yet it is refused: a lost
    // slot does not bind a second time.
    EXPECT_EQ(session.findSpecialActorSlot(rig.record(kA0Record), kAuthored), std::nullopt);
    // Losing A0 leaves its neighbour A1 bound and shown.
    EXPECT_TRUE(rig.shown(a1));
}

TEST(SessionSpecialActors, B0FollowsItsAuthoredRecordAndTheOthersRetireWhenUnclaimed) {
    ObjectImportRig rig = specialActorLevel(0);
    const GameplaySession& session = *rig.session;
    const std::uint16_t b0 = session.specialActorSlot(GameplaySession::kSpecialB0);
    const std::uint16_t b1 = session.specialActorSlot(GameplaySession::kSpecialB1);
    // Binds the slots first, so that the cases below start from a B0 that is shown and has been
    // seen.
    rig.import();
    ASSERT_TRUE(rig.shown(b0));
    EXPECT_TRUE(session.specialActorSeen(GameplaySession::kSpecialB0));

    // The rows run in order on one session. An active word of 1 with code 5 keeps B0, and the same
    // word with code 0 retires it, as does a missing record. The last row brings B0 back, so its
    // retirement is not final, unlike the loss of A0 in the test above.
    const struct {
        const char* what;
        bool present;
        std::uint32_t actionActive;
        std::uint8_t actionCode;
        bool retired;
    } kCases[] = {
        {"present and acting", true, 1, 5, false},
        {"present, action not started", true, 1, 0, true},
        {"gone", false, 0, 0, true},
        {"back", true, 0, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Record& record = rig.record(184);
        record.present = c.present;
        record.actionActiveWord = c.actionActive;
        record.actionCode = c.actionCode;
        rig.import();
        EXPECT_EQ(rig.state(b0).active == 0, c.retired);
        EXPECT_EQ(session.isSlotRemoved(b0), c.retired);
    }

    // B1's record leaves the table: its slot is retired and forgets it.
    rig.snapshot.actors.resize(kB1Record);
    // Cutting the table to 185 records keeps 0 to 184 and drops all three spawned actors. B1 then
    // ends at -2, with its part poses emptied.
    rig.import();
    EXPECT_FALSE(rig.shown(b1));
    EXPECT_EQ(rig.state(b1).active, 0);
    EXPECT_EQ(rig.slot(b1).partPoses.partCount, 0);
    EXPECT_EQ(session.specialActorGuestObject(GameplaySession::kSpecialB1), -2);
}

TEST(SessionSpecialActors, AnAlertActorLooksAtThePlayerAndRoamsOverItsPathAndThePlayer) {
    ObjectImportRig rig = specialActorLevel(0);
    const GameplaySession& session = *rig.session;
    const std::uint16_t a1 = session.specialActorSlot(GameplaySession::kSpecialA1);
    Record& record = rig.record(kA1Record);
    record.position = {9000, -20, -3000};
    record.alert = true;
    // 83 is the action word that looksAtPlayer accepts; the 82 used further down is not.
    record.actionWord = 83;
    rig.import();
    const MissionObjectRuntimeState& state = rig.state(a1);
    ASSERT_EQ(state.active, 1);
    const double px = session.locomotion().x;
    const double pz = session.locomotion().z;
    EXPECT_EQ(state.lookAtX, px);
    EXPECT_EQ(state.lookAtZ, pz);
    // The import that finds the actor looking at the player sets this timer to 200.
    EXPECT_EQ(state.counters[MissionObjectRuntimeState::kLookTimer], 200u);
    // Special slot 1's path: (3863, 6745), (3844, 6625), (2989, 4376).
    EXPECT_EQ(state.boundsMinX, std::min({9000.0, 2989.0, px}) - 1600);
    EXPECT_EQ(state.boundsMaxX, std::max({9000.0, 3863.0, px}) + 1600);
    // The bounds cover the actor, its path and the player, widened by 1600 on each side. If the
    // player stands within the span of the other two, x runs from 1389 to 10600 and z from -4600
    // to 8345.
    EXPECT_EQ(state.boundsMinZ, std::min({-3000.0, 4376.0, pz}) - 1600);
    EXPECT_EQ(state.boundsMaxZ, std::max({-3000.0, 6745.0, pz}) + 1600);
    // The record's y of -20 changes sign on its way into the slot's pose.
    EXPECT_EQ(rig.slot(a1).pose.t[1], 20);

    // Not looking: the look timer is left alone.
    record.actionWord = 82;
    rig.import();
    EXPECT_EQ(rig.state(a1).counters[MissionObjectRuntimeState::kLookTimer], 200u);
}

TEST(SessionSpecialActors, OtherMissionsNeverMatchOrRetire) {
    // The same records as in the tests above, so the mission number is the only difference.
    ObjectImportRig rig = specialActorLevel(1);
    const GameplaySession& session = *rig.session;
    for (const std::size_t record : {kA0Record, kA1Record, kB1Record}) {
        EXPECT_EQ(session.findSpecialActorSlot(rig.record(record), kAuthored), std::nullopt) << record;
    }
    rig.session->importObjects(rig.snapshot, true);
    // Copies, because the session's own lists would change together with whatever the next call
    // did and the comparison would prove nothing.
    const std::vector<MissionObjectRuntimeState> states(session.runtimeStates().begin(),
                                                        session.runtimeStates().end());
    const std::vector<std::uint16_t> active(session.activeObjects().begin(), session.activeObjects().end());
    // Called on its own after the full import, so any difference in the states or the active list
    // would be its doing.
    rig.session->importSpecialActors(rig.snapshot, true);
    EXPECT_TRUE(std::equal(states.begin(), states.end(), session.runtimeStates().begin(),
                           session.runtimeStates().end()));
    EXPECT_TRUE(std::equal(active.begin(), active.end(), session.activeObjects().begin(),
                           session.activeObjects().end()));
    // Still -1 and not -2: in this mission the slot was neither bound nor marked as lost.
    EXPECT_EQ(session.specialActorGuestObject(GameplaySession::kSpecialA0), -1);
}

} // namespace
} // namespace cx::game
