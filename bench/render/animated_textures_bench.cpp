// The animated light rectangles and the SCRIM copy phases on the synthetic level with a light fixture in room 0
// and the SCRIM ring, on the platform layer with a GL context (Mesa's llvmpipe where no GPU is present).
//
// BM_PhaseChanged is an update on a frame whose phase changed: the two copies inside VRAM, their flush and the
// bookkeeping. "animated/moves" is its time over the same two GR_CopyVRAMRect moves with the flush that makes
// them visible, and should stay at or below 1.5; BM_PhaseChangedAgainstBareMoves gives the same update over the
// two moves alone ("animated/bare moves"), for reference.
//
// BM_UnchangedFrame is an update on a frame with the counter, guest frame and residency revision of the last
// one. "unchanged/move" is its time over one such move and should stay at or below 0.2.
//
// BM_ScrimPhase applies one SCRIM copy phase of 13 moves to both banks' CPU pages. "scrim phase/memcpy" is its
// time over a memcpy of the pages those moves touch, and should stay at or below 2. BM_ScrimPhaseUploaded is a
// whole displayed-frame phase (applyPhases: the moves, the upload of the written pages, the flush) over the
// bare uploads of those pages with one flush ("scrim frame/uploads"), for reference.
//
// No timed call may allocate.
#include "gl_platform.h"
#include "game/bridge/presentation/retail_scrim_copy_queue.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/animated/animated_texture_rects.h"
#include "render/textures/animated/retail_scrim_copy_state.h"
#include "render/textures/pages/texture_uploads.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "support/bridge/test_frames.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_models.h"
#include "timed_comparison.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <epoxy/gl.h>
#include <memory>
#include <vector>

namespace {

using cx::game::AnimatedTextureRects;
using cx::game::GameplaySession;
using cx::game::MissionTextureResidency;
using cx::game::RetailScrimCopyState;
using cx::game::ScrimPhaseSelection;
using cx::game::VramRectMove;

constexpr int kRun = 32;

// The synthetic level with a light in room 0 and the SCRIM ring in its presented frame (guest frame 100),
// its residency's first pass made; null without a GL context.
struct LitScene {
    cx::game::MissionPackage package;
    std::unique_ptr<GameplaySession> session;
    std::unique_ptr<MissionTextureResidency> residency;
    cx::game::RetailScrimCopyQueue queue;

    void pass() { residency->updateForScene(*session, {}, {}, {}); }
};

cx::game::MissionPackage litPackage() {
    cx::test::SyntheticMission mission(1, 3);
    mission.scrimModel = true;
    mission.templates.push_back({52, "LIGHT.GMD", ""});
    mission.objects.push_back(
        {.templateIndex = std::uint32_t(mission.templates.size() - 1), .room = 0, .position = {1536, -800, -1536}});
    return mission.package();
}

LitScene* litScene(benchmark::State& state) {
    if (!cx::bench::glPlatformReady(state, "animatedtexturesbench")) {
        return nullptr;
    }
    static LitScene scene = [] {
        LitScene made{litPackage(), nullptr, nullptr, {}};
        made.session = std::make_unique<GameplaySession>(made.package, false);
        cx::game::LegacyMissionSnapshot snapshot = made.session->bridge().currentFrame()->snapshot->snapshot;
        snapshot.scrim = cx::test::syntheticScrimPhase();
        made.session->bridge().guestFrameCounter = 100;
        cx::test::publishTestFrame(made.session->bridge(), snapshot, *made.session->bridge().currentStatus());
        made.session->importPresentationFrame();
        made.queue.absorbFrame(made.session->presentationFrame());
        made.residency = std::make_unique<MissionTextureResidency>(made.package);
        made.pass();
        made.pass();
        return made;
    }();
    if (!scene.residency->residentSlot(cx::test::kSyntheticLightPage, 0)) {
        state.SkipWithError("page 10 is not resident");
        return nullptr;
    }
    return &scene;
}

// The two moves of phase 0 in the retail slot of page 10, where the light's page sits.
const std::array<VramRectMove, 2>& phaseZero() {
    return cx::game::kAnimatedRectPhases[0];
}

void copyBare(const VramRectMove& move) {
    GR_CopyVRAMRect(nullptr, move.sourceX, move.sourceY, move.width, move.height, move.destinationX, move.destinationY);
}

void phaseChanged(benchmark::State& state, const char* counter, bool flushBaseline) {
    LitScene* scene = litScene(state);
    if (scene == nullptr) {
        return;
    }
    AnimatedTextureRects rects;
    std::uint64_t steps = 0;
    rects.update(*scene->session, steps, *scene->residency, {});
    cx::bench::timeAgainst(
        state, counter, kRun,
        [&] {
            steps += 2; // the next phase
            rects.update(*scene->session, steps, *scene->residency, {});
        },
        [&] {
            copyBare(phaseZero()[0]);
            copyBare(phaseZero()[1]);
            if (flushBaseline) {
                Hal_FlushPrimitives();
            }
        });
    glFinish();
}

void BM_PhaseChanged(benchmark::State& state) {
    phaseChanged(state, "animated/moves", true);
}
BENCHMARK(BM_PhaseChanged)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_PhaseChangedAgainstBareMoves(benchmark::State& state) {
    phaseChanged(state, "animated/bare moves", false);
}
BENCHMARK(BM_PhaseChangedAgainstBareMoves)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame(benchmark::State& state) {
    LitScene* scene = litScene(state);
    if (scene == nullptr) {
        return;
    }
    AnimatedTextureRects rects;
    rects.update(*scene->session, 0, *scene->residency, {});
    cx::bench::timeAgainst(
        state, "unchanged/move", kRun, [&] { rects.update(*scene->session, 0, *scene->residency, {}); },
        [&] { copyBare(phaseZero()[0]); });
    Hal_FlushPrimitives();
    glFinish();
}
BENCHMARK(BM_UnchangedFrame)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_ScrimPhase(benchmark::State& state) {
    LitScene* scene = litScene(state);
    if (scene == nullptr) {
        return;
    }
    RetailScrimCopyState scrim;
    scrim.resynchronise(cx::test::syntheticScrimRing(), scene->session->currentRoom(), *scene->residency);
    // The pages the moves touch, read or written, in both banks.
    std::size_t touched = scrim.pages[0].size() + scrim.pages[1].size();
    std::vector<std::uint8_t> from(touched * cx::game::kTexturePageBytes, 0x5A);
    std::vector<std::uint8_t> to(from.size());
    cx::bench::timeAgainst(
        state, "scrim phase/memcpy", kRun,
        [&] {
            scrim.applyScrimMoves(0, scrim.authoredRing);
            scrim.applyScrimMoves(1, scrim.authoredRing);
        },
        [&] { std::memcpy(to.data(), from.data(), from.size()); });
    state.counters["pages"] = double(touched);
}
BENCHMARK(BM_ScrimPhase)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_ScrimPhaseUploaded(benchmark::State& state) {
    LitScene* scene = litScene(state);
    if (scene == nullptr) {
        return;
    }
    RetailScrimCopyState scrim;
    const cx::game::LegacyScrimState shown = cx::test::syntheticScrimPhase();
    scrim.applyPhases(*scene->session, shown, scene->queue.phases, 100, ScrimPhaseSelection::Displayed,
                      *scene->residency);
    const std::vector<std::uint8_t> page(cx::game::kTexturePageBytes, 0x33);
    std::vector<std::uint32_t> slots;
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        for (const cx::game::ScrimCpuPage& p : scrim.pages[bank]) {
            if (p.touched) {
                slots.push_back(*scene->residency->residentSlot(std::uint32_t(p.page), bank));
            }
        }
    }
    cx::bench::timeAgainst(
        state, "scrim frame/uploads", kRun,
        [&] {
            scrim.applyPhases(*scene->session, shown, scene->queue.phases, 100, ScrimPhaseSelection::Displayed,
                              *scene->residency);
        },
        [&] {
            for (const std::uint32_t slot : slots) {
                cx::game::uploadMissionTexturePage(slot, page);
            }
            Hal_FlushPrimitives();
        });
    state.counters["pages"] = double(slots.size());
    glFinish();
}
BENCHMARK(BM_ScrimPhaseUploaded)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
