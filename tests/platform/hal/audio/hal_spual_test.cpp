/*
 * Tests the sound device's opening, closing and failure paths against a real OpenAL library, and
 * listens to its output through a wave file. Most tests share a fixture that shuts the device down
 * and restores the replaceable context calls afterwards, because both are global to the program.
 * Failures are forced by swapping those calls before InitSound; the log is captured around a call
 * and compared as whole text. The handles seen during a failed start are kept, so the tests can
 * ask the library whether they were released. The wave test must close the device before it reads
 * the file.
 */
#include "platform/hal/audio/hal_spual.h"
#include "platform/hal/log_capture.h"
#include "support/stereo_wave.h"
#include "support/temp_dir.h"
#include "support/writers/le_bytes.h"

#include <AL/alext.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using cx::test::readStereoFloatWave;
using cx::test::StereoWave;
using cx::test::readFile;
using cx::test::StdoutCapture;
using cx::test::TempDir;

// Each registration of this program runs under one OpenAL backend, chosen by its environment (see
// CMakeLists.txt); a test run under another would test the wrong thing.
void requireEnvironment(const char* variable) {
    ASSERT_NE(std::getenv(variable), nullptr) << "run through CTest, which sets " << variable;
}

// The log's line for each device the library lists.
std::string listedDeviceLines() {
    std::string lines;
    // The library returns names one after another, each ended by a zero byte, with an empty name
    // ending the list. Stepping by the length plus one passes that zero: "A\0B\0\0" gives two
    // lines.
    for (const ALCchar* name = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
         name != nullptr && name[0] != '\0'; name += std::strlen(name) + 1) {
        lines += std::string("[Corvane] found sound device: ") + name + "\n";
    }
    return lines;
}

// OpenAL Soft checks the handles it is given: a closed device and a destroyed context are reported as
// invalid, without being touched.
bool deviceIsOpen(ALCdevice* device) {
    // Clears an error left by an earlier call, such as contextExists on a destroyed context, which
    // would otherwise be taken for the answer to the query below.
    alcGetError(nullptr);
    ALCint frequency = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &frequency);
    // An error about an invalid handle is held under the null device, as there is no valid device
    // to hold it.
    return alcGetError(nullptr) != ALC_INVALID_DEVICE;
}
bool contextExists(ALCcontext* context) {
    // For a destroyed context the library returns null and records an error, which deviceIsOpen
    // clears before its own query.
    return alcGetContextsDevice(context) != nullptr;
}

// What the log wrote to the console during one call (no check may run inside: its report would be captured).
struct Logged {
    // Neither of InitSound's answers, 0 and 1, so a result that was never filled in cannot pass
    // for one.
    int result = -1;
    std::string lines;
};
template <typename Call>
Logged logged(Call call) {
    // Declared before the capture so that it is destroyed after it: the console file lives in this
    // folder.
    TempDir folder;
    StdoutCapture capture(folder / "console.txt");
    Logged logged;
    logged.result = call();
    // The text is taken while the capture is still active, before its destructor runs.
    logged.lines = capture.text();
    return logged;
}
int initSound() {
    return Hal_SPUAL_InitSound();
}
int shutdownSound() {
    // Returns a value only to fit logged, which stores the result of the call it makes.
    Hal_SPUAL_ShutdownSound();
    return 0;
}

ALuint queryUint(void (*get)(ALuint, ALenum, ALint*), ALuint name, ALenum parameter) {
    // If the query fails and writes nothing, the -1 becomes 0xFFFFFFFF, which matches none of the
    // expected values.
    ALint value = -1;
    get(name, parameter, &value);
    return static_cast<ALuint>(value);
}

class HalSpuAlWave : public ::testing::Test {
protected:
    // A fatal failure during SetUp keeps the test body from running under the wrong backend.
    void SetUp() override { requireEnvironment("ALSOFT_CONF"); }
    void TearDown() override {
        // Runs even after a test that failed halfway or already shut down; closing a closed device
        // does nothing. The calls are reset afterwards, so a replaced one cannot reach the next
        // test.
        Hal_SPUAL_ShutdownSound();
        Hal_SPUAL_Calls() = Hal_SPUAL_ContextCalls{};
    }
};

TEST_F(HalSpuAlWave, InitOpensTheDeviceWithVoicesAndReverb) {
    const Logged init = logged(initSound);
    ASSERT_EQ(init.result, 1);
    // The devices are listed first and the state of the effects is reported last; the comparison
    // is exact, so an extra line fails too.
    EXPECT_EQ(init.lines, listedDeviceLines() + "[Corvane] PSX SPU effects are supported and initialized\n");

    const Hal_SPUAL_DeviceState& state = Hal_SPUAL_State();
    ASSERT_NE(state.device, nullptr);
    ASSERT_NE(state.context, nullptr);
    EXPECT_EQ(alcGetCurrentContext(), state.context);
    EXPECT_TRUE(state.initialised);

    ALCint frequency = 0;
    ALCint sends = 0;
    alcGetIntegerv(state.device, ALC_FREQUENCY, 1, &frequency);
    alcGetIntegerv(state.device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(sends, 2);
    ALfloat gain = 0;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
    // With no distance model, the distance from the listener does not change a voice's volume.
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_NONE);

    std::vector<ALuint> names;
    for (const Hal_SPUAL_Voice& voice : state.voices) {
        EXPECT_TRUE(alIsSource(voice.source));
        EXPECT_TRUE(alIsBuffer(voice.buffer));
        // A position relative to the listener keeps a voice in place however the listener is set.
        EXPECT_EQ(queryUint(alGetSourcei, voice.source, AL_SOURCE_RELATIVE), static_cast<ALuint>(AL_TRUE));
        EXPECT_EQ(queryUint(alGetSourcei, voice.source, AL_SOURCE_SPATIALIZE_SOFT),
                  static_cast<ALuint>(AL_AUTO_SOFT));
        names.push_back(voice.source);
    }
    // Sorting brings equal names together, so unique returns the end only if no two voices share a
    // source.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "24 distinct sources";
    EXPECT_EQ(alGetError(), AL_NO_ERROR);

    ASSERT_TRUE(state.effectsSetUp);
    // The effect functions belong to an extension and are looked up by name at run time, which
    // needs the context made current by InitSound.
    const auto getEffecti = reinterpret_cast<LPALGETEFFECTI>(alGetProcAddress("alGetEffecti"));
    const auto getEffectf = reinterpret_cast<LPALGETEFFECTF>(alGetProcAddress("alGetEffectf"));
    ASSERT_TRUE(getEffecti && getEffectf);
    EXPECT_EQ(queryUint(getEffecti, state.reverbEffect, AL_EFFECT_TYPE),
              static_cast<ALuint>(AL_EFFECT_REVERB));
    const struct {
        ALenum parameter;
        float value;
    } reverb[] = {
        {AL_REVERB_GAIN, 0.45f},
        {AL_REVERB_GAINHF, 0.25f},
        {AL_REVERB_DECAY_TIME, 2.0f},
        {AL_REVERB_DECAY_HFRATIO, 0.9f},
        {AL_REVERB_REFLECTIONS_DELAY, 0.08f},
        {AL_REVERB_REFLECTIONS_GAIN, 0.2f},
        {AL_REVERB_DIFFUSION, 0.9f},
        {AL_REVERB_DENSITY, 0.1f},
        {AL_REVERB_AIR_ABSORPTION_GAINHF, 0.892f},
    };
    for (const auto& expected : reverb) {
        // Below every expected value, so a query that writes nothing fails the comparison.
        ALfloat value = -1;
        getEffectf(state.reverbEffect, expected.parameter, &value);
        EXPECT_FLOAT_EQ(value, expected.value) << "parameter 0x" << std::hex << expected.parameter;
    }
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(HalSpuAlWave, SecondInitAnswersOneAndCreatesNothing) {
    ASSERT_EQ(Hal_SPUAL_InitSound(), 1);
    // A copy, not a reference: the state is live, and a reference would show the second call's
    // values on both sides of the comparison.
    const Hal_SPUAL_DeviceState before = Hal_SPUAL_State();
    ALuint probe = 0;
    alGenSources(1, &probe); // the next free source name, to see that none was taken in between
    // Freed at once, so the library hands out the same name again at the end unless the second
    // InitSound took it. Both probes are made with the same context current.
    alDeleteSources(1, &probe);

    const Logged again = logged(initSound);
    EXPECT_EQ(again.result, 1);
    EXPECT_EQ(again.lines, "");
    const Hal_SPUAL_DeviceState& after = Hal_SPUAL_State();
    EXPECT_EQ(after.device, before.device);
    EXPECT_EQ(after.context, before.context);
    EXPECT_EQ(after.reverbEffect, before.reverbEffect);
    EXPECT_EQ(after.reverbSlot, before.reverbSlot);
    for (int i = 0; i < Hal_SPUAL_VoiceCount; ++i) {
        EXPECT_EQ(after.voices[i].source, before.voices[i].source);
        EXPECT_EQ(after.voices[i].buffer, before.voices[i].buffer);
    }
    ALuint next = 0;
    alGenSources(1, &next);
    EXPECT_EQ(next, probe);
    alDeleteSources(1, &next);
}

TEST_F(HalSpuAlWave, ShutdownReleasesEverythingOnceAndTheDeviceReopens) {
    ASSERT_EQ(Hal_SPUAL_InitSound(), 1);
    // The handles are copied out because the shutdown clears them from the state, and the library
    // is asked about them afterwards.
    ALCdevice* const device = Hal_SPUAL_State().device;
    ALCcontext* const context = Hal_SPUAL_State().context;

    Hal_SPUAL_ShutdownSound();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(contextExists(context));
    EXPECT_FALSE(deviceIsOpen(device));
    const Hal_SPUAL_DeviceState& state = Hal_SPUAL_State();
    EXPECT_EQ(state.device, nullptr);
    EXPECT_EQ(state.context, nullptr);
    EXPECT_FALSE(state.initialised);
    EXPECT_FALSE(state.effectsSetUp);

    // A second shutdown is allowed: it logs nothing and leaves the state empty.
    EXPECT_EQ(logged(shutdownSound).lines, "");
    EXPECT_EQ(Hal_SPUAL_State().device, nullptr);

    // Opening again after a shutdown must build everything anew, effects included.
    ASSERT_EQ(Hal_SPUAL_InitSound(), 1);
    EXPECT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_TRUE(Hal_SPUAL_State().effectsSetUp);
}

// A 0.2 s tone of 1 kHz through voice 0, with or without a send to the reverb slot; the device is closed
// afterwards, so that the wave writer has finished its file.
StereoWave playToneThroughVoiceZero(bool sendToReverb) {
    // 0.2 s at 44100 frames per second is 8820 frames.
    constexpr int kToneFrames = 8820;
    std::vector<std::int16_t> tone(kToneFrames);
    for (int i = 0; i < kToneFrames; ++i) {
        // The peak of 16000 is about half of the 16-bit range, so the tone cannot clip. One period
        // takes 44.1 frames.
        tone[i] = static_cast<std::int16_t>(
            std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 44100.0)));
    }
    EXPECT_EQ(Hal_SPUAL_InitSound(), 1);
    const Hal_SPUAL_DeviceState& state = Hal_SPUAL_State();
    const Hal_SPUAL_Voice voice = state.voices[0];
    // The size is in bytes: each mono 16-bit frame takes two.
    alBufferData(voice.buffer, AL_FORMAT_MONO16, tone.data(), kToneFrames * 2, 44100);
    alSourcei(voice.source, AL_BUFFER, static_cast<ALint>(voice.buffer));
    if (sendToReverb) {
        // Connects the voice's send number 0 to the reverb slot, with no filter in between.
        // Without this call the voice reaches only the dry output.
        alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(state.reverbSlot), 0,
                   AL_FILTER_NULL);
    }
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alSourcePlay(voice.source);
    ALint playing = AL_PLAYING;
    // Polls every 10 ms for at most 3 s, so a backend that never finishes fails the check below
    // and does not hang the program.
    for (int wait = 0; wait < 300 && playing != AL_STOPPED; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alGetSourcei(voice.source, AL_SOURCE_STATE, &playing);
    }
    EXPECT_EQ(playing, AL_STOPPED);
    // The wave writer keeps real time: this much more of the file holds what follows the tone.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // OpenAL refuses to delete a buffer that is still attached to a source, so the voice lets go
    // of it before the shutdown.
    alSourcei(voice.source, AL_BUFFER, 0);
    Hal_SPUAL_ShutdownSound();
    return readStereoFloatWave(readFile(CX_WAVE_OUTPUT_FILE));
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t count) {
    // Needs a count above zero and a range that lies inside the samples; the sum is kept in double
    // so that thousands of small squares do not lose precision.
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

TEST_F(HalSpuAlWave, ToneThroughVoiceZeroReachesTheOutputAndTheReverbLeavesATail) {
    constexpr float kAudible = 1e-3f;
    // The dry run shows that the output ends with the tone, so a tail in the second run can come
    // only from the reverb.
    for (const bool sendToReverb : {false, true}) {
        SCOPED_TRACE(sendToReverb ? "sent to the reverb slot" : "dry");
        const StereoWave wave = playToneThroughVoiceZero(sendToReverb);
        EXPECT_EQ(wave.sampleRate, 44100u);

        // The file begins with silence of unknown length, so the positions below are counted from
        // the first audible frame.
        std::size_t onset = 0;
        while (onset < wave.left.size() && std::fabs(wave.left[onset]) < kAudible) {
            ++onset;
        }
        const std::size_t toneEnd = onset + 8820;
        // 2205 frames are 50 ms and 4410 are 100 ms. The gap of 50 ms keeps the end of the tone
        // itself out of the tail.
        const std::size_t tailEnd = toneEnd + 2205 + 4410; // 50 to 150 ms after the tone
        ASSERT_LT(tailEnd, wave.left.size()) << "the tone and what follows it are in the file";

        // The tone is centred; the reverb's tail is spread apart on purpose, so only the dry output compares.
        for (std::size_t i = 0; !sendToReverb && i < wave.left.size(); ++i) {
            // A mono voice in the centre gives both channels the same samples, up to rounding.
            ASSERT_NEAR(wave.left[i], wave.right[i], 1e-6f) << "frame " << i;
        }

        // 1 kHz: two sign changes per millisecond over the first 0.1 s of the tone (before any reverb).
        int crossings = 0;
        for (std::size_t i = onset + 1; i < onset + 4410; ++i) {
            // Adds one where neighbouring samples differ in sign. 1000 periods per second with two
            // changes each give 200 in 0.1 s; the margin of 2 covers the ends of the window.
            crossings += (wave.left[i - 1] < 0) != (wave.left[i] < 0);
        }
        EXPECT_NEAR(crossings, 200, 2);
        // A peak of 16000 / 32768 is about 0.49, an rms of about 0.35. The limit of 0.1 leaves
        // room for the gain of the panning.
        EXPECT_GT(rms(wave.left, onset, 4410), 0.1);

        const double tail = rms(wave.left, toneEnd + 2205, 4410);
        if (sendToReverb) {
            EXPECT_GT(tail, kAudible);
        } else {
            // The dry tone ends where its 8820 frames end.
            std::size_t last = toneEnd + 2205;
            // Walks back from 50 ms after the tone to the last audible frame; stopping at the
            // onset keeps the index in range.
            while (last > onset && std::fabs(wave.left[last]) < kAudible) {
                --last;
            }
            // The margin of 32 frames allows for samples near the start and end of the sine that
            // are too quiet to count.
            EXPECT_NEAR(static_cast<double>(last + 1 - onset), 8820.0, 32.0);
            EXPECT_LT(tail, 1e-6);
        }
    }
}

// A context that cannot be created or made current: the steps fail through the seam, after making the device
// report an error the way the library does.
ALCdevice* gSeenDevice = nullptr;
// The replaced calls are plain function pointers and cannot capture anything, so they leave the
// handles they saw in these globals for the test.
ALCcontext* gSeenContext = nullptr;

void failOnDevice(ALCdevice* device) {
    alcGetIntegerv(device, ALC_FREQUENCY, 0, nullptr); // ALC_INVALID_VALUE
}

ALCcontext* failingCreateContext(ALCdevice* device, const ALCint*) {
    gSeenDevice = device;
    failOnDevice(device);
    // No context exists on this path, so gSeenContext stays null and InitSound has only the device
    // to release.
    return nullptr;
}

ALCboolean failingMakeContextCurrent(ALCcontext* context) {
    // This context was really created, so on this path InitSound has both a context and a device
    // to release.
    gSeenContext = context;
    gSeenDevice = alcGetContextsDevice(context);
    failOnDevice(gSeenDevice);
    return ALC_FALSE;
}

TEST_F(HalSpuAlWave, FailedContextLeavesNothingOpenAndALaterInitSucceeds) {
    const struct {
        const char* step;
        // The lambdas below capture nothing and therefore convert to this pointer type.
        void (*install)(Hal_SPUAL_ContextCalls&);
        const char* line;
    } cases[] = {
        {"create", [](Hal_SPUAL_ContextCalls& calls) { calls.createContext = failingCreateContext; },
         "[Corvane] [Hal_SPUAL_InitSound] - alcCreateContext error: ALC_INVALID_VALUE\n"},
        {"make current",
         [](Hal_SPUAL_ContextCalls& calls) { calls.makeContextCurrent = failingMakeContextCurrent; },
         "[Corvane] [Hal_SPUAL_InitSound] - alcMakeContextCurrent error: ALC_INVALID_VALUE\n"},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.step);
        // Cleared for each case, so that a handle from the previous one is not checked again.
        gSeenDevice = nullptr;
        gSeenContext = nullptr;
        failure.install(Hal_SPUAL_Calls());
        const Logged init = logged(initSound);
        EXPECT_EQ(init.result, 0);
        // The device list comes before the error because the failure happens only after the device
        // has been opened.
        EXPECT_EQ(init.lines, listedDeviceLines() + failure.line);
        ASSERT_NE(gSeenDevice, nullptr);
        EXPECT_FALSE(deviceIsOpen(gSeenDevice));
        // Set only in the case where making the context current fails; the create case never had
        // one.
        if (gSeenContext != nullptr) {
            EXPECT_FALSE(contextExists(gSeenContext));
        }
        EXPECT_EQ(alcGetCurrentContext(), nullptr);
        const Hal_SPUAL_DeviceState& state = Hal_SPUAL_State();
        EXPECT_EQ(state.device, nullptr);
        EXPECT_EQ(state.context, nullptr);
        EXPECT_FALSE(state.initialised);

        // The real calls must be back before the next InitSound, or it would fail in the same way.
        Hal_SPUAL_Calls() = Hal_SPUAL_ContextCalls{};
        EXPECT_EQ(Hal_SPUAL_InitSound(), 1);
        EXPECT_NE(alcGetCurrentContext(), nullptr);
        EXPECT_TRUE(Hal_SPUAL_State().effectsSetUp);
        // The next case needs a closed device: on an open one InitSound answers 1 at once and
        // would never reach the failing call.
        Hal_SPUAL_ShutdownSound();
    }
}

ALCboolean noEfx(ALCdevice* device, const ALCchar* name) {
    // Denies only the effects extension; other names go to the library, so the rest of the start
    // runs as usual.
    return std::strcmp(name, "ALC_EXT_EFX") == 0 ? ALC_FALSE : alcIsExtensionPresent(device, name);
}

TEST_F(HalSpuAlWave, WithoutEfxTheVoicesWorkWithoutReverb) {
    Hal_SPUAL_Calls().isExtensionPresent = noEfx;
    const Logged init = logged(initSound);
    // Missing effects are not a failure: InitSound still answers 1 and only the log line differs.
    ASSERT_EQ(init.result, 1);
    EXPECT_EQ(init.lines, listedDeviceLines() + "[Corvane] PSX SPU effects are NOT supported!\n");
    const Hal_SPUAL_DeviceState& state = Hal_SPUAL_State();
    EXPECT_FALSE(state.effectsSetUp);
    // 0 is never the name of an effect or a slot in OpenAL, so it marks both as not created.
    EXPECT_EQ(state.reverbEffect, 0u);
    EXPECT_EQ(state.reverbSlot, 0u);
    EXPECT_EQ(state.efx.alGenEffects, nullptr);
    // The last voice stands for the others here.
    EXPECT_TRUE(alIsSource(state.voices[Hal_SPUAL_VoiceCount - 1].source));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    Hal_SPUAL_ShutdownSound();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

// Needs no device, so it does without the fixture. The codes 0xA000 and 0xA006 lie just outside
// the named range and must give the unknown name, as must a negative one.
TEST(HalSpuAlNames, ErrorNames) {
    const struct {
        ALCenum code;
        const char* name;
    } cases[] = {
        {0, "AL_NO_ERROR"},           {0xA001, "ALC_INVALID_DEVICE"}, {0xA002, "ALC_INVALID_CONTEXT"},
        {0xA003, "ALC_INVALID_ENUM"}, {0xA004, "ALC_INVALID_VALUE"},  {0xA005, "ALC_OUT_OF_MEMORY"},
        {0xA006, "AL_UNKNOWN"},       {0xA000, "AL_UNKNOWN"},         {-1, "AL_UNKNOWN"},
    };
    for (const auto& expected : cases) {
        EXPECT_STREQ(Hal_SPUAL_ErrorName(expected.code), expected.name) << std::hex << expected.code;
    }
}

// No backend: the default device cannot open.
TEST(HalSpuAlNoDriver, OpenFailureIsLoggedAndLeavesTheDeviceClosed) {
    // This variable limits the library to the backends it names, and this registration relies on
    // it to leave none that can open.
    requireEnvironment("ALSOFT_DRIVERS");
    const Logged init = logged(initSound);
    EXPECT_EQ(init.result, 0);
    // The error is read without a device, since opening returned none. Nothing about effects
    // follows, as the start ends here.
    EXPECT_EQ(init.lines,
              listedDeviceLines() +
                  "[Corvane] [Hal_SPUAL_InitSound] - alcOpenDevice: NULL DEVICE error: ALC_INVALID_VALUE\n");
    EXPECT_NE(listedDeviceLines(), "") << "the library still lists its default device";
    EXPECT_EQ(Hal_SPUAL_State().device, nullptr);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    // Shutting down after a failed start is allowed and logs nothing.
    EXPECT_EQ(logged(shutdownSound).lines, "");
    EXPECT_FALSE(Hal_SPUAL_State().initialised);
}

} // namespace
