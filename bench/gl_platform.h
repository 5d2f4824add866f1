#pragma once

#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/hal_render_settings.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace cx::bench {

// The platform layer on SDL's offscreen driver, brought up once per benchmark program in a folder of its own
// (the log goes there), without the interrupt timer or the display read-back. `configure` adjusts the render
// settings before start-up, `prepare` runs once after a successful one. A benchmark that runs without a GL 3.x
// context is skipped with an error. True when the platform is up.
template <typename Configure, typename Prepare>
bool glPlatformReady(benchmark::State& state, const char* title, Configure configure, Prepare prepare) {
    static std::unique_ptr<cx::test::TempDir> folder;
    static bool ready = false;
    if (folder == nullptr) {
        folder = std::make_unique<cx::test::TempDir>();
        std::filesystem::current_path(folder->path());
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        Hal_RenderSettings.interruptTimer = false;
        Hal_RenderSettings.displayReadback = false;
        configure();
        ready = Hal_Initialise(title, 64, 48) == Hal_InitialiseResult::Ready;
        if (ready) {
            ready = prepare();
        }
    }
    if (!ready) {
        state.SkipWithError("no OpenGL 3.x context");
    }
    return ready;
}

inline bool glPlatformReady(benchmark::State& state, const char* title) {
    return glPlatformReady(state, title, [] {}, [] { return true; });
}

} // namespace cx::bench
