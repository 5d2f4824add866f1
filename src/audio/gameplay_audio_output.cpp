/*
 * Carries stereo 16-bit frames from the game to an OpenAL source. A submitted block first waits in
 * a staging list and then moves on by one of two sinks: a ring that the mixer's callback empties,
 * or a queue of OpenAL buffers that are recycled once played. Without a source the same calls keep
 * the counts and the start logic going but make no sound. Submit and service both feed the sink,
 * then adjust the gain, then start the source if enough is waiting. Ring positions and callback
 * counters are atomics because the callback runs on the mixer's thread; the remaining state
 * belongs to the calling side.
 */
#include "audio/gameplay_audio_output.h"

#include "core/error.h"
#include "platform/hal/hal_log.h"
#include "platform/os/environment.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <utility>

namespace cx::platform {

namespace {

// Volumes are percentages; setTargetVolume cuts anything above this, so the factor handed to
// OpenAL stays between 0 and 1.
constexpr std::uint8_t kMaxGain = 100;
constexpr std::size_t kCallbackPrebufferBlocks = 1; // the callback's start level in blocks, before the refresh

// Process-wide state of the shared device: the references held and whether they opened it.
std::uint64_t gDeviceReferences = 0;
bool gDeviceOpenedHere = false;

// A frame holds the left sample in its low 16 bits and the right one in its high 16 bits, which on
// a little-endian machine is the left-right order that AL_FORMAT_STEREO16 reads from memory.
std::int16_t leftOf(std::uint32_t frame) noexcept {
    return static_cast<std::int16_t>(frame & 0xFFFFu);
}
std::int16_t rightOf(std::uint32_t frame) noexcept {
    return static_cast<std::int16_t>(frame >> 16);
}
// Each sample goes through a 16-bit unsigned type first, so that the sign bits of a negative left
// sample cannot spill into the right half: left -1 and right 2 give 0x0002FFFF. Values outside the
// 16-bit range wrap round; the fades here only pass scaled-down or blended samples, which stay
// inside it.
std::uint32_t packFrame(std::int32_t left, std::int32_t right) noexcept {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(left)) |
           static_cast<std::uint32_t>(static_cast<std::uint16_t>(right)) << 16;
}

// The fade-in after a reset: while the counter n runs down from 220 each frame is scaled by (221 - n) / 220,
// so the first frame gets 1/220 and the 220th the whole sound.
void applyFadeIn(std::span<std::uint32_t> frames, std::uint64_t& remaining) noexcept {
    const auto length = static_cast<std::int32_t>(GameplayAudioOutput::kFadeFrames);
    // The counter belongs to the caller and lasts from block to block, so a fade longer than one
    // block goes on in the next. With 110 left the scale is 221 - 110 = 111, about half the sound.
    for (std::size_t i = 0; i < frames.size() && remaining > 0; ++i, --remaining) {
        const std::int32_t scale = length + 1 - static_cast<std::int32_t>(remaining);
        frames[i] = packFrame(leftOf(frames[i]) * scale / length, rightOf(frames[i]) * scale / length);
    }
}

const char* stateName(ALint state) noexcept {
    switch (state) {
    case AL_INITIAL:
        return "initial";
    case AL_PLAYING:
        return "playing";
    case AL_PAUSED:
        return "paused";
    case AL_STOPPED:
        return "stopped";
    default:
        return "unknown";
    }
}

// The source state that the recycle step read holds for the rest of one submit or service, whose own start
// or stop keeps it current; the next round reads it again. The guard forgets it however the round ends.
struct RoundEnd {
    // Zero means that no state is held. It cannot be mistaken for a real one, because the OpenAL
    // source states are all nonzero.
    ALint& state;
    ~RoundEnd() { state = 0; }
};

// AudioOverflowRecovery::submit recognises the overflow by this very text, so the throw and the
// comparison must go on sharing the one constant.
constexpr const char* kTimelineOverflow = "Gameplay audio timeline exceeded its FIFO bound";

unsigned long long ull(std::uint64_t value) noexcept {
    return static_cast<unsigned long long>(value);
}

} // namespace

// OpenAL keeps the first error until it is read, and reading clears it. One check can therefore
// cover several calls in a row, but an error left over from earlier would be blamed on the step
// named here; construct and reset clear it before they begin.
void throwOnOpenAlError(const char* what) {
    const ALenum error = openAlCalls().getError();
    if (error != AL_NO_ERROR) {
        throw core::Error(core::ErrorKind::Io,
                          std::string(what) + " (OpenAL error " + std::to_string(error) + ")");
    }
}

// The callback sink is wanted unless the variable is exactly "0"; unset or empty counts as yes.
// The answer is fixed at the first call, so a later change of the environment has no effect.
bool openAlCallbackOptIn() {
    static const bool optIn = [] {
        const std::optional<std::string> value = environmentValue("CX_OPENAL_CALLBACK_BUFFER");
        return !value.has_value() || *value != "0";
    }();
    return optIn;
}

// The first reference opens the device only if no context is current yet; a context that somebody
// else made is used but not owned. On failure the constructor throws before it counts itself,
// which matches the language's rule that the destructor of a half-built object does not run.
AudioDeviceRef::AudioDeviceRef() {
    OpenAlCalls& al = openAlCalls();
    if (gDeviceReferences == 0) {
        gDeviceOpenedHere = al.getCurrentContext() == nullptr;
        if (gDeviceOpenedHere) {
            (void)al.openDevice(); // the context check below tells whether it worked
        }
    }
    if (al.getCurrentContext() == nullptr) {
        // Opening may have got part of the way without leaving a current context, so the device is
        // closed again before the error is reported.
        if (gDeviceOpenedHere) {
            al.closeDevice();
        }
        gDeviceOpenedHere = false;
        throw core::Error(core::ErrorKind::Io, "Cannot initialize audio output");
    }
    ++gDeviceReferences;
}

AudioDeviceRef::~AudioDeviceRef() {
    if (gDeviceReferences == 0) {
        return;
    }
    --gDeviceReferences;
    // The last reference closes the device only when the first one opened it; a context found
    // already current is left to its owner.
    if (gDeviceReferences == 0 && gDeviceOpenedHere) {
        openAlCalls().closeDevice();
        gDeviceOpenedHere = false;
    }
}

std::uint64_t AudioDeviceRef::count() noexcept {
    return gDeviceReferences;
}

bool AudioDeviceRef::openedHere() noexcept {
    return gDeviceOpenedHere;
}

// Smooths the joins between sound and silence. The first copied entries of frames are real sound
// and the rest is a gap to fill. Sound after a gap is blended in from the last frame delivered,
// and a gap starts from the last real frame and sinks to zero. Both counters outlive the call, so
// a fade may stretch over several blocks.
void UnderrunFade::apply(std::span<std::uint32_t> frames, std::size_t copied) noexcept {
    if (frames.empty()) {
        return;
    }
    const std::int32_t length = std::max(fadeLength, 1);
    const std::size_t k = std::min(copied, frames.size());
    if (k > 0) {
        // Real sound is back after a gap: blend from wherever the fade-out had got to, which need
        // not be zero yet.
        if (inUnderrun) {
            crossFadeFrame = lastFrame;
            crossFadeRemaining = length;
        }
        const auto old = static_cast<std::uint32_t>(crossFadeFrame);
        for (std::size_t i = 0; i < k && crossFadeRemaining > 0; ++i) {
            // The old frame's weight falls to 0 as the new one's rises to the whole. With a length
            // of 4 the old frame gets 3/4, 2/4, 1/4 and 0, and the new sound 1/4, 2/4, 3/4 and
            // 4/4.
            const std::int32_t r = --crossFadeRemaining;
            frames[i] = packFrame((leftOf(old) * r + leftOf(frames[i]) * (length - r)) / length,
                                  (rightOf(old) * r + rightOf(frames[i]) * (length - r)) / length);
        }
        // Taken after the blend, so it is the frame as heard. A fade-out that starts from it has
        // no jump even when the blend was still under way.
        lastFrame = static_cast<std::int32_t>(frames[k - 1]);
        if (k == frames.size()) {
            inUnderrun = false;
            return;
        }
    }
    // A gap that merely goes on from the previous call keeps its running fade-out. A gap that
    // begins now, or follows a few real frames in this block, starts a new one.
    if (!(inUnderrun && k == 0)) {
        fadeOutFrame = lastFrame;
        fadeOutRemaining = length;
    }
    const auto from = static_cast<std::uint32_t>(fadeOutFrame);
    for (std::size_t i = k; i < frames.size(); ++i) {
        // With a length of 4 the held frame is played at 3/4, 2/4, 1/4 and 0, and the floor at 0
        // keeps the rest of the gap silent.
        const std::int32_t r = std::max(fadeOutRemaining - 1, 0);
        frames[i] = packFrame(leftOf(from) * r / length, rightOf(from) * r / length);
        fadeOutRemaining = r;
    }
    lastFrame = static_cast<std::int32_t>(frames.back());
    inUnderrun = true;
}

// Forgets every frame and counter but keeps the configured fade length, which is a setting and not
// part of the running state.
void UnderrunFade::clear() noexcept {
    const std::int32_t length = fadeLength;
    *this = UnderrunFade{};
    fadeLength = length;
}

GameplayAudioOutput::GameplayAudioOutput(std::string role, bool menu)
    : role_(std::move(role))
    , menu_(menu) {
    startThreshold_ = menu_ ? kMenuStartBuffers : kStartBuffers;
    staging_.reserve(kStagingFrames);
    try {
        deviceRef_.emplace();
    } catch (const core::Error& error) {
        // A machine without a usable device still runs the game, silently.
        Hal_Log_Warning("[AudioDiag][open] role=%s source=0 device=\"none\" sample_hz=%u block_frames=%zu "
                        "sink=none callback_opt_in=%u error=\"%s\"\n",
                        role_.c_str(), kSampleRate, kBlockFrames, openAlCallbackOptIn() ? 1u : 0u, error.what());
        return;
    }
    // Outside the try on purpose: a missing device gives a silent output, but a device that opens
    // and then refuses a source or buffer makes the constructor throw.
    construct();
}

void GameplayAudioOutput::construct() {
    OpenAlCalls& al = openAlCalls();
    ring_.assign(kRingFrames, 0);
    allBuffers_.reserve(kMaxBuffers);
    freeBuffers_.reserve(kMaxBuffers);
    blockScratch_.reserve(kBlockFrames);

    // Drops an error left by earlier OpenAL calls, which the first check below would otherwise
    // report as its own.
    al.getError();
    ALuint source = 0;
    al.genSources(1, &source);
    throwOnOpenAlError("Cannot create gameplay audio source");
    // Stored only after the check, so a failed creation leaves source_ at 0 and there is nothing
    // to delete.
    source_ = source;
    try {
        al.sourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        throwOnOpenAlError("Cannot configure gameplay audio source");
        al.sourcef(source_, AL_GAIN, 1.0f);
        throwOnOpenAlError("Cannot configure gameplay audio gain");

        // Menu outputs always take the queued sink, since the flushing of a cue's short last block
        // is done there. A null function pointer also leads to the queued sink.
        if (!menu_ && openAlCallbackOptIn() && al.isExtensionPresent("AL_SOFT_callback_buffer") == AL_TRUE) {
            bufferCallback_ = reinterpret_cast<LPALBUFFERCALLBACKSOFT>(al.getProcAddress("alBufferCallbackSOFT"));
        }
        if (bufferCallback_ != nullptr) {
            ALuint buffer = 0;
            al.genBuffers(1, &buffer);
            throwOnOpenAlError("Cannot create callback audio buffer");
            callbackBuffer_ = buffer;
            // OpenAL keeps this object's address as the callback's user data, so the object must
            // stay where it is until the buffer is deleted.
            bufferCallback_(callbackBuffer_, AL_FORMAT_STEREO16, static_cast<ALsizei>(kSampleRate),
                            &GameplayAudioOutput::bufferCallbackThunk, this);
            throwOnOpenAlError("Cannot configure callback audio buffer");
            al.sourcei(source_, AL_BUFFER, static_cast<ALint>(callbackBuffer_));
            throwOnOpenAlError("Cannot attach callback audio buffer");
        }

        ALCint frequency = 0;
        ALCint refresh = 0;
        ALCint sync = 0;
        const char* deviceName = "unknown";
        ALCcontext* context = al.getCurrentContext();
        ALCdevice* device = context != nullptr ? al.getContextsDevice(context) : nullptr;
        if (device != nullptr) {
            al.getIntegerv(device, ALC_FREQUENCY, 1, &frequency);
            al.getIntegerv(device, ALC_REFRESH, 1, &refresh);
            al.getIntegerv(device, ALC_SYNC, 1, &sync);
            if (const ALCchar* name = al.getString(device, ALC_DEVICE_SPECIFIER); name != nullptr) {
                deviceName = name;
            }
        }
        if (bufferCallback_ != nullptr && refresh > 0) {
            // One device update period, rounded up: the mixer then never finds less than a period waiting.
            const auto period = static_cast<std::uint64_t>((refresh + kSampleRate - 1) / refresh);
            // The period is rounded up by adding refresh - 1 before the division: a rate of 1000
            // at 300 updates a second gives 1299 / 300 = 4 frames, where plain division gives 3.
            // The result is both the level needed to start the source and the level at which a
            // starved callback resumes.
            startFrames_ = std::max<std::uint64_t>(kMinStartFrames, period);
        }
        logOpen(frequency, refresh, sync, deviceName);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever was made
        // so far is deleted here.
        destroyAlObjects();
        throw;
    }
}

void GameplayAudioOutput::logOpen(int frequency, int refresh, int sync, const char* device) const {
    Hal_Log_Info("[AudioDiag][open] role=%s source=%u device=\"%s\" device_hz=%d refresh=%d sync=%d "
                 "sample_hz=%u block_frames=%zu start_buffers=%zu start_frames=%zu max_buffers=%zu sink=%s "
                 "ring_frames=%zu callback_opt_in=%u\n",
                 role_.c_str(), source_, device, frequency, refresh, sync, kSampleRate, kBlockFrames,
                 kCallbackPrebufferBlocks, static_cast<std::size_t>(startFrames_), kMaxBuffers, sinkName(),
                 kRingFrames, openAlCallbackOptIn() ? 1u : 0u);
}

// Works on a partly built object too, as each step first checks that there is something to delete.
// The order matters: OpenAL refuses to delete a buffer still attached to a source, so the callback
// buffer is detached first and the source goes before the queued buffers.
void GameplayAudioOutput::destroyAlObjects() noexcept {
    OpenAlCalls& al = openAlCalls();
    if (callbackBuffer_ != 0) {
        al.sourcei(source_, AL_BUFFER, 0);
        al.deleteBuffers(1, &callbackBuffer_);
        callbackBuffer_ = 0;
    }
    if (source_ != 0) {
        al.deleteSources(1, &source_);
        source_ = 0;
    }
    if (!allBuffers_.empty()) {
        // allBuffers_ holds the name of each queue buffer made, queued or free, so the free list
        // is simply emptied and not deleted a second time.
        al.deleteBuffers(static_cast<ALsizei>(allBuffers_.size()), allBuffers_.data());
        allBuffers_.clear();
        freeBuffers_.clear();
    }
    bufferCallback_ = nullptr;
    al.getError();
}

GameplayAudioOutput::~GameplayAudioOutput() {
    if (source_ == 0) {
        return;
    }
    // Reset stops the source but opens the callback's door again at its end, which is why the door
    // is shut once more below. The device reference is a member and ends after this body, so the
    // OpenAL objects are deleted while the device is still held.
    reset("destroy");
    // The stopped source is not mixed any more; a callback still on its way out is waited for.
    accepting_.store(false);
    while (inCallback_.load() != 0) {
        std::this_thread::yield();
    }
    destroyAlObjects();
}

GameplayAudioOutput::Sink GameplayAudioOutput::sink() const noexcept {
    if (source_ == 0) {
        return Sink::None;
    }
    return bufferCallback_ != nullptr ? Sink::Callback : Sink::Queued;
}

const char* GameplayAudioOutput::sinkName() const noexcept {
    switch (sink()) {
    case Sink::Callback:
        return "callback";
    case Sink::Queued:
        return "queued";
    case Sink::None:
        break;
    }
    return "none";
}

// A number that grows while the sink consumes sound: frames read by the callback, buffers
// recycled, or frames played silently. The units differ, so it is only good for asking whether
// anything moved since an earlier reading. Reset adds nothing to it.
std::uint64_t GameplayAudioOutput::deviceProgress() const noexcept {
    switch (sink()) {
    case Sink::Callback:
        return callbackReadFrames_.load();
    case Sink::Queued:
        return recycledBuffers_;
    case Sink::None:
        break;
    }
    return uploadedFrames_;
}

std::size_t GameplayAudioOutput::ringLevel() const noexcept {
    // Both positions count frames for the output's whole life and are reduced to an index only
    // when the ring is accessed. Their difference is the fill: 1000 written and 400 read leave
    // 600, and equal positions mean an empty ring.
    const std::uint64_t level = ringWrite_.load(std::memory_order_acquire) - ringRead_.load(std::memory_order_acquire);
    return static_cast<std::size_t>(std::min<std::uint64_t>(kRingFrames, level));
}

// Takes the whole block or throws. An empty block does nothing, one above kLargestBlock is an
// argument error, and one that does not fit in staging is the overflow that AudioOverflowRecovery
// handles; in the last two cases no frame of the block is staged.
void GameplayAudioOutput::submit(std::span<const std::uint32_t> frames) {
    if (frames.empty()) {
        return;
    }
    if (frames.size() > kLargestBlock) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Gameplay audio block is too large");
    }
    // Counted before the bound, so that the diagnostics show what the producer tried to hand over.
    submittedFrames_ += frames.size();
    compactStaging();
    const std::size_t staged = stagedFrames();
    if (frames.size() > kStagingFrames - std::min(staged, kStagingFrames)) {
        throw core::Error(core::ErrorKind::Io, kTimelineOverflow);
    }
    // Staging was reserved at its full bound, and the check above keeps waiting plus new frames
    // within it. Once the consumed front is erased, the insert therefore fits without moving the
    // storage.
    if (staging_.size() + frames.size() > staging_.capacity()) {
        // The moved-on frames at the front make room without a new allocation.
        staging_.erase(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(stagingConsumed_));
        stagingConsumed_ = 0;
    }
    staging_.insert(staging_.end(), frames.begin(), frames.end());
    if (source_ == 0) {
        service(false);
        return;
    }
    const RoundEnd roundEnd{roundState_};
    if (bufferCallback_ != nullptr) {
        feedCallbackRing();
    } else {
        // Finished buffers come back first, because they free the places that the next step fills.
        // This step also reads the source state that the gain and start steps then share.
        recycleProcessedBuffers();
        queueStagedBlocks(false);
    }
    updateGain();
    startIfReady();
}

// One round without new frames, for the times when nothing is submitted. With flushTail the last
// frames are queued even if they do not fill a block; otherwise they wait for more.
void GameplayAudioOutput::service(bool flushTail) {
    if (source_ == 0) {
        // An output that has already started empties staging here. The second call below does the
        // same for one that only reaches its start level in this round, so its first frames do not
        // wait for the next service.
        playSilently();
        if (flushTail && stagedFrames() > 0) {
            flushedTail_ = true;
        }
        updateGain();
        startIfReady();
        playSilently();
        return;
    }
    const RoundEnd roundEnd{roundState_};
    if (menu_ && flushTail) {
        // A one-shot cue is whole once flushed: its last short block goes too, whichever later service finds
        // room for it, and is not left behind when the cue is longer than the queue.
        flushedTail_ = true;
    }
    if (bufferCallback_ != nullptr) {
        feedCallbackRing();
    } else {
        recycleProcessedBuffers();
        // For a menu output the wish to flush lasts until staging is empty; for other outputs it
        // holds for this call alone.
        queueStagedBlocks(flushTail || flushedTail_);
        if (stagedFrames() == 0) {
            flushedTail_ = false;
        }
    }
    updateGain();
    startIfReady();
}

void GameplayAudioOutput::playSilently() noexcept {
    // Without a device, a started output plays what it is given at once.
    if (started_ && !paused_) {
        uploadedFrames_ += stagedFrames();
        staging_.clear();
        stagingConsumed_ = 0;
        flushedTail_ = false;
    }
}

// Moves staged frames into the ring until staging is empty or the ring is full; what does not fit
// stays staged for a later round. This side alone advances ringWrite_, so it may read it relaxed.
// The acquire on ringRead_ makes sure the callback has finished copying out of the places about to
// be overwritten.
void GameplayAudioOutput::feedCallbackRing() {
    if (bufferCallback_ == nullptr) {
        return;
    }
    while (stagedFrames() > 0) {
        const std::uint64_t write = ringWrite_.load(std::memory_order_relaxed);
        const std::uint64_t level =
            std::min<std::uint64_t>(kRingFrames, write - ringRead_.load(std::memory_order_acquire));
        const std::size_t n = std::min(static_cast<std::size_t>(kRingFrames - level), stagedFrames());
        if (n == 0) {
            break;
        }
        const std::size_t at = static_cast<std::size_t>(write % kRingFrames);
        // A copy that reaches the end of the ring goes on at its start. In a ring of 8 with the
        // write index at 6, 4 frames split into 2 at places 6 and 7 and 2 at places 0 and 1.
        const std::size_t first = std::min(n, kRingFrames - at);
        const std::uint32_t* from = staging_.data() + stagingConsumed_;
        std::memcpy(ring_.data() + at, from, first * sizeof(std::uint32_t));
        std::memcpy(ring_.data(), from + first, (n - first) * sizeof(std::uint32_t));
        // The release publishes the frames copied above. Were the position stored before the
        // copies, the callback could play places not yet filled.
        ringWrite_.store(write + n, std::memory_order_release);
        uploadedFrames_ += n;
        stagingConsumed_ += n;
    }
    compactStaging();
}

// Consumed frames are only skipped by an offset and removed here. Clearing an emptied list keeps
// its reserved storage.
void GameplayAudioOutput::compactStaging() noexcept {
    if (stagingConsumed_ == 0) {
        return;
    }
    if (stagingConsumed_ >= staging_.size()) {
        staging_.clear();
        stagingConsumed_ = 0;
        return;
    }
    // The front is erased only when it is at least one block and at least half the list, so no
    // more frames are moved than were consumed. With 3 of 5 blocks consumed, the remaining 2 move;
    // with 2 of 5 nothing does yet.
    if (stagingConsumed_ >= kBlockFrames && stagingConsumed_ * 2 >= staging_.size()) {
        staging_.erase(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(stagingConsumed_));
        stagingConsumed_ = 0;
    }
}

void GameplayAudioOutput::queueStagedBlocks(bool flushTail) {
    if (source_ == 0 || bufferCallback_ != nullptr) {
        return;
    }
    while (queuedBuffers_ < static_cast<std::int32_t>(kMaxBuffers)) {
        const std::size_t available = stagedFrames();
        // Only whole blocks are queued, unless a flush is asked for and some frames are left; an
        // empty staging list ends the loop either way.
        if (available < kBlockFrames && !(flushTail && available > 0)) {
            break;
        }
        const std::size_t n = std::min(available, kBlockFrames);
        uploadBlock({staging_.data() + stagingConsumed_, n});
        // Advanced only after the upload succeeded, so a block whose upload throws is still
        // staged.
        stagingConsumed_ += n;
    }
    compactStaging();
}

// Uses a free buffer or makes a new one, fills it and queues it. A buffer name is at any time
// either queued or in the free list, and allBuffers_ keeps it for the final deletion.
void GameplayAudioOutput::uploadBlock(std::span<const std::uint32_t> frames) {
    OpenAlCalls& al = openAlCalls();
    ALuint id = 0;
    if (!freeBuffers_.empty()) {
        id = freeBuffers_.back();
        freeBuffers_.pop_back();
    } else {
        al.genBuffers(1, &id);
        throwOnOpenAlError("Cannot create gameplay audio buffer");
        try {
            allBuffers_.push_back(id);
        } catch (...) {
            al.deleteBuffers(1, &id);
            throw;
        }
    }
    try {
        const std::uint32_t* data = frames.data();
        if (fadeInRemaining_ > 0) {
            // The fade works on a copy because the staged frames are read-only here. OpenAL copies
            // the data in the call below, so the scratch block can be used again for the next
            // upload.
            blockScratch_.assign(frames.begin(), frames.end());
            applyFadeIn(blockScratch_, fadeInRemaining_);
            data = blockScratch_.data();
        }
        al.bufferData(id, AL_FORMAT_STEREO16, data, static_cast<ALsizei>(frames.size() * sizeof(std::uint32_t)),
                      static_cast<ALsizei>(kSampleRate));
        throwOnOpenAlError("Cannot upload gameplay audio");
        al.sourceQueueBuffers(source_, 1, &id);
        throwOnOpenAlError("Cannot queue gameplay audio");
        ++queuedBuffers_;
    } catch (...) {
        // The buffer was not queued: it stays ready for the next block.
        freeBuffers_.push_back(id);
        throw;
    }
    uploadedFrames_ += frames.size();
}

void GameplayAudioOutput::takeBackProcessed(ALint processed) {
    OpenAlCalls& al = openAlCalls();
    // All finished buffers in one call: they leave the queue in order, as one call a buffer would take them.
    std::array<ALuint, kMaxBuffers> ids{};
    while (processed > 0) {
        const ALint count = std::min<ALint>(processed, static_cast<ALint>(ids.size()));
        al.sourceUnqueueBuffers(source_, count, ids.data());
        throwOnOpenAlError("Cannot recycle gameplay audio buffer");
        queuedBuffers_ = std::max(queuedBuffers_ - count, 0);
        for (ALint i = 0; i < count; ++i) {
            // Checked before the push, so the free list never outgrows the storage reserved for it
            // in construct.
            if (freeBuffers_.size() >= kMaxBuffers) {
                throw core::Error(core::ErrorKind::Io, "Gameplay audio recycle queue exceeded its bound");
            }
            ++recycledBuffers_;
            freeBuffers_.push_back(ids[static_cast<std::size_t>(i)]);
        }
        processed -= count;
    }
}

// Takes back what the source has finished and records its state for the rest of the round. It must
// run before new blocks are queued: on a source that has stopped, it could not tell new blocks
// from played ones.
void GameplayAudioOutput::recycleProcessedBuffers() {
    if (source_ == 0 || bufferCallback_ != nullptr) {
        return;
    }
    OpenAlCalls& al = openAlCalls();
    ALint processed = 0;
    ALint state = AL_STOPPED;
    al.getSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    al.getSourcei(source_, AL_SOURCE_STATE, &state);
    throwOnOpenAlError("Cannot query processed gameplay audio");
    roundState_ = state;
    if (state == AL_PLAYING) {
        prebuffering_ = false;
    } else {
        // The buffers of a stopped source are taken back once, when the stop is first seen; from then on the
        // queue is only refilled, so that a restart plays no stale block.
        if (prebuffering_) {
            return;
        }
        prebuffering_ = true;
    }
    takeBackProcessed(processed);
}

// The state the recycle step recorded, or a fresh query outside a round and on the callback sink,
// which has no recycle step.
ALint GameplayAudioOutput::roundState(const char* what) const {
    return roundState_ != 0 ? roundState_ : sourceState(what);
}

ALint GameplayAudioOutput::sourceState(const char* what) const {
    ALint state = AL_STOPPED;
    openAlCalls().getSourcei(source_, AL_SOURCE_STATE, &state);
    throwOnOpenAlError(what);
    return state;
}

// While the source plays, each call moves the gain one step towards the target, so the speed of a
// volume change depends on how often the output is served. When nothing plays there is no sound to
// click, and the gain jumps straight to the target.
void GameplayAudioOutput::updateGain() {
    if (source_ == 0) {
        if (!started_ || paused_) {
            gainPercent_ = targetPercent_;
        } else if (gainPercent_ != targetPercent_) {
            gainPercent_ = gainPercent_ < targetPercent_
                               ? static_cast<std::uint8_t>(std::min<int>(gainPercent_ + gainStep_, targetPercent_))
                               : static_cast<std::uint8_t>(std::max<int>(gainPercent_ - gainStep_, targetPercent_));
        }
        return;
    }
    const ALint state = roundState("Cannot query gameplay audio gain state");
    if (state != AL_PLAYING) {
        gainPercent_ = targetPercent_;
    } else if (gainPercent_ < targetPercent_) {
        // The sum is made in int and then limited, so it can neither pass the target nor wrap.
        // From 95 with a step of 10 and a target of 100 it gives min(105, 100) = 100; downwards
        // from 5 to 0 it gives max(-5, 0) = 0, where 8 bits would wrap to 251.
        gainPercent_ = static_cast<std::uint8_t>(std::min<int>(gainPercent_ + gainStep_, targetPercent_));
    } else if (gainPercent_ > targetPercent_) {
        gainPercent_ = static_cast<std::uint8_t>(std::max<int>(gainPercent_ - gainStep_, targetPercent_));
    }
    if (gainPercent_ == sourceGainPercent_) {
        return; // the source has this gain already
    }
    openAlCalls().sourcef(source_, AL_GAIN, static_cast<ALfloat>(gainPercent_ / 100.0));
    throwOnOpenAlError("Cannot update gameplay audio gain");
    // Kept apart from gainPercent_ because reset silences the source directly. It notes 0 there,
    // so the next update sends the real gain again.
    sourceGainPercent_ = gainPercent_;
}

void GameplayAudioOutput::setTargetVolume(std::uint8_t percent) {
    targetPercent_ = std::min(percent, kMaxGain);
    updateGain();
}

void GameplayAudioOutput::setPaused(bool paused) {
    if (paused == paused_) {
        return;
    }
    // Set even when the source is not playing: startIfReady looks at this flag and holds back any
    // start until the pause ends.
    paused_ = paused;
    if (source_ == 0) {
        return;
    }
    constexpr const char* kWhat = "Cannot change gameplay audio pause state";
    const ALint state = sourceState(kWhat);
    if (paused && state == AL_PLAYING) {
        openAlCalls().sourcePause(source_);
        throwOnOpenAlError(kWhat);
    } else if (!paused && state == AL_PAUSED) {
        // Only a source that was really paused resumes here. One that had stopped or never started
        // is left to startIfReady, which waits for the start level.
        openAlCalls().sourcePlay(source_);
        throwOnOpenAlError(kWhat);
    }
}

// Starts the source, or restarts it after it ran dry, once enough sound is waiting. A pause blocks
// this on every sink.
void GameplayAudioOutput::startIfReady() {
    if (paused_) {
        return;
    }
    if (source_ == 0) {
        if (started_) {
            return;
        }
        const std::size_t staged = stagedFrames();
        // A flushed cue shorter than the start level may start as well, since no further frames
        // will come to fill it up.
        if (staged < startThreshold_ * kBlockFrames && !(flushedTail_ && staged > 0)) {
            return;
        }
        started_ = true;
        ++startSequence_;
        Hal_Log_Info("[AudioDiag][start] role=%s sequence=%llu queued=%d staged=%zu\n", role_.c_str(),
                     ull(startSequence_), static_cast<int>((staged + kBlockFrames - 1) / kBlockFrames), staged);
        return;
    }
    OpenAlCalls& al = openAlCalls();
    if (bufferCallback_ != nullptr) {
        const ALint state = sourceState("Cannot query callback gameplay audio state");
        const std::uint64_t starvations = callbackStarvations_.load();
        // The callback only counts starvations; the line is written here, on the caller's side,
        // and one line covers all those since the last look.
        if (starvations != loggedStarvations_) {
            loggedStarvations_ = starvations;
            Hal_Log_Warning("[AudioDiag][starvation] role=%s sequence=%llu ring=%zu silence_frames=%llu; "
                            "continuous source retained\n",
                            role_.c_str(), ull(starvations), ringLevel(), ull(callbackSilenceFrames_.load()));
        }
        // A starved callback source goes on playing silence, so this start is for a source that is
        // new or was stopped by reset.
        if (state == AL_PLAYING || ringLevel() < startFrames_) {
            return;
        }
        al.sourcePlay(source_);
        throwOnOpenAlError("Cannot start callback gameplay audio");
        started_ = true;
        ++startSequence_;
        Hal_Log_Info("[AudioDiag][start] role=%s sequence=%llu ring=%zu sink=callback\n", role_.c_str(),
                     ull(startSequence_), ringLevel());
        return;
    }

    ALint state = roundState("Cannot query gameplay audio state");
    if (state == AL_PLAYING) {
        // Playing, the counts decide nothing: no report, no recovery, no start.
        underrunLogged_ = false;
        started_ = true;
        return;
    }
    ALint queued = queuedBuffers_;
    ALint processed = 0;
    if (roundState_ == 0) {
        // Called alone: what ran dry since the last recycle step is seen here. In a round the recycle step has
        // just taken back what a stopped source finished.
        al.getSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        throwOnOpenAlError("Cannot query gameplay audio state");
    }
    // One report for each time the source runs dry: the flag is cleared when it plays again or is
    // reset. Menu outputs are left out, as their source stops whenever a cue has ended.
    if (!menu_ && started_ && !underrunLogged_) {
        ++underrunSequence_;
        underrunLogged_ = true;
        Hal_Log_Warning("[AudioDiag][underrun] role=%s sequence=%llu state=%s queued=%d staged=%zu "
                        "submitted=%llu uploaded=%llu\n",
                        role_.c_str(), ull(underrunSequence_), stateName(state), queued, stagedFrames(),
                        ull(submittedFrames_), ull(uploadedFrames_));
    }
    if (started_ && state != AL_PLAYING && processed > 0 && !prebuffering_) {
        // The source ran dry between the recycle step and this one.
        takeBackProcessed(processed);
        // Marks the stop as dealt with, so the next recycle step does not take back the blocks
        // queued in the line below.
        prebuffering_ = true;
        queueStagedBlocks(false);
        queued = queuedBuffers_;
        al.getSourcei(source_, AL_SOURCE_STATE, &state);
        throwOnOpenAlError("Cannot refresh gameplay audio recovery state");
    }
    if (state == AL_PLAYING) {
        started_ = true;
        return;
    }
    // Zero and negative counts are ruled out first, as the cast would turn a negative number into
    // a huge one that passes the threshold.
    if (queued <= 0 || static_cast<std::uint64_t>(queued) < startThreshold_) {
        return;
    }
    started_ = true;
    al.sourcePlay(source_);
    throwOnOpenAlError("Cannot start gameplay audio");
    // Inside a round the recorded state follows the start. Outside one it must stay 0, since no
    // guard would clear it and later calls would trust an old state.
    if (roundState_ != 0) {
        roundState_ = AL_PLAYING;
    }
    underrunLogged_ = false;
    ++startSequence_;
    prebuffering_ = false;
    Hal_Log_Info("[AudioDiag][start] role=%s sequence=%llu queued=%d staged=%zu\n", role_.c_str(),
                 ull(startSequence_), queued, stagedFrames());
}

// Drops everything waiting, stops the source and makes the next sound fade in. Pause, target
// volume and the running totals stay. Because it must not throw, OpenAL errors are cleared or end
// the loop below instead of going through throwOnOpenAlError.
void GameplayAudioOutput::reset(std::string_view reason) noexcept {
    ++resetSequence_;
    Hal_Log_Info("[AudioDiag][reset] role=%s reason=%.*s sequence=%llu\n", role_.c_str(),
                 static_cast<int>(reason.size()), reason.data(), ull(resetSequence_));
    try {
        lastResetReason_.assign(reason);
    } catch (...) {
        // Only the diagnostics lose the reason; the reset itself must not fail.
        lastResetReason_.clear();
    }
    if (source_ == 0) {
        staging_.clear();
        stagingConsumed_ = 0;
        started_ = false;
        flushedTail_ = false;
        return;
    }
    OpenAlCalls& al = openAlCalls();
    al.getError();
    al.sourcef(source_, AL_GAIN, 0.0f);
    sourceGainPercent_ = 0;
    if (bufferCallback_ != nullptr) {
        // The callback may be running on the mixer thread: shut it out and wait for it before the ring and
        // the fade state are rewound. A callback that finds the door shut delivers silence.
        accepting_.store(false);
        al.sourceStop(source_);
        while (inCallback_.load() != 0) {
            std::this_thread::yield();
        }
        // Emptied by moving the read position up to the write position: the unread frames are
        // skipped and neither counter goes back.
        ringRead_.store(ringWrite_.load(std::memory_order_relaxed), std::memory_order_release);
        underrunFade_.clear();
        staging_.clear();
        stagingConsumed_ = 0;
        fadeInRemaining_ = kFadeFrames;
        starving_.store(false);
        accepting_.store(true);
    } else {
        al.sourceStop(source_);
        ALint queued = 0;
        al.getSourcei(source_, AL_BUFFERS_QUEUED, &queued);
        ALint unqueued = 0;
        // A stopped source counts its whole queue as finished, so the buffers can be taken off one
        // by one. At the first failure the loop ends, and whatever is still queued stays counted
        // in queuedBuffers_.
        for (; unqueued < queued; ++unqueued) {
            ALuint id = 0;
            al.sourceUnqueueBuffers(source_, 1, &id);
            if (al.getError() != AL_NO_ERROR) {
                break;
            }
            if (freeBuffers_.size() < kMaxBuffers) {
                freeBuffers_.push_back(id);
            }
        }
        queuedBuffers_ = std::max<ALint>(queued - unqueued, 0);
        staging_.clear();
        stagingConsumed_ = 0;
        fadeInRemaining_ = kFadeFrames;
        underrunLogged_ = false;
        // The stop is already dealt with here, so the next recycle step leaves the newly queued
        // blocks alone until the source plays.
        prebuffering_ = true;
        flushedTail_ = false;
    }
    // The stop was asked for, so the next startIfReady must not report it as an underrun.
    started_ = false;
    roundState_ = 0;
    al.getError();
}

// The plain function OpenAL can call; user is the object that construct registered.
ALsizei GameplayAudioOutput::bufferCallbackThunk(void* user, void* buffer, ALsizei bytes) noexcept {
    if (user == nullptr) {
        return 0;
    }
    return static_cast<GameplayAudioOutput*>(user)->renderCallback(buffer, bytes);
}

// Runs on the mixer's thread and fills the buffer from the ring, with silence for whatever is
// missing. It returns the full byte count even when starved, because the callback extension takes
// a shorter count as the end of the sound and would stop the source.
ALsizei GameplayAudioOutput::renderCallback(void* buffer, ALsizei bytes) noexcept {
    if (buffer == nullptr || bytes <= 0) {
        return 0;
    }
    if (bytes < static_cast<ALsizei>(sizeof(std::uint32_t))) {
        std::memset(buffer, 0, static_cast<std::size_t>(bytes));
        return bytes;
    }
    // Counted before the door is looked at, while reset shuts the door before it looks at the
    // count. With these sequentially consistent atomics, either this call sees the shut door or
    // reset sees the call and waits for it.
    inCallback_.fetch_add(1);
    if (!accepting_.load()) {
        inCallback_.fetch_sub(1);
        std::memset(buffer, 0, static_cast<std::size_t>(bytes));
        return bytes;
    }
    const std::size_t wanted = static_cast<std::size_t>(bytes) / sizeof(std::uint32_t);
    const std::span<std::uint32_t> frames(static_cast<std::uint32_t*>(buffer), wanted);
    const std::uint64_t write = ringWrite_.load(std::memory_order_acquire);
    const std::uint64_t read = ringRead_.load(std::memory_order_relaxed);
    const std::uint64_t level = std::min<std::uint64_t>(kRingFrames, write - read);
    std::size_t copied = 0;
    const bool wasStarving = starving_.load();
    // Once starved, the callback plays silence until the ring is back at the start level, which
    // avoids a stutter of tiny pieces. With a start level of 500 and 400 wanted, a level of 300
    // gives 300 frames and 100 of silence; at 450 nothing is read, and at 520 the sound resumes.
    if (!wasStarving || level >= startFrames_) {
        if (wasStarving) {
            starving_.store(false);
        }
        copied = static_cast<std::size_t>(std::min<std::uint64_t>(level, wanted));
        const std::size_t at = static_cast<std::size_t>(read % kRingFrames);
        const std::size_t first = std::min(copied, kRingFrames - at);
        std::memcpy(frames.data(), ring_.data() + at, first * sizeof(std::uint32_t));
        std::memcpy(frames.data() + first, ring_.data(), (copied - first) * sizeof(std::uint32_t));
        // Released only after both copies, since the producer may overwrite these places as soon
        // as it sees the new position.
        ringRead_.store(read + copied, std::memory_order_release);
    }
    // Every byte is written: the copied frames above, silence after them (the fade below shapes it).
    std::memset(frames.data() + copied, 0, static_cast<std::size_t>(bytes) - copied * sizeof(std::uint32_t));
    callbackReadFrames_.fetch_add(copied, std::memory_order_relaxed);
    if (copied < wanted) {
        callbackSilenceFrames_.fetch_add(wanted - copied);
        // The exchange tells whether this call began the starvation, so one that lasts for many
        // calls counts once.
        if (!starving_.exchange(true)) {
            callbackStarvations_.fetch_add(1);
        }
    }
    // Only real frames use up the fade-in, so silence does not shorten it. It comes before the
    // underrun fade, which must remember the frames as they are heard.
    applyFadeIn(frames.first(copied), fadeInRemaining_);
    underrunFade_.apply(frames, copied);
    // Last of all, because from here on reset may rewind the ring and the fades, and the
    // destructor may go on to delete the buffer.
    inCallback_.fetch_sub(1);
    return bytes;
}

// Logs one line with the source's state and the running totals and changes nothing in the output.
// Without a source the defaults below are printed.
void GameplayAudioOutput::logHostStatus(std::string_view context) const {
    ALint state = AL_STOPPED;
    ALint queued = 0;
    ALint processed = 0;
    ALint sampleOffset = 0;
    ALfloat secOffset = 0;
    ALfloat gain = gainPercent_ / 100.0f;
    ALfloat pitch = 1.0f;
    ALenum error = AL_NO_ERROR;
    if (source_ != 0) {
        OpenAlCalls& al = openAlCalls();
        // Clears older errors so that the one read after the queries belongs to them. It is
        // printed in the line, not thrown.
        al.getError();
        al.getSourcei(source_, AL_SOURCE_STATE, &state);
        al.getSourcei(source_, AL_BUFFERS_QUEUED, &queued);
        al.getSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        al.getSourcei(source_, AL_SAMPLE_OFFSET, &sampleOffset);
        al.getSourcef(source_, AL_SEC_OFFSET, &secOffset);
        al.getSourcef(source_, AL_GAIN, &gain);
        al.getSourcef(source_, AL_PITCH, &pitch);
        error = al.getError();
    }
    // Frames in the ring have left staging but are not played yet, so they count as waiting here;
    // producer_staged shows staging alone.
    const std::size_t staged = stagedFrames() + (bufferCallback_ != nullptr ? ringLevel() : 0);
    Hal_Log_Info(
        "[AudioDiag][host] role=%s context=%.*s valid=%u al_error=%d sink=%s state=%s(%d) queued=%d "
        "processed=%d sample_offset=%d sec_offset=%.6f staged_frames=%zu buffers=%zu free=%zu prebuffer=%u "
        "gain=%.3f target_gain=%u pitch=%.3f submitted=%llu uploaded=%llu producer_staged=%zu recycled=%llu "
        "starts=%llu underruns=%llu resets=%llu callback_read=%llu callback_silence=%llu "
        "callback_starvations=%llu\n",
        role_.c_str(), static_cast<int>(context.size()), context.data(), error == AL_NO_ERROR ? 1u : 0u, error,
        sinkName(), stateName(state), state, queued, processed, sampleOffset, static_cast<double>(secOffset),
        staged, allBuffers_.size(), freeBuffers_.size(), prebuffering_ ? 1u : 0u, static_cast<double>(gain),
        static_cast<unsigned>(targetPercent_), static_cast<double>(pitch), ull(submittedFrames_),
        ull(uploadedFrames_), stagedFrames(), ull(recycledBuffers_), ull(startSequence_), ull(underrunSequence_),
        ull(resetSequence_), ull(callbackReadFrames_.load()), ull(callbackSilenceFrames_.load()),
        ull(callbackStarvations_.load()));
}

// Hands the block on and returns true if it was taken. On an overflow the output is reset, this
// block is dropped and the answer is false, so play goes on with a gap. Any other error reaches
// the caller.
bool AudioOverflowRecovery::submit(GameplayAudioOutput& output, std::span<const std::uint32_t> frames) {
    try {
        output.submit(frames);
        return true;
    } catch (const core::Error& error) {
        if (error.kind() != core::ErrorKind::Io || std::string_view(error.what()) != kTimelineOverflow) {
            throw;
        }
    }
    ++overflows_;
    // A device that stands still overflows again and again; it is logged the first time and then
    // only if the sink has consumed something since the last overflow.
    if (!logged_ || output.deviceProgress() != progressAtOverflow_) {
        Hal_Log_Warning("[AudioDiag][overflow] role=%s staged=%zu submitted=%llu uploaded=%llu; output reset, "
                        "play goes on\n",
                        output.role().c_str(), output.stagedFrames(), ull(output.submittedFrames()),
                        ull(output.playedFrames()));
        logged_ = true;
    }
    output.reset("timeline-overflow");
    // Read after the reset, so that only progress made from here on counts as movement at the next
    // overflow.
    progressAtOverflow_ = output.deviceProgress();
    return false;
}

} // namespace cx::platform
