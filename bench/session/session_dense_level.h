#pragma once

// The box level on which the session's query benchmarks run, and the guest's line-of-sight questions at their
// worst on it: every room section's bounds meet every sight line, so each clearance test walks all 800 room
// triangles and ray-tests all 20 blocking objects; and each question takes all nine clearance tests (the
// centre is hidden from the observer, and each of the four other samples is seen from the observer but cut
// off from the centre).

#include "game/session/gameplay_session.h"
#include "support/session/box_level.h"
#include "support/session/synthetic_models.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::bench {

inline constexpr std::size_t kDenseQuestions = 100;
inline constexpr std::int16_t kDenseLanes[] = {-240, -80, 80, 240}; // z of each lane
inline constexpr std::int16_t kDenseEyeHeight = -100;
inline constexpr std::int16_t kDenseTargetX = 1000;
// Per lane, the post half way to the target, which hides the target's centre; its half-width and height.
inline constexpr std::int16_t kDenseHalfWayX = kDenseTargetX / 2;
inline constexpr std::int16_t kDensePostHalfWidth = 10;
inline constexpr std::size_t kDensePostsPerLane = 5;

namespace dense_level_detail {

// Ten sections of a floor grid and a ceiling grid of 4 x 5 quads each over the whole corridor, at heights
// that differ per section: 10 x 80 = 800 triangles whose section bounds meet every sight line.
inline constexpr int kSections = 10;
inline constexpr int kGridX = 4;
inline constexpr int kGridZ = 5;
inline constexpr std::int16_t kCorridorX0 = -400;
inline constexpr std::int16_t kCorridorX1 = 1200;
inline constexpr std::int16_t kCorridorZ0 = -400;
inline constexpr std::int16_t kCorridorZ1 = 400;

inline void addGrid(std::vector<cx::test::BoxPolygon>& polygons, std::int16_t y) {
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

} // namespace dense_level_detail

// Per lane, five small blocking boxes (half-width 10, 20 high): one half way that hides the centre, and a
// cage about the target between its centre and each other sample.
inline cx::test::BoxLevel denseLevel() {
    using namespace dense_level_detail;
    cx::test::BoxRoom room;
    for (int s = 0; s < kSections; ++s) {
        cx::test::BoxSection section;
        addGrid(section.polygons, static_cast<std::int16_t>(s));
        addGrid(section.polygons, static_cast<std::int16_t>(-600 - s));
        room.sections.push_back(std::move(section));
    }
    cx::test::BoxLevel level;
    level.rooms = {room};
    level.templates.push_back({47, "POST.GMD", ""});
    level.models = {{"POST.GMD", cx::test::syntheticBoxGmd(kDensePostHalfWidth, 20)}};
    for (const std::int16_t z : kDenseLanes) {
        // Box bottoms (y down): each box spans 20 units above its position.
        const std::array<std::array<std::int32_t, 3>, kDensePostsPerLane> posts{{
            {kDenseHalfWayX, kDenseEyeHeight + 10, z},
            {kDenseTargetX, kDenseEyeHeight - 26, z},
            {kDenseTargetX, kDenseEyeHeight + 46, z},
            {kDenseTargetX, kDenseEyeHeight + 10, z + 29},
            {kDenseTargetX, kDenseEyeHeight + 10, z - 29},
        }};
        for (const auto& position : posts) {
            level.objects.push_back({.templateIndex = 1, .room = 0, .position = position});
        }
    }
    return level;
}

struct DenseQuestion {
    cx::game::LegacyNativePoint observer;
    cx::game::LegacyNativePoint target;
};

inline std::array<DenseQuestion, kDenseQuestions> denseQuestions() {
    std::array<DenseQuestion, kDenseQuestions> all{};
    for (std::size_t i = 0; i < kDenseQuestions; ++i) {
        const std::int32_t z = kDenseLanes[i % std::size(kDenseLanes)];
        const auto back = static_cast<std::int32_t>(8 * (i / std::size(kDenseLanes)));
        all[i] = {{-back, kDenseEyeHeight, z}, {kDenseTargetX, kDenseEyeHeight, z}};
    }
    return all;
}

inline cx::game::WorldPoint densePoint(const cx::game::LegacyNativePoint& p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
}

// True when the question takes all nine clearance tests: the centre hidden from the observer, and every other
// sample seen from the observer and hidden from the centre.
inline bool isWorstCase(const cx::game::GameplaySession& session, const DenseQuestion& q) {
    const cx::game::WorldPoint from = densePoint(q.observer);
    const cx::game::WorldPoint centre = densePoint(q.target);
    if (session.segmentClearance(from, centre, true) >= 1.0) {
        return false;
    }
    const double dx = centre.x - from.x;
    const double dz = centre.z - from.z;
    const double h = std::hypot(dx, dz);
    const double sx = 58.0 * -dz / h;
    const double sz = 58.0 * dx / h;
    const cx::game::WorldPoint samples[] = {{centre.x, centre.y - 72, centre.z},
                                            {centre.x, centre.y + 72, centre.z},
                                            {centre.x + sx, centre.y, centre.z + sz},
                                            {centre.x - sx, centre.y, centre.z - sz}};
    for (const cx::game::WorldPoint& sample : samples) {
        if (session.segmentClearance(from, sample, true) < 1.0 ||
            session.segmentClearance(centre, sample, true) >= 1.0) {
            return false;
        }
    }
    return true;
}

// Null when every question is the worst case and every post is active, else what is wrong.
inline const char* denseLevelProblem(const cx::game::GameplaySession& session,
                                     const std::array<DenseQuestion, kDenseQuestions>& questions) {
    for (const DenseQuestion& q : questions) {
        if (!isWorstCase(session, q)) {
            return "a question is not the worst case";
        }
    }
    if (session.activeObjects().size() != kDensePostsPerLane * std::size(kDenseLanes)) {
        return "the blocking objects are not all active";
    }
    return nullptr;
}

// A session over the dense level with the questions and the function object through which the VM asks them.
struct DenseLevelRun {
    cx::game::MissionPackage package = denseLevel().package();
    cx::game::GameplaySession session{package, false};
    std::array<DenseQuestion, kDenseQuestions> questions = denseQuestions();
    cx::game::LegacyNativeMissionBridge::LineOfSightCallback lineOfSight = session.lineOfSightCallback();

    // Null when the level gives the worst case, else what is wrong.
    const char* problem() const { return denseLevelProblem(session, questions); }
    // The question as the VM asks it: y up.
    bool ask(const DenseQuestion& q) const {
        return lineOfSight({q.observer.x, -q.observer.y, q.observer.z}, {q.target.x, -q.target.y, q.target.z},
                           false);
    }
};

} // namespace cx::bench
