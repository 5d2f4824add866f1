#pragma once

// The gameplay loop's state and steps. runGameplayLoop makes one GameplayLoop per mission and runs it; the
// services are its members so that every resume sequence and the post-step handling call the same code.
// Main thread only.

#include "app/loop/gameplay_loop.h"
#include "app/loop/input/input_pass.h"
#include "app/loop/input/step_input.h"
#include "app/loop/mission_renderer.h"
#include "app/loop/presentation_item_cache.h"
#include "app/loop/render/frame_capture.h"
#include "app/loop/statistics/frame_statistics.h"
#include "app/loop/step_clock.h"
#include "app/overlay/overlay_menu.h"
#include "audio/menu_audio.h"
#include "platform/input/input_mapper.h"
#include "platform/input/input_names.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace cx::platform {

// The host GTE's screen centre of the 384 x 240 display, before the options' centring.
inline constexpr std::int32_t kScreenCentreX = 192;
inline constexpr std::int32_t kScreenCentreY = 120;

class GameplayLoop {
public:
    // The slots stay the caller's: the loop takes from them and empties both when it is destroyed.
    GameplayLoop(GameplayLoopConfig& config, GameplayLoopResult& result, const game::MissionPackage& package,
                 PADRAW& pad, std::uint16_t padWord, const std::filesystem::path& discImagePath,
                 std::uint32_t highestMission, std::unique_ptr<game::GameplaySession>& session,
                 std::unique_ptr<GameplayAudioOutput>& audio);
    // Releases what a mission holds of the platform: relative mouse, rumble, the overlay's in-mission mark
    // and an open overlay; then the session and the audio output.
    ~GameplayLoop();
    GameplayLoop(const GameplayLoop&) = delete;
    GameplayLoop& operator=(const GameplayLoop&) = delete;

    // Start-up, then iterations until the loop returns; the result is filled on return.
    void run();
    // The start-up alone: the session, the audio, the renderer, the presentation state and the options; false
    // (with the result filled) when the options cannot be applied. Draws nothing.
    bool startUp();

    // ---- services ----
    // Difficulty and the retail cheats of the host, written into the guest; failures are logged only.
    void applyCampaignRules();
    // Back to the last checkpoint (or the mission start) with the carried inventory; false when refused.
    bool restoreCheckpoint();
    // The follow-up of every finished step; true when the session has ended (a demo is over).
    bool completeGuestStep();
    // Collects a step in flight (blocking) and follows it up; true when the session has ended.
    bool finishInFlightStep();
    // The presentation starts again from the session as it is now.
    void resyncAfterRestore();
    // Pumps the guest's audio clock and its PCM into the gameplay output; false when the guest failed.
    bool stepRealtimeAudio();
    void resetGuestAudio(std::string_view reason);
    void stopRumble();
    void driveVibration();
    // Screen offset, input tuning, volumes and vibration mode into the host and the guest; false when the
    // guest refused them.
    bool applySettings(const game::InGameMenuOptions& options);
    void persistControllerSettings();
    void resetRenderer(bool residencyReset);
    // Switches a retail cheat on the running mission; true when applied, and the host's flag of the id then
    // holds the value (gameplay_loop_cheats.cpp).
    bool toggleCheat(std::uint64_t id, bool value);

    const GameplayLoopFigures& figures() const noexcept { return figures_; }
    // The names the button prompts show: the keyboard's or the controller's, as last used.
    const PromptBindingNames& promptNames() const noexcept { return promptNames_; }
    // The gameplay frames' input: the step input gathered so far and the first-person look offset.
    const StepInput& stepInput() const noexcept { return stepInput_; }

private:
    // How an iteration's step ends: go on in the same iteration, begin the next one, or return.
    enum class Flow { Continue, Next, Return };
    enum class ResumePath { QuickLoad, FailureRestart, PauseCheckpoint, PauseRestartMission };

    Flow iterate();
    Flow overlayFrame();
    Flow serveQuickSaveAndLoad();
    Flow scheduleStep(double frameTime);
    Flow afterStep();
    Flow handoffMovie(std::uint64_t index);
    // Runs a restore path's own steps, then the tail they share; false when the settings were refused.
    bool resume(ResumePath path);
    void resetPresentationState();

    double readFrameClock();
    void restartFrameClock();
    void renderFrame(std::uint32_t completedSteps);

    // ---- retail cheats (gameplay_loop_cheats.cpp) ----
    // The overlay's switch of a retail cheat: applied on the mission, reported back and noticed.
    void applyOverlayCheatToggle(const OverlayCheatToggle& toggle);
    // The five flags as the mission applied them, shown by the overlay's switches.
    void reportCheatsToOverlay();

    // ---- frame statistics (statistics/gameplay_loop_statistics.cpp) ----
    // The profile switch and the audio diagnostics' clock, at start-up.
    void startStatistics();
    // The periodic audio lines, when due.
    void serviceAudioDiagnostics();
    void printAudioDiagnostics(std::string_view context);
    // One synchronous step or collection took this long.
    void recordSimulation(double milliseconds);
    // A movie hand-off starts the frame-rate window again.
    void resetPerformance();
    // Draws the frame-rate text when shown, presents, and keeps the profile.
    void endFrame();

    // ---- input (input/) ----
    // Reads and assembles the iteration's input and acts on what belongs to the whole loop: the demo
    // interruption, the FPS key, relative mouse mode, the guest-audio skip and the prompt names.
    Flow readInput();
    // The pause menu's opening; true when it opened, and the iteration ends there.
    bool openPauseMenu();
    // Restores, resumes and movies: the latch waits again, the hold-off restarts and gathered input is
    // dropped.
    void restartInput(bool resetBaseline);

    void leaveRelativeMouse();
    void refreshCarry();
    void raiseHoldOff(double seconds);
    void notice(std::string_view english, std::string_view portuguese);
    // Ends the loop with the kind and the end record, and logs the "Gameplay end" line; the result's pad word
    // is the loop's last.
    Flow finish(std::uint32_t kind, GameplayEnd end, std::string_view reason, std::string_view detail);
    // Ends the loop on a fault: with the session's fault words when it faulted, else with `refused`, the word
    // of what the loop was refused, and `detail`.
    Flow fault(std::string_view refused, std::string_view detail = "none");
    // Ends a demo whose step said it is over: a fault when its bridge stopped, failed when its mission
    // failed, completed when its recording ran out.
    Flow endDemo();
    // The guest frame counter of the frame the session presents; 0 without one.
    std::uint64_t presentedGuestFrame() const;

    GameplayLoopConfig& config_;
    GameplayLoopResult& result_;
    const game::MissionPackage& package_;
    PADRAW& pad_;
    std::uint16_t padWord_;
    const std::filesystem::path& discImagePath_;
    std::uint32_t highestMission_;
    std::unique_ptr<game::GameplaySession>& sessionSlot_;
    std::unique_ptr<GameplayAudioOutput>& audioSlot_;

    game::GameplaySession* session_ = nullptr;
    std::unique_ptr<GameplayAudioOutput> audio_;
    std::unique_ptr<MenuAudio> menuAudio_;
    AudioOverflowRecovery audioOverflow_; // a stalled device resets the output instead of ending the mission
    std::unique_ptr<MissionRenderer> renderer_;
    InputMapper inputMapper_{};
    InputPass inputPass_;
    StepInput stepInput_;
    InputSources inputSources_;
    PromptBindingNames promptNames_;
    bool relativeMouse_ = false;
    bool stepStarted_ = false; // a step started in this frame

    StepClock clock_;
    PresentationItemCache itemCache_;
    RenderSnapshot previous_;
    RenderSnapshot current_;
    RenderSnapshot interpolated_;
    WorldFrameStats lastStatistics_;
    std::optional<game::CampaignCarryState> carry_;
    GameplayLoopFigures figures_;

    bool asynchronous_ = true;
    bool demo_ = false;
    bool paused_ = false;
    bool overlayWasOpen_ = false;
    bool logNextFrame_ = true;
    bool vibrationWarned_ = false;
    std::uint64_t lastSequence_ = 0;
    std::uint64_t actuatorCounter_ = 0;
    std::uint16_t lastRoom_ = 0;
    std::uint32_t stepsThisFrame_ = 0;
    double audioAccumulator_ = 0.0;
    double elapsed_ = 0.0;
    double lastFrameTime_ = 0.0;
    FrameStatistics statistics_;
    FrameCapture capture_;
    double flash_ = 0.0; // no source lights the flash yet: it stays dark
    double previousFlash_ = 0.0;
    std::uint64_t clockReading_ = 0;
    std::array<std::uint32_t, 4096> pcm_{}; // one read of the guest's output ring
};

} // namespace cx::platform
