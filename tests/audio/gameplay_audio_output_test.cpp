/*
 * Drives outputs that have no device through their public calls and checks the counters, state and
 * console lines they leave. Blocks enter through submit(), wait as staged frames, and count as
 * played once submit() or service() finds enough buffered to start; a pause holds that step back
 * and reset() empties what waits. Each test builds its own outputs, so no state passes between
 * them. Tests that read the console begin the capture before the output exists, because opening it
 * already prints.
 */
#include "audio/gameplay_audio_output.h"
#include "platform/hal/log_capture.h"
#include "support/expect_error.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <sys/mman.h>
#include <vector>

// Without a device (the program's registration names a driver that does not exist) every output is silent:
// it keeps the producer's contract and counts what it is given as played once it would have started.
namespace cx::platform {
namespace {

using Frames = std::vector<std::uint32_t>;

constexpr std::size_t kFifo = GameplayAudioOutput::kStagingFrames;

// A frame is one 32-bit word with a 16-bit sample in each half. Multiplying by 0x00010001 copies
// the index into both halves, so frame 3 becomes 0x00030003.
Frames frames(std::size_t count) {
    Frames block(count);
    for (std::size_t i = 0; i < count; ++i) {
        block[i] = static_cast<std::uint32_t>(i * 0x00010001u); // the same ramp on both channels
    }
    return block;
}

TEST(GameplayAudioSilentOutput, OpensSilentlyAndSaysWhy) {
    test::TempDir folder;
    test::StdoutCapture console(folder / "console.txt");
    {
        // The inner block ends the output's life before the console is read, so the text also
        // covers whatever its destructor prints. The check for a missing reset line depends on
        // that.
        GameplayAudioOutput output("gameplay");
        EXPECT_EQ(output.sink(), GameplayAudioOutput::Sink::None);
        EXPECT_EQ(output.source(), 0u);
        EXPECT_EQ(AudioDeviceRef::count(), 0u) << "a failed reference is not counted";
    }
    const std::string text = console.text();
    EXPECT_NE(text.find("[AudioDiag][open] role=gameplay source=0 device=\"none\" sample_hz=44100 "
                        "block_frames=128 sink=none callback_opt_in=1 error=\"Cannot initialize audio output\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("[AudioDiag][reset]"), std::string::npos) << "a silent output has nothing to reset at the end";
}

TEST(GameplayAudioSilentOutput, AnEmptyBlockChangesNothing) {
    GameplayAudioOutput output("gameplay");
    output.submit({});
    EXPECT_EQ(output.submittedFrames(), 0u);
    EXPECT_EQ(output.stagedFrames(), 0u);
    EXPECT_FALSE(output.started());
}

TEST(GameplayAudioSilentOutput, ABlockAboveTheLargestIsRefusedBeforeItIsRead) {
    // A real mapping of the block's whole size, never touched: the output must refuse it by its length alone.
    const std::size_t count = GameplayAudioOutput::kLargestBlock + 1;
    const std::size_t bytes = count * sizeof(std::uint32_t);
    // PROT_NONE makes any read of the block fault, so an output that looked at a frame before
    // checking the length would crash here instead of passing. MAP_NORESERVE keeps the large
    // mapping from reserving swap.
    void* memory = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    GameplayAudioOutput output("gameplay");
    EXPECT_TRUE(test::throwsError(
        [&] {
            output.submit({static_cast<const std::uint32_t*>(memory), count});
        },
        core::ErrorKind::InvalidArgument, "Gameplay audio block is too large"));
    EXPECT_EQ(output.stagedFrames(), 0u);
    ::munmap(memory, bytes);
}

TEST(GameplayAudioSilentOutput, TheStagedSoundNeverPassesItsFifoBound) {
    struct Case {
        const char* name;
        std::size_t staged; // submitted first, while paused
        std::size_t block;
        bool fits;
    };
    // Both sides of the bound are tried from an empty and a nearly full FIFO, and one frame
    // against a full one. With kFifo - 1000 frames staged there is room for exactly 1,000: a block
    // of 1,000 fits and one of 1,001 does not.
    const Case cases[] = {
        {"one block of the whole bound", 0, kFifo, true},  {"one frame above it", 0, kFifo + 1, false},
        {"filled to the bound", kFifo - 1000, 1000, true}, {"one frame past it", kFifo - 1000, 1001, false},
        {"a full FIFO and one frame", kFifo, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameplayAudioOutput output("gameplay");
        // Paused, the output plays nothing, so what is submitted stays staged.
        output.setPaused(true);
        if (c.staged > 0) {
            output.submit(frames(c.staged));
        }
        const Frames block = frames(c.block);
        if (c.fits) {
            EXPECT_NO_THROW(output.submit(block));
            EXPECT_EQ(output.stagedFrames(), c.staged + c.block);
        } else {
            // The bound is checked for the block as a whole: no leading part of it is taken to
            // fill the remaining room.
            EXPECT_TRUE(test::throwsError([&] { output.submit(block); }, core::ErrorKind::Io,
                                          "Gameplay audio timeline exceeded its FIFO bound"));
            // A refused block leaves the staged sound as it was.
            EXPECT_EQ(output.stagedFrames(), c.staged);
        }
    }
}

TEST(GameplayAudioSilentOutput, APlayingOutputMakesRoomAgain) {
    GameplayAudioOutput output("gameplay");
    output.setPaused(true);
    output.submit(frames(kFifo));
    EXPECT_FALSE(output.started());
    output.setPaused(false);
    // One service() after the resume both starts the output and plays the whole backlog, so staged
    // falls from kFifo to 0 and a second full block fits. The submitted count runs on across both
    // blocks.
    output.service();
    EXPECT_TRUE(output.started());
    EXPECT_EQ(output.playedFrames(), kFifo);
    EXPECT_EQ(output.stagedFrames(), 0u);
    EXPECT_NO_THROW(output.submit(frames(kFifo)));
    EXPECT_EQ(output.submittedFrames(), 2 * kFifo);
}

TEST(GameplayAudioSilentOutput, PlaybackStartsOnceEnoughIsBuffered) {
    struct Case {
        const char* name;
        bool menu;
        std::size_t frames;
        bool flush;
        bool starts;
    };
    // Gameplay needs eight blocks, 8 * 128 = 1,024 frames, and 7 * 128 + 127 = 1,023 is one short.
    // A menu output needs a single block of 128. A flush lifts either threshold, so 100 frames are
    // enough.
    const Case cases[] = {
        {"gameplay, seven blocks and a frame", false, 7 * 128 + 127, false, false},
        {"gameplay, eight blocks", false, 8 * 128, false, true},
        {"gameplay, a flushed tail", false, 100, true, true},
        {"menu, less than a block", true, 127, false, false},
        {"menu, one block", true, 128, false, true},
        {"menu, a flushed short cue", true, 100, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameplayAudioOutput output(c.menu ? "ui" : "gameplay", c.menu);
        output.submit(frames(c.frames));
        output.service(c.flush);
        EXPECT_EQ(output.started(), c.starts);
        EXPECT_EQ(output.startCount(), c.starts ? 1u : 0u);
        // A start plays all that is staged, not just whole blocks: a flushed 100 frames count as
        // 100 played and leave nothing behind.
        EXPECT_EQ(output.playedFrames(), c.starts ? c.frames : 0u);
        EXPECT_EQ(output.stagedFrames(), c.starts ? 0u : c.frames);
    }
}

TEST(GameplayAudioSilentOutput, APausedOutputStartsNothingUntilResumed) {
    GameplayAudioOutput output("gameplay");
    output.setPaused(true);
    EXPECT_TRUE(output.paused());
    // Twice the start threshold, so only the pause can be holding playback back. The submit, the
    // flushing service and the direct start request must each respect it.
    output.submit(frames(2048));
    output.service(true);
    output.startIfReady();
    EXPECT_FALSE(output.started());
    EXPECT_EQ(output.playedFrames(), 0u);

    output.setPaused(false);
    output.service();
    EXPECT_TRUE(output.started());
    EXPECT_EQ(output.playedFrames(), 2048u);
}

TEST(GameplayAudioSilentOutput, ResetDropsTheBufferedSoundAndRearmsTheStart) {
    test::TempDir folder;
    test::StdoutCapture console(folder / "console.txt");
    GameplayAudioOutput output("gameplay");
    // 1,024 frames reach the threshold exactly, so submit() starts the output itself without a
    // service() call.
    output.submit(frames(1024));
    ASSERT_TRUE(output.started());
    // Pausing keeps the next 500 frames staged, which gives the reset something to drop. A started
    // output that was not paused would count them as played.
    output.setPaused(true);
    output.submit(frames(500));

    output.reset("quick-load");
    // A second reset with nothing buffered still counts, prints its own line and replaces the last
    // reason.
    output.reset("scripted-movie-handoff");
    EXPECT_EQ(output.resetCount(), 2u);
    EXPECT_EQ(output.lastResetReason(), "scripted-movie-handoff");
    EXPECT_EQ(output.stagedFrames(), 0u);
    EXPECT_FALSE(output.started());
    EXPECT_TRUE(output.paused()); // the pause belongs to the loop, not to the stream

    // After the reset the start threshold applies again.
    output.setPaused(false);
    // 1,000 frames stay below 1,024. Had the 500 dropped frames survived the reset, the 1,500
    // together would have started the output.
    output.submit(frames(1000));
    EXPECT_FALSE(output.started());

    const std::string text = console.text();
    EXPECT_NE(text.find("[AudioDiag][reset] role=gameplay reason=quick-load sequence=1\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[AudioDiag][reset] role=gameplay reason=scripted-movie-handoff sequence=2\n"),
              std::string::npos)
        << text;
}

TEST(GameplayAudioSilentOutput, TheGainRampsWhilePlayingAndJumpsOtherwise) {
    GameplayAudioOutput idle("gameplay");
    // Nothing is playing, so the gain takes the target at once. A target above 100, such as the
    // 250 below, is limited to 100 first.
    idle.setTargetVolume(40);
    EXPECT_EQ(idle.gainPercent(), 40);
    idle.setTargetVolume(250);
    EXPECT_EQ(idle.targetPercent(), 100);
    EXPECT_EQ(idle.gainPercent(), 100);

    GameplayAudioOutput playing("gameplay");
    playing.submit(frames(1024));
    ASSERT_TRUE(playing.started());
    playing.setTargetVolume(40);
    int services = 1; // setting the target is the first step
    // The first step brings 100 down to 95, and eleven service() calls take it from there to 40.
    // The limit of 20 ends the loop if the gain stalls, and the lower check catches a step past
    // the target.
    while (playing.gainPercent() != 40) {
        playing.service();
        ASSERT_LE(++services, 20);
        ASSERT_GE(playing.gainPercent(), 40);
    }
    EXPECT_EQ(services, 12); // 60 points at 5 per step
}

TEST(GameplayAudioSilentOutput, HostStatusNamesTheOutputAndItsCounters) {
    test::TempDir folder;
    test::StdoutCapture console(folder / "console.txt");
    GameplayAudioOutput output("gameplay");
    output.submit(frames(1024));
    output.reset("quick-load");
    // The reset before this line does not clear the running counters: the status still shows 1,024
    // submitted frames and one start beside the one reset. The line is checked in two pieces,
    // which leaves the fields between them open.
    output.logHostStatus("periodic");
    const std::string text = console.text();
    EXPECT_NE(text.find("[AudioDiag][host] role=gameplay context=periodic valid=1 al_error=0 sink=none "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" submitted=1024 uploaded=1024 producer_staged=0 recycled=0 starts=1 underruns=0 resets=1 "),
              std::string::npos)
        << text;
}

} // namespace
} // namespace cx::platform
