// The block engine against the step over the retail-shaped mission's frames, with every hook of the mission
// bridge bound: both VMs start from the same mission checkpoint and are compared whole after every frame.
#include "disc/retail_disc.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/mission/mission_package.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/core/legacy_vm_checkpoint.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/lockstep/core_lockstep.h"
#include "support/lockstep/machine_lockstep.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

TEST(GuestRunLoopRetailFrames, TheBlockEngineAgreesWithTheStepFrameByFrame) {
    const test::TempDir folder;
    const test::DiscImagePaths paths =
        test::buildRetailShapedDisc(folder.path(), test::readFile(CX_GUEST_RETAIL_MISSION));
    RetailDiscImage disc = openRetailDisc(paths.cue);
    const MissionPackage package = buildMissionPackage(disc, 0);
    LegacyNativeMissionBridge stepped(package, package.missionImage, false);
    LegacyNativeMissionBridge blocks(package, package.missionImage, false);
    ASSERT_TRUE(stepped.running);
    ASSERT_TRUE(blocks.running);
    stepped.vm->guestEngine = LegacyGameplayVm::GuestEngine::Step;
    blocks.vm->guestEngine = LegacyGameplayVm::GuestEngine::Block;
    ASSERT_TRUE(stepped.vm->restoreCheckpoint(*stepped.missionStartCheckpoint));
    ASSERT_TRUE(blocks.vm->restoreCheckpoint(*blocks.missionStartCheckpoint));
    ASSERT_EQ(test::lockstep::coreDifference(stepped.vm->cpu, blocks.vm->cpu), "");

    // Frames up to the one whose status says the mission is complete.
    for (std::uint32_t frame = 2; frame < RETAIL_MISSION_OUTCOME_FRAME; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        stepped.runFrame({});
        blocks.runFrame({});
        ASSERT_EQ(test::lockstep::coreDifference(stepped.vm->cpu, blocks.vm->cpu), "");
        ASSERT_EQ(test::lockstep::machineDifference(stepped.vm->machine, blocks.vm->machine), "");
    }
    EXPECT_TRUE(stepped.running);
    EXPECT_TRUE(blocks.running);
}

} // namespace
} // namespace cx::game
