// One iteration of the gameplay loop's input: the pass over a controller, a full key array and the mouse,
// then a gameplay frame's step input (mapper, frame input, merge), against the input mapper's update alone
// timed in the same run ("input/mapper": how many mapper updates one iteration costs). The timed loops must
// allocate nothing.
#include "allocation_counter.h"
#include "app/loop/input/input_operations.h"
#include "app/loop/input/input_pass.h"
#include "app/loop/input/step_input.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "platform/input/input_mapper.h"

#include <SDL2/SDL_scancode.h>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBaselineUpdates = 1 << 16;

// A busy frame: sticks off centre, buttons changing every iteration, keys, wheel and motion.
struct Sources {
    Sources() {
        sources.keys = keys.data();
        sources.keyCount = static_cast<int>(keys.size());
        sources.controller.connected = 1;
        sources.controller.instanceId = 3;
        sources.axes = {200, 40, 180, 90};
        keys[SDL_SCANCODE_W] = 1;
        keys[SDL_SCANCODE_LSHIFT] = 1;
        sources.mouseDeltaX = 7;
        sources.mouseDeltaY = -2;
    }
    void vary(std::uint64_t i) {
        sources.controller.buttons = (i & 1) != 0 ? 0xBFFF : 0xFFFF;
        keys[SDL_SCANCODE_E] = static_cast<std::uint8_t>(i & 2);
        sources.wheel = (i & 4) != 0 ? 1 : 0;
    }
    std::array<std::uint8_t, SDL_NUM_SCANCODES> keys{};
    cx::platform::InputSources sources;
};

// The mean time of one InputMapper::update of the same frame's sample, in seconds.
double mapperUpdateSeconds(const cx::platform::InputSample& sample) {
    cx::platform::InputMapper mapper = cx::platform::makeInputMapper(cx::platform::gameplayMapperConfig(50));
    cx::platform::InputSample varying = sample;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBaselineUpdates; ++i) {
        varying.actions[cx::platform::kActionFire] = static_cast<std::uint8_t>(i & 1);
        benchmark::DoNotOptimize(mapper.update(varying));
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kBaselineUpdates;
}

void BM_InputIteration(benchmark::State& state) {
    Sources frame;
    const cx::game::KeyboardMouseBindings bindings = cx::game::defaultKeyboardMouseBindings();
    const cx::game::InGameMenuOptions options{};
    cx::platform::InputPass pass;
    pass.setHoldOff(0.0);
    cx::platform::StepInput step;
    cx::platform::InputMapper mapper = cx::platform::makeInputMapper(cx::platform::gameplayMapperConfig(50));
    const cx::platform::InputPassContext context{
        .bindings = &bindings, .options = &options, .frameTime = 1.0 / 60, .mouseTurn = true};
    const auto owned = [](std::size_t k) -> std::optional<cx::game::WeaponId> {
        return static_cast<cx::game::WeaponId>(k + 1);
    };
    std::uint64_t i = 0;
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    for (auto _ : state) {
        frame.vary(++i);
        const cx::platform::InputFrame& input = pass.run(frame.sources, context);
        step.frame(input, mapper, {.frameTime = context.frameTime, .mouseTurn = true},
                   cx::platform::OwnedWeaponLookup(owned));
        if ((i & 3) == 0) {
            benchmark::DoNotOptimize(step.handOver(true)); // a step every fourth frame, as at 80 Hz
        }
    }
    cx::bench::reportAllocations(state, allocationsBefore);
    const double baseline = mapperUpdateSeconds(pass.frame().sample);
    state.counters["mapper ns"] = baseline * 1e9;
    state.counters["input/mapper"] = benchmark::Counter(
        baseline, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InputIteration);

} // namespace

BENCHMARK_MAIN();
