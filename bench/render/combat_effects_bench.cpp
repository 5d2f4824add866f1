// The combat effects of a frame with every list the guest hands in at its longest: 160 effect lines (streaks
// and tracers), 160 guest effect items, 48 weapon events and 48 recent shots flashing, 60 SPFX decals that keep
// changing, 160 blot sprays of 9 blots and 64 flamethrower ribbons drawn flat, in front of the retail-shaped
// mission's camera. "combat/guestStep" is one frame's drawCombatEffects over one whole guest step of the mission
// with retail-size guest frames (update, guest frame and import), measured in the same run, and should stay at
// or below 0.05; "combat/runFrame" is the same over the guest frame alone. The timed frames must allocate
// nothing ("combat allocations").
#include "allocation_counter.h"
#include "retail_mission_play.h"
#include "game/mission/mission_package.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "render/effects/combat/combat_effect_renderer.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/build/world_build.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/near_plane_submit.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/retail_shaped_session.h"
#include "support/session/session_test_access.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using cx::math::PrecisePoint;
using cx::platform::CameraBasis;

// Sets both how many ribbon records fill() makes and how much room it reserves for their packets;
// the benchmark then expects exactly this many ribbons drawn, so the three stay in step through
// this constant.
constexpr std::size_t kRibbons = 64;

// A guest point (y down) for a native point.
cx::game::LegacyGuestPoint guestPoint(const PrecisePoint& p) {
    // The casts drop the fraction toward zero after y is negated: (1.9, -2.5, 3.7) becomes (1, 2,
    // 3).
    return {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(-p.y), static_cast<std::int32_t>(p.z)};
}

// Holds everything one frame of effects needs, so that the timed part is draw() alone. The
// constructor starts the mission and calls fill() once; after that each frame is a prepare()
// followed by a draw(), which reads the same lists again. When error is not empty the constructor
// stopped early, and the members it had yet to make are null or empty.
struct CombatScene {
    // Declared first and so destroyed last: the session, the residency and the combat textures are
    // all made from its package.
    std::unique_ptr<cx::test::RetailShapedPackage> mission;
    std::unique_ptr<cx::game::GameplaySession> session;
    std::unique_ptr<cx::game::MissionTextureResidency> residency;
    std::unique_ptr<cx::game::CombatEffectTextures> combat;
    cx::game::ActorAnimationCatalog catalogue;
    cx::platform::RenderSnapshot snapshot;
    cx::math::GteMatrix camera{};
    std::unique_ptr<cx::platform::WorldOrderingTables> tables = std::make_unique<cx::platform::WorldOrderingTables>();
    std::unique_ptr<cx::platform::WorldPacketStore> store = std::make_unique<cx::platform::WorldPacketStore>();
    cx::test::RecordingModelDrawing drawing;
    cx::platform::CombatFireDrawing fire;
    std::unique_ptr<cx::platform::StandardCombatEffectPasses> passes;
    // Carried from one draw() to the next, so the frames drawn before the timing also settle
    // whatever the effects keep between frames.
    cx::platform::CombatEffectState state;
    std::vector<cx::game::LegacyWeaponEvent> weaponEvents;
    std::vector<cx::game::ShotEvent> recentShots;
    std::vector<cx::platform::EffectLineRecord> lines;
    std::vector<cx::platform::GuestEffectItem> items;
    std::uint64_t tick = 1;
    std::string error;

    CombatScene() {
        mission = std::make_unique<cx::test::RetailShapedPackage>(cx::test::readFile(CX_GUEST_RETAIL_MISSION));
        session = cx::bench::startRetailPlaying(mission->package(), 0);
        if (!session) {
            error = "the retail-shaped mission did not reach gameplay";
            return;
        }
        // The camera matrix and every position in fill() come from this snapshot's camera, so the
        // capture has to come before both.
        cx::platform::captureRenderSnapshot(*session, snapshot, 1);
        residency = std::make_unique<cx::game::MissionTextureResidency>(mission->package());
        combat = std::make_unique<cx::game::CombatEffectTextures>(mission->package());
        cx::platform::worldNearDistance = 34.0;
        PGXP_ResetFrame();
        camera = cx::platform::buildGteCameraMatrix(snapshot.camera);
        // Registered by the member's own address, the same matrix that prepare() loads and draw()
        // passes on. The scene must therefore stay where it was constructed.
        cx::platform::registerPreciseCamera(&camera, snapshot.camera);
        fill();
        passes = std::make_unique<cx::platform::StandardCombatEffectPasses>(fire);
    }

    // Every list at its longest, in front of the camera.
    void fill() {
        using Access = cx::game::GameplaySessionTestAccess;
        // Outside the retail-effects mode every pass draws: the guest's sprites carry nothing.
        snapshot.hasEffectLists = false;
        const CameraBasis basis = cx::platform::buildLookAtBasis(snapshot.camera);
        const PrecisePoint& eye = snapshot.camera.eye;
        // Turns an offset in the camera's own axes into a native world point: the eye plus right,
        // up and forward, each scaled. at(0, 0, 300) is 300 units straight ahead wherever the
        // mission put the camera, so the lists stay in view whatever its start pose.
        const auto at = [&](double right, double up, double depth) {
            return PrecisePoint{eye.x + basis.right.x * right + basis.up.x * up + basis.forward.x * depth,
                                eye.y + basis.right.y * right + basis.up.y * up + basis.forward.y * depth,
                                eye.z + basis.right.z * right + basis.up.z * up + basis.forward.z * depth};
        };
        // The canned answer the recording drawing holds for a muzzle point; one point serves every
        // shooter.
        drawing.answers.muzzlePoint = at(40, -20, 300);
        // One loop fills both the lines and the guest items, so the two lists have the same
        // length. Even entries take one kind and odd entries the other, which splits each list in
        // half.
        for (std::size_t i = 0; i < cx::platform::kMaxEffectLines; ++i) {
            cx::platform::EffectLineRecord line;
            line.kind = static_cast<std::uint8_t>(i % 2 == 0 ? 2 : 4);
            line.start = guestPoint(at(-100.0 + static_cast<double>(i), 20, 400));
            line.end = guestPoint(at(100, -30, 900));
            line.halfLength = 8;
            line.sourceActor = static_cast<std::int16_t>(i % 48);
            lines.push_back(line);
            cx::platform::GuestEffectItem item;
            item.kind = static_cast<std::uint8_t>(i % 2 == 0 ? 6 : 9);
            // Forty places across, 5 units apart, from -100 to 95; item 40 lands on item 0 again,
            // so the items overlap in layers.
            item.position = guestPoint(at(static_cast<double>(i % 40) * 5.0 - 100.0, 10, 350));
            item.size = 6;
            item.angleOffsetA = 1365;
            item.angleOffsetB = 2730;
            items.push_back(item);
        }
        for (std::size_t i = 0; i < 48; ++i) {
            cx::game::LegacyWeaponEvent event;
            event.weaponSlot = 1;
            event.shooterIndex = static_cast<std::int16_t>(i);
            weaponEvents.push_back(event);
            cx::game::ShotEvent shot;
            const PrecisePoint p = at(static_cast<double>(i) * 4.0 - 96.0, 30, 500);
            shot.position = {p.x, p.y, p.z};
            shot.intensity = 1.0;
            shot.shotNumber = static_cast<std::uint32_t>(i);
            recentShots.push_back(shot);
        }
        // This is the session's own list, changed in place. Clearing it first drops what the
        // mission had already queued, so its length is exactly the one set here.
        std::vector<cx::game::ShotEvent>& shots = Access::shotEvents(*session);
        shots.clear();
        for (std::size_t i = 0; i < cx::game::ShotEvent::kMaxListed; ++i) {
            cx::game::ShotEvent shot;
            shot.kind = 1;
            const PrecisePoint p = at(static_cast<double>(i % 40) * 5.0 - 100.0, -40, 600);
            shot.position = {p.x, p.y, p.z};
            shot.direction = {basis.up.x, basis.up.y, basis.up.z};
            shot.intensity = 1.0;
            shot.secondWord = static_cast<std::uint16_t>(i % 4);
            // The multiplier gives every shot a different, widely spaced number: 0, 7919, 15838
            // and so on.
            shot.shotNumber = static_cast<std::uint32_t>(i * 7919);
            shots.push_back(shot);
        }
        snapshot.spfxRecords.clear();
        // Lays the decals out as 10 columns by 6 rows. Slot 23 is column 3, row 2, so x = 3 * 30 -
        // 150 = -60 and y = 2 * 30 - 90 = -30. The squares are 20 wide on a step of 30, so
        // neighbours never overlap.
        for (std::uint8_t slot = 0; slot < 60; ++slot) {
            cx::game::LegacyWorldQuad quad;
            const double x = static_cast<double>(slot % 10) * 30.0 - 150.0;
            // The division is done in integers before the cast, which is what makes it a row
            // number.
            const double y = static_cast<double>(slot / 10) * 30.0 - 90.0;
            const std::array<PrecisePoint, 4> corners{at(x, y, 700), at(x + 20, y, 700), at(x + 20, y + 20, 700),
                                                      at(x, y + 20, 700)};
            for (std::size_t k = 0; k < 4; ++k) {
                // Truncated to whole units like guestPoint(), but y keeps its native sign here.
                quad.corners[k] = {static_cast<std::int32_t>(corners[k].x), static_cast<std::int32_t>(corners[k].y),
                                   static_cast<std::int32_t>(corners[k].z)};
            }
            quad.slot = slot;
            snapshot.spfxRecords.push_back(quad);
        }
        // The ribbons, measured in the guest's camera, and the CFIRE family they draw from.
        snapshot.guestCamera = snapshot.camera;
        std::vector<cx::game::FlameRibbonRecord>& ribbons = Access::flameRibbons(*session);
        ribbons.clear();
        for (std::size_t i = 0; i < kRibbons; ++i) {
            cx::game::FlameRibbonRecord record;
            // Going through a signed 16-bit value keeps the two's complement bits of a negative
            // coordinate: -6 is stored as 65530.
            const auto unit = [](int v) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(v)); };
            // Sixteen positions, 8 apart, from -64 to 56; ribbons 0, 16, 32 and 48 share one
            // position and lie on top of each other.
            const int x = static_cast<int>(i % 16) * 8 - 64;
            // Two pairs of opposite corners around x, the first reaching 6 each way and the second
            // 10. For i = 0, x is -64 and the pairs are (-70, -6), (-58, 6) and (-74, -10), (-54,
            // 10).
            record.values = {unit(x - 6), unit(-6), unit(x + 6), unit(6), unit(x - 10), unit(-10), unit(x + 10),
                             unit(10)};
            const PrecisePoint a = at(0, 0, 300);
            const PrecisePoint b = at(0, 0, 500);
            record.points = {{{static_cast<std::int32_t>(a.x), static_cast<std::int32_t>(a.y),
                               static_cast<std::int32_t>(a.z)},
                              {static_cast<std::int32_t>(b.x), static_cast<std::int32_t>(b.y),
                               static_cast<std::int32_t>(b.z)}}};
            // Stays below 12, the number of frames given to the model entry and to the atlas
            // below; a change to one of the three needs the others changed too.
            record.value = static_cast<std::int16_t>(i % 12);
            record.bytes = {128, 128, 128, 0, 0, 0};
            ribbons.push_back(record);
        }
        cx::game::SpfxFrameSet frames;
        frames.expl.resize(12);
        cx::game::MissionModelEntry entry;
        entry.name = "CFIREB";
        entry.model = std::move(frames);
        // Inserting at the front moves every entry the mission already had one place back.
        Access::modelEntries(*session).insert(Access::modelEntries(*session).begin(), std::move(entry));
        residency->spfxAtlas.valid = true;
        for (std::size_t k = 0; k < 12; ++k) {
            // Eight columns of 32 with inclusive right and bottom edges. The column wraps, so
            // frames 8 to 11 reuse the rectangles of 0 to 3: k = 9 gives left 32 and right 63, as
            // k = 1 does.
            residency->spfxAtlas.frames[1][k] = {.tpage = 0x0185, .clut = cx::game::kSpfxClutWord,
                                                 .left = 32.0 * double(k % 8), .top = 96.0,
                                                 .right = 32.0 * double(k % 8) + 31.0, .bottom = 127.0};
        }
        // Reserved once, up to the packet budgets, so that no buffer has to grow inside a timed
        // draw.
        store->effectLines.reserve(cx::platform::kEffectLinePacketBudget);
        store->combatEffectLines.reserve(cx::platform::kCombatLinePacketBudget);
        store->combatEffectTriangles.reserve(cx::platform::kCombatTrianglePacketBudget);
        store->effectSpriteQuads.reserve(cx::platform::kEffectSpritePacketBudget);
        store->retailWorldDecals.reserve(cx::platform::kDecalPacketBudget);
        store->park2FlamethrowerRibbons.reserve(kRibbons);
    }

    // The tables, store, precise list and GTE as the world build leaves them for the combat effects.
    void prepare() {
        Hal_ClearOrderingTableReverse(tables->main.data());
        Hal_ClearOrderingTableReverse(tables->effect.data());
        store->beginFrame();
        store->forEachBuffer([](auto& buffer) { buffer.lock(); });
        PGXP_ResetFrame();
        cx::platform::loadCameraIntoGte(camera);
        Hal_GteSetScreenOffset(192, 120);
        Hal_GteSetProjectionDistance(static_cast<std::uint16_t>(snapshot.camera.projectionDistance));
        drawing.clearCalls();
        // Every decal changes, so that every one is drawn.
        for (cx::game::LegacyWorldQuad& quad : snapshot.spfxRecords) {
            // The value goes up by one on each prepare(), so two successive frames never hand in
            // the same decal.
            ++quad.value;
        }
    }

    // One frame's combat effects.
    cx::platform::WorldFrameStats draw() {
        cx::platform::WorldFrameStats stats;
        // Built from the scene's members and the local stats, so it serves this one call only. The
        // tick is read before it is raised: the first frame drawn is tick 1, the next 2.
        const cx::platform::CombatEffectFrame frame{.session = *session,
                                                    .renderTick = tick++,
                                                    .frameSeconds = 1.0 / 60.0,
                                                    .weaponEvents = weaponEvents,
                                                    .recentShotEvents = recentShots,
                                                    .spfxRecords = snapshot.spfxRecords,
                                                    .effectLines = lines,
                                                    .guestEffectItems = items,
                                                    .residency = *residency,
                                                    .combatTextures = *combat,
                                                    .catalogue = catalogue,
                                                    .snapshot = snapshot,
                                                    .camera = camera,
                                                    .effectTable = tables->main,
                                                    .flameTable = tables->effect,
                                                    .store = *store,
                                                    .stats = stats,
                                                    .points = drawing};
        cx::platform::drawCombatEffects(frame, state, *passes);
        return stats;
    }
};

// The mean time of one whole guest step of the mission playing with retail-size guest frames (the session's
// update, the guest's frame and its import), in seconds; 0 when the mission did not reach gameplay.
double measureRetailGuestStep(const cx::game::MissionPackage& package) {
    const auto session = cx::bench::startRetailPlaying(package, cx::bench::kRetailFrameWork);
    if (!session) {
        return 0.0;
    }
    const auto step = [&] {
        const bool due = session->update({});
        session->runGuestUpdate();
        session->finishGuestUpdate();
        return due;
    };
    step(); // the first step pays for the lists growing
    constexpr int kSteps = 16;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSteps; ++i) {
        // A step whose update reports nothing due would pull the mean down, so it voids the whole
        // measurement; the caller treats 0 as a failure.
        if (!step()) {
            return 0.0;
        }
    }
    return cx::bench::seconds(Clock::now() - start) / kSteps;
}

CombatScene& scene() {
    // Built on the first call and kept, so fill() runs once however often the benchmark function
    // is entered.
    static CombatScene s;
    return s;
}

void BM_CombatEffectsFullFrame(benchmark::State& state) {
    CombatScene& s = scene();
    // Has to come before any other use of the scene, since the lists and passes are not set up
    // after an error.
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const double runFrame = cx::bench::measureRetailRunFrame(s.mission->package());
    const double guestStep = measureRetailGuestStep(s.mission->package());
    // Both times are divisors for the counters below, so a zero must not get past this point.
    if (runFrame <= 0.0 || guestStep <= 0.0) {
        state.SkipWithError("the retail-shaped mission did not play");
        return;
    }
    // The first frames grow the recording and the slots.
    s.prepare();
    const cx::platform::WorldFrameStats first = s.draw();
    s.prepare();
    s.draw();
    const std::size_t sprites = s.store->effectSpriteQuads.size();
    // Checks the second frame by exact counts, so that a frame which dropped effects cannot pass
    // as a fast one. Changing the length of a list in fill() means changing the expected number
    // here.
    if (sprites != cx::platform::kEffectSpritePacketBudget - 48 || s.store->retailWorldDecals.size() != 60 ||
        s.store->park2FlamethrowerRibbons.size() != kRibbons) {
        static std::string message;
        message = "the full frame did not draw every list: sprites " + std::to_string(sprites) + ", decals " +
                  std::to_string(s.store->retailWorldDecals.size()) + ", ribbons " +
                  std::to_string(s.store->park2FlamethrowerRibbons.size()) + ", rejected " +
                  std::to_string(first.rejected);
        state.SkipWithError(message.c_str());
        return;
    }
    std::uint64_t allocations = 0;
    Clock::duration total{};
    std::uint64_t frames = 0;
    for (auto _ : state) {
        s.prepare();
        // The counter is read before the clock starts and again after it stops, so neither reading
        // adds to the frame's time, and prepare() falls outside both.
        const std::uint64_t before = cx::bench::allocationCount();
        const Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(s.draw());
        const Clock::time_point t1 = Clock::now();
        allocations += cx::bench::allocationCount() - before;
        total += t1 - t0;
        ++frames;
        state.SetIterationTime(cx::bench::seconds(t1 - t0));
    }
    // The mean over the timed frames. With 200 frames in 20 ms a frame takes 0.1 ms; over a guest
    // step of 2 ms that gives 0.05, just at the limit.
    const double frame = cx::bench::seconds(total) / static_cast<double>(frames);
    state.counters["combat/runFrame"] = frame / runFrame;
    state.counters["combat/guestStep"] = frame / guestStep;
    // A total over all timed frames, not a mean, so even one allocation in one frame shows.
    state.counters["combat allocations"] = static_cast<double>(allocations);
    // Taken from the first frame drawn, before the timing began.
    state.counters["rejected"] = static_cast<double>(first.rejected);
    state.counters["sprites"] = static_cast<double>(sprites);
}
// With a fixed iteration count the library has no need to re-enter the function to find one, which
// would repeat the two mission measurements each time.
BENCHMARK(BM_CombatEffectsFullFrame)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
