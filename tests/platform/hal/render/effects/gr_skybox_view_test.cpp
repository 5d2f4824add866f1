#include "platform/hal/render/effects/gr_skybox_view.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A camera at the given yaw (turns about the world's down axis) looking level, with the gameplay screen.
GR_MissionSkyboxParams levelView(float yawTurns) {
    const float angle = yawTurns * 6.2831853f;
    GR_MissionSkyboxParams params;
    params.forward = {std::sin(angle), 0.0f, std::cos(angle)};
    params.right = {std::cos(angle), 0.0f, -std::sin(angle)};
    params.down = {0.0f, 1.0f, 0.0f};
    params.projectionDistance = 192;
    params.screenWidth = 384;
    params.screenHeight = 240;
    params.horizonBand = 0.2f;
    params.horizonStrength = 0.8f;
    return params;
}

TEST(GrSkyboxView, OnlyAPositiveDistanceAndScreenAreDrawable) {
    struct Case {
        int distance, width, height;
        bool drawable;
    };
    const Case cases[] = {{192, 384, 240, true}, {0, 384, 240, false}, {-1, 384, 240, false},
                          {192, 0, 240, false},  {192, 384, 0, false}, {1, 1, 1, true}};
    for (const Case& c : cases) {
        GR_MissionSkyboxParams params = levelView(0.0f);
        params.projectionDistance = c.distance;
        params.screenWidth = c.width;
        params.screenHeight = c.height;
        EXPECT_EQ(GR_SkyboxViewDrawable(params), c.drawable)
            << c.distance << " " << c.width << "x" << c.height;
    }
}

TEST(GrSkyboxView, TheRayScaleWidensUnderAdaptiveAspect) {
    struct Case {
        GR_Scale scale;
        GR_Float2 expected;
    };
    // 16:9 gives (0.75, 1): x grows by 1 / 0.75; a tall window narrows y the same way.
    const Case cases[] = {
        {{1.0f, 1.0f}, {1.0f, 0.625f}},
        {{0.75f, 1.0f}, {1.3333334f, 0.625f}},
        {{1.0f, 0.5f}, {1.0f, 1.25f}},
    };
    const GR_MissionSkyboxParams params = levelView(0.0f);
    for (const Case& c : cases) {
        const GR_Float2 scale = GR_SkyboxRayScale(params, c.scale);
        EXPECT_FLOAT_EQ(scale.x, c.expected.x);
        EXPECT_FLOAT_EQ(scale.y, c.expected.y);
    }
}

TEST(GrSkyboxView, DirectionsTurnWithTheCameraOntoThePanorama) {
    struct Case {
        const char* what;
        float yaw;
        GR_Float2 ndc;
        GR_Float3 direction;
        GR_Float2 coordinates;
    };
    // At the screen's right edge the ray is (1, 0, 1) before normalising: 45 degrees to the right.
    const float r = 0.70710678f;
    const Case cases[] = {
        {"ahead, yaw 0", 0.0f, {0, 0}, {0, 0, 1}, {0.5f, 0.5f}},
        {"ahead, yaw 180 degrees: the other half", 0.5f, {0, 0}, {0, 0, -1}, {0.0f, 0.5f}},
        {"ahead, yaw 90 degrees", 0.25f, {0, 0}, {1, 0, 0}, {0.75f, 0.5f}},
        {"right edge, yaw 0", 0.0f, {1, 0}, {r, 0, r}, {0.625f, 0.5f}},
        // The top edge looks up by atan(0.625): world y is down, so y is negative and v below 0.5.
        {"top edge, yaw 0", 0.0f, {0, 1}, {0, -0.5299989f, 0.8479983f}, {0.5f, 0.3221923f}},
    };
    for (const Case& c : cases) {
        const GR_MissionSkyboxParams params = levelView(c.yaw);
        const GR_Float3 d = GR_SkyboxDirection(params, GR_SkyboxRayScale(params, {}), c.ndc);
        EXPECT_NEAR(d.x, c.direction.x, 1e-5f) << c.what;
        EXPECT_NEAR(d.y, c.direction.y, 1e-5f) << c.what;
        EXPECT_NEAR(d.z, c.direction.z, 1e-5f) << c.what;
        const GR_Float2 uv = GR_SkyboxPanoramaCoordinates(params, d);
        // u wraps: 0 and 1 are the same longitude.
        EXPECT_NEAR(std::fmod(uv.x + 1.0f, 1.0f), c.coordinates.x, 1e-5f) << c.what;
        EXPECT_NEAR(uv.y, c.coordinates.y, 1e-5f) << c.what;
    }
}

TEST(GrSkyboxView, TheLongitudeOffsetTurnsThePanoramaAndWraps) {
    GR_MissionSkyboxParams params = levelView(0.0f);
    params.longitudeOffset = 0.75f;
    const GR_Float2 uv = GR_SkyboxPanoramaCoordinates(params, {0, 0, 1});
    EXPECT_NEAR(uv.x, 0.25f, 1e-6f); // 0.5 + 0.75 wrapped
    EXPECT_NEAR(GR_SkyboxPanoramaCoordinates(params, {0, -1, 0}).y, 0.0f,
                1e-6f);                                                          // straight up: the first row
    EXPECT_NEAR(GR_SkyboxPanoramaCoordinates(params, {0, 1, 0}).y, 1.0f, 1e-6f); // straight down: the last
}

TEST(GrSkyboxView, FogFillsTheBandAndEverythingWellBelowTheHorizon) {
    struct Case {
        const char* what;
        float band, strength, y;
        float fog;
    };
    const Case cases[] = {
        {"at the horizon: the strength", 0.2f, 0.8f, 0.0f, 0.8f},
        // Half way up the band: smoothstep(0.5) = 0.5.
        {"half way up the band", 0.2f, 0.8f, -0.1f, 0.4f},
        {"a quarter up the band", 0.2f, 1.0f, -0.05f, 1.0f - 0.15625f},
        {"above the band: sky", 0.2f, 0.8f, -0.3f, 0.0f},
        // Below the horizon the lower hemisphere takes over where it is stronger: smoothstep(0, 0.42, 0.21) =
        // 0.5.
        {"below, lower hemisphere wins", 0.05f, 0.8f, 0.21f, 0.5f},
        {"below, band wins", 0.5f, 1.0f, 0.05f, 1.0f - 0.028f},
        {"at 0.42 down: pure fog", 0.2f, 0.0f, 0.42f, 1.0f},
        {"straight down: pure fog", 0.2f, 0.0f, 1.0f, 1.0f},
        {"a band of 0 is 0.001 wide", 0.0f, 1.0f, -0.0005f, 0.5f},
        {"strength above 1 is clamped", 0.2f, 3.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        GR_MissionSkyboxParams params = levelView(0.0f);
        params.horizonBand = c.band;
        params.horizonStrength = c.strength;
        const float length = std::sqrt(1.0f - c.y * c.y);
        EXPECT_NEAR(GR_SkyboxFog(params, {0.0f, c.y, length}), c.fog, 1e-5f) << c.what;
    }
}

} // namespace
