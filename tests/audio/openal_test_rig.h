#pragma once

// What the audio output tests stand on: a loopback device whose time moves only when a test renders, and an
// OpenAL stand-in that offers the buffer callback extension the installed library lacks.

#include "audio/openal_calls.h"

#include <AL/alext.h>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace cx::test {

// How often `part` occurs in `text`.
inline std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A frame as the outputs take it: left in the low 16 bits.
inline std::uint32_t stereoFrame(int left, int right) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(left)) |
           static_cast<std::uint32_t>(static_cast<std::uint16_t>(right)) << 16;
}
inline int leftOf(std::uint32_t frame) {
    return static_cast<std::int16_t>(frame & 0xFFFF);
}
inline int rightOf(std::uint32_t frame) {
    return static_cast<std::int16_t>(frame >> 16);
}

// A block of `count` frames: a ramp on the left, its negation on the right, starting at `from`.
inline std::vector<std::uint32_t> rampFrames(std::size_t count, int from = 1) {
    std::vector<std::uint32_t> frames(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int value = (from + static_cast<int>(i)) % 30'000;
        frames[i] = stereoFrame(value, -value);
    }
    return frames;
}

// A block of one frame repeated.
inline std::vector<std::uint32_t> constantFrames(std::size_t count, int left, int right) {
    return std::vector<std::uint32_t>(count, stereoFrame(left, right));
}

// Rendered sound in 16-bit units: float samples times 32,768.
struct RenderedSound {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t size() const { return left.size(); }
    void append(const RenderedSound& more) {
        left.insert(left.end(), more.left.begin(), more.left.end());
        right.insert(right.end(), more.right.begin(), more.right.end());
    }
};

// An ALC_SOFT_loopback device, float stereo at 44,100 Hz without the limiter, its context current for the
// device's life; nothing plays until render() is called. A context made current by somebody else, as far as
// the outputs can tell.
class LoopbackDevice {
public:
    LoopbackDevice() {
        const auto open =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (open == nullptr || render_ == nullptr) {
            ADD_FAILURE() << "the library lacks ALC_SOFT_loopback";
            return;
        }
        device_ = open(nullptr);
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,            44'100,          ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                                     ALC_HRTF_SOFT,            ALC_FALSE,       0};
        context_ = device_ != nullptr ? alcCreateContext(device_, attributes) : nullptr;
        if (context_ == nullptr || alcMakeContextCurrent(context_) != ALC_TRUE) {
            ADD_FAILURE() << "cannot make a loopback context current";
        }
    }
    ~LoopbackDevice() {
        alcMakeContextCurrent(nullptr);
        if (context_ != nullptr) {
            alcDestroyContext(context_);
        }
        if (device_ != nullptr) {
            alcCloseDevice(device_);
        }
    }
    LoopbackDevice(const LoopbackDevice&) = delete;
    LoopbackDevice& operator=(const LoopbackDevice&) = delete;

    ALCdevice* device() const { return device_; }
    ALCcontext* context() const { return context_; }

    // Moves the device's time on by `frames` frames and returns what it mixed.
    RenderedSound render(std::size_t frames) {
        std::vector<float> interleaved(frames * 2, 0.0f);
        if (device_ != nullptr && frames > 0) {
            render_(device_, interleaved.data(), static_cast<ALCsizei>(frames));
        }
        RenderedSound sound;
        sound.left.reserve(frames);
        sound.right.reserve(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            sound.left.push_back(interleaved[2 * i] * 32768.0f);
            sound.right.push_back(interleaved[2 * i + 1] * 32768.0f);
        }
        return sound;
    }

private:
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    LPALCRENDERSAMPLESSOFT render_ = nullptr;
};

// An OpenAL of one device with the buffer callback extension: sources and buffers are numbers, a source has
// a state that play, pause and stop move, and the callback that the output registers is kept, so that the
// test calls it in the mixer's place. Installed while it lives; the library's table comes back afterwards.
// One at a time.
class FakeOpenAl {
public:
    struct State {
        ALint sourceState = AL_INITIAL;
        ALuint nextName = 1;
        std::vector<ALuint> liveSources;
        std::vector<ALuint> liveBuffers;
        ALfloat gain = 1.0f;
        ALint attachedBuffer = 0;
        ALBUFFERCALLBACKTYPESOFT callback = nullptr;
        void* user = nullptr;
        ALint refresh = 60;
        bool offerCallback = true;
        int plays = 0;
        int stops = 0;
        ALenum pendingError = AL_NO_ERROR;
        ALenum failOnCallbackRegistration = AL_NO_ERROR;
        bool contextCurrent = true;
        int opens = 0;
        int closes = 0;
    };

    FakeOpenAl() {
        state() = State{};
        platform::OpenAlCalls calls;
        calls.getError = [] {
            const ALenum error = state().pendingError;
            state().pendingError = AL_NO_ERROR;
            return error;
        };
        calls.genSources = [](ALsizei n, ALuint* names) {
            for (ALsizei i = 0; i < n; ++i) {
                names[i] = state().nextName++;
                state().liveSources.push_back(names[i]);
            }
        };
        calls.deleteSources = [](ALsizei n, const ALuint* names) { erase(state().liveSources, n, names); };
        calls.genBuffers = [](ALsizei n, ALuint* names) {
            for (ALsizei i = 0; i < n; ++i) {
                names[i] = state().nextName++;
                state().liveBuffers.push_back(names[i]);
            }
        };
        calls.deleteBuffers = [](ALsizei n, const ALuint* names) { erase(state().liveBuffers, n, names); };
        calls.sourcei = [](ALuint, ALenum parameter, ALint value) {
            if (parameter == AL_BUFFER) {
                state().attachedBuffer = value;
            }
        };
        calls.sourcef = [](ALuint, ALenum parameter, ALfloat value) {
            if (parameter == AL_GAIN) {
                state().gain = value;
            }
        };
        calls.getSourcei = [](ALuint, ALenum parameter, ALint* value) {
            *value = parameter == AL_SOURCE_STATE ? state().sourceState : 0;
        };
        calls.getSourcef = [](ALuint, ALenum parameter, ALfloat* value) {
            *value = parameter == AL_GAIN ? state().gain : 1.0f;
        };
        calls.sourcePlay = [](ALuint) {
            state().sourceState = AL_PLAYING;
            ++state().plays;
        };
        calls.sourceStop = [](ALuint) {
            state().sourceState = AL_STOPPED;
            ++state().stops;
        };
        calls.sourcePause = [](ALuint) { state().sourceState = AL_PAUSED; };
        calls.bufferData = [](ALuint, ALenum, const ALvoid*, ALsizei, ALsizei) {};
        calls.sourceQueueBuffers = [](ALuint, ALsizei, const ALuint*) {};
        calls.sourceUnqueueBuffers = [](ALuint, ALsizei, ALuint*) {};
        calls.isExtensionPresent = [](const ALchar* name) -> ALboolean {
            return state().offerCallback && std::string_view(name) == "AL_SOFT_callback_buffer" ? AL_TRUE : AL_FALSE;
        };
        calls.getProcAddress = [](const ALchar* name) -> void* {
            if (std::string_view(name) != "alBufferCallbackSOFT") {
                return nullptr;
            }
            LPALBUFFERCALLBACKSOFT entry = [](ALuint, ALenum, ALsizei, ALBUFFERCALLBACKTYPESOFT callback,
                                              ALvoid* user) {
                state().callback = callback;
                state().user = user;
                state().pendingError = state().failOnCallbackRegistration;
            };
            return reinterpret_cast<void*>(entry);
        };
        calls.getCurrentContext = []() -> ALCcontext* {
            return state().contextCurrent ? reinterpret_cast<ALCcontext*>(&state()) : nullptr;
        };
        calls.getContextsDevice = [](ALCcontext*) -> ALCdevice* { return reinterpret_cast<ALCdevice*>(&state()); };
        calls.getIntegerv = [](ALCdevice*, ALCenum parameter, ALCsizei, ALCint* value) {
            *value = parameter == ALC_FREQUENCY ? 44'100 : parameter == ALC_REFRESH ? state().refresh : 0;
        };
        calls.getString = [](ALCdevice*, ALCenum) -> const ALCchar* { return "Fake Device"; };
        calls.openDevice = [] {
            ++state().opens;
            state().contextCurrent = true;
            return 1;
        };
        calls.closeDevice = [] {
            ++state().closes;
            state().contextCurrent = false;
        };
        platform::openAlCalls() = calls;
    }
    ~FakeOpenAl() { platform::openAlCalls() = platform::OpenAlCalls{}; }
    FakeOpenAl(const FakeOpenAl&) = delete;
    FakeOpenAl& operator=(const FakeOpenAl&) = delete;

    static State& state() {
        static State instance;
        return instance;
    }

    // The mixer's call: `frames` frames (or `bytes` bytes) through the registered callback.
    static ALsizei mixBytes(void* buffer, ALsizei bytes) { return state().callback(state().user, buffer, bytes); }
    static std::vector<std::uint32_t> mix(std::size_t frames) {
        std::vector<std::uint32_t> out(frames, 0xDEADBEEFu);
        const ALsizei written = mixBytes(out.data(), static_cast<ALsizei>(frames * 4));
        EXPECT_EQ(written, static_cast<ALsizei>(frames * 4)) << "the whole buffer, always";
        return out;
    }

private:
    static void erase(std::vector<ALuint>& names, ALsizei n, const ALuint* gone) {
        for (ALsizei i = 0; i < n; ++i) {
            std::erase(names, gone[i]);
        }
    }
};

} // namespace cx::test
