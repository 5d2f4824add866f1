/*
 * Checks how command-line arguments become launcher settings, a language, startup options and a
 * run request. Most tests go through parse(), which starts from fresh defaults, runs parseOptions
 * and gathers all it wrote into one Parsed value. An argument that parseOptions does not recognise
 * is not an error there: it lands in options.positional, and parseRunMode decides later whether
 * that list makes sense. Refused values are compared with the text of printUsage itself, so their
 * expectations follow a change in its wording.
 */
#include "app/entry/command_line.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

// What one parseOptions call left behind. The language starts as English, so a test expecting
// Russian or Portuguese proves that the option was applied.
struct Parsed {
    bool ok = false;
    LauncherSettings settings;
    game::Language language = game::Language::English;
    StartupOptions options;
    std::string err;
};

// The positional entries are string views into the arguments. The vector dies when this returns,
// but the tests pass string literals, whose characters outlive it; text built at run time would
// have to be kept alive by the caller.
Parsed parse(std::vector<const char*> arguments) {
    Parsed parsed;
    std::ostringstream err;
    parsed.ok = parseOptions(arguments, parsed.settings, parsed.language, parsed.options, err);
    parsed.err = err.str();
    return parsed;
}

std::string usageText() {
    std::ostringstream text;
    printUsage(text);
    return text.str();
}

TEST(CommandLine, UsageTextHasItsThirteenLines) {
    const std::string text = usageText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
    // The expected start is 17 characters long: "Usage:" and its newline make 7, two spaces and
    // "corvane" 9, and the last newline 1.
    EXPECT_EQ(text.substr(0, 17), "Usage:\n  corvane\n");
    EXPECT_NE(text.find("\nLanguage options: --language=en --language=ru --language=pt\n"), std::string::npos);
}

TEST(CommandLine, ResolutionNeedsTwoWholeSidesWithinTheWindowLimits) {
    struct Case {
        const char* text;
        bool accepted;
        int width;
        int height;
    };
    // Both limits are tried on each side: 320x240 and 16384x16384 pass, while one less or one more
    // on a single side fails. Signs, spaces, trailing letters and a number too large for an int
    // are refused too.
    const Case cases[] = {
        {"1280x720", true, 1280, 720},    {"1280X720", true, 1280, 720},   {"320x240", true, 320, 240},
        {"16384x16384", true, 16384, 16384},
        {"319x240", false, 0, 0},         {"320x239", false, 0, 0},         {"1280x", false, 0, 0},
        {"1280x720p", false, 0, 0},       {"x720", false, 0, 0},            {"1280", false, 0, 0},
        {"16385x720", false, 0, 0},       {"1280x16385", false, 0, 0},      {"-1280x720", false, 0, 0},
        {"+1280x720", false, 0, 0},       {"99999999999x720", false, 0, 0}, {"1280x 720", false, 0, 0},
    };
    for (const Case& c : cases) {
        LauncherSettings settings;
        // 7 and 9 lie below the accepted range, so they can only survive if nothing was stored.
        // For "1280x" the width alone is readable, yet both sides must keep their old values.
        settings.Width = 7;
        settings.Height = 9;
        EXPECT_EQ(parseResolutionOption(c.text, settings), c.accepted) << c.text;
        EXPECT_EQ(settings.Width, c.accepted ? c.width : 7) << c.text;
        EXPECT_EQ(settings.Height, c.accepted ? c.height : 9) << c.text;
    }
}

TEST(CommandLine, RunModeFromThePositionalArguments) {
    struct Case {
        std::vector<std::string_view> positional;
        bool valid;
        RunMode mode;
        const char* cue;
    };
    // A lone "-" counts as a disc path, but an argument starting with "--" does not, even after a
    // mode: "--platform-test" with "--x" is refused. A mode needs exactly one path, and without a
    // mode at most one is taken.
    const Case cases[] = {
        {{}, true, RunMode::Campaign, ""},
        {{"game.cue"}, true, RunMode::Campaign, "game.cue"},
        {{"-"}, true, RunMode::Campaign, "-"},
        {{"--"}, false, RunMode::Campaign, ""},
        {{"--game"}, false, RunMode::Campaign, ""},
        {{"--game", "a.cue"}, true, RunMode::Campaign, "a.cue"},
        {{"--title-test", "a.cue"}, true, RunMode::TitleTest, "a.cue"},
        {{"--scene-test", "a.cue"}, true, RunMode::SceneTest, "a.cue"},
        {{"--platform-test", "a.cue"}, true, RunMode::PlatformTest, "a.cue"},
        {{"--platform-test", "--x"}, false, RunMode::Campaign, ""},
        {{"--bogus", "a.cue"}, false, RunMode::Campaign, ""},
        {{"a.cue", "b.cue"}, false, RunMode::Campaign, ""},
        {{"--game", "a.cue", "b.cue"}, false, RunMode::Campaign, ""},
    };
    for (const Case& c : cases) {
        const RunRequest request = parseRunMode(c.positional);
        EXPECT_EQ(request.valid, c.valid) << (c.positional.empty() ? "(none)" : c.positional[0]);
        // For refused rows the mode and cue are only fillers, so they are not compared.
        if (c.valid) {
            EXPECT_EQ(request.mode, c.mode);
            EXPECT_EQ(request.cuePath, std::filesystem::path(c.cue));
        }
    }
}

TEST(CommandLine, LaterOptionsOverrideEarlierOnes) {
    // The two kinds of antialiasing exclude each other: choosing SMAA sets MSAA back to 0, and
    // choosing an MSAA level turns SMAA off.
    const Parsed smaaThenMsaa = parse({"--smaa", "--msaa=4"});
    ASSERT_TRUE(smaaThenMsaa.ok);
    EXPECT_EQ(smaaThenMsaa.settings.MSAA, 4);
    EXPECT_FALSE(smaaThenMsaa.settings.SMAA);

    const Parsed msaaThenSmaa = parse({"--msaa=4", "--smaa"});
    ASSERT_TRUE(msaaThenSmaa.ok);
    EXPECT_EQ(msaaThenSmaa.settings.MSAA, 0);
    EXPECT_TRUE(msaaThenSmaa.settings.SMAA);

    const Parsed flips = parse({"--nearest", "--no-vsync", "--aspect-4-3", "--skyboxes", "--fullscreen",
                                "--no-anisotropic", "--volumetric-effects", "--no-trilinear", "--vsync"});
    ASSERT_TRUE(flips.ok);
    EXPECT_FALSE(flips.settings.Bilinear);
    EXPECT_TRUE(flips.settings.VSync);
    EXPECT_EQ(flips.settings.aspectMode, 0);
    EXPECT_TRUE(flips.settings.MissionSkyboxes);
    EXPECT_TRUE(flips.settings.Fullscreen);
    EXPECT_FALSE(flips.settings.Anisotropic);
    EXPECT_TRUE(flips.settings.VolumetricEffects);
    EXPECT_FALSE(flips.settings.Trilinear);
    // A misspelt flag would still parse successfully but end up here, so an empty list shows that
    // every flag was recognised.
    EXPECT_TRUE(flips.options.positional.empty());
}

TEST(CommandLine, ValueOptionsAcceptTheirRangeAndRefuseTheRestWithTheUsageText) {
    struct Case {
        const char* argument;
        bool ok;
    };
    // The frame limit is 0 or 20 to 1000, so 19 and 1001 fall just outside. An empty value or
    // trailing text such as "60fps" is refused.
    const Case cases[] = {
        {"--fps-limit=0", true},     {"--fps-limit=20", true},    {"--fps-limit=1000", true},
        {"--fps-limit=19", false},   {"--fps-limit=1001", false}, {"--fps-limit=-5", false},
        {"--fps-limit=", false},     {"--fps-limit=60fps", false}, {"--msaa=0", true},
        {"--msaa=8", true},          {"--msaa=3", false},         {"--msaa=16", false},
        {"--resolution=1x1", false}, {"--controller-backend=raw", true},
        {"--controller-backend=directinput", true},              {"--controller-backend=gamepad", false},
        {"--controller-backend=", false},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse({c.argument});
        EXPECT_EQ(parsed.ok, c.ok) << c.argument;
        EXPECT_EQ(parsed.err, c.ok ? "" : usageText()) << c.argument;
    }
    EXPECT_EQ(parse({"--fps-limit=20"}).settings.FrameLimit, 20);
    EXPECT_EQ(parse({"--controller-backend=dinput"}).settings.controllerProtocol, 2);
    EXPECT_EQ(parse({"--controller-backend=raw"}).settings.controllerProtocol, 3);
    // The later "auto" must bring the protocol back to 0 after another backend was chosen.
    EXPECT_EQ(parse({"--controller-backend=xinput", "--controller-backend=auto"}).settings.controllerProtocol, 0);
}

TEST(CommandLine, LanguageOptionsAndTheLocaleThatIsNotOne) {
    EXPECT_EQ(parse({"--language=ru"}).language, game::Language::Russian);
    EXPECT_EQ(parse({"--locale=pt"}).language, game::Language::Portuguese);
    EXPECT_EQ(parse({"--language=pt-br"}).language, game::Language::Portuguese);
    EXPECT_EQ(parse({"--language=pt", "--locale=en"}).language, game::Language::English);

    // "pt-br" is accepted by --language but not by --locale. The whole argument then stays
    // positional, parseOptions still succeeds, and the refusal comes from parseRunMode, which
    // knows no such mode.
    const Parsed localePtBr = parse({"--locale=pt-br", "game.cue"});
    ASSERT_TRUE(localePtBr.ok);
    EXPECT_EQ(localePtBr.language, game::Language::English);
    ASSERT_EQ(localePtBr.options.positional.size(), 2u);
    EXPECT_FALSE(parseRunMode(localePtBr.options.positional).valid);
}

TEST(CommandLine, MissionSelection) {
    struct Case {
        std::vector<const char*> arguments;
        bool ok;
        std::uint32_t index;
        const char* line; // what stands before the usage text
    };
    // Numbers given by the user start at 1 and the index at 0, so 20 becomes 19. Both options may
    // be given if they agree. A bare "--mission" gets its own message, while "--mission=" is
    // reported as an invalid number.
    const Case cases[] = {
        {{"--mission=3", "--level=3"}, true, 2, ""},
        {{"--level=20"}, true, 19, ""},
        {{"--mission=1"}, true, 0, ""},
        {{"--mission=3", "--level=4"}, false, 0, "Conflicting --mission/--level selections.\n"},
        {{"--mission=0"}, false, 0, "Mission must be a retail number from 1 to 20.\n"},
        {{"--level=21"}, false, 0, "Mission must be a retail number from 1 to 20.\n"},
        {{"--mission=x"}, false, 0, "Mission must be a retail number from 1 to 20.\n"},
        {{"--mission="}, false, 0, "Mission must be a retail number from 1 to 20.\n"},
        {{"--mission"}, false, 0, "--mission requires =N.\n"},
        {{"--level"}, false, 0, "--level requires =N.\n"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.arguments);
        EXPECT_EQ(parsed.ok, c.ok) << c.arguments.back();
        if (c.ok) {
            // Index 0 is a real choice, mission 1, so the flag is checked along with it.
            EXPECT_TRUE(parsed.options.missionSelected);
            EXPECT_EQ(parsed.options.missionIndex, c.index);
        } else {
            EXPECT_EQ(parsed.err, c.line + usageText()) << c.arguments.back();
        }
    }
}

TEST(CommandLine, OptionsMatchWholeArgumentsOnly) {
    const Parsed parsed = parse({"--Fullscreen", "--fullscreen=1", "--no-launcher", "--all-weapons-test", "x"});
    ASSERT_TRUE(parsed.ok);
    EXPECT_FALSE(parsed.settings.Fullscreen);
    EXPECT_FALSE(parsed.options.showLauncher);
    EXPECT_TRUE(parsed.options.allWeaponsTest);
    // Matching is case-sensitive and a switch takes no value, so the first two are left over.
    // Recognised options are removed and the rest keep their order.
    EXPECT_EQ(parsed.options.positional, (std::vector<std::string_view>{"--Fullscreen", "--fullscreen=1", "x"}));
}

} // namespace
} // namespace cx::platform
