// Coverage: src/render/world/passes/guest_primitives.cpp src/render/world/passes/raw_primitives.cpp
// Coverage: src/render/world/passes/pickup_sprites.cpp src/render/world/passes/projectile_sprites.cpp
// Coverage: src/render/world/passes/guest_screen.cpp src/render/world/passes/guest_records.cpp
//
// The guest-primitive, pickup and projectile passes over guest records of any value: sprites with any size,
// pivot, scale, rotation, page and anchor, lines, raw primitives of any kind, code, chain and anchor, the
// camera lists, item records, thrown-weapon lights and effect items, from a moved eye and under every view
// flag, with the precise-vertex list nearly full or not. Buffers are reserved as the world build reserves
// them, so none may run out; every linked packet must sit in a bucket of its table.
#include "core/error.h"
#include "disc/hog_archive.h"
#include "fuzz_check.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "guest_primitive_passes_input.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/pgxp.h"
#include "render/hud/hud_atlas.h"
#include "render/models/stand_in/stand_in_model_drawing.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/passes/guest_primitives.h"
#include "render/world/passes/pickup_sprites.h"
#include "render/world/passes/projectile_sprites.h"
#include "session/booted_session.h"
#include "support/session/synthetic_hud.h"
#include "support/writers/archive_writers.h"

#include <memory>
#include <string>

namespace {

namespace gp = cx::fuzz::guest_passes;
using namespace cx::platform;
using cx::fuzz::check;

struct Mission {
    std::unique_ptr<cx::fuzz::BootedSession> booted;
    std::unique_ptr<cx::game::MissionTextureResidency> residency;
    std::unique_ptr<HudAtlas> atlas;
    std::unique_ptr<ModelDrawing> drawing;
    cx::game::ActorAnimationCatalog catalogue;
    std::unique_ptr<WorldOrderingTables> tables = std::make_unique<WorldOrderingTables>();
};

Mission& mission() {
    static Mission entry = [] {
        Mission m;
        m.booted = cx::fuzz::bootSession(cx::test::SyntheticMission(1, 3));
        m.residency = std::make_unique<cx::game::MissionTextureResidency>(m.booted->package);
        m.atlas = std::make_unique<HudAtlas>(
            cx::game::parseHogArchive(cx::test::writeHogArchive(cx::test::syntheticHudImages())));
        m.drawing = makeStandInModelDrawing();
        return m;
    }();
    return entry;
}

// Every packet hangs behind a bucket from 1 to 4095: entry 0 still links straight on to the terminator.
void checkTable(const WorldOrderingTables::Table& table) {
    check(nextTag(table[0]) == &Hal_PacketTerminator);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::fuzz::InputReader reader{{data, size}};
    cx::fuzz::ListWalkReader walk{reader};
    gp::Frame frame;
    gp::walkFrame(walk, frame);

    Mission& m = mission();
    const cx::game::GameplaySession& session = *m.booted->session;
    RenderSnapshot snapshot;
    snapshot.guestFrame = frame.guestFrame;
    snapshot.camera = {.eye = {frame.eyeX * 16.0, -200.0 + frame.eyeY * 16.0, -300.0}, .target = {0, 0, 500}};
    snapshot.guestCamera = snapshot.camera;
    snapshot.guestCamera.eye.x += frame.guestEyeX * 8.0;
    snapshot.opticView = (frame.flags & gp::kOpticView) != 0;
    snapshot.opticMode = (frame.flags & gp::kNightVision) != 0 ? RenderSnapshot::kOpticNightVision : 0;
    snapshot.guestScopeView = (frame.flags & gp::kScopeView) != 0;
    snapshot.guestScannerView = (frame.flags & gp::kScannerView) != 0;
    snapshot.hasEffectLists = (frame.flags & gp::kEffectLists) != 0;
    snapshot.guestEffectRecords = frame.sprites;
    snapshot.guestEffectPoints = frame.lines;
    snapshot.guestLineRecords = frame.primitives;
    snapshot.itemRecords = frame.items;
    snapshot.fireEffectItems = frame.effectItems;
    snapshot.objects.assign(session.objectSlots().begin(), session.objectSlots().end());
    for (const gp::Light& light : frame.lights) {
        cx::game::EffectLightRecord record;
        record.active = light.active;
        record.kind = light.kind;
        record.parameters[0] = light.weapon;
        record.x = light.x;
        record.y = light.y;
        record.z = light.z;
        snapshot.effectLights.push_back(record);
    }
    for (const std::int16_t slot : frame.nativeSlots) {
        cx::game::LegacyEffectLine line;
        line.slot = slot;
        snapshot.rawPrimitivesA.push_back(line);
    }
    std::vector<cx::game::LegacyEffectRecordView> cameraSprites;
    for (const cx::game::LegacyEffectRecord& r : frame.cameraSprites) {
        cameraSprites.push_back({.camera = {.cameraEye = {0, -200, -300}, .cameraTarget = {0, 0, 500}},
                                 .record = r,
                                 .viewState = (r.word36 & 1u) != 0});
    }
    std::vector<cx::game::LegacyPrimitiveView> cameraPrimitives;
    for (const cx::game::LegacyGuestPrimitive& p : frame.cameraPrimitives) {
        cameraPrimitives.push_back(
            {.camera = {.cameraEye = {16, -200, -300}, .cameraTarget = {0, 0, 500}}, .primitive = p});
    }

    PGXP_ResetFrame();
    worldNearDistance = 34.0;
    const cx::math::GteMatrix camera = buildGteCameraMatrix(snapshot.camera);
    registerPreciseCamera(&camera, snapshot.camera);
    if ((frame.flags & gp::kListNearlyFull) != 0) {
        PGXP_GetVertexList().count = PGXP_VertexList::kCapacity - 5;
    }

    // A store of this input's own: capacities left by a larger input would hide a short reservation.
    auto ownStore = std::make_unique<WorldPacketStore>();
    WorldPacketStore& store = *ownStore;
    WorldOrderingTables& tables = *m.tables;
    store.beginFrame();
    // As the world build reserves: a packet per record, the icons of every item, keycard and thrown weapon.
    const std::uint64_t sprites = frame.sprites.size() + cameraSprites.size();
    const std::uint64_t primitives = frame.primitives.size() + cameraPrimitives.size();
    store.retailGuestSprites.reserve(sprites);
    store.retailGuestLines.reserve(frame.lines.size());
    store.retailGuestLineModes.reserve(frame.lines.size());
    store.forEachBuffer([&](auto& buffer) {
        const std::string& name = buffer.name();
        if (name.starts_with("Retail raw") || name == "Retail textured glass fragments") {
            buffer.reserve(primitives);
        }
    });
    std::uint64_t pickups = 0;
    for (const cx::game::LegacyDroppedItem& item : frame.items) {
        pickups += cx::game::weaponTextureNames(item.itemId).size();
    }
    pickups += 3 * session.activeObjects().size();
    store.retailPickupSprites.reserve(pickups);
    store.projectileSprites.reserve(3 * frame.lights.size());
    store.forEachBuffer([](auto& buffer) { buffer.lock(); });
    for (WorldOrderingTables::Table* table : {&tables.main, &tables.effect, &tables.guestPrimitive}) {
        Hal_ClearOrderingTableReverse(table->data());
    }

    WorldFrameStats stats{.enabled = true};
    try {
        drawPickupSprites(*m.atlas, session, snapshot, camera, tables.main.data(), store, stats, *m.drawing);
        drawProjectileSprites(*m.atlas, session, snapshot, camera, tables.main.data(), store, stats);
        drawRetailGuestPrimitives({.session = session,
                                   .residency = *m.residency,
                                   .snapshot = snapshot,
                                   .catalogue = m.catalogue,
                                   .cameraSprites = cameraSprites,
                                   .cameraPrimitives = cameraPrimitives,
                                   .camera = camera,
                                   .tables = tables,
                                   .store = store,
                                   .stats = stats,
                                   .drawing = *m.drawing});
    } catch (const cx::core::Error&) {
        // A degenerate camera is the only error the passes raise for this input's shape.
    }
    bool exhausted = false;
    store.forEachBuffer([&](const auto& buffer) { exhausted = exhausted || buffer.exhaustionReported(); });
    check(!exhausted);
    check(PGXP_GetVertexList().count <= PGXP_VertexList::kCapacity);
    checkTable(tables.main);
    checkTable(tables.effect);
    checkTable(tables.guestPrimitive);
    PGXP_ResetFrame();
    return 0;
}
