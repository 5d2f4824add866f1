/*
 * Runs the title screen and what is started from it: new and loaded campaigns, the training video
 * and the idle demo. run loops over title passes; in each, the title sequence calls back into the
 * host, which leaves the outcome in titleCommand_ or demoRequested_ for run to act on once the
 * sequence returns. Each campaign gets its own DesktopCampaignServices, which borrows the host's
 * pad, settings, package and menu audio and owns the mission's session, sound and built package.
 * The pad word is handed from screen to screen throughout.
 */
#include "app/title/desktop_title_host.h"

#include "app/campaign/campaign_rules.h"
#include "app/hosts/desktop_scene_host.h"
#include "app/hosts/host_pad_registration.h"
#include "app/hosts/host_setup.h"
#include "app/menus/menu_input.h"
#include "app/menus/menu_screens.h"
#include "app/menus/save_failed_dialog.h"
#include "app/menus/save_screen.h"
#include "app/save/campaign_save_file.h"
#include "app/title/attract_demo.h"
#include "app/title/title_screen.h"
#include "app/title/title_sprites.h"
#include "audio/menu_audio.h"
#include "audio/standalone_movie.h"
#include "core/error.h"
#include "disc/retail_disc.h"
#include "game/language/language.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "ui/menu/in_game_menu_options.h"
#include "ui/text/text_translation.h"

#include <array>
#include <iostream>
#include <utility>

namespace cx::platform {
namespace {

// The title images the cursor lights: NEW, LOAD, VIDEO, SEARCH; the rest of its entries are the difficulty
// screen's.
constexpr std::size_t kTitleImageEntries = 4;
// First of the three brightness entries, 4 to 6, that drawTitleOverlay gives to the difficulty
// screen; they follow the title images at 0 to 3.
constexpr std::size_t kDifficultyEntry = 4;
// The last of the five title movies; nextTitleMovie checks the count before it uses this index.
constexpr std::size_t kTrainingVideoMovie = 4;
constexpr std::size_t kTitleMovieCount = 5;

// Indexed by title command, so the order must follow the kTitleCommand values. runTitleCommand
// checks the range before it looks a name up.
constexpr const char* kCommandNames[] = {"", "New Game", "Load Game", "Training Video", "Exit"};
// By TitleMenuState.
constexpr const char* kScreenNames[] = {"Search", "Main Menu", "Difficulty", "Agent Notice", "Load Game"};

bool hasMovie(const game::DiscMovie& movie) {
    return !movie.path.empty();
}

MenuBindingCodes bindingCodes(const game::KeyboardMouseBindings& bindings) {
    return MenuBindingCodes(bindings.codes);
}

// The settings a mission is played with that do not depend on the run.
GameplayLoopConfig baseLoopConfig(const game::KeyboardMouseBindings& bindings,
                                  const LauncherSettings& settings, const GameplayLoopSeams& seams) {
    // Shared by campaign missions and the demo. Cheat flags, difficulty and committed vibration
    // are left for each caller to set, because the demo does not take the player's values.
    GameplayLoopConfig config;
    config.keyboardBindings = bindings;
    config.committedBindings = settings.controllerBindings;
    config.missionSkyboxes = settings.MissionSkyboxes;
    config.options = game::InGameMenuOptions{};
    config.seams = seams;
    return config;
}

// The title images back into VRAM, made visible; the debug font stays as the sub-screen left it.
void uploadTitleSprites(const std::vector<TitleSprite>& sprites) {
    for (const TitleSprite& sprite : sprites) {
        if (sprite.image.clut) {
            uploadTitleTim(*sprite.image.clut);
        }
        uploadTitleTim(sprite.image.pixels);
    }
    Hal_FlushPrimitives();
}

} // namespace

// The configuration is put together once per campaign and then reused for its missions; runMission
// changes just the difficulty. It points at the host's cheat flags and captures the host by
// reference, so the host must outlive this object.
DesktopCampaignServices::DesktopCampaignServices(DesktopTitleHost& host)
    : host_(host)
    , config_(baseLoopConfig(host.keyboardBindings_, host.settings_, host.seams_.loop)) {
    config_.cheatFlags = &host_.cheatFlags_;
    config_.committedVibration = host_.settings_.Vibration;
    // The host's settings take the new values before the store, because persistence_ holds a
    // pointer to those settings. A later campaign or demo in the same run then starts from them as
    // well.
    config_.persist = [&host = host_](const game::ControllerButtonBindings& bindings, bool vibration) {
        host.settings_.controllerBindings = bindings;
        host.settings_.Vibration = vibration;
        return persistControllerBindings(host.persistence_);
    };
}

// The audio output before the session, the session before the package it reads.
DesktopCampaignServices::~DesktopCampaignServices() {
    audio_.reset();
    session_.reset();
}

// Looks in two places before building: the title's own package, then the last one built here. If
// the title holds mission 1, asking for 2 builds it, asking for 2 again reuses it, and asking for
// 3 replaces it. A reference to a built package therefore ends when a different mission is built
// or dropMissionPackage is called.
const game::MissionPackage& DesktopCampaignServices::missionPackage(std::uint32_t mission) {
    if (host_.package_.mission.index == mission) {
        return host_.package_;
    }
    if (builtPackage_ && builtPackage_->mission.index == mission) {
        return *builtPackage_;
    }
    // The session of a finished mission may still read the package it replaces.
    audio_.reset();
    session_.reset();
    builtPackage_.reset();
    game::RetailDiscImage disc = game::openRetailDisc(host_.cuePath_);
    builtPackage_.emplace(game::buildMissionPackage(disc, mission, game::missionLanguageServices()));
    return *builtPackage_;
}

// Keeps the destructor's order, audio, then session, then package. The title's package belongs to
// the host and stays.
void DesktopCampaignServices::dropMissionPackage() {
    audio_.reset();
    session_.reset();
    builtPackage_.reset();
}

void DesktopCampaignServices::playMovie(const game::DiscMovie& movie, bool unskippable,
                                        std::uint16_t& padWord) {
    padWord = playStandaloneMovie(movie, host_.pad_, padWord, unskippable);
}

// The previous mission's audio and session end before the new start runs, so two missions are
// never held here at once. If the start throws, both members stay empty.
void DesktopCampaignServices::startMission(const game::MissionPackage& package,
                                           const std::optional<game::CampaignCarryState>& carry, bool agent,
                                           std::uint16_t& padWord) {
    audio_.reset();
    session_.reset();
    detail::DesktopMissionStart missionStart(host_.seams_.missionStart);
    padWord = missionStart.run(package, host_.pad_, host_.keyboardBindings_, carry, agent);
    session_ = std::move(missionStart.session);
    audio_ = std::move(missionStart.audio);
}

// Plays the session and audio that startMission left in the members, so startMission has to come
// first. Bindings that could not be stored earlier get another try once the loop has ended.
GameplayLoopResult DesktopCampaignServices::runMission(const game::MissionPackage& package,
                                                       std::uint32_t highestMission, std::uint8_t difficulty,
                                                       std::uint16_t& padWord) {
    config_.difficulty = difficulty;
    GameplayLoopResult result;
    runGameplayLoop(config_, result, package, host_.pad_, padWord, host_.cuePath_, highestMission, session_,
                    audio_);
    retryPendingPersistence(host_.persistence_);
    // With endOnMissionFault_ set, an end other than Done is kept in missionFault_, which makes
    // run leave its loop and return it in place of going back to the title.
    if (host_.endOnMissionFault_) {
        if (HostRunResult ended = missionRunResult(result.end); ended.end != HostEnd::Done) {
            host_.missionFault_ = std::move(ended);
        }
    }
    padWord = result.padWord;
    return result;
}

// Dereferences the host's menu audio, which run opens before the first campaign and releases after
// the last one.
CampaignSaveUiResult DesktopCampaignServices::runSaveScreen(const game::MissionPackage& package,
                                                            const game::CampaignSaveSlots& slots,
                                                            std::uint16_t& padWord) {
    return runCampaignSaveUi(package, slots, host_.pad_, padWord, *host_.menuAudio_,
                             bindingCodes(host_.keyboardBindings_), host_.seams_.menus);
}

SaveFailedOutcome DesktopCampaignServices::storeSlots(const game::CampaignSaveSlots& slots,
                                                      std::uint16_t& padWord) {
    return runSaveFailedDialog(host_.saveLocation_, slots, host_.pad_, padWord,
                               bindingCodes(host_.keyboardBindings_), host_.seams_.menus);
}

// persistence_ stores the addresses of this object's own settings and callback, so the object must
// stay where it was built for as long as those pointers are used.
DesktopTitleHost::DesktopTitleHost(DesktopTitleHostArguments&& arguments)
    : windowTitle_(std::move(arguments.windowTitle))
    , titleSprites_(std::move(arguments.titleSprites))
    , movies_(std::move(arguments.movies))
    , package_(std::move(arguments.package))
    , cuePath_(std::move(arguments.cuePath))
    , saveId_(std::move(arguments.serial))
    , settings_(std::move(arguments.settings))
    , keyboardBindings_(arguments.bindings)
    , cheatFlags_(arguments.cheatFlags)
    , endOnMissionFault_(arguments.endOnMissionFault)
    , controllerBindingsCallback_(std::move(arguments.bindingsCallback))
    , persistence_{&settings_, &controllerBindingsCallback_} {
    // The cursor starts searching with its latches armed, so that the first sub-screen takes a confirm only
    // after it was let go.
    cursor_.loadConfirmArmed = 1;
    cursor_.difficultyConfirmArmed = 1;
    cursor_.agentConfirmArmed = 1;
}

DesktopTitleHost::~DesktopTitleHost() = default;

// The callbacks capture this, so the host must outlive the title sequence that holds them.
TitleOverlayCallbacks DesktopTitleHost::titleCallbacks() {
    TitleOverlayCallbacks callbacks;
    callbacks.command = [this](std::uint16_t newlyPressed, std::uint32_t frameIndex) {
        return runTitleCommand(newlyPressed, frameIndex);
    };
    callbacks.draw = [this] { drawTitleOverlay(); };
    callbacks.nextMovie = [this] { return nextTitleMovie(); };
    callbacks.keepLooping = [this] { return keepTitleLooping(); };
    return callbacks;
}

// An empty menuAudio_ stands for a menu not yet opened: run calls this before its loop, and
// runTitleCommand calls it when it finds none. The prompts start with the keyboard names, taken
// from the current bindings.
void DesktopTitleHost::openTitleMenu() {
    menuAudio_ = std::make_unique<MenuAudio>(cuePath_, MenuAudio::MissingBank::Silence);
    promptNames_ = makeKeyboardPromptNames(bindingCodes(keyboardBindings_));
    menuContext_.drawing = makeMenuDrawing(seams_.menus, package_);
    menuContext_.promptNames = makeKeyboardPromptNames(bindingCodes(keyboardBindings_));
    menuContext_.openingStep = 0;
    promptPadId_ = -1;
}

// run reads titleCommand_ and demoRequested_ after the sequence, so a value left from the pass
// before would start the same choice again. The cursor is not reset and keeps its place between
// passes.
void DesktopTitleHost::beginTitlePass() {
    titleCommand_ = kTitleCommandNone;
    activity_ = false;
    demoRequested_ = false;
    navigator_ = AnalogMenuNavigator{};
    // A key still held from the screen before (the pause key that left a mission) is no press here.
    keysSeen_ = false;
}

// Handles one frame of the title menu: gathers pad, stick and key input, moves the cursor, then
// plays the matching sound. Returns false once a command is accepted, with the choice in
// titleCommand_, and true to stay on the title.
bool DesktopTitleHost::runTitleCommand(std::uint16_t newlyPressed, std::uint32_t frameIndex) {
    if (!menuAudio_) {
        openTitleMenu();
    }
    menuAudio_->service();
    const MenuBindingCodes codes = bindingCodes(keyboardBindings_);
    const KeyboardMouseActionState keys = pollMenuInput(codes);

    const bool actionDown = keys.pressed[kActionInteract] != 0;
    const bool pauseDown = keys.pressed[kActionPauseMenu] != 0;
    // A press is a key that is down now and was up on the frame before. A key already held on the
    // first frame, still held on the second, released on the third and pressed on the fourth
    // counts on the fourth alone.
    const bool actionPressed = keysSeen_ && actionDown && !actionKeyDown_;
    const bool pausePressed = keysSeen_ && pauseDown && !pauseKeyDown_;
    actionKeyDown_ = actionDown;
    pauseKeyDown_ = pauseDown;
    keysSeen_ = true;

    const ControllerMenuView view = updateMenuPrompts(menuContext_, codes, keys, promptNames_, promptPadId_);
    const MenuSteps steps = navigator_.update(view.padView());

    // The pad word is active low, so inverting it gives a set bit for each held button: 0xFFFF
    // becomes 0 and 0xFFFE becomes 1. The cast drops the high bits that the inversion sets in the
    // promoted int.
    const auto held = static_cast<std::uint16_t>(~Hal_PadButtonWord(pad_));
    bool anyAction = false;
    for (const std::uint8_t pressed : keys.pressed) {
        anyAction = anyAction || pressed != 0;
    }
    // Held inputs count as well as fresh presses, so a button kept down through a pass holds off
    // the demo.
    const bool idle = newlyPressed == 0 && held == 0 && !steps.previous && !steps.next && !anyAction;
    // An open sub-screen counts as activity even when nothing is touched. The flag is only raised
    // here; keepTitleLooping clears it between passes.
    if (!idle || cursor_.state > kTitleStateMainMenu) {
        activity_ = true;
    }

    TitleMenuInput input;
    input.previous = (newlyPressed & kMenuPadPrevious) != 0 || steps.previous;
    input.next = (newlyPressed & kMenuPadNext) != 0 || steps.next;
    input.confirm = (newlyPressed & kMenuPadConfirm) != 0 || actionPressed;
    input.back = (newlyPressed & kMenuPadBack) != 0 || pausePressed;
    // Unlike the other inputs this is a level, not a press: it stays true while a confirm button
    // or key is down, so the cursor can tell a held confirm from one that was let go.
    input.confirmHeld = actionDown || (held & kMenuPadConfirm) != 0;

    // The checks below compare against this copy to find out what the update changed.
    const TitleMenuCursor before = cursor_;
    const int command = cursor_.update(input, frameIndex, saveSlots_);
    if (cursor_.state != before.state && cursor_.state >= kTitleStateSearching &&
        cursor_.state <= kTitleStateLoadGame) {
        Hal_Log_Info("Title menu screen: %s\n", kScreenNames[cursor_.state]);
    }

    // Going from the search screen to the main menu needs no upload, so that state is left out of
    // the range.
    if (before.state >= kTitleStateDifficulty && before.state <= kTitleStateLoadGame &&
        cursor_.state == kTitleStateMainMenu) {
        // The sub-screens drew their text over the title images' VRAM.
        uploadTitleSprites(titleSprites_);
    }

    const bool cursorMoved = before.mainCursor != cursor_.mainCursor ||
                             before.loadCursor != cursor_.loadCursor ||
                             before.difficultyCursor != cursor_.difficultyCursor;
    // At most one cue plays per frame, and back takes precedence. A confirm sounds when it gave a
    // command or changed the screen; otherwise a cursor move may sound.
    if (input.back) {
        menuAudio_->playCue(kMenuCueBack);
    } else if (input.confirm && (command != kTitleCommandNone || before.state != cursor_.state)) {
        menuAudio_->playCue(kMenuCueConfirm);
    } else if (cursorMoved) {
        menuAudio_->playCue(kMenuCueMove);
    }

    if (command >= kTitleCommandNewGame && command <= kTitleCommandExit) {
        titleCommand_ = command;
        Hal_Log_Info("Title command accepted: %s\n", kCommandNames[command]);
        return false;
    }
    return true;
}

// A sub-screen is drawn alone, without the title images; searching and the main menu fall through
// to the lit images below.
void DesktopTitleHost::drawTitleOverlay() {
    switch (cursor_.state) {
    case kTitleStateLoadGame:
        drawLoadGameMenu(menuContext_, saveSlots_, cursor_.loadCursor);
        return;
    case kTitleStateDifficulty:
        drawDifficultyMenu(menuContext_,
                           {cursor_.brightness[kDifficultyEntry], cursor_.brightness[kDifficultyEntry + 1],
                            cursor_.brightness[kDifficultyEntry + 2]});
        return;
    case kTitleStateAgentNotice:
        drawAgentModeNotice(menuContext_);
        return;
    default:
        break;
    }
    for (std::size_t entry = 0; entry < kTitleImageEntries; ++entry) {
        const std::uint8_t brightness = cursor_.brightness[entry];
        // Dark entries are skipped before the list is checked, so a missing image is an error only
        // once its entry lights up: with three images, entry 3 throws when its brightness is above
        // 0.
        if (brightness == 0) {
            continue;
        }
        if (entry >= titleSprites_.size()) {
            throw core::Error(core::ErrorKind::InvalidArgument, "Invalid title visual");
        }
        drawTitleMenuSprite(titleSprites_[entry], brightness);
    }
    // The sprites are only queued: unflushed, they would be dropped with the batch when the frame ends.
    Hal_FlushPrimitives();
}

// Chooses the movie that follows the accepted command. Load Game and Exit have none, nor does New
// Game when the package's start-of-level movie has an empty path.
const game::DiscMovie* DesktopTitleHost::nextTitleMovie() {
    if (titleCommand_ == kTitleCommandNewGame) {
        return hasMovie(package_.startOfLevelMovie) ? &package_.startOfLevelMovie : nullptr;
    }
    if (titleCommand_ == kTitleCommandTrainingVideo) {
        if (movies_.size() != kTitleMovieCount) {
            throw core::Error(core::ErrorKind::InvalidData, "Invalid title movie sequence");
        }
        return &movies_[kTrainingVideoMovie];
    }
    return nullptr;
}

// A demo needs a whole pass without activity that ends on the main menu. After one press, the
// current pass ends with activity_ set and the title loops on with the flag cleared; if the next
// pass stays quiet, the demo is requested and the loop stops.
bool DesktopTitleHost::keepTitleLooping() {
    demoRequested_ = !activity_ && cursor_.state == kTitleStateMainMenu;
    activity_ = false;
    return !demoRequested_;
}

// Restoring from the backup has already happened inside openCampaignSave; the switch below just
// reports it. The slots are taken over in every case, unreadable files included.
void DesktopTitleHost::loadSave() {
    const std::filesystem::path& path = saveLocation_.savePath;
    const game::OpenedCampaignSave opened = game::openCampaignSave(path);
    const std::string backup = game::appendPathSuffix(path, ".bak").string();
    switch (opened.opening) {
    case game::CampaignSaveOpening::AsItWas:
        break;
    case game::CampaignSaveOpening::Restored:
        Hal_Log_Warning("Campaign save %s was missing: restored it from its backup %s\n", path.c_str(),
                        backup.c_str());
        break;
    case game::CampaignSaveOpening::RestoredDamaged:
        Hal_Log_Warning(
            "Campaign save %s could not be read: restored it from its backup %s and kept the damaged "
            "file as %s.invalid\n",
            path.c_str(), backup.c_str(), path.c_str());
        break;
    case game::CampaignSaveOpening::RestoreFailed:
        Hal_Log_Warning(
            "Campaign save %s is missing or could not be read, and its backup %s could not be copied "
            "over it: playing from the backup, both files left as they are\n",
            path.c_str(), backup.c_str());
        break;
    case game::CampaignSaveOpening::BothUnreadable:
        Hal_Log_Error(
            "Ignoring the campaign save: neither %s nor its backup %s can be read; both are kept as "
            "they are\n",
            path.c_str(), backup.c_str());
        break;
    }
    saveSlots_ = opened.save.slots;
}

// Also ends a search in progress, so the player comes back to the main menu. A sub-screen that was
// open stays open.
void DesktopTitleHost::restoreTitle() {
    restoreTitleScreen(titleSprites_);
    cursor_.searchCountdown = 0;
    if (cursor_.state == kTitleStateSearching) {
        cursor_.state = kTitleStateMainMenu;
    }
}

// Reads the slots again because the campaign may have stored new ones. The demo returns through
// restoreTitle alone, as it has no save step.
void DesktopTitleHost::returnToTitle() {
    restoreTitle();
    loadSave();
}

// run calls this for New Game and Load Game only, so whatever is not a new game is a load. An
// empty result starts no campaign and run goes back to the title.
std::optional<CampaignRun> DesktopTitleHost::setUpCampaignRun() const {
    if (titleCommand_ == kTitleCommandNewGame) {
        // The title sequence played the start-of-level movie as its next movie.
        return newGameRun(package_.mission.index, cursor_.difficultyCursor,
                          hasMovie(package_.startOfLevelMovie), saveSlots_);
    }
    return loadGameRun(saveSlots_, cursor_.loadCursor);
}

void DesktopTitleHost::runAttractDemo(std::uint16_t& padWord) {
    // With the toggle at 0 this attempt takes mission 3, the next one 18, and the one after that 3
    // again.
    const std::uint32_t mission = attractDemoMission(demoToggle_);
    // The toggle flips on every attempt, whether the demo plays or not.
    demoToggle_ = demoToggle_ == 0 ? 1 : 0;
    // Declared before the session, which reads it, so that it goes after the session.
    std::optional<game::MissionPackage> package;
    std::unique_ptr<game::GameplaySession> session;
    bool installed = false;
    try {
        game::RetailDiscImage disc = game::openRetailDisc(cuePath_);
        package.emplace(game::buildMissionPackage(disc, mission, game::missionLanguageServices()));
        const std::vector<std::uint8_t> demo = readAttractDemo(disc, package->mission.level);
        session = std::make_unique<game::GameplaySession>(*package, false);
        installed = installAttractDemo(*session, demo);
    } catch (const core::Error& error) {
        // The demo only fills an idle title: a disc without its mission or recording leaves the title on
        // screen instead of ending the game.
        Hal_Log_Warning("Attract demo skipped: %s\n", error.what());
    }
    if (installed) {
        // The demo runs with its own cheat flags, all off, difficulty 0 and no vibration, and
        // without a persist callback. The flags are passed by address, so they must live until the
        // loop returns.
        GameplayLoopConfig config = baseLoopConfig(keyboardBindings_, settings_, seams_.loop);
        RetailCheatFlags noCheats{};
        config.cheatFlags = &noCheats;
        config.difficulty = 0;
        config.committedVibration = false;
        // Ends with this block, before the session is reset below, the same order
        // DesktopCampaignServices keeps.
        std::unique_ptr<GameplayAudioOutput> audio;
        GameplayLoopResult result;
        runGameplayLoop(config, result, *package, pad_, padWord, cuePath_, 0, session, audio);
        padWord = result.padWord;
    }
    session.reset();
    restoreTitle();
}

HostRunResult DesktopTitleHost::run() {
    // Declared first so that it ends last: the window-mode controller gives back SDL's event filter and the
    // key hook after the pads and the menus are gone.
    const auto windowMode = runHostSetup(windowTitle_.c_str(), settings_);
    restoreTitleScreen(titleSprites_);

    saveLocation_ = game::campaignSaveBaseDirectory(cuePath_, saveId_);
    // Has to come before loadSave, so that a save moved from the legacy path is the one opened. A
    // failed migration is logged and the title still starts.
    switch (game::migrateCampaignSave(saveLocation_)) {
    case game::LegacySaveMigration::NothingToDo:
        break;
    case game::LegacySaveMigration::Migrated:
        Hal_Log_Info("Migrated campaign save %s to the user-data directory\n",
                     saveLocation_.legacyPath.c_str());
        break;
    case game::LegacySaveMigration::Unreadable:
        Hal_Log_Error("Legacy campaign save migration failed: %s cannot be read\n",
                      saveLocation_.legacyPath.c_str());
        break;
    case game::LegacySaveMigration::NotStored:
        Hal_Log_Error("Legacy campaign save migration failed: %s cannot be stored as %s\n",
                      saveLocation_.legacyPath.c_str(), saveLocation_.savePath.c_str());
        break;
    }
    loadSave();

    // Nothing pressed (active low), both sticks at rest.
    pad_ = PADRAW{};
    // Registered once pad_ is at rest, and kept for the remainder of run, since the title, menus
    // and missions all read that pad.
    const PadRegistration padRegistration(pad_);
    std::uint16_t padWord = 0xFFFF;

    openTitleMenu();
    const TitleOverlayCallbacks callbacks = titleCallbacks();
    std::ostream& out = seams_.out != nullptr ? *seams_.out : std::cout;

    // The intro belongs to the first pass alone; coming back from a campaign, demo or video goes
    // straight to the title.
    bool playIntro = !settingsFlags.SkipIntro;
    for (;;) {
        beginTitlePass();
        padWord = playTitleMovieSequence(movies_, pad_, padWord, callbacks, playIntro, seams_.sequence);
        playIntro = false;
        // The sequence has already played the video as its next movie, so what remains is to end
        // any search and begin a new pass.
        if (titleCommand_ == kTitleCommandTrainingVideo) {
            cursor_.searchCountdown = 0;
            if (cursor_.state == kTitleStateSearching) {
                cursor_.state = kTitleStateMainMenu;
            }
            continue;
        }
        if (demoRequested_) {
            runAttractDemo(padWord);
            continue;
        }
        // Exit, or a sequence that ended with neither a command nor a demo request, leaves the
        // loop.
        if (titleCommand_ != kTitleCommandNewGame && titleCommand_ != kTitleCommandLoadGame) {
            break;
        }
        if (std::optional<CampaignRun> campaign = setUpCampaignRun()) {
            retryPendingPersistence(persistence_);
            // Lives for one campaign. Its destructor releases the audio and session at the end of
            // this block, before returnToTitle puts the title images back.
            DesktopCampaignServices services(*this);
            runCampaign(*campaign, services, padWord, out);
        }
        // A mission fault ends the run without restoring the title.
        if (missionFault_) {
            break;
        }
        returnToTitle();
    }
    menuContext_ = NativeMenuContext{};
    menuAudio_.reset();
    // Without a stored fault the host reports a default result.
    return missionFault_.value_or(HostRunResult{});
}

std::unique_ptr<Host> makeDesktopTitleHost(DesktopTitleHostArguments&& arguments) {
    return std::make_unique<DesktopTitleHost>(std::move(arguments));
}

} // namespace cx::platform
