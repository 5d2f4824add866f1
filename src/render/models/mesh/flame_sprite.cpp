/*
 * Turns a flame, glow or explosion sprite into a volume record in camera space and keeps it in a
 * list of limited size. drawFlameSprite checks its input, converts position and axes to the
 * camera's frame and discards what lies too near or off screen. The volume then merges into a
 * matching record, is appended, or competes for a place in a full list by its sort key. The keys
 * are cached beside the list, so a record that is changed or added must go through rekey or
 * appendVolume, or later evictions would compare stale keys.
 */
#include "render/models/mesh/flame_sprite.h"

#include "core/error.h"
#include "platform/hal/render/effects/gr_volumetric_effect.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/hal_render_settings.h"
#include "render/models/mesh/glow_tint.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/depth_cue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace cx::platform {

namespace {

using math::PrecisePoint;

// World units to volume units: an extent of 256 becomes a radius of 2.
constexpr double kVolumeUnit = 1.0 / 128.0;
// In volume units; the far side of a volume must lie beyond this depth for it to be kept.
constexpr double kNearestVolumeDepth = 0.25;
// The least depth used as a divisor, so volumes around or behind the camera never divide by zero
// or by a negative depth.
constexpr double kProjectionFloor = 0.251;
// The visibility test works in a 384 by 240 screen, with the view axis at its middle.
constexpr double kScreenCentreX = 192.0;
constexpr double kScreenCentreY = 120.0;
constexpr double kScreenWidth = 384.0;
constexpr double kScreenHeight = 240.0;
constexpr double kFireMergeReach = 0.02;
constexpr double kSmokeMergeShare = 0.18;
constexpr double kSmokeMergeFloor = 0.08;
// The smoke count up to which new smoke may push other volumes out of a full list.
constexpr std::size_t kSmokeQuota = 32;
// Large against the usual screen size term in the sort key, so the kind normally decides and the
// size orders volumes of one kind.
constexpr double kKindPriority = 1000.0;
// Every volume of the Glow kind is treated as smoke by the merging and the quota.
constexpr std::int32_t kSmokeKind = static_cast<std::int32_t>(FlameVolumeKind::Glow);

bool finite(const PrecisePoint& p) noexcept {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
double dot(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
PrecisePoint cross(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const PrecisePoint& p) noexcept {
    return std::sqrt(dot(p, p));
}
PrecisePoint scaled(const PrecisePoint& p, double s) noexcept {
    return {p.x * s, p.y * s, p.z * s};
}

std::int32_t kindOf(const GR_VolumetricEffect& v) noexcept {
    return static_cast<std::int32_t>(v.kind);
}
bool isSmoke(const GR_VolumetricEffect& v) noexcept {
    return kindOf(v) == kSmokeKind;
}

// The volume's extents along view x, y and z: its radii through the absolute axis components.
struct ViewExtent {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
// Gives the half sizes of the view-aligned box around the turned volume. A y axis of (0.6, 0.8, 0)
// with radius 2 adds 1.2 to x and 1.6 to y; absolute values keep opposite axes from cancelling.
ViewExtent viewExtent(const GR_VolumetricEffect& v) noexcept {
    const GR_Float3 axes[3] = {v.axisX, v.axisY, v.axisZ};
    const double radii[3] = {v.radius.x, v.radius.y, v.radius.z};
    ViewExtent e;
    for (int i = 0; i < 3; ++i) {
        e.x += std::abs(double{axes[i].x}) * radii[i];
        e.y += std::abs(double{axes[i].y}) * radii[i];
        e.z += std::abs(double{axes[i].z}) * radii[i];
    }
    return e;
}

// Projects the centre and a half width measured at the box's near face, where it looks largest.
// With projection 300, centre (0, 0, 4) and extents of 1, the half width is 300 * 1 / 3 = 100, so
// x runs from 92 to 292 and the volume stays.
bool offScreen(const GR_VolumetricEffect& v, const ViewExtent& e, double projection) noexcept {
    const double cz = v.centre.z;
    const double nearDepth = std::max(cz, kProjectionFloor);
    const double farNear = std::max(cz - e.z, kProjectionFloor);
    const double cx = v.centre.x;
    const double cy = v.centre.y;
    const double sx = projection * cx / nearDepth + kScreenCentreX;
    // The first term allows for the near face of an off-centre box projecting further from the
    // middle of the screen than its centre does.
    const double wx = (std::abs(cx) * e.z / nearDepth + e.x) * projection / farNear;
    const double sy = projection * cy / nearDepth + kScreenCentreY;
    const double wy = (std::abs(cy) * e.z / nearDepth + e.y) * projection / farNear;
    return sx + wx < 0.0 || sx - wx > kScreenWidth || sy + wy < 0.0 || sy - wy > kScreenHeight;
}

// A value as the record's float, held to the float's range: a double beyond it does not convert.
float toFloat(double value) noexcept {
    // NaN is passed on, so that drawFlameSprite can refuse such a centre, while an infinity
    // becomes the largest finite float.
    constexpr double kLargest = std::numeric_limits<float>::max();
    return std::isnan(value) ? std::numeric_limits<float>::quiet_NaN()
                             : static_cast<float>(std::clamp(value, -kLargest, kLargest));
}
GR_Float3 toFloat3(double x, double y, double z) noexcept {
    return {toFloat(x), toFloat(y), toFloat(z)};
}

// The base of an anchored flame: its centre moved by its height along its own axis.
GR_Float3 basePoint(const GR_VolumetricEffect& v) noexcept {
    // An axis from buildBillboardBasis points against the flame's direction, so adding it leads
    // from the centre to the base: a flame rising along (0, -1, 0) has the axis (0, 1, 0), and y
    // grows downward.
    return {v.centre.x + v.radius.y * v.axisY.x, v.centre.y + v.radius.y * v.axisY.y,
            v.centre.z + v.radius.y * v.axisY.z};
}

// Tests each axis on its own, so the reach is a box rather than a sphere. A difference equal to
// the reach passes and a NaN fails.
bool within(const GR_Float3& a, const GR_Float3& b, double reach) noexcept {
    return std::abs(double{a.x} - b.x) <= reach && std::abs(double{a.y} - b.y) <= reach &&
           std::abs(double{a.z} - b.z) <= reach;
}

// A NaN candidate leaves the old value, because std::max returns its first argument when the
// comparison is false.
void raise(float& old, float candidate) noexcept {
    old = std::max(old, candidate);
}
void raise(GR_Float3& old, const GR_Float3& candidate) noexcept {
    raise(old.x, candidate.x);
    raise(old.y, candidate.y);
    raise(old.z, candidate.z);
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The index of the record the volume merged into, or kNone.
std::size_t mergeAnchoredFire(std::vector<GR_VolumetricEffect>& volumes,
                              const GR_VolumetricEffect& v) noexcept {
    const GR_Float3 base = basePoint(v);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        GR_VolumetricEffect& old = volumes[i];
        // The seed must match as well as the base, so fires with different seeds stay separate
        // even when they stand on the same spot.
        if (kindOf(old) != 0 || (static_cast<std::uint32_t>(old.flags) & kFlameVolumeFire) == 0 ||
            old.seed != v.seed || !within(basePoint(old), base, kFireMergeReach)) {
            continue;
        }
        // The taller flame supplies centre and axes, because the base is found from centre and
        // height together; a raised height with the old centre would move it. This must run before
        // the radii are raised, or the comparison could no longer tell which was taller.
        if (old.radius.y < v.radius.y) {
            old.centre = v.centre;
            old.axisX = v.axisX;
            old.axisY = v.axisY;
            old.axisZ = v.axisZ;
        }
        raise(old.radius, v.radius);
        raise(old.colour, v.colour);
        raise(old.density, v.density);
        raise(old.emission, v.emission);
        return i;
    }
    return kNone;
}

// Merges into the first smoke record close enough on all three axes, whatever its seed. The old
// record keeps its centre and axes and takes the larger of each other quantity.
std::size_t mergeSmoke(std::vector<GR_VolumetricEffect>& volumes, const GR_VolumetricEffect& v) noexcept {
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        GR_VolumetricEffect& old = volumes[i];
        if (!isSmoke(old)) {
            continue;
        }
        const auto reach = [](float a, float b) {
            return std::max(kSmokeMergeFloor, kSmokeMergeShare * std::min(double{a}, double{b}));
        };
        if (std::abs(double{old.centre.x} - v.centre.x) > reach(old.radius.x, v.radius.x) ||
            std::abs(double{old.centre.y} - v.centre.y) > reach(old.radius.y, v.radius.y) ||
            std::abs(double{old.centre.z} - v.centre.z) > reach(old.radius.z, v.radius.z)) {
            continue;
        }
        raise(old.radius, v.radius);
        const auto oldFlags = static_cast<std::uint32_t>(old.flags);
        const auto newFlags = static_cast<std::uint32_t>(v.flags);
        // The first volume with its own colour replaces the colour gathered so far. In every other
        // case each channel keeps its larger value.
        if ((oldFlags & kFlameVolumeOwnColour) == 0 && (newFlags & kFlameVolumeOwnColour) != 0) {
            old.colour = v.colour;
        } else {
            raise(old.colour, v.colour);
        }
        // Flags accumulate, so once a record has its own colour, later merges only raise it and
        // never replace it.
        old.flags = static_cast<std::int32_t>(oldFlags | newFlags);
        raise(old.density, v.density);
        raise(old.emission, v.emission);
        return i;
    }
    return kNone;
}

// The sort keys of the list's records and its smoke count, kept beside the list between calls so that an
// eviction in a full list compares cached keys instead of working out 192 of them. The list is written only
// here (the packet store empties it): a list at another address or of another size than the cache saw is
// keyed afresh. Main thread only, as the world build is.
struct SortKeyCache {
    // Held only to recognise the list by its address; the cache neither owns nor reads through it.
    const GR_VolumetricEffect* data = nullptr;
    std::size_t size = 0;
    std::size_t smoke = 0;
    // Only the first `size` entries belong to the current list.
    std::array<double, kFlameVolumeCapacity> keys{};
    // The earliest record of the smallest key among the smoke records, the others, and all; found again
    // after any change, so that a volume that loses to them is dropped without a scan.
    bool minimaValid = false;
    // These three are kNone when the list has no record of that sort.
    std::size_t minSmoke = 0;
    std::size_t minOther = 0;
    std::size_t minAll = 0;
};
SortKeyCache gSortKeys;

// The cache for `volumes`, keyed afresh when it is not the list the cache saw last; false for a list longer
// than the capacity, whose keys are not kept.
bool syncSortKeys(const std::vector<GR_VolumetricEffect>& volumes) noexcept {
    if (volumes.size() > kFlameVolumeCapacity) {
        // Forgetting the address makes rekey leave the cache alone for such a list.
        gSortKeys.data = nullptr;
        return false;
    }
    // A list that was emptied and refilled is normally noticed by its size. A change that keeps
    // both address and size goes unnoticed here, which is why records written in place need rekey.
    if (gSortKeys.data != volumes.data() || gSortKeys.size != volumes.size()) {
        gSortKeys.data = volumes.data();
        gSortKeys.size = volumes.size();
        gSortKeys.smoke = 0;
        gSortKeys.minimaValid = false;
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            gSortKeys.keys[i] = flameSpriteSortKey(volumes[i]);
            gSortKeys.smoke += isSmoke(volumes[i]) ? 1 : 0;
        }
    }
    return true;
}

// To be called after the record has been written, with what it was before. Replacing smoke by fire
// takes the count from 32 to 31. It does nothing when the cache does not belong to this list.
void rekey(const std::vector<GR_VolumetricEffect>& volumes, std::size_t index, bool wasSmoke) noexcept {
    if (gSortKeys.data == volumes.data() && index < gSortKeys.size) {
        gSortKeys.keys[index] = flameSpriteSortKey(volumes[index]);
        gSortKeys.smoke = gSortKeys.smoke - (wasSmoke ? 1 : 0) + (isSmoke(volumes[index]) ? 1 : 0);
        gSortKeys.minimaValid = false;
    }
}

void appendVolume(std::vector<GR_VolumetricEffect>& volumes, const GR_VolumetricEffect& v) {
    // The cache has to be matched before the push: afterwards the size would differ and every key
    // would be worked out again. The caller ensures the list is below capacity, so the key written
    // next has a slot.
    const bool cached = syncSortKeys(volumes);
    volumes.push_back(v);
    if (cached) {
        // push_back may move the storage, so the new address is recorded.
        gSortKeys.data = volumes.data();
        gSortKeys.keys[gSortKeys.size] = flameSpriteSortKey(v);
        gSortKeys.smoke += isSmoke(v) ? 1 : 0;
        ++gSortKeys.size;
        gSortKeys.minimaValid = false;
    }
}

void findMinima(const std::vector<GR_VolumetricEffect>& volumes) noexcept {
    std::size_t minSmoke = kNone;
    std::size_t minOther = kNone;
    std::size_t minAll = kNone;
    const auto keep = [&](std::size_t& best, std::size_t i) {
        // The strict comparison keeps the earliest record among equal keys.
        if (best == kNone || gSortKeys.keys[i] < gSortKeys.keys[best]) {
            best = i;
        }
    };
    for (std::size_t i = 0; i < gSortKeys.size; ++i) {
        keep(isSmoke(volumes[i]) ? minSmoke : minOther, i);
        keep(minAll, i);
    }
    gSortKeys.minSmoke = minSmoke;
    gSortKeys.minOther = minOther;
    gSortKeys.minAll = minAll;
    gSortKeys.minimaValid = true;
}

// The record a new volume may take the place of in a full list: for smoke, the other records while the
// smoke is under its quota, else the smoke; for the rest, every record but smoke while the smoke stays
// within its quota, all of them beyond it. The smallest key of those, the earliest on a tie.
std::size_t evictionVictim(const std::vector<GR_VolumetricEffect>& volumes, bool newSmoke,
                           std::size_t smokeCount) noexcept {
    if (syncSortKeys(volumes)) {
        if (!gSortKeys.minimaValid) {
            findMinima(volumes);
        }
        // With 31 smoke records new smoke takes the weakest other volume; with 32 it competes
        // among the smoke. Smoke can exceed the quota because a list with room takes every volume,
        // and above 32 a new flame may replace any record.
        if (newSmoke) {
            return smokeCount < kSmokeQuota ? gSortKeys.minOther : gSortKeys.minSmoke;
        }
        return smokeCount > kSmokeQuota ? gSortKeys.minAll : gSortKeys.minOther;
    }
    // A list too long for the cache is scanned with the same rules and the same preference for the
    // earliest of equal keys.
    std::size_t victim = kNone;
    double victimKey = 0.0;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const bool smoke = isSmoke(volumes[i]);
        const bool eligible =
            newSmoke ? (smokeCount < kSmokeQuota ? !smoke : smoke) : (smokeCount > kSmokeQuota || !smoke);
        const double key = eligible ? flameSpriteSortKey(volumes[i]) : 0.0;
        if (eligible && (victim == kNone || key < victimKey)) {
            victim = i;
            victimKey = key;
        }
    }
    return victim;
}

// A full list: the new volume takes the place of the one the rules give up, or is dropped.
std::uint8_t evict(std::vector<GR_VolumetricEffect>& volumes, const GR_VolumetricEffect& v) noexcept {
    const bool cached = syncSortKeys(volumes);
    const std::size_t smokeCount =
        cached ? gSortKeys.smoke
               : static_cast<std::size_t>(std::count_if(volumes.begin(), volumes.end(), isSmoke));
    const bool newSmoke = isSmoke(v);
    const std::size_t victim = evictionVictim(volumes, newSmoke, smokeCount);
    if (victim == kNone) {
        return kFlameVolumeDropped;
    }
    const double victimKey = cached ? gSortKeys.keys[victim] : flameSpriteSortKey(volumes[victim]);
    // Smoke under its quota takes the place whatever the keys say, since its lower kind priority
    // would otherwise lose to flames every time. In all other cases the newcomer needs a strictly
    // larger key; on a tie the old record stays.
    const bool alwaysReplaces = newSmoke && smokeCount < kSmokeQuota;
    if (!alwaysReplaces && !(flameSpriteSortKey(v) > victimKey)) {
        return kFlameVolumeDropped;
    }
    // Read before the record is overwritten, because rekey needs the old kind to correct the smoke
    // count.
    const bool wasSmoke = isSmoke(volumes[victim]);
    volumes[victim] = v;
    rekey(volumes, victim, wasSmoke);
    return kFlameVolumeTaken;
}

bool volumesReady() noexcept {
    return Hal_RenderSettings.volumetricEffects && GR_Volumetric().frameFlag;
}

} // namespace

// Ranks a volume by kind first and then by rough screen area at its near side; the smallest key
// gives way first. Kind 1 with x and y extents 1 and 2, centre depth 5 and z extent 1 gives 1 * 2
// / (4 * 4) + 5000 = 5000.125.
double flameSpriteSortKey(const GR_VolumetricEffect& volume) noexcept {
    const ViewExtent e = viewExtent(volume);
    const double depth = std::max(kProjectionFloor, double{volume.centre.z} - e.z);
    double bias = 1.0;
    switch (kindOf(volume)) {
    case 0:
        bias = 4.0;
        break;
    case 1:
        bias = 5.0;
        break;
    case 2:
        bias = 3.0;
        break;
    case 3:
        bias = 2.0;
        break;
    default:
        break;
    }
    return e.x * e.y / (depth * depth) + kKindPriority * bias;
}

// Builds three perpendicular unit axes for a volume standing along `direction`, which is also
// normalised in place for the caller. A direction that is not finite or is shorter than about
// 0.001 becomes straight up. (0, -1, 0) gives side (1, 0, 0), axis (0, 1, 0) and normal (0, 0, 1).
FlameBasis buildBillboardBasis(PrecisePoint& direction) {
    if (!finite(direction) || dot(direction, direction) <= 1e-6) {
        direction = {0.0, -1.0, 0.0};
    } else {
        direction = scaled(direction, 1.0 / length(direction));
    }
    const PrecisePoint axis = scaled(direction, -1.0);
    // The reference must not run nearly parallel to the direction, or the cross product would
    // vanish; a direction close to the z axis therefore uses x.
    const PrecisePoint reference =
        std::abs(direction.z) < 0.9 ? PrecisePoint{0.0, 0.0, 1.0} : PrecisePoint{1.0, 0.0, 0.0};
    const PrecisePoint side = cross(axis, reference);
    const double sideLength = length(side);
    // Written as a negation so that NaN fails too. A finite direction whose squares overflow is
    // scaled to zero above and ends here.
    if (!(sideLength > 1e-4)) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Degenerate camera vector");
    }
    const PrecisePoint unitSide = scaled(side, 1.0 / sideLength);
    const PrecisePoint normal = cross(unitSide, axis);
    const double normalLength = length(normal);
    if (!(normalLength > 1e-4)) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Degenerate camera vector");
    }
    return {.side = unitSide, .axis = axis, .normal = scaled(normal, 1.0 / normalLength)};
}

std::uint8_t drawFlameSprite(const PrecisePoint& centre, const PrecisePoint& extents, FlameVolumeKind kind,
                             double red, double green, double blue, double density, double emission,
                             double phase, std::uint16_t seed, const CameraPose& cameraPose,
                             std::vector<GR_VolumetricEffect>& volumes, double intensity,
                             const FlameBasis* basis, std::uint32_t flags) noexcept {
    if (!volumesReady() || !std::isfinite(intensity)) {
        return kFlameVolumeNotTaken;
    }
    intensity = std::clamp(intensity, 0.0, 1.0);
    // Nothing is added for a flame of zero intensity, yet it answers taken; an unusable position
    // or size below answers not taken.
    if (intensity <= 0.0) {
        return kFlameVolumeTaken;
    }
    if (!finite(centre) || !finite(extents) || !(extents.x > 0.0) || !(extents.y > 0.0) ||
        !(extents.z > 0.0)) {
        return kFlameVolumeNotTaken;
    }
    // Every volume of a frame shares the camera: its basis is worked out once for a pose.
    static CameraPose lastPose;
    static CameraBasis lastBasis;
    static bool lastValid = false;
    // An equal pose reuses the basis. A failed one is not remembered, so the next call tries
    // again. The exception has to be caught here because the function is noexcept.
    if (!lastValid || !(cameraPose == lastPose)) {
        try {
            lastBasis = buildLookAtBasis(cameraPose);
            lastPose = cameraPose;
            lastValid = true;
        } catch (const core::Error&) {
            lastValid = false;
            return kFlameVolumeNotTaken; // a camera without a basis sees nothing
        }
    }
    const CameraBasis& camera = lastBasis;
    const PrecisePoint d{centre.x - cameraPose.eye.x, centre.y - cameraPose.eye.y,
                         centre.z - cameraPose.eye.z};
    GR_VolumetricEffect v;
    // The offset from the eye is resolved along the camera's axes, so z is depth: a point 1280
    // units straight ahead gets 10.
    v.centre = toFloat3(dot(camera.right, d) * kVolumeUnit, dot(camera.up, d) * kVolumeUnit,
                        dot(camera.forward, d) * kVolumeUnit);
    v.radius = toFloat3(extents.x * kVolumeUnit, extents.y * kVolumeUnit, extents.z * kVolumeUnit);
    // Channels may reach 2, not just 1; a value that is not finite becomes 0.
    const auto channel = [](double c) { return std::isfinite(c) ? std::clamp(c, 0.0, 2.0) : 0.0; };
    v.colour = toFloat3(channel(red), channel(green), channel(blue));
    v.phase = toFloat(phase);
    // Every 16-bit seed fits a float exactly, so the merge can compare seeds for equality.
    v.seed = static_cast<float>(seed);
    v.kind = static_cast<GR_VolumeKind>(kind);
    v.flags = static_cast<std::int32_t>(flags);
    double volumeDensity = density;
    // Intensity scales the emission of every kind, but the density only of those that reach the
    // default case.
    double volumeEmission = emission * intensity;
    switch (kind) {
    case FlameVolumeKind::Fire:
    case FlameVolumeKind::Explosion:
        break;
    case FlameVolumeKind::Glow:
        // Smoke also loses emission with distance; the depth cue takes the depth in world units,
        // before scaling.
        volumeEmission *= smoothFade(depthCueFactor(dot(camera.forward, d)));
        break;
    default:
        volumeDensity = density * intensity;
        break;
    }
    v.density = toFloat(volumeDensity);
    v.emission = toFloat(volumeEmission);
    // The basis is in world space and is turned into the camera's frame here. Without one, the
    // axes keep the values a new record starts with. They must be set before the extents are
    // measured below.
    if (basis != nullptr) {
        const auto inView = [&](const PrecisePoint& a) {
            return toFloat3(dot(a, camera.right), dot(a, camera.up), dot(a, camera.forward));
        };
        v.axisX = inView(basis->side);
        v.axisY = inView(basis->axis);
        v.axisZ = inView(basis->normal);
    }
    if (!std::isfinite(v.centre.x) || !std::isfinite(v.centre.y) || !std::isfinite(v.centre.z)) {
        return kFlameVolumeNotTaken;
    }
    const ViewExtent e = viewExtent(v);
    // The far side decides, so a volume around the camera is kept: centre depth -0.5 with z extent
    // 1 reaches 0.5. A density that is zero, negative or NaN is refused.
    if (double{v.centre.z} + e.z <= kNearestVolumeDepth || !(v.density > 0.0f)) {
        return kFlameVolumeNotTaken;
    }
    // An off-screen volume counts as taken and never reaches the list, so it cannot push out a
    // visible one.
    if (offScreen(v, e, std::max(1.0, static_cast<double>(cameraPose.projectionDistance)))) {
        return kFlameVolumeTaken;
    }
    std::size_t merged = kNone;
    if (kind == FlameVolumeKind::Fire && (flags & kFlameVolumeFire) != 0) {
        // The cache is matched to the list before the merge, because rekey can only correct a
        // cache that already describes it.
        syncSortKeys(volumes);
        merged = mergeAnchoredFire(volumes, v);
    } else if (kind == FlameVolumeKind::Glow) {
        syncSortKeys(volumes);
        merged = mergeSmoke(volumes, v);
    }
    if (merged != kNone) {
        // Merging never changes a record's kind, so its present kind also serves as the former
        // one. The key does change, as radii and centre may have.
        rekey(volumes, merged, isSmoke(volumes[merged]));
        return kFlameVolumeTaken;
    }
    if (volumes.size() < kFlameVolumeCapacity) {
        appendVolume(volumes, v);
        return kFlameVolumeTaken;
    }
    return evict(volumes, v);
}

} // namespace cx::platform
