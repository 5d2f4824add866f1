/*
 * Keeps a briefing page alive on the main thread while a worker builds the gameplay session, then
 * hands over once the page is confirmed and faded out. Each frame reads input, polls the worker's
 * future, advances the guest's sound, draws the page and fade, and only then judges the
 * confirmation. The session belongs to the worker until the future delivers it and to the main
 * thread afterwards. The input reader, audio clock and confirmation share one set of figures,
 * which the frame hook and the owner can read.
 */
#include "app/mission_start/desktop_mission_start.h"

#include "app/loop/input/prompt_labels.h"
#include "app/settings/launcher_settings.h"
#include "app/window/desktop_window_mode.h"
#include "audio/audio_diagnostics.h"
#include "core/error.h"
#include "game/bindings/pad_buttons.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/input/keyboard_mouse_actions.h"
#include "ui/screen/screen_overlays.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <epoxy/gl.h>
#include <future>
#include <span>
#include <string_view>
#include <system_error>

namespace cx::platform::detail {
namespace {

constexpr double kPageStepsPerSecond = 20.0;
constexpr double kAudioTicksPerSecond = 120.0;
constexpr std::uint32_t kMostSlicesPerFrame = 30; // a quarter second of guest time: a stall cannot burst
constexpr std::size_t kAudioBufferFrames = 4096;
constexpr double kDiagnosticsPeriod = 1.0;
constexpr double kFadeSeconds = 0.25;
constexpr std::uint8_t kReleasedFramesToArm = 2;

// Seconds from an arbitrary origin, so only differences between two readings mean anything.
double performanceSeconds() {
    const std::uint64_t frequency = SDL_GetPerformanceFrequency();
    return frequency == 0 ? 0.0
                          : static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(frequency);
}

// The labels go by position, one for each prompt slot in the order the slots are numbered;
// Triangle serves the second and the fourth.
PromptBindingNames controllerPromptNames(int style) {
    const std::array<std::string_view, kPromptSlotCount> labels = {
        padButtonDisplayName(style, game::kPadCross),  padButtonDisplayName(style, game::kPadTriangle),
        padButtonDisplayName(style, game::kPadStart),  padButtonDisplayName(style, game::kPadTriangle),
        padButtonDisplayName(style, game::kPadSquare),
    };
    return makeControllerPromptNames(labels);
}

KeyboardMouseSnapshot hostInput() {
    const Hal_PadSystemState& pads = Hal_PadSystem();
    KeyboardMouseSnapshot snapshot;
    snapshot.keyStates = pads.keyboardState;
    snapshot.keyCount = pads.keyboardKeyCount;
    snapshot.mouseButtons = readMouseButtons();
    snapshot.wheel = takeMouseWheelDelta();
    return snapshot;
}

// Clears all of VRAM and the frame to black and makes the GPU copy follow.
void clearToBlack() {
    GR_ClearVRAM(0, 0, 1024, 512);
    // The GL calls need the window's context. Without a window only the VRAM part of the clear
    // takes place.
    if (GR_Window().window != nullptr) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    Hal_FlushPrimitives();
}

// The working state of one run, on the main thread.
class BriefingRun {
public:
    // All three arguments are kept by reference and must outlive this object. names_ copies
    // keyboardNames_, so that member has to stay declared before it.
    BriefingRun(const MissionStartSeams& seams, MissionStartFigures& figures,
                const game::KeyboardMouseBindings& bindings)
        : seams_(seams)
        , figures_(figures)
        , bindings_(bindings)
        , keyboardNames_(makeKeyboardPromptNames(bindings.codes))
        , names_(keyboardNames_) {}

    // The run takes its times from here, so a clock given through the seams drives the page, the
    // sound, the diagnostics and the fade together.
    double now() const { return seams_.now ? seams_.now() : performanceSeconds(); }

    bool diagnosticsEnabled() const {
        return seams_.diagnostics ? seams_.diagnostics() : audioDiagnosticsEnabled();
    }

    // Reads the pad word and the bindings and chooses the prompt names; answers whether confirm is held.
    bool readInput(PADRAW& pad) {
        // Comes first, so that the pad word, the keys and the controller state below are all read
        // after the same update.
        Hal_UpdateInput();
        padWord_ = Hal_PadButtonWord(pad);
        const KeyboardMouseActionState actions = readKeyboardMouseActions(bindings_.codes, hostInput());

        bool bindingPressed = false;
        for (std::size_t action = 0; action < actions.pressed.size(); ++action) {
            // Only a binding that was up on the previous frame counts, so a key that stays down
            // does not keep pulling the prompts back to the keyboard.
            bindingPressed = bindingPressed || (actions.pressed[action] != 0 && heldBefore_[action] == 0);
        }
        Hal_PadState controller;
        Hal_Pad_ReadPort1(&controller);
        const bool connected = controller.connected != 0;
        const std::int32_t deviceId = connected ? controller.instanceId : -1;
        // Buttons are active low: a bit set before and clear now is a new press. From 0xFFFF to
        // 0xBFFF the expression gives 0x4000. A changed device id counts as well, so plugging in a
        // controller switches the prompts without a press.
        const bool controllerPressed =
            (previousButtons_ & ~controller.buttons & 0xFFFF) != 0 || deviceId != previousDeviceId_;
        choosePromptNames(connected, bindingPressed, controllerPressed, controller);

        // Stored only after the comparisons above have used the previous frame's values.
        heldBefore_ = actions.pressed;
        previousButtons_ = controller.buttons;
        previousDeviceId_ = deviceId;

        // With both buttons up the masked word equals the mask; either one held clears a bit and
        // makes it differ.
        const bool padConfirm =
            (padWord_ & (game::kPadCross | game::kPadStart)) != (game::kPadCross | game::kPadStart);
        // This is the held state, not a press: updateConfirm has to see releases in order to arm.
        return padConfirm || actions.pressed[kActionInteract] != 0;
    }

    std::uint16_t padWord() const { return padWord_; }
    const PromptBindingNames& names() const { return names_; }

private:
    void choosePromptNames(bool connected, bool bindingPressed, bool controllerPressed,
                           const Hal_PadState& controller) {
        PromptNameSource source = PromptNameSource::Keyboard;
        // The controller's names need a connected controller and either a new press on it or
        // having been shown already. A binding pressed in the same frame wins, and unplugging
        // falls back to the keyboard.
        if (connected && !bindingPressed &&
            (controllerPressed || names_.source == PromptNameSource::Controller)) {
            source = PromptNameSource::Controller;
        }
        // A fixed style in the settings overrides the last device used, even with no controller
        // connected. Other values leave the automatic choice as it is.
        const std::int32_t setting = settingsFlags.PromptStyle;
        if (setting == kPromptStyleKeyboard) {
            source = PromptNameSource::Keyboard;
        } else if (promptStyleIsController(setting)) {
            source = PromptNameSource::Controller;
        }
        if (source == PromptNameSource::Keyboard) {
            if (names_.source != PromptNameSource::Keyboard) {
                names_ = keyboardNames_;
            }
        } else {
            // Built again only when the style changes: the labels stay the same otherwise.
            const int style = promptLabelStyle(controller);
            // The source is tested too because controllerStyle_ survives a spell of keyboard
            // prompts: the style alone would look unchanged and leave the keyboard names in place.
            if (names_.source != PromptNameSource::Controller || style != controllerStyle_) {
                names_ = controllerPromptNames(style);
                controllerStyle_ = style;
            }
        }
        figures_.promptSource = names_.source;
    }

    const MissionStartSeams& seams_;
    MissionStartFigures& figures_;
    const game::KeyboardMouseBindings& bindings_;
    const PromptBindingNames keyboardNames_;
    PromptBindingNames names_;
    int controllerStyle_ = -1;
    std::array<std::uint8_t, game::kKeyboardActionCount> heldBefore_{};
    // All buttons up, so one already held at the first read counts as a press for the prompts.
    std::uint16_t previousButtons_ = 0xFFFF;
    std::int32_t previousDeviceId_ = -1;
    std::uint16_t padWord_ = 0xFFFF;
};

// The guest's sound under the page: 120 callback ticks a second of wall time from the moment the session
// exists, drained into the briefing's output.
class BriefingAudioClock {
public:
    explicit BriefingAudioClock(MissionStartFigures& figures)
        : figures_(figures) {}

    void advance(game::GameplaySession& session, GameplayAudioOutput& output, double sinceReady) {
        // The total number of ticks due since the session became ready, rounded down: 0.5 seconds
        // gives 60. Working from the total keeps rounding errors from adding up over frames.
        const auto target = static_cast<std::uint64_t>(std::max(sinceReady, 0.0) * kAudioTicksPerSecond);
        figures_.slicesThisFrame = 0;
        if (!figures_.audioClockStarted) {
            // The clock starts where the session's first frame found it: nothing to catch up.
            figures_.audioClockStarted = true;
            figures_.callbackTicks = target;
            pendingThisFrame_ = 0;
            target_ = target;
            return;
        }
        target_ = target;
        pendingThisFrame_ = target > figures_.callbackTicks ? target - figures_.callbackTicks : 0;
        // Ticks beyond the limit stay owed, because callbackTicks moves only with ticks really
        // run. After a stall of half a second 60 are due: 30 run now, and the other 30 join those
        // of the next frame.
        while (figures_.callbackTicks < target && figures_.slicesThisFrame < kMostSlicesPerFrame) {
            if (!session.advanceGuestAudio()) {
                throw core::Error(core::ErrorKind::InvalidData, "Mission briefing audio clock failed");
            }
            ++figures_.callbackTicks;
            ++figures_.slicesThisFrame;
            ++figures_.slices;
            // One tick may leave more than a buffer holds, so this drains until nothing comes
            // back, and does so after each tick rather than once at the end.
            for (;;) {
                const std::size_t frames = session.drainGuestAudio(buffer_);
                if (frames == 0) {
                    break;
                }
                // Only the part just filled is passed on; the rest of the buffer still holds older
                // samples. One element counts as one frame.
                overflow_.submit(output, std::span<const std::uint32_t>(buffer_).first(frames));
                figures_.pcmFrames += frames;
                ++figures_.pcmBlocks;
            }
            output.service(true);
            output.service(false);
        }
    }

    // Both lines carry the same sequence number, so they can be paired in the log. pending is what
    // was due before this frame's slices and remaining what is left after them, for example 60 and
    // 30 when the limit was reached.
    void logDiagnostics(const game::GameplaySession& session, const GameplayAudioOutput& output) {
        ++figures_.diagnosticsSequence;
        const auto sequence = static_cast<unsigned long long>(figures_.diagnosticsSequence);
        output.logHostStatus("briefing-periodic");
        Hal_Log_Info("[AudioDiag][briefing-clock] sequence=%llu callback_tick=%llu pending=%zu slices=%llu "
                     "pcm_frames=%llu pcm_blocks=%llu remaining=%llu\n",
                     sequence, static_cast<unsigned long long>(figures_.callbackTicks),
                     static_cast<std::size_t>(pendingThisFrame_),
                     static_cast<unsigned long long>(figures_.slices),
                     static_cast<unsigned long long>(figures_.pcmFrames),
                     static_cast<unsigned long long>(figures_.pcmBlocks),
                     static_cast<unsigned long long>(
                         target_ > figures_.callbackTicks ? target_ - figures_.callbackTicks : 0));
        if (const std::optional<game::LegacyGuestAudioDiagnostics> guest =
                session.bridge().readGuestAudioDiagnostics()) {
            Hal_Log_Info(
                "[AudioDiag][briefing-guest] sequence=%llu machine_tick=%llu audio_tick=%llu "
                "spu_sample=%llu mixed=%llu pcm_queued=%zu pcm_dropped=%llu cd_queued=%zu voices=%zu "
                "cd_read=%u cd_lba=%u xa_set=%u xa_file=%u xa_channel=%u\n",
                sequence, static_cast<unsigned long long>(guest->machineTick),
                static_cast<unsigned long long>(guest->audioTick),
                static_cast<unsigned long long>(guest->spuSample),
                static_cast<unsigned long long>(guest->mixed), static_cast<std::size_t>(guest->pcmQueued),
                static_cast<unsigned long long>(guest->pcmDropped), static_cast<std::size_t>(guest->cdQueued),
                static_cast<std::size_t>(guest->voices), static_cast<unsigned>(guest->cdRead),
                static_cast<unsigned>(guest->cdLba), static_cast<unsigned>(guest->xaSet),
                static_cast<unsigned>(guest->xaFile), static_cast<unsigned>(guest->xaChannel));
        }
    }

private:
    MissionStartFigures& figures_;
    // This and pendingThisFrame_ are kept between calls only for the diagnostics; the pacing
    // itself rests on callbackTicks.
    std::uint64_t target_ = 0;
    std::uint64_t pendingThisFrame_ = 0;
    std::array<std::uint32_t, kAudioBufferFrames> buffer_{};
    AudioOverflowRecovery overflow_;
};

// The confirmation: a press only counts once the page is whole and the input was seen up on two frames since,
// so a key held from the screen before does not skip the briefing.
void updateConfirm(MissionStartFigures& figures, bool inputDown) {
    // Confirmed is final: a later frame whose page is not complete cannot undo it during the fade.
    if (figures.confirm == BriefingConfirm::Confirmed) {
        return;
    }
    // Also takes an armed page back to waiting, and the count of released frames starts again.
    if (!figures.pageComplete) {
        figures.confirm = BriefingConfirm::Waiting;
        figures.releasedFrames = 0;
        return;
    }
    if (figures.confirm == BriefingConfirm::Waiting) {
        // The releases must follow one another: up, down, up, up arms on the fourth frame, not the
        // third.
        if (inputDown) {
            figures.releasedFrames = 0;
        } else if (++figures.releasedFrames >= kReleasedFramesToArm) {
            figures.confirm = BriefingConfirm::Armed;
        }
        return;
    }
    if (inputDown) {
        figures.confirm = BriefingConfirm::Confirmed;
    }
}

} // namespace

DesktopMissionStart::DesktopMissionStart(MissionStartSeams seams)
    : seams_(std::move(seams)) {}

DesktopMissionStart::~DesktopMissionStart() {
    audio.reset();
    session.reset();
}

std::unique_ptr<game::GameplaySession>
DesktopMissionStart::prepareSession(const game::MissionPackage& package,
                                    const std::optional<game::CampaignCarryState>& carry, bool agent) {
    auto made = std::make_unique<game::GameplaySession>(package, agent, game::SessionProgress{});
    if (!carry) {
        return made;
    }
    // The guest has to be at rest before the carry is written into it.
    made->waitForGuestUpdate();
    game::LegacyNativeMissionBridge& bridge = made->bridge();
    // The check comes first, so an invalid carry never reaches the guest.
    bool applied = game::isValidCampaignCarryState(*carry) && bridge.applyCampaignCarry(*carry);
    if (applied) {
        // The guest changed between frames: its frame is imported as a new one.
        made->forgetLastGuestFrame();
        made->importPresentationFrame();
        // Importing the changed frame can itself fault the session, which counts as a carry that
        // was not applied.
        applied = !made->faulted();
    }
    if (!applied) {
        throw core::Error(core::ErrorKind::InvalidData, "Campaign carry could not be applied to retail RAM");
    }
    return made;
}

std::uint16_t DesktopMissionStart::run(const game::MissionPackage& package, PADRAW& pad,
                                       const game::KeyboardMouseBindings& bindings,
                                       std::optional<game::CampaignCarryState> carry, bool agent) {
    // Figures of an earlier run must not leak in: an old Confirmed or a started audio clock would
    // upset this one.
    figures_ = MissionStartFigures{};
    clearToBlack();
    BriefingTextures textures = loadBriefingTextures(package);

    // A session left from an earlier run is released before the worker starts to build the next.
    session.reset();
    audio = std::make_unique<GameplayAudioOutput>("gameplay");

    // Declared after everything the worker reads: leaving by an error waits here for the worker, whose result
    // (a session run never took) goes with the future.
    std::future<std::unique_ptr<game::GameplaySession>> worker = std::async(
        std::launch::async, [&package, carry = std::move(carry), agent, hold = seams_.beforeSession] {
            // The worker has its own copies of the hook and the carry and reads only the package
            // by reference. prepareSession is static, so the worker touches no member of this
            // object, and its result crosses over through the future alone.
            if (hold) {
                hold();
            }
            return prepareSession(package, carry, agent);
        });

    BriefingRun input(seams_, figures_, bindings);
    BriefingAudioClock audioClock(figures_);
    // Asked once, so switching diagnostics during the briefing has no effect on this run.
    const bool diagnostics = input.diagnosticsEnabled();
    double nextDiagnostics = input.now() + kDiagnosticsPeriod;
    double readyAt = 0.0;
    double confirmedAt = 0.0;
    Hal_Log_Info("Mission briefing: retail transition and gameplay preload started\n");

    for (;;) {
        // The hook sees the figures as the previous frame left them, and default ones on the
        // first.
        if (seams_.frameStarts) {
            seams_.frameStarts(figures_);
        }
        ++figures_.frames;
        const bool confirmDown = input.readInput(pad);

        if (!session) {
            // get() empties the future, and waiting on an empty one is undefined, so this is
            // checked before each poll. Once a session has been taken the block is not entered
            // again.
            if (!worker.valid()) {
                throw std::future_error(std::future_errc::no_state);
            }
            // A wait of zero seconds only polls, so the page keeps drawing while the worker is
            // busy. get() then rethrows on this thread whatever the worker threw.
            if (worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                std::unique_ptr<game::GameplaySession> delivered = worker.get();
                session.reset();
                session = std::move(delivered);
                readyAt = input.now();
                figures_.sessionReady = true;
                Hal_Log_Info("Mission briefing: gameplay preload complete\n");
            }
        }

        // One reading serves the page, the sound, the diagnostics and the fade of this frame. It
        // is taken after readyAt, so the frame that receives the session starts close to zero.
        const double now = input.now();
        const double sinceReady = session ? std::max(now - readyAt, 0.0) : 0.0;
        // Stays at zero while the session is being built; afterwards 1.5 seconds make 30 steps.
        figures_.pageClock = sinceReady * kPageStepsPerSecond;

        if (session) {
            audioClock.advance(*session, *audio, sinceReady);
            if (diagnostics && now >= nextDiagnostics) {
                audioClock.logDiagnostics(*session, *audio);
                // Counted from now rather than from the missed time, so a long stall leads to one
                // report and not to a burst of them.
                nextDiagnostics = now + kDiagnosticsPeriod;
            }
        }

        if (figures_.confirm == BriefingConfirm::Confirmed) {
            // Held between 0 and 1 so that the level fits a byte: 0.1 seconds after the
            // confirmation gives 0.4 and level 102, and from 0.25 seconds on it stays at 255.
            const double fade = std::min(std::max(now - confirmedAt, 0.0) / kFadeSeconds, 1.0);
            figures_.fadeLevel = static_cast<std::uint8_t>(std::lround(fade * 255.0));
        }

        // A frame that cannot begin therefore counts as incomplete, and updateConfirm then disarms
        // a page that was not yet confirmed.
        figures_.pageComplete = false;
        if (Hal_BeginFrame()) {
            ++figures_.drawnFrames;
            figures_.pageComplete =
                drawBriefingPage(textures, package.briefing, figures_.pageClock, input.names());
            // Drawn after the page, so that it covers it.
            drawFadeToBlack(figures_.fadeLevel);
            Hal_EndFrame();
        }

        // Judged after drawing, so the input read at the start of the frame is weighed against the
        // page this frame really showed.
        if (figures_.confirm != BriefingConfirm::Confirmed) {
            updateConfirm(figures_, confirmDown);
            if (figures_.confirm == BriefingConfirm::Confirmed) {
                // The fade is first computed on the next frame, so it begins near zero.
                confirmedAt = input.now();
            }
        } else if (figures_.fadeLevel == 255 && session) {
            break;
        }
    }

    Hal_Log_Info("Mission briefing confirmed; entering gameplay\n");
    // The confirming button may still be down; with this word the caller can tell it from a new
    // press.
    return input.padWord();
}

} // namespace cx::platform::detail
