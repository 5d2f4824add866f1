#include "render/world/camera/view_depth.h"

#include "platform/hal/gte/pgxp.h"

#include <cmath>
#include <cstdint>

namespace cx::platform {

double worldNearDistance = 34.0;

namespace {

using math::GteMatrix;
using math::GteShortVector;

// The address the precise records of makePreciseSvector are filed under. The vector it returns is a copy
// whose address the tables never see, so the record that matters is the one by integer coordinates; one fixed
// address keeps the address table from filling with dead stack slots.
GteShortVector preciseVectorKey;

// A coordinate rounded to whole units and cut to 16 bits, and whether the cut kept it. Values beyond what
// lround can hold (and NaN) give 0, not recorded.
struct ShortCoordinate {
    std::int16_t value = 0;
    bool fits = false;
};

ShortCoordinate shortCoordinate(double coordinate) {
    if (!(std::fabs(coordinate) < 0x1p62)) {
        return {};
    }
    const long rounded = std::lround(coordinate);
    const auto value = static_cast<std::int16_t>(rounded);
    return {value, value == rounded};
}

} // namespace

GteShortVector makePreciseSvector(double x, double y, double z) {
    const ShortCoordinate sx = shortCoordinate(x);
    const ShortCoordinate sy = shortCoordinate(y);
    const ShortCoordinate sz = shortCoordinate(z);
    const GteShortVector vector{sx.value, sy.value, sz.value, 0};
    if (sx.fits && sy.fits && sz.fits) {
        preciseVectorKey = vector;
        PGXP_StoreVertex(&preciseVectorKey, vector.x, vector.y, vector.z, x, y, z);
    }
    return vector;
}

namespace {

ViewDepthRow lookUpViewDepthRow(const GteMatrix& matrix) noexcept {
    PGXP_PreciseMatrix rotation;
    double translation[3];
    if (PGXP_FindMatrix(&matrix, &rotation) && PGXP_FindTranslation(&matrix, translation)) {
        return {true, rotation.m[6], rotation.m[7], rotation.m[8], translation[2]};
    }
    return {false, static_cast<double>(matrix.m[2][0]), static_cast<double>(matrix.m[2][1]),
            static_cast<double>(matrix.m[2][2]), static_cast<double>(matrix.t[2])};
}

// The last row looked up. Every triangle a pass submits asks for the same camera's row: the answer stands
// while the matrix is the same object with the same integers and the precise tables have not changed since.
struct LastViewDepthRow {
    const GteMatrix* matrix = nullptr;
    std::uint64_t version = 0;
    GteMatrix integers;
    ViewDepthRow row;
};
LastViewDepthRow lastViewDepthRow;

} // namespace

ViewDepthRow viewDepthRow(const GteMatrix& matrix) noexcept {
    LastViewDepthRow& last = lastViewDepthRow;
    const std::uint64_t version = PGXP_MatrixTablesVersion();
    if (last.matrix != &matrix || last.version != version || !(last.integers == matrix)) {
        last = {&matrix, version, matrix, lookUpViewDepthRow(matrix)};
    }
    return last.row;
}

double viewDepth(const GteMatrix& matrix, double x, double y, double z) noexcept {
    return viewDepthRow(matrix)(x, y, z);
}

} // namespace cx::platform
