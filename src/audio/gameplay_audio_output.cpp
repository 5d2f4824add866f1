#include "audio/gameplay_audio_output.h"

#include "core/error.h"
#include "platform/hal/hal_log.h"

#include <algorithm>
#include <utility>

namespace cx::platform {

namespace {

constexpr std::uint8_t kMaxGain = 100;
constexpr std::uint8_t kGainStep = 5; // percent per service: a volume change ramps instead of clicking

} // namespace

GameplayAudioOutput::GameplayAudioOutput(std::string role, bool menu)
    : role_(std::move(role))
    , menu_(menu) {}

GameplayAudioOutput::~GameplayAudioOutput() = default;

void GameplayAudioOutput::submit(std::span<const std::uint32_t> frames) {
    if (frames.empty()) {
        return;
    }
    if (frames.size() > kLargestBlock) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Gameplay audio block is too large");
    }
    // Counted before the bound, so that the diagnostics show what the producer tried to hand over.
    submittedFrames_ += frames.size();
    const std::size_t room = kStagingFrames - std::min(stagedFrames_, kStagingFrames);
    if (frames.size() > room) {
        throw core::Error(core::ErrorKind::Io, "Gameplay audio timeline exceeded its FIFO bound");
    }
    stagedFrames_ += frames.size();
    service(false);
}

void GameplayAudioOutput::service(bool flush) {
    if (flush && stagedFrames_ > 0) {
        flushedTail_ = true;
    }
    updateGain();
    startIfReady();
    if (started_ && !paused_) {
        playedFrames_ += stagedFrames_;
        stagedFrames_ = 0;
        flushedTail_ = false;
    }
}

void GameplayAudioOutput::reset(std::string_view reason) noexcept {
    ++resetSequence_;
    Hal_Log_Info("[AudioDiag][reset] role=%s reason=%.*s sequence=%llu\n", role_.c_str(),
                 static_cast<int>(reason.size()), reason.data(),
                 static_cast<unsigned long long>(resetSequence_));
    try {
        lastResetReason_.assign(reason);
    } catch (...) {
        // Only the diagnostics lose the reason; the reset itself must not fail.
        lastResetReason_.clear();
    }
    stagedFrames_ = 0;
    started_ = false;
    flushedTail_ = false;
}

void GameplayAudioOutput::setPaused(bool paused) {
    paused_ = paused;
}

void GameplayAudioOutput::setTargetVolume(std::uint8_t percent) {
    targetPercent_ = std::min(percent, kMaxGain);
    updateGain();
}

void GameplayAudioOutput::updateGain() noexcept {
    if (!started_ || paused_) {
        gainPercent_ = targetPercent_;
        return;
    }
    if (gainPercent_ < targetPercent_) {
        gainPercent_ = static_cast<std::uint8_t>(std::min<int>(gainPercent_ + kGainStep, targetPercent_));
    } else if (gainPercent_ > targetPercent_) {
        gainPercent_ = static_cast<std::uint8_t>(std::max<int>(gainPercent_ - kGainStep, targetPercent_));
    }
}

void GameplayAudioOutput::startIfReady() {
    if (paused_ || started_) {
        return;
    }
    const std::size_t threshold = (menu_ ? kMenuStartBuffers : kStartBuffers) * kBlockFrames;
    if (stagedFrames_ < threshold && !(flushedTail_ && stagedFrames_ > 0)) {
        return;
    }
    started_ = true;
    ++startSequence_;
    const std::size_t blocks = (stagedFrames_ + kBlockFrames - 1) / kBlockFrames;
    Hal_Log_Info("[AudioDiag][start] role=%s sequence=%llu queued=%d staged=%zu\n", role_.c_str(),
                 static_cast<unsigned long long>(startSequence_), static_cast<int>(blocks), stagedFrames_);
}

void GameplayAudioOutput::logHostStatus(std::string_view context) const {
    Hal_Log_Info(
        "[AudioDiag][host] role=%s context=%.*s sink=none started=%u paused=%u staged_frames=%zu "
        "gain=%.3f target_gain=%u submitted=%llu played=%llu starts=%llu resets=%llu\n",
        role_.c_str(), static_cast<int>(context.size()), context.data(), started_ ? 1u : 0u,
        paused_ ? 1u : 0u, stagedFrames_, gainPercent_ / 100.0, static_cast<unsigned>(targetPercent_),
        static_cast<unsigned long long>(submittedFrames_), static_cast<unsigned long long>(playedFrames_),
        static_cast<unsigned long long>(startSequence_), static_cast<unsigned long long>(resetSequence_));
}

} // namespace cx::platform
