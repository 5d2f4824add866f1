#include "disc/retail_disc.h"
#include "formats/emd_model.h"
#include "formats/gmd_model.h"
#include "formats/hmd_animation.h"
#include "formats/hmd_model.h"
#include "formats/tim_image.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/session/guest_fields.h"
#include "game/session/world/world_geometry.h"
#include "support/bridge/test_frames.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/synthetic_hud.h"
#include "support/session/synthetic_textures.h"
#include "support/session/synthetic_mission.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

// The test ground of the gameplay session: the synthetic mission's package and the retail-shaped disc hold
// members that the real readers parse into what a session is built from, and boot on the real bridge over
// guests that agree with them; publishTestFrame puts frames of a test's own on that bridge.

namespace cx::game {
namespace {

std::string numbered(std::string_view prefix, std::uint32_t number, std::size_t digits) {
    std::string text = std::to_string(number);
    text.insert(0, digits - std::min(digits, text.size()), '0');
    return std::string(prefix) + text + ".TIM";
}

WorldPoint corner(const EmdSection& section, std::uint16_t index) {
    const EmdVertex& v = section.vertices.at(index);
    return {double(v.x), double(v.y), double(v.z)};
}

// Calls f with the corners of every triangle of the section, as the world queries take them: (A, B, C) and,
// for a quad, (B, D, C).
void forEachTriangle(const EmdSection& section,
                     const std::function<void(const WorldPoint&, const WorldPoint&, const WorldPoint&)>& f) {
    for (const EmdPolygon& polygon : section.polygons) {
        const auto& i = polygon.vertexIndices;
        f(corner(section, i[0]), corner(section, i[1]), corner(section, i[2]));
        if (polygon.isQuad) {
            f(corner(section, i[1]), corner(section, i[3]), corner(section, i[2]));
        }
    }
}

// Room i lies at x from i * size, its floor at y = 0 answering the floor query at its centre, its walls
// stopping a segment from its centre towards either z edge halfway, 100 units above the floor.
void expectRoomsUsable(const MissionPackage& package) {
    constexpr double kSize = test::kSyntheticRoomSize;
    const HogArchive& world = package.worldModelArchive;
    ASSERT_EQ(world.entries.size(), package.layout.rooms.size());
    for (std::size_t i = 0; i < world.entries.size(); ++i) {
        SCOPED_TRACE(world.entries[i].name);
        const EmdModel room = parseEmdModel(world.find(world.entries[i].name));
        ASSERT_EQ(room.sections.size(), 2u);
        const EmdSection& floor = room.sections[test::kSyntheticFloorSection];
        const EmdSection& walls = room.sections[test::kSyntheticWallSection];
        const auto x0 = static_cast<std::int16_t>(kSize * double(i));
        const auto x1 = static_cast<std::int16_t>(x0 + kSize);
        EXPECT_EQ(floor.boundsMin, (std::array<std::int16_t, 3>{x0, 0, -2048}));
        EXPECT_EQ(floor.boundsMax, (std::array<std::int16_t, 3>{x1, 0, 2048}));
        EXPECT_EQ(walls.boundsMin, (std::array<std::int16_t, 3>{x0, -test::kSyntheticWallHeight, -2048}));
        EXPECT_EQ(walls.boundsMax, (std::array<std::int16_t, 3>{x1, 0, 2048}));

        const double centre = x0 + kSize / 2;
        std::vector<double> floorHeights;
        forEachTriangle(floor, [&](const WorldPoint& a, const WorldPoint& b, const WorldPoint& c) {
            if (const std::optional<double> h = heightOnTriangle(a, b, c, centre + 10, 10)) {
                floorHeights.push_back(*h);
            }
        });
        EXPECT_EQ(floorHeights, std::vector<double>{0.0});
        for (const double edge : {-kSize / 2, kSize / 2}) {
            double nearest = 1.0;
            forEachTriangle(walls, [&](const WorldPoint& a, const WorldPoint& b, const WorldPoint& c) {
                EXPECT_FALSE(heightOnTriangle(a, b, c, centre, 0).has_value()) << "a wall is not a floor";
                const auto t = intersectSegmentTriangle({centre, -100, 0}, {centre, -100, 2 * edge}, a, b, c);
                nearest = std::min(nearest, t.value_or(1.0));
            });
            EXPECT_NEAR(nearest, 0.5, 1e-9) << "towards z " << edge;
        }
    }
}

// KIRV.HMD's part count, after checking that the object models parse: KIRV, VEST, the 48-byte emitter volume
// of CFIREA (12 packed 4-byte vertices) and every template's models.
std::size_t expectObjectModelsParse(const MissionPackage& package) {
    const HogArchive& models = package.objectModelArchive;
    const HmdModel kirv = parseHmdModel(models.find("KIRV.HMD"));
    EXPECT_EQ(kirv.parts.size(), test::kSyntheticSkinnedParts);
    EXPECT_FALSE(parseGmdModel(models.find("VEST.GMD")).faces.empty());
    EXPECT_EQ(4 * parseGmdModel(models.find("CFIREA.GMD")).vertices.size(), 48u);
    for (const MissionObjectDefinition& definition : package.objects.definitions) {
        for (const std::string& name : {definition.modelName, definition.replacementModelName}) {
            if (name.empty()) {
                continue;
            }
            SCOPED_TRACE(name);
            const std::span<const std::uint8_t> bytes = models.find(name);
            if (name.ends_with(".HMD")) {
                EXPECT_EQ(parseHmdModel(bytes).parts.size(), test::kSyntheticSkinnedParts);
            } else if (name.ends_with(".EMD")) {
                EXPECT_FALSE(parseEmdModel(bytes).sections.empty());
            } else {
                EXPECT_FALSE(parseGmdModel(bytes).faces.empty());
            }
        }
    }
    return kirv.parts.size();
}

// The four frame families in their sizes, each an 8-bit TIM whose CLUT is the first EXPL frame's.
void expectEffectFramesFitTheirFamilies(const HogArchive& effects) {
    const struct {
        std::string_view prefix;
        std::uint32_t count;
        std::size_t digits;
        std::uint16_t width;
        std::uint16_t height;
    } kFamilies[] = {
        {"EXPL", 12, 3, 32, 32}, {"FIRE", 16, 4, 32, 64}, {"BRETH", 16, 2, 16, 16}, {"VAPOR", 8, 3, 32, 32}};
    const TimImage first = parseTimImage(effects.find("EXPL000.TIM"));
    ASSERT_TRUE(first.clut.has_value());
    for (const auto& family : kFamilies) {
        for (std::uint32_t n = 0; n < family.count; ++n) {
            const std::string name = numbered(family.prefix, n, family.digits);
            SCOPED_TRACE(name);
            const TimImage frame = parseTimImage(effects.find(name));
            EXPECT_EQ(frame.pixelMode, 1);
            ASSERT_TRUE(frame.clut.has_value());
            EXPECT_EQ(frame.clut->words, first.clut->words);
            EXPECT_EQ(2 * frame.pixels.width, family.width);
            EXPECT_EQ(frame.pixels.height, family.height);
        }
    }
}

// Every clip parses for KIRV's parts; the walk and run carry root motion; each lower clip and its upper
// partner split the body, and the idle clip animates all of it.
void expectPlayerAnimationsFit(const HogArchive& animations, std::size_t parts) {
    std::map<std::string, HmdAnimation> clips;
    for (const HogEntry& entry : animations.entries) {
        SCOPED_TRACE(entry.name);
        clips.emplace(entry.name, parseHmdAnimation(animations.find(entry.name), parts));
    }
    for (const char* name : {"WK0.LWR", "RN0.LWR", "CW0.LWR", "STEPL0.LWR", "STEPR0.LWR", "STROL0.HAN",
                             "STROL2.HAN", "KNROL0.HAN", "KNROL1.HAN", "KNROL2.HAN", "ST0.LWR", "ST02.UPR",
                             "WK0.UPR", "RN0.UPR", "IDLE13.HAN"}) {
        EXPECT_TRUE(clips.contains(name)) << name;
    }
    for (const char* name : {"WK0.LWR", "RN0.LWR"}) {
        EXPECT_TRUE(clips[name].hasRootMotion) << name;
        EXPECT_FALSE(clips[name].rootMotion.empty()) << name;
    }
    const auto whole = static_cast<std::uint16_t>((1u << parts) - 1);
    for (const auto& [lower, upper] : {std::pair{"ST0.LWR", "ST02.UPR"}, std::pair{"WK0.LWR", "WK0.UPR"},
                                       std::pair{"RN0.LWR", "RN0.UPR"}}) {
        EXPECT_EQ(clips[lower].animatedParts & clips[upper].animatedParts, 0) << lower;
        EXPECT_EQ(clips[lower].animatedParts | clips[upper].animatedParts, whole) << lower;
    }
    EXPECT_EQ(clips["IDLE13.HAN"].animatedParts, whole);
}

// Everything a session is built from, read by the real readers.
void expectSessionArchivesParse(const MissionPackage& package) {
    expectRoomsUsable(package);
    const std::size_t parts = expectObjectModelsParse(package);
    expectEffectFramesFitTheirFamilies(package.effectArchive);
    expectPlayerAnimationsFit(package.playerAnimationArchive, parts);
}

// One step of the bridge, whose frame must be usable; returns its snapshot.
LegacyMissionSnapshot steppedSnapshot(LegacyNativeMissionBridge& bridge) {
    const std::uint64_t before = bridge.sequence;
    bridge.runFrame({});
    const LegacyNativeMissionBridge::FramePointer frame = bridge.currentFrame();
    EXPECT_TRUE(bridge.running) << bridge.faultDetail;
    EXPECT_TRUE(frame && frame->isUsable(before));
    return frame && frame->snapshot ? frame->snapshot->snapshot : LegacyMissionSnapshot{};
}

// Guest object i is the package's object i: the template as its kind record, the template's class, the
// object's position with y the right way down.
void expectGuestObjectsAreThePackages(const LegacyMissionSnapshot& snapshot, const MissionObjects& objects,
                                      std::span<const std::size_t> indices) {
    for (const std::size_t i : indices) {
        SCOPED_TRACE(i);
        ASSERT_LT(i, snapshot.actors.size());
        const LegacyActorRecord& actor = snapshot.actors[i];
        const MissionObject& object = objects.objects.at(i);
        EXPECT_EQ(actor.kindIndex, object.definition);
        EXPECT_EQ(actor.kind,
                  static_cast<std::int16_t>(objects.definitions.at(object.definition).objectClass));
        EXPECT_EQ(actor.position,
                  (LegacyGuestPoint{object.position.x, -object.position.y, object.position.z}));
    }
}

TEST(SyntheticMission, EveryArchiveParsesWithTheRealReadersAndTheRecordsFollowTheDescription) {
    const test::SyntheticMission description(7, 4);
    const MissionPackage package = description.package();
    expectSessionArchivesParse(package);
    EXPECT_EQ(package.mission.index, 7u);
    // The HUD pictures, among them the nine images a package requires, then the nine crate faces.
    EXPECT_EQ(package.interfaceArchive.entries.size(),
              test::syntheticHudImages().size() + test::syntheticCrateImages().size());
    EXPECT_EQ(package.interfaceArchive.entries.back().name, "TNTTRIMB.TIM");
    EXPECT_EQ(package.textureBankEntryCount,
              package.missionTextureBank(0).entries.size() + package.missionTextureBank(1).entries.size());
    // The guest's CD serves this level archive and these COMMON archives.
    const LegacyMissionImage::Storage& cd = package.missionImage->storage();
    EXPECT_EQ(cd.archiveName, "FOG/BASEEXT.FOG");
    ASSERT_EQ(cd.archiveFiles.size(), package.levelArchive.entries.size());
    for (const LegacyMissionImage::ArchiveFile& file : cd.archiveFiles) {
        const std::span<const std::uint8_t> member = package.levelArchive.find(file.name);
        EXPECT_TRUE(std::equal(member.begin(), member.end(), file.bytes.begin(), file.bytes.end()))
            << file.name;
    }
    for (const auto& [path, archive] : {std::pair{"COMMON/SPFX.HOG", &package.effectArchive},
                                        std::pair{"COMMON/INTRFACE.HOG", &package.interfaceArchive},
                                        std::pair{"COMMON/PCHAN.HOG", &package.playerAnimationArchive}}) {
        const auto file = std::find_if(cd.rootFiles.begin(), cd.rootFiles.end(),
                                       [&](const LegacyMissionImage::RootFile& f) { return f.path == path; });
        ASSERT_NE(file, cd.rootFiles.end()) << path;
        EXPECT_EQ(file->bytes, archive->bytes) << path;
    }

    // The layout: rooms side by side, each seeing its neighbours and looking ahead to the next.
    ASSERT_EQ(package.layout.rooms.size(), 4u);
    EXPECT_EQ(package.layout.room(0), (LevelRoom{{1}, {1}}));
    EXPECT_EQ(package.layout.room(2), (LevelRoom{{1, 3}, {3}}));
    EXPECT_EQ(package.layout.room(3), (LevelRoom{{2}, {}}));
    // The objects: the player first, each in its room's list, the guard with a closed patrol path.
    const MissionObjects& objects = package.objects;
    EXPECT_EQ(objects.playerObject, 0u);
    ASSERT_EQ(objects.definitions.size(), description.templates.size());
    ASSERT_EQ(objects.objects.size(), description.objects.size());
    for (std::size_t i = 0; i < objects.objects.size(); ++i) {
        EXPECT_EQ(objects.objectRooms[i], std::vector<std::uint16_t>{description.objects[i].room}) << i;
        EXPECT_EQ(objects.definitions[objects.objects[i].definition].modelName,
                  description.templates[description.objects[i].templateIndex].modelName);
    }
    EXPECT_EQ(objects.objects[1].patrolPath.size(), 2u);
    EXPECT_TRUE(objects.objects[1].patrolLoops);
    EXPECT_EQ(objects.objects[4].position, (MissionPosition{5120, 800, -1536})); // y stored upwards
    // Heading 2048 (facing -z): atan2(R[0][2], R[2][2]) is half a turn.
    EXPECT_EQ(objects.objects[1].rotation[2], 0);
    EXPECT_EQ(objects.objects[1].rotation[8], -4096);
}

TEST(SyntheticMission, BootsOnTheRealBridgeOverAGuestThatAgreesWithItsPackage) {
    const struct {
        std::uint32_t missionIndex;
        std::uint32_t rooms;
        std::uint16_t initialRoom;
    } kCases[] = {{0, 3, 0}, {4, 1, 0}, {19, 7, 3}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.missionIndex);
        test::SyntheticMission description(c.missionIndex, c.rooms);
        description.initialRoom = c.initialRoom;
        const MissionPackage package = description.package();
        LegacyNativeMissionBridge bridge(package, package.missionImage, false);
        ASSERT_TRUE(bridge.running) << bridge.faultDetail;
        const LegacyMissionSnapshot snapshot = steppedSnapshot(bridge);

        EXPECT_TRUE(snapshot.hasValidIndexLists(c.rooms));
        EXPECT_EQ(snapshot.currentRoom, c.initialRoom);
        std::vector<std::uint16_t> visible{c.initialRoom};
        const LevelRoom& room = package.layout.room(c.initialRoom);
        visible.insert(visible.end(), room.primaryModels.begin(), room.primaryModels.end());
        std::sort(visible.begin(), visible.end());
        EXPECT_EQ(snapshot.visibleRooms, visible);
        ASSERT_EQ(snapshot.actors.size(), package.objects.objects.size());
        const std::size_t all[] = {0, 1, 2, 3, 4};
        expectGuestObjectsAreThePackages(snapshot, package.objects, all);
        // The guard's class is a skinned actor's; the crate's is not.
        EXPECT_EQ(snapshot.actors[1].kindValue, guest_fields::kSkinnedActorRoutine);
        EXPECT_EQ(snapshot.actors[2].kindValue, 0u);
        EXPECT_EQ(bridge.currentFrame()->status->status.playerIndex, 0);
    }
}

TEST(SyntheticMission, RetailShapedDiscBootsFromItsCueThroughThePackageWithItsThreeRooms) {
    const test::TempDir folder;
    const test::DiscImagePaths paths =
        test::buildRetailShapedDisc(folder.path(), test::readFile(CX_GUEST_RETAIL_MISSION));
    RetailDiscImage disc = openRetailDisc(paths.cue);
    const MissionPackage package = buildMissionPackage(disc, 0);
    expectSessionArchivesParse(package);
    EXPECT_EQ(package.worldModelArchive.entries.size(), std::size_t{RETAIL_MISSION_ROOM_COUNT});
    EXPECT_EQ(package.objects, parseMissionObjects(test::retailShapedMission().missionObjects()));

    LegacyNativeMissionBridge bridge(package, package.missionImage, false);
    ASSERT_TRUE(bridge.running) << bridge.faultDetail;
    for (int step = 0; step < 3; ++step) {
        const LegacyMissionSnapshot snapshot = steppedSnapshot(bridge);
        EXPECT_TRUE(snapshot.hasValidIndexLists(RETAIL_MISSION_ROOM_COUNT));
        EXPECT_EQ(snapshot.currentRoom, RETAIL_MISSION_PLAYER_ROOM);
        EXPECT_EQ(snapshot.neighbourRooms, std::vector<std::uint16_t>{RETAIL_MISSION_NEIGHBOUR_ROOM});
        EXPECT_EQ(snapshot.visibleRooms,
                  (std::vector<std::uint16_t>{RETAIL_MISSION_PLAYER_ROOM, RETAIL_MISSION_NEIGHBOUR_ROOM}));
        ASSERT_EQ(snapshot.actors.size(), std::size_t{RETAIL_MISSION_OBJECT_COUNT});
        const LegacyActorRecord& enemy = snapshot.actors[RETAIL_MISSION_ENEMY_OBJECT];
        const MissionObject& authored = package.objects.objects[RETAIL_MISSION_ENEMY_OBJECT];
        EXPECT_EQ(enemy.kindIndex, authored.definition);
        EXPECT_EQ(enemy.kind,
                  static_cast<std::int16_t>(package.objects.definitions[authored.definition].objectClass));
        EXPECT_EQ(enemy.kindValue, guest_fields::kSkinnedActorRoutine);
        EXPECT_EQ(snapshot.actors[0].kind, 0);
        // The props stand still where the level authors them, of their templates' classes.
        const std::size_t props[] = {RETAIL_MISSION_CRATE_OBJECT, RETAIL_MISSION_FIRE_OBJECT};
        expectGuestObjectsAreThePackages(snapshot, package.objects, props);
    }
}

TEST(SyntheticMission, PublishTestFrameStoresTheNextFrameOnTheRealBridge) {
    const MissionPackage package = test::SyntheticMission().package();
    LegacyNativeMissionBridge bridge(package, package.missionImage, false);
    ASSERT_TRUE(bridge.running) << bridge.faultDetail;
    bridge.runFrame({});
    const LegacyNativeMissionBridge::FramePointer previous = bridge.currentFrame();
    ASSERT_TRUE(previous && previous->snapshot && previous->status);

    // A frame the guest does not produce: the player in room 2, the mission complete at a checkpoint.
    LegacyMissionSnapshot snapshot = previous->snapshot->snapshot;
    snapshot.currentRoom = 2;
    const LegacyFrameEventCode codes[] = {LegacyFrameEventCode::MissionComplete,
                                          LegacyFrameEventCode::RetailCheckpointReached};
    const LegacyNativeMissionBridge::FramePointer frame =
        test::publishTestFrame(bridge, snapshot, previous->status->status, codes);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(bridge.currentFrame(), frame);
    EXPECT_EQ(frame->sequence, previous->sequence + 1);
    EXPECT_EQ(bridge.sequence, frame->sequence);
    EXPECT_EQ(frame->guestFrameCounter, bridge.guestFrameCounter);
    EXPECT_TRUE(frame->isUsable(previous->sequence));
    EXPECT_FALSE(frame->isUsable(frame->sequence));
    const std::uint64_t s = frame->sequence;
    EXPECT_EQ(frame->events,
              (std::vector<LegacyFrameEvent>{{LegacyFrameEventCode::FramePresent, s},
                                             {LegacyFrameEventCode::GameplayStatePresent, s},
                                             {LegacyFrameEventCode::MissionComplete, s},
                                             {LegacyFrameEventCode::RetailCheckpointReached, s}}));
    EXPECT_EQ(frame->snapshot->snapshot.currentRoom, 2);

    // A snapshot that no frame takes publishes nothing.
    snapshot.currentRoom = 3;
    EXPECT_THROW(test::publishTestFrame(bridge, snapshot, previous->status->status), std::invalid_argument);
    EXPECT_EQ(bridge.currentFrame(), frame);
    EXPECT_EQ(bridge.sequence, s);

    // The guest's next frame follows the test's.
    bridge.runFrame({});
    ASSERT_TRUE(bridge.running) << bridge.faultDetail;
    EXPECT_TRUE(bridge.currentFrame()->isUsable(s));
    EXPECT_EQ(bridge.currentFrame()->snapshot->snapshot.currentRoom, 0);
}

} // namespace
} // namespace cx::game
