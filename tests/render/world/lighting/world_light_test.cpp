#include "lighting_fixture.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/world/lighting/world_light.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>

namespace cx::game::test {
namespace {

using math::PrecisePoint;
namespace gte = psx::gte;

// The GTE's 64 register words, data then control.
using GteWords = std::array<std::uint32_t, psx::kGteRegisterCount>;

// A light whose space is the world moved by `translation`, possibly turned.
WorldLight lightWith(std::array<std::int16_t, 9> rotation, std::array<std::int32_t, 3> translation) {
    WorldLight light;
    for (int i = 0; i < 9; ++i) {
        light.inverseRotation[i / 3][i % 3] = rotation[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < 3; ++i) {
        light.inverseTranslation[i] = translation[static_cast<std::size_t>(i)];
    }
    return light;
}

constexpr std::array<std::int16_t, 9> kIdentity = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
constexpr std::array<std::int16_t, 9> kTurned = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}; // x from z, z from -x

TEST(ProjectThroughWorldLight, RtpsCases) {
    const WorldLight plain = lightWith(kIdentity, {0, 0, 0});
    const struct {
        const char* name;
        WorldLight light;
        PrecisePoint point;
        std::int32_t h;
        std::optional<WorldLightProjection> expected;
    } cases[] = {
        // H / SZ = 320 / 1000 in 16.16 is 20972 (rounded): 100 * 20972 >> 16 = 32, -50 * 20972 >> 16 = -17
        // (floor).
        {"in front", plain, {100, -50, 1000}, 320, WorldLightProjection{32, -17, 1000}},
        {"depth from the translation",
         lightWith(kIdentity, {0, 0, 1000}),
         {100, -50, 0},
         320,
         WorldLightProjection{32, -17, 1000}},
        {"turned",
         lightWith(kTurned, {0, 0, 0}),
         {-1000, -50, 100},
         320,
         WorldLightProjection{32, -17, 1000}},
        // At depth 160 or less with H 320 the quotient saturates at 0x1FFFF: 100 * 0x1FFFF >> 16 = 199.
        {"depth 160 saturates", plain, {100, 0, 160}, 320, WorldLightProjection{199, 0, 160}},
        {"depth 1 saturates", plain, {100, 0, 1}, 320, WorldLightProjection{199, 0, 1}},
        {"depth 161 divides", plain, {100, 0, 161}, 320, WorldLightProjection{198, 0, 161}},
        {"screen x held to 1023", plain, {1000, -1000, 160}, 320, WorldLightProjection{1023, -1024, 160}},
        {"depth held to 65535",
         lightWith(kIdentity, {0, 0, 100000}),
         {100, 0, 0},
         320,
         WorldLightProjection{0, 0, 65535}},
        {"behind the light", plain, {100, 0, -10}, 320, std::nullopt},
        {"at depth 0", plain, {100, 0, 0}, 320, std::nullopt},
        // Points are rounded half away from zero, then cut to 16 bits as the GTE's vector registers are.
        {"half rounds away", plain, {0.5, -0.5, 4096}, 4096, WorldLightProjection{1, -1, 4096}},
        {"below half rounds down", plain, {0.49, -0.49, 4096}, 4096, WorldLightProjection{0, 0, 4096}},
        {"16-bit wrap", plain, {65536 + 100, -50, 65536 + 1000}, 320, WorldLightProjection{32, -17, 1000}},
        {"H 0", plain, {100, -50, 1000}, 0, std::nullopt},
        {"H negative", plain, {100, -50, 1000}, -320, std::nullopt},
        {"H above 16 bits", plain, {100, -50, 1000}, 65536, std::nullopt},
        {"NaN", plain, {kNan, 0, 1000}, 320, std::nullopt},
        {"infinite", plain, {0, 0, kInfinity}, 320, std::nullopt},
        {"beyond 32 bits", plain, {0, 3e9, 1000}, 320, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(projectThroughWorldLight(c.point, c.light, c.h), c.expected);
    }
}

constexpr std::uint32_t pair(std::int64_t low, std::int64_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16);
}

// The registers of one RTPS of the point (already whole numbers) through the light with distance `h` and no
// screen offset, as a program loads them.
GteWords rtpsWords(const WorldLight& light, const PrecisePoint& point, std::int32_t h) {
    GteWords words{};
    const auto& r = light.inverseRotation;
    psx::writeGteControl(words, gte::RT11RT12, pair(r[0][0], r[0][1]));
    psx::writeGteControl(words, gte::RT13RT21, pair(r[0][2], r[1][0]));
    psx::writeGteControl(words, gte::RT22RT23, pair(r[1][1], r[1][2]));
    psx::writeGteControl(words, gte::RT31RT32, pair(r[2][0], r[2][1]));
    psx::writeGteControl(words, gte::RT33, static_cast<std::uint32_t>(r[2][2]));
    for (std::uint32_t i = 0; i < 3; ++i) {
        psx::writeGteControl(words, gte::TRX + i, static_cast<std::uint32_t>(light.inverseTranslation[i]));
    }
    psx::writeGteControl(words, gte::H, static_cast<std::uint32_t>(h));
    const auto whole = [](double v) { return static_cast<std::int64_t>(v); };
    psx::writeGteData(words, gte::VXY0, pair(whole(point.x), whole(point.y)));
    psx::writeGteData(words, gte::VZ0, static_cast<std::uint32_t>(whole(point.z)));
    return words;
}

// The projection against the GTE itself: the host GTE's RTPS and the emulated R3000's COP2 RTPS over 10,000
// seeded lights, points and distances, half of them in-range scenes and half raw words over the whole input
// range (16-bit wrap of the vector terms, overflowing sums, saturating quotients). Both GTEs must agree on
// the screen word, the depth and FLAG, and the projection must give their screen word and depth whenever it
// gives a result, and give none exactly when their depth is 0.
TEST(ProjectThroughWorldLight, MatchesBothGtesRtps) {
    std::mt19937 random(0x11647);
    int projected = 0;
    int saturated = 0;
    int behind = 0;
    for (int set = 0; set < 10000; ++set) {
        const bool scene = set % 2 == 0;
        std::array<std::int16_t, 9> rotation{};
        std::array<std::int32_t, 3> translation{};
        PrecisePoint point;
        std::int32_t h = 0;
        if (scene) {
            std::uniform_int_distribution<int> term(-4096, 4096);
            std::uniform_int_distribution<std::int32_t> offset(-6000, 6000);
            std::uniform_int_distribution<int> coordinate(-12000, 12000);
            for (auto& t : rotation) {
                t = static_cast<std::int16_t>(term(random));
            }
            for (auto& t : translation) {
                t = offset(random);
            }
            point = {double(coordinate(random)), double(coordinate(random)), double(coordinate(random))};
            h = std::uniform_int_distribution<std::int32_t>(120, 1200)(random);
        } else {
            for (auto& t : rotation) {
                t = static_cast<std::int16_t>(random());
            }
            for (auto& t : translation) {
                t = static_cast<std::int32_t>(random());
            }
            const auto coordinate = [&] { return double(static_cast<std::int32_t>(random())); };
            point = {coordinate(), coordinate(), coordinate()};
            h = std::uniform_int_distribution<std::int32_t>(1, 65535)(random);
        }
        const WorldLight light = lightWith(rotation, translation);
        const GteWords words = rtpsWords(light, point, h);

        GteWords guest = words;
        ASSERT_TRUE(psx::executeGteCommand(guest, 0x4A080001)); // RTPS, sf

        Hal_GTERegisters& host = Hal_GetGTERegisters();
        host = {};
        PGXP_ResetFrame();
        std::copy(words.begin(), words.begin() + 32, host.data.begin());
        std::copy(words.begin() + 32, words.end(), host.control.begin());
        ASSERT_EQ(Hal_GTE_Execute(0x00080001), 1);

        SCOPED_TRACE(testing::Message() << "set " << set);
        const std::uint32_t sxy = host.data[gte::SXY2];
        const std::uint32_t sz = host.data[gte::SZ3];
        ASSERT_EQ(sxy, guest[gte::SXY2]);
        ASSERT_EQ(sz, guest[gte::SZ3]);
        ASSERT_EQ(host.control[gte::FLAG], guest[psx::kGteControlBase + gte::FLAG]);

        const std::optional<WorldLightProjection> projection = projectThroughWorldLight(point, light, h);
        ASSERT_EQ(projection.has_value(), sz != 0);
        if (projection) {
            EXPECT_EQ(pair(projection->x, projection->y), sxy);
            EXPECT_EQ(projection->depth, sz);
            ++projected;
            saturated += (host.control[gte::FLAG] & (1u << 17)) != 0 ? 1 : 0;
        } else {
            ++behind;
        }
    }
    Hal_GetGTERegisters() = {};
    PGXP_ResetFrame();
    // The inputs reached every outcome.
    EXPECT_GT(projected, 2000);
    EXPECT_GT(saturated, 50);
    EXPECT_GT(behind, 2000);
}

constexpr std::uint32_t packedGrey(std::uint32_t level) {
    return level | level << 8 | level << 16;
}

WorldLight termLight(std::int32_t brightness, std::uint32_t spreadShift, std::uint32_t depthShift,
                     std::int32_t cutoff = 0, std::uint32_t colourMask = 0xFFFFFF) {
    WorldLight light;
    light.brightness = brightness;
    light.spreadShift = spreadShift;
    light.depthShift = depthShift;
    light.cutoff = cutoff;
    light.colourMask = colourMask;
    return light;
}

TEST(AddWorldLightTerm, LevelsMasksAndSaturation) {
    const struct {
        const char* name;
        std::uint32_t colour;
        WorldLight light;
        WorldLightProjection projection;
        std::uint32_t expected;
    } cases[] = {
        // Level 0 (brightness 256 less depth 256) still drops each channel's lowest bit.
        {"level 0 clears the low bits", packedGrey(201), termLight(256, 0, 0), {0, 0, 256}, packedGrey(200)},
        {"level 0, even channels", packedGrey(200), termLight(256, 0, 0), {0, 0, 256}, packedGrey(200)},
        {"below the cutoff", packedGrey(201), termLight(256, 0, 0, 1), {0, 0, 256}, packedGrey(201)},
        {"negative level", packedGrey(201), termLight(255, 0, 0), {0, 0, 256}, packedGrey(201)},
        // Depth 1000 >> 2 = 250 leaves level 50: each channel adds 100.
        {"depth shift", 0x00112131, termLight(300, 0, 2), {0, 0, 1000}, 0x00748494},
        {"red mask", 0x00112131, termLight(300, 0, 2, 0, 0x0000FF), {0, 0, 1000}, 0x00102094},
        {"level above 127 saturates at 255",
         packedGrey(0),
         termLight(1000, 0, 0),
         {0, 0, 256},
         packedGrey(254)},
        {"channels saturate", packedGrey(254), termLight(1000, 0, 0), {0, 0, 256}, packedGrey(255)},
        // x sits in the low half of the screen word: shifted 16 it costs 8 >> 16 = 0 in A and 4 in B.
        {"x through the spread", packedGrey(0), termLight(300, 16, 2), {8, 0, 1000}, packedGrey(92)},
        {"x unspread", packedGrey(0), termLight(300, 0, 2), {8, 0, 1000}, packedGrey(0)},
        // Below depth 128 the spread grows by 2 and is the depth term; below 256 by 1.
        {"near: y -4 spread 2", packedGrey(0), termLight(65600, 0, 0), {0, -4, 100}, packedGrey(124)},
        {"middle: y -4 spread 1", packedGrey(0), termLight(65600, 0, 0), {0, -4, 200}, packedGrey(0)},
        {"middle, brighter", packedGrey(0), termLight(131200, 0, 0), {0, -4, 200}, packedGrey(254)},
        {"spread wraps at 32", packedGrey(0), termLight(65538, 30, 0), {0, -4, 100}, packedGrey(0)},
        {"high byte passes", 0x7F000011, termLight(256, 0, 0), {0, 0, 256}, 0x7F000010},
        {"negative colour word", 0x80000011, termLight(1000, 0, 0), {0, 0, 256}, 0x80000011},
        {"depth 0", packedGrey(201), termLight(1000, 0, 0), {0, 0, 0}, packedGrey(201)},
        {"spread shift 32", packedGrey(201), termLight(1000, 32, 0), {0, 0, 256}, packedGrey(201)},
        {"depth shift 40", packedGrey(201), termLight(1000, 0, 40), {0, 0, 256}, packedGrey(201)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(addWorldLightTerm(c.colour, c.light, c.projection), c.expected);
    }
}

} // namespace
} // namespace cx::game::test
