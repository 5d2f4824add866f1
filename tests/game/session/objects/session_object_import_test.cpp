#include "disc/retail_disc.h"
#include "game/session/gameplay_session.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/object_import_rig.h"
#include "support/session/retail_shaped_session_fixture.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::appendSpawnedActor;
using test::makeSkinnedActor;
using test::ObjectImportRig;
using test::SyntheticMission;
using Record = LegacyActorRecord;

constexpr std::size_t kImportParts = test::kSyntheticSkinnedParts;
// The default synthetic level's objects: 1 the guard (room 1), 2 the crate (room 0), 3 the lift (room 2, out of
// view from room 0), 4 the lamp (room 1).
constexpr std::size_t kGuard = 1;
constexpr std::size_t kCrate = 2;
constexpr std::size_t kLift = 3;
// A place in room 2: out of the room model list of a session in room 0.
constexpr std::array<std::int32_t, 3> kFarAway{2 * test::kSyntheticRoomSize + 1000, 0, 0};
// A place in room 1, on the room model list.
constexpr std::array<std::int32_t, 3> kImportNear{test::kSyntheticRoomSize + 1000, 0, 500};

// Construction imports the guest's first frame, whose records leave their part poses in the actors' slots; an
// import of the records without part poses takes them out again, so that each slot starts with none.
void dropFirstFramePoses(ObjectImportRig& rig, std::span<const std::size_t> objects) {
    for (const std::size_t object : objects) {
        rig.record(object).nodeCount = 0;
    }
    rig.import();
}

TEST(SessionObjectImport, WhatIsShownFollowsTheRecordTheRoomsAndTheView) {
    SyntheticMission description;
    // More guards in room 1 (in view) and room 2 (out of view), and a barrel that leaves wreckage.
    description.templates.push_back({20, "BARREL.GMD", "BARRELX.GMD"}); // 5: hit points with a replacement
    const auto guardIn = [&](std::uint16_t room) {
        description.objects.push_back({.templateIndex = 1, .room = room, .position = kImportNear});
        return description.objects.size() - 1;
    };
    const struct {
        const char* what;
        std::uint16_t room; // 0: the crate of the description
        std::function<void(Record&)> edit;
        bool shown;
    } kCases[] = {
        {"a skinned actor in view and in a listed room", 1,
         [](Record& r) { makeSkinnedActor(r, kImportParts, kImportNear); }, true},
        {"hidden by bit 1", 1,
         [](Record& r) { makeSkinnedActor(r, kImportParts, kImportNear), r.visibilityFlags = 0x02; }, false},
        {"without a full set of part poses", 1,
         [](Record& r) { makeSkinnedActor(r, kImportParts - 1, kImportNear); }, false},
        {"its in-room flag clear", 1,
         [](Record& r) { makeSkinnedActor(r, kImportParts, kImportNear), r.inRoom = false; }, false},
        {"in view but standing in no listed room", 1,
         [](Record& r) { makeSkinnedActor(r, kImportParts, kFarAway); }, true},
        {"out of view but standing in a listed room", 2,
         [](Record& r) { makeSkinnedActor(r, kImportParts, kImportNear); }, true},
        {"out of view and in no listed room", 2,
         [](Record& r) { makeSkinnedActor(r, kImportParts, kFarAway); }, false},
        {"out of everything with flags bit 6", 2,
         [](Record& r) { makeSkinnedActor(r, kImportParts, kFarAway), r.coordinateFlags = 0x40; }, true},
        {"not present", 1,
         [](Record& r) { makeSkinnedActor(r, kImportParts, kImportNear), r.present = false; }, false},
        {"waiting on an action that has not started", 1,
         [](Record& r) {
             makeSkinnedActor(r, kImportParts, kImportNear), r.actionActiveWord = 1, r.actionCode = 0;
         },
         false},
        {"an actor the guest does not animate (no actor word), in view", 1,
         [](Record& r) { makeSkinnedActor(r, 0, kImportNear), r.actorWord = 0; }, true},
    };
    std::vector<std::size_t> objects;
    for (const auto& c : kCases) {
        objects.push_back(guardIn(c.room));
    }
    description.objects.push_back({.templateIndex = 5, .room = 2, .position = kFarAway});
    const std::size_t barrel = description.objects.size() - 1;
    description.objects.push_back({.templateIndex = 5, .room = 1, .position = kImportNear});
    const std::size_t hiddenBarrel = description.objects.size() - 1;

    ObjectImportRig rig(description.package());
    dropFirstFramePoses(rig, objects);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        kCases[i].edit(rig.record(objects[i]));
    }
    // A destroyed barrel with hit points and a replacement stays shown while hidden; one alive does not.
    rig.record(hiddenBarrel).visibilityFlags = 0x02;
    rig.record(hiddenBarrel).stateByte = 0x80;
    rig.record(barrel).visibilityFlags = 0x02;
    rig.record(barrel).position = {kImportNear[0], 0, kImportNear[2]};
    rig.import();
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(rig.shown(rig.slotOf(objects[i])), kCases[i].shown) << kCases[i].what;
    }
    EXPECT_TRUE(rig.shown(rig.slotOf(hiddenBarrel)));
    EXPECT_FALSE(rig.shown(rig.slotOf(barrel)));
    // The guest's own hidden bit is kept apart from what is shown: the wreckage shown while hidden is hidden,
    // an object out of view is not, and neither is a slot beyond the table.
    EXPECT_TRUE(rig.session->isObjectHidden(rig.slotOf(hiddenBarrel)));
    EXPECT_TRUE(rig.session->isObjectHidden(rig.slotOf(barrel)));
    EXPECT_FALSE(rig.session->isObjectHidden(rig.slotOf(objects[0])));
    EXPECT_FALSE(rig.session->isObjectHidden(rig.session->objectSlots().size()));

    // A crate is shown while the mission is in play, wherever it stands.
    rig.record(kCrate).position = {kFarAway[0], 0, kFarAway[2]};
    rig.import();
    EXPECT_TRUE(rig.shown(rig.slotOf(kCrate)));
    rig.snapshot.inPlay = false;
    rig.import();
    EXPECT_FALSE(rig.shown(rig.slotOf(kCrate)));
    EXPECT_TRUE(rig.session->isSlotRemoved(rig.slotOf(kCrate)));
}

TEST(SessionObjectImport, TheFirstMissionShowsItsPropsInPlayAnywhereAndItsSpecialSlotsInTheIntro) {
    SyntheticMission description(0);
    description.templates.push_back({46, "PROP.GMD", ""}); // 5
    description.templates.push_back({88, "SIGN.GMD", ""}); // 6
    description.objects.resize(185, {.templateIndex = 0, .room = 0, .position = {512, 0, 512}});
    for (std::size_t i = 5; i < 185; ++i) {
        description.objects[i].templateIndex = 3; // lifts: neither actors nor crates
        description.objects[i].room = 2;
        description.objects[i].position = kFarAway;
    }
    description.objects[28].templateIndex = description.objects[29].templateIndex = 5;
    description.objects[30].templateIndex = 6;
    description.objects[31].templateIndex = 6; // the sign's class at another definition
    description.objects[184] = {.templateIndex = 1, .room = 2, .position = kFarAway};
    ObjectImportRig rig(description.package());
    ASSERT_EQ(rig.session->mode(), GameplayMode::Intro);
    const std::uint16_t b0 = rig.session->specialActorSlot(GameplaySession::kSpecialB0);
    ASSERT_EQ(b0, rig.slotOf(184));
    makeSkinnedActor(rig.record(184), kImportParts, kFarAway);
    rig.record(184).inRoom = false;

    rig.import();
    for (const std::size_t object : {28, 29, 30}) {
        EXPECT_TRUE(rig.shown(rig.slotOf(object))) << object;
    }
    EXPECT_FALSE(rig.shown(rig.slotOf(31)));
    EXPECT_FALSE(rig.shown(rig.slotOf(27)));
    EXPECT_TRUE(rig.shown(b0)); // a special slot in the intro
    EXPECT_EQ(rig.state(b0).active, 1);

    rig.snapshot.inPlay = false;
    rig.import();
    for (const std::size_t object : {28, 29, 30}) {
        EXPECT_FALSE(rig.shown(rig.slotOf(object))) << object;
    }
}

// The model a slot shows after the last import, "none" for none.
std::string shownModelName(const GameplaySession& session, std::uint16_t slot) {
    const MissionModelEntry* model = session.objectModel(slot);
    return model != nullptr ? model->name : std::string("none");
}

// Bit 5 of the state byte opens a crate of the four crate classes: it shows its replacement in the same
// import, and its own model again once the bit clears. Another class with a replacement does not open.
TEST(SessionObjectImport, OpenedCratesOfEachCrateClassSwapAtOnce) {
    const struct {
        std::uint32_t objectClass;
        const char* model;
        const char* replacement;
        bool opens;
    } kCases[] = {
        {79, "WEPCRATE.GMD", "WEPCRATX.GMD", true}, {80, "WEPCRABE.GMD", "WEPCRABX.GMD", true},
        {87, "TNTCRATE.GMD", "TNTCRATX.GMD", true}, {99, "SUPCRATE.GMD", "SUPCRATX.GMD", true},
        {81, "LOCKER.GMD", "LOCKERX.GMD", false},
    };
    SyntheticMission description;
    description.templates.clear();
    description.objects.resize(1); // the player alone
    description.templates.push_back({0, "", ""});
    for (const auto& c : kCases) {
        description.templates.push_back({c.objectClass, c.model, c.replacement});
        description.objects.push_back(
            {.templateIndex = static_cast<std::uint32_t>(description.templates.size() - 1),
             .room = 0,
             .position = {256 * static_cast<std::int32_t>(description.objects.size()), 0, -1024}});
    }
    ObjectImportRig rig(description.package());
    const GameplaySession& session = *rig.session;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.objectClass);
        const std::size_t object = i + 1;
        const std::uint16_t slot = rig.slotOf(object);
        const std::string model = upperCaseStem(c.model);
        const std::string replacement = upperCaseStem(c.replacement);
        ASSERT_EQ(shownModelName(session, slot), model);

        rig.record(object).stateByte = 0x20;
        rig.import();
        EXPECT_FALSE(session.isSlotRemoved(slot));
        EXPECT_EQ(shownModelName(session, slot), c.opens ? replacement : model);
        rig.record(object).stateByte = 0;
        rig.import();
        EXPECT_EQ(shownModelName(session, slot), model);
    }
}

TEST(SessionObjectImport, DestroyedObjectsSwapAndStaySwapped) {
    SyntheticMission description;
    description.templates.push_back({20, "BARREL.GMD", "BARRELX.GMD"}); // 5
    description.templates.push_back({17, "POST.GMD", "POSTX.GMD"});     // 6: class 17 of hit-point kind 4
    description.objects.push_back({.templateIndex = 5, .room = 0, .position = {512, 0, 512}});
    description.objects.push_back({.templateIndex = 6, .room = 0, .position = {512, 0, -512}});
    ObjectImportRig rig(description.package());
    const std::uint16_t barrel = rig.slotOf(5);
    const std::uint16_t post = rig.slotOf(6);
    ASSERT_EQ(rig.slot(post).hitPointsKind, 4);
    const GameplaySession& session = *rig.session;

    // Destroyed (health below 1, or bit 7) swaps, and the swap stays when the record recovers.
    for (const std::size_t object : {std::size_t{5}, std::size_t{6}}) {
        rig.record(object).maximumHealth = 40;
        rig.record(object).health = 30;
    }
    rig.import();
    EXPECT_EQ(session.slotHealth()[barrel], 30);
    EXPECT_FALSE(session.isSlotSwapped(barrel));
    rig.record(5).health = 0;
    rig.record(6).stateByte = 0x80;
    rig.import();
    EXPECT_EQ(session.slotHealth()[barrel], 0);
    EXPECT_EQ(session.slotHealth()[post], 0);
    EXPECT_TRUE(session.isSlotSwapped(barrel));
    EXPECT_EQ(shownModelName(session, barrel), "BARRELX");
    EXPECT_FALSE(session.isSlotSwapped(post)); // class 17 of kind 4 keeps its swap
    rig.record(5).health = 30;
    rig.import();
    EXPECT_EQ(session.slotHealth()[barrel], 30);
    EXPECT_TRUE(session.isSlotSwapped(barrel));
}

TEST(SessionObjectImport, ASkinnedActorKeepsItsLastFullSetOfPartPoses) {
    ObjectImportRig rig(SyntheticMission().package());
    const std::uint16_t guard = rig.slotOf(kGuard);
    Record& record = rig.record(kGuard);
    dropFirstFramePoses(rig, std::array{kGuard});

    // Neither the record nor the slot holds a pose for every part: hidden.
    makeSkinnedActor(record, kImportParts - 1, kImportNear);
    rig.import();
    EXPECT_FALSE(rig.shown(guard));
    EXPECT_EQ(rig.slot(guard).partPoses.partCount, 0);

    makeSkinnedActor(record, kImportParts, kImportNear);
    record.nodeMatrices[2].translation = {7, -8, 9};
    rig.import();
    ASSERT_TRUE(rig.shown(guard));
    const ActorPoseBlock full = rig.slot(guard).partPoses;
    EXPECT_EQ(full.partCount, kImportParts);
    EXPECT_EQ(full.parts[2].translation, (std::array<std::int32_t, 3>{7, -8, 9}));

    // The record loses its poses: the slot's full set keeps it shown, and a height override moves it.
    record.nodeCount = 0;
    record.hasGroundValue = true;
    record.groundValue = 120; // y = -120
    rig.import();
    EXPECT_TRUE(rig.shown(guard));
    EXPECT_EQ(rig.slot(guard).partPoses, full);
    EXPECT_EQ(rig.state(guard).position.y, -120.0);
    EXPECT_EQ(rig.slot(guard).pose.t[1], 120);
}

TEST(SessionObjectImport, AnActorsNewShotsBecomeMuzzleEvents) {
    ObjectImportRig rig(SyntheticMission().package());
    const std::uint16_t guard = rig.slotOf(kGuard);
    Record& record = rig.record(kGuard);
    makeSkinnedActor(record, kImportParts, {5000, -10, 300}, 512); // facing 45 degrees
    record.word36 = 0xC102;                                  // the 9mm, of effect class 1
    const auto events = [&] { return rig.session->shotEvents().size(); };

    const struct {
        std::uint8_t counter;
        bool changed;
        std::size_t events; // in all, after the import
    } kSteps[] = {
        {0, true, 0}, {1, false, 0}, // a frame without change looks at nothing
        {1, true, 1},                // the first shot after a pause
        {1, true, 1}, {3, true, 2}, {3, true, 2}, {4, true, 3}, {2, true, 3},
        {0, true, 3}, {2, true, 4}, // a pause, then a shot again
    };
    for (const auto& step : kSteps) {
        record.shotCounter = step.counter;
        rig.import(step.changed);
        EXPECT_EQ(events(), step.events) << int(step.counter);
    }
    EXPECT_EQ(rig.state(guard).shotsFired, 4);
    EXPECT_EQ(rig.state(guard).fireState, 2);
    const ShotEvent& shot = rig.session->shotEvents().front();
    const double s = std::sin(std::numbers::pi / 4);
    EXPECT_EQ(shot.kind, ShotEvent::kShot);
    EXPECT_NEAR(shot.position[0], 5000 + 100 * s, 1e-9);
    EXPECT_NEAR(shot.position[1], -10 - 235, 1e-9);
    EXPECT_NEAR(shot.position[2], 300 + 100 * s, 1e-9);
    EXPECT_NEAR(shot.direction[0], s, 1e-9);
    EXPECT_EQ(shot.direction[1], 0.0);
    EXPECT_NEAR(shot.direction[2], s, 1e-9);
    EXPECT_EQ(shot.intensity, 1.0);
    EXPECT_EQ(shot.sourceKind, 2);
    EXPECT_EQ(shot.sourceSlot, guard);
    EXPECT_EQ(shot.life, 1);

    // No weapon (class 0), the flashlight (class 6) and ids past the table never show a shot.
    for (const std::uint16_t word : {0xC100, 0xC112, 0xC11E}) {
        record.word36 = word;
        record.shotCounter = 0;
        rig.import();
        record.shotCounter = 1;
        rig.import();
        EXPECT_EQ(events(), 4u) << word;
    }
}

TEST(SessionObjectImport, SpawnedActorsBindToDynamicSlotsAndRebindWhenTheyChangeOrRevive) {
    ObjectImportRig rig(SyntheticMission().package());
    const GameplaySession& session = *rig.session;
    makeSkinnedActor(rig.record(kGuard), kImportParts, kImportNear);
    const std::size_t spawned = appendSpawnedActor(rig.snapshot, kGuard);
    const std::size_t second = appendSpawnedActor(rig.snapshot, kGuard);
    rig.record(second).positionCopy = {1, 2, 3}; // another actor
    rig.record(spawned).word36 = 9;             // the M16
    rig.import();
    ASSERT_EQ(session.dynamicSlots().size(), 2u);
    const std::uint16_t slot = session.dynamicSlots()[0];
    EXPECT_TRUE(rig.shown(slot));
    EXPECT_EQ(session.guestObjectIndices()[slot], static_cast<std::int32_t>(spawned));
    EXPECT_EQ(rig.slot(slot).templateIndex, 1u);
    EXPECT_EQ(rig.state(slot).slotIndex, slot);
    EXPECT_EQ(rig.state(slot).weaponId, 9);
    EXPECT_EQ(rig.state(slot).loadedRounds, 30);

    // Each way of telling a new actor from the bound one gives a fresh state: its shot count starts again.
    const auto fireOnce = [&] {
        rig.record(spawned).shotCounter = 0;
        rig.import();
        rig.record(spawned).shotCounter = 1;
        rig.import();
        return rig.state(slot).shotsFired;
    };
    const struct {
        const char* what;
        std::function<void(Record&)> change;
        bool fresh;
    } kChanges[] = {
        {"the same actor moving on", [](Record& r) { r.position[0] += 50; }, false},
        {"another identity at the same place in the table", [](Record& r) { r.positionCopyWordA = 5; }, true},
        {"dead", [](Record& r) { r.health = 0; }, false},
        {"alive again after dying", [](Record& r) { r.health = 60; }, true},
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.what);
        const std::int32_t before = fireOnce();
        rig.record(spawned).shotCounter = 0;
        c.change(rig.record(spawned));
        rig.import();
        EXPECT_EQ(rig.state(slot).shotsFired, c.fresh ? 0 : before);
    }

    // A record emptied by the guest frees its slot: the slot is retired, health and swap cleared; an authored
    // actor the import no longer finds keeps them.
    const std::uint16_t guard = rig.slotOf(kGuard);
    EXPECT_EQ(session.slotHealth()[slot], 60);
    rig.record(spawned).instance = 0;
    rig.record(kGuard).kind = 2; // no longer the slot's class
    rig.import();
    EXPECT_TRUE(session.isSlotRemoved(slot));
    EXPECT_EQ(rig.state(slot).active, 0);
    EXPECT_EQ(session.slotHealth()[slot], 0);
    EXPECT_EQ(session.guestObjectIndices()[slot], -1);
    EXPECT_TRUE(session.isSlotRemoved(guard));
    EXPECT_EQ(rig.state(guard).active, 0);
    EXPECT_EQ(session.slotHealth()[guard], 100);
    EXPECT_TRUE(rig.shown(session.dynamicSlots()[1])); // the other spawned actor is untouched

    // A new object table in the guest (another authored count) retires every dynamic slot.
    rig.record(kGuard).kind = 1;
    rig.record(spawned).instance = 0x80200000;
    rig.import();
    ASSERT_TRUE(rig.shown(slot));
    rig.snapshot.actors.resize(3);
    rig.import();
    for (const std::uint16_t s : session.dynamicSlots()) {
        EXPECT_TRUE(session.isSlotRemoved(s)) << s;
        EXPECT_EQ(rig.state(s).active, 0) << s;
    }
}

TEST(SessionObjectImport, SpawnedObjectsCloneTheirTemplateAndRetiringClearsTheirHealthAndSwap) {
    ObjectImportRig rig(SyntheticMission().package());
    const GameplaySession& session = *rig.session;
    // A spawned lamp (hit points, no replacement) and a spawned object of a template without a slot.
    const std::size_t lamp = appendSpawnedActor(rig.snapshot, 4);
    const std::size_t stray = appendSpawnedActor(rig.snapshot, 4);
    rig.record(stray).kindIndex = 0; // the player's template: no model, so no slot
    rig.record(lamp).maximumHealth = 10;
    rig.record(lamp).health = 7;
    rig.record(lamp).stateByte = 0x80;
    rig.import();
    const std::uint16_t slot = session.dynamicSlots()[0];
    EXPECT_EQ(rig.slot(slot).modelIndex, rig.slot(rig.slotOf(4)).modelIndex);
    EXPECT_EQ(rig.slot(slot).templateIndex, 4u);
    EXPECT_TRUE(session.isSlotSwapped(slot));
    EXPECT_EQ(session.guestObjectIndices()[session.dynamicSlots()[1]], -1);
    rig.record(lamp).stateByte = 0;
    rig.import();
    EXPECT_EQ(session.slotHealth()[slot], 7);
    EXPECT_TRUE(session.isSlotSwapped(slot));

    rig.snapshot.actors.pop_back();
    rig.snapshot.actors.pop_back();
    rig.import();
    EXPECT_TRUE(session.isSlotRemoved(slot));
    EXPECT_EQ(session.slotHealth()[slot], 0);
    EXPECT_FALSE(session.isSlotSwapped(slot));
}

TEST(SessionObjectImport, ThreePropsOfMissions4And9AnimateWithTheirScriptedKinds) {
    // Templates 1, 2 and 8 are skinned models of the classes the scripted props have; objects 2, 4 and 9 use
    // them, in view.
    const auto level = [](std::uint32_t mission) {
        SyntheticMission description(mission);
        description.templates.assign(9, {11, "LIFT.EMD", ""});
        description.templates[0] = {0, "", ""};
        description.templates[1] = {46, "PROP.HMD", ""};
        description.templates[2] = {3, "TRUCK.HMD", ""};
        description.templates[8] = {60, "FLAMER.HMD", ""};
        description.objects.resize(10, {.templateIndex = 3, .room = 0, .position = {2048, 0, 512}});
        description.objects[2].templateIndex = 2;
        description.objects[4].templateIndex = 1;
        description.objects[9].templateIndex = 8;
        return description.package();
    };
    constexpr std::uint32_t kOwnRoutine = 0x80150000;
    const struct {
        std::uint32_t mission;
        std::size_t object;
        std::uint32_t routine;
        std::uint16_t weaponWord;
        bool animated;
        std::optional<WeaponId> held;
    } kCases[] = {
        {4, 4, kOwnRoutine, 0, true, std::nullopt},
        {4, 9, 0x80147004, 16655, true, 15},
        {9, 9, 0x80147004, 16655, false, std::nullopt},
        {4, 2, kOwnRoutine, 0, false, std::nullopt},
        {9, 2, kOwnRoutine, 0, true, 22},
        {9, 4, kOwnRoutine, 0, false, std::nullopt},
        {1, 4, kOwnRoutine, 0, false, std::nullopt},
        {1, 9, 0x80147004, 16655, false, std::nullopt},
    };
    for (const std::uint32_t mission : {4u, 9u, 1u}) {
        ObjectImportRig rig(level(mission));
        for (const auto& c : kCases) {
            if (c.mission == mission) {
                rig.record(c.object).kindValue = c.routine;
                rig.record(c.object).word36 = c.weaponWord;
            }
        }
        rig.import();
        for (const auto& c : kCases) {
            if (c.mission != mission) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "mission " << mission << ", object " << c.object);
            const std::uint16_t slot = rig.slotOf(c.object);
            EXPECT_EQ(rig.session->isSlotMarkedAnimated(slot), c.animated);
            EXPECT_EQ(rig.session->importedHeldWeapon(slot), c.held);
        }
    }
}

TEST(SessionObjectImport, TheRetailShapedMissionsEnemyStaysOnItsSlotAndFollowsTheGuest) {
    const test::TempDir folder;
    const test::DiscImagePaths paths =
        test::buildRetailShapedDisc(folder.path(), test::readFile(CX_GUEST_RETAIL_MISSION));
    RetailDiscImage disc = openRetailDisc(paths.cue);
    const MissionPackage package = buildMissionPackage(disc, 0);
    GameplaySession session(package, false);
    LegacyNativeMissionBridge& bridge = session.bridge();
    ASSERT_TRUE(bridge.running) << bridge.faultDetail;
    const std::uint16_t enemy = session.definitionSlots()[RETAIL_MISSION_ENEMY_OBJECT];
    ASSERT_NE(enemy, kNoIndex);

    std::int32_t firstX = 0;
    std::int32_t lastX = 0;
    for (int step = 0; step < 30; ++step) {
        bridge.runFrame(session.lineOfSightCallback());
        const LegacyNativeMissionBridge::FramePointer frame = bridge.currentFrame();
        ASSERT_TRUE(frame && frame->snapshot);
        const LegacyMissionSnapshot& snapshot = frame->snapshot->snapshot;
        ASSERT_GT(snapshot.actors.size(), RETAIL_MISSION_ENEMY_OBJECT);
        const LegacyActorRecord& record = snapshot.actors[RETAIL_MISSION_ENEMY_OBJECT];
        ASSERT_EQ(record.kind, RETAIL_MISSION_ENEMY_CLASS);
        ASSERT_EQ(record.kindValue, 0x80061874u);
        session.importObjects(snapshot, true);
        session.importSpecialActors(snapshot, true);

        EXPECT_EQ(session.guestObjectIndices()[enemy], RETAIL_MISSION_ENEMY_OBJECT);
        EXPECT_EQ(session.objectSlots()[enemy].pose.t[0], record.position[0]);
        firstX = step == 0 ? record.position[0] : firstX;
        lastX = record.position[0];
        EXPECT_EQ(session.runtimeStates()[enemy].health, RETAIL_MISSION_HEALTH);
        EXPECT_EQ(session.runtimeStates()[enemy].maximumHealth, RETAIL_MISSION_HEALTH);
        EXPECT_TRUE(session.dynamicSlots().empty());
        // The guest poses every part of the figure, so the slot is drawn from its parts' matrices, which
        // move with it.
        ASSERT_EQ(record.nodeCount, test::kSyntheticSkinnedParts);
        EXPECT_EQ(session.objectSlots()[enemy].partPoses.partCount, test::kSyntheticSkinnedParts);
        EXPECT_EQ(session.objectSlots()[enemy].partPoses.parts[0].translation[0], record.position[0]);
        const std::span<const std::uint16_t> active = session.activeObjects();
        EXPECT_NE(std::find(active.begin(), active.end(), enemy), active.end());
    }
    EXPECT_GT(lastX, firstX); // the guest moved it, and the slot went along
}

// The retail-shaped mission's props as the texture residency meets them once the session steps the guest: the
// guest's crate and fire records bind to their authored slots, which stand active in the player's room, and
// the fire alone makes the scene need the fire animation frames.
class SessionObjectImportRetailProps : public test::RetailShapedSessionTest {};

TEST_F(SessionObjectImportRetailProps,
       TheCrateTheFireAndTheLightStandActiveInThePlayersRoomAndTheFireNeedsItsFrames) {
    const auto session = startSession();
    const std::uint16_t crate = session->definitionSlots()[RETAIL_MISSION_CRATE_OBJECT];
    const std::uint16_t fire = session->definitionSlots()[RETAIL_MISSION_FIRE_OBJECT];
    ASSERT_NE(crate, kNoIndex);
    ASSERT_NE(fire, kNoIndex);
    const std::vector<MissionObjectDefinition>& definitions = package().objects.definitions;

    // The intro's steps, then two of play, each checked after its import.
    for (int step = 0, played = 0; step < kStepLimit && played < 2; ++step) {
        SCOPED_TRACE(step);
        if (session->update({})) {
            session->runGuestUpdate();
            ++played;
        }
        session->finishGuestUpdate();
        ASSERT_FALSE(session->faulted()) << session->faultReason();
        ASSERT_EQ(session->currentRoom(), RETAIL_MISSION_PLAYER_ROOM);
        const LegacyNativeMissionBridge::FramePointer frame = session->bridge().currentFrame();
        ASSERT_TRUE(frame && frame->snapshot);
        const std::vector<LegacyActorRecord>& records = frame->snapshot->snapshot.actors;
        ASSERT_GT(records.size(), std::size_t{RETAIL_MISSION_FIRE_OBJECT});
        const std::span<const std::uint16_t> activeSlots = session->activeObjects();
        const auto active = [&](std::uint16_t slot) {
            return std::find(activeSlots.begin(), activeSlots.end(), slot) != activeSlots.end();
        };
        const auto rooms = [&](std::uint16_t slot) {
            const std::span<const std::uint16_t> listed = session->objectRooms(slot);
            return std::vector<std::uint16_t>(listed.begin(), listed.end());
        };

        // The crate: the guest's kind word and the template's file name make it a weapon crate, shown closed.
        const LegacyActorRecord& crateRecord = records[RETAIL_MISSION_CRATE_OBJECT];
        ASSERT_EQ(crateRecord.kind, RETAIL_MISSION_CRATE_CLASS);
        ASSERT_LT(crateRecord.kindIndex, definitions.size());
        EXPECT_TRUE(isRetailCrateModel(static_cast<std::uint32_t>(crateRecord.kind),
                                       definitions[crateRecord.kindIndex].modelName));
        const MissionObjectSlot& crateSlot = session->objectSlots()[crate];
        EXPECT_TRUE(
            isRetailCrateModel(crateSlot.objectClass, definitions[crateSlot.templateIndex].modelName));
        EXPECT_EQ(session->guestObjectIndices()[crate], RETAIL_MISSION_CRATE_OBJECT);
        EXPECT_TRUE(active(crate));
        const MissionModelEntry* crateModel = session->objectModel(crate);
        ASSERT_NE(crateModel, nullptr);
        EXPECT_EQ(crateModel->name, "WEPCRATE");
        EXPECT_EQ(crateModel->kind(), MissionModelKind::Gmd);
        EXPECT_EQ(crateSlot.pose.t[0], RETAIL_MISSION_CRATE_X);
        EXPECT_EQ(crateSlot.pose.t[2], RETAIL_MISSION_CRATE_Z);
        EXPECT_EQ(rooms(crate), std::vector<std::uint16_t>{RETAIL_MISSION_PLAYER_ROOM});
        EXPECT_EQ(session->objectZone(crate), 0) << "its texture bank";

        // The fire: an authored fire bound to its guest record, drawn from the fire animation frames.
        EXPECT_EQ(records[RETAIL_MISSION_FIRE_OBJECT].kind, RETAIL_MISSION_FIRE_CLASS);
        EXPECT_EQ(session->guestObjectIndices()[fire], RETAIL_MISSION_FIRE_OBJECT);
        EXPECT_TRUE(active(fire));
        const MissionModelEntry* fireModel = session->objectModel(fire);
        ASSERT_NE(fireModel, nullptr);
        EXPECT_EQ(fireModel->kind(), MissionModelKind::SpfxFrames);
        EXPECT_EQ(rooms(fire), std::vector<std::uint16_t>{RETAIL_MISSION_PLAYER_ROOM});
        EXPECT_TRUE(session->hasVisibleFireObject());
        EXPECT_TRUE(session->needsDynamicFireTextures());

        // The light fixture: its class and file name make it the lamp whose texture the copies animate.
        const std::uint16_t light = session->definitionSlots()[RETAIL_MISSION_LIGHT_OBJECT];
        ASSERT_NE(light, kNoIndex);
        EXPECT_EQ(records[RETAIL_MISSION_LIGHT_OBJECT].kind, RETAIL_MISSION_LIGHT_CLASS);
        EXPECT_TRUE(active(light));
        const MissionModelEntry* lightModel = session->objectModel(light);
        ASSERT_NE(lightModel, nullptr);
        EXPECT_EQ(lightModel->name, "LIGHT");
        EXPECT_EQ(lightModel->lightKind, 1);
        EXPECT_EQ(session->objectZone(light), 0);
    }
    EXPECT_EQ(session->mode(), GameplayMode::Gameplay);
}

TEST_F(SessionObjectImportRetailProps, ThePlinthStandsActiveInThePlayersRoomAsATexturedEmdModel) {
    const auto session = startSession();
    const std::uint16_t plinth = session->definitionSlots()[RETAIL_MISSION_PLINTH_OBJECT];
    ASSERT_NE(plinth, kNoIndex);
    for (int step = 0, played = 0; step < kStepLimit && played < 2; ++step) {
        if (session->update({})) {
            session->runGuestUpdate();
            ++played;
        }
        session->finishGuestUpdate();
        ASSERT_FALSE(session->faulted()) << session->faultReason();
    }
    const LegacyNativeMissionBridge::FramePointer frame = session->bridge().currentFrame();
    ASSERT_TRUE(frame && frame->snapshot);
    ASSERT_GT(frame->snapshot->snapshot.actors.size(), std::size_t{RETAIL_MISSION_PLINTH_OBJECT});
    EXPECT_EQ(frame->snapshot->snapshot.actors[RETAIL_MISSION_PLINTH_OBJECT].kind,
              RETAIL_MISSION_PLINTH_CLASS);
    EXPECT_EQ(session->guestObjectIndices()[plinth], RETAIL_MISSION_PLINTH_OBJECT);
    const std::span<const std::uint16_t> active = session->activeObjects();
    EXPECT_NE(std::find(active.begin(), active.end(), plinth), active.end());
    const std::span<const std::uint16_t> rooms = session->objectRooms(plinth);
    EXPECT_EQ(std::vector<std::uint16_t>(rooms.begin(), rooms.end()),
              std::vector<std::uint16_t>{RETAIL_MISSION_PLAYER_ROOM});
    const MissionObjectSlot& slot = session->objectSlots()[plinth];
    EXPECT_EQ(slot.pose.t[0], RETAIL_MISSION_PLINTH_X);
    EXPECT_EQ(slot.pose.t[2], RETAIL_MISSION_PLINTH_Z);
    // The guest keeps no coordinate matrix for it: the level's upright rotation stays.
    EXPECT_FALSE(frame->snapshot->snapshot.actors[RETAIL_MISSION_PLINTH_OBJECT].hasCoordinate);
    EXPECT_EQ(slot.pose.m[0][0], 4096);
    EXPECT_EQ(slot.pose.m[1][1], 4096);
    EXPECT_EQ(slot.pose.m[2][2], 4096);

    // An EMD model whose every polygon is textured from the rooms' wall page, the page its own mask names.
    const MissionModelEntry* model = session->objectModel(plinth);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->name, "PLINTH");
    ASSERT_EQ(model->kind(), MissionModelKind::Emd);
    const EmdModel& emd = std::get<EmdModel>(model->model);
    EXPECT_EQ(emd.pageMask, 1u << test::kSyntheticWallPage);
    ASSERT_EQ(emd.polygonCount(), 5u);
    for (const EmdPolygon& polygon : emd.sections.at(0).polygons) {
        EXPECT_TRUE(polygon.textured && !polygon.degenerate);
        EXPECT_EQ(resolveEmdTextureSelector(static_cast<std::uint8_t>(polygon.selector), emd.pageMask, 0),
                  std::optional<std::uint8_t>(test::kSyntheticWallPage));
    }
}

TEST(SessionObjectImport, ASlotPoseIsRebuiltFromItsStatesHeadingAndPlace) {
    ObjectImportRig rig(SyntheticMission().package());
    const std::uint16_t guard = rig.slotOf(kGuard);
    const std::uint16_t crate = rig.slotOf(kCrate);
    makeSkinnedActor(rig.record(kGuard), kImportParts, {5000, -10, 300}, 1024); // a quarter turn: facing +x
    rig.record(kGuard).nodeRotation = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    rig.record(kGuard).nodeRotation[2] = 4096; // keeps the heading a quarter turn
    rig.record(kGuard).nodeRotation[8] = 0;
    rig.import();
    ASSERT_EQ(rig.state(guard).heading, 1024);
    const math::GteMatrix crateBefore = rig.slot(crate).pose;

    rig.session->rebuildSlotPose(guard);
    rig.session->rebuildSlotPose(crate); // no active state: left alone
    rig.session->rebuildSlotPose(60000);
    math::GteMatrix expected;
    expected.m[0][2] = 4096;
    expected.m[1][1] = 4096;
    expected.m[2][0] = -4096;
    expected.t[0] = 5000;
    expected.t[1] = 10;
    expected.t[2] = 300;
    EXPECT_EQ(rig.slot(guard).pose, expected);
    EXPECT_EQ(rig.slot(crate).pose, crateBefore);
}

// A prop's rotation comes from its guest record's coordinate matrix; a record without one (an object the
// guest keeps only a kind and a place for) carries zeros there, and taking them would fold the model to a point.
TEST(SessionObjectImport, APropTakesTheRecordsRotationOnlyWhenTheRecordHasACoordinateMatrix) {
    ObjectImportRig rig(SyntheticMission().package());
    const std::uint16_t crate = rig.slotOf(kCrate);
    const std::array<std::int16_t, 9> quarterTurn{0, 0, 4096, 0, 4096, 0, -4096, 0, 0};

    rig.record(kCrate).hasCoordinate = true;
    rig.record(kCrate).nodeRotation = quarterTurn;
    rig.import();
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(rig.slot(crate).pose.m[i / 3][i % 3], quarterTurn[i]) << i;
    }

    rig.record(kCrate).hasCoordinate = false;
    rig.record(kCrate).nodeRotation = {};
    rig.record(kCrate).position = {1234, 0, 567};
    rig.import();
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(rig.slot(crate).pose.m[i / 3][i % 3], quarterTurn[i]) << "kept, " << i;
    }
    EXPECT_EQ(rig.slot(crate).pose.t[0], 1234) << "the place still follows the record";
    EXPECT_EQ(rig.slot(crate).pose.t[2], 567);
}

TEST(SessionObjectImport, DynamicSlotsCopyTheFirstSkinnedSlotAndStopShortOf0xFFFF) {
    ObjectImportRig rig(SyntheticMission().package());
    GameplaySession& session = *rig.session;
    const std::size_t authoredSlots = session.objectSlots().size();
    session.ensureDynamicSlots(3);
    session.ensureDynamicSlots(2); // never shrinks
    ASSERT_EQ(session.dynamicSlots().size(), 3u);
    const std::uint16_t first = session.dynamicSlots()[0];
    EXPECT_EQ(first, authoredSlots);
    EXPECT_EQ(rig.slot(first).modelIndex, rig.slot(rig.slotOf(kGuard)).modelIndex);
    EXPECT_TRUE(session.isSlotRemoved(first));
    EXPECT_EQ(rig.state(first).active, 0);
    EXPECT_EQ(rig.state(first).slotIndex, first);
    EXPECT_EQ(rig.state(first).definitionIndex, kGuard);

    session.ensureDynamicSlots(70000);
    EXPECT_EQ(session.objectSlots().size(), 0xFFFFu);
    EXPECT_EQ(session.dynamicSlots().size(), 0xFFFF - authoredSlots);
    for (const std::size_t size : {session.runtimeStates().size(), session.initialRuntimeStates().size(),
                                   session.slotHealth().size(), session.guestBindings().size(),
                                   session.guestObjectIndices().size()}) {
        EXPECT_EQ(size, 0xFFFFu);
    }
    EXPECT_TRUE(session.isSlotRemoved(0xFFFE));
}

} // namespace
} // namespace cx::game
