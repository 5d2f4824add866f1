/*
 * Draws the player for one frame, or a figure of coloured boxes when there is no player model and
 * no guest bridge. drawPlayerModel picks a pose, skins the model into the store's scratch arrays,
 * finds the hand for the held weapon, draws the shadow and then the body and weapon. The skinning
 * has to come first, since the shadow mesh and the body both read those arrays. playerNearMode
 * decides whether the body is hidden, drawn normally, or drawn into the player's own ordering
 * table with a closer near plane.
 */
#include "render/world/passes/player_model_pass.h"

#include "game/session/gameplay_session.h"
#include "game/session/objects/actor_animation_key.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_gte.h"
#include "psx/cpu/gte.h"
#include "render/world/camera/view_depth.h"
#include "render/models/skinned/attachment_points.h"
#include "render/world/passes/object_model_passes.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/clip_vertex.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/textured_packet_builders.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cx::platform {
namespace {

constexpr std::uint8_t kFallbackTriangleWords = 4;
constexpr std::uint8_t kFallbackTriangleCode = 0x20;
constexpr std::uint32_t kNearModeExemptBit = 0x20000000;
constexpr std::uint8_t kDeathAction = 13;
constexpr double kPlayerNearDistance = 1.0;

// The twelve triangles of a box over corners k: x1 with bit 0, z1 with bit 1, the top (y0) with bit 2.
constexpr std::array<std::array<std::uint8_t, 3>, 12> kBoxTriangles{{{0, 1, 2},
                                                                     {1, 3, 2},
                                                                     {4, 6, 5},
                                                                     {5, 6, 7},
                                                                     {0, 4, 1},
                                                                     {1, 4, 5},
                                                                     {2, 3, 6},
                                                                     {3, 7, 6},
                                                                     {0, 2, 4},
                                                                     {2, 6, 4},
                                                                     {1, 5, 3},
                                                                     {3, 5, 7}}};

struct FallbackBox {
    double x0, x1, y0, y1, z0, z1; // offsets from the player's position; y down, so y0 is the top
    std::array<std::uint8_t, 3> colour;
};

// Offsets are in world units with the player's position at the feet: the legs end 8 above it and
// the head reaches 425 above it.
constexpr std::array<FallbackBox, 6> kFallbackFigure{{
    {-48, -8, -175, -8, -34, 34, {24, 34, 48}},     // left leg
    {8, 48, -175, -8, -34, 34, {24, 34, 48}},       // right leg
    {-62, 62, -340, -170, -38, 38, {28, 68, 108}},  // torso
    {-92, -65, -325, -180, -28, 28, {24, 58, 94}},  // left arm
    {65, 92, -325, -180, -28, 28, {24, 58, 94}},    // right arm
    {-38, 38, -425, -345, -38, 38, {168, 112, 80}}, // head
}};

// Puts the near plane back when the pass ends, however it ends.
class NearDistanceOverride {
public:
    explicit NearDistanceOverride(double distance) noexcept
        : saved_(worldNearDistance) {
        worldNearDistance = distance;
    }
    ~NearDistanceOverride() { worldNearDistance = saved_; }
    // A copy would write the saved distance back a second time when it is destroyed, so copying is
    // ruled out.
    NearDistanceOverride(const NearDistanceOverride&) = delete;
    NearDistanceOverride& operator=(const NearDistanceOverride&) = delete;

private:
    double saved_;
};

// Only the pose is set and the rest of the slot stays zero, so a caller that draws the slot must
// fill in its scale as well.
game::MissionObjectSlot placedSlot(const math::GteMatrix& placement) noexcept {
    game::MissionObjectSlot slot{};
    slot.pose = placement;
    return slot;
}

// A living player's pose runs on the action's tick counter while an action is under way and on the
// movement cycle otherwise. A dead one uses the death action for the class of the current weapon,
// timed by the session's mode ticks.
game::ActorPose playerPose(const WorldPassFrame& frame, bool alive) noexcept {
    const game::GameplaySession& session = frame.session;
    const game::PlayerLocomotion& body = session.locomotion();
    if (alive) {
        const std::uint64_t counter = body.actionState != game::PlayerLocomotion::NoAction
                                          ? body.actionTickCounter
                                          : body.movementCycleCounter;
        return frame.catalogue.selectPose(session.playerAnimationRequest(),
                                          static_cast<std::uint32_t>(frame.sessionTick),
                                          static_cast<std::uint32_t>(counter));
    }
    const game::ActorAnimationKey key = game::ActorAnimationKey::make(
        0, kDeathAction, game::actorWeaponClass(body.inventory.currentWeapon), 0, 0);
    return frame.catalogue.selectPoseForKey(key, session.modeTicks(), session.modeTicks(), 0);
}

} // namespace

// Classes the player by three quarters of the view depth, rounded down. Depth 49 gives 36 and is
// Hidden, 50 gives 37 and is Near, 93 gives 69 and is still Near, and 94 gives 70 and is Normal.
// The exempt bit skips these limits, but a depth of 0 or 1 is Hidden even then.
PlayerNearMode playerNearMode(const math::GteMatrix& camera, const math::GteMatrix& placement,
                              std::uint32_t flagsWord) noexcept {
    // The camera's third row applied to the placement's position, in 64 bits so that the products
    // cannot overflow. The y term is subtracted because the placement holds y with the opposite
    // sign, and the shift by 12 below removes the matrix's fraction bits.
    const std::int64_t dot = std::int64_t{camera.m[2][0]} * placement.t[0] -
                             std::int64_t{camera.m[2][1]} * placement.t[1] +
                             std::int64_t{camera.m[2][2]} * placement.t[2];
    const std::int64_t depth = std::clamp<std::int64_t>((dot >> 12) + camera.t[2], 0, 65535);
    const std::int64_t scaled = (3 * depth) >> 2;
    if (3 * depth < 4) {
        return PlayerNearMode::Hidden;
    }
    if ((flagsWord & kNearModeExemptBit) != 0) {
        return PlayerNearMode::Normal;
    }
    if (scaled < 37) {
        return PlayerNearMode::Hidden;
    }
    return scaled < 70 ? PlayerNearMode::Near : PlayerNearMode::Normal;
}

void drawPlayerModel(const WorldPassFrame& frame, std::uint32_t displayWeapon) {
    const game::GameplaySession& session = frame.session;
    const RenderSnapshot& snapshot = frame.snapshot;
    ModelDrawing& drawing = frame.drawing;
    WorldPacketStore& store = frame.store;
    ModelScratch& scratch = store.modelScratch;

    const bool alive = session.locomotion().inventory.health != 0;
    if (alive && snapshot.opticView) {
        return; // the scoped first-person view looks out of the player's eyes
    }
    const auto models = session.modelEntries();
    const std::uint16_t modelIndex = session.playerModelIndex();
    const game::HmdModel* model = modelIndex < models.size() ? models[modelIndex].hmdModel() : nullptr;
    if (model == nullptr) {
        if (!session.hasGuestBridge()) {
            drawFallbackPlayer(snapshot.playerPosition, frame.camera, frame.tables.main, store, frame.stats);
        }
        return;
    }

    // This placement from the snapshot's position and heading stands only when the snapshot has no
    // player object. The scale of 4096 is 1.0 in 12-bit fixed point.
    game::MissionObjectSlot drawn =
        placedSlot(makeYawMatrix(snapshot.playerPosition, snapshot.playerDisplayHeading));
    drawn.scale = {4096, 4096, 4096};
    if (snapshot.playerObject) {
        drawn = *snapshot.playerObject;
    }
    const game::ActorPose pose = playerPose(frame, alive);
    const HmdPoseWorkspace* nodes =
        drawing.skinHmdModel(*model, drawn, &pose, scratch.skinnedVertices, &scratch.skinnedNormals);

    const game::PlayerLocomotion& body = session.locomotion();
    // The shadow's origin comes from the session's current state, while the body is drawn from the
    // snapshot.
    game::MissionObjectSlot live = placedSlot(makeYawMatrix({body.x, body.y, body.z}, body.displayHeading()));
    if (session.playerSlot()) {
        live = *session.playerSlot();
    }
    const math::PrecisePoint origin = math::transformPoint(0.0, 0.0, 0.0, live.pose);

    HeldWeaponPose weapon;
    // A weapon is held only by a living player, and only when both its mesh and the model's hand
    // node are found; otherwise the shadow and the body are drawn without one.
    if (alive) {
        if (const game::GmdModel* mesh = weaponMesh(session, displayWeapon)) {
            if (const std::optional<math::GteMatrix> hand =
                    drawing.findModelNodeTransform(*model, drawn, &pose, "RightHan", nodes)) {
                weapon = {.weaponModel = mesh, .placement = *hand, .present = true};
            }
        }
    }

    // The shadow is drawn before the near mode is tested, so a player hidden for being too close
    // to the camera still casts one.
    drawing.buildActorShadowMesh(*model, scratch.skinnedVertices, weapon.present ? &weapon : nullptr, store);
    drawing.drawActorGroundShadow(session, *model, drawn.pose, scratch.casterVertices,
                                  scratch.casterTriangles, weapon.present ? weapon.weaponModel : nullptr,
                                  origin, kPlayerShadowKey, snapshot.guestFrame, frame.alpha, frame.camera,
                                  frame.tables.shadow, store, frame.stats);

    const PlayerNearMode mode = playerNearMode(frame.camera, drawn.pose, drawn.flagsWord);
    if (mode == PlayerNearMode::Hidden) {
        return;
    }
    const bool near = mode == PlayerNearMode::Near;
    OrderingTableSpan table = frame.tables.main;
    std::optional<NearDistanceOverride> nearPlane;
    // The player's own table must be cleared before packets are linked into it, and the flag marks
    // it as used this frame. The override lives in an optional outside this block so that the
    // closer near plane lasts until the function returns and covers the held weapon too.
    if (near) {
        Hal_ClearOrderingTableReverse(store.playerOrderingTable.data());
        store.playerOrderingTableInUse = true;
        table = store.playerOrderingTable;
        nearPlane.emplace(kPlayerNearDistance);
    }

    const GuestVertexMarks marks = drawing.collectGuestVertexMarks(
        session, static_cast<std::uint16_t>(snapshot.playerActorIndex), *model);
    drawing.drawSkinnedActorModel(*model, drawn, &pose, 0, frame.camera, table, store, frame.stats, 0,
                                  scratch.skinnedVertices, scratch.skinnedNormals, near, &marks);
    if (weapon.present) {
        // The weapon takes the player's scale and ambient colour and goes into the same table, so
        // it is sized, lit and sorted along with the body.
        game::MissionObjectSlot held = placedSlot(weapon.placement);
        held.scale = drawn.scale;
        held.scaleByte = drawn.scaleByte;
        drawing.drawObjectModel(*weapon.weaponModel, held, 0, 0, snapshot.camera, frame.camera, table, store,
                                frame.stats, objectAmbientColour(drawn), near);
    }
}

// Draws the box as twelve flat triangles. One with any corner nearer than the near plane is
// dropped whole, not clipped, and counted as rejected.
void drawFallbackBox(const math::PrecisePoint& low, const math::PrecisePoint& high,
                     const std::array<std::uint8_t, 3>& colour, const math::GteMatrix& camera,
                     OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats) {
    std::array<ClipVertex, 8> corners{};
    std::array<bool, 8> tooNear{};
    for (std::size_t k = 0; k < corners.size(); ++k) {
        ClipVertex& corner = corners[k];
        // The bits of k choose the corner: k = 5 has bits 0 and 2 set, so it is high x, low z and
        // the top.
        corner.x = (k & 1) != 0 ? high.x : low.x;
        corner.y = (k & 4) != 0 ? low.y : high.y; // y down: the top is the low y
        corner.z = (k & 2) != 0 ? high.z : low.z;
        tooNear[k] = !(viewDepth(camera, corner.x, corner.y, corner.z) >= worldNearDistance);
    }
    PacketBuffer<FlatTrianglePacket>& buffer = store.fallbackPlayerTriangles;
    // A reference, not a copy, so that each read below sees the registers as the latest projection
    // left them.
    const auto& registers = Hal_GetGTERegisters().data;
    for (std::size_t i = 0; i < kBoxTriangles.size(); ++i) {
        const std::array<std::uint8_t, 3>& corner = kBoxTriangles[i];
        if (tooNear[corner[0]] || tooNear[corner[1]] || tooNear[corner[2]]) {
            ++stats.rejected;
            continue;
        }
        FlatTrianglePacket* packet = buffer.emplace();
        if (packet == nullptr) {
            ++stats.rejected; // the buffer's budget is spent; it has said so once
            continue;
        }
        // Even triangles get three quarters of the colour and odd ones all of it: 168 becomes 126
        // or 168. The two triangles of a face are neighbours in the table, so each face shows both
        // shades.
        const std::uint32_t shade = 3 + (i & 1);
        packet->tag.length = kFallbackTriangleWords;
        packet->code = kFallbackTriangleCode;
        packet->r0 = static_cast<std::uint8_t>((colour[0] * shade) >> 2);
        packet->g0 = static_cast<std::uint8_t>((colour[1] * shade) >> 2);
        packet->b0 = static_cast<std::uint8_t>((colour[2] * shade) >> 2);
        projectTriangle(corners[corner[0]], corners[corner[1]], corners[corner[2]]);
        // SZ3 holds the depth of the last corner projected, and a quarter of it picks the bucket:
        // 1000 gives 250. It must be read before the next triangle is projected.
        const auto depth = static_cast<std::int32_t>((registers[psx::gte::SZ3] & 0xFFFF) >> 2);
        if (depth == 0) {
            // A depth below 4 comes out as 0. The packet is handed back before it is linked, so
            // the table never points at it.
            buffer.removeLast();
            ++stats.rejected;
            continue;
        }
        const std::array<std::uint32_t, 3> xy = projectedScreenWords();
        setTriangleScreenWords(*packet, xy);
        PacketTag& bucket = table[static_cast<std::size_t>(std::min(depth, kOrderingTableEntries - 1))];
        // The packet takes over the bucket's chain before the bucket points to it; in the other
        // order the packets already linked there would be lost.
        setNextTag(packet->tag, nextTag(bucket));
        setNextTag(bucket, &packet->tag);
        packet->tag.preciseReference = takePacketPreciseReference();
        stats.recordPrimitive(depth, xy);
    }
}

// Only the position is added to the boxes, so the figure does not turn with the player's heading.
void drawFallbackPlayer(const math::PrecisePoint& position, const math::GteMatrix& camera,
                        OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats) {
    for (const FallbackBox& box : kFallbackFigure) {
        drawFallbackBox({position.x + box.x0, position.y + box.y0, position.z + box.z0},
                        {position.x + box.x1, position.y + box.y1, position.z + box.z1}, box.colour, camera,
                        table, store, stats);
    }
}

} // namespace cx::platform
