#pragma once

// The host of the campaign and of the title test: the title menu over the looping title background, the
// attract demo when the title stays idle, and the campaign that New Game or Load Game starts, until the
// player exits from the title. Main thread only.

#include "app/campaign/campaign_flow.h"
#include "app/hosts/controller_bindings_persistence.h"
#include "app/hosts/host.h"
#include "app/loop/gameplay_loop.h"
#include "app/menus/menu_loop_seams.h"
#include "app/menus/native_menu_context.h"
#include "app/mission_start/desktop_mission_start.h"
#include "app/save/campaign_save_paths.h"
#include "app/save/campaign_save_slot.h"
#include "app/settings/launcher_settings.h"
#include "app/settings/retail_cheat_flags.h"
#include "app/title/title_assets.h"
#include "app/title/title_menu_cursor.h"
#include "audio/title_movie_sequence.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "game/mission/mission_package.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/input/analog_menu_navigator.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cx::platform {

class MenuAudio;

// What main hands to the host of the campaign and the title test, all moved in.
struct DesktopTitleHostArguments {
    std::string windowTitle;
    std::vector<TitleSprite> titleSprites; // NEW, LOAD, VIDEO, SEARCH
    std::vector<game::DiscMovie> movies;   // the five front-end movies in listDiscMovies' order
    game::MissionPackage package;          // the mission the campaign starts at
    std::filesystem::path cuePath;         // the disc image
    std::string serial;                    // the disc build's dashed serial; it names the campaign save
    LauncherSettings settings;
    game::KeyboardMouseBindings bindings;
    RetailCheatFlags cheatFlags;
    ControllerBindingsCallback bindingsCallback;
    // The title test: a mission that stops on a fault ends the run with that fault instead of going back to
    // the title, so that whoever started the test reads it in the exit code.
    bool endOnMissionFault = false;
};

// The doors of every screen the host runs, so that a test feeds frames of input without the wall clock and
// confirms the briefing; empty members are the program's own.
struct TitleHostSeams {
    TitleSequenceSeams sequence;
    MenuLoopSeams menus;
    detail::MissionStartSeams missionStart;
    GameplayLoopSeams loop;
    // Where the campaign writes its "Starting mission" lines; null: the standard output.
    std::ostream* out = nullptr;
};

class DesktopTitleHost;

// The campaign's screens and missions as the host runs them: packages built from the disc beside the host's
// own, the movies, the briefing and the gameplay loop with the host's settings, and the save screens storing
// at the host's save location. One per campaign run; the session and the audio output between startMission
// and runMission live here.
class DesktopCampaignServices final : public CampaignServices {
public:
    explicit DesktopCampaignServices(DesktopTitleHost& host);
    ~DesktopCampaignServices() override;
    DesktopCampaignServices(const DesktopCampaignServices&) = delete;
    DesktopCampaignServices& operator=(const DesktopCampaignServices&) = delete;

    const game::MissionPackage& missionPackage(std::uint32_t mission) override;
    void dropMissionPackage() override;
    void playMovie(const game::DiscMovie& movie, bool unskippable, std::uint16_t& padWord) override;
    void startMission(const game::MissionPackage& package,
                      const std::optional<game::CampaignCarryState>& carry, bool agent,
                      std::uint16_t& padWord) override;
    GameplayLoopResult runMission(const game::MissionPackage& package, std::uint32_t highestMission,
                                  std::uint8_t difficulty, std::uint16_t& padWord) override;
    CampaignSaveUiResult runSaveScreen(const game::MissionPackage& package,
                                       const game::CampaignSaveSlots& slots, std::uint16_t& padWord) override;
    SaveFailedOutcome storeSlots(const game::CampaignSaveSlots& slots, std::uint16_t& padWord) override;

private:
    DesktopTitleHost& host_;
    GameplayLoopConfig config_;
    // Declared before the session, which reads it, so that it goes after the session.
    std::optional<game::MissionPackage> builtPackage_;
    std::unique_ptr<game::GameplaySession> session_;
    std::unique_ptr<GameplayAudioOutput> audio_;
};

// The title host. run is the whole front end after start-up; the four title callbacks and the campaign's
// services are public so that a test can drive them frame by frame.
class DesktopTitleHost final : public Host {
public:
    explicit DesktopTitleHost(DesktopTitleHostArguments&& arguments);
    ~DesktopTitleHost() override;

    // The persistence state and the services point into the host itself.
    DesktopTitleHost(const DesktopTitleHost&) = delete;
    DesktopTitleHost& operator=(const DesktopTitleHost&) = delete;

    // Done whatever the missions did when a campaign goes back to the title after a fault, and the player goes
    // on from there; with endOnMissionFault, the first mission that ends on a fault or a failure ends the run
    // with its words.
    HostRunResult run() override;

    // The four callbacks of the title sequence, over this host.
    TitleOverlayCallbacks titleCallbacks();
    // One frame of the title menu: the pads' newly pressed buttons (active high) and the keys become the
    // menu's input, the cursor takes it, and the menu sounds. False once the cursor accepts a command.
    bool runTitleCommand(std::uint16_t newlyPressed, std::uint32_t frameIndex);
    // The menu over the frame: the sub-screen of the cursor's state, else the lit title images.
    void drawTitleOverlay();
    // After the background: New Game's start-of-level movie or the training video, else none.
    const game::DiscMovie* nextTitleMovie();
    // After a pass of the background: false (and a demo requested) when the main menu stayed idle.
    bool keepTitleLooping();

    // What the title menu needs before its first frame: the menu sounds, the prompt names and the
    // sub-screens' drawing. run opens it after the platform layer is up; a test that calls the callbacks
    // opens it first.
    void openTitleMenu();
    // A new title pass: no command, no activity, no demo requested, the stick and the keys seen afresh.
    void beginTitlePass();

    // The campaign save as it is on disk now, into the host's slots, with the log lines of a damaged or
    // recovered save.
    void loadSave();

    TitleHostSeams& seams() { return seams_; }
    ControllerBindingsPersistence& controllerBindingsPersistence() { return persistence_; }
    TitleMenuCursor& cursor() { return cursor_; }
    const game::CampaignSaveSlots& saveSlots() const { return saveSlots_; }
    int titleCommand() const { return titleCommand_; }
    bool demoRequested() const { return demoRequested_; }
    std::uint8_t demoToggle() const { return demoToggle_; }
    // Null until openTitleMenu.
    MenuAudio* menuAudio() { return menuAudio_.get(); }
    PADRAW& pad() { return pad_; }
    const game::CampaignSaveLocation& saveLocation() const { return saveLocation_; }

private:
    friend class DesktopCampaignServices;

    void runAttractDemo(std::uint16_t& padWord);
    // The run the accepted New Game or Load Game starts; nothing (logged) when its cursor or slot is refused.
    std::optional<CampaignRun> setUpCampaignRun() const;
    void returnToTitle();
    void restoreTitle();

    std::string windowTitle_;
    std::vector<TitleSprite> titleSprites_;
    std::vector<game::DiscMovie> movies_;
    game::MissionPackage package_;
    std::filesystem::path cuePath_;
    std::string saveId_;
    TitleMenuCursor cursor_;
    game::CampaignSaveSlots saveSlots_{};
    int titleCommand_ = kTitleCommandNone;
    AnalogMenuNavigator navigator_;
    LauncherSettings settings_;
    game::KeyboardMouseBindings keyboardBindings_;
    RetailCheatFlags cheatFlags_;
    bool endOnMissionFault_ = false;
    std::optional<HostRunResult> missionFault_; // the mission end that stops the run, with endOnMissionFault
    ControllerBindingsCallback controllerBindingsCallback_;

    ControllerBindingsPersistence persistence_;
    TitleHostSeams seams_;
    game::CampaignSaveLocation saveLocation_;
    PADRAW pad_{};
    std::unique_ptr<MenuAudio> menuAudio_;
    NativeMenuContext menuContext_;
    PromptBindingNames promptNames_;
    std::int32_t promptPadId_ = -1;
    // The Action and Pause Menu keys as the previous command call saw them; no edge on a pass's first call.
    bool actionKeyDown_ = false;
    bool pauseKeyDown_ = false;
    bool keysSeen_ = false;
    bool activity_ = false;
    bool demoRequested_ = false;
    std::uint8_t demoToggle_ = 0;
};

// The host of the campaign and the title test.
std::unique_ptr<Host> makeDesktopTitleHost(DesktopTitleHostArguments&& arguments);

} // namespace cx::platform
