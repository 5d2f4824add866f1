#pragma once

// The retail-shaped mission (tests/support/guest/retail_mission) played as the benchmarks of the session and of
// the native drawing play it: a session built from the mission's package, its intro run until the player has
// control, then passes of gameplay steps that stop short of the mission's outcome.

#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/guest/retail_mission/retail_mission_script.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace cx::bench {

// The gameplay steps of a pass: the intro hands over on frame RETAIL_MISSION_CONTROL_FRAME, and the pass ends
// well before the frame whose status says complete.
inline constexpr std::uint32_t kGameplaySteps = 80;
static_assert(RETAIL_MISSION_CONTROL_FRAME + kGameplaySteps + 2 < RETAIL_MISSION_OUTCOME_FRAME);
// The steps of a pass whose allocations are not counted: the session's lists grow to the mission's sizes.
inline constexpr std::uint32_t kWarmSteps = 8;
// The most intro steps before the player must have control.
inline constexpr std::uint32_t kMaxIntroSteps = 64;
// Rounds of the guest's added frame work that make a gameplay frame about a million guest instructions.
inline constexpr std::uint32_t kRetailFrameWork = 100'000;

inline double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A new session with the intro behind it, each of its gameplay frames doing `frameWork` rounds of added work;
// null when the guest did not hand control over.
inline std::unique_ptr<game::GameplaySession> startRetailPlaying(const game::MissionPackage& package,
                                                                 std::uint32_t frameWork) {
    auto session = std::make_unique<game::GameplaySession>(package, false);
    if (!session->bridge().vm || !session->bridge().vm->cpu.writeWord(RETAIL_MISSION_FRAME_WORK_ADDRESS, frameWork)) {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < kMaxIntroSteps && session->mode() == game::GameplayMode::Intro; ++i) {
        session->update({});
        session->finishGuestUpdate();
    }
    if (session->mode() != game::GameplayMode::Gameplay || !session->bridge().running) {
        return nullptr;
    }
    return session;
}

// The mean time of one runFrame of the mission playing with retail-size guest frames, in seconds, over 16
// frames after one that grows the lists; 0 when the mission did not reach gameplay.
inline double measureRetailRunFrame(const game::MissionPackage& package) {
    const auto session = startRetailPlaying(package, kRetailFrameWork);
    if (!session) {
        return 0.0;
    }
    const auto lineOfSight = session->lineOfSightCallback();
    session->bridge().runFrame(lineOfSight);
    constexpr int kFrames = 16;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        session->bridge().runFrame(lineOfSight);
    }
    return seconds(std::chrono::steady_clock::now() - start) / kFrames;
}

} // namespace cx::bench
