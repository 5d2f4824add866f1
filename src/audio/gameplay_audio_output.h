#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cx::platform {

// One stream of 44,100 Hz 16-bit stereo PCM, as packed frames (left sample in the low 16 bits, right in the
// high 16 bits). The producer pushes blocks whenever it has them and services the output once per frame; the
// output decides by itself when playback starts.
//
// This build has no device behind it: the output keeps the producer's contract (the block and FIFO bounds,
// pause, resets, the diagnostics) and counts the sound it is given, and service() counts the staged frames as
// played, as a device that keeps up would. Main thread only.
class GameplayAudioOutput {
public:
    static constexpr std::uint32_t kSampleRate = 44'100;
    static constexpr std::size_t kBlockFrames = 128;          // the device's upload unit
    static constexpr std::size_t kLargestBlock = 0x1FFF'FFFF; // frames; 4-byte frames must fit 31 bits
    static constexpr std::size_t kStagingFrames = 88'200;     // the staging FIFO's bound, 2 s
    static constexpr std::size_t kStartBuffers = 8;           // blocks buffered before a stream starts
    static constexpr std::size_t kMenuStartBuffers = 1;       // a menu cue starts with its first block

    // role names the output in every diagnostic line ("gameplay", "ui", "voice-preview"); a menu output
    // plays one-shot cues and starts with its first block.
    explicit GameplayAudioOutput(std::string role, bool menu = false);
    ~GameplayAudioOutput();
    GameplayAudioOutput(const GameplayAudioOutput&) = delete;
    GameplayAudioOutput& operator=(const GameplayAudioOutput&) = delete;

    // Stages a block and services the output. An empty block does nothing. Throws cx::core::Error
    // InvalidArgument "Gameplay audio block is too large" above kLargestBlock frames, and Io "Gameplay audio
    // timeline exceeded its FIFO bound" when the staged frames would pass kStagingFrames; a refused block
    // leaves the staged sound as it was.
    void submit(std::span<const std::uint32_t> frames);

    // The pump, once per presented frame: moves staged sound on, then the gain ramp and the start. With
    // flush, a last block shorter than kBlockFrames goes too (a short cue still plays).
    void service(bool flush = false);

    // Drops everything buffered and rearms the start; reason names the caller in the log. Never throws.
    void reset(std::string_view reason) noexcept;

    // A paused output holds its sound and starts nothing until it is resumed.
    void setPaused(bool paused);
    bool paused() const noexcept { return paused_; }

    // The wanted gain, percent; values above 100 count as 100. The gain moves there by 5 per service while
    // the output plays and jumps there while it does not.
    void setTargetVolume(std::uint8_t percent);

    // One step of the gain ramp; service() runs it, and a caller that moves sound on by itself runs it before
    // startIfReady().
    void updateGain() noexcept;

    // Starts playback once enough is buffered (kStartBuffers blocks, kMenuStartBuffers for a menu output, or
    // a flushed short tail); nothing while paused.
    void startIfReady();

    // One "[AudioDiag][host]" line with the output's counters; context names the caller ("periodic").
    void logHostStatus(std::string_view context) const;

    const std::string& role() const noexcept { return role_; }
    bool menuOutput() const noexcept { return menu_; }
    bool started() const noexcept { return started_; }
    std::uint64_t submittedFrames() const noexcept { return submittedFrames_; }
    std::uint64_t playedFrames() const noexcept { return playedFrames_; }
    std::size_t stagedFrames() const noexcept { return stagedFrames_; }
    std::uint64_t startCount() const noexcept { return startSequence_; }
    std::uint64_t resetCount() const noexcept { return resetSequence_; }
    const std::string& lastResetReason() const noexcept { return lastResetReason_; }
    std::uint8_t gainPercent() const noexcept { return gainPercent_; }
    std::uint8_t targetPercent() const noexcept { return targetPercent_; }

private:
    std::string role_;
    bool menu_ = false;
    bool paused_ = false;
    bool started_ = false;
    bool flushedTail_ = false;     // the staged sound was flushed: a short tail may start the output
    std::size_t stagedFrames_ = 0; // submitted, not yet played
    std::uint64_t submittedFrames_ = 0;
    std::uint64_t playedFrames_ = 0;
    std::uint64_t startSequence_ = 0;
    std::uint64_t resetSequence_ = 0;
    std::string lastResetReason_;
    std::uint8_t gainPercent_ = 100;
    std::uint8_t targetPercent_ = 100;
};

} // namespace cx::platform
