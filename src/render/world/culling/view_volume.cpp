#include "render/world/culling/view_volume.h"

#include "platform/hal/gte/pgxp.h"
#include "render/world/camera/view_depth.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cx::platform {

namespace {

using math::GteMatrix;
using math::PrecisePoint;

// How far the sides of the tested pyramid lie from the view axis at the projection distance. The picture
// spans +-192 by +-120; the margin keeps anything whose polygons could still reach in, such as a model whose
// box is tight but whose lighting or effects are not.
constexpr double kHalfWidth = 288.0;
constexpr double kHalfHeight = 192.0;
// Points this much nearer than the near distance are behind the eye or too close for a whole-set answer.
constexpr double kNearMargin = 32.0;

// One pass over the view-space points of a point set gathers every answer the test needs.
class OutsideTest {
public:
    explicit OutsideTest(const ViewVolume& view) noexcept
        : projection_(view.projectionDistance)
        , nearLimit_(worldNearDistance - kNearMargin) {}

    void add(double x, double y, double z) noexcept {
        const bool near = z < nearLimit_;
        allNear_ &= near;
        anyNear_ |= near;
        const double px = x * projection_;
        const double py = y * projection_;
        allLeft_ &= px < -kHalfWidth * z;
        allRight_ &= px > kHalfWidth * z;
        allAbove_ &= py < -kHalfHeight * z;
        allBelow_ &= py > kHalfHeight * z;
        any_ = true;
    }

    bool outside() const noexcept {
        if (!any_) {
            return false;
        }
        if (anyNear_) {
            // All near the eye: skipped. Some: the set straddles the eye's region and is kept.
            return allNear_;
        }
        return allLeft_ || allRight_ || allAbove_ || allBelow_;
    }

private:
    double projection_;
    double nearLimit_;
    bool allNear_ = true;
    bool anyNear_ = false;
    bool allLeft_ = true;
    bool allRight_ = true;
    bool allAbove_ = true;
    bool allBelow_ = true;
    bool any_ = false;
};

// An affine map into view space: rows of `m`, then `t`.
struct ViewMap {
    std::array<double, 9> m{};
    std::array<double, 3> t{};
};

// The lowest and highest value of a * p + b over a box's corners, from its centre and half extents: the
// extremes of a linear function over a box lie at the corner its coefficients' signs point to.
struct Range {
    double low = 0.0;
    double high = 0.0;
};

Range rangeOverBox(double a0, double a1, double a2, double b, const std::array<double, 3>& centre,
                   const std::array<double, 3>& half) noexcept {
    const double middle = a0 * centre[0] + a1 * centre[1] + a2 * centre[2] + b;
    const double spread = std::fabs(a0) * half[0] + std::fabs(a1) * half[1] + std::fabs(a2) * half[2];
    return {middle - spread, middle + spread};
}

// The test on the eight corners of a box under a map, without visiting them: each question is whether a
// linear function of the view-space corner (its depth, or its signed distance from one side plane of the
// pyramid) keeps one sign over the whole box, which its range over the box answers.
bool isMappedBoxOutside(const ViewVolume& view, const ViewMap& map, const game::Box16& box) noexcept {
    const std::array<double, 3> centre{(box.minX + box.maxX) * 0.5, (box.minY + box.maxY) * 0.5,
                                       (box.minZ + box.maxZ) * 0.5};
    // The absolute value keeps a box whose minimum lies above its maximum the same set of corners.
    const std::array<double, 3> half{std::fabs(box.maxX - box.minX) * 0.5,
                                     std::fabs(box.maxY - box.minY) * 0.5,
                                     std::fabs(box.maxZ - box.minZ) * 0.5};
    const auto& m = map.m;
    const auto& t = map.t;
    const double nearLimit = worldNearDistance - kNearMargin;
    const Range depth = rangeOverBox(m[6], m[7], m[8], t[2], centre, half);
    if (depth.low < nearLimit) {
        // All near the eye: skipped. Some: the box straddles the eye's region and is kept.
        return depth.high < nearLimit;
    }
    const double h = view.projectionDistance;
    // Wholly left: x * H + 288 z < 0 at every corner; wholly right: x * H - 288 z > 0; above and below the
    // same with y and 192.
    const Range left = rangeOverBox(h * m[0] + kHalfWidth * m[6], h * m[1] + kHalfWidth * m[7],
                                    h * m[2] + kHalfWidth * m[8], h * t[0] + kHalfWidth * t[2], centre, half);
    const Range right =
        rangeOverBox(h * m[0] - kHalfWidth * m[6], h * m[1] - kHalfWidth * m[7], h * m[2] - kHalfWidth * m[8],
                     h * t[0] - kHalfWidth * t[2], centre, half);
    const Range above =
        rangeOverBox(h * m[3] + kHalfHeight * m[6], h * m[4] + kHalfHeight * m[7],
                     h * m[5] + kHalfHeight * m[8], h * t[1] + kHalfHeight * t[2], centre, half);
    const Range below =
        rangeOverBox(h * m[3] - kHalfHeight * m[6], h * m[4] - kHalfHeight * m[7],
                     h * m[5] - kHalfHeight * m[8], h * t[1] - kHalfHeight * t[2], centre, half);
    return left.high < 0.0 || right.low > 0.0 || above.high < 0.0 || below.low > 0.0;
}

} // namespace

ViewVolume buildViewVolume(const GteMatrix& camera, std::int32_t projectionDistance) noexcept {
    ViewVolume view;
    view.projectionDistance = std::max<std::int32_t>(projectionDistance, 1);
    PGXP_PreciseMatrix rotation;
    double translation[3];
    if (PGXP_FindMatrix(&camera, &rotation) && PGXP_FindTranslation(&camera, translation)) {
        view.rotation = rotation.m;
        view.translation = {translation[0], translation[1], translation[2]};
        return view;
    }
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            view.rotation[row * 3 + column] = camera.m[row][column] / 4096.0;
        }
        view.translation[row] = camera.t[row];
    }
    return view;
}

bool isPointSetOutsideView(const ViewVolume& view, std::span<const PrecisePoint> points) noexcept {
    const auto& r = view.rotation;
    const auto& t = view.translation;
    OutsideTest test(view);
    for (const PrecisePoint& p : points) {
        test.add(r[0] * p.x + r[1] * p.y + r[2] * p.z + t[0], r[3] * p.x + r[4] * p.y + r[5] * p.z + t[1],
                 r[6] * p.x + r[7] * p.y + r[8] * p.z + t[2]);
    }
    return test.outside();
}

bool isBoxOutsideView(const ViewVolume& view, const game::Box16& box) noexcept {
    return isMappedBoxOutside(view, {view.rotation, view.translation}, box);
}

bool isModelBoxOutsideView(const ViewVolume& view, const game::Box16& box, const GteMatrix& pose) noexcept {
    // The pose places a model point at pose * p / 4096 + (tx, -ty, tz) (math::transformPoint); the view then
    // takes that to R * world + T. Composed once, the corners take one map.
    const auto& r = view.rotation;
    ViewMap map;
    const std::array<double, 3> origin{static_cast<double>(pose.t[0]), -static_cast<double>(pose.t[1]),
                                       static_cast<double>(pose.t[2])};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            map.m[row * 3 + column] = (r[row * 3] * pose.m[0][column] + r[row * 3 + 1] * pose.m[1][column] +
                                       r[row * 3 + 2] * pose.m[2][column]) /
                                      4096.0;
        }
        map.t[row] = r[row * 3] * origin[0] + r[row * 3 + 1] * origin[1] + r[row * 3 + 2] * origin[2] +
                     view.translation[row];
    }
    return isMappedBoxOutside(view, map, box);
}

} // namespace cx::platform
