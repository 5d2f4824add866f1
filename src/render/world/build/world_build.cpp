/*
 * Turns one snapshot of the game into ordering tables filled with drawing packets. A frame is
 * first counted, whenever its key differs from the stored one, and the packet buffers are reserved
 * from the counts. The buffers are then locked, and terrain, SCRIM, the passes and the effects
 * write into them. Packets must stay where they are once they are written, so the counts have to
 * be upper bounds for what the drawing emits, and the build ends by checking that no storage
 * moved. Silhouettes for the optic view are recorded in between, under a different camera.
 */
#include "render/world/build/world_build.h"

#include "core/error.h"
#include "render/effects/combat/combat_effect_renderer.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/lighting/object_ground_colour_cache.h"
#include "render/world/lighting/world_light.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/terrain/terrain_pass.h"

#include <algorithm>
#include <limits>
#include <string>

namespace cx::platform {

namespace {

constexpr std::uint64_t kQuadrupleLimit = (std::uint64_t{1} << 62) - 1; // four times it still fits
constexpr std::uint32_t kHighestWeaponId = 25;
constexpr game::WeaponId kKeycardTextureWeapon = 23;
constexpr std::uint8_t kShotKindExplosion = 3;
constexpr std::uint8_t kShotKindBurning = 4;
constexpr std::uint8_t kLightGivingEffect = 1;
constexpr std::uint8_t kProjectileEffect = 0;
constexpr std::uint8_t kFirstProjectileWeapon = 19;
constexpr std::uint8_t kSecondProjectileWeapon = 20;
constexpr std::uint16_t kNoObject = 0xFFFF;

// The budgets of the buffers whose packets are not counted per frame.
constexpr std::uint64_t kFallbackPlayerTriangles = 72;

// The fire drawing's quads and flame sprites per effect.
constexpr std::uint64_t kFireObjectPrimitives = 2;
constexpr std::uint64_t kFlamethrowerPrimitives = 7;
constexpr std::uint64_t kProjectileExplosionPrimitives = 6;
constexpr std::uint64_t kBurningPrimitives = 12;
constexpr std::uint64_t kExplosionPrimitives = 9;

[[noreturn]] void failOverflow(std::string_view category) {
    std::string message(category);
    message += " primitive count overflows";
    throw core::Error(core::ErrorKind::InvalidData, std::move(message));
}

[[noreturn]] void failScrimIncomplete() {
    throw core::Error(core::ErrorKind::NotFound, "Visible retail SCRIM is incomplete");
}

// Needed in the counting and again in drawScrim, because the counting is skipped when the frame
// key has not changed. Both dereference the optional SCRIM model right after this call.
void requireCompleteScrim(const WorldBuildInputs& in) {
    if (!in.session.scrimModel().has_value() || !in.snapshot.scrim.hasTransform ||
        !in.snapshot.scrim.complete) {
        failScrimIncomplete();
    }
}

bool isOpticFrame(const RenderSnapshot& snapshot) noexcept { return snapshot.isOpticModeThree(true); }

// The guest's flashlight overrides the weapon in the inventory. The result feeds both the counting
// and the pass context, so that room is reserved for the same weapon the passes are given.
game::WeaponId playerWeaponOf(const WorldBuildInputs& in) noexcept {
    return in.snapshot.guestFlashlight ? game::kFlashlight : in.session.locomotion().inventory.currentWeapon;
}

// The model a scanner lookup stands for: the object's own, else the one its slot names.
const game::GmdModel* scannerMesh(const game::GameplaySession& session, std::uint16_t object) noexcept {
    // An object with an entry of its own is answered from that entry, even when it has no mesh and
    // the result is null. The slot is consulted only when there is no entry.
    if (const game::MissionModelEntry* entry = session.objectModel(object)) {
        return entry->meshModel();
    }
    const auto slots = session.objectSlots();
    const auto models = session.modelEntries();
    // The slot index is tested before the slot's modelIndex is read, and that index before it is
    // used on the models.
    if (object >= slots.size() || slots[object].modelIndex >= models.size()) {
        return nullptr;
    }
    return models[slots[object].modelIndex].meshModel();
}

// The number of texture names of a weapon's definition: its names from the first while non-empty.
std::uint64_t definitionTextureCount(game::WeaponId weapon) {
    // The first empty name ends the count, so names \"a\", \"b\", empty, \"c\" give 2.
    const game::WeaponDefinition& definition = game::weaponDefinition(weapon);
    std::uint64_t n = 0;
    while (n < definition.textureNames.size() && !definition.textureNames[n].empty()) {
        ++n;
    }
    return n;
}

// These sizes become part of the frame key. A list that feeds the counting but is missing here
// could grow within a guest frame without a new reservation, so a new counted input of that sort
// needs a field as well.
WorldFrameSizes frameSizesOf(const WorldBuildInputs& in, const ModelDrawing& drawing) noexcept {
    return {.glassShards = drawing.glassShards().size(),
            .cameraSprites = in.cameraSprites.size(),
            .cameraPrimitives = in.cameraPrimitives.size(),
            .effectLights = in.snapshot.effectLights.size(),
            .itemRecords = in.snapshot.itemRecords.size(),
            .opticTrailTriangles = in.opticHistory.totalTriangleCount(),
            .scrimVisible = in.scrimVisible};
}

// The latest capture's camera for the optic recording. The precise tables key a matrix by its address, so
// it lives at one place for the whole run rather than on the build's stack.
math::GteMatrix gLatestCameraMatrix{};

void loadCamera(const math::GteMatrix& camera, std::int32_t projectionDistance) noexcept {
    loadCameraIntoGte(camera);
    Hal_GteSetScreenOffset(192, 120);
    Hal_GteSetProjectionDistance(static_cast<std::uint16_t>(projectionDistance));
}

// Runs the silhouette pass with the camera of the latest snapshot, which may differ from the one
// this frame is drawn with, and stores the result under that snapshot's guest frame. The GTE and
// the PGXP vertex list are shared state, so both are put back before the terrain is drawn.
void recordOpticSilhouettes(const WorldBuildInputs& in, const WorldPassContext& context) {
    PGXP_VertexList& list = PGXP_GetVertexList();
    const std::uint32_t savedCount = list.count;
    const bool savedFilled = list.filledThisFrame;

    const CameraPose& latestPose = in.latestSnapshot.camera;
    gLatestCameraMatrix = buildGteCameraMatrix(latestPose);
    registerPreciseCamera(&gLatestCameraMatrix, latestPose);
    loadCamera(gLatestCameraMatrix, latestPose.projectionDistance);

    // The list's storage goes round the ring: push hands back what the ring no longer holds.
    static OpticSilhouetteList recorded;
    // Cleared here because the callback may be absent. An empty list is pushed in that case, and
    // the guest frame still counts as recorded, so isStale turns false for it.
    recorded.triangles.clear();
    if (in.passes != nullptr && in.passes->opticSilhouettes) {
        in.passes->opticSilhouettes(context, gLatestCameraMatrix, recorded);
    }
    in.opticHistory.push(in.latestSnapshot.guestFrame, recorded);

    // Taking the count back gives up the vertices the recording appended, and the frame's own
    // drawing goes on from where the list stood.
    list.count = savedCount;
    list.filledThisFrame = savedFilled;
    loadCamera(in.camera, in.snapshot.camera.projectionDistance);
}

// Wraps the guest's SCRIM transform in a made-up object slot, so that the model can go through the
// same drawEmdModel call that takes placed objects.
void drawScrim(const WorldBuildInputs& in, ModelDrawing& drawing, WorldFrameStats& stats) {
    requireCompleteScrim(in);
    const game::EmdModel& model = *in.session.scrimModel();
    const game::LegacyGteMatrix& transform = in.snapshot.scrim.transform;
    game::MissionObjectSlot placement{};
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            // The guest's rotation is nine values in row order: row 1, column 2 comes from
            // rotation[5].
            placement.pose.m[row][column] = transform.rotation[row * 3 + column];
        }
    }
    // Only the second component changes sign. A y of 100 becomes -100, and INT_MIN stays INT_MIN,
    // since the unsigned subtraction wraps.
    placement.pose.t[0] = transform.translation[0];
    // Negated without overflow: the guest's word may be INT_MIN.
    placement.pose.t[1] = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(transform.translation[1]));
    placement.pose.t[2] = transform.translation[2];
    placement.scale = {4096, 4096, 4096};
    // These are the same four bits that the scene signature records as the SCRIM model's bank, so
    // the zone used for drawing and the keyed bank change together.
    const std::uint32_t zone = (model.flagWord >> 4) & 0xF;
    drawing.drawEmdModel(model, placement, zone, in.camera, in.tables.scrim, in.store, stats, true, false);
}

// The member pointer names which callback to run. A missing table or an unset callback skips the
// pass, so callers need no test of their own.
void runPass(const WorldPassCallPoints::Pass WorldPassCallPoints::*pass, const WorldPassContext& context) {
    const WorldPassCallPoints* passes = context.inputs.passes;
    if (passes != nullptr && passes->*pass) {
        (passes->*pass)(context);
    }
}

} // namespace

// The room left is compared before adding, because an unsigned sum would wrap unnoticed: with 2
// left, an n of 2 fits and an n of 3 throws. The counter keeps its value when this throws.
void addPrimitiveCount(std::uint64_t& counter, std::uint64_t n, std::string_view category) {
    if (n > std::numeric_limits<std::uint64_t>::max() - counter) {
        failOverflow(category);
    }
    counter += n;
}

// Reserves four shadow packets for each face, so 200 faces add 800. The limit keeps 4 * n from
// wrapping, and addPrimitiveCount then guards the sum.
void ShadowPrimitiveCounter::add(std::uint64_t n, std::string_view category) const {
    if (n > kQuadrupleLimit) {
        failOverflow(category);
    }
    addPrimitiveCount(shadow, 4 * n, category);
}

// Adds nothing for an id above the highest weapon, a weapon without a model, an index outside the
// list or a model without a mesh. A mesh of 100 faces adds 100 to the objects; thermal drawing
// adds 100 and a history of 300, and a shadow adds 400.
void WeaponPrimitiveCounter::addWeapon(std::uint32_t weapon, bool withShadow, bool withThermal) const {
    if (weapon > kHighestWeaponId) {
        return;
    }
    const std::optional<std::uint16_t> modelIndex = session.weaponModel(static_cast<game::WeaponId>(weapon));
    const auto models = session.modelEntries();
    if (!modelIndex || *modelIndex >= models.size()) {
        return;
    }
    const game::GmdModel* mesh = models[*modelIndex].meshModel();
    if (mesh == nullptr) {
        return;
    }
    const std::uint64_t n = mesh->faces.size();
    addPrimitiveCount(object, n, "Weapon model");
    if (withThermal) {
        addPrimitiveCount(thermal, n, "SVD thermal weapon");
        for (int i = 0; i < 3; ++i) {
            addPrimitiveCount(thermalHistory, n, "SVD thermal weapon history");
        }
    }
    if (withShadow) {
        shadow.add(n, "Weapon shadow");
    }
}

bool guestEffectListsInUse(const RenderSnapshot& snapshot, const game::GameplaySession& session) noexcept {
    return retailEffectsMode(snapshot, session);
}

// Counts the fire items that no guest effect record stands for, so that an effect present in both
// lists is not counted here. While the guest's lists are not in use, every item counts.
std::uint64_t countLegacyEffects(const RenderSnapshot& snapshot, const game::GameplaySession& session) {
    const bool listsInUse = guestEffectListsInUse(snapshot, session);
    std::uint64_t count = 0;
    for (const game::GuestEffectRecord& item : snapshot.fireEffectItems) {
        // The id is the low 16 bits read as signed: 0xFFFF becomes -1, which can match no record,
        // so such an item is counted.
        const auto id = static_cast<std::int16_t>(item.values[0]);
        const std::uint8_t kind = item.bytes[0];
        const bool represented =
            listsInUse && id >= 0 &&
            std::any_of(snapshot.guestEffectRecords.begin(), snapshot.guestEffectRecords.end(),
                        [&](const game::LegacyEffectRecord& record) {
                            // Slot and family must both agree; slot 3 of one family does not stand
                            // for slot 3 of another.
                            return record.slot == id && record.slotFamily == kind;
                        });
        if (!represented) {
            ++count;
        }
    }
    return count;
}

// The pointer leads into the snapshot's own storage, so it holds only as long as the snapshot
// lives and its transform list is not resized.
std::pair<const ObjectTransformRecord*, std::size_t> objectTransformSpan(const RenderSnapshot& snapshot) noexcept {
    return {snapshot.objectTransforms.data(), snapshot.objectTransforms.size()};
}

// Works out upper bounds and reserves every list from them. It has to run before the buffers are
// locked. An overflow throws partway, with some lists perhaps reserved already, which is harmless
// to the frame key because the caller stores that afterwards.
WorldPrimitiveCounts countAndReserveWorldPrimitives(const WorldBuildInputs& in, ModelDrawing& drawing,
                                                    bool opticFrame, game::WeaponId playerWeapon) {
    const game::GameplaySession& session = in.session;
    const RenderSnapshot& snapshot = in.snapshot;
    WorldPacketStore& store = in.store;
    WorldPrimitiveCounts c;
    // The weapon counter is handed this same shadow counter, so shadows of bodies and of weapons
    // add up in c.shadow.
    const ShadowPrimitiveCounter shadow{c.shadow};
    const WeaponPrimitiveCounter weapons{session, c.object, c.thermal, c.thermalHistory, shadow};
    const auto models = session.modelEntries();
    const auto slots = session.objectSlots();

    // Terrain.
    const auto rooms = session.worldModels();
    for (const std::uint16_t room : in.visibleRooms) {
        if (room < rooms.size()) {
            addPrimitiveCount(c.terrain, rooms[room].model.polygonCount(), "Terrain");
        }
    }
    // Tested before the multiplication below, which would otherwise wrap to a small reservation.
    if (c.terrain > kQuadrupleLimit) {
        failOverflow("Terrain");
    }
    // Each list is sized as if it had to take every polygon: 10 polygons reserve 40 triangles and
    // 10 quads.
    store.terrainTriangles.reserve(4 * c.terrain);
    store.terrainQuads.reserve(c.terrain);

    // SCRIM.
    if (in.scrimVisible) {
        requireCompleteScrim(in);
        addPrimitiveCount(c.object, session.scrimModel()->polygonCount(), "Retail SCRIM");
    }

    // Active objects.
    for (const std::uint16_t i : session.activeObjects()) {
        const game::MissionModelEntry* entry = session.objectModel(i);
        if (entry == nullptr) {
            continue;
        }
        if (const game::GmdModel* mesh = entry->meshModel()) {
            addPrimitiveCount(c.object, mesh->faces.size(), "Object model");
        } else if (const game::HmdModel* hmd = entry->hmdModel()) {
            const std::uint64_t n = hmd->faces.size();
            addPrimitiveCount(c.object, n, "Actor model");
            const game::MissionObjectRuntimeState* state = session.objectRuntimeState(i);
            // A runtime state or an animation makes an HMD object an actor. Only actors get shadow
            // room, and thermal room on top in an optic frame; other HMD objects count as plain
            // models.
            const bool actor = state != nullptr || session.isAnimatedObject(i);
            const bool thermal = opticFrame && actor;
            if (thermal) {
                addPrimitiveCount(c.thermal, n, "SVD thermal actor");
                for (int k = 0; k < 3; ++k) {
                    // Three times the faces, one share for each of the three trails that can be
                    // drawn behind the current frame.
                    addPrimitiveCount(c.thermalHistory, n, "SVD thermal actor history");
                }
            }
            if (actor) {
                shadow.add(n, "Actor shadow");
            }
            if (const std::optional<game::WeaponId> held = session.heldWeaponOfObject(i)) {
                weapons.addWeapon(*held, actor, thermal);
            } else if (state != nullptr) {
                // The imported weapon is a fallback for objects with a runtime state, asked only
                // when the session names no held weapon, so a weapon is not counted twice.
                if (const std::optional<game::WeaponId> imported = session.importedHeldWeapon(i)) {
                    weapons.addWeapon(*imported, actor, thermal);
                }
            }
        } else if (entry->kind() != game::MissionModelKind::SpfxFrames) {
            // Any kind not handled above is taken to be an EMD model. std::get throws for anything
            // else, so a new model kind needs its own branch before this one.
            addPrimitiveCount(c.object, std::get<game::EmdModel>(entry->model).polygonCount(), "Object scene");
        } else if (!session.frameImported()) {
            addPrimitiveCount(c.effect, kFireObjectPrimitives, "Object fire");
        }
    }
    // This goes through every slot, not just the active objects, and leaves it to the drawing to
    // say which of them hold a burning fire model.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (drawing.activeFireObjectModel(session, i) != nullptr) {
            addPrimitiveCount(c.effect, kFireObjectPrimitives, "Distant authored fire");
        }
    }

    // The virus scanner's target and its marker.
    if (snapshot.guestScannerView) {
        const std::optional<std::uint16_t> target = session.findScannerTargetObject();
        if (target) {
            if (const game::GmdModel* mesh = scannerMesh(session, *target)) {
                addPrimitiveCount(c.object, mesh->faces.size(), "Virus scanner static body");
            }
        }
        // The marker search is told which object is the target, or 0xFFFF when there is none.
        // Target and marker faces come on top of what the active object loop counted.
        const std::optional<std::uint16_t> marker =
            session.findScannerMarkerObject(target.value_or(kNoObject));
        if (marker) {
            if (const game::GmdModel* mesh = scannerMesh(session, *marker)) {
                addPrimitiveCount(c.object, mesh->faces.size(), "Virus scanner reveal");
            }
        }
    }

    addPrimitiveCount(c.object, drawing.glassShards().size(), "Glass shards");

    // The player.
    const std::uint16_t playerModel = session.playerModelIndex();
    // The index is tested against the list before use. With an index out of range, or a player
    // model that is not HMD, neither the body nor the weapon or shadow is counted.
    if (const game::HmdModel* hmd = playerModel < models.size() ? models[playerModel].hmdModel() : nullptr) {
        const std::uint64_t n = hmd->faces.size();
        addPrimitiveCount(c.object, n, "Player model");
        // With health at 0 the weapon is left out while the body still counts. In the optic view
        // neither of them gets shadow room.
        if (session.locomotion().inventory.health != 0) {
            weapons.addWeapon(playerWeapon, !snapshot.opticView, false);
        }
        if (!snapshot.opticView) {
            shadow.add(n, "Player shadow");
        }
    }

    // Effects, which the fire drawing emits as object triangles and quads.
    addPrimitiveCount(c.effect, countLegacyEffects(snapshot, session), "Legacy effect");
    // The flamethrower's ribbons come from the guest once it hands its frames over; before that the native
    // flame stands in while the weapon is in hand (a spare count costs a few packets of room, a missing one
    // would drop flames).
    if (playerFlamethrowerFlamesDrawn(session)) {
        addPrimitiveCount(c.effect, kFlamethrowerPrimitives, "Flamethrower");
    }
    // While the guest's lists are in use this native estimate is left out. Otherwise one active
    // light of kind 1 and one shot of kind 3 add 6 + 9 = 15, and shots of other kinds than burning
    // and explosion add nothing.
    if (!guestEffectListsInUse(snapshot, session)) {
        for (const game::EffectLightRecord& light : session.effectLights()) {
            if (light.active != 0 && light.kind == kLightGivingEffect) {
                addPrimitiveCount(c.effect, kProjectileExplosionPrimitives, "Projectile explosion");
            }
        }
        for (const game::ShotEvent& shot : session.shotEvents()) {
            if (shot.kind == kShotKindBurning) {
                addPrimitiveCount(c.effect, kBurningPrimitives, "Burning effect");
            } else if (shot.kind == kShotKindExplosion) {
                addPrimitiveCount(c.effect, kExplosionPrimitives, "Explosion effect");
            }
        }
    }
    // Effects are drawn through the object buffers, so their total joins the objects after the
    // last effect is counted and before the limit test. With 300 object primitives and 15 from
    // effects the lists get 1260 triangles and 315 quads.
    addPrimitiveCount(c.object, c.effect, "Fire effect");
    if (c.object > kQuadrupleLimit) {
        failOverflow("Object");
    }

    store.objectTriangles.reserve(4 * c.object);
    store.objectQuads.reserve(c.object);
    // Not multiplied by four again, because ShadowPrimitiveCounter has done that already.
    store.dynamicActorShadows.reserve(c.shadow);
    store.fallbackPlayerTriangles.reserve(kFallbackPlayerTriangles);
    const bool silhouettesOfEverything = snapshot.guestScannerView || opticFrame;
    // In the scanner view or an optic frame the silhouettes may cover every object. In other
    // frames c.thermal is 0, as thermal counts arise only in optic frames.
    store.opticSubjectSilhouettes.reserve(silhouettesOfEverything ? std::max(c.thermal, c.object) : c.thermal);
    // The ring's total is read before this frame's silhouettes are pushed. That is enough, since
    // trails passes over the newest record and the ones it returns were in the ring already.
    store.opticMotionTrails.reserve(std::max(c.thermalHistory, in.opticHistory.totalTriangleCount()));
    // The combat effects bound every list they draw, so that these fixed budgets cover any frame.
    store.effectLines.reserve(kEffectLinePacketBudget);
    store.combatEffectLines.reserve(kCombatLinePacketBudget);
    store.combatEffectTriangles.reserve(kCombatTrianglePacketBudget);
    store.effectSpriteQuads.reserve(kEffectSpritePacketBudget);
    store.retailWorldDecals.reserve(kDecalPacketBudget);
    store.park2FlamethrowerRibbons.reserve(session.flameRibbonRecords().size());

    // Pickups.
    for (const game::LegacyDroppedItem& item : snapshot.itemRecords) {
        addPrimitiveCount(c.pickup, game::weaponTextureNames(item.itemId).size(), "Pickup sprite");
    }
    const std::uint64_t keycardSprites = game::weaponTextureNames(kKeycardTextureWeapon).size();
    for (const std::uint16_t i : session.activeObjects()) {
        // The active list may name objects past the end of either list. The second test keeps
        // slots[i] in range.
        if (i >= snapshot.objects.size() || i >= slots.size()) {
            continue;
        }
        const game::MissionModelEntry* entry = session.objectModel(i);
        if (entry != nullptr && drawing.isKeycardPickup(slots[i], entry->name)) {
            addPrimitiveCount(c.pickup, keycardSprites, "Keycard pickup sprite");
        }
    }
    store.retailPickupSprites.reserve(c.pickup);

    // Projectiles.
    for (const game::EffectLightRecord& light : snapshot.effectLights) {
        const std::uint8_t weapon = light.parameters[0];
        // Only active lights of the projectile kind count, and only for weapons 19 and 20. Each
        // adds as many packets as its definition has leading texture names.
        if (light.active != 0 && light.kind == kProjectileEffect &&
            (weapon == kFirstProjectileWeapon || weapon == kSecondProjectileWeapon)) {
            addPrimitiveCount(c.projectile, definitionTextureCount(weapon), "Projectile sprite");
        }
    }
    store.projectileSprites.reserve(c.projectile);

    // The guest's own primitives, one packet per record at most.
    const std::uint64_t sprites = snapshot.guestEffectRecords.size() + in.cameraSprites.size();
    const std::uint64_t points = snapshot.guestEffectPoints.size();
    // Which of the eight lists below a record ends up in is not known yet, so each gets room for
    // all of them: 10 guest lines and 5 camera primitives reserve 15 everywhere.
    const std::uint64_t primitives = snapshot.guestLineRecords.size() + in.cameraPrimitives.size();
    store.retailGuestSprites.reserve(sprites);
    store.retailGuestLines.reserve(points);
    store.retailGuestLineModes.reserve(points);
    store.retailRawTiles.reserve(primitives);
    store.retailRawFlatLines.reserve(primitives);
    store.retailRawFlatTriangles.reserve(primitives);
    store.retailRawFlatQuads.reserve(primitives);
    store.retailTexturedGlassFragments.reserve(primitives);
    store.retailRawGouraudLines.reserve(primitives);
    store.retailRawGouraudTriangles.reserve(primitives);
    store.retailRawDrawModes.reserve(primitives);
    return c;
}

// Builds the whole frame in a fixed order: clear the tables, begin the caches, count and reserve,
// lock, then draw. Throws when the SCRIM is visible but incomplete, when a count overflows or when
// a packet buffer moved; the tables are then only partly built.
WorldFrameStats buildWorldOrderingTables(const WorldBuildInputs& in, ModelDrawing& drawing) {
    const game::GameplaySession& session = in.session;
    const RenderSnapshot& snapshot = in.snapshot;
    WorldOrderingTables& tables = in.tables;
    WorldPacketStore& store = in.store;

    // A. The frame's set-up.
    const bool opticFrame = isOpticFrame(snapshot);
    Hal_ClearOrderingTableReverse(tables.main.data());
    // The optic, SCRIM and scanner tables are cleared only when their part of the frame is on.
    // Otherwise this function leaves them as they were, so whoever reads them has to go by the
    // same conditions.
    if (opticFrame) {
        Hal_ClearOrderingTableReverse(tables.opticTrail.data());
        Hal_ClearOrderingTableReverse(tables.opticSubject.data());
    }
    Hal_ClearOrderingTableReverse(tables.shadow.data());
    if (in.scrimVisible) {
        Hal_ClearOrderingTableReverse(tables.scrim.data());
    }
    if (snapshot.guestScannerView) {
        Hal_ClearOrderingTableReverse(tables.scanner.data());
    }
    Hal_ClearOrderingTableReverse(tables.guestPrimitive.data());
    Hal_ClearOrderingTableReverse(tables.effect.data());

    store.beginFrame();
    // Comes before frameSizesOf, which reads the glass shards of this same drawing object.
    drawing.frameBegun(snapshot.guestFrame);

    buildFrameLighting(session, in.catalogue, snapshot, in.weaponEvents, in.fireEvents, in.recentShotEvents,
                       drawing, in.frameLighting);
    // The key is hashed from the object transforms and the light's projection distance, and goes
    // to the terrain cache together with the guest frame, the room and the visible rooms.
    const std::uint64_t lightingKey =
        hashWorldLightingKey(snapshot.objectTransforms, gWorldLightProjectionDistance);
    in.terrainLighting.beginFrame(snapshot.guestFrame, session.currentRoom(), lightingKey, in.visibleRooms);
    in.groundColours.beginFrame(session.currentRoom(), session.activeWorldModels(), snapshot.objects.size());

    const game::WeaponId playerWeapon = playerWeaponOf(in);

    bool recordOptic = false;
    if (!opticFrame) {
        // Leaving the optic mode drops the ring, so that coming back to it does not show trails
        // from the earlier stretch.
        in.opticHistory.clear();
    } else {
        const RenderSnapshot& latest = in.latestSnapshot;
        // Several rendered frames may show the same guest frame; only the first one records it.
        // The latest snapshot must be in the optic mode as well, since the silhouettes are taken
        // from it.
        recordOptic = latest.isOpticModeThree(true) && in.opticHistory.isStale(latest.guestFrame);
    }

    // The key, with the sizes of every counted input that can change within one guest frame. It is stored
    // only once the reservations for it are made, so a count that failed is taken again next frame.
    const WorldFrameSizes sizes = frameSizesOf(in, drawing);
    const bool changed = store.frameKeyDiffers(snapshot.guestFrame, session.currentRoom(), in.visibleRooms,
                                               snapshot.opticView, snapshot.opticMode,
                                               snapshot.guestScannerView, sizes);

    // B. Counting and reservation.
    if (changed) {
        countAndReserveWorldPrimitives(in, drawing, opticFrame, playerWeapon);
        store.commitFrameKey(snapshot.guestFrame, session.currentRoom(), in.visibleRooms, snapshot.opticView,
                             snapshot.opticMode, snapshot.guestScannerView, sizes);
    }

    // C. Lock.
    store.forEachBuffer([](auto& buffer) { buffer.lock(); });

    // D. Statistics.
    WorldFrameStats stats{.enabled = in.statistics};

    // F comes before E's context is needed: the view volume of the frame's camera.
    const std::int32_t projectionDistance = snapshot.camera.projectionDistance;
    const ViewVolume view = buildViewVolume(in.camera, projectionDistance);
    const WorldPassContext context{.inputs = in,
                                   .drawing = drawing,
                                   .stats = stats,
                                   .view = view,
                                   .playerWeapon = playerWeapon,
                                   .opticFrame = opticFrame};

    // E. The night-vision silhouettes of a new guest frame.
    if (recordOptic) {
        // Must come before the trails are drawn, as the push moves the ring on by one and so
        // decides which slots count as trails.
        recordOpticSilhouettes(in, context);
    }

    // F. The frame's camera in the GTE.
    loadCamera(in.camera, projectionDistance);

    // G. Terrain.
    drawWorldTerrain({.rooms = session.worldModels(),
                      .visibleRooms = in.visibleRooms,
                      .snapshot = snapshot,
                      .camera = in.camera,
                      .view = view,
                      .orderingTable = tables.main,
                      .lightingCache = in.terrainLighting,
                      .vlfTexturePageMask = in.vlfTexturePageMask,
                      .store = store,
                      .stats = stats});

    // H. SCRIM.
    if (in.scrimVisible) {
        drawScrim(in, drawing, stats);
    }

    // I. Passes.
    runPass(&WorldPassCallPoints::objectShadows, context);
    runPass(&WorldPassCallPoints::objectModels, context);
    if (opticFrame) {
        // The trails build up after the ring was cleared: the first recorded frame has none, the
        // second has one and the fourth has all three. Slots still empty come back null and are
        // skipped.
        for (const OpticSilhouetteHistory::Trail& trail : in.opticHistory.trails()) {
            if (trail.slot != nullptr) {
                drawing.drawOpticSilhouetteList(trail.slot->triangles, trail.kind, trail.place,
                                                tables.opticTrail, store, stats);
            }
        }
    }
    runPass(&WorldPassCallPoints::pickupSprites, context);
    runPass(&WorldPassCallPoints::projectileSprites, context);
    drawing.drawGlassShards(in.alpha, in.camera, tables.main, store, stats);
    drawing.drawCombatEffects(session, in.renderTick, in.frameSeconds, in.weaponEvents, in.fireEvents, in.recentShotEvents,
                              in.latestSnapshot.spfxRecords, in.effectLines, in.guestEffectItems, in.residency,
                              in.combatTextures, in.catalogue, snapshot, in.camera, tables.main, tables.effect,
                              store, stats);
    runPass(&WorldPassCallPoints::guestPrimitives, context);
    // The same condition as for clearing the scanner table and counting its target and marker, so
    // the pass finds both prepared.
    if (snapshot.guestScannerView) {
        runPass(&WorldPassCallPoints::virusScanner, context);
    }
    runPass(&WorldPassCallPoints::playerModel, context);

    // J. End.
    if (!store.isStorageStable()) {
        throw core::Error(core::ErrorKind::InvalidData, "Primitive storage moved while building the OT");
    }
    return stats;
}

} // namespace cx::platform
