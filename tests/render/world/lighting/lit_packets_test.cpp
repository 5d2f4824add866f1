#include "lighting_fixture.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/lit_packets.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using game::VertexColour;
using math::GteShortVector;
using math::PrecisePoint;

// The scene set holds one point light at (0, 0, 200) that lifts 128 to 218 where it reaches, facing or not;
// grey 128 that it misses comes out as its gamma, 124.
class LitPacketsTest : public game::test::LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        game::gSceneLightSet =
            game::test::setOf({game::test::pointLight(0, {0, 0, 200}, {1, 1, 1}, 1000, 100)});
    }
};

constexpr std::uint8_t kLit = 218;
constexpr std::uint8_t kUnlit = 124;

TEST_F(LitPacketsTest, ClipVertexCarriesPositionTexelsAndLitColour) {
    const struct {
        const char* name;
        bool lit;
        PrecisePoint normal;
        std::uint8_t expected;
    } cases[] = {
        {"unlit keeps its colour", false, {0, 0, -1}, 128},
        {"lit facing the light", true, {0, 0, -1}, kLit},
        {"lit facing away", true, {0, 0, 1}, kUnlit},
        // A normal this short is no normal: the light reaches the vertex whatever its facing.
        {"lit with a vanishing normal", true, {0, 0, 1e-4}, kLit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipVertex v = makeLitClipVertex({-5, 7, 300}, 0x3412, {128, 128, 128}, c.lit, c.normal);
        EXPECT_EQ(v.x, -5);
        EXPECT_EQ(v.y, 7);
        EXPECT_EQ(v.z, 300);
        EXPECT_EQ(v.u, 0x12);
        EXPECT_EQ(v.v, 0x34);
        EXPECT_EQ(v.r, c.expected);
        EXPECT_EQ(v.g, c.expected);
        EXPECT_EQ(v.b, c.expected);
    }
}

GouraudTexturedTrianglePacket greyTriangle() {
    GouraudTexturedTrianglePacket p{};
    p.r0 = p.g0 = p.b0 = p.r1 = p.g1 = p.b1 = p.r2 = p.g2 = p.b2 = 128;
    p.code = 0x34;
    p.x0 = 1;
    p.y1 = 2;
    p.u2 = 3;
    p.clut = 0x7FC0;
    p.tpage = 0x0015;
    return p;
}

TEST_F(LitPacketsTest, TriangleVerticesLightWithTheirOwnNormals) {
    GouraudTexturedTrianglePacket p = greyTriangle();
    const std::array<GteShortVector, 3> positions = {GteShortVector{0, 0, 300}, {10, 0, 300}, {0, 10, 300}};
    // Toward the light (it lies at smaller z), away from it, and zero, which shuts out all but the spots.
    relightTrianglePacket(p, positions, {PrecisePoint{0, 0, -1}, {0, 0, 1}, {0, 0, 0}});
    EXPECT_EQ((VertexColour{p.r0, p.g0, p.b0}), (VertexColour{kLit, kLit, kLit}));
    EXPECT_EQ((VertexColour{p.r1, p.g1, p.b1}), (VertexColour{kUnlit, kUnlit, kUnlit}));
    EXPECT_EQ((VertexColour{p.r2, p.g2, p.b2}), (VertexColour{kUnlit, kUnlit, kUnlit}));
    // Everything else of the packet stays.
    GouraudTexturedTrianglePacket expected = greyTriangle();
    expected.r0 = expected.g0 = expected.b0 = kLit;
    expected.r1 = expected.g1 = expected.b1 = expected.r2 = expected.g2 = expected.b2 = kUnlit;
    EXPECT_EQ(std::memcmp(&p, &expected, sizeof(p)), 0);
}

GouraudTexturedQuadPacket greyQuad() {
    GouraudTexturedQuadPacket p{};
    p.r0 = p.g0 = p.b0 = p.r1 = p.g1 = p.b1 = p.r2 = p.g2 = p.b2 = p.r3 = p.g3 = p.b3 = 128;
    p.code = 0x3C;
    p.tpage = 0x0015;
    return p;
}

TEST_F(LitPacketsTest, ADegenerateQuadIsLitOnlyBySpotsAndWorldLights) {
    const std::array<GteShortVector, 4> positions = {
        GteShortVector{0, 0, 300}, {10, 0, 300}, {0, 10, 300}, {10, 10, 300}};
    GouraudTexturedQuadPacket facing = greyQuad();
    relightQuadPacket(facing, positions, {0, 0, -1});
    EXPECT_EQ((VertexColour{facing.r3, facing.g3, facing.b3}), (VertexColour{kLit, kLit, kLit}));

    // A zero face normal: the point light is shut out.
    GouraudTexturedQuadPacket degenerate = greyQuad();
    relightQuadPacket(degenerate, positions, {0, 0, 0});
    EXPECT_EQ((VertexColour{degenerate.r0, degenerate.g0, degenerate.b0}),
              (VertexColour{kUnlit, kUnlit, kUnlit}));
    EXPECT_EQ((VertexColour{degenerate.r3, degenerate.g3, degenerate.b3}),
              (VertexColour{kUnlit, kUnlit, kUnlit}));

    // A lamp spot shining down the z axis at vertex 0 still lights it; vertex 3 lies outside its cone.
    game::NativeLight lampSpot = game::test::pointLight(6, {0, 0, 0}, {1, 1, 1}, 5200, 100);
    lampSpot.isSpot = 1;
    lampSpot.direction = {0, 0, 1};
    lampSpot.coneInnerCos = 0.9999;
    lampSpot.coneOuterCos = 0.999;
    game::gSceneLightSet.lights[1] = lampSpot;
    game::gSceneLightSet.count = 2;
    GouraudTexturedQuadPacket spotLit = greyQuad();
    relightQuadPacket(spotLit, positions, {0, 0, 0});
    EXPECT_EQ((VertexColour{spotLit.r0, spotLit.g0, spotLit.b0}), (VertexColour{kLit, kLit, kLit}));
    EXPECT_EQ((VertexColour{spotLit.r3, spotLit.g3, spotLit.b3}), (VertexColour{kUnlit, kUnlit, kUnlit}));

    // The world lights do not look at the normal: a light that saturates at vertex 0's point lifts it to 254,
    // which the gamma takes to 253.
    game::WorldLight world;
    world.inverseRotation[0][0] = world.inverseRotation[1][1] = world.inverseRotation[2][2] = 4096;
    world.brightness = 10000;
    world.spreadShift = 16;
    world.colourMask = 0xFFFFFF;
    gWorldLights = {world};
    game::gSceneLightSet.count = 1;
    GouraudTexturedQuadPacket worldLit = greyQuad();
    worldLit.r0 = worldLit.g0 = worldLit.b0 = 0;
    relightQuadPacket(worldLit, positions, {0, 0, 0});
    EXPECT_EQ((VertexColour{worldLit.r0, worldLit.g0, worldLit.b0}), (VertexColour{253, 253, 253}));
}

TEST_F(LitPacketsTest, AQuadLitWithoutAGivenNormalTurnsItsFaceTowardTheEye) {
    // The quad lies in the plane z = 300, the light in front of it at z = 200.
    const std::array<GteShortVector, 4> positions = {
        GteShortVector{0, 0, 300}, {10, 0, 300}, {0, 10, 300}, {10, 10, 300}};
    const struct {
        const char* name;
        PrecisePoint eye;
        std::uint8_t expected;
    } cases[] = {
        {"eye on the light's side", {0, 0, 0}, kLit},
        {"eye behind the quad", {0, 0, 1000}, kUnlit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gFrameEyePoint = c.eye;
        GouraudTexturedQuadPacket p = greyQuad();
        relightQuadPacket(p, positions);
        for (const VertexColour corner : {VertexColour{p.r0, p.g0, p.b0}, VertexColour{p.r1, p.g1, p.b1},
                                          VertexColour{p.r2, p.g2, p.b2}, VertexColour{p.r3, p.g3, p.b3}}) {
            EXPECT_EQ(corner, (VertexColour{c.expected, c.expected, c.expected}));
        }
    }
    gFrameEyePoint = {};
}

} // namespace
} // namespace cx::platform::test
