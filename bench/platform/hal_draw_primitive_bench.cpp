// One 8 x 8 sprite queued through Hal_DrawPrimitive, against ParsePrimitive of the same packet into the same
// batch: the single-packet door (frame check, precise reference, full-batch check, split count) may cost at most
// 1.2 times the parse itself. No GL context: the frame counts as begun and a full batch is emptied, not drawn.
// The timed loops must not allocate.
#include "allocation_counter.h"
#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "support/render/packet_builder.h"

#include <benchmark/benchmark.h>

namespace {

void prepare() {
    Hal_FrameLayer().frameBegun = true;
    GR_ResetDrawEnv(320, 240);
    GR_ResetDisplayEnv(320, 240);
    GR_ResetBatch();
    GR_Batch().singlePrimitive = 1;
}

void BM_HalDrawPrimitiveSprite(benchmark::State& state) {
    prepare();
    auto sprite = cx::test::sprite8({0x80, 0x80, 0x80}, {100.0f, 60.0f}, 8, 16, 0x7FC0);
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        Hal_DrawPrimitive(&sprite.tag);
        benchmark::ClobberMemory();
    }
    cx::bench::reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HalDrawPrimitiveSprite);

void BM_ParsePrimitiveSprite(benchmark::State& state) {
    prepare();
    auto sprite = cx::test::sprite8({0x80, 0x80, 0x80}, {100.0f, 60.0f}, 8, 16, 0x7FC0);
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        if (GR_Batch().vertexCount >= kGR_BatchFlushThreshold) {
            GR_ResetBatch();
        }
        benchmark::DoNotOptimize(ParsePrimitive(&sprite.tag, kSprite8Words));
        benchmark::ClobberMemory();
    }
    cx::bench::reportAllocations(state, before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsePrimitiveSprite);

} // namespace
BENCHMARK_MAIN();
