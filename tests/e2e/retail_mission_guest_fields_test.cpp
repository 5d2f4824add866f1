// The session's guest field map over a frame of the retail-shaped program: the roles it reads come from the
// records the bridge filled out of guest RAM.
#include "disc/retail_disc.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/mission/mission_package.h"
#include "game/session/guest_fields.h"
#include "retail_mission_fixture.h"

#include <gtest/gtest.h>
#include <memory>

namespace cx::game {
namespace {

namespace fields = guest_fields;

// Runs one frame of mission 0 with default input and reads the published result back through the
// field map. The bridge must publish a frame before there is anything to read, so the faults of
// starting and of running are checked first, each with its detail in the message.
TEST(RetailMissionGuestFields, MapReadsTheEnemyAndThePlayerOfAPublishedFrame) {
    RetailDiscImage disc = openRetailDisc(test::sharedRetailShapedDisc().cue);
    const MissionPackage package = buildMissionPackage(disc, 0);
    LegacyNativeMissionBridge bridge(package, package.missionImage, false);
    ASSERT_TRUE(bridge.running) << bridge.faultDetail;
    bridge.runFrame({});
    ASSERT_EQ(bridge.faultKind, LegacyFaultKind::None) << bridge.faultDetail;

    const auto frame = bridge.currentFrame();
    // Both halves are dereferenced below, the snapshot for the objects and the status for the
    // player's weapon, so a missing one has to end the test here.
    ASSERT_TRUE(frame && frame->snapshot && frame->status);
    const LegacyMissionSnapshot& snapshot = frame->snapshot->snapshot;
    const auto objects = fields::objects(snapshot);
    // Fatal because the list is indexed by fixed numbers from here on, the enemy's and 0.
    ASSERT_EQ(objects.size(), std::size_t{RETAIL_MISSION_OBJECT_COUNT});

    const LegacyActorRecord& enemy = objects[RETAIL_MISSION_ENEMY_OBJECT];
    EXPECT_EQ(fields::guestObjectIndex(enemy), RETAIL_MISSION_ENEMY_OBJECT);
    EXPECT_EQ(fields::templateIndex(enemy), std::uint32_t{RETAIL_MISSION_ENEMY_KIND_RECORD});
    EXPECT_EQ(fields::objectClass(enemy), 1);
    EXPECT_EQ(fields::routineWord(enemy), 0x80061874U);
    EXPECT_TRUE(fields::isSkinnedActor(enemy));
    EXPECT_EQ(fields::weaponWord(enemy), RETAIL_MISSION_ENEMY_WEAPON_WORD);
    EXPECT_EQ(fields::health(enemy), RETAIL_MISSION_HEALTH);
    EXPECT_EQ(fields::position(enemy).z, RETAIL_MISSION_ENEMY_Z);

    const LegacyMissionStatus& status = frame->status->status;
    // Fatal as well: the next line takes object 0 for the player, whose class is 0 where the
    // enemy's is 1.
    ASSERT_EQ(fields::playerObjectIndex(status), 0);
    EXPECT_EQ(fields::objectClass(objects[0]), 0);
    EXPECT_EQ(fields::currentWeapon(status), RETAIL_MISSION_WEAPON);
    // Loaded and reserve rounds are tables by weapon slot, so the current weapon's number is also
    // the index into both.
    EXPECT_EQ(fields::loadedRounds(status)[RETAIL_MISSION_WEAPON], RETAIL_MISSION_WEAPON_AMMO);
    EXPECT_EQ(fields::reserveRounds(status)[RETAIL_MISSION_WEAPON], RETAIL_MISSION_WEAPON_MAXIMUM);
    EXPECT_EQ(fields::authoredObjectCount(snapshot, package.objects.objects.size()),
              package.objects.objects.size());
}

} // namespace
} // namespace cx::game
