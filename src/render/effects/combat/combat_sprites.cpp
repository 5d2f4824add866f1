/*
 * Draws the camera-facing sprites of gunfire: muzzle flashes, impact marks and sprays of blots.
 * Each pass walks bounded event lists, resolves an event to a world point and builds a quad there
 * from the camera's axes. All of these quads go through drawSpfxSpriteQuad, which projects the
 * corners, takes a packet from the store's sprite buffer and links it by depth. Angles and scatter
 * are computed from event numbers and the render tick, not from a random source, so the same input
 * gives the same picture.
 */
#include "render/effects/combat/combat_sprites.h"

#include "game/session/gameplay_session.h"
#include "render/effects/combat/combat_projection.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/lighting/frame_lighting.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/textured_packet_builders.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace cx::platform {

namespace {

using math::PrecisePoint;

constexpr double kFlashHalfSize = 24.0; // world units at size 1
constexpr double kLargeFlash = 1.15;
constexpr double kImpactHalfSize = 18.0;
// The shot event kinds handled here; kinds 3 and 4 belong to the fire drawing.
constexpr std::uint8_t kShotKindFlash = 0;
constexpr std::uint8_t kShotKindBlots = 1;
constexpr std::uint8_t kShotKindImpact = 2;
constexpr std::uint8_t kAnchorPlayerMuzzle = 1;
constexpr std::uint8_t kAnchorActorMuzzle = 2;
// Texture modulation at 128 leaves the texel colours as they are.
constexpr std::uint8_t kSpriteGrey = 128;
// Semi-transparent, and the words kept as given: the combat page and palettes sit at fixed VRAM places.
constexpr std::uint16_t kSpriteFlags = 0x0101;

// The muzzle flash of each weapon slot: 1 normal, 2 large, 0 none.
constexpr std::array<std::uint8_t, combat::kWeaponSlots> kMuzzleFlashKinds{
    0, 1, 1, 0, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};

// The camera basis, taken once per pass and only when something is drawn with it.
class LazyBasis {
public:
    // Keeps a reference to the pose, so the pose must outlive this object.
    explicit LazyBasis(const CameraPose& pose) noexcept
        : pose_(pose) {}
    const CameraBasis& get() {
        // Built on the first request and reused after that, so a pass whose events are all skipped
        // never builds it.
        if (!basis_) {
            basis_ = buildLookAtBasis(pose_);
        }
        return *basis_;
    }

private:
    const CameraPose& pose_;
    std::optional<CameraBasis> basis_;
};

ClipVertex spriteCorner(const PrecisePoint& p, double u, double v) noexcept {
    return {.x = p.x, .y = p.y, .z = p.z, .u = u, .v = v, .r = kSpriteGrey, .g = kSpriteGrey, .b = kSpriteGrey};
}

// Turns the sprite in the camera plane by rotating the right and up axes together, which keeps it
// square. The size is held to 0.5 to 1.25, so the half side lies between 12 and 30 world units.
void rotatingSprite(const PrecisePoint& centre, double size, std::uint32_t angleByte,
                    const SpriteTexture& texture, const CameraBasis& basis, OrderingTableSpan table,
                    WorldPacketStore& store, WorldFrameStats& stats) {
    using combat::operator+;
    using combat::operator-;
    using combat::operator*;
    // A full turn has 256 steps. Step 64 gives a quarter turn: u becomes up and v becomes minus
    // right.
    const double a = static_cast<double>(angleByte & 255u) * 2.0 * std::numbers::pi / 256.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const PrecisePoint u = basis.right * c + basis.up * s;
    const PrecisePoint v = basis.up * c - basis.right * s;
    // fmax first: a size that is not a number is drawn as the smallest.
    const double half = std::fmin(std::fmax(size, 0.5), 1.25) * kFlashHalfSize;
    drawSpfxSpriteQuad(centre, half, half, u, v, texture, table, store, stats);
}

// Mixes the tick, shooter and slot so that neighbouring flashes differ, and turns a flash by 17
// steps, about 24 degrees, per rendered frame. Tick 10, shooter 0 and slot 5 give 170 + 43 + 145 =
// 358, which wraps to 102.
std::uint8_t angleOfWeaponFlash(std::uint64_t renderTick, std::int16_t shooter, std::uint8_t slot) noexcept {
    // Unsigned arithmetic wraps by a multiple of 256, which leaves the residue alone.
    const std::uint64_t sum = renderTick * 17u + (static_cast<std::uint64_t>(std::int64_t{shooter}) + 1u) * 43u +
                              std::uint64_t{slot} * 29u;
    return static_cast<std::uint8_t>(sum & 255u);
}

// No render tick enters here, so a fire event with unchanged fields keeps its angle from frame to
// frame.
std::uint8_t angleOfFireFlash(const game::LegacyFireEvent& event) noexcept {
    const std::uint64_t sum = (static_cast<std::uint64_t>(std::int64_t{event.shooterId}) + 1u) * 43u +
                              std::uint64_t{event.a} * 29u + event.c * 17u + event.b;
    return static_cast<std::uint8_t>(sum & 255u);
}

// One step of a linear congruential generator, wrapping modulo 2^32. The spray reads bits 16 to
// 23, since the low bits of such a generator repeat after short periods.
std::uint32_t nextSeed(std::uint32_t seed) noexcept { return seed * 1664525u + 1013904223u; }

// Draws one spray as nine blots whose positions are a function of the event's age. Nothing is
// stored between frames: the seed restarts from the shot number each time, so every blot gets the
// same random values again and only the age moves it.
void drawBlotSpray(const game::ShotEvent& event, const PrecisePoint& p, const CameraBasis& basis,
                   const SpriteTexture& texture, OrderingTableSpan table, WorldPacketStore& store,
                   WorldFrameStats& stats) {
    // The age grows as life counts down from secondWord. At age 0 all the offsets vanish and the
    // nine blots lie on the event's point.
    const double age = static_cast<double>(std::int32_t{event.secondWord} - std::int32_t{event.life});
    const double scale = event.intensity;
    const PrecisePoint& right = basis.right;
    const auto& dir = event.direction;
    std::uint32_t seed = event.shotNumber;
    for (std::size_t i = 0; i < kBlotsPerSpray; ++i) {
        seed = nextSeed(seed);
        // Sideways factor from -4.5 to 4.5. Each blot takes two seeds, this one first; swapping or
        // adding a draw would change the layout of every spray.
        const double lateral = (static_cast<double>((seed >> 16) & 255u) / 255.0 - 0.5) * 9.0;
        seed = nextSeed(seed);
        // Uneven range, from -4.55 to 2.45 per unit of age, because 0.65 is subtracted instead of
        // 0.5.
        const double rise = (static_cast<double>((seed >> 16) & 255u) / 255.0 - 0.65) * 7.0 * age;
        const double spread = (static_cast<double>(i) * 0.7 + 5.0) * scale;
        // Later blots travel farther along the shot direction: at scale 1 the factor runs from 5
        // for the first to 10.6 for the ninth. The squared age term bends the path in y; at age 2
        // it adds 3. The sideways offset uses only the x and z of the right axis.
        const PrecisePoint at{p.x + age * dir[0] * spread + right.x * lateral * age,
                              p.y + age * dir[1] * spread + rise + age * age * 0.75,
                              p.z + age * dir[2] * spread + right.z * lateral * age};
        // The half size cycles through 4, 5.5 and 7, times the scale.
        const double size = (static_cast<double>(i % 3) * 1.5 + 4.0) * scale;
        drawSpfxSpriteQuad(at, size, size, basis.right, basis.up, texture, table, store, stats);
    }
}

} // namespace

// Slots past the table answer 0, no flash, so a caller may pass an unchecked slot. Slot 1 gives 1,
// slot 6 gives 2 and slot 3 gives 0.
std::uint8_t weaponMuzzleFlashKind(std::uint32_t weaponSlot) noexcept {
    return weaponSlot < combat::kWeaponSlots ? kMuzzleFlashKinds[weaponSlot] : 0;
}

// Draws one textured quad spanned by two axes around a centre. Every way out without a packet adds
// one to the rejected count.
void drawSpfxSpriteQuad(const PrecisePoint& centre, double halfWidth, double halfHeight,
                        const PrecisePoint& uAxis, const PrecisePoint& vAxis, const SpriteTexture& texture,
                        OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats) {
    using combat::operator+;
    using combat::operator-;
    using combat::operator*;
    const PrecisePoint u = uAxis * halfWidth;
    const PrecisePoint v = vAxis * halfHeight;
    // Packet order: the corners at minus v take the texture's top edge and those at minus u its
    // left edge. The projection, the texture corners and the screen words below all rely on this
    // order.
    const std::array<PrecisePoint, 4> corners{centre - u - v, centre + u - v, centre - u + v, centre + u + v};
    // A point or size that is infinite or not a number is stopped here, before it reaches the
    // GTE's integer registers.
    if (!std::all_of(corners.begin(), corners.end(), combat::isFinite)) {
        ++stats.rejected;
        return;
    }
    const combat::ProjectedTriple first = combat::projectThree(corners[0], corners[1], corners[2]);
    const std::uint32_t last = combat::projectFourth(corners[3]);
    // Read after the fourth corner, so this is that corner's depth and not the triple's. It is SZ3
    // / 4, so an SZ3 of 3 gives 0 and the quad is dropped.
    const std::int32_t depth = combat::lastDepth();
    if (depth == 0) {
        ++stats.rejected;
        return;
    }
    // Taken only after the checks above, so a rejected sprite uses up none of the buffer's budget.
    GouraudTexturedQuadPacket* slot = store.effectSpriteQuads.emplace();
    if (slot == nullptr) {
        ++stats.rejected;
        return;
    }
    GouraudTexturedQuadPacket& packet = *slot;
    buildQuadPacketFromClipVertices(packet, spriteCorner(corners[0], texture.left, texture.top),
                                    spriteCorner(corners[1], texture.right, texture.top),
                                    spriteCorner(corners[2], texture.left, texture.bottom),
                                    spriteCorner(corners[3], texture.right, texture.bottom),
                                    makeTexturedPacketAttributes(texture.tpage, texture.clut, kSpriteFlags, 0));
    // Set after the builder has run, so the packet holds the same GTE screen words that the
    // statistics receive.
    const std::array<std::uint32_t, 4> xy{first.xy[0], first.xy[1], first.xy[2], last};
    combat::setQuadScreenWords(packet, xy);
    combat::linkAtDepth(packet.tag, table, depth, xy, stats);
}

// Builds the camera basis on every call; the flash pass below shares one basis among its sprites
// instead.
void drawRotatingSprite(const PrecisePoint& centre, double size, std::uint32_t angleByte,
                        const SpriteTexture& texture, const CameraPose& cameraPose, OrderingTableSpan table,
                        WorldPacketStore& store, WorldFrameStats& stats) {
    rotatingSprite(centre, size, angleByte, texture, buildLookAtBasis(cameraPose), table, store, stats);
}

// Goes through three lists that can describe the same shot: weapon events, fire events and the
// loop's recent shot events. The optic and duplicate checks decide which list draws it.
void drawMuzzleFlashes(const CombatEffectFrame& frame, bool retailMode) {
    const RenderSnapshot& snapshot = frame.snapshot;
    const game::GameplaySession& session = frame.session;
    LazyBasis basis(snapshot.camera);
    const auto flash = [&](const PrecisePoint& at, double size, std::uint32_t angle) {
        rotatingSprite(at, size, angle, kMuzzleFlashTexture, basis.get(), frame.effectTable, frame.store,
                       frame.stats);
    };

    for (const game::LegacyWeaponEvent& event : newestEntries(frame.weaponEvents, kMaxFlashWeaponEvents)) {
        const std::uint8_t kind = weaponMuzzleFlashKind(event.weaponSlot);
        if (event.kind != 0 || (kind != 1 && kind != 2)) {
            continue;
        }
        // Through the scope the player's own muzzle is out of sight.
        if (snapshot.opticView && event.shooterIndex == snapshot.playerActorIndex) {
            continue;
        }
        // A shooter without a muzzle point gets no flash, and this is not counted as rejected.
        if (const std::optional<PrecisePoint> muzzle = frame.points.findShooterMuzzlePoint(
                session, frame.catalogue, &snapshot, event.shooterIndex, event.weaponSlot)) {
            flash(*muzzle, kind == 2 ? kLargeFlash : 1.0,
                  angleOfWeaponFlash(frame.renderTick, event.shooterIndex, event.weaponSlot));
        }
    }

    // Kept as a named span because the shot events below are checked against this same shortened
    // list.
    const std::span<const game::LegacyFireEvent> fireEvents = newestEntries(frame.fireEvents, kMaxFlashFireEvents);
    const std::uint32_t currentWeapon = session.locomotion().inventory.currentWeapon;
    for (const game::LegacyFireEvent& event : fireEvents) {
        // The player's own shots are left to the weapon events and the shot events.
        if (event.shooterId == snapshot.playerActorIndex) {
            continue;
        }
        if (const std::optional<PrecisePoint> muzzle = frame.points.findShooterMuzzlePoint(
                session, frame.catalogue, &snapshot, event.shooterId, currentWeapon)) {
            flash(*muzzle, 1.0, angleOfFireFlash(event));
        }
    }

    const std::span<const std::int32_t> objectIds = session.guestObjectIndices();
    for (const game::ShotEvent& event : newestEntries(frame.recentShotEvents, kMaxRecentShotFlashes)) {
        if (event.kind == kShotKindFlash && event.sourceKind == kAnchorPlayerMuzzle && snapshot.opticView) {
            continue;
        }
        // The guest's own sprites carry every flash but the actors'.
        if (retailMode && (event.kind != kShotKindFlash || event.sourceKind != kAnchorActorMuzzle)) {
            continue;
        }
        // The slot is checked against the list before it is used as an index. An actor whose slot
        // lies beyond the list skips the duplicate check and can still be drawn.
        if (event.sourceKind == kAnchorActorMuzzle && event.sourceSlot < objectIds.size()) {
            const std::int32_t id = objectIds[event.sourceSlot];
            // Negative ids are excluded first, as they could otherwise match a fire event with a
            // negative shooter id. The id is narrowed to 16 bits to compare with the event's
            // field.
            if (id >= 0 && std::any_of(fireEvents.begin(), fireEvents.end(), [id](const game::LegacyFireEvent& f) {
                    return f.shooterId == static_cast<std::int16_t>(id);
                })) {
                continue; // its fire event drew this flash already
            }
        }
        if (const std::optional<PrecisePoint> at =
                resolveShotEventPoint(session, frame.catalogue, snapshot, event, frame.points)) {
            // The angle is the low byte of the shot number, so shot 300 uses step 44 and keeps it
            // for as long as the event is listed.
            flash(*at, event.intensity, event.shotNumber & 255u);
        }
    }
}

void drawShotImpacts(const CombatEffectFrame& frame, bool retailMode) {
    if (retailMode) {
        return;
    }
    const game::GameplaySession& session = frame.session;
    LazyBasis basis(frame.snapshot.camera);
    const SpriteTexture blot =
        game::makeCombatSpriteTexture(80, frame.combatTextures.image(game::CombatImage::Blot), 1, 192);
    const SpriteTexture impact =
        game::makeCombatSpriteTexture(96, frame.combatTextures.image(game::CombatImage::Bbhole), 1, 192);
    // The list is shortened before the kinds are filtered, so events of other kinds count towards
    // the limit too. The packet budget assumes the worst case, in which every entry is a spray of
    // nine.
    for (const game::ShotEvent& event : newestEntries(session.shotEvents(), kMaxShotImpacts)) {
        if (event.kind != kShotKindBlots && event.kind != kShotKindImpact) {
            continue;
        }
        const std::optional<PrecisePoint> at =
            resolveShotEventPoint(session, frame.catalogue, frame.snapshot, event, frame.points);
        if (!at) {
            continue;
        }
        // Requested only once a point is known, so events without one never cause the basis to be
        // built.
        const CameraBasis& axes = basis.get();
        if (event.kind == kShotKindImpact) {
            // Intensity 0.5 gives a half side of 9 world units. Unlike a flash, the size is not
            // limited here.
            const double half = event.intensity * kImpactHalfSize;
            drawSpfxSpriteQuad(*at, half, half, axes.right, axes.up, impact, frame.effectTable, frame.store,
                               frame.stats);
        } else {
            drawBlotSpray(event, *at, axes, blot, frame.effectTable, frame.store, frame.stats);
        }
    }
}

} // namespace cx::platform
