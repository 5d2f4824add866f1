/*
 * Tests how launcher.ini is found, read, written and verified. An Everything record holds one full
 * set of settings: installGlobals copies its process-wide part into the running program before a
 * read or write, and withGlobals collects it afterwards, so that whole records can be compared.
 * The LauncherIni fixture points LOCALAPPDATA at a temporary folder and works on the real file
 * there, while readText hands the reader plain text. A replacement for rename lets one test change
 * the file between a writer's replace and its read-back.
 */
#include "app/settings/launcher_ini.h"
#include "game/bridge/overlay_cheat_settings.h"
#include "platform/hal/hal_log.h"
#include "platform/os/executable_path.h"
#include "platform/os/ini_document.h"
#include "support/file_size_limit.h"
#include "support/run_tool.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Another program's launcher.ini text, put in place of every file a rename puts in place while it is set: as
// if that program wrote the file between a writer's replace and its read-back.
const std::string* textReplacingRenamed = nullptr;

} // namespace

// Every rename of this test program comes here; the file system's own rename does the work.
extern "C" int rename(const char* from, const char* to) noexcept {
    // The work goes through renameat because a call to rename here would come straight back to
    // this function and recurse without end.
    const int result = ::renameat(AT_FDCWD, from, AT_FDCWD, to);
    // After a failed rename nothing was put in place, so there is nothing to overwrite and the
    // caller gets the failure as it is.
    if (result != 0 || textReplacingRenamed == nullptr) {
        return result;
    }
    // The function is noexcept, so an exception leaving it would terminate the whole test program.
    // The caller sees a failed rename instead.
    try {
        cx::test::writeFile(to, *textReplacingRenamed);
    } catch (...) {
        return -1;
    }
    return 0;
}

namespace cx::platform {
namespace {

using game::ControllerButtonBindings;
using game::Language;

using test::ScopedEnvironment;

// Everything launcher.ini stores but the image path: the caller's values and the process-wide ones.
struct Everything {
    LauncherSettings settings;
    game::KeyboardMouseBindings keys = game::defaultKeyboardMouseBindings();
    Language language = Language::English;
    // The flags and the cheats are copies of process-wide values; after a read they are current
    // only once withGlobals has filled them in.
    SettingsFlags flags;
    std::array<bool, 4> cheats{}; // health, armour, ammo, timer

    friend bool operator==(const Everything&, const Everything&) = default;
};

// Makes the record's flags and cheats the live ones. The settings, keys and language are not
// touched here, because the reader and the writer take them as arguments.
void installGlobals(const Everything& values) {
    settingsFlags = values.flags;
    game::overlayCheatSettings.infiniteHealth.store(values.cheats[0]);
    game::overlayCheatSettings.infiniteArmour.store(values.cheats[1]);
    game::overlayCheatSettings.infiniteAmmo.store(values.cheats[2]);
    game::overlayCheatSettings.infiniteTimer.store(values.cheats[3]);
}

// The way back from installGlobals: the record comes in by value, and its flags and cheats are
// overwritten with the live ones, whatever it held there before.
Everything withGlobals(Everything values) {
    values.flags = settingsFlags;
    values.cheats = {
        game::overlayCheatSettings.infiniteHealth.load(), game::overlayCheatSettings.infiniteArmour.load(),
        game::overlayCheatSettings.infiniteAmmo.load(), game::overlayCheatSettings.infiniteTimer.load()};
    return values;
}

// What the reader makes of the text, starting from these values.
Everything readText(Everything start, std::string_view text) {
    // The live values must match the start before the read, since a key missing from the text
    // leaves most of them as they are, and values from an earlier case would show up in the
    // result.
    installGlobals(start);
    readLauncherSettings(IniDocument::parse(text), start.settings, start.keys, start.language);
    return withGlobals(start);
}

// Every field away from its default, by values that the reader keeps.
Everything unusualValues() {
    Everything values;
    LauncherSettings& s = values.settings;
    s.Width = 1920;
    s.Height = 1080;
    // MSAA can differ from its default only with SMAA off, as it is below; with SMAA on it would
    // be stored as 0 and not read back as 4.
    s.MSAA = 4;
    s.Bilinear = false;
    s.Trilinear = false;
    s.Anisotropic = false;
    s.SMAA = false;
    s.VolumetricEffects = true;
    s.MissionSkyboxes = true;
    s.aspectMode = 0;
    s.VSync = false;
    s.FrameLimit = 144;
    s.Fullscreen = true;
    s.controllerProtocol = 3;
    s.controllerBindings = game::controllerPresetBindings(game::ControllerPreset::Alternate);
    s.controllerBindings.stickLayout = 1;
    s.Vibration = false;
    // Falling codes from 100 give each row a different key: row 0 gets 100, row 10 gets 90. They
    // stay below 102, which the reader refuses.
    for (std::size_t row = 0; row < values.keys.codes.size(); ++row) {
        values.keys.codes[row] = static_cast<std::uint16_t>(100 - row);
    }
    // The first two rows then take the special kinds of code: a mouse input, 4096 + 6 = 4102, and
    // 0 for an action without a key.
    values.keys.codes[0] = game::kMouseInputBase + 6;
    values.keys.codes[1] = 0;
    values.language = Language::Portuguese;
    // A flag left out of this list would silently keep its default, and the full write test could
    // no longer tell whether it is stored. A new flag therefore needs a line here, in the order of
    // its declaration.
    values.flags = SettingsFlags{.HdTextures = false,
                                 .ShowFps = true,
                                 .Crosshair = true,
                                 .FmvWidescreen = false,
                                 .MouseSensitivity = -73,
                                 .MouseTurn = false,
                                 .SkipIntro = true,
                                 .ShowConsole = true,
                                 .PromptStyle = 2,
                                 .AllWeapons = true,
                                 .OneShotKills = true,
                                 .StageSelect = true,
                                 .WeakEnemies = true};
    values.cheats = {true, true, true, true};
    return values;
}

// Field group by field group, so that a failure says which group differs.
void expectSame(const Everything& read, const Everything& expected, std::string_view context) {
    // These are EXPECT checks, so one failing group does not hide the others. The context names
    // the case, since the helper is called from loops and from several tests.
    EXPECT_EQ(read.settings, expected.settings) << context;
    EXPECT_EQ(read.keys, expected.keys) << context;
    EXPECT_EQ(read.language, expected.language) << context;
    EXPECT_EQ(read.flags, expected.flags) << context;
    EXPECT_EQ(read.cheats, expected.cheats) << context;
}

// Copies the bytes one for one, without translating line ends, so comparisons with the result are
// exact to the byte.
std::string contentOf(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Counts overlapping matches too, because the search goes on one character after the last hit:
// "aa" is found twice in "aaa". The callers look for whole log lines or long prefixes, where this
// makes no difference.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The [ControllerBindings] section that holds the bindings: one mask per action in table order, then the
// stick layout.
std::vector<IniEntry> controllerBindingEntries(const ControllerButtonBindings& bindings) {
    // Row n of the action table belongs to masks[n], so the two must keep the same order. Masks
    // are written in decimal, for example 0x0200 as 512.
    std::vector<IniEntry> entries;
    const auto table = game::controllerActionTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        entries.push_back({std::string(table[row].iniKey), std::to_string(bindings.masks[row])});
    }
    entries.push_back({"StickLayout", std::to_string(bindings.stickLayout)});
    return entries;
}

// launcher.ini under a temporary LOCALAPPDATA; the process-wide values start at their defaults.
class LauncherIni : public ::testing::Test {
protected:
    void SetUp() override {
        // With this variable set, the readers and writers that take no path also work in the
        // temporary folder and not on the user's own launcher.ini.
        environment_.set("LOCALAPPDATA", home_.path().string());
        installGlobals(Everything{});
    }
    void TearDown() override {
        // The flags and cheats outlive the fixture, so they go back to their defaults for
        // whichever test runs next in this process.
        installGlobals(Everything{});
        // Only some tests open the log. It is closed here, while its folder still exists, since
        // the members are destroyed after TearDown.
        if (Hal_Log_FileDescriptor() >= 0) {
            Hal_Log_Close();
        }
    }

    // The log file a test opened as home_/corvane.log.
    std::string logged() const {
        // Lines still waiting in the log's buffer must reach the file before it is read, or a
        // count of them would come out too low.
        Hal_Log_Flush();
        return contentOf(home_ / "corvane.log");
    }

    // The file this fixture expects all path-less calls to use; other.ini and the log lie outside
    // its folder, directly in home_.
    std::filesystem::path iniPath() const { return home_ / "CorvanePC" / "launcher.ini"; }

    void writeIni(std::string_view text) const {
        // The CorvanePC folder does not exist at the start of a test. When it is already there,
        // this call does nothing.
        std::filesystem::create_directories(iniPath().parent_path());
        test::writeFile(iniPath(), text);
    }

    bool write(const Everything& values, const std::filesystem::path& cuePath) {
        // The writer has no parameter for flags and cheats and takes the live ones. They stay
        // installed after the call, which a verify straight after the write relies on.
        installGlobals(values);
        return writeLauncherSettings(values.settings, values.keys, values.language, cuePath);
    }

    // What readLauncherSettings gives from the file, starting from the defaults.
    Everything readBack() {
        Everything values;
        // Without this reset, a flag missing from the file would keep the value that the last
        // write installed, and the test would take it for one read from the file.
        installGlobals(values);
        readLauncherSettings(values.settings, values.keys, values.language);
        return withGlobals(values);
    }

    // Declared before the environment, so it is destroyed after it: the folder outlasts the
    // variable that points to it.
    test::TempDir home_;
    ScopedEnvironment environment_;
};

TEST_F(LauncherIni, ReaderKeepsOnlyValuesThatPassTheirRules) {
    using Change = void (*)(Everything&);
    // The changes are lambdas without captures, which convert to plain function pointers and leave
    // null free to mean no change.
    struct Case {
        const char* text;
        Change start;  // the values before the read (the defaults when null)
        Change expect; // the change the read makes (none when null)
    };
    // Each text is read on its own. A side missing from the window size is judged by its current
    // value, so Height=1080 alone passes beside the default width. Section and key names match in
    // any case, and numbers may be hexadecimal or followed by other text: 0x320 is 800, and "600
    // pixels" is 600.
    const Case cases[] = {
        // The window size: both sides or neither, 320x240 to 16384x16384.
        {"[Graphics]\nWidth=319\nHeight=720\n", nullptr, nullptr},
        {"[Graphics]\nWidth=320\nHeight=239\n", nullptr, nullptr},
        {"[Graphics]\nWidth=320\nHeight=240\n", nullptr,
         [](Everything& e) { e.settings.Width = 320, e.settings.Height = 240; }},
        {"[Graphics]\nWidth=16385\nHeight=720\n", nullptr, nullptr},
        {"[Graphics]\nWidth=1920\nHeight=16385\n", nullptr, nullptr},
        {"[Graphics]\nWidth=16384\nHeight=16384\n", nullptr,
         [](Everything& e) { e.settings.Width = 16384, e.settings.Height = 16384; }},
        {"[Graphics]\nHeight=1080\n", nullptr, [](Everything& e) { e.settings.Height = 1080; }},
        {"[graphics]\nwidth = 0x320\nHEIGHT=600 pixels\n", nullptr,
         [](Everything& e) { e.settings.Width = 800, e.settings.Height = 600; }},
        // SMAA on holds MSAA at 0; MSAA is kept only as 0, 2, 4 or 8.
        {"[Graphics]\nSMAA=1\nMSAA=8\n", [](Everything& e) { e.settings.SMAA = false; },
         [](Everything& e) { e.settings.SMAA = true, e.settings.MSAA = 0; }},
        {"[Graphics]\nSMAA=0\nMSAA=8\n", nullptr,
         [](Everything& e) { e.settings.SMAA = false, e.settings.MSAA = 8; }},
        {"[Graphics]\nSMAA=0\nMSAA=3\n", [](Everything& e) { e.settings.SMAA = false, e.settings.MSAA = 4; },
         nullptr},
        // Two effect switches are on only for exactly 1; the other switches for any nonzero value.
        {"[Graphics]\nVolumetricEffects=2\nMissionSkyboxes=1\n",
         [](Everything& e) { e.settings.VolumetricEffects = true; },
         [](Everything& e) { e.settings.VolumetricEffects = false, e.settings.MissionSkyboxes = true; }},
        {"[Graphics]\nBilinear=2\nTrilinear=0\nAnisotropic=-1\nVSync=0x100\n",
         [](Everything& e) {
             // These switches are on by default, so they start off here; otherwise an ignored key
             // would look the same as one read as on.
             e.settings.Bilinear = false, e.settings.Anisotropic = false, e.settings.VSync = false;
         },
         [](Everything& e) {
             // 0x100 is 256, whose low 8 bits are all zero: the whole number has to be tested, or
             // VSync would come out off.
             e.settings.Bilinear = true, e.settings.Trilinear = false, e.settings.Anisotropic = true,
             e.settings.VSync = true;
         }},
        {"[Graphics]\nFrameLimit=19\n", nullptr, nullptr},
        {"[Graphics]\nFrameLimit=1001\n", nullptr, nullptr},
        {"[Graphics]\nFrameLimit=0\n", nullptr, [](Everything& e) { e.settings.FrameLimit = 0; }},
        {"[Graphics]\nFrameLimit=20\n", nullptr, [](Everything& e) { e.settings.FrameLimit = 20; }},
        {"[Graphics]\nAspect=0\n", [](Everything& e) { e.settings.aspectMode = 0; },
         [](Everything& e) { e.settings.aspectMode = 1; }},
        {"[Graphics]\nAspect=7\n", nullptr, [](Everything& e) { e.settings.aspectMode = 0; }},
        {"[Controller]\nPromptStyle=-4\n", [](Everything& e) { e.flags.PromptStyle = 2; },
         [](Everything& e) { e.flags.PromptStyle = 0; }},
        {"[Controller]\nPromptStyle=9\n", nullptr, [](Everything& e) { e.flags.PromptStyle = 3; }},
        // Protocol and Locale read as 0 when absent; a Protocol outside 0..3 is ignored.
        {"[Controller]\nProtocol=4\n", [](Everything& e) { e.settings.controllerProtocol = 2; }, nullptr},
        {"[Controller]\nProtocol=3\n", nullptr, [](Everything& e) { e.settings.controllerProtocol = 3; }},
        {"", [](Everything& e) { e.settings.controllerProtocol = 2, e.language = Language::Russian; },
         [](Everything& e) { e.settings.controllerProtocol = 0, e.language = Language::English; }},
        {"[Game]\nLocale=1\n", nullptr, [](Everything& e) { e.language = Language::Russian; }},
        {"[Game]\nLocale=2\n", nullptr, [](Everything& e) { e.language = Language::Portuguese; }},
        {"[Game]\nLocale=3\n", [](Everything& e) { e.language = Language::Russian; },
         [](Everything& e) { e.language = Language::English; }},
        // Keyboard codes by their low 16 bits: 102, 4103 and 0xFFFF are no input.
        {"[KeyboardMouse]\nMoveForward=102\nMoveBackward=4103\nRun=-1\nRoll=4102\nAim=0\nFire=65562\n",
         nullptr,
         [](Everything& e) {
             // 4102 is 4096 + 6 and the highest mouse code taken, since 4103 is refused.
             // MoveForward, MoveBackward and Run are missing from this change because a refused
             // code leaves the action's key as it was.
             e.keys.codes[7] = game::kMouseInputBase + 6; // Roll: wheel down
             e.keys.codes[9] = 0;                         // Aim: unbound
             e.keys.codes[10] = 26;                       // Fire: 65,536 + 26
         }},
        // The controller bindings are kept only as a valid set.
        {"[ControllerBindings]\nShoot=16384\n", nullptr, nullptr},
        {"[ControllerBindings]\nStickLayout=3\n", nullptr, nullptr},
        {"[ControllerBindings]\nShoot=2\n", nullptr, nullptr},
        {"[ControllerBindings]\nChangeWeapon=1\nShoot=32768\nKneel=16384\nRollZoomOut=8192\nStepRight=512\n"
         "StepLeft=256\nTargetLock=2048\nUseZoomIn=4096\nAim=1024\nStickLayout=3\n",
         nullptr, nullptr},
        {"[ControllerBindings]\nChangeWeapon=1\nShoot=0x8000\nKneel=16384\nRollZoomOut=8192\nStepRight=512\n"
         "StepLeft=256\nTargetLock=2048\nUseZoomIn=4096\nAim=1024\nStickLayout=258\n",
         nullptr,
         [](Everything& e) {
             // The same masks as in the case before, where StickLayout=3 made the reader drop the
             // whole set. Here the layout is valid and Shoot is given in hexadecimal: 0x8000 is
             // 32768.
             e.settings.controllerBindings =
                 game::controllerPresetBindings(game::ControllerPreset::Alternate);
             e.settings.controllerBindings.stickLayout = 2; // the low 8 bits of 258
         }},
        {"[ControllerBindings]\nKneel=1\nStepLeft=8192\n", nullptr,
         [](Everything& e) {
             // Only two actions are named, and the others keep their current masks; the set is
             // then judged as a whole. Kneel is row 2 and StepLeft is row 5 of the action table,
             // and 8192 is 0x2000.
             e.settings.controllerBindings.masks[2] = 0x0001;
             e.settings.controllerBindings.masks[5] = 0x2000;
         }},
        // The settings flags and the four infinite cheats.
        {"[Graphics]\nHdTextures=0\nShowFps=1\nCrosshair=3\nFmvWidescreen=0\n[KeyboardMouse]\n"
         "MouseSensitivity=-7\nMouseTurn=0\n[Game]\nSkipIntro=1\nShowConsole=1\n",
         nullptr,
         [](Everything& e) {
             // Crosshair=3 counts as on like any other nonzero value, and a negative mouse
             // sensitivity is kept with its sign.
             e.flags.HdTextures = false, e.flags.ShowFps = true, e.flags.Crosshair = true;
             e.flags.FmvWidescreen = false, e.flags.MouseSensitivity = -7, e.flags.MouseTurn = false;
             e.flags.SkipIntro = true, e.flags.ShowConsole = true;
         }},
        {"[Cheats]\nInfiniteHealth=1\nInfiniteArmor=5\nInfiniteAmmo=0\nInfiniteTimer=1\nAllWeapons=1\n"
         "OneShotKills=1\nWeakEnemies=1\nStageSelect=1\n",
         nullptr,
         [](Everything& e) {
             // InfiniteArmor=5 turns the second cheat on, and the 0 for ammo leaves the third off.
             // The order is that of the cheats array, not that of the keys in the text.
             e.cheats = {true, true, false, true};
             e.flags.AllWeapons = e.flags.OneShotKills = e.flags.WeakEnemies = e.flags.StageSelect = true;
         }},
    };
    for (const Case& c : cases) {
        Everything start;
        if (c.start != nullptr) {
            c.start(start);
        }
        // The expected record is a copy of the changed start, so a field that the read alters
        // without being asked to fails the comparison as well.
        Everything expected = start;
        if (c.expect != nullptr) {
            c.expect(expected);
        }
        expectSame(readText(start, c.text), expected, c.text);
    }
}

TEST_F(LauncherIni, AFullWriteReadsBackEveryField) {
    const Everything values = unusualValues();
    for (std::size_t row = 0; row < values.keys.codes.size(); ++row) {
        // Guards the test itself: a row whose unusual code equalled its default would pass even if
        // its key were never written.
        ASSERT_NE(values.keys.codes[row], game::keyboardActionTable()[row].defaultCode) << row;
    }
    // Brackets, a percent sign, an equals sign, a semicolon and a hash all mean something in some
    // INI dialects. Here they must come back as plain text.
    const std::filesystem::path cue = "/media/discs/Corvane (USA) [v1.1] 100% = ok; #1.cue";
    ASSERT_TRUE(write(values, cue));

    expectSame(readBack(), values, "the unusual values");
    EXPECT_EQ(readLauncherImagePath(), cue);
    // Verification is run by hand on the finished file with the same values. The read-back before
    // it has put the flags and cheats of the file in place again.
    EXPECT_TRUE(verifyLauncherSettings(iniPath(), values.settings, values.keys, values.language, cue));
    // This function compares and does not fetch: it is true when the stored text equals the given
    // one. A missing key compares equal to the empty string.
    EXPECT_TRUE(readLauncherString(iniPath(), "Game", "Image", cue.string()));
    EXPECT_FALSE(readLauncherString(iniPath(), "Game", "Image", cue.string() + "x"));
    EXPECT_TRUE(readLauncherString(iniPath(), "Game", "Absent", ""));

    // A second write of the defaults changes every key back in place.
    ASSERT_TRUE(write(Everything{}, "/d.cue"));
    expectSame(readBack(), Everything{}, "the defaults");
    // Six names in the order of the first write show that the second one reused the sections and
    // did not append a new set at the end.
    EXPECT_EQ(IniDocument::parse(contentOf(iniPath())).sectionNames(),
              (std::vector<std::string>{"Graphics", "KeyboardMouse", "Game", "Controller", "Cheats",
                                        "ControllerBindings"}));
}

TEST_F(LauncherIni, SmaaOnStoresMsaaAsZero) {
    // The reader has already brought MSAA to 0 here, so this first half covers the usual path of a
    // file that is read and stored again.
    const Everything read = readText(Everything{}, "[Graphics]\nSMAA=1\nMSAA=8\n");
    ASSERT_TRUE(write(read, ""));
    EXPECT_EQ(IniDocument::parse(contentOf(iniPath())).get("Graphics", "MSAA"), "0");

    // A record that holds MSAA beside SMAA is still written (and verified) as MSAA=0.
    Everything both;
    // SMAA is on by default, so this record asks for both. The write checks its own result, and
    // therefore has to expect the 0 it stored and not the 8 in the record.
    both.settings.MSAA = 8;
    ASSERT_TRUE(write(both, ""));
    EXPECT_EQ(IniDocument::parse(contentOf(iniPath())).get("Graphics", "MSAA"), "0");
}

TEST_F(LauncherIni, VerifyComparesTheListedKeysAsText) {
    struct Case {
        const char* section;
        const char* key;
        const char* text;
        bool verified;
    };
    // Each text differs from what the write stored, so "verified" tells whether the key is
    // compared at all. The rows marked true belong to keys that verification passes over. 01920 is
    // the same number as 1920 but other text, so it fails.
    const Case cases[] = {
        {"Graphics", "Width", "01920", false},
        {"Graphics", "Aspect", "0", false},
        {"Controller", "Vibration", "1", false},
        {"Controller", "Protocol", "0", false},
        {"Game", "Locale", "1", false},
        {"KeyboardMouse", "Fire", "4096", false},
        {"ControllerBindings", "Aim", "1", false},
        {"ControllerBindings", "StickLayout", "2", false},
        {"Game", "Image", "/other.cue", false},
        {"Graphics", "FmvWidescreen", "1", true},
        {"Graphics", "ShowFps", "0", true},
        {"Controller", "PromptStyle", "0", true},
        {"Cheats", "AllWeapons", "0", true},
        {"KeyboardMouse", "MouseSensitivity", "50", true},
    };
    const Everything values = unusualValues();
    const std::filesystem::path cue = "/discs/game.cue";
    for (const Case& c : cases) {
        // A fresh full write undoes the edit of the case before, so that exactly one key is wrong
        // each time.
        ASSERT_TRUE(write(values, cue));
        IniDocument edited = IniDocument::parse(contentOf(iniPath()));
        edited.set(c.section, c.key, c.text);
        test::writeFile(iniPath(), edited.text());
        // The flags and cheats in force are still those installed by the write above.
        EXPECT_EQ(verifyLauncherSettings(iniPath(), values.settings, values.keys, values.language, cue),
                  c.verified)
            << c.section << " " << c.key;
    }
}

TEST_F(LauncherIni, WritesKeepTheLinesTheyDoNotOwn) {
    // The file mixes keys the writers own, in a foreign layout with blanks around the equals sign,
    // with a key, a section and comments they do not know.
    writeIni("; my notes\n"
             "[Graphics]\n"
             "Width = 800\n"
             "CustomKey=abc\n"
             "\n"
             "[ControllerBindings]\n"
             "Shoot=512\n"
             "OldKey=1\n"
             "\n"
             "; about the mods\n"
             "[Mods]\n"
             "Shader = crt\n");
    const Everything values = unusualValues();
    const std::vector<IniEntry> bindingEntries = controllerBindingEntries(values.settings.controllerBindings);
    // Checks the helper before relying on it: the layout has to come last, and as 1, which is not
    // the default.
    ASSERT_EQ(bindingEntries.back(), (IniEntry{"StickLayout", "1"}));

    // Both writers replace the bindings section whole: the key only a hand edit put there goes.
    ASSERT_TRUE(write(values, "/disc.cue"));
    EXPECT_EQ(IniDocument::parse(contentOf(iniPath())).entries("ControllerBindings"), bindingEntries);
    // The first write has removed OldKey, so it is put back to see whether the second writer
    // removes it too.
    IniDocument edited = IniDocument::parse(contentOf(iniPath()));
    edited.set("ControllerBindings", "OldKey", "1");
    writeIni(edited.text());
    // The record has vibration off and this call turns it on, so the 1 found below can only come
    // from this write.
    ASSERT_TRUE(writeControllerSettings(values.settings.controllerBindings, true));

    const std::string text = contentOf(iniPath());
    const IniDocument document = IniDocument::parse(text);
    EXPECT_EQ(document.entries("ControllerBindings"), bindingEntries);
    EXPECT_EQ(document.get("Controller", "Vibration"), "1");
    // A search backwards from position 0 can match only at the start of the text, so this asks
    // whether the file begins so. Width changed in its own line, and CustomKey still follows it
    // directly.
    EXPECT_EQ(text.rfind("; my notes\n[Graphics]\nWidth=1920\nCustomKey=abc\n", 0), 0u) << text;
    // The comment stands between the bindings and [Mods]. Replacing the bindings section must not
    // take it along, and the blanks in a foreign line stay.
    EXPECT_NE(text.find("\n; about the mods\n[Mods]\nShader = crt\n"), std::string::npos) << text;
}

TEST_F(LauncherIni, ControllerSettingsAreWrittenAndVerified) {
    ControllerButtonBindings bindings = game::defaultControllerButtonBindings();
    // Another action already holds 0x4000, so the two trade buttons. The set stays free of
    // duplicates and can be stored.
    ASSERT_EQ(ControllerButtonBindings::assignButton(bindings, 1, 0x4000),
              game::ButtonAssignment::AssignedAndSwapped);
    // 2 is the highest stick layout accepted; 3 is refused by the reader and the writers.
    bindings.stickLayout = 2;
    ASSERT_TRUE(writeControllerSettings(bindings, false));
    const Everything read = readBack();
    EXPECT_EQ(read.settings.controllerBindings, bindings);
    EXPECT_FALSE(read.settings.Vibration);

    // The section alone, into a file of another name.
    const std::filesystem::path other = home_ / "other.ini";
    // The file does not exist yet: this writer takes its path as an argument and creates it.
    ASSERT_TRUE(writeControllerBindingsSection(other, game::defaultControllerButtonBindings()));
    EXPECT_EQ(IniDocument::parse(contentOf(other)).get("ControllerBindings", "Shoot"), "512");
}

// The pending-save retries trust the writer's verdict: a write that does not read back as it was written is a
// failure, though the file was replaced, and the same write succeeds once the file holds what it wrote.
TEST_F(LauncherIni, ControllerSettingsThatDoNotReadBackAsWrittenAreAFailure) {
    const ControllerButtonBindings bindings =
        game::controllerPresetBindings(game::ControllerPreset::Alternate);
    // The text put in place below holds the default bindings. If they equalled the ones written,
    // the read-back would match and no failure could be seen.
    ASSERT_NE(bindings, game::defaultControllerButtonBindings());
    // launcher.ini with these bindings and this vibration switch.
    const auto controllerText = [](const ControllerButtonBindings& written, bool vibration) {
        IniDocument document;
        document.set("Controller", "Vibration", vibration ? "1" : "0");
        document.replaceSection("ControllerBindings", controllerBindingEntries(written));
        return document.text();
    };
    struct Case {
        const char* name;
        std::string before;                    // launcher.ini before the write
        std::optional<std::string> replacedBy; // what another program puts in its place at once
    };
    // The first text has the wrong bindings but the right switch, the second the reverse. The
    // third file is 22 + (limit - 64) + 1 bytes long, 41 below the limit, and the sections added
    // by the write push it over.
    const Case cases[] = {
        {"another program's bindings in its place", "",
         controllerText(game::defaultControllerButtonBindings(), true)},
        {"another program's vibration switch in its place", "", controllerText(bindings, false)},
        // Read before the write, too large to be read after it.
        {"a file the write makes too large to read back",
         "[Graphics]\nWidth=800\n;" + std::string(kIniFileLimit - 64, 'x') + "\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the folder, so the file left by the case before cannot
        // influence it.
        std::filesystem::remove_all(iniPath().parent_path());
        if (!c.before.empty()) {
            writeIni(c.before);
        }
        // Set around this single call: the pointer leads into the current case, and the retry
        // below needs renames that leave the new file alone.
        textReplacingRenamed = c.replacedBy ? &*c.replacedBy : nullptr;
        const bool stored = writeControllerSettings(bindings, true);
        textReplacingRenamed = nullptr;
        // Refused, though the file was replaced.
        EXPECT_FALSE(stored);
        if (c.replacedBy) {
            // The failed write left the other program's text as it was and did not try to write
            // over it again.
            EXPECT_EQ(contentOf(iniPath()), *c.replacedBy);
            EXPECT_TRUE(writeControllerSettings(bindings, true)); // the retry
            EXPECT_EQ(readBack().settings.controllerBindings, bindings);
        } else {
            // The size shows that the new file did go in place, so the refusal came from the
            // read-back and not from the write.
            EXPECT_GT(std::filesystem::file_size(iniPath()), kIniFileLimit);
        }
    }
}

TEST_F(LauncherIni, InvalidBindingsOrAnUnstorablePathWriteNothing) {
    // Three ways to break a set: two actions on one button, a stick layout past 2, and a mask that
    // is no bindable button.
    ControllerButtonBindings shared = game::defaultControllerButtonBindings();
    shared.masks[1] = shared.masks[3];
    ControllerButtonBindings layout = game::defaultControllerButtonBindings();
    layout.stickLayout = 3;
    ControllerButtonBindings unbindable = game::defaultControllerButtonBindings();
    unbindable.masks[0] = 0x0002;
    const ControllerButtonBindings invalid[] = {shared, layout, unbindable};

    // Nothing at all yet: not even the folder is made.
    Everything values;
    values.settings.controllerBindings = shared;
    EXPECT_FALSE(write(values, "/disc.cue"));
    // The bindings are checked before the path is prepared, so a refused write leaves no trace on
    // the disk.
    EXPECT_FALSE(std::filesystem::exists(iniPath().parent_path()));

    const std::string original = "[Graphics]\nWidth=800\n";
    writeIni(original);
    for (const ControllerButtonBindings& bindings : invalid) {
        values.settings.controllerBindings = bindings;
        // All three writers that store bindings must refuse, and the bytes must stay the same,
        // because a file rewritten in part would already be a loss.
        EXPECT_FALSE(write(values, "/disc.cue"));
        EXPECT_FALSE(writeControllerSettings(bindings, true));
        EXPECT_FALSE(writeControllerBindingsSection(iniPath(), bindings));
        EXPECT_EQ(contentOf(iniPath()), original);
    }
    // A path with a line break or blanks at its ends would read back as another path.
    for (const char* cue : {"/discs/a\nb.cue", "/discs/trailing.cue ", " /discs/leading.cue"}) {
        // The settings themselves are valid here, so the refusal can come only from the path.
        EXPECT_FALSE(write(Everything{}, cue));
        EXPECT_EQ(contentOf(iniPath()), original);
    }
}

TEST_F(LauncherIni, AFileThatCannotBeReadCountsAsEmptyAndIsNotReplaced) {
    // A folder in the file's place, then a file above the size limit.
    std::filesystem::create_directories(iniPath());
    Everything start = unusualValues();
    // Protocol and language read as 0 when their keys are missing, even if they held something
    // else. With both at 0 from the start, the read of an empty document leaves the whole record
    // unchanged.
    start.settings.controllerProtocol = 0;
    start.language = Language::English;
    installGlobals(start);
    Everything read = start;
    readLauncherSettings(read.settings, read.keys, read.language);
    expectSame(withGlobals(read), start, "a folder in the file's place");
    // A file that cannot be read may still hold the user's settings, so the writer leaves whatever
    // is there alone.
    EXPECT_FALSE(write(Everything{}, "/disc.cue"));
    EXPECT_TRUE(std::filesystem::is_directory(iniPath()));
    EXPECT_EQ(readLauncherImagePath(), "");

    // Removing a folder this way works only while it is empty, so nothing may have been written
    // inside it.
    std::filesystem::remove(iniPath());
    // The settings stand whole at the front of the file. They must be ignored all the same, and
    // not taken from the part below the limit.
    const std::string large = "[Graphics]\nWidth=800\nHeight=600\n;" + std::string(kIniFileLimit, 'x');
    writeIni(large);
    expectSame(readBack(), Everything{}, "a file above the limit");
    EXPECT_FALSE(write(Everything{}, "/disc.cue"));
    EXPECT_FALSE(writeControllerSettings(game::defaultControllerButtonBindings(), true));
    EXPECT_EQ(contentOf(iniPath()), large);
}

// 1.2 MiB of settings: none of its values is taken, and the reader says why, at once on the standard error
// stream (the log file does not exist yet when main reads the settings) and in the log file once it opens.
TEST_F(LauncherIni, AFileOverOneMebibyteIsIgnoredAloudAndTheSettingsKeepTheirDefaults) {
    const std::string head = "[Graphics]\nWidth=800\nHeight=600\nFrameLimit=144\n[Game]\nLocale=2\n";
    writeIni(head);
    // The control: the same head in a small file is read, so the defaults further down are due to
    // the size alone.
    ASSERT_EQ(readBack().settings.Width, 800) << "a small file's values are taken";

    // The limit and a fifth of it make the 1.2 MiB, held in one long comment line that carries no
    // setting.
    writeIni(head + ";" + std::string(kIniFileLimit + kIniFileLimit / 5, 'x') + "\n");
    ::testing::internal::CaptureStderr();
    const Everything read = readBack();
    const std::string err = ::testing::internal::GetCapturedStderr();
    expectSame(read, Everything{}, "a file over the limit");
    const std::string line =
        "Ignoring launcher.ini at " + iniPath().string() + ": the file is larger than 1 MiB\n";
    // Compared whole, so a second message or a repeat of this one on the stream would fail as
    // well.
    EXPECT_EQ(err, line);

    // The log opens only after the read, so the line must have been kept until then. The name is
    // given without its ending; the file becomes corvane.log.
    Hal_Log_Initialise((home_ / "corvane").c_str());
    Hal_Log_Close();
    const std::string log = contentOf(home_ / "corvane.log");
    // Exactly once: a line both kept for later and logged again at opening would count twice.
    EXPECT_EQ(occurrences(log, line), 1u) << log;
}

// Each writer of launcher.ini, failing for each reason root cannot get past, logs one warning naming the file
// and the reason and marks the settings unsaved; the next write that succeeds clears the mark.
TEST_F(LauncherIni, EveryFailedWriteIsLoggedOnceAndMarksTheSettingsUnsavedUntilAWriteSucceeds) {
    struct Case {
        const char* name;
        // A std::function, because the arrangements capture the fixture and the local texts, which
        // a plain function pointer cannot do.
        std::function<void()> arrange;
        std::string reason; // what the warning says after the path
        bool sizeLimited;   // the process may write no file past 64 KiB
    };
    // The two sizes fail at different steps. The first is over the read limit, so the writer stops
    // before writing; the second, about 100 KiB, is read without trouble but cannot be written
    // again under a limit of 64 KiB.
    const std::string large = ";" + std::string(kIniFileLimit + 1, 'x') + "\n";
    const std::string bulky = ";" + std::string(100 * 1024, 'x') + "\n";
    const Case cases[] = {
        {"the folder is a plain file", [&] { test::writeFile(home_ / "CorvanePC", "not a folder"); },
         "Not a directory", false},
        {"launcher.ini is a folder", [&] { std::filesystem::create_directories(iniPath()); },
         "the file there cannot be read (it is not a regular file), so it is kept as it is", false},
        {"launcher.ini is over the limit", [&] { writeIni(large); },
         "the file there cannot be read (the file is larger than 1 MiB), so it is kept as it is", false},
        {"the file cannot be written whole", [&] { writeIni(bulky); }, "File too large", true},
    };
    // Every writer is tried against every obstacle. They are wrapped as functions without
    // arguments, so one loop can run them all and compare the verdicts.
    const std::vector<std::pair<const char*, std::function<bool()>>> writers = {
        {"one key", [] { return writeLauncherSetting("Graphics", "VSync", "0"); }},
        {"every key", [this] { return write(Everything{}, "/disc.cue"); }},
        {"the controller settings",
         [] { return writeControllerSettings(game::defaultControllerButtonBindings(), true); }},
        {"the bindings section",
         [this] {
             return writeControllerBindingsSection(iniPath(), game::defaultControllerButtonBindings());
         }},
    };
    // The log lies beside the CorvanePC folder and not in it, so it survives the removals between
    // the cases.
    Hal_Log_Initialise((home_ / "corvane").c_str());
    const std::string prefix = "Settings not saved: cannot write " + iniPath().string() + ": ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home_ / "CorvanePC");
        c.arrange();
        for (const auto& [writer, writes] : writers) {
            SCOPED_TRACE(writer);
            // The log grows over the whole test, so each write is judged by the increase: one
            // warning more than before, neither none nor two.
            const std::size_t before = occurrences(logged(), prefix);
            bool written = true;
            {
                // The block ends the limit together with the write, so the checks and arrangements
                // after it work without one.
                const test::FileSizeLimit limit(c.sizeLimited ? 64 * 1024 : 0);
                written = writes();
            }
            EXPECT_FALSE(written);
            const std::string log = logged();
            EXPECT_EQ(occurrences(log, prefix), before + 1) << log;
            // The last match is the newest warning. It is cut at its line end, so the reason has
            // to stand in the same line and cannot come from an older one.
            const std::size_t at = log.rfind(prefix);
            ASSERT_NE(at, std::string::npos);
            EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.reason), std::string::npos)
                << log.substr(at);
            EXPECT_TRUE(launcherSettingsUnsaved());
        }
        // With the obstacle gone, the writer has to make the folder and the file anew, and this
        // success clears the mark that the failures left.
        std::filesystem::remove_all(home_ / "CorvanePC");
        const std::size_t before = occurrences(logged(), prefix);
        EXPECT_TRUE(writeLauncherSetting("Graphics", "VSync", "1"));
        EXPECT_FALSE(launcherSettingsUnsaved());
        EXPECT_EQ(occurrences(logged(), prefix), before) << "a write that succeeds logs no warning";
    }
}

TEST_F(LauncherIni, ImagePathsTooLongForTheLauncherReadAsNone) {
    // 1 + 32765 = 32766 characters are the longest path accepted. One more and the reader gives
    // none at all, not a shortened path.
    const std::string longest = "/" + std::string(32765, 'd');
    writeIni("[Game]\nImage=" + longest + "\n");
    EXPECT_EQ(readLauncherImagePath(), longest);
    writeIni("[Game]\nImage=" + longest + "d\n");
    EXPECT_EQ(readLauncherImagePath(), "");
    writeIni("[Game]\nImage=\n");
    EXPECT_EQ(readLauncherImagePath(), "");
}

TEST(LauncherIniLocation, FollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> localAppData;
        std::optional<std::string> configHome;
        std::optional<std::string> home;
        std::filesystem::path expected; // empty: beside the executable
    };
    // 1 + 32766 = 32767 characters are still taken for the folder variable, and with one more it
    // is passed over for the next. This limit is one higher than that of the image path.
    const std::string longest = "/" + std::string(32766, 'l');
    // The order is LOCALAPPDATA, XDG_CONFIG_HOME, then .config in the home folder. An empty value
    // counts as not set, and a relative XDG_CONFIG_HOME is skipped.
    const Case cases[] = {
        {"/loc", "/xdg", "/home/u", "/loc/CorvanePC/launcher.ini"},
        {"", "/xdg", "/home/u", "/xdg/CorvanePC/launcher.ini"},
        {std::nullopt, "relative/xdg", "/home/u", "/home/u/.config/CorvanePC/launcher.ini"},
        {longest + "l", "/xdg", "/home/u", "/xdg/CorvanePC/launcher.ini"},
        {longest, "/xdg", "/home/u", longest + "/CorvanePC/launcher.ini"},
        {std::nullopt, "", "/home/u", "/home/u/.config/CorvanePC/launcher.ini"},
        {std::nullopt, std::nullopt, "", ""},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ScopedEnvironment environment;
        environment.set("LOCALAPPDATA", c.localAppData);
        environment.set("XDG_CONFIG_HOME", c.configHome);
        environment.set("HOME", c.home);
        // Starts false, so the check below proves that the call sets it. With nothing to create,
        // the path counts as ready even though its folder may not exist.
        bool ready = false;
        const std::filesystem::path expected =
            c.expected.empty() ? executableDirectory() / "launcher.ini" : c.expected;
        // The message is cut to 60 characters because one of the expected paths is more than
        // 32,000 long.
        EXPECT_EQ(launcherSettingsPath(false, &ready), expected) << expected.string().substr(0, 60);
        EXPECT_TRUE(ready);
    }
}

TEST(LauncherIniLocation, CreatesTheFolderChainOnlyWhenAsked) {
    const test::TempDir root;
    ScopedEnvironment environment;
    environment.set("LOCALAPPDATA", (root / "a" / "b").string());
    bool ready = false;
    EXPECT_EQ(launcherSettingsPath(false, &ready), root / "a" / "b" / "CorvanePC" / "launcher.ini");
    // Asking for the path alone must leave the disk as it is: not even the first missing folder of
    // the chain may appear.
    EXPECT_FALSE(std::filesystem::exists(root / "a"));
    launcherSettingsPath(true, &ready);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "CorvanePC"));

    // No folder can be made below a plain file, so the call has to report this by setting ready
    // back to false.
    test::writeFile(root / "file", "");
    environment.set("LOCALAPPDATA", (root / "file").string());
    launcherSettingsPath(true, &ready);
    EXPECT_FALSE(ready);
}

TEST(LauncherIniLocation, WithoutAnyFolderVariableTheFileLiesBesideTheExecutable) {
    ScopedEnvironment environment;
    environment.set("LOCALAPPDATA", std::nullopt);
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("HOME", std::nullopt);
    const std::filesystem::path beside = executableDirectory() / "launcher.ini";
    // The test writes to the real place beside the program and removes the file at the end. It
    // stops here if one exists, or it would destroy that file.
    ASSERT_FALSE(std::filesystem::exists(beside)) << "a launcher.ini is in the way: " << beside;
    // This test does not use the fixture, so nothing else has put the flags and cheats at their
    // defaults.
    installGlobals(Everything{});

    Everything values;
    values.settings.Width = 1024;
    values.settings.Height = 768;
    // The outcomes are only collected until the file is removed. A check that ended the test in
    // between would leave the file behind and block the next run.
    const bool written = writeLauncherSettings(values.settings, values.keys, values.language, "/disc.cue");
    const bool present = std::filesystem::is_regular_file(beside);
    Everything read;
    readLauncherSettings(read.settings, read.keys, read.language);
    std::filesystem::remove(beside);

    EXPECT_TRUE(written);
    EXPECT_TRUE(present);
    EXPECT_EQ(read.settings.Width, 1024);
    EXPECT_EQ(read.settings.Height, 768);
}

// Python's configparser, a reader written apart from ours, sees the same sections, keys and values in the
// file we write (with unknown lines it can parse kept beside ours).
TEST_F(LauncherIni, PythonConfigParserReadsTheWrittenFileAsWeDo) {
    writeIni("; kept comment\n[Mods]\nShader = crt\n");
    // Letters outside ASCII, and the colon as well, which this parser also takes as a separator
    // between key and value; the first separator in the line has to win.
    const std::filesystem::path cue = "/media/Диски/Corvane (USA) 100% = ok; #1: [v1.1].cue";
    ASSERT_TRUE(write(unusualValues(), cue));

    // The raw parser does not expand percent signs, strict mode fails on a repeated section or
    // key, and optionxform keeps the case of the keys, which would otherwise be lowered. The
    // fields are parted by the character 0x1F because the values hold equals signs and colons. The
    // output goes out as UTF-8 bytes, whatever the locale.
    const char* const script = "import configparser, sys\n"
                               "parser = configparser.RawConfigParser(strict=True)\n"
                               "parser.optionxform = str\n"
                               "with open(sys.argv[1], encoding='utf-8') as f:\n"
                               "    parser.read_file(f)\n"
                               "out = ''\n"
                               "for section in parser.sections():\n"
                               "    for key, value in parser.items(section):\n"
                               "        out += section + '\\x1f' + key + '\\x1f' + value + '\\n'\n"
                               "sys.stdout.buffer.write(out.encode('utf-8'))\n";
    const std::filesystem::path log = home_ / "configparser.log";
    test::runTool({"python3", "-c", script, iniPath().string()}, log);

    // The same listing built from our own reader, in the same form and in file order, so a
    // difference in order fails too.
    std::string ours;
    const IniDocument document = IniDocument::parse(contentOf(iniPath()));
    for (const std::string& section : document.sectionNames()) {
        for (const IniEntry& entry : document.entries(section)) {
            ours += section + '\x1f' + entry.key + '\x1f' + entry.value + '\n';
        }
    }
    EXPECT_EQ(contentOf(log), ours);
    EXPECT_NE(ours.find("Game\x1fImage\x1f" + cue.string() + "\n"), std::string::npos);
    // The literal is split because a hex escape takes as many hex digits as follow: joined, the c
    // of crt would become part of the number.
    EXPECT_NE(ours.find("Mods\x1fShader\x1f"
                        "crt\n"),
              std::string::npos);
    // The 75 keys of a full write and the one of [Mods].
    EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 76);
}

} // namespace
} // namespace cx::platform
