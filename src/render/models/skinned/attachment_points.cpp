/*
 * Turns a part's posed transform into world points and matrices: the hand a weapon hangs from, its
 * muzzle, a target's head or chest, an object's origin. A lookup goes from guest id to slot, from
 * slot to HMD model and animation pose, then to a node found by name prefix, whose matrix comes
 * from the slot's pose block or from the caller's workspace. Slots come from the snapshot when one
 * is given, else from the session, while models and animation state are read from the session. The
 * vertex marks take a separate path, through the guest bridge's current frame.
 */
#include "render/models/skinned/attachment_points.h"

#include "formats/hmd_model.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/session/gameplay_session.h"
#include "game/session/objects/mission_object_slot.h"
#include "render/world/snapshot/render_snapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace cx::platform {

namespace {

using math::GteMatrix;
using math::PrecisePoint;

constexpr std::size_t kMaxMarks = 10;
constexpr std::uint32_t kWeaponSlots = 26;
// Animation ticks between neighbouring object indices, so that objects sharing a clip don't move
// in step: objects 0, 1 and 2 start at 0, 7 and 14.
constexpr std::uint32_t kPhaseStep = 7;
// Compared as a prefix, so a part named "RightHand" and one cut to "RightHan" are both found.
constexpr std::string_view kRightHand = "RightHan";
constexpr std::string_view kIdleClip = "IDLE13.HAN";
constexpr double kMuzzleReach = 64.0;

// Rounds, then clamps before the cast, because converting a double outside the target range is
// undefined: 40000.0 becomes 32767. The self-comparison fails for NaN alone, which clamp would let
// through, and gives 0.
std::int16_t saturate16(double value) noexcept {
    if (!(value == value)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
}

// The same at 32 bits; a double holds both limits exactly, so the clamped value always fits the
// cast.
std::int32_t saturate32(double value) noexcept {
    if (!(value == value)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
}

// The amount taken off model-space y so that the largest y among the vertices used by faces lands
// at 0, as skinHmdModel does for the drawn mesh. It reads groundOffset, so computeHmdNodeMatrices
// must have filled this workspace for the same model and pose first.
double liftOf(const game::MissionObjectSlot& slot, const HmdPoseWorkspace& workspace) noexcept {
    return slot.partPoses.withoutPartPoses != 0 ? 0.0 : workspace.groundOffset;
}

// The range test has to come before the kind test, and both before std::get, which would throw out
// of this noexcept function on another kind of model. The pointer refers into the session's model
// entries and owns nothing.
const game::HmdModel* hmdOf(const game::GameplaySession& session, std::size_t modelIndex) noexcept {
    const std::span<const game::MissionModelEntry> models = session.modelEntries();
    if (modelIndex >= models.size() || models[modelIndex].kind() != game::MissionModelKind::Hmd) {
        return nullptr;
    }
    return &std::get<game::HmdModel>(models[modelIndex].model);
}

// A world point of a model-space point under a slot's placement, for models without a skeleton to ask.
PrecisePoint boundsCentre(const game::MissionModelEntry& entry, const GteMatrix& placement) noexcept {
    // Without bounds the model's origin stands in, which is the position of the placement itself.
    if (!entry.hasBounds) {
        return math::transformPoint(0.0, 0.0, 0.0, placement);
    }
    const game::Box16& b = entry.bounds;
    return math::transformPoint((b.minX + b.maxX) / 2.0, (b.minY + b.maxY) / 2.0, (b.minZ + b.maxZ) / 2.0,
                                placement);
}

// The object whose guest id is `id`, by its position in the session's id list.
std::optional<std::size_t> objectOfGuestId(const game::GameplaySession& session, std::int32_t id) noexcept {
    const std::span<const std::int32_t> ids = session.guestObjectIndices();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Negative entries never match. The low 16 bits decide, so 0x10005 finds the entry 5 but
        // 0x8005 does not; with duplicates the first position wins.
        if (ids[i] >= 0 && (ids[i] & 0xFFFF) == (id & 0xFFFF)) {
            return i;
        }
    }
    return std::nullopt;
}

// The result is a view into the snapshot or the session, valid no longer than its source. A
// snapshot's slots can differ in number from the session's id list, so an index found there must
// be checked against this span.
std::span<const game::MissionObjectSlot> slotsOf(const game::GameplaySession& session,
                                                 const RenderSnapshot* snapshot) noexcept {
    return snapshot != nullptr ? std::span<const game::MissionObjectSlot>(snapshot->objects)
                               : session.objectSlots();
}

// Sets the placement alone; the other fields keep the slot's defaults.
game::MissionObjectSlot defaultPlayerSlot(const PrecisePoint& position, std::int32_t heading) noexcept {
    game::MissionObjectSlot slot;
    slot.pose = makeYawMatrix(position, heading);
    return slot;
}

game::MissionObjectSlot playerSlotOf(const game::GameplaySession& session, const RenderSnapshot* snapshot) {
    return snapshot != nullptr ? playerPoseFromSnapshot(*snapshot) : playerPoseFromSession(session);
}

// The slot may come from a snapshot, but the model and the animation pose are taken from the
// session at the time of the call.
std::optional<PrecisePoint> playerMuzzle(const game::GameplaySession& session,
                                         const game::ActorAnimationCatalog& catalogue,
                                         const game::MissionObjectSlot& slot, std::uint32_t weaponSlot) {
    const game::HmdModel* model = hmdOf(session, session.playerModelIndex());
    if (model == nullptr) {
        return std::nullopt;
    }
    const game::ActorPose pose = playerPoseOf(session, catalogue);
    return computeRightHandMuzzlePoint(session, *model, slot, &pose, weaponSlot);
}

} // namespace

std::optional<std::size_t> findModelNode(const game::HmdModel& model, std::string_view name) noexcept {
    for (std::size_t i = 0; i < model.parts.size(); ++i) {
        // A longer name matches too, so "Head" would also accept "HeadTop" and the part order
        // decides between them. The index returned serves equally for the node matrices, the pose
        // block and vertexParts.
        if (std::string_view(model.parts[i].name).starts_with(name)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<GteMatrix> findModelNodeTransform(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                                                const HmdPoseFrames* pose, HmdPoseWorkspace& workspace,
                                                std::string_view name, const HmdPoseWorkspace* computed) {
    const std::optional<std::size_t> node = findModelNode(model, name);
    if (!node) {
        return std::nullopt;
    }
    // Block matrices are already in world space, so the slot's placement must not be applied
    // again. usesPoseBlock has checked that the block covers all the model's parts, which keeps
    // the node index inside it.
    if (usesPoseBlock(model, slot)) {
        return poseBlockMatrix(slot.partPoses.parts[*node]);
    }
    // Reuse is decided by the part count alone, so the caller must pass matrices of this very
    // model and pose. Otherwise the matrices are computed here and overwrite what the workspace
    // held.
    const HmdPoseWorkspace& nodes =
        computed != nullptr && computed->nodeMatrices.size() == model.parts.size()
            ? *computed
            : computeHmdNodeMatrices(model, pose, workspace);
    const HmdNodeMatrix& n = nodes.nodeMatrices[*node];
    const auto& p = slot.pose.m;
    GteMatrix result;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            // The placement is in 4096ths and the node's rotation in plain units, so one division
            // gives the plain product and the next line scales it back: 4096 x 0.5 gives 0.5,
            // stored as 2048.
            const double term = (p[i][0] * n.r[j] + p[i][1] * n.r[3 + j] + p[i][2] * n.r[6 + j]) / kGteFixedOne;
            result.m[i][j] = saturate16(kGteFixedOne * term);
        }
    }
    // The lift comes off in model space, before the placement turns the point, and is read from
    // the same workspace as the matrices; another workspace's offset would part the hand from the
    // skinned body.
    const PrecisePoint origin = math::transformPoint(n.t[0], n.t[1] - liftOf(slot, nodes), n.t[2], slot.pose);
    result.t[0] = saturate32(origin.x);
    // transformPoint subtracts the stored y translation, so a world y of 120 is kept as -120 and
    // comes back as 120.
    result.t[1] = saturate32(-origin.y);
    result.t[2] = saturate32(origin.z);
    return result;
}

std::optional<PrecisePoint> findModelNodeCentre(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                                                const HmdPoseFrames* pose, HmdPoseWorkspace& workspace,
                                                std::string_view name) {
    const std::optional<std::size_t> node = findModelNode(model, name);
    if (!node) {
        return std::nullopt;
    }
    // Decided once for the whole call: it selects the matrix source, whether the lift applies and,
    // at the end, whether the centre still needs placing.
    const bool block = usesPoseBlock(model, slot);
    if (!block) {
        computeHmdNodeMatrices(model, pose, workspace);
    }
    const GteMatrix blockMatrix = block ? poseBlockMatrix(slot.partPoses.parts[*node]) : GteMatrix{};
    const double lift = block ? 0.0 : liftOf(slot, workspace);
    // Starting from infinities of opposite sign, the first vertex sets both corners of the box.
    PrecisePoint low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity()};
    PrecisePoint high{-low.x, -low.y, -low.z};
    bool any = false;
    // Vertices past the end of vertexParts belong to no known part and are left out.
    const std::size_t count = std::min(model.vertices.size(), model.vertexParts.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (model.vertexParts[i] != *node) {
            continue;
        }
        const auto& v = model.vertices[i];
        PrecisePoint p;
        if (block) {
            p = math::transformPoint(v[0], v[1], v[2], blockMatrix);
        } else {
            const HmdNodeMatrix& n = workspace.nodeMatrices[*node];
            // The same node transform and lift as in skinning, stopping short of the placement, so
            // this box lies along the model's axes.
            p = {n.r[0] * v[0] + n.r[1] * v[1] + n.r[2] * v[2] + n.t[0],
                 n.r[3] * v[0] + n.r[4] * v[1] + n.r[5] * v[2] + n.t[1] - lift,
                 n.r[6] * v[0] + n.r[7] * v[1] + n.r[8] * v[2] + n.t[2]};
        }
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        any = true;
    }
    // With no vertex on the node the corners are still infinite and their mean would be NaN.
    if (!any) {
        return std::nullopt;
    }
    const PrecisePoint centre{(low.x + high.x) / 2.0, (low.y + high.y) / 2.0, (low.z + high.z) / 2.0};
    // A block's vertices were already in world space; otherwise the model-space centre is placed
    // now, one transform instead of one per vertex.
    return block ? centre : math::transformPoint(centre.x, centre.y, centre.z, slot.pose);
}

std::optional<game::ActorPose> actorPoseOf(const game::GameplaySession& session,
                                           const game::ActorAnimationCatalog& catalogue,
                                           const game::MissionObjectSlot& slot, std::size_t objectIndex) {
    const game::MissionObjectRuntimeState* state = session.objectRuntimeState(objectIndex);
    if (state == nullptr || state->active == 0) {
        return std::nullopt;
    }
    // An object that carries part poses, or is flagged as going without them, follows its counters
    // unshifted; for the others the index adds a phase, 21 for object 3.
    const bool guestPosed = slot.partPoses.withoutPartPoses != 0 || slot.partPoses.partCount != 0;
    const auto phase = guestPosed ? 0u : static_cast<std::uint32_t>(kPhaseStep * objectIndex);
    return catalogue.selectPoseForKey(state->animationKey(), static_cast<std::uint32_t>(state->animationCounterA),
                                      static_cast<std::uint32_t>(state->animationCounterB), phase);
}

game::ActorPose playerPoseOf(const game::GameplaySession& session, const game::ActorAnimationCatalog& catalogue) {
    const game::PlayerLocomotion& body = session.locomotion();
    const auto tick = static_cast<std::uint32_t>(body.movementCycleCounter);
    // With no action running, the movement counter drives both ticks, so the action counter's
    // value has no effect.
    const auto actionTick = body.actionState == 0 ? tick : static_cast<std::uint32_t>(body.actionTickCounter);
    return catalogue.selectPose(session.playerAnimationRequest(), tick, actionTick);
}

std::optional<PrecisePoint> computeTargetAimPoint(const game::GameplaySession& session,
                                                  const game::ActorAnimationCatalog& catalogue, std::uint64_t tick,
                                                  std::span<const game::MissionObjectSlot> slots,
                                                  std::size_t slotIndex, bool head, HmdPoseWorkspace& workspace) {
    const std::span<const game::MissionModelEntry> models = session.modelEntries();
    if (slotIndex >= slots.size() || slots[slotIndex].modelIndex >= models.size()) {
        return std::nullopt;
    }
    const game::MissionObjectSlot& slot = slots[slotIndex];
    const game::MissionModelEntry& entry = models[slot.modelIndex];
    if (entry.kind() == game::MissionModelKind::Hmd) {
        // The slot index doubles as the runtime state's index, so `slots` must be in the session's
        // object order.
        std::optional<game::ActorPose> pose = actorPoseOf(session, catalogue, slot, slotIndex);
        if (!pose) {
            const game::HmdAnimation* idle = catalogue.find(kIdleClip);
            // The empty test also guards the modulo below against a zero divisor. With tick 100,
            // slot 2 and 30 frames, (100 + 14) % 30 picks frame 24.
            if (idle != nullptr && !idle->frames.empty()) {
                pose.emplace();
                pose->lower = &idle->frames[(tick + kPhaseStep * slotIndex) % idle->frames.size()];
            }
        }
        // With neither an actor pose nor an idle frame the pose is null, and parts outside a pose
        // block then take their rest transforms. A model lacking the node, or vertices on it,
        // falls through to the bounds.
        const std::optional<PrecisePoint> centre =
            findModelNodeCentre(std::get<game::HmdModel>(entry.model), slot, pose ? &*pose : nullptr, workspace,
                                head ? "Head" : "Chest");
        if (centre) {
            return centre;
        }
    }
    return boundsCentre(entry, slot.pose);
}

std::optional<PrecisePoint> computeRightHandMuzzlePoint(const game::GameplaySession& session,
                                                        const game::HmdModel& model,
                                                        const game::MissionObjectSlot& slot,
                                                        const HmdPoseFrames* pose, std::uint32_t weaponSlot) {
    // Its callers have no workspace of their own; one per thread keeps the call allocation-free once grown.
    thread_local HmdPoseWorkspace workspace;
    const std::optional<GteMatrix> hand = findModelNodeTransform(model, slot, pose, workspace, kRightHand, nullptr);
    if (!hand) {
        return std::nullopt;
    }
    // Tested before the cast to WeaponId, so a slot number of 26 or more never reaches the session
    // and gets the fixed reach instead.
    if (weaponSlot < kWeaponSlots) {
        const std::optional<std::uint16_t> weapon = session.weaponModel(static_cast<game::WeaponId>(weaponSlot));
        const std::span<const game::MissionModelEntry> models = session.modelEntries();
        if (weapon && *weapon < models.size() && models[*weapon].hasBounds) {
            const game::Box16& b = models[*weapon].bounds;
            // Centred across x and z but at the far end in y: bounds of x -10 to 30 and y -5 to
            // 200 give x 10, y 200 in the hand's space.
            return math::transformPoint((b.minX + b.maxX) / 2.0, b.maxY, (b.minZ + b.maxZ) / 2.0, *hand);
        }
    }
    return math::transformPoint(0.0, kMuzzleReach, 0.0, *hand);
}

math::GteMatrix makeYawMatrix(const math::PrecisePoint& position, std::int32_t heading) noexcept {
    // The remainder keeps the sign of the heading, so -1024 stays -1024 and becomes 3072 once a
    // turn is added, the same direction.
    std::int32_t turn = heading % 4096;
    if (turn < 0) {
        turn += 4096;
    }
    const double angle = turn * 2.0 * std::numbers::pi / 4096.0;
    // The scaled values stay within -4096 to 4096, so the 16-bit cast loses nothing. A heading of
    // 1024 gives c = 0 and s = 4096, turning the model's z axis onto world x.
    const auto c = static_cast<std::int16_t>(std::lround(4096.0 * std::cos(angle)));
    const auto s = static_cast<std::int16_t>(std::lround(4096.0 * std::sin(angle)));
    math::GteMatrix matrix{};
    matrix.m[0][0] = c;
    matrix.m[0][2] = s;
    matrix.m[1][1] = 4096;
    matrix.m[2][0] = static_cast<std::int16_t>(-s);
    matrix.m[2][2] = c;
    const auto held = [](double v) {
        return static_cast<std::int32_t>(std::clamp<double>(std::round(v), INT32_MIN, INT32_MAX));
    };
    // The finite test comes first because clamping would turn an infinity into the 32-bit limit
    // and leave NaN to an undefined cast. Y is negated to suit transformPoint, which subtracts it.
    matrix.t[0] = std::isfinite(position.x) ? held(position.x) : 0;
    matrix.t[1] = std::isfinite(position.y) ? held(-position.y) : 0;
    matrix.t[2] = std::isfinite(position.z) ? held(position.z) : 0;
    return matrix;
}

game::MissionObjectSlot playerPoseFromSnapshot(const RenderSnapshot& snapshot) noexcept {
    if (snapshot.playerObject) {
        return *snapshot.playerObject;
    }
    return defaultPlayerSlot(snapshot.playerPosition, snapshot.playerHeading);
}

game::MissionObjectSlot playerPoseFromSession(const game::GameplaySession& session) {
    if (session.playerSlot()) {
        return *session.playerSlot();
    }
    const game::PlayerLocomotion& body = session.locomotion();
    return defaultPlayerSlot({body.x, body.y, body.z}, body.heading);
}

std::optional<PrecisePoint> computeActorMuzzlePoint(const game::GameplaySession& session,
                                                    const game::ActorAnimationCatalog& catalogue,
                                                    const game::MissionObjectSlot& slot, std::size_t objectIndex,
                                                    std::uint32_t weaponSlot) {
    const game::HmdModel* model = hmdOf(session, slot.modelIndex);
    if (model == nullptr) {
        return std::nullopt;
    }
    // Unlike the aim point, there is no idle fallback: an object without an active runtime state
    // has no muzzle.
    const std::optional<game::ActorPose> pose = actorPoseOf(session, catalogue, slot, objectIndex);
    if (!pose) {
        return std::nullopt;
    }
    return computeRightHandMuzzlePoint(session, *model, slot, &*pose, weaponSlot);
}

std::optional<PrecisePoint> findShooterMuzzlePoint(const game::GameplaySession& session,
                                                   const game::ActorAnimationCatalog& catalogue,
                                                   const RenderSnapshot* snapshot, std::int32_t shooterId,
                                                   std::uint32_t weaponSlot) {
    // Bit 15 marks an id that is never the player's, whatever its low bits say.
    if (snapshot != nullptr && (shooterId & 0x8000) == 0 && shooterId == snapshot->playerObjectId) {
        // Answered before the id search, so the snapshot's player need not appear in the session's
        // id list.
        return playerMuzzle(session, catalogue, playerPoseFromSnapshot(*snapshot), weaponSlot);
    }
    const std::optional<std::size_t> object = objectOfGuestId(session, shooterId);
    const std::span<const game::MissionObjectSlot> slots = slotsOf(session, snapshot);
    if (!object || *object >= slots.size()) {
        return std::nullopt;
    }
    const game::MissionObjectSlot& slot = slots[*object];
    // A class other than 0 is an actor, whose state supplies the weapon; the caller's weaponSlot
    // is then ignored.
    if (slot.objectClass != 0) {
        const game::MissionObjectRuntimeState* state = session.objectRuntimeState(*object);
        if (state == nullptr || state->active == 0) {
            return std::nullopt;
        }
        return computeActorMuzzlePoint(session, catalogue, slot, *object, state->weaponId);
    }
    // Class 0 stands for the player, whose placement comes from the player slot rather than from
    // the entry found in the list.
    return playerMuzzle(session, catalogue, playerSlotOf(session, snapshot), weaponSlot);
}

std::optional<PrecisePoint> findObjectPlacementPoint(const game::GameplaySession& session,
                                                     const RenderSnapshot* snapshot, std::int32_t objectId) {
    const std::optional<std::size_t> object = objectOfGuestId(session, objectId);
    const std::span<const game::MissionObjectSlot> slots = slotsOf(session, snapshot);
    if (!object || *object >= slots.size()) {
        return std::nullopt;
    }
    // Held by value because playerSlotOf returns a temporary.
    const game::MissionObjectSlot slot = slots[*object].objectClass == 0 ? playerSlotOf(session, snapshot)
                                                                         : slots[*object];
    return math::transformPoint(0.0, 0.0, 0.0, slot.pose);
}

GuestVertexMarks collectGuestVertexMarks(const game::LegacyNativeMissionBridge& bridge, std::uint16_t objectId,
                                         const game::HmdModel& model) {
    GuestVertexMarks marks;
    if ((model.identifier & kHmdFlatShadingFlag) != 0 || (objectId & 0x8000) != 0) {
        return marks;
    }
    // The worker may publish a newer frame meanwhile; this reference keeps the one read alive until the end.
    const game::LegacyNativeMissionBridge::FramePointer frame = bridge.currentFrame();
    if (!frame || !frame->snapshot) {
        return marks;
    }
    // This reference points into the frame, so it must not outlive `frame`.
    const std::vector<game::LegacyActorRecord>& records = frame->snapshot->snapshot.actors;
    if (objectId >= records.size()) {
        return marks;
    }
    const game::LegacyActorRecord& record = records[objectId];
    // The list is indexed by object id, and the record must also name that id, so marks of another
    // object are not taken over.
    if (!record.present || record.index != objectId) {
        return marks;
    }
    // The record's own count is held to the size of its array before it is used as a loop limit.
    const std::size_t count = std::min<std::size_t>(record.vertexMarkCount, record.vertexMarks.size());
    // The limit counts accepted marks, so skipped ones use up no place: 5, 5, 900, 12 on a model
    // of 300 vertices gives 5 and 12.
    for (std::size_t i = 0; i < count && marks.count < kMaxMarks; ++i) {
        const std::uint16_t vertex = record.vertexMarks[i];
        if (vertex < model.vertices.size() && !marks.contains(vertex)) {
            marks.vertices[marks.count++] = vertex;
        }
    }
    return marks;
}

GuestVertexMarks collectGuestVertexMarks(const game::GameplaySession& session, std::uint16_t objectId,
                                         const game::HmdModel& model) {
    // Asked before bridge() is called, so a session without a guest gives an empty set.
    if (!session.hasGuestBridge()) {
        return {};
    }
    return collectGuestVertexMarks(session.bridge(), objectId, model);
}

} // namespace cx::platform
