// The SMAA pass at 320 x 240 and at 1280 x 720, each against a blit of the whole target of the same size in
// the same run: the pass costs per pixel and builds or uploads nothing per frame, so its ratio to the blit
// should hardly grow with the size. Adaptive aspect is on, so that the pass covers the whole target as the
// blit does. The picture is a checkerboard of 16-pixel squares (an edge every 16 pixels at both sizes), put
// back before every pass outside the timing, since the pass smooths it. Each pass and each blit is finished
// with glFinish. Run a release build with SDL_VIDEODRIVER=offscreen.
#include "allocation_counter.h"
#include "gl_platform.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/smaa/gr_smaa.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

namespace {

constexpr int kSquare = 16;

// A framebuffer with an RGBA8 texture of the native target's size: the picture to restore, or the blit's
// destination.
struct Copy {
    GLuint framebuffer = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
};

void resize(Copy& copy, int width, int height) {
    if (copy.framebuffer == 0) {
        glGenFramebuffers(1, &copy.framebuffer);
        glGenTextures(1, &copy.texture);
    }
    glBindTexture(GL_TEXTURE_2D, copy.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, copy.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy.texture, 0);
    copy.width = width;
    copy.height = height;
}

void blit(GLuint from, GLuint to, int width, int height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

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
    resize(picture, width, height);
    resize(destination, width, height);
    blit(GR_RenderTargets().nativeFramebuffer, picture.framebuffer, width, height);
    // Once outside the timing: the first pass at a size gives the work textures their storage, and the
    // driver compiles its programs at their first draw.
    GR_ApplySMAA();
    blit(picture.framebuffer, GR_RenderTargets().nativeFramebuffer, width, height);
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
        blit(picture.framebuffer, native, picture.width, picture.height);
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
    const GLuint native = GR_RenderTargets().nativeFramebuffer;
    for (auto _ : state) {
        blit(native, destination.framebuffer, destination.width, destination.height);
        glFinish();
    }
    Hal_EndFrame();
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_BlitOfTheTarget)
    ->Args({320, 240})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
