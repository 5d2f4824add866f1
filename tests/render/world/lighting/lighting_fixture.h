#pragma once

// The lighting reads process-wide per-frame state: the world light list and its projection distance, the
// guest-frame flag and the three light sets. Every test starts and ends with all of it as the first frame
// finds it. Also the small builders of lights and candidates the tests share.

#include "render/world/lighting/native_light_set.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_light.h"

#include <gtest/gtest.h>
#include <limits>

namespace cx::game::test {

inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The world lights, their projection distance, the guest-frame flag and the three light sets as the first frame
// finds them; for fixtures of other folders whose code lights the frame too.
inline void resetFrameLighting() {
    platform::gWorldLights.clear();
    platform::gWorldLightProjectionDistance = 320;
    platform::gHasGuestFrame = 0;
    gSceneLightSet = {};
    gTerrainLightSet = {};
    gPlayerLightSet = {};
}

class LightingTest : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    static void resetAll() { resetFrameLighting(); }
};

// A usable object candidate of `kind` at `position`.
inline ObjectLightCandidate objectCandidate(std::uint8_t kind, math::PrecisePoint position,
                                            std::uint32_t objectIndex = 0) {
    ObjectLightCandidate c;
    c.kind = kind;
    c.position = position;
    c.objectIndex = objectIndex;
    c.valid = c.enabled = c.hasModel = 1;
    return c;
}

// A live effect candidate of `type` at `position`, unfaded at scale 1.
inline EffectLightCandidate effectCandidate(std::uint8_t type, math::PrecisePoint position,
                                            std::uint32_t id = 0) {
    EffectLightCandidate c;
    c.type = type;
    c.position = position;
    c.id = id;
    c.scale = 1.0;
    c.remaining = c.total = 1;
    c.active = 1;
    return c;
}

// A usable spot source of `kind` at `position` shining along `direction`.
inline SpotLightSource spotSource(std::uint8_t kind, math::PrecisePoint position,
                                  math::PrecisePoint direction, std::uint32_t owner = 0) {
    SpotLightSource s;
    s.kind = kind;
    s.position = position;
    s.direction = direction;
    s.ownerAddress = owner;
    s.valid = s.enabled = 1;
    return s;
}

// A point light of `kind` with the given colour, radius and intensity.
inline NativeLight pointLight(std::uint8_t kind, math::PrecisePoint position, math::PrecisePoint colour,
                              double radius, double intensity, std::uint32_t sourceId = 0) {
    NativeLight light;
    light.kind = kind;
    light.position = position;
    light.colour = colour;
    light.radius = radius;
    light.intensity = intensity;
    light.sourceId = sourceId;
    return light;
}

inline NativeLightSet setOf(std::initializer_list<NativeLight> lights) {
    NativeLightSet set;
    for (const NativeLight& light : lights) {
        set.lights[set.count++] = light;
    }
    return set;
}

} // namespace cx::game::test
