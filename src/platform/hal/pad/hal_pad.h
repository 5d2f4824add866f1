#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

// The pad layer: up to two host game devices and the keyboard become the raw pad records of the PSX's two
// controller ports. Slot 0 feeds port 1, slot 1 feeds port 2. The hosts register the PADRAW buffers that the
// pad update fills. Main thread only.

struct _SDL_GameController;
struct _SDL_Joystick;
struct _SDL_Haptic;

// The raw pad record of one port, in the PSX controller's data order. The button word is active low (a clear
// bit is a pressed button, 0xFFFF is idle); stick bytes are 0..255 with 0x80 at rest.
struct PADRAW {
    std::uint8_t status = 0;         // 0: a pad answered
    std::uint8_t type = 0x41;        // Hal_PadType
    std::uint8_t buttonsLow = 0xFF;  // button word, bits 0-7
    std::uint8_t buttonsHigh = 0xFF; // button word, bits 8-15
    std::uint8_t rightX = 0x80;
    std::uint8_t rightY = 0x80;
    std::uint8_t leftX = 0x80;
    std::uint8_t leftY = 0x80;
};
static_assert(sizeof(PADRAW) == 8);

// The button word of a PADRAW: active low, 0xFFFF with nothing pressed.
constexpr std::uint16_t Hal_PadButtonWord(const PADRAW& pad) noexcept {
    return static_cast<std::uint16_t>(pad.buttonsLow | (pad.buttonsHigh << 8));
}

// The pad type byte of a PADRAW.
inline constexpr std::uint8_t Hal_PadTypeDigital = 0x41;
inline constexpr std::uint8_t Hal_PadTypeAnalog = 0x73;
inline constexpr std::uint8_t Hal_PadTypeNone = 0xFF;

inline constexpr std::uint16_t Hal_PadButtonsIdle = 0xFFFF;
inline constexpr std::uint8_t Hal_PadStickRest = 0x80;

enum class Hal_PadFamily : std::int32_t {
    Unknown = 0,
    Other = 1, // also every plain joystick
    Xbox = 2,
    PlayStation = 3,
    Nintendo = 4,
};

// The decoded state of one slot. The default value is the idle state.
struct Hal_PadState {
    std::uint8_t connected = 0;
    std::uint8_t rumbleCapable = 0; // also set by the last rumble request's success
    std::uint16_t buttons = Hal_PadButtonsIdle;
    std::uint8_t rightX = Hal_PadStickRest;
    std::uint8_t rightY = Hal_PadStickRest;
    std::uint8_t leftX = Hal_PadStickRest;
    std::uint8_t leftY = Hal_PadStickRest;
    Hal_PadFamily family = Hal_PadFamily::Unknown;
    std::int32_t controllerType = 0; // SDL_GameControllerGetType's value, 0 for plain joysticks
    std::int32_t instanceId = -1;

    bool operator==(const Hal_PadState&) const = default;
};

struct Hal_PadSlot {
    std::int32_t deviceIndex = -1;
    std::int32_t instanceId = -1;
    _SDL_GameController* controller = nullptr;
    _SDL_Joystick* joystick = nullptr; // for a game controller, the controller's own joystick
    _SDL_Haptic* haptic = nullptr;
    PADRAW* buffer = nullptr;       // registered by the host
    bool ownsJoystick = false;      // opened as a plain joystick, closed as one
    bool analogToggleLatch = false; // Select+Start is held since the last toggle
    bool hapticRumble = false;      // the haptic device is open with its rumble initialised
    Hal_PadState state;
};

// The PSX controls in the order of both maps' entries.
enum class Hal_PadControl : std::uint8_t {
    Square,
    Circle,
    Triangle,
    Cross,
    L1,
    L2,
    L3,
    R1,
    R2,
    R3,
    Start,
    Select,
    Left,
    Right,
    Up,
    Down,
    LeftX,
    LeftY,
    RightX,
    RightY,
};
inline constexpr std::size_t Hal_PadButtonControlCount = 16;
inline constexpr std::size_t Hal_PadControlCount = 20;

// A controller map entry: negative is unbound, 0-20 an SDL game-controller button, Hal_PadMapAxis + 0-5 an
// SDL game-controller axis, with Hal_PadMapNegate added to negate the axis.
inline constexpr std::int32_t Hal_PadMapAxis = 0x4000;
inline constexpr std::int32_t Hal_PadMapNegate = 0x8000;

using Hal_PadControllerMap = std::array<std::int32_t, Hal_PadControlCount>;
// SDL scancodes of the 16 button controls; scancode 0 never reads as pressed.
using Hal_PadKeyboardMap = std::array<std::int32_t, Hal_PadButtonControlCount>;

inline constexpr Hal_PadControllerMap Hal_PadDefaultControllerMap = {
    2,                  // Square: X
    1,                  // Circle: B
    3,                  // Triangle: Y
    0,                  // Cross: A
    9,                  // L1: left shoulder
    Hal_PadMapAxis + 4, // L2: left trigger
    7,                  // L3: left stick
    10,                 // R1: right shoulder
    Hal_PadMapAxis + 5, // R2: right trigger
    8,                  // R3: right stick
    6,                  // Start: start
    4,                  // Select: back
    13,                 // Left: d-pad left
    14,                 // Right: d-pad right
    11,                 // Up: d-pad up
    12,                 // Down: d-pad down
    Hal_PadMapAxis + 0, // left stick X
    Hal_PadMapAxis + 1, // left stick Y
    Hal_PadMapAxis + 2, // right stick X
    Hal_PadMapAxis + 3, // right stick Y
};

inline constexpr Hal_PadKeyboardMap Hal_PadDefaultKeyboardMap = {
    27,  // Square: X
    25,  // Circle: V
    29,  // Triangle: Z
    6,   // Cross: C
    225, // L1: left Shift
    224, // L2: left Ctrl
    47,  // L3: left bracket
    229, // R1: right Shift
    228, // R2: right Ctrl
    48,  // R3: right bracket
    40,  // Start: Return
    44,  // Select: Space
    80,  // Left
    79,  // Right
    82,  // Up
    81,  // Down
};

// The PSX button bit of each button control, in map order.
inline constexpr std::array<std::uint16_t, Hal_PadButtonControlCount> Hal_PadControlBits = {
    0x8000, 0x2000, 0x1000, 0x4000, 0x0400, 0x0100, 0x0002, 0x0800,
    0x0200, 0x0004, 0x0008, 0x0001, 0x0080, 0x0020, 0x0010, 0x0040,
};

struct Hal_PadSystemState {
    bool initialised = false;
    bool controllerSubsystemStarted = false; // joystick and game controller, started by the pad system
    bool hapticSubsystemStarted = false;
    // SDL's key states by scancode and their count; tests may point this at an array of their own.
    const std::uint8_t* keyboardState = nullptr;
    int keyboardKeyCount = 0;
    bool communication = false; // switched on by the hosts while their loop reads pads
    std::array<Hal_PadSlot, 2> slots{};
    Hal_PadControllerMap controllerMap = Hal_PadDefaultControllerMap;
    Hal_PadKeyboardMap keyboardMap = Hal_PadDefaultKeyboardMap;
};

Hal_PadSystemState& Hal_PadSystem();

// Puts the default controller and keyboard maps back; Hal_Initialise calls it before the hosts rebind keys.
void Hal_Pad_SetDefaultMaps();

// Copies slot 0's state (the idle state before initialisation); false only without an output record.
bool Hal_Pad_ReadPort1(Hal_PadState* out);

// The keyboard pad's button word: 0xFFFF without a keyboard state, else every mapped key that is down clears
// its control's bit.
std::uint16_t Hal_Pad_ReadKeyboardPad();

// The second half of the pad update, after both slots were read: with pad communication on, folds the
// Select+Start analog toggle into each slot and writes the registered buffers, the keyboard word merged
// into the ports it drives.
void Hal_Pad_WritePorts(std::uint16_t keyboardWord);

// Brings the pad system up: SDL's controller subsystems, the mapping file, the key array, then every present
// device offered to the slots in order. True when initialised, also when it already was.
bool Hal_Pad_InitSystem();

// The controller mapping file "gamecontrollerdb.txt" that Hal_Pad_InitSystem loads: the one beside the
// program, else the one in the current folder; empty when neither exists.
std::filesystem::path Hal_Pad_ControllerDatabasePath();

// Pumps SDL's events, reads both slots and, with pad communication on, writes the registered buffers. Does
// nothing before initialisation.
void Hal_Pad_Update();

// Hot-plug handlers of the event pump: an SDL device index that appeared, a joystick instance that left.
void Hal_Pad_OnDeviceAdded(int deviceIndex);
void Hal_Pad_OnDeviceRemoved(int instanceId);
// The event pump's handler of a changed controller mapping: a held instance that SDL still judges as its slot
// holds it (game controller or plain joystick) is read again; one whose verdict changed is closed and opened
// again into the same slot. Instances no slot holds are ignored.
void Hal_Pad_OnDeviceRemapped(int instanceId);

// The pads' part of the platform layer's shutdown: stops all rumble, forgets the buffers of both ports before
// closing both slots (so the hosts' buffers are left as they were), stops the SDL subsystems the pad system
// started and clears its flags and its key-array reference. The maps stay. Harmless when never started.
void Hal_Pad_ShutdownSystem();

// Opens an SDL device into an empty slot (0 or 1): as a game controller when SDL knows it as one, else as a
// plain joystick. False when refused or when SDL cannot open it.
bool Hal_Pad_OpenDevice(int deviceIndex, int slot);
// Stops the slot's rumble, closes its device and sets it empty; a registered buffer reads idle afterwards.
void Hal_Pad_CloseSlot(int slot);
// The first free slot (0, else 1), or -1 when both hold a device. The device index is not consulted.
int Hal_Pad_GetConnectionState(int deviceIndex);

// Reads a slot's device into its state (the idle state without an attached device).
void Hal_Pad_ReadSlot(int slot);
// Through the controller map; for game controllers.
void Hal_Pad_ReadController(int slot);
// Through the fixed layout of plain joysticks.
void Hal_Pad_ReadJoystick(int slot);

// Sends zero strengths to the slot's controller and joystick rumble and stops its haptic rumble.
void Hal_Pad_StopSlotRumble(int slot);

// The calls on a slot's open haptic device. They go through this table because no device SDL can make on
// demand rumbles through the haptic interface alone, so a test puts its own calls in their place.
struct Hal_PadHapticCalls {
    int (*rumblePlay)(_SDL_Haptic* haptic, float strength, std::uint32_t durationMs);
    int (*rumbleStop)(_SDL_Haptic* haptic);
    void (*close)(_SDL_Haptic* haptic);
};
// SDL's own calls unless a test replaced them.
Hal_PadHapticCalls& Hal_PadHaptic();

// The family of an SDL game-controller type (SDL_GameControllerGetType's value).
Hal_PadFamily Hal_Pad_FamilyOf(std::int32_t controllerType);

// Rumble on the first port (callers pass port 0): strengths 0..65535 for the low- and high-frequency motors,
// for a duration in ms. Both strengths 0 asks for a stop. Refused (false) before initialisation, without an
// attached device in slot 0, and while the window is unfocused, where it stops the rumble instead and only a
// stop request succeeds. The first of controller, joystick and haptic rumble that works answers; success
// marks the slot rumble-capable, failure of all three clears that.
bool Hal_Pad_Vibrate(int port, std::uint16_t lowFrequency, std::uint16_t highFrequency,
                     std::uint32_t durationMs);
// Stops all rumble of slot 0.
void Hal_Pad_StopVibration();
// Stops all rumble of both slots: on focus loss, at shutdown and when a host's loop ends.
void Hal_Pad_StopAllRumble();
