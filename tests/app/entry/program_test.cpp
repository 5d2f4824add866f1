/*
 * Runs runProgram with replaced services and checks what a start leaves behind: the exit code, the
 * text on both streams, the boxes shown and the host that was built. The fixture's lambdas read
 * its members when they are called, so a test steers a run by setting marker_, launcherEdits_ or
 * hostEnd_ before it calls run. The host factories put what they were given into built_, and an
 * empty built_ means that the start ended before any host was made. Discs are really opened and
 * read unless a test replaces openDisc. Some state outlives a run, so tests that start the program
 * several times clear the streams, boxes_ or built_ in between.
 */
#include "app/entry/program.h"

#include "app/entry/command_line.h"
#include "app/settings/launcher_settings.h"
#include "core/error.h"
#include "disc/retail_disc.h"
#include "game/mission/mission_package.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

// What the fake hosts were built with.
struct BuiltHost {
    std::string windowTitle;
    // Filled by the scene and title factories only; after a platform test it keeps its default.
    RetailCheatFlags cheats;
    LauncherSettings settings;
    // Counts from zero, while the messages count from one: the start announced as mission 1 is
    // recorded here as 0.
    std::uint32_t missionIndex = 0;
    std::size_t titleSprites = 0;
    std::size_t movies = 0;
    std::string serial;
    // Set by run itself, which tells a host that was built and run from one that was only built.
    bool ran = false;
};

// Records its run and ends it as the test says.
class RecordingHost final : public Host {
public:
    // Both references point into the fixture: built at the value inside its optional, end at
    // hostEnd_. Resetting or emplacing built_ while a host is alive would leave built_ here
    // dangling, so tests reset it only between runs.
    RecordingHost(BuiltHost& built, const HostRunResult& end)
        : built_(built)
        , end_(end) {}
    HostRunResult run() override {
        built_.ran = true;
        return end_;
    }

private:
    BuiltHost& built_;
    const HostRunResult& end_;
};

// The image is built on the first call and shared by the later ones in the process. The folder is
// static as well, and declared first, so it is destroyed after paths and the files stay in place
// between tests.
const test::DiscImagePaths& retailShapedDisc() {
    static const test::TempDir folder;
    static const test::DiscImagePaths paths =
        test::buildRetailShapedDisc(folder.path(), test::readFile(CX_GUEST_RETAIL_MISSION));
    return paths;
}

// Runs the start-up with a launcher that answers as told, boxes and hosts that only record, and the streams
// captured. launcher.ini is looked for in a fresh folder, so none is found.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before setenv, because the pointer from getenv may no longer be
        // valid once the environment changes. An unset variable becomes nullopt, which keeps it
        // apart from one set to an empty text.
        const char* previous = std::getenv("LOCALAPPDATA");
        previousLocalAppData_ = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("LOCALAPPDATA", folder_.path().c_str(), 1);

        // The edits run before the answer is returned, so a test can change the settings and the
        // disc path, or throw in place of an answer. The bindings and the language are left alone.
        services_.runLauncher = [this](LauncherSettings& settings, game::KeyboardMouseBindings&,
                                       game::Language&, std::filesystem::path& cuePath) {
            ++launcherCalls_;
            if (launcherEdits_) {
                launcherEdits_(settings, cuePath);
            }
            return launcherStarts_;
        };
        services_.showErrorBox = [this](std::string_view text, std::string_view caption) {
            // Caption and text are joined into one string, so a single comparison checks both:
            // "STARTUP FAILED: " followed by the message.
            boxes_.push_back(std::string(caption) + ": " + std::string(text));
        };
        services_.openDisc = [](const std::filesystem::path& cue) { return game::openRetailDisc(cue); };
        services_.hasCheatsMarkerFile = [this] { return marker_; };
        services_.executableDirectory = [this] { return folder_.path(); };
        services_.executablePath = [this] { return folder_.path() / "corvane-1.1"; };
        services_.makePlatformHost = [this](std::string title, const LauncherSettings& settings) {
            // emplace drops the record of an earlier run and starts from default values, so a
            // field that this factory doesn't set can't carry over.
            built_.emplace();
            built_->windowTitle = std::move(title);
            built_->settings = settings;
            return std::make_unique<RecordingHost>(*built_, hostEnd_);
        };
        services_.makeSceneHost = [this](std::string title, game::MissionPackage&& package, std::filesystem::path,
                                         const LauncherSettings& settings, const game::KeyboardMouseBindings&,
                                         const RetailCheatFlags& cheats, ControllerBindingsCallback&&) {
            built_.emplace();
            built_->windowTitle = std::move(title);
            built_->settings = settings;
            built_->cheats = cheats;
            // Only the index is kept; the package itself is not moved from here.
            built_->missionIndex = package.mission.index;
            return std::make_unique<RecordingHost>(*built_, hostEnd_);
        };
        // This factory gets its input as one struct. The settings are not recorded, so
        // built_->settings holds defaults after a title or campaign start.
        services_.makeTitleHost = [this](DesktopTitleHostArguments&& arguments) {
            built_.emplace();
            built_->windowTitle = arguments.windowTitle;
            built_->cheats = arguments.cheatFlags;
            built_->missionIndex = arguments.package.mission.index;
            built_->titleSprites = arguments.titleSprites.size();
            built_->movies = arguments.movies.size();
            built_->serial = arguments.serial;
            return std::make_unique<RecordingHost>(*built_, hostEnd_);
        };
        // The program writes through these pointers into the fixture's streams, which collect text
        // across runs until a test empties them.
        services_.out = &out_;
        services_.err = &err_;
    }

    void TearDown() override {
        if (previousLocalAppData_) {
            ::setenv("LOCALAPPDATA", previousLocalAppData_->c_str(), 1);
        } else {
            ::unsetenv("LOCALAPPDATA");
        }
        // These settings are process-wide, not part of the fixture. Without the reset, a switch
        // set by one test, such as WeakEnemies, or a language chosen on the command line would
        // reach the next test.
        settingsFlags = SettingsFlags{};
        game::exchangeLanguage(game::Language::English);
        game::setLanguagePackFolder({});
    }

    // The arguments start with the first real one; no program name is put in front. The pointers
    // must stay valid for the call, so tests keep the disc path in a named string.
    int run(std::vector<const char*> arguments) { return runProgram(arguments, services_); }

    // Takes the expected text from printUsage itself, so a change to the usage text needs no
    // change in the tests.
    static std::string usage() {
        std::ostringstream text;
        printUsage(text);
        return text.str();
    }

    test::TempDir folder_;
    std::optional<std::string> previousLocalAppData_;
    ProgramServices services_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::vector<std::string> boxes_;
    bool marker_ = false;
    bool launcherStarts_ = true;
    int launcherCalls_ = 0;
    std::function<void(LauncherSettings&, std::filesystem::path&)> launcherEdits_;
    std::optional<BuiltHost> built_;
    // Hosts hold a reference to this and read it in run. The default value ends a run with exit
    // code 0.
    HostRunResult hostEnd_; // how every host's run ends
};

TEST_F(ProgramTest, RefusalsEndWithTheirCodeTextAndBox) {
    struct Case {
        std::vector<const char*> arguments;
        bool marker;
        int code;
        std::string err;
        std::string box; // empty: none
    };
    const std::string restricted =
        "Mission and inventory overrides require an empty corvane_cheats file beside corvane-1.1.";
    const std::string discRequired =
        "No game image was selected. Choose the CUE file from the original Corvane USA v1.1 disc image.";
    // The order of the checks shows in the rows. --all-weapons-test with --platform-test and no
    // marker is refused for its mode, not for the missing marker, so the mode is checked first.
    // The same row for --mission sets the marker and still gets the mode message. Usage mistakes
    // go to the stream only, while the other refusals also open a box.
    const Case cases[] = {
        {{"--no-launcher"}, false, 64, discRequired + "\n", "DISC IMAGE REQUIRED: " + discRequired},
        {{"--bogus", "game.cue"}, false, 64, usage(), ""},
        {{"a.cue", "b.cue"}, false, 64, usage(), ""},
        {{"--mission=2", "--platform-test", "a.cue"},
         true,
         64,
         "Mission selection requires --game, --title-test or --scene-test.\n" + usage(),
         ""},
        {{"--all-weapons-test", "--platform-test", "a.cue"},
         false,
         64,
         "--all-weapons-test requires --game, --title-test or --scene-test.\n" + usage(),
         ""},
        {{"--mission=2", "a.cue"}, false, 64, restricted + "\n", "RESTRICTED ACCESS: " + restricted},
        {{"--all-weapons-test", "--scene-test", "a.cue"}, false, 64, restricted + "\n",
         "RESTRICTED ACCESS: " + restricted},
        {{"--language=pt", "a.cue"},
         false,
         64,
         "O pacote de texto PT-BR (locales\\pt-br\\strings.tsv) nao foi encontrado.\n",
         "LANGUAGE PACK MISSING: O pacote de texto PT-BR (locales\\pt-br\\strings.tsv) nao foi encontrado."},
        {{"--language=ru", "a.cue"},
         false,
         64,
         "The selected Russian text pack is missing or incomplete.\n",
         "LANGUAGE PACK MISSING: The selected Russian text pack is missing or incomplete."},
    };
    for (const Case& c : cases) {
        // One fixture serves all rows, so the text and boxes of the previous row must go first.
        err_.str("");
        boxes_.clear();
        marker_ = c.marker;
        EXPECT_EQ(run(c.arguments), c.code) << c.arguments.front();
        EXPECT_EQ(err_.str(), c.err) << c.arguments.front();
        // Comparing whole vectors also checks the number of boxes: a second box fails the row just
        // as a wrong text does.
        EXPECT_EQ(boxes_, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box})
            << c.arguments.front();
        // built_ is never reset in the loop, so a host made by an earlier row would still show
        // here.
        EXPECT_FALSE(built_.has_value());
    }
}

TEST_F(ProgramTest, TheLauncherRunsUnlessToldNotToAndClosingItEndsWithSuccess) {
    // The launcher answers that it was closed without starting. That is no error: the exit code is
    // 0 although a disc image was named.
    launcherStarts_ = false;
    EXPECT_EQ(run({"game.cue"}), 0);
    EXPECT_EQ(launcherCalls_, 1);
    EXPECT_EQ(err_.str(), "");
    EXPECT_FALSE(built_.has_value());

    // Without a launcher and without a disc image: nothing is asked, the image is required.
    EXPECT_EQ(run({"--no-launcher"}), 64);
    // The count runs over the whole test, so it is still 1 from the first run: --no-launcher added
    // no call.
    EXPECT_EQ(launcherCalls_, 1);

    // A launcher that cannot be shown is a failed start: its text on the stream and in a box, exit code 1.
    err_.str("");
    // The run without a disc image left its refusal in err_ and boxes_; both must be empty before
    // the next start is judged.
    boxes_.clear();
    launcherEdits_ = [](LauncherSettings&, std::filesystem::path&) {
        throw std::runtime_error("The launcher window could not be created.");
    };
    EXPECT_EQ(run({"game.cue"}), 1);
    // A launcher failure is printed as it stands, without the "corvane: " that errors from opening
    // the disc get.
    EXPECT_EQ(err_.str(), "The launcher window could not be created.\n");
    ASSERT_EQ(boxes_.size(), 1U);
    EXPECT_EQ(boxes_[0], "STARTUP FAILED: The launcher window could not be created.");
    EXPECT_FALSE(built_.has_value());
}

TEST_F(ProgramTest, EscapingErrorsEndWithOneAndTheirMessage) {
    // Replaces the disc opener for this test's own services, so no file is needed and the error
    // rises from within the start-up.
    services_.openDisc = [](const std::filesystem::path&) -> game::RetailDiscImage {
        throw core::Error(core::ErrorKind::Io, "Cannot open CUE sheet: x.cue");
    };
    EXPECT_EQ(run({"--no-launcher", "x.cue"}), 1);
    EXPECT_EQ(err_.str(), "corvane: Cannot open CUE sheet: x.cue\n");
    EXPECT_EQ(boxes_, std::vector<std::string>{"STARTUP FAILED: Cannot open CUE sheet: x.cue"});

    err_.str("");
    boxes_.clear();
    services_.openDisc = [](const std::filesystem::path&) -> game::RetailDiscImage {
        // An error without words still has to say something: the stream shows "Unknown exception"
        // in place of the empty message.
        throw core::Error(core::ErrorKind::Io, "");
    };
    EXPECT_EQ(run({"--no-launcher", "x.cue"}), 1);
    EXPECT_EQ(err_.str(), "corvane: Unknown exception\n");

    err_.str("");
    boxes_.clear();
    services_.openDisc = [](const std::filesystem::path&) -> game::RetailDiscImage {
        // A plain standard exception is told apart from a core::Error: the stream adds "unexpected
        // error: " and the box has its own caption.
        throw std::runtime_error("out of luck");
    };
    EXPECT_EQ(run({"--no-launcher", "x.cue"}), 1);
    EXPECT_EQ(err_.str(), "corvane: unexpected error: out of luck\n");
    EXPECT_EQ(boxes_, std::vector<std::string>{"UNEXPECTED ERROR: out of luck"});
}

TEST_F(ProgramTest, ThePlatformTestGetsTheSettingsOfFileAndCommandLineAndNoMission) {
    // LOCALAPPDATA points at folder_ in these tests, so this is where the start-up looks for
    // launcher.ini. The file must exist before run is called.
    std::filesystem::create_directories(folder_.path() / "CorvanePC");
    test::writeFile(folder_.path() / "CorvanePC" / "launcher.ini",
                    std::string_view("[Graphics]\nWidth=800\nHeight=600\nFrameLimit=30\n"));
    launcherEdits_ = [this](LauncherSettings&, std::filesystem::path& cuePath) {
        // The launcher runs here because --no-launcher is absent, and it supplies the disc path
        // through its reference parameter.
        cuePath = retailShapedDisc().cue;
    };
    EXPECT_EQ(run({"--fps-limit=144", "--platform-test", ""}), 0) << err_.str();
    ASSERT_TRUE(built_.has_value());
    EXPECT_EQ(out_.str(), "Disc verified. Starting Desktop platform test; close the window to exit.\n");
    EXPECT_EQ(built_->windowTitle, "Corvane PC - platform test");
    EXPECT_EQ(built_->settings.Width, 800);
    EXPECT_EQ(built_->settings.Height, 600);
    EXPECT_EQ(built_->settings.FrameLimit, 144);
    EXPECT_TRUE(built_->ran);
}

TEST_F(ProgramTest, CheatBytesFollowTheMarkerOrTheLaunchersSwitches) {
    const std::string cue = retailShapedDisc().cue.string();

    // The marker does two jobs here: it permits --mission, which is refused without it, and it
    // sets all five cheat bytes.
    marker_ = true;
    EXPECT_EQ(run({"--no-launcher", "--mission=1", "--scene-test", cue.c_str()}), 0) << err_.str();
    ASSERT_TRUE(built_.has_value());
    EXPECT_EQ(out_.str(), "Disc verified. Starting native scene test at mission 1: Subway [SUBWAY].\n");
    EXPECT_EQ(built_->windowTitle, "Corvane PC - scene test");
    EXPECT_EQ(built_->cheats.bytes, (std::array<std::uint8_t, 5>{1, 1, 1, 1, 1}));
    EXPECT_TRUE(built_->ran);

    built_.reset();
    // With the marker still on, every byte would be 1 and the effect of the single switch could
    // not be seen.
    marker_ = false;
    // The switch is set in the global settingsFlags, not in the settings passed in. It has to
    // happen inside the launcher, so this run leaves out --no-launcher.
    launcherEdits_ = [](LauncherSettings&, std::filesystem::path&) { settingsFlags.WeakEnemies = true; };
    EXPECT_EQ(run({"--scene-test", cue.c_str()}), 0) << err_.str();
    ASSERT_TRUE(built_.has_value());
    EXPECT_EQ(built_->cheats.bytes, (std::array<std::uint8_t, 5>{0, 0, 0, 1, 0}));
    EXPECT_EQ(built_->missionIndex, 0u);
}

// The host's end is the exit code: 0 when it ended as the player wanted, 1 with the mission's words on the
// error stream (and no box: the run was a test's) when its mission stopped on a fault or failed.
TEST_F(ProgramTest, TheHostsEndIsTheExitCodeAndAFaultIsReportedOnTheErrorStream) {
    struct Case {
        HostRunResult end;
        int code;
        std::string err;
    };
    // An end that was never filled in counts as success. The other two share exit code 1 and
    // differ in the word on the stream, "fault" or "failure", followed by the reason and the
    // detail in the order given.
    const Case cases[] = {
        {{}, 0, ""},
        {{HostEnd::Fault, "gameplay-presentation-contract", "active-world-models"},
         1,
         "corvane: mission ended on a fault: reason=gameplay-presentation-contract "
         "detail=active-world-models\n"},
        {{HostEnd::Failed, "demo-mission-failed", "none"},
         1,
         "corvane: mission ended on a failure: reason=demo-mission-failed detail=none\n"},
    };
    const std::string cue = retailShapedDisc().cue.string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        hostEnd_ = c.end;
        built_.reset();
        err_.str("");
        EXPECT_EQ(run({"--no-launcher", "--scene-test", cue.c_str()}), c.code);
        ASSERT_TRUE(built_.has_value());
        EXPECT_TRUE(built_->ran);
        EXPECT_EQ(err_.str(), c.err);
        // boxes_ is not cleared between rows, so this covers the earlier runs too.
        EXPECT_TRUE(boxes_.empty());
    }
}

TEST_F(ProgramTest, TheCampaignLoadsTheTitleAssetsTheMoviesAndTheFirstMission) {
    const std::string cue = retailShapedDisc().cue.string();
    // With no mode switch the campaign starts. It goes through the title host, which is why
    // sprites, movies and the serial are recorded.
    EXPECT_EQ(run({"--no-launcher", cue.c_str()}), 0) << err_.str();
    ASSERT_TRUE(built_.has_value());
    EXPECT_EQ(out_.str(), "Disc verified. Starting campaign at mission 1: Subway [SUBWAY].\n");
    EXPECT_EQ(built_->windowTitle, "Corvane PC");
    EXPECT_EQ(built_->titleSprites, 4u);
    EXPECT_EQ(built_->movies, 5u);
    EXPECT_EQ(built_->serial, "QXUS-61738");
    EXPECT_EQ(built_->cheats.bytes, (std::array<std::uint8_t, 5>{}));

    built_.reset();
    // The stream appends, so the campaign's line would otherwise stand in front of the one
    // expected next.
    out_.str("");
    EXPECT_EQ(run({"--no-launcher", "--title-test", cue.c_str()}), 0) << err_.str();
    EXPECT_EQ(out_.str(), "Disc verified. Starting native title test at mission 1: Subway [SUBWAY].\n");
    ASSERT_TRUE(built_.has_value());
    EXPECT_EQ(built_->windowTitle, "Corvane PC - title test");
}

} // namespace
} // namespace cx::platform
