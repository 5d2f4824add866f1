// The briefing page at step 12 (the whole frame built) with three texts that fill it, against the same number
// of flat tiles (glyph-sized) through the same single-packet door, each iteration flushed and finished on the
// GPU. The page's frames after the first must not allocate.
#include "allocation_counter.h"
#include "app/briefing/briefing_page.h"
#include "gl_platform.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "support/render/recording_primitive_sink.h"
#include "support/writers/briefing_sheet_writer.h"
#include "ui/screen/screen_packets.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <string>

namespace {

using cx::platform::BriefingTextures;

BriefingTextures& textures() {
    static BriefingTextures loaded;
    return loaded;
}

bool prepare() {
    GR_ResetDrawEnv(384, 240);
    GR_ResetDisplayEnv(384, 240);
    const std::vector<cx::test::ArchiveMember> members = cx::test::briefingSheetMembers();
    textures() =
        cx::platform::loadBriefingSheets(cx::game::parseHogArchive(cx::test::writeHogArchive(members)));
    return Hal_BeginFrame();
}

// Three texts of words of every length, each long enough to run past the bottom of the text area.
cx::game::MissionBriefing fullBriefing() {
    std::string text;
    for (int word = 0; text.size() < 900; ++word) {
        text += std::string(static_cast<std::size_t>(1 + word % 9), static_cast<char>('a' + word % 26));
        text += word % 11 == 10 ? "\n" : " ";
    }
    return {"Subway", "Night Shift", "03/11 23:40", text, text};
}

cx::platform::PromptBindingNames names() {
    cx::platform::PromptBindingNames prompt;
    prompt.names = {"F", "ESC", "ENTER", "F", "MOUSE1"};
    return prompt;
}

// One platform for both benchmarks: the helper keeps its state per instantiation.
bool platformReady(benchmark::State& state) {
    return cx::bench::glPlatformReady(
        state, "briefing bench", [] {}, prepare);
}

// The packets one page of step 12 submits.
int pagePackets() {
    static int count = [] {
        cx::test::RecordingPrimitiveSink sink;
        cx::platform::drawBriefingPage(textures(), fullBriefing(), 12.0, names());
        return static_cast<int>(sink.packets().size());
    }();
    return count;
}

void BM_BriefingPageStep12(benchmark::State& state) {
    if (!platformReady(state)) {
        return;
    }
    const cx::game::MissionBriefing briefing = fullBriefing();
    const cx::platform::PromptBindingNames prompt = names();
    // The first frames may allocate, the driver's first draws too.
    for (int frame = 0; frame < 3; ++frame) {
        cx::platform::drawBriefingPage(textures(), briefing, 12.0, prompt);
        glFinish();
    }
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cx::platform::drawBriefingPage(textures(), briefing, 12.0, prompt));
        glFinish();
    }
    cx::bench::reportAllocations(state, before);
    state.counters["packets"] = pagePackets();
}
BENCHMARK(BM_BriefingPageStep12)->Unit(benchmark::kMicrosecond);

void BM_SameNumberOfFlatTiles(benchmark::State& state) {
    if (!platformReady(state)) {
        return;
    }
    const int tiles = pagePackets();
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        for (int tile = 0; tile < tiles; ++tile) {
            cx::game::drawScreenTile({87, 175, 230}, static_cast<float>(37 + tile % 40 * 7),
                                     static_cast<float>(30 + tile / 40 % 20 * 8), 6, 8);
        }
        Hal_FlushPrimitives();
        glFinish();
    }
    cx::bench::reportAllocations(state, before);
    state.counters["packets"] = tiles;
}
BENCHMARK(BM_SameNumberOfFlatTiles)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
