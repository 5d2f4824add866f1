// The title host's whole run on a real OpenGL 3.3 core context, each screen fed its frames of input through
// the host's seams: the campaign save read at the start from a user-data folder of the test's own, the title
// menu's commands, and campaigns that end at the last mission.
#include "app/hosts/host_test_settings.h"
#include "app/menus/menus_fixture.h"
#include "app/save/campaign_save_file.h"
#include "app/save/campaign_save_format.h"
#include "app/save/campaign_save_paths.h"
#include "app/title/desktop_title_host.h"
#include "app/title/title_assets.h"
#include "app/title/title_host_fixture.h"
#include "disc/retail_disc.h"
#include "game/bindings/pad_buttons.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/pad/hal_pad.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/scoped_environment.h"
#include "support/session/synthetic_mission.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace cx::platform {
namespace {

using test::MenuInputFrame;

constexpr std::uint32_t kLastMission = 19;
constexpr std::size_t kCrossKey = 6; // C, Cross on the keyboard pad

std::vector<MenuInputFrame> idleFrames(std::size_t count) {
    return std::vector<MenuInputFrame>(count);
}

std::vector<MenuInputFrame> operator+(std::vector<MenuInputFrame> first,
                                      const std::vector<MenuInputFrame>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class TitleHostRun : public test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        environment_.set("LOCALAPPDATA", (folderPath_ / "user-data").string());
        savePath = game::campaignSaveBaseDirectory("title.cue", "QXUS-61738").savePath;
    }

    void TearDown() override {
        Hal_PadSystem().keyboardState = nullptr;
        Hal_PadSystem().keyboardKeyCount = 0;
        HalGlTest::TearDown();
    }

    // A host over the package with the title screen's seams fed from the scripts; the title's frames are
    // one script across all title passes.
    std::unique_ptr<DesktopTitleHost> makeHost(game::MissionPackage package, std::vector<TitleSprite> sprites,
                                               std::filesystem::path cuePath,
                                               std::vector<MenuInputFrame> title,
                                               std::vector<MenuInputFrame> menus = {},
                                               bool endOnMissionFault = false) {
        game::KeyboardMouseBindings bindings;
        bindings.codes = test::menuBindingCodes();
        auto host = std::make_unique<DesktopTitleHost>(DesktopTitleHostArguments{
            .windowTitle = "title",
            .titleSprites = std::move(sprites),
            .movies = test::titleMovies(),
            .package = std::move(package),
            .cuePath = std::move(cuePath),
            .serial = "QXUS-61738",
            .settings = test::smallWindowSettings(),
            .bindings = bindings,
            .cheatFlags = {},
            .bindingsCallback = {},
            .endOnMissionFault = endOnMissionFault,
        });
        titleScript = std::make_unique<test::ScriptedMenuInput>(host->pad(), keys, std::move(title));
        menuScript = std::make_unique<test::ScriptedMenuInput>(host->pad(), keys, std::move(menus));
        TitleHostSeams& seams = host->seams();
        seams.sequence.pumpInput = [this] {
            useTestKeys();
            (*titleScript)();
        };
        seams.menus.pumpInput = [this] {
            useTestKeys();
            (*menuScript)();
        };
        // The briefing takes Cross from the keyboard pad once it takes a press; the key is up again in the
        // mission.
        seams.missionStart.frameStarts = [this](const detail::MissionStartFigures& figures) {
            useTestKeys();
            keys.fill(0);
            keys[kCrossKey] = figures.confirm == detail::BriefingConfirm::Armed ? 1 : 0;
        };
        seams.out = &out;
        return host;
    }

    // A host on a disc whose first mission reports a room its level lacks, so that it stops on a fault; the
    // save path is the disc's.
    std::unique_ptr<DesktopTitleHost> makeHostOnFaultingDisc(std::vector<MenuInputFrame> title,
                                                             bool endOnMissionFault = false) {
        const test::DiscImagePaths disc = test::buildMissionDisc(
            folderPath_,
            test::withRoomSurplus(test::retailShapedMissionDisc(test::readFile(CX_GUEST_RETAIL_MISSION)), 1),
            test::DiscTrackMode::Mode2_2352, "title");
        game::RetailDiscImage image = game::openRetailDisc(disc.cue);
        savePath = game::campaignSaveBaseDirectory(disc.cue, "QXUS-61738").savePath;
        return makeHost(game::buildMissionPackage(image, 0), loadTitleAssets(image), disc.cue, std::move(title), {},
                        endOnMissionFault);
    }

    void useTestKeys() {
        Hal_PadSystem().keyboardState = keys.data();
        Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys.size());
    }

    std::string log() const {
        Hal_Log_Flush();
        return readText(folderPath_ / "title.log");
    }

    // Each line is in the log, in this order.
    void expectInOrder(const std::string& text, const std::vector<std::string>& lines) const {
        std::size_t at = 0;
        for (const std::string& line : lines) {
            const std::size_t found = text.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
            at = found + line.size();
        }
    }

    std::filesystem::path savePath;
    std::array<std::uint8_t, SDL_NUM_SCANCODES> keys{};
    std::unique_ptr<test::ScriptedMenuInput> titleScript;
    std::unique_ptr<test::ScriptedMenuInput> menuScript;
    std::ostringstream out;

private:
    test::ScopedEnvironment environment_;
};

// Back on the searching title menu is Exit: run returns with the pads released. A save that cannot be read
// is ignored with its message and leaves every slot empty.
TEST_F(TitleHostRun, BackOnTheTitleMenuEndsTheRunAndAnUnreadableSaveIsIgnored) {
    writeFile(savePath, "not a save\n");
    const auto host = makeHost(test::SyntheticMission(0).package(), test::titleSprites(), "title.cue",
                               {{}, {game::kPadCircle}});
    host->run();

    EXPECT_EQ(titleScript->framesRead(), 2u);
    EXPECT_FALSE(Hal_PadSystem().communication);
    EXPECT_EQ(Hal_PadSystem().slots[0].buffer, nullptr)
        << "the pad buffer of the finished run stays registered";
    EXPECT_EQ(host->saveSlots(), game::CampaignSaveSlots{});
    expectInOrder(log(), {"Ignoring the campaign save: neither " + savePath.string() + " nor its backup " +
                              savePath.string() + ".bak can be read; both are kept as they are\n",
                          "Title command accepted: Exit\n"});
    EXPECT_EQ(out.str(), "");
}

// Opening the save at the start says in words what became of a missing or damaged save, and speaks of no old
// save beside the disc image when there is none. Each case is a run left at once.
TEST_F(TitleHostRun, TheStartSaysWhatBecameOfTheSaveAndSpeaksOfNoLegacySaveWhenThereIsNone) {
    struct Case {
        const char* name;
        std::optional<std::string> save;
        std::optional<std::string> backup;
        std::string line;
        game::CampaignSaveSlots slots;
        std::optional<std::string> invalidAfter; // what the set-aside damaged file holds, when there is one
    };
    game::CampaignSaveSlots slots{};
    slots[2] = {.used = true, .mission = 4, .endOfLevelMission = 4};
    const std::string good = game::formatCampaignSave(slots);
    const std::string damaged = "CXPC_SAVE_V5\ntruncated";
    const std::string save = savePath.string();
    const std::string backup = save + ".bak";
    const Case cases[] = {
        {"the backup restored", std::nullopt, good,
         "Campaign save " + save + " was missing: restored it from its backup " + backup + "\n", slots,
         std::nullopt},
        {"the damaged save kept as .invalid", damaged, good,
         "Campaign save " + save + " could not be read: restored it from its backup " + backup +
             " and kept the damaged file as " + save + ".invalid\n",
         slots, damaged},
        {"both unreadable",
         damaged,
         damaged,
         "Ignoring the campaign save: neither " + save + " nor its backup " + backup +
             " can be read; both are kept as they are\n",
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(savePath.parent_path());
        if (c.save) {
            writeFile(savePath, *c.save);
        }
        if (c.backup) {
            writeFile(game::appendPathSuffix(savePath, ".bak"), *c.backup);
        }
        const auto host = makeHost(test::SyntheticMission(0).package(), test::titleSprites(), "title.cue",
                                   {{}, {game::kPadCircle}});
        host->run();

        const std::string text = log();
        expectInOrder(text, {c.line, "Title command accepted: Exit\n"});
        EXPECT_EQ(text.find("Legacy campaign save"), std::string::npos) << text;
        EXPECT_EQ(host->saveSlots(), c.slots);
        EXPECT_EQ(std::filesystem::exists(game::appendPathSuffix(savePath, ".invalid")),
                  c.invalidAfter.has_value());
        if (c.invalidAfter) {
            EXPECT_EQ(readText(game::appendPathSuffix(savePath, ".invalid")), *c.invalidAfter);
        }
        // Whatever the backup gave is the save now; what could not be read stays as it was.
        EXPECT_EQ(readText(savePath), c.slots == game::CampaignSaveSlots{} ? damaged : good);
        Hal_Shutdown();
    }
}

// A whole pass of the background with the main menu idle asks for the attract demo. Without a disc that
// holds the demo's mission the demo is skipped with a warning, its toggle flips all the same, and the title
// comes back instead of the game ending.
TEST_F(TitleHostRun, AnIdlePassTriesTheAttractDemoAndADiscWithoutItKeepsTheTitle) {
    const auto host = makeHost(test::SyntheticMission(0).package(), test::titleSprites(), "missing.cue",
                               idleFrames(kTitleBackgroundPassFrames) +
                                   std::vector<MenuInputFrame>{{}, {game::kPadCircle}});
    host->run();

    EXPECT_EQ(titleScript->framesRead(), kTitleBackgroundPassFrames + 2);
    EXPECT_EQ(host->demoToggle(), 1) << "the next attempt is the other demo mission";
    EXPECT_EQ(host->cursor().state, 1);
    expectInOrder(log(), {"Attract demo skipped: ", "Title command accepted: Exit\n"});
}

// A save whose file is damaged comes back from its backup. Its slot was stored at the end of the last
// mission, and the game was left before the campaign's end was stored: Load Game replays the end-of-level
// movie, stores the campaign as complete and comes back to the title, whose slots are read again.
TEST_F(TitleHostRun, LoadGameFinishesAnEndOfTheLastMissionRecoveredFromTheBackup) {
    game::CampaignSaveSlots slots{};
    slots[0].used = true;
    slots[0].mission = kLastMission;
    slots[0].endOfLevelMission = kLastMission;
    slots[0].endOfLevelPending = true;
    slots[0].difficulty = 1;
    writeFile(game::appendPathSuffix(savePath, ".bak"), game::formatCampaignSave(slots));
    writeFile(savePath, "CXPC_SAVE_V5\ntruncated");

    game::MissionPackage package = test::SyntheticMission(0).package();
    package.mission.index = kLastMission;
    package.endOfLevelMovie.path = "EOL/FINAL.STR";
    // Load Game is not there while the menu searches; after it, right, confirm, and confirm on slot 1 once
    // the confirm was let go. Back at the title, back ends the run.
    const auto host = makeHost(
        std::move(package), test::titleSprites(), "title.cue",
        idleFrames(60) +
            std::vector<MenuInputFrame>{
                {game::kPadRight}, {}, {game::kPadCross}, {}, {game::kPadCross}, {}, {game::kPadCircle}});
    host->run();

    EXPECT_EQ(titleScript->framesRead(), 67u);
    EXPECT_EQ(menuScript->framesRead(), 0u) << "both stores succeeded without the dialog";
    expectInOrder(log(), {
                             "Campaign save " + savePath.string() +
                                 " could not be read: restored it from its "
                                 "backup " +
                                 savePath.string() + ".bak and kept the damaged file as " +
                                 savePath.string() + ".invalid\n",
                             "Title command accepted: Load Game\n",
                             "Load Game: slot=1 mission=19\n",
                             "Recovering interrupted EOL for mission 20\n",
                             "Standalone movie entered: EOL/FINAL.STR\n",
                             "Campaign complete\n",
                             "Title command accepted: Exit\n",
                         });
    EXPECT_EQ(out.str(), "") << "no mission was started";

    const game::CampaignSaveData stored = game::loadCampaignSave(savePath);
    EXPECT_EQ(stored.status, 1);
    const game::CampaignSaveSlot& slot = stored.slots[0];
    EXPECT_TRUE(slot.used);
    EXPECT_TRUE(slot.campaignComplete);
    EXPECT_EQ(slot.mission, kLastMission);
    EXPECT_FALSE(slot.endOfLevelPending);
    EXPECT_FALSE(slot.carryPresent);
    EXPECT_EQ(slot.difficulty, 1);
    EXPECT_EQ(host->saveSlots(), stored.slots) << "the title reads the save again on its return";
}

// New Game on the retail-shaped disc, its mission standing as the campaign's last: the briefing, the mission
// played to its scripted completion, the save screen saving into slot 1, the end-of-level movie, the campaign
// complete in that slot, and back at the title.
TEST_F(TitleHostRun, NewGamePlaysTheLastMissionAndSavesTheCompleteCampaign) {
    const test::DiscImagePaths disc = test::buildRetailShapedDisc(
        folderPath_, test::readFile(CX_GUEST_RETAIL_MISSION), test::DiscTrackMode::Mode2_2352, "title");
    game::RetailDiscImage image = game::openRetailDisc(disc.cue);
    game::MissionPackage package = game::buildMissionPackage(image, 0);
    package.mission.index = kLastMission;
    const std::string level(package.mission.level);
    savePath = game::campaignSaveBaseDirectory(disc.cue, "QXUS-61738").savePath;

    const auto host = makeHost(std::move(package), loadTitleAssets(image), disc.cue,
                               {{}, {game::kPadCross}, {}, {game::kPadCross}, {}, {game::kPadCircle}},
                               {{}, {game::kPadCross}, {}, {game::kPadCross}});
    EXPECT_EQ(host->run().end, HostEnd::Done);

    EXPECT_EQ(titleScript->framesRead(), 6u);
    EXPECT_EQ(menuScript->framesRead(), 4u);
    expectInOrder(log(), {
                             "Title command accepted: New Game\n",
                             "New Game FMV complete; opening unsaved mission 20 on Normal difficulty\n",
                             "Mission briefing confirmed; entering gameplay\n",
                             "Gameplay end: result=completed guest-frame=",
                             "Campaign save UI entered\n",
                             "Standalone movie entered: EOL/",
                             "Campaign complete\n",
                             "Title command accepted: Exit\n",
                         });
    EXPECT_NE(out.str().find("Starting mission 20: "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(" [" + level + "]\nMounted "), std::string::npos) << out.str();

    const game::CampaignSaveData stored = game::loadCampaignSave(savePath);
    EXPECT_EQ(stored.status, 1);
    EXPECT_TRUE(stored.slots[0].used);
    EXPECT_TRUE(stored.slots[0].campaignComplete);
    EXPECT_EQ(stored.slots[0].mission, kLastMission);
    EXPECT_EQ(stored.slots[0].difficulty, 0);
    EXPECT_EQ(host->saveSlots(), stored.slots);
    EXPECT_FALSE(Hal_PadSystem().communication);
}

// New Game whose mission reports a room its level lacks: the mission stops on the fault, nothing is saved,
// the player is back at the title and goes on from there, and the run that then ends is done all the same.
TEST_F(TitleHostRun, NewGameWhoseMissionFaultsReturnsToTheTitleAndTheRunEndsDone) {
    const auto host = makeHostOnFaultingDisc({{}, {game::kPadCross}, {}, {game::kPadCross}, {}, {game::kPadCircle}});
    EXPECT_EQ(host->run().end, HostEnd::Done);

    EXPECT_EQ(titleScript->framesRead(), 6u);
    EXPECT_EQ(menuScript->framesRead(), 0u) << "no save screen after a fault";
    expectInOrder(log(), {
                             "Title command accepted: New Game\n",
                             "Mission briefing confirmed; entering gameplay\n",
                             "Guest renderer/UI bridge fault: reason=gameplay-presentation-contract",
                             "Gameplay end: result=fault guest-frame=",
                             "Title command accepted: Exit\n",
                         });
    EXPECT_FALSE(std::filesystem::exists(savePath));
}

// The title test ends with its mission's fault instead of going back to the title: the run's end carries the
// session's words for the exit code.
TEST_F(TitleHostRun, TheTitleTestEndsWithItsMissionsFault) {
    const auto host = makeHostOnFaultingDisc({{}, {game::kPadCross}, {}, {game::kPadCross}}, true);
    const HostRunResult ended = host->run();
    EXPECT_EQ(ended.end, HostEnd::Fault);
    EXPECT_EQ(ended.reason, "gameplay-presentation-contract");
    EXPECT_EQ(ended.detail, "active-world-models");

    EXPECT_EQ(titleScript->framesRead(), 4u) << "the title does not come back";
    expectInOrder(log(), {
                             "Title command accepted: New Game\n",
                             "Gameplay end: result=fault guest-frame=",
                         });
    EXPECT_EQ(log().find("Title command accepted: Exit"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(savePath));
}

// The campaign's packages: the host's own for its mission, any other built from the disc once and kept
// until it is dropped or another mission is asked for; a mission the disc lacks throws and leaves nothing
// kept.
TEST_F(TitleHostRun, TheCampaignBuildsOtherMissionsFromTheDiscAndKeepsTheLastOne) {
    const test::DiscImagePaths disc = test::buildRetailShapedDisc(
        folderPath_, test::readFile(CX_GUEST_RETAIL_MISSION), test::DiscTrackMode::Mode2_2352, "title");
    game::RetailDiscImage image = game::openRetailDisc(disc.cue);
    game::MissionPackage package = game::buildMissionPackage(image, 0);
    package.mission.index = kLastMission;
    const auto host = makeHost(std::move(package), test::titleSprites(), disc.cue, {});
    DesktopCampaignServices services(*host);

    const game::MissionPackage& own = services.missionPackage(kLastMission);
    EXPECT_EQ(own.mission.index, kLastMission);
    const game::MissionPackage& built = services.missionPackage(0);
    EXPECT_NE(&built, &own);
    EXPECT_EQ(built.mission.index, 0u);
    EXPECT_EQ(built.mission.level, "SUBWAY");
    EXPECT_EQ(&services.missionPackage(0), &built) << "the built package is kept";
    EXPECT_EQ(&services.missionPackage(kLastMission), &own);

    EXPECT_THROW(services.missionPackage(7), core::Error) << "the test disc holds no mission 7";
    services.dropMissionPackage();
    const game::MissionPackage& rebuilt = services.missionPackage(0);
    EXPECT_EQ(rebuilt.mission.index, 0u);
}

} // namespace
} // namespace cx::platform
