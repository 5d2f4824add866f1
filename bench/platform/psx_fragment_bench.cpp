// The fragment cost of the PSX programs' filter modes: one 256 x 240 quad of a 16-bit page at one texel per
// pixel, drawn with nearest sampling (mode 0), edge-safe bilinear (1), trilinear (2) and both anisotropic
// variants (3, chosen when the programs are built), each finished with glFinish. The ratios against mode 0
// are reported only: on llvmpipe a tap costs what the CPU pays for it, which says little about a GPU. Run a
// release build with SDL_VIDEODRIVER=offscreen.
#include "gl_platform.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/draw/gr_vertex.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/render/psx_draw_target.h"
#include "support/temp_dir.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <epoxy/gl.h>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 240;

// Two triangles of a quad over the whole target, u 0..255 across and v 0..239 down, of the page at VRAM
// (320, 0).
std::array<GR_Vertex, 6> quad() {
    const auto corner = [](float x, float y) {
        GR_Vertex v{};
        v.x = x - 0.5f;
        v.y = y - 0.5f;
        v.page = 5;
        v.preciseU = x * 255.0f;
        v.preciseV = y * 239.0f;
        v.colourMultiplier = 2;
        v.colour = {128, 128, 128, 255};
        v.maxU = 255;
        v.maxV = 239;
        return v;
    };
    const GR_Vertex a = corner(0, 0), b = corner(1, 0), c = corner(0, 1), d = corner(1, 1);
    return {a, b, c, b, c, d};
}

// The trilinear define the programs were last built with.
struct FragmentBench {
    bool trilinearDefine = false;
};

// The platform layer with the quad's page in VRAM.
FragmentBench* bench(benchmark::State& state) {
    static FragmentBench instance;
    const bool ready = cx::bench::glPlatformReady(state, "fragmentbench", [] {}, [] {
        // Varied colours with a few transparent texels.
        std::vector<std::uint16_t> texels(std::size_t{kWidth} * kHeight);
        for (std::size_t i = 0; i < texels.size(); ++i) {
            texels[i] = (i % 37 == 0) ? 0 : static_cast<std::uint16_t>((i * 40503u) | 1u);
        }
        GR_CopyVRAMRect(texels.data(), 0, 0, kWidth, kHeight, 320, 0);
        GR_UploadDirtyVRAM();
        return true;
    });
    return ready ? &instance : nullptr;
}

void BM_PsxQuad(benchmark::State& state) {
    FragmentBench* b = bench(state);
    if (b == nullptr) {
        return;
    }
    const int mode = static_cast<int>(state.range(0));
    const bool trilinearDefine = state.range(1) != 0;
    if (b->trilinearDefine != trilinearDefine || GR_PSXProgram(GR_TextureFormat::Direct16).program == 0) {
        Hal_RenderSettings.trilinearFiltering = trilinearDefine;
        GR_CreatePSXPrograms();
        b->trilinearDefine = trilinearDefine;
    }
    cx::test::PsxDrawTarget target(kWidth, kHeight);
    const std::array<GR_Vertex, 6> vertices = quad();
    target.draw(vertices, GR_TextureFormat::Direct16, 0, mode);
    glFinish();
    for (auto _ : state) {
        target.draw(vertices, GR_TextureFormat::Direct16, 0, mode);
        glFinish();
    }
    state.counters["pixels"] =
        benchmark::Counter(double(kWidth * kHeight), benchmark::Counter::kIsIterationInvariantRate);
}
// Arguments: filter mode, trilinear define. Mode 3 without the define is the area variant, with it the lanes.
BENCHMARK(BM_PsxQuad)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
