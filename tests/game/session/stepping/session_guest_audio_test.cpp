/*
 * Checks how a gameplay session judges and handles the guest's sound: when it may be cut short,
 * when the view counts as cinematic, and how volume bytes, queued samples and the audio clock are
 * reached. Each test writes its condition straight into a GuestStepRig (frame snapshot, drive
 * mode, SPU counters, memory bytes) and then asks the session. The interruptible flag is a latch
 * kept in the session, so a staged scene does not move it until a call that polls has run.
 */
#include "game/session/gameplay_session.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/frame/guest_callbacks.h"
#include "psx/spu/spu.h"
#include "support/session/guest_step_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;

// The retail addresses the accessors read.
constexpr std::uint32_t kVolumeSettings = 0x80116020;
constexpr std::uint32_t kDemoPlaybackByte = 0x80116AF0;
// The CD controller's mode bit that turns the XA filter on.
constexpr std::uint8_t kXaFilterMode = 0x08;

// What the guest presents and plays at one poll.
struct AudioScene {
    // The first two together set the flag. Once it is set, the XA filter or the queue alone is
    // enough to keep it.
    bool cine = false;
    bool xa = false;
    bool queued = false;
};

// Puts the scene into the guest: a frame with its cinematic flag, the drive's XA filter and the SPU's queued
// CD-audio frames.
void stage(GuestStepRig& rig, const AudioScene& scene) {
    // All three inputs are written each time, the off values too, so a default scene silences
    // whatever an earlier one staged.
    rig.publish([&](LegacyMissionSnapshot& s) { s.cinematic = scene.cine; });
    psx::PsxMachine& machine = rig.bridge.vm->machine;
    machine.cdrom.state.mode = scene.xa ? kXaFilterMode : 0;
    machine.spu.state->cdRingCount = scene.queued ? 64 : 0;
}

// The flag is a latch: a cinematic with an XA stream sets it, weaker signs of sound keep it, and
// the first poll with none of them clears it. That clearing poll is number one of the three quiet
// polls a new stream has to wait for, so stream, quiet, quiet, stream ends on false, while one
// more quiet poll before the last stream ends on true. Queued audio starts the count again: with
// quiet, quiet, queued, quiet, quiet, the stream is still refused, although four quiet polls have
// passed.
TEST(GuestAudioState, InterruptibleAudioFollowsTheCinematicStreamWithAThreePollCoolDown) {
    constexpr AudioScene kQuiet{};
    constexpr AudioScene kStream{true, true, false};
    constexpr AudioScene kQueuedOnly{false, false, true};
    struct Poll {
        AudioScene scene;
        bool flag;
    };
    const struct {
        const char* what;
        std::vector<Poll> polls;
    } kCases[] = {
        {"a cinematic with an XA stream sets it on the first poll", {{kStream, true}}},
        {"a cinematic alone or an XA stream alone does not",
         {{{true, false, false}, false}, {{false, true, false}, false}, {{true, false, true}, false}}},
        {"queued CD audio alone never sets it", {{kQueuedOnly, false}, {kQueuedOnly, false}}},
        {"but keeps it set once it is", {{kStream, true}, {kQueuedOnly, true}, {{false, true, false}, true}}},
        {"it clears at once and cannot return before three quiet polls",
         {{kStream, true}, {kQuiet, false}, {kQuiet, false}, {kStream, false}, {kQuiet, false}, {kQuiet, false},
          {kQuiet, false}, {kStream, true}}},
        {"the third quiet poll, the clearing one counted, ends the cool-down",
         {{kStream, true}, {kQuiet, false}, {kQuiet, false}, {kQuiet, false}, {kStream, true}}},
        {"queued audio holds the cool-down",
         {{kStream, true}, {kQuiet, false}, {kQuiet, false}, {kQueuedOnly, false}, {kQuiet, false},
          {kQuiet, false}, {kStream, false}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GuestStepRig rig;
        // The polls of one case share a rig because the latch and its cool-down carry over from
        // poll to poll. A new case needs a fresh rig for the same reason.
        for (std::size_t i = 0; i < c.polls.size(); ++i) {
            stage(rig, c.polls[i].scene);
            rig.session.pollGuestAudioState();
            EXPECT_EQ(rig.session.interruptibleAudio(), c.polls[i].flag) << "poll " << i;
        }
    }
}

// Only one quiet poll passes before the guest stops, so a cool-down that survived the stop would
// still refuse the stream staged at the end.
TEST(GuestAudioState, WithoutARunningGuestNothingIsInterruptibleAndTheCoolDownIsForgotten) {
    GuestStepRig rig;
    stage(rig, {true, true, false});
    rig.session.pollGuestAudioState();
    stage(rig, {});
    rig.session.pollGuestAudioState(); // the cool-down starts
    rig.bridge.running = false;
    // This poll has to happen while the guest is not running: it is what drops the cool-down.
    rig.session.pollGuestAudioState();
    rig.bridge.running = true;
    stage(rig, {true, true, false});
    rig.session.pollGuestAudioState();
    EXPECT_TRUE(rig.session.interruptibleAudio());
}

TEST(GuestAudioState, AnAudioFlagHoldsFirstPersonAimOff) {
    GuestStepRig rig;
    rig.play();
    stage(rig, {true, true, false});
    // There is no poll of its own here: the update has to refresh the flag and then refuse the aim
    // it was asked for.
    rig.session.update({.aim = true});
    EXPECT_TRUE(rig.session.interruptibleAudio());
    EXPECT_TRUE(rig.session.aimBlocked());
}

// The stub stands in for the guest routine and records its calls, so the call count shows whether
// the session really ran it. A cinematic without a stream does not set the flag, and the first
// request must therefore leave the list empty.
TEST(GuestAudioState, ASkipRunsTheRetailSoundUpdateOnceOnlyWhileTheAudioIsInterruptible) {
    GuestStepRig rig;
    const std::uint32_t soundUpdate = LegacyGuestCallbackProfile{}.soundUpdateRoutine;
    // The retail routine stops the stream.
    rig.stubs->place(soundUpdate, [](LegacyGameplayVm& vm) { vm.machine.cdrom.state.mode = 0; });

    stage(rig, {true, false, false});
    rig.session.pollGuestAudioState();
    rig.session.interruptGuestAudio();
    EXPECT_TRUE(rig.stubs->calls().empty()) << "nothing to cut short";

    stage(rig, {true, true, false});
    rig.session.pollGuestAudioState();
    ASSERT_TRUE(rig.session.interruptibleAudio());
    // With the cinematic flag gone, the XA filter alone holds the latch. Once the stub clears the
    // drive mode nothing is left to hold it, and the poll after the routine can turn it off.
    rig.publish([](LegacyMissionSnapshot& s) { s.cinematic = false; });
    rig.session.interruptGuestAudio();
    EXPECT_EQ(rig.stubs->calls().size(), 1u);
    EXPECT_FALSE(rig.session.interruptibleAudio()) << "polled again after the routine";
}

// A snapshot decides by its own flag, whatever the mode. The mode counts only when the frame has
// no snapshot, and then only the intro is cinematic.
TEST(GuestAudioState, TheViewIsCinematicByTheFrameOrBeforeAnyFrameInTheIntro) {
    const struct {
        const char* what;
        bool halted; // the terminal frame has no snapshot
        bool cinematic;
        GameplayMode mode;
        bool expected;
    } kCases[] = {
        {"a cinematic frame", false, true, GameplayMode::Gameplay, true},
        {"a frame of play in the intro", false, false, GameplayMode::Intro, false},
        {"no snapshot in the intro", true, false, GameplayMode::Intro, true},
        {"no snapshot in play", true, false, GameplayMode::Gameplay, false},
        {"no snapshot in the orbit shot", true, false, GameplayMode::EndOrbit, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GuestStepRig rig;
        Access::setMode(rig.session, c.mode, 0);
        rig.publish([&](LegacyMissionSnapshot& s) { s.cinematic = c.cinematic; });
        // Halting comes after the publish, so that the terminal frame without a snapshot is the
        // latest one.
        if (c.halted) {
            rig.bridge.halt();
        }
        EXPECT_EQ(rig.session.isCinematicView(), c.expected);
    }
}

// ---- guest runtime accessors ----

TEST(GuestRuntimeAccessors, VolumeBytesBecomeRoundedPercentagesOrAllInvalid) {
    // A byte counts from 0 to 127 and becomes byte * 100 / 127, rounded to nearest: 63 gives 49.6
    // and so 50, 126 gives 99.2 and so 99. One byte above 127 voids all three levels, which is why
    // those rows expect a default value.
    const struct {
        std::array<std::uint8_t, 3> bytes;
        GuestVolumeLevels expected;
    } kCases[] = {
        {{0, 64, 127}, {{0, 50, 100}, true}},
        {{1, 63, 126}, {{1, 50, 99}, true}},
        {{128, 64, 127}, {}},
        {{0, 0, 255}, {}},
        {{127, 200, 0}, {}},
    };
    for (const auto& c : kCases) {
        GuestStepRig rig;
        for (std::uint32_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(rig.bridge.vm->cpu.writeByte(kVolumeSettings + i, c.bytes[i]));
        }
        EXPECT_EQ(rig.session.readGuestVolumeLevels(), c.expected)
            << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]);
    }
}

TEST(GuestRuntimeAccessors, DrainingTakesWhatTheRingHoldsUpToTheSpanAcrossItsWrap) {
    GuestStepRig rig;
    psx::Spu& spu = rig.bridge.vm->machine.spu;
    spu.clearOutput();
    // Five frames, the first three at the ring's end and the last two at its start.
    constexpr std::uint64_t kStart = psx::kSpuOutputRingFrames - 3;
    const std::array<std::uint32_t, 5> queued{0x00010002, 0x00030004, 0x00050006, 0x00070008, 0x0009000A};
    for (std::uint64_t i = 0; i < queued.size(); ++i) {
        spu.outputRing[(kStart + i) % psx::kSpuOutputRingFrames] = queued[i];
    }
    spu.readIndex = kStart;
    spu.writeIndex = 2;
    spu.frameCount = queued.size();

    // An empty span takes nothing and must leave the count and the read index alone.
    EXPECT_EQ(rig.session.drainGuestAudio({}), 0u);
    EXPECT_EQ(spu.frameCount, 5u);
    EXPECT_EQ(spu.readIndex, kStart);

    std::array<std::uint32_t, 2> first{};
    ASSERT_EQ(rig.session.drainGuestAudio(first), 2u);
    EXPECT_EQ(first, (std::array<std::uint32_t, 2>{queued[0], queued[1]}));

    // The span is larger than the three frames left, and its fill value shows up any entry written
    // beyond them.
    std::vector<std::uint32_t> rest(16, 0xFFFFFFFF);
    ASSERT_EQ(rig.session.drainGuestAudio(rest), 3u);
    EXPECT_EQ(rest[0], queued[2]);
    EXPECT_EQ(rest[1], queued[3]);
    EXPECT_EQ(rest[2], queued[4]);
    EXPECT_EQ(rest[3], 0xFFFFFFFFu) << "nothing written past what was there";
    EXPECT_EQ(spu.frameCount, 0u);
    EXPECT_EQ(spu.readIndex, 2u);
    // Drained entries are set to zero in the ring, those on both sides of the wrap included.
    for (std::uint64_t i = 0; i < queued.size(); ++i) {
        EXPECT_EQ(spu.outputRing[(kStart + i) % psx::kSpuOutputRingFrames], 0u) << "entry " << i;
    }
    EXPECT_EQ(rig.session.drainGuestAudio(rest), 0u);
}

// The parts run on one rig and depend on their order: a good advance, then a failing one that
// stops the bridge, then calls on the stopped bridge.
TEST(GuestRuntimeAccessors, AdvancingTheAudioClockPollsAndAFailureHaltsOnce) {
    GuestStepRig rig;
    ASSERT_TRUE(rig.bridge.vm->cpu.writeByte(kDemoPlaybackByte, 1));
    EXPECT_TRUE(rig.session.isDemoPlaybackActive());

    stage(rig, {true, true, false});
    const std::uint64_t clock = rig.bridge.vm->callbackClock;
    EXPECT_TRUE(rig.session.advanceGuestAudio());
    EXPECT_GT(rig.bridge.vm->callbackClock, clock);
    EXPECT_TRUE(rig.session.interruptibleAudio()) << "the advance polls the audio state";
    EXPECT_FALSE(rig.bridge.stopped);

    // A slot that holds another routine than the retail rate callback: the delivery fails and the bridge halts.
    rig.bridge.vm->guestCallbackSlots[LegacyGuestCallbackProfile{}.slot] = 0x80010000;
    EXPECT_FALSE(rig.session.advanceGuestAudio());
    EXPECT_TRUE(rig.bridge.stopped);
    EXPECT_EQ(rig.bridge.faultKind, LegacyFaultKind::GuestExecution);
    // The sequence number is kept to show that a further advance fails quietly and does not move
    // it again.
    const std::uint64_t haltedSequence = rig.bridge.sequence;

    EXPECT_FALSE(rig.session.advanceGuestAudio());
    EXPECT_EQ(rig.bridge.sequence, haltedSequence) << "no second halt";
    // The test has not cleared the demo byte it set to 1; the stopped bridge alone makes the
    // answer false.
    EXPECT_FALSE(rig.session.isDemoPlaybackActive());
    // The machine is still there: its ring and its settings stay readable.
    EXPECT_EQ(rig.session.drainGuestAudio({}), 0u);
    EXPECT_TRUE(rig.session.readGuestVolumeLevels().valid);
}

} // namespace
} // namespace cx::game
