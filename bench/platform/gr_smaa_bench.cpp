// The SMAA pass at 320 x 240 and at 1280 x 720, each against a blit of the whole target of the same size in
// the same run: the pass costs per pixel and builds or uploads nothing per frame, so its ratio to the blit
// should hardly grow with the size. Adaptive aspect is on, so that the pass covers the whole target as the
// blit does. The picture is a checkerboard of 16-pixel squares (an edge every 16 pixels at both sizes), put
// back before every pass outside the timing, since the pass smooths it. Each pass and each blit is finished
// with glFinish. Run a release build with SDL_VIDEODRIVER=offscreen.
#include "allocation_counter.h"
#include "gl_blit_baseline.h"
#include "gl_platform.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/smaa/gr_smaa.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

namespace {

constexpr int kSquare = 16;

using Copy = cx::bench::GlColourTarget; // the picture to restore, or the blit's destination
using cx::bench::blitWhole;

// The native target at the benchmark's size holding the checkerboard, which `picture` keeps a copy of.
bool prepare(benchmark::State& state, Copy& picture, Copy& destination) {
    const bool ready = cx::bench::glPlatformReady(
        state, "smaabench",
        [] {
            Hal_RenderSettings.smaa = true;
            Hal_RenderSettings.adaptiveAspect = true;
        },
        [] { return true; });
    if (!ready) {
        return false;
    }
    if (!GR_SMAA().ready) {
        state.SkipWithError("SMAA is unavailable");
        return false;
    }
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    Hal_RenderSettings.internalWidth = width;
    Hal_RenderSettings.internalHeight = height;
    if (!Hal_BeginFrame()) {
        state.SkipWithError("no native target");
        return false;
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.1f, 0.1f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.9f, 0.8f, 0.3f, 1.0f);
    for (int y = 0; y < height; y += kSquare) {
        for (int x = (y / kSquare % 2) * kSquare; x < width; x += 2 * kSquare) {
            glScissor(x, y, kSquare, kSquare);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glDisable(GL_SCISSOR_TEST);
    picture.resize(width, height);
    destination.resize(width, height);
    blitWhole(GR_RenderTargets().nativeFramebuffer, picture.framebuffer, width, height);
    // Once outside the timing: the first pass at a size gives the work textures their storage, and the
    // driver compiles its programs at their first draw.
    GR_ApplySMAA();
    blitWhole(picture.framebuffer, GR_RenderTargets().nativeFramebuffer, width, height);
    glFinish();
    return true;
}

void BM_ApplySMAA(benchmark::State& state) {
    static Copy picture;
    static Copy destination;
    if (!prepare(state, picture, destination)) {
        return;
    }
    const GLuint native = GR_RenderTargets().nativeFramebuffer;
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        state.PauseTiming();
        blitWhole(picture.framebuffer, native, picture.width, picture.height);
        glFinish();
        state.ResumeTiming();
        GR_ApplySMAA();
        glFinish();
    }
    cx::bench::reportAllocations(state, before);
    Hal_EndFrame();
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_ApplySMAA)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BlitOfTheTarget(benchmark::State& state) {
    static Copy picture;
    static Copy destination;
    if (!prepare(state, picture, destination)) {
        return;
    }
    cx::bench::timeTargetBlit(state, destination);
    Hal_EndFrame();
}
BENCHMARK(BM_BlitOfTheTarget)
    ->Args({320, 240})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
