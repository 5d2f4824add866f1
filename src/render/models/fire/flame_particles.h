#pragma once

// The CFIRE flame particles the native renderer draws itself: a run of particles becomes camera-facing,
// semi-transparent CFIRE sprites (and, with volumetric effects on, flame volumes), and the combat effects
// build their runs here for the player's flamethrower, the guest's fire records, projectile explosions,
// explosions and burning spots. Main thread only, inside the world build.
//
// The pass functions draw with the first model entry of the SPFX frame family: the caller skips them when the
// session has none. Each builds its particles in a fixed local array, except the guest fire records, which
// reuse the caller's vector.

#include "math/gte_matrix.h"
#include "render/models/fire_records.h"
#include "render/models/model_drawing.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct GR_VolumetricEffect;

namespace cx::game {
struct SpfxAtlas;
struct SpfxFrameSet;
} // namespace cx::game

namespace cx::platform {

struct CameraPose;
struct WorldFrameStats;
class WorldPacketStore;

// Draws a run of particles from the frames of `frames` placed in `atlas`, each as a flame volume (into
// `volumes`, or the store's flame sprites when null) and a sprite quad in "Object quads", or as clipped
// triangles in "Object triangles" when a corner lies nearer than the near distance. `intensity` is held to
// 0..1 and scales the tint. Particles of another family or beyond their family's frames are skipped; a frame
// the atlas cannot give is skipped, counted as rejected and its message logged once per run. Throws
// cx::core::Error InvalidArgument "Degenerate camera vector" for a camera without screen axes, and the packet
// store's errors.
void drawFireEmitterFlames(const game::SpfxFrameSet& frames, std::span<const CfireParticle> particles,
                           const game::SpfxAtlas& atlas, const CameraPose& cameraPose,
                           const math::GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                           WorldFrameStats& stats, double intensity,
                           std::vector<GR_VolumetricEffect>* volumes);

// What every particle pass draws with: the frame family, its atlas, the camera and the flame ordering table.
struct FlameParticleTarget {
    const game::SpfxFrameSet& frames;
    const game::SpfxAtlas& atlas;
    const CameraPose& cameraPose;
    const math::GteMatrix& camera;
    OrderingTableSpan table;
    WorldPacketStore& store;
    WorldFrameStats& stats;
};

// The player's flamethrower: seven particles from 40 to 1,600 units ahead of `basePoint` along the heading
// (4096 per turn), swaying with the render tick and dropping 10 units each. The caller draws it only while
// the player fires the flamethrower (weapon slot 15) and the guest's frames are not imported; the base point
// is the player's muzzle, or flamethrowerOwnPoint without one.
math::PrecisePoint flamethrowerOwnPoint(const math::PrecisePoint& playerPosition,
                                        std::int32_t heading) noexcept;
std::array<CfireParticle, 7> buildFlamethrowerParticles(const math::PrecisePoint& basePoint,
                                                        std::int32_t heading, std::uint64_t renderTick,
                                                        std::size_t familyTwoFrames) noexcept;
void drawPlayerFlamethrowerFlames(const FlameParticleTarget& target, const math::PrecisePoint& basePoint,
                                  std::int32_t heading, std::uint64_t renderTick);

// One guest fire record: its point (y down), CFIRE family 1..4 as its type, its size (0: not shown), frame
// and tint, and the guest object id it belongs to.
struct GuestFireRecord {
    std::array<std::int32_t, 3> position{};
    std::uint8_t type = 0;
    std::uint8_t size = 0;
    std::uint8_t frame = 0;
    std::array<std::uint8_t, 3> tint{};
    std::int16_t id = -1;

    bool operator==(const GuestFireRecord&) const = default;
};

// The particle of one guest fire record, or false when the record is not drawn (another type, size 0, a frame
// beyond its family). `source` is the fire object the record belongs to (types 1 and 2 only; not found:
// none), which anchors it as a flame of that object.
bool buildGuestFireParticle(const GuestFireRecord& record, const game::SpfxFrameSet& frames,
                            const AuthoredFireObject& source, CfireParticle& particle) noexcept;
// The guest fire records, in one run through `particles` (emptied, grown only when smaller than the record
// count). `sources` holds each record's fire object in record order, or is empty when none was looked up. The
// caller drops, in retail-effects mode, the records that a guest sprite of the same id and type duplicates.
void drawGuestFireRecordFlames(const FlameParticleTarget& target, std::span<const GuestFireRecord> records,
                               std::span<const AuthoredFireObject> sources,
                               std::vector<CfireParticle>& particles);

// One explosion of the session: kind 1 is a projectile's.
struct ExplosionRecord {
    std::uint8_t active = 0;
    std::uint8_t kind = 0;
    std::array<double, 3> centre{};
    std::uint32_t age = 0; // ticks

    bool operator==(const ExplosionRecord&) const = default;
};
inline constexpr std::uint8_t kProjectileExplosion = 1;

// Six particles in a widening ring around the centre; frame age / 2, held to the family's last.
std::array<CfireParticle, 6> buildProjectileExplosionParticles(const ExplosionRecord& explosion,
                                                               std::size_t familyTwoFrames) noexcept;
// Every active projectile explosion, one run each.
void drawProjectileExplosionFlames(const FlameParticleTarget& target,
                                   std::span<const ExplosionRecord> explosions);

// A shot event that burns: kind 3 an explosion, kind 4 a burning spot, at its own point, with its scale and
// its start and current ticks (16-bit, wrapping).
struct FireShotRecord {
    std::uint8_t kind = 0;
    std::array<double, 3> point{};
    double scale = 1.0;
    std::uint16_t startTick = 0;
    std::uint16_t currentTick = 0;

    bool operator==(const FireShotRecord&) const = default;
};
inline constexpr std::uint8_t kExplosionShot = 3;
inline constexpr std::uint8_t kBurningShot = 4;

// Nine particles in a ring of radius (age x 22 + 45) x scale, or none when the current tick lies before the
// start (the signed 16-bit difference is negative). Returns the count built.
std::size_t buildShotExplosionParticles(const FireShotRecord& shot, std::size_t familyTwoFrames,
                                        std::array<CfireParticle, 9>& particles) noexcept;
// Twelve particles in three rows of four that sway with the render tick.
std::array<CfireParticle, 12> buildBurningParticles(const FireShotRecord& shot, std::uint64_t renderTick,
                                                    std::size_t familyTwoFrames) noexcept;
// The explosions and burning spots among `shots`, in order, one run each; other kinds are left alone.
void drawShotFireFlames(const FlameParticleTarget& target, std::span<const FireShotRecord> shots,
                        std::uint64_t renderTick);

} // namespace cx::platform
