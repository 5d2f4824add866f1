// The pad system's SDL side: starting the subsystems, opening and closing devices as they come and go, and
// reading each device into its slot's state.

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/os/executable_path.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kAxisPressThreshold = 16384; // a control is pressed beyond half way
constexpr int kControllerButtonCount = 21; // SDL game-controller buttons 0-20
constexpr int kControllerAxisCount = 6;

bool validSlot(int slot) {
    return slot == 0 || slot == 1;
}

// The index is not checked here, so callers validate it or take it from a 0-1 loop first.
Hal_PadSlot& slotAt(int slot) {
    return Hal_PadSystem().slots[static_cast<std::size_t>(slot)];
}

bool holdsDevice(const Hal_PadSlot& slot) {
    return slot.controller != nullptr || slot.joystick != nullptr;
}

const char* nameOr(const char* name) {
    return name != nullptr ? name : "Unknown";
}

// -32768..32767 to a stick byte, 128 at rest.
std::uint8_t stickByte(int value) {
    // Division by 256 gives -128..127, and adding 128 gives 0..255: -32768 becomes 0, 0 becomes
    // 128 and 32767 becomes 255. A negated axis can arrive as 32768; without the clamp it would
    // give 256, which wraps to 0 and throws the stick to the opposite end.
    return static_cast<std::uint8_t>(std::min(value, 32767) / 256 + 128);
}

void pressIf(Hal_PadState& state, Hal_PadControl control, bool pressed) {
    if (pressed) {
        // This only ever clears bits, so a reading must start from the idle word or earlier
        // presses would stay in it.
        state.buttons = static_cast<std::uint16_t>(state.buttons &
                                                   ~Hal_PadControlBits[static_cast<std::size_t>(control)]);
    }
}

// A controller map entry's value: 0 unbound or invalid, 0 or 32767 for a button, the SDL axis value (negated
// on request) for an axis. Widened so that negating -32768 stays exact.
int controllerValue(SDL_GameController* controller, std::int32_t entry) {
    if (entry < 0) {
        return 0;
    }
    if (entry < Hal_PadMapAxis) {
        if (entry >= kControllerButtonCount) {
            return 0;
        }
        return SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(entry)) != 0
                   ? 32767
                   : 0;
    }
    const bool negate = (entry & Hal_PadMapNegate) != 0;
    // An entry of 0xC002 loses the negate bit to become 0x4002, which leaves axis 2. An entry with
    // the negate bit but no axis flag, such as 0x8003, comes out negative and is rejected below.
    const std::int32_t axis = (entry & ~Hal_PadMapNegate) - Hal_PadMapAxis;
    if (axis < 0 || axis >= kControllerAxisCount) {
        return 0;
    }
    const int value = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis));
    return negate ? -value : value;
}

Hal_PadFamily familyOf(SDL_GameControllerType type) {
    switch (type) {
    case SDL_CONTROLLER_TYPE_UNKNOWN:
        return Hal_PadFamily::Unknown;
    case SDL_CONTROLLER_TYPE_XBOX360:
    case SDL_CONTROLLER_TYPE_XBOXONE:
        return Hal_PadFamily::Xbox;
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5:
        return Hal_PadFamily::PlayStation;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
        return Hal_PadFamily::Nintendo;
    default:
        return Hal_PadFamily::Other;
    }
}

// The slot that holds the joystick instance, or -1.
int slotOfInstance(int instanceId) {
    const Hal_PadSystemState& pads = Hal_PadSystem();
    for (int slot = 0; slot < 2; ++slot) {
        const Hal_PadSlot& held = pads.slots[static_cast<std::size_t>(slot)];
        // An empty slot keeps instance id -1, so the device test stops a search for -1 from
        // matching it.
        if (holdsDevice(held) && held.instanceId == instanceId) {
            return slot;
        }
    }
    return -1;
}

// SDL's current device index of a joystick instance, or -1.
int deviceIndexOf(int instanceId) {
    // Device indices shift as devices come and go while an instance id stays with its device, so
    // the index is looked up afresh and not taken from the slot.
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == instanceId) {
            return index;
        }
    }
    return -1;
}

} // namespace

Hal_PadFamily Hal_Pad_FamilyOf(std::int32_t controllerType) {
    return familyOf(static_cast<SDL_GameControllerType>(controllerType));
}

bool Hal_Pad_InitSystem() {
    Hal_PadSystemState& pads = Hal_PadSystem();
    if (pads.initialised) {
        return true;
    }
    // The reset also drops registered buffers, so a host has to register its PADRAW records after
    // this call for them to be filled.
    for (Hal_PadSlot& slot : pads.slots) {
        slot = Hal_PadSlot{};
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        Hal_Log_Error("[Corvane] [%s] - Failed to initialise SDL controller subsystems: %s\n",
                      "Hal_Pad_InitSystem", SDL_GetError());
        return false;
    }
    pads.controllerSubsystemStarted = true;
    // Haptics are optional: a failure here costs only the haptic rumble path, and the flag keeps
    // Hal_Pad_OpenDevice from trying it.
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) {
        Hal_Log_Warning("[Corvane] SDL haptic subsystem is unavailable: %s\n", SDL_GetError());
    } else {
        pads.hapticSubsystemStarted = true;
    }
    SDL_JoystickEventState(SDL_ENABLE);
    SDL_GameControllerEventState(SDL_ENABLE);
    const std::filesystem::path database = Hal_Pad_ControllerDatabasePath();
    // The mappings must be in place before the devices are examined below, since they decide
    // whether SDL_IsGameController accepts a device. The argument 1 makes SDL close the stream
    // itself.
    if (!database.empty()) {
        if (SDL_RWops* mappings = SDL_RWFromFile(database.c_str(), "rb")) {
            SDL_GameControllerAddMappingsFromRW(mappings, 1);
        }
    }
    // SDL owns this array and keeps it up to date as events are pumped; it must not be freed.
    pads.keyboardState = SDL_GetKeyboardState(&pads.keyboardKeyCount);
    // The flag has to be set before the devices are offered, because Hal_Pad_OnDeviceAdded ignores
    // calls while it is false.
    pads.initialised = true;
    Hal_FrameLayer().focus = true;

    const int count = SDL_NumJoysticks();
    if (count <= 0) {
        Hal_Log_Warning("[Corvane] No SDL input controllers found.\n");
    } else {
        Hal_Log("[Corvane] SDL input controller list:\n");
        for (int index = 0; index < count; ++index) {
            Hal_Log_Info("[Corvane]   %d %s '%s'\n", index,
                         SDL_IsGameController(index) ? "GameController" : "Joystick/DInput",
                         nameOr(SDL_JoystickNameForIndex(index)));
        }
    }
    // Devices take slots in index order; once both slots are held, further ones stay unopened
    // until Hal_Pad_OnDeviceRemoved frees a place.
    for (int index = 0; index < count; ++index) {
        Hal_Pad_OnDeviceAdded(index);
    }
    return true;
}

std::filesystem::path Hal_Pad_ControllerDatabasePath() {
    constexpr const char* kDatabaseName = "gamecontrollerdb.txt";
    std::error_code error;
    // The copy shipped beside the program wins, as the launcher's controller probe reads that one; a copy in the
    // current folder serves a program started from a build tree.
    const std::filesystem::path folder = cx::platform::executableDirectory();
    // The overload with an error code does not throw, so a path that cannot be examined counts as
    // missing and the search moves on.
    if (!folder.empty() && std::filesystem::is_regular_file(folder / kDatabaseName, error)) {
        return folder / kDatabaseName;
    }
    if (std::filesystem::is_regular_file(kDatabaseName, error)) {
        return kDatabaseName;
    }
    return {};
}

bool Hal_Pad_OpenDevice(int deviceIndex, int slot) {
    // The slot check comes first because slotAt in the last condition indexes the array unchecked.
    if (!validSlot(slot) || deviceIndex < 0 || deviceIndex >= SDL_NumJoysticks() ||
        holdsDevice(slotAt(slot))) {
        return false;
    }
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    const bool asController = SDL_IsGameController(deviceIndex) == SDL_TRUE;
    if (asController) {
        controller = SDL_GameControllerOpen(deviceIndex);
        // This joystick belongs to the controller and goes away with it, so it must not be closed
        // separately; ownsJoystick below records the difference.
        joystick = controller != nullptr ? SDL_GameControllerGetJoystick(controller) : nullptr;
    } else {
        joystick = SDL_JoystickOpen(deviceIndex);
    }
    // One test covers both kinds of device, since a controller that failed to open leaves the
    // joystick null as well. A controller that opened without yielding a joystick is closed again.
    if (joystick == nullptr) {
        Hal_Log_Warning("[Corvane] Unable to open input device %d: %s\n", deviceIndex, SDL_GetError());
        if (controller != nullptr) {
            SDL_GameControllerClose(controller);
        }
        return false;
    }
    Hal_PadSlot& held = slotAt(slot);
    // The fields are set one by one, not by resetting the slot, so that the buffer registered for
    // the port survives.
    held.deviceIndex = deviceIndex;
    held.instanceId = SDL_JoystickInstanceID(joystick);
    held.controller = controller;
    held.joystick = joystick;
    held.ownsJoystick = !asController;
    held.analogToggleLatch = false;
    held.hapticRumble = false;
    held.haptic = nullptr;
    if (Hal_PadSystem().hapticSubsystemStarted && SDL_JoystickIsHaptic(joystick) == SDL_TRUE) {
        SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
        // The haptic device is kept only if its simple rumble is supported and initialises;
        // otherwise it is closed at once, so a non-null haptic goes together with hapticRumble.
        if (haptic != nullptr && SDL_HapticRumbleSupported(haptic) == SDL_TRUE &&
            SDL_HapticRumbleInit(haptic) == 0) {
            held.haptic = haptic;
            held.hapticRumble = true;
        } else if (haptic != nullptr) {
            SDL_HapticClose(haptic);
        }
    }
    // Reading at once fills the state, so Hal_Pad_ReadPort1 sees the device before the next
    // update.
    Hal_Pad_ReadSlot(slot);
    Hal_Log_Info("[Corvane] Input slot %d: %s '%s' (instance %d)\n", slot + 1,
                 asController ? "GameController" : "Joystick/DInput", nameOr(SDL_JoystickName(joystick)),
                 static_cast<int>(held.instanceId));
    return true;
}

void Hal_Pad_StopSlotRumble(int slot) {
    if (!validSlot(slot)) {
        return;
    }
    Hal_PadSlot& held = slotAt(slot);
    if (held.controller != nullptr) {
        SDL_GameControllerRumble(held.controller, 0, 0, 0);
    }
    if (held.joystick != nullptr) {
        SDL_JoystickRumble(held.joystick, 0, 0, 0);
    }
    if (held.hapticRumble && held.haptic != nullptr) {
        Hal_PadHaptic().rumbleStop(held.haptic);
    }
}

void Hal_Pad_CloseSlot(int slot) {
    if (!validSlot(slot)) {
        return;
    }
    // The motors are stopped while the handles are still open; after the closes below there would
    // be nothing left to send the stop to.
    Hal_Pad_StopSlotRumble(slot);
    Hal_PadSlot& held = slotAt(slot);
    // The haptic device was opened from the joystick, so it is closed before the joystick is.
    if (held.haptic != nullptr) {
        Hal_PadHaptic().close(held.haptic);
    }
    // Closing the controller releases its joystick too. The else keeps that joystick from being
    // closed a second time.
    if (held.controller != nullptr) {
        SDL_GameControllerClose(held.controller);
    } else if (held.ownsJoystick && held.joystick != nullptr) {
        SDL_JoystickClose(held.joystick);
    }
    // The registration belongs to the port and not to the device, so it is carried across the
    // reset and a device opened here later writes to the same record.
    PADRAW* buffer = held.buffer;
    held = Hal_PadSlot{};
    held.buffer = buffer;
    if (buffer != nullptr) {
        buffer->buttonsLow = 0xFF;
        buffer->buttonsHigh = 0xFF;
        buffer->rightX = buffer->rightY = buffer->leftX = buffer->leftY = Hal_PadStickRest;
        // Only port 2 reports that no pad is there. Port 1 keeps its type and just reads idle, as
        // Hal_Pad_WritePorts also leaves it when its slot is disconnected.
        if (slot == 1) {
            buffer->type = Hal_PadTypeNone;
        }
    }
}

int Hal_Pad_GetConnectionState(int /*deviceIndex*/) {
    const Hal_PadSystemState& pads = Hal_PadSystem();
    for (int slot = 0; slot < 2; ++slot) {
        if (!holdsDevice(pads.slots[static_cast<std::size_t>(slot)])) {
            return slot;
        }
    }
    return -1;
}

void Hal_Pad_OnDeviceAdded(int deviceIndex) {
    Hal_PadSystemState& pads = Hal_PadSystem();
    if (!pads.initialised || deviceIndex < 0 || deviceIndex >= SDL_NumJoysticks()) {
        return;
    }
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    int found = -1;
    for (int slot = 0; slot < 2 && found < 0; ++slot) {
        const Hal_PadSlot& held = pads.slots[static_cast<std::size_t>(slot)];
        if (!holdsDevice(held)) {
            continue;
        }
        // Without a valid instance id the device index is the only thing left to compare. Indices
        // get reused, so the held joystick must also still be attached.
        if (instance < 0) {
            if (held.deviceIndex == deviceIndex && SDL_JoystickGetAttached(held.joystick) == SDL_TRUE) {
                found = slot;
            }
        } else if (held.instanceId == instance) {
            found = slot;
        }
    }
    // A device may be announced after Hal_Pad_InitSystem has already opened it. Finding its slot
    // here keeps one device from filling both ports.
    if (found >= 0) {
        // A plain joystick that SDL has since learnt to map is reopened as a game controller.
        if (slotAt(found).controller == nullptr && SDL_IsGameController(deviceIndex) == SDL_TRUE) {
            Hal_Pad_CloseSlot(found);
            Hal_Pad_OpenDevice(deviceIndex, found);
        }
        return;
    }
    const int free = Hal_Pad_GetConnectionState(deviceIndex);
    if (free >= 0) {
        Hal_Pad_OpenDevice(deviceIndex, free);
    }
}

void Hal_Pad_OnDeviceRemoved(int instanceId) {
    const int found = instanceId < 0 ? -1 : slotOfInstance(instanceId);
    if (found < 0) {
        return;
    }
    Hal_Log_Info("[Corvane] Input slot %d disconnected (instance %d).\n", found + 1, instanceId);
    // The slot is emptied first so that a device which found no place earlier can have it. With A
    // and B held and C waiting, removing B frees slot 1 and the loop opens C there.
    Hal_Pad_CloseSlot(found);
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        // Devices already in a slot are passed over, or the remaining pad could be opened a second
        // time into the freed slot.
        if (instance < 0 || slotOfInstance(instance) >= 0) {
            continue;
        }
        const int free = Hal_Pad_GetConnectionState(index);
        if (free < 0) {
            break;
        }
        // The result is not needed: if the open fails the slot stays free, and the next index is
        // tried on it.
        Hal_Pad_OpenDevice(index, free);
    }
}

void Hal_Pad_OnDeviceRemapped(int instanceId) {
    const int found = instanceId < 0 ? -1 : slotOfInstance(instanceId);
    // A device SDL no longer lists is on its way out; its removal closes the slot.
    const int deviceIndex = found < 0 ? -1 : deviceIndexOf(instanceId);
    if (deviceIndex < 0) {
        return;
    }
    const bool heldAsController = slotAt(found).controller != nullptr;
    // When the verdict has not changed the handle stays valid, and a fresh reading is enough to
    // apply the new mapping.
    if ((SDL_IsGameController(deviceIndex) == SDL_TRUE) == heldAsController) {
        Hal_Pad_ReadSlot(found);
        return;
    }
    // The close has to come first because Hal_Pad_OpenDevice refuses an occupied slot. If the
    // reopening fails, the slot stays empty.
    Hal_Pad_CloseSlot(found);
    Hal_Pad_OpenDevice(deviceIndex, found);
}

void Hal_Pad_ShutdownSystem() {
    Hal_PadSystemState& pads = Hal_PadSystem();
    Hal_Pad_StopAllRumble();
    for (int slot = 0; slot < 2; ++slot) {
        slotAt(slot).buffer = nullptr;
        Hal_Pad_CloseSlot(slot);
    }
    // SDL counts subsystem starts, so each one is quit only if the pad system started it; an
    // unmatched quit could take it away from another user. Both slots are closed by now, so no
    // handle outlives its subsystem.
    if (pads.hapticSubsystemStarted) {
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    }
    if (pads.controllerSubsystemStarted) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }
    pads.initialised = false;
    pads.controllerSubsystemStarted = false;
    pads.hapticSubsystemStarted = false;
    pads.communication = false;
    // With the pointer null, Hal_Pad_ReadKeyboardPad returns the idle word.
    pads.keyboardState = nullptr;
    pads.keyboardKeyCount = 0;
}

void Hal_Pad_ReadSlot(int slot) {
    if (!validSlot(slot)) {
        return;
    }
    Hal_PadSlot& held = slotAt(slot);
    // Starting from the idle state means a missing or detached device leaves nothing pressed, and
    // it gives pressIf the idle word it needs.
    held.state = Hal_PadState{};
    // The joystick is set for game controllers as well, so this one test serves both kinds.
    if (held.joystick == nullptr || SDL_JoystickGetAttached(held.joystick) != SDL_TRUE) {
        return;
    }
    Hal_PadState& state = held.state;
    state.connected = 1;
    state.instanceId = held.instanceId;
    const bool rumbles =
        (held.controller != nullptr && SDL_GameControllerHasRumble(held.controller) == SDL_TRUE) ||
        SDL_JoystickHasRumble(held.joystick) == SDL_TRUE || held.hapticRumble;
    state.rumbleCapable = rumbles ? 1 : 0;
    if (held.controller == nullptr) {
        state.family = Hal_PadFamily::Other;
        state.controllerType = 0;
        Hal_Pad_ReadJoystick(slot);
        return;
    }
    const SDL_GameControllerType type = SDL_GameControllerGetType(held.controller);
    state.controllerType = static_cast<std::int32_t>(type);
    state.family = familyOf(type);
    Hal_Pad_ReadController(slot);
}

void Hal_Pad_ReadController(int slot) {
    if (!validSlot(slot) || slotAt(slot).controller == nullptr) {
        return;
    }
    Hal_PadSlot& held = slotAt(slot);
    const Hal_PadControllerMap& map = Hal_PadSystem().controllerMap;
    for (std::size_t control = 0; control < Hal_PadButtonControlCount; ++control) {
        // A mapped button yields 32767 and passes the threshold, as does a trigger pulled past
        // half way. A stick axis bound to a button presses only in its positive direction; the
        // other direction needs the negate flag.
        pressIf(held.state, static_cast<Hal_PadControl>(control),
                controllerValue(held.controller, map[control]) > kAxisPressThreshold);
    }
    auto stick = [&](Hal_PadControl control) {
        return stickByte(controllerValue(held.controller, map[static_cast<std::size_t>(control)]));
    };
    // An unbound stick entry yields 0 and so rests at 128, while a button bound to a stick axis
    // moves it between 128 and 255.
    held.state.leftX = stick(Hal_PadControl::LeftX);
    held.state.leftY = stick(Hal_PadControl::LeftY);
    held.state.rightX = stick(Hal_PadControl::RightX);
    held.state.rightY = stick(Hal_PadControl::RightY);
}

void Hal_Pad_ReadJoystick(int slot) {
    if (!validSlot(slot) || slotAt(slot).joystick == nullptr) {
        return;
    }
    Hal_PadSlot& held = slotAt(slot);
    SDL_Joystick* joystick = held.joystick;
    Hal_PadState& state = held.state;
    const int axes = SDL_JoystickNumAxes(joystick);
    const int buttons = SDL_JoystickNumButtons(joystick);
    const int hats = SDL_JoystickNumHats(joystick);
    // With fewer than five axes there is none left for triggers, so buttons 10 and 11 serve as L2
    // and R2 if the device has at least 12 buttons.
    const bool digitalTriggers = axes < 5 && buttons >= 12;
    // Indices past what the device reports read as released, and the axis helper below gives 0, so
    // the fixed layout can be applied to a device of any size.
    auto button = [&](int index) { return index < buttons && SDL_JoystickGetButton(joystick, index) != 0; };
    auto axis = [&](int index) {
        return index < axes ? static_cast<int>(SDL_JoystickGetAxis(joystick, index)) : 0;
    };

    using C = Hal_PadControl;
    constexpr C kButtonOrder[] = {C::Cross, C::Circle, C::Square, C::Triangle, C::L1,
                                  C::R1,    C::Select, C::Start,  C::L3,       C::R3};
    for (int index = 0; index < 10; ++index) {
        pressIf(state, kButtonOrder[index], button(index));
    }
    if (digitalTriggers) {
        pressIf(state, C::L2, button(10));
        pressIf(state, C::R2, button(11));
    } else if (axes == 5) {
        // Five axes mean that both triggers share axis 2: -20000 presses L2 and 20000 presses R2,
        // so the two can never register together.
        pressIf(state, C::L2, axis(2) < -kAxisPressThreshold);
        pressIf(state, C::R2, axis(2) > kAxisPressThreshold);
    } else {
        // A device with four axes and fewer than 12 buttons also lands here; axes 4 and 5 then
        // read 0 and neither trigger is pressed.
        pressIf(state, C::L2, axis(4) > kAxisPressThreshold);
        pressIf(state, C::R2, axis(5) > kAxisPressThreshold);
    }
    if (hats > 0) {
        const Uint8 hat = SDL_JoystickGetHat(joystick, 0);
        pressIf(state, C::Up, (hat & SDL_HAT_UP) != 0);
        pressIf(state, C::Right, (hat & SDL_HAT_RIGHT) != 0);
        pressIf(state, C::Down, (hat & SDL_HAT_DOWN) != 0);
        pressIf(state, C::Left, (hat & SDL_HAT_LEFT) != 0);
    } else if (digitalTriggers && buttons == 16) {
        pressIf(state, C::Up, button(12));
        pressIf(state, C::Down, button(13));
        pressIf(state, C::Left, button(14));
        pressIf(state, C::Right, button(15));
    }
    state.leftX = stickByte(axis(0));
    state.leftY = stickByte(axis(1));
    const bool sharedTrigger = axes == 5;
    // The shared trigger axis occupies index 2, which moves the right stick to axes 3 and 4;
    // otherwise it sits on 2 and 3.
    state.rightX = stickByte(axis(sharedTrigger ? 3 : 2));
    state.rightY = stickByte(axis(sharedTrigger ? 4 : 3));
}

void Hal_Pad_Update() {
    if (!Hal_PadSystem().initialised) {
        return;
    }
    // Events are pumped first so that the device and keyboard readings below are current. Both
    // slots are read before the ports are written, since the writing step works on the states
    // those reads produce.
    SDL_PumpEvents();
    SDL_GameControllerUpdate();
    Hal_Pad_ReadSlot(0);
    Hal_Pad_ReadSlot(1);
    Hal_Pad_WritePorts(Hal_Pad_ReadKeyboardPad());
}
