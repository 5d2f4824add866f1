/*
 * Draws the flamethrower's ribbons, preferably as volumes handed to the fire drawing and otherwise
 * as flat textured quads. Each guest record holds two screen rectangles and two points, which are
 * unprojected through the guest's camera into four world corners and two end centres. Before
 * drawing, collectFlamethrowerSources can find the muzzle of a firing actor and work out one shift
 * that brings the nearest ribbon end onto it. drawPark2FlameRibbons applies a shift of that kind
 * to each ribbon it builds, then tests and draws the result with the view's own camera. The shift
 * fits only if both steps unproject with the same guest camera.
 */
#include "render/effects/combat/flame_ribbons.h"

#include "core/error.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/hal_log.h"
#include "render/effects/combat/combat_projection.h"
#include "render/models/mesh/screen_quad_unprojection.h"
#include "render/models/skinned/attachment_points.h"
#include "render/textures/effects/spfx_atlas.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace cx::platform {

namespace {

using math::PrecisePoint;

constexpr std::uint8_t kFlamethrowerAction = 15;
// Equal to the action code above but used differently: this one goes to the muzzle computation as
// a weapon slot, that one is compared with an actor's running action.
constexpr std::uint32_t kFlamethrowerSlot = 15;
constexpr std::size_t kExplFamily = 2;
// Lower limit, in world units, for each extent of a volume, so a ribbon seen as a sliver still
// gives it some thickness.
constexpr double kSmallestExtent = 24.0;
constexpr std::uint8_t kVolumeTaken = 1; // drawFlameSprite's answer for a volume in the list

ScreenQuadView ribbonView(const CameraPose& camera) {
    const CameraBasis basis = buildLookAtBasis(camera);
    ScreenQuadView view;
    view.origin = camera.eye;
    view.right = basis.right;
    view.up = basis.up;
    view.forward = basis.forward;
    // Rescales the camera's distance from a width of 384 to one of 320, so 480 becomes 400. The
    // lower limit of 1 keeps the unprojection from working with a zero distance.
    view.projectionDistance = std::max(1.0, static_cast<double>(camera.projectionDistance) * 320.0 / 384.0);
    view.nearDistance = worldNearDistance;
    return view;
}

FlameRibbonQuad ribbonQuad(const game::FlameRibbonRecord& record, const ScreenQuadView& view) {
    const auto rect = [&](std::size_t first) {
        // The cast to 16 bits restores the sign of coordinates left of or above the origin: a
        // stored 0xFFF0 reads as -16.
        return ScreenRect{static_cast<double>(static_cast<std::int16_t>(record.values[first])),
                          static_cast<double>(static_cast<std::int16_t>(record.values[first + 1])),
                          static_cast<double>(static_cast<std::int16_t>(record.values[first + 2])),
                          static_cast<double>(static_cast<std::int16_t>(record.values[first + 3]))};
    };
    const auto point = [&](std::size_t i) {
        return PrecisePoint{static_cast<double>(record.points[i][0]), static_cast<double>(record.points[i][1]),
                            static_cast<double>(record.points[i][2])};
    };
    // Values 0 to 3 with point 0 make the first cross-section, values 4 to 7 with point 1 the
    // second.
    const ScreenQuadPair pair = unprojectScreenQuadPair(rect(0), rect(4), point(0), point(1), view);
    FlameRibbonQuad quad;
    if (!pair.valid) {
        return quad;
    }
    // Corners 0 and 1 belong to end 0, corners 2 and 3 to end 1. The reach computed in
    // drawPark2FlameRibbons and the order of the flat quad's points both rely on this.
    quad.corners = {pair.corners[0][0], pair.corners[0][1], pair.corners[1][0], pair.corners[1][1]};
    quad.ends = pair.centres;
    quad.valid = true;
    return quad;
}

// The frame a ribbon shows, and its tint: the low byte of the record's value word and the three bytes after it.
std::uint8_t ribbonFrame(const game::FlameRibbonRecord& record) noexcept {
    return static_cast<std::uint8_t>(record.value);
}

double distance(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    using combat::operator-;
    const PrecisePoint d = a - b;
    return std::sqrt(combat::dot(d, d));
}

// Derived from the record alone, so the same record and frame give the same seed, and the muzzle
// shift does not alter it. The conversion to unsigned comes before the multiplication because the
// products overflow, which wraps for unsigned values but is undefined for signed ones.
std::uint32_t ribbonSeed(const game::FlameRibbonRecord& record, std::uint8_t frame) noexcept {
    const auto word = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    return (word(record.points[0][0]) * 73856093u) ^ (word(record.points[0][1]) * 19349663u) ^
           (word(record.points[1][2]) * 83492791u) ^ (std::uint32_t{frame} * 0x9E3779B1u);
}

// Guest data named a frame the EXPL list lacks: said once per run, then only counted.
std::atomic<bool> gMissingFrameLogged{false};

// Returns false when the ribbon could not be projected or stored, and leaves the counting to the
// caller. The packet is taken after both projections have succeeded, so a failure does not leave a
// half-filled one in the store.
bool drawFlatRibbon(const game::FlameRibbonRecord& record, const std::array<PrecisePoint, 4>& c,
                    const game::EffectTextureRect& place, OrderingTableSpan table, WorldPacketStore& store,
                    WorldFrameStats& stats) {
    const combat::ProjectedTriple first = combat::projectThree(c[0], c[1], c[2]);
    if (combat::lastProjectionFailed()) {
        return false;
    }
    const std::uint32_t last = combat::projectFourth(c[3]);
    // Read after the fourth corner is projected, so the depth that sorts the quad is that of its
    // last corner.
    const std::int32_t z = combat::lastDepth();
    if (z == 0 || combat::lastProjectionFailed()) {
        return false;
    }
    FlatTexturedQuadPacket* slot = store.park2FlamethrowerRibbons.emplace();
    if (slot == nullptr) {
        return false;
    }
    FlatTexturedQuadPacket& packet = *slot;
    const std::array<std::uint32_t, 4> xy{first.xy[0], first.xy[1], first.xy[2], last};
    combat::fillFlatTexturedQuad(packet, xy, place, {record.bytes[0], record.bytes[1], record.bytes[2]});
    // About three quarters of the depth: a flame sorts in front of what it licks.
    const std::int32_t bucket = z - z / 4;
    combat::linkAt(packet.tag, table, bucket, bucket, xy, stats);
    return true;
}

} // namespace

// Rebuilds the view on each call. The loops below build it once and call ribbonQuad directly.
FlameRibbonQuad buildFlameRibbonQuads(const game::FlameRibbonRecord& record, const CameraPose& camera) {
    return ribbonQuad(record, ribbonView(camera));
}

std::optional<PrecisePoint> findBurningActorMuzzle(const game::GameplaySession& session,
                                                   const game::ActorAnimationCatalog& catalogue,
                                                   const RenderSnapshot& snapshot, ModelDrawing& points) {
    const std::span<const game::MissionObjectRuntimeState> states = session.runtimeStates();
    const std::span<const game::MissionModelEntry> models = session.modelEntries();
    // The three lists are read with one index, so the shortest sets the limit; a snapshot with
    // fewer objects than the session must not be overrun.
    const std::size_t count = std::min({session.objectSlots().size(), snapshot.objects.size(), states.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const game::MissionObjectRuntimeState& state = states[i];
        // Whether an actor is firing comes from the session's live state, while the slot used for
        // its model and muzzle comes from the snapshot, so the muzzle goes with the object as the
        // frame shows it.
        if (state.active == 0 || state.actionActive == 0 || state.actionCode != kFlamethrowerAction) {
            continue;
        }
        const game::MissionObjectSlot& slot = snapshot.objects[i];
        // The index test has to come first, as it protects the lookup beside it. The kind test in
        // turn protects std::get below, which throws if the model holds another type.
        if (slot.modelIndex >= models.size() || models[slot.modelIndex].kind() != game::MissionModelKind::Hmd) {
            continue;
        }
        const std::optional<game::ActorPose> pose = actorPoseOf(session, catalogue, slot, i);
        if (!pose) {
            continue;
        }
        if (const std::optional<PrecisePoint> muzzle = points.computeRightHandMuzzlePoint(
                session, std::get<game::HmdModel>(models[slot.modelIndex].model), slot, &*pose,
                kFlamethrowerSlot)) {
            // The first actor with a usable muzzle wins. One whose pose or muzzle cannot be found
            // is passed over and the search goes on.
            return muzzle;
        }
    }
    return std::nullopt;
}

std::optional<PrecisePoint> flamethrowerTranslation(const std::optional<PrecisePoint>& muzzle,
                                                    std::span<const game::FlameRibbonRecord> ribbons,
                                                    const CameraPose& guestCamera) {
    using combat::operator-;
    if (!muzzle || !combat::isFinite(*muzzle) || ribbons.empty()) {
        return std::nullopt;
    }
    const ScreenQuadView view = ribbonView(guestCamera);
    double nearest = std::numeric_limits<double>::infinity();
    std::optional<PrecisePoint> chosen;
    for (const game::FlameRibbonRecord& record : ribbons) {
        const FlameRibbonQuad quad = ribbonQuad(record, view);
        if (!quad.valid) {
            continue;
        }
        // Either end may be the one at the gun, so both are measured. With the muzzle at (100, 0,
        // 0) and ends at x = 90 and x = 40, the end at 90 is chosen and the shift is (10, 0, 0).
        for (const PrecisePoint& end : quad.ends) {
            if (!combat::isFinite(end)) {
                continue;
            }
            const PrecisePoint d = end - *muzzle;
            const double squared = combat::dot(d, d);
            if (squared < nearest) { // the first of equals stays
                nearest = squared;
                chosen = end;
            }
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    // One vector for the whole set: moving each ribbon by the same amount keeps their places
    // relative to one another.
    return *muzzle - *chosen;
}

std::optional<PrecisePoint> collectFlamethrowerSources(const game::GameplaySession& session,
                                                       const game::ActorAnimationCatalog& catalogue,
                                                       const RenderSnapshot& snapshot, ModelDrawing& points) {
    // Leaves early to spare the actor search, which computes poses and muzzle points, when there
    // is nothing to shift.
    if (session.flameRibbonRecords().empty()) {
        return std::nullopt;
    }
    return flamethrowerTranslation(findBurningActorMuzzle(session, catalogue, snapshot, points),
                                   session.flameRibbonRecords(), snapshot.guestCamera);
}

void drawPark2FlameRibbons(std::span<const game::FlameRibbonRecord> ribbons, const FlameRibbonView& view,
                           OrderingTableSpan flameTable, WorldPacketStore& store, WorldFrameStats& stats,
                           CombatFireDrawing& fire) {
    using combat::operator+;
    using combat::operator-;
    using combat::operator*;
    if (ribbons.empty()) {
        return;
    }
    const ScreenQuadView guestView = ribbonView(view.guestCamera);
    // Without a translation the shift is zero and the ribbons stay where the guest's camera puts
    // them.
    const PrecisePoint shift = view.translation.value_or(PrecisePoint{});
    for (const game::FlameRibbonRecord& record : ribbons) {
        const std::uint8_t frame = ribbonFrame(record);
        // The first limit also rejects everything when there are no frames, which keeps the phase
        // division below from dividing by zero. The second keeps the index into the atlas in
        // range.
        if (frame >= view.explFrames || frame >= game::SpfxAtlas::kFramesPerFamily) {
            ++stats.rejected;
            // exchange returns the earlier value, so only the first caller sees false and logs,
            // even with several threads.
            if (!gMissingFrameLogged.exchange(true)) {
                Hal_Log_Warning("PARK2 flame ribbon has no matching EXPL frame (frame %u of %zu); skipped\n",
                                unsigned{frame}, view.explFrames);
            }
            continue;
        }
        FlameRibbonQuad quad = ribbonQuad(record, guestView);
        if (!quad.valid) {
            ++stats.rejected;
            continue;
        }
        // Corners and ends have to move together, since the reach below measures from one to the
        // other. The shift also precedes the depth test, which must judge the ribbon where it will
        // be drawn.
        for (PrecisePoint& corner : quad.corners) {
            corner = corner + shift;
        }
        for (PrecisePoint& end : quad.ends) {
            end = end + shift;
        }
        // Ribbons are not clipped: one reaching behind the near plane is left out whole.
        if (!std::all_of(quad.corners.begin(), quad.corners.end(), [&](const PrecisePoint& c) {
                return viewDepth(view.camera, c.x, c.y, c.z) > worldNearDistance;
            })) {
            ++stats.rejected;
            continue;
        }
        const auto& c = quad.corners;
        const auto& [p0, p1] = quad.ends;
        const PrecisePoint axis = p0 - p1;
        const double length = std::sqrt(combat::dot(axis, axis));
        RibbonVolume volume;
        volume.centre = (c[0] + c[1] + c[2] + c[3]) * 0.25;
        // A copy is passed because the call changes its argument; the length has already been
        // taken from the unnormalised axis.
        PrecisePoint direction = axis; // normalised in place
        volume.basis = buildBillboardBasis(direction);
        // The largest distance from a corner to the centre of its own end, so the wider end sets
        // the volume's width.
        const double reach =
            std::max({distance(c[0], p0), distance(c[1], p0), distance(c[2], p1), distance(c[3], p1)});
        const double rx = std::max(kSmallestExtent, reach);
        // A reach of 100 and a length of 200 give 100, 15 + 100 = 115 and 70. A reach of 10 and a
        // length of 10 give 24 for all three, as each falls below the smallest extent.
        volume.extents = {rx, std::max(kSmallestExtent, rx * 0.15 + 0.5 * length),
                          std::max(kSmallestExtent, rx * 0.7)};
        // A byte of 128 means unchanged brightness, 1.0; 255 gives nearly 2.
        volume.colour = {record.bytes[0] / 128.0, record.bytes[1] / 128.0, record.bytes[2] / 128.0};
        // Frame 3 of 12 gives 0.25. The frame check above keeps the phase below 1.
        volume.phase = static_cast<double>(frame) / static_cast<double>(view.explFrames);
        volume.seed = ribbonSeed(record, frame);
        // Only a volume the list took stands for the ribbon; one it could not keep is drawn flat.
        if (fire.offerRibbonVolume(volume, view.cameraPose, store) == kVolumeTaken) {
            continue;
        }
        // Families are numbered from 1 and the array from 0, so family 2 is found at index 1.
        const game::EffectTextureRect& place = view.atlas.frames[kExplFamily - 1][frame];
        // An atlas that is not valid and a quad that could not be drawn both end in one rejection
        // for the ribbon.
        if (!view.atlas.valid || !drawFlatRibbon(record, c, place, flameTable, store, stats)) {
            ++stats.rejected;
        }
    }
}

} // namespace cx::platform
