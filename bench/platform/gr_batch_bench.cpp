// The flush of a full vertex batch: 60,000 vertices of one-pixel triangles in 50 draw splits uploaded and drawn
// by GR_UpdateVertexBuffer, against one glBufferData and one glDrawArrays of the same bytes with the same
// program. Argument 1 makes the first half of every split's triangles precise with native depth use on, so
// each split draws in two runs. The draw calls of the flush are counted; the timed loop must not allocate. Runs
// the platform layer on a hidden window of SDL's offscreen driver (Mesa's llvmpipe where no GPU is present).
#include "allocation_counter.h"
#include "gl_platform.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_primitive_program.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/hal_render_settings.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <epoxy/gl.h>
#include <filesystem>
#include <memory>

namespace {

constexpr int kVertices = 60000;
constexpr int kSplits = 50;
constexpr int kVerticesPerSplit = kVertices / kSplits;
constexpr int kTargetWidth = 256;
constexpr int kTargetHeight = 240;

std::uint64_t gDrawCalls = 0;
decltype(epoxy_glDrawArrays) gDrawArrays = nullptr;

void GLAPIENTRY countedDrawArrays(GLenum mode, GLint first, GLsizei count) {
    ++gDrawCalls;
    gDrawArrays(mode, first, count);
}

// The platform layer with a begun frame on a 256 x 240 native target and a display of that size.
bool glReady(benchmark::State& state) {
    return cx::bench::glPlatformReady(
        state, "batchbench",
        [] {
            Hal_RenderSettings.internalWidth = kTargetWidth;
            Hal_RenderSettings.internalHeight = kTargetHeight;
        },
        [] {
            if (!Hal_BeginFrame()) {
                return false;
            }
            GR_ResetDrawEnv(kTargetWidth, kTargetHeight);
            GR_ResetDisplayEnv(kTargetWidth, kTargetHeight);
            // Resolve the entry point, then count through it.
            glDrawArrays(GL_TRIANGLES, 0, 0);
            gDrawArrays = epoxy_glDrawArrays;
            epoxy_glDrawArrays = countedDrawArrays;
            return true;
        });
}

// Splits alternate between opaque and semi-transparent; triangle i covers pixel i of the target, row by row.
void fillBatch(bool preciseRuns) {
    GR_ResetBatch();
    GR_DrawEnv().texturePage = 0x20;
    for (int split = 0; split < kSplits; ++split) {
        AddSplit(split % 2 == 1, false, kGR_FilterNone);
        GR_Vertex* vertex = GR_AddVertices(kVerticesPerSplit);
        for (int i = 0; i < kVerticesPerSplit; i += 3) {
            const int pixel = (split * kVerticesPerSplit + i) / 3;
            const float x = static_cast<float>(pixel % kTargetWidth);
            const float y = static_cast<float>((pixel / kTargetWidth) % kTargetHeight);
            const float corners[3][2] = {{x, y}, {x + 1.5f, y}, {x, y + 1.5f}};
            const bool precise = preciseRuns && i < kVerticesPerSplit / 2;
            for (const auto& corner : corners) {
                vertex->x = corner[0] / kTargetWidth - 0.5f;
                vertex->y = corner[1] / kTargetHeight - 0.5f;
                vertex->colourMultiplier = 1;
                vertex->colour = {200, 120, 40, 255};
                vertex->z = precise ? 50.0f : 0.0f;
                vertex->w = precise ? 1.0f : 0.0f;
                ++vertex;
            }
        }
    }
}

// The filled batch once more, after a flush emptied it: the vertices and splits stay in memory.
void refillCounts() {
    GR_Batch().vertexCount = kVertices;
    GR_Batch().splitCount = kSplits;
}

void BM_UpdateVertexBufferOf50Splits(benchmark::State& state) {
    if (!glReady(state)) {
        return;
    }
    const bool preciseRuns = state.range(0) != 0;
    GR_EnableDepthTest(preciseRuns);
    fillBatch(preciseRuns);
    GR_UpdateVertexBuffer(); // the programs' uniforms and the textures are set from here on
    glFinish();
    std::uint64_t flushes = 0;
    const std::uint64_t drawsBefore = gDrawCalls;
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        refillCounts();
        GR_UpdateVertexBuffer();
        glFinish();
        ++flushes;
    }
    cx::bench::reportAllocations(state, before);
    state.counters["draws_per_flush"] = static_cast<double>(gDrawCalls - drawsBefore) / static_cast<double>(flushes);
    GR_EnableDepthTest(false);
}
BENCHMARK(BM_UpdateVertexBufferOf50Splits)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OneBufferDataAndOneDrawOfTheSameBytes(benchmark::State& state) {
    if (!glReady(state)) {
        return;
    }
    fillBatch(false);
    GR_UpdateVertexBuffer();
    refillCounts();
    const GR_VertexBatch& batch = GR_Batch();
    glUseProgram(GR_PSXProgram(GR_TextureFormat::Clut4).program);
    GR_State().program = -1;
    GR_SetBlendMode(0);
    GR_SetDepthState(false, false);
    glBindVertexArray(batch.arrays[0]);
    glBindBuffer(GL_ARRAY_BUFFER, batch.buffers[0]);
    glFinish();
    for (auto _ : state) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr{kVertices} * GLsizeiptr{kGR_VertexStride}, batch.vertices.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, kVertices);
        glFinish();
    }
    GR_ResetBatch();
}
BENCHMARK(BM_OneBufferDataAndOneDrawOfTheSameBytes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
