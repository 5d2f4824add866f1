// The real program's frame report on the retail-shaped disc: with CXVHD_PROFILE set, the scene test's mission
// reports its frame intervals, the guest VM's work and where the drawing time went. The report comes every 240
// presented frames, so the test runs alone: programs beside it would take the frames it needs.

#include "scene_run.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::test {
namespace {

TEST(SceneProfileProgram, WithTheProfileSwitchTheMissionReportsItsFramesAndTheGuestVm) {
    // The report comes every 240 presented frames, and the mission is about a hundred guest steps long: a
    // small window without a frame limit presents many frames per step, far more than one report needs.
    const SceneRun scene = runSceneTest(
        {.environment = {{"CXVHD_PROFILE", "1"}},
         .launcherIni = "[Graphics]\nWidth=320\nHeight=240\nSMAA=0\nVSync=0\nFrameLimit=0\nShowFps=1\n"});
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    EXPECT_EQ(scene.confirmation, "");
    const std::size_t frame = scene.log.find("[CXVHD-FRAME] interval avg=");
    const std::size_t vm = scene.log.find("[CXVHD-VM] instructions/update=");
    ASSERT_NE(frame, std::string::npos) << scene.log;
    ASSERT_NE(vm, std::string::npos) << scene.log;
    EXPECT_LT(frame, vm);
    EXPECT_LT(vm, scene.log.find("Standalone movie entered: EOL/")) << "reported during the mission";
    // The frame renderer's own line: where the drawing time of the frames went.
    const std::size_t render = scene.log.find("[CXVHD-PROFILE] fp=0 world=");
    ASSERT_NE(render, std::string::npos) << scene.log;
    EXPECT_LT(render, scene.log.find("Standalone movie entered: EOL/"));
}

} // namespace
} // namespace cx::test
