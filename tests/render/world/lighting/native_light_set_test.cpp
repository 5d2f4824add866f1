/*
 * Checks how object, effect and spot candidates become lights, and how those lights are gathered
 * into a set of limited size. The first tests convert single candidates and compare kind, colour,
 * radius and intensity with values worked out from the base profiles. The later ones build whole
 * sets, where class outranks distance and distance outranks input order, and then narrow a set to
 * the lights nearest a point. The source ids given to the candidates show which lights survived
 * and in what order. A randomised test compares the set builder with a plain sort and also fills
 * sets that already hold other lights.
 */
#include "lighting_fixture.h"
#include "render/world/lighting/native_light_set.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace cx::game::test {
namespace {

using math::PrecisePoint;

// The profile fields are red, green, blue, radius and intensity. Kinds 0 to 6 have values of their
// own, while 7 and 255 stand for kinds beyond the table and must give a default profile.
TEST(LightProfile, KindsAndTheirBaseValues) {
    const struct {
        std::uint8_t kind;
        LightProfile profile;
    } cases[] = {
        {0, {1.0, 0.82, 0.58, 1148, 0.18}},
        {1, {0.48, 0.58, 1.0, 623.1999999999999, 0.1}},
        {2, {1.0, 0.36, 0.08, 754.4, 0.16}},
        {3, {1.0, 0.78, 0.42, 861, 0.78}},
        {4, {1.0, 0.43, 0.1, 1804, 0.34}},
        {5, {1.0, 1.0, 1.0, 2800, 0.62}},
        {6, {1.0, 1.0, 1.0, 5200, 1.25}},
        {7, {}},
        {255, {}},
    };
    for (const auto& c : cases) {
        // Without the cast the 8-bit kind would print as a character in the failure message.
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(lightProfileForKind(c.kind), c.profile);
    }
    // The beacon's radius lies one unit in the last place below 623.2.
    EXPECT_EQ(lightProfileForKind(1).radius, std::nextafter(623.2, 0.0));
}

// What one conversion gave: nothing, or the light's kind, colour, radius and intensity.
struct Expected {
    // Has no default, so each row must say whether it expects a light; {false} is then enough for
    // a refused candidate.
    bool light;
    std::uint8_t kind = 0;
    PrecisePoint colour{};
    double radius = 0;
    double intensity = 0;
};

// Compares the light's base values only; position, source id and the spot fields are checked
// separately in the tests. The ASSERT leaves just this helper, so the caller's loop goes on to its
// next row.
void expectLight(const std::optional<NativeLight>& got, const Expected& expected) {
    ASSERT_EQ(got.has_value(), expected.light);
    if (!got) {
        return;
    }
    EXPECT_EQ(got->kind, expected.kind);
    // The expected values are products such as 0.34 * 2 * 0.25, which may round differently when
    // multiplied in another order, so a few units in the last place are allowed.
    EXPECT_DOUBLE_EQ(got->colour.x, expected.colour.x);
    EXPECT_DOUBLE_EQ(got->colour.y, expected.colour.y);
    EXPECT_DOUBLE_EQ(got->colour.z, expected.colour.z);
    EXPECT_DOUBLE_EQ(got->radius, expected.radius);
    EXPECT_DOUBLE_EQ(got->intensity, expected.intensity);
}

// The beacon shows one of these two colours in place of its profile's (0.48, 0.58, 1.0), and its
// intensity becomes 0.22 or 0.13 rather than the profile's 0.1.
constexpr PrecisePoint kRed{1.0, 0.1, 0.06};
constexpr PrecisePoint kBlue{0.08, 0.22, 1.0};
constexpr PrecisePoint kLampColour{1.0, 0.82, 0.58};

// Works on a copy, so the shared lamp stays untinted for the other rows.
ObjectLightCandidate tinted(ObjectLightCandidate c, PrecisePoint tint, double radiusScale,
                            double intensityScale) {
    c.hasTint = 1;
    c.tint = tint;
    c.radiusScale = radiusScale;
    c.intensityScale = intensityScale;
    return c;
}

// In the beacon rows the phase is (sequence / 2 + object index) mod 4: sequence 4 with index 1
// gives 3, and sequence 8 with index 0 wraps to 0. Tint and scales are accepted or dropped
// together. The rows sit on both sides of the limits: a tint component of 2 passes and 3 does not,
// a radius scale of 0.0625 passes and 0.05 does not, an intensity scale of 8 passes and 9 does
// not.
TEST(NativeLightFromObject, FlickerBlinkTintAndScales) {
    const ObjectLightCandidate lamp = objectCandidate(0, {10, 20, 30});
    const struct {
        const char* name;
        ObjectLightCandidate candidate;
        std::uint64_t sequence;
        Expected expected;
    } cases[] = {
        // The fire's hash of sequence 0 and object 0 is 0: the smallest flicker.
        {"fire at sequence 0",
         objectCandidate(2, {}),
         0,
         {true, 2, {1.0, 0.36, 0.08}, 754.4 * 0.92, 0.16 * 0.78}},
        // The beacon's phase steps every two sequence numbers: blue bright, red dim, red bright, blue dim.
        {"beacon phase 0", objectCandidate(1, {}), 0, {true, 1, kBlue, 623.1999999999999, 0.22}},
        {"beacon phase 0, odd sequence",
         objectCandidate(1, {}),
         1,
         {true, 1, kBlue, 623.1999999999999, 0.22}},
        {"beacon phase 1", objectCandidate(1, {}), 2, {true, 1, kRed, 623.1999999999999, 0.13}},
        {"beacon phase 2", objectCandidate(1, {}), 4, {true, 1, kRed, 623.1999999999999, 0.22}},
        {"beacon phase 3", objectCandidate(1, {}), 6, {true, 1, kBlue, 623.1999999999999, 0.13}},
        {"beacon phase wraps", objectCandidate(1, {}), 8, {true, 1, kBlue, 623.1999999999999, 0.22}},
        {"beacon of index 1 one phase ahead",
         objectCandidate(1, {}, 1),
         0,
         {true, 1, kRed, 623.1999999999999, 0.13}},
        {"beacon of index 1 at phase 3",
         objectCandidate(1, {}, 1),
         4,
         {true, 1, kBlue, 623.1999999999999, 0.13}},
        {"valid tint and scales",
         tinted(lamp, {0.5, 1.5, 2.0}, 2.0, 0.5),
         0,
         {true, 0, {0.5, 1.5, 2.0}, 2296, 0.09}},
        {"scales without tint",
         [&] {
             // The scales apply without a tint as well: the colour stays the profile's, while
             // radius and intensity become 71.75 and 1.44.
             ObjectLightCandidate c = lamp;
             c.tint = {0.1, 0.1, 0.1}; // not used while hasTint is clear
             c.radiusScale = 0.0625;
             c.intensityScale = 8;
             return c;
         }(),
         0,
         {true, 0, kLampColour, 1148 * 0.0625, 0.18 * 8}},
        // A tint out of range drops the scales as well.
        {"tint (3, 1, 1)", tinted(lamp, {3, 1, 1}, 2.0, 0.5), 0, {true, 0, kLampColour, 1148, 0.18}},
        {"NaN tint", tinted(lamp, {kNan, 1, 1}, 2.0, 0.5), 0, {true, 0, kLampColour, 1148, 0.18}},
        // A scale out of range drops the tint as well.
        {"radius scale 0.05",
         tinted(lamp, {0.5, 0.5, 0.5}, 0.05, 1.0),
         0,
         {true, 0, kLampColour, 1148, 0.18}},
        {"intensity scale 9", tinted(lamp, {0.5, 0.5, 0.5}, 1.0, 9), 0, {true, 0, kLampColour, 1148, 0.18}},
        {"infinite scale",
         tinted(lamp, {0.5, 0.5, 0.5}, kInfinity, 1.0),
         0,
         {true, 0, kLampColour, 1148, 0.18}},
        // Candidates that give no light.
        {"kind 3", objectCandidate(3, {}), 0, {false}},
        {"hidden",
         [&] {
             ObjectLightCandidate c = lamp;
             c.hidden = 1;
             return c;
         }(),
         0,
         {false}},
        {"no model",
         [&] {
             ObjectLightCandidate c = lamp;
             c.hasModel = 0;
             return c;
         }(),
         0,
         {false}},
        {"disabled",
         [&] {
             ObjectLightCandidate c = lamp;
             c.enabled = 0;
             return c;
         }(),
         0,
         {false}},
        {"not valid",
         [&] {
             ObjectLightCandidate c = lamp;
             c.valid = 0;
             return c;
         }(),
         0,
         {false}},
        {"NaN position", objectCandidate(0, {0, kNan, 0}), 0, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectLight(nativeLightFromObject(c.candidate, c.sequence), c.expected);
    }
    // The fields that expectLight leaves out: the position is carried over, the object index
    // becomes the source id, and the spot fields keep their neutral values.
    const std::optional<NativeLight> light = nativeLightFromObject(objectCandidate(0, {10, 20, 30}, 77), 5);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->position, (PrecisePoint{10, 20, 30}));
    EXPECT_EQ(light->sourceId, 77u);
    EXPECT_EQ(light->isEffect, 0);
    EXPECT_EQ(light->isSpot, 0);
    // A cosine of -1 is a half-angle of 180 degrees, a cone that takes in every direction.
    EXPECT_EQ(light->coneInnerCos, -1.0);
    EXPECT_EQ(light->coneOuterCos, -1.0);
    EXPECT_EQ(light->direction, (PrecisePoint{}));
}

TEST(NativeLightFromObject, FireFlickerStaysInItsRange) {
    // Two sequence numbers share one flicker, so 64 of them cover 32 flicker steps of object 9.
    // Radius may run from 0.92 to 1.04 of its base and intensity from 0.78 to 1.12.
    for (std::uint64_t sequence = 0; sequence < 64; ++sequence) {
        const std::optional<NativeLight> light = nativeLightFromObject(objectCandidate(2, {}, 9), sequence);
        ASSERT_TRUE(light);
        EXPECT_GE(light->radius, 754.4 * 0.92);
        EXPECT_LE(light->radius, 754.4 * 1.04);
        EXPECT_GE(light->intensity, 0.16 * 0.78);
        EXPECT_LE(light->intensity, 0.16 * 1.12);
    }
    // Sequences 0 and 1 share a flicker (the guest draws two frames of one step), 2 moves on.
    EXPECT_EQ(nativeLightFromObject(objectCandidate(2, {}, 9), 0)->radius,
              nativeLightFromObject(objectCandidate(2, {}, 9), 1)->radius);
    // A hash could give two steps the same value, so this holds for the chosen object and steps
    // rather than for any pair.
    EXPECT_NE(nativeLightFromObject(objectCandidate(2, {}, 9), 0)->radius,
              nativeLightFromObject(objectCandidate(2, {}, 9), 2)->radius);
}

// The fixed position and id 5 let the test below recognise the source; scale and the two counters
// are what the rows vary.
EffectLightCandidate effect(std::uint8_t type, double scale, std::uint16_t remaining, std::uint16_t total) {
    EffectLightCandidate c = effectCandidate(type, {1, 2, 3}, 5);
    c.scale = scale;
    c.remaining = remaining;
    c.total = total;
    return c;
}

// Radius and intensity grow with the root of the scale, and intensity alone also fades by
// remaining / total. For the explosion that gives 1804 * 2 = 3608 and 0.34 * 2 * 0.25 = 0.17. The
// muzzle flash shows the lower limit: scale 0.01 gives a factor of 0.5, the root of 0.25, not 0.1.
// Effect types are not light kinds: type 3 gives kind 4, type 4 gives kind 2, and types 0 and 5
// give kind 3.
TEST(NativeLightFromEffect, KindsSizeAndFade) {
    const struct {
        const char* name;
        EffectLightCandidate candidate;
        Expected expected;
    } cases[] = {
        // Scale 9 is held at 4, whose root doubles radius and intensity; 3 of 12 remaining fades to a
        // quarter.
        {"explosion, scale 9, 3 of 12",
         effect(3, 9, 3, 12),
         {true, 4, {1.0, 0.43, 0.1}, 1804 * 2, 0.34 * 2 * 0.25}},
        {"steady fire is not faded", effect(4, 1, 1, 10), {true, 2, {1.0, 0.36, 0.08}, 754.4, 0.16}},
        {"muzzle flash", effect(0, 0.01, 1, 2), {true, 3, {1.0, 0.78, 0.42}, 861 * 0.5, 0.78 * 0.5 * 0.5}},
        {"type 5 is a muzzle flash", effect(5, 1, 1, 1), {true, 3, {1.0, 0.78, 0.42}, 861, 0.78}},
        {"tinted",
         [] {
             EffectLightCandidate c = effect(3, 1, 1, 1);
             c.hasTint = 1;
             c.tint = {0.2, 0.4, 0.6};
             // Halves the radius from 1804 to 902; the intensity scale is left at its default, and
             // the intensity stays 0.34.
             c.radiusScale = 0.5;
             return c;
         }(),
         {true, 4, {0.2, 0.4, 0.6}, 902, 0.34}},
        {"type 1", effect(1, 1, 1, 1), {false}},
        {"type 2", effect(2, 1, 1, 1), {false}},
        {"remaining above total", effect(3, 1, 13, 12), {false}},
        {"remaining 0", effect(3, 1, 0, 12), {false}},
        {"total 0", effect(3, 1, 0, 0), {false}},
        {"scale 0", effect(3, 0, 1, 1), {false}},
        {"NaN scale", effect(3, kNan, 1, 1), {false}},
        {"inactive",
         [] {
             EffectLightCandidate c = effect(3, 1, 1, 1);
             c.active = 0;
             return c;
         }(),
         {false}},
        {"infinite position",
         [] {
             EffectLightCandidate c = effect(3, 1, 1, 1);
             // One non-finite coordinate is enough to refuse the candidate.
             c.position.z = kInfinity;
             return c;
         }(),
         {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectLight(nativeLightFromEffect(c.candidate), c.expected);
    }
    const std::optional<NativeLight> light = nativeLightFromEffect(effect(3, 1, 1, 1));
    ASSERT_TRUE(light);
    EXPECT_EQ(light->sourceId, 5u);
    EXPECT_EQ(light->isEffect, 1);
    EXPECT_EQ(light->isSpot, 0);
}

// The direction comes out at unit length whatever length went in: (0, 0, -8) becomes (0, 0, -1),
// and (3, 4, 0), of length 5, becomes (0.6, 0.8, 0).
TEST(NativeLightFromSpot, ConesDirectionAndRefusals) {
    const std::optional<NativeLight> lamp =
        nativeLightFromSpot(spotSource(6, {1, 2, 3}, {0, 0, -8}, 0x80100000));
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->direction, (PrecisePoint{0, 0, -1}));
    // The cones are stored as cosines, so the wider outer cone has the smaller number: these two
    // are half-angles of 12.5 and 25 degrees. The flashlight's below are 16 and 28.
    EXPECT_EQ(lamp->coneInnerCos, 0.9762960071);
    EXPECT_EQ(lamp->coneOuterCos, 0.906307787);
    EXPECT_EQ(lamp->radius, 5200);
    EXPECT_EQ(lamp->intensity, 1.25);
    // A spot is identified by its owner's address, where objects use their index and effects their
    // id.
    EXPECT_EQ(lamp->sourceId, 0x80100000u);
    EXPECT_EQ(lamp->isSpot, 1);
    EXPECT_EQ(lamp->isEffect, 0);
    const std::optional<NativeLight> flashlight = nativeLightFromSpot(spotSource(5, {}, {3, 4, 0}));
    ASSERT_TRUE(flashlight);
    EXPECT_DOUBLE_EQ(flashlight->direction.x, 0.6);
    EXPECT_DOUBLE_EQ(flashlight->direction.y, 0.8);
    EXPECT_EQ(flashlight->coneInnerCos, 0.9612616959);
    EXPECT_EQ(flashlight->coneOuterCos, 0.8829475929);

    SpotLightSource invalid = spotSource(5, {}, {0, 1, 0});
    invalid.valid = 0;
    SpotLightSource disabled = spotSource(5, {}, {0, 1, 0});
    disabled.enabled = 0;
    // Kinds 4 and 7 lie just outside the two spot kinds, 5 and 6. A direction of length 1e-7 is
    // too short to normalise, and the squares of 1e300 overflow to infinity, so finite components
    // alone do not make a usable direction.
    const SpotLightSource refused[] = {
        spotSource(4, {}, {0, 1, 0}),
        spotSource(7, {}, {0, 1, 0}),
        spotSource(5, {}, {0, 1e-7, 0}),
        spotSource(5, {}, {0, kNan, 0}),
        spotSource(5, {kInfinity, 0, 0}, {0, 1, 0}),
        spotSource(6, {}, {1e300, 1e300, 0}),
        invalid,
        disabled,
    };
    for (const SpotLightSource& s : refused) {
        EXPECT_FALSE(nativeLightFromSpot(s));
    }
}

// Lists the ids in slot order up to count, so a comparison checks both which lights were kept and
// how they are ordered.
std::vector<std::uint32_t> sourceIds(const NativeLightSet& set) {
    std::vector<std::uint32_t> ids;
    for (std::uint64_t i = 0; i < set.count; ++i) {
        ids.push_back(set.lights[i].sourceId);
    }
    return ids;
}

// The end is left out: range(0, 32) gives 32 ids, 0 to 31.
std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t end) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = first; i < end; ++i) {
        ids.push_back(i);
    }
    return ids;
}

// Ids are set apart by class, 100 and up for effects, 200 and up for spots and 300 and up for
// objects, so a wrong list shows which class got in.
TEST(BuildNativeLightSet, RankingAndOrder) {
    // 40 objects whose distances are a shuffle of 0..39 hundreds of units: the 32 nearest stay, in input
    // order, whatever order the replacements left them in.
    std::vector<ObjectLightCandidate> shuffledObjects;
    std::vector<std::uint32_t> nearest;
    for (std::uint32_t i = 0; i < 40; ++i) {
        // 7 and 40 share no factor, so each rank from 0 to 39 comes up exactly once: input 1 gets
        // rank 7, and input 6 gets 42 mod 40 = 2.
        const std::uint32_t rank = (i * 7) % 40;
        shuffledObjects.push_back(objectCandidate(0, {100.0 * rank + 10, 0, 0}, i));
        if (rank < 32) {
            // Collected by rising i rather than by rank, which is the input order the set must
            // come out in.
            nearest.push_back(i);
        }
    }
    std::vector<EffectLightCandidate> equalEffects;
    for (std::uint32_t i = 0; i < 33; ++i) {
        // Points at z 50 and -50 are equally far from the reference, so only the input number can
        // decide, and the last of the 33 is the one dropped.
        equalEffects.push_back(effectCandidate(3, {0, 0, i % 2 == 0 ? 50.0 : -50.0}, i));
    }
    std::vector<EffectLightCandidate> farEffects;
    std::vector<SpotLightSource> nearSpots;
    std::vector<ObjectLightCandidate> nearObjects;
    for (std::uint32_t i = 0; i < 32; ++i) {
        // The effects lie at 9000 and beyond, the spots and objects at distance 1, so a ranking
        // that put distance before class would fail here.
        farEffects.push_back(effectCandidate(3, {9000.0 + i, 0, 0}, 100 + i));
        nearSpots.push_back(spotSource(5, {1, 0, 0}, {0, 1, 0}, 200 + i));
        nearObjects.push_back(objectCandidate(0, {1, 0, 0}, 300 + i));
    }
    // Sixteen effects and sixteen spots fill the 32 places exactly, leaving none for the objects
    // however near they are.
    std::vector<EffectLightCandidate> sixteenEffects(farEffects.begin(), farEffects.begin() + 16);
    std::vector<SpotLightSource> sixteenSpots(nearSpots.begin(), nearSpots.begin() + 16);
    // A candidate that gives no light still takes an input number.
    std::vector<EffectLightCandidate> mixedEffects = {effectCandidate(1, {}, 1), effectCandidate(3, {}, 2)};
    std::vector<ObjectLightCandidate> mixedObjects = {objectCandidate(0, {5, 0, 0}, 3)};
    std::vector<SpotLightSource> mixedSpots = {spotSource(6, {9, 0, 0}, {1, 0, 0}, 4)};

    const std::vector<std::uint32_t> spotIds = range(200, 232);
    std::vector<std::uint32_t> effectsThenSpots = range(100, 116);
    effectsThenSpots.insert(effectsThenSpots.end(), spotIds.begin(), spotIds.begin() + 16);
    const struct {
        const char* name;
        std::vector<ObjectLightCandidate> objects;
        std::vector<EffectLightCandidate> effects;
        std::vector<SpotLightSource> spots;
        PrecisePoint reference;
        std::vector<std::uint32_t> ids;
    } cases[] = {
        {"40 objects keep the 32 nearest", shuffledObjects, {}, {}, {}, nearest},
        {"33 equal effects keep the first 32", {}, equalEffects, {}, {}, range(0, 32)},
        {"32 effects shut out near spots and objects",
         nearObjects,
         farEffects,
         nearSpots,
         {},
         range(100, 132)},
        {"32 effects and spots shut out near objects",
         nearObjects,
         sixteenEffects,
         sixteenSpots,
         {},
         effectsThenSpots},
        {"effects, then spots, then objects", mixedObjects, mixedEffects, mixedSpots, {}, {2, 4, 3}},
        {"a NaN reference gives an empty set", nearObjects, farEffects, nearSpots, {0, kNan, 0}, {}},
        {"an infinite reference gives an empty set", nearObjects, {}, {}, {kInfinity, 0, 0}, {}},
        {"no input", {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments go objects, effects, reference, spots, but the input numbers run effects,
        // spots, objects. That is why the mixed row expects ids 2, 4, 3.
        const NativeLightSet set = buildNativeLightSet(c.objects, c.effects, c.reference, c.spots, 0);
        EXPECT_EQ(sourceIds(set), c.ids);
        // Slots past count must hold default lights, not leftovers from candidates that were
        // replaced.
        for (std::uint64_t i = set.count; i < kNativeLightCapacity; ++i) {
            EXPECT_EQ(set.lights[i], NativeLight{}) << i;
        }
    }
}

// Random mixes of effects, spots and objects, some giving no light and many at tied distances, against the
// ranking written out plainly: the best 32 by class, then distance, then input number, listed in input
// order. The set built in place over a full set of other lights must equal the one built afresh, and so must
// the next one built over it.
TEST(BuildNativeLightSet, MatchesThePlainRankingAndBuildsInPlaceOverAnyContents) {
    // A fixed seed makes each run draw the same mixes, so a failure can be repeated from its
    // trace.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        // The unsigned product wraps at 32 bits by design. The low bits of such a generator repeat
        // after short periods, so they are shifted out before the remainder is taken.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    NativeLightSet stale;
    for (std::uint32_t i = 0; i < kNativeLightCapacity; ++i) {
        // Ids from 5000 up cannot be mistaken for input ids, which stay below 96, so a light left
        // over from the old contents stands out.
        stale.lights[i] = pointLight(2, {7.0 * i, 1, 2}, {1, 1, 1}, 900, 0.5, 5000 + i);
    }
    stale.count = kNativeLightCapacity;
    // These two are declared outside the loops and never reset, so each round fills them over the
    // result of the round before.
    NativeLightSet reused = stale;
    NativeLightSet reusedSubset = stale;
    // The counts are out of order on purpose: 40 then 0 and 96 then 2 make a reused set shrink
    // sharply, while 31, 32 and 33 sit around its capacity.
    for (const std::uint32_t count : {40u, 0u, 1u, 12u, 31u, 32u, 33u, 64u, 96u, 2u}) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(testing::Message() << count << " inputs, round " << round);
            std::vector<EffectLightCandidate> effects;
            std::vector<SpotLightSource> spots;
            std::vector<ObjectLightCandidate> objects;
            // The sort key of the plain ranking: class first, with a higher rank better, then
            // squared distance, then input number.
            struct Ranked {
                int rank;
                double distance;
                std::uint32_t input;
            };
            std::vector<Ranked> lit;
            for (std::uint32_t i = 0; i < count; ++i) {
                // Few distinct distances, so that ties between classes and within them are common.
                const double x = 100.0 * (1 + next(6));
                // About one candidate in five is made one that gives no light, by a type, kind or
                // hidden flag that the conversion refuses.
                const bool gives = next(5) != 0;
                switch (next(3)) {
                case 0:
                    // The id is the order of drawing, which differs from the input number once the
                    // candidates are split over three lists. Each class lies on its own axis, so
                    // its squared distance from the origin is simply x * x.
                    effects.push_back(effectCandidate(gives ? 3 : 1, {x, 0, 0}, i));
                    break;
                case 1:
                    spots.push_back(spotSource(gives ? 5 : 4, {0, x, 0}, {0, 0, 1}, i));
                    break;
                default: {
                    ObjectLightCandidate object = objectCandidate(0, {0, 0, x}, i);
                    object.hidden = gives ? 0 : 1;
                    objects.push_back(object);
                    break;
                }
                }
            }
            // The input numbers run over the effects, then the spots, then the objects.
            std::vector<std::uint32_t> idsByInput;
            std::uint32_t input = 0;
            // Must be called in input order. The number advances for a candidate without light
            // too, so idsByInput keeps one entry per candidate and can be indexed by input number.
            const auto note = [&](bool gives, int rank, double x, std::uint32_t id) {
                if (gives) {
                    lit.push_back({rank, x * x, input});
                }
                idsByInput.push_back(id);
                ++input;
            };
            for (const EffectLightCandidate& e : effects) {
                // Effects rank 3, spots 2 and objects 1. Whether a candidate gives light is read
                // back from the field the draw above set.
                note(e.type == 3, 3, e.position.x, e.id);
            }
            for (const SpotLightSource& spot : spots) {
                note(spot.kind == 5, 2, spot.position.y, spot.ownerAddress);
            }
            for (const ObjectLightCandidate& o : objects) {
                note(o.hidden == 0, 1, o.position.z, o.objectIndex);
            }
            // Input numbers are unique, so no two entries compare equal and the result does not
            // depend on std::sort keeping ties in order.
            std::sort(lit.begin(), lit.end(), [](const Ranked& a, const Ranked& b) {
                return a.rank != b.rank           ? a.rank > b.rank
                       : a.distance != b.distance ? a.distance < b.distance
                                                  : a.input < b.input;
            });
            // The minimum keeps this from growing the list: 40 entries become 32, and 5 stay 5.
            lit.resize(std::min<std::size_t>(lit.size(), kNativeLightCapacity));
            // The cut has to come first, while the best are in front; only then may the survivors
            // go back to input order.
            std::sort(lit.begin(), lit.end(),
                      [](const Ranked& a, const Ranked& b) { return a.input < b.input; });
            std::vector<std::uint32_t> expected;
            for (const Ranked& r : lit) {
                expected.push_back(idsByInput[r.input]);
            }

            const NativeLightSet built = buildNativeLightSet(objects, effects, {}, spots, 0);
            EXPECT_EQ(sourceIds(built), expected);
            // Starts from the full set of foreign lights in each round, whereas reused carries its
            // own history along.
            NativeLightSet filled = stale;
            fillNativeLightSet(filled, objects, effects, {}, spots, 0);
            EXPECT_EQ(filled, built);
            // Over the previous round's set, whether it held more lights or fewer.
            fillNativeLightSet(reused, objects, effects, {}, spots, 0);
            EXPECT_EQ(reused, built);

            // The terrain's subset of it, in place too, also into the very set it reads.
            const NativeLightSet subset = selectNearLightSubset(built, {50, 50, 50});
            NativeLightSet subsetFilled = stale;
            // The subset is measured from (50, 50, 50), not from the origin the set was built
            // around, so its distances have to be worked out anew.
            fillNearLightSubset(subsetFilled, built, {50, 50, 50});
            EXPECT_EQ(subsetFilled, subset);
            fillNearLightSubset(reusedSubset, built, {50, 50, 50});
            EXPECT_EQ(reusedSubset, subset);
            // Source and destination are the same object here, so the fill must not overwrite a
            // light it still has to read.
            NativeLightSet own = built;
            fillNearLightSubset(own, own, {50, 50, 50});
            EXPECT_EQ(own, subset);
            // All lights built here are effects, spots or objects of kind 0, so none is barred
            // from the subset and only its capacity limits the count.
            EXPECT_EQ(subset.count, std::min<std::uint64_t>(built.count, kNearLightCapacity));
        }
    }
}

// Sequence 0 puts beacon 0 in phase 0, blue, and sequence 2 in phase 1, red, so the colours show
// that the builder hands its sequence on to the object conversion.
TEST(BuildNativeLightSet, ObjectsLightWithTheGivenSequence) {
    const ObjectLightCandidate beacon = objectCandidate(1, {}, 0);
    const NativeLightSet atZero = buildNativeLightSet({&beacon, 1}, {}, {}, {}, 0);
    const NativeLightSet atTwo = buildNativeLightSet({&beacon, 1}, {}, {}, {}, 2);
    ASSERT_EQ(atZero.count, 1u);
    ASSERT_EQ(atTwo.count, 1u);
    EXPECT_EQ(atZero.lights[0].colour, kBlue);
    EXPECT_EQ(atTwo.lights[0].colour, kRed);
}

TEST(SelectNearLightSubset, KeepsTheNearestTwelveInSceneOrder) {
    // 20 object lights whose distances from the origin are a shuffle: the 12 nearest, in scene order.
    NativeLightSet scene;
    std::vector<std::uint32_t> nearest;
    for (std::uint32_t i = 0; i < 20; ++i) {
        // 3 and 20 share no factor, so each rank from 0 to 19 comes up once and the distances are
        // 1, 11 and so on up to 191.
        const std::uint32_t rank = (i * 3) % 20;
        scene.lights[i] = pointLight(0, {0, 0, 10.0 * rank + 1}, {1, 1, 1}, 1000, 1, i);
        if (rank < 12) {
            nearest.push_back(i);
        }
    }
    scene.count = 20;
    // The overload that takes only a point reads this process-wide set, so it has to be filled
    // before the call.
    gSceneLightSet = scene;
    const NativeLightSet subset = selectNearLightSubset(PrecisePoint{});
    EXPECT_EQ(sourceIds(subset), nearest);

    // Effects and spots outrank objects whatever the distance; an object light of kind 3 or above takes no
    // part, and the non-finite point gives nothing.
    NativeLightSet mixed;
    mixed.lights[0] = pointLight(0, {1, 0, 0}, {1, 1, 1}, 1000, 1, 10);
    // As near as the first object but of kind 4, and marked neither effect nor spot, so it must be
    // passed over.
    mixed.lights[1] = pointLight(4, {1, 0, 0}, {1, 1, 1}, 1000, 1, 11);
    for (std::uint32_t i = 0; i < 12; ++i) {
        NativeLight far = pointLight(4, {5000.0 + i, 0, 0}, {1, 1, 1}, 1000, 1, 20 + i);
        // Even entries are effects and odd ones spots, so each of the twelve has exactly one of
        // the marks that let a light of kind 4 take part.
        far.isEffect = i % 2 == 0;
        far.isSpot = i % 2 == 1;
        mixed.lights[2 + i] = far;
    }
    mixed.count = 14;
    // The twelve effects and spots at 5000 and beyond fill the subset, and the object at distance
    // 1 is left out.
    EXPECT_EQ(sourceIds(selectNearLightSubset(mixed, {})), range(20, 32));
    mixed.count = 3;
    // With count 3 only ids 10, 11 and 20 are seen. 11 is barred, and 10 comes before 20 although
    // the effect outranks it, because the result keeps scene order.
    EXPECT_EQ(sourceIds(selectNearLightSubset(mixed, {})), (std::vector<std::uint32_t>{10, 20}));
    EXPECT_EQ(selectNearLightSubset(mixed, {kNan, 0, 0}).count, 0u);
    // A count beyond the array is held to it.
    mixed.count = 1000;
    EXPECT_EQ(selectNearLightSubset(mixed, {}).count, 12u);
}

} // namespace
} // namespace cx::game::test
