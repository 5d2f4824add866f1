/*
 * Runs one mission from start-up to its outcome, one pass per frame. In a pass, Flow says how to
 * go on: Continue carries on with the same pass, Next begins another, Return ends the run. A pass
 * reads the frame time, serves the overlay and quick saves, takes input, lets clock_ decide
 * whether a guest step starts or is collected, and then acts on what the session reports before
 * drawing. The guest step may run on a worker, so code that saves, restores or ends the session
 * first finishes or waits for it. The renderer draws between the previous_ and current_ snapshots,
 * and finish fills in the result and logs the closing line.
 */
#include "app/loop/gameplay_loop.h"

#include "app/loop/gameplay_loop_class.h"
#include "app/loop/gameplay_ownership.h"
#include "app/loop/input/input_operations.h"
#include "app/loop/loop_queries.h"
#include "app/loop/loop_rules.h"
#include "app/loop/render/mission_frame_renderer.h"
#include "app/overlay/overlay_menu.h"
#include "app/settings/launcher_settings.h"
#include "audio/standalone_movie.h"
#include "game/language/language.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/os/environment.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace cx::platform {
namespace {

// The world filtering word of the renderer line.
const char* filteringWord() {
    const Hal_RenderSettingsRecord& settings = Hal_RenderSettings;
    // The pair is tested before either flag alone, otherwise a set-up with both would be reported
    // as plain anisotropic. The bilinear flag decides the word only when the other two are off.
    if (settings.anisotropicFiltering && settings.trilinearFiltering) {
        return "anisotropic trilinear";
    }
    if (settings.anisotropicFiltering) {
        return "anisotropic";
    }
    if (settings.trilinearFiltering) {
        return "trilinear";
    }
    return settings.bilinearFiltering ? "bilinear" : "nearest";
}

// Performance-counter time since a reading, in milliseconds.
double millisecondsSince(std::uint64_t reading) {
    // A zero frequency would divide by zero, so it yields 0. With a 10,000,000 Hz counter, 30,000
    // ticks give 30,000 * 1000 / 10,000,000 = 3 ms.
    const std::uint64_t frequency = SDL_GetPerformanceFrequency();
    return frequency == 0 ? 0.0
                          : static_cast<double>(SDL_GetPerformanceCounter() - reading) * 1000.0 /
                                static_cast<double>(frequency);
}

// The last line of every mission run.
void logGameplayEnd(GameplayEnd end, std::uint64_t guestFrame) {
    const std::string_view word = gameplayEndWord(end);
    // A string_view does not promise a terminating zero, so its length goes along as the int
    // precision that %.*s takes.
    Hal_Log_Info("Gameplay end: result=%.*s guest-frame=%llu\n", static_cast<int>(word.size()), word.data(),
                 static_cast<unsigned long long>(guestFrame));
}

} // namespace

std::string_view gameplayEndWord(GameplayEnd end) noexcept {
    switch (end) {
    case GameplayEnd::Completed:
        return "completed";
    case GameplayEnd::Failed:
        return "failed";
    case GameplayEnd::Fault:
        return "fault";
    case GameplayEnd::Quit:
        return "quit";
    }
    // Reached only by a value that matches none of the cases above; it is reported as a fault so
    // that the log line still has a word.
    return "fault";
}

// The two unique_ptr slots are bound by reference, so the loop works on the caller's own pointers:
// startUp takes up what they already hold, and the destructor leaves both empty. The starting pad
// word seeds both padWord_ and the input pass.
GameplayLoop::GameplayLoop(GameplayLoopConfig& config, GameplayLoopResult& result,
                           const game::MissionPackage& package, PADRAW& pad, std::uint16_t padWord,
                           const std::filesystem::path& discImagePath, std::uint32_t highestMission,
                           std::unique_ptr<game::GameplaySession>& session,
                           std::unique_ptr<GameplayAudioOutput>& audio)
    : config_(config)
    , result_(result)
    , package_(package)
    , pad_(pad)
    , padWord_(padWord)
    , discImagePath_(discImagePath)
    , highestMission_(highestMission)
    , sessionSlot_(session)
    , audioSlot_(audio)
    , inputPass_(padWord) {}

GameplayLoop::~GameplayLoop() {
    // The notice captures this, so it must be gone before the object is; a window closed later
    // would otherwise call into a destroyed loop.
    Hal_FrameLayer().exitNotice = nullptr;
    leaveRelativeMouse();
    Hal_Pad_StopVibration();
    figures_.vibrationActive = false;
    OverlayMenu& overlay = OverlayMenu::instance();
    overlay.setSaveStatesAvailable(false);
    overlay.setVisible(false);
    // The session goes first: its destructor waits for a step still running on the worker, and the audio
    // output must not be fed afterwards.
    sessionSlot_.reset();
    // The slot still holds an output only if the run ended before startUp moved it into audio_;
    // resetting both covers either case.
    audioSlot_.reset();
    audio_.reset();
}

GameplayLoopResult& runGameplayLoop(GameplayLoopConfig& config, GameplayLoopResult& result,
                                    const game::MissionPackage& package, PADRAW& pad, std::uint16_t padWord,
                                    const std::filesystem::path& discImagePath, std::uint32_t highestMission,
                                    std::unique_ptr<game::GameplaySession>& session,
                                    std::unique_ptr<GameplayAudioOutput>& audio) {
    // The loop is destroyed when this function returns, or when an exception leaves it, so the
    // clean-up in its destructor has run before the caller goes on. The returned reference is the
    // caller's own result object, which outlives the loop.
    const auto loop = std::make_unique<GameplayLoop>(config, result, package, pad, padWord, discImagePath,
                                                     highestMission, session, audio);
    loop->run();
    return result;
}

void GameplayLoop::run() {
    // A failed start-up has already gone through fault, which filled in the result and logged the
    // end, so there is nothing left to report here.
    if (!startUp()) {
        return;
    }
    // Only Return stops the loop; a pass that ends with Next or Continue is simply followed by
    // another.
    while (iterate() != Flow::Return) {
    }
}

// ---- start-up ----

bool GameplayLoop::startUp() {
    Hal_Pad_StopVibration();
    Hal_GteInit();
    Hal_GteSetScreenOffset(kScreenCentreX, kScreenCentreY);
    Hal_GteSetProjectionDistance(320);

    // A session the caller already put in the slot is used as it stands, and a new one is made
    // only for an empty slot.
    if (!sessionSlot_) {
        sessionSlot_ = makeGameplaySession(package_, config_.difficulty == 2);
    }
    // A borrowed pointer: the slot keeps ownership, so session_ is valid only until the destructor
    // resets the slot.
    session_ = sessionSlot_.get();

    // Read once for the whole run. It decides whether steps receive the player's input and whether
    // the overlay offers save states.
    demo_ = session_->isDemoPlaybackActive();
    carry_ = session_->readGuestWeaponState();
    applyCampaignRules();

    // Moving from the slot leaves the caller's pointer null; from here on audio_ owns the output.
    audio_ = audioSlot_ ? std::move(audioSlot_) : makeGameplayAudioOutput();
    menuAudio_ = std::make_unique<MenuAudio>(discImagePath_, MenuAudio::MissingBank::Silence);

    renderer_ = config_.seams.makeRenderer ? config_.seams.makeRenderer() : makeProgramFrameRenderer();
    capture_ = FrameCapture::fromEnvironment();
    renderer_->loadMissionResources(*session_, package_, config_.missionSkyboxes);

    Hal_Log_Info(
        "Renderer: stable PGXP geometry, perspective-correct textures, %s world filtering, Z-buffer, "
        "no PS1 dither\n",
        filteringWord());
    const game::PlayerLocomotion& body = session_->locomotion();
    Hal_Log_Info("Gameplay start: room=%u models=%zu objects=%zu player=(%.0f,%.0f,%.0f) yaw=%d\n",
                 static_cast<unsigned>(session_->currentRoom()), session_->activeWorldModels().size(),
                 session_->activeObjects().size(), body.x, body.y, body.z, static_cast<int>(body.heading));
    // A window closed during the mission ends the process from inside the event pump, where the loop never
    // returns: the run still ends with its line, as the player's quit.
    Hal_FrameLayer().exitNotice = [this] { logGameplayEnd(GameplayEnd::Quit, presentedGuestFrame()); };

    // The variable counts by being set, whatever its text says. With it set, scheduleStep runs
    // each due step on the main thread within the frame.
    asynchronous_ = !environmentValue("CXVHD_SYNC_SIM").has_value();
    inputPass_.setHoldOff(InputPass::kStartHoldOff);
    lastRoom_ = session_->currentRoom();
    // Room for every item slot is set aside in all three snapshots up front, so filling them up to
    // kSlotCount records needs no reallocation during play.
    previous_.itemRecords.reserve(PresentationItemCache::kSlotCount);
    current_.itemRecords.reserve(PresentationItemCache::kSlotCount);
    interpolated_.itemRecords.reserve(PresentationItemCache::kSlotCount);

    itemCache_.reset();
    figures_.snapshotSerial = 1;
    renderer_->captureSnapshot(*session_, current_, figures_.snapshotSerial);
    itemCache_.merge(current_.serial, current_.itemSlotMask, current_.itemRecords);
    // Both ends of the interpolation start out as the same snapshot, so the first frames have a
    // valid previous state before any step has completed.
    previous_ = current_;
    interpolated_ = current_;

    inputMapper_ = makeInputMapper(gameplayMapperConfig(settingsFlags.MouseSensitivity));
    // Runs once per config: a later run with the same config finds the flag set and keeps the
    // options the player has changed since.
    if (!config_.optionsInitialised) {
        game::InGameMenuOptions& options = config_.options;
        options.buttons = config_.committedBindings;
        options.vibration = config_.committedVibration ? 1 : 0;
        // The preset is derived by comparing masks: committed masks equal to the standard ones
        // show as Standard, and any difference shows as Custom.
        options.controllerPreset =
            game::ControllerButtonBindings::masksEqual(config_.committedBindings.masks,
                                                       game::standardControllerBindings().masks)
                ? game::ControllerPreset::Standard
                : game::ControllerPreset::Custom;
        const game::GuestVolumeLevels levels = session_->readGuestVolumeLevels();
        // Without valid levels from the guest, the three volumes already in the options stay as
        // they are.
        if (levels.valid) {
            // The guest keeps sound effects, music, voice-over.
            options.soundFxVolume = levels.percent[0];
            options.musicVolume = levels.percent[1];
            options.voiceVolume = levels.percent[2];
        }
        config_.optionsInitialised = true;
    }

    promptNames_ = makeKeyboardPromptNames(config_.keyboardBindings.codes);
    figures_.vibrationActive = false;
    // Takes the watch's present count as the starting point, so that changes made before the loop
    // began can be told from later ones.
    actuatorCounter_ = session_->padActuatorWatch().changeCount;
    menuAudio_->setUiVolume(config_.options.soundFxVolume);
    menuAudio_->setVoicePreviewVolume(config_.options.voiceVolume);

    if (!applySettings(config_.options)) {
        fault("settings-refused");
        return false;
    }

    startStatistics();
    Hal_Log_Info(
        "Presentation uses configured VSYNC/frame limit; gameplay remains deterministic at 20 Hz; SPU "
        "streams at 120 Hz\n");
    OverlayMenu::instance().setSaveStatesAvailable(!demo_);
    reportCheatsToOverlay();
    // Read last, so the time spent loading resources and applying settings is not counted in the
    // first frame's time.
    clockReading_ = SDL_GetPerformanceCounter();
    return true;
}

// ---- one iteration ----

GameplayLoop::Flow GameplayLoop::iterate() {
    ++figures_.iterations;
    // These figures are filled in before the seam below is called, so it sees the state at the
    // start of the pass, before any step is started or collected.
    figures_.stepInFlight = session_->guestUpdatePending();
    figures_.audioAccumulator = audioAccumulator_;
    if (config_.seams.iterationStarts) {
        config_.seams.iterationStarts(*session_, figures_);
    }
    double frameTime = readFrameClock();

    if (OverlayMenu::instance().visible()) {
        return overlayFrame();
    }
    // First pass after the overlay closed. Audio returns to paused_ rather than simply running,
    // because the game may have been paused when the overlay opened. The clock is restarted and
    // this frame counts as zero time, so the guest does not advance for the time the menu was up.
    if (overlayWasOpen_) {
        overlayWasOpen_ = false;
        audio_->setPaused(paused_);
        stepInput_.resetAccumulation();
        raiseHoldOff(InputPass::kResumeHoldOff);
        restartFrameClock();
        frameTime = 0.0;
    }

    if (const std::optional<OverlayCheatToggle> toggle = OverlayMenu::instance().takeCheatToggle()) {
        applyOverlayCheatToggle(*toggle);
    }
    if (const Flow flow = serveQuickSaveAndLoad(); flow != Flow::Continue) {
        return flow;
    }

    // Clamped before anything adds it up, so elapsed_, the audio accumulator and the step clock
    // all work from the same limited value after a long stall.
    frameTime = StepClock::clampFrameTime(frameTime);
    lastFrameTime_ = frameTime;
    elapsed_ += frameTime;
    if (!paused_) {
        // The cap bounds the backlog of audio time that slow frames can build up, and while the
        // game is paused nothing is added at all.
        audioAccumulator_ = std::min(audioAccumulator_ + frameTime, StepClock::kAccumulatorCap);
    }
    serviceAudioDiagnostics();
    audio_->service();
    menuAudio_->service();
    Hal_UpdateInput();
    if (const Flow flow = readInput(); flow != Flow::Continue) {
        return flow;
    }
    // The menu is tried only when the game is not already paused. If openPauseMenu returns false,
    // the pass carries on as an ordinary frame.
    if (!paused_ && inputPass_.frame().pauseRequested && openPauseMenu()) {
        return Flow::Next;
    }

    const auto ownedWeapon = [this](std::size_t k) { return session_->ownedWeaponByIndex(k); };
    // Must come before scheduleStep: a step that starts in this pass takes its input from what is
    // gathered here.
    stepInput_.frame(inputPass_.frame(), inputMapper_,
                     {.frameTime = frameTime,
                      .holdOff = inputPass_.holdOff(),
                      .mouseTurn = settingsFlags.MouseTurn,
                      .stickLayout = config_.options.buttons.stickLayout},
                     OwnedWeaponLookup(ownedWeapon));
    if (const Flow flow = scheduleStep(frameTime); flow != Flow::Continue) {
        return flow;
    }
    return afterStep();
}

GameplayLoop::Flow GameplayLoop::overlayFrame() {
    // The entry work is done once, on the first overlay frame. The flag is set only after the
    // running step has been finished, and iterate uses it later to undo the pause.
    if (!overlayWasOpen_) {
        // The guest stands still while the overlay shows: the step already running is finished first.
        if (finishInFlightStep()) {
            return endDemo();
        }
        overlayWasOpen_ = true;
        leaveRelativeMouse();
        stopRumble();
        audio_->setPaused(true);
    }
    Hal_UpdateInput();
    renderFrame(0);
    endFrame();
    // Restarted on every overlay frame, so time does not build up behind the menu.
    restartFrameClock();
    return Flow::Next;
}

GameplayLoop::Flow GameplayLoop::serveQuickSaveAndLoad() {
    OverlayMenu& overlay = OverlayMenu::instance();
    // The save is served before the load, so if both are requested in one pass, the load restores
    // the state just saved. A save, stored or rejected, lets the pass go on; a successful load
    // ends it.
    if (overlay.takeSaveStateRequest()) {
        if (finishInFlightStep()) {
            return endDemo();
        }
        const bool stored = session_->quickSave();
        Hal_Log_Info("Quick save %s\n", stored ? "stored" : "rejected");
        if (stored) {
            notice("State saved (F8 loads)", "Estado salvo (F8 carrega)");
        } else {
            notice("Cannot save right now", "Não é possível salvar agora");
        }
    }
    if (overlay.takeLoadStateRequest()) {
        // Checked before the running step is finished, so a load with nothing stored costs only a
        // notice and leaves the step undisturbed.
        if (!quickSaveStored(*session_)) {
            notice("No saved state in this mission (F5 saves)",
                   "Nenhum estado salvo nesta missão (F5 salva)");
            return Flow::Continue;
        }
        if (finishInFlightStep()) {
            return endDemo();
        }
        // A refusal at this point ends the run, unlike a rejected save, which only shows a notice.
        if (!session_->quickLoad()) {
            Hal_Log_Error("Quick load was rejected\n");
            return fault("quick-load-refused");
        }
        if (!resume(ResumePath::QuickLoad)) {
            return fault("settings-refused");
        }
        Hal_Log_Info("Quick load restored; gameplay resumed\n");
        notice("State loaded", "Estado carregado");
        return Flow::Next;
    }
    return Flow::Continue;
}

// ---- the step ----

GameplayLoop::Flow GameplayLoop::scheduleStep(double frameTime) {
    stepsThisFrame_ = 0;
    stepStarted_ = false;
    clock_.addFrameTime(frameTime);
    const bool inFlight = session_->guestUpdatePending();
    const bool ready = inFlight && session_->isAsyncGuestUpdateReady();
    // Decided once per call, without a loop, so a frame starts or collects at most one step,
    // however much time has piled up. Readiness is asked only while a step is in flight.
    switch (clock_.decide(inFlight, ready)) {
    case StepClock::StepAction::None:
        return Flow::Continue;
    case StepClock::StepAction::Collect: {
        const std::uint64_t started = SDL_GetPerformanceCounter();
        session_->collectAsyncGuestUpdate();
        // For a worker step this is only the time the main thread spent collecting it, not the
        // time the step took on the worker.
        recordSimulation(millisecondsSince(started));
        if (completeGuestStep()) {
            return endDemo();
        }
        ++stepsThisFrame_;
        return Flow::Continue;
    }
    case StepClock::StepAction::Start:
        break;
    }
    ++figures_.stepsStarted;
    stepStarted_ = true;
    const std::uint64_t started = SDL_GetPerformanceCounter();
    // A demo plays its own recorded input; the player's is still taken so that it does not pile up.
    const game::GameplayInput input = stepInput_.handOver(settingsFlags.MouseTurn);
    // The return value says whether a guest update is due. If none is, the code goes straight on
    // to finishGuestUpdate.
    const bool due = session_->update(demo_ ? game::GameplayInput{} : input);
    // A launch that returns false falls through to the synchronous path below, so a due update is
    // run in this frame rather than lost.
    if (due && asynchronous_ && session_->launchAsyncGuestUpdate()) {
        return Flow::Continue; // paid for when it is collected
    }
    if (due) {
        session_->runGuestUpdate();
    }
    session_->finishGuestUpdate();
    recordSimulation(millisecondsSince(started));
    if (completeGuestStep()) {
        return endDemo();
    }
    ++stepsThisFrame_;
    if (!session_->missionFailedLatched()) {
        // The step took them; the frame's own copy must not reach the next one.
        stepInput_.clearFrameOneShots();
    }
    return Flow::Continue;
}

GameplayLoop::Flow GameplayLoop::afterStep() {
    // Failure is handled before the fault and completion checks and always leaves the function, so
    // nothing below sees a session whose mission has failed.
    if (session_->missionFailedLatched()) {
        const std::uint64_t sequence = lastSequence(*session_);
        // Only an advanced sequence is drawn. Here a refused one is not a fault, since the
        // checkpoint restore follows anyway.
        if (checkGuestSequence(sequence, lastSequence_) == SequenceVerdict::Advanced) {
            renderFrame(stepsThisFrame_);
            lastSequence_ = sequence;
        }
        endFrame();
        if (!restoreCheckpoint()) {
            Hal_Log_Error("Failure checkpoint or retry inventory restore was rejected\n");
            return fault("checkpoint-restore-refused");
        }
        if (!resume(ResumePath::FailureRestart)) {
            return fault("settings-refused");
        }
        Hal_Log_Info("Failure checkpoint restored; gameplay resumed\n");
        return Flow::Next;
    }

    // Comes before renderFrame, which reads the look offset. A worker step reports its start and
    // its completion in different frames: stepStarted is true with no completed step in the first,
    // and the reverse in the frame that collects it. A synchronous step reports both at once.
    stepInput_.advanceLook({.frameTime = lastFrameTime_,
                            .firstPerson = session_->hostAimActive(),
                            .asynchronous = asynchronous_,
                            .stepStarted = stepStarted_,
                            .stepCompleted = stepsThisFrame_ != 0,
                            .remainingStepTime = clock_.accumulator()});

    if (session_->faulted()) {
        const std::string_view reason = session_->faultReason();
        const std::string_view detail = session_->faultDetail();
        // There may be no presentation frame when the session has faulted; both numbers are then
        // logged as 0.
        const auto frame = session_->presentationFrame();
        Hal_Log_Error(
            "Guest renderer/UI bridge fault: reason=%.*s detail=%.*s guest-frame=%llu sequence=%llu; "
            "native gameplay fallback is disabled\n",
            static_cast<int>(reason.size()), reason.data(), static_cast<int>(detail.size()), detail.data(),
            static_cast<unsigned long long>(frame ? frame->guestFrameCounter : 0),
            static_cast<unsigned long long>(frame ? frame->sequence : 0));
        return fault("session-fault");
    }

    const std::uint64_t sequence = lastSequence(*session_);
    if (checkGuestSequence(sequence, lastSequence_) == SequenceVerdict::Refused) {
        Hal_Log_Error("Guest renderer/UI command sequence is missing or regressed\n");
        return fault("sequence-regressed");
    }

    if (missionComplete(*session_)) {
        // The answer is ignored because the run ends here in any case; the call matters only for
        // leaving no step in flight during the completion frames.
        finishInFlightStep();
        resetGuestAudio("ending-movie-handoff");
        leaveRelativeMouse();
        for (int frame = 0; frame < 2; ++frame) {
            Hal_BeginFrame();
            renderer_->renderCompletionFrame(*session_, frame);
            endFrame();
        }
        // Set before finish, which keeps the carried weapon state only for a completed mission and
        // clears it for other outcomes.
        result_.carry = carry_;
        return finish(GameplayLoopResult::kMissionComplete, GameplayEnd::Completed, "mission-complete",
                      "none");
    }

    if (!stepRealtimeAudio()) {
        Hal_Log_Error("Realtime retail audio clock failed\n");
        return fault("audio-clock-failed");
    }

    if (const game::MissionMovieRequest request = takeMovieRequest(*session_); request.engaged) {
        return handoffMovie(request.movie);
    }

    lastSequence_ = sequence;
    if (const std::uint16_t room = session_->currentRoom(); room != lastRoom_) {
        lastRoom_ = room;
        renderer_->roomChanged();
        logNextFrame_ = true;
    }
    const bool capture = capture_.due(current_.guestFrame);
    // The capture is decided before drawing because renderFrame collects statistics only while
    // logNextFrame_ is set, and the line logged below needs them.
    logNextFrame_ = logNextFrame_ || capture;
    renderFrame(stepsThisFrame_);
    if (stepsThisFrame_ != 0) {
        session_->advanceTickCounters();
    }
    // Taken between renderFrame and endFrame, while the frame just drawn is still the current one.
    if (capture) {
        capture_.take(current_.guestFrame);
    }
    if (logNextFrame_) {
        Hal_Log_Info("%s", formatGameplayFrameLine(lastStatistics_, session_->currentRoom(),
                                                   session_->activeWorldModels().size(),
                                                   session_->activeObjects().size())
                               .c_str());
        logNextFrame_ = false;
    }
    if (capture && renderer_->packetStore() != nullptr) {
        Hal_Log_Info(
            "%s", formatGameplayBuffersLine(*renderer_->packetStore(), renderer_->glassShardCount()).c_str());
    }
    endFrame();
    return Flow::Next;
}

GameplayLoop::Flow GameplayLoop::handoffMovie(std::uint64_t index) {
    if (finishInFlightStep()) {
        return endDemo();
    }
    resetGuestAudio("scripted-movie-handoff");
    // This path returns before afterStep reaches its own tick advance, so the counters are brought
    // up to date here for the steps this frame completed.
    for (std::uint32_t step = 0; step < stepsThisFrame_; ++step) {
        session_->advanceTickCounters();
    }
    leaveRelativeMouse();
    const game::DiscMovie* movie = movieForRequest(package_, index);
    if (movie == nullptr) {
        Hal_Log_Error("Retail state-9 movie handoff has no matching mission STR\n");
        // The index goes into the detail text, so a request for movie 7 ends the run with
        // "movie-index=7".
        return fault("movie-missing", "movie-index=" + std::to_string(index));
    }
    stopRumble();
    // The pad word the movie returns replaces both copies: padWord_, which finish reports to the
    // caller, and the one the input pass works from.
    padWord_ = playStandaloneMovie(*movie, pad_, padWord_, false);
    inputPass_.setPadWord(padWord_);
    resetPerformance();
    restartInput(false);
    resyncAfterRestore();
    stepInput_.resetAccumulation();
    logNextFrame_ = true;
    resetRenderer(false);
    return Flow::Next;
}

// ---- resume sequences ----

bool GameplayLoop::resume(ResumePath path) {
    // The paths differ in what they re-read. A quick load and a mission restart refresh the
    // carried weapon state, while the two checkpoint paths keep the carry as it is. The mission
    // restart also resynchronises the session before reading from it.
    switch (path) {
    case ResumePath::QuickLoad:
        refreshCarry();
        applyCampaignRules();
        resetGuestAudio("quick-load");
        break;
    case ResumePath::FailureRestart:
        stopRumble();
        applyCampaignRules();
        resetGuestAudio("failure-restart-checkpoint");
        break;
    case ResumePath::PauseCheckpoint:
        applyCampaignRules();
        resetGuestAudio("pause-restart-checkpoint");
        break;
    case ResumePath::PauseRestartMission:
        session_->resynchronize();
        refreshCarry();
        applyCampaignRules();
        resetGuestAudio("pause-restart-mission");
        break;
    }
    // A failure restart skips this block: it has already stopped the rumble, and it leaves the
    // pause state, the menu audio and the settings alone. That path therefore never returns false.
    if (path != ResumePath::FailureRestart) {
        menuAudio_->reset();
        stopRumble();
        paused_ = false;
        audio_->setPaused(false);
        if (!applySettings(config_.options)) {
            return false;
        }
    }
    // The tail every restore shares.
    lastRoom_ = session_->currentRoom();
    restartInput(path != ResumePath::QuickLoad);
    resyncAfterRestore();
    stepInput_.resetAccumulation();
    logNextFrame_ = true;
    figures_.renderTick = 0;
    resetRenderer(true);
    if (path == ResumePath::QuickLoad) {
        // Keeps the time spent on the load out of the next frame's time.
        restartFrameClock();
    }
    return true;
}

// ---- frames and small helpers ----

double GameplayLoop::readFrameClock() {
    if (config_.seams.frameTime) {
        return config_.seams.frameTime();
    }
    const std::uint64_t now = SDL_GetPerformanceCounter();
    const std::uint64_t frequency = SDL_GetPerformanceFrequency();
    // Each call uses up the interval since the last one, so an extra call would shorten the next
    // frame's time. At 10,000,000 Hz, going from 12,000,000 to 12,500,000 gives 0.05 s, and the
    // next call counts from 12,500,000.
    const std::uint64_t before = std::exchange(clockReading_, now);
    return frequency == 0 ? 0.0 : static_cast<double>(now - before) / static_cast<double>(frequency);
}

// Discards the interval measured so far: the returned time is dropped, and the call matters for
// moving clockReading_ up to now.
void GameplayLoop::restartFrameClock() {
    // An injected clock forgets the time it measured so far the same way.
    readFrameClock();
}

void GameplayLoop::renderFrame(std::uint32_t completedSteps) {
    Hal_BeginFrame();
    // How far to draw between the two snapshots comes from the step clock, which needs to know
    // whether steps run on the worker.
    const double interpolation = clock_.interpolation(asynchronous_);
    previous_.interpolate(current_, interpolation, interpolated_);
    const RenderFrameRequest request{
        .session = session_,
        .previous = &previous_,
        .current = &current_,
        .interpolated = &interpolated_,
        .completedSteps = completedSteps,
        .renderTick = figures_.renderTick,
        .interpolation = interpolation,
        .collectStatistics = logNextFrame_,
        .flash = flash_,
        .previousFlash = previousFlash_,
        .lookYaw = stepInput_.lookOffset().x,
        .lookPitch = stepInput_.lookOffset().y,
        .aimInput = stepInput_.frameInput().aim,
        .brightness = config_.options.brightness,
        .centreX = config_.options.centerX,
        .centreY = config_.options.centerY,
        .elapsedSeconds = elapsed_,
        .lastFrameSeconds = lastFrameTime_,
        .difficulty = config_.difficulty,
        .crosshair = settingsFlags.Crosshair,
    };
    // Moved on only after the request has been filled, which pairs this frame's flash with that of
    // the frame before.
    previousFlash_ = flash_;
    lastStatistics_ = renderer_->render(request);
    // The two counters part after a restore: resume sets renderTick back to 0 but leaves
    // renderedFrames running.
    ++figures_.renderTick;
    ++figures_.renderedFrames;
}

void GameplayLoop::leaveRelativeMouse() {
    releaseRelativeMouse(relativeMouse_);
}

void GameplayLoop::refreshCarry() {
    // If the weapon state cannot be read, the last one known is kept rather than being replaced by
    // nothing.
    if (auto state = session_->readGuestWeaponState()) {
        carry_ = state;
    }
}

void GameplayLoop::raiseHoldOff(double seconds) {
    inputPass_.raiseHoldOff(seconds);
}

void GameplayLoop::notice(std::string_view english, std::string_view portuguese) {
    OverlayMenu::instance().showNotice(std::string(game::isPortugueseLanguage() ? portuguese : english));
}

std::uint64_t GameplayLoop::presentedGuestFrame() const {
    const auto frame = session_->presentationFrame();
    // Returns 0 before the session has a presentation frame, so the end line can always be
    // written.
    return frame ? frame->guestFrameCounter : 0;
}

GameplayLoop::Flow GameplayLoop::finish(std::uint32_t kind, GameplayEnd end, std::string_view reason,
                                        std::string_view detail) {
    result_.kind = kind;
    result_.padWord = padWord_;
    // The result belongs to the caller and may hold values from before, so fields that do not
    // apply to this outcome are cleared here instead of being trusted to be empty.
    if (kind != GameplayLoopResult::kMissionComplete) {
        result_.carry.reset();
    }
    if (kind != GameplayLoopResult::kMissionSelected) {
        result_.selectedMission.reset();
    }
    // The views are copied into strings because the reason and detail may point into the session,
    // which the destructor is about to destroy. The guest frame is read now for the same reason.
    result_.end = {end, std::string(reason), std::string(detail), presentedGuestFrame()};
    logGameplayEnd(end, result_.end.guestFrame);
    // The run has its line: a window closed from here on ends the process without another.
    Hal_FrameLayer().exitNotice = nullptr;
    return Flow::Return;
}

GameplayLoop::Flow GameplayLoop::fault(std::string_view refused, std::string_view detail) {
    // The words of the guest's stop are read while nothing runs on the worker.
    session_->waitForGuestUpdate();
    // The guest's own reason takes precedence over the caller's word. A refused quick load on a
    // faulted session is reported with the session's reason, and "quick-load-refused" appears only
    // if the session has not faulted or gives "none".
    if (session_->faulted() && session_->faultReason() != "none") {
        return finish(GameplayLoopResult::kReturnToTitle, GameplayEnd::Fault, session_->faultReason(),
                      session_->faultDetail());
    }
    return finish(GameplayLoopResult::kReturnToTitle, GameplayEnd::Fault, refused, detail);
}

GameplayLoop::Flow GameplayLoop::endDemo() {
    // Tested from worst to best: a bridge that can no longer be used is a fault even if a failure
    // is latched as well, and only a run with neither counts as completed.
    if (!bridgeUsable(*session_)) {
        return fault("bridge-stopped");
    }
    if (session_->missionFailedLatched()) {
        return finish(GameplayLoopResult::kReturnToTitle, GameplayEnd::Failed, "demo-mission-failed", "none");
    }
    return finish(GameplayLoopResult::kReturnToTitle, GameplayEnd::Completed, "demo-over", "none");
}

} // namespace cx::platform
