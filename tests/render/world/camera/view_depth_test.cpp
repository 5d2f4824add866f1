#include "camera_fixture.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace cx::platform::test {
namespace {

using math::GteMatrix;
using math::GteShortVector;

// An eye a fraction of a unit off the integers, so that the precise and integer depths differ: the integer
// translation is 100 (the eye rounded to -100), the precise one 100.4.
constexpr CameraPose kCamera{.eye = {0, 0, -100.4}, .target = {0, 0, 100}};

// The precise depth while the registered matrix is the one asked about and unchanged; the integer one
// otherwise, from whatever integers the matrix then holds.
TEST_F(CameraTest, ViewDepthPreciseAndIntegerPaths) {
    const struct {
        const char* name;
        bool registered;
        std::function<void(GteMatrix&)> change; // applied after registration
        double depth;                           // of the point (3, -2, 50)
    } cases[] = {
        {"registered", true, [](GteMatrix&) {}, 150.4},
        {"not registered", false, [](GteMatrix&) {}, 150.0},
        {"translation changed", true, [](GteMatrix& m) { m.t[2] = 101; }, 151.0},
        {"x translation changed", true, [](GteMatrix& m) { m.t[0] = 7; }, 150.0},
        {"rotation changed", true, [](GteMatrix& m) { m.m[2][2] = 2048; }, 125.0},
        {"registered, then a new frame", true, [](GteMatrix&) { PGXP_ResetFrame(); }, 150.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        GteMatrix matrix = buildGteCameraMatrix(kCamera);
        ASSERT_EQ(matrix.t[2], 100);
        if (c.registered) {
            registerPreciseCamera(&matrix, kCamera);
        }
        c.change(matrix);
        EXPECT_NEAR(viewDepth(matrix, 3, -2, 50), c.depth, 1e-9);
    }
}

// One matrix asked again and again, as a pass asks for every triangle, while its registration and integers
// change between the questions: each answer is the one a fresh look-up would give.
TEST_F(CameraTest, ViewDepthFollowsEveryChangeOfTheSameMatrix) {
    GteMatrix matrix = buildGteCameraMatrix(kCamera);
    const CameraPose nearer{.eye = {0, 0, -100.3}, .target = {0, 0, 100}};
    const struct {
        const char* name;
        std::function<void(GteMatrix&)> change;
        double depth; // of the point (3, -2, 50)
    } steps[] = {
        {"not registered", [](GteMatrix&) {}, 150.0},
        {"registered", [](GteMatrix& m) { registerPreciseCamera(&m, kCamera); }, 150.4},
        {"asked again", [](GteMatrix&) {}, 150.4},
        {"registered again with other precise values and the same integers",
         [&](GteMatrix& m) { registerPreciseCamera(&m, nearer); }, 150.3},
        {"translation changed", [](GteMatrix& m) { m.t[2] = 101; }, 151.0},
        {"translation put back", [](GteMatrix& m) { m.t[2] = 100; }, 150.3},
        {"rotation changed", [](GteMatrix& m) { m.m[2][2] = 2048; }, 125.0},
        {"rotation put back", [](GteMatrix& m) { m.m[2][2] = 4096; }, 150.3},
        {"a new frame", [](GteMatrix&) { PGXP_ResetFrame(); }, 150.0},
        {"registered in the new frame", [](GteMatrix& m) { registerPreciseCamera(&m, kCamera); }, 150.4},
    };
    ASSERT_EQ(matrix.m[2][2], 4096);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(matrix);
        EXPECT_NEAR(viewDepth(matrix, 3, -2, 50), step.depth, 1e-9);
        EXPECT_NEAR(viewDepthRow(matrix)(3, -2, 50), step.depth, 1e-9);
    }
}

// A matrix registered at one address answers nothing for a copy elsewhere, whose depth is the integer one.
TEST_F(CameraTest, ViewDepthOfACopyIsTheIntegerOne) {
    const GteMatrix matrix = buildGteCameraMatrix(kCamera);
    registerPreciseCamera(&matrix, kCamera);
    const GteMatrix copy = matrix;
    EXPECT_NEAR(viewDepth(matrix, 0, 0, 0), 100.4, 1e-9);
    EXPECT_NEAR(viewDepth(copy, 0, 0, 0), 100.0, 1e-9);
}

// Rounding halves away from zero, and a record only when every coordinate fits a short. The record is found
// the way the GTE's input loading finds it: by integers, for a vector at any address.
TEST_F(CameraTest, PreciseShortVectorsRecordOnlyWhatFits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        double x, y, z;
        GteShortVector vector;
        bool recorded;
    } cases[] = {
        {"fractions", 1.4, -2.6, 3.5, {1, -3, 4, 0}, true},
        {"negative half", -0.5, 0.5, 0.0, {-1, 1, 0, 0}, true},
        {"largest short", 32767.4, -32768.4, 0.0, {32767, -32768, 0, 0}, true},
        {"rounds past the largest short", 32767.5, 0.0, 0.0, {-32768, 0, 0, 0}, false},
        {"rounds below the smallest short", 0.0, -32768.5, 0.0, {0, 32767, 0, 0}, false},
        {"wraps far out", 0.0, 0.0, 65536.0 + 12.0, {0, 0, 12, 0}, false},
        {"not a number", nan, 1.0, 2.0, {0, 1, 2, 0}, false},
        {"beyond any integer", 1e300, 1.0, 2.0, {0, 1, 2, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        const GteShortVector vector = makePreciseSvector(c.x, c.y, c.z);
        EXPECT_EQ(vector, c.vector);

        auto& data = Hal_GetGTERegisters().data;
        data[psx::gte::VXY0] =
            static_cast<std::uint16_t>(vector.x) | std::uint32_t{static_cast<std::uint16_t>(vector.y)} << 16;
        data[psx::gte::VZ0] = static_cast<std::uint16_t>(vector.z);
        PGXP_LoadVertex(&vector, 0);
        const PGXP_LoadedVertex& loaded = PGXP_GetLoadedVertices()[0];
        EXPECT_EQ(loaded.loaded, c.recorded);
        if (c.recorded) {
            EXPECT_EQ(loaded.precise, (std::array<double, 3>{c.x, c.y, c.z}));
        }
    }
}

} // namespace
} // namespace cx::platform::test
