// The guest's line-of-sight questions at their worst, answered by a session over a dense box level: every room
// section's bounds meet every sight line, so each clearance test walks all 800 room triangles and ray-tests all
// 20 blocking objects; and each question takes all nine clearance tests (the centre is hidden from the
// observer, and each of the four other samples is seen from the observer but cut off from the centre). Against
// it, in the same run, the interpreter running 1 million guest instructions of the step benchmark's workloads;
// the ratio is the 100 questions' time over the interpreter's. The questions must allocate nothing
// (allocations/question).
#include "allocation_counter.h"
#include "game/session/gameplay_session.h"
#include "guest_workloads.h"
#include "support/session/box_level.h"
#include "support/session/synthetic_models.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using cx::game::GameplaySession;
using cx::game::LegacyNativePoint;
using cx::game::WorldPoint;
using cx::test::BoxLevel;
using cx::test::BoxPolygon;

constexpr std::size_t kQuestions = 100;
constexpr std::int16_t kLanes[] = {-240, -80, 80, 240}; // z of each lane
constexpr std::int16_t kEyeHeight = -100;
constexpr std::int16_t kTargetX = 1000;
// Ten sections of a floor grid and a ceiling grid of 4 x 5 quads each over the whole corridor, at heights
// that differ per section: 10 x 80 = 800 triangles whose section bounds meet every sight line.
constexpr int kSections = 10;
constexpr int kGridX = 4;
constexpr int kGridZ = 5;
constexpr std::int16_t kCorridorX0 = -400;
constexpr std::int16_t kCorridorX1 = 1200;
constexpr std::int16_t kCorridorZ0 = -400;
constexpr std::int16_t kCorridorZ1 = 400;

void addGrid(std::vector<BoxPolygon>& polygons, std::int16_t y) {
    const int stepX = (kCorridorX1 - kCorridorX0) / kGridX;
    const int stepZ = (kCorridorZ1 - kCorridorZ0) / kGridZ;
    for (int i = 0; i < kGridX; ++i) {
        for (int k = 0; k < kGridZ; ++k) {
            const auto x0 = static_cast<std::int16_t>(kCorridorX0 + i * stepX);
            const auto z0 = static_cast<std::int16_t>(kCorridorZ0 + k * stepZ);
            polygons.push_back(cx::test::boxFloor(x0, static_cast<std::int16_t>(x0 + stepX), z0,
                                                  static_cast<std::int16_t>(z0 + stepZ), y));
        }
    }
}

// Per lane, five small blocking boxes (half-width 10, 20 high): one half way that hides the centre, and a
// cage about the target between its centre and each other sample.
BoxLevel denseLevel() {
    cx::test::BoxRoom room;
    for (int s = 0; s < kSections; ++s) {
        cx::test::BoxSection section;
        addGrid(section.polygons, static_cast<std::int16_t>(s));
        addGrid(section.polygons, static_cast<std::int16_t>(-600 - s));
        room.sections.push_back(std::move(section));
    }
    BoxLevel level;
    level.rooms = {room};
    level.templates.push_back({47, "POST.GMD", ""});
    level.models = {{"POST.GMD", cx::test::syntheticBoxGmd(10, 20)}};
    for (const std::int16_t z : kLanes) {
        // Box bottoms (y down): each box spans 20 units above its position.
        const std::array<std::array<std::int32_t, 3>, 5> posts{{
            {kTargetX / 2, kEyeHeight + 10, z},
            {kTargetX, kEyeHeight - 26, z},
            {kTargetX, kEyeHeight + 46, z},
            {kTargetX, kEyeHeight + 10, z + 29},
            {kTargetX, kEyeHeight + 10, z - 29},
        }};
        for (const auto& position : posts) {
            level.objects.push_back({.templateIndex = 1, .room = 0, .position = position});
        }
    }
    return level;
}

struct Question {
    LegacyNativePoint observer;
    LegacyNativePoint target;
};

std::array<Question, kQuestions> questions() {
    std::array<Question, kQuestions> all{};
    for (std::size_t i = 0; i < kQuestions; ++i) {
        const std::int32_t z = kLanes[i % std::size(kLanes)];
        const auto back = static_cast<std::int32_t>(8 * (i / std::size(kLanes)));
        all[i] = {{-back, kEyeHeight, z}, {kTargetX, kEyeHeight, z}};
    }
    return all;
}

WorldPoint pointOf(const LegacyNativePoint& p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
}

// True when the question takes all nine clearance tests: the centre hidden from the observer, and every other
// sample seen from the observer and hidden from the centre.
bool isWorstCase(const GameplaySession& session, const Question& q) {
    const WorldPoint from = pointOf(q.observer);
    const WorldPoint centre = pointOf(q.target);
    if (session.segmentClearance(from, centre, true) >= 1.0) {
        return false;
    }
    const double dx = centre.x - from.x;
    const double dz = centre.z - from.z;
    const double h = std::hypot(dx, dz);
    const double sx = 58.0 * -dz / h;
    const double sz = 58.0 * dx / h;
    const WorldPoint samples[] = {{centre.x, centre.y - 72, centre.z},
                                  {centre.x, centre.y + 72, centre.z},
                                  {centre.x + sx, centre.y, centre.z + sz},
                                  {centre.x - sx, centre.y, centre.z - sz}};
    for (const WorldPoint& sample : samples) {
        if (session.segmentClearance(from, sample, true) < 1.0 || session.segmentClearance(centre, sample, true) >= 1.0) {
            return false;
        }
    }
    return true;
}

void BM_InterpreterMillionInstructions(benchmark::State& state) {
    cx::game::LegacyGameplayVm vm(cx::bench::workloads(), 1, 1);
    for (auto _ : state) {
        if (!cx::bench::runMillionInstructions(vm)) {
            state.SkipWithError("the workloads ran no instruction");
            return;
        }
    }
}
BENCHMARK(BM_InterpreterMillionInstructions)->Unit(benchmark::kMicrosecond);

void BM_HundredWorstCaseLineOfSightQuestions(benchmark::State& state) {
    const cx::game::MissionPackage package = denseLevel().package();
    const GameplaySession session(package, false);
    const std::array<Question, kQuestions> all = questions();
    for (const Question& q : all) {
        if (!isWorstCase(session, q)) {
            state.SkipWithError("a question is not the worst case");
            return;
        }
    }
    if (session.activeObjects().size() != 5 * std::size(kLanes)) {
        state.SkipWithError("the blocking objects are not all active");
        return;
    }
    const auto lineOfSight = session.lineOfSightCallback();
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::uint64_t asked = 0;
    for (auto _ : state) {
        for (const Question& q : all) {
            // As the VM asks: y up.
            const bool seen = lineOfSight({q.observer.x, -q.observer.y, q.observer.z},
                                          {q.target.x, -q.target.y, q.target.z}, false);
            benchmark::DoNotOptimize(seen);
        }
        asked += kQuestions;
    }
    state.counters["allocations/question"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) / static_cast<double>(asked);
}
BENCHMARK(BM_HundredWorstCaseLineOfSightQuestions)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
