// The real program's 2D layers on the retail-shaped disc, as a player sees them: F6 shows the frame-rate line
// in the window's top-right corner, drawn from the mission's HUD font, and F12 saves the picture with it.

#include "scene_run.h"
#include "support/render/screenshot_bmp.h"
#include "support/render/image_compare.h"
#include "support/temp_dir.h"
#include "support/writers/png_writer.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace cx::test {
namespace {

constexpr std::string_view kWindow = "Corvane PC - scene test";

// The fixture font's coloured inks (its sheets' half-bright (12, 14, 18) and (18, 16, 10)) as the HUD's texel
// drawing shows them at intensity 255: each 5-bit component widened, doubled and held to 255. Its third ink is
// grey, which the scene may show anyway.
constexpr std::array<Rgba8, 2> kInks = {{{197, 229, 255, 255}, {255, 255, 163, 255}}};

bool isInk(const Rgba8& pixel) {
    for (const Rgba8& ink : kInks) {
        if (std::abs(pixel[0] - ink[0]) <= 16 && std::abs(pixel[1] - ink[1]) <= 16 &&
            std::abs(pixel[2] - ink[2]) <= 16) {
            return true;
        }
    }
    return false;
}

// The ink pixels in the window's top-right corner, where the frame-rate line sits, and in the rest.
struct InkCount {
    std::size_t corner = 0;
    std::size_t elsewhere = 0;
};
InkCount countInk(const Rgba8Image& image) {
    InkCount count;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!isInk(image.at(x, y))) {
                continue;
            }
            const bool corner = x >= image.width / 2 && y < image.height / 10;
            (corner ? count.corner : count.elsewhere) += 1;
        }
    }
    return count;
}

std::string launcherIni(const SceneFolders& folders) {
    const std::filesystem::path ini = folders.home / "CorvanePC" / "launcher.ini";
    if (!std::filesystem::exists(ini)) {
        return {};
    }
    const std::vector<std::uint8_t> bytes = readFile(ini);
    return {bytes.begin(), bytes.end()};
}

// Keeps a picture that failed a check beside the test program, as PNG.
void keepPicture(const Rgba8Image& image, const std::string& name) {
    std::vector<std::uint8_t> rgba;
    for (const Rgba8& pixel : image.pixels) {
        rgba.insert(rgba.end(), pixel.begin(), pixel.end());
    }
    const std::filesystem::path path = startFolder() / (name + ".png");
    writeFile(path, writePngRgba8(image.width, image.height, rgba));
    ADD_FAILURE() << "the screenshot is kept as " << path;
}

// After the briefing: F6 when asked, until launcher.ini keeps the setting on, then F12 until the screenshot
// stands whole. The run must end well; the screenshot, none when it did not.
std::optional<Rgba8Image> playAndTakeScreenshot(bool showFps) {
    SceneRequest request{.launcherIni = "[Graphics]\nWidth=640\nHeight=480\nSMAA=0\n"};
    request.afterBriefing = [showFps](const XdotoolCall& xdotool, const SceneFolders& folders) {
        const Deadline end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (showFps) {
            const std::string f6 = pressKeyUntil(
                xdotool, std::string(kWindow), "F6",
                [&] { return launcherIni(folders).find("ShowFps=1") != std::string::npos; }, end,
                "F6 never switched the frame-rate line on");
            if (!f6.empty()) {
                return f6;
            }
        }
        const std::filesystem::path shot = folders.work / "SCREENSHOT.BMP";
        return pressKeyUntil(
            xdotool, std::string(kWindow), "F12",
            [&] { return std::filesystem::exists(shot) && readScreenshotBmp(readFile(shot)).has_value(); }, end,
            "F12 saved no screenshot");
    };
    const SceneRun scene = runSceneTest(request);
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    EXPECT_EQ(scene.confirmation, "");
    EXPECT_EQ(scene.afterBriefing, "") << scene.log;
    return readScreenshotBmp(scene.screenshot);
}

TEST(OverlayProgram, F6ShowsTheFrameRateLineInTheTopRightCornerInTheMissionsFont) {
    const std::optional<Rgba8Image> picture = playAndTakeScreenshot(true);
    ASSERT_TRUE(picture.has_value());
    const InkCount ink = countInk(*picture);
    EXPECT_GE(ink.corner, 40u) << "the line's glyphs in the font's inks";
    EXPECT_LT(ink.elsewhere, ink.corner / 4) << "and not across the picture";
    if (ink.corner < 40 || ink.elsewhere >= ink.corner / 4 || std::getenv("KEEPSHOT")) {
        keepPicture(*picture, "overlay_program_frame_rate");
    }
}

TEST(OverlayProgram, WithoutF6TheCornerHoldsNoneOfTheFontsInk) {
    const std::optional<Rgba8Image> picture = playAndTakeScreenshot(false);
    ASSERT_TRUE(picture.has_value());
    const InkCount ink = countInk(*picture);
    EXPECT_LT(ink.corner, 5u);
    if (ink.corner >= 5) {
        keepPicture(*picture, "overlay_program_no_frame_rate");
    }
}

} // namespace
} // namespace cx::test
