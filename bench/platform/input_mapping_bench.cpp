// One presented frame of host input: the keyboard and mouse bindings read against the key array, normalised,
// and mapped with the controller's part into the game's actions. The frame runs on the main thread every
// presented frame, so it must allocate nothing (the allocations/frame counter).
#include "allocation_counter.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "platform/input/input_mapper.h"
#include "platform/input/keyboard_mouse_actions.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

void BM_InputFrame(benchmark::State& state) {
    const cx::game::KeyboardMouseBindings bindings = cx::game::defaultKeyboardMouseBindings();
    std::array<std::uint8_t, 512> keys{};
    cx::platform::KeyboardMouseSnapshot snapshot;
    snapshot.keyStates = keys.data();
    snapshot.keyCount = static_cast<int>(keys.size());
    cx::platform::InputMapper mapper = cx::platform::makeInputMapper({0.2, 0.15, 0.3, 0.3, 1.0, 1.0, false});

    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        // Keys and buttons change from frame to frame, so edges are taken both ways.
        const std::uint8_t phase = static_cast<std::uint8_t>(frames & 1);
        keys[26] = phase;                                 // W
        keys[225] = static_cast<std::uint8_t>(phase ^ 1); // left Shift
        keys[30 + (frames % 10)] = 1;                     // a quick weapon
        snapshot.mouseButtons[0] = phase != 0;
        snapshot.wheel = static_cast<std::int32_t>(frames % 3) - 1;
        cx::platform::InputSample sample = cx::platform::normaliseActionInput(
            cx::platform::readKeyboardMouseActions(bindings.codes, snapshot));
        sample.mouseDeltaX = 3.0;
        sample.mouseDeltaY = -2.0;
        sample.stickForward = 0.6;
        sample.stickLookX = -0.4;
        sample.controllerActions[cx::platform::kPadActionAim] = phase;
        const cx::platform::InputActionState actions = mapper.update(sample);
        benchmark::DoNotOptimize(actions);
        keys[30 + (frames % 10)] = 0;
        ++frames;
    }
    state.counters["allocations/frame"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) / static_cast<double>(frames);
}
BENCHMARK(BM_InputFrame);

} // namespace

BENCHMARK_MAIN();
