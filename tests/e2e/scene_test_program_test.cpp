#include "app/window/x_display.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/session/synthetic_hud.h"
#include "support/session/synthetic_models.h"
#include "support/machine/briefing_confirmation.h"
#include "support/machine/program_run.h"
#include "support/render/image_compare.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/render/screenshot_bmp.h"
#include "support/stereo_wave.h"
#include "support/temp_dir.h"
#include "support/writers/font_sheet_writer.h"
#include "support/writers/png_writer.h"
#include "scene_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The real program's scene test on the retail-shaped disc: `corvane --no-launcher --scene-test` plays mission
// 0 (or with --mission=2 the short mission 1) from its boot to the scripted completion and ends with code 0,
// leaving its log; a mission that stops on a fault ends it with code 1 and the fault's words on the error
// stream. It runs under a private X server, where F confirms the mission's briefing as a player would.

namespace cx::test {
namespace {

TEST(SceneTestProgram, PlaysTheMissionToItsCompletionAndEndsWithZero) {
    const SceneRun scene = runSceneTest({.environment = {{"CX_TEXTURE_DIAGNOSTICS", std::nullopt}}});
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    EXPECT_EQ(scene.confirmation, "");

    const std::string& log = scene.log;
    EXPECT_NE(log.find("Gameplay start: room="), std::string::npos) << log;
    // The first frame's world statistics follow the start, in the line's whole form.
    const std::size_t frame = log.find("Gameplay frame: ", log.find("Gameplay start: room="));
    ASSERT_NE(frame, std::string::npos) << log;
    const std::string line = log.substr(frame, log.find('\n', frame) - frame);
    unsigned room = 0;
    std::size_t counts[4] = {};
    int bounds[6] = {};
    int consumed = 0;
    EXPECT_EQ(std::sscanf(line.c_str(),
                          "Gameplay frame: room=%u models=%zu objects=%zu submitted=%zu rejected=%zu "
                          "depth=%d..%d screen=(%d..%d,%d..%d)%n",
                          &room, &counts[0], &counts[1], &counts[2], &counts[3], &bounds[0], &bounds[1],
                          &bounds[2], &bounds[3], &bounds[4], &bounds[5], &consumed),
              11)
        << line;
    EXPECT_EQ(static_cast<std::size_t>(consumed), line.size()) << line;
    EXPECT_NE(
        log.find("Presentation uses configured VSYNC/frame limit; gameplay remains deterministic at 20 Hz; "
                 "SPU streams at 120 Hz\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Standalone movie entered: EOL/"), std::string::npos) << "no completion: " << log;
    EXPECT_NE(log.find("Gameplay end: result=completed guest-frame="), std::string::npos) << log;
    EXPECT_EQ(scene.run.err.find("corvane: "), std::string::npos) << scene.run.err;
    // No error line: the platform layer's errors read "[Corvane] [<operation>] - ", the loop's name a
    // failure.
    for (const char* failure : {"] - ", "was rejected", "failed\n", "fault:", "regressed", "Cannot "}) {
        EXPECT_EQ(log.find(failure), std::string::npos) << failure << " in\n" << log;
    }
    // Profiling and the texture diagnostics are off without their switches.
    EXPECT_EQ(log.find("[CXVHD-"), std::string::npos) << log;
    EXPECT_EQ(log.find("[TextureDiag]"), std::string::npos) << log;
    // So are the mission skyboxes without their setting: no picture is even looked for.
    EXPECT_EQ(log.find("\nMission skybox"), std::string::npos) << log;
}

// The game is heard: the gameplay output opens on the program's device in queued mode (this OpenAL has no
// buffer callback), starts, and the wave writer's file holds the tone that mission 0's guest keys on through
// the SPU at its start: a square wave of RETAIL_MISSION_TONE_PERIOD samples, for about half a second.
TEST(SceneTestProgram, TheGuestsToneReachesTheSoundDevice) {
    const SceneRun scene = runSceneTest();
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    const std::string& log = scene.log;
    const std::size_t open = log.find("[AudioDiag][open] role=gameplay ");
    ASSERT_NE(open, std::string::npos) << log;
    const std::string line = log.substr(open, log.find('\n', open) - open);
    EXPECT_NE(line.find(" sink=queued "), std::string::npos) << line;
    EXPECT_NE(log.find("[AudioDiag][start] role=gameplay sequence=1 "), std::string::npos) << log;

    const StereoWave wave = readStereoFloatWave(scene.sound);
    ASSERT_EQ(wave.sampleRate, 44'100u);
    // The tone's level passes 1,000 of 32,768; the bank-less menus and the silent guest make nothing louder.
    const std::vector<SoundSpan> spans = loudSpans(wave.left, 1000.0f / 32768.0f, 2 * RETAIL_MISSION_TONE_PERIOD);
    ASSERT_FALSE(spans.empty()) << "no tone in " << wave.left.size() << " frames";
    const SoundSpan tone = *std::max_element(spans.begin(), spans.end(),
                                             [](SoundSpan a, SoundSpan b) { return a.size() < b.size(); });
    // Half a second of guest time at least; the guest's frames may take longer than their time on a loaded
    // machine, and the tone lasts as long as they do.
    std::size_t loud = 0;
    for (const SoundSpan& span : spans) {
        loud += span.size();
    }
    EXPECT_GE(loud, 44'100u * 4 / 10) << spans.size() << " spans";
    EXPECT_NEAR(crossingHertz(wave.left, tone, wave.sampleRate), 44'100.0 / RETAIL_MISSION_TONE_PERIOD, 25.0);
    EXPECT_EQ(wave.left[tone.begin + tone.size() / 2], wave.right[tone.begin + tone.size() / 2]) << "centred";
}

// With the MissionSkyboxes setting on, mission 0 starts with its sky, read from the pictures the build painted
// beside the program.
TEST(SceneTestProgram, WithSkyboxesOnTheMissionLoadsItsSkyFromBesideTheProgram) {
    const SceneRun scene = runSceneTest({.launcherIni = "[Graphics]\nMissionSkyboxes=1\n"});
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    EXPECT_EQ(scene.confirmation, "");
    const std::filesystem::path picture =
        std::filesystem::canonical(CX_CORVANE_PROGRAM).parent_path() / "assets" / "skyboxes" / "dc_night.bmp";
    const std::size_t sky = scene.log.find("Mission skybox: mission 1, " + picture.string() + "\n");
    ASSERT_NE(sky, std::string::npos) << scene.log;
    EXPECT_LT(sky, scene.log.find("Gameplay start: room=")) << scene.log;
    EXPECT_EQ(scene.log.find("Mission skybox unavailable"), std::string::npos) << scene.log;
    EXPECT_NE(scene.log.find("Gameplay end: result=completed guest-frame="), std::string::npos) << scene.log;
}

// A program without its sky pictures beside it says which picture it looked for and why it has none, and the
// mission plays to its end without a sky.
TEST(SceneTestProgram, WithoutItsSkyPicturesTheMissionWarnsAndPlaysOnWithoutASky) {
    const SceneRun scene = runSceneTest({.switches = {"--skybox"}, .programAlone = true});
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    EXPECT_EQ(scene.confirmation, "");
    const std::size_t warning = scene.log.find("Mission skybox unavailable: /");
    ASSERT_NE(warning, std::string::npos) << scene.log;
    const std::string line = scene.log.substr(warning, scene.log.find('\n', warning) - warning);
    EXPECT_NE(line.find("/assets/skyboxes/dc_night.bmp ("), std::string::npos) << line;
    EXPECT_EQ(line.back(), ')') << line;
    EXPECT_EQ(scene.log.find("Mission skybox: mission"), std::string::npos) << scene.log;
    EXPECT_NE(scene.log.find("Standalone movie entered: EOL/"), std::string::npos) << "no completion: " << scene.log;
}

// With CX_TEXTURE_DIAGNOSTICS the residency explains the scene it keeps resident: a report when the mission
// starts, with a line for each assigned slot naming its page, its source, what it held and who needs it.
TEST(SceneTestProgram, WithTextureDiagnosticsTheResidencyReportsTheRoomsPagesAndTheirOwners) {
    const SceneRun scene = runSceneTest({.environment = {{"CX_TEXTURE_DIAGNOSTICS", "1"}}});
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    const std::string& log = scene.log;
    EXPECT_NE(log.find("[TextureDiag][residency] sequence=1 "), std::string::npos) << log;
    // The rooms' floor is VLF.RFF's page 12 and their wall bank 0's page 13, at their retail places; the
    // loaded pair is what the slot held before the report's loads.
    EXPECT_NE(log.find("[TextureDiag][resident-slot] sequence=1 physical=12 logical=12 bank=-2 loaded=12/-2 "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[TextureDiag][resident-slot] sequence=1 physical=13 logical=13 bank=0 "), std::string::npos)
        << log;
    EXPECT_NE(log.find("owners=world-model-0"), std::string::npos) << log;
    EXPECT_NE(log.find("Gameplay end: result=completed guest-frame="), std::string::npos) << log;
}

// The disc's second mission (level SUBWAY2), picked by its retail number: it boots its own level, completes
// after a few dozen frames and ends with its own end-of-level movie.
TEST(SceneTestProgram, PlaysTheSecondMissionToItsCompletionAndEndsWithZero) {
    const SceneRun scene = runSceneTest({.missionSwitch = "--mission=2"});
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    EXPECT_EQ(scene.confirmation, "");
    EXPECT_NE(
        scene.run.out.find("Disc verified. Starting native scene test at mission 2: Subway 2 [SUBWAY2].\n"),
        std::string::npos)
        << scene.run.out;
    const std::string& log = scene.log;
    const std::size_t start = log.find("Gameplay start: room=");
    const std::size_t end = log.find("Standalone movie entered: EOL/SUBWAY2.STR");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << "no completion: " << log;
    EXPECT_LT(start, end);
    EXPECT_EQ(log.find("EOL/SUBWAY.STR"), std::string::npos) << log;
    for (const char* failure : {"] - ", "was rejected", "failed\n", "fault:", "regressed", "Cannot "}) {
        EXPECT_EQ(log.find(failure), std::string::npos) << failure << " in\n" << log;
    }
}

// A mission whose guest reports a room its level lacks (the disc's layout file asks for one more) stops on
// the session's fault at the guest's fault frame: the scene test fails with code 1 and the fault's words on
// the error stream, and its log ends the mission as a fault, without the end-of-level movie.
TEST(SceneTestProgram, AMissionThatStopsOnAFaultEndsWithOneAndTheFaultsWords) {
    const SceneRun scene = runSceneTest({.roomSurplus = 1});
    EXPECT_EQ(scene.run.exitCode, 1) << scene.run.err;
    EXPECT_EQ(scene.confirmation, "");
    EXPECT_NE(scene.run.err.find("corvane: mission ended on a fault: reason=gameplay-presentation-contract "
                                 "detail=active-world-models\n"),
              std::string::npos)
        << scene.run.err;
    const std::string& log = scene.log;
    const std::string faultLine = "Guest renderer/UI bridge fault: reason=gameplay-presentation-contract "
                                  "detail=active-world-models guest-frame=";
    const std::size_t fault = log.find(faultLine);
    ASSERT_NE(fault, std::string::npos) << log;
    // The end line names the frame of the fault line.
    const std::size_t frameAt = fault + faultLine.size();
    const std::string guestFrame = log.substr(frameAt, log.find(' ', frameAt) - frameAt);
    const std::size_t end = log.find("Gameplay end: result=fault guest-frame=" + guestFrame + "\n");
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_LT(fault, end);
    EXPECT_EQ(log.find("Standalone movie entered: EOL/"), std::string::npos) << log;
}

// A player's HD replacement pictures in "replacements" beside the program, one of them in a subfolder and one
// file that is not a replacement: with HD textures on, the program indexes the two pictures at its start and
// says so on its standard output, and plays a mission to its end; with the setting off it indexes nothing.
TEST(SceneTestProgram, IndexesTheReplacementsBesideTheProgramWhileHdTexturesAreOn) {
    const std::vector<std::uint8_t> picture = writeSolidPng(8, 8, 200, 40, 40);
    const std::map<std::string, std::vector<std::uint8_t>> files = {
        {"replacements/texpage-P8-0123456789abcdef-fedcba9876543210-256x256-0-0-16x16-P0-255.png", picture},
        {"replacements/crates/texpage-STP8-00000000000000a1-00000000000000b2-256x256-32-64-64x32-P16-31.png",
         picture},
        {"replacements/notes.png", picture},
    };
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        const std::string ini = std::string("[Graphics]\nHdTextures=") + (on ? "1" : "0") + "\n";
        // The short second mission keeps the two runs brief.
        const SceneRun scene = runSceneTest({.launcherIni = ini, .missionSwitch = "--mission=2", .besideProgram = files});
        EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
        EXPECT_EQ(scene.confirmation, "");
        const std::string line = "[TexReplace] 2 HD textures indexed (2 layouts) from " +
                                 (scene.program.parent_path() / "replacements").string() + "\n";
        if (on) {
            EXPECT_NE(scene.run.out.find(line), std::string::npos) << scene.run.out;
        } else {
            EXPECT_EQ(scene.run.out.find("[TexReplace]"), std::string::npos) << scene.run.out;
        }
        EXPECT_NE(scene.log.find("Gameplay end: result=completed guest-frame="), std::string::npos) << scene.log;
    }
}

// The HD font page beside the program, as a player would install it. With a Portuguese pack whose font sheets
// have the retail layout, the briefing builds its native font at 4x from the page, which CXVHD_DUMP_FONT shows
// stage by stage, and the mission plays to its end. In English the disc's own sheets, in the retail 1x layout,
// take the page as well.
TEST(SceneTestProgram, TheBriefingBuildsItsNativeFontFromTheHdFontPageBesideTheProgram) {
    constexpr int kPageWidth = 424;
    constexpr int kPageHeight = 192;
    std::vector<std::uint8_t> page(std::size_t(kPageWidth) * kPageHeight * 4, 0);
    for (int row = 0; row < kPageHeight; ++row) {
        for (int column = 0; column < kPageWidth; ++column) {
            // Bright strokes four texels wide on every eighth column.
            const bool ink = column % 8 < 4 && row % 32 < 28;
            const std::size_t at = (std::size_t(row) * kPageWidth + std::size_t(column)) * 4;
            page[at] = page[at + 1] = page[at + 2] = ink ? 250 : 0;
            page[at + 3] = ink ? 255 : 0;
        }
    }
    std::map<std::string, std::vector<std::uint8_t>> files = {
        {"replacements/fonts/texpage-P8-0123456789abcdef-0123456789ABCDEF-256x256-0-0-106x192-P0-251.png",
         writePngRgba8(kPageWidth, kPageHeight, page)},
    };
    const std::map<std::string, std::vector<std::uint8_t>> englishFiles = files;
    files["locales/pt-br/strings.tsv"] = {};
    const TimBlockSpec palette = syntheticHudPalette();
    for (const BriefingSheetSpec& sheet :
         fontSheetSpecs(FontSheetLayout::Retail1x,
                        [](int column, int row) { return std::uint8_t((column + row) % 4); }, palette)) {
        files["locales/pt-br/fonts/" + sheet.name] = writeBriefingSheet(sheet);
    }

    const TempDir dumps;
    const SceneRun portuguese = runSceneTest({.environment = {{"CXVHD_DUMP_FONT", dumps.path().string()}},
                                              .missionSwitch = "--mission=2",
                                              .switches = {"--language=pt"},
                                              .besideProgram = files});
    EXPECT_EQ(portuguese.run.exitCode, 0) << portuguese.run.err;
    EXPECT_EQ(portuguese.confirmation, "");
    EXPECT_NE(portuguese.run.out.find("[TexReplace] 1 HD textures indexed (1 layouts) from "), std::string::npos)
        << portuguese.run.out;
    EXPECT_EQ(portuguese.log.find("drawing with the VRAM font"), std::string::npos) << portuguese.log;
    EXPECT_NE(portuguese.log.find("Gameplay end: result=completed guest-frame="), std::string::npos)
        << portuguese.log;
    for (const char* stage : {"retail_512.rgba", "hd_512.rgba", "refined_512.rgba"}) {
        EXPECT_EQ(std::filesystem::file_size(dumps.path() / stage), 512u * 512u * 4u) << stage;
    }
    // The HD stage holds the page over its first 424 columns and 192 rows; the refined one only clear texels
    // and the light-grey ink.
    const std::vector<std::uint8_t> hd = readFile(dumps.path() / "hd_512.rgba");
    ASSERT_EQ(hd.size(), 512u * 512u * 4u);
    for (const auto& [column, row] : {std::pair(0, 0), std::pair(5, 3), std::pair(421, 191), std::pair(2, 30)}) {
        const std::size_t from = (std::size_t(row) * kPageWidth + std::size_t(column)) * 4;
        const std::size_t to = (std::size_t(row) * 512 + std::size_t(column)) * 4;
        EXPECT_EQ(std::vector<std::uint8_t>(hd.begin() + std::ptrdiff_t(to), hd.begin() + std::ptrdiff_t(to + 4)),
                  std::vector<std::uint8_t>(page.begin() + std::ptrdiff_t(from), page.begin() + std::ptrdiff_t(from + 4)))
            << column << ", " << row;
    }
    const std::vector<std::uint8_t> refined = readFile(dumps.path() / "refined_512.rgba");
    std::size_t inked = 0;
    for (std::size_t at = 0; at < refined.size(); at += 4) {
        const bool clear = refined[at] == 0 && refined[at + 1] == 0 && refined[at + 2] == 0 && refined[at + 3] == 0;
        const bool grey = refined[at] == 232 && refined[at + 1] == 232 && refined[at + 2] == 236 && refined[at + 3] >= 24;
        ASSERT_TRUE(clear || grey) << "texel " << at / 4;
        inked += grey ? 1 : 0;
    }
    EXPECT_GT(inked, 10000u);

    const TempDir englishDumps;
    const SceneRun english = runSceneTest({.environment = {{"CXVHD_DUMP_FONT", englishDumps.path().string()}},
                                           .missionSwitch = "--mission=2",
                                           .besideProgram = englishFiles});
    EXPECT_EQ(english.run.exitCode, 0) << english.run.err;
    EXPECT_EQ(english.confirmation, "");
    // The disc's own sheets lie in the retail 1x layout: in English too the page beside the program is worth a
    // native font.
    EXPECT_EQ(english.log.find("drawing with the VRAM font"), std::string::npos) << english.log;
    EXPECT_NE(english.log.find("Gameplay end: result=completed guest-frame="), std::string::npos) << english.log;
    EXPECT_EQ(std::filesystem::file_size(englishDumps.path() / "refined_512.rgba"), 512u * 512u * 4u);
}

// ---- the captured frame ----

// A pixel's hue in degrees (0 red, 120 green, 240 blue), its saturation as max - min over 255 and its
// luminance.
struct PixelHue {
    double hue = 0.0;
    double chroma = 0.0;
    double luminance = 0.0;
};

PixelHue hueOf(const Rgba8& pixel) {
    const double r = pixel[0];
    const double g = pixel[1];
    const double b = pixel[2];
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    PixelHue result;
    result.luminance = 0.299 * r + 0.587 * g + 0.114 * b;
    result.chroma = (high - low) / 255.0;
    if (high == low) {
        return result;
    }
    double hue = 0.0;
    if (high == r) {
        hue = 60.0 * std::fmod((g - b) / (high - low), 6.0);
    } else if (high == g) {
        hue = 60.0 * ((b - r) / (high - low) + 2.0);
    } else {
        hue = 60.0 * ((r - g) / (high - low) + 4.0);
    }
    result.hue = hue < 0.0 ? hue + 360.0 : hue;
    return result;
}

double hueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

// The share of the area's coloured pixels (chroma at least `minimumChroma`) whose hue lies within 20 degrees
// of one of the hues, and how many coloured pixels the area has.
std::pair<double, std::size_t> hueShare(const Rgba8Image& image, int left, int top, int right, int bottom,
                                        std::initializer_list<double> hues, double minimumChroma = 0.15) {
    std::size_t coloured = 0;
    std::size_t matching = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const PixelHue pixel = hueOf(image.at(x, y));
            if (pixel.chroma < minimumChroma) {
                continue;
            }
            ++coloured;
            if (std::any_of(hues.begin(), hues.end(), [&](double hue) { return hueDistance(pixel.hue, hue) <= 20.0; })) {
                ++matching;
            }
        }
    }
    return {coloured == 0 ? 0.0 : double(matching) / double(coloured), coloured};
}

// Keeps a picture that failed a check beside the test program, as PNG.
void keepPicture(const Rgba8Image& image, const std::string& name) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(image.pixels.size() * 4);
    for (const Rgba8& pixel : image.pixels) {
        rgba.insert(rgba.end(), pixel.begin(), pixel.end());
    }
    const std::filesystem::path path = startFolder() / (name + ".png");
    writeFile(path, writePngRgba8(image.width, image.height, rgba));
    ADD_FAILURE() << "the captured frame is kept as " << path;
}

// The count of a buffer in the "Gameplay buffers:" line ("name=count, "), 0 for a buffer it leaves out as
// empty.
std::size_t bufferCount(const std::string& buffers, const std::string& name) {
    const std::size_t at = buffers.find(name + "=");
    std::size_t count = 0;
    if (at == std::string::npos || std::sscanf(buffers.c_str() + at + name.size() + 1, "%zu", &count) != 1) {
        return 0;
    }
    return count;
}

// The retail-shaped rooms' floor checker (red and green) and their walls' stripes in the first bank (blue, with
// grey between them).
constexpr double kFloorHueA = 0.0;
constexpr double kFloorHueB = 120.0;
constexpr double kWallHue = 240.0;

// The scene test as a player sees it: at guest frame 12 the program saves the frame and logs its figures. The
// picture shows the room: lit (not black), textured (many colours, not a blank fill) and the right way up
// (the floor's checker below, the walls across the middle).
// The frame capture's picture, at 1280 x 720, with more settings as the ini's graphics lines give them.
struct CapturedScene {
    SceneRun scene;
    std::optional<Rgba8Image> picture;
};
CapturedScene captureGuestFrame(int frame, std::string_view moreGraphics = {}) {
    const std::string ini = "[Graphics]\nWidth=1280\nHeight=720\n" + std::string(moreGraphics);
    CapturedScene captured{
        runSceneTest({.environment = {{"CXVHD_SCREENSHOT_FRAME", std::to_string(frame)}}, .launcherIni = ini}),
        std::nullopt};
    captured.picture = readScreenshotBmp(captured.scene.screenshot);
    return captured;
}
CapturedScene captureGuestFrame12(std::string_view moreGraphics = {}) {
    return captureGuestFrame(12, moreGraphics);
}

TEST(SceneTestProgram, TheCapturedFrameShowsTheTexturedLitRoom) {
    const CapturedScene captured = captureGuestFrame12();
    const SceneRun& scene = captured.scene;
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    const std::string& log = scene.log;
    const std::size_t capture = log.find("Frame capture: guest frame ");
    ASSERT_NE(capture, std::string::npos) << log;
    const std::size_t frameLine = log.find("Gameplay frame: ", capture);
    const std::size_t buffersLine = log.find("Gameplay buffers: ", capture);
    ASSERT_NE(frameLine, std::string::npos) << log;
    ASSERT_NE(buffersLine, std::string::npos) << log;
    EXPECT_LT(frameLine, buffersLine);
    unsigned long long guestFrame = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + capture, "Frame capture: guest frame %llu", &guestFrame), 1);
    EXPECT_GE(guestFrame, 12u);
    std::size_t submitted = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find("submitted=", frameLine), "submitted=%zu", &submitted), 1);
    EXPECT_GT(submitted, 0u) << log.substr(frameLine, 200);
    const std::string buffers = log.substr(buffersLine, log.find('\n', buffersLine) - buffersLine);
    EXPECT_NE(buffers.find("Terrain "), std::string::npos) << buffers;
    EXPECT_NE(buffers.find("volumes="), std::string::npos) << buffers;
    EXPECT_NE(buffers.find(" shards="), std::string::npos) << buffers;

    ASSERT_TRUE(captured.picture.has_value()) << "no screenshot of " << scene.screenshot.size() << " bytes";
    const Rgba8Image& image = *captured.picture;
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 720);
    bool failed = false;

    std::size_t lit = 0;
    std::set<int> colours;
    for (const Rgba8& pixel : image.pixels) {
        lit += hueOf(pixel).luminance > 24.0 ? 1 : 0;
        colours.insert(pixel[0] >> 3 | (pixel[1] >> 3) << 5 | (pixel[2] >> 3) << 10);
    }
    EXPECT_GE(lit * 2, image.pixels.size()) << "not black: half the pixels above luminance 24";
    EXPECT_GE(colours.size(), 32u) << "not blank: 32 distinct 5-bit colours";
    failed = failed || lit * 2 < image.pixels.size() || colours.size() < 32;

    const int w = image.width;
    const int h = image.height;
    const auto [floorShare, floorPixels] = hueShare(image, w / 3, h * 2 / 3, w * 2 / 3, h, {kFloorHueA, kFloorHueB});
    EXPECT_GT(floorShare, 0.5) << "the lower third's centre shows the floor's checker (" << floorPixels
                               << " coloured pixels)";
    const auto [wallShare, wallPixels] = hueShare(image, 0, h / 3, w, h * 2 / 3, {kWallHue});
    EXPECT_GT(wallShare, 0.1) << "the middle band shows the walls (" << wallPixels << " coloured pixels)";
    failed = failed || floorShare <= 0.5 || wallShare <= 0.1;
    if (failed) {
        ADD_FAILURE() << log.substr(frameLine, log.find('\n', frameLine) - frameLine) << "\n" << buffers;
        keepPicture(image, "scene_test_frame_12");
    }
}

// At the player's shot the frame the program captures draws the shot's combat effects: the muzzle flash (or
// the impact) as effect sprites. Disabled: the retail-shaped guest's shot leaves nothing the combat effects can
// draw in the program's frame ("Gameplay buffers:" lists only the terrain's): the program imports the guest's
// effect lists, so impacts are the guest's own sprites, and the flash needs the player's muzzle, which the
// frame cannot place while no figure of the retail-shaped room reaches it (see the figures test below); the
// guest publishes no effect line and no SPFX record. Enabled once the guest's frames carry a tracer, a decal
// and a posed player at its shot.
TEST(SceneTestProgram, DISABLED_AtThePlayersShotTheCapturedFrameDrawsTheShotsEffects) {
    const std::string ini = "[Graphics]\nWidth=1280\nHeight=720\n";
    const SceneRun scene = runSceneTest(
        {.environment = {{"CXVHD_SCREENSHOT_FRAME", std::to_string(RETAIL_MISSION_SHOT_FRAME)}}, .launcherIni = ini});
    EXPECT_EQ(scene.run.exitCode, 0) << scene.run.err;
    const std::string& log = scene.log;
    const std::size_t buffersLine = log.find("Gameplay buffers: ", log.find("Frame capture: guest frame "));
    ASSERT_NE(buffersLine, std::string::npos) << log;
    const std::string buffers = log.substr(buffersLine, log.find('\n', buffersLine) - buffersLine);
    EXPECT_GT(bufferCount(buffers, "Effect sprite quads"), 0u) << buffers;
}

// The figures and the objects in the captured frame, once the mission has faded in from black (which dims the
// colours the test counts).
TEST(SceneTestProgram, TheCapturedFrameShowsTheEnemysFigureAndThePlinth) {
    const CapturedScene captured = captureGuestFrame(24);
    const std::string& log = captured.scene.log;
    const std::size_t buffersLine = log.find("Gameplay buffers: ", log.find("Frame capture: guest frame "));
    ASSERT_NE(buffersLine, std::string::npos) << log;
    const std::string buffers = log.substr(buffersLine, log.find('\n', buffersLine) - buffersLine);
    ASSERT_TRUE(captured.picture.has_value());
    const Rgba8Image& image = *captured.picture;
    // The enemy stands in the view as a textured figure, posed from the part matrices the guest keeps: its
    // triangles are in the objects' buffer and its green, which no room or object texture uses, is in the
    // picture, lit to within a step of each 5-bit channel; the EMD plinth is drawn as the objects' quads.
    const auto near5 = [](std::uint8_t channel, int expected) { return std::abs((channel >> 3) - expected) <= 1; };
    const std::size_t figureGreen = static_cast<std::size_t>(std::count_if(
        image.pixels.begin(), image.pixels.end(), [&](const Rgba8& pixel) {
            return near5(pixel[0], kSyntheticActorGreen & 31) && near5(pixel[1], (kSyntheticActorGreen >> 5) & 31) &&
                   near5(pixel[2], (kSyntheticActorGreen >> 10) & 31);
        }));
    EXPECT_GE(figureGreen, 200u) << "the figures' green, 0x0AA0 in 5-bit BGR";
    // The weapon crate ahead of the camera shows its lit sides as a box of the full red its texel gives, a
    // red that the floor's checker never reaches: a box seen edge-on (its faces wound the wrong way round)
    // would leave a sliver.
    const std::size_t crateRed = static_cast<std::size_t>(
        std::count_if(image.pixels.begin(), image.pixels.end(),
                      [](const Rgba8& pixel) { return pixel[0] >= 240 && pixel[1] < 8 && pixel[2] < 8; }));
    EXPECT_GE(crateRed, 5000u) << "the crate's red";
    const std::size_t objectTriangles = bufferCount(buffers, "Object triangles");
    const std::size_t objectQuads = bufferCount(buffers, "Object quads");
    EXPECT_GT(objectTriangles, 0u) << buffers;
    EXPECT_GT(objectQuads, 0u) << buffers;
    if (figureGreen < 200 || crateRed < 5000 || objectTriangles == 0 || objectQuads == 0) {
        ADD_FAILURE() << buffers;
        keepPicture(image, "scene_test_frame_24_figures");
    }
}

// The actors' ground shadows in the captured frame: the shadow buffer holds the player's and the enemy's
// triangles, which the frame subtracts from the floor under them.
TEST(SceneTestProgram, TheCapturedFrameCastsTheActorsGroundShadows) {
    const CapturedScene captured = captureGuestFrame12();
    EXPECT_EQ(captured.scene.run.exitCode, 0) << captured.scene.run.err;
    const std::string& log = captured.scene.log;
    const std::size_t buffersLine = log.find("Gameplay buffers: ", log.find("Frame capture: guest frame "));
    ASSERT_NE(buffersLine, std::string::npos) << log;
    const std::string buffers = log.substr(buffersLine, log.find('\n', buffersLine) - buffersLine);
    EXPECT_GT(bufferCount(buffers, "Dynamic actor shadows"), 0u) << buffers;
}

// With the skybox setting on and the built pictures beside the program, mission 0's frame shows its night sky
// above the walls, where the frame without it is empty.
TEST(SceneTestProgram, WithSkyboxesOnTheCapturedFrameShowsTheSkyAboveTheRoom) {
    const std::filesystem::path path =
        std::filesystem::canonical(CX_CORVANE_PROGRAM).parent_path() / "assets" / "skyboxes" / "dc_night.bmp";
    const std::optional<Rgba8Image> sky = readScreenshotBmp(readFile(path));
    ASSERT_TRUE(sky.has_value()) << path;
    // The sky's hue where the frame shows it: the camera looks slightly down, so the top band sees the ten
    // degrees above the horizon, the rows above the middle of the picture (the city's glow).
    std::array<double, 3> sum{};
    const int horizon = sky->height / 2;
    const int firstRow = horizon - sky->height / 18;
    for (int y = firstRow; y < horizon; ++y) {
        for (int x = 0; x < sky->width; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += sky->at(x, y)[c];
            }
        }
    }
    const double count = double(sky->width) * (horizon - firstRow);
    const double skyHue = hueOf(Rgba8{static_cast<std::uint8_t>(sum[0] / count),
                                      static_cast<std::uint8_t>(sum[1] / count),
                                      static_cast<std::uint8_t>(sum[2] / count), 255})
                              .hue;

    // The mission fades in from black over its first 16 steps, darkening the night sky to black until then.
    const CapturedScene captured = captureGuestFrame(24, "MissionSkyboxes=1\n");
    EXPECT_EQ(captured.scene.run.exitCode, 0) << captured.scene.run.err;
    ASSERT_TRUE(captured.picture.has_value());
    const Rgba8Image& image = *captured.picture;
    // The top band, above the walls.
    const auto [share, coloured] = hueShare(image, 0, 0, image.width, image.height / 8, {skyHue}, 0.03);
    // The sky darkens to the black horizon colour towards the walls' top: most of the band, not all, is coloured.
    const std::size_t band = std::size_t(image.width) * std::size_t(image.height / 8);
    EXPECT_GT(coloured * 2, band) << "the top band is the sky's";
    EXPECT_GT(share, 0.8) << "the sky's hue " << skyHue << " in the top band";
    if (share <= 0.8 || coloured * 2 <= band) {
        keepPicture(image, "scene_test_frame_12_sky");
    }
}

} // namespace
} // namespace cx::test
