// The object shadow pass with the platform's switch turned on in process: the caster box and sphere rules,
// the candidates' order (visible first, props before chunks, nearest for their size, last frame's casters
// kept, then the key), the limits on casters and chunks, the caster records and their vertices, the
// bookkeeping across frames, and the log line once per room.

#include "object_passes_fixture.h"
#include "platform/hal/render/effects/gr_object_shadows.h"
#include "render/world/culling/view_volume.h"
#include "render/world/passes/object_shadow_pass.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace cx::platform::test {
namespace {

TEST(ObjectShadowRules, UsableCasterBoxes) {
    struct Case {
        game::Box16 box;
        double minimum;
        double ratio;
        bool usable;
    };
    const Case cases[] = {
        {{0, 0, 0, 4096, 0, 4096}, 8, 0.02, false},  // a flat floor
        {{0, 0, 0, 4096, 40, 4096}, 8, 0.02, false}, // 40 is below 0.02 of 4096
        {{0, 0, 0, 4096, 82, 4096}, 8, 0.02, true},
        {{0, 0, 0, 6, 6, 6}, 8, 0.02, false},    // below the chunks' minimum
        {{0, 0, 0, 6, 6, 6}, 4, 0.01, true},     // a prop may be that small
        {{10, 0, 0, 0, 50, 50}, 4, 0.01, false}, // inverted
        {{-32768, -32768, -32768, 32767, 32767, 32767}, 8, 0.02, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUsableCasterBox(c.box, c.minimum, c.ratio), c.usable)
            << c.box.maxX - c.box.minX << " " << c.box.maxY - c.box.minY << " " << c.minimum;
    }
}

TEST(ObjectShadowRules, SpheresAndPaddedBoxes) {
    math::GteMatrix identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 4096;
    identity.t[0] = 1000;
    identity.t[1] = -200; // the world y 200
    identity.t[2] = 50;
    const auto sphere = casterBoundingSphere({-10, -20, -30, 10, 20, 30}, identity);
    ASSERT_TRUE(sphere.has_value());
    EXPECT_DOUBLE_EQ(sphere->centre.x, 1000);
    EXPECT_DOUBLE_EQ(sphere->centre.y, 200);
    EXPECT_DOUBLE_EQ(sphere->centre.z, 50);
    EXPECT_NEAR(sphere->radius, std::sqrt(100.0 + 400.0 + 900.0), 1e-9);
    // A quarter turn about y keeps the radius.
    math::GteMatrix turned = identity;
    turned.m[0][0] = turned.m[2][2] = 0;
    turned.m[0][2] = 4096;
    turned.m[2][0] = -4096;
    EXPECT_NEAR(casterBoundingSphere({-10, -20, -30, 10, 20, 30}, turned)->radius, sphere->radius, 1e-9);
    EXPECT_FALSE(casterBoundingSphere({5, 5, 5, 5, 5, 5}, identity).has_value()) << "no size";

    EXPECT_EQ(padCasterBox({-10, -20, -30, 10, 20, 30}, 5.5), (game::Box16{-16, -26, -36, 16, 26, 36}));
    EXPECT_EQ(padCasterBox({-32000, 0, 0, 32000, 1, 1}, 1536),
              (game::Box16{-32768, -1536, -1536, 32767, 1537, 1537}));
}

TEST(ObjectShadowRules, LastFramesCastersScoreLower) {
    ObjectShadowCandidate candidate{.radius = 10.0, .distanceSquared = 400.0, .key = 7};
    const std::uint64_t previous[] = {3, 7};
    EXPECT_DOUBLE_EQ(shadowCandidateScore(candidate, {}), 4.0);
    EXPECT_DOUBLE_EQ(shadowCandidateScore(candidate, previous), 3.2);
    candidate.radius = 0.5; // the radius counts as at least 1
    EXPECT_DOUBLE_EQ(shadowCandidateScore(candidate, {}), 400.0);
}

class ObjectShadowPassTest : public ObjectPassTest {
protected:
    void SetUp() override {
        ObjectPassTest::SetUp();
        GR_ObjectShadowsEnabled = 1;
        // Only the props the tests name, and no rooms, until a test gives them.
        Access::activeObjects(*session_).clear();
        Access::activeWorldModels(*session_).clear();
        snapshot_.playerPosition = {2048, 0, 500};
        place(kCrate, 2048 - 300, 500);
        place(kPad, 2048 + 300, 500);
    }
    void TearDown() override {
        GR_ObjectShadowsEnabled = 0;
        ObjectPassTest::TearDown();
    }

    void place(std::size_t object, std::int32_t x, std::int32_t z) {
        for (game::MissionObjectSlot* slot :
             {&snapshot_.objects[object], &Access::objectSlot(*session_, object)}) {
            slot->pose.t[0] = x;
            slot->pose.t[1] = 0;
            slot->pose.t[2] = z;
        }
    }

    // Runs the pass as one frame of the store: the per-frame lists emptied first.
    std::string run() {
        store_->objectShadowState.beginFrame();
        ::testing::internal::CaptureStdout();
        drawObjectShadows(*session_, snapshot_, {}, camera_, *store_);
        return ::testing::internal::GetCapturedStdout();
    }

    const ObjectShadowState& state() const { return store_->objectShadowState; }

    // Room 0 made of `count` boxes of 200 units standing in front of the camera, each with 12 triangles.
    void boxRoom(std::size_t count) {
        game::EmdModel& room = Access::worldModels(*session_).at(0).model;
        room.sections.clear();
        for (std::size_t i = 0; i < count; ++i) {
            game::EmdSection section;
            const auto x0 = static_cast<std::int16_t>(1400 + 250 * i);
            const std::int16_t z0 = 300;
            section.boundsMin = {x0, -200, z0};
            section.boundsMax = {static_cast<std::int16_t>(x0 + 200), 0, static_cast<std::int16_t>(z0 + 200)};
            for (int k = 0; k < 8; ++k) {
                section.vertices.push_back({(k & 1) ? section.boundsMax[0] : section.boundsMin[0],
                                            (k & 4) ? section.boundsMin[1] : section.boundsMax[1],
                                            (k & 2) ? section.boundsMax[2] : section.boundsMin[2], 0});
            }
            const std::array<std::array<std::uint16_t, 4>, 6> quads{
                {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}}};
            for (const auto& quad : quads) {
                section.polygons.push_back({.isQuad = true, .vertexIndices = quad});
            }
            room.sections.push_back(std::move(section));
        }
        Access::activeWorldModels(*session_) = {0};
    }
};

TEST_F(ObjectShadowPassTest, WithTheSwitchOffNothingChangesAndNothingIsLogged) {
    GR_ObjectShadowsEnabled = 0;
    Access::activeObjects(*session_) = {kCrate, kPad};
    boxRoom(3);
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(state().candidates.empty());
    EXPECT_TRUE(state().casters.empty());
    EXPECT_EQ(state().lastLoggedRoom, -1);
    EXPECT_FALSE(state().previousValid);
    EXPECT_EQ(state().previousMissionIndex, -1);
}

TEST_F(ObjectShadowPassTest, ACasterRecordDescribesItsTrianglesInCameraSpace) {
    Access::activeObjects(*session_) = {kCrate};
    const std::string log = run();
    ASSERT_EQ(state().casters.size(), 1u);
    const GR_ShadowCaster& caster = state().casters[0];
    EXPECT_EQ(caster.firstPoint, 0);
    EXPECT_EQ(caster.pointCount, 36) << "a box of 12 triangles";
    EXPECT_EQ(state().casterVertices.size(), 36u * 3);
    const auto length = [](const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    EXPECT_NEAR(length(caster.axisU), 1.0, 1e-5);
    EXPECT_NEAR(length(caster.axisV), 1.0, 1e-5);
    EXPECT_NEAR(length(caster.axisW), 1.0, 1e-5);
    EXPECT_GE(caster.strength, 0.24f);
    EXPECT_LE(caster.strength, 0.5f);
    EXPECT_NEAR(caster.strength, 0.24, 1e-6) << "the default light's 0.16 x 1.35 is held up to 0.24";
    for (const float half : caster.halfExtent) {
        EXPECT_GE(half, 8.0f / 128.0f);
    }
    const double radius = std::sqrt(128.0 * 128 + 128.0 * 128 + 128.0 * 128);
    EXPECT_NEAR(caster.range, std::clamp(4 * radius, 192.0, 1536.0) / 128.0, 1e-4);
    // The centre lies ahead of the eye (forward is the third component) and every corner too.
    EXPECT_GT(caster.centre[2], 0.0f);
    for (std::size_t i = 2; i < state().casterVertices.size(); i += 3) {
        EXPECT_GT(state().casterVertices[i], 0.0f);
    }
    EXPECT_EQ(log, "Object shadows: room=0 candidates=1 terrain=0 props=1 submitted=1 terrain=0 props=1 "
                   "triangles=12\n");
}

TEST_F(ObjectShadowPassTest, LastFramesCasterGoesFirstOnAnEqualRatioThenTheLowerKey) {
    Access::activeObjects(*session_) = {kPad, kCrate};
    run();
    ASSERT_EQ(state().candidates.size(), 2u);
    EXPECT_EQ(state().candidates[0].object, kCrate) << "equal ratios: the lower key";
    EXPECT_EQ(state().previousCasterKeys, (std::vector<std::uint64_t>{kCrate, kPad}));

    store_->objectShadowState.previousCasterKeys = {kPad};
    snapshot_.guestFrame += 1;
    run();
    EXPECT_EQ(state().candidates[0].object, kPad) << "last frame's caster";

    // A guest frame that went back (a restore) forgets last frame's choice.
    store_->objectShadowState.previousCasterKeys = {kPad};
    snapshot_.guestFrame -= 5;
    run();
    EXPECT_EQ(state().candidates[0].object, kCrate);
}

TEST_F(ObjectShadowPassTest, APropJustOutsideTheViewCastsAfterTheVisibleOnes) {
    Access::activeObjects(*session_) = {kPad, kCrate};
    // Move the pad sideways until its box leaves the view; its padded box still reaches into it.
    const ViewVolume view = buildViewVolume(camera_, kPassCamera.projectionDistance);
    const game::Box16 box = model("PAD").bounds;
    std::int32_t x = 2048;
    while (!isModelBoxOutsideView(view, box, snapshot_.objects[kPad].pose) && x < 20000) {
        x += 25;
        place(kPad, x, 500);
    }
    snapshot_.playerPosition = {double(x), 0, 500}; // the pad is now the nearest for its size
    ASSERT_TRUE(isModelBoxOutsideView(view, box, snapshot_.objects[kPad].pose));
    run();
    ASSERT_EQ(state().candidates.size(), 2u);
    EXPECT_EQ(state().candidates[0].object, kCrate);
    EXPECT_TRUE(state().candidates[0].visible);
    EXPECT_EQ(state().candidates[1].object, kPad);
    EXPECT_FALSE(state().candidates[1].visible);
    EXPECT_EQ(state().casters.size(), 2u);

    // Far beyond the padding it is no candidate at all.
    place(kPad, x + 5000, 500);
    run();
    EXPECT_EQ(state().candidates.size(), 1u);
}

TEST_F(ObjectShadowPassTest, PropsBeforeChunksAndAtMostFourChunks) {
    boxRoom(6);
    Access::activeObjects(*session_) = {kCrate};
    run();
    ASSERT_EQ(state().candidates.size(), 7u);
    EXPECT_EQ(state().candidates[0].object, kCrate);
    for (std::size_t i = 1; i < state().candidates.size(); ++i) {
        EXPECT_EQ(state().candidates[i].object, -1);
        EXPECT_NE(state().candidates[i].key & (std::uint64_t{1} << 63), 0u);
    }
    EXPECT_EQ(state().casters.size(), 5u)
        << "the prop and four chunks; the fifth and sixth chunks are skipped";
    EXPECT_EQ(state().casterVertices.size(), 5u * 36 * 3);
    std::int32_t first = 0;
    for (const GR_ShadowCaster& caster : state().casters) {
        EXPECT_EQ(caster.firstPoint, first);
        first += caster.pointCount;
    }
}

TEST_F(ObjectShadowPassTest, TheLineIsLoggedOncePerRoomChange) {
    boxRoom(2);
    Access::activeObjects(*session_) = {kCrate};
    EXPECT_EQ(run(), "Object shadows: room=0 candidates=3 terrain=2 props=1 submitted=3 terrain=2 props=1 "
                     "triangles=36\n");
    EXPECT_EQ(run(), "");
    EXPECT_EQ(run(), "");
    Access::locomotion(*session_).currentRoom = 1;
    EXPECT_EQ(run().rfind("Object shadows: room=1 ", 0), 0u);
    EXPECT_EQ(run(), "");
    // Rooms past the 16-bit signed range are rooms like any other.
    Access::locomotion(*session_).currentRoom = 40000;
    EXPECT_EQ(run().rfind("Object shadows: room=40000 ", 0), 0u);
    EXPECT_EQ(run(), "");
}

TEST_F(ObjectShadowPassTest, PropsTheModelPassSkipsCastNoShadow) {
    // A pad swapped to its keycard is a pickup sprite; a light kind other than 0 and 3 casts nothing; an EMD
    // lift casts.
    Access::activeObjects(*session_) = {kPad, kLamp, kLift};
    Access::swappedSlots(*session_)[kPad] = true;
    Access::modelEntries(*session_)[modelIndex("LAMP")].lightKind = 2;
    place(kLamp, 2048, 700);
    place(kLift, 2048, 900);
    run();
    ASSERT_EQ(state().candidates.size(), 1u);
    EXPECT_EQ(state().candidates[0].object, kLift);
    EXPECT_EQ(state().casters.size(), 1u);

    // Light kind 3 (a lamp's glow) still casts.
    Access::modelEntries(*session_)[modelIndex("LAMP")].lightKind = 3;
    run();
    EXPECT_EQ(state().candidates.size(), 2u);
}

} // namespace
} // namespace cx::platform::test
