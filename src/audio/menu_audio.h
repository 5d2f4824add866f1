#pragma once

#include "audio/gameplay_audio_output.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace cx::platform {

// The front end's short sounds: three menu cues (0 cursor move, 1 confirm, 2 back or refusal) on the output
// "ui" and the voice preview of the options screen on "voice-preview", both menu outputs. The program carries
// no sound of its own: the sounds are rendered once, at construction, from the disc's menu sound bank
// (COMMON/BEEPSX.VH and .VB) with the emulated SPU. Playing a sound again cuts off the one still playing on
// that output. Main thread only.
class MenuAudio {
public:
    static constexpr int kCueCount = 3;

    // What a disc without a usable bank gives: the error, or menus without sounds.
    enum class MissingBank : std::uint8_t { Throw, Silence };

    // Throws cx::core::Error: what opening the disc and reading the bank throw (NotFound for a missing bank
    // file), InvalidArgument "<path> is a directory" when a bank path names a folder, InvalidData "Cannot
    // decode retail COMMON/BEEPSX menu cue <n>" or "Cannot decode retail OPTIONS voice preview" when a sound
    // renders to nothing. With MissingBank::Silence those failures are logged as a warning instead, and the
    // menus play without sounds: a disc whose bank cannot be read still reaches the title menu.
    explicit MenuAudio(std::filesystem::path cuePath, MissingBank missing = MissingBank::Throw);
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
    // The rendered sounds: slot 0 is bank cue 2, slot 1 bank cue 1, slot 2 bank cue 0; the preview bank cue 4.
    const std::vector<std::uint32_t>& cue(int slot) const;
    const std::vector<std::uint32_t>& voicePreviewPcm() const noexcept { return voicePreviewPcm_; }
    // Play requests so far, whether or not the cue had sound; 0 for a slot outside 0..2.
    std::uint64_t cueRequests(int slot) const noexcept;
    std::uint64_t voicePreviewRequests() const noexcept { return voicePreviewRequests_; }

private:
    void loadSounds();

    std::filesystem::path cuePath_;
    GameplayAudioOutput ui_;
    GameplayAudioOutput voicePreview_;
    std::array<std::vector<std::uint32_t>, kCueCount> cues_;
    std::vector<std::uint32_t> voicePreviewPcm_;
    std::array<std::uint64_t, kCueCount> cueRequests_{};
    std::uint64_t voicePreviewRequests_ = 0;
};

} // namespace cx::platform
