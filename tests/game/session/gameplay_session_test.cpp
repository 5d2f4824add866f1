/*
 * Builds gameplay sessions from mission packages and checks what construction leaves behind and
 * how rooms, moves, zones and guest frames act on it. All tests but one start from a synthetic
 * mission; several edit its package or archives before the session is constructed from it.
 * Objects, slots and models are numbered separately: definitionSlots() leads from an object to its
 * slot, and the slot's modelIndex leads into modelEntries(). Runtime states, guest bindings and
 * slot health are indexed by slot.
 */
#include "disc/retail_disc.h"
#include "game/session/gameplay_session.h"
#include "support/bridge/test_frames.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/expect_error.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_models.h"
#include "support/temp_dir.h"
#include "support/writers/emd_writer.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using Members = std::vector<test::ArchiveMember>;
using Progress = std::vector<std::uint8_t>;

// Goes through the writer and the parser, so a changed member list reaches the session as an
// archive read from bytes would.
HogArchive archiveOf(const Members& members) {
    return parseHogArchive(test::writeHogArchive(members));
}

// Returns a reference into the list passed in, so that list must outlive the result. An unknown
// name throws, which turns a mistyped member into a test failure instead of an empty file.
const std::vector<std::uint8_t>& dataOf(const Members& members, std::string_view name) {
    const auto found =
        std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.name == name; });
    if (found == members.end()) {
        throw std::invalid_argument("no member " + std::string(name));
    }
    return found->data;
}

// Takes the list by value, so the caller's copy stays whole for the next case. Unlike in dataOf
// and replaced, a name that is not there passes silently and the list comes back unchanged.
Members without(Members members, std::string_view name) {
    std::erase_if(members, [&](const test::ArchiveMember& m) { return m.name == name; });
    return members;
}

// Swaps the data of the first member with that name and keeps its place in the archive. Without
// the throw, a name that matched nothing would leave the package valid, and a case expecting an
// error would fail for a puzzling reason.
Members replaced(Members members, std::string_view name, std::vector<std::uint8_t> data) {
    for (test::ArchiveMember& member : members) {
        if (member.name == name) {
            member.data = std::move(data);
            return members;
        }
    }
    throw std::invalid_argument("no member " + std::string(name));
}

// A session with the progress it reported.
struct Built {
    std::unique_ptr<GameplaySession> session;
    Progress progress;
};

// The session goes on reading the package after construction, as the object-zone test relies on,
// so the caller must keep the package alive as long as the result. The callback gathers the
// percentages while the constructor runs.
Built build(const MissionPackage& package) {
    Built built;
    built.session = std::make_unique<GameplaySession>(
        package, false, [&built](std::uint8_t percent) { built.progress.push_back(percent); });
    return built;
}

// The slot with the other's pose.
MissionObjectSlot withPoseOf(MissionObjectSlot slot, const MissionObjectSlot& other) {
    // With the pose made equal, one == on whole slots checks that the remaining fields match.
    slot.pose = other.pose;
    return slot;
}

// Names carry no extension, and the result has the same numbering as a slot's modelIndex. When
// entries share a name, as one file registered under two classes does, the first is found.
// kNoIndex means no entry.
std::uint16_t modelNamed(const GameplaySession& session, std::string_view name) {
    const auto models = session.modelEntries();
    const auto found =
        std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.name == name; });
    return found == models.end() ? kNoIndex : static_cast<std::uint16_t>(found - models.begin());
}

// The description has five objects: the player at 0, then the guard, crate, lift and lamp, which
// take slots 0 to 3. The literal indices below depend on that order, so an object or template
// added in the middle of the description shifts them.
TEST(GameplaySession, BuildsFromTheSyntheticMissionWithItsModelsSlotsAndRooms) {
    const test::SyntheticMission description;
    const MissionPackage package = description.package();
    const Built built = build(package);
    const GameplaySession& session = *built.session;

    // The closing 100 shows that construction ran to its end. The failure test below expects
    // prefixes of this same list.
    EXPECT_EQ(built.progress, (Progress{2, 24, 42, 63, 82, 100}));
    EXPECT_EQ(session.mode(), GameplayMode::Intro);
    EXPECT_FALSE(session.stopped());
    EXPECT_FALSE(session.faulted());
    EXPECT_EQ(session.sessionFaultReason(), "none");
    EXPECT_TRUE(session.bridge().running) << session.bridge().faultDetail;

    ASSERT_EQ(session.worldModels().size(), 3u);
    EXPECT_EQ(session.worldModels()[2].name, "ROOM2.EMD");
    // Rooms lie side by side along x, room i starting at i times the room size. The room-change
    // and move tests use this to aim at a room.
    EXPECT_EQ(session.worldModels()[2].bounds.minX, 2 * test::kSyntheticRoomSize);
    EXPECT_FALSE(session.scrimModel().has_value()); // the level has no SCRIM.EMD

    // The player's model first, the templates' models in object order, then the weapons, the vest and the
    // muzzle flash.
    const auto models = session.modelEntries();
    std::vector<std::string> names;
    for (const MissionModelEntry& m : models) {
        names.push_back(m.name);
    }
    // WEPCRATX follows WEPCRATE because it is the crate's replacement model, so one template can
    // add two entries. The indices below come from this order: 2 and 3 for the crate, 6 for weapon
    // 1, 7 for the vest and 8 for the flash.
    EXPECT_EQ(names, (std::vector<std::string>{"KIRV", "GUARD", "WEPCRATE", "WEPCRATX", "LIFT", "LAMP",
                                               "GLOKSIL", "VEST", "CFIREA"}));
    EXPECT_EQ(session.playerModelIndex(), 0);
    EXPECT_EQ(models[0].kind(), MissionModelKind::Hmd);
    EXPECT_FALSE(models[0].hasBounds);
    EXPECT_EQ(models[4].kind(), MissionModelKind::Emd);
    EXPECT_TRUE(models[4].hasBounds);
    EXPECT_EQ(models[5].lightKind, 3); // a lamp's class
    EXPECT_EQ(models[8].kind(), MissionModelKind::SpfxFrames);
    const auto& frames = std::get<SpfxFrameSet>(models[8].model);
    EXPECT_EQ(frames.expl.size(), 12u);
    EXPECT_EQ(frames.vapor.size(), 8u);
    EXPECT_EQ(session.weaponModel(1), std::optional<std::uint16_t>(6));
    EXPECT_EQ(session.weaponModel(2), std::nullopt); // the level has no GLOCK17
    EXPECT_EQ(session.vestModel(), std::optional<std::uint16_t>(7));

    // Objects 1-4 get slots 0-3; the player's own definition none.
    EXPECT_EQ(std::vector<std::uint16_t>(session.definitionSlots().begin(), session.definitionSlots().end()),
              (std::vector<std::uint16_t>{kNoIndex, 0, 1, 2, 3}));
    // Slot 1 belongs to object 2, since the player at object 0 takes no slot. definitionIndex
    // keeps the object number; templateIndex is also 2 just because the description lists both in
    // the same order.
    const MissionObjectSlot& crate = session.objectSlots()[1];
    EXPECT_EQ(crate.modelIndex, 2);
    EXPECT_EQ(crate.replacementModelIndex, 3);
    EXPECT_EQ(crate.hasReplacement, 1);
    EXPECT_EQ(crate.objectClass, 79u);
    EXPECT_EQ(crate.definitionIndex, 2);
    EXPECT_EQ(crate.templateIndex, 2u);
    EXPECT_EQ(crate.templateBound, 1);
    // 4096 is 1.0 in the GTE's fixed-point format, so this is a scale of one on each axis.
    EXPECT_EQ(crate.scale, (std::array<std::int16_t, 3>{4096, 4096, 4096}));
    EXPECT_EQ(crate.pose.t[0], 2560);
    EXPECT_EQ(crate.pose.t[2], -1024);
    EXPECT_EQ(session.objectSlots()[3].hitPointsKind, 2); // a lamp
    // Compares addresses, not contents: objectModel must hand out the registered entry itself.
    EXPECT_EQ(session.objectModel(1), &models[2]);

    // Only the actor has a runtime state; the player starts where its definition stands, facing +z. The
    // guest's first frame, which construction imports, binds guest object 1 to the actor's slot where its
    // state put it.
    EXPECT_EQ(session.initialRuntimeStates()[0].active, 1);
    EXPECT_EQ(session.initialRuntimeStates()[1].active, 0);
    EXPECT_TRUE(session.frameImported());
    EXPECT_EQ(session.guestObjectIndices()[0], 1);
    EXPECT_EQ(session.runtimeStates()[0].position, session.initialRuntimeStates()[0].position);
    EXPECT_EQ(session.guestBindings()[0], (ObjectGuestBinding{1, 1, 0, 0, 0}));
    EXPECT_EQ(session.guestBindings()[1], ObjectGuestBinding{});
    EXPECT_EQ(session.playerStart(), (PlayerStart{1024, 0, 0, 0, 1}));
    EXPECT_EQ(session.locomotion().rootMotion.walk.size(), test::kSyntheticClipFrames);

    // Room 0 with its neighbour room 1; the lookahead adds room 2.
    const auto list = [](std::span<const std::uint16_t> s) {
        return std::vector<std::uint16_t>(s.begin(), s.end());
    };
    EXPECT_EQ(session.currentRoom(), 0);
    EXPECT_EQ(list(session.roomModelList()), (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(list(session.activeWorldModels()), (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(list(session.lookaheadModels()), (std::vector<std::uint16_t>{0, 1, 2}));
    // These are slots, not objects, grouped by room in the order of the active list: the crate (1)
    // in room 0, then the guard (0) and the lamp (3) in room 1. The lift, slot 2, is left out
    // because room 2 is merely in the lookahead.
    EXPECT_EQ(list(session.activeObjects()), (std::vector<std::uint16_t>{1, 0, 3}));
}

// Construction is staged, and the progress seen before the throw tells which stage failed: world
// models after 2, the player's model and clips after 24, objects and effects after 42, room lists
// after 82. A check moved to another stage fails here even when its message is unchanged.
TEST(GameplaySession, EachConstructionFailureThrowsItsErrorAfterTheProgressBeforeIt) {
    const test::SyntheticMission description;
    const Members objectModels = description.objectModels();
    const Members effects = test::syntheticEffectFrames();
    const Members animations = test::syntheticPlayerAnimations();
    const Members world = test::syntheticWorldModels(description.rooms);
    // Both frames are references into effects, and the lambdas below capture these locals by
    // reference, so the lists must stay in scope for as long as kCases is used.
    const std::vector<std::uint8_t>& explFrame = dataOf(effects, "EXPL000.TIM");
    const std::vector<std::uint8_t>& brethFrame = dataOf(effects, "BRETH00.TIM");
    const Progress upToModels{2, 24};
    // Templates 0 to 4 make 5 the first bad definition. The slot limit needs 0x10001 objects
    // because the player takes no slot: 65,537 - 1 = 65,536 slots.
    const Progress upToObjects{2, 24, 42};
    // The room cases aim just past the end: the description has rooms 0 to 2, so 3 is both the
    // first bad model and the first bad room. Shrinking roomObjects to one entry keeps room 0 and
    // takes away room 1, which is on the current room list.
    const Progress upToRooms{2, 24, 42, 63, 82};
    using E = core::ErrorKind;
    // A change should break one thing and leave the rest valid, or an earlier check would throw
    // first and hide the one under test.
    const struct {
        const char* what;
        std::function<void(MissionPackage&)> change;
        E kind;
        std::string message;
        Progress progress;
    } kCases[] = {
        {"a room without vertices",
         [&](MissionPackage& p) {
             p.worldModelArchive = archiveOf(replaced(world, "ROOM1.EMD", test::writeEmd({{}, {}})));
         },
         E::InvalidData,
         "World model has no vertices",
         {2}},
        {"no player model",
         [&](MissionPackage& p) { p.objectModelArchive = archiveOf(without(objectModels, "KIRV.HMD")); },
         E::NotFound, "KIRV.HMD is missing", upToModels},
        {"a walk without root motion",
         [&](MissionPackage& p) {
             // ST0.LWR is present and readable but has no root motion, so the walk fails on the
             // missing track and not on a missing file.
             p.playerAnimationArchive =
                 archiveOf(replaced(animations, "WK0.LWR", dataOf(animations, "ST0.LWR")));
         },
         E::InvalidData, "Player locomotion animation has no root-motion track: WK0.LWR", upToModels},
        {"a run without root motion",
         [&](MissionPackage& p) {
             p.playerAnimationArchive =
                 archiveOf(replaced(animations, "RN0.LWR", dataOf(animations, "ST0.LWR")));
         },
         E::InvalidData, "Player locomotion animation has no root-motion track: RN0.LWR", upToModels},
        {"a locomotion clip missing",
         [&](MissionPackage& p) { p.playerAnimationArchive = archiveOf(without(animations, "KNROL2.HAN")); },
         E::NotFound, "File not found in HOG: KNROL2.HAN", upToModels},
        {"a template beyond the templates", [](MissionPackage& p) { p.objects.objects[2].definition = 5; },
         E::InvalidArgument, "Mission-object definition is invalid", upToObjects},
        {"a 65,536th slot",
         [](MissionPackage& p) { p.objects.objects.resize(0x10001, p.objects.objects[2]); }, E::InvalidData,
         "Too many mission objects", upToObjects},
        {"a 65,536th model",
         [](MissionPackage& p) {
             // Six models are registered before the templates' pass; every further class adds one.
             for (std::uint32_t c = 0; c < 0xFFFF - 6 + 1; ++c) {
                 // The loop runs 65,535 - 6 + 1 = 65,530 times, which brings the total to 65,536
                 // models. A new class with the same file is enough, because the registry keys a
                 // model by both. No object uses these templates, so it is the templates' pass
                 // that registers them.
                 p.objects.definitions.push_back({1000 + c, "LAMP.GMD", ""});
             }
         },
         E::InvalidData, "Too many mission object models", upToObjects},
        {"no vest",
         [&](MissionPackage& p) { p.objectModelArchive = archiveOf(without(objectModels, "VEST.GMD")); },
         E::NotFound, "Retail VEST.GMD pickup model is missing", upToObjects},
        {"no muzzle flash",
         [&](MissionPackage& p) { p.objectModelArchive = archiveOf(without(objectModels, "CFIREA.GMD")); },
         E::NotFound, "Canonical CFIREA.GMD is missing", upToObjects},
        {"a muzzle flash of another emitter volume",
         [&](MissionPackage& p) {
             // The box is found and read like the real model; its volume is what does not fit,
             // which keeps this case apart from the missing-model one above.
             p.objectModelArchive =
                 archiveOf(replaced(objectModels, "CFIREA.GMD", test::syntheticBoxGmd(8, 8)));
         },
         E::InvalidData, "CFIRE emitter volume is invalid", upToObjects},
        {"a 4-bit EXPL frame",
         [&](MissionPackage& p) {
             // The wrong frames in this group sit inside their sequences, at 3, 2, 5 and 7, so a
             // check of the first frame alone would miss them.
             p.effectArchive = archiveOf(replaced(effects, "EXPL003.TIM", test::syntheticSmallTim(3)));
         },
         E::InvalidData, "CFIRE EXPL frame is not a paletted 32x32 TIM", upToObjects},
        {"a FIRE frame of 32 x 32",
         [&](MissionPackage& p) {
             p.effectArchive = archiveOf(replaced(effects, "FIRE0002.TIM", explFrame));
         },
         E::InvalidData, "FIRE frame is not a paletted 32x64 SPFX TIM", upToObjects},
        {"a BRETH frame of 32 x 32",
         [&](MissionPackage& p) { p.effectArchive = archiveOf(replaced(effects, "BRETH05.TIM", explFrame)); },
         E::InvalidData, "BRETH frame does not match its retail SPFX family", upToObjects},
        {"a VAPOR frame of 16 x 16",
         [&](MissionPackage& p) {
             p.effectArchive = archiveOf(replaced(effects, "VAPOR007.TIM", brethFrame));
         },
         E::InvalidData, "VAPOR frame does not match its retail SPFX family", upToObjects},
        {"a muzzle-flash frame missing",
         [&](MissionPackage& p) { p.effectArchive = archiveOf(without(effects, "FIRE0015.TIM")); },
         E::NotFound, "File not found in HOG: FIRE0015.TIM", upToObjects},
        {"a resident model equal to the model count",
         [](MissionPackage& p) { p.layout.residentModels = {3}; }, E::InvalidData,
         "Active world model is invalid", upToRooms},
        {"a start room beyond the layout", [](MissionPackage& p) { p.layout.initialRoom = 3; },
         E::InvalidArgument, "Invalid level room index", upToRooms},
        {"a listed room without an object list", [](MissionPackage& p) { p.objects.roomObjects.resize(1); },
         E::InvalidArgument, "Mission room is invalid", upToRooms},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh package: a change kept from one row would make the next fail for
        // the wrong reason.
        MissionPackage package = description.package();
        c.change(package);
        Progress progress;
        // The throw comes out of the constructor, so no session exists afterwards. progress lives
        // outside the lambda to keep what was reported until then.
        EXPECT_TRUE(test::throwsError(
            [&] { GameplaySession(package, false, [&](std::uint8_t p) { progress.push_back(p); }); }, c.kind,
            c.message));
        EXPECT_EQ(progress, c.progress);
    }
}

// Object and template numbers part ways in this test. The description's objects 0 to 4 are
// followed by six more, so objects 5 to 9 use templates 5 to 9, but object 10 uses template 11.
// Template 10 goes to no object, which exercises the path for unused templates.
TEST(GameplaySession, RegistryKeysModelsByFileAndClassAndSharesOneMuzzleFlash) {
    test::SyntheticMission description;
    description.templates.insert(
        description.templates.end(),
        {
            {79, "WEPCRATE.GMD", ""}, // 5: the crate's file and class again
            {80, "WEPCRATE.GMD", ""}, // 6: the same file under another class
            {37, "CFIREB.GMD", ""},   // 7, 8: the muzzle flashes of two more fire codes
            {39, "CFIREC.TMD", ""},
            {5, "NOSUCH.GMD", ""}, // 9: a name that resolves to nothing
            {17, "HLITE.TMD", ""}, // 10: used by no object
            {46, "", ""},          // 11: no model
        });
    for (const std::uint32_t t : {5u, 6u, 7u, 8u, 9u, 11u}) {
        description.objects.push_back({.templateIndex = t, .room = 0, .position = {512, 0, 512}});
    }
    MissionPackage package = description.package();
    Members models = description.objectModels();
    models = replaced(std::move(models), "CFIREB.GMD", test::syntheticCfireGmd());
    models = replaced(std::move(models), "CFIREC.GMD", test::syntheticCfireGmd());
    models = without(std::move(models), "NOSUCH.GMD");
    // SCRIM.EMD is optional: the plain description has none, and its presence here is what gives
    // the session a scrim model.
    models.insert(models.begin(), {"SCRIM.EMD", test::syntheticSlabEmd(64, 16)});
    package.objectModelArchive = archiveOf(models);
    const Built built = build(package);
    const GameplaySession& session = *built.session;
    const auto slots = session.objectSlots();
    const auto slotOf = [&](std::size_t object) -> const MissionObjectSlot& {
        // Valid just for objects that have a slot. kNoIndex is no position in slots, so objects 9
        // and 10 are checked without this helper.
        return slots[session.definitionSlots()[object]];
    };

    EXPECT_TRUE(session.scrimModel().has_value());
    EXPECT_EQ(slotOf(5).modelIndex, slotOf(2).modelIndex);
    // The file is the same but the class is 80 instead of 79, so it gets an entry of its own under
    // the same name.
    EXPECT_NE(slotOf(6).modelIndex, slotOf(2).modelIndex);
    EXPECT_EQ(session.modelEntries()[slotOf(6).modelIndex].name, "WEPCRATE");
    // The first fire model registered holds the sprite families for all; CFIREA is never registered.
    const auto models_ = session.modelEntries();
    EXPECT_EQ(
        std::count_if(models_.begin(), models_.end(),
                      [](const MissionModelEntry& m) { return m.kind() == MissionModelKind::SpfxFrames; }),
        1);
    EXPECT_EQ(slotOf(7).modelIndex, modelNamed(session, "CFIREB"));
    // The CFIREC object is given the CFIREB entry, so a slot's model name need not match its
    // template's file.
    EXPECT_EQ(slotOf(8).modelIndex, slotOf(7).modelIndex);
    EXPECT_EQ(models_[slotOf(7).modelIndex].kind(), MissionModelKind::SpfxFrames);
    EXPECT_FALSE(models_[slotOf(7).modelIndex].hasBounds);
    EXPECT_EQ(modelNamed(session, "CFIREA"), kNoIndex);
    EXPECT_EQ(session.definitionSlots()[9], kNoIndex);
    EXPECT_EQ(session.definitionSlots()[10], kNoIndex);

    // Template slots: the first object's slot, a slot of its own at the origin for an unused template, none
    // without a model that resolves.
    const auto templates = session.templateSlots();
    ASSERT_EQ(templates.size(), 12u);
    EXPECT_EQ(templates[2], slotOf(2));
    EXPECT_FALSE(templates[0].has_value());
    EXPECT_FALSE(templates[9].has_value());
    EXPECT_FALSE(templates[11].has_value());
    ASSERT_TRUE(templates[10].has_value());
    // With no object behind it, this slot has no definition to point to. Code that follows
    // definitionIndex from a template slot must allow for kNoIndex.
    EXPECT_EQ(templates[10]->definitionIndex, kNoIndex);
    EXPECT_EQ(templates[10]->templateIndex, 10u);
    EXPECT_EQ(templates[10]->hitPointsKind, 2); // a light cone
    EXPECT_EQ(templates[10]->modelIndex, modelNamed(session, "HLITE"));
    math::GteMatrix identity;
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 4096;
    EXPECT_EQ(templates[10]->pose, identity);
}

TEST(GameplaySession, ActorsStartWithTheirAuthoredHealthWeaponsAndRoamingAreas) {
    const test::SyntheticMission description;
    MissionPackage package = description.package();
    std::vector<MissionObject>& objects = package.objects.objects;
    // Slots follow the order of the objects, so changing the definition in place keeps slot 1 and
    // makes it an actor's.
    objects[2].definition = 1; // the crate's place holds a second guard, in slot 1
    // The weapon comes back as 9 below, so the 0x4000 bit is not part of the weapon number.
    objects[2].attribute0 = 0x4000 | 9;
    // A maximum of 0 stands for 100, a start of 0 means full health, and a start above the maximum
    // is cut to it: {0, 30} gives 30 of 100, and {80, 120} gives 80 of 80.
    const struct {
        std::int16_t first;
        std::int16_t second;
        std::int16_t health;
        std::uint16_t maximum;
    } kHealth[] = {{0, 0, 100, 100}, {0, 30, 30, 100}, {80, 120, 80, 80}};
    for (const auto& h : kHealth) {
        MissionObject guard = objects[1];
        guard.maximumCount = h.first;
        guard.startCount = h.second;
        guard.attribute0 = 200; // no weapon id
        // Cut to a single point, the path no longer sets the area or makes the actor patrol.
        guard.patrolPath.resize(1);
        // Authored heights and state heights have opposite signs, so 300 here is expected as
        // -300.0 below.
        guard.position.y = 300;
        objects.push_back(guard);
    }
    const Built built = build(package);
    const GameplaySession& session = *built.session;
    const auto states = session.initialRuntimeStates();

    // The guard of the description: two patrol points widen its area by 900 and make it patrol.
    const MissionObjectRuntimeState& guard = states[0];
    EXPECT_EQ(guard.side, 2);
    EXPECT_EQ(guard.heading, 2048);
    EXPECT_EQ(guard.position, (WorldPoint{6144, 0, 1024}));
    EXPECT_EQ(guard.patrolPoints, (std::vector<WorldPoint>{{5120, 0, 1024}, {7168, 0, 1024}}));
    // The box is drawn round the patrol points: 5120 - 900 = 4220 and 7168 + 900 = 8068 along x,
    // 1024 - 900 = 124 and 1024 + 900 = 1924 along z.
    EXPECT_EQ((std::array{guard.boundsMinX, guard.boundsMaxX, guard.boundsMinZ, guard.boundsMaxZ}),
              (std::array{4220.0, 8068.0, 124.0, 1924.0}));
    EXPECT_EQ(guard.poseClass, 1);
    EXPECT_EQ(guard.patrolling, 1);
    EXPECT_EQ(guard.patrolParameters, (std::array<std::uint8_t, 2>{1, 0}));
    EXPECT_EQ(guard.randomSeed, 0x6D2B79F5u);
    EXPECT_EQ(guard.factorA, 1u);
    EXPECT_EQ(guard.specialSlotNumber, 255);

    const MissionObjectRuntimeState& second = states[1];
    // The two seeds differ by an XOR with 0x9E3779B9 (0x6D2B79F5 ^ 0x9E3779B9 = 0xF31C004C), so
    // the actors in slots 0 and 1 do not start from the same random state.
    EXPECT_EQ(second.randomSeed, 0xF31C004Cu);
    EXPECT_EQ(second.weaponId, 9);
    EXPECT_EQ((std::array{second.loadedRounds, second.reserveRounds, second.roundsPerClip}),
              (std::array<std::int16_t, 3>{30, 120, 30}));
    EXPECT_EQ(second.toughnessWords, (std::array<std::uint16_t, 2>{100, 100}));
    EXPECT_EQ(guard.toughnessWords, (std::array<std::uint16_t, 2>{0, 0}));

    for (std::size_t i = 0; i < std::size(kHealth); ++i) {
        SCOPED_TRACE(i);
        // The rows were appended after the description's five objects, so row i is object 5 + i.
        const std::uint16_t slot = session.definitionSlots()[5 + i];
        const MissionObjectRuntimeState& state = states[slot];
        EXPECT_EQ(state.health, kHealth[i].health);
        EXPECT_EQ(state.maximumHealth, kHealth[i].maximum);
        EXPECT_EQ(session.slotHealth()[slot], kHealth[i].health);
        EXPECT_EQ(state.weaponId, 0);
        EXPECT_EQ(state.position.y, -300.0);
        // One patrol point: the area is 1600 about the position and the actor stands.
        EXPECT_EQ(state.boundsMinX, state.position.x - 1600);
        EXPECT_EQ(state.boundsMaxZ, state.position.z + 1600);
        EXPECT_EQ(state.poseClass, 0);
        EXPECT_EQ(state.patrolling, 0);
    }
}

// The rules here go by object number. Objects 172, 173 and 174 hold the same guard, with two
// attributes changed in 172, yet each is treated differently: 172 is the source of two extra
// slots, 173 stands although it has a patrol path, and 174 starts with toughness 250.
TEST(GameplaySession, TheFirstMissionCopiesItsSpecialActorsFromTheirAuthoredObjects) {
    const test::SyntheticMission description(0);
    MissionPackage package = description.package();
    std::vector<MissionObject>& objects = package.objects.objects;
    const MissionObject guard = objects[1];
    // Filling up with object 0 uses object numbers without using slots, so the three guards land
    // in slots 4 to 6, right after the description's four.
    objects.resize(175, objects[0]); // placeholders without a model, as the retail file has them
    objects[172] = objects[173] = objects[174] = guard;
    objects[172].attribute1 = 1;
    objects[172].attribute2 = 57;
    const Built built = build(package);
    const GameplaySession& session = *built.session;
    const auto slots = session.objectSlots();
    const auto states = session.initialRuntimeStates();

    const std::uint16_t a = session.definitionSlots()[172];
    const std::uint16_t a0 = session.specialActorSlot(GameplaySession::kSpecialA0);
    const std::uint16_t a1 = session.specialActorSlot(GameplaySession::kSpecialA1);
    ASSERT_EQ(slots.size(), 9u); // the four of the description, 172 to 174, and the two copies
    // The copies come after the last authored slot: 4 + 3 = 7 slots take 0 to 6, which leaves 7
    // and 8.
    EXPECT_EQ(a0, 7);
    EXPECT_EQ(a1, 8);
    // Copies but for the pose, which the restart that ends construction puts on the scripted start.
    EXPECT_EQ(withPoseOf(slots[a0], slots[a]), slots[a]);
    EXPECT_EQ(withPoseOf(slots[a1], slots[a]), slots[a]);
    EXPECT_EQ(session.specialActorSlot(GameplaySession::kSpecialB0), kNoIndex);
    EXPECT_EQ(session.specialActorSlot(GameplaySession::kSpecialB1), kNoIndex);
    EXPECT_EQ(session.guestBindings()[a], (ObjectGuestBinding{172, 1, 1, 0, 0}));
    // Special actors have keys from 0xFF00 up, well apart from object numbers such as the
    // original's 172. The second-last hex digit tells the pair, A or B, and the last one the
    // member: A1 is 0xFF01, and B0 in the next test is 0xFF10.
    EXPECT_EQ(session.guestBindings()[a0].guestKey, 0xFF00);
    EXPECT_EQ(session.guestBindings()[a1].guestKey, 0xFF01);

    for (const auto& [slot, number] : {std::pair{a0, 0}, std::pair{a1, 1}}) {
        const MissionObjectRuntimeState& state = states[slot];
        EXPECT_EQ(state.specialActorKind, 1);
        EXPECT_EQ(state.specialActor, 1);
        EXPECT_EQ(state.specialSlotNumber, number);
        EXPECT_EQ(state.secondSpecial, 1);
        EXPECT_EQ(state.health, 100);
        // slotIndex is the copy's own while definitionIndex stays the original's, so the two must
        // not be used for each other.
        EXPECT_EQ(state.slotIndex, slot);
        EXPECT_EQ(state.definitionIndex, 172);
    }
    // 255 marks an actor without a special number, as on the ordinary guard. 0 cannot serve for
    // that, because it is the number of the first special actor.
    EXPECT_EQ(states[a].specialSlotNumber, 255);
    EXPECT_EQ(states[a].specialActor, 0);
    EXPECT_EQ(states[a].secondSpecial, 1);

    const MissionObjectRuntimeState& scripted = states[session.definitionSlots()[173]];
    EXPECT_EQ(scripted.patrolPoints.size(), 2u);
    // The same two points make the guard patrol in the test before this one. Here the walk is held
    // back, but the area round the path is still computed: 5120 - 900 = 4220.
    EXPECT_EQ(scripted.poseClass, 0);
    EXPECT_EQ(scripted.patrolling, 0);
    EXPECT_EQ(scripted.bindingByte, 1);
    EXPECT_EQ(scripted.boundsMinX, 4220.0);
    EXPECT_EQ(states[session.definitionSlots()[174]].toughnessWords,
              (std::array<std::uint16_t, 2>{250, 250}));
    EXPECT_EQ(states[a].toughnessWords, (std::array<std::uint16_t, 2>{0, 0}));
}

// Object 184 works differently from 172: it is itself special actor B0, in its own slot, and a
// single copy, B1, is added behind it. The copy carries weapon 2 while the original keeps its
// authored 4, so a copy's weapon cannot be read from its definition.
TEST(GameplaySession, TheFirstMissionsSecondSpecialActorIsItsOwnSlotAndACopyWithThe9mm) {
    const test::SyntheticMission description(0);
    MissionPackage package = description.package();
    std::vector<MissionObject>& objects = package.objects.objects;
    const MissionObject guard = objects[1];
    objects.resize(185, objects[0]);
    objects[184] = guard;
    objects[184].attribute0 = 4; // the .45
    const Built built = build(package);
    const GameplaySession& session = *built.session;

    const std::uint16_t b = session.definitionSlots()[184];
    ASSERT_EQ(b, 4);
    EXPECT_EQ(session.specialActorSlot(GameplaySession::kSpecialA0), kNoIndex); // object 172 has no model
    EXPECT_EQ(session.specialActorSlot(GameplaySession::kSpecialB0), b);
    const std::uint16_t b1 = session.specialActorSlot(GameplaySession::kSpecialB1);
    ASSERT_EQ(b1, 5);
    EXPECT_EQ(withPoseOf(session.objectSlots()[b1], session.objectSlots()[b]), session.objectSlots()[b]);
    EXPECT_EQ(session.guestBindings()[b].guestKey, 0xFF10);
    EXPECT_EQ(session.guestBindings()[b1].guestKey, 0xFF11);
    const auto states = session.initialRuntimeStates();
    for (const auto& [slot, number, weapon] : {std::tuple{b, 0, 4}, std::tuple{b1, 1, 2}}) {
        EXPECT_EQ(states[slot].specialSlotNumber, number);
        EXPECT_EQ(states[slot].specialActor, 1);
        EXPECT_EQ(states[slot].specialActorKind, 0);
        EXPECT_EQ(states[slot].weaponId, weapon);
        EXPECT_EQ(states[slot].health, 100);
    }
}

// std::span has no ==, so the lists are copied into vectors that can be compared and printed.
std::vector<std::uint16_t> listOf(std::span<const std::uint16_t> s) {
    return {s.begin(), s.end()};
}

TEST(GameplaySession, ARoomChangeRebuildsTheListsAndTheLookaheadListsEachRoomOnce) {
    test::SyntheticMission description(1, 7);
    description.initialRoom = 3;
    const MissionPackage package = description.package();
    GameplaySession session(package, false);
    // The current room heads its list and its neighbours follow, here the one below and then the
    // one above.
    EXPECT_EQ(listOf(session.roomModelList()), (std::vector<std::uint16_t>{3, 2, 4}));
    // The chain runs back to room 0 and stops there, with rooms 5 and 6 never reached.
    EXPECT_EQ(listOf(session.lookaheadModels()), (std::vector<std::uint16_t>{3, 2, 4, 1, 0}));

    constexpr double kSize = test::kSyntheticRoomSize;
    // The rows build on each other in one session, so their order counts. The room stays 3 while
    // the point is off its list, then becomes 4, whose list brings in 5, and then 5. Room 5 could
    // not be entered from room 3 directly, because the current list is searched and not the whole
    // level.
    const struct {
        const char* what;
        std::uint16_t hint;
        double x;
        std::uint16_t room;
    } kMoves[] = {
        {"a point in no listed room", 6, 6 * kSize + 10, 3},
        {"the hint on the list, at its rectangle's edge", 4, 4 * kSize, 4},
        {"a hint off the list: the first listed room holding the point", 6, 5 * kSize + 10, 5},
        {"the hint already current", 5, 0, 5},
    };
    for (const auto& m : kMoves) {
        SCOPED_TRACE(m.what);
        // In the last row x = 0 lies in room 0, yet the room stays 5: a hint that names the
        // current room settles the matter, whatever the point.
        session.updateCurrentRoom(m.hint, m.x, 0);
        EXPECT_EQ(session.currentRoom(), m.room);
    }
    EXPECT_EQ(listOf(session.roomModelList()), (std::vector<std::uint16_t>{5, 4, 6}));
    EXPECT_EQ(listOf(session.activeWorldModels()), (std::vector<std::uint16_t>{5, 4, 6}));
    EXPECT_EQ(listOf(session.lookaheadModels()), (std::vector<std::uint16_t>{5, 4, 6, 3, 2, 1, 0}));

    // Every section of every model gets its stored colours, in model then section order: construction's
    // restart gave them, and a reset gives the same again.
    const std::vector<GameplaySession::WorldVertexColours> built(session.worldVertexColours().begin(),
                                                                 session.worldVertexColours().end());
    session.resetWorldVertexColours();
    // A second reset shows that each one starts from the stored colours and does not build on the
    // last result.
    session.resetWorldVertexColours();
    const auto colours = session.worldVertexColours();
    EXPECT_TRUE(std::equal(colours.begin(), colours.end(), built.begin(), built.end()));
    // Two sections per model make 7 * 2 = 14 entries, and entry 13 is 6 * 2 + 1, the second
    // section of the last model.
    ASSERT_EQ(colours.size(), 2 * session.worldModels().size());
    const EmdSection& walls = session.worldModels()[6].model.sections[test::kSyntheticWallSection];
    EXPECT_EQ(colours[13].model, 6);
    EXPECT_EQ(colours[13].section, test::kSyntheticWallSection);
    ASSERT_EQ(colours[13].colours.size(), walls.vertices.size());
    for (std::size_t i = 0; i < walls.vertices.size(); ++i) {
        // The stored colour is the vertex's w field; the cast compares its 16 bits as an unsigned
        // value.
        EXPECT_EQ(colours[13].colours[i], static_cast<std::uint16_t>(walls.vertices[i].w)) << i;
    }

    // The list builder takes extras once and checks them like the rest.
    const std::uint16_t extras[] = {6, 0, 0};
    EXPECT_EQ(session.buildRoomModelList(5, extras), (std::vector<std::uint16_t>{5, 4, 6, 0}));
    // Seven models have the indices 0 to 6, so 7 is the first to be refused.
    const std::uint16_t beyond[] = {7};
    EXPECT_TRUE(test::throwsError([&] { session.buildRoomModelList(5, beyond); },
                                  core::ErrorKind::InvalidData, "Active world model is invalid"));
}

// Takes the whole path from a disc image on file to a running guest, with the package read from
// the disc and not put together in memory.
TEST(GameplaySession, BuildsFromTheRetailShapedDiscAndItsBridgeRuns) {
    // Declared before the disc so that it is destroyed after it: the image files lie in this
    // folder and must stay while the disc is in use.
    const test::TempDir folder;
    const test::DiscImagePaths paths =
        test::buildRetailShapedDisc(folder.path(), test::readFile(CX_GUEST_RETAIL_MISSION));
    RetailDiscImage disc = openRetailDisc(paths.cue);
    const MissionPackage package = buildMissionPackage(disc, 0);
    GameplaySession session(package, false);
    EXPECT_EQ(session.mode(), GameplayMode::Intro);
    EXPECT_EQ(session.worldModels().size(), package.layout.rooms.size());
    EXPECT_EQ(session.definitionSlots()[package.objects.playerObject], kNoIndex);
    EXPECT_EQ(session.playerStart().valid, 1);

    LegacyNativeMissionBridge& bridge = session.bridge();
    ASSERT_TRUE(bridge.running) << bridge.faultDetail;
    // Construction has already imported a frame, so progress is measured from here and not from
    // zero.
    const std::uint64_t before = bridge.sequence;
    for (int step = 0; step < 3; ++step) {
        bridge.runFrame(session.lineOfSightCallback());
    }
    EXPECT_TRUE(bridge.running) << bridge.faultDetail;
    EXPECT_GT(bridge.sequence, before);
    const std::optional<CampaignCarryState> carry = session.readGuestWeaponState();
    ASSERT_TRUE(carry.has_value());
    EXPECT_EQ(carry->weaponMask & 1u, 1u);
}

TEST(GameplaySession, GuestWeaponStateReportsTheSlotsTheCampaignCarries) {
    const MissionPackage package = test::SyntheticMission().package();
    GameplaySession session(package, false);
    LegacyNativeMissionBridge& bridge = session.bridge();
    // A frame has to exist first: its snapshot and status are the base for those published below,
    // so the test changes just the fields it is about.
    bridge.runFrame({});
    const LegacyNativeMissionBridge::FramePointer previous = bridge.currentFrame();
    ASSERT_TRUE(previous && previous->snapshot && previous->status);
    // Refers into the frame held by previous, which therefore has to stay in scope while newer
    // frames are published.
    const LegacyMissionSnapshot& snapshot = previous->snapshot->snapshot;

    LegacyMissionStatus status = previous->status->status;
    // A reference into status, so setting the current slot in the loop changes what is published
    // next.
    LegacyInventoryRecord& inventory = status.inventory;
    // Slots 1 and 5 are held and carried, 23 is held but not carried, and slot 0 is not set here.
    // The report must add it, which gives 1 + 2 + 32 = 0x23.
    inventory.weaponMask = (1u << 23) | (1u << 5) | (1u << 1);
    // Filling each slot makes the filtering visible: slot 2 has 3 rounds here but must report 0,
    // because it is not held.
    inventory.ammo.fill(3);
    inventory.maximum.fill(4);
    inventory.ammo[5] = 7;
    inventory.maximum[5] = 9;
    status.health = 80;
    status.armour = 10;
    // A current slot that cannot be carried is reported as 0, the slot forced into the mask. The
    // word 0x105 has to be checked before it is narrowed to a byte, since its low byte is 5, a
    // held slot.
    const struct {
        const char* what;
        std::uint32_t current;
        std::uint8_t reported;
    } kCurrent[] = {{"a held slot", 5, 5},
                    {"a slot past 21", 23, 0},
                    {"a slot not held", 6, 0},
                    {"a word whose low byte is held", 0x105, 0}};
    for (const auto& c : kCurrent) {
        SCOPED_TRACE(c.what);
        inventory.currentWeaponSlot = c.current;
        test::publishTestFrame(bridge, snapshot, status);
        const std::optional<CampaignCarryState> carry = session.readGuestWeaponState();
        ASSERT_TRUE(carry.has_value());
        EXPECT_EQ(carry->currentWeaponSlot, c.reported);
        EXPECT_EQ(carry->weaponMask, 0x23u); // slot 0 forced, slot 23 dropped
        EXPECT_EQ(
            (std::array{carry->ammo[0], carry->ammo[1], carry->ammo[5], carry->ammo[2], carry->ammo[23]}),
            (std::array<std::int16_t, 5>{3, 3, 7, 0, 0}));
        EXPECT_EQ((std::array{carry->maximum[0], carry->maximum[5], carry->maximum[23]}),
                  (std::array<std::int16_t, 3>{4, 9, 0}));
        EXPECT_EQ(carry->health, 80);
        EXPECT_EQ(carry->armour, 10);
    }
    // One negative value of the two is enough to give no state at all, not a state with that value
    // clamped. The inventory is unchanged from the last accepted frame, so it cannot be the cause.
    for (const auto& [health, armour] : {std::pair<std::int16_t, std::int16_t>{-1, 10}, {80, -1}}) {
        status.health = health;
        status.armour = armour;
        test::publishTestFrame(bridge, snapshot, status);
        EXPECT_FALSE(session.readGuestWeaponState().has_value()) << health << ' ' << armour;
    }
}

TEST(GameplaySession, APlayerMoveLandsOnTheFloorOrIsRefused) {
    const MissionPackage package = test::SyntheticMission().package();
    constexpr double kSize = test::kSyntheticRoomSize;
    // Heights grow downwards and the floor is at 0. A body at -100 drops 100, within the limit,
    // while one at -161 is one past the 160 allowed.
    const struct {
        const char* what;
        double fromY;
        double x;
        double z;
        bool accepted;
        std::uint16_t room;
    } kMoves[] = {
        {"onto the floor of the same room", -100, 1100, 0, true, 0},
        {"into the next room", 0, kSize + 200, 0, true, 1},
        {"against a wall", 0, 1100, kSize / 2 - 30, false, 0},
        {"a drop of more than 160", -161, 1100, 0, false, 0},
        {"off every listed room", 0, 1100, kSize, false, 0},
    };
    for (const auto& m : kMoves) {
        SCOPED_TRACE(m.what);
        // Each row gets a new session, since an accepted move can change the current room and with
        // it the rooms the next row would be checked against.
        GameplaySession session(package, false);
        PlayerLocomotion body;
        body.x = 1024;
        body.y = m.fromY;
        EXPECT_EQ(session.tryMove(body, m.x, m.z), m.accepted);
        EXPECT_EQ(session.currentRoom(), m.room);
        // A refused move leaves the body as it was, position and grounded alike, so a caller can
        // try another target from the same place.
        EXPECT_EQ(body.grounded != 0, m.accepted);
        EXPECT_EQ((std::array{body.x, body.y, body.z}),
                  m.accepted ? (std::array{m.x, 0.0, m.z}) : (std::array{1024.0, m.fromY, 0.0}));
    }
}

TEST(GameplaySession, ObjectZonesComeFromTheAuthoredRoomsUntilTheObjectMoves) {
    const test::SyntheticMission description;
    MissionPackage package = description.package();
    // Room 0 (current) is zone 3, which takes no part in agreement; room 1 zone 1; room 2 zone 0.
    Members world = test::syntheticWorldModels(description.rooms);
    // The zone sits above the low four bits of the model's first word: 0x30 >> 4 = 3 and 0x10 >> 4
    // = 1. Room 2 is left as written, with zone 0.
    test::setLe32(world[0].data, 0, 0x30);
    test::setLe32(world[1].data, 0, 0x10);
    package.worldModelArchive = archiveOf(world);
    // The session keeps reading this package and not a copy of its objects, which is why the edits
    // further down show in its answers without a rebuild. The package has to outlive the session.
    const GameplaySession session(package, false);
    const std::uint16_t guard = session.definitionSlots()[1];
    const std::uint16_t crate = session.definitionSlots()[2];
    const std::uint16_t lift = session.definitionSlots()[3];
    const std::uint16_t lamp = session.definitionSlots()[4];

    // 99 is past the four slots. The query must not index with it but fall back, here to the
    // current room's zone and below to an empty room list.
    EXPECT_EQ(session.objectZoneFromRooms(99), 3);    // no slot: the current room's zone
    EXPECT_EQ(session.objectZoneFromRooms(guard), 1); // an actor: where its state stands, in room 1
    EXPECT_EQ(session.objectZoneFromRooms(crate), 3); // held by the current room
    EXPECT_EQ(session.objectZoneFromRooms(lift), 0);  // held by room 2 alone
    EXPECT_EQ(listOf(session.objectRooms(lamp)), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(listOf(session.objectRooms(guard)), (std::vector<std::uint16_t>{1}));
    EXPECT_TRUE(session.objectRooms(99).empty());

    // The lamp stands in room 1 whatever rooms its definition lists.
    const struct {
        // An empty list and an index without a model both end at the current room's zone, 3. {2,
        // 1}, whose zones 0 and 1 differ, gives 1, the zone of the room where the lamp stands.
        std::vector<std::uint16_t> rooms;
        std::uint8_t zone;
    } kRooms[] = {
        {{1}, 1}, {{}, 3},     {{0, 2}, 3}, // not held, but the current room is listed
        {{2}, 0}, {{2, 1}, 1}, {{0, 1}, 1}, // held by room 1 only, not the current room
        {{7}, 3},                           // no such world model
    };
    for (const auto& r : kRooms) {
        package.objects.objectRooms[4] = r.rooms;
        EXPECT_EQ(session.objectZoneFromRooms(lamp), r.zone) << ::testing::PrintToString(r.rooms);
    }

    // Moved from its authored place, the lamp has no rooms and takes the zone of where it stands.
    package.objects.objects[4].position.x += 1;
    // The test moves the definition and not the slot, which works because a difference between the
    // two positions, even of 1, counts as a move. Having no rooms this way is not the same as an
    // empty authored list: that gave 3 above, while here the position decides.
    EXPECT_TRUE(session.objectRooms(lamp).empty());
    EXPECT_EQ(session.objectZoneFromRooms(lamp), 1);
    // The lift moved too, and stands in room 2, which is off the room list: the current room's zone.
    package.objects.objects[3].position.z += 1;
    EXPECT_EQ(session.objectZoneFromRooms(lift), 3);

    // A definition without a room list, as no parsed mission has it.
    package.objects.objectRooms.resize(2);
    // Two lists remain, for objects 0 and 1, so the crate, object 2, is the first without one. It
    // has not been moved, so its authored list is still needed.
    EXPECT_TRUE(test::throwsError([&] { session.objectZoneFromRooms(crate); },
                                  core::ErrorKind::InvalidArgument, "Mission object is invalid"));
    EXPECT_TRUE(test::throwsError([&] { session.objectRooms(crate); }, core::ErrorKind::InvalidArgument,
                                  "Mission object is invalid"));
}

} // namespace
} // namespace cx::game
