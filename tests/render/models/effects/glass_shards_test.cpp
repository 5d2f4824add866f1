// Glass shards: which hidden objects shatter (glass meshes only, not on a change of the slot's object nor
// under the guest's no-shatter flag), how many shards a pane gives and from which faces, their flight away
// from the camera's side, the bound of 256, their ageing, the same flight after a restore, and their packets.

#include "effects_fixture.h"
#include "formats/gmd_model.h"
#include "game/session/models/mission_models.h"
#include "game/session/objects/mission_object_slot.h"
#include "render/models/effects/glass_shards.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using math::PrecisePoint;

// A pane of `faces` drawable triangles (each face's texture page word is its index, to tell them apart) and
// two faces that are not drawn.
game::GmdModel pane(std::size_t faces) {
    game::GmdModel mesh;
    mesh.vertices = {{-40, -40, 0}, {40, -40, 0}, {-40, 40, 0}};
    game::GmdFace undrawn;
    undrawn.vertexIndices = {0, 1, 2};
    mesh.faces.push_back(undrawn);
    for (std::size_t f = 0; f < faces; ++f) {
        game::GmdFace face;
        face.vertexIndices = {0, 1, 2};
        face.uv = {{{0, 0}, {62, 0}, {0, 62}}};
        face.drawKind = 1;
        face.texturePage = static_cast<std::uint16_t>(f);
        face.clut = 0x7830;
        mesh.faces.push_back(face);
    }
    game::GmdFace degenerate = mesh.faces.back();
    degenerate.degenerate = true;
    mesh.faces.push_back(degenerate);
    return mesh;
}

math::GteMatrix placedAt(std::int32_t z) {
    math::GteMatrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    m.t[2] = z;
    return m;
}

// A mission of glass objects, object j showing model j, each 500 in front of the camera at the origin.
struct GlassMission {
    std::vector<game::MissionModelEntry> models;
    std::vector<GlassObjectState> objects;
    std::vector<game::MissionObjectSlot> placed;
    PrecisePoint eye{0, 0, 0};
    bool suppressed = false;

    void add(game::MissionModelEntry model) {
        models.push_back(std::move(model));
        GlassObjectState state;
        state.key = 0x100 + objects.size();
        state.glass = true;
        state.zone = 1;
        objects.push_back(state);
        game::MissionObjectSlot slot;
        slot.modelIndex = static_cast<std::uint16_t>(placed.size());
        slot.pose = placedAt(500);
        placed.push_back(slot);
    }
    void addPane(std::size_t faces) { add({.name = "PANE", .model = pane(faces)}); }

    GlassScene scene() const {
        return {.objects = objects, .models = models, .placed = placed, .eye = eye, .suppressed = suppressed};
    }
};

TEST(GlassShardSystem, APaneBreaksIntoFourPerFaceUpTo20FacesOneBeyondAndAtMost80) {
    struct Case {
        std::size_t faces;
        std::size_t shards;
        std::size_t perFace;
    };
    for (const Case& c : {Case{20, 80, 4}, Case{21, 21, 1}, Case{100, 80, 1}}) {
        SCOPED_TRACE(c.faces);
        GlassMission mission;
        mission.addPane(c.faces);
        GlassShardSystem system;
        system.resetTracking(mission.objects);
        mission.objects[0].hidden = true;
        system.update(mission.scene());
        const auto shards = system.shards();
        ASSERT_EQ(shards.size(), c.shards);
        for (std::size_t i = 0; i < shards.size(); ++i) {
            // In face order, from the first drawable faces, the undrawn and degenerate ones skipped.
            EXPECT_EQ(shards[i].texturePage, i / c.perFace) << i;
            EXPECT_EQ(shards[i].clut, 0x7830);
            EXPECT_EQ(shards[i].zone, 1);
            EXPECT_EQ(shards[i].age, 0);
        }
        if (c.perFace == 4) {
            // The first face's corner piece (A, AB, CA): the face at z 500, its corners and texels halved.
            const GlassShard& first = shards[0];
            EXPECT_EQ(first.vertices[0], (GlassShard::Vertex{-40, -40, 500, 0, 0}));
            EXPECT_EQ(first.vertices[1], (GlassShard::Vertex{0, -40, 500, 31, 0}));
            EXPECT_EQ(first.vertices[2], (GlassShard::Vertex{-40, 0, 500, 0, 31}));
            // The fourth piece is the middle one (AB, BC, CA).
            EXPECT_EQ(shards[3].vertices[1], (GlassShard::Vertex{0, 0, 500, 31, 31}));
        }
    }
}

TEST(GlassShardSystem, ShardsFlyTowardTheCameraSideSpinAboutAUnitAxisAndLiveUpTo34Ticks) {
    for (const double eyeZ : {0.0, 1000.0}) {
        SCOPED_TRACE(eyeZ);
        GlassMission mission;
        mission.eye = {0, 0, eyeZ};
        mission.addPane(20);
        GlassShardSystem system;
        system.resetTracking(mission.objects);
        mission.objects[0].hidden = true;
        system.update(mission.scene());
        ASSERT_EQ(system.shards().size(), 80u);
        for (const GlassShard& s : system.shards()) {
            // Along the normal at 42..100 toward the eye's side, sideways at most 30.
            EXPECT_GT(eyeZ == 0.0 ? -s.velocity[2] : s.velocity[2], 12.0);
            EXPECT_LE(std::abs(s.velocity[0]), 30.0);
            EXPECT_LE(s.velocity[1], -28.0);
            EXPECT_GE(s.velocity[1], -62.0);
            EXPECT_NEAR(std::hypot(s.spinAxis[0], s.spinAxis[1], s.spinAxis[2]), 1.0, 1e-12);
            EXPECT_LE(std::abs(s.spinSpeed), 0.34);
            EXPECT_GE(s.lifetime, 24);
            EXPECT_LE(s.lifetime, 34);
            EXPECT_EQ(s.centre[2], 500.0);
        }
    }
}

TEST(GlassShardSystem, OnlyAGlassMeshThatTheGuestNewlyHidesShatters) {
    struct Case {
        std::string name;
        std::size_t object; // hidden this frame
        bool keyChanges;
        bool suppressed;
        bool glass;
        bool shatters;
    };
    const std::vector<Case> cases{
        {"glass pane", 0, false, false, true, true},
        {"another object took the slot", 0, true, false, true, false},
        {"the guest says no shatter", 0, false, true, true, false},
        {"not glass", 0, false, false, false, false},
        {"EMD", 1, false, false, true, false},
        {"HMD", 2, false, false, true, false},
        {"SPFX frames", 3, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlassMission mission;
        mission.addPane(4);
        mission.add({.name = "DOOR", .model = game::EmdModel{}});
        mission.add({.name = "GUARD", .model = game::HmdModel{}});
        mission.add({.name = "CFIREA", .model = game::SpfxFrameSet{}});
        GlassShardSystem system;
        system.resetTracking(mission.objects);
        GlassObjectState& object = mission.objects[c.object];
        object.hidden = true;
        object.glass = c.glass;
        object.key += c.keyChanges ? 1 : 0;
        mission.suppressed = c.suppressed;
        system.update(mission.scene());
        EXPECT_EQ(!system.shards().empty(), c.shatters);
        // Hidden it stays: the next frame shatters nothing, whatever the flag says now.
        mission.suppressed = false;
        const std::size_t before = system.shards().size();
        system.update(mission.scene());
        EXPECT_EQ(system.shards().size(), before);
    }
}

TEST(GlassShardSystem, ObjectsNewToTheTrackingStartAsTheyAreAndNothingHiddenBeforeAResetShatters) {
    GlassMission mission;
    mission.addPane(4);
    GlassShardSystem system;
    mission.objects[0].hidden = true;
    // First seen hidden (the tracking grows to the object): as after a reset.
    system.update(mission.scene());
    EXPECT_TRUE(system.shards().empty());
    mission.objects[0].hidden = false;
    system.update(mission.scene());
    mission.objects[0].hidden = true;
    system.update(mission.scene());
    EXPECT_EQ(system.shards().size(), 16u);
    system.resetTracking(mission.objects);
    EXPECT_TRUE(system.shards().empty());
    system.update(mission.scene());
    EXPECT_TRUE(system.shards().empty());
}

TEST(GlassShardSystem, TheSamePaneFliesTheSameAfterARestoreAndTwoPanesFlyDifferently) {
    GlassMission mission;
    mission.addPane(4);
    mission.addPane(4);
    GlassShardSystem system;
    system.resetTracking(mission.objects);
    mission.objects[0].hidden = mission.objects[1].hidden = true;
    system.update(mission.scene());
    const std::vector<GlassShard> first(system.shards().begin(), system.shards().end());
    ASSERT_EQ(first.size(), 32u);
    // The panes have the same mesh at the same place; their seeds differ.
    EXPECT_NE(first[0].velocity, first[16].velocity);
    EXPECT_NE(first[0].velocity, first[1].velocity);

    mission.objects[0].hidden = mission.objects[1].hidden = false;
    system.resetTracking(mission.objects);
    mission.objects[0].hidden = mission.objects[1].hidden = true;
    system.update(mission.scene());
    const std::vector<GlassShard> again(system.shards().begin(), system.shards().end());
    EXPECT_EQ(again, first);
}

TEST(GlassShardSystem, The257thShardDropsTheOldestAndShardsGoWhenTheirAgeReachesTheirLifetime) {
    GlassShardSystem system;
    game::GmdFace face;
    const std::array<GlassShard::Vertex, 3> triangle{
        {{0, 0, 500, 0, 0}, {10, 0, 500, 0, 0}, {0, 10, 500, 0, 0}}};
    for (std::uint32_t i = 0; i <= GlassShardSystem::kCapacity; ++i) {
        face.texturePage = static_cast<std::uint16_t>(i);
        system.spawnShard(triangle, face, 0, {0, 0, 0}, i);
    }
    ASSERT_EQ(system.shards().size(), GlassShardSystem::kCapacity);
    EXPECT_EQ(system.shards().front().texturePage, 1);
    EXPECT_EQ(system.shards().back().texturePage, 256);

    // Ageing to one tick short of the shortest lifetime keeps them all; each goes on the step its age reaches
    // its lifetime, the others keeping their order.
    system.age(23);
    EXPECT_EQ(system.shards().size(), GlassShardSystem::kCapacity);
    std::vector<std::uint16_t> pagesLeft;
    for (const GlassShard& s : system.shards()) {
        if (s.lifetime > 24) {
            pagesLeft.push_back(s.texturePage);
        }
    }
    system.age(1);
    std::vector<std::uint16_t> pages;
    for (const GlassShard& s : system.shards()) {
        pages.push_back(s.texturePage);
        EXPECT_EQ(s.age, 24);
    }
    EXPECT_EQ(pages, pagesLeft);
    EXPECT_LT(pages.size(), GlassShardSystem::kCapacity) << "some of 256 seeds draw a lifetime of 24";
    system.age(0xFFFFFFFFu);
    EXPECT_TRUE(system.shards().empty());
}

class GlassShardDrawing : public EffectsTest {};

TEST_F(GlassShardDrawing, EveryShardIsDrawnTexturedAndSemiTransparentWhicheverWayItFaces) {
    GlassShardSystem system;
    game::GmdFace face;
    face.texturePage = 0x0105;
    face.clut = 0x7830;
    // One facing the camera, one facing away, one behind the camera.
    system.spawnShard({{{-20, -20, 300, 0, 0}, {20, -20, 300, 60, 0}, {-20, 20, 300, 0, 60}}}, face, 0,
                      {0, 0, 0}, 1);
    system.spawnShard({{{-20, -20, 300, 0, 0}, {-20, 20, 300, 0, 60}, {20, -20, 300, 60, 0}}}, face, 0,
                      {0, 0, 0}, 2);
    system.spawnShard({{{-20, -20, -300, 0, 0}, {20, -20, -300, 60, 0}, {-20, 20, -300, 0, 60}}}, face, 0,
                      {0, 0, 0}, 3);
    drawGlassShards(system.shards(), 0.0, camera_, span(), store->objectTriangles, stats);
    const auto drawn = packets();
    ASSERT_EQ(drawn.size(), 2u);
    for (const auto& p : drawn) {
        EXPECT_EQ(p.kind, "GT3") << p.line;
        EXPECT_EQ(p.code, 0x36) << p.line;
        EXPECT_EQ(p.tpage, 0x0105) << p.line;
        // The palette row goes through the residency's remap, as every model face's does.
        EXPECT_EQ(p.clut, game::remapClutWord(0x7830, 0)) << p.line;
    }
}

TEST_F(GlassShardDrawing, AShardFlysFallsAndSpinsWithItsAgeAndTheFactor) {
    GlassShard shard;
    shard.vertices = {{{-10, 0, 400, 0, 0}, {10, 0, 400, 20, 0}, {0, 10, 400, 0, 20}}};
    shard.centre = {0, 10.0 / 3.0, 400};
    shard.velocity = {5, -20, 0};
    shard.spinAxis = {0, 0, 1};
    shard.spinSpeed = 0.0;
    shard.age = 2;
    shard.lifetime = 30;
    const std::array<GlassShard, 1> shards{shard};
    drawGlassShards(shards, 0.5, camera_, span(), store->objectTriangles, stats);
    const auto drawn = packets();
    ASSERT_EQ(drawn.size(), 1u);
    // At 2.5 ticks: x moved 12.5, y by -50 + 11 * 2.5^2 / 2 = -15.625.
    ASSERT_TRUE(drawn[0].vertices[0].precise.has_value());
    const double x = 2.5 * 5 - 10;
    const double y = -50 + 11 * 2.5 * 2.5 / 2;
    EXPECT_NEAR(drawn[0].vertices[0].precise->preciseScreenX, 192 + 320 * x / 400, 0.01);
    EXPECT_NEAR(drawn[0].vertices[0].precise->preciseScreenY, 120 + 320 * y / 400, 0.01);
}

} // namespace
} // namespace cx::platform::test
