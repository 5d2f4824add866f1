// One frame of the pads with two game controllers: Hal_Pad_Update (SDL's pump and controller update, both
// slots decoded through the controller map, the keyboard pad and the two ports written) against the least any
// reader must do, SDL's pump and controller update and the same 20 controls of each controller read directly.
// Run both in one process with random interleaving; the update runs once per presented frame on the main
// thread, so it must allocate nothing (the allocations/frame counter).
#include "allocation_counter.h"
#include "platform/hal/pad/hal_pad.h"

#include <SDL2/SDL.h>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Two virtual controllers opened into both slots by the pad system, with buttons held and sticks and triggers
// off centre, so that every control reads something; both ports registered and pad communication on.
struct TwoControllers {
    std::array<PADRAW, 2> ports{};
    std::array<std::uint8_t, 512> keys{};

    TwoControllers() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Hal_PadSystem() = Hal_PadSystemState{};
        if (!Hal_Pad_InitSystem()) {
            std::fprintf(stderr, "the pad system does not start: %s\n", SDL_GetError());
            std::exit(1);
        }
        for (int pad = 0; pad < 2; ++pad) {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.name = pad == 0 ? "bench pad A" : "bench pad B";
            Hal_Pad_OnDeviceAdded(SDL_JoystickAttachVirtualEx(&desc));
        }
        for (std::size_t slot = 0; slot < 2; ++slot) {
            SDL_Joystick* joystick = Hal_PadSystem().slots[slot].joystick;
            if (joystick == nullptr || Hal_PadSystem().slots[slot].controller == nullptr) {
                std::fprintf(stderr, "slot %zu holds no game controller\n", slot);
                std::exit(1);
            }
            SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
            SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
            SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -20000);
            SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, 12000);
            SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
            Hal_PadSystem().slots[slot].buffer = &ports[slot];
        }
        keys[6] = 1; // C: Cross on the keyboard pad
        Hal_PadSystem().keyboardState = keys.data();
        Hal_PadSystem().keyboardKeyCount = static_cast<int>(keys.size());
        Hal_PadSystem().communication = true;
        // The values set above arrive as events; nothing in these loops polls them, so take them out once.
        SDL_PumpEvents();
        SDL_GameControllerUpdate();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
};

TwoControllers& controllers() {
    static TwoControllers rig;
    return rig;
}

void BM_HalPadUpdate(benchmark::State& state) {
    TwoControllers& rig = controllers();
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        Hal_Pad_Update();
        benchmark::DoNotOptimize(rig.ports);
        ++frames;
    }
    state.counters["allocations/frame"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) / static_cast<double>(frames);
    if (rig.ports[0].buttonsHigh == 0xFF) {
        state.SkipWithError("Cross did not reach port 1");
    }
}
BENCHMARK(BM_HalPadUpdate);

// The same controls with nothing decoded: 16 buttons (the triggers as axes) and 4 stick axes per controller.
void BM_SdlDirectRead(benchmark::State& state) {
    TwoControllers& rig = controllers();
    static_cast<void>(rig);
    std::array<SDL_GameController*, 2> pads{Hal_PadSystem().slots[0].controller,
                                            Hal_PadSystem().slots[1].controller};
    constexpr std::array<SDL_GameControllerButton, 14> kButtons = {
        SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_B,
        SDL_CONTROLLER_BUTTON_Y,
        SDL_CONTROLLER_BUTTON_A,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK,
        SDL_CONTROLLER_BUTTON_START,
        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
        SDL_CONTROLLER_BUTTON_DPAD_UP,
        SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    };
    for (auto _ : state) {
        SDL_PumpEvents();
        SDL_GameControllerUpdate();
        for (SDL_GameController* pad : pads) {
            int sum = 0;
            for (SDL_GameControllerButton button : kButtons) {
                sum += SDL_GameControllerGetButton(pad, button);
            }
            for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
                sum += SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
            }
            benchmark::DoNotOptimize(sum);
        }
    }
}
BENCHMARK(BM_SdlDirectRead);

} // namespace

BENCHMARK_MAIN();
