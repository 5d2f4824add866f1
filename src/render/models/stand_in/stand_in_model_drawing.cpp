/*
 * Draws models as flat boxes. Each draw method gathers points into a Bounds, turns it into eight
 * world-space corners and hands them to drawBox, which clips the triangles and passes the
 * surviving pieces to drawPiece to be projected, given a packet from boxes_ and linked into the
 * ordering table by depth. Static models and weapons are measured in model space and then placed
 * by a matrix, while skinned actors are measured from vertices already in the world. frameBegun
 * must run before a frame's draws, since the packets of all boxes share one buffer. The other
 * overrides answer with empty or neutral values.
 */
#include "render/models/stand_in/stand_in_model_drawing.h"

#include "formats/emd_model.h"
#include "formats/gmd_model.h"
#include "formats/hmd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/render/parse/packets.h"
#include "psx/cpu/gte.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/near_plane_clip.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/packet_buffer.h"
#include "render/world/submit/textured_packet_builders.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace cx::platform {

namespace {

namespace gte = psx::gte;
using math::GteMatrix;
using math::PrecisePoint;

// The PlayStation GPU's opaque, untextured, single-colour triangle.
constexpr std::uint8_t kFlatTriangleCode = 0x20;
// Packet length in words without the tag: one word for colour and code, then one screen word for
// each of the three corners.
constexpr std::uint8_t kFlatTriangleWords = 4;
// Twelve triangles a box, each clipped into at most two pieces, for far more models than a room shows.
constexpr std::size_t kBoxTriangleBudget = 12 * 2 * 2048;

// Corner i of a box takes the maximum of x when bit 0 is set, of y for bit 1, of z for bit 2; two triangles
// a face. Boxes are drawn from both sides, so the winding does not matter.
constexpr std::array<std::array<std::uint8_t, 3>, 12> kBoxTriangles{{
    {0, 2, 6}, {0, 6, 4}, // x minimum
    {1, 5, 7}, {1, 7, 3}, // x maximum
    {0, 4, 5}, {0, 5, 1}, // y minimum
    {2, 3, 7}, {2, 7, 6}, // y maximum
    {0, 1, 3}, {0, 3, 2}, // z minimum
    {4, 6, 7}, {4, 7, 5}, // z maximum
}};

using BoxCorners = std::array<PrecisePoint, 8>;

// The bounds of some points, or none when there are none.
struct Bounds {
    // Low starts at plus infinity and high at minus infinity, so the first point added becomes
    // both ends of the box without a special case.
    PrecisePoint low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity()};
    PrecisePoint high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity()};
    // Stays false until a finite point arrives. While it is false the corners are infinite and
    // must not be drawn; drawBox checks this.
    bool any = false;

    // Grows the box to hold the point. Opposite corners of another box are enough to merge it:
    // adding x from -10 to 5 and then from 0 to 20 leaves -10 to 20.
    void add(double x, double y, double z) noexcept {
        // One bad coordinate discards the whole point. An infinity let through would stretch the
        // box without end, and every triangle touching that side with it.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            return;
        }
        low = {std::min(low.x, x), std::min(low.y, y), std::min(low.z, z)};
        high = {std::max(high.x, x), std::max(high.y, y), std::max(high.z, z)};
        any = true;
    }
    // Uses the bit order kBoxTriangles relies on: corner 5 is binary 101, so it takes high x, low
    // y and high z.
    PrecisePoint corner(std::size_t i) const noexcept {
        return {(i & 1) != 0 ? high.x : low.x, (i & 2) != 0 ? high.y : low.y, (i & 4) != 0 ? high.z : low.z};
    }
};

// A model-space box placed in the world by the object's matrix.
BoxCorners placedCorners(const Bounds& box, const GteMatrix& placement) noexcept {
    // The corners are transformed one by one rather than measured again afterwards, so the box
    // turns with the object and keeps its corner numbering.
    BoxCorners corners;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const PrecisePoint local = box.corner(i);
        corners[i] = math::transformPoint(local.x, local.y, local.z, placement);
    }
    return corners;
}

// For bounds measured from points already in the world: the box is aligned to the world axes, and
// no matrix may be applied to it again.
BoxCorners worldCorners(const Bounds& box) noexcept {
    BoxCorners corners;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        corners[i] = box.corner(i);
    }
    return corners;
}

// The packet buffer is the one thing kept between calls. Every box is measured afresh from the
// arguments of its draw call, so a changed model or pose needs no invalidation.
class StandInModelDrawing final : public ModelDrawing {
public:
    StandInModelDrawing() {
        // The ordering table will hold links to these packets, so the room for a whole frame is
        // set aside before the first one is handed out: 49152 packets, or 2048 boxes even if every
        // triangle is cut in two.
        boxes_.reserve(kBoxTriangleBudget);
        boxes_.lock();
    }

    // The box packets of the previous frame have been drawn: their places are free again.
    void frameBegun(std::uint64_t) override {
        boxes_.beginFrame();
        boxes_.lock();
    }
    // Steps, room changes and resynchronisation have nothing to refresh, because no game state is
    // held here.
    void stepsCompleted(const game::GameplaySession&, const RenderSnapshot&, std::uint32_t) override {}
    void roomChanged() override {}
    void resynchronised(const game::GameplaySession&) override {}

    std::span<const GlassShard> glassShards() const override { return {}; }
    std::span<const CfireParticle> activeFireEmitterParticles(std::size_t) const override { return {}; }

    void drawEmdModel(const game::EmdModel& model, const game::MissionObjectSlot& slot, std::uint32_t,
                      const GteMatrix& camera, OrderingTableSpan table, WorldPacketStore&, WorldFrameStats& stats,
                      bool, bool) override {
        // The sections' stored bounds are merged instead of visiting vertices. A model without
        // sections leaves the box empty, so nothing is drawn and nothing is counted as rejected.
        Bounds box;
        for (const game::EmdSection& section : model.sections) {
            box.add(section.boundsMin[0], section.boundsMin[1], section.boundsMin[2]);
            box.add(section.boundsMax[0], section.boundsMax[1], section.boundsMax[2]);
        }
        drawBox(box, placedCorners(box, slot.pose), objectAmbientColour(slot), camera, table, stats);
    }

    void drawObjectModel(const game::GmdModel& model, const game::MissionObjectSlot& slot, std::uint8_t,
                         std::uint32_t, const CameraPose&, const GteMatrix& camera, OrderingTableSpan table,
                         WorldPacketStore&, WorldFrameStats& stats, ModelColour, bool) override {
        // Measured from the vertices at every call, in model space; the slot's pose then places
        // the box. The colour comes from the slot, not from the ModelColour argument.
        const Bounds box = meshBounds(model);
        drawBox(box, placedCorners(box, slot.pose), objectAmbientColour(slot), camera, table, stats);
    }

    void drawObjectModelDefaultPose(const HeldWeaponPose& weapon, const game::MissionObjectSlot& actorSlot,
                                    const CameraPose&, const GteMatrix& camera, OrderingTableSpan table,
                                    WorldPacketStore&, WorldFrameStats& stats, bool) override {
        // An absent weapon is an ordinary case and does not count as rejected. The model pointer
        // is dereferenced just below, so both conditions have to hold.
        if (!weapon.present || weapon.weaponModel == nullptr) {
            return;
        }
        const Bounds box = meshBounds(*weapon.weaponModel);
        // The weapon is placed by its own matrix, not by the actor's pose, but takes the ambient
        // colour of the actor holding it.
        drawBox(box, placedCorners(box, weapon.placement), objectAmbientColour(actorSlot), camera, table, stats);
    }

    // The rest pose at the slot's placement: the stand-in has no skeleton.
    const HmdPoseWorkspace* skinHmdModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                                         const game::ActorPose*, std::vector<PrecisePoint>& vertices,
                                         std::vector<PrecisePoint>* normals) override {
        // Replaces whatever the caller's vector held, one world-space point per model vertex in
        // model order, so indices into the model stay valid for the result.
        vertices.clear();
        for (const auto& vertex : model.vertices) {
            vertices.push_back(math::transformPoint(vertex[0], vertex[1], vertex[2], slot.pose));
        }
        // Zero vectors keep the normals as long as the vertices. The skinned drawer's contract
        // treats such degenerate entries as a request for the face normal.
        if (normals != nullptr) {
            normals->assign(vertices.size(), PrecisePoint{});
        }
        // No pose was worked out, so there is no workspace to hand on to later node queries.
        return nullptr;
    }

    void drawSkinnedActorModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                               const game::ActorPose* pose, std::uint32_t, const GteMatrix& camera,
                               OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
                               std::uint32_t colourOverride, std::span<const PrecisePoint> vertices,
                               std::span<const PrecisePoint>, bool, const GuestVertexMarks*) override {
        // An empty span means the caller has not skinned the model. The result goes into the
        // store's scratch vector and the span then views it, so that vector must not change until
        // the box has been measured.
        if (vertices.empty()) {
            skinHmdModel(model, slot, pose, store.modelScratch.skinnedVertices, nullptr);
            vertices = store.modelScratch.skinnedVertices;
        }
        Bounds box;
        for (const PrecisePoint& vertex : vertices) {
            box.add(vertex.x, vertex.y, vertex.z);
        }
        ModelColour colour = objectAmbientColour(slot);
        // The top byte is a switch, not an opacity: 0xFF2040C0 gives red 0xC0, green 0x40 and blue
        // 0x20, while 0x002040C0 keeps the slot's ambient colour.
        if ((colourOverride >> 24) != 0) {
            colour = {static_cast<std::uint8_t>(colourOverride), static_cast<std::uint8_t>(colourOverride >> 8),
                      static_cast<std::uint8_t>(colourOverride >> 16)};
        }
        // The vertices already include the slot's pose; placing the box by it again would move the
        // actor twice.
        drawBox(box, worldCorners(box), colour, camera, table, stats);
    }

    std::optional<GteMatrix> findModelNodeTransform(const game::HmdModel&, const game::MissionObjectSlot&,
                                                    const game::ActorPose*, std::string_view,
                                                    const HmdPoseWorkspace*) override {
        return std::nullopt;
    }

    // The drawing overrides with empty bodies leave the table, the store and the statistics as
    // they were.
    void buildActorShadowMesh(const game::HmdModel&, std::span<const PrecisePoint>, const HeldWeaponPose*,
                              WorldPacketStore&) override {}
    void drawActorGroundShadow(const game::GameplaySession&, const game::HmdModel&, const GteMatrix&,
                               std::span<const PrecisePoint>, std::span<const std::array<std::uint64_t, 3>>,
                               const game::GmdModel*, const PrecisePoint&, std::uint64_t, std::uint64_t, double,
                               const GteMatrix&, OrderingTableSpan, WorldPacketStore&, WorldFrameStats&) override {}
    void drawHmdOpticSilhouette(const game::HmdModel&, std::span<const PrecisePoint>, OpticSilhouetteKind,
                                const GteMatrix&, OrderingTableSpan, WorldPacketStore&, WorldFrameStats&,
                                OpticSilhouetteList*, bool) override {}
    void drawObjectOpticSilhouette(const game::GmdModel&, const GteMatrix&, OpticSilhouetteKind, const GteMatrix&,
                                   OrderingTableSpan, WorldPacketStore&, WorldFrameStats&, OpticSilhouetteList*,
                                   bool) override {}
    void drawOpticSilhouetteList(const OpticSilhouetteList&, OpticSilhouetteKind, std::uint32_t, OrderingTableSpan,
                                 WorldPacketStore&, WorldFrameStats&) override {}
    void drawFireEmitterFlames(const game::SpfxFrameSet&, std::span<const CfireParticle>,
                               const game::MissionTextureResidency&, const CameraPose&, const GteMatrix&,
                               OrderingTableSpan, WorldPacketStore&, WorldFrameStats&, double,
                               std::vector<GR_VolumetricEffect>*) override {}
    std::uint8_t drawGuestFlameSprite(const game::LegacyGuestSpriteRecord&, const PrecisePoint&, const PrecisePoint&,
                                      const CameraPose&, std::vector<GR_VolumetricEffect>&, std::int32_t,
                                      const GlowTint&, const FlameScales&, const PrecisePoint*,
                                      std::uint32_t) override {
        return 0;
    }
    void drawGlassShards(double, const GteMatrix&, OrderingTableSpan, WorldPacketStore&, WorldFrameStats&) override {}
    void drawCombatEffects(const game::GameplaySession&, std::uint64_t, double,
                           std::span<const game::LegacyWeaponEvent>,
                           std::span<const game::LegacyFireEvent>, std::span<const game::ShotEvent>,
                           std::span<const game::LegacyWorldQuad>, std::span<const game::LegacyEffectLine>,
                           std::span<const game::LegacyEffectShape>, const game::MissionTextureResidency&,
                           const game::CombatEffectTextures&, const game::ActorAnimationCatalog&,
                           const RenderSnapshot&, const GteMatrix&, OrderingTableSpan, OrderingTableSpan,
                           WorldPacketStore&, WorldFrameStats&) override {}

    GuestVertexMarks collectGuestVertexMarks(const game::GameplaySession&, std::uint16_t,
                                             const game::HmdModel&) override {
        return {};
    }
    // Handing back the fallback leaves the object with the colour the caller already had; the
    // cache is not touched.
    ModelColour computeObjectGroundColour(const game::GameplaySession&, const RenderSnapshot&, std::size_t,
                                          const game::MissionObjectSlot&, ModelColour fallback,
                                          ObjectGroundColourCache&) override {
        return fallback;
    }
    bool isKeycardPickup(const game::MissionObjectSlot&, std::string_view) const override { return false; }
    const game::SpfxFrameSet* activeFireObjectModel(const game::GameplaySession&, std::size_t) const override {
        return nullptr;
    }
    AuthoredFireObject resolveFireSourcePoints(const game::GameplaySession&, const game::GuestEffectRecord&,
                                               std::span<const game::GuestEffectRecord>) override {
        return {};
    }
    // The ModelColour reference is not written, so the caller's value remains in it.
    GlowTint computeGlowTint(ModelColour, ModelColour&) const override { return {}; }
    ScreenQuadPair unprojectScreenQuadPair(const ScreenRect&, const ScreenRect&, const PrecisePoint&,
                                           const PrecisePoint&, const ScreenQuadView&) const override {
        return {};
    }
    // The player stands where the snapshot has them, in the slot it captured or in the rest pose.
    game::MissionObjectSlot playerPoseFromSnapshot(const RenderSnapshot& snapshot) const override {
        return snapshot.playerObject.value_or(game::MissionObjectSlot{});
    }
    std::optional<PrecisePoint> computeRightHandMuzzlePoint(const game::GameplaySession&, const game::HmdModel&,
                                                            const game::MissionObjectSlot&, const game::ActorPose*,
                                                            std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<PrecisePoint> computeActorMuzzlePoint(const game::GameplaySession&,
                                                        const game::ActorAnimationCatalog&,
                                                        const game::MissionObjectSlot&, std::size_t,
                                                        std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<PrecisePoint> findShooterMuzzlePoint(const game::GameplaySession&,
                                                       const game::ActorAnimationCatalog&, const RenderSnapshot*,
                                                       std::int32_t, std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<PrecisePoint> computeTargetAimPoint(const game::GameplaySession&,
                                                      const game::ActorAnimationCatalog&, std::uint64_t,
                                                      std::span<const game::MissionObjectSlot>, std::size_t,
                                                      bool) override {
        return std::nullopt;
    }
    std::optional<PrecisePoint> collectFlamethrowerSources(const game::GameplaySession&,
                                                           const game::ActorAnimationCatalog&,
                                                           const RenderSnapshot&) override {
        return std::nullopt;
    }
    std::uint8_t muzzleFlashKind(std::uint32_t) const override { return 0; }

private:
    // Model-space bounds of the vertices; a model without any gives an empty box, which drawBox
    // skips.
    static Bounds meshBounds(const game::GmdModel& model) noexcept {
        Bounds box;
        for (const auto& vertex : model.vertices) {
            box.add(vertex[0], vertex[1], vertex[2]);
        }
        return box;
    }

    // Twelve triangles of the box, each clipped at the near plane and drawn flat from both sides. The camera
    // is in the GTE as the near-plane submission expects it.
    void drawBox(const Bounds& box, const BoxCorners& corners, const ModelColour& colour, const GteMatrix& camera,
                 OrderingTableSpan table, WorldFrameStats& stats) {
        // Callers compute the corners even for an empty box; those come from infinities, and this
        // return keeps them from being clipped or projected.
        if (!box.any) {
            return;
        }
        for (const auto& triangle : kBoxTriangles) {
            std::array<ClipVertex, 3> vertices;
            for (std::size_t k = 0; k < 3; ++k) {
                const PrecisePoint& p = corners[triangle[k]];
                // Position alone is set, since a flat packet carries one colour and no texture
                // coordinates.
                vertices[k] = ClipVertex{.x = p.x, .y = p.y, .z = p.z};
            }
            const ClippedPolygon<4> clipped = clipTriangleToNearPlane(vertices, camera);
            // Fewer than three corners left means nothing lies beyond the near plane. The triangle
            // counts as one rejection, however many pieces it might have given.
            if (clipped.count < 3) {
                ++stats.rejected;
                continue;
            }
            // Splits the clipped polygon as a fan around corner 0: three corners give 0-1-2, four
            // give 0-1-2 and 0-2-3.
            for (std::size_t i = 1; i + 1 < clipped.count; ++i) {
                drawPiece(clipped.vertices[0], clipped.vertices[i], clipped.vertices[i + 1], colour, table, stats);
            }
        }
    }

    // Projects one piece and links it into the table. The depth and screen words are read back
    // from the projection, so no other triangle may be projected in between.
    void drawPiece(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const ModelColour& colour,
                   OrderingTableSpan table, WorldFrameStats& stats) {
        projectTriangle(a, b, c);
        // SZ3 holds the depth of the last vertex projected, so one corner decides the order of the
        // whole piece. Dividing by 4 turns 1000 into 250, and anything below 4 into 0, which is
        // rejected as too near.
        const auto depth = static_cast<std::int32_t>((Hal_GetGTERegisters().data[gte::SZ3] & 0xFFFF) >> 2);
        if (depth == 0) {
            ++stats.rejected;
            return;
        }
        // Taken after the depth test, so a piece that is too near uses up no packet. When none can
        // be had, the piece is dropped and counted.
        FlatTrianglePacket* packet = boxes_.emplace();
        if (packet == nullptr) {
            ++stats.rejected;
            return;
        }
        const std::array<std::uint32_t, 3> xy = projectedScreenWords();
        packet->tag.length = kFlatTriangleWords;
        packet->r0 = colour[0];
        packet->g0 = colour[1];
        packet->b0 = colour[2];
        packet->code = kFlatTriangleCode;
        setTriangleScreenWords(*packet, xy);
        // Pieces too deep for the table share its last entry instead of indexing past the end.
        // Entry 0 is never used here.
        PacketTag& bucket = table[static_cast<std::size_t>(std::clamp(depth, 1, kOrderingTableEntries - 1))];
        // Inserts at the head of the bucket's chain. The packet must take over the old link first;
        // the other way round it would point at itself and the rest of the chain would be lost.
        setNextTag(packet->tag, nextTag(bucket));
        setNextTag(bucket, &packet->tag);
        packet->tag.preciseReference = takePacketPreciseReference();
        // The statistics receive the depth before clamping, which can be larger than the table
        // index used.
        stats.recordPrimitive(depth, xy);
    }

    // Owns the packets the ordering table points to, so this object must outlive any table still
    // to be drawn. The draw methods take no packets from the store they are passed.
    PacketBuffer<FlatTrianglePacket> boxes_{"Stand-in model boxes"};
};

} // namespace

// The caller owns the result; each call reserves a full packet budget of its own.
std::unique_ptr<ModelDrawing> makeStandInModelDrawing() {
    return std::make_unique<StandInModelDrawing>();
}

} // namespace cx::platform
