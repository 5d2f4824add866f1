#include "camera_fixture.h"
#include "core/error.h"
#include "game/bridge/snapshot/legacy_camera_projection.h"
#include "platform/hal/gte/pgxp.h"
#include "render/world/camera/camera_matrix.h"
#include "support/expect_error.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace cx::platform::test {
namespace {

using math::GteMatrix;
using math::PrecisePoint;

CameraPose pose(PrecisePoint eye, PrecisePoint target) {
    return {.eye = eye, .target = target};
}

// A rotation row and translation term, as the GTE applies them: row . p / 4096 + t.
double gteRow(const GteMatrix& m, int row, const PrecisePoint& p) {
    return (m.m[row][0] * p.x + m.m[row][1] * p.y + m.m[row][2] * p.z) / 4096.0 + m.t[row];
}

// Cameras whose matrix is known by hand. The diagonal one has terms of 2896 (4096 / sqrt 2, rounded) and an
// eye whose x, -0.5, rounds away from zero to -1: its rotated x, -2896, shifts arithmetically to -1, so the
// translation is 1 where truncation would give 0.
TEST_F(CameraTest, MatrixOfKnownCameras) {
    const struct {
        const char* name;
        CameraPose pose;
        GteMatrix matrix;
    } cases[] = {
        {"at the origin looking along +z",
         pose({0, 0, 0}, {0, 0, 100}),
         {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, 0, 0}}},
        {"eye moved back to z -100",
         pose({0, 0, -100}, {0, 0, 0}),
         {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, 0, 100}}},
        {"looking along +x",
         pose({0, 0, 0}, {50, 0, 0}),
         {{{0, 0, -4096}, {0, 4096, 0}, {4096, 0, 0}}, {0, 0, 0}}},
        {"diagonal with a half-unit eye",
         pose({-0.5, 0, 0}, {99.5, 0, 100}),
         {{{2896, 0, -2896}, {0, 4096, 0}, {2896, 0, 2896}}, {1, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildGteCameraMatrix(c.pose), c.matrix);
    }
}

TEST_F(CameraTest, IdentityCameraBasis) {
    const CameraBasis basis = buildLookAtBasis(pose({0, 0, 0}, {0, 0, 100}));
    EXPECT_EQ(basis, (CameraBasis{.right = {1, 0, 0}, .up = {0, 1, 0}, .forward = {0, 0, 1}}));
}

// A camera anywhere: the basis is orthonormal with a level right vector, and the matrix takes the eye to the
// origin and the target onto the forward axis, within the rounding of its terms.
TEST_F(CameraTest, GeneralCameraPutsTheEyeAtTheOriginAndTheTargetAhead) {
    const CameraPose camera = pose({1000.25, -500.0, 2000.0}, {1500.0, -400.0, 2600.75});
    const CameraBasis b = buildLookAtBasis(camera);
    const auto dot = [](const PrecisePoint& u, const PrecisePoint& v) {
        return u.x * v.x + u.y * v.y + u.z * v.z;
    };
    for (const PrecisePoint* v : {&b.right, &b.up, &b.forward}) {
        EXPECT_NEAR(dot(*v, *v), 1.0, 1e-12);
    }
    EXPECT_NEAR(dot(b.right, b.up), 0.0, 1e-12);
    EXPECT_NEAR(dot(b.right, b.forward), 0.0, 1e-12);
    EXPECT_NEAR(dot(b.up, b.forward), 0.0, 1e-12);
    EXPECT_EQ(b.right.y, 0.0);
    EXPECT_GT(b.up.y, 0.0); // up on the screen is down in the world's y

    const GteMatrix m = buildGteCameraMatrix(camera);
    const double distance = std::sqrt(500.0 * 500.0 + 100.0 * 100.0 + 600.75 * 600.75);
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(gteRow(m, row, camera.eye), 0.0, 1.5) << row;
    }
    EXPECT_NEAR(gteRow(m, 0, camera.target), 0.0, 1.5);
    EXPECT_NEAR(gteRow(m, 1, camera.target), 0.0, 1.5);
    EXPECT_NEAR(gteRow(m, 2, camera.target), distance, 1.5);
}

// Registration files the exact basis and translation under the matrix, for as long as it keeps its integers.
TEST_F(CameraTest, RegistrationRecordsThePreciseCameraForThatMatrix) {
    const CameraPose camera = pose({-0.5, 3.25, 0}, {99.5, 3.25, 100});
    const GteMatrix matrix = buildGteCameraMatrix(camera);
    registerPreciseCamera(&matrix, camera);

    PGXP_PreciseMatrix rotation;
    double translation[3];
    ASSERT_TRUE(PGXP_FindMatrix(&matrix, &rotation));
    ASSERT_TRUE(PGXP_FindTranslation(&matrix, translation));
    const double h = std::sqrt(0.5);
    const double expectedRotation[9] = {h, 0, -h, 0, 1, 0, h, 0, h};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(rotation.m[static_cast<std::size_t>(i)], expectedRotation[i], 1e-15) << i;
    }
    EXPECT_NEAR(translation[0], 0.5 * h, 1e-15);
    EXPECT_NEAR(translation[1], -3.25, 1e-15);
    EXPECT_NEAR(translation[2], 0.5 * h, 1e-15);

    const GteMatrix copy = matrix; // another address: nothing registered there
    EXPECT_FALSE(PGXP_FindMatrix(&copy, &rotation));
    EXPECT_FALSE(PGXP_FindTranslation(&copy, translation));

    registerPreciseCamera(nullptr, camera); // checks the pose, records nothing
}

TEST_F(CameraTest, DegenerateCamerasThrow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        CameraPose pose;
    } cases[] = {
        {"eye on the target", pose({5, 6, 7}, {5, 6, 7})},
        {"eye within 0.0001 of the target", pose({5, 6, 7}, {5.00005, 6, 7})},
        {"straight down", pose({0, 0, 0}, {0, 100, 0})},
        {"straight up", pose({10, 0, 10}, {10, -100, 10})},
        {"nearly straight down", pose({0, 0, 0}, {0.000001, 100, 0})},
        {"eye not a number", pose({nan, 0, 0}, {0, 0, 100})},
        {"target infinite", pose({0, 0, 0}, {0, 0, std::numeric_limits<double>::infinity()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& call : {+[](const CameraPose& p) { (void)buildLookAtBasis(p); },
                                 +[](const CameraPose& p) { (void)buildGteCameraMatrix(p); },
                                 +[](const CameraPose& p) { registerPreciseCamera(nullptr, p); }}) {
            EXPECT_TRUE(cx::test::throwsError([&] { call(c.pose); }, core::ErrorKind::InvalidArgument,
                                              "Degenerate camera vector"));
        }
    }
    // Just outside the limit still builds.
    EXPECT_NO_THROW((void)buildLookAtBasis(pose({5, 6, 7}, {5.0002, 6, 7})));
}

// A far-away eye is held to the guest's 32-bit world, so the translation's integer arithmetic cannot
// overflow.
TEST_F(CameraTest, FarAwayEyeStaysDefined) {
    const GteMatrix m = buildGteCameraMatrix(pose({1e17, 0, 0}, {1e17, 0, 100}));
    EXPECT_EQ(m, (GteMatrix{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {-2147483647, 0, 0}}));
}

// The snapshot relies on these two answers of the guest camera's projection distance.
TEST_F(CameraTest, GuestProjectionDistanceEnds) {
    EXPECT_EQ(game::legacyCameraProjectionDistance(0x12340140, 2048), 0x0140);
    EXPECT_EQ(game::legacyCameraProjectionDistance(320, 0), 0xFFFF);
}

} // namespace
} // namespace cx::platform::test
