/*
 * Turns the decoded slot states and the keyboard into the raw records that the hosts registered
 * for the two ports. All of it works on the one Hal_PadSystemState that Hal_PadSystem returns. An
 * update must read both slots first, because Hal_Pad_WritePorts edits the slots' button words in
 * place before it copies them out.
 */
#include "platform/hal/pad/hal_pad.h"

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/hal_log.h"

namespace {

constexpr std::uint16_t kSelectBit = Hal_PadControlBits[static_cast<std::size_t>(Hal_PadControl::Select)];
constexpr std::uint16_t kStartBit = Hal_PadControlBits[static_cast<std::size_t>(Hal_PadControl::Start)];
constexpr std::uint16_t kSelectStart = kSelectBit | kStartBit;

bool keyboardDrivesPort(std::size_t slot) {
    const auto ports = static_cast<unsigned>(Hal_FrameLayer().keyboardPadPorts);
    // Bit 0 stands for port 1 and bit 1 for port 2, so a value of 3 lets the keyboard drive both.
    return (ports & (1u << slot)) != 0;
}

// Select+Start held together toggles the port between digital and analog; the game sees neither button from
// the moment both are down until both are up again. Returns true on the reading that toggles.
bool foldAnalogToggle(Hal_PadSlot& slot) {
    std::uint16_t& buttons = slot.state.buttons;
    const bool bothHeld = (buttons & kSelectStart) == 0;
    const bool eitherHeld = (buttons & kSelectStart) != kSelectStart;
    bool edge = false;
    if (bothHeld) {
        edge = !slot.analogToggleLatch;
        slot.analogToggleLatch = true;
        // Setting active-low bits releases the buttons. With both held the word 0xFFF6 becomes
        // 0xFFFF; if Start is then let go first, 0xFFFE is still masked to 0xFFFF, because the
        // latch holds until both are up.
        buttons |= kSelectStart;
    } else if (slot.analogToggleLatch) {
        if (eitherHeld) {
            buttons |= kSelectStart;
        } else {
            slot.analogToggleLatch = false;
        }
    }
    return edge;
}

void setButtons(PADRAW& pad, std::uint16_t buttons) {
    pad.buttonsLow = static_cast<std::uint8_t>(buttons & 0xFF);
    pad.buttonsHigh = static_cast<std::uint8_t>(buttons >> 8);
}

} // namespace

Hal_PadSystemState& Hal_PadSystem() {
    static Hal_PadSystemState state;
    return state;
}

void Hal_Pad_SetDefaultMaps() {
    Hal_PadSystem().controllerMap = Hal_PadDefaultControllerMap;
    Hal_PadSystem().keyboardMap = Hal_PadDefaultKeyboardMap;
}

bool Hal_Pad_ReadPort1(Hal_PadState* out) {
    if (out == nullptr) {
        return false;
    }
    const Hal_PadSystemState& pads = Hal_PadSystem();
    *out = pads.initialised ? pads.slots[0].state : Hal_PadState{};
    return true;
}

std::uint16_t Hal_Pad_ReadKeyboardPad() {
    const Hal_PadSystemState& pads = Hal_PadSystem();
    std::uint16_t word = Hal_PadButtonsIdle;
    if (pads.keyboardState == nullptr) {
        return word;
    }
    for (std::size_t control = 0; control < Hal_PadButtonControlCount; ++control) {
        const std::int32_t scancode = pads.keyboardMap[control];
        // A rebinding may name any number; only keys inside SDL's array can be down.
        if (scancode <= 0 || scancode >= pads.keyboardKeyCount) {
            continue;
        }
        if (pads.keyboardState[scancode] != 0) {
            // Cross is entry 3 with bit 0x4000, so pressing its key alone turns 0xFFFF into
            // 0xBFFF.
            word = static_cast<std::uint16_t>(word & ~Hal_PadControlBits[control]);
        }
    }
    return word;
}

void Hal_Pad_WritePorts(std::uint16_t keyboardWord) {
    Hal_PadSystemState& pads = Hal_PadSystem();
    if (!pads.communication) {
        return;
    }
    for (std::size_t s = 0; s < pads.slots.size(); ++s) {
        Hal_PadSlot& slot = pads.slots[s];
        const int port = static_cast<int>(s) + 1;
        // This runs before the buffer check so that the latch follows the buttons, and the slot
        // state hides the combination, even on a port without a registered buffer.
        const bool toggleEdge = foldAnalogToggle(slot);
        if (slot.buffer == nullptr) {
            continue;
        }
        PADRAW& pad = *slot.buffer;
        const Hal_PadState& state = slot.state;
        setButtons(pad, state.buttons);
        pad.rightX = state.rightX;
        pad.rightY = state.rightY;
        pad.leftX = state.leftX;
        pad.leftY = state.leftY;
        const bool keyboardHere = keyboardDrivesPort(s);
        if (state.connected != 0) {
            // The type byte lives only in the record and carries the analog mode from one update
            // to the next, so a valid type is left alone and anything else starts as digital.
            if (pad.type != Hal_PadTypeDigital && pad.type != Hal_PadTypeAnalog) {
                pad.type = Hal_PadTypeDigital;
            }
        } else if (s == 1 && !keyboardHere) {
            pad.type = Hal_PadTypeNone;
        }
        if (toggleEdge) {
            if (pad.type == Hal_PadTypeDigital) {
                pad.type = Hal_PadTypeAnalog;
                Hal_Log("[Corvane] Port %d ANALOG: ON\n", port);
            } else if (pad.type == Hal_PadTypeAnalog) {
                pad.type = Hal_PadTypeDigital;
                Hal_Log("[Corvane] Port %d ANALOG: OFF\n", port);
            }
        }
        if (keyboardHere && keyboardWord != Hal_PadButtonsIdle) {
            pad.status = 0;
            if (pad.type == Hal_PadTypeAnalog) {
                pad.type = Hal_PadTypeDigital;
            } else if (pad.type != Hal_PadTypeDigital) {
                pad.type = Hal_PadTypeDigital;
                Hal_Log("[Corvane] Port %d ANALOG: OFF\n", port);
            }
            // Both words are active low, so AND keeps a button pressed when either the device or
            // the keyboard presses it.
            setButtons(pad, static_cast<std::uint16_t>(Hal_PadButtonWord(pad) & keyboardWord));
        }
    }
}
