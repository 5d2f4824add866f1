#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace cx::game {

struct HmdPartPose {
    std::array<std::int16_t, 3> rotation{};    // x, y, z; 4096 units per turn
    std::array<std::int16_t, 3> translation{}; // x, y, z

    bool operator==(const HmdPartPose&) const = default;
};

struct HmdAnimationFrame {
    std::uint8_t number = 0;
    std::uint16_t mask = 0;         // parts keyed in this frame
    std::uint16_t seenMask = 0;     // parts keyed in this or any earlier frame
    std::vector<HmdPartPose> poses; // the whole pose of every part after this frame

    bool operator==(const HmdAnimationFrame&) const = default;
};

struct HmdAnimation {
    std::uint64_t partCount = 0;
    std::uint8_t lastFrame = 0;
    bool hasRootMotion = false;
    std::vector<std::array<std::int8_t, 4>> rootMotion; // one record per frame when present
    std::uint16_t animatedParts = 0;                    // every part keyed in any frame
    std::vector<HmdAnimationFrame> frames;

    bool operator==(const HmdAnimation&) const = default;
};

// Decodes a whole clip for a model of partCount (1 to 16) parts into complete per-frame poses; throws
// cx::core::Error (InvalidData) on any broken rule.
HmdAnimation parseHmdAnimation(std::span<const std::uint8_t> bytes, std::uint64_t partCount);

} // namespace cx::game
