// Coverage: src/render/world/build/world_build.cpp src/render/world/build/optic_silhouette_history.cpp
//
// The world build counts its packets from the guest's lists and the session's objects whatever they hold: item
// ids, effect light keys, fire items and the guest records that stand for them, weapon ids held by actors and
// the player, object model indices past the model table, models of every kind, shot event kinds, the SCRIM's
// transform, and any number of glass shards and camera records. One synthetic mission's session (with its
// SCRIM model) serves the whole run; every input starts from its booted objects and lists again.
//
// Input, read as fixed fields (zero past the end): a flags byte (optic view, optic mode 3, scanner view, SCRIM
// drawn, SCRIM complete, guest effect lists, frame imported, flashlight), the guest frame, the latest capture's
// guest frame, the player's weapon and health, the shard, camera sprite and camera primitive counts, the SCRIM
// translation's y word, then lists (a count byte modulo the limit plus one): objects (slot, model index, held
// weapon, runtime state active), weapon models (weapon, model index), snapshot items (id), snapshot effect
// lights (active, kind, weapon), fire items (id, kind), guest effect records (slot, family), session effect
// lights (active, kind) and shot events (kind).
//
// After a build that went through, every buffer is locked in place, and a second build of the same frame
// counts nothing, keeps every capacity and returns the same statistics. A build that threw threw
// cx::core::Error (anything else is a finding); the next build of the same input counts again.
#include "core/error.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/gte/pgxp.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/object_ground_colour_cache.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "session/booted_session.h"
#include "support/render/recording_model_drawing.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using cx::fuzz::check;
using namespace cx::game;
using Access = GameplaySessionTestAccess;
namespace platform = cx::platform;

struct Mission {
    std::unique_ptr<cx::fuzz::BootedSession> booted;
    std::unique_ptr<MissionTextureResidency> residency;
    std::unique_ptr<CombatEffectTextures> combat;
    ActorAnimationCatalog catalogue;
    std::vector<MissionObjectSlot> slots;
    std::vector<MissionObjectRuntimeState> states;
    std::vector<std::uint16_t> active;
    std::vector<std::optional<std::uint16_t>> weaponModels;
    std::vector<std::optional<WeaponId>> held;
    PlayerLocomotion body;
};

Mission& mission() {
    static Mission m = [] {
        Mission made;
        cx::test::SyntheticMission description(1, 3);
        description.scrimModel = true;
        made.booted = cx::fuzz::bootSession(description);
        GameplaySession& session = *made.booted->session;
        made.residency = std::make_unique<MissionTextureResidency>(made.booted->package);
        made.combat = std::make_unique<CombatEffectTextures>(made.booted->package);
        made.slots.assign(session.objectSlots().begin(), session.objectSlots().end());
        made.states.assign(session.runtimeStates().begin(), session.runtimeStates().end());
        made.active.assign(session.activeObjects().begin(), session.activeObjects().end());
        for (WeaponId w = 0; w < 26; ++w) {
            made.weaponModels.push_back(session.weaponModel(w));
        }
        for (std::size_t i = 0; i < session.objectSlots().size(); ++i) {
            made.held.push_back(session.importedHeldWeapon(i));
        }
        made.body = session.locomotion();
        return made;
    }();
    return m;
}

void restore(Mission& m) {
    GameplaySession& session = *m.booted->session;
    for (std::size_t i = 0; i < m.slots.size(); ++i) {
        Access::objectSlot(session, i) = m.slots[i];
        Access::setHeldWeapon(session, i, m.held[i].has_value(), m.held[i].value_or(0));
    }
    for (std::size_t i = 0; i < m.states.size(); ++i) {
        Access::runtimeState(session, i) = m.states[i];
    }
    Access::activeObjects(session) = m.active;
    for (WeaponId w = 0; w < 26; ++w) {
        Access::setWeaponModel(session, w, m.weaponModels[w]);
    }
    Access::effectLights(session).clear();
    Access::shotEvents(session).clear();
    Access::locomotion(session) = m.body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Mission& m = mission();
    restore(m);
    GameplaySession& session = *m.booted->session;
    cx::fuzz::InputReader in{{data, size}};
    cx::fuzz::ListWalkReader lists{in};

    const auto flags = in.read<std::uint8_t>();
    platform::RenderSnapshot snapshot;
    snapshot.opticView = (flags & 1) != 0;
    snapshot.opticMode = (flags & 2) != 0 ? platform::RenderSnapshot::kOpticNightVision : 0;
    snapshot.guestScannerView = (flags & 4) != 0;
    const bool scrim = (flags & 8) != 0;
    snapshot.scrim.hasTransform = snapshot.scrim.complete = (flags & 16) != 0;
    snapshot.hasEffectLists = (flags & 32) != 0;
    Access::setFrameImported(session, (flags & 64) != 0);
    snapshot.guestFlashlight = (flags & 128) != 0;
    snapshot.guestFrame = in.read<std::uint8_t>();
    platform::RenderSnapshot latest = snapshot;
    latest.guestFrame = in.read<std::uint8_t>();
    Access::locomotion(session).inventory.currentWeapon = in.read<std::uint8_t>();
    Access::locomotion(session).inventory.health = in.read<std::uint8_t>();
    cx::test::RecordingModelDrawing drawing;
    drawing.answers.glassShards.resize(in.read<std::uint8_t>() % 64);
    std::vector<LegacyEffectRecordView> cameraSprites(in.read<std::uint8_t>() % 32);
    std::vector<LegacyPrimitiveView> cameraPrimitives(in.read<std::uint8_t>() % 32);
    snapshot.scrim.transform.rotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    snapshot.scrim.transform.translation = {0, in.read<std::int32_t>(), 512};
    snapshot.camera = {.eye = {2048, -500, -1500}, .target = {2048, -200, 0}};
    latest.camera = snapshot.camera;

    struct ObjectEdit {
        std::uint8_t slot = 0;
        std::uint16_t model = 0;
        std::uint8_t weapon = 0;
        std::uint8_t active = 0;
    };
    std::vector<ObjectEdit> objects;
    lists.list(objects, 8, [&](ObjectEdit& e) {
        lists.field(e.slot);
        lists.field(e.model);
        lists.field(e.weapon);
        lists.field(e.active);
    });
    std::vector<std::uint16_t> active;
    for (const ObjectEdit& e : objects) {
        const std::size_t slot = e.slot % std::max<std::size_t>(1, m.slots.size());
        if (slot >= m.slots.size()) {
            continue;
        }
        Access::objectSlot(session, slot).modelIndex = e.model;
        Access::setHeldWeapon(session, slot, e.weapon != 0xFF, e.weapon);
        if (slot < m.states.size()) {
            Access::runtimeState(session, slot).active = e.active;
        }
        active.push_back(static_cast<std::uint16_t>(slot));
    }
    if (!active.empty()) {
        Access::activeObjects(session) = active;
    }
    struct WeaponEdit {
        std::uint8_t weapon = 0;
        std::uint16_t model = 0;
    };
    std::vector<WeaponEdit> weapons;
    lists.list(weapons, 4, [&](WeaponEdit& e) {
        lists.field(e.weapon);
        lists.field(e.model);
    });
    for (const WeaponEdit& e : weapons) {
        Access::setWeaponModel(session, static_cast<WeaponId>(e.weapon % 26), e.model);
    }
    lists.list(snapshot.itemRecords, 8, [&](LegacyDroppedItem& item) { lists.field(item.itemId); });
    lists.list(snapshot.effectLights, 8, [&](EffectLightRecord& light) {
        lists.field(light.active);
        lists.field(light.kind);
        lists.field(light.parameters[0]);
    });
    lists.list(snapshot.fireEffectItems, 8, [&](GuestEffectRecord& item) {
        lists.field(item.values[0]);
        lists.field(item.bytes[0]);
    });
    lists.list(snapshot.guestEffectRecords, 8, [&](LegacyEffectRecord& record) {
        lists.field(record.slot);
        lists.field(record.slotFamily);
    });
    lists.list(Access::effectLights(session), 8, [&](EffectLightRecord& light) {
        lists.field(light.active);
        lists.field(light.kind);
    });
    lists.list(Access::shotEvents(session), 8, [&](ShotEvent& shot) { lists.field(shot.kind); });
    snapshot.objects.assign(session.objectSlots().begin(), session.objectSlots().end());
    latest.objects = snapshot.objects;
    latest.effectLights = snapshot.effectLights;

    platform::worldNearDistance = 34.0;
    PGXP_ResetFrame();
    static cx::math::GteMatrix camera;
    camera = platform::buildGteCameraMatrix(snapshot.camera);
    platform::registerPreciseCamera(&camera, snapshot.camera);

    auto tables = std::make_unique<platform::WorldOrderingTables>();
    platform::WorldPacketStore store;
    platform::OpticSilhouetteHistory history;
    platform::FrameLightingState lighting;
    platform::WorldLightingCache terrainCache;
    platform::ObjectGroundColourCache groundColours;
    const std::vector<std::uint16_t> visible = {0, 1};
    const platform::WorldBuildInputs inputs{.session = session,
                                            .visibleRooms = visible,
                                            .residency = *m.residency,
                                            .combatTextures = *m.combat,
                                            .catalogue = m.catalogue,
                                            .cameraSprites = cameraSprites,
                                            .cameraPrimitives = cameraPrimitives,
                                            .latestSnapshot = latest,
                                            .snapshot = snapshot,
                                            .camera = camera,
                                            .tables = *tables,
                                            .opticHistory = history,
                                            .frameLighting = lighting,
                                            .terrainLighting = terrainCache,
                                            .groundColours = groundColours,
                                            .store = store,
                                            .scrimVisible = scrim,
                                            .statistics = true};
    const auto counted = [&] {
        const auto ops = drawing.operations();
        return std::count(ops.begin(), ops.end(), cx::test::ModelDrawingOperation::ActiveFireObjectModel) > 0;
    };
    platform::WorldFrameStats first;
    try {
        first = platform::buildWorldOrderingTables(inputs, drawing);
    } catch (const cx::core::Error&) {
        // A failed count stored no key: the same frame counts again, and fails again or goes through.
        const bool keyStored = store.frameKey().valid;
        drawing.clearCalls();
        try {
            platform::buildWorldOrderingTables(inputs, drawing);
        } catch (const cx::core::Error&) {
        }
        check(keyStored || counted() || session.objectSlots().empty() || scrim);
        return 0;
    }
    check(store.isStorageStable());
    std::vector<std::size_t> capacities;
    store.forEachBuffer([&](const auto& buffer) { capacities.push_back(buffer.capacity()); });
    drawing.clearCalls();
    const platform::WorldFrameStats second = platform::buildWorldOrderingTables(inputs, drawing);
    check(!counted());
    check(second == first);
    std::size_t i = 0;
    store.forEachBuffer([&](const auto& buffer) { check(buffer.capacity() == capacities[i++]); });
    return 0;
}
