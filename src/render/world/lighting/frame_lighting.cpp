/*
 * Collects the lights of a presented frame and hands them to the global light sets. World lights
 * and spot sources are converted anew from the guest's transform records on each call of
 * buildFrameLighting, while effect and object candidates are gathered once per guest frame into
 * FrameLightingState and afterwards only moved. Gathering has a fixed order: fire attachments come
 * first, because they decide which objects and fire groups give light, and the cut to the nearest
 * visible candidates comes last. The scene, terrain and player light sets and the eye point for
 * facing normals are then filled from the results.
 */
#include "render/world/lighting/frame_lighting.h"

#include "game/bridge/presentation/legacy_presentation_accumulator.h"
#include "game/bridge/presentation/shot_event.h"
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "game/vm/hooks/legacy_weapon_event.h"
#include "render/models/model_drawing.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/facing_normal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace cx::game {

// Both ends must be finite and more than 0.001 apart: the squared distance is compared with 1e-6,
// which spares the square root.
bool isValidFlameRibbonSample(const FlameRibbonLightSample& sample) noexcept {
    const math::PrecisePoint& a = sample.pointA;
    const math::PrecisePoint& b = sample.pointB;
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) || !std::isfinite(b.x) ||
        !std::isfinite(b.y) || !std::isfinite(b.z)) {
        return false;
    }
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz > 1e-6;
}

// Thins the samples to at most kMaxFlameRibbonLights steady fire lights, each at the midpoint
// between its sample's two ends. Invalid samples count for nothing, and with no valid sample the
// result is empty. The span is walked again for each light, so no list of the valid samples has to
// be allocated.
FlameRibbonLights buildFlameRibbonLights(std::span<const FlameRibbonLightSample> samples) noexcept {
    FlameRibbonLights out;
    const std::size_t valid =
        static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), isValidFlameRibbonSample));
    const std::size_t made = std::min(valid, kMaxFlameRibbonLights);
    // With 10 valid samples and made = 4, pick runs through 0, 3, 6 and 9. A single light is
    // handled apart because made - 1 would then be a zero divisor.
    for (std::size_t j = 0; j < made; ++j) {
        // floor(j (n - 1) / (c - 1)): the first and the last valid sample and evenly between.
        const std::size_t pick = made == 1 ? 0 : j * (valid - 1) / (made - 1);
        std::size_t seen = 0;
        for (const FlameRibbonLightSample& sample : samples) {
            if (!isValidFlameRibbonSample(sample)) {
                continue;
            }
            // seen rises for each valid sample passed, so before the increment it is this sample's
            // index among the valid ones, which is what pick counts in.
            if (seen++ != pick) {
                continue;
            }
            EffectLightCandidate& light = out.lights[out.count++];
            light = {};
            light.type = kEffectLightSteadyFire;
            light.position = {(sample.pointA.x + sample.pointB.x) * 0.5,
                              (sample.pointA.y + sample.pointB.y) * 0.5,
                              (sample.pointA.z + sample.pointB.z) * 0.5};
            light.id = sample.id;
            light.scale = 1.35;
            // A steady light does not run out: 1 of 1 is the smallest pair of remaining and total
            // that usableCandidate accepts, since it wants both above zero and remaining no
            // greater than total.
            light.remaining = 1;
            light.total = 1;
            light.active = 1;
            break;
        }
    }
    return out;
}

// Checks the light fields of a guest transform record and converts it, or gives nullopt when they
// do not describe a light. The light's placement is copied first. The world-to-light transform
// then comes from the record's own matrix if that is filled in, else from inverting the placement
// in integer arithmetic.
std::optional<WorldLight> worldLightFromGuestRecord(const platform::ObjectTransformRecord& record) noexcept {
    // Shift counts above 31 are turned down because shifting a 32-bit value by its full width or
    // more is undefined. The colour mask may only use its low 24 bits.
    if (record.value12 <= 0 || record.value24 < 0 || record.value16 > 31 || record.value20 > 31 ||
        (record.value28 & 0xFF000000u) != 0) {
        return std::nullopt;
    }
    WorldLight light;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            light.lightRotation[r][c] = record.referencedMatrix.rotation[static_cast<std::size_t>(3 * r + c)];
        }
        light.lightPosition[r] = record.referencedMatrix.translation[static_cast<std::size_t>(r)];
    }
    light.flags = record.word4;
    light.brightness = record.value12;
    light.spreadShift = record.value16;
    light.depthShift = record.value20;
    light.cutoff = record.value24;
    light.colourMask = record.value28;

    const auto& own = record.ownMatrix.rotation;
    // A real rotation has at least one term that is not zero, so nine zeros mean the record
    // carries no transform of its own. The translation is not consulted for this.
    if (std::any_of(own.begin(), own.end(), [](std::int16_t term) { return term != 0; })) {
        // The guest's own world-to-light transform: the light is evaluated with it as it stands.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                light.viewRotation[r][c] = own[static_cast<std::size_t>(3 * r + c)];
                // The view and the inverse fields receive the same transform here, and hasView
                // marks that it came from the guest. The function returns before the inverse is
                // computed below, which would overwrite it.
                light.inverseRotation[r][c] = light.viewRotation[r][c];
            }
            light.viewTranslation[r] = record.ownMatrix.translation[static_cast<std::size_t>(r)];
            light.inverseTranslation[r] = light.viewTranslation[r];
        }
        light.hasView = 1;
        return light;
    }

    // The inverse of a rotation is its transpose; a reversed light is turned half about its own y axis.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            light.inverseRotation[r][c] = light.lightRotation[c][r];
        }
    }
    if ((light.flags & kWorldLightReversed) != 0) {
        for (int c = 0; c < 3; ++c) {
            // Negating the x and z rows while leaving y alone is that half turn. Two sign changes
            // leave the determinant as it was, so the result is still a rotation and not a mirror
            // image.
            light.inverseRotation[0][c] = static_cast<std::int16_t>(-light.inverseRotation[0][c]);
            light.inverseRotation[2][c] = static_cast<std::int16_t>(-light.inverseRotation[2][c]);
        }
    }
    // -N p / 4096 in the GTE's long-vector form: each coordinate split into its 32768s and the rest, so that
    // the inverse applied to the light's own position gives about zero as the console computes it.
    std::int64_t high[3];
    std::int64_t low[3];
    for (int j = 0; j < 3; ++j) {
        // For p = 100000, high is 3 and low is 1696; for p = -40000 they are -1 and -7232, as the
        // division truncates toward zero. A quotient too large for 16 bits wraps, and low, worked
        // out in 64 bits from the wrapped value, makes up the difference, so 32768 * high + low
        // equals p in every case.
        const std::int32_t p = light.lightPosition[j];
        high[j] =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(p / 32768)));
        low[j] = std::int64_t{p} - 32768 * high[j];
    }
    for (int i = 0; i < 3; ++i) {
        const auto& n = light.inverseRotation[i];
        const std::int64_t highSum = n[0] * high[0] + n[1] * high[1] + n[2] * high[2];
        const std::int64_t lowSum = n[0] * low[0] + n[1] * low[1] + n[2] * low[2];
        // The high part is weighted by 32768 / 4096 = 8 and the low part is shifted down by 12.
        // With n = (4096, 0, 0) and p = (100000, 0, 0) that is 8 * 12288 + 1696 = 100000, so the
        // translation becomes -100000. The sum is cut to 32 bits by way of unsigned types.
        const auto v = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(8 * highSum + (lowSum >> 12))));
        // Negated as unsigned, so that the lowest 32-bit value wraps onto itself instead of
        // overflowing a signed integer.
        light.inverseTranslation[i] = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v));
    }
    return light;
}

} // namespace cx::game

namespace cx::platform {

namespace {

using game::EffectLightCandidate;
using game::ObjectLightCandidate;
using math::PrecisePoint;

// The bytes of a guest effect item after its slot and owner key.
constexpr std::size_t kItemFamily = 0;
constexpr std::size_t kItemSize = 1;
constexpr std::size_t kItemAge = 2;
constexpr std::size_t kItemRed = 3;
constexpr std::size_t kItemGreen = 4;
constexpr std::size_t kItemBlue = 5;

constexpr std::uint8_t kFamilyLargeFire = 1; // lives 16 ticks, always steady
constexpr std::uint8_t kFamilySmallFire = 2; // lives 12 ticks, steady only while attached to an object

// The model kinds and the light kinds of mission models that the object lights tell apart.
constexpr std::uint8_t kModelLightBeacon = 1;
constexpr std::uint8_t kModelLightGlow = 2;
constexpr std::uint8_t kModelLightLamp = 3;
constexpr std::uint8_t kModelLightFire = 5;
constexpr std::uint32_t kLampClass = 22;
constexpr std::uint8_t kLampKindByte = 2;

// Effect light records: light-giving ones (the second key byte 1) light the scene.
constexpr std::uint8_t kLightGivingEffect = 1;

// Shot event kinds and anchors.
constexpr std::uint8_t kShotKindMuzzle = 0;
constexpr std::uint8_t kShotKindExplosion = 3;
constexpr std::uint8_t kShotKindBurning = 4;
constexpr std::uint8_t kAnchorFixed = 0;
constexpr std::uint8_t kAnchorPlayer = 1;
constexpr std::uint8_t kAnchorActor = 2;

// The frame's spot sources, kept from frame to frame so that they are collected in place: 32 sources
// cleared anew every presented frame would cost more than collecting them. Main thread only, as the light
// sets they feed.
SpotSources frameSpotSources;

// Weapon events with a slot at or above this are passed over before the model drawing is asked for
// their muzzle flash kind.
constexpr std::size_t kWeaponSlots = 26;
constexpr std::size_t kNearestLights = 32;
constexpr double kLampReachSquared = 36864.0; // 192 units

// The slot and owner keys are read as unsigned 16-bit values, so -1 becomes 65535 and falls
// outside a small slot table. fireEffectCarriesLight reads the owner as signed instead, because it
// compares it with object ids.
std::uint16_t itemSlot(const game::GuestEffectRecord& item) noexcept {
    return static_cast<std::uint16_t>(item.values[0]);
}
std::uint16_t itemOwner(const game::GuestEffectRecord& item) noexcept {
    return static_cast<std::uint16_t>(item.values[1]);
}
bool isFireItem(const game::GuestEffectRecord& item) noexcept {
    return item.bytes[kItemFamily] == kFamilyLargeFire || item.bytes[kItemFamily] == kFamilySmallFire;
}

// Mixes a group's key into the id its light carries, so that refreshPositions can find that light
// again. Slot 5, owner 0, kind 1 gives 0x20000501. The constant ends up as 0x20000000 in the top
// byte, where ribbon lights, effect records and weapon flashes have 0x60, 0x40 and 0x80.
std::uint32_t fireGroupId(const FireEffectGroup& group) noexcept {
    return ((std::uint32_t{group.slot} ^ 0x200000u) << 8) ^ group.ownerKey ^ group.kind;
}

// Divides by the item count, so the group must not be empty; both callers skip groups with a count
// of 0.
PrecisePoint groupCentre(const FireEffectGroup& group) noexcept {
    const double n = group.count;
    return {group.sumX / n, group.sumY / n, group.sumZ / n};
}

bool finitePoint(const PrecisePoint& p) noexcept {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

double candidateDistanceSquared(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

game::WorldPoint worldPoint(const PrecisePoint& p) noexcept {
    return {p.x, p.y, p.z};
}

// remaining has to lie in 1..total, which keeps the share of life left above 0 and at most 1. A
// scale that is not finite, zero or negative also drops the light.
bool usableCandidate(const EffectLightCandidate& c) noexcept {
    return c.active != 0 && std::isfinite(c.scale) && c.scale > 0.0 && c.total != 0 && c.remaining != 0 &&
           c.remaining <= c.total && finitePoint(c.position);
}

// An object whose model is absent or which was removed is still gathered as a candidate; it is
// dropped here, when the list is cut to the nearest.
bool usableCandidate(const ObjectLightCandidate& c) noexcept {
    return c.valid != 0 && c.enabled != 0 && c.hasModel != 0 && c.hidden == 0 && finitePoint(c.position);
}

// The nearest-first filter shared by both candidate kinds. The sort is an insertion sort: it is stable,
// works in place (std::stable_sort may take a buffer from the heap) and the lists are short.
template <typename Candidate>
void selectNearest(std::vector<Candidate>& list, const game::GameplaySession& session,
                   const PrecisePoint& point) {
    // Distances from a point that is not finite cannot be ordered, so no light is kept at all.
    if (!finitePoint(point)) {
        list.clear();
        return;
    }
    // This has to come before the sort: it removes positions with NaN in them, for which the
    // distance comparisons below would be false whichever way they are asked.
    std::erase_if(list, [](const Candidate& c) { return !usableCandidate(c); });
    for (std::size_t i = 1; i < list.size(); ++i) {
        // A copy, because the shift below overwrites list[i]. The comparison is strict, so of two
        // lights at the same distance the one gathered first stays in front.
        const Candidate moving = list[i];
        const double d = candidateDistanceSquared(moving.position, point);
        std::size_t j = i;
        while (j > 0 && candidateDistanceSquared(list[j - 1].position, point) > d) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = moving;
    }
    if (list.size() > kNearestLights) {
        list.resize(kNearestLights);
    }
    // The cut comes first: at most 32 segment tests a list, even when the nearest are hidden behind walls.
    const game::WorldPoint from = worldPoint(point);
    // Walls are tested from the viewpoint in the session's current room. A hidden light has
    // already used one of the 32 places and is not replaced by a farther one, so the final list
    // can be shorter than 32.
    const std::uint16_t room = session.currentRoom();
    std::erase_if(list, [&](const Candidate& c) {
        return !session.isSegmentClear(from, worldPoint(c.position), room);
    });
}

// Where an object's light sits: the centre of its model's stored bounds under its pose, else its origin.
PrecisePoint objectLightPosition(const game::MissionModelEntry& model,
                                 const game::MissionObjectSlot& slot) noexcept {
    if (model.hasBounds) {
        const game::Box16& b = model.bounds;
        // Worked out in double so that an odd sum keeps its half: -10 and 25 give 7.5.
        const auto middle = [](std::int16_t low, std::int16_t high) {
            return (double(low) + double(high)) / 2;
        };
        return math::transformPoint(middle(b.minX, b.maxX), middle(b.minY, b.maxY), middle(b.minZ, b.maxZ),
                                    slot.pose);
    }
    return math::transformPoint(0, 0, 0, slot.pose);
}

// Decides which kind of point light, if any, a mission object gives. The order of the tests
// matters: beacon and fire models are settled before the lamp class is looked at, so an object of
// that class can still be one of those, while its glow kind or kind byte no longer counts once the
// class test has returned nullopt.
std::optional<std::uint8_t> objectProfileKind(const game::MissionModelEntry& model,
                                              const game::MissionObjectSlot& slot) noexcept {
    const std::uint8_t lightKind = model.lightKind;
    if (lightKind == kModelLightBeacon) {
        return game::kLightKindBeacon;
    }
    if (lightKind == kModelLightFire || model.kind() == game::MissionModelKind::SpfxFrames) {
        return game::kLightKindFire;
    }
    if (slot.objectClass == kLampClass) {
        // Lamps light through the white beams of their transform records, not as a point.
        return std::nullopt;
    }
    if (slot.hitPointsKind == kLampKindByte || lightKind == kModelLightGlow) {
        return game::kLightKindLamp;
    }
    return std::nullopt;
}

// Whether a fire effect item of the frame burns for this object, so that the effect carries its light.
bool fireEffectCarriesLight(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                            const FrameLightingState& state, std::size_t n) noexcept {
    // This answer depends on gatherAttachments having run earlier in the same gather. When it
    // found no attachment for the object, the item's owner key is compared with the object's guest
    // id below.
    if (n < state.attachedObjects.size() && state.attachedObjects[n]) {
        return true;
    }
    const std::span<const std::int32_t> ids = session.guestObjectIndices();
    // An object without a guest index has a negative id. Without this check, an item whose owner
    // key reads as -1 would match an object whose id is -1.
    if (n >= ids.size() || ids[n] < 0) {
        return false;
    }
    const std::int32_t id = ids[n];
    return std::any_of(snapshot.fireEffectItems.begin(), snapshot.fireEffectItems.end(),
                       [&](const game::GuestEffectRecord& item) {
                           return isFireItem(item) && static_cast<std::int16_t>(item.values[1]) == id;
                       });
}

// Asks the model drawing which mission object each fire slot burns on and files the answer both
// ways. The slot table tells appendFireGroupLights that a small fire is steady, and the object
// flags tell fireEffectCarriesLight that the object's flame is already lit by an effect.
void gatherAttachments(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                       ModelDrawing& drawing, FrameLightingState& state) {
    const std::size_t objectCount = session.objectSlots().size();
    std::array<bool, kFireAttachmentSlots> handled{};
    for (const game::GuestEffectRecord& item : snapshot.fireEffectItems) {
        const std::uint16_t slot = itemSlot(item);
        // The range test comes first because slot indexes handled next.
        if (slot >= kFireAttachmentSlots || handled[slot] || !isFireItem(item)) {
            continue;
        }
        // Only a slot's first fire item is asked, whether or not it names an object.
        handled[slot] = true;
        const AuthoredFireObject source =
            drawing.resolveFireSourcePoints(session, item, snapshot.fireEffectItems);
        // The index is stored as a signed 32-bit number in a table where -1 stands for no object,
        // hence the upper limit. attachedObjects was sized to objectCount by gather, so an index
        // below that count lies inside it.
        if (source.found && source.objectIndex < objectCount && source.objectIndex <= 0x7FFFFFFFu) {
            state.attachmentSlots[slot] = static_cast<std::int32_t>(source.objectIndex);
            state.attachedObjects[source.objectIndex] = true;
        }
    }
}

// Makes a candidate for each active object whose profile gives light. Poses come from the snapshot
// and models from the session, so each index is checked against the list it is used on, and an
// object that does not fit is passed over.
void gatherObjectCandidates(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                            ModelDrawing& drawing, FrameLightingState& state) {
    const std::span<const game::MissionModelEntry> models = session.modelEntries();
    for (const std::uint16_t n : session.activeObjects()) {
        if (n >= snapshot.objects.size()) {
            continue;
        }
        const game::MissionObjectSlot& slot = snapshot.objects[n];
        if (slot.modelIndex >= models.size()) {
            continue;
        }
        const game::MissionModelEntry& model = models[slot.modelIndex];
        const std::optional<std::uint8_t> kind = objectProfileKind(model, slot);
        if (!kind) {
            continue;
        }
        // Without this the same flame would be lit twice, by its effect items and by its model. It
        // concerns frame-animated effect models only; another kind of model with the fire light
        // kind keeps its own light.
        if (*kind == game::kLightKindFire && model.kind() == game::MissionModelKind::SpfxFrames &&
            fireEffectCarriesLight(session, snapshot, state, n)) {
            continue;
        }
        ObjectLightCandidate candidate;
        candidate.kind = *kind;
        candidate.position = objectLightPosition(model, slot);
        candidate.objectIndex = n;
        candidate.valid = 1;
        candidate.enabled = 1;
        candidate.hasModel = session.objectModel(n) != nullptr ? 1 : 0;
        // The session keeps no hide bit of its own: an object the guest took out of the mission is removed.
        candidate.hidden = session.isSlotRemoved(n) ? 1 : 0;
        // Only models with the glow or lamp light kind take a tint from the model drawing; entries
        // 3 and 4 of its curve become the radius and intensity scales. Candidates of other kinds
        // are pushed without these values.
        if (model.lightKind == kModelLightGlow || model.lightKind == kModelLightLamp) {
            ModelColour light{128, 128, 128};
            const GlowTint tint = drawing.computeGlowTint(ModelColour{128, 128, 128}, light);
            candidate.tint = {tint.ratio[0], tint.ratio[1], tint.ratio[2]};
            candidate.hasTint = 1;
            candidate.radiusScale = tint.curve[3];
            candidate.intensityScale = tint.curve[4];
        }
        state.objectCandidates.push_back(candidate);
    }
}

EffectLightCandidate effectCandidate(std::uint8_t type, const PrecisePoint& at, std::uint32_t id,
                                     std::uint16_t remaining, std::uint16_t total, double scale) noexcept {
    EffectLightCandidate c;
    c.type = type;
    c.position = at;
    c.id = id;
    c.remaining = remaining;
    c.total = total;
    c.scale = scale;
    c.active = 1;
    return c;
}

// Gives one light for each group of fire items, however many items it holds, placed at their mean
// position. attachmentSlots must already be filled, since an attached small fire is steady and an
// unattached one fades.
void appendFireGroupLights(const FrameLightingState& state, std::vector<EffectLightCandidate>& out) {
    for (const FireEffectGroup& group : state.fireGroups) {
        if (group.count == 0) {
            continue;
        }
        const std::uint8_t limit = group.kind == kFamilyLargeFire ? 16 : 12;
        // The age is that of the youngest item, so a group shines until its last item has run out.
        // The test also keeps limit - minAge at 1 or more, so the cast to 16 bits below cannot
        // wrap.
        if (group.minAge >= limit) {
            continue;
        }
        const bool steady = group.kind == kFamilyLargeFire ||
                            (group.slot < kFireAttachmentSlots && state.attachmentSlots[group.slot] >= 0);
        const double weight = steady ? 0.64 : 0.62;
        const double greenFactor = steady ? 0.36 : 0.43;
        const double blueFactor = steady ? 0.08 : 0.1;
        // A steady light reports 1 of 1. A loose small fire whose youngest item is 3 ticks old
        // reports 9 of 12 and so carries its fade with it.
        EffectLightCandidate c =
            steady ? effectCandidate(game::kEffectLightSteadyFire, groupCentre(group), fireGroupId(group), 1,
                                     1, 1.0)
                   : effectCandidate(game::kEffectLightFading, groupCentre(group), fireGroupId(group),
                                     static_cast<std::uint16_t>(limit - group.minAge), limit, 1.0);
        // The size is the largest item's byte divided by 57: a byte of 57 gives 1.0, 255 gives
        // about 4.47 and is cut to 3, and 20 gives about 0.35 and is raised to 0.5.
        c.scale = std::clamp(group.maxSize, 0.5, 3.0);
        const double unit = 128.0 * group.count;
        const double rest = 1.0 - weight;
        // The items' mean colour, with 128 as 1.0, is blended toward white and then warmed by
        // lowering green and blue. A steady group with a mean of 128 in each channel gets (1,
        // 0.36, 0.08); a mean red of 64 would give 0.5 * 0.64 + 0.36 = 0.68.
        c.tint = {static_cast<double>(group.sumR) / unit * weight + rest,
                  (static_cast<double>(group.sumG) / unit * weight + rest) * greenFactor,
                  (static_cast<double>(group.sumB) / unit * weight + rest) * blueFactor};
        c.hasTint = 1;
        out.push_back(c);
    }
}

// Turns each flame ribbon record's pair of screen rectangles back into two world points, shifts
// them by the flamethrower's offset and adds a thinned set of lights along them. The lights go
// behind the fire group lights already in the list, so the list must not be cleared here.
void gatherRibbonLights(const game::GameplaySession& session, const game::ActorAnimationCatalog& catalogue,
                        const RenderSnapshot& snapshot, ModelDrawing& drawing, FrameLightingState& state) {
    state.ribbonSamples.clear();
    const std::span<const game::FlameRibbonRecord> records = session.flameRibbonRecords();
    if (!records.empty()) {
        // With no offset to be had, the default point is used, so the ribbon stays where its
        // record puts it.
        const PrecisePoint shift =
            drawing.collectFlamethrowerSources(session, catalogue, snapshot).value_or(PrecisePoint{});
        for (const game::FlameRibbonRecord& record : records) {
            // Throws on a degenerate guest camera, once per record as the ribbon drawing does.
            const CameraBasis basis = buildLookAtBasis(snapshot.guestCamera);
            ScreenQuadView view;
            view.origin = snapshot.guestCamera.eye;
            view.right = basis.right;
            view.up = basis.up;
            view.forward = basis.forward;
            // A guest distance of 480 becomes 400. The lower limit of 1 keeps the distance above
            // zero even when the guest reports zero or less.
            view.projectionDistance =
                std::max(1.0, static_cast<double>(snapshot.guestCamera.projectionDistance) * 320.0 / 384.0);
            view.nearDistance = worldNearDistance;
            // Each value's low 16 bits are read as signed, so 0xFFFF is -1. The first rectangle
            // takes values 0 to 3 and the second 4 to 7.
            const auto rect = [&](std::size_t first) {
                return ScreenRect{static_cast<double>(static_cast<std::int16_t>(record.values[first])),
                                  static_cast<double>(static_cast<std::int16_t>(record.values[first + 1])),
                                  static_cast<double>(static_cast<std::int16_t>(record.values[first + 2])),
                                  static_cast<double>(static_cast<std::int16_t>(record.values[first + 3]))};
            };
            const auto point = [&](std::size_t i) {
                return PrecisePoint{static_cast<double>(record.points[i][0]),
                                    static_cast<double>(record.points[i][1]),
                                    static_cast<double>(record.points[i][2])};
            };
            const ScreenQuadPair pair =
                drawing.unprojectScreenQuadPair(rect(0), rect(4), point(0), point(1), view);
            // A record whose rectangles cannot be turned back into world points adds no sample;
            // the other records still count.
            if (!pair.valid) {
                continue;
            }
            const PrecisePoint& a = pair.centres[0];
            const PrecisePoint& b = pair.centres[1];
            state.ribbonSamples.push_back({{a.x + shift.x, a.y + shift.y, a.z + shift.z},
                                           {b.x + shift.x, b.y + shift.y, b.z + shift.z},
                                           0x60000000u | static_cast<std::uint8_t>(record.value)});
        }
    }
    // Runs even when there are no records: the samples were cleared above, so count is 0 and
    // nothing is inserted. Only the first count entries of the fixed array hold lights.
    const game::FlameRibbonLights lights = game::buildFlameRibbonLights(state.ribbonSamples);
    state.effectCandidates.insert(state.effectCandidates.end(), lights.lights.begin(),
                                  lights.lights.begin() + static_cast<std::ptrdiff_t>(lights.count));
}

// An effect light record's 16 parameter bytes: its size (a double), then its remaining and elapsed ticks.
struct EffectLightTiming {
    double size = 0.0;
    std::uint32_t remaining = 0;
    std::uint32_t elapsed = 0;
};

// The parameters are plain bytes with no promise of alignment for a double or a 32-bit number, so
// the fields are copied out instead of being read through a cast pointer.
EffectLightTiming effectLightTiming(const game::EffectLightRecord& record) noexcept {
    EffectLightTiming timing;
    std::memcpy(&timing.size, record.parameters.data(), 8);
    std::memcpy(&timing.remaining, record.parameters.data() + 8, 4);
    std::memcpy(&timing.elapsed, record.parameters.data() + 12, 4);
    return timing;
}

// Adds the light of one shot event, or nothing when its point cannot be found, for example because
// the actor is no longer active. The event's kind is passed on as the light type unchanged, and
// its life and second word become the remaining and total ticks.
void appendShotLight(const game::GameplaySession& session, const game::ActorAnimationCatalog& catalogue,
                     const RenderSnapshot& snapshot, const game::ShotEvent& event, ModelDrawing& drawing,
                     std::vector<EffectLightCandidate>& out) {
    if (const std::optional<PrecisePoint> at =
            resolveShotEventPoint(session, catalogue, snapshot, event, drawing)) {
        out.push_back(effectCandidate(event.kind, *at, event.shotNumber, event.life, event.secondWord,
                                      event.intensity));
    }
}

// Fills the effect list in a fixed order: fire groups, ribbons, weapon events, fire events, shot
// events and the guest's effect light records. The order matters for ties, since the later sort is
// stable and at equal distance favours the light added first. gatherAttachments must have run
// before it.
void gatherEffectCandidates(const game::GameplaySession& session,
                            const game::ActorAnimationCatalog& catalogue, const RenderSnapshot& snapshot,
                            std::span<const game::LegacyWeaponEvent> weaponEvents,
                            std::span<const game::LegacyFireEvent> fireEvents,
                            std::span<const game::ShotEvent> recentShots, ModelDrawing& drawing,
                            FrameLightingState& state) {
    std::vector<EffectLightCandidate>& out = state.effectCandidates;
    out.clear();
    groupFireEffectItems(snapshot.fireEffectItems, state.fireGroups);
    appendFireGroupLights(state, out);
    gatherRibbonLights(session, catalogue, snapshot, drawing, state);

    for (const game::LegacyWeaponEvent& event : weaponEvents) {
        if (event.kind != 0 || event.weaponSlot >= kWeaponSlots) {
            continue;
        }
        const std::uint8_t flash = drawing.muzzleFlashKind(event.weaponSlot);
        if (flash != 1 && flash != 2) {
            continue;
        }
        // In the optic view the player's own muzzle is not in sight.
        if (snapshot.opticView && event.shooterIndex == snapshot.playerActorIndex) {
            continue;
        }
        if (const std::optional<PrecisePoint> at = drawing.findShooterMuzzlePoint(
                session, catalogue, &snapshot, event.shooterIndex, event.weaponSlot)) {
            // A life of 1 of 1 means a flash at full strength for this guest frame; it is gone at
            // the next gather unless a new event brings it back.
            out.push_back(effectCandidate(game::kEffectLightMuzzleFlash, *at,
                                          0x80000000u | static_cast<std::uint16_t>(event.shooterIndex), 1, 1,
                                          1.0));
        }
    }

    const game::WeaponId weapon = session.locomotion().inventory.currentWeapon;
    for (const game::LegacyFireEvent& event : fireEvents) {
        // The player's own shots are not lit from this list, only from the weapon and shot events.
        if (event.shooterId == snapshot.playerActorIndex) {
            continue;
        }
        if (const std::optional<PrecisePoint> at =
                drawing.findShooterMuzzlePoint(session, catalogue, &snapshot, event.shooterId, weapon)) {
            const std::uint32_t id = 29u * event.a + 17u * static_cast<std::uint32_t>(event.c) + event.b;
            out.push_back(effectCandidate(game::kEffectLightMuzzleFlash, *at, id, 1, 1, 1.0));
        }
    }

    // While the guest's own effect lists are read, they draw the explosions and burns: only actors' muzzle
    // flashes are left to the shot events then.
    const bool guestEffects = snapshot.hasEffectLists && session.frameImported();
    const std::span<const std::int32_t> objectIds = session.guestObjectIndices();
    for (const game::ShotEvent& event : recentShots) {
        // The same rule as for weapon events above: through the optic view, the player's muzzle
        // flash is left out.
        if (event.kind == kShotKindMuzzle && snapshot.opticView && event.sourceKind == kAnchorPlayer) {
            continue;
        }
        if (guestEffects && (event.kind != kShotKindMuzzle || event.sourceKind != kAnchorActor)) {
            continue;
        }
        if (event.sourceKind == kAnchorActor && event.sourceSlot < objectIds.size()) {
            const std::int32_t id = objectIds[event.sourceSlot];
            // A fire event already lights this actor's shot. An actor without a guest object has no id to
            // match.
            if (id >= 0 &&
                std::any_of(fireEvents.begin(), fireEvents.end(), [id](const game::LegacyFireEvent& f) {
                    return f.shooterId == static_cast<std::int16_t>(id);
                })) {
                continue;
            }
        }
        appendShotLight(session, catalogue, snapshot, event, drawing, out);
    }
    // When the guest's lists are not in use, the session's own shot events add their explosions
    // and burns. Their muzzle flashes are not taken from here.
    if (!guestEffects) {
        for (const game::ShotEvent& event : session.shotEvents()) {
            if (event.kind == kShotKindExplosion || event.kind == kShotKindBurning) {
                appendShotLight(session, catalogue, snapshot, event, drawing, out);
            }
        }
    }

    for (std::size_t i = 0; i < snapshot.effectLights.size(); ++i) {
        const game::EffectLightRecord& record = snapshot.effectLights[i];
        const EffectLightTiming timing = effectLightTiming(record);
        // The sum is taken in 64 bits because two 32-bit counts could wrap past the limit. It has
        // to fit 16 bits, as both it and the remaining ticks are narrowed to that below.
        if (record.active == 0 || record.kind != kLightGivingEffect || timing.remaining == 0 ||
            std::uint64_t{timing.remaining} + timing.elapsed > 0xFFFF) {
            continue;
        }
        // A size of 480 gives a scale of 1.0; 120 would give 0.25 and is raised to 0.5. A size
        // that is not finite also gets 0.5, so usableCandidate does not drop the light for its
        // scale.
        const double scale = std::isfinite(timing.size) ? std::max(0.5, timing.size / 480.0) : 0.5;
        // The total is remaining plus elapsed: 30 ticks left after 10 gives 30 of 40. The id is
        // the record's place in the list with a high bit set to keep it apart from fire and ribbon
        // ids.
        out.push_back(effectCandidate(game::kEffectLightFading, {record.x, record.y, record.z},
                                      static_cast<std::uint32_t>(i) | 0x40000000u,
                                      static_cast<std::uint16_t>(timing.remaining),
                                      static_cast<std::uint16_t>(timing.remaining + timing.elapsed), scale));
    }
}

// Rebuilds the candidate lists for a new guest frame and cuts them to the nearest ones in clear
// view. It runs once per guest frame, because it poses models and tests walls, while
// refreshPositions covers the presented frames in between.
void gather(const game::GameplaySession& session, const game::ActorAnimationCatalog& catalogue,
            const RenderSnapshot& snapshot, std::span<const game::LegacyWeaponEvent> weaponEvents,
            std::span<const game::LegacyFireEvent> fireEvents, std::span<const game::ShotEvent> recentShots,
            ModelDrawing& drawing, FrameLightingState& state) {
    // Until every list is filled the state is not valid: a throw part way leaves it to be gathered again.
    state.valid = false;
    state.lastFrameSequence = snapshot.guestFrame;
    state.objectCandidates.clear();
    state.attachmentSlots.fill(-1);
    // Sized before gatherAttachments, which writes to it by object index.
    state.attachedObjects.assign(session.objectSlots().size(), false);

    // Attachments go first: the object pass uses them to leave out flames that an effect already
    // lights, and the effect pass to tell steady fires from fading ones.
    gatherAttachments(session, snapshot, drawing, state);
    gatherObjectCandidates(session, snapshot, drawing, state);
    gatherEffectCandidates(session, catalogue, snapshot, weaponEvents, fireEvents, recentShots, drawing,
                           state);

    // Distance and walls are judged from the presented camera's eye, and each list is cut by
    // itself, so up to 32 effect lights and 32 object lights can remain.
    selectNearestEffectLights(state.effectCandidates, session, snapshot.camera.eye);
    selectNearestObjectLights(state.objectCandidates, session, snapshot.camera.eye);
    state.valid = true;
}

// Moves the kept candidates to where this snapshot has their sources, without adding, dropping or
// re-sorting any. Fire lights are found through their group's id and object lights through their
// object index. Ribbons, flashes, shot events and effect records have no group or object to follow
// and keep the place they were gathered at. fireGroups must have been built from the same
// snapshot.
void refreshPositions(const game::GameplaySession& session, const RenderSnapshot& snapshot,
                      FrameLightingState& state) noexcept {
    for (const FireEffectGroup& group : state.fireGroups) {
        if (group.count == 0) {
            continue;
        }
        const std::uint32_t id = fireGroupId(group);
        const auto match = std::find_if(state.effectCandidates.begin(), state.effectCandidates.end(),
                                        [id](const EffectLightCandidate& c) { return c.id == id; });
        // A group may have no light in the list, because it was too old, too far away or behind a
        // wall when the list was made.
        if (match != state.effectCandidates.end()) {
            match->position = groupCentre(group);
        }
    }
    const std::span<const game::MissionModelEntry> models = session.modelEntries();
    for (ObjectLightCandidate& candidate : state.objectCandidates) {
        // The candidate may stem from an earlier snapshot, so its index is checked against this
        // one; when it does not fit, the old position stays.
        if (candidate.objectIndex >= snapshot.objects.size()) {
            continue;
        }
        const game::MissionObjectSlot& slot = snapshot.objects[candidate.objectIndex];
        if (slot.modelIndex < models.size()) {
            candidate.position = objectLightPosition(models[slot.modelIndex], slot);
        }
    }
}

} // namespace

// Empties the lists but keeps their storage. Clearing valid is what makes the next
// buildFrameLighting gather afresh, even if the guest frame number has not changed.
void FrameLightingState::reset() noexcept {
    objectCandidates.clear();
    effectCandidates.clear();
    ribbonSamples.clear();
    fireGroups.clear();
    attachmentSlots.fill(-1);
    attachedObjects.clear();
    lastFrameSequence = kNoFrame;
    valid = false;
}

// Merges fire items that share slot, owner and family into groups, adding up positions and colours
// and keeping the largest size and the lowest age. Sums are stored rather than means, so each item
// is visited once and the division is left to the users. Groups stand in the order of their first
// items.
void groupFireEffectItems(std::span<const game::GuestEffectRecord> items,
                          std::vector<FireEffectGroup>& groups) {
    groups.clear();
    for (const game::GuestEffectRecord& item : items) {
        if (!isFireItem(item)) {
            continue;
        }
        const std::uint16_t slot = itemSlot(item);
        const std::uint16_t owner = itemOwner(item);
        const std::uint8_t kind = item.bytes[kItemFamily];
        auto group = std::find_if(groups.begin(), groups.end(), [&](const FireEffectGroup& g) {
            return g.slot == slot && g.ownerKey == owner && g.kind == kind;
        });
        if (group == groups.end()) {
            groups.push_back({.slot = slot, .ownerKey = owner, .kind = kind});
            // push_back may move the storage, which invalidates the iterator from the search, so
            // it is taken again from the end.
            group = groups.end() - 1;
        }
        group->sumX += item.position[0];
        group->sumY += item.position[1];
        group->sumZ += item.position[2];
        group->maxSize = std::max(group->maxSize, item.bytes[kItemSize] / 57.0);
        group->sumR += item.bytes[kItemRed];
        group->sumG += item.bytes[kItemGreen];
        group->sumB += item.bytes[kItemBlue];
        group->minAge = std::min(group->minAge, item.bytes[kItemAge]);
        ++group->count;
    }
}

// Finds where a shot event's light belongs: at the position stored in the event, or at the muzzle
// of the player's or an actor's weapon as the snapshot poses them now. An unknown source kind, or
// a shooter that cannot be posed, gives nullopt and so no light.
std::optional<PrecisePoint> resolveShotEventPoint(const game::GameplaySession& session,
                                                  const game::ActorAnimationCatalog& catalogue,
                                                  const RenderSnapshot& snapshot,
                                                  const game::ShotEvent& event, ModelDrawing& drawing) {
    switch (event.sourceKind) {
    case kAnchorFixed:
        return PrecisePoint{event.position[0], event.position[1], event.position[2]};
    case kAnchorPlayer: {
        const std::span<const game::MissionModelEntry> models = session.modelEntries();
        const std::uint16_t index = session.playerModelIndex();
        // The kind is tested before std::get below, which throws when the variant holds another
        // type of model.
        if (index >= models.size() || models[index].kind() != game::MissionModelKind::Hmd) {
            return std::nullopt;
        }
        const game::PlayerLocomotion& body = session.locomotion();
        const auto tick = static_cast<std::uint32_t>(body.movementCycleCounter);
        // With no action under way, the pose is chosen with the movement counter in both places,
        // so the action counter is not used.
        const auto actionTick =
            body.actionState == 0 ? tick : static_cast<std::uint32_t>(body.actionTickCounter);
        const game::ActorPose pose = catalogue.selectPose(session.playerAnimationRequest(), tick, actionTick);
        const game::MissionObjectSlot slot = drawing.playerPoseFromSnapshot(snapshot);
        return drawing.computeRightHandMuzzlePoint(session, std::get<game::HmdModel>(models[index].model),
                                                   slot, &pose, body.inventory.currentWeapon);
    }
    case kAnchorActor: {
        const std::size_t index = event.sourceSlot;
        const std::span<const game::MissionObjectRuntimeState> states = session.runtimeStates();
        // The index has to be valid in two lists of different origin: the snapshot supplies the
        // pose, the session the weapon and whether the actor is active.
        if (index >= snapshot.objects.size() || index >= states.size() || states[index].active == 0) {
            return std::nullopt;
        }
        return drawing.computeActorMuzzlePoint(session, catalogue, snapshot.objects[index], index,
                                               states[index].weaponId);
    }
    default:
        return std::nullopt;
    }
}

void selectNearestEffectLights(std::vector<EffectLightCandidate>& candidates,
                               const game::GameplaySession& session, const PrecisePoint& point) {
    selectNearest(candidates, session, point);
}

void selectNearestObjectLights(std::vector<ObjectLightCandidate>& candidates,
                               const game::GameplaySession& session, const PrecisePoint& point) {
    selectNearest(candidates, session, point);
}

SpotSources collectSpotSources(const RenderSnapshot& snapshot) noexcept {
    SpotSources out;
    collectSpotSources(snapshot, out);
    return out;
}

// Builds spot sources from the guest's transform records: the flashlight while it is on, and white
// beams that start near a lamp object. Sources are taken in record order, not by distance, and
// collecting stops once kMaxSpotSources are held. out is reused between frames, so its old count
// must be left as the last call set it.
void collectSpotSources(const RenderSnapshot& snapshot, SpotSources& out) noexcept {
    // The places past the old count hold default sources already: only those the old list used are cleared.
    const std::size_t previous = std::min(out.count, kMaxSpotSources);
    out.count = 0;
    for (const ObjectTransformRecord& record : snapshot.objectTransforms) {
        if (out.count == kMaxSpotSources) {
            break;
        }
        const auto& r = record.referencedMatrix.rotation;
        const double sign = (record.word4 & game::kWorldLightReversed) != 0 ? -1.0 : 1.0;
        // Terms 2, 5 and 8 are the third column of the row-by-row matrix, which is the light's own
        // z axis in world terms. A reversed light shines along the opposite direction.
        const PrecisePoint d{sign * r[2], sign * r[5], sign * r[8]};
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A record with a zero third column has no direction, and dividing by its length below
        // would give NaN.
        if (!std::isfinite(length) || length <= 1e-6) {
            continue;
        }
        const PrecisePoint at{static_cast<double>(record.referencedMatrix.translation[0]),
                              static_cast<double>(record.referencedMatrix.translation[1]),
                              static_cast<double>(record.referencedMatrix.translation[2])};
        std::uint8_t kind = game::kLightKindFlashlight;
        // The flashlight is recognised by its record's address and needs no lamp nearby or white
        // colour, only that the guest has it switched on.
        if (record.guestAddress == kFlashlightRecordAddress) {
            if (!snapshot.guestFlashlight) {
                continue;
            }
        } else {
            // Only the low 24 bits are compared, so the top byte does not matter: 0x00FFFFFF
            // passes and 0x00FFFFFE does not.
            if ((record.value28 & 0xFFFFFFu) != 0xFFFFFFu) {
                continue;
            }
            // A beam counts as a lamp's when some object of the lamp class has its origin within
            // 192 units of the beam's start, that distance included.
            const bool nearLamp = std::any_of(
                snapshot.objects.begin(), snapshot.objects.end(), [&](const game::MissionObjectSlot& slot) {
                    return slot.objectClass == kLampClass &&
                           candidateDistanceSquared(math::transformPoint(0, 0, 0, slot.pose), at) <=
                               kLampReachSquared;
                });
            if (!nearLamp) {
                continue;
            }
            kind = game::kLightKindLampSpot;
        }
        game::SpotLightSource& source = out.sources[out.count++];
        source.kind = kind;
        source.position = at;
        source.direction = {d.x / length, d.y / length, d.z / length};
        source.ownerAddress = record.guestAddress;
        source.valid = 1;
        source.enabled = 1;
    }
    // Puts defaults back where the old list was longer. From 5 sources down to 3, places 3 and 4
    // are cleared; from 2 up to 4, the range is empty.
    std::fill(out.sources.begin() + static_cast<std::ptrdiff_t>(out.count),
              out.sources.begin() + static_cast<std::ptrdiff_t>(std::max(previous, out.count)),
              game::SpotLightSource{});
}

// Prepares the lighting of one presented frame and must run before anything is drawn with the
// light sets or asks for a facing normal. Several presented frames can share a guest frame: the
// costly gathering is then skipped and only positions are brought up to date.
void buildFrameLighting(const game::GameplaySession& session, const game::ActorAnimationCatalog& catalogue,
                        const RenderSnapshot& snapshot, std::span<const game::LegacyWeaponEvent> weaponEvents,
                        std::span<const game::LegacyFireEvent> fireEvents,
                        std::span<const game::ShotEvent> recentShots, ModelDrawing& drawing,
                        FrameLightingState& state) {
    // The world lights are rebuilt on every call, whether or not the guest frame changed, and
    // records that do not describe a light are left out. Reserving for all records avoids growing
    // the list while it is filled.
    gWorldLights.clear();
    gWorldLights.reserve(snapshot.objectTransforms.size());
    for (const ObjectTransformRecord& record : snapshot.objectTransforms) {
        if (const std::optional<game::WorldLight> light = game::worldLightFromGuestRecord(record)) {
            gWorldLights.push_back(*light);
        }
    }
    gWorldLightProjectionDistance = std::max(1, snapshot.guestProjectionDistance);

    // The candidates are kept for a repeated guest frame, but the fire groups are summed again
    // from this snapshot, because refreshPositions takes the new centres from them. gather does
    // its own grouping in the other branch.
    if (state.valid && snapshot.guestFrame == state.lastFrameSequence) {
        groupFireEffectItems(snapshot.fireEffectItems, state.fireGroups);
    } else {
        gather(session, catalogue, snapshot, weaponEvents, fireEvents, recentShots, drawing, state);
    }
    refreshPositions(session, snapshot, state);

    SpotSources& spots = frameSpotSources;
    // filled below is a view into this kept list and not a copy, covering only its first count
    // entries, so the list must be collected before the view is made and not changed while the
    // light set is filled.
    collectSpotSources(snapshot, spots);
    const PrecisePoint eye = snapshot.camera.eye;
    const std::span<const game::SpotLightSource> filled(spots.sources.data(), spots.count);
    // Built in place: a set is 32 lights, and copying three of them each frame would cost more than ranking.
    game::fillNativeLightSet(game::gSceneLightSet, state.objectCandidates, state.effectCandidates, eye,
                             filled, snapshot.guestFrame);
    // Reads the scene set just filled, so it has to follow it.
    game::fillNearLightSubset(game::gTerrainLightSet, game::gSceneLightSet, eye);
    // The player's set is built around the player's position from object lights alone, with no
    // effect lights and no spots. Its candidates are still the ones chosen by their distance from
    // the camera's eye.
    game::fillNativeLightSet(game::gPlayerLightSet, state.objectCandidates, {}, snapshot.playerPosition, {},
                             snapshot.guestFrame);
    gFrameEyePoint = eye;
}

} // namespace cx::platform
