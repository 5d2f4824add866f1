// One frame of native drawing through the host GTE: 20,000 triangles of a terrain grid under a stored precise
// camera rotation and translation, each triangle's corners stored with their precise values into its three
// vector records, loaded into the input slots, projected with RTPT and given precise UVs; against the same
// RTPTs with nothing stored, in the same run. The world pass reuses three records for every triangle; the
// variant with every triangle's records at their own addresses puts 60,000 keys a frame into the address
// table, whose slots then no longer stay in the caches. Every frame ends with the precise-geometry reset; the
// counter gives the allocations of one frame once three frames have warmed the tables.
#include "allocation_counter.h"
#include "math/gte_matrix.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using cx::math::GteMatrix;
using cx::math::GteShortVector;
namespace gte = cx::psx::gte;

constexpr int kGrid = 100; // cells per side, two triangles each
constexpr int kTriangles = 2 * kGrid * kGrid;
constexpr int kWarmFrames = 3;
constexpr std::uint32_t kRtpt = 0x280030;

std::uint32_t pair(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16);
}

struct Corner {
    GteShortVector integer;
    double x, y, z;
    float u, v;
};

// The frame's geometry: each triangle has its own three vector records, as a drawing pass fills them.
struct Frame {
    std::vector<std::array<Corner, 3>> triangles;
    std::vector<std::array<GteShortVector, 3>> vectors;
    GteMatrix camera{{{4034, 0, -711}, {0, 4096, 0}, {711, 0, 4034}}, {12, -30, 500}};
    PGXP_PreciseMatrix rotation{{0.98481, 0.0, -0.17365, 0.0, 1.0, 0.0, 0.17365, 0.0, 0.98481}};
    std::array<double, 3> translation{12.25, -30.5, 500.125};

    Frame() {
        const auto corner = [](int i, int j) {
            const double x = i * 37.3 - 1865.0;
            const double y = 40.0 * std::sin(i * 0.3) * std::cos(j * 0.2) + 0.37;
            const double z = j * 41.7 + 300.0;
            const GteShortVector integer{static_cast<std::int16_t>(std::lround(x)),
                                         static_cast<std::int16_t>(std::lround(y)),
                                         static_cast<std::int16_t>(std::lround(z))};
            return Corner{
                integer, x, y, z, static_cast<float>(i % 8) * 31.7f, static_cast<float>(j % 8) * 31.1f};
        };
        for (int i = 0; i < kGrid; ++i) {
            for (int j = 0; j < kGrid; ++j) {
                triangles.push_back({corner(i, j), corner(i + 1, j), corner(i, j + 1)});
                triangles.push_back({corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)});
            }
        }
        vectors.resize(triangles.size());
    }

    void setCameraRegisters() const {
        auto& control = Hal_GetGTERegisters().control;
        const auto& m = camera.m;
        control[gte::RT11RT12] = pair(m[0][0], m[0][1]);
        control[gte::RT13RT21] = pair(m[0][2], m[1][0]);
        control[gte::RT22RT23] = pair(m[1][1], m[1][2]);
        control[gte::RT31RT32] = pair(m[2][0], m[2][1]);
        control[gte::RT33] = pair(m[2][2], 0);
        control[gte::TRX] = static_cast<std::uint32_t>(camera.t[0]);
        control[gte::TRY] = static_cast<std::uint32_t>(camera.t[1]);
        control[gte::TRZ] = static_cast<std::uint32_t>(camera.t[2]);
    }
};

void setInputs(const std::array<GteShortVector, 3>& vectors) {
    auto& data = Hal_GetGTERegisters().data;
    for (std::size_t k = 0; k < 3; ++k) {
        data[gte::VXY0 + 2 * k] = pair(vectors[k].x, vectors[k].y);
        data[gte::VZ0 + 2 * k] = pair(vectors[k].z, 0);
    }
}

void setCamera(Frame& frame) {
    PGXP_StoreMatrix(&frame.camera, frame.rotation);
    PGXP_StoreTranslation(&frame.camera, frame.translation[0], frame.translation[1], frame.translation[2]);
    frame.setCameraRegisters();
    PGXP_UseRotation(&frame.camera);
    PGXP_UseTranslation(&frame.camera);
}

// Stores a triangle's corners into its three records, loads them into the input slots, projects them and
// gives them their UVs.
void drawTriangle(const std::array<Corner, 3>& corners, std::array<GteShortVector, 3>& vectors) {
    std::array<float, 6> uv{};
    for (std::size_t k = 0; k < 3; ++k) {
        const Corner& c = corners[k];
        vectors[k] = c.integer;
        PGXP_StoreVertexIfExact(&vectors[k], c.x, c.y, c.z);
        uv[2 * k] = c.u;
        uv[2 * k + 1] = c.v;
    }
    setInputs(vectors);
    for (int k = 0; k < 3; ++k) {
        PGXP_LoadVertex(&vectors[static_cast<std::size_t>(k)], k);
    }
    Hal_GTE_Execute(kRtpt);
    PGXP_ApplyTriangleUVs(uv, nullptr);
}

// The world pass's way: the three records of the triangle being drawn are reused for the next one.
void worldPassFrame(Frame& frame) {
    setCamera(frame);
    std::array<GteShortVector, 3> vectors{};
    for (const auto& corners : frame.triangles) {
        drawTriangle(corners, vectors);
    }
    PGXP_ResetFrame();
}

// Every triangle's records at their own addresses: 60,000 live keys in the address table.
void ownRecordsFrame(Frame& frame) {
    setCamera(frame);
    for (std::size_t t = 0; t < frame.triangles.size(); ++t) {
        drawTriangle(frame.triangles[t], frame.vectors[t]);
    }
    PGXP_ResetFrame();
}

void plainFrame(Frame& frame) {
    frame.setCameraRegisters();
    for (std::size_t t = 0; t < frame.triangles.size(); ++t) {
        const auto& corners = frame.triangles[t];
        auto& vectors = frame.vectors[t];
        for (std::size_t k = 0; k < 3; ++k) {
            vectors[k] = corners[k].integer;
        }
        setInputs(vectors);
        Hal_GTE_Execute(kRtpt);
    }
    PGXP_ResetFrame();
}

// `precise`: whether the frame's projections must come from the precise transform. The reset empties the list
// but leaves its entries in memory, so the first entry tells which path the last frame took.
template <class Run>
void runFrames(benchmark::State& state, Run run, bool precise) {
    Hal_GteInit();
    Hal_GteSetScreenOffset(160, 120);
    Hal_GteSetProjectionDistance(300);
    Frame frame;
    for (int warm = 0; warm < kWarmFrames; ++warm) {
        run(frame);
    }
    const PGXP_ProjectedVertex& first = PGXP_GetVertexList().entries[0];
    if ((first.alwaysMatch == 1) != precise || (first.hasUv == 1) != precise || !(first.depth > 0.0f)) {
        state.SkipWithError("the frame did not take the projection path it measures");
        return;
    }
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        run(frame);
        benchmark::ClobberMemory();
        ++frames;
    }
    state.counters["allocations/frame"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) / static_cast<double>(frames);
    state.SetItemsProcessed(static_cast<std::int64_t>(frames) * kTriangles);
}

void BM_FrameStoredLoadedProjectedWithUvs(benchmark::State& state) {
    runFrames(state, worldPassFrame, true);
}
BENCHMARK(BM_FrameStoredLoadedProjectedWithUvs)->Unit(benchmark::kMillisecond);

void BM_FrameStoredLoadedProjectedWithUvsOwnRecords(benchmark::State& state) {
    runFrames(state, ownRecordsFrame, true);
}
BENCHMARK(BM_FrameStoredLoadedProjectedWithUvsOwnRecords)->Unit(benchmark::kMillisecond);

void BM_FrameProjectedWithNothingStored(benchmark::State& state) {
    runFrames(state, plainFrame, false);
}
BENCHMARK(BM_FrameProjectedWithNothingStored)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
