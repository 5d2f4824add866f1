#pragma once

// The gameplay loop: one mission from its first playable frame to its end, on the main thread. Each
// iteration presents one frame; the guest steps at 20 Hz of wall-clock time, at most one step started or
// collected per frame, on a worker unless CXVHD_SYNC_SIM is set. The loop reacts to what a step produced
// (failure, completion, movie hand-offs, faults) and returns to the host what to do next and how the run
// ended, which its last log line says ("Gameplay end: result=<word> guest-frame=<n>").

#include "app/settings/retail_cheat_flags.h"
#include "audio/gameplay_audio_output.h"
#include "game/bindings/controller_button_bindings.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "game/bridge/campaign_carry_state.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/pad/hal_pad.h"
#include "ui/menu/in_game_menu_options.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cx::platform {

class MissionRenderer;

// What the loop has done so far: read by the diagnostics and by tests that watch the loop run.
struct GameplayLoopFigures {
    std::uint64_t iterations = 0;
    std::uint64_t stepsStarted = 0;
    std::uint64_t stepsCompleted = 0;
    std::uint64_t audioSlices = 0; // guest audio slices advanced by the pump
    std::uint64_t audioReads = 0;  // non-empty reads of the guest's output ring
    std::uint64_t audioFrames = 0; // stereo frames submitted to the gameplay output
    std::uint64_t audioResets = 0; // resetGuestAudio calls
    std::uint64_t rumbleStops = 0; // stopRumble calls
    std::uint64_t renderedFrames = 0;
    std::uint64_t renderTick = 0; // +1 per rendered frame; 0 after restarts
    std::uint64_t snapshotSerial = 0;
    double audioAccumulator = 0.0;
    bool stepInFlight = false;
    bool vibrationActive = false;
};

// The seams through which the host's environment reaches the loop. Empty members take the real ones.
struct GameplayLoopSeams {
    // Seconds since the previous iteration; empty: SDL's performance counter.
    std::function<double()> frameTime;
    // Now, in seconds of the performance counter, for the frame statistics and the once-a-second audio
    // diagnostics; empty: SDL's performance counter.
    std::function<double()> statisticsClock;
    // Called at the start of every iteration with the session and the figures, on the main thread; a step may
    // be in flight (session.guestUpdatePending()).
    std::function<void(game::GameplaySession&, const GameplayLoopFigures&)> iterationStarts;
    // The renderer of the mission; empty: the black-frame renderer.
    std::function<std::unique_ptr<MissionRenderer>()> makeRenderer;
};

// The host's settings for one mission.
struct GameplayLoopConfig {
    game::KeyboardMouseBindings keyboardBindings{};
    // The host's, written back when a switch of a cheat applies; null: none on.
    RetailCheatFlags* cheatFlags = nullptr;
    std::uint8_t difficulty = 0; // 0 Normal, 1 Hard Mode, 2 Agent
    // The controller bindings of the settings file as last committed, and its vibration switch.
    game::ControllerButtonBindings committedBindings = game::defaultControllerButtonBindings();
    bool committedVibration = true;
    // Stores changed bindings and vibration in the settings file; empty when the host keeps none.
    std::function<bool(const game::ControllerButtonBindings&, bool vibration)> persist;
    bool missionSkyboxes = false;
    game::InGameMenuOptions options{};
    bool optionsInitialised = false;
    GameplayLoopSeams seams;
};

// How a mission run ended. Completed: the mission completed, or a demo played its recording to the end.
// Failed: the mission failed where it cannot restart (a demo). Fault: the guest, the bridge or the session
// stopped it, or the loop was refused what it needed to go on (a restore, a quick load, the settings, the
// audio clock, a movie). Quit: the player ended it.
enum class GameplayEnd : std::uint8_t { Completed, Failed, Fault, Quit };

// The word of the "Gameplay end" log line: completed, failed, fault or quit.
std::string_view gameplayEndWord(GameplayEnd end) noexcept;

// The end of a mission run as the loop records it.
struct GameplayEndRecord {
    GameplayEnd result = GameplayEnd::Fault;
    // A fault's words are the session's fault reason and detail where it faulted, else a word naming what was
    // refused and "none"; the other ends name their cause ("mission-complete", "demo-interrupted", ...).
    std::string reason;
    std::string detail;
    std::uint64_t guestFrame = 0; // the guest frame counter of the last presentation frame; 0 without one
};

// What the loop hands back to its host.
struct GameplayLoopResult {
    static constexpr std::uint32_t kReturnToTitle = 1;   // abort, demo interrupted, or any failure
    static constexpr std::uint32_t kMissionComplete = 2; // carries the inventory
    static constexpr std::uint32_t kMissionSelected = 3; // carries the mission index

    std::uint16_t padWord = 0xFFFF; // the last raw pad button word, for the next screen's edges
    std::uint32_t kind = 0;         // never 0 once the loop returned
    std::optional<std::uint32_t> selectedMission;
    std::optional<game::CampaignCarryState> carry;
    GameplayEndRecord end; // filled once the loop returned
};

// Runs the mission. The session and audio slots may hand in what mission start built; empty ones are filled
// here. On every return both slots are empty (their objects destroyed), relative mouse mode is left, rumble
// stopped, the overlay no longer marked as in a mission and closed, and the end record filled and logged. A
// window closed during the mission ends the process after the line of a quit. Exceptions of the session's
// construction pass to the caller.
GameplayLoopResult& runGameplayLoop(GameplayLoopConfig& config, GameplayLoopResult& result,
                                    const game::MissionPackage& package, PADRAW& pad, std::uint16_t padWord,
                                    const std::filesystem::path& discImagePath, std::uint32_t highestMission,
                                    std::unique_ptr<game::GameplaySession>& session,
                                    std::unique_ptr<GameplayAudioOutput>& audio);

} // namespace cx::platform
