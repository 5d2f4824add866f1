#pragma once

// A mission starts behind its briefing: building the session boots the retail program up to the mission,
// which takes a while, so a worker builds it while the main thread shows the briefing page. Once the session
// exists its guest sound runs at the guest's own pace under the page; the player confirms, the screen fades
// to black and the caller takes the session and the audio output into the gameplay loop.

#include "app/briefing/briefing_page.h"
#include "audio/gameplay_audio_output.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "game/bridge/campaign_carry_state.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/input/input_names.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace cx::platform::detail {

// The confirmation of the page: waiting for a release, armed, confirmed.
enum class BriefingConfirm : std::uint8_t {
    Waiting = 0,
    Armed = 1,
    Confirmed = 2,
};

// What one run has done so far, as the last presented frame left it.
struct MissionStartFigures {
    std::uint64_t frames = 0;      // loop iterations
    std::uint64_t drawnFrames = 0; // frames Hal_BeginFrame started
    bool sessionReady = false;
    bool pageComplete = false;
    double pageClock = 0.0; // twentieths of a second since the session became ready
    BriefingConfirm confirm = BriefingConfirm::Waiting;
    std::uint8_t releasedFrames = 0; // complete frames with the confirm input up, while waiting
    std::uint8_t fadeLevel = 0;
    PromptNameSource promptSource = PromptNameSource::Keyboard;
    // The guest audio clock: callback ticks done, slices run (this frame and in all), PCM handed on.
    bool audioClockStarted = false;
    std::uint64_t callbackTicks = 0;
    std::uint32_t slicesThisFrame = 0;
    std::uint64_t slices = 0;
    std::uint64_t pcmFrames = 0;
    std::uint64_t pcmBlocks = 0;
    std::uint64_t diagnosticsSequence = 0;
};

// Where a run's environment reaches it. Empty members take the real ones.
struct MissionStartSeams {
    // Seconds on a steady clock; empty: SDL's performance counter.
    std::function<double()> now;
    // On the worker, before it builds the session: a test holds the construction back here.
    std::function<void()> beforeSession;
    // On the main thread at the start of every frame, before the input is read.
    std::function<void(const MissionStartFigures&)> frameStarts;
    // Whether the periodic audio diagnostics print; empty: audioDiagnosticsEnabled().
    std::function<bool()> diagnostics;
};

// One mission start. The caller takes session and audio over after run; whatever is left in them goes with
// this object, the audio output first.
class DesktopMissionStart {
public:
    DesktopMissionStart() = default;
    explicit DesktopMissionStart(MissionStartSeams seams);
    ~DesktopMissionStart();
    DesktopMissionStart(const DesktopMissionStart&) = delete;
    DesktopMissionStart& operator=(const DesktopMissionStart&) = delete;

    // Shows the page on the main thread until the session exists and the player confirmed, then returns the
    // pad word of the last frame (the button word of pad, active low). The package must outlive the session.
    // Throws cx::core::Error: the page's loading errors, what the worker threw (after waiting for it) and
    // InvalidData "Mission briefing audio clock failed".
    std::uint16_t run(const game::MissionPackage& package, PADRAW& pad,
                      const game::KeyboardMouseBindings& bindings,
                      std::optional<game::CampaignCarryState> carry, bool agent);

    // The worker's body: builds the session and writes the carried inventory into the guest. Throws what the
    // session's construction throws, and InvalidData "Campaign carry could not be applied to retail RAM" when
    // the carry does not fit or the guest refuses it.
    static std::unique_ptr<game::GameplaySession>
    prepareSession(const game::MissionPackage& package, const std::optional<game::CampaignCarryState>& carry,
                   bool agent);

    const MissionStartFigures& figures() const noexcept { return figures_; }

    std::unique_ptr<game::GameplaySession> session;
    std::unique_ptr<GameplayAudioOutput> audio;

private:
    MissionStartSeams seams_;
    MissionStartFigures figures_;
};

} // namespace cx::platform::detail
