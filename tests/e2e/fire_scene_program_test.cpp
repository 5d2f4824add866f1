// The burning object of the retail-shaped mission as a player sees it: the real program's scene test on the
// retail-shaped disc, the frame captured at guest frame 12, once with the flat CFIRE sprites alone and once
// with volumetric effects. The fire stands in the player's room and its frames use the effect palette, whose
// warm colours nothing else of the fixture's first frames shows.

#include "scene_run.h"
#include "support/render/rgba_image.h"
#include "support/render/screenshot_bmp.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace cx::test {
namespace {

struct FireFrame {
    SceneRun scene;
    std::optional<Rgba8Image> picture;
    std::string buffers; // the capture's "Gameplay buffers:" line
};

FireFrame captureFireFrame(const std::string& volumetricSwitch) {
    FireFrame frame{runSceneTest({.environment = {{"CXVHD_SCREENSHOT_FRAME", "12"}},
                                  .launcherIni = "[Graphics]\nWidth=640\nHeight=360\n",
                                  .switches = {volumetricSwitch}}),
                    std::nullopt,
                    {}};
    frame.picture = readScreenshotBmp(frame.scene.screenshot);
    const std::string& log = frame.scene.log;
    const std::size_t capture = log.find("Frame capture: guest frame ");
    const std::size_t buffers =
        capture == std::string::npos ? capture : log.find("Gameplay buffers: ", capture);
    if (buffers != std::string::npos) {
        frame.buffers = log.substr(buffers, log.find('\n', buffers) - buffers);
    }
    return frame;
}

std::size_t countOf(const std::string& line, const std::string& name) {
    const std::size_t at = line.find(name + "=");
    std::size_t count = 0;
    if (at == std::string::npos || std::sscanf(line.c_str() + at + name.size() + 1, "%zu", &count) != 1) {
        return 0;
    }
    return count;
}

TEST(FireSceneProgram, TheBurningObjectShowsAsSpritesAndWithVolumesAsVolumes) {
    const FireFrame flat = captureFireFrame("--no-volumetric-effects");
    ASSERT_EQ(flat.scene.run.exitCode, 0) << flat.scene.run.err;
    ASSERT_FALSE(flat.buffers.empty()) << flat.scene.log;
    EXPECT_EQ(countOf(flat.buffers, "volumes"), 0u) << flat.buffers;
    // The fire's two particles are two sprite quads, each drawn whatever the setting.
    EXPECT_GE(countOf(flat.buffers, "Object quads"), 2u) << flat.buffers;
    ASSERT_TRUE(flat.picture.has_value());

    const FireFrame volumes = captureFireFrame("--volumetric-effects");
    ASSERT_EQ(volumes.scene.run.exitCode, 0) << volumes.scene.run.err;
    EXPECT_GT(countOf(volumes.buffers, "volumes"), 0u) << volumes.buffers;
    EXPECT_GE(countOf(volumes.buffers, "Object quads"), 2u) << volumes.buffers;
    ASSERT_TRUE(volumes.picture.has_value());
    // The volumes add light where the sprites alone leave the scene: the picture brightens somewhere.
    std::size_t brighter = 0;
    for (std::size_t i = 0; i < flat.picture->pixels.size() && i < volumes.picture->pixels.size(); ++i) {
        const Rgba8& a = flat.picture->pixels[i];
        const Rgba8& b = volumes.picture->pixels[i];
        brighter += b[0] > a[0] + 16 ? 1 : 0;
    }
    EXPECT_GT(brighter, 50u);
}

} // namespace
} // namespace cx::test
