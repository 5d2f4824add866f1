#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>
#include <array>

// The process's OpenAL device: the default device, one context made current, the 24 SPU voices and, where the
// device offers EFX, one reverb effect in an auxiliary effect slot. The audio outputs hold a counted
// reference that opens the device when no context is current and closes it when they opened it; nothing else
// owns it. Main thread only.

inline constexpr int Hal_SPUAL_VoiceCount = 24;

// The context attributes, in order, zero-terminated.
inline constexpr int Hal_SPUAL_Frequency = 44100;
inline constexpr int Hal_SPUAL_Refresh = 240;
inline constexpr int Hal_SPUAL_AuxiliarySends = 2;

// One SPU voice: its source and its buffer (0 when not generated).
struct Hal_SPUAL_Voice {
    ALuint source = 0;
    ALuint buffer = 0;
};

// The entry points of the EFX extension, loaded once the device reports "ALC_EXT_EFX".
struct Hal_SPUAL_EfxEntryPoints {
    LPALGENEFFECTS alGenEffects = nullptr;
    LPALDELETEEFFECTS alDeleteEffects = nullptr;
    LPALEFFECTI alEffecti = nullptr;
    LPALEFFECTF alEffectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti = nullptr;
};

struct Hal_SPUAL_DeviceState {
    ALCdevice* device = nullptr;   // none when closed
    ALCcontext* context = nullptr; // none when closed
    bool initialised = false;      // set by the first initialisation, cleared by shutdown
    std::array<Hal_SPUAL_Voice, Hal_SPUAL_VoiceCount> voices{};
    Hal_SPUAL_EfxEntryPoints efx{};
    ALuint reverbEffect = 0;
    ALuint reverbSlot = 0;
    bool effectsSetUp = false; // the reverb effect and its slot exist
};

// Opens the device; 1 when it is open (also when it already was), 0 on failure. With no device listed the
// result is 0 and nothing is logged (the callers report their own error); a failed open, context creation or
// make-current logs "[Corvane] [Hal_SPUAL_InitSound] - <call> ... error: <name>" and leaves nothing open, so
// a later call can succeed.
int Hal_SPUAL_InitSound();

// Releases the voices, the effect and its slot, the context and the device. Without a context it only clears
// the initialised flag.
void Hal_SPUAL_ShutdownSound();

// The name of an ALC error code, for log lines; "AL_UNKNOWN" for a code it does not know.
const char* Hal_SPUAL_ErrorName(ALCenum error);

// The device state, read-only, for the audio outputs and for tests.
const Hal_SPUAL_DeviceState& Hal_SPUAL_State();

// The few library calls whose failures OpenAL cannot produce on demand (a context that cannot be created or
// made current, a device without EFX) go through this table, so that a test can put its own in their place.
// The defaults are the library's functions.
struct Hal_SPUAL_ContextCalls {
    ALCcontext* (*createContext)(ALCdevice* device, const ALCint* attributes) = alcCreateContext;
    ALCboolean (*makeContextCurrent)(ALCcontext* context) = alcMakeContextCurrent;
    ALCboolean (*isExtensionPresent)(ALCdevice* device, const ALCchar* name) = alcIsExtensionPresent;
};

Hal_SPUAL_ContextCalls& Hal_SPUAL_Calls();
