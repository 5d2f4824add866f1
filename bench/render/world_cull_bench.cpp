// The view-volume test that the world build runs on every terrain section and model box of a frame.
//
// BM_BoxOutsideView tests 64 boxes around a turned camera, some in view, some beside it and some behind the
// eye, against transforming the eight corners of the same boxes into view space and nothing more: the whole
// test may cost at most 1.5 times that bare transform ("cull/corners"); it decides from the ranges of its
// linear tests over the box and so comes in below it. The timed loop must allocate nothing.
#include "math/gte_matrix.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/view_volume.h"
#include "timed_comparison.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>

namespace {

using cx::game::Box16;
using cx::platform::ViewVolume;

constexpr int kRun = 16;
constexpr std::size_t kBoxes = 64;

std::array<Box16, kBoxes> boxesAroundTheCamera() {
    std::array<Box16, kBoxes> boxes{};
    for (std::size_t i = 0; i < kBoxes; ++i) {
        const double angle = static_cast<double>(i) * 0.37;
        const double distance = 300.0 + static_cast<double>(i % 7) * 400.0;
        const auto x = static_cast<std::int16_t>(std::lround(distance * std::sin(angle)));
        const auto z = static_cast<std::int16_t>(std::lround(distance * std::cos(angle)));
        const auto half = static_cast<std::int16_t>(40 + (i % 5) * 30);
        boxes[i] = {static_cast<std::int16_t>(x - half), -200, static_cast<std::int16_t>(z - half),
                    static_cast<std::int16_t>(x + half), 100,  static_cast<std::int16_t>(z + half)};
    }
    return boxes;
}

void BM_BoxOutsideView(benchmark::State& state) {
    const cx::platform::CameraPose pose{.eye = {10.5, -120.25, -30.75}, .target = {400, -20, 900}};
    const cx::math::GteMatrix camera = cx::platform::buildGteCameraMatrix(pose);
    const ViewVolume view = cx::platform::buildViewVolume(camera, 320);
    cx::platform::worldNearDistance = 34.0;
    const std::array<Box16, kBoxes> boxes = boxesAroundTheCamera();

    std::size_t outside = 0;
    for (const Box16& box : boxes) {
        outside += cx::platform::isBoxOutsideView(view, box) ? 1 : 0;
    }
    if (outside == 0 || outside == kBoxes) {
        state.SkipWithError("the boxes do not exercise both answers");
        return;
    }

    std::array<double, 24> corners{};
    cx::bench::timeAgainst(
        state, "cull/corners", kRun,
        [&] {
            for (const Box16& box : boxes) {
                benchmark::DoNotOptimize(cx::platform::isBoxOutsideView(view, box));
            }
        },
        [&] {
            const auto& r = view.rotation;
            const auto& t = view.translation;
            for (const Box16& box : boxes) {
                for (int corner = 0; corner < 8; ++corner) {
                    const double x = (corner & 1) != 0 ? box.maxX : box.minX;
                    const double y = (corner & 2) != 0 ? box.maxY : box.minY;
                    const double z = (corner & 4) != 0 ? box.maxZ : box.minZ;
                    corners[corner * 3] = r[0] * x + r[1] * y + r[2] * z + t[0];
                    corners[corner * 3 + 1] = r[3] * x + r[4] * y + r[5] * z + t[1];
                    corners[corner * 3 + 2] = r[6] * x + r[7] * y + r[8] * z + t[2];
                }
                benchmark::DoNotOptimize(corners.data());
            }
        });
    state.counters["outside"] = static_cast<double>(outside);
}
BENCHMARK(BM_BoxOutsideView)->UseManualTime()->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
