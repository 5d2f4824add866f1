// The effect passes over the finished scene. The volumetric pass shades only an effect's scissored screen
// rectangle: one smoke effect whose rectangle is a sixteenth of a 640 x 480 target against one that covers
// all of it (the first should cost at most a sixth of the second), with no allocation per frame. The mission
// skybox pass at 320 x 240 and 1280 x 720, each against a blit of the whole target of the same size in the
// same run: it costs per pixel, so its ratio to the blit should hardly grow with the size. Adaptive aspect is
// on, so that the passes cover the whole target as the blit does. Each pass and each blit is finished with
// glFinish. Run a release build with SDL_VIDEODRIVER=offscreen.
#include "allocation_counter.h"
#include "gl_blit_baseline.h"
#include "gl_platform.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/effects/gr_mission_skybox.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/hal_render_settings.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <epoxy/gl.h>
#include <vector>

namespace {

constexpr float kDistance = 192.0f;

// The platform with the native target at the benchmark's size, begun and cleared, the depth at the far plane.
bool prepare(benchmark::State& state) {
    const bool ready = cx::bench::glPlatformReady(
        state, "effectbench",
        [] {
            Hal_RenderSettings.volumetricEffects = true;
            Hal_RenderSettings.adaptiveAspect = true;
        },
        [] { return GR_Volumetric().ready && GR_Skybox().enabled; });
    if (!ready) {
        return false;
    }
    Hal_RenderSettings.internalWidth = static_cast<int>(state.range(0));
    Hal_RenderSettings.internalHeight = static_cast<int>(state.range(1));
    if (!Hal_BeginFrame()) {
        state.SkipWithError("no native target");
        return false;
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.2f, 0.25f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

// Smoke ten units ahead. Its box, 2 deep towards the camera, is projected from depth 8: radii (2, 1.25) give
// half a PSX screen of 48 x 30 pixels, a quarter of each side of 384 x 240; radii of 30 cover the whole
// screen.
GR_VolumetricEffect smokeCovering(bool whole) {
    GR_VolumetricEffect smoke;
    smoke.kind = GR_VolumeKind::Smoke;
    smoke.centre = {0.0f, 0.0f, 10.0f};
    smoke.radius = whole ? GR_Float3{30.0f, 30.0f, 2.0f} : GR_Float3{2.0f, 1.25f, 2.0f};
    smoke.colour = {0.6f, 0.6f, 0.6f};
    smoke.density = 2.0f;
    smoke.emission = 1.0f;
    smoke.phase = 0.5f;
    smoke.seed = 3.0f;
    return smoke;
}

void BM_VolumetricSmoke(benchmark::State& state) {
    if (!prepare(state)) {
        return;
    }
    const bool whole = state.range(2) != 0;
    const GR_VolumetricEffect smoke = smokeCovering(whole);
    // Once outside the timing: the driver compiles the program at its first draw, and the pass's lists grow.
    GR_BeginVolumetricFrame();
    GR_DrawVolumetricEffects(&smoke, 1, kDistance, 0.0f, 0.0f);
    glFinish();
    float time = 0.0f;
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        GR_BeginVolumetricFrame();
        GR_DrawVolumetricEffects(&smoke, 1, kDistance, 0.0f, time);
        glFinish();
        time += 1.0f / 60.0f;
    }
    cx::bench::reportAllocations(state, before);
    Hal_EndFrame();
    const GR_Rect rect = GR_VolumeScreenRect(smoke, GR_VolumeBasis(smoke), kDistance,
                                             {0, 0, int(state.range(0)), int(state.range(1))}, {});
    state.counters["rectangle_pixels"] = double(rect.width) * double(rect.height);
}
BENCHMARK(BM_VolumetricSmoke)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

GLuint skyTexture() {
    static GLuint texture = 0;
    if (texture == 0) {
        constexpr int kWidth = 512;
        constexpr int kHeight = 256;
        std::vector<std::uint8_t> texels(std::size_t(kWidth) * kHeight * 4);
        for (std::size_t i = 0; i < texels.size(); ++i) {
            texels[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
        }
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return texture;
}

void BM_MissionSkybox(benchmark::State& state) {
    if (!prepare(state)) {
        return;
    }
    GR_MissionSkyboxParams params;
    params.right = {1.0f, 0.0f, 0.0f};
    params.down = {0.0f, 1.0f, 0.0f};
    params.forward = {0.0f, 0.0f, 1.0f};
    params.projectionDistance = 192;
    params.screenWidth = 384;
    params.screenHeight = 240;
    params.horizonColour = {0.3f, 0.35f, 0.4f};
    params.tint = {1.0f, 1.0f, 1.0f};
    params.exposure = 0.8f;
    params.horizonBand = 0.2f;
    params.horizonStrength = 1.0f;
    const GLuint sky = skyTexture();
    GR_DrawMissionSkybox(sky, &params);
    glFinish();
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        GR_DrawMissionSkybox(sky, &params);
        glFinish();
    }
    cx::bench::reportAllocations(state, before);
    Hal_EndFrame();
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_MissionSkybox)
    ->Args({320, 240})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_BlitOfTheTarget(benchmark::State& state) {
    if (!prepare(state)) {
        return;
    }
    static cx::bench::GlColourTarget destination;
    destination.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cx::bench::timeTargetBlit(state, destination);
    GR_BindDrawTarget();
    Hal_EndFrame();
}
BENCHMARK(BM_BlitOfTheTarget)
    ->Args({320, 240})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
