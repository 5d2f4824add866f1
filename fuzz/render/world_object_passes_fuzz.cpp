// Coverage: src/render/world/passes/object_model_passes.cpp src/render/world/passes/player_model_pass.cpp
// Coverage: src/render/world/passes/object_shadow_pass.cpp src/render/world/passes/world_pass_call_points.cpp
//
// The object, actor, player and object shadow passes inside whole world builds of the synthetic level, with
// the stand-in model drawing: each input sets the view (night vision, scanner, flashlight), the player, the
// active object list (any indices) and, per object slot of the snapshot and the session, the model and
// replacement indices, class, placement, pose-block count (past 15 too), ambient terms, flag word, runtime
// state, animation and held weapon; the object shadows run with their switch on or off. The session boots
// once; every input starts from its booted slots, and the frame state (precise list, near plane) is fresh.
//
// A build either goes through or throws cx::core::Error (anything else is a finding). Whichever, the near
// plane is back at its frame value, at most 72 fallback triangles exist, at most 12 shadow casters with at
// most 3072 triangles, whose records tile the caster vertex array; after a build that went through, every
// buffer is still where it was locked.
#include "core/error.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/session/animation/actor_animation_catalog.h"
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
#include "render/world/passes/world_pass_call_points.h"
#include "session/booted_session.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"
#include "world_object_passes_input.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace wp = cx::fuzz::world_object_passes;
using cx::fuzz::check;
using namespace cx::game;
using namespace cx::platform;
using Access = GameplaySessionTestAccess;

constexpr CameraPose kCamera{.eye = {2048, -500, -1500}, .target = {2048, -200, 0}};

struct World {
    std::unique_ptr<cx::fuzz::BootedSession> booted;
    std::unique_ptr<MissionTextureResidency> residency;
    std::unique_ptr<CombatEffectTextures> combat;
    ActorAnimationCatalog catalogue;
    std::unique_ptr<WorldOrderingTables> tables;
    std::unique_ptr<WorldPacketStore> store;
    OpticSilhouetteHistory history;
    FrameLightingState lighting;
    WorldLightingCache terrain;
    ObjectGroundColourCache groundColours;
    std::unique_ptr<ModelDrawing> drawing;
    WorldPassCallPoints passes;
    std::vector<MissionObjectSlot> bootedSlots;
    std::vector<MissionObjectRuntimeState> bootedStates;
    std::vector<std::uint16_t> bootedActive;
    cx::math::GteMatrix camera{};
};

World& world() {
    static World* w = [] {
        auto* made = new World;
        cx::test::SyntheticMission mission(14, 3); // a scanner mission: its marker rules are in play
        mission.templates.push_back({99, "PAD.GMD", "KEYCARD.GMD"});
        mission.templates.push_back({111, "GRGLO.GMD", "GDF.GMD"});
        mission.templates.push_back({48, "CFIREA.GMD", ""});
        mission.templates.push_back({89, "TARGET.GMD", ""});
        for (std::uint32_t t = 5; t <= 8; ++t) {
            mission.objects.push_back(
                {.templateIndex = t, .room = 0, .position = {512 + 400 * std::int32_t(t - 5), 0, 0}});
        }
        made->booted = cx::fuzz::bootSession(mission);
        const MissionPackage& package = made->booted->package;
        made->residency = std::make_unique<MissionTextureResidency>(package);
        made->combat = std::make_unique<CombatEffectTextures>(package);
        made->catalogue =
            loadActorAnimationCatalog(package.playerAnimationArchive, cx::test::kSyntheticSkinnedParts);
        made->tables = std::make_unique<WorldOrderingTables>();
        made->store = std::make_unique<WorldPacketStore>();
        made->drawing = makeStandInModelDrawing();
        made->passes = makeWorldPassCallPoints();
        const GameplaySession& session = *made->booted->session;
        made->bootedSlots.assign(session.objectSlots().begin(), session.objectSlots().end());
        made->bootedStates.assign(session.runtimeStates().begin(), session.runtimeStates().end());
        made->bootedActive.assign(session.activeObjects().begin(), session.activeObjects().end());
        made->camera = buildGteCameraMatrix(kCamera);
        return made;
    }();
    return *w;
}

MissionObjectSlot slotOf(const wp::Object& o) {
    MissionObjectSlot slot{};
    slot.modelIndex = o.modelIndex;
    slot.replacementModelIndex = o.replacementModelIndex;
    slot.hasReplacement = o.hasReplacement;
    slot.swapped = o.swapped;
    slot.objectClass = o.objectClass;
    for (std::size_t i = 0; i < 9; ++i) {
        slot.pose.m[i / 3][i % 3] = o.rotation[i];
    }
    for (std::size_t i = 0; i < 3; ++i) {
        slot.pose.t[i] = o.translation[i];
    }
    slot.partPoses.partCount = o.partCount;
    slot.partPoses.withoutPartPoses = o.withoutPartPoses;
    slot.scale = o.scale;
    slot.scaleByte = o.scaleByte;
    slot.flagsWord = o.flagsWord;
    return slot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    GameplaySession& session = *w.booted->session;

    cx::fuzz::InputReader in{{data, size}};
    cx::fuzz::ListWalkReader reader{in};
    wp::Frame frame;
    frame.walk(reader);

    // The booted session again, then the input's changes.
    const std::size_t slots = w.bootedSlots.size();
    for (std::size_t i = 0; i < slots; ++i) {
        Access::objectSlot(session, i) = w.bootedSlots[i];
        Access::runtimeState(session, i) = w.bootedStates[i];
    }
    Access::activeObjects(session) = frame.active;
    Access::swappedSlots(session).assign(slots, false);
    Access::removedSlots(session).assign(slots, false);
    Access::animatedSlots(session).assign(slots, false);
    Access::setFrameImported(session, (frame.flags & wp::Frame::kFrameImported) != 0);
    Access::locomotion(session).inventory.health = frame.health;
    Access::locomotion(session).inventory.currentWeapon = frame.currentWeapon;
    Access::locomotion(session).currentRoom = frame.currentRoom;

    RenderSnapshot snapshot;
    snapshot.guestFrame = frame.guestFrame;
    snapshot.camera = kCamera;
    snapshot.guestCamera = kCamera;
    snapshot.opticView = (frame.flags & wp::Frame::kOpticView) != 0;
    snapshot.opticMode = frame.opticMode;
    snapshot.guestScannerView = (frame.flags & wp::Frame::kScannerView) != 0;
    snapshot.guestFlashlight = (frame.flags & wp::Frame::kFlashlight) != 0;
    snapshot.playerPosition = {double(frame.playerPosition[0]), double(frame.playerPosition[1]),
                               double(frame.playerPosition[2])};
    snapshot.playerDisplayHeading = frame.playerHeading;
    if ((frame.flags & wp::Frame::kPlayerObject) != 0 && !frame.playerObject.empty()) {
        snapshot.playerObject = slotOf(frame.playerObject.front());
    }
    for (std::size_t i = 0; i < frame.objects.size(); ++i) {
        const wp::Object& o = frame.objects[i];
        snapshot.objects.push_back(slotOf(o));
        if (i < slots) {
            Access::objectSlot(session, i) = snapshot.objects.back();
            Access::runtimeState(session, i).active = o.runtimeActive;
            Access::animatedSlots(session)[i] = o.animated != 0;
            Access::setHeldWeapon(session, i, o.heldValid != 0, o.heldWeapon);
        }
    }
    RenderSnapshot latest = snapshot;
    GR_ObjectShadowsEnabled = (frame.flags & wp::Frame::kShadowsOn) != 0 ? 1 : 0;

    PGXP_ResetFrame();
    worldNearDistance = 34.0;
    registerPreciseCamera(&w.camera, kCamera);
    const std::vector<std::uint16_t> visible{0};
    const WorldBuildInputs inputs{.session = session,
                                  .visibleRooms = visible,
                                  .residency = *w.residency,
                                  .combatTextures = *w.combat,
                                  .catalogue = w.catalogue,
                                  .renderTick = frame.guestFrame,
                                  .sessionTick = frame.guestFrame,
                                  .latestSnapshot = latest,
                                  .snapshot = snapshot,
                                  .camera = w.camera,
                                  .tables = *w.tables,
                                  .opticHistory = w.history,
                                  .frameLighting = w.lighting,
                                  .terrainLighting = w.terrain,
                                  .groundColours = w.groundColours,
                                  .store = *w.store,
                                  .statistics = true,
                                  .passes = &w.passes};
    bool built = false;
    try {
        buildWorldOrderingTables(inputs, *w.drawing);
        built = true;
    } catch (const cx::core::Error&) {
    }
    GR_ObjectShadowsEnabled = 0;

    check(worldNearDistance == 34.0);
    check(w.store->fallbackPlayerTriangles.size() <= 72);
    const ObjectShadowState& shadows = w.store->objectShadowState;
    check(shadows.casters.size() <= 12);
    std::int64_t next = 0;
    for (const GR_ShadowCaster& caster : shadows.casters) {
        check(caster.firstPoint == next && caster.pointCount > 0 && caster.pointCount % 3 == 0);
        next += caster.pointCount;
    }
    check(next <= 3 * 3072);
    check(static_cast<std::size_t>(next) * 3 == shadows.casterVertices.size());
    if (built) {
        check(w.store->isStorageStable());
    }
    return 0;
}
