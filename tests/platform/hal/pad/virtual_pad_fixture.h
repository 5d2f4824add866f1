#pragma once

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/pad/hal_pad.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace cx::test {

// The active-low button word with the given PSX button bits pressed.
inline std::uint16_t pressedWord(std::uint16_t bits) {
    return static_cast<std::uint16_t>(0xFFFF & ~bits);
}

// What a virtual controller's motors were asked for, and what it answers (0 takes the request).
struct Motor {
    std::vector<std::pair<Uint16, Uint16>> requests;
    int answer = 0;
};

inline int SDLCALL recordRumble(void* userdata, Uint16 low, Uint16 high) {
    Motor& motor = *static_cast<Motor*>(userdata);
    motor.requests.emplace_back(low, high);
    return motor.answer;
}

using RumbleCallback = int(SDLCALL*)(void* userdata, Uint16 low, Uint16 high);

// Attaches a virtual device and returns its device index; the callback, when given, takes its rumble.
inline int attachVirtualDevice(Uint16 type, Uint16 axes, Uint16 buttons, Uint16 hats, const char* name,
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

// A virtual device with every game-controller axis and button, which SDL maps as a game controller.
inline int attachVirtualController(const char* name, void* userdata = nullptr,
                                   RumbleCallback rumble = nullptr) {
    return attachVirtualDevice(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                               SDL_CONTROLLER_BUTTON_MAX, 0, name, userdata, rumble);
}

// Gives SDL a game-controller mapping for an attached device ("a:b0,b:b1,..." after the name); a mapping
// stays in SDL for the rest of the process, so give each device a name of its own. Returns SDL's answer: 1
// for a new mapping, 0 for a changed one, -1 on error. The name checksum (GUID bytes 2-3) is written as zero,
// which SDL matches against any device of that GUID.
inline int addControllerMapping(int deviceIndex, const std::string& name, const std::string& bindings) {
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(deviceIndex), guid, sizeof guid);
    std::fill(guid + 4, guid + 8, '0');
    return SDL_GameControllerAddMapping((std::string(guid) + "," + name + "," + bindings).c_str());
}

// Plugging and unplugging, step by step, and which device each slot then holds ("-" for none): two devices
// take slots 0 and 1, a third waits and fills the slot that a removal frees.
enum class PlugAct { Plug, Unplug };
struct PlugStep {
    PlugAct act;
    const char* name;
    const char* slot0;
    const char* slot1;
};
inline constexpr PlugStep kPlugSteps[] = {
    {PlugAct::Plug, "pad A", "pad A", "-"},     {PlugAct::Plug, "pad B", "pad A", "pad B"},
    {PlugAct::Plug, "pad C", "pad A", "pad B"}, {PlugAct::Unplug, "pad A", "pad C", "pad B"},
    {PlugAct::Unplug, "pad B", "pad C", "-"},   {PlugAct::Unplug, "pad C", "-", "-"},
    {PlugAct::Plug, "pad D", "pad D", "-"},
};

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

    static int attach(Uint16 type, Uint16 axes, Uint16 buttons, Uint16 hats, const char* name,
                      void* userdata = nullptr, RumbleCallback rumble = nullptr) {
        return attachVirtualDevice(type, axes, buttons, hats, name, userdata, rumble);
    }
    static int attachController(const char* name, void* userdata = nullptr, RumbleCallback rumble = nullptr) {
        return attachVirtualController(name, userdata, rumble);
    }

    // A plain joystick of 4 axes and 12 buttons under a name no earlier one had, since SDL keeps a mapping
    // for the rest of the process (the GUID of a virtual device holds the name's first bytes). Returns the
    // device index.
    static int attachFreshStick(std::string& name) {
        static int count = 0;
        name = std::to_string(count++) + " fresh stick";
        return attach(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 12, 0, name.c_str());
    }

    // Plugs or unplugs the step's device. The pads hear of it from their handlers, called here, or else only
    // when the event pump runs.
    static void perform(const PlugStep& step, bool callHandlers) {
        if (step.act == PlugAct::Plug) {
            const int device = attachController(step.name);
            if (callHandlers) {
                Hal_Pad_OnDeviceAdded(device);
            }
            return;
        }
        const int device = indexOfName(step.name);
        ASSERT_GE(device, 0) << step.name;
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
        ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
        if (callHandlers) {
            Hal_Pad_OnDeviceRemoved(instance);
        }
    }

    static SDL_Joystick* joystickOf(int slot) {
        return Hal_PadSystem().slots[static_cast<std::size_t>(slot)].joystick;
    }

    // SDL's device index of the virtual device with that name, or -1.
    static int indexOfName(const std::string& name) {
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            const char* named = SDL_JoystickNameForIndex(index);
            if (named != nullptr && name == named) {
                return index;
            }
        }
        return -1;
    }

    // The name of the device a slot holds, "-" for none.
    static std::string slotName(int slot) {
        SDL_Joystick* joystick = joystickOf(slot);
        if (joystick == nullptr) {
            return "-";
        }
        const char* name = SDL_JoystickName(joystick);
        return name != nullptr ? name : "?";
    }
};

} // namespace cx::test
