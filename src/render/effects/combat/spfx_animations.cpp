/*
 * Ages surface marks by a clock built from frame times and turns each live one into a quad packet.
 * drawSpfxAnimations first has updateSpfxAnimationSlots reconcile the CombatEffectState slots with
 * this frame's records, then passes each valid, unfinished slot to drawDecal. A mark's texture
 * words only pick its image, through findCombatTextureEntry; the texture drawn is built from that
 * image's place in the combat page. The state must persist between frames, and the update must run
 * once per frame, since each call advances the clock.
 */
#include "render/effects/combat/spfx_animations.h"

#include "render/effects/combat/combat_projection.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <cmath>

namespace cx::platform {

namespace {

using math::PrecisePoint;

// The decal images must be consecutive in CombatImage from Bhole on, in the order of kDecalPlaces,
// because one index serves both.
constexpr std::size_t kFirstDecalImage = static_cast<std::size_t>(game::CombatImage::Bhole);
constexpr std::size_t kDecalImages = 5;
// Where each decal image sits in the combat page, in texels: BHOLE, CBHOLE, DBHOLE, WBHOLE3, GBHOLE2.
struct DecalPlace {
    std::uint16_t u = 0;
    std::uint16_t v = 0;
};
constexpr std::array<DecalPlace, kDecalImages> kDecalPlaces{{{112, 192}, {96, 208}, {112, 208}, {96, 224}, {112, 224}}};

constexpr double kTicksPerSecond = 60.0;
constexpr double kLongestFrame = 0.25; // seconds: a stall does not age every mark at once
// A decal is linked this many buckets nearer than its depth, in front of the surface it marks.
constexpr std::int32_t kDecalLift = 50;
// Depths from here on are rejected; with kDecalLift taken off, the largest accepted depth, 4146,
// links at bucket 4096.
constexpr std::int32_t kFarthestDecal = 4147;
constexpr std::uint8_t kDecalGrey = 40;

// A difference in one of these fields counts as a change by the guest and restarts the mark's age.
bool sameRecord(const SpfxRecord& a, const SpfxRecord& b) noexcept {
    return a.corners == b.corners && a.words == b.words && a.value == b.value && a.slot == b.slot;
}

PrecisePoint cornerPoint(const game::LegacyGuestPoint& corner) noexcept {
    return {static_cast<double>(corner[0]), static_cast<double>(corner[1]), static_cast<double>(corner[2])};
}

bool wordHolds(std::uint32_t word, std::uint32_t u, std::uint32_t v) noexcept {
    return (word & 0xFF) == u && ((word >> 8) & 0xFF) == v;
}

// Rebuilds the words from the image's VRAM place, at two texels per VRAM word, and compares them.
// An image at (840, 300), 16 rows high, lies in page 13 + 16 = 29 with u = (840 - 832) * 2 = 16,
// top = 44 and bottom = 571 % 256 = 59. Without a palette there is no CLUT word to compare, so it
// cannot match.
bool placeMatches(const game::TimImage& image, const std::array<std::uint32_t, 4>& words) noexcept {
    if (!image.clut) {
        return false;
    }
    const std::uint32_t x = image.pixels.x;
    const std::uint32_t y = image.pixels.y;
    const std::uint32_t page = x / 64 + (y / 256) * 16;
    const std::uint32_t u = (x - (page % 16) * 64) * 2;
    const std::uint32_t top = y % 256;
    const std::uint32_t bottom = (y + image.pixels.height + 255u) % 256; // (y + h - 1) mod 256
    const std::uint32_t right = u + game::timTexelWidth(image) - 1;
    const std::uint32_t clut = ((image.clut->x >> 4) & 0x3Fu) | (std::uint32_t{image.clut->y} << 6);
    // Bits 5 and 6, the blend mode, stay zero here, so words that carry a nonzero mode match no
    // image. Page 29 in pixel mode 1 gives 13 + 16 + 128 = 157.
    const std::uint32_t pageWord =
        (page % 16) + (page > 15 ? 16u : 0u) + (std::uint32_t{image.pixelMode & 3u} << 7);
    return wordHolds(words[0], u, top) && wordHolds(words[1], right, top) && wordHolds(words[2], u, bottom) &&
           wordHolds(words[3], right, bottom) && (words[0] >> 16) == (clut & 0xFFFF) &&
           (words[1] >> 16) == pageWord;
}

// One slot's quad; false when it was left out.
bool drawDecal(const SpfxRecord& record, const game::CombatEffectTextures& textures, bool opticTint,
               const math::GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
               WorldFrameStats& stats) {
    using combat::operator+;
    using combat::operator-;
    using combat::operator*;
    std::size_t image = findCombatTextureEntry(textures, kFirstDecalImage, kFirstDecalImage + kDecalImages,
                                               record.words) -
                        kFirstDecalImage;
    if (image >= kDecalImages) {
        image = 0; // an unknown mark is drawn as the plain bullet hole
    }
    const game::EffectTextureRect texture = game::makeCombatSpriteTexture(
        kDecalPlaces[image].u, textures.image(static_cast<game::CombatImage>(kFirstDecalImage + image)), 0,
        kDecalPlaces[image].v);

    const PrecisePoint a = cornerPoint(record.corners[0]);
    const PrecisePoint b = cornerPoint(record.corners[1]);
    const PrecisePoint c = cornerPoint(record.corners[2]);
    const PrecisePoint d = cornerPoint(record.corners[3]);
    PrecisePoint normal = combat::cross(b - a, d - a);
    const double length = std::sqrt(combat::dot(normal, normal));
    // A quad collapsed to a line or a point has no direction to lift along, and dividing by its
    // length would blow up.
    if (!std::isfinite(length) || length <= 1e-6) {
        return false;
    }
    normal = normal * (1.0 / length);
    const PrecisePoint centre = (a + b + c + d) * 0.25;
    const PrecisePoint front = centre + normal;
    const PrecisePoint back = centre - normal;
    // Measures the depth one unit to either side of the quad: with the front at 501 and the back
    // at 499, the normal points away and is reversed.
    const double p = viewDepth(camera, front.x, front.y, front.z);
    const double q = viewDepth(camera, back.x, back.y, back.z);
    if (p > q) {
        normal = normal * -1.0; // toward the camera, from whichever side the quad is seen
    }
    const double nearest = std::min(p, q);
    if (!std::isfinite(nearest) || nearest <= worldNearDistance) {
        return false;
    }
    // The packet takes the corners as a, b, d, c, because a PSX quad is drawn as the triangles
    // 0-1-2 and 1-2-3.
    const combat::ProjectedTriple abd = combat::projectThree(a + normal, b + normal, d + normal);
    const std::int32_t z = abd.depth;
    if (z == 0 || z >= kFarthestDecal) {
        return false;
    }
    const std::uint32_t cxy = combat::projectFourth(c + normal);

    // Taken only after the tests above, so a mark they leave out uses up no packet.
    FlatTexturedQuadPacket* slot = store.retailWorldDecals.emplace();
    if (slot == nullptr) {
        return false;
    }
    FlatTexturedQuadPacket& packet = *slot;
    const std::uint8_t grey = opticTint ? 0 : kDecalGrey;
    const std::array<std::uint32_t, 4> xy{abd.xy[0], abd.xy[1], abd.xy[2], cxy};
    combat::fillFlatTexturedQuad(packet, xy, texture, {grey, kDecalGrey, grey});
    combat::linkAt(packet.tag, table, z - kDecalLift, z, xy, stats);
    return true;
}

} // namespace

std::size_t findCombatTextureEntry(const game::CombatEffectTextures& textures, std::size_t first,
                                   std::size_t last, const std::array<std::uint32_t, 4>& words) noexcept {
    // The clipped bound keeps the loop inside the image list and is also what a failed search
    // returns.
    last = std::min(last, game::kCombatImageCount);
    for (std::size_t i = first; i < last; ++i) {
        if (placeMatches(textures.image(static_cast<game::CombatImage>(i)), words)) {
            return i;
        }
    }
    return last;
}

void updateSpfxAnimationSlots(std::span<const SpfxRecord> records, std::uint64_t renderTick,
                              double frameSeconds, CombatEffectState& state) noexcept {
    // An equal tick is no reset: the clock still advances by the frame's time, so marks go on
    // ageing while the tick stands still.
    if (state.tickSeen && renderTick < state.lastTick) {
        state.spfx.reset();
        state.decalClock = 0.0;
    }
    state.lastTick = renderTick;
    state.tickSeen = true;
    const double seconds =
        std::isfinite(frameSeconds) && frameSeconds > 0.0 ? std::min(frameSeconds, kLongestFrame) : 1.0 / 60.0;
    // A frame of 1/60 s adds 1 tick and a capped one of 0.25 s adds 15.
    state.decalClock += seconds * kTicksPerSecond;
    const double now = state.decalClock;

    std::array<bool, SpfxAnimationSlots::kSlots> present{};
    for (const SpfxRecord& record : records) {
        // The slot number comes from the record and indexes both arrays below, so one past the
        // table must be dropped first.
        if (record.slot >= SpfxAnimationSlots::kSlots) {
            continue;
        }
        present[record.slot] = true;
        SpfxAnimationSlot& slot = state.spfx.slots[record.slot];
        if (slot.valid != 0 && sameRecord(slot.record, record)) {
            // A whole number of ticks measured in fractions: allow for the sum's rounding.
            if (now - slot.lastChange >= kSpfxStillTicks - 1e-6) {
                // The slot stays valid and keeps its record, so an unchanged mark is recognised
                // next frame and stays finished instead of starting over.
                slot.finished = 1;
            }
            continue;
        }
        slot.record = record;
        slot.valid = 1;
        slot.lastChange = now;
        slot.finished = 0;
    }
    for (std::size_t i = 0; i < SpfxAnimationSlots::kSlots; ++i) {
        if (!present[i]) {
            // Emptying the slot forgets its age, so the same mark reported again later is drawn as
            // a new one.
            state.spfx.slots[i] = SpfxAnimationSlot{};
        }
    }
}

void drawSpfxAnimations(std::span<const SpfxRecord> records, std::uint64_t renderTick, double frameSeconds,
                        CombatEffectState& state, const game::CombatEffectTextures& textures, bool opticTint,
                        const math::GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                        WorldFrameStats& stats) {
    updateSpfxAnimationSlots(records, renderTick, frameSeconds, state);
    for (const SpfxAnimationSlot& slot : state.spfx.slots) {
        if (slot.valid == 0 || slot.finished != 0) {
            continue;
        }
        if (!drawDecal(slot.record, textures, opticTint, camera, table, store, stats)) {
            ++stats.rejected;
        }
    }
}

} // namespace cx::platform
