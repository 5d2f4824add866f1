// The gameplay loop's frame statistics: the frame-rate text, the profile lines and the audio diagnostics.

#include "app/loop/gameplay_loop_class.h"
#include "app/loop/statistics/audio_diagnostic_lines.h"
#include "app/loop/statistics/frame_profile.h"
#include "app/settings/launcher_settings.h"
#include "audio/audio_diagnostics.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/hal_log.h"

#include <SDL2/SDL.h>
#include <array>

namespace cx::platform {
namespace {

constexpr double kAudioDiagnosticsPeriod = 1.0; // seconds of the performance counter

// Forgets what the VM counted: only between steps, when the worker does not write them.
void clearGuestProfile() {
    game::guestProfiledInstructions.store(0, std::memory_order_relaxed);
    game::guestPcHistogram.clear();
    game::resetGuestUpdateTotals();
}

// Now, in seconds of the performance counter (or of the host's clock seam).
double statisticsNow(const GameplayLoopSeams& seams) {
    if (seams.statisticsClock) {
        return seams.statisticsClock();
    }
    const std::uint64_t frequency = SDL_GetPerformanceFrequency();
    return frequency == 0 ? 0.0
                          : static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(frequency);
}

} // namespace

void GameplayLoop::startStatistics() {
    statistics_ = FrameStatistics{};
    statistics_.stepsCounted = figures_.stepsCompleted;

    // Each mission's reports are its own: the period starts with the loop, and the frame interval across
    // whatever ran between two missions is not a frame of either.
    ProfileRecord& profile = frameProfile();
    profile.enabled = profileSwitch();
    profile.startPeriod();
    profile.previousEnd.reset();
    if (!session_->guestUpdatePending()) {
        clearGuestProfile();
    }
    game::guestProfilingEnabled.store(profile.enabled, std::memory_order_relaxed);

    statistics_.audioDiagnostics = audioDiagnosticsEnabled();
    statistics_.audioDue = statisticsNow(config_.seams) + kAudioDiagnosticsPeriod;
}

void GameplayLoop::serviceAudioDiagnostics() {
    if (!statistics_.audioDiagnostics) {
        return;
    }
    const double now = statisticsNow(config_.seams);
    // The guest's half of the lines reads the VM, which belongs to the worker while a step runs: a due
    // printing waits for a frame between steps.
    if (now < statistics_.audioDue || session_->guestUpdatePending()) {
        return;
    }
    printAudioDiagnostics("periodic");
    statistics_.audioDue = now + kAudioDiagnosticsPeriod;
}

void GameplayLoop::printAudioDiagnostics(std::string_view context) {
    const std::uint64_t sequence = ++statistics_.audioSequence;
    audio_->logHostStatus(context);

    std::array<char, kAudioLineCapacity> line;
    const AudioClockFigures clock{
        .sequence = sequence,
        .context = context,
        .guestFrame = current_.guestFrame,
        .accumulator = audioAccumulator_,
        .slices = figures_.audioSlices,
        .pcmFrames = figures_.audioFrames,
        .pcmBlocks = figures_.audioReads,
        .guestPcmRead = figures_.audioFrames, // every read is submitted whole
        .guestClears = figures_.audioResets,
    };
    const std::string_view clockLine = formatAudioClockLine(line, clock);
    Hal_Log_Info("%.*s", static_cast<int>(clockLine.size()), clockLine.data());

    std::optional<game::LegacyGuestAudioDiagnostics> guest;
    if (!session_->guestUpdatePending()) {
        guest = session_->bridge().readGuestAudioDiagnostics();
    }
    const std::string_view guestLine = formatGuestAudioLine(line, sequence, guest);
    if (guest) {
        Hal_Log_Info("%.*s", static_cast<int>(guestLine.size()), guestLine.data());
    } else {
        Hal_Log_Warning("%.*s", static_cast<int>(guestLine.size()), guestLine.data());
    }
}

void GameplayLoop::recordSimulation(double milliseconds) {
    ProfileRecord& profile = frameProfile();
    if (profile.enabled) {
        profile.addSimulation(milliseconds);
    }
}

void GameplayLoop::resetPerformance() {
    statistics_.performance = PerformanceRecord{};
    // The movie's time is neither a frame of the window nor a frame interval of the profile.
    statistics_.previousFrame.reset();
    frameProfile().previousEnd.reset();
}

void GameplayLoop::endFrame() {
    const double frameStart = statisticsNow(config_.seams);
    const double frameTime = statistics_.previousFrame ? frameStart - *statistics_.previousFrame : 0.0;
    statistics_.previousFrame = frameStart;
    const std::uint64_t completed = figures_.stepsCompleted - statistics_.stepsCounted;
    statistics_.stepsCounted = figures_.stepsCompleted;
    advancePerformanceWindow(statistics_.performance, frameTime, static_cast<std::uint32_t>(completed));

    if (settingsFlags.ShowFps) {
        renderer_->drawFpsCounter(statistics_.performance.view());
    }

    ProfileRecord& profile = frameProfile();
    const double presentStart = profile.enabled ? statisticsNow(config_.seams) : 0.0;
    Hal_EndFrame();
    if (!profile.enabled) {
        return;
    }
    const double presentEnd = statisticsNow(config_.seams);
    profile.addFrame((presentEnd - presentStart) * 1000.0, presentEnd);
    // The VM's counts and the guest's totals are the worker's while a step runs: the report waits for a
    // frame between steps.
    if (profile.frames < kProfileReportFrames || session_->guestUpdatePending()) {
        return;
    }
    const std::string frameLine = formatFrameReport(profile, game::guestUpdateTotals());
    Hal_Log_Info("%s", frameLine.c_str());
    const std::string vmLine = formatVmReport(game::guestProfiledInstructions.load(std::memory_order_relaxed),
                                              profile.updates, formatVmProfileTop());
    Hal_Log_Info("%s", vmLine.c_str());

    clearGuestProfile();
    profile.enabled = profileSwitch();
    game::guestProfilingEnabled.store(profile.enabled, std::memory_order_relaxed);
    profile.startPeriod();
}

} // namespace cx::platform
