// Every SDL event passes the window-mode controller's filter as it is queued, and the overlay's draw hook
// runs at the end of every presented frame, open or not. The benchmark sends 10,000 synthetic key and
// mouse-motion events through the filter (with the overlay initialised and closed), calling the draw hook
// once per 100 events as a frame would, against the same events pushed through SDL's queue and taken out
// again with no filter installed: what any event costs before a program sees it. Both run in one process; the
// filter's loop must allocate nothing while the overlay is closed (the allocations counter).
#include "allocation_counter.h"
#include "app/overlay/overlay_menu.h"
#include "app/window/desktop_window_mode.h"
#include "gl_platform.h"

#include <SDL2/SDL.h>
#include <array>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

using cx::platform::OverlayMenu;
using cx::platform::detail::DesktopWindowMode;

constexpr std::size_t kEventCount = 10'000;
constexpr std::size_t kEventsPerFrame = 100;

// Letters going down and up (never F1, F5, F8, F11 or Enter, which switch something) between runs of mouse
// motion across the window.
std::vector<SDL_Event> syntheticEvents() {
    std::vector<SDL_Event> events(kEventCount);
    for (std::size_t i = 0; i < kEventCount; ++i) {
        SDL_Event& event = events[i];
        if (i % 3 == 2) {
            event.type = SDL_MOUSEMOTION;
            event.motion.x = static_cast<Sint32>(i % 64);
            event.motion.y = static_cast<Sint32>(i % 48);
            event.motion.xrel = 1;
            event.motion.yrel = -1;
            continue;
        }
        const bool down = i % 3 == 0;
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (i / 3) % 26);
    }
    return events;
}

// The platform layer on the offscreen driver with the overlay initialised and one controller installed.
DesktopWindowMode* windowMode(benchmark::State& state) {
    static std::unique_ptr<DesktopWindowMode> mode;
    const bool ready = cx::bench::glPlatformReady(
        state, "window bench", [] {},
        [] {
            OverlayMenu::instance().initialize(cx::platform::LauncherSettings{});
            mode = std::make_unique<DesktopWindowMode>(false);
            return true;
        });
    return ready ? mode.get() : nullptr;
}

void BM_WindowEventFilter(benchmark::State& state) {
    DesktopWindowMode* mode = windowMode(state);
    if (mode == nullptr) {
        return;
    }
    const std::vector<SDL_Event> events = syntheticEvents();
    OverlayMenu& overlay = OverlayMenu::instance();
    int kept = 0;
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kEventCount; ++i) {
            SDL_Event event = events[i];
            kept += DesktopWindowMode::onEvent(mode, &event);
            if ((i + 1) % kEventsPerFrame == 0) {
                overlay.drawFrame();
            }
        }
    }
    cx::bench::reportAllocations(state, allocationsBefore);
    if (kept != static_cast<int>(kEventCount * state.iterations())) {
        state.SkipWithError("the filter dropped an event that is not its own");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEventCount));
}
BENCHMARK(BM_WindowEventFilter);

void BM_SdlQueueAlone(benchmark::State& state) {
    if (windowMode(state) == nullptr) {
        return;
    }
    const std::vector<SDL_Event> events = syntheticEvents();
    SDL_EventFilter filter = nullptr;
    void* filterData = nullptr;
    SDL_GetEventFilter(&filter, &filterData);
    SDL_SetEventFilter(nullptr, nullptr);
    std::array<SDL_Event, kEventsPerFrame> taken{};
    int received = 0;
    for (auto _ : state) {
        for (std::size_t first = 0; first < kEventCount; first += kEventsPerFrame) {
            for (std::size_t i = first; i < first + kEventsPerFrame; ++i) {
                SDL_Event event = events[i];
                SDL_PushEvent(&event);
            }
            received += SDL_PeepEvents(taken.data(), static_cast<int>(taken.size()), SDL_GETEVENT,
                                       SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
    }
    SDL_SetEventFilter(filter, filterData);
    if (received != static_cast<int>(kEventCount * state.iterations())) {
        state.SkipWithError("the queue lost events");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEventCount));
}
BENCHMARK(BM_SdlQueueAlone);

} // namespace

BENCHMARK_MAIN();
