#include "render/world/culling/view_volume.h"

#include "platform/hal/gte/pgxp.h"
#include "render/world/camera/view_depth.h"

#include <algorithm>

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

// One pass over the view-space points gathers every answer the test needs, without branching per side.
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

void addWorldPoint(OutsideTest& test, const ViewVolume& view, double x, double y, double z) noexcept {
    const auto& r = view.rotation;
    const auto& t = view.translation;
    test.add(r[0] * x + r[1] * y + r[2] * z + t[0], r[3] * x + r[4] * y + r[5] * z + t[1],
             r[6] * x + r[7] * y + r[8] * z + t[2]);
}

// The eight corners of a box, each placed by `place` (world point from the corner) and then tested.
template <typename Place>
bool isBoxOutside(const ViewVolume& view, const game::Box16& box, Place place) noexcept {
    OutsideTest test(view);
    for (int corner = 0; corner < 8; ++corner) {
        const double x = (corner & 1) != 0 ? box.maxX : box.minX;
        const double y = (corner & 2) != 0 ? box.maxY : box.minY;
        const double z = (corner & 4) != 0 ? box.maxZ : box.minZ;
        const PrecisePoint p = place(x, y, z);
        addWorldPoint(test, view, p.x, p.y, p.z);
    }
    return test.outside();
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
    OutsideTest test(view);
    for (const PrecisePoint& p : points) {
        addWorldPoint(test, view, p.x, p.y, p.z);
    }
    return test.outside();
}

bool isBoxOutsideView(const ViewVolume& view, const game::Box16& box) noexcept {
    return isBoxOutside(view, box, [](double x, double y, double z) { return PrecisePoint{x, y, z}; });
}

bool isModelBoxOutsideView(const ViewVolume& view, const game::Box16& box, const GteMatrix& pose) noexcept {
    return isBoxOutside(
        view, box, [&pose](double x, double y, double z) { return math::transformPoint(x, y, z, pose); });
}

} // namespace cx::platform
