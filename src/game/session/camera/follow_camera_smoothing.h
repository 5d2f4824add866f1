#pragma once

// What the stored follow camera remembers between updates, so that it may pull in against a wall at once but
// moves back out only gradually.

#include <cstdint>

namespace cx::game {

struct FollowCameraSmoothing {
    double lastDistance = 0.0; // from the pivot to the stored eye
    std::uint8_t aimFlag = 0;  // the body's aim-steering flag that distance was computed for
    std::uint8_t valid = 0;

    bool operator==(const FollowCameraSmoothing&) const = default;
};

} // namespace cx::game
