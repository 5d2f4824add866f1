// The object, actor, player and object shadow passes of the world build.
//
// BM_ObjectAndPlayerPasses runs the object model pass and the player pass of a synthetic level of 100 objects
// (guards the guest animates with a weapon in hand, crates, lifts, lamps) with a model drawing that emits
// nothing, so that only the passes' own work is timed: their skip rules, poses, colours, view tests and
// calls. "passes/runFrame" is that over one runFrame (runGuestUpdate) of the retail-shaped mission with guest
// frames of retail size (RETAIL_MISSION_FRAME_WORK_ADDRESS), and should stay at or below 0.02.
//
// BM_ObjectShadowsOn builds the same level's whole frame with the object shadow switch on, 12 casters chosen,
// against the same build with the switch off: "shadows on/off", at most 1.5. The build draws its models with
// the stand-in drawing the program runs with (boxes through the near-plane path); BM_ObjectShadowsOnSilent
// gives the same ratio over a build whose drawing emits nothing, the least a build can cost.
//
// No timed pass or build may allocate once the store and the caches have grown.
#include "allocation_counter.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/effects/gr_object_shadows.h"
#include "render/models/stand_in/stand_in_model_drawing.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/object_ground_colour_cache.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "render/world/passes/object_model_passes.h"
#include "render/world/passes/player_model_pass.h"
#include "render/world/passes/world_pass_call_points.h"
#include "retail_mission_play.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/retail_shaped_session.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"
#include "timed_comparison.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace cx::platform;
using Access = cx::game::GameplaySessionTestAccess;
using Clock = std::chrono::steady_clock;

// The level's constructor pushes this many objects, refuses a session with fewer slots, and
// activates the slots below this number. The 12-caster check further down depends on this count
// and on the layout computed from it, so changing it can make the shadow benchmarks skip.
constexpr std::size_t kObjects = 100;
// The view runs along positive z from x 2048, near the middle of the objects' x range of 200 to
// 3863. Their z runs from -500 to 137, so they stand 1000 to 1637 units past the eye along z.
constexpr CameraPose kCamera{.eye = {2048, -500, -1500}, .target = {2048, -200, 0}};

// The drawing seam with every operation the passes call doing nothing (its queries answer as the recording's
// defaults, a hand for the weapons): the passes' own work is what remains.
class SilentModelDrawing final : public cx::test::RecordingModelDrawing {
public:
    void drawEmdModel(const cx::game::EmdModel&, const cx::game::MissionObjectSlot&, std::uint32_t,
                      const cx::math::GteMatrix&, OrderingTableSpan, WorldPacketStore&, WorldFrameStats&,
                      bool, bool) override {}
    void drawObjectModel(const cx::game::GmdModel&, const cx::game::MissionObjectSlot&, std::uint8_t,
                         std::uint32_t, const CameraPose&, const cx::math::GteMatrix&, OrderingTableSpan,
                         WorldPacketStore&, WorldFrameStats&, ModelColour, bool) override {}
    void drawObjectModelDefaultPose(const HeldWeaponPose&, const cx::game::MissionObjectSlot&,
                                    const CameraPose&, const cx::math::GteMatrix&, OrderingTableSpan,
                                    WorldPacketStore&, WorldFrameStats&, bool) override {}
    // Returns no workspace, so a caller has just the vertex list to go on. That list must still
    // hold one sensible point, because code that reads the skinned vertices would otherwise see an
    // empty actor.
    const HmdPoseWorkspace* skinHmdModel(const cx::game::HmdModel&, const cx::game::MissionObjectSlot& slot,
                                         const cx::game::ActorPose*,
                                         std::vector<cx::math::PrecisePoint>& vertices,
                                         std::vector<cx::math::PrecisePoint>* normals) override {
        // One vertex where the actor stands, written into storage the store keeps.
        vertices.resize(1);
        // The point lies 100 units along negative y in the actor's own space and is carried by the
        // slot's pose, so each actor gets a different position and the result follows the object
        // if it moves.
        vertices[0] = cx::math::transformPoint(0, -100, 0, slot.pose);
        // Normals are optional for the caller. When asked for, they are sized to match the single
        // vertex; their value is not set here, which is enough for drawing operations that ignore
        // them.
        if (normals != nullptr) {
            normals->resize(1);
        }
        return nullptr;
    }
    void drawSkinnedActorModel(const cx::game::HmdModel&, const cx::game::MissionObjectSlot&,
                               const cx::game::ActorPose*, std::uint32_t, const cx::math::GteMatrix&,
                               OrderingTableSpan, WorldPacketStore&, WorldFrameStats&, std::uint32_t,
                               std::span<const cx::math::PrecisePoint>,
                               std::span<const cx::math::PrecisePoint>, bool,
                               const GuestVertexMarks*) override {}
    std::optional<cx::math::GteMatrix> findModelNodeTransform(const cx::game::HmdModel&,
                                                              const cx::game::MissionObjectSlot& slot,
                                                              const cx::game::ActorPose*, std::string_view,
                                                              const HmdPoseWorkspace*) override {
        // The node name is ignored and the optional always holds a value, so a pass looking for a
        // hand to hang a weapon on goes on with its work instead of stopping at a missing node.
        return slot.pose;
    }
    void buildActorShadowMesh(const cx::game::HmdModel&, std::span<const cx::math::PrecisePoint>,
                              const HeldWeaponPose*, WorldPacketStore&) override {}
    void drawActorGroundShadow(const cx::game::GameplaySession&, const cx::game::HmdModel&,
                               const cx::math::GteMatrix&, std::span<const cx::math::PrecisePoint>,
                               std::span<const std::array<std::uint64_t, 3>>, const cx::game::GmdModel*,
                               const cx::math::PrecisePoint&, std::uint64_t, std::uint64_t, double,
                               const cx::math::GteMatrix&, OrderingTableSpan, WorldPacketStore&,
                               WorldFrameStats&) override {}
    GuestVertexMarks collectGuestVertexMarks(const cx::game::GameplaySession&, std::uint16_t,
                                             const cx::game::HmdModel&) override {
        return {};
    }
    ModelColour computeObjectGroundColour(const cx::game::GameplaySession&, const RenderSnapshot&,
                                          std::size_t, const cx::game::MissionObjectSlot&,
                                          ModelColour fallback, ObjectGroundColourCache&) override {
        // Handing back the caller's own colour leaves the ground colour cache untouched, so the
        // cost of computing that colour is not part of the silent timing.
        return fallback;
    }
    const cx::game::SpfxFrameSet* activeFireObjectModel(const cx::game::GameplaySession&,
                                                        std::size_t) const override {
        // Null means no object is burning, so no flame set is ever supplied through this drawing.
        return nullptr;
    }
    void drawFireEmitterFlames(const cx::game::SpfxFrameSet&, std::span<const CfireParticle>,
                               const cx::game::MissionTextureResidency&, const CameraPose&,
                               const cx::math::GteMatrix&, OrderingTableSpan, WorldPacketStore&,
                               WorldFrameStats&, double, std::vector<GR_VolumetricEffect>*) override {}
    void drawGlassShards(double, const cx::math::GteMatrix&, OrderingTableSpan, WorldPacketStore&,
                         WorldFrameStats&) override {}
    void drawCombatEffects(const cx::game::GameplaySession&, std::uint64_t, double,
                           std::span<const cx::game::LegacyWeaponEvent>,
                           std::span<const cx::game::LegacyFireEvent>, std::span<const cx::game::ShotEvent>,
                           std::span<const cx::game::LegacyWorldQuad>,
                           std::span<const cx::game::LegacyEffectLine>,
                           std::span<const cx::game::LegacyEffectShape>,
                           const cx::game::MissionTextureResidency&, const cx::game::CombatEffectTextures&,
                           const cx::game::ActorAnimationCatalog&, const RenderSnapshot&,
                           const cx::math::GteMatrix&, OrderingTableSpan, OrderingTableSpan,
                           WorldPacketStore&, WorldFrameStats&) override {}
    void frameBegun(std::uint64_t) override {}
};

// The synthetic level with 100 objects in room 0 spread before the camera: guards (animated, holding the
// level's weapon), crates, lifts and lamps in turn, every one active.
struct Level {
    // The session, the residency and the combat textures are constructed from the package. It is
    // declared before them so that it is destroyed after them; keep that order when adding
    // members.
    std::unique_ptr<cx::game::MissionPackage> package;
    std::unique_ptr<cx::game::GameplaySession> session;
    std::unique_ptr<cx::game::MissionTextureResidency> residency;
    std::unique_ptr<cx::game::CombatEffectTextures> combat;
    cx::game::ActorAnimationCatalog catalogue;
    RenderSnapshot snapshot;
    cx::math::GteMatrix camera{};
    // The braces make a list with one element, room 0, which is where the objects are placed.
    // Parentheses would make an empty list instead.
    std::vector<std::uint16_t> visibleRooms{0};
    std::unique_ptr<WorldOrderingTables> tables = std::make_unique<WorldOrderingTables>();
    std::unique_ptr<WorldPacketStore> store = std::make_unique<WorldPacketStore>();
    OpticSilhouetteHistory history;
    FrameLightingState lighting;
    WorldLightingCache terrainCache;
    ObjectGroundColourCache groundColours;
    SilentModelDrawing drawing;
    std::unique_ptr<ModelDrawing> standIn = makeStandInModelDrawing();
    WorldPassCallPoints passes = makeWorldPassCallPoints();
    WorldFrameStats stats;
    // Empty means the level is usable. The constructor can return early after setting it, leaving
    // the snapshot, camera and active list unprepared, so a benchmark must check it before calling
    // passes_() or build().
    std::string error;

    Level() {
        cx::test::SyntheticMission mission(1, 3);
        mission.objects.resize(1); // the player
        // Worked example: object 53 gets x = 200 + 37 * 53 = 2161, z = -500 + 13 * 3 = -461 and
        // template 1 + 53 % 4 = 2. Templates 1 to 4 are thus used 25 times each, and the depths
        // repeat after 50 objects while x keeps rising.
        for (std::size_t i = 0; i < kObjects; ++i) {
            const auto x = static_cast<std::int32_t>(200 + 37 * i);
            mission.objects.push_back({.templateIndex = static_cast<std::uint32_t>(1 + i % 4),
                                       .room = 0,
                                       .position = {x, 0, static_cast<std::int32_t>(-500 + 13 * (i % 50))}});
        }
        package = std::make_unique<cx::game::MissionPackage>(mission.package());
        session = std::make_unique<cx::game::GameplaySession>(*package, false);
        residency = std::make_unique<cx::game::MissionTextureResidency>(*package);
        combat = std::make_unique<cx::game::CombatEffectTextures>(*package);
        catalogue = cx::game::loadActorAnimationCatalog(package->playerAnimationArchive,
                                                        cx::test::kSyntheticSkinnedParts);
        const std::size_t slots = session->objectSlots().size();
        // The loop below indexes slots 0 to 99 without further checks, so a shorter slot list has
        // to be turned away here.
        if (slots < kObjects) {
            error = "the level has fewer than 100 object slots";
            return;
        }
        std::vector<std::uint16_t>& active = Access::activeObjects(*session);
        // Both lists are rebuilt from nothing, so which objects are active and animated depends on
        // this loop alone and not on what the session chose at start. The flags get one entry per
        // slot, which keeps the indexing below in range.
        active.clear();
        Access::animatedSlots(*session).assign(slots, false);
        for (std::uint16_t i = 0; i < kObjects; ++i) {
            active.push_back(i);
            // An object may have no model at all, hence the null test first. Those with a skinned
            // model get the animation and weapon state; the others stay active but unanimated.
            if (session->objectModel(i) != nullptr && session->objectModel(i)->hmdModel() != nullptr) {
                Access::animatedSlots(*session)[i] = true;
                Access::runtimeState(*session, i).active = 1;
                Access::objectSlot(*session, i).partPoses.partCount = 4;
                Access::setHeldWeapon(*session, i, true, 4);
            }
        }
        // The capture follows the edits to the slots so that it is taken from the finished scene.
        // The camera and player position are overwritten afterwards, since a later capture would
        // replace them.
        cx::platform::captureRenderSnapshot(*session, snapshot, 1);
        snapshot.camera = kCamera;
        // The player stands 900 units past the eye along z, on the camera's x and nearer than the
        // closest object, whose z is -500.
        snapshot.playerPosition = {2048, 0, -600};
        Access::locomotion(*session).inventory.health = 100;
        // This is set outside the level's own members and is not put back, so the benchmarks that
        // use the level all run with the same near distance.
        worldNearDistance = 34.0;
        PGXP_ResetFrame();
        // The matrix comes from the same pose as the snapshot's camera; the two must agree or
        // culling and projection would work from different views.
        camera = buildGteCameraMatrix(kCamera);
        // The registration takes the address of the member, so it comes after the matrix has its
        // final value, and the level must stay where it is in memory. The static in level()
        // provides that.
        registerPreciseCamera(&camera, kCamera);
    }

    // Bundles the level's members for one run of the passes. The ticks are fixed at 3, so repeated
    // runs draw the same moment and their times can be compared.
    WorldPassFrame frame() {
        return {.session = *session,
                .catalogue = catalogue,
                .residency = *residency,
                .animationTick = 3,
                .sessionTick = 3,
                .snapshot = snapshot,
                .camera = camera,
                .tables = *tables,
                .groundColours = groundColours,
                .store = *store,
                .drawing = drawing,
                .stats = stats};
    }

    // Runs the two passes under test on one shared frame description, objects first and then the
    // player. The trailing underscore keeps the name apart from the passes member.
    void passes_() {
        const WorldPassFrame f = frame();
        drawObjectModels(f);
        drawPlayerModel(f, 4);
    }

    void build() { build(*standIn); }
    void build(ModelDrawing& with) {
        // The vertex list is rewound before each build, so entries from earlier builds do not pile
        // up over thousands of iterations.
        PGXP_GetVertexList().count = 0;
        // Both snapshot fields receive the same snapshot, so nothing moves between builds. The
        // history, lighting and caches are members and carry over, which means that builds after
        // the first run with them already filled.
        const WorldBuildInputs inputs{.session = *session,
                                      .visibleRooms = visibleRooms,
                                      .residency = *residency,
                                      .combatTextures = *combat,
                                      .catalogue = catalogue,
                                      .latestSnapshot = snapshot,
                                      .snapshot = snapshot,
                                      .camera = camera,
                                      .tables = *tables,
                                      .opticHistory = history,
                                      .frameLighting = lighting,
                                      .terrainLighting = terrainCache,
                                      .groundColours = groundColours,
                                      .store = *store,
                                      .passes = &passes};
        buildWorldOrderingTables(inputs, with);
    }
};

// The level is constructed on first use and then shared by all the benchmarks here, so each can be
// run alone through a filter, but changes one makes to the store or caches are seen by the next.
Level& level() {
    static Level shared;
    return shared;
}

// The mean runFrame of the retail-shaped mission's gameplay steps with retail-sized guest frames.
double retailRunFrameSeconds(std::string& error) {
    // The library may call a benchmark function several times while it settles the iteration
    // count. The static keeps the mission file from being read again each time; the session is
    // still started afresh.
    static const cx::test::RetailShapedPackage mission(cx::test::readFile(CX_GUEST_RETAIL_MISSION));
    const std::unique_ptr<cx::game::GameplaySession> session =
        cx::bench::startRetailPlaying(mission.package(), cx::bench::kRetailFrameWork);
    if (!session) {
        error = "the retail-shaped mission did not reach gameplay";
        return 0.0;
    }
    Clock::duration total{};
    for (std::uint32_t step = 0; step < cx::bench::kGameplaySteps; ++step) {
        // A step that is not due would leave nothing meaningful to time, so it is reported as an
        // error rather than averaged in.
        if (!session->update({})) {
            error = "a gameplay step was not due";
            return 0.0;
        }
        // The clock covers runGuestUpdate alone. The update before it and the finish after it
        // belong to each step but are kept out of the mean.
        const Clock::time_point t0 = Clock::now();
        session->runGuestUpdate();
        total += Clock::now() - t0;
        session->finishGuestUpdate();
    }
    return cx::bench::seconds(total) / cx::bench::kGameplaySteps;
}

void BM_ObjectAndPlayerPasses(benchmark::State& state) {
    Level& l = level();
    if (!l.error.empty()) {
        state.SkipWithError(l.error.c_str());
        return;
    }
    std::string error;
    const double runFrame = retailRunFrameSeconds(error);
    // On failure the helper returns 0.0, which would be the divisor of the ratio below, so the
    // error must be tested before that value is used.
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The frame is begun once and not again inside the timed loop. This works because the silent
    // drawing adds no packets; a drawing that emitted some would keep filling the same buffers.
    l.store->beginFrame();
    l.store->forEachBuffer([](auto& buffer) { buffer.reserve(256); });
    l.store->forEachBuffer([](auto& buffer) { buffer.lock(); });
    l.passes_(); // the store's scratch grows
    l.passes_();
    Clock::duration passTime{};
    std::uint64_t frames = 0;
    // Read after the two warm-up runs, so growth on first use is not counted against the timed
    // passes.
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        l.passes_();
        const Clock::time_point t1 = Clock::now();
        passTime += t1 - t0;
        ++frames;
        // The same interval goes to the library and into passTime: the library reports the time
        // per iteration, while the sum feeds the ratio.
        state.SetIterationTime(cx::bench::seconds(t1 - t0));
    }
    cx::bench::reportAllocations(state, before);
    // Mean pass time divided by the mean runFrame. For example, 30 microseconds of passes against
    // a 2 millisecond runFrame gives 0.015, inside the 0.02 bound.
    state.counters["passes/runFrame"] = cx::bench::seconds(passTime) / static_cast<double>(frames) / runFrame;
    state.counters["runFrame ms"] = runFrame * 1000.0;
}
BENCHMARK(BM_ObjectAndPlayerPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Times the same build with the shadow switch on and off for the drawing it is given. Both sides
// share one level, so the switch is the difference between them.
void shadowsOnAgainstOff(benchmark::State& state, ModelDrawing& drawing) {
    Level& l = level();
    if (!l.error.empty()) {
        state.SkipWithError(l.error.c_str());
        return;
    }
    GR_ObjectShadowsEnabled = 1;
    // Two builds with the switch on let the shadow storage grow before timing starts.
    l.build(drawing);
    l.build(drawing);
    // The count is read before the build with the switch off, so it describes a build that had
    // shadows on.
    const std::size_t casters = l.store->objectShadowState.casters.size();
    // Switching off before the caster check leaves the switch off even when the benchmark is
    // skipped.
    GR_ObjectShadowsEnabled = 0;
    l.build(drawing);
    // The ratio means something only for a known amount of shadow work. A scene that chose fewer
    // casters would look cheaper without the code having become faster.
    if (casters != 12) {
        state.SkipWithError("the scene does not choose 12 casters");
        return;
    }
    state.counters["casters"] = static_cast<double>(casters);
    cx::bench::timeAgainst(
        state, "shadows on/off", 4,
        [&] {
            // This side sets the switch and clears it again, because the other side builds without
            // touching it and relies on finding it off.
            GR_ObjectShadowsEnabled = 1;
            l.build(drawing);
            GR_ObjectShadowsEnabled = 0;
        },
        [&] { l.build(drawing); });
}

void BM_ObjectShadowsOn(benchmark::State& state) {
    shadowsOnAgainstOff(state, *level().standIn);
}
BENCHMARK(BM_ObjectShadowsOn)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ObjectShadowsOnSilent(benchmark::State& state) {
    shadowsOnAgainstOff(state, level().drawing);
}
BENCHMARK(BM_ObjectShadowsOnSilent)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main, so it has to stand outside the anonymous namespace.
BENCHMARK_MAIN();
