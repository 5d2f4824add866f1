/*
 * Builds the flame particles of the combat effects and turns each run of them into draw data. The
 * build functions only do arithmetic: from a record, a heading or a tick they fill positions and
 * frame indices, and for guest records also size, tint and anchor. The pass functions build a run
 * per effect and hand it through drawRun to drawFireEmitterFlames. There each particle is first
 * offered as a flame volume and then becomes a camera-facing quad, sent whole when all its corners
 * reach the near distance and as clipped triangles otherwise. Runs share the log flags and the
 * projection state that drawQuad uses.
 */
#include "render/models/fire/flame_particles.h"

#include "core/error.h"
#include "game/session/models/mission_models.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/hal_log.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/models/fire/flame_volumes.h"
#include "render/models/mesh/mesh_projection.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/textures/effects/spfx_atlas.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_clip.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/textured_packet_builders.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace cx::platform {

namespace {

using math::PrecisePoint;

constexpr std::uint16_t kSemiTransparentKeepWords = 0x0101; // semi-transparent, page and CLUT as given
// Compared with the raw length of a camera row, before the division, so a zero row is refused
// instead of yielding infinities.
constexpr double kMinimumAxisLength = 1e-4;

// The three atlas messages, each written once per run.
std::atomic<bool> gLoggedNoClut{false};
std::atomic<bool> gLoggedNotResident{false};
// Also takes each message that mentions neither a CLUT nor residency, so an unexpected text is
// still logged, but only if nothing else has used this flag before.
std::atomic<bool> gLoggedOutside{false};

// Sorts a message by the words in its text, so rewording the atlas lookup's errors moves them to
// another flag. CLUT is tested first and wins when a text holds both words.
void logOnce(const core::Error& error) {
    const std::string_view message = error.what();
    std::atomic<bool>& logged = message.find("CLUT") != std::string_view::npos       ? gLoggedNoClut
                                : message.find("resident") != std::string_view::npos ? gLoggedNotResident
                                                                                     : gLoggedOutside;
    // The exchange sets the flag and returns its old value in one step, so only the first caller
    // sees false and writes the line.
    if (!logged.exchange(true)) {
        Hal_Log_Warning("CFIRE particles skipped: %s\n", error.what());
    }
}

// A row of the camera's rotation is a screen axis expressed in world coordinates, scaled by the
// matrix's fixed-point factor; dividing by the length removes that factor. A row of (4096, 0, 0)
// with sign 1 gives (1, 0, 0). The caller passes -1 for row 1 because screen y points down and the
// quads need an upward axis.
PrecisePoint unitRow(const math::GteMatrix& camera, int row, double sign) {
    const PrecisePoint r{static_cast<double>(camera.m[row][0]), static_cast<double>(camera.m[row][1]),
                         static_cast<double>(camera.m[row][2])};
    const double length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // Written as a negated comparison so that a NaN length would be refused as well.
    if (!(length > kMinimumAxisLength)) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Degenerate camera vector");
    }
    return {r.x * sign / length, r.y * sign / length, r.z * sign / length};
}

// The family's list in the particle's numbering: 1 fire, 2 explosion, 3 breath, 4 vapour.
const std::vector<game::TimImage>* familyFrames(const game::SpfxFrameSet& frames,
                                                std::uint32_t family) noexcept {
    return frames.family(family);
}

double texelWidth(const game::TimImage& frame) noexcept {
    return static_cast<double>(game::timTexelWidth(frame));
}

// Expects the corners in strip order (top left, top right, bottom left, bottom right), all of them
// beyond the near distance. projectTriangle leaves its results in shared projection state, so the
// three screen words are copied out before the fourth corner goes through the projection, and that
// order must stay.
void drawQuad(const std::array<ClipVertex, 4>& corners, TexturedPacketAttributes key, OrderingTableSpan table,
              WorldPacketStore& store, WorldFrameStats& stats) {
    // Only these corners' projections may give the packet a precise reference.
    PGXP_GetVertexList().filledThisFrame = false;
    projectTriangle(corners[0], corners[1], corners[2]);
    const std::array<std::uint32_t, 3> first = projectedScreenWords();
    const std::uint32_t fourth = mesh::projectFourthCorner({corners[3].x, corners[3].y, corners[3].z});
    const std::int32_t depth = mesh::projectedDepthBase();
    // The test comes before the emplace, so a rejected quad takes no packet from the store.
    if (depth == 0) {
        ++stats.rejected;
        return;
    }
    GouraudTexturedQuadPacket* packet = store.objectQuads.emplace();
    buildQuadPacketFromClipVertices(*packet, corners[0], corners[1], corners[2], corners[3], key);
    const std::array<std::uint32_t, 4> xy{first[0], first[1], first[2], fourth};
    setTriangleScreenWords(*packet, first);
    // A screen word holds x in its low half and y in its high half: 0x00640032 gives x 50 and y
    // 100.
    packet->x3 = static_cast<std::uint16_t>(fourth);
    packet->y3 = static_cast<std::uint16_t>(fourth >> 16);
    // The clamp keeps the index inside the table whatever the compressed depth is, and leaves
    // entry 0 unused by these quads.
    const std::int32_t bucket = std::clamp(compressedDepth(depth), 1, kOrderingTableEntries - 1);
    mesh::linkPacket(packet->tag, table, bucket, xy, stats);
}

// Rounds halves away from zero (2.5 to 3, -2.5 to -3). Converting a double that does not fit an
// int32 is undefined in C++, so large values are held to plus or minus 2147483647 first, and NaN
// or infinity becomes 0.
std::int32_t roundedInt(double value) noexcept {
    constexpr double kLimit = 2147483647.0;
    return std::isfinite(value) ? static_cast<std::int32_t>(std::clamp(std::round(value), -kLimit, kLimit))
                                : 0;
}

// For effects that play once: the index stops at the last frame, so with 8 frames a wanted 11
// gives 7. The empty case must be answered first, because 0 - 1 would wrap to a huge limit. The
// result is one byte and cannot express an index above 255.
std::uint8_t lastFrame(std::size_t familyTwoFrames, std::uint64_t wanted) noexcept {
    return familyTwoFrames == 0
               ? 0
               : static_cast<std::uint8_t>(std::min<std::uint64_t>(wanted, familyTwoFrames - 1));
}
// For effects that loop: with 8 frames a wanted 11 gives 3. The empty case avoids a modulo by
// zero.
std::uint8_t wrappedFrame(std::size_t familyTwoFrames, std::uint64_t wanted) noexcept {
    return familyTwoFrames == 0 ? 0 : static_cast<std::uint8_t>(wanted % familyTwoFrames);
}

// Full intensity and no volume list of its own, so the volumes of these passes end up in the
// store's flame sprites.
void drawRun(const FlameParticleTarget& target, std::span<const CfireParticle> particles) {
    drawFireEmitterFlames(target.frames, particles, target.atlas, target.cameraPose, target.camera,
                          target.table, target.store, target.stats, 1.0, nullptr);
}

} // namespace

// The camera axes are worked out once, ahead of the loop, so a degenerate camera throws before
// anything has been added to the volumes or the store, even for an empty run. A particle's index
// in the run goes into its volume's seed, so dropping an earlier particle can change the look of
// the later ones.
void drawFireEmitterFlames(const game::SpfxFrameSet& frames, std::span<const CfireParticle> particles,
                           const game::SpfxAtlas& atlas, const CameraPose& cameraPose,
                           const math::GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                           WorldFrameStats& stats, double intensity,
                           std::vector<GR_VolumetricEffect>* volumes) {
    // std::clamp would hand a NaN straight through, so non-finite values are turned into 0 first.
    // At 0 the particles are still submitted, with a black tint.
    intensity = std::isfinite(intensity) ? std::clamp(intensity, 0.0, 1.0) : 0.0;
    const PrecisePoint right = unitRow(camera, 0, 1.0);
    const PrecisePoint up = unitRow(camera, 1, -1.0);
    std::vector<GR_VolumetricEffect>& volumeList = volumes != nullptr ? *volumes : store.flameSprites;
    for (std::size_t index = 0; index < particles.size(); ++index) {
        const CfireParticle& p = particles[index];
        const std::vector<game::TimImage>* list = familyFrames(frames, p.family);
        // This also covers a family whose list is empty, since frame 0 is already beyond it.
        if (list == nullptr || p.frame >= list->size()) {
            continue;
        }
        const game::TimImage& record = (*list)[p.frame];
        const double a = p.size * 0.5;
        const double w = texelWidth(record);
        // The particle's size is its full width, and the half height follows the frame's
        // proportions: size 160 with a frame 32 wide and 48 high gives a = 80 and b = 80 x 48 / 32
        // = 120. A frame without width falls back to a square.
        const double b = w > 0.0 ? a * record.pixels.height / w : a;
        // Comes before the atlas lookup, so a particle whose frame has no place in the atlas can
        // still have a volume. The result is not used: the sprite is drawn whether or not a volume
        // was taken.
        drawFlameVariant(p, a, b, static_cast<std::int32_t>(index), static_cast<std::uint32_t>(list->size()),
                         cameraPose, volumeList, intensity);
        CfireAtlasFrame place;
        try {
            place = lookupCfireFrame(record, atlas, p.family, p.frame);
        } catch (const core::Error& error) {
            // A frame the atlas cannot give loses its sprite, not the frame.
            logOnce(error);
            ++stats.rejected;
            continue;
        }
        const PrecisePoint at{static_cast<double>(p.position[0]), static_cast<double>(p.position[1]),
                              static_cast<double>(p.position[2])};
        const double red = p.tint[0] * intensity;
        const double green = p.tint[1] * intensity;
        const double blue = p.tint[2] * intensity;
        // sx and sy are -1 or 1 and choose the side. With right (1, 0, 0), up (0, -1, 0), a = 80
        // and b = 120, the corner (-1, 1) lies at (-80, -120, 0) from the particle, which is top
        // left because y points down.
        const auto corner = [&](double sx, double sy, double u, double v) {
            return ClipVertex{at.x + right.x * sx * a + up.x * sy * b,
                              at.y + right.y * sx * a + up.y * sy * b,
                              at.z + right.z * sx * a + up.z * sy * b,
                              u,
                              v,
                              red,
                              green,
                              blue};
        };
        const std::array<ClipVertex, 4> corners{
            corner(-1.0, 1.0, place.left, place.top), corner(1.0, 1.0, place.right, place.top),
            corner(-1.0, -1.0, place.left, place.bottom), corner(1.0, -1.0, place.right, place.bottom)};
        // A single corner that is too near sends the whole quad to the clipper, as a point at or
        // behind the eye has no usable projection. A corner exactly at the near distance still
        // counts as in front.
        bool allInFront = true;
        for (const ClipVertex& c : corners) {
            allInFront = allInFront && viewDepth(camera, c.x, c.y, c.z) >= worldNearDistance;
        }
        const TexturedPacketAttributes key =
            makeTexturedPacketAttributes(place.tpage, place.clut, kSemiTransparentKeepWords, 0);
        if (allInFront) {
            drawQuad(corners, key, table, store, stats);
            continue;
        }
        // The clip works on the quad's outline, so the corners go round it.
        const std::array<ClipVertex, 4> outline{corners[0], corners[1], corners[3], corners[2]};
        // Cutting a convex quad with one plane leaves at most five corners, hence the size of the
        // polygon. Fewer than three means that no area is left in front.
        const ClippedPolygon<5> clipped = clipPolygonToNearPlane(outline, camera);
        if (clipped.count < 3) {
            ++stats.rejected;
            continue;
        }
        // Fans the polygon out from its first corner: five corners give the triangles 0-1-2, 0-2-3
        // and 0-3-4. This holds because the clipped outline stays convex.
        for (std::size_t i = 1; i + 1 < clipped.count; ++i) {
            const std::array<ClipVertex, 3> triangle{clipped.vertices[0], clipped.vertices[i],
                                                     clipped.vertices[i + 1]};
            submitNearClippedTriangle(triangle, key, true, false, camera, table, store.objectTriangles, stats,
                                      compressedDepth, false, false, 0, true);
        }
    }
}

// Stands 95 units ahead of the player and 235 above, y pointing down. Heading 0 faces +z and 1024,
// a quarter turn, faces +x.
PrecisePoint flamethrowerOwnPoint(const PrecisePoint& player, std::int32_t heading) noexcept {
    // The remainder keeps the sign of a negative heading, so a turn is added and the remainder
    // taken again: -1024 becomes 3072.
    const double yaw =
        static_cast<double>(((heading % 4096) + 4096) % 4096) * 2.0 * std::numbers::pi / 4096.0;
    return {player.x + std::sin(yaw) * 95.0, player.y - 235.0, player.z + std::cos(yaw) * 95.0};
}

// The frame count may be 0, which leaves each particle on frame 0. Distance runs from 40 to 6 x
// 260 + 40 = 1,600, and the largest sway widens along the way from 30 to 102, so the jet fans out.
std::array<CfireParticle, 7> buildFlamethrowerParticles(const PrecisePoint& base, std::int32_t heading,
                                                        std::uint64_t renderTick,
                                                        std::size_t familyTwoFrames) noexcept {
    const double yaw =
        static_cast<double>(((heading % 4096) + 4096) % 4096) * 2.0 * std::numbers::pi / 4096.0;
    const double s = std::sin(yaw);
    const double c = std::cos(yaw);
    std::array<CfireParticle, 7> particles{};
    for (std::size_t i = 0; i < particles.size(); ++i) {
        CfireParticle& p = particles[i];
        const double d = static_cast<double>(i) * 260.0 + 40.0;
        // The sine takes radians, and neighbours are 3 apart, nearly half a turn, so they swing to
        // almost opposite sides.
        const double w =
            std::sin(static_cast<double>(renderTick + 3 * i)) * (static_cast<double>(i) * 12.0 + 30.0);
        // Forward is (s, c) in x and z; the sway runs along (c, -s), at right angles to it, so it
        // never changes the distance ahead.
        p.position = {roundedInt(d * s + base.x + w * c), roundedInt(base.y - 10.0 * static_cast<double>(i)),
                      roundedInt(d * c + base.z - w * s)};
        // An explicit variant takes precedence over the one drawFlameVariant derives from the
        // family.
        p.variant = 0;
        p.frame = wrappedFrame(familyTwoFrames, renderTick + i);
    }
    return particles;
}

// The builder wraps its frames by the size of `expl` but leaves the particle's family at its
// default. The two have to mean the same list, or drawFireEmitterFlames skips frames beyond the
// other list's end.
void drawPlayerFlamethrowerFlames(const FlameParticleTarget& target, const PrecisePoint& basePoint,
                                  std::int32_t heading, std::uint64_t renderTick) {
    if (target.frames.expl.empty()) {
        return; // no frame for the flames to cycle through
    }
    const std::array<CfireParticle, 7> particles =
        buildFlamethrowerParticles(basePoint, heading, renderTick, target.frames.expl.size());
    drawRun(target, particles);
}

bool buildGuestFireParticle(const GuestFireRecord& record, const game::SpfxFrameSet& frames,
                            const AuthoredFireObject& source, CfireParticle& p) noexcept {
    const std::vector<game::TimImage>* list = frames.family(record.type);
    if (list == nullptr || record.size == 0 || record.frame >= list->size()) {
        return false;
    }
    // Reset only once the record is accepted, so on false the caller's particle keeps its old
    // contents.
    p = CfireParticle{};
    p.position = record.position;
    p.family = record.type;
    p.frame = record.frame;
    p.tint = record.tint;
    // The size byte counts in steps of 8 units: 20 gives a flame 160 wide, and 255 the widest at
    // 2,040.
    p.size = record.size * 8.0;
    p.familyOne = record.type == 1 ? 1 : 0;
    // Variant 0 replaces the family's own here: a type 2 record without a source is drawn as
    // variant 1, with one as variant 0.
    if ((record.type == 1 || record.type == 2) && source.found) {
        p.variant = 0;
        p.anchored = 1;
        p.anchor = {roundedInt(source.position.x), roundedInt(source.position.y),
                    roundedInt(source.position.z)};
        p.seed = source.seed;
        p.familyTwo = record.type == 2 ? 1 : 0;
    }
    return true;
}

void drawGuestFireRecordFlames(const FlameParticleTarget& target, std::span<const GuestFireRecord> records,
                               std::span<const AuthoredFireObject> sources,
                               std::vector<CfireParticle>& particles) {
    particles.clear();
    if (particles.capacity() < records.size()) {
        particles.reserve(records.size());
    }
    const AuthoredFireObject none;
    for (std::size_t i = 0; i < records.size(); ++i) {
        CfireParticle p;
        // A source list that is empty or shorter than the records yields the unfound default
        // object for the rest. Records that are not drawn leave no gap, so a particle's index can
        // differ from its record's.
        if (buildGuestFireParticle(records[i], target.frames, i < sources.size() ? sources[i] : none, p)) {
            particles.push_back(p);
        }
    }
    if (!particles.empty()) {
        drawRun(target, particles);
    }
}

// The radius starts at 80 and grows by 24 a tick. At age 5 it is 200, and particle 1, at 60
// degrees, lies at (100, -78, 173) from the centre on frame 2. Doubling the angle for y makes the
// ring rise twice and dip twice per turn.
std::array<CfireParticle, 6> buildProjectileExplosionParticles(const ExplosionRecord& e,
                                                               std::size_t familyTwoFrames) noexcept {
    std::array<CfireParticle, 6> particles{};
    const double r = static_cast<double>(e.age) * 24.0 + 80.0;
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const double a = static_cast<double>(i) * std::numbers::pi / 3.0;
        particles[i].position = {roundedInt(e.centre[0] + std::cos(a) * r),
                                 roundedInt(e.centre[1] - std::sin(2.0 * a) * r * 0.45),
                                 roundedInt(e.centre[2] + std::sin(a) * r)};
        particles[i].frame = lastFrame(familyTwoFrames, e.age >> 1);
    }
    return particles;
}

void drawProjectileExplosionFlames(const FlameParticleTarget& target,
                                   std::span<const ExplosionRecord> explosions) {
    if (target.frames.expl.empty()) {
        return;
    }
    for (const ExplosionRecord& e : explosions) {
        if (e.active != 0 && e.kind == kProjectileExplosion) {
            // The temporary array lives until the call returns, which is long enough for the span
            // that drawRun takes.
            drawRun(target, buildProjectileExplosionParticles(e, target.frames.expl.size()));
        }
    }
}

std::size_t buildShotExplosionParticles(const FireShotRecord& shot, std::size_t familyTwoFrames,
                                        std::array<CfireParticle, 9>& particles) noexcept {
    // The ticks are 16-bit and wrap: a current tick before the start means the record is not under way yet.
    const auto age = static_cast<std::int16_t>(static_cast<std::uint16_t>(shot.currentTick - shot.startTick));
    // With start 65530 and current 4 the difference wraps to 10, a valid age; with start 10 it is
    // -6, and the caller's array stays untouched.
    if (age < 0) {
        return 0;
    }
    // Age 10 at scale 2 gives (220 + 45) x 2 = 530. The 80 units by which the ring is raised below
    // do not scale.
    const double radius = (age * 22.0 + 45.0) * shot.scale;
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const double a = static_cast<double>(i) * 2.0 * std::numbers::pi / 9.0;
        // The array belongs to the caller and may hold an earlier shot, so each particle is reset
        // before it is filled.
        particles[i] = CfireParticle{};
        particles[i].position = {roundedInt(shot.point[0] + std::cos(a) * radius),
                                 roundedInt(shot.point[1] - 80.0 - std::sin(2.0 * a) * radius * 0.4),
                                 roundedInt(shot.point[2] + std::sin(a) * radius)};
        particles[i].frame = lastFrame(familyTwoFrames, static_cast<std::uint64_t>(age) >> 1);
    }
    return particles.size();
}

// The index splits into a row (i >> 2, 0 to 2) and a column (i & 3, 0 to 3). Columns stand at
// -138, -46, 46 and 138 and rows at -105, 0 and 105, both times the scale, while each row is also
// 92 higher, unscaled. Particle 6, row 1 and column 2, thus sits at x + 46 and y - 92 before the
// sway.
std::array<CfireParticle, 12> buildBurningParticles(const FireShotRecord& shot, std::uint64_t renderTick,
                                                    std::size_t familyTwoFrames) noexcept {
    std::array<CfireParticle, 12> particles{};
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const double row = static_cast<double>(i >> 2);
        // Each particle is 1.7 radians out of step with the one before, and a full sway takes
        // about 39 ticks. Below, the absolute value lets the sway lift a flame but never push it
        // under its row.
        const double w = std::sin(static_cast<double>(i) * 1.7 + static_cast<double>(renderTick) * 0.16);
        particles[i].position = {
            roundedInt(shot.point[0] + (static_cast<double>(i & 3) - 1.5) * 92.0 * shot.scale + w * 24.0),
            roundedInt(shot.point[1] - row * 92.0 - std::abs(w) * 55.0),
            roundedInt(shot.point[2] + (row - 1.0) * 105.0 * shot.scale)};
        // Each frame is held for four ticks, and neighbours are two frames apart: at tick 40 with
        // 8 frames, particle 1 shows (10 + 2) % 8 = 4.
        particles[i].frame = wrappedFrame(familyTwoFrames, renderTick / 4 + 2 * i);
        particles[i].variant = 0;
    }
    return particles;
}

void drawShotFireFlames(const FlameParticleTarget& target, std::span<const FireShotRecord> shots,
                        std::uint64_t renderTick) {
    const std::size_t frames = target.frames.expl.size();
    if (frames == 0) {
        return;
    }
    for (const FireShotRecord& shot : shots) {
        if (shot.kind == kExplosionShot) {
            std::array<CfireParticle, 9> particles{};
            // A count of 0 means that the shot has not started yet.
            const std::size_t count = buildShotExplosionParticles(shot, frames, particles);
            if (count != 0) {
                drawRun(target, std::span<const CfireParticle>(particles.data(), count));
            }
        } else if (shot.kind == kBurningShot) {
            drawRun(target, buildBurningParticles(shot, renderTick, frames));
        }
    }
}

} // namespace cx::platform
