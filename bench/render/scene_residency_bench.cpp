// The scene texture residency pass on the retail-shaped mission (tests/support/guest/retail_mission) in
// gameplay, on the platform layer with a GL context (Mesa's llvmpipe where no GPU is present).
//
// BM_UnchangedScene is a pass on a scene that did not change since the last one, with no new guest frame: the
// quick key settles it. "unchanged/memcpy" is its time over a memcpy of 32 KB and should stay at or below
// 0.25. The timed passes must allocate nothing.
//
// BM_NewGuestFrameSameScene is a pass after a new guest frame of the same scene: the full key is built and
// found equal, nothing is loaded. "same scene/page upload" is its time over one mission page uploaded into a
// VRAM slot and should stay at or below 1. The timed passes must allocate nothing.
//
// BM_FirstRebuild is the scene's first pass on a residency that holds nothing: the rebuild, every page loaded,
// the CLUT pool, the crate faces and one flush. "rebuild/uploads" is its time over uploading the same pages
// one by one into the same slots with one flush, and should stay at or below 2.
#include "gl_platform.h"
#include "retail_mission_play.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/pages/texture_uploads.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/retail_shaped_session.h"
#include "timed_comparison.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <epoxy/gl.h>
#include <memory>
#include <vector>

namespace {

using cx::game::GameplaySession;
using cx::game::MissionTextureResidency;
using Clock = std::chrono::steady_clock;
using cx::bench::seconds;

// Passes and copies are timed in runs of this many, so that the clock's own cost stays out of a short pass.
constexpr int kRun = 32;

// The mission in gameplay with its residency built and its first pass made; null without a GL context or when
// the guest did not hand control over.
struct PlayingScene {
    std::unique_ptr<GameplaySession> session;
    std::unique_ptr<MissionTextureResidency> residency;

    void pass() { residency->updateForScene(*session, {}, {}, {}); }
};

PlayingScene* playingScene(benchmark::State& state) {
    if (!cx::bench::glPlatformReady(state, "sceneresidencybench")) {
        return nullptr;
    }
    static const cx::test::RetailShapedPackage mission(cx::test::readFile(CX_GUEST_RETAIL_MISSION));
    static PlayingScene scene = [] {
        PlayingScene made;
        made.session = cx::bench::startRetailPlaying(mission.package(), 0);
        if (made.session) {
            made.residency = std::make_unique<MissionTextureResidency>(mission.package());
            made.pass();
            made.pass(); // the keys' vectors have grown
        }
        return made;
    }();
    if (!scene.session) {
        state.SkipWithError("the retail-shaped mission did not reach gameplay");
        return nullptr;
    }
    return &scene;
}

std::vector<std::uint8_t> pageBytes() {
    std::vector<std::uint8_t> bytes(cx::game::kTexturePageBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 40503u >> 7);
    }
    return bytes;
}

void BM_UnchangedScene(benchmark::State& state) {
    PlayingScene* scene = playingScene(state);
    if (scene == nullptr) {
        return;
    }
    const std::vector<std::uint8_t> page = pageBytes();
    std::vector<std::uint8_t> copy(page.size());
    cx::bench::timeAgainst(
        state, "unchanged/memcpy", kRun, [&] { scene->pass(); },
        [&] { std::memcpy(copy.data(), page.data(), page.size()); });
}
// Fixed counts: the references take far longer than the timed passes, which would set the counts otherwise.
BENCHMARK(BM_UnchangedScene)->UseManualTime()->Iterations(200000)->Unit(benchmark::kMicrosecond);

void BM_NewGuestFrameSameScene(benchmark::State& state) {
    PlayingScene* scene = playingScene(state);
    if (scene == nullptr) {
        return;
    }
    const std::vector<std::uint8_t> page = pageBytes();
    cx::game::uploadMissionTexturePage(7, page);
    // One full key first: the key built last went to the previous key's place, and the one there is reused.
    scene->residency->signatureSequence = ~std::uint64_t{0};
    scene->pass();
    cx::bench::timeAgainst(
        state, "same scene/page upload", kRun,
        [&] {
            // What a newly imported guest frame does to the quick test: its sequence is not the one keyed.
            scene->residency->signatureSequence = ~std::uint64_t{0};
            scene->pass();
        },
        [&] { cx::game::uploadMissionTexturePage(7, page); });
    // The uploads only widened dirty rows: clear them, as the next frame's flush would.
    GR_UploadDirtyVRAM();
    glFinish();
}
BENCHMARK(BM_NewGuestFrameSameScene)->UseManualTime()->Iterations(50000)->Unit(benchmark::kMicrosecond);

void BM_FirstRebuild(benchmark::State& state) {
    PlayingScene* scene = playingScene(state);
    if (scene == nullptr) {
        return;
    }
    MissionTextureResidency& residency = *scene->residency;
    // The pages the scene holds, by slot, as the reference uploads them.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> pages;
    for (std::uint32_t s = 0; s < cx::game::kTexturePageSlotCount; ++s) {
        if (residency.slotPage[s] >= 0 && residency.slotSource[s] != cx::game::kPageSourceEnvironment) {
            const std::span<const std::uint8_t> bytes = residency.readAuthoredPage(
                std::uint32_t(residency.slotPage[s]), residency.slotSource[s] == 1 ? 1 : 0);
            pages.emplace_back(s, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cx::game::kTexturePageBytes));
        }
    }
    Clock::duration rebuildTime{};
    Clock::duration uploadTime{};
    for (auto _ : state) {
        residency.reset();
        residency.active = false;
        glFinish();
        const Clock::time_point t0 = Clock::now();
        scene->pass();
        glFinish();
        const Clock::time_point t1 = Clock::now();
        for (const auto& [slot, bytes] : pages) {
            cx::game::uploadMissionTexturePage(slot, bytes);
        }
        Hal_FlushPrimitives();
        glFinish();
        const Clock::time_point t2 = Clock::now();
        rebuildTime += t1 - t0;
        uploadTime += t2 - t1;
        state.SetIterationTime(seconds(t1 - t0));
    }
    state.counters["pages"] = double(pages.size());
    state.counters["rebuild/uploads"] = seconds(rebuildTime) / seconds(uploadTime);
}
BENCHMARK(BM_FirstRebuild)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
