// Rumble requests of the gameplay loop, on the first port only.

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/pad/hal_pad.h"

#include <SDL2/SDL.h>
#include <algorithm>

// Offers a rumble to the game controller, then the joystick, then the haptic device until one
// accepts it, while stops go through Hal_Pad_StopSlotRumble; the haptic calls sit in one shared,
// replaceable table.
Hal_PadHapticCalls& Hal_PadHaptic() {
    static Hal_PadHapticCalls calls{SDL_HapticRumblePlay, SDL_HapticRumbleStop, SDL_HapticClose};
    return calls;
}

bool Hal_Pad_Vibrate(int /*port*/, std::uint16_t lowFrequency, std::uint16_t highFrequency,
                     std::uint32_t durationMs) {
    Hal_PadSystemState& pads = Hal_PadSystem();
    Hal_PadSlot& slot = pads.slots[0];
    if (!pads.initialised || slot.joystick == nullptr || SDL_JoystickGetAttached(slot.joystick) != SDL_TRUE) {
        return false;
    }
    const bool stopRequest = lowFrequency == 0 && highFrequency == 0;
    // Without focus a nonzero request also stops the rumble but returns false; a zero request
    // returns true.
    if (!Hal_FrameLayer().focus || stopRequest) {
        Hal_Pad_StopSlotRumble(0);
        return stopRequest;
    }
    bool played = slot.controller != nullptr &&
                  SDL_GameControllerRumble(slot.controller, lowFrequency, highFrequency, durationMs) == 0;
    if (!played) {
        played = SDL_JoystickRumble(slot.joystick, lowFrequency, highFrequency, durationMs) == 0;
    }
    if (!played && slot.hapticRumble && slot.haptic != nullptr) {
        // The haptic call takes a single strength from 0 to 1, so the larger value decides: 16384
        // and 32768 give about 0.5.
        const float strength = static_cast<float>(std::max(lowFrequency, highFrequency)) / 65535.0f;
        played = Hal_PadHaptic().rumblePlay(slot.haptic, strength, durationMs) == 0;
    }
    // Holds the latest attempt's outcome, so a failure clears an earlier success.
    slot.state.rumbleCapable = played ? 1 : 0;
    return played;
}

void Hal_Pad_StopVibration() {
    Hal_Pad_StopSlotRumble(0);
}

// Unlike Hal_Pad_StopVibration, also reaches slot 1.
void Hal_Pad_StopAllRumble() {
    Hal_Pad_StopSlotRumble(0);
    Hal_Pad_StopSlotRumble(1);
}
