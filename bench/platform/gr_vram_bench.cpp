// The VRAM paths a frame takes most: loading a texture page into the host copy, uploading it to the GPU copy
// after it was marked, and finishing an off-screen area into VRAM; each against the bare copy or GL call that
// does the same work without the bookkeeping. The GL benchmarks run the platform layer on a hidden window of
// SDL's offscreen driver (Mesa's llvmpipe where no GPU is present).
#include "allocation_counter.h"
#include "gl_platform.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_rendered_area.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "support/temp_dir.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <epoxy/gl.h>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// One texture page of texels, as texture residency loads it.
std::vector<std::uint16_t> pageTexels() {
    std::vector<std::uint16_t> texels(kGR_TexturePageTexels);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        texels[i] = static_cast<std::uint16_t>(i * 40503u);
    }
    return texels;
}

bool glReady(benchmark::State& state) {
    return cx::bench::glPlatformReady(state, "vrambench");
}

void BM_CopyVRAMRectOfAPage(benchmark::State& state) {
    const std::vector<std::uint16_t> page = pageTexels();
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        GR_CopyVRAMRect(page.data(), 0, 0, kGR_TexturePageWidth, kGR_TexturePageHeight, 128, 256);
        benchmark::ClobberMemory();
    }
    cx::bench::reportAllocations(state, before);
}
BENCHMARK(BM_CopyVRAMRectOfAPage);

void BM_MemcpyOf32KB(benchmark::State& state) {
    const std::vector<std::uint16_t> page = pageTexels();
    std::vector<std::uint16_t> destination(page.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), page.data(), page.size() * sizeof(std::uint16_t));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyOf32KB);

void BM_UploadOfAMarkedPage(benchmark::State& state) {
    if (!glReady(state)) {
        return;
    }
    GR_UploadDirtyVRAM();
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        GR_MarkVRAMDirty(128, 256, kGR_TexturePageWidth, kGR_TexturePageHeight);
        GR_UploadDirtyVRAM();
    }
    glFinish();
    cx::bench::reportAllocations(state, before);
}
BENCHMARK(BM_UploadOfAMarkedPage);

void BM_TexSubImageOfAPage(benchmark::State& state) {
    if (!glReady(state)) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, GR_SampledVRAMTexture());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kGR_VRAMWidth);
    const std::uint16_t* block = GR_VRAM().image.row(256) + 128;
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 128, 256, kGR_TexturePageWidth, kGR_TexturePageHeight, GL_RG,
                        GL_UNSIGNED_BYTE, block);
    }
    glFinish();
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}
BENCHMARK(BM_TexSubImageOfAPage);

constexpr GR_DrawArea kArea{512, 0, 256, 256};

// An off-screen target of the area's size holding a picture.
void prepareOffScreenArea() {
    GR_SetRenderTargetForSplit(kArea, true);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    GR_SetRenderTargetForSplit({0, 0, 320, 240}, false);
}

// The area drawn just before, as it is when a batch leaves off-screen: the read-back then waits for that draw.
void drawIntoTheArea() {
    glBindFramebuffer(GL_FRAMEBUFFER, GR_RenderTargets().offScreenFramebuffer);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Argument 1: the area is drawn before each finish or read. A software rasteriser runs every pass on the CPU,
// so without it the pair weighs the two conversions (the GPU's pass and the CPU's loop) against a read of
// pixels that are already there; with it the pair shows the stall that finishing adds to.
void BM_FinishOffScreenArea(benchmark::State& state) {
    if (!glReady(state)) {
        return;
    }
    prepareOffScreenArea();
    const bool draw = state.range(0) != 0;
    const GR_Rect area = GR_BoundedArea(kArea);
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        if (draw) {
            drawIntoTheArea();
        }
        GR_FinishOffScreenArea(area);
        benchmark::ClobberMemory();
    }
    cx::bench::reportAllocations(state, before);
}
BENCHMARK(BM_FinishOffScreenArea)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadPixelsOfTheArea(benchmark::State& state) {
    if (!glReady(state)) {
        return;
    }
    prepareOffScreenArea();
    const bool draw = state.range(0) != 0;
    std::vector<std::uint8_t> pixels(std::size_t(kArea.width) * std::size_t(kArea.height) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, GR_RenderTargets().offScreenFramebuffer);
    for (auto _ : state) {
        if (draw) {
            drawIntoTheArea();
        }
        glReadPixels(0, 0, kArea.width, kArea.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadPixelsOfTheArea)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
