/*
 * Checks how a vertex colour is lit, from the whole path down to its parts. lightVertexColour
 * first adds the world lights; without a guest frame the result then passes the gamma table and
 * takes the light of the native set. lightAtPoint sums such a set into main and spot totals,
 * applyVertexLighting puts gamma and those totals on a colour, and lightResponse is the curve that
 * raises one channel. The LightingTest cases steer the path through global variables, so they set
 * the ones they vary and count on the starting state for the rest.
 */
#include "lighting_fixture.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/lighting/world_light.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace cx::game::test {
namespace {

using math::PrecisePoint;
using platform::gHasGuestFrame;
using platform::gWorldLights;
using platform::lightVertexColour;

constexpr VertexColour grey(std::uint8_t level) {
    return {level, level, level};
}

// A world light whose space is the world's: at the point (0, 0, 256) its level is brightness - 256, so 1000
// adds 254 to every channel and 100 adds nothing.
WorldLight worldLight(std::int32_t brightness) {
    WorldLight light;
    // A diagonal of 4096 acts as the identity here, so the depth the light sees is the point's own
    // z.
    light.inverseRotation[0][0] = light.inverseRotation[1][1] = light.inverseRotation[2][2] = 4096;
    // At depth 256 a brightness of 1000 leaves 744, far past a full channel, while 100 falls below
    // zero. The tests use these two values as their bright and dark lights.
    light.brightness = brightness;
    light.colourMask = 0xFFFFFF;
    return light;
}
constexpr PrecisePoint kLitPoint{0, 0, 256};

TEST_F(LightingTest, WithoutAGuestFrameColoursPassTheVertexGamma) {
    const struct {
        std::uint8_t base;
        std::uint8_t withGuestFrame;
        std::uint8_t withoutGuestFrame;
    } cases[] = {{128, 128, 124}, {3, 3, 1}, {254, 254, 253}, {0, 0, 0}, {255, 255, 255}, {1, 1, 0}};
    // With nothing in the native set and no world lights, only the gamma can change a colour.
    const NativeLightSet empty;
    for (const auto& c : cases) {
        // The cast makes the trace print a number; a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(static_cast<int>(c.base));
        gHasGuestFrame = 1;
        EXPECT_EQ(lightVertexColour(grey(c.base), kLitPoint, empty, std::nullopt), grey(c.withGuestFrame));
        gHasGuestFrame = 0;
        EXPECT_EQ(lightVertexColour(grey(c.base), kLitPoint, empty, std::nullopt), grey(c.withoutGuestFrame));
    }
    // Every middle value comes out darker, and the table never falls.
    const auto& gamma = vertexGammaTable();
    // The ends stay out of the loop because 0 and 255 map to themselves and would fail the strict
    // comparison. The last pair is settled by the cases above, where 254 gives 253 and 255 stays
    // 255.
    for (int i = 1; i < 255; ++i) {
        EXPECT_LT(gamma[static_cast<std::size_t>(i)], i) << i;
        EXPECT_LE(gamma[static_cast<std::size_t>(i - 1)], gamma[static_cast<std::size_t>(i)]) << i;
    }
}

TEST_F(LightingTest, WorldLightsAddInListOrderUpToTheListBound) {
    // A guest frame keeps the gamma out, so the expected values are the plain sums of the world
    // lights.
    gHasGuestFrame = 1;
    const struct {
        const char* name;
        std::vector<WorldLight> lights;
        std::int32_t distance;
        PrecisePoint point;
        std::uint8_t base;
        std::uint8_t expected;
    } cases[] = {
        {"one saturating light drops the low bit", {worldLight(1000)}, 320, kLitPoint, 0, 254},
        {"a second reaches 255", {worldLight(1000), worldLight(1000)}, 320, kLitPoint, 0, 255},
        {"a dark light changes nothing", {worldLight(100)}, 320, kLitPoint, 201, 201},
        {"behind the light", {worldLight(1000)}, 320, {0, 0, -10}, 0, 0},
        {"at depth 0", {worldLight(1000)}, 320, {0, 0, 0}, 0, 0},
        {"a NaN point", {worldLight(1000)}, 320, {kNan, 0, 256}, 0, 0},
        {"projection distance 0", {worldLight(1000)}, 0, kLitPoint, 0, 0},
        {"negative projection distance", {worldLight(1000)}, -1, kLitPoint, 0, 0},
        {"projection distance above 16 bits", {worldLight(1000)}, 65536, kLitPoint, 0, 0},
    };
    // The odd base 201 matters: a light that does add something drops the low bit, so 201 coming
    // back shows that a dark light leaves the channel wholly alone. Two bright lights give 254 +
    // 254, held at 255.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gWorldLights = c.lights;
        platform::gWorldLightProjectionDistance = c.distance;
        EXPECT_EQ(lightVertexColour(grey(c.base), c.point, {}, std::nullopt), grey(c.expected));
    }

    // 850 records are all evaluated, the last one included; 851 are not the guest's and add nothing at all.
    platform::gWorldLightProjectionDistance = 320;
    // The only bright record sits in the last of the 850 places, so 254 can appear only if the
    // walk reaches the end of the list.
    gWorldLights.assign(849, worldLight(100));
    gWorldLights.push_back(worldLight(1000));
    EXPECT_EQ(lightVertexColour(grey(0), kLitPoint, {}, std::nullopt), grey(254));
    // The extra bright record goes to the front. Reading just the first 850 would still give 254,
    // so the expected 0 shows that a list over the bound is refused whole.
    gWorldLights.insert(gWorldLights.begin(), worldLight(1000));
    EXPECT_EQ(lightVertexColour(grey(0), kLitPoint, {}, std::nullopt), grey(0));
}

TEST_F(LightingTest, TheNativeSetLightsAfterTheWorldLights) {
    // The light is 56 from kLitPoint, so its weight is (1 - 0.056^2)^2 * 100, about 99.4. That is
    // above 64, where the response curve is held, so the exact distance does not affect the
    // results below.
    const NativeLightSet set = setOf({pointLight(0, {0, 0, 200}, {1, 1, 1}, 1000, 100)});
    // Without a guest frame the world light's 254 passes the gamma (253) and the native light saturates the
    // response: 253 + floor(2 * 0.72) = 254.
    gWorldLights = {worldLight(1000)};
    EXPECT_EQ(lightVertexColour(grey(0), kLitPoint, set, std::nullopt), grey(254));
    // The guest frame's colours are already lit: the set and curves stay out.
    gHasGuestFrame = 1;
    EXPECT_EQ(lightVertexColour(grey(0), kLitPoint, set, std::nullopt), grey(254));
    gHasGuestFrame = 0;
    gWorldLights.clear();
    // 128 passes the gamma to 124, whose full response adds floor(131 * 0.72) = 94. A normal turned away
    // from the light leaves the gamma alone.
    EXPECT_EQ(lightVertexColour(grey(128), kLitPoint, set, std::nullopt), grey(218));
    // Seen from the point at z = 256 the light at z = 200 lies toward -z. The normal +z is
    // therefore turned away, and -z faces the light squarely and gives the same 218 as no normal.
    EXPECT_EQ(lightVertexColour(grey(128), kLitPoint, set, PrecisePoint{0, 0, 1}), grey(124));
    EXPECT_EQ(lightVertexColour(grey(128), kLitPoint, set, PrecisePoint{0, 0, -1}), grey(218));
    // A NaN point gets no light, but still the gamma.
    EXPECT_EQ(lightVertexColour(grey(128), {kNan, 0, 0}, set, std::nullopt), grey(124));
}

TEST(LightResponse, RaisesTowardWhite) {
    const struct {
        std::uint8_t channel;
        double amount;
        double factor;
        std::uint8_t expected;
    } cases[] = {
        {0, 64, 1, 183},        // floor(255 * 0.72)
        {0, 1e9, 1, 183},       // held at 64
        {0, kInfinity, 1, 183}, //
        {0, 64, 0.5, 91},       // floor(255 * 0.72 * 0.5)
        {0, 1, 1, 85},          // 255 * 0.72 * (1 - e^-0.6299) = 85.8
        {124, 64, 1, 218},      //
        {255, 64, 1, 255},      // a full channel stays
        {255, 0, 1, 255},       //
        {100, 0, 1, 100},       // no light
        {100, -5, 1, 100},      //
        {100, kNan, 1, 100},    //
        {100, 64, kNan, 100},   //
        {100, 64, 0, 100},      //
        {0, 64, 3, 255},        // never above 255
    };
    // The rule behind these cases is channel + floor((255 - channel) * curve(amount) * factor),
    // held at 255. For channel 124 at full light that is 124 + floor(131 * 0.72) = 218. An amount
    // or factor that is NaN, zero or negative returns the channel as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.channel) << " " << c.amount << " " << c.factor);
        EXPECT_EQ(lightResponse(c.channel, c.amount, c.factor), c.expected);
    }
    // Between the samples the curve is interpolated, so it rises with every increase of the amount.
    std::uint8_t previous = 0;
    // Steps of 0.01 cover the range from 0 up to 64, where the amount is held. Equal neighbours
    // are allowed because the result is floored to a whole channel value.
    for (int step = 0; step <= 6400; ++step) {
        const std::uint8_t value = lightResponse(0, step / 100.0, 1);
        EXPECT_GE(value, previous) << step;
        previous = value;
    }
    const auto& table = lightResponseTable();
    // The first sample has to be exactly zero, so that the curve starts from no change at all.
    EXPECT_EQ(table[0], 0.0);
    // This comes to about 0.3365, the same share that lifts channel 0 to 85 for an amount of 1.
    EXPECT_NEAR(table[64], 0.72 * (1 - std::exp(-0.6 * 1.0498687664041995)), 1e-15);
    EXPECT_NEAR(table[kLightResponseSamples - 1], 0.72, 1e-15);
}

TEST(ApplyVertexLighting, GammaThenMainThenSpotLight) {
    const struct {
        const char* name;
        VertexColour colour;
        LightAccumulation light;
        VertexColour expected;
    } cases[] = {
        {"no light: gamma only", {128, 3, 254}, {}, {124, 1, 253}},
        {"full main light on mid grey", grey(128), {64, 64, 64, 0, 0, 0}, grey(218)},
        // Dark colours take the main light by their luma, 40 at 0.3125: 36 + floor(219 * 0.72 * 0.3125).
        {"main light on a dark grey", grey(40), {64, 64, 64, 0, 0, 0}, grey(85)},
        {"no main light on black", grey(0), {64, 64, 64, 0, 0, 0}, grey(0)},
        {"spot light on black", grey(0), {0, 0, 0, 64, 64, 64}, grey(183)},
        {"per channel", {128, 128, 128}, {64, 0, 0, 0, 0, 64}, {218, 124, 218}},
        {"a negative sum leaves the colour", {128, 3, 254}, {1, 1, -1e-9, 0, 0, 0}, {128, 3, 254}},
        {"a NaN spot sum leaves the colour", {128, 3, 254}, {0, 0, 0, 0, kNan, 0}, {128, 3, 254}},
        {"an infinite sum leaves the colour", {128, 3, 254}, {kInfinity, 0, 0, 0, 0, 0}, {128, 3, 254}},
    };
    // An unusable sum hands back the colour from before the gamma: {128, 3, 254} stays as it is,
    // where no light at all would give {124, 1, 253}. One bad sum is enough, even if the other
    // five are fine. The main light is scaled down on dark colours, to nothing on black, but the
    // spot light is not, which is why black reaches 183 under a spot.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyVertexLighting(c.colour, c.light), c.expected);
    }
}

NativeLight spot(std::uint8_t kind, PrecisePoint position, PrecisePoint direction) {
    NativeLight light = pointLight(kind, position, {1, 1, 1}, 5200, 1.25);
    light.direction = direction;
    light.isSpot = 1;
    // The cone limits are cosines, of about 12.5 and 25 degrees off the axis, so the inner limit
    // is the larger number.
    light.coneInnerCos = 0.9762960071;
    light.coneOuterCos = 0.906307787;
    return light;
}

TEST(LightAtPoint, WeightsConesAndFacing) {
    // At half the radius the weight is (1 - 1/4)^2 x 2 = 1.125.
    const NativeLight lamp = pointLight(0, {0, 0, 0}, {1, 0.5, 0.25}, 100, 2);
    const LightAccumulation lampSums{1.125, 0.5625, 0.28125, 0, 0, 0};
    // The same falloff as for the lamp, with the spot's radius 5200 and intensity 1.25. At
    // distance 50 it takes off very little, leaving about 1.2498.
    const double onAxis = std::pow(1 - std::pow(50.0 / 5200, 2), 2) * 1.25;
    // A point between the cones, where e = (inner + outer) / 2 and the cone factor is 1/4.
    const double e = (0.9762960071 + 0.906307787) / 2;
    // The point is 50 times a unit vector whose cosine with the +x axis is e. Its distance is
    // still 50, so onAxis holds here too and only the cone factor differs.
    const PrecisePoint between{50 * e, 50 * std::sqrt(1 - e * e), 0};
    const double betweenWeight = onAxis * 0.25;
    // Kinds 5 and 6 fill the spot sums and ignore the normal; kind 2 stands for the spots that do
    // neither.
    NativeLight otherSpot = spot(2, {0, 0, 0}, {1, 0, 0});
    // Each of these copies spoils a single field. They are listed ahead of a good lamp below, so
    // the case also shows that a skipped light does not end the sum.
    NativeLight badPosition = lamp;
    badPosition.position.y = kNan;
    NativeLight noRadius = lamp;
    noRadius.radius = 0;
    NativeLight negativeIntensity = lamp;
    negativeIntensity.intensity = -1;
    NativeLight nanCone = spot(6, {0, 0, 0}, {kNan, 0, 0});
    NativeLight closedCone = spot(6, {0, 0, 0}, {1, 0, 0});
    // With equal cosines the ramp between the cones has no width to divide by. Such a spot adds
    // nothing, even to a point on its axis.
    closedCone.coneOuterCos = closedCone.coneInnerCos;

    // Facing is f = (cosine + 0.12) / 1.12, held between 0 and 1 and smoothed as f * f * (3 - 2 *
    // f). The normal {-3, 4, 0} has cosine 0.6 once normalised, so f = 0.642857, smoothed
    // 0.708455, and 1.125 times that is 0.797012. Taken as unit, its dot product is 3, which holds
    // f at 1 and gives the full weight. Without a normal there is no facing factor.
    const struct {
        const char* name;
        NativeLightSet set;
        PrecisePoint point;
        std::optional<PrecisePoint> normal;
        bool normalIsUnit;
        LightAccumulation expected;
    } cases[] = {
        {"point light", setOf({lamp}), {50, 0, 0}, std::nullopt, false, lampSums},
        {"two lights add",
         setOf({lamp, lamp}),
         {50, 0, 0},
         std::nullopt,
         false,
         {2.25, 1.125, 0.5625, 0, 0, 0}},
        {"at the radius", setOf({lamp}), {100, 0, 0}, std::nullopt, false, {}},
        {"facing the light", setOf({lamp}), {50, 0, 0}, PrecisePoint{-1, 0, 0}, true, lampSums},
        {"facing away", setOf({lamp}), {50, 0, 0}, PrecisePoint{1, 0, 0}, true, {}},
        // Edge-on the facing is 0.12 / 1.12, smoothed: 1.125 x 0.0284246...
        {"edge-on",
         setOf({lamp}),
         {50, 0, 0},
         PrecisePoint{0, 1, 0},
         true,
         {0.035976220845481036, 0.035976220845481036 / 2, 0.035976220845481036 / 4, 0, 0, 0}},
        // A normal of length 5 leaning 53 degrees off the light is normalised unless said to be unit already.
        {"normalised",
         setOf({lamp}),
         {50, 0, 0},
         PrecisePoint{-3, 4, 0},
         false,
         {0.79701166180758, 0.79701166180758 / 2, 0.79701166180758 / 4, 0, 0, 0}},
        {"taken as unit", setOf({lamp}), {50, 0, 0}, PrecisePoint{-3, 4, 0}, true, lampSums},
        // A normal that cannot be used shuts out all but the flashlight and lamp spots.
        {"zero normal",
         setOf({lamp, spot(6, {0, 0, 0}, {1, 0, 0})}),
         {50, 0, 0},
         PrecisePoint{},
         true,
         {0, 0, 0, onAxis, onAxis, onAxis}},
        {"NaN normal", setOf({lamp}), {50, 0, 0}, PrecisePoint{kNan, 1, 0}, true, {}},
        {"lamp spot on its axis",
         setOf({spot(6, {0, 0, 0}, {1, 0, 0})}),
         {50, 0, 0},
         std::nullopt,
         false,
         {0, 0, 0, onAxis, onAxis, onAxis}},
        {"spots ignore facing",
         setOf({spot(5, {0, 0, 0}, {1, 0, 0})}),
         {50, 0, 0},
         PrecisePoint{1, 0, 0},
         true,
         {0, 0, 0, onAxis, onAxis, onAxis}},
        {"between the cones",
         setOf({spot(6, {0, 0, 0}, {1, 0, 0})}),
         between,
         std::nullopt,
         false,
         {0, 0, 0, betweenWeight, betweenWeight, betweenWeight}},
        {"outside the cone", setOf({spot(6, {0, 0, 0}, {1, 0, 0})}), {0, 50, 0}, std::nullopt, false, {}},
        {"at the spot itself", setOf({spot(6, {0, 0, 0}, {1, 0, 0})}), {0, 0, 0}, std::nullopt, false, {}},
        // A spot light of another kind adds to the main sums and faces like a point light.
        {"other spot kinds are main light",
         setOf({otherSpot}),
         {50, 0, 0},
         std::nullopt,
         false,
         {onAxis, onAxis, onAxis, 0, 0, 0}},
        {"other spot kinds face", setOf({otherSpot}), {50, 0, 0}, PrecisePoint{1, 0, 0}, true, {}},
        {"NaN cone direction", setOf({nanCone}), {50, 0, 0}, std::nullopt, false, {}},
        {"closed cone", setOf({closedCone}), {50, 0, 0}, std::nullopt, false, {}},
        {"unusable lights are skipped",
         setOf({badPosition, noRadius, negativeIntensity, lamp}),
         {50, 0, 0},
         std::nullopt,
         false,
         lampSums},
        {"empty set", {}, {50, 0, 0}, std::nullopt, false, {}},
        {"NaN point", setOf({lamp}), {50, kNan, 0}, std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LightAccumulation got = lightAtPoint(c.set, c.point, c.normal, c.normalIsUnit);
        // Both arrays must list the sums in the same order. They are compared one by one because
        // the expected values are rounded and need a tolerance.
        const double sums[6] = {got.red, got.green, got.blue, got.spotRed, got.spotGreen, got.spotBlue};
        const double expected[6] = {c.expected.red,     c.expected.green,     c.expected.blue,
                                    c.expected.spotRed, c.expected.spotGreen, c.expected.spotBlue};
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(sums[i], expected[i], 1e-12) << "sum " << i;
        }
    }
}

// The tables are built once, by whichever thread asks first, and every thread sees them whole.
TEST(VertexLightingTables, BuildOnceAcrossThreads) {
    constexpr int kThreads = 8;
    std::array<const void*, kThreads> gammaTables{};
    std::array<const void*, kThreads> responseTables{};
    std::array<int, kThreads> responses{};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, since the loop changes it while threads run. Each thread
        // writes only its own element of the three arrays, so no lock is needed.
        threads.emplace_back([&, i] {
            // Lighting a colour comes first, so a thread's first use of the tables is through the
            // lighting itself and not through the functions that return them.
            responses[static_cast<std::size_t>(i)] = applyVertexLighting(grey(128), {64, 64, 64, 0, 0, 0}).r;
            gammaTables[static_cast<std::size_t>(i)] = &vertexGammaTable();
            responseTables[static_cast<std::size_t>(i)] = &lightResponseTable();
        });
    }
    // The results may be read only after every thread has been joined.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // A table seen half built could give a value other than 124 + 94 = 218, and a table built
    // twice could show up as a differing address.
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(responses[static_cast<std::size_t>(i)], 218);
        EXPECT_EQ(gammaTables[static_cast<std::size_t>(i)], gammaTables[0]);
        EXPECT_EQ(responseTables[static_cast<std::size_t>(i)], responseTables[0]);
    }
}

} // namespace
} // namespace cx::game::test
