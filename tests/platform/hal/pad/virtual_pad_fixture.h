#pragma once

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/pad/hal_pad.h"

#include <SDL2/SDL.h>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>

namespace cx::test {

// The active-low button word with the given PSX button bits pressed.
inline std::uint16_t pressedWord(std::uint16_t bits) {
    return static_cast<std::uint16_t>(0xFFFF & ~bits);
}

// The pad system started over SDL's virtual joysticks: no real device and no window needed.
class VirtualPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Hal_PadSystem() = Hal_PadSystemState{};
        ASSERT_TRUE(Hal_Pad_InitSystem()) << SDL_GetError();
    }
    void TearDown() override {
        Hal_Pad_CloseSlot(0);
        Hal_Pad_CloseSlot(1);
        while (SDL_NumJoysticks() > 0) {
            SDL_JoystickDetachVirtual(0);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC);
        Hal_PadSystem() = Hal_PadSystemState{};
        Hal_FrameLayer().focus = false;
    }

    using RumbleCallback = int(SDLCALL*)(void* userdata, Uint16 low, Uint16 high);

    // Attaches a virtual device and returns its device index; the callback, when given, takes its rumble.
    static int attach(Uint16 type, Uint16 axes, Uint16 buttons, Uint16 hats, const char* name,
                      void* userdata = nullptr, RumbleCallback rumble = nullptr) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = type;
        desc.naxes = axes;
        desc.nbuttons = buttons;
        desc.nhats = hats;
        desc.name = name;
        desc.userdata = userdata;
        desc.Rumble = rumble;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    static int attachController(const char* name, void* userdata = nullptr, RumbleCallback rumble = nullptr) {
        return attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0,
                      name, userdata, rumble);
    }

    static SDL_Joystick* joystickOf(int slot) {
        return Hal_PadSystem().slots[static_cast<std::size_t>(slot)].joystick;
    }
};

} // namespace cx::test
