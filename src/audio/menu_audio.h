#pragma once

#include "audio/gameplay_audio_output.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace cx::platform {

// The front end's short sounds: three menu cues (0 cursor move, 1 confirm, 2 back or refusal) on the output
// "ui" and the voice preview of the options screen on "voice-preview". Playing a sound again cuts off the one
// still playing on that output.
//
// The sounds come from the disc's menu sound bank, which this build does not render yet: the cues are empty,
// so playing one does nothing, while volumes, resets and the outputs behave as with sound. Main thread only.
class MenuAudio {
public:
    static constexpr int kCueCount = 3;

    explicit MenuAudio(std::filesystem::path cuePath);
    MenuAudio(const MenuAudio&) = delete;
    MenuAudio& operator=(const MenuAudio&) = delete;

    // Keeps both outputs fed; once per presented frame.
    void service();

    // Slots 0..2; any other slot, or a cue without sound, does nothing.
    void playCue(int slot);
    void playVoicePreview();

    // Percent; values above 100 count as 100.
    void setUiVolume(std::uint8_t percent);
    void setVoicePreviewVolume(std::uint8_t percent);

    // Drops what both outputs still play.
    void reset() noexcept;

    const std::filesystem::path& cuePath() const noexcept { return cuePath_; }
    const GameplayAudioOutput& uiOutput() const noexcept { return ui_; }
    const GameplayAudioOutput& voicePreviewOutput() const noexcept { return voicePreview_; }
    // Play requests so far, whether or not the cue had sound; 0 for a slot outside 0..2.
    std::uint64_t cueRequests(int slot) const noexcept;
    std::uint64_t voicePreviewRequests() const noexcept { return voicePreviewRequests_; }

private:
    std::filesystem::path cuePath_;
    GameplayAudioOutput ui_;
    GameplayAudioOutput voicePreview_;
    std::array<std::vector<std::uint32_t>, kCueCount> cues_;
    std::vector<std::uint32_t> voicePreviewPcm_;
    std::array<std::uint64_t, kCueCount> cueRequests_{};
    std::uint64_t voicePreviewRequests_ = 0;
};

} // namespace cx::platform
