#include "core/thread_id.h"
#include "game/session/gameplay_session.h"
#include "support/bridge/test_frames.h"
#include "support/session/object_import_rig.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_models.h"

#include <gtest/gtest.h>
#include <thread>

namespace cx::game {
namespace {

using Members = std::vector<test::ArchiveMember>;

// The rooms' lighting zones go into their world models' header words.
void setRoomZones(MissionPackage& package, std::uint32_t rooms, const std::vector<std::uint8_t>& zones) {
    Members world = test::syntheticWorldModels(rooms);
    for (std::size_t room = 0; room < zones.size(); ++room) {
        test::setLe32(world[room].data, 0, static_cast<std::uint32_t>(zones[room]) << 4);
    }
    package.worldModelArchive = parseHogArchive(test::writeHogArchive(world));
}

// Adds a template and one object of it; returns the object's definition index.
std::size_t addObject(test::SyntheticMission& mission, std::uint32_t objectClass, std::string model,
                      std::string replacement, std::array<std::int32_t, 3> position, std::uint16_t room = 0) {
    mission.templates.push_back({objectClass, std::move(model), std::move(replacement)});
    mission.objects.push_back({.templateIndex = static_cast<std::uint32_t>(mission.templates.size() - 1),
                               .room = room,
                               .position = position});
    return mission.objects.size() - 1;
}

TEST(SessionObjectQueries, ActorsAndTheBombModelsStandInZone0AndTheRestTakeTheirRooms) {
    test::SyntheticMission description;
    const struct {
        std::uint32_t objectClass;
        const char* model;
        std::uint8_t zone;
    } kModels[] = {
        {40, "BOMB.GMD", 0},  {40, "BOMBD.TMD", 0}, {40, "BOMBSUB.GMD", 0}, // a TMD name is drawn as its GMD
        {40, "BOMBX.GMD", 3},                                               // another stem
        {41, "BOMB.EMD", 3}, // the stem, but not a GMD (another class, so that it is a model entry of its
                             // own)
    };
    std::vector<std::size_t> definitions;
    for (const auto& m : kModels) {
        definitions.push_back(
            addObject(description, m.objectClass, m.model, "", {512 + 256 * int(definitions.size()), 0, 0}));
    }
    MissionPackage package = description.package();
    setRoomZones(package, description.rooms, {3, 1, 0}); // the current room 0 is zone 3
    const GameplaySession session(package, false);

    for (std::size_t i = 0; i < definitions.size(); ++i) {
        SCOPED_TRACE(kModels[i].model);
        EXPECT_EQ(session.objectZone(session.definitionSlots()[definitions[i]]), kModels[i].zone);
    }
    // The guard's state stands in room 1 (zone 1), yet a skinned model is lit outside the zones.
    const std::uint16_t guard = session.definitionSlots()[1];
    EXPECT_EQ(session.objectZoneFromRooms(guard), 1);
    EXPECT_EQ(session.objectZone(guard), 0);
    EXPECT_EQ(session.objectZone(kNoIndex), 3); // no slot: the current room's zone
}

TEST(SessionObjectQueries, TheAuthoredRoomsVoteForTheZoneOfAnUnmovedObject) {
    test::SyntheticMission description(1, 5);
    // On the edge between rooms 1 and 2, and on the edge between the current room 0 and room 1.
    const std::size_t between12 =
        addObject(description, 40, "PROBE.GMD", "", {2 * test::kSyntheticRoomSize, 0, 0});
    const std::size_t between01 =
        addObject(description, 40, "PROBE.GMD", "", {test::kSyntheticRoomSize, 0, 0});
    MissionPackage package = description.package();
    // Zones 3 and 4 have bits 5-7 set: such rooms hold objects but cast no vote among the authored rooms.
    setRoomZones(package, description.rooms, {3, 1, 0, 0, 4});
    const GameplaySession session(package, false);
    constexpr std::uint8_t Z = 3; // the current room's zone

    const struct {
        std::size_t definition;
        std::vector<std::uint16_t> rooms;
        std::uint8_t zone;
        const char* why;
    } kVotes[] = {
        {between12, {}, Z, "no authored room"},
        {between12, {1}, 1, "held by room 1 alone"},
        {between12, {2}, 0, "held by room 2 alone"},
        {between12, {1, 3}, 1, "the holding rooms decide over the others"},
        {between12, {1, 2}, Z, "held by rooms of zones 1 and 0"},
        {between12, {0, 1, 2, 3}, Z, "held by rooms that disagree"},
        {between12, {3}, 0, "held by none, every listed room is zone 0"},
        {between12, {3, 4}, 0, "held by none, zone 4 casts no vote"},
        {between12, {4}, Z, "held by none, no vote at all"},
        {between12, {0}, Z, "held by none, the current room is listed"},
        {between12, {9, 2}, 0, "a room beyond the world models is skipped"},
        {between01, {1}, 1, "held by room 1 only among the listed"},
        {between01, {0, 1}, Z, "held by the current room too"},
        {between01, {0}, Z, "held by the current room alone"},
    };
    for (const auto& v : kVotes) {
        SCOPED_TRACE(v.why);
        package.objects.objectRooms[v.definition] = v.rooms;
        EXPECT_EQ(session.objectZoneFromRooms(session.definitionSlots()[v.definition]), v.zone);
        EXPECT_EQ(session.objectZone(session.definitionSlots()[v.definition]), v.zone);
        const auto rooms = session.objectRooms(session.definitionSlots()[v.definition]);
        EXPECT_EQ(std::vector<std::uint16_t>(rooms.begin(), rooms.end()), v.rooms);
    }
}

TEST(SessionObjectQueries, OnlyActiveStatesAreReported) {
    test::ObjectImportRig rig(test::SyntheticMission().package());
    const GameplaySession& session = *rig.session;
    const std::uint16_t guard = rig.slotOf(1);
    const std::uint16_t crate = rig.slotOf(2);
    // The stub guest does not animate its guard: the first frame, which construction imports, leaves the
    // guard's state inactive, nothing animated and nothing held.
    EXPECT_EQ(session.objectRuntimeState(guard), nullptr);
    EXPECT_FALSE(session.isAnimatedObject(guard));
    EXPECT_EQ(session.heldWeaponOfObject(guard), std::nullopt);

    test::makeSkinnedActor(rig.record(1), test::kSyntheticSkinnedParts, {6144, 0, 1024});
    rig.import();
    EXPECT_EQ(session.objectRuntimeState(guard), &session.runtimeStates()[guard]);
    EXPECT_EQ(session.objectRuntimeState(crate), nullptr); // a crate has no active state
    EXPECT_EQ(session.objectRuntimeState(session.objectSlots().size()), nullptr);
}

// A scanned object and, in slots before the true marker, decoys that miss one condition each, all at one
// place; the level is built for the given mission.
struct ScannerLevel {
    static constexpr std::array<std::int32_t, 3> kMarker{2048, 0, 512};

    explicit ScannerLevel(std::uint32_t missionIndex)
        : description(missionIndex) {
        scanned = addObject(description, 89, "SCAN.GMD", "", {kMarker[0] + 73, 0, kMarker[2] - 50});
        addObject(description, 111, "GRGLO.GMD", "", kMarker);         // no replacement
        addObject(description, 111, "GRGLA.GMD", "GDF.GMD", kMarker);  // another model
        addObject(description, 111, "GRGLO.GMD", "GDFX.GMD", kMarker); // another replacement
        addObject(description, 110, "GRGLO.GMD", "GDF.GMD", kMarker);  // another class
        marker = addObject(description, 111, "GRGLO.GMD", "GDF.GMD", kMarker);
        package = std::make_unique<MissionPackage>(description.package());
        session = std::make_unique<GameplaySession>(*package, false);
    }
    std::uint16_t slotOf(std::size_t definition) const { return session->definitionSlots()[definition]; }

    test::SyntheticMission description;
    std::size_t scanned = 0;
    std::size_t marker = 0;
    std::unique_ptr<MissionPackage> package;
    std::unique_ptr<GameplaySession> session;
};

TEST(SessionObjectQueries, AMarkerIsFoundStrictlyInside128OfThePointInMissions14And15) {
    const ScannerLevel level(14);
    const GameplaySession& session = *level.session;
    const std::uint16_t marker = level.slotOf(level.marker);
    const std::size_t all = session.objectSlots().size();
    const std::array<std::int32_t, 3> m = ScannerLevel::kMarker;

    const struct {
        std::array<std::int32_t, 3> offset;
        bool found;
    } kOffsets[] = {
        {{0, 0, 0}, true},    {{127, 0, 0}, true},    {{0, -127, 0}, true},  {{0, 0, 127}, true},
        {{128, 0, 0}, false}, {{0, -128, 0}, false},  {{0, 0, 128}, false},  {{-128, 0, 0}, false},
        {{73, 73, 73}, true}, {{-73, 73, -73}, true}, {{74, 74, 74}, false}, {{100, 100, 0}, false},
    };
    for (const auto& o : kOffsets) {
        SCOPED_TRACE(::testing::PrintToString(o.offset));
        const std::array<std::int32_t, 3> point{m[0] - o.offset[0], m[1] - o.offset[1], m[2] - o.offset[2]};
        EXPECT_EQ(findMarkerObjectNear(point, all, session), o.found ? std::optional(marker) : std::nullopt);
    }
    // Only the first slotCount slots are looked at; extreme points do not overflow the distance.
    EXPECT_EQ(findMarkerObjectNear(m, marker, session), std::nullopt);
    EXPECT_EQ(findMarkerObjectNear(m, marker + 1, session), marker);
    EXPECT_EQ(findMarkerObjectNear(m, 1u << 20, session), marker);
    EXPECT_EQ(findMarkerObjectNear({INT32_MIN, INT32_MAX, INT32_MIN}, all, session), std::nullopt);

    // From the scanned object, which stands 73 and 50 away; nothing from a slot that is not of class 89.
    EXPECT_EQ(session.findScannerMarkerObject(level.slotOf(level.scanned)), marker);
    EXPECT_EQ(session.findScannerMarkerObject(marker), std::nullopt);
    EXPECT_EQ(session.findScannerMarkerObject(all), std::nullopt);

    const ScannerLevel mission15(15);
    EXPECT_EQ(mission15.session->findScannerMarkerObject(mission15.slotOf(mission15.scanned)),
              mission15.slotOf(mission15.marker));
    const ScannerLevel mission13(13);
    EXPECT_EQ(mission13.session->findScannerMarkerObject(mission13.slotOf(mission13.scanned)), std::nullopt);
    EXPECT_EQ(findMarkerObjectNear(m, all, *mission13.session), std::nullopt);
}

TEST(SessionObjectQueries, ThePresentationFrameFollowsTheBridgesSlotRuleAndTheActuatorIsOneHalfword) {
    const MissionPackage package = test::SyntheticMission().package();
    GameplaySession session(package, false);
    LegacyNativeMissionBridge& bridge = session.bridge();
    const LegacyNativeMissionBridge::FramePointer first = session.presentationFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, bridge.publishedFrame.load());

    // While a step launched by this thread runs, this thread keeps the held frame and others see the new one.
    bridge.heldFrame.store(first);
    bridge.launchingThreadId = core::currentThreadId();
    bridge.heldFrameActive = true;
    const auto newer = test::publishTestFrame(bridge, first->snapshot->snapshot, first->status->status);
    EXPECT_EQ(session.presentationFrame(), first);
    LegacyNativeMissionBridge::FramePointer seenElsewhere;
    std::thread([&] { seenElsewhere = session.presentationFrame(); }).join();
    EXPECT_EQ(seenElsewhere, newer);
    bridge.heldFrameActive = false;
    EXPECT_EQ(session.presentationFrame(), newer);

    ASSERT_NE(bridge.vm, nullptr);
    bridge.vm->actuatorLastBytes = {0x01, 0xC0}; // small motor on, large motor at 0xC0
    bridge.vm->actuatorChangeCount = 7;
    EXPECT_EQ(session.padActuatorWatch(), (GameplaySession::PadActuatorWatch{0xC001, 7}));
}

// Mission 4's two scripted objects: definition 4 (template 1, class 46) and definition 9 (template 8, class
// 60, the flame thrower's weapon word), among boxes.
test::SyntheticMission scriptedMission(std::vector<std::string> weaponModels) {
    test::SyntheticMission mission(4);
    mission.weaponModels = std::move(weaponModels);
    mission.templates = {{0, "", ""}, {46, "SCRIPTA.HMD", ""}};
    mission.templates.resize(8, {40, "BOX.GMD", ""});
    mission.templates.push_back({60, "SCRIPTC.HMD", ""});
    mission.objects.resize(1);
    for (std::uint32_t i = 1; i <= 9; ++i) {
        const std::uint32_t templateIndex = i == 4 ? 1 : i == 9 ? 8 : 2;
        mission.objects.push_back(
            {.templateIndex = templateIndex, .room = 0, .position = {256 * int(i), 0, 0}});
    }
    return mission;
}

void makeScripted(LegacyActorRecord& record, std::uint16_t weaponWord) {
    record.kindValue = 0x80147004;
    record.word36 = weaponWord;
    record.health = 100;
    record.nodeCount = test::kSyntheticSkinnedParts;
}

TEST(SessionObjectQueries, AScriptedObjectHoldsItsWeaponWhileShownAndTheLevelHasItsModel) {
    for (const bool withModel : {true, false}) {
        SCOPED_TRACE(withModel ? "the level has the flame thrower" : "the level lacks the flame thrower");
        test::ObjectImportRig rig(scriptedMission(withModel ? std::vector<std::string>{"GLOKSIL", "FLAMEGDF"}
                                                            : std::vector<std::string>{"GLOKSIL"})
                                      .package());
        const GameplaySession& session = *rig.session;
        makeScripted(rig.record(4), 0);
        makeScripted(rig.record(9), 16655);
        rig.import();
        const std::uint16_t plain = rig.slotOf(4);
        const std::uint16_t armed = rig.slotOf(9);
        EXPECT_TRUE(session.isAnimatedObject(plain));
        EXPECT_EQ(session.heldWeaponOfObject(plain), std::nullopt);
        EXPECT_TRUE(session.isAnimatedObject(armed));
        EXPECT_EQ(session.heldWeaponOfObject(armed), withModel ? std::optional<WeaponId>(15) : std::nullopt);
        EXPECT_EQ(session.objectZone(armed), 0);

        // Gone from the guest: removed, no model, not animated, holding nothing.
        rig.record(9).present = false;
        rig.import();
        EXPECT_TRUE(session.isSlotRemoved(armed));
        EXPECT_EQ(session.objectModel(armed), nullptr);
        EXPECT_FALSE(session.isAnimatedObject(armed));
        EXPECT_EQ(session.heldWeaponOfObject(armed), std::nullopt);
        EXPECT_TRUE(session.isAnimatedObject(plain));
    }
}

TEST(SessionObjectQueries, AnOpenedCrateShowsItsReplacementOrNoModelAndAMovedOneHasNoRooms) {
    test::SyntheticMission description;
    const std::size_t bare = addObject(description, 80, "WEPCRABE.GMD", "", {3072, 0, 1024});
    test::ObjectImportRig rig(description.package());
    const GameplaySession& session = *rig.session;
    const std::uint16_t crate = rig.slotOf(2);
    const std::uint16_t bareCrate = rig.slotOf(bare);
    rig.import();
    ASSERT_NE(session.objectModel(crate), nullptr);
    EXPECT_EQ(session.objectModel(crate)->name, "WEPCRATE");
    ASSERT_NE(session.objectModel(bareCrate), nullptr);
    EXPECT_EQ(session.objectModel(bareCrate)->name, "WEPCRABE");
    EXPECT_EQ(
        std::vector<std::uint16_t>(session.objectRooms(crate).begin(), session.objectRooms(crate).end()),
        std::vector<std::uint16_t>{0});

    rig.record(2).stateByte = 0x20; // opened
    rig.record(bare).stateByte = 0x20;
    rig.import();
    ASSERT_NE(session.objectModel(crate), nullptr);
    EXPECT_EQ(session.objectModel(crate)->name, "WEPCRATX");
    EXPECT_FALSE(session.isSlotRemoved(bareCrate));
    EXPECT_EQ(session.objectModel(bareCrate), nullptr); // swapped, with nothing to swap to

    // The guest pushed the crate a little: its authored rooms no longer say where it is.
    rig.record(2).position[0] += 100;
    rig.import();
    EXPECT_EQ(session.objectSlots()[crate].pose.t[0], rig.record(2).position[0]);
    EXPECT_TRUE(session.objectRooms(crate).empty());
    EXPECT_EQ(session.objectZoneFromRooms(crate),
              session.zoneAt(rig.record(2).position[0], rig.record(2).position[2]));
}

TEST(SessionObjectQueries, ACrateIsTheCrateClassWithACrateModelOpenedOrNot) {
    test::SyntheticMission description;
    const struct {
        const char* name;
        std::size_t definition;
        bool crate;
    } kCases[] = {
        {"the level's weapon crate, class 79", 2, true},
        {"a TNT crate, class 87", addObject(description, 87, "TNTCRATE.GMD", "TNTCRATX.GMD", {3072, 0, 0}), true},
        {"a crate model under another class", addObject(description, 11, "WEPCRATE.GMD", "", {3072, 0, 512}), false},
        {"class 80 with a model that is no crate", addObject(description, 80, "LAMP.GMD", "", {3072, 0, -512}), false},
        {"the lamp", 4, false},
    };
    test::ObjectImportRig rig(description.package());
    rig.import();
    const auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(rig.session->isRetailCrateObject(rig.slotOf(c.definition)), c.crate);
        }
    };
    check("closed");
    for (const auto& c : kCases) {
        rig.record(c.definition).stateByte = 0x20; // opened: the replacement shows
    }
    rig.import();
    ASSERT_EQ(rig.session->objectModel(rig.slotOf(2))->name, "WEPCRATX");
    check("opened");
    EXPECT_FALSE(rig.session->isRetailCrateObject(rig.session->objectSlots().size()));
}

TEST(SessionObjectQueries, TheScannerTargetIsTheFirstClass89SlotOfTheSnapshotsGuestObject) {
    test::SyntheticMission description(14);
    const std::size_t scanned = addObject(description, 89, "SCAN.GMD", "", {1536, 0, 512});
    const std::size_t other = addObject(description, 40, "BOX.GMD", "", {1792, 0, 512});
    test::ObjectImportRig rig(description.package());
    const GameplaySession& session = *rig.session;

    const struct {
        std::optional<std::int32_t> target;
        std::optional<std::uint16_t> slot;
    } kTargets[] = {
        {static_cast<std::int32_t>(scanned), rig.slotOf(scanned)},
        {static_cast<std::int32_t>(other), std::nullopt}, // not of class 89
        {std::nullopt, std::nullopt},                     // the scanner is off
    };
    for (const auto& t : kTargets) {
        SCOPED_TRACE(::testing::PrintToString(t.target));
        rig.snapshot.scannerActor = t.target;
        rig.import();
        EXPECT_EQ(session.findScannerTargetObject(), t.slot);
    }
    // Construction imports the guest's first frame, so its objects stand in their slots from the start.
    test::ObjectImportRig fresh(description.package());
    fresh.snapshot.scannerActor = static_cast<std::int32_t>(scanned);
    test::publishTestFrame(fresh.session->bridge(), fresh.snapshot, fresh.status);
    EXPECT_EQ(fresh.session->findScannerTargetObject(), fresh.slotOf(scanned));
    // A bridge that no longer runs has no target.
    rig.snapshot.scannerActor = static_cast<std::int32_t>(scanned);
    rig.import();
    rig.session->bridge().running = false;
    EXPECT_EQ(session.findScannerTargetObject(), std::nullopt);
}

} // namespace
} // namespace cx::game
