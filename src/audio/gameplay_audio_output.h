#pragma once

#include "audio/openal_calls.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::platform {

// Throws cx::core::Error Io "<what> (OpenAL error <code>)" when alGetError reports an error.
void throwOnOpenAlError(const char* what);

// A counted reference to the process's one OpenAL device. The first reference opens the device through the
// platform layer unless some other component already made a context current; the last reference closes it,
// and only when a reference opened it. Main thread only.
class AudioDeviceRef {
public:
    // Throws cx::core::Error Io "Cannot initialize audio output" when no context is current afterwards.
    AudioDeviceRef();
    ~AudioDeviceRef();
    AudioDeviceRef(const AudioDeviceRef&) = delete;
    AudioDeviceRef& operator=(const AudioDeviceRef&) = delete;

    // The references held now, process-wide, and whether they opened the device.
    static std::uint64_t count() noexcept;
    static bool openedHere() noexcept;
};

// The mixer callback's bridge over a shortage: the last delivered frame fades to silence over fadeLength
// frames instead of stopping with a click, and the first frames after it cross-fade from where the fade
// stood. Frames are packed stereo (left in the low 16 bits).
struct UnderrunFade {
    std::int32_t fadeLength = 220;
    std::int32_t lastFrame = 0;
    std::int32_t fadeOutFrame = 0;
    std::int32_t crossFadeFrame = 0;
    std::int32_t fadeOutRemaining = 0;
    std::int32_t crossFadeRemaining = 0;
    bool inUnderrun = false;

    // `frames` holds `copied` frames from the ring followed by silence; fades both in place.
    void apply(std::span<std::uint32_t> frames, std::size_t copied) noexcept;
    // Everything but the length, as a reset leaves it.
    void clear() noexcept;
};

// Storage aligned for the vector units that copy and scale the staged frames.
template <typename T>
struct AudioAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{32};
    AudioAlignedAllocator() = default;
    template <typename U>
    AudioAlignedAllocator(const AudioAlignedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }
    template <typename U>
    bool operator==(const AudioAlignedAllocator<U>&) const noexcept {
        return true;
    }
};

// One stream of 44,100 Hz 16-bit stereo PCM, as packed frames (left sample in the low 16 bits, right in the
// high 16 bits), played through one OpenAL source. The producer pushes blocks whenever it has them and
// services the output once per frame; the output decides by itself when playback starts, how a shortage is
// bridged and how it recovers.
//
// Two modes, fixed at construction. Callback mode (where the library offers AL_SOFT_callback_buffer, never
// for a menu output): the mixer thread pulls frames out of a lock-free ring, the source plays on through a
// shortage, which becomes a short fade to silence. Queued mode: blocks of 128 frames go into at most 24
// queued buffers; a shortage lets the source run dry, and the output prebuffers and starts again.
//
// When no audio device can be had the output is silent ("sink=none"): it keeps the producer's contract (the
// block and FIFO bounds, pause, resets, the diagnostics) and counts the staged sound as played once it would
// have started, as a device that keeps up would, so that the game runs on a machine without sound.
//
// Never copied or moved: the mixer holds its address. Main thread only, except the mixer callback.
class GameplayAudioOutput {
public:
    static constexpr std::uint32_t kSampleRate = 44'100;
    static constexpr std::size_t kBlockFrames = 128;          // the queued upload unit
    static constexpr std::size_t kMaxBuffers = 24;            // queued buffers, about 70 ms
    static constexpr std::size_t kLargestBlock = 0x1FFF'FFFF; // frames; 4-byte frames must fit 31 bits
    static constexpr std::size_t kStagingFrames = 88'200;     // the staging FIFO's bound, 2 s
    static constexpr std::size_t kStartBuffers = 8;           // blocks buffered before a stream starts
    static constexpr std::size_t kMenuStartBuffers = 1;       // a menu cue starts with its first block
    static constexpr std::size_t kRingFrames = 22'050;        // the callback ring, 0.5 s
    static constexpr std::size_t kMinStartFrames = 128;       // the callback's least start level
    static constexpr std::uint64_t kFadeFrames = 220;         // about 5 ms: fade-in, underrun fade, cross-fade

    enum class Sink : std::uint8_t { None, Queued, Callback };

    // role names the output in every diagnostic line ("gameplay", "ui", "voice-preview"); a menu output
    // plays one-shot cues: it starts with its first block, never uses the callback and reports no underrun.
    // Throws cx::core::Error for an OpenAL failure while the source is set up, leaving no AL object behind.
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

    // Drops everything buffered and rearms the start and a fade-in; reason names the caller in the log.
    // Never throws.
    void reset(std::string_view reason) noexcept;

    // A paused output holds its sound and starts nothing until it is resumed.
    void setPaused(bool paused);
    bool paused() const noexcept { return paused_; }

    // The wanted gain, percent; values above 100 count as 100. The gain moves there by 5 per update while
    // the source plays and jumps there while it does not.
    void setTargetVolume(std::uint8_t percent);

    // One "[AudioDiag][host]" line with the output's counters; context names the caller ("periodic").
    void logHostStatus(std::string_view context) const;

    // The steps of submit and service, each also callable alone.
    void feedCallbackRing();
    void recycleProcessedBuffers();
    void queueStagedBlocks(bool flushTail);
    void updateGain();
    void startIfReady();

    const std::string& role() const noexcept { return role_; }
    bool menuOutput() const noexcept { return menu_; }
    Sink sink() const noexcept;
    const char* sinkName() const noexcept;
    bool started() const noexcept { return started_; }
    std::uint64_t submittedFrames() const noexcept { return submittedFrames_; }
    // Frames handed on: into the ring or into AL buffers, or, without a device, counted as played.
    std::uint64_t playedFrames() const noexcept { return uploadedFrames_; }
    std::size_t stagedFrames() const noexcept { return staging_.size() - stagingConsumed_; }
    std::uint64_t startCount() const noexcept { return startSequence_; }
    std::uint64_t resetCount() const noexcept { return resetSequence_; }
    std::uint64_t underrunCount() const noexcept { return underrunSequence_; }
    std::uint64_t recycledBuffers() const noexcept { return recycledBuffers_; }
    const std::string& lastResetReason() const noexcept { return lastResetReason_; }
    std::uint8_t gainPercent() const noexcept { return gainPercent_; }
    std::uint8_t targetPercent() const noexcept { return targetPercent_; }
    std::uint64_t startFrames() const noexcept { return startFrames_; }
    std::size_t ringLevel() const noexcept;
    std::uint64_t callbackReadFrames() const noexcept { return callbackReadFrames_.load(); }
    std::uint64_t callbackSilenceFrames() const noexcept { return callbackSilenceFrames_.load(); }
    std::uint64_t callbackStarvations() const noexcept { return callbackStarvations_.load(); }
    std::size_t bufferCount() const noexcept { return allBuffers_.size(); }
    std::size_t freeBufferCount() const noexcept { return freeBuffers_.size(); }
    ALuint source() const noexcept { return source_; }
    // Grows whenever the device takes sound: frames the callback read, buffers it finished, or (without a
    // device) frames counted as played.
    std::uint64_t deviceProgress() const noexcept;

    // The mixer's entry: fills `bytes` bytes of `buffer` and returns how many it wrote. Returns 0 for a null
    // user pointer.
    static ALsizei bufferCallbackThunk(void* user, void* buffer, ALsizei bytes) noexcept;

private:
    void construct();
    void destroyAlObjects() noexcept;
    void compactStaging() noexcept;
    void uploadBlock(std::span<const std::uint32_t> frames);
    void takeBackProcessed(ALint processed);
    void playSilently() noexcept;
    ALsizei renderCallback(void* buffer, ALsizei bytes) noexcept;
    ALint sourceState(const char* what) const;
    ALint roundState(const char* what) const;
    void logOpen(int frequency, int refresh, int sync, const char* device) const;

    std::optional<AudioDeviceRef> deviceRef_;
    std::string role_;
    bool menu_ = false;
    ALuint source_ = 0;
    bool paused_ = false;
    ALuint callbackBuffer_ = 0;
    LPALBUFFERCALLBACKSOFT bufferCallback_ = nullptr;
    std::vector<std::uint32_t> ring_;
    std::atomic<std::uint64_t> ringRead_{0};
    std::atomic<std::uint64_t> ringWrite_{0};
    UnderrunFade underrunFade_;
    std::uint64_t startFrames_ = kMinStartFrames;
    std::vector<ALuint> allBuffers_;
    std::vector<ALuint> freeBuffers_;
    std::vector<std::uint32_t, AudioAlignedAllocator<std::uint32_t>> staging_;
    std::vector<std::uint32_t> blockScratch_;
    std::size_t stagingConsumed_ = 0;
    std::uint64_t fadeInRemaining_ = 0;
    std::atomic<std::uint64_t> callbackReadFrames_{0};
    std::atomic<std::uint64_t> callbackSilenceFrames_{0};
    std::atomic<std::uint64_t> callbackStarvations_{0};
    std::atomic<bool> starving_{false};
    // The reset handshake: the callback touches the ring and the fade state only while `accepting_` holds,
    // and counts itself in `inCallback_`; a reset clears the flag and waits for the count to reach 0 before
    // it rewinds them.
    std::atomic<bool> accepting_{true};
    std::atomic<std::uint32_t> inCallback_{0};
    std::uint64_t submittedFrames_ = 0;
    std::uint64_t uploadedFrames_ = 0;
    std::uint64_t recycledBuffers_ = 0;
    std::uint64_t startSequence_ = 0;
    std::uint64_t underrunSequence_ = 0;
    std::uint64_t resetSequence_ = 0;
    std::uint64_t loggedStarvations_ = 0;
    bool underrunLogged_ = false;
    std::uint64_t startThreshold_ = kStartBuffers;
    bool started_ = false;
    bool prebuffering_ = true;
    // The staged sound was flushed: a short tail may start a silent output, and a menu output's last short
    // block is queued by whichever service finds room for it.
    bool flushedTail_ = false;
    std::uint8_t gainPercent_ = 100;
    std::uint8_t targetPercent_ = 100;
    std::uint8_t gainStep_ = 5;
    std::uint8_t sourceGainPercent_ = 100; // the gain last given to the source
    // Queued mode: the buffers on the source's queue, counted here (only this thread queues and unqueues), and
    // the source state read by this submit's or service's recycle step (0 outside one).
    std::int32_t queuedBuffers_ = 0;
    ALint roundState_ = 0;
    std::string lastResetReason_;
};

// The producers' side of a staging overflow. A device that stops taking sound (a mixer that no longer calls
// back) fills the staging FIFO in 2 s, and submit then throws; the game must not end for it. The pump hands
// its blocks through here: on that one error the output is reset with the reason "timeline-overflow", the
// block is dropped and play goes on. One warning per episode: overflows between which the device took no
// sound are one stall. Every other error passes on.
class AudioOverflowRecovery {
public:
    // Submits the block; false when it was dropped for an overflow.
    bool submit(GameplayAudioOutput& output, std::span<const std::uint32_t> frames);
    std::uint64_t overflows() const noexcept { return overflows_; }

private:
    std::uint64_t overflows_ = 0;
    std::uint64_t progressAtOverflow_ = 0;
    bool logged_ = false;
};

// Whether a gameplay output may use the buffer callback: on unless CX_OPENAL_CALLBACK_BUFFER is exactly "0".
// Read once per process.
bool openAlCallbackOptIn();

} // namespace cx::platform
