#pragma once

// One presented frame of the running mission as PSX packets linked into eight ordering tables, which the frame
// renderer then draws. The build prepares the frame (tables cleared, packet store emptied, the frame's lights
// gathered, the lighting caches started), sizes the packet store (counting every pass's primitives only when
// the frame key changed, and reserving each buffer for its count), locks the store, records the night-vision
// silhouettes of a new guest frame, draws the terrain and the SCRIM itself and then runs the passes in a fixed
// order: object shadows, object models, optic trails, pickups, projectiles, glass shards, combat effects, the
// guest's own primitives, the virus scanner and the player. Nothing moves a packet once it is linked: a pass
// that would outgrow its buffer finds it exhausted instead, so every count here covers what its pass emits.
//
// The passes that belong to the object, actor, sprite and guest-primitive drawing reach the build as call
// points the gameplay loop fills; an empty call point draws nothing. Main thread only; a frame whose key did
// not change allocates nothing.

#include "game/bridge/presentation/legacy_presentation_accumulator.h"
#include "game/session/models/mission_models.h"
#include "game/session/player/weapon_table.h"
#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/models/model_drawing.h"
#include "render/world/build/optic_silhouette_history.h"
#include "render/world/culling/view_volume.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

namespace cx::game {
class ActorAnimationCatalog;
class CombatEffectTextures;
class GameplaySession;
class MissionTextureResidency;
struct ShotEvent;
} // namespace cx::game

namespace cx::platform {

class HudAtlas;
class ObjectGroundColourCache;
class WorldLightingCache;
struct FrameLightingState;

// The eight tables of a world build, owned by the frame renderer and drawn by it after the build; every one is
// drawn from its last entry.
struct WorldOrderingTables {
    using Table = std::array<PacketTag, kOrderingTableEntries>;

    Table main{};           // terrain, models, sprites, shards, combat effects, guest primitives, the player
    Table opticTrail{};     // night-vision motion trails (cleared only in optic mode 3)
    Table opticSubject{};   // live night-vision silhouettes (cleared only in optic mode 3)
    Table shadow{};         // actor ground shadows
    Table scrim{};          // the retail SCRIM model (cleared only while it is visible)
    Table scanner{};        // the virus scanner's target (cleared only in the scanner view)
    Table guestPrimitive{}; // the guest's own overlay primitives
    Table effect{};         // fire, combat flames and the guest's additive primitives
};

struct WorldPassCallPoints;

// Everything one world build reads and writes besides the model drawing. The references must stay valid, and
// everything the packets point at unchanged, until the frame renderer has drawn the tables.
struct WorldBuildInputs {
    const game::GameplaySession& session;
    // Room indices into the session's world models, in drawing order; part of the frame key.
    std::span<const std::uint16_t> visibleRooms;
    const game::MissionTextureResidency& residency;   // for the guest primitive pass and the fire drawing
    const HudAtlas* hudAtlas = nullptr;                // for the pickup and projectile passes
    const game::CombatEffectTextures& combatTextures; // the SPFX and CFIRE atlas
    const game::ActorAnimationCatalog& catalogue;
    std::uint64_t renderTick = 0;  // the gameplay loop's presented-frame count
    double frameSeconds = 1.0 / 60.0; // presented time since the previous frame
    std::uint64_t sessionTick = 0; // for the player pass
    // The presentation accumulator's render-side lists and the loop's recent shot events.
    std::span<const game::LegacyWeaponEvent> weaponEvents;
    std::span<const game::LegacyFireEvent> fireEvents;
    std::span<const game::ShotEvent> recentShotEvents;
    std::span<const game::LegacyEffectLine> effectLines;
    std::span<const game::LegacyEffectShape> guestEffectItems;
    std::span<const game::LegacyEffectRecordView> cameraSprites;
    std::span<const game::LegacyPrimitiveView> cameraPrimitives;
    double alpha = 1.0; // the frame's phase between the last two guest steps
    const RenderSnapshot& latestSnapshot; // the newest capture, not blended: optic recording, SPFX records
    const RenderSnapshot& snapshot;       // the blended snapshot everything else draws
    // The blended camera's matrix, registered as the precise camera; it must stay at its address while the
    // tables are drawn.
    const math::GteMatrix& camera;
    WorldOrderingTables& tables;
    OpticSilhouetteHistory& opticHistory;
    FrameLightingState& frameLighting;
    WorldLightingCache& terrainLighting;
    ObjectGroundColourCache& groundColours;
    WorldPacketStore& store;
    // The mission's VLF texture pages, the fallback of the terrain's texture selectors.
    std::uint32_t vlfTexturePageMask = 0;
    bool scrimVisible = false; // the frame renderer decided that the retail SCRIM shows this frame
    bool statistics = false;   // becomes WorldFrameStats::enabled
    // The passes the build does not draw itself; null runs none of them.
    const WorldPassCallPoints* passes = nullptr;
};

// What every pass is called with: the build's inputs and what the build worked out for the frame.
struct WorldPassContext {
    const WorldBuildInputs& inputs;
    ModelDrawing& drawing;
    WorldFrameStats& stats;
    const ViewVolume& view;
    game::WeaponId playerWeapon = 0; // 21 (the flashlight) while the guest shows it, else the current weapon
    bool opticFrame = false;         // the blended snapshot is in optic mode 3
};

// The passes other drawers fill, called in this order after the terrain and the SCRIM: objectShadows,
// objectModels, (the build's optic trails), pickupSprites, projectileSprites, (glass shards and combat effects
// through the model drawing), guestPrimitives, virusScanner, playerModel. Each draws into the tables its role
// names (WorldOrderingTables) and the buffers the build reserved for it.
struct WorldPassCallPoints {
    using Pass = std::function<void(const WorldPassContext&)>;

    Pass objectShadows;     // props' and terrain's shadows, with the frame lighting's object candidates
    Pass objectModels;      // meshes, actors, held weapons, fire; main, optic subject, shadow, effect tables
    Pass pickupSprites;     // main table
    Pass projectileSprites; // main table
    Pass guestPrimitives;   // main, effect and guest primitive tables
    Pass virusScanner;      // scanner table, in the scanner view
    Pass playerModel;       // main and shadow tables, or the store's player table

    // Records the actors' kind-0 silhouettes of the latest guest frame into `list` without emitting packets,
    // with `latestCamera` (the latest snapshot's camera matrix, loaded into the GTE).
    std::function<void(const WorldPassContext&, const math::GteMatrix& latestCamera,
                       OpticSilhouetteList& list)>
        opticSilhouettes;
};

// Builds the frame's tables (see the file comment) and returns its statistics. Throws cx::core::Error:
// InvalidData "<category> primitive count overflows" when a count would pass 2^64 - 1, and "Terrain primitive
// count overflows" or "Object primitive count overflows" when four times the terrain or object count would;
// NotFound "Visible retail SCRIM is incomplete" when the SCRIM is to be drawn without its model or its
// complete transform (while counting, and again at its step); InvalidData "Primitive storage moved while
// building the OT" when some buffer was not locked or moved; and whatever the terrain pass, the packet store,
// the model drawing and the passes throw. After a failure the tables and store are as far as the build got;
// a count that failed leaves the frame key uncommitted, so the next build counts again.
WorldFrameStats buildWorldOrderingTables(const WorldBuildInputs& inputs, ModelDrawing& drawing);

// ---- counting ----

// counter += n, or InvalidData "<category> primitive count overflows" when the sum would pass 2^64 - 1.
void addPrimitiveCount(std::uint64_t& counter, std::uint64_t n, std::string_view category);

// Ground shadows take four triangles for each triangle of their caster.
struct ShadowPrimitiveCounter {
    std::uint64_t& shadow;

    // Adds 4 n; InvalidData "<category> primitive count overflows" when n > 2^62 - 1 or the sum overflows.
    void add(std::uint64_t n, std::string_view category) const;
};

// A held weapon's model in the counts: its triangles as an object model, as a thermal silhouette and its
// three trails, and as a ground shadow.
struct WeaponPrimitiveCounter {
    const game::GameplaySession& session;
    std::uint64_t& object;
    std::uint64_t& thermal;
    std::uint64_t& thermalHistory;
    const ShadowPrimitiveCounter& shadow;

    // Ids above 25, weapons whose model the level does not hold and models that are no mesh count nothing.
    // Throws InvalidData "Weapon shadow primitive count overflows" and the counters' overflow errors.
    void addWeapon(std::uint32_t weapon, bool withShadow, bool withThermal) const;
};

// The snapshot's fire effect items that no guest effect record stands for (counted for the fire drawing).
std::uint64_t countLegacyEffects(const RenderSnapshot& snapshot, const game::GameplaySession& session);

// Whether the snapshot's guest effect lists are used in place of the session's own effect lights and shots:
// the snapshot read them whole and the session imported its frame.
bool guestEffectListsInUse(const RenderSnapshot& snapshot, const game::GameplaySession& session) noexcept;

// The snapshot's object transforms, as the terrain lighting key hashes them.
std::pair<const ObjectTransformRecord*, std::size_t> objectTransformSpan(const RenderSnapshot& snapshot) noexcept;

// What one count reserves, buffer by buffer (the rest of the store's buffers have fixed or list-sized
// budgets computed with them).
struct WorldPrimitiveCounts {
    std::uint64_t terrain = 0;        // polygons: 4 terrain triangles and one terrain quad each
    std::uint64_t object = 0;         // primitives of models, shards and fire: 4 triangles and one quad each
    std::uint64_t shadow = 0;         // "Dynamic actor shadows"
    std::uint64_t thermal = 0;        // "Optic subject silhouettes" before the optic and scanner views' floor
    std::uint64_t thermalHistory = 0; // "Optic motion trails" before the history's floor
    std::uint64_t effect = 0;         // the fire share of `object`
    std::uint64_t pickup = 0;         // "Retail pickup sprites"
    std::uint64_t projectile = 0;     // "Projectile sprites"

    bool operator==(const WorldPrimitiveCounts&) const = default;
};

// Counts the frame's primitives by the rules of each draw category and reserves every buffer of the store for
// them (the store must be emptied and unlocked). `opticFrame` is optic mode 3 on the blended snapshot,
// `playerWeapon` the weapon the player pass draws; the optic history is read before this frame's push.
WorldPrimitiveCounts countAndReserveWorldPrimitives(const WorldBuildInputs& inputs, ModelDrawing& drawing,
                                                    bool opticFrame, game::WeaponId playerWeapon);

} // namespace cx::platform
