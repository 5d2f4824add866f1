// What the session tells the front end about the guest's presentation and sound between steps: whether a
// cinematic shows, whether its CD streaming audio may be cut short, the demo flag and volume settings, and the
// guest's audio clock and PCM. Main thread; whatever touches the VM waits for a running step first.

#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/frame/guest_callbacks.h"

#include <cstdint>

namespace cx::game {
namespace {

// The retail demo-playback byte, set while the title plays a recorded demo.
constexpr std::uint32_t kDemoPlaybackByte = 0x80116AF0;
// After the interruptible audio ends, this many quiet polls in a row (the ending one included) pass before it
// may count as interruptible again.
constexpr std::uint8_t kQuietPollsToRearm = 3;
// A retail volume byte runs 0..127; the top bit marks a value that is not one.
constexpr std::uint8_t kLoudestVolume = 127;

bool steppable(const LegacyNativeMissionBridge& bridge) noexcept {
    return bridge.running && !bridge.ended && !bridge.stopped && bridge.vm;
}

} // namespace

bool GameplaySession::isCinematicView() const {
    const LegacyNativeMissionBridge::FramePointer frame = bridge_ ? bridge_->currentFrame() : nullptr;
    if (frame && frame->snapshot) {
        return guest_fields::cinematic(frame->snapshot->snapshot);
    }
    // Before the guest has shown anything, the intro counts as a cinematic.
    return mode_ == GameplayMode::Intro;
}

void GameplaySession::pollGuestAudioState() {
    const auto silence = [this] {
        interruptibleAudio_ = 0;
        audioCooldownPending_ = 0;
        audioQuietPolls_ = 0;
    };
    if (!bridge_ || !bridge_->running) {
        silence();
        return;
    }
    const std::shared_ptr<const LegacyMissionSnapshot> snapshot = bridge_->currentSnapshot();
    const std::optional<LegacyGuestAudioDiagnostics> diagnostics = bridge_->readGuestAudioDiagnostics();
    if (!snapshot || !diagnostics) {
        silence();
        return;
    }
    const bool cine = guest_fields::cinematic(*snapshot);
    const bool xa = diagnostics->xaSet != 0;
    const bool queued = diagnostics->cdQueued != 0;
    const bool quiet = !cine && !xa && !queued;

    bool want = cine && xa;
    if (interruptibleAudio_ != 0) {
        if (quiet) {
            interruptibleAudio_ = 0;
            audioCooldownPending_ = 1;
            audioQuietPolls_ = 1;
            return;
        }
        want = true; // queued CD audio alone keeps it
    }
    if (audioCooldownPending_ == 0) {
        interruptibleAudio_ = want ? 1 : 0;
        return;
    }
    if (!quiet) {
        audioQuietPolls_ = 0;
        interruptibleAudio_ = 0;
        return;
    }
    if (++audioQuietPolls_ >= kQuietPollsToRearm) {
        audioCooldownPending_ = 0;
        audioQuietPolls_ = 0;
        interruptibleAudio_ = want ? 1 : 0;
        return;
    }
    interruptibleAudio_ = 0;
}

void GameplaySession::interruptGuestAudio() {
    waitForGuestUpdate();
    if (interruptibleAudio_ != 0 && bridge_ && bridge_->runGuestSoundUpdate()) {
        pollGuestAudioState();
    }
}

bool GameplaySession::isDemoPlaybackActive() {
    waitForGuestUpdate();
    if (!bridge_ || !steppable(*bridge_)) {
        return false;
    }
    std::uint8_t value = 0;
    return bridge_->vm->cpu.readByte(kDemoPlaybackByte, value) && value != 0;
}

GuestVolumeLevels GameplaySession::readGuestVolumeLevels() {
    waitForGuestUpdate();
    if (!bridge_ || !bridge_->vm) {
        return {};
    }
    const std::uint32_t settings = LegacyGuestCallbackProfile{}.volumeWord;
    GuestVolumeLevels levels;
    for (std::uint32_t i = 0; i < levels.percent.size(); ++i) {
        std::uint8_t volume = 0;
        if (!bridge_->vm->cpu.readByte(settings + i, volume) || volume > kLoudestVolume) {
            return {};
        }
        levels.percent[i] = static_cast<std::uint8_t>((volume * 100u + kLoudestVolume / 2) / kLoudestVolume);
    }
    levels.valid = true;
    return levels;
}

bool GameplaySession::advanceGuestAudio() {
    waitForGuestUpdate();
    if (!bridge_ || !steppable(*bridge_)) {
        return false;
    }
    if (!bridge_->vm->pumpGuestCallbacks(LegacyGuestCallbackProfile{})) {
        bridge_->halt();
        return false;
    }
    pollGuestAudioState();
    return true;
}

std::size_t GameplaySession::drainGuestAudio(std::span<std::uint32_t> frames) {
    waitForGuestUpdate();
    if (!bridge_ || !bridge_->vm) {
        return 0;
    }
    // takeFrame zeroes each entry it takes and wraps the read position with the ring.
    psx::Spu& spu = bridge_->vm->machine.spu;
    std::size_t taken = 0;
    while (taken < frames.size() && spu.takeFrame(frames[taken])) {
        ++taken;
    }
    return taken;
}

} // namespace cx::game
