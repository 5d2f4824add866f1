// Actor ground shadows read back from the shadow ordering table: where the triangles land (the caster points
// projected along the light onto the floor, as the shadow light's projection puts them, seen through the
// camera), their grey, and the rejections of the ground search, the near plane, the weapon's faces and the
// interpolation factor.

#include "effects_fixture.h"
#include "formats/gmd_model.h"
#include "formats/hmd_model.h"
#include "platform/hal/render/parse/packets.h"
#include "render/models/effects/actor_ground_shadow.h"
#include "render/models/effects/actor_shadow_cache.h"
#include "render/world/lighting/shadow_light.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using math::PrecisePoint;

// A tetrahedron standing on the floor at y = 100 (y grows downwards), 300 in front of the camera: three feet
// and a head 60 units up. Its four faces wind both ways; shadows keep both windings.
struct Tetrahedron {
    game::HmdModel model;
    std::vector<PrecisePoint> vertices{{-20, 100, 300}, {20, 100, 300}, {0, 100, 330}, {0, 40, 310}};

    Tetrahedron() {
        model.vertices = {{-20, 0, 0}, {20, 0, 0}, {0, 0, 30}, {0, -60, 10}};
        for (const std::array<std::uint16_t, 3> f :
             {std::array<std::uint16_t, 3>{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 1}}) {
            game::HmdFace face;
            face.vertexIndices = f;
            model.faces.push_back(face);
        }
    }
};

math::GteMatrix placementAt(const PrecisePoint& p) {
    math::GteMatrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    m.t[0] = static_cast<std::int32_t>(p.x);
    m.t[1] = static_cast<std::int32_t>(-p.y);
    m.t[2] = static_cast<std::int32_t>(p.z);
    return m;
}

PrecisePoint screenOf(const PrecisePoint& p) {
    return {192.0 + 320.0 * p.x / p.z, 120.0 + 320.0 * p.y / p.z, p.z};
}

class ActorGroundShadow : public EffectsTest {
protected:
    // One presented frame of the actor at `position`.
    void draw(const PrecisePoint& position, std::uint64_t frame, double alpha = 1.0, std::uint64_t key = 3) {
        buildActorShadowMesh(actor.model, actor.vertices, nullptr, *store);
        cache.beginFrame(frame);
        drawActorGroundShadow(floor, actor.model, placementAt(position), store->modelScratch.casterVertices,
                              store->modelScratch.casterTriangles, nullptr, position, key, frame, alpha,
                              cache, camera_, span(), *store, stats);
    }
    void restartTable() {
        Hal_ClearOrderingTableReverse(table.data());
        store->forEachBuffer([](auto& buffer) { buffer.beginFrame(); });
        store->forEachBuffer([](auto& buffer) { buffer.lock(); });
        beginFrame();
    }

    Tetrahedron actor;
    PlaneShadowFloor floor;
    ActorShadowCache cache;
    const PrecisePoint standing{0, 100, 310};
};

TEST_F(ActorGroundShadow, TheCastersLandOnTheFloorAlongTheLightOnAFlatAndATiltedFloor) {
    struct Case {
        std::string name;
        PrecisePoint normal; // as the floor reports it
    };
    const std::vector<Case> cases{{"flat", {0, -1, 0}}, {"tilted", {0.3, -0.95, 0.1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartTable();
        cache.clear();
        floor.normal = c.normal;
        stats = WorldFrameStats{.enabled = true};
        draw(standing, 1);
        const std::vector<cx::test::DumpedPacket> drawn = packets();
        // The tetrahedron's four faces; each shadow is a flat grey semi-transparent triangle.
        ASSERT_EQ(drawn.size(), 4u);
        EXPECT_EQ(stats.submitted, 4u);
        // The floor normal pointing up is turned to point into the ground.
        const ShadowGroundPlane& tracked = cache.records().at(0).ground.current;
        EXPECT_GT(tracked.normal.y, 0.0);
        const double length =
            std::sqrt(c.normal.x * c.normal.x + c.normal.y * c.normal.y + c.normal.z * c.normal.z);
        const PrecisePoint unit{-c.normal.x / length, -c.normal.y / length, -c.normal.z / length};
        // The light at the body's mid-height (y 70) for that ground, which leans it toward the ground's
        // normal.
        const PrecisePoint light = game::computeShadowLightDirection(game::gPlayerLightSet, {0, 70, 310},
                                                                     {-c.normal.x, -c.normal.y, -c.normal.z})
                                       .direction;
        for (std::size_t f = 0; f < actor.model.faces.size(); ++f) {
            // Packets come back far to near; match each face by its projected corners.
            std::array<PrecisePoint, 3> expected;
            for (std::size_t k = 0; k < 3; ++k) {
                const PrecisePoint caster = actor.vertices[actor.model.faces[f].vertexIndices[k]];
                const PrecisePoint under{0, floor.findFloor(0, 310, 100).height, 310};
                const auto projected = game::projectShadowPoint(caster, under, unit, light);
                ASSERT_TRUE(projected.has_value());
                expected[k] = screenOf(projected->point);
            }
            bool found = false;
            for (const cx::test::DumpedPacket& p : drawn) {
                EXPECT_EQ(p.kind, "F3") << p.line;
                EXPECT_EQ(p.code, 0x22) << p.line;
                EXPECT_EQ(p.vertices[0].colour, (std::array<std::uint8_t, 3>{27, 27, 27})) << p.line;
                // The precise screen positions the packet refers to; its half-float words are within their
                // step of them.
                bool same = true;
                for (std::size_t k = 0; k < 3; ++k) {
                    ASSERT_TRUE(p.vertices[k].precise.has_value()) << p.line;
                    same = same && std::abs(p.vertices[k].precise->preciseScreenX - expected[k].x) < 0.01 &&
                           std::abs(p.vertices[k].precise->preciseScreenY - expected[k].y) < 0.01 &&
                           std::abs(p.vertices[k].x - expected[k].x) < 0.25 &&
                           std::abs(p.vertices[k].y - expected[k].y) < 0.25;
                }
                found = found || same;
            }
            EXPECT_TRUE(found) << "face " << f << " lands at (" << expected[0].x << "," << expected[0].y
                               << ")";
        }
    }
}

TEST_F(ActorGroundShadow, ShadowVerticesProjectedOnceGiveThePacketsOfTrianglesProjectedOneByOne) {
    // Each packet as drawn, its precise reference left out: the two ways number the list's entries apart.
    const auto drawnWithListAt = [&](std::uint32_t count) {
        restartTable();
        cache.clear();
        PGXP_GetVertexList().count = count;
        draw(standing, 1);
        std::vector<std::string> lines;
        for (const cx::test::DumpedPacket& p : packets()) {
            const std::size_t precise = p.line.find(" precise ");
            const std::size_t positions = p.line.find(" [", precise);
            if (positions == std::string::npos) {
                ADD_FAILURE() << p.line << ": every packet refers to its precise vertices";
                continue;
            }
            lines.push_back(p.line.substr(0, precise) + p.line.substr(positions));
        }
        return lines;
    };
    // With room for the shadow's vertices and three entries a triangle (and the shared reserve), the vertices
    // are projected once; 40 short of that, triangle by triangle.
    const std::vector<std::string> shared = drawnWithListAt(0);
    const std::uint32_t refused = PGXP_VertexList::kCapacity - 40;
    const std::vector<std::string> oneByOne = drawnWithListAt(refused);
    ASSERT_EQ(shared.size(), 4u);
    EXPECT_EQ(shared, oneByOne);
    // The shared path projected 4 vertices and appended 3 entries a packet; the other 3 a packet only.
    restartTable();
    cache.clear();
    draw(standing, 1);
    EXPECT_EQ(PGXP_GetVertexList().count, 4u + 3u * 4u);
}

TEST_F(ActorGroundShadow, AFloor1200UnitsAwayCountsAnd1200Point5DoesNotAndTwoMissesDropTheShadow) {
    struct Frame {
        double floorY;
        bool drawn;
    };
    // The actor stands at y = 100 throughout; the floor moves away under it.
    const std::vector<Frame> frames{{1300, true}, {1300.5, true}, {1300.5, false}, {1300, true}};
    floor.reach = 100000;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        restartTable();
        floor.point = {0, frames[i].floorY, 0};
        draw(standing, 10 + i);
        EXPECT_EQ(!packets().empty(), frames[i].drawn);
    }
    // A first sample beyond the reach draws nothing at all.
    restartTable();
    cache.clear();
    floor.point = {0, 1300.5, 0};
    draw(standing, 1);
    EXPECT_TRUE(packets().empty());
}

TEST_F(ActorGroundShadow, TheGreyFollowsTheLightStrengthWithinItsBounds) {
    EXPECT_EQ(shadowGrey(0.16), 27);
    EXPECT_EQ(shadowGrey(0.0), 20);
    EXPECT_EQ(shadowGrey(1.0), 44);
    EXPECT_EQ(shadowGrey(std::numeric_limits<double>::quiet_NaN()), 27);
}

TEST_F(ActorGroundShadow, BetweenGuestFramesThePlaneSlidesAndANonFiniteFactorDrawsTheCurrentPlane) {
    floor.point = {0, 100, 0};
    draw(standing, 1);
    // The next guest frame finds the floor 30 units lower: the same surface, followed at once.
    floor.point = {0, 130, 0};
    const auto firstY = [&](double alpha) {
        restartTable();
        draw(standing, 2, alpha);
        const std::vector<cx::test::DumpedPacket> drawn = packets();
        EXPECT_FALSE(drawn.empty());
        double lowest = 0;
        for (const auto& p : drawn) {
            for (const auto& v : p.vertices) {
                lowest = std::max(lowest, static_cast<double>(v.y));
            }
        }
        return lowest;
    };
    const double previous = firstY(0.0);
    const double halfway = firstY(0.5);
    const double current = firstY(1.0);
    const double notFinite = firstY(std::numeric_limits<double>::quiet_NaN());
    EXPECT_LT(previous, halfway);
    EXPECT_LT(halfway, current);
    EXPECT_EQ(notFinite, current);
    // The ground was sampled once for guest frame 2, however many frames were drawn of it.
    EXPECT_EQ(cache.records().at(0).ground.key, 2u);
    EXPECT_EQ(cache.records().at(0).ground.previous.point.y, 100.0);
}

TEST_F(ActorGroundShadow, ATriangleWithOneCornerNearerThanTheNearDistanceIsNotDrawn) {
    const ShadowEmission emission{
        .camera = camera_, .store = *store, .grey = 30, .table = span(), .stats = stats};
    emitShadowTriangle({PrecisePoint{-50, 90, 300}, PrecisePoint{50, 90, 300}, PrecisePoint{0, 90, 33}},
                       emission);
    EXPECT_TRUE(packets().empty());
    EXPECT_EQ(stats.rejected, 1u);
    // The same triangle with that corner at 34 is drawn, whichever way it winds.
    emitShadowTriangle({PrecisePoint{-50, 90, 300}, PrecisePoint{0, 90, 34}, PrecisePoint{50, 90, 300}},
                       emission);
    emitShadowTriangle({PrecisePoint{-50, 90, 300}, PrecisePoint{50, 90, 300}, PrecisePoint{0, 90, 34}},
                       emission);
    EXPECT_EQ(packets().size(), 2u);
    // A sliver of no area and a corner beyond the GTE's range are dropped too.
    emitShadowTriangle({PrecisePoint{-50, 90, 300}, PrecisePoint{50, 90, 300}, PrecisePoint{0, 90, 300}},
                       emission);
    emitShadowTriangle({PrecisePoint{-50, 90, 300}, PrecisePoint{50, 90, 300}, PrecisePoint{0, 90, 40000}},
                       emission);
    EXPECT_EQ(packets().size(), 2u);
    EXPECT_EQ(stats.rejected, 3u);
}

TEST_F(ActorGroundShadow, TheScreenPointTestTakesFiniteHalvesWithin8192) {
    const auto word = [](std::uint16_t x, std::uint16_t y) {
        return std::uint32_t{x} | (std::uint32_t{y} << 16);
    };
    // 0x7000 is 8192, 0x7001 the next half above it; 0x7C00 infinity; 0x7E00 NaN; 0xF000 -8192.
    EXPECT_TRUE(isShadowScreenPointUsable(word(0x7000, 0xF000)));
    EXPECT_FALSE(isShadowScreenPointUsable(word(0x7001, 0)));
    EXPECT_FALSE(isShadowScreenPointUsable(word(0, 0xF001)));
    EXPECT_FALSE(isShadowScreenPointUsable(word(0x7C00, 0)));
    EXPECT_FALSE(isShadowScreenPointUsable(word(0, 0x7E00)));
}

TEST_F(ActorGroundShadow, AWeaponFaceReachingItsVertexCountIsLeftOutAndTheBodyStillCasts) {
    game::GmdModel weapon;
    weapon.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    game::GmdFace good;
    good.vertexIndices = {0, 1, 2};
    good.drawKind = 1;
    game::GmdFace beyond = good;
    beyond.vertexIndices = {0, 1, 3};
    game::GmdFace undrawn = good;
    undrawn.drawKind = 0;
    weapon.faces = {beyond, good, undrawn};
    const HeldWeaponPose held{
        .weaponModel = &weapon, .placement = placementAt({5, 60, 305}), .present = true};
    buildActorShadowMesh(actor.model, actor.vertices, &held, *store);
    const ModelScratch& scratch = store->modelScratch;
    ASSERT_EQ(scratch.casterVertices.size(), 7u);
    EXPECT_EQ(scratch.casterVertices[4], (PrecisePoint{5, 60, 305}));
    ASSERT_EQ(scratch.casterTriangles.size(), 5u);
    EXPECT_EQ(scratch.casterTriangles[4], (std::array<std::uint64_t, 3>{4, 5, 6}));

    // Skinned vertices that do not match the model give no caster at all, and so no shadow.
    buildActorShadowMesh(actor.model, std::span(actor.vertices).first(3), &held, *store);
    EXPECT_TRUE(scratch.casterVertices.empty());
    EXPECT_TRUE(scratch.casterTriangles.empty());
    drawActorGroundShadow(floor, actor.model, placementAt(standing), scratch.casterVertices,
                          scratch.casterTriangles, &weapon, standing, 3, 1, 1.0, cache, camera_, span(),
                          *store, stats);
    EXPECT_TRUE(packets().empty());
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(ActorGroundShadow, ThePlayerKeyNeverMeetsAnActorsRecord) {
    for (const std::uint64_t key : {std::uint64_t{0}, kPlayerShadowKey, std::uint64_t{0xFFFF}}) {
        draw(standing, 1, 1.0, key);
    }
    ASSERT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.records()[1].actorKey, ~std::uint64_t{0});
    // Each record sampled the floor for itself.
    for (const ActorShadowRecord& record : cache.records()) {
        EXPECT_TRUE(record.ground.valid);
        EXPECT_TRUE(record.light.has_value());
    }
}

} // namespace
} // namespace cx::platform::test
