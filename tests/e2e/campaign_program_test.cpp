#include "app/window/x_display.h"
#include "formats/tim_image.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/machine/briefing_confirmation.h"
#include "support/machine/key_presses.h"
#include "support/machine/program_run.h"
#include "support/render/screenshot_bmp.h"
#include "support/stereo_wave.h"
#include "support/writers/menu_sound_bank.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The real program's campaign on the retail-shaped disc: `corvane --no-launcher --game` opens the title menu,
// where a player at the keyboard of a private X server leaves with Escape, or starts a New Game that plays
// the disc's first two missions with a save after each and comes back to the title when the third stops on a
// fault. Each step waits, within a bound, for what the program logs or saves before the next key goes down.

namespace cx::test {
namespace {

using namespace std::chrono_literals;

const std::string kWindowTitle = "Corvane PC";
const std::string kSaveScreen = "Campaign save UI first frame presented\n";

// What a player does and sees at the program's window: keys pressed until the log or the save file shows
// their effect. Every wait ends by the deadline shared by the whole run.
class Player {
public:
    Player(const XDisplay& display, const std::filesystem::path& work, const std::filesystem::path& savePath,
           Deadline end)
        : xdotool_([&display, log = work / "xdotool.txt"](const std::vector<std::string>& arguments) {
            display.xdotool(arguments, log);
        })
        , log_(work / (kWindowTitle + ".log"))
        , savePath_(savePath)
        , end_(end) {}

    // Presses the key until the log shows `line` after the lines awaited so far, and moves past it.
    std::string pressUntilLogged(const std::string& key, const std::string& line) {
        std::string failure = pressKeyUntil(
            xdotool_, kWindowTitle, key, [&] { return log_.holds(line); }, end_, "never logged: " + line);
        if (failure.empty()) {
            log_.awaitLine(line, end_);
        }
        return failure;
    }

    // Presses the key until done() holds.
    std::string pressUntil(const std::string& key, const std::function<bool()>& done, const std::string& notDone) {
        return pressKeyUntil(xdotool_, kWindowTitle, key, done, end_, notDone);
    }

    std::string awaitLogged(const std::string& line) {
        return log_.awaitLine(line, end_) ? std::string() : "never logged: " + line;
    }

    std::string confirmBriefing() { return test::confirmBriefing(xdotool_, log_, kWindowTitle, end_); }

    // Waits until done() holds; false when the run's deadline comes first.
    bool await(const std::function<bool()>& done) const {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end_) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // Presses F until the save file's first slot is used and its line differs from `before`.
    std::string pressUntilSaved(const std::string& before) {
        return pressKeyUntil(
            xdotool_, kWindowTitle, "f",
            [&] {
                const std::string line = firstSlotLine();
                return line.rfind("0 1 ", 0) == 0 && line != before;
            },
            end_, "the save screen stored nothing");
    }

    // Waits until the save file's first slot line starts with `prefix`, and keeps that line in `line`.
    std::string awaitFirstSlot(const std::string& prefix, std::string& line) {
        for (;;) {
            line = firstSlotLine();
            if (line.rfind(prefix, 0) == 0) {
                return {};
            }
            if (std::chrono::steady_clock::now() >= end_) {
                return "the first slot never began with \"" + prefix + "\", it reads \"" + line + "\"";
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // The save file's second line; empty while there is none.
    std::string firstSlotLine() const {
        std::istringstream lines(saveText());
        std::string header;
        std::string line;
        std::getline(lines, header);
        std::getline(lines, line);
        return line;
    }

    std::string saveText() const {
        std::ifstream in(savePath_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    XdotoolCall xdotool_;
    LogFollower log_;
    std::filesystem::path savePath_;
    Deadline end_;
};

struct CampaignRun {
    ProgramRun run;
    std::string failure; // what the player missed; empty when every step showed
    std::string log;
};

class CampaignProgram : public ::testing::Test {
protected:
    std::filesystem::path savePath() const { return home_.path() / "CorvanePC" / "Saves" / "QXUS-61738.sav"; }

    // Runs `corvane --no-launcher --game` on the retail-shaped disc while `play` plays it on a thread of its
    // own. A player that gives up ends the program as a desktop does, so that the run does not wait out its
    // limit.
    CampaignRun run(const std::function<std::string(Player&)>& play) {
        const DiscImagePaths disc = buildRetailShapedDisc(discs_.path(), readFile(CX_GUEST_RETAIL_MISSION));
        const std::filesystem::path gaveUp = work_.path() / "player.txt";
        ProgramLaunch launch;
        launch.program = CX_CORVANE_PROGRAM;
        launch.arguments = {"--no-launcher", "--game", disc.cue.string()};
        launch.workingFolder = work_.path();
        launch.environment = environmentOnDisplay(home_.path(), display_.name());
        launch.terminateWhen = ProgramLaunch::Terminate{gaveUp, "gave up"};

        CampaignRun campaign;
        std::thread player([&] {
            Player who(display_, work_.path(), savePath(), std::chrono::steady_clock::now() + 110s);
            campaign.failure = play(who);
            if (!campaign.failure.empty()) {
                writeFile(gaveUp, std::string_view("gave up"));
            }
        });
        try {
            campaign.run = runProgramToEnd(launch);
        } catch (const std::exception& error) {
            campaign.run.err = error.what();
        }
        // Once the program has ended, the player's waits run out by their deadline.
        player.join();
        const std::vector<std::uint8_t> bytes = readFile(work_.path() / (kWindowTitle + ".log"));
        campaign.log.assign(bytes.begin(), bytes.end());
        return campaign;
    }

    const XDisplay display_{1920, 1080};
    const TempDir discs_;
    const TempDir home_;
    const TempDir work_;
};

// The words of a slot line after its first eight: the carried inventory.
std::string carriedWords(const std::string& line) {
    std::size_t at = 0;
    for (int word = 0; word < 8 && at != std::string::npos; ++word) {
        at = line.find(' ', at + 1);
    }
    return at == std::string::npos ? std::string() : line.substr(at + 1);
}

TEST_F(CampaignProgram, EscapeOnTheMainMenuExitsWithZero) {
    const CampaignRun campaign = run(
        [](Player& player) { return player.pressUntilLogged("Escape", "Title command accepted: Exit\n"); });
    EXPECT_EQ(campaign.failure, "") << campaign.log;
    EXPECT_EQ(campaign.run.exitCode, 0) << campaign.run.err;
    EXPECT_EQ(campaign.log.find("Title command accepted: New Game"), std::string::npos) << campaign.log;
    EXPECT_FALSE(std::filesystem::exists(savePath()));
}

// The title menu is heard: a cursor key (S, the default Move Backward, steps down the menu) plays the cursor cue, which the disc's bank holds as bank cue 2 (a
// 440 Hz sine of menu_sound_bank.h), and the wave writer's file holds it whole: a stretch of its length and
// pitch above silence.
// The left channel the wave writer has written so far: the float stereo frames after the data chunk's
// header, whatever size the header declares while the file is still open.
std::vector<float> leftSoFar(const std::filesystem::path& wave) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(wave, missing)) {
        return {};
    }
    const std::vector<std::uint8_t> bytes = readFile(wave);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t data = text.find("data");
    std::vector<float> left;
    for (std::size_t at = data == std::string_view::npos ? bytes.size() : data + 8; at + 8 <= bytes.size(); at += 8) {
        float sample = 0;
        std::memcpy(&sample, &bytes[at], 4);
        left.push_back(sample);
    }
    return left;
}

// Where the cursor cue (bank cue 2 of menu_sound_bank.h, a 440 Hz sine) stands whole in the channel, with
// quiet after it; a description of what was heard otherwise.
std::optional<SoundSpan> wholeCursorCue(const std::vector<float>& left, std::string& heard) {
    const MenuSoundBankCue& cursor = kMenuSoundBankCues[2];
    heard.clear();
    for (const SoundSpan& span : loudSpans(left, 1000.0f / 32768.0f, 64)) {
        const double hertz = crossingHertz(left, span, 44'100);
        heard += std::to_string(span.begin) + "+" + std::to_string(span.size()) + "@" + std::to_string(hertz) + " ";
        // The cue fades in over its first frames and its sine starts at zero: a few frames stay under the
        // threshold at each end.
        if (std::abs(hertz - cursor.hertz) < 20.0 && span.size() + 200 >= cursor.frames() &&
            span.size() <= cursor.frames() && span.end + 512 <= left.size()) {
            return span;
        }
    }
    return std::nullopt;
}

// The title menu is heard: a cursor key (S, the default Move Backward, steps down the menu) plays the cursor
// cue, which the disc's bank holds as bank cue 2, and the wave writer's file holds it whole: a stretch of its
// length and pitch above silence. The player leaves once it was heard whole.
TEST_F(CampaignProgram, DISABLED_ACursorKeyOnTheTitleMenuSoundsTheCursorCue) {
    const std::filesystem::path wave = home_.path() / kProgramSoundFile;
    std::string heard;
    const CampaignRun campaign = run([&](Player& player) {
        std::string failure = player.pressUntilLogged("s", "[AudioDiag][start] role=ui sequence=1 ");
        if (failure.empty() && !player.await([&] { return wholeCursorCue(leftSoFar(wave), heard).has_value(); })) {
            failure = "the cursor cue was not heard whole: " + heard;
        }
        if (failure.empty()) {
            failure = player.pressUntilLogged("Escape", "Title command accepted: Exit\n");
        }
        return failure;
    });
    EXPECT_EQ(campaign.failure, "") << campaign.log;
    EXPECT_EQ(campaign.run.exitCode, 0) << campaign.run.err;
    EXPECT_EQ(campaign.log.find("Menu sounds unavailable"), std::string::npos) << campaign.log;
    // The file the program closed is a whole wave file that still holds the cue.
    const StereoWave closed = readStereoFloatWave(readFile(wave));
    EXPECT_EQ(closed.sampleRate, 44'100u);
    const std::optional<SoundSpan> cue = wholeCursorCue(closed.left, heard);
    ASSERT_TRUE(cue.has_value()) << heard;
    EXPECT_EQ(closed.left[cue->begin + 300], closed.right[cue->begin + 300]) << "centred";
}

// NEW's texels as the lit entry shows them: each colour of its CLUT that its pixels use, tinted by the lit
// brightness (200 of 128) in 5-bit steps and widened to 8 bits.
std::vector<std::array<int, 3>> litNewColours() {
    const std::vector<ArchiveMember> members = titleImageMembers();
    const auto member = std::find_if(members.begin(), members.end(),
                                     [](const ArchiveMember& m) { return m.name == "NEW.TIM"; });
    const game::TimImage image = game::parseTimImage(member->data);
    std::vector<std::array<int, 3>> colours;
    for (const std::uint16_t word : image.pixels.words) {
        for (const int index : {word & 0xFF, word >> 8}) {
            const std::uint16_t texel = image.clut->words[static_cast<std::size_t>(index)];
            std::array<int, 3> colour{};
            for (int channel = 0; channel < 3; ++channel) {
                const int c5 = std::min(31, ((texel >> (5 * channel)) & 31) * 200 / 128);
                colour[static_cast<std::size_t>(channel)] = 8 * c5 + c5 / 4;
            }
            colours.push_back(colour);
        }
    }
    return colours;
}

// What F12 saved of the window where NEW stands: the pixels of its rectangle on the movie display (NEW at
// (35, 157), 20 x 6, of the 320 x 240 display, which keeps its shape in the middle of the window), one
// pixel in from its edges. Empty while the picture is not there or not whole.
std::vector<std::array<int, 3>> newArea(const std::filesystem::path& screenshot) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(screenshot, missing)) {
        return {};
    }
    const std::optional<Rgba8Image> image = readScreenshotBmp(readFile(screenshot));
    if (!image) {
        return {};
    }
    const double scale = image->height / 240.0;
    const double left = (image->width - 320.0 * scale) / 2.0;
    std::vector<std::array<int, 3>> pixels;
    for (int y = static_cast<int>((157 + 1) * scale); y < static_cast<int>((157 + 6 - 1) * scale); ++y) {
        for (int x = static_cast<int>(left + (35 + 1) * scale); x < static_cast<int>(left + (35 + 20 - 1) * scale);
             ++x) {
            const Rgba8& pixel = image->at(x, y);
            pixels.push_back({pixel[0], pixel[1], pixel[2]});
        }
    }
    return pixels;
}

// Whether every pixel shows one of NEW's lit colours (within a 5-bit step).
bool showsLitNew(const std::vector<std::array<int, 3>>& pixels) {
    static const std::vector<std::array<int, 3>> colours = litNewColours();
    return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [](const std::array<int, 3>& pixel) {
        return std::any_of(colours.begin(), colours.end(), [&](const std::array<int, 3>& colour) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                if (std::abs(pixel[channel] - colour[channel]) > 9) {
                    return false;
                }
            }
            return true;
        });
    });
}

// The title menu as a player sees it: F12's screenshot of the window shows NEW lit where it stands.
TEST_F(CampaignProgram, TheTitleMenuShowsItsImages) {
    const std::filesystem::path screenshot = work_.path() / "SCREENSHOT.BMP";
    const CampaignRun campaign = run([&](Player& player) {
        std::string failure = player.awaitLogged("Playing looping menu background SOL/TITLE.STR\n");
        if (failure.empty()) {
            failure = player.pressUntil("F12", [&] { return showsLitNew(newArea(screenshot)); },
                                        "the screenshot never showed NEW lit");
        }
        if (failure.empty()) {
            failure = player.pressUntilLogged("Escape", "Title command accepted: Exit\n");
        }
        return failure;
    });
    EXPECT_EQ(campaign.failure, "") << campaign.log;
    EXPECT_EQ(campaign.run.exitCode, 0) << campaign.run.err;
}

// A launcher.ini over 1 MiB and a damaged save beside a good backup: the program says at once on its standard
// error stream, and first in its log, that it ignores the settings file; it restores the save from its
// backup, keeping the damaged file aside, and speaks of no old save beside the disc image; the title menu
// still runs.
TEST_F(CampaignProgram, AnOversizedSettingsFileAndADamagedSaveAreToldOfAndTheTitleStillRuns) {
    const std::filesystem::path ini = home_.path() / "CorvanePC" / "launcher.ini";
    std::filesystem::create_directories(ini.parent_path());
    const std::string settings = "[Game]\nSkipIntro=1\n;" + std::string(1200 * 1024, 'x') + "\n";
    writeFile(ini, settings);
    const std::string backup = "CXPC_SAVE_V5\n0 1 3 0 0 0 0 0\n1 0 0 0 0 0 0 0\n2 0 0 0 0 0 0 0\n"
                               "3 0 0 0 0 0 0 0\n4 0 0 0 0 0 0 0\n";
    const std::string damaged = "CXPC_SAVE_V5\n0 1 3 0";
    std::filesystem::create_directories(savePath().parent_path());
    writeFile(savePath(), damaged);
    writeFile(savePath().string() + ".bak", backup);

    const CampaignRun campaign = run(
        [](Player& player) { return player.pressUntilLogged("Escape", "Title command accepted: Exit\n"); });
    EXPECT_EQ(campaign.failure, "") << campaign.log;
    EXPECT_EQ(campaign.run.exitCode, 0) << campaign.run.err;

    const std::string ignored =
        "Ignoring launcher.ini at " + ini.string() + ": the file is larger than 1 MiB\n";
    EXPECT_NE(campaign.run.err.find(ignored), std::string::npos) << campaign.run.err;
    EXPECT_EQ(campaign.log.rfind(ignored, 0), 0u) << campaign.log.substr(0, 2000);
    EXPECT_EQ(campaign.log.find(ignored, 1), std::string::npos) << "logged twice";
    const std::string save = savePath().string();
    EXPECT_NE(campaign.log.find("Campaign save " + save + " could not be read: restored it from its backup " +
                                save + ".bak and kept the damaged file as " + save + ".invalid\n"),
              std::string::npos)
        << campaign.log;
    EXPECT_EQ(campaign.log.find("Legacy campaign save"), std::string::npos) << campaign.log;

    const auto textOf = [](const std::filesystem::path& path) {
        const std::vector<std::uint8_t> bytes = readFile(path);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(textOf(savePath()), backup);
    EXPECT_EQ(textOf(save + ".invalid"), damaged);
    EXPECT_EQ(textOf(ini), settings) << "nothing wrote the settings file";
}

// New Game on Normal, the first mission saved into slot 1, which then holds the move to the second mission
// with the inventory carried; the second mission saved over it; the third mission's fault brings the run back
// to the title.
TEST_F(CampaignProgram, NewGamePlaysBothMissionsSavingAfterEachAndReturnsToTheTitle) {
    std::string firstSave;
    std::string secondSave;
    std::string firstSlot;
    std::string secondSlot;
    const CampaignRun campaign = run([&](Player& player) {
        std::string failure;
        const auto step = [&failure](const std::function<std::string()>& action) {
            if (failure.empty()) {
                failure = action();
            }
        };
        // F on NEW opens the difficulty list, F again takes Normal.
        step([&] { return player.pressUntilLogged("f", "Title command accepted: New Game\n"); });
        step([&] { return player.confirmBriefing(); });
        step([&] { return player.awaitLogged(kSaveScreen); });
        // F for Yes, F for slot 1.
        step([&] { return player.pressUntilSaved({}); });
        step([&] { return player.awaitFirstSlot("0 1 1 0 0 0 1 0 ", firstSlot); });
        step([&] {
            firstSave = player.saveText();
            return player.confirmBriefing();
        });
        step([&] { return player.awaitLogged(kSaveScreen); });
        // F for Yes, F for slot 1, F for Yes to overwrite it.
        step([&] { return player.pressUntilSaved(firstSlot); });
        step([&] { return player.awaitFirstSlot("0 1 2 0 0 0 1 0 ", secondSlot); });
        secondSave = player.saveText();
        // The disc's third mission stops on a fault after its briefing, which takes the player to the title.
        step([&] { return player.confirmBriefing(); });
        step([&] { return player.awaitLogged("Guest renderer/UI bridge fault: "); });
        step([&] { return player.awaitLogged("Gameplay end: result=fault guest-frame="); });
        step([&] { return player.pressUntilLogged("Escape", "Title command accepted: Exit\n"); });
        return failure;
    });
    EXPECT_EQ(campaign.failure, "") << campaign.log;
    EXPECT_EQ(campaign.run.exitCode, 0) << campaign.run.err;

    for (const std::string& save : {firstSave, secondSave}) {
        EXPECT_EQ(save.rfind("CXPC_SAVE_V5\n", 0), 0u) << save;
        EXPECT_NE(save.find("\n1 0 0 0 0 0 0 0\n"), std::string::npos) << "slot 2 stays empty: " << save;
    }
    // The first mission hands on the pistol, held and chosen (mask bit 1, beside the always held slot 0),
    // full health, no armour and the rounds left after its one shot; the second ends holding just that.
    const std::string carried = carriedWords(firstSlot);
    EXPECT_EQ(carried.rfind("1 3 " + std::to_string(RETAIL_MISSION_HEALTH) + " 0 0 " +
                                std::to_string(RETAIL_MISSION_WEAPON_AMMO - 1) + " ",
                            0),
              0u)
        << firstSlot;
    EXPECT_EQ(carriedWords(secondSlot), carried);

    const std::string& out = campaign.run.out;
    std::size_t at = 0;
    for (const char* started :
         {"Starting mission 1: Subway [SUBWAY]\n", "Starting mission 2: Subway 2 [SUBWAY2]\n",
          "Starting mission 3: Subway 3 [SUBWAY3]\n"}) {
        at = out.find(started, at);
        ASSERT_NE(at, std::string::npos) << started << " in\n" << out;
    }
    EXPECT_NE(campaign.log.find("Standalone movie entered: EOL/SUBWAY2.STR"), std::string::npos)
        << campaign.log;
    EXPECT_EQ(campaign.log.find("EOL/SUBWAY3.STR"), std::string::npos) << campaign.log;
}

} // namespace
} // namespace cx::test
