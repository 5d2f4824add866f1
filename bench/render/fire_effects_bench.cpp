// The fire drawing's two hot operations.
//
// BM_TickFireEmitters advances 256 CFIRE emitters by one guest step, as the gameplay loop does after every
// step, in the same run as that step of the retail-shaped mission (tests/support/guest/retail_mission) with
// guest frames of about a million guest instructions; "tick/step" is the ticks' time over the steps' and
// should stay at or below 0.01. The ticks must allocate nothing ("tick allocations").
//
// BM_DrawFireEmitterFlames draws the 512 particles of 256 emitters with volumetric effects on (anchored base
// flames merging with their twins, and more volumes than the list's 192, so that evictions run) against a
// bare RTPT + RTPS of the same quads' corners: "draw/rtpt" should stay at or below 4. The timed frames must
// allocate nothing.
#include "allocation_counter.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "game/session/models/mission_models.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/hal_render_settings.h"
#include "psx/cpu/gte.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/models/fire/flame_particles.h"
#include "render/textures/effects/spfx_atlas.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/world_packet_store.h"
#include "retail_mission_play.h"
#include "support/session/retail_shaped_session.h"
#include "support/temp_dir.h"
#include "timed_comparison.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

namespace gte = cx::psx::gte;
using Clock = std::chrono::steady_clock;
using cx::math::GteShortVector;
using cx::platform::CfireParticle;

// Two particles per emitter make the 512 that the drawing benchmark feeds in, and the 16 by 16
// layout of emitterGrid also depends on this count.
constexpr std::size_t kEmitters = 256;
// The bare side hands these command words straight to Hal_GTE_Execute: the first projects three
// vertices at once, the second a single one, so one of each covers a quad.
constexpr std::uint32_t kBareRtpt = 0x280030;
constexpr std::uint32_t kBareRtps = 0x180001;

// 256 fire objects in a 16 x 16 grid before the camera, 200 units apart.
cx::platform::FireEmitterSet emitterGrid() {
    // One model entry serves all the slots, which set nothing but their translation.
    std::vector<cx::game::MissionModelEntry> models(1);
    models[0].name = "CFIREA";
    models[0].model = cx::game::SpfxFrameSet{};
    std::vector<cx::game::MissionObjectSlot> slots(kEmitters);
    for (std::size_t i = 0; i < kEmitters; ++i) {
        // The remainder picks the column and the quotient the row. Slot 17 lands at x = 1 * 200 -
        // 1500 = -1300 and z = 1500 + 1 * 200 = 1700; the whole grid spans x -1500 to 1500 and z
        // 1500 to 4500. The cast comes before the subtraction because unsigned arithmetic could
        // not give the negative columns.
        slots[i].pose.t[0] = static_cast<std::int32_t>(i % 16) * 200 - 1500;
        slots[i].pose.t[1] = 0;
        slots[i].pose.t[2] = 1500 + static_cast<std::int32_t>(i / 16) * 200;
    }
    return cx::platform::FireEmitterSet(slots, models);
}

// Each pass plays a fresh session through the same number of steps and times the guest update and
// the emitter tick separately. Only the ticks become the reported time; the step time serves just
// as the divisor of the ratio. The emitters are built once and keep their state from pass to pass.
void BM_TickFireEmitters(benchmark::State& state) {
    // Static, so the mission file is read once even when the library calls this function several
    // times.
    static const cx::test::RetailShapedPackage mission(cx::test::readFile(CX_GUEST_RETAIL_MISSION));
    cx::platform::FireEmitterSet emitters = emitterGrid();
    Clock::duration tickTime{};
    Clock::duration stepTime{};
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::unique_ptr<cx::game::GameplaySession> session =
            cx::bench::startRetailPlaying(mission.package(), cx::bench::kRetailFrameWork);
        if (!session) {
            state.SkipWithError("the retail-shaped mission did not reach gameplay");
            return;
        }
        Clock::duration passTick{};
        for (std::uint32_t step = 0; step < cx::bench::kGameplaySteps; ++step) {
            // A step that is not due would leave the guest nothing to run and spoil the ratio, so
            // the run ends with an error instead.
            if (!session->update({})) {
                state.SkipWithError("a gameplay step was not due");
                return;
            }
            const Clock::time_point t0 = Clock::now();
            session->runGuestUpdate();
            const Clock::time_point t1 = Clock::now();
            // This closes the step after t1 is taken, so its cost counts neither as step nor as
            // tick.
            session->finishGuestUpdate();
            // The allocation counter is read before t2 and again after t3, which keeps the reading
            // itself out of the tick's time.
            const std::uint64_t before = cx::bench::allocationCount();
            const Clock::time_point t2 = Clock::now();
            emitters.tick();
            const Clock::time_point t3 = Clock::now();
            allocations += cx::bench::allocationCount() - before;
            benchmark::DoNotOptimize(emitters.emitters().data());
            stepTime += t1 - t0;
            passTick += t3 - t2;
        }
        tickTime += passTick;
        state.SetIterationTime(cx::bench::seconds(passTick));
    }
    // Both totals run over all passes. For example, 0.05 ms of ticks over 10 ms of steps gives
    // 0.005, inside the 0.01 bound.
    state.counters["tick/step"] = cx::bench::seconds(tickTime) / cx::bench::seconds(stepTime);
    state.counters["tick allocations"] = static_cast<double>(allocations);
}
// The pass count is fixed at three, since each pass has to start a whole session that the manual
// time does not show to the library.
BENCHMARK(BM_TickFireEmitters)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A TIM block's width counts 16-bit units, so 16 of them at 8 bits a pixel make 32 texels. The
// frame is therefore 32 by 32, like the 0 to 31 atlas cells below.
cx::game::TimImage cfireFrame() {
    cx::game::TimImage tim;
    tim.pixelMode = 1;
    tim.pixels.width = 16;
    tim.pixels.height = 32;
    tim.clut = cx::game::TimBlock{};
    return tim;
}

void BM_DrawFireEmitterFlames(benchmark::State& state) {
    cx::platform::FireEmitterSet emitters = emitterGrid();
    // The ticks move the emitters on from their starting state before their particles are copied.
    for (int i = 0; i < 20; ++i) {
        emitters.tick();
    }
    std::vector<CfireParticle> particles;
    for (const cx::platform::FireEmitter& emitter : emitters.emitters()) {
        for (CfireParticle p : emitter.particles) {
            // Every other emitter draws anchored base flames, whose twins merge.
            if (particles.size() % 4 < 2) {
                // The list's size tells the emitter: sizes 0 and 1 are the first one's two
                // particles, 2 and 3 the second's, and so on. This holds only while an emitter has
                // two particles. The loop variable is a copy, so the emitter itself stays
                // unchanged.
                p.familyTwo = 0;
            }
            particles.push_back(p);
        }
    }
    cx::game::SpfxFrameSet frames;
    frames.expl.assign(12, cfireFrame());
    cx::game::SpfxAtlas atlas;
    atlas.valid = true;
    for (auto& family : atlas.frames) {
        for (auto& cell : family) {
            cell = {.tpage = 0x25, .clut = 0x3FC0, .left = 0, .top = 0, .right = 31, .bottom = 31};
        }
    }

    const cx::platform::CameraPose pose{.eye = {0, -400, 0}, .target = {0, -200, 2000}};
    const cx::math::GteMatrix camera = cx::platform::buildGteCameraMatrix(pose);
    PGXP_ResetFrame();
    cx::platform::registerPreciseCamera(&camera, pose);
    cx::platform::loadCameraIntoGte(camera);
    Hal_GteSetScreenOffset(192, 120);
    Hal_GteSetProjectionDistance(320);
    cx::platform::worldNearDistance = 34.0;
    cx::platform::depthCueParameters = {};
    Hal_RenderSettings.volumetricEffects = true;
    auto table = std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();
    auto store = std::make_unique<cx::platform::WorldPacketStore>();
    cx::platform::WorldFrameStats stats;
    // Room is made before the buffers are locked and before any timed frame, as those may not
    // allocate: 512 quads, and 2048 triangles at four a particle.
    store->objectQuads.reserve(particles.size());
    store->objectTriangles.reserve(4 * particles.size());
    // Every drawn frame starts here with empty buffers, table and precise list, so no frame builds
    // on the one before. The camera set up above is not repeated. The bare side does not call
    // this, so its cost counts towards the drawing.
    const auto begin = [&] {
        store->beginFrame();
        store->forEachBuffer([](auto& buffer) { buffer.lock(); });
        Hal_ClearOrderingTableReverse(table->data());
        PGXP_GetVertexList().count = 0;
        GR_Volumetric().frameFlag = true;
    };

    // The bare side: each quad's corners, projected as the drawer projects them.
    std::vector<std::array<GteShortVector, 4>> corners;
    // Half the quad's width, and below it half its height, scaled by the frame's proportions. A
    // square frame makes the factor 1, so the quad is 456 units each way.
    const double a = 228.0;
    const double b = 228.0 * 32 / 32;
    for (const CfireParticle& p : particles) {
        std::array<GteShortVector, 4> quad{};
        for (std::size_t k = 0; k < 4; ++k) {
            // Bit 0 of the corner number picks the side and bit 1 the sign of y: corner 0 is
            // (-228, 228) and corner 3 is (228, -228).
            const double sx = (k & 1) != 0 ? a : -a;
            const double sy = (k & 2) != 0 ? -b : b;
            quad[k] = {static_cast<std::int16_t>(p.position[0] + std::lround(sx)),
                       static_cast<std::int16_t>(p.position[1] + std::lround(sy)),
                       static_cast<std::int16_t>(p.position[2]), 0};
        }
        corners.push_back(quad);
    }
    // The low half is masked because a negative value's sign bits would otherwise overwrite the
    // high half: pair(-1, 2) gives 0x0002FFFF.
    const auto pair = [](std::int32_t low, std::int32_t high) {
        return (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16);
    };
    const auto bare = [&] {
        auto& data = Hal_GetGTERegisters().data;
        for (const auto& c : corners) {
            for (std::size_t k = 0; k < 3; ++k) {
                // The XY and Z registers of the three input vertices alternate, hence the stride
                // of two.
                data[gte::VXY0 + 2 * k] = pair(c[k].x, c[k].y);
                data[gte::VZ0 + 2 * k] = pair(c[k].z, 0);
            }
            Hal_GTE_Execute(kBareRtpt);
            // The fourth corner reuses the first vertex's registers, which is where the single
            // projection reads its input.
            data[gte::VXY0] = pair(c[3].x, c[3].y);
            data[gte::VZ0] = pair(c[3].z, 0);
            Hal_GTE_Execute(kBareRtps);
            benchmark::DoNotOptimize(data[gte::SXY2]);
        }
    };
    const auto draw = [&] {
        begin();
        cx::platform::drawFireEmitterFlames(frames, particles, atlas, pose, camera, *table, *store, stats,
                                            1.0, nullptr);
    };
    // One untimed frame proves that the scene does the full work: 192 volumes kept and 512 quads
    // drawn. With fewer, the ratio would look better than it is.
    draw();
    if (store->flameSprites.size() != 192 || store->objectQuads.size() != particles.size()) {
        state.SkipWithError("the frame did not fill the volume list and draw every sprite");
        return;
    }
    cx::bench::timeAgainst(state, "draw/rtpt", 2, draw, bare);
    // Both switches live outside this function, so they are turned off for whatever the process
    // runs next.
    GR_Volumetric().frameFlag = false;
    Hal_RenderSettings.volumetricEffects = false;
}
BENCHMARK(BM_DrawFireEmitterFlames)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
