#pragma once

// What every world pass asks of the camera per point: a world point as the GTE's short vector with its
// precise value recorded beside it, and the point's depth in front of the camera.

#include "math/gte_matrix.h"

namespace cx::platform {

// The view depth of the near clipping plane. The frame renderer sets it at the start of every presented
// frame; a pass that draws closer lowers it for its own drawing and puts the previous value back. Main
// thread only.
extern double worldNearDistance;

// The point rounded to whole units (halves away from zero) and cut to 16 bits. When every rounded coordinate
// fits int16, the exact point is recorded for those integers in the precise tables, so that loading the
// vector into the GTE projects the point itself; a point outside the short range wraps and is not recorded.
math::GteShortVector makePreciseSvector(double x, double y, double z);

// The depth row of a camera as viewDepth reads it, looked up once: the precise row and translation while both
// are registered and current, else the integer terms. For passes that measure many points under one camera;
// it gives what viewDepth gives, bit for bit, while the camera's registration does not change.
struct ViewDepthRow {
    bool precise = false;
    double x = 0.0; // precise: the unit row; else the integer terms (4096 = 1.0)
    double y = 0.0;
    double z = 0.0;
    double translation = 0.0;

    double operator()(double px, double py, double pz) const noexcept {
        return precise ? x * px + y * py + z * pz + translation
                       : (x * px + y * py + z * pz) / 4096.0 + translation;
    }
};

ViewDepthRow viewDepthRow(const math::GteMatrix& matrix) noexcept;

// The depth of a world point in front of the camera `matrix`: from the matrix's precise basis and translation
// while both are registered for it and still current, else from its integer terms and translation.
double viewDepth(const math::GteMatrix& matrix, double x, double y, double z) noexcept;

} // namespace cx::platform
