// The callback mode through an OpenAL stand-in that offers AL_SOFT_callback_buffer: the test calls the
// registered callback in the mixer's place.
#include "audio/gameplay_audio_output.h"
#include "audio/openal_test_rig.h"
#include "platform/hal/log_capture.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace cx::platform {
namespace {

using test::countOf;
using test::constantFrames;
using test::FakeOpenAl;
using test::leftOf;
using test::rampFrames;
using test::rightOf;
using test::stereoFrame;

using Frames = std::vector<std::uint32_t>;
constexpr std::size_t kRing = GameplayAudioOutput::kRingFrames;

// A fade lasts 220 frames. The nth missing frame is the starting frame times (220 - n) / 220, so
// 22,000 gives 22,000 * 219 / 220 = 21,900 first. A cross-fade mixes n parts of the new frame with
// 220 - n parts of the old one: (9,000 * 219 + 1,100) / 220 = 8,964, with integer division cutting
// towards zero.
TEST(UnderrunFadeApply, FadesShortfallsAndCrossFadesResumes) {
    const std::uint32_t last = stereoFrame(22'000, -4'400);
    const std::uint32_t fresh = stereoFrame(1'100, 2'200);
    struct Case {
        const char* name;
        bool inUnderrun;    // the state before the call
        std::size_t copied; // frames of `fresh` at the front of a 4-frame span
        Frames expected;
        bool underrunAfter;
    };
    const Case cases[] = {
        {"flowing, all copied", false, 4, {fresh, fresh, fresh, fresh}, false},
        {"flowing, none copied: the fade-out starts from the last frame", false, 0,
         {stereoFrame(22'000 * 219 / 220, -4'400 * 219 / 220), stereoFrame(22'000 * 218 / 220, -4'400 * 218 / 220),
          stereoFrame(22'000 * 217 / 220, -4'400 * 217 / 220), stereoFrame(22'000 * 216 / 220, -4'400 * 216 / 220)},
         true},
        {"flowing, two copied: the fade-out starts from the second", false, 2,
         {fresh, fresh, stereoFrame(1'100 * 219 / 220, 2'200 * 219 / 220),
          stereoFrame(1'100 * 218 / 220, 2'200 * 218 / 220)},
         true},
        {"in underrun, none copied: the running fade goes on", true, 0,
         {stereoFrame(22'000 * 99 / 220, -4'400 * 99 / 220), stereoFrame(22'000 * 98 / 220, -4'400 * 98 / 220),
          stereoFrame(22'000 * 97 / 220, -4'400 * 97 / 220), stereoFrame(22'000 * 96 / 220, -4'400 * 96 / 220)},
         true},
        {"in underrun, all copied: a cross-fade from the last delivered frame", true, 4,
         {stereoFrame((9'000 * 219 + 1'100 * 1) / 220, (-1'800 * 219 + 2'200 * 1) / 220),
          stereoFrame((9'000 * 218 + 1'100 * 2) / 220, (-1'800 * 218 + 2'200 * 2) / 220),
          stereoFrame((9'000 * 217 + 1'100 * 3) / 220, (-1'800 * 217 + 2'200 * 3) / 220),
          stereoFrame((9'000 * 216 + 1'100 * 4) / 220, (-1'800 * 216 + 2'200 * 4) / 220)},
         false},
        {"in underrun, one copied: cross-fade, then a new fade-out from it", true, 1,
         {stereoFrame((9'000 * 219 + 1'100) / 220, (-1'800 * 219 + 2'200) / 220),
          stereoFrame((9'000 * 219 + 1'100) / 220 * 219 / 220, (-1'800 * 219 + 2'200) / 220 * 219 / 220),
          stereoFrame((9'000 * 219 + 1'100) / 220 * 218 / 220, (-1'800 * 219 + 2'200) / 220 * 218 / 220),
          stereoFrame((9'000 * 219 + 1'100) / 220 * 217 / 220, (-1'800 * 219 + 2'200) / 220 * 217 / 220)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnderrunFade fade;
        fade.lastFrame = static_cast<std::int32_t>(last);
        if (c.inUnderrun) {
            // A fade-out from `last` that has run 120 of its frames and last delivered 9,000 / -1,800.
            fade.inUnderrun = true;
            fade.fadeOutFrame = static_cast<std::int32_t>(last);
            fade.fadeOutRemaining = 100;
            // Differs on purpose from what the running fade would give with 100 frames left
            // (22,000 * 100 / 220 = 10,000). The case without new frames goes on from
            // fadeOutFrame, the cross-fade cases start from lastFrame, and the expected values
            // tell the two apart.
            fade.lastFrame = static_cast<std::int32_t>(stereoFrame(9'000, -1'800));
        }
        Frames frames(4, 0);
        std::fill_n(frames.begin(), c.copied, fresh);
        fade.apply(frames, c.copied);
        EXPECT_EQ(frames, c.expected);
        EXPECT_EQ(fade.inUnderrun, c.underrunAfter);
        // What counts is the last frame delivered after fading, not the last one copied, so the
        // next call continues without a jump.
        EXPECT_EQ(static_cast<std::uint32_t>(fade.lastFrame), frames.back());
    }

    UnderrunFade fade;
    fade.lastFrame = static_cast<std::int32_t>(last);
    // Longer than a whole fade: index 218 is the 219th missing frame and still carries 1/220 of
    // the start, and from index 219 on there is silence.
    Frames silence(300, 0);
    fade.apply(silence, 0);
    EXPECT_EQ(silence[218], stereoFrame(22'000 / 220, -4'400 / 220));
    EXPECT_EQ(silence[219], 0u) << "silent from the 220th missing frame on";
    EXPECT_EQ(silence[299], 0u);
    Frames empty;
    fade.apply(empty, 5); // nothing to do, nothing touched
    // Still set by the 300-frame shortage above; the empty span leaves the state as it was.
    EXPECT_TRUE(fade.inUnderrun);
}

class GameplayAudioCallback : public ::testing::Test {
protected:
    // The opt-in is read once per process, so the variable has to be absent before the first
    // output is made; a value of 0 would refuse the callback in this whole program.
    void SetUp() override { ASSERT_EQ(std::getenv("CX_OPENAL_CALLBACK_BUFFER"), nullptr); }
    FakeOpenAl al_;
    test::TempDir folder_;
};

TEST_F(GameplayAudioCallback, RegistersTheCallbackAndStartsOnceTheRingHoldsAPeriod) {
    struct Case {
        ALint refresh;
        std::uint64_t startFrames;
    };
    // The start level is one refresh period at 44,100 frames a second, rounded up and at least
    // 128: 44,100 / 60 = 735, 44,100 / 240 = 183.75 becomes 184, and 44,100 / 1000 = 44.1 is
    // raised to 128. A refresh rate of 0 also gives 128.
    for (const Case& c : {Case{50, 882}, Case{60, 735}, Case{240, 184}, Case{1000, 128}, Case{0, 128}}) {
        SCOPED_TRACE(c.refresh);
        FakeOpenAl::state().refresh = c.refresh;
        GameplayAudioOutput output("gameplay");
        ASSERT_EQ(output.sink(), GameplayAudioOutput::Sink::Callback);
        EXPECT_EQ(output.startFrames(), c.startFrames);
        // The user pointer is the output itself, which is how the static callback finds its
        // object.
        EXPECT_EQ(FakeOpenAl::state().user, &output);
        EXPECT_NE(FakeOpenAl::state().attachedBuffer, 0);
        // One frame short of the start level must not start the source; the single frame after it
        // must.
        output.submit(rampFrames(c.startFrames - 1));
        EXPECT_FALSE(output.started());
        output.submit(rampFrames(1));
        EXPECT_TRUE(output.started());
        EXPECT_EQ(FakeOpenAl::state().sourceState, AL_PLAYING);
        // No mixer has run yet, so playedFrames() counts frames handed to the ring and not frames
        // heard. callbackReadFrames() counts what the mixer took.
        EXPECT_EQ(output.playedFrames(), c.startFrames) << "moved into the ring";
    }
    EXPECT_TRUE(FakeOpenAl::state().liveSources.empty());
    EXPECT_TRUE(FakeOpenAl::state().liveBuffers.empty()) << "the callback buffer is deleted with the output";
}

TEST_F(GameplayAudioCallback, AMenuOutputNeverUsesTheCallback) {
    GameplayAudioOutput output("ui", true);
    EXPECT_EQ(output.sink(), GameplayAudioOutput::Sink::Queued);
    EXPECT_EQ(FakeOpenAl::state().callback, nullptr);
}

TEST_F(GameplayAudioCallback, AFailedSetUpLeavesNoObjectAndNoReference) {
    // The error comes after the constructor has begun to acquire things. A constructor that throws
    // gets no destructor call, so source, buffer and device reference have to be given back on the
    // way out. The 40963 in the message is AL_INVALID_VALUE in decimal.
    FakeOpenAl::state().failOnCallbackRegistration = AL_INVALID_VALUE;
    EXPECT_TRUE(test::throwsError([] { GameplayAudioOutput output("gameplay"); }, core::ErrorKind::Io,
                                  "Cannot configure callback audio buffer (OpenAL error 40963)"));
    EXPECT_TRUE(FakeOpenAl::state().liveSources.empty());
    EXPECT_TRUE(FakeOpenAl::state().liveBuffers.empty());
    EXPECT_EQ(FakeOpenAl::state().attachedBuffer, 0);
    EXPECT_EQ(AudioDeviceRef::count(), 0u);
}

TEST_F(GameplayAudioCallback, AShortageFadesCountsOneEpisodeAndResumesAtTheStartLevelWithACrossFade) {
    test::StdoutCapture console(folder_ / "console.txt");
    FakeOpenAl::state().refresh = 0; // start level 128
    GameplayAudioOutput output("gameplay");
    output.submit(constantFrames(200, 8'800, -8'800));
    ASSERT_TRUE(output.started());
    // The first 220 frames after construction are not faded in: only a reset arms the fade-in.
    Frames mixed = FakeOpenAl::mix(300);
    // Index 199 is the last real frame and comes through unchanged. Index 200 is the first missing
    // one, already at 8,800 * 219 / 220 = 8,760.
    EXPECT_EQ(mixed[199], stereoFrame(8'800, -8'800));
    EXPECT_EQ(mixed[200], stereoFrame(8'800 * 219 / 220, -8'800 * 219 / 220)) << "fading, not a click";
    EXPECT_EQ(output.callbackReadFrames(), 200u);
    EXPECT_EQ(output.callbackSilenceFrames(), 100u);
    EXPECT_EQ(output.callbackStarvations(), 1u);
    // Still the same shortage: silence grows from 100 to 200 frames while the episode count stays
    // at 1.
    FakeOpenAl::mix(100);
    EXPECT_EQ(output.callbackStarvations(), 1u) << "one count per episode";
    EXPECT_EQ(output.callbackSilenceFrames(), 200u);

    // The starvation line is written by service() and not by the callback, which is why it reports
    // silence_frames=200, the count at this point. The second call must not write it again; the
    // count of two lines at the end covers both episodes.
    output.service();
    output.service();
    EXPECT_EQ(FakeOpenAl::state().sourceState, AL_PLAYING) << "the source plays on";

    // Below the start level the callback keeps waiting, though frames are there.
    output.submit(constantFrames(127, 4'400, 4'400));
    // At 127 of the 128 frames needed to resume, nothing is read. These 50 frames also bring the
    // missing total to 250, past the 220 of the fade-out.
    mixed = FakeOpenAl::mix(50);
    EXPECT_EQ(output.callbackReadFrames(), 200u);
    EXPECT_EQ(output.ringLevel(), 127u);
    output.submit(constantFrames(1, 4'400, 4'400));
    // The one extra frame reaches the level of 128, so 64 frames are read and the total goes from
    // 200 to 264. The cross-fade rises from 4,400 / 220 = 20 to 4,400 * 64 / 220 = 1,280.
    mixed = FakeOpenAl::mix(64);
    EXPECT_EQ(output.callbackReadFrames(), 264u);
    // The fade-out had reached 0 (250 missing frames): the cross-fade rises from silence.
    EXPECT_EQ(mixed[0], stereoFrame(4'400 * 1 / 220, 4'400 * 1 / 220));
    EXPECT_EQ(mixed[63], stereoFrame(4'400 * 64 / 220, 4'400 * 64 / 220));
    EXPECT_EQ(output.callbackStarvations(), 1u);

    mixed = FakeOpenAl::mix(100); // 64 left: a second episode
    EXPECT_EQ(output.callbackStarvations(), 2u);
    output.service();
    const std::string text = console.text();
    EXPECT_EQ(countOf(text, "[AudioDiag][starvation]"), 2u) << text;
    EXPECT_NE(text.find("[AudioDiag][starvation] role=gameplay sequence=1 ring=0 silence_frames=200; "
                        "continuous source retained\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[AudioDiag][start] role=gameplay sequence=1 ring=200 sink=callback\n"), std::string::npos)
        << text;
    // Shortages fade inside the playing source and do not restart it, so there is one start in
    // spite of two episodes.
    EXPECT_EQ(output.startCount(), 1u);
}

TEST_F(GameplayAudioCallback, TheRingWrapsAroundItsEnd) {
    FakeOpenAl::state().refresh = 0;
    GameplayAudioOutput output("gameplay");
    // Move both indices to 100 frames before the ring's end.
    const std::size_t lead = kRing - 100;
    output.submit(constantFrames(lead, 1, 1));
    // Takes exactly what was submitted. One frame more would begin a shortage, and the cross-fade
    // after it would alter the ramp that is compared frame by frame below.
    FakeOpenAl::mix(lead);
    const Frames frames = rampFrames(kRing, 3);
    // Fills the ring from 100 frames before its end, so the first 100 frames go to the end and the
    // rest continue at the front.
    output.submit(frames);
    EXPECT_EQ(output.ringLevel(), kRing) << "a full ring";
    EXPECT_EQ(output.stagedFrames(), 0u);
    output.submit(rampFrames(10));
    EXPECT_EQ(output.stagedFrames(), 10u) << "waits in staging";
    const Frames mixed = FakeOpenAl::mix(kRing);
    EXPECT_EQ(mixed, frames);
    // The frames in staging enter the ring when the producer's thread calls service(); the
    // callback that emptied the ring did not move them.
    output.service();
    EXPECT_EQ(output.ringLevel(), 10u);
}

TEST_F(GameplayAudioCallback, TinyAndNullBuffers) {
    GameplayAudioOutput output("gameplay");
    output.submit(rampFrames(2000));
    std::uint8_t bytes[3] = {0xAA, 0xBB, 0xCC};
    // Three bytes hold no whole four-byte frame: they are zeroed and reported as delivered, and
    // the ring keeps its frames.
    EXPECT_EQ(FakeOpenAl::mixBytes(bytes, 3), 3);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2], 0);
    EXPECT_EQ(FakeOpenAl::mixBytes(nullptr, 64), 0);
    std::uint32_t frame = 1;
    EXPECT_EQ(FakeOpenAl::mixBytes(&frame, 0), 0);
    EXPECT_EQ(FakeOpenAl::mixBytes(&frame, -4), 0);
    EXPECT_EQ(GameplayAudioOutput::bufferCallbackThunk(nullptr, &frame, 4), 0);
    EXPECT_EQ(output.callbackReadFrames(), 0u) << "nothing was taken";
    // Six bytes: one frame, and the odd two bytes stay zero.
    alignas(4) std::uint16_t six[3] = {1, 2, 3};
    EXPECT_EQ(FakeOpenAl::mixBytes(six, 6), 6);
    EXPECT_EQ(six[2], 0);
    EXPECT_EQ(output.callbackReadFrames(), 1u);
}

TEST_F(GameplayAudioCallback, AResetEmptiesTheRingAndFadesTheNextSoundIn) {
    test::StdoutCapture console(folder_ / "console.txt");
    FakeOpenAl::state().refresh = 0;
    GameplayAudioOutput output("gameplay");
    // Far more than the fade and start level need, so the reset has leftover sound to throw away;
    // any of it heard later would break the exact values below.
    output.submit(constantFrames(5000, 100, 100));
    FakeOpenAl::mix(10);
    output.reset("quick-load");
    EXPECT_EQ(FakeOpenAl::state().sourceState, AL_STOPPED);
    EXPECT_EQ(output.ringLevel(), 0u);
    EXPECT_EQ(output.stagedFrames(), 0u);
    output.submit(constantFrames(300, 22'000, -22'000));
    // A reset stops the source, and the new 300 frames pass the start level of 128, so it is
    // played a second time.
    EXPECT_EQ(FakeOpenAl::state().plays, 2);
    const Frames mixed = FakeOpenAl::mix(300);
    // The fade-in gives frame i the share (i + 1) / 220: 100 for the first, the full 22,000 at
    // index 219, and unchanged sound from index 220 on.
    for (int i = 0; i < 220; ++i) {
        ASSERT_EQ(mixed[static_cast<std::size_t>(i)], stereoFrame(22'000 * (i + 1) / 220, -22'000 * (i + 1) / 220))
            << i;
    }
    EXPECT_EQ(mixed[220], stereoFrame(22'000, -22'000));
    EXPECT_NE(console.text().find("[AudioDiag][reset] role=gameplay reason=quick-load sequence=1\n"),
              std::string::npos);
}

TEST_F(GameplayAudioCallback, AMixerThatStopsCallingBackCostsAResetNotTheGame) {
    test::StdoutCapture console(folder_ / "console.txt");
    GameplayAudioOutput output("gameplay");
    AudioOverflowRecovery recovery;
    const Frames block = rampFrames(368);
    // Nobody mixes: the ring fills, then staging, then the pump's blocks overflow, episode after episode.
    std::uint64_t dropped = 0;
    // Enough blocks for twice what ring and staging hold together, so at least one must overflow
    // while nothing is being mixed.
    for (std::size_t i = 0; i < 2 * (kRing + GameplayAudioOutput::kStagingFrames) / 368 + 3; ++i) {
        // submit() returns false for a block it had to drop; that costs one reset, as the counts
        // below show.
        dropped += recovery.submit(output, block) ? 0 : 1;
    }
    EXPECT_GE(dropped, 1u);
    EXPECT_EQ(recovery.overflows(), dropped);
    EXPECT_EQ(output.resetCount(), dropped);
    EXPECT_EQ(output.lastResetReason(), "timeline-overflow");
    // The mixer comes back: the output plays again, and a later stall is a new episode.
    output.submit(block);
    FakeOpenAl::mix(1024);
    std::uint64_t later = 0;
    // The limit ends the test with a failed check, not an endless loop, should no overflow come.
    for (int i = 0; later == 0 && i < 1000; ++i) {
        later += recovery.submit(output, block) ? 0 : 1;
    }
    EXPECT_EQ(later, 1u);
    const std::string text = console.text();
    // Gives standard output back before the checks, so that their failure messages reach the real
    // console.
    console.restore();
    // The overflow line appears once per stall, giving two, while the reset line appears for every
    // dropped block: those of the first stall plus the later one.
    EXPECT_EQ(countOf(text, "[AudioDiag][overflow] role=gameplay "), 2u) << text;
    EXPECT_EQ(countOf(text, "[AudioDiag][reset] role=gameplay reason=timeline-overflow "), dropped + 1) << text;

    // Any other failure is no overflow and passes on.
    EXPECT_TRUE(test::throwsError(
        [&] {
            const std::uint32_t frame = 0;
            // Only one frame stands behind this pointer, so the length has to be refused before
            // any frame is read.
            recovery.submit(output, {&frame, GameplayAudioOutput::kLargestBlock + 1});
        },
        core::ErrorKind::InvalidArgument, "Gameplay audio block is too large"));
}

// A producer (this thread: submits of 368 frames, a service after each, a reset every 40,000 frames) and a
// mixer thread (periods of 1,024 frames through the callback) for 10 s of sound. Every epoch between resets
// has its own level, lower than the one before; a period that starts after an epoch began can only hold that
// epoch's sound, faded or not, so a louder frame is one read across a rewind.
TEST_F(GameplayAudioCallback, AProducerAndAMixerThreadWithResetsBetween) {
    FakeOpenAl::state().refresh = 60;
    GameplayAudioOutput output("gameplay");
    constexpr std::uint64_t kTotal = 441'000;
    constexpr std::uint64_t kResetEvery = 40'000;
    // Left has this level and right its negative. A reset comes after 109 blocks (40,112 frames),
    // so the run sees ten of them and the level ends at 20,000, still well above zero.
    const auto level = [](std::uint32_t epoch) { return 30'000 - 1'000 * static_cast<int>(epoch); };
    std::atomic<std::uint32_t> epoch{0};
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> badFrames{0};
    std::atomic<std::uint64_t> periods{0};

    std::thread mixer([&] {
        std::vector<std::uint32_t> period(1024);
        while (!done.load()) {
            // Must be read before the period is mixed. If a reset comes in between, the limit is
            // merely too high for the quieter new sound, which cannot cause a false alarm.
            const std::uint32_t seen = epoch.load();
            FakeOpenAl::mixBytes(period.data(), static_cast<ALsizei>(period.size() * 4));
            for (const std::uint32_t frame : period) {
                // Fades scale both channels alike, so the sides stay opposite and the left one
                // stays at or above zero; a torn or stale frame breaks one of these relations or
                // exceeds the level.
                if (leftOf(frame) > level(seen) || leftOf(frame) != -rightOf(frame) || leftOf(frame) < 0) {
                    badFrames.fetch_add(1);
                }
            }
            periods.fetch_add(1);
        }
    });

    std::uint64_t produced = 0;
    std::uint64_t sinceReset = 0;
    std::uint32_t current = 0;
    Frames block = constantFrames(368, level(0), -level(0));
    while (produced < kTotal) {
        if (sinceReset >= kResetEvery) {
            output.reset("quick-load");
            // Stored only after reset() has returned. Announced earlier, the new and lower limit
            // could be applied to a period that still held the old sound.
            epoch.store(++current);
            block = constantFrames(368, level(current), -level(current));
            sinceReset = 0;
        }
        // Holds the producer back while the block would not fit in the ring along with what is
        // waiting, so submit() does not overflow here; service() and the yield let the mixer make
        // room.
        if (output.stagedFrames() + output.ringLevel() + block.size() > kRing) {
            output.service();
            std::this_thread::yield();
            continue;
        }
        output.submit(block);
        produced += block.size();
        sinceReset += block.size();
    }
    // After a shortage the callback leaves frames below the start level of 735 where they are, so
    // the ring may not empty; the limit on periods ends the wait then.
    while (output.ringLevel() > 0 && periods.load() < 100'000) {
        output.service();
        std::this_thread::yield();
    }
    done.store(true);
    // The mixer thread works on output through the callback and on locals of this test, so it has
    // to end before they go out of scope and before the results are read.
    mixer.join();
    EXPECT_EQ(badFrames.load(), 0u);
    EXPECT_EQ(output.resetCount(), current);
    EXPECT_GE(current, 10u);
    EXPECT_GT(output.callbackReadFrames(), 0u);
    EXPECT_LE(output.callbackReadFrames(), output.playedFrames()) << "nothing read that was not written";
}

} // namespace
} // namespace cx::platform
