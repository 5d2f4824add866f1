// The queued output on a real OpenAL mixer: a loopback device made current before the output, whose time moves
// only when the test renders, and the sound read back from what the device mixed.
#include "audio/gameplay_audio_output.h"
#include "audio/openal_test_rig.h"
#include "platform/hal/log_capture.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using test::countOf;
using test::constantFrames;
using test::LoopbackDevice;
using test::rampFrames;
using test::RenderedSound;

// Frames reach AL in buffers of this size, 128 frames according to the open line checked below, so
// 8 * kBlock is 1,024 frames.
constexpr std::size_t kBlock = GameplayAudioOutput::kBlockFrames;

// Asks AL for the state instead of trusting started(), so the tests can compare the output's own
// view with the source's. The initial 0 is no AL source state, so a failed query cannot pass for a
// playing or paused source.
ALint stateOf(const GameplayAudioOutput& output) {
    ALint state = 0;
    alGetSourcei(output.source(), AL_SOURCE_STATE, &state);
    return state;
}

// The frames of `sound` from `from` on equal `frames` scaled by `gain`, within `tolerance` 16-bit units.
void expectSound(const RenderedSound& sound, std::size_t from, const std::vector<std::uint32_t>& frames,
                 float gain = 1.0f, float tolerance = 0.0f) {
    // Guards the reads below against a rendering that is too short. A failed ASSERT returns from
    // this helper only; the calling scenario goes on.
    ASSERT_LE(from + frames.size(), sound.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // With the default tolerance of 0 the samples must match exactly, which works because a
        // float holds every 16-bit value without rounding.
        ASSERT_NEAR(sound.left[from + i], test::leftOf(frames[i]) * gain, tolerance) << "frame " << i;
        ASSERT_NEAR(sound.right[from + i], test::rightOf(frames[i]) * gain, tolerance) << "frame " << i;
    }
}

// Checks the half-open range from `from` to `to`. A range that reaches past the rendered sound is
// checked only as far as the sound goes.
void expectSilence(const RenderedSound& sound, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < sound.size(); ++i) {
        ASSERT_EQ(sound.left[i], 0.0f) << "frame " << i;
        ASSERT_EQ(sound.right[i], 0.0f) << "frame " << i;
    }
}

// One named case of the table below. The console reader is a plain function pointer, and only a
// lambda without captures converts to that, so the running test reaches its capture through a
// static pointer.
struct Scenario {
    const char* name;
    std::function<void(LoopbackDevice&, std::string (*)())> run; // the second argument reads the console so far
};

class GameplayAudioQueued : public ::testing::Test {
protected:
    test::TempDir folder_;
};

TEST_F(GameplayAudioQueued, OpensQueuedOnTheCurrentContextWithoutOpeningTheDevice) {
    test::StdoutCapture console(folder_ / "console.txt");
    LoopbackDevice device;
    {
        // The output lives in an inner block so that it is gone before the device. The checks
        // after the block can then see that its reference was released while the device's context
        // stayed current.
        GameplayAudioOutput output("gameplay");
        EXPECT_EQ(output.sink(), GameplayAudioOutput::Sink::Queued) << "1.19 has no buffer callback";
        EXPECT_NE(output.source(), 0u);
        EXPECT_EQ(AudioDeviceRef::count(), 1u);
        EXPECT_FALSE(AudioDeviceRef::openedHere());
        // A source placed relative to the listener keeps its place when the listener moves, so the
        // position of the listener does not alter this sound. Starting from 0, which is AL_FALSE,
        // makes a failed query fail the check.
        ALint relative = 0;
        alGetSourcei(output.source(), AL_SOURCE_RELATIVE, &relative);
        EXPECT_EQ(relative, AL_TRUE);
    }
    EXPECT_EQ(AudioDeviceRef::count(), 0u);
    EXPECT_EQ(alcGetCurrentContext(), device.context()) << "a context made current elsewhere stays";
    const std::string text = console.text();
    EXPECT_NE(text.find("[AudioDiag][open] role=gameplay source="), std::string::npos) << text;
    EXPECT_NE(text.find(" device_hz=44100 refresh=0 sync=0 sample_hz=44100 block_frames=128 start_buffers=1 "
                        "start_frames=128 max_buffers=24 sink=queued ring_frames=22050 callback_opt_in=1\n"),
              std::string::npos)
        << text;
    // Unlike a silent output, a queued one resets itself when destroyed, and that counts as its
    // first reset.
    EXPECT_NE(text.find("[AudioDiag][reset] role=gameplay reason=destroy sequence=1\n"), std::string::npos) << text;
}

TEST_F(GameplayAudioQueued, PlaysAsTheRulesSay) {
    const Scenario scenarios[] = {
        {"a gameplay output waits for 8 buffers",
         [](LoopbackDevice& device, std::string (*console)()) {
             GameplayAudioOutput output("gameplay");
             // 1,023 frames: seven full buffers and 127 loose frames, one short of the eighth
             // buffer.
             output.submit(rampFrames(7 * kBlock + 127));
             output.service();
             EXPECT_FALSE(output.started());
             EXPECT_NE(stateOf(output), AL_PLAYING);
             expectSilence(device.render(512), 0, 512);
             // The single frame completes the eighth buffer, and submit() starts the source
             // without waiting for service(). Its value carries the ramp on, so the eight blocks
             // can be compared below with one unbroken ramp.
             output.submit(rampFrames(1, 7 * kBlock + 128));
             EXPECT_TRUE(output.started());
             EXPECT_EQ(stateOf(output), AL_PLAYING);
             EXPECT_EQ(countOf(console(), "[AudioDiag][start] role=gameplay sequence=1 queued=8 staged=0\n"), 1u);
             const RenderedSound sound = device.render(8 * kBlock);
             expectSound(sound, 0, rampFrames(8 * kBlock));
         }},
        {"a menu output starts with one buffer, and a flushed 100-frame cue plays whole",
         [](LoopbackDevice& device, std::string (*)()) {
             GameplayAudioOutput output("ui", true);
             const std::vector<std::uint32_t> cue = rampFrames(100, 500);
             output.submit(cue);
             EXPECT_FALSE(output.started()) << "less than a block waits for the flush";
             // The flush sends the 100 frames as a short buffer instead of waiting for 28 more.
             // The silence checked after them shows that nothing left over from the rest of a
             // block is heard.
             output.service(true);
             EXPECT_TRUE(output.started());
             const RenderedSound sound = device.render(400);
             expectSound(sound, 0, cue);
             expectSilence(sound, 100, 400);
         }},
        {"1,000 frames are seven full buffers and one of 104",
         [](LoopbackDevice& device, std::string (*)()) {
             GameplayAudioOutput output("ui", true);
             const std::vector<std::uint32_t> cue = rampFrames(1000);
             output.submit(cue);
             // Seven full buffers take 896 of the frames, and the flush turns the remaining 104
             // into the eighth.
             output.service(true);
             EXPECT_EQ(output.bufferCount(), 8u);
             // Nothing has been rendered at this point, so the played count does not wait for
             // frames to be heard.
             EXPECT_EQ(output.playedFrames(), 1000u);
             const RenderedSound sound = device.render(1200);
             expectSound(sound, 0, cue);
             expectSilence(sound, 1000, 1200);
         }},
        {"a dry source: one underrun line, one recycle, one start at 8 buffers",
         [](LoopbackDevice& device, std::string (*console)()) {
             GameplayAudioOutput output("gameplay");
             output.submit(rampFrames(8 * kBlock));
             ASSERT_TRUE(output.started());
             // The queue holds 1,024 frames and the device mixes 1,280, so the source reaches its
             // end and AL stops it.
             device.render(8 * kBlock + 256); // runs dry
             // Several passes over the same stopped source: the counts below stay at one underrun
             // and eight buffers only if a stop is handled once and not again on each service().
             for (int i = 0; i < 3; ++i) {
                 output.service();
             }
             EXPECT_EQ(output.underrunCount(), 1u);
             EXPECT_EQ(output.recycledBuffers(), 8u);
             // This ramp begins at 7 and the next submit carries it on at 7 + 512. A buffer
             // replayed from the first sound would break the comparison at the end of the
             // scenario.
             output.submit(rampFrames(4 * kBlock, 7));
             output.service();
             EXPECT_EQ(output.startCount(), 1u) << "four buffers do not restart it";
             // Four and four blocks reach the threshold of eight again; a source that ran dry has
             // to prebuffer as fully as a new one.
             output.submit(rampFrames(4 * kBlock, 7 + 4 * kBlock));
             EXPECT_EQ(output.startCount(), 2u);
             EXPECT_EQ(output.recycledBuffers(), 8u) << "the stopped source's buffers were taken back once";
             const std::string text = console();
             EXPECT_EQ(countOf(text, "[AudioDiag][underrun] role=gameplay sequence=1 state=stopped queued=0 "
                                     "staged=0 submitted=1024 uploaded=1024\n"),
                       1u)
                 << text;
             EXPECT_EQ(countOf(text, "[AudioDiag][underrun]"), 1u);
             EXPECT_EQ(countOf(text, "[AudioDiag][start] role=gameplay sequence=2 queued=8 staged=0\n"), 1u)
                 << text;
             SCOPED_TRACE("no stale block");
             expectSound(device.render(8 * kBlock), 0, rampFrames(8 * kBlock, 7));
         }},
        {"a menu output never reports an underrun",
         [](LoopbackDevice& device, std::string (*console)()) {
             GameplayAudioOutput output("ui", true);
             output.submit(rampFrames(kBlock));
             // One block of sound and three of silence, so the source has certainly run dry before
             // the two service() calls. A menu cue ending is the normal case, so it must not be
             // counted.
             device.render(4 * kBlock);
             output.service();
             output.service();
             EXPECT_EQ(output.underrunCount(), 0u);
             EXPECT_EQ(console().find("[AudioDiag][underrun]"), std::string::npos);
         }},
        {"pause holds the sound where it stood",
         [](LoopbackDevice& device, std::string (*)()) {
             GameplayAudioOutput output("gameplay");
             output.submit(rampFrames(16 * kBlock));
             // Frame 300 lies 44 frames into the third buffer, so the resume has to continue
             // inside a buffer and not at the start of one.
             RenderedSound sound = device.render(300);
             output.setPaused(true);
             EXPECT_EQ(stateOf(output), AL_PAUSED);
             // Device time moves on by 500 frames while the source keeps its position.
             expectSilence(device.render(500), 0, 500);
             output.service();
             EXPECT_EQ(stateOf(output), AL_PAUSED) << "no start while paused";
             output.setPaused(false);
             // The 700 frames after the pause are joined to the 300 before it. Together they must
             // form one ramp of 1,000 frames, which a lost or repeated frame at the joint would
             // break.
             sound.append(device.render(700));
             expectSound(sound, 0, rampFrames(1000));
         }},
        {"pause on a prebuffering source leaves it stopped until resumed",
         [](LoopbackDevice& device, std::string (*)()) {
             GameplayAudioOutput output("gameplay");
             // Three blocks are below the threshold, so the source has never played and the pause
             // has nothing to hold in AL.
             output.submit(rampFrames(3 * kBlock));
             output.setPaused(true);
             // Nine blocks are now buffered, more than the eight needed, and only the pause
             // prevents the start.
             output.submit(rampFrames(6 * kBlock));
             EXPECT_FALSE(output.started());
             expectSilence(device.render(256), 0, 256);
             output.setPaused(false);
             EXPECT_FALSE(output.started()) << "resuming plays only a paused source";
             // The start that the pause held back is made here, since the threshold is already
             // met.
             output.service();
             EXPECT_TRUE(output.started());
         }},
        {"the gain moves from 100 to 40 in 12 steps while playing",
         [](LoopbackDevice&, std::string (*)()) {
             GameplayAudioOutput output("gameplay");
             // Nothing renders in this scenario, so device time stands still and the source cannot
             // run dry while the gain is stepped.
             output.submit(rampFrames(24 * kBlock));
             ASSERT_EQ(stateOf(output), AL_PLAYING);
             output.setTargetVolume(40);
             int steps = 1;
             // Setting the target was the first step, so eleven passes remain for the 55 points
             // from 95 to 40. The cap of 20 ends the loop if the gain never arrives.
             while (output.gainPercent() != 40 && steps < 20) {
                 output.service();
                 ++steps;
             }
             EXPECT_EQ(steps, 12);
             ALfloat gain = 0;
             alGetSourcef(output.source(), AL_GAIN, &gain);
             // The percentage reaches AL as a linear gain: 40 becomes 0.4.
             EXPECT_FLOAT_EQ(gain, 0.4f);
         }},
        {"after a reset the first frame sounds at 1/220 and the 220th whole",
         [](LoopbackDevice& device, std::string (*console)()) {
             GameplayAudioOutput output("gameplay");
             output.submit(rampFrames(10 * kBlock));
             // Only 100 of the 1,280 frames are heard, so the reset finds sound still queued and
             // has to drop it. Any of it left over would show in the comparison below.
             device.render(100);
             output.reset("quick-load");
             EXPECT_NE(stateOf(output), AL_PLAYING);
             // With a constant level, any change in the mixed sound comes from the fade-in alone.
             // The levels divide evenly by 220: frame i sounds at 100 * (i + 1) on the left and
             // -50 * (i + 1) on the right, so exact comparison works.
             output.submit(constantFrames(8 * kBlock, 22'000, -11'000));
             ASSERT_TRUE(output.started());
             const RenderedSound sound = device.render(300);
             for (int i = 0; i < 220; ++i) {
                 ASSERT_EQ(sound.left[i], static_cast<float>(22'000 * (i + 1) / 220)) << i;
                 ASSERT_EQ(sound.right[i], static_cast<float>(-11'000 * (i + 1) / 220)) << i;
             }
             // The fade ends with frame 219, and the other 80 of the 300 rendered frames are at
             // full level.
             expectSound(sound, 220, constantFrames(80, 22'000, -11'000));
             EXPECT_NE(console().find("[AudioDiag][reset] role=gameplay reason=quick-load sequence=1\n"),
                       std::string::npos);
         }},
        {"a refused block leaves the staged sound as it was",
         [](LoopbackDevice&, std::string (*)()) {
             GameplayAudioOutput output("gameplay");
             output.setPaused(true);
             // Even while paused, the output fills its AL buffers from the staged sound, which
             // frees 24 * 128 = 3,072 frames of staging.
             output.submit(rampFrames(GameplayAudioOutput::kStagingFrames));
             const std::size_t staged = output.stagedFrames();
             EXPECT_EQ(staged, GameplayAudioOutput::kStagingFrames - 24 * kBlock) << "24 buffers went to AL";
             const std::size_t room = GameplayAudioOutput::kStagingFrames - staged;
             // 3,073 frames are one more than the room left, and the block is refused whole.
             EXPECT_TRUE(test::throwsError([&] { output.submit(rampFrames(room + 1)); }, core::ErrorKind::Io,
                                           "Gameplay audio timeline exceeded its FIFO bound"));
             EXPECT_EQ(output.stagedFrames(), staged);
             // The 24 AL buffers are still full because nothing plays, so these 3,072 frames all
             // stay staged and bring the FIFO exactly to its bound.
             EXPECT_NO_THROW(output.submit(rampFrames(room)));
             EXPECT_EQ(output.stagedFrames(), GameplayAudioOutput::kStagingFrames);
         }},
        {"an empty submit does nothing",
         [](LoopbackDevice&, std::string (*console)()) {
             GameplayAudioOutput output("gameplay");
             // Taken after the output has opened, so the comparison at the end covers only what
             // the empty submit might print.
             const std::string before = console();
             output.submit({});
             EXPECT_EQ(output.submittedFrames(), 0u);
             EXPECT_EQ(output.bufferCount(), 0u);
             EXPECT_EQ(console(), before);
         }},
    };
    // A failed ASSERT leaves only its own scenario. The loop goes on with a new device and
    // capture, so the later scenarios do not inherit any sound or state.
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // The checks' reports go to the captured console too; a failed scenario shows it whole afterwards.
        static test::StdoutCapture* capture = nullptr;
        test::StdoutCapture console(folder_ / "console.txt");
        capture = &console;
        {
            // The device lives in an inner block, so it is closed before the console text is read
            // for the last time.
            LoopbackDevice device;
            scenario.run(device, [] { return capture->text(); });
        }
        const std::string text = console.text();
        // Standard output must be restored before the printf below, or the text would go back into
        // the capture instead of reaching the test log.
        console.restore();
        // The static pointer outlives this pass of the loop but the capture does not, so it is
        // cleared before the capture is destroyed.
        capture = nullptr;
        // HasFailure() looks at the whole test, so scenarios that run after a failed one print
        // their console as well.
        if (HasFailure()) {
            std::printf("%s", text.c_str());
        }
    }
}

} // namespace
} // namespace cx::platform
