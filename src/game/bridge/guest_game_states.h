#pragma once

#include <cstdint>

// The values of the retail game-state word (LegacyGuestFrameProfile::gameState) that the bridge acts on.
namespace cx::game::guest_game_state {

inline constexpr std::uint32_t kPlay = 0;
inline constexpr std::uint32_t kSubState = 2;
inline constexpr std::uint32_t kCompleteA = 3;
inline constexpr std::uint32_t kCompleteB = 4;
inline constexpr std::uint32_t kPlayB = 5;
inline constexpr std::uint32_t kNoWorld = 7;
inline constexpr std::uint32_t kMovie = 9;

// A state of play: the mission runs and draws its world.
constexpr bool isPlay(std::uint32_t state) {
    return state == kPlay || state == kPlayB;
}
// The mission-complete sequence.
constexpr bool isCompleteSequence(std::uint32_t state) {
    return state == kCompleteA || state == kCompleteB;
}
// A state that draws no world (a movie among them).
constexpr bool isNoWorld(std::uint32_t state) {
    return state == kNoWorld || state == kMovie;
}

} // namespace cx::game::guest_game_state
