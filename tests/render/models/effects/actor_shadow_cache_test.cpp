// The actors' shadow records and the ground track: ageing and eviction of the records, the reset of a
// record whose geometry changed, the plane test and the hysteresis of the track over sequences of samples.

#include "formats/gmd_model.h"
#include "formats/hmd_model.h"
#include "render/models/effects/actor_shadow_cache.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using math::PrecisePoint;

// The three models are default-constructed and hold the same content, so the tests can tell the
// pistol from the rifle only by address. They are file-level objects because the cache is handed
// pointers to them.
const game::HmdModel kBody;
const game::GmdModel kPistol;
const game::GmdModel kRifle;

// The normal goes in as given, not scaled to length 1, so a case can pass lengths such as 5, 2 or
// 1e-6 and see how sameAs treats them.
ShadowGroundPlane plane(PrecisePoint point, PrecisePoint normal) {
    return {.point = point, .normal = normal, .kind = 0};
}

TEST(ActorShadowCache, ARecordUnusedFor40FramesSurvivesAndOneUnusedFor41IsDropped) {
    ActorShadowCache cache;
    cache.beginFrame(9);
    cache.acquire(1, 9, &kBody, nullptr, 10, 30);
    cache.beginFrame(10);
    cache.acquire(2, 10, &kBody, nullptr, 10, 30);
    // At frame 50 record 1 is 50 - 9 = 41 frames old and goes, while record 2 is 50 - 10 = 40
    // frames old and stays, so the limit itself still counts as in use.
    cache.beginFrame(50);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.records()[0].actorKey, 2u);
    EXPECT_EQ(cache.lastFrame(), 50u);
    // The same frame again ages nothing more.
    cache.beginFrame(50);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ActorShadowCache, AFrameNumberThatGoesBackDropsEveryRecordEvenThoseJustUsed) {
    ActorShadowCache cache;
    cache.beginFrame(100);
    cache.acquire(1, 100, &kBody, nullptr, 10, 30);
    cache.acquire(2, 100, &kBody, nullptr, 10, 30);
    cache.beginFrame(99);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.lastFrame(), 99u);
    // The records are already gone here; what this adds is that clear() also puts the frame number
    // back to 0.
    cache.clear();
    EXPECT_EQ(cache.lastFrame(), 0u);
}

TEST(ActorShadowCache, The257thActorEvictsTheFirstOfTheOldestStampsAndTheOthersKeepTheirOrder) {
    ActorShadowCache cache;
    // Address of the first record, taken on the first acquire and compared once the array has been
    // full and has evicted, to show that the storage stayed put.
    const ActorShadowRecord* storage = nullptr;
    // No beginFrame runs in this test, so nothing ages out although the stamps span 3 to 355. A
    // record leaves here only because room is needed.
    for (std::uint64_t key = 0; key < ActorShadowCache::kCapacity; ++key) {
        // Keys 7 and 9 share the oldest stamp; 7 comes first in the array.
        const std::uint64_t frame = key == 7 || key == 9 ? 3 : 100 + key;
        ActorShadowRecord& record = cache.acquire(key, frame, &kBody, nullptr, 4, 12);
        if (storage == nullptr) {
            storage = &record;
        }
    }
    cache.acquire(1000, 500, &kBody, nullptr, 4, 12);
    ASSERT_EQ(cache.size(), ActorShadowCache::kCapacity);
    EXPECT_EQ(cache.records().data(), storage) << "acquiring never reallocates";
    std::vector<std::uint64_t> keys;
    for (const ActorShadowRecord& r : cache.records()) {
        keys.push_back(r.actorKey);
    }
    std::vector<std::uint64_t> expected;
    for (std::uint64_t key = 0; key < ActorShadowCache::kCapacity; ++key) {
        if (key != 7) {
            expected.push_back(key);
        }
    }
    // The new record goes to the end, not into the freed place: the records after key 7 each move
    // down by one. Index 8, which held key 8, now holds key 9, so a reference kept across an
    // evicting acquire can name another actor.
    expected.push_back(1000);
    EXPECT_EQ(keys, expected);
}

TEST(ActorShadowCache, AnotherWeaponOrCountStartsTheTrackingOverWhileTheSameGeometryKeepsIt) {
    struct Case {
        std::string name;
        const game::GmdModel* weapon;
        std::uint64_t vertices;
        std::uint64_t indices;
        bool kept;
    };
    // Each row after the first changes one geometry argument of the first acquire, so a failure
    // names the argument that was not compared.
    const std::vector<Case> cases{{"same", &kPistol, 10, 30, true},
                                  {"another weapon", &kRifle, 10, 30, false},
                                  {"weapon dropped", nullptr, 10, 30, false},
                                  {"more vertices", &kPistol, 11, 30, false},
                                  {"more indices", &kPistol, 10, 33, false}};
    for (const Case& c : cases) {
        ActorShadowCache cache;
        ActorShadowRecord& first = cache.acquire(5, 1, &kBody, &kPistol, 10, 30);
        // Marks set by hand: a record that starts over loses them, one that is kept still has them
        // after the second acquire.
        first.ground.valid = true;
        first.ground.key = 1;
        first.light = game::ShadowLightState{};
        ActorShadowRecord& again = cache.acquire(5, 2, &kBody, c.weapon, c.vertices, c.indices);
        // Changed geometry resets the actor's one record instead of adding a second under the same
        // key.
        EXPECT_EQ(cache.size(), 1u) << c.name;
        EXPECT_EQ(again.ground.valid, c.kept) << c.name;
        EXPECT_EQ(again.light.has_value(), c.kept) << c.name;
        EXPECT_EQ(again.lastUsedFrame, 2u) << c.name;
        EXPECT_TRUE(cache.isCurrent(again)) << c.name;
        // Frame 2 equals the record's own stamp, so its age is 0 and comparing the two numbers
        // would still call it current. The beginFrame call itself is what ends that.
        cache.beginFrame(2);
        EXPECT_FALSE(cache.isCurrent(again)) << c.name << ": a held record is stale after beginFrame";
    }
}

TEST(ShadowGroundPlane, SameAsAcceptsParallelAndOppositeNormalsNearThePlaneOnly) {
    // Every ordered comparison with NaN is false, so a check of the form "refuse if beyond the
    // limit" would let a NaN through. The NaN row holds sameAs to refusing it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        ShadowGroundPlane a;
        ShadowGroundPlane b;
        bool same;
    };
    const ShadowGroundPlane flat = plane({0, 0, 0}, {0, 1, 0});
    // Tilted 30 degrees about z: cosine 0.866 against the flat normal, so the angle test fails first; a
    // smaller tilt (cos 0.95) passes the angle, and then the distances differ by direction.
    const ShadowGroundPlane leaning = plane({100, 40, 0}, {std::sin(0.3), std::cos(0.3), 0});
    ShadowGroundPlane otherKind = flat;
    otherKind.kind = 1;
    // The distance runs along the normal only: (300, 48, 0) . (0, 1, 0) = 48 is accepted, limit
    // included, and the 300 sideways does not count. The angle goes by the size of the cosine, so
    // -1 passes as 1 does; 0.866 is refused and 0.955 accepted.
    const std::vector<Case> cases{
        {"itself", flat, flat, true},
        {"opposite normal through the same point", flat, plane({0, 0, 0}, {0, -5, 0}), true},
        {"48 units along the normal", flat, plane({300, 48, 0}, {0, 2, 0}), true},
        {"48.5 units along the normal", flat, plane({300, 48.5, 0}, {0, 2, 0}), false},
        {"tilted 30 degrees", flat, plane({0, 0, 0}, {0.5, 0.8660254, 0}), false},
        {"other kind", flat, otherKind, false},
        // From the flat plane the leaning one's point is 40 units up; from the leaning plane the flat one's
        // point lies (100, 40) . n = 100 sin 0.3 + 40 cos 0.3 = 67.8 units away.
        {"leaning seen from flat", flat, leaning, true},
        {"flat seen from leaning", leaning, flat, false},
        {"zero normal is not even itself", plane({0, 0, 0}, {0, 0, 0}), plane({0, 0, 0}, {0, 0, 0}), false},
        {"normal of 1e-6", plane({0, 0, 0}, {0, 1e-6, 0}), plane({0, 0, 0}, {0, 1e-6, 0}), false},
        {"NaN normal", plane({0, 0, 0}, {0, nan, 0}), plane({0, 0, 0}, {0, nan, 0}), false},
        {"infinite normal", flat, plane({0, 0, 0}, {0, inf, 0}), false},
    };
    for (const Case& c : cases) {
        // The distance is measured from the plane on the left, so swapping the operands can change
        // the answer, as the two leaning rows show.
        EXPECT_EQ(c.a.sameAs(c.b), c.same) << c.name;
    }
}

// One sample of a sequence: a hit on a plane, or a miss, at a key.
struct Step {
    // Orders the samples: a repeated key leaves the track as it was, and a lower one makes it
    // start over from that sample.
    std::uint64_t key;
    bool hit;
    ShadowGroundPlane plane;
};

ShadowGroundTrack run(const std::vector<Step>& steps) {
    ShadowGroundTrack track;
    for (const Step& step : steps) {
        // The kind is 3 while the expected planes have 0, so the table also relies on the tracking
        // storing kind 0.
        ShadowGroundSample sample{
            .point = step.plane.point, .normal = step.plane.normal, .kind = 3, .hit = step.hit};
        // The track is updated in place and also returned; both must agree after each step, not
        // just at the end.
        const ShadowGroundTrack copy = trackShadowGroundPlane(track, sample, step.key);
        EXPECT_EQ(copy, track);
    }
    return track;
}

TEST(ShadowGroundTrack, ADifferentPlaneTakesOverOnlyAfterTwoAgreeingSamplesAndTwoMissesDropTheTrack) {
    const ShadowGroundPlane a = plane({0, 0, 0}, {0, 1, 0});
    const ShadowGroundPlane b = plane({0, 200, 0}, {0, 1, 0});
    // 230 - 200 = 30 is within the 48 units of b, while 230 from a is not.
    const ShadowGroundPlane b2 = plane({0, 230, 0}, {0, 1, 0}); // agrees with b, not with a
    const ShadowGroundPlane c = plane({0, 400, 0}, {0, 1, 0});
    const ShadowGroundPlane none{};
    struct Case {
        std::string name;
        std::vector<Step> steps;
        bool valid;
        ShadowGroundPlane current;
        // Equals current from the first hit on, and differs only once a candidate has taken over.
        ShadowGroundPlane previous;
        bool pending;
        // Shared by two counts: with a candidate pending it is the samples seen for that
        // candidate, otherwise the misses in a row. A miss that ends a candidate therefore leaves
        // 1, not 0.
        std::uint8_t counter;
    };
    // In the second row b lies 200 from a and waits with counter 1; b2 then confirms it, and
    // current becomes b at height 200, not b2 at 230. In the third row c is 200 from b, so it
    // replaces the candidate and the count starts again at 1.
    const std::vector<Case> cases{
        {"A, B: A stays, B waits", {{1, true, a}, {2, true, b}}, true, a, a, true, 1},
        {"A, B, B': B as first seen, previous A",
         {{1, true, a}, {2, true, b}, {3, true, b2}},
         true,
         b,
         a,
         false,
         0},
        {"A, B, C: A stays, C waits", {{1, true, a}, {2, true, b}, {3, true, c}}, true, a, a, true, 1},
        {"same key twice: the second sample is not used", {{1, true, a}, {1, true, c}}, true, a, a, false, 0},
        {"hit, miss, hit keeps the track",
         {{1, true, a}, {2, false, none}, {3, true, a}},
         true,
         a,
         a,
         false,
         0},
        {"hit, miss, miss drops it",
         {{1, true, a}, {2, false, none}, {3, false, none}},
         false,
         none,
         none,
         false,
         0},
        {"the hit after two misses is taken at once",
         {{1, true, a}, {2, false, none}, {3, false, none}, {4, true, c}},
         true,
         c,
         c,
         false,
         0},
        {"a miss with a candidate ends the candidate",
         {{1, true, a}, {2, true, b}, {3, false, none}},
         true,
         a,
         a,
         false,
         1},
        {"a key that goes back restarts at the sample",
         {{5, true, a}, {6, true, b}, {4, true, c}},
         true,
         c,
         c,
         true,
         1},
        {"a miss after the key went back drops the track",
         {{5, true, a}, {4, false, none}},
         false,
         none,
         none,
         false,
         0},
    };
    for (const Case& c : cases) {
        // Each case runs on a fresh track, so the rows do not depend on their order.
        const ShadowGroundTrack track = run(c.steps);
        EXPECT_EQ(track.valid, c.valid) << c.name;
        EXPECT_EQ(track.current, c.current) << c.name;
        EXPECT_EQ(track.previous, c.previous) << c.name;
        EXPECT_EQ(track.candidatePending, c.pending) << c.name;
        EXPECT_EQ(track.counter, c.counter) << c.name;
    }
}

TEST(ShadowGroundTrack, ASampleFacingAwayFromTheCurrentPlaneIsTurnedAndTakesKindZero) {
    ShadowGroundTrack track;
    ShadowGroundSample first{.point = {0, 0, 0}, .normal = {0, 1, 0}, .kind = 4, .hit = true};
    // The sample is changed too, not only the track: its kind goes from 4 to 0 in the caller's
    // object.
    trackShadowGroundPlane(track, first, 1);
    EXPECT_EQ(first.kind, 0);
    // The normal's product with the current one is -1, so it is turned round; the point is 10
    // units off, within 48, so this is the same plane.
    ShadowGroundSample flipped{.point = {0, 10, 0}, .normal = {0, -1, 0}, .kind = 4, .hit = true};
    trackShadowGroundPlane(track, flipped, 2);
    EXPECT_EQ(flipped.normal, (PrecisePoint{0, 1, 0}));
    EXPECT_EQ(track.current.normal, (PrecisePoint{0, 1, 0}));
    // A sample that agrees with the current plane moves it at once, from height 0 to 10, with no
    // second sample needed.
    EXPECT_EQ(track.current.point, (PrecisePoint{0, 10, 0}));
}

} // namespace
} // namespace cx::platform
