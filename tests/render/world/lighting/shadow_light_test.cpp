#include "lighting_fixture.h"
#include "render/world/lighting/shadow_light.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <optional>

namespace cx::game::test {
namespace {

using math::PrecisePoint;

constexpr PrecisePoint kDown{0, 1, 0}; // into flat ground: y grows downwards

double angleDegrees(const PrecisePoint& a, const PrecisePoint& b) {
    const double c = (a.x * b.x + a.y * b.y + a.z * b.z) / (std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) *
                                                            std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / std::numbers::pi;
}

void expectDefault(const ShadowLightDirection& d) {
    EXPECT_EQ(d.direction, kDefaultShadowLightDirection);
    EXPECT_EQ(d.strength, 0.16);
    EXPECT_FALSE(d.valid);
}

// A white kind-6 light (taken by its profile: radius 5200, intensity 1.25) at the height above the origin
// where its weight there is exactly 1.
const double kUnitWeightHeight = 5200 * std::sqrt(1 - std::sqrt(0.8));
NativeLight overhead(std::uint32_t sourceId = 1) {
    // The record's own radius and intensity are not what the shadow reads.
    return pointLight(6, {0, -kUnitWeightHeight, 0}, {0, 0, 0}, 1, 0, sourceId);
}

TEST(ComputeShadowLightDirection, DominantLightAndFallbacks) {
    const ShadowLightDirection single = computeShadowLightDirection(setOf({overhead()}), {}, kDown);
    EXPECT_TRUE(single.valid);
    EXPECT_NEAR(single.direction.x, 0.0141943331, 1e-9);
    EXPECT_NEAR(single.direction.y, 0.9998425821, 1e-9);
    EXPECT_NEAR(single.direction.z, 0.0106457499, 1e-9);
    EXPECT_EQ(single.strength, 0.42); // 0.85 + 0.18, held at 0.42

    // A weak lamp far off, its weight under 8% of the overhead light's: it drops out of the sum entirely.
    const NativeLight weak = pointLight(0, {1000, -200, 0}, {1, 1, 1}, 1, 1, 7);
    EXPECT_EQ(computeShadowLightDirection(setOf({overhead(), weak}), {}, kDown), single);

    // Two comparable lights sum in source order, whatever order the set lists them in.
    const NativeLight side = pointLight(6, {800, -1500, 300}, {}, 1, 1, 0);
    const ShadowLightDirection ab = computeShadowLightDirection(setOf({overhead(), side}), {}, kDown);
    const ShadowLightDirection ba = computeShadowLightDirection(setOf({side, overhead()}), {}, kDown);
    EXPECT_TRUE(ab.valid);
    EXPECT_EQ(ab, ba);
    EXPECT_LT(ab.direction.x, single.direction.x); // the light travels away from the side light, toward -x

    // A light low at the side leans the direction at most about 40 degrees (tangent 0.85) from the normal.
    const NativeLight low = pointLight(6, {-1000, -200, 0}, {}, 1, 1, 3);
    const ShadowLightDirection leaning = computeShadowLightDirection(setOf({low}), {}, kDown);
    EXPECT_TRUE(leaning.valid);
    EXPECT_NEAR(angleDegrees(leaning.direction, kDown), std::atan(0.85) * 180 / std::numbers::pi, 1e-6);

    // The receiving surface's own normal is the reference: a wall facing -x, lit from its front.
    const ShadowLightDirection wall =
        computeShadowLightDirection(setOf({pointLight(0, {-300, 0, 0}, {}, 1, 1, 4)}), {}, {5, 0, 0});
    EXPECT_TRUE(wall.valid);
    EXPECT_GT(wall.direction.x, 0.9);

    NativeLight effect = overhead();
    effect.isEffect = 1;
    NativeLight spot = overhead();
    spot.isSpot = 1;
    NativeLight nanLight = overhead();
    nanLight.position.z = kNan;
    const struct {
        const char* name;
        NativeLightSet set;
        PrecisePoint point;
        PrecisePoint reference;
    } fallbacks[] = {
        {"empty set", {}, {}, kDown},
        {"effects cast no shadow light", setOf({effect}), {}, kDown},
        {"spots cast no shadow light", setOf({spot}), {}, kDown},
        {"light from below", setOf({pointLight(6, {0, 1000, 0}, {}, 1, 1)}), {}, kDown},
        {"grazing light", setOf({pointLight(6, {-1000, -100, 0}, {}, 1, 1)}), {}, kDown},
        {"out of the profile's reach", setOf({pointLight(0, {0, -1200, 0}, {}, 99999, 9)}), {}, kDown},
        {"at the point", setOf({pointLight(6, {0, 0, 0}, {}, 1, 1)}), {}, kDown},
        {"a kind without a profile", setOf({pointLight(9, {0, -100, 0}, {}, 1000, 1)}), {}, kDown},
        {"NaN light position", setOf({nanLight}), {}, kDown},
        {"NaN point", setOf({overhead()}), {kNan, 0, 0}, kDown},
        {"zero reference", setOf({overhead()}), {}, {0, 0, 0}},
        {"infinite reference", setOf({overhead()}), {}, {0, kInfinity, 0}},
    };
    for (const auto& c : fallbacks) {
        SCOPED_TRACE(c.name);
        expectDefault(computeShadowLightDirection(c.set, c.point, c.reference));
    }
}

ShadowLightDirection direction(PrecisePoint d, double strength) {
    return {d, strength, true};
}

TEST(SmoothShadowLightDirection, BlendsByFramesPassed) {
    const ShadowLightDirection a = direction({0, 1, 0}, 0.2);
    const ShadowLightDirection b = direction({1, 0, 0}, 0.4);
    const ShadowLightState first = smoothShadowLightDirection(std::nullopt, a, 100);
    EXPECT_EQ(first, (ShadowLightState{a, a, 100}));

    // The same frame again changes nothing, even with another direction.
    EXPECT_EQ(smoothShadowLightDirection(first, b, 100), first);

    // One frame on: 32% of the way, normalised, and 40% of the strength.
    const ShadowLightState next = smoothShadowLightDirection(first, b, 101);
    EXPECT_EQ(next.previous, a);
    EXPECT_EQ(next.frame, 101u);
    const double length = std::hypot(0.32, 0.68);
    EXPECT_NEAR(next.current.direction.x, 0.32 / length, 1e-12);
    EXPECT_NEAR(next.current.direction.y, 0.68 / length, 1e-12);
    EXPECT_NEAR(next.current.strength, 0.28, 1e-12);
    EXPECT_TRUE(next.current.valid);

    // A gap of 30 frames blends as one of 20.
    const ShadowLightState after20 = smoothShadowLightDirection(first, b, 120);
    const ShadowLightState after30 = smoothShadowLightDirection(first, b, 130);
    EXPECT_EQ(after30.current, after20.current);
    EXPECT_NE(smoothShadowLightDirection(first, b, 119).current, after20.current);

    // A frame going back (a restore) jumps straight to the new direction.
    EXPECT_EQ(smoothShadowLightDirection(next, b, 50), (ShadowLightState{b, b, 50}));

    // An unusable new direction is replaced by the default, not valid, and blended toward like any other.
    const ShadowLightDirection broken = direction({kNan, 1, 0}, 0.3);
    EXPECT_EQ(smoothShadowLightDirection(std::nullopt, broken, 7),
              (ShadowLightState{ShadowLightDirection{}, ShadowLightDirection{}, 7}));
    EXPECT_FALSE(smoothShadowLightDirection(first, broken, 101).current.valid);

    // A state whose smoothed direction became unusable restarts.
    ShadowLightState stale = first;
    stale.current.direction = {0, 0, 0};
    EXPECT_EQ(smoothShadowLightDirection(stale, b, 101), (ShadowLightState{b, b, 101}));

    // Opposite directions blend through zero length at half way: the target is taken then.
    const ShadowLightDirection up = direction({0, -1, 0}, 0.2);
    ShadowLightState opposite{a, a, 0};
    for (std::uint64_t frame = 1; frame <= 40; ++frame) {
        opposite = smoothShadowLightDirection(opposite, up, frame);
        ASSERT_TRUE(isUsableShadowLightDirection(opposite.current)) << frame;
    }
}

TEST(IsUsableShadowLightDirection, FiniteAndNotZero) {
    EXPECT_TRUE(isUsableShadowLightDirection({{0, 1, 0}, 0.2, false}));
    EXPECT_TRUE(isUsableShadowLightDirection({{0, 0.002, 0}, 0.2, true}));
    EXPECT_FALSE(isUsableShadowLightDirection({{0, 0.0009, 0}, 0.2, true}));
    EXPECT_FALSE(isUsableShadowLightDirection({{0, kNan, 0}, 0.2, true}));
    EXPECT_FALSE(isUsableShadowLightDirection({{0, 1, 0}, kInfinity, true}));
}

TEST(ProjectShadowPoint, AlongTheLightOntoThePlane) {
    const PrecisePoint lean{0.2, 1, 0};
    const struct {
        const char* name;
        PrecisePoint caster;
        PrecisePoint planePoint;
        PrecisePoint normal;
        PrecisePoint light;
        std::optional<PrecisePoint> expected;
    } cases[] = {
        {"straight down", {5, -100, 7}, {0, 0, 0}, kDown, kDown, PrecisePoint{5, -3, 7}},
        {"leaning light", {0, -100, 0}, {0, 0, 0}, kDown, lean, PrecisePoint{20, -3, 0}},
        // 45 degrees would shift 100 to the side of a caster 100 high: held to 85.
        {"sideways shift held", {0, -100, 0}, {0, 0, 0}, kDown, {1, 1, 0}, PrecisePoint{85, -3, 0}},
        // t = 2000 / cos is held to 960 along the light.
        {"long throw held", {0, -2000, 0}, {0, 0, 0}, kDown, lean, PrecisePoint{188.27148973265665, -3, 0}},
        {"unnormalised inputs", {0, -100, 0}, {0, 0, 0}, {0, 7, 0}, {2, 10, 0}, PrecisePoint{20, -3, 0}},
        // A caster below the plane goes to its orthogonal foot, with no sideways shift.
        {"caster below the plane", {10, 50, 0}, {0, 0, 0}, kDown, lean, PrecisePoint{10, -3, 0}},
        {"grazing light", {0, -100, 0}, {0, 0, 0}, kDown, {1, 0.05, 0}, std::nullopt},
        {"light from below", {0, -100, 0}, {0, 0, 0}, kDown, {0, -1, 0}, std::nullopt},
        {"zero normal", {0, -100, 0}, {0, 0, 0}, {0, 0, 0}, kDown, std::nullopt},
        {"zero light", {0, -100, 0}, {0, 0, 0}, kDown, {0, 0, 0}, std::nullopt},
        {"NaN caster", {kNan, -100, 0}, {0, 0, 0}, kDown, kDown, std::nullopt},
        {"infinite plane point", {0, -100, 0}, {0, kInfinity, 0}, kDown, kDown, std::nullopt},
        {"overflowing distance", {0, -1e308, 0}, {0, 1e308, 0}, kDown, kDown, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ShadowPointProjection> got =
            projectShadowPoint(c.caster, c.planePoint, c.normal, c.light);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(got->point.x, c.expected->x, 1e-9);
            EXPECT_NEAR(got->point.y, c.expected->y, 1e-9);
            EXPECT_NEAR(got->point.z, c.expected->z, 1e-9);
        }
    }
}

} // namespace
} // namespace cx::game::test
