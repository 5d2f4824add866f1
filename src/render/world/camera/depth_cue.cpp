#include "render/world/camera/depth_cue.h"

#include "platform/hal/gte/hal_gte.h"
#include "psx/cpu/gte.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cx::platform {

DepthCueParameters depthCueParameters;

namespace {

namespace gte = psx::gte;

constexpr std::int32_t kFullCue = 4096;
constexpr std::int32_t kMaxCueFactor = 5376; // the largest IR0 the renderer loads for DPCS
constexpr std::uint32_t kDpcs = 0x780010;    // DPCS with the shift flag
constexpr std::uint32_t kDefaultFogStart = 2047;
constexpr std::int64_t kMaxQuotient = 0x1FFFF; // the GTE divider's saturation

// The colour registers hold 8-bit channels at 1/16 of the MAC scale.
void loadColour(std::uint32_t firstRegister, const game::LegacyRgb& colour) {
    auto& control = Hal_GetGTERegisters().control;
    for (std::uint32_t channel = 0; channel < 3; ++channel) {
        control[firstRegister + channel] = std::uint32_t{colour[channel]} * 16;
    }
}

} // namespace

void loadFrameDepthCue(const game::LegacyScreenFadeState& screenFade, bool hasGuestFrame,
                       std::int32_t projectionDistance) noexcept {
    const bool gteStyle = hasGuestFrame && screenFade.levelA != 0;
    depthCueParameters = {.gteStyle = gteStyle,
                          .dqa = screenFade.levelA,
                          .dqb = screenFade.levelB,
                          .projectionDistance = projectionDistance,
                          .fogWord = hasGuestFrame ? static_cast<std::uint32_t>(screenFade.levelC) : 0u};

    loadColour(gte::RBK, screenFade.colourB);
    loadColour(gte::RFC, hasGuestFrame ? screenFade.colourC : game::LegacyRgb{});
    auto& control = Hal_GetGTERegisters().control;
    // DQA is a 16-bit register, held sign-extended as CTC2 leaves it.
    control[gte::DQA] =
        gteStyle ? static_cast<std::uint32_t>(static_cast<std::int16_t>(screenFade.levelA)) : 0;
    control[gte::DQB] = gteStyle ? static_cast<std::uint32_t>(screenFade.levelB) : 0;
    Hal_GteSetProjectionDistance(static_cast<std::uint16_t>(projectionDistance));
}

std::int32_t nativeFogFactor(double depth) noexcept {
    if (!std::isfinite(depth) || depth <= 0.0) {
        return 0;
    }
    const std::uint32_t word = depthCueParameters.fogWord;
    const std::uint32_t start = word == 0 ? kDefaultFogStart : word & 0xFFFF;
    const std::uint32_t shift = word >> 16;
    if (start >= 4096 || shift > 15) {
        return 0;
    }
    // The depth rounded half up, as lround rounds a positive value, without its library call: the fraction
    // of a double below 65536 is exact.
    const double clamped = std::min(depth, 65535.0);
    auto rounded = static_cast<std::int64_t>(clamped);
    rounded += static_cast<std::int64_t>(clamped - static_cast<double>(rounded) >= 0.5);
    const std::int64_t v = (3 * rounded) >> 2;
    if (v <= start) {
        return 0;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>((v - start) << shift, kFullCue));
}

std::int32_t depthCueFactor(double depth) noexcept {
    const DepthCueParameters& cue = depthCueParameters;
    if (!cue.gteStyle) {
        return nativeFogFactor(depth);
    }
    if (!(depth > 0.0) || cue.projectionDistance <= 0) {
        return 0;
    }
    // Clamped as a double first: a tiny depth gives a quotient beyond what lround holds.
    const double quotient =
        std::min(cue.projectionDistance / depth * 65536.0, static_cast<double>(kMaxQuotient));
    const std::int64_t p = cue.dqa * std::lround(quotient) + std::int64_t{cue.dqb};
    if (p <= 0) {
        return 0;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(p >> 12, kFullCue));
}

void applyDepthCue(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, std::int32_t factor) noexcept {
    auto& data = Hal_GetGTERegisters().data;
    data[gte::RGBC] = std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16;
    data[gte::IR0] = static_cast<std::uint32_t>(std::clamp(factor, 0, kMaxCueFactor));
    Hal_GTE_Execute(kDpcs);
    const std::uint32_t result = data[gte::RGB2];
    r = static_cast<std::uint8_t>(result);
    g = static_cast<std::uint8_t>(result >> 8);
    b = static_cast<std::uint8_t>(result >> 16);
}

} // namespace cx::platform
