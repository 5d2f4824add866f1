#pragma once

#include <cstdint>

namespace cx::game {

struct LegacyMissionSnapshot;

// The GTE screen distance H of the guest's camera, from the two words the guest keeps for it: the stored
// distance and the field angle (4096 units per turn). An angle below 2048 gives the distance at which a
// half-width of 192 guest units spans half that angle, 192 / tan(angle / 2), with the guest's rounding: sine
// and cosine at 1/4096, their ratio at 1/4096 towards zero, and the quotient cut to 16 bits. An angle of 2048
// or more keeps the stored distance; one whose tangent comes out as 0 (or whose cosine does) gives 0xFFFF.
// Defined for every pair of words, however the guest left them.
std::uint16_t legacyCameraProjectionDistance(std::int32_t storedDistance, std::int32_t fieldAngle) noexcept;

// The same for the camera words of a snapshot.
std::uint16_t legacyCameraProjectionDistance(const LegacyMissionSnapshot& snapshot) noexcept;

} // namespace cx::game
