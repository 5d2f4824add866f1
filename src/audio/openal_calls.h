#pragma once

#include <AL/al.h>
#include <AL/alc.h>

// The buffer callback extension arrived after the OpenAL Soft that some systems ship, headers included: its
// token and entry point are declared here when the headers lack them, and the entry point is only ever
// reached through alGetProcAddress.
#ifndef AL_SOFT_callback_buffer
#define AL_SOFT_callback_buffer 1
#define AL_BUFFER_CALLBACK_FUNCTION_SOFT 0x19A0
#define AL_BUFFER_CALLBACK_USER_PARAM_SOFT 0x19A1
typedef ALsizei(AL_APIENTRY* ALBUFFERCALLBACKTYPESOFT)(ALvoid* userptr, ALvoid* sampledata, ALsizei numbytes);
typedef void(AL_APIENTRY* LPALBUFFERCALLBACKSOFT)(ALuint buffer, ALenum format, ALsizei freq,
                                                  ALBUFFERCALLBACKTYPESOFT callback, ALvoid* userptr);
#endif

namespace cx::platform {

// Every OpenAL and ALC entry point the audio outputs and the device reference call. The process uses the
// library's; a test installs its own table to stand in for a device (one that offers the callback extension
// the installed library lacks, or one that fails on demand) and puts the library's back afterwards.
struct OpenAlCalls {
    ALenum (*getError)() = alGetError;
    void (*genSources)(ALsizei, ALuint*) = alGenSources;
    void (*deleteSources)(ALsizei, const ALuint*) = alDeleteSources;
    void (*sourcei)(ALuint, ALenum, ALint) = alSourcei;
    void (*sourcef)(ALuint, ALenum, ALfloat) = alSourcef;
    void (*getSourcei)(ALuint, ALenum, ALint*) = alGetSourcei;
    void (*getSourcef)(ALuint, ALenum, ALfloat*) = alGetSourcef;
    void (*sourcePlay)(ALuint) = alSourcePlay;
    void (*sourceStop)(ALuint) = alSourceStop;
    void (*sourcePause)(ALuint) = alSourcePause;
    void (*genBuffers)(ALsizei, ALuint*) = alGenBuffers;
    void (*deleteBuffers)(ALsizei, const ALuint*) = alDeleteBuffers;
    void (*bufferData)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei) = alBufferData;
    void (*sourceQueueBuffers)(ALuint, ALsizei, const ALuint*) = alSourceQueueBuffers;
    void (*sourceUnqueueBuffers)(ALuint, ALsizei, ALuint*) = alSourceUnqueueBuffers;
    ALboolean (*isExtensionPresent)(const ALchar*) = alIsExtensionPresent;
    void* (*getProcAddress)(const ALchar*) = alGetProcAddress;
    ALCcontext* (*getCurrentContext)() = alcGetCurrentContext;
    ALCdevice* (*getContextsDevice)(ALCcontext*) = alcGetContextsDevice;
    void (*getIntegerv)(ALCdevice*, ALCenum, ALCsizei, ALCint*) = alcGetIntegerv;
    const ALCchar* (*getString)(ALCdevice*, ALCenum) = alcGetString;
    // The device's opening and closing, the platform layer's (Hal_SPUAL_InitSound and _ShutdownSound).
    int (*openDevice)();
    void (*closeDevice)();

    OpenAlCalls();
};

// The table in force; main thread only (the mixer callback calls nothing of OpenAL).
OpenAlCalls& openAlCalls();

} // namespace cx::platform
