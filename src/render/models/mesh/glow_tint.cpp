/*
 * Pure arithmetic without shared state: one function turns a depth-cue factor into a fade weight,
 * the other a pair of colours into a tint record.
 */
#include "render/models/mesh/glow_tint.h"

#include <algorithm>
#include <array>

namespace cx::platform {

namespace {

constexpr double kFadeStart = 0.4;
constexpr double kFadeEnd = 0.96;
constexpr double kNeutralLevel = 128.0;
constexpr double kFullLevel = 248.0;
constexpr double kDimmestLevel = 0.3;

} // namespace

double smoothFade(std::int32_t factor) noexcept {
    const double x = std::clamp(static_cast<double>(factor) / 4096.0, 0.0, 1.0);
    // Halfway between the bounds, a factor near 2785 (x about 0.68) gives t = 0.5 and a weight of
    // 0.5.
    const double t = std::clamp((x - kFadeStart) / (kFadeEnd - kFadeStart), 0.0, 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

GlowTint computeGlowTint(ModelColour base, ModelColour light) noexcept {
    if (light == ModelColour{0, 0, 0}) {
        light = {128, 128, 128};
    }
    std::array<double, 3> channel{};
    for (std::size_t c = 0; c < 3; ++c) {
        channel[c] = std::clamp(static_cast<double>(base[c]) * light[c] / 128.0, 0.0, 255.0);
    }
    const double largest = std::max({channel[0], channel[1], channel[2]});
    GlowTint tint;
    double level = kNeutralLevel;
    // With every channel 0 the division below would be 0 / 0, so the ratios are equal and the
    // level stays neutral.
    if (largest <= 0.0) {
        tint.ratio = {1.0, 1.0, 1.0};
    } else {
        for (std::size_t c = 0; c < 3; ++c) {
            tint.ratio[c] = channel[c] / largest;
        }
        level = largest;
    }
    // Levels under 74.4 count as 0.3; 128 gives about 0.516.
    const double v = std::clamp(level / kFullLevel, kDimmestLevel, 1.0);
    tint.curve = {1.05 + 0.18 * v, 0.46 + 0.16 * v, 0.62 + 0.30 * v, 0.88 + 0.24 * v, 0.55 + 0.35 * v};
    return tint;
}

} // namespace cx::platform
