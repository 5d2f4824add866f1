#include "audio/menu_audio.h"

#include <algorithm>
#include <span>
#include <utility>

namespace cx::platform {

namespace {

constexpr std::uint8_t kMaxVolume = 100;

} // namespace

MenuAudio::MenuAudio(std::filesystem::path cuePath)
    : cuePath_(std::move(cuePath))
    , ui_("ui", true)
    , voicePreview_("voice-preview", true) {}

void MenuAudio::service() {
    ui_.service();
    // No tail flush: the rest of a long sound goes on as the output takes it.
    voicePreview_.service();
}

void MenuAudio::playCue(int slot) {
    if (slot < 0 || slot >= kCueCount) {
        return;
    }
    const auto index = static_cast<std::size_t>(slot);
    ++cueRequests_[index];
    const std::vector<std::uint32_t>& cue = cues_[index];
    if (cue.empty()) {
        return;
    }
    ui_.reset("ui-retrigger");
    ui_.submit(std::span<const std::uint32_t>(cue));
    // A cue's last block is usually short; flushing it makes the whole cue play and starts the output.
    ui_.service(true);
}

void MenuAudio::playVoicePreview() {
    ++voicePreviewRequests_;
    if (voicePreviewPcm_.empty()) {
        return;
    }
    voicePreview_.reset("voice-preview-retrigger");
    voicePreview_.submit(std::span<const std::uint32_t>(voicePreviewPcm_));
    voicePreview_.service(true);
}

void MenuAudio::setUiVolume(std::uint8_t percent) {
    ui_.setTargetVolume(std::min(percent, kMaxVolume));
}

void MenuAudio::setVoicePreviewVolume(std::uint8_t percent) {
    voicePreview_.setTargetVolume(std::min(percent, kMaxVolume));
}

void MenuAudio::reset() noexcept {
    ui_.reset("ui-reset");
    voicePreview_.reset("voice-preview-reset");
}

std::uint64_t MenuAudio::cueRequests(int slot) const noexcept {
    if (slot < 0 || slot >= kCueCount) {
        return 0;
    }
    return cueRequests_[static_cast<std::size_t>(slot)];
}

} // namespace cx::platform
