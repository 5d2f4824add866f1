// The audio output's two hot paths against what they cannot do without: the mixer callback's period against a
// bare copy of the same frames out of the same ring, and one presented frame's queued audio on a loopback
// device against bare OpenAL calls uploading and queueing the same blocks. Both timed loops allocate nothing.
#include "allocation_counter.h"
#include "audio/gameplay_audio_output.h"
#include "audio/openal_test_rig.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <vector>

namespace cx::bench {
namespace {

using Clock = std::chrono::steady_clock;
using platform::GameplayAudioOutput;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

constexpr std::size_t kPeriod = 1024;
constexpr int kPeriodsPerRun = 16;

// renderCallback for a 1,024-frame period with the ring full enough and no fade running, against memcpy of the
// same frames out of the same ring (the callback's floor: it must copy them).
void GameplayAudioCallbackPeriod(benchmark::State& state) {
    test::FakeOpenAl al;
    test::FakeOpenAl::state().refresh = 0;
    GameplayAudioOutput output("gameplay");
    const std::vector<std::uint32_t> block = test::rampFrames(kPeriod * kPeriodsPerRun);
    std::vector<std::uint32_t> period(kPeriod);
    std::vector<std::uint32_t> ring(GameplayAudioOutput::kRingFrames);
    Clock::duration workTime{};
    Clock::duration baselineTime{};
    std::uint64_t allocations = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        output.submit(block);
        const std::uint64_t before = allocationCount();
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kPeriodsPerRun; ++i) {
            GameplayAudioOutput::bufferCallbackThunk(test::FakeOpenAl::state().user, period.data(),
                                                     static_cast<ALsizei>(kPeriod * 4));
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kPeriodsPerRun; ++i) {
            const std::size_t at = read % ring.size();
            const std::size_t first = std::min(kPeriod, ring.size() - at);
            std::memcpy(period.data(), ring.data() + at, first * 4);
            std::memcpy(period.data() + first, ring.data(), (kPeriod - first) * 4);
            read += kPeriod;
            benchmark::ClobberMemory();
        }
        const Clock::time_point t2 = Clock::now();
        allocations += allocationCount() - before;
        workTime += t1 - t0;
        baselineTime += t2 - t1;
        state.SetIterationTime(seconds(t1 - t0) / kPeriodsPerRun);
    }
    if (output.callbackSilenceFrames() != 0) {
        state.SkipWithError("the ring ran short");
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("the timed loop allocated");
    }
    state.counters["vs_memcpy"] = seconds(workTime) / seconds(baselineTime);
}
BENCHMARK(GameplayAudioCallbackPeriod)->UseManualTime();

constexpr std::size_t kSubmitFrames = 368;
constexpr int kSubmitsPerFrame = 4;
constexpr std::size_t kFrameFrames = kSubmitFrames * kSubmitsPerFrame;

// A bare queued stream: the same frames uploaded in blocks of 128 into buffers taken back from the source or
// made once, and queued, as an output without staging, diagnostics or gain would.
class BareQueuedStream {
public:
    BareQueuedStream() {
        alGenSources(1, &source_);
        buffers_.resize(GameplayAudioOutput::kMaxBuffers);
        alGenBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
        free_ = buffers_;
    }
    ~BareQueuedStream() {
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
        alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
    }
    // Takes `count` more frames, of which the blocks read `block`'s 128 frames.
    void push(const std::uint32_t* block, std::size_t count) {
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
            ALuint id = 0;
            alSourceUnqueueBuffers(source_, 1, &id);
            free_.push_back(id);
        }
        pending_ += count;
        while (pending_ >= GameplayAudioOutput::kBlockFrames && !free_.empty()) {
            const ALuint id = free_.back();
            free_.pop_back();
            alBufferData(id, AL_FORMAT_STEREO16, block, GameplayAudioOutput::kBlockFrames * 4, 44'100);
            alSourceQueueBuffers(source_, 1, &id);
            pending_ -= GameplayAudioOutput::kBlockFrames;
        }
        ALint state = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) {
            alSourcePlay(source_);
        }
    }

private:
    ALuint source_ = 0;
    std::vector<ALuint> buffers_;
    std::vector<ALuint> free_;
    std::size_t pending_ = 0;
};

// One presented frame's audio as the gameplay loop gives it (four submits of 368 frames and a service) on a
// loopback device, against the bare stream pushing the same frames; the device plays both between the runs.
void GameplayAudioQueuedFrame(benchmark::State& state) {
    test::LoopbackDevice device;
    GameplayAudioOutput output("gameplay");
    BareQueuedStream bare;
    const std::vector<std::uint32_t> frames = test::rampFrames(kFrameFrames);
    Clock::duration workTime{};
    Clock::duration baselineTime{};
    std::uint64_t allocations = 0;
    // A lead of eight blocks, as the start threshold leaves it, so that the device never runs dry between the
    // frames; the first frames make the buffers.
    output.submit({frames.data(), 8 * GameplayAudioOutput::kBlockFrames});
    bare.push(frames.data(), 8 * GameplayAudioOutput::kBlockFrames);
    for (int i = 0; i < 4; ++i) {
        for (int s = 0; s < kSubmitsPerFrame; ++s) {
            output.submit({frames.data() + s * kSubmitFrames, kSubmitFrames});
        }
        output.service();
        bare.push(frames.data(), kFrameFrames);
        device.render(kFrameFrames);
    }
    const std::uint64_t underruns = output.underrunCount();
    for (auto _ : state) {
        const std::uint64_t before = allocationCount();
        const Clock::time_point t0 = Clock::now();
        for (int s = 0; s < kSubmitsPerFrame; ++s) {
            output.submit({frames.data() + s * kSubmitFrames, kSubmitFrames});
        }
        output.service();
        const Clock::time_point t1 = Clock::now();
        for (int s = 0; s < kSubmitsPerFrame; ++s) {
            bare.push(frames.data(), kSubmitFrames);
        }
        const Clock::time_point t2 = Clock::now();
        allocations += allocationCount() - before;
        workTime += t1 - t0;
        baselineTime += t2 - t1;
        state.SetIterationTime(seconds(t1 - t0));
        device.render(kFrameFrames);
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("the timed loop allocated");
    }
    if (output.underrunCount() != underruns) {
        state.SkipWithError("the output ran dry");
    }
    state.counters["vs_bare_al"] = seconds(workTime) / seconds(baselineTime);
}
BENCHMARK(GameplayAudioQueuedFrame)->UseManualTime();

} // namespace
} // namespace cx::bench

BENCHMARK_MAIN();
