/*
 * Turns the guest's sprites, lines, line chains and raw primitives into packets linked into the
 * frame's ordering tables. drawRetailGuestPrimitives runs the passes in order: snapshot sprites,
 * camera-record sprites, lines, chain placement, then raw primitives, which receive the placed
 * chains. Anchored sprites are moved from the guest camera's projection to the native one and
 * sorted by depth, while the others keep their screen position and ordering index. The passes
 * share the packet store, the tables and the statistics, and sprites and lines also touch the
 * precise vertex list. Primitives that cannot be placed, textured or stored are counted as
 * rejected, whereas those filtered out by the view mode are skipped uncounted.
 */
#include "render/world/passes/guest_primitives.h"

#include "core/error.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/parse/packets.h"
#include "render/models/model_drawing.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/textures/effects/sprite_texture_resolution.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/build/world_build.h"
#include "render/world/camera/view_depth.h"
#include "render/world/passes/guest_screen.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cx::platform {
namespace {

constexpr std::uint32_t kSemiTransparentAttribute = 1u << 30;
constexpr std::uint32_t kNoTransformAttribute = 1u << 27;
constexpr std::uint32_t kMirrorUAttribute = 1u << 23;
constexpr std::uint32_t kMirrorVAttribute = 1u << 22;
constexpr std::uint32_t kRawTextureAttribute = 1u << 6;
constexpr std::uint16_t kThermalClut = 0x3F80; // (0, 254): the HUD palette row
constexpr std::uint8_t kNeutralColour = 128;
constexpr std::size_t kSteamImages = 8; // the first environment images are the STEAM puffs
constexpr std::uint32_t kChainMuzzleWeaponSlot = 14;
constexpr std::int32_t kGuestLineBucket = 1;

// Holds references only, so the sprite record and the camera must outlive the drawSprite call.
// fromSnapshot turns on the effect-item lookup and the test against the camera's copies.
struct SpriteSource {
    const game::LegacyGuestSpriteRecord& sprite;
    const CameraPose& guestCamera;
    std::uint8_t plain = 0;
    bool fromSnapshot = false;
};

// Values that are the same for all sprites of one frame, worked out once by
// drawRetailGuestPrimitives.
struct SpriteFrame {
    const GuestPrimitiveInputs& in;
    std::uint32_t bank = 0;
    bool effectListsInUse = false;
};

// Finds the first effect item whose low 16 bits of values[0], read as signed, equal the sprite's
// anchor and whose first byte equals its family. The pointer refers into the snapshot; null leaves
// the sprite at its own world position.
const game::GuestEffectRecord* matchingEffectItem(const RenderSnapshot& snapshot,
                                                  const game::LegacyGuestSpriteRecord& sprite) noexcept {
    for (const game::GuestEffectRecord& item : snapshot.fireEffectItems) {
        if (static_cast<std::int16_t>(item.values[0]) == sprite.anchorId &&
            item.bytes[0] == sprite.spfxFamily) {
            return &item;
        }
    }
    return nullptr;
}

// The camera records carry a sprite that the snapshot also lists; the camera's copy is the one drawn.
bool carriedByCameraRecord(std::span<const game::LegacyEffectRecordView> cameraSprites,
                           const game::LegacyGuestSpriteRecord& sprite) noexcept {
    // Sprites match by guest address. One without an address (0) falls back to its slot, and then
    // only against camera records that have no address either.
    return std::any_of(cameraSprites.begin(), cameraSprites.end(),
                       [&](const game::LegacyEffectRecordView& view) {
                           return sprite.guestAddress != 0
                                      ? view.record.guestAddress == sprite.guestAddress
                                      : view.record.guestAddress == 0 && view.record.slot == sprite.anchorId;
                       });
}

// Texture coordinates are bytes and wrap within the 256-texel page: 250 + 10 gives 4.
std::uint8_t addByte(std::uint8_t a, std::uint32_t b) noexcept {
    return static_cast<std::uint8_t>(a + b);
}

// Falls back to mid grey, marked valid, both when the residency throws a core::Error and when it
// returns an invalid average, so the caller needs no failure path.
game::AverageColour averageColourOrNeutral(const game::MissionTextureResidency& residency,
                                           const game::SpriteTextureRequest& request, std::uint32_t bank) {
    try {
        const game::AverageColour colour = residency.averageTextureColour(request, bank);
        if (colour.valid) {
            return colour;
        }
    } catch (const core::Error&) {
        // A guest sprite naming a texture the mission cannot read tints its flame neutrally.
    }
    return {kNeutralColour, kNeutralColour, kNeutralColour, true};
}

// Filters the sprite, places its corners, offers an anchored one to the flame drawing, resolves
// its texture, and only then takes a packet and links it. The flame step comes before the later
// rejections, so a flame may be drawn for a sprite that is itself rejected.
void drawSprite(const SpriteFrame& frame, const SpriteSource& source) {
    const GuestPrimitiveInputs& in = frame.in;
    const RenderSnapshot& snapshot = in.snapshot;
    const game::LegacyGuestSpriteRecord& s = source.sprite;
    if ((s.attribute & game::LegacyGuestSpriteRecord::kHiddenBit) != 0 || s.width == 0 || s.height == 0) {
        return;
    }
    // Sprites with a family belong to the effect lists and are dropped while those are not in use.
    if (s.spfxFamily != 0 && !frame.effectListsInUse) {
        return;
    }
    const bool anchored = s.anchorId >= 0;
    // The record's Y runs opposite to the renderer's and is negated; an effect item's position is
    // taken over unchanged.
    math::PrecisePoint anchor{static_cast<double>(s.world[0]), -static_cast<double>(s.world[1]),
                              static_cast<double>(s.world[2])};
    const game::GuestEffectRecord* item = nullptr;
    if (source.fromSnapshot && anchored) {
        item = matchingEffectItem(snapshot, s);
        if (item != nullptr) {
            anchor = {static_cast<double>(item->position[0]), static_cast<double>(item->position[1]),
                      static_cast<double>(item->position[2])};
        }
    }
    const bool thermal = s.thermalOnly != 0;
    // Thermal sprites show only in the guest's scope view with night vision on.
    if (thermal && !(snapshot.guestScopeView && snapshot.opticMode == RenderSnapshot::kOpticNightVision)) {
        return;
    }
    if (source.fromSnapshot && anchored && carriedByCameraRecord(in.cameraSprites, s)) {
        return;
    }
    // In an optic view, what is neither anchored in the world nor thermal is left out.
    if (snapshot.opticView && !anchored && !thermal) {
        return;
    }

    const bool untinted = s.untinted != 0;
    const GuestTextureTransform t = guestTextureTransform(s, source.plain);
    double x = s.x + kGuestScreenCentreX;
    double y = s.y + kGuestScreenCentreY;
    double nativeDepth = 0.0;
    if (anchored) {
        // The guest camera must see the record's own position, not the effect item's, because the
        // guest computed s.x and s.y from that.
        const math::PrecisePoint own{static_cast<double>(s.world[0]), -static_cast<double>(s.world[1]),
                                     static_cast<double>(s.world[2])};
        const std::optional<GuestScreenPoint> guest = projectToGuestScreen(source.guestCamera, own);
        const std::optional<GuestScreenPoint> native = projectToGuestScreen(snapshot.camera, anchor);
        if (!guest || !native) {
            ++in.stats.rejected;
            return;
        }
        // Only the difference between the projections is applied, which keeps the sprite's offset
        // from its anchor: if the guest projects to (100, 50) and the native camera to (104, 47),
        // the sprite moves by (4, -3).
        x += native->x - guest->x;
        y += native->y - guest->y;
        nativeDepth = native->depth;
    }

    // 4096 units make a full turn, so an angle of 1024 gives a quarter turn.
    const double theta = t.angle * 2.0 * std::numbers::pi / 4096.0;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    const double xl = t.left * t.scaleX;
    const double xr = t.right * t.scaleX;
    const double yt = t.top * t.scaleY;
    const double yb = t.bottom * t.scaleY;
    // Top left, top right, bottom left, bottom right: the texture coordinates and the packet's
    // vertices below use the same order.
    const std::array<std::array<double, 2>, 4> ab{{{xl, yt}, {xr, yt}, {xl, yb}, {xr, yb}}};
    std::array<double, 4> cx{};
    std::array<double, 4> cy{};
    double extentX = 0.0;
    double extentY = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        cx[k] = x + ab[k][0] * cosT - ab[k][1] * sinT;
        cy[k] = y + ab[k][0] * sinT + ab[k][1] * cosT;
        // The farthest reach from the pivot on each axis, after rotation; it sizes the flame.
        extentX = std::max(extentX, std::abs(cx[k] - x));
        extentY = std::max(extentY, std::abs(cy[k] - y));
    }

    std::uint8_t uL = s.u;
    // The right and bottom coordinates name the last texel inside the sprite: u 16 with width 32
    // gives 47.
    std::uint8_t uR = addByte(s.u, s.width - 1u);
    std::uint8_t vT = s.v;
    std::uint8_t vB = addByte(s.v, s.height - 1u);
    // The mirror bits count only for a transformed sprite, so one marked as not to be transformed
    // ignores them.
    if (t.transformed && (s.attribute & kMirrorUAttribute) != 0) {
        std::swap(uL, uR);
    }
    if (t.transformed && (s.attribute & kMirrorVAttribute) != 0) {
        std::swap(vT, vB);
    }

    const game::SpriteTextureRequest request = game::spriteTextureRequest(s);
    bool steam = false;
    if (anchored) {
        // The count is capped at the list's size, since taking a longer span than there are images
        // would be undefined.
        const std::span<const game::EnvironmentTim> environment(in.residency.environmentTextures);
        steam = game::findRetailTimForTexture(environment.first(std::min(environment.size(), kSteamImages)),
                                              request) != nullptr;
        // Mode 2 is steam, 0 a sprite of family 1 or 2 whose fire source points were found, and -1
        // the rest.
        std::int32_t flameMode = -1;
        if (steam) {
            flameMode = 2;
        } else if ((s.spfxFamily == 1 || s.spfxFamily == 2) && item != nullptr) {
            flameMode = in.drawing.resolveFireSourcePoints(in.session, *item, snapshot.fireEffectItems).found
                            ? 0
                            : -1;
        }
        if (s.spfxFamily != 0 || untinted || steam) {
            const game::AverageColour average = averageColourOrNeutral(in.residency, request, frame.bank);
            ModelColour light = untinted ? ModelColour{kNeutralColour, kNeutralColour, kNeutralColour}
                                         : ModelColour{s.r, s.g, s.b};
            const GlowTint tint = in.drawing.computeGlowTint({average.r, average.g, average.b}, light);
            // Only mode 0 has a size class: 8 for family 2 and 16 for family 1.
            const std::uint32_t sizeClass = flameMode == 0 ? (s.spfxFamily == 2   ? 8u
                                                              : s.spfxFamily == 1 ? 16u
                                                                                  : 0u)
                                                           : 0u;
            const double h = projectionDistanceOf(snapshot.camera);
            // Undoes the projection to turn pixels into world units: a reach of 32 pixels at depth
            // 1000 with h = 320 is 100 units. The third extent is then 55 with a size class and 68
            // without.
            const double ex = nativeDepth * extentX / h;
            const double ey = nativeDepth * extentY / h;
            const math::PrecisePoint extents{ex, ey, std::max(ex, ey) * (sizeClass != 0 ? 0.55 : 0.68)};
            // A result of 1 replaces the sprite only when it is untinted, without a family and not
            // steam. For the others the sprite is drawn as well.
            const std::uint8_t drawn =
                in.drawing.drawGuestFlameSprite(s, anchor, extents, snapshot.camera, in.store.flameSprites,
                                                flameMode, tint, FlameScales{}, nullptr, sizeClass);
            // 2: a full volume list dropped it, and the sprite stays so that no flame vanishes.
            if (drawn == 1 && untinted && !steam && s.spfxFamily == 0) {
                return; // the flame stands in for the sprite
            }
        }
    }

    const game::SpriteTextureRef resolved = in.residency.resolveSpriteTexture(request);
    // An anchored family sprite needs a resolved texture. Other sprites go on to the remapping of
    // the guest's own page and palette words.
    if (anchored && s.spfxFamily != 0 && !resolved.valid) {
        ++in.stats.rejected;
        return;
    }
    // Builds the GPU's texture page word: colour depth in bits 7-8, blend mode in bits 5-6, page
    // position in the low five. Attribute 0x11000000 with page 0x0B gives 0xAB.
    auto page = static_cast<std::uint16_t>((s.attribute >> 24 & 3u) << 7 | (s.attribute >> 28 & 3u) << 5 |
                                           (s.texturePage & 0x1Fu));
    // The palette word holds the row above the column, which counts in steps of 16: x 32, y 480
    // gives 0x7802.
    std::uint16_t clut = static_cast<std::uint16_t>((s.clutY & 0x1FFu) << 6 | (s.clutX >> 4 & 0x3Fu));
    if (thermal) {
        const std::uint32_t column = page & 0xFu;
        // Thermal sprites must lie in page columns 12 to 15, which move to columns 0 to 3: column
        // 13 becomes (13 + 4) & 15 = 1.
        if (column < 12) {
            ++in.stats.rejected;
            return;
        }
        page = static_cast<std::uint16_t>((page & ~0xFu) | ((column + 4) & 0xFu));
        clut = kThermalClut;
    } else if (resolved.valid) {
        // Bits 5-9 stay with the sprite, so its blend mode and colour depth survive; the page
        // position comes from the resolved texture.
        page = static_cast<std::uint16_t>((page & 0x3E0u) | (resolved.tpage & ~0x3E0u));
        clut = resolved.clut;
        // Both edges move by the same offset, which leaves a mirrored sprite mirrored.
        uL = addByte(uL, resolved.u);
        uR = addByte(uR, resolved.u);
        vT = addByte(vT, resolved.v);
        vB = addByte(vB, resolved.v);
    } else {
        // Banks above 1 use the remapping of bank 1.
        const std::uint32_t bank = std::min<std::uint32_t>(frame.bank, 1);
        page = game::remapTexturePageWord(page, bank, std::nullopt, game::gTexturePageRemap);
        clut = game::remapClutWord(clut, bank, game::gClutRowRemap);
    }

    std::int32_t bucket = static_cast<std::int32_t>(std::min<std::uint32_t>(s.orderingIndex, 4095));
    // A screen sprite has no depth of its own, so it gets this fixed one and is sorted by the
    // guest's ordering index, capped at 4095.
    double preciseDepth = 128.0;
    if (anchored) {
        // The bucket comes from the snapshot camera's depth, the precise depth from the camera in
        // the inputs. They are separate values, and one must not be substituted for the other.
        bucket = depthBucket(nativeDepth);
        preciseDepth = viewDepth(in.camera, anchor.x, anchor.y, anchor.z);
        // Written as a negation so that a NaN depth is rejected too.
        if (!(preciseDepth > 0.0)) {
            ++in.stats.rejected;
            return;
        }
    }

    // Taken after the rejection tests above, so a dropped sprite uses up no packet.
    FlatTexturedQuadPacket* quad = in.store.retailGuestSprites.emplace();
    if (quad == nullptr) {
        ++in.stats.rejected;
        return;
    }
    // Nine words follow the tag: one for colour and code, then a position and a texture word for
    // each of four corners.
    quad->tag.length = 9;
    // 128 is the neutral factor of the GPU's texture modulation and leaves texels at their own
    // brightness.
    quad->r0 = untinted ? kNeutralColour : s.r;
    quad->g0 = untinted ? kNeutralColour : s.g;
    quad->b0 = untinted ? kNeutralColour : s.b;
    // 0x2C is a textured quad, 0x2E its semi-transparent form, and adding 1 selects raw texture
    // without modulation: a semi-transparent untinted sprite gets 0x2F.
    quad->code = static_cast<std::uint8_t>(((s.attribute & kSemiTransparentAttribute) != 0 ? 0x2E : 0x2C) +
                                           (untinted || (s.attribute & kRawTextureAttribute) != 0 ? 1 : 0));
    std::array<std::uint32_t, 4> xy{};
    for (std::size_t k = 0; k < 4; ++k) {
        // One packed word per corner, x in the low half and y in the high half. The packet and the
        // precise entry must use the same word.
        xy[k] = halfXyWord(cx[k], cy[k]);
    }
    const std::array<std::array<std::uint8_t, 2>, 4> uv{{{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}}};
    auto put = [&](std::size_t k, std::uint16_t& px, std::uint16_t& py, std::uint8_t& pu, std::uint8_t& pv) {
        px = static_cast<std::uint16_t>(xy[k]);
        py = static_cast<std::uint16_t>(xy[k] >> 16);
        pu = uv[k][0];
        pv = uv[k][1];
    };
    put(0, quad->x0, quad->y0, quad->u0, quad->v0);
    put(1, quad->x1, quad->y1, quad->u1, quad->v1);
    put(2, quad->x2, quad->y2, quad->u2, quad->v2);
    put(3, quad->x3, quad->y3, quad->u3, quad->v3);
    quad->clut = clut;
    quad->tpage = page;

    // The precise corners carry the texture too; an untransformed sprite's reach the texels' outer edges.
    PGXP_VertexList& list = PGXP_GetVertexList();
    list.filledThisFrame = false;
    // Room is tested for all four corners at once, so a sprite never gets precise data for only
    // some of them. Without room it is still drawn from its packet.
    if (list.count + 4u <= PGXP_VertexList::kCapacity) {
        const double h = projectionDistanceOf(snapshot.camera);
        // Texels 16 to 47 span 15.5 to 47.5, the full 32 texels, when the sprite is untransformed.
        const double half = t.transformed ? 0.0 : 0.5;
        // Ordered anew because mirroring may have put the larger coordinate on the left or top.
        const std::uint8_t minU = std::min(uL, uR);
        const std::uint8_t maxU = std::max(uL, uR);
        const std::uint8_t minV = std::min(vT, vB);
        const std::uint8_t maxV = std::max(vT, vB);
        const std::array<std::array<double, 2>, 4> preciseUv{
            {{uL - half, vT - half}, {uR + half, vT - half}, {uL - half, vB + half}, {uR + half, vB + half}}};
        for (std::size_t k = 0; k < 4; ++k) {
            PGXP_ProjectedVertex entry =
                preciseScreenEntry(xy[k], cx[k], cy[k], preciseDepth, h, anchored ? h : 0.0);
            entry.u = static_cast<float>(preciseUv[k][0]);
            entry.v = static_cast<float>(preciseUv[k][1]);
            entry.uvBounds = {minU, minV, maxU, maxV};
            entry.hasUv = 1;
            PGXP_AppendProjectedVertex(entry);
        }
    }

    PacketTag* table = in.tables.guestPrimitive.data();
    // World sprites leave the guest table: semi-transparent ones with a family or steam go to the
    // effect table, the others to the main one.
    if (anchored) {
        const bool additive = (s.attribute & kSemiTransparentAttribute) != 0 && (s.spfxFamily != 0 || steam);
        table = additive ? in.tables.effect.data() : in.tables.main.data();
    }
    linkWithPreciseReference(table, bucket, quad->tag);
    in.stats.recordPrimitive(bucket, xy);
}

// Draws the guest's marker lines in screen space, outside optic views only. A line takes two
// packets, the line itself and a draw mode made from the same flags.
void drawGuestLines(const GuestPrimitiveInputs& in) {
    if (in.snapshot.opticView) {
        return;
    }
    PacketTag* table = in.tables.guestPrimitive.data();
    for (const game::LegacyMarkerRecord& marker : in.snapshot.guestEffectPoints) {
        const GuestLineRecord line = guestLineRecord(marker);
        if ((line.flags & game::LegacyGuestSpriteRecord::kHiddenBit) != 0) {
            continue;
        }
        GouraudLinePacket* packet = in.store.retailGuestLines.emplace();
        DrawModePacket* mode = packet != nullptr ? in.store.retailGuestLineModes.emplace() : nullptr;
        if (mode == nullptr) {
            in.store.retailGuestLines.removeLast();
            ++in.stats.rejected;
            continue;
        }
        // Four words follow the tag: a colour and a position for each end, with the code in the
        // first colour's top byte.
        packet->tag.length = 4;
        // 0x50 is a shaded line and 0x52 its semi-transparent form.
        packet->code = (line.flags & kSemiTransparentAttribute) != 0 ? 0x52 : 0x50;
        packet->r0 = line.colour0[0];
        packet->g0 = line.colour0[1];
        packet->b0 = line.colour0[2];
        packet->r1 = line.colour1[0];
        packet->g1 = line.colour1[1];
        packet->b1 = line.colour1[2];
        const std::array<std::uint32_t, 2> xy{
            halfXyWord(line.x0 + kGuestScreenCentreX, line.y0 + kGuestScreenCentreY),
            halfXyWord(line.x1 + kGuestScreenCentreX, line.y1 + kGuestScreenCentreY)};
        packet->x0 = static_cast<std::uint16_t>(xy[0]);
        packet->y0 = static_cast<std::uint16_t>(xy[0] >> 16);
        packet->x1 = static_cast<std::uint16_t>(xy[1]);
        packet->y1 = static_cast<std::uint16_t>(xy[1] >> 16);
        mode->tag.length = 1;
        mode->drawMode = guestLineDrawMode(line.flags);
        PGXP_GetVertexList().filledThisFrame = false;
        // Both packets share one bucket, so the order of these two calls settles their order
        // within it; swapping them would change which the GPU reads first.
        linkWithPreciseReference(table, kGuestLineBucket, packet->tag);
        linkWithPreciseReference(table, kGuestLineBucket, mode->tag);
        in.stats.recordPrimitive(kGuestLineBucket, xy);
    }
}

// Projects through the native camera, not the guest's, and gives nothing when the point has no
// screen position.
std::optional<ChainEnd> projectedEnd(const RenderSnapshot& snapshot, const math::PrecisePoint& point) {
    const std::optional<GuestScreenPoint> screen = projectToGuestScreen(snapshot.camera, point);
    if (!screen) {
        return std::nullopt;
    }
    return ChainEnd{screen->x, screen->y, screen->depth};
}

} // namespace

// Gives the sprite's edges relative to the point it turns and scales about. The transformed flag
// also decides in drawSprite whether mirroring applies and whether texture edges are widened by
// half a texel.
GuestTextureTransform guestTextureTransform(const game::LegacyGuestSpriteRecord& sprite,
                                            std::uint8_t plain) noexcept {
    GuestTextureTransform t;
    // A plain sprite ignores its pivot, scale, rotation and mirror bits.
    if (plain != 0) {
        t.right = sprite.width;
        t.bottom = sprite.height;
        return t;
    }
    // The pivot becomes the origin: width 32 with pivotX 8 runs from -8 to 24.
    t.left = -static_cast<double>(sprite.pivotX);
    t.top = -static_cast<double>(sprite.pivotY);
    t.right = static_cast<double>(sprite.width) - sprite.pivotX;
    t.bottom = static_cast<double>(sprite.height) - sprite.pivotY;
    // Unit scale without rotation or mirroring counts as no transform, the same as the attribute
    // that forbids one; the pivot still applies in both cases.
    const bool still = (sprite.attribute & kNoTransformAttribute) != 0 ||
                       (sprite.scaleX == 4096 && sprite.scaleY == 4096 && sprite.rotation == 0 &&
                        (sprite.attribute & (kMirrorUAttribute | kMirrorVAttribute)) == 0);
    if (still) {
        return t;
    }
    t.transformed = true;
    t.scaleX = sprite.scaleX / 4096.0;
    t.scaleY = sprite.scaleY / 4096.0;
    // The record counts 4096 per degree, drawSprite 4096 per turn: 90 degrees is 368640, and
    // divided by 360 that is 1024.
    t.angle = sprite.rotation / 360;
    return t;
}

// Finds where the player's right-hand muzzle lies on the native screen, as an end for the line
// chains. It gives nothing in an optic view, without an HMD player model, or when the muzzle
// cannot be computed or projected.
std::optional<ChainEnd> chainMuzzleEnd(const GuestPrimitiveInputs& in) {
    if (in.snapshot.opticView) {
        return std::nullopt;
    }
    const std::span<const game::MissionModelEntry> models = in.session.modelEntries();
    const std::uint16_t index = in.session.playerModelIndex();
    // The index is tested before it is used, and the kind before std::get, which throws when the
    // variant holds another type.
    if (index >= models.size() || models[index].kind() != game::MissionModelKind::Hmd) {
        return std::nullopt;
    }
    const game::PlayerLocomotion& body = in.session.locomotion();
    const auto tick = static_cast<std::uint32_t>(body.movementCycleCounter);
    // With no action under way the movement counter drives both clocks of the pose.
    const auto actionTick = body.actionState == 0 ? tick : static_cast<std::uint32_t>(body.actionTickCounter);
    const game::ActorPose pose =
        in.catalogue.selectPose(in.session.playerAnimationRequest(), tick, actionTick);
    const game::MissionObjectSlot slot = in.drawing.playerPoseFromSnapshot(in.snapshot);
    const std::optional<math::PrecisePoint> muzzle = in.drawing.computeRightHandMuzzlePoint(
        in.session, std::get<game::HmdModel>(models[index].model), slot, &pose, kChainMuzzleWeaponSlot);
    return muzzle ? projectedEnd(in.snapshot, *muzzle) : std::nullopt;
}

void drawRetailGuestPrimitives(const GuestPrimitiveInputs& in) {
    const RenderSnapshot& snapshot = in.snapshot;
    const math::PrecisePoint eye = in.session.cameraEye();
    // The zone under the camera eye selects the texture bank for all sprites. Effect lists count
    // only when the snapshot has them and the session imported the frame.
    const SpriteFrame frame{.in = in,
                            .bank = in.session.zoneAt(eye.x, eye.z),
                            .effectListsInUse = snapshot.hasEffectLists && in.session.frameImported()};

    // 1. Sprites.
    for (const game::LegacyEffectRecord& record : snapshot.guestEffectRecords) {
        const game::LegacyGuestSpriteRecord sprite = guestSpriteRecord(record);
        drawSprite(frame, {sprite, snapshot.guestCamera, sprite.plain, true});
    }
    for (const game::LegacyEffectRecordView& view : in.cameraSprites) {
        const game::LegacyGuestSpriteRecord sprite = guestSpriteRecord(view.record);
        const CameraPose camera = cameraPoseOfView(view.camera);
        // Here the view's state decides whether the sprite is plain, not the record's own field,
        // and the guest position is projected through the camera of that view.
        drawSprite(frame, {sprite, camera, static_cast<std::uint8_t>(view.viewState ? 1 : 0), false});
    }

    // 2. Lines.
    drawGuestLines(in);

    // 3 and 4. The chains' ends and placements.
    const std::optional<ChainEnd> target; // the session keeps no target marker for the chains to reach
    // Computed once and shared by both chain tables, so snapshot and camera chains end at the same
    // point.
    const std::optional<ChainEnd> muzzle = chainMuzzleEnd(in);
    // Placed before the raw primitives are drawn, because the calls below take the finished
    // tables.
    const GuestLineChainTable snapshotChains =
        placeGuestLineChains(snapshot, target, muzzle, snapshot.guestLineRecords);
    const GuestLineChainTable cameraChains =
        placeCameraLineChains(snapshot, target, muzzle, in.cameraPrimitives);

    // 5. Raw primitives: the snapshot's unless a camera record carries the same anchored primitive.
    const RawPrimitiveContext context{.snapshot = snapshot,
                                      .stats = in.stats,
                                      .guestPrimitiveTable = in.tables.guestPrimitive.data(),
                                      .mainTable = in.tables.main.data(),
                                      .effectTable = in.tables.effect.data(),
                                      .camera = in.camera,
                                      .store = in.store,
                                      .session = in.session};
    for (const LegacyRawPrimitiveRecord& record : snapshot.guestLineRecords) {
        // Only a resolved record with a slot of 0 or more can give way to a camera copy; the
        // others are drawn from the snapshot regardless. Matching goes by address, or by slot when
        // neither side has one.
        if (record.slot >= 0 && record.resolved != 0 &&
            std::any_of(in.cameraPrimitives.begin(), in.cameraPrimitives.end(),
                        [&](const game::LegacyPrimitiveView& view) {
                            return record.guestAddress != 0
                                       ? view.primitive.guestAddress == record.guestAddress
                                       : view.primitive.guestAddress == 0 &&
                                             view.primitive.slot == record.slot;
                        })) {
            continue;
        }
        drawRetailRawPrimitives(context, record, snapshot.guestCamera, true, snapshotChains);
    }
    // Camera primitives come last, each with its own view's camera and the chains placed from the
    // camera records.
    for (const game::LegacyPrimitiveView& view : in.cameraPrimitives) {
        drawRetailRawPrimitives(context, view.primitive, cameraPoseOfView(view.camera), false, cameraChains);
    }
}

} // namespace cx::platform
