#include "platform/hal/audio/hal_spual.h"

#include "platform/hal/hal_log.h"

#include <AL/alext.h>
#include <cstring>

namespace {

constexpr const char* kInitName = "Hal_SPUAL_InitSound";

// The device list is the library's, but a list that never ends must not hang the start of a movie.
constexpr int kMaxListedDevices = 256;

Hal_SPUAL_DeviceState gState;
Hal_SPUAL_ContextCalls gCalls;

// The reverb of the SPU's effect area as one EFX reverb.
struct ReverbParameter {
    ALenum parameter;
    ALfloat value;
};
constexpr ReverbParameter kReverbParameters[] = {
    {AL_REVERB_GAIN, 0.45f},
    {AL_REVERB_GAINHF, 0.25f},
    {AL_REVERB_DECAY_TIME, 2.0f},
    {AL_REVERB_DECAY_HFRATIO, 0.9f},
    {AL_REVERB_REFLECTIONS_DELAY, 0.08f},
    {AL_REVERB_REFLECTIONS_GAIN, 0.2f},
    {AL_REVERB_DIFFUSION, 0.9f},
    {AL_REVERB_DENSITY, 0.1f},
    // Strong air absorption was asked for (0.1), but EFX accepts 0.892 to 1 only: the library refuses a value
    // outside and leaves AL_INVALID_VALUE pending, which the next caller that checks for errors (an audio
    // output being created) would take as its own failure. The nearest value it accepts stands in.
    {AL_REVERB_AIR_ABSORPTION_GAINHF, AL_REVERB_MIN_AIR_ABSORPTION_GAINHF},
};

// Logs every device the library lists; false when it lists none.
bool logListedDevices() {
    const ALCchar* name = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    for (int listed = 0; listed < kMaxListedDevices && name[0] != '\0'; ++listed) {
        Hal_Log_Info("[Corvane] found sound device: %s\n", name);
        name += std::strlen(name) + 1;
    }
    return true;
}

// A device without a working context is of no use to anybody: the callers test for a current context, so a
// device left open here would make every later initialisation answer 1 while nothing can play. Everything is
// released and the state cleared, so that the next initialisation starts again from the device.
void abandonDevice(ALCdevice* device, ALCcontext* context) {
    if (context != nullptr) {
        if (alcGetCurrentContext() == context) {
            alcMakeContextCurrent(nullptr);
        }
        alcDestroyContext(context);
    }
    alcCloseDevice(device);
    gState = Hal_SPUAL_DeviceState{};
}

template <typename Function>
bool loadEntryPoint(Function& entryPoint, const char* name) {
    entryPoint = reinterpret_cast<Function>(alGetProcAddress(name));
    return entryPoint != nullptr;
}

bool loadEfxEntryPoints(Hal_SPUAL_EfxEntryPoints& efx) {
    // Every one is loaded, even after a miss, so that the record never holds a mix of old and new.
    bool loaded = loadEntryPoint(efx.alGenEffects, "alGenEffects");
    loaded &= loadEntryPoint(efx.alDeleteEffects, "alDeleteEffects");
    loaded &= loadEntryPoint(efx.alEffecti, "alEffecti");
    loaded &= loadEntryPoint(efx.alEffectf, "alEffectf");
    loaded &= loadEntryPoint(efx.alGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots");
    loaded &= loadEntryPoint(efx.alDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots");
    loaded &= loadEntryPoint(efx.alAuxiliaryEffectSloti, "alAuxiliaryEffectSloti");
    return loaded;
}

void createVoices() {
    for (Hal_SPUAL_Voice& voice : gState.voices) {
        voice = Hal_SPUAL_Voice{};
        alGenSources(1, &voice.source);
        alGenBuffers(1, &voice.buffer);
        alSourcei(voice.source, AL_SOURCE_SPATIALIZE_SOFT, AL_AUTO_SOFT);
        alSourcei(voice.source, AL_SOURCE_RELATIVE, AL_TRUE);
    }
}

void createReverb() {
    const Hal_SPUAL_EfxEntryPoints& efx = gState.efx;
    efx.alGenAuxiliaryEffectSlots(1, &gState.reverbSlot);
    efx.alGenEffects(1, &gState.reverbEffect);
    efx.alEffecti(gState.reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    for (const ReverbParameter& reverb : kReverbParameters) {
        efx.alEffectf(gState.reverbEffect, reverb.parameter, reverb.value);
    }
    gState.effectsSetUp = true;
    Hal_Log("[Corvane] PSX SPU effects are supported and initialized\n");
    efx.alAuxiliaryEffectSloti(gState.reverbSlot, AL_EFFECTSLOT_EFFECT,
                               static_cast<ALint>(gState.reverbEffect));
}

} // namespace

int Hal_SPUAL_InitSound() {
    gState.initialised = true;
    if (gState.device != nullptr) {
        return 1;
    }
    if (!logListedDevices()) {
        return 0;
    }

    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        Hal_Log_Error("[Corvane] [%s] - alcOpenDevice: NULL DEVICE error: %s\n", kInitName,
                      Hal_SPUAL_ErrorName(alcGetError(nullptr)));
        return 0;
    }

    const ALCint attributes[] = {
        ALC_FREQUENCY,
        Hal_SPUAL_Frequency,
        ALC_REFRESH,
        Hal_SPUAL_Refresh,
        ALC_SYNC,
        ALC_FALSE,
        ALC_MAX_AUXILIARY_SENDS,
        Hal_SPUAL_AuxiliarySends,
        0,
    };
    ALCcontext* context = gCalls.createContext(device, attributes);
    ALCenum error = alcGetError(device);
    if (context == nullptr || error != ALC_NO_ERROR) {
        Hal_Log_Error("[Corvane] [%s] - alcCreateContext error: %s\n", kInitName, Hal_SPUAL_ErrorName(error));
        abandonDevice(device, context);
        return 0;
    }
    const ALCboolean current = gCalls.makeContextCurrent(context);
    error = alcGetError(device);
    if (current == ALC_FALSE || error != ALC_NO_ERROR) {
        Hal_Log_Error("[Corvane] [%s] - alcMakeContextCurrent error: %s\n", kInitName,
                      Hal_SPUAL_ErrorName(error));
        abandonDevice(device, context);
        return 0;
    }
    gState.device = device;
    gState.context = context;

    alListenerf(AL_GAIN, 1.0f);
    alDistanceModel(AL_NONE);
    createVoices();

    if (gCalls.isExtensionPresent(device, "ALC_EXT_EFX") == ALC_FALSE || !loadEfxEntryPoints(gState.efx)) {
        gState.efx = Hal_SPUAL_EfxEntryPoints{};
        Hal_Log("[Corvane] PSX SPU effects are NOT supported!\n");
        return 1;
    }
    createReverb();
    return 1;
}

void Hal_SPUAL_ShutdownSound() {
    gState.initialised = false;
    if (gState.context == nullptr) {
        return;
    }
    for (Hal_SPUAL_Voice& voice : gState.voices) {
        alDeleteSources(1, &voice.source);
        alDeleteBuffers(1, &voice.buffer);
    }
    if (gState.effectsSetUp) {
        gState.efx.alDeleteEffects(1, &gState.reverbEffect);
        gState.efx.alDeleteAuxiliaryEffectSlots(1, &gState.reverbSlot);
    }
    if (alcGetCurrentContext() == gState.context) {
        alcMakeContextCurrent(nullptr);
    }
    alcDestroyContext(gState.context);
    alcCloseDevice(gState.device);
    gState = Hal_SPUAL_DeviceState{};
}

const char* Hal_SPUAL_ErrorName(ALCenum error) {
    switch (error) {
    case ALC_NO_ERROR:
        return "AL_NO_ERROR";
    case ALC_INVALID_DEVICE:
        return "ALC_INVALID_DEVICE";
    case ALC_INVALID_CONTEXT:
        return "ALC_INVALID_CONTEXT";
    case ALC_INVALID_ENUM:
        return "ALC_INVALID_ENUM";
    case ALC_INVALID_VALUE:
        return "ALC_INVALID_VALUE";
    case ALC_OUT_OF_MEMORY:
        return "ALC_OUT_OF_MEMORY";
    default:
        return "AL_UNKNOWN";
    }
}

const Hal_SPUAL_DeviceState& Hal_SPUAL_State() {
    return gState;
}

Hal_SPUAL_ContextCalls& Hal_SPUAL_Calls() {
    return gCalls;
}
