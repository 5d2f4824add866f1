/*
 * Checks which volumetric effects are drawn, in what order, along which axes and inside which
 * screen rectangle. A valid effect comes from one helper and each table row changes only the
 * fields it is about, so a failure points at one rule. GR_BuildVolumeLists filters and orders a
 * span of effects into two lists that the caller keeps between calls. GR_VolumeBasis turns an
 * effect's raw axes into a usable frame, which has to be computed first because the box extent and
 * the screen rectangle take it as an argument.
 */
#include "platform/hal/render/effects/gr_volumetric_effect.h"

#include <cstddef>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A unit fire ten units in front of the camera.
GR_VolumetricEffect fireAt(float depth) {
    // Kind and axes keep their defaults. With radius 1 the box spans depth - 1 to depth + 1, the
    // range that the near-limit rows below shift.
    GR_VolumetricEffect effect;
    effect.centre = {0.0f, 0.0f, depth};
    effect.radius = {1.0f, 1.0f, 1.0f};
    effect.colour = {1.0f, 0.5f, 0.2f};
    effect.density = 1.0f;
    effect.emission = 1.0f;
    return effect;
}

GR_VolumetricEffect ofKind(GR_VolumeKind kind, float depth) {
    GR_VolumetricEffect effect = fireAt(depth);
    effect.kind = kind;
    return effect;
}

// Reduces a list to the submission indices of its entries, so that an expected order can be
// written as plain numbers.
std::vector<std::uint32_t> orderOf(const std::vector<GR_VolumeEntry>& list) {
    std::vector<std::uint32_t> order;
    for (const GR_VolumeEntry& entry : list) {
        order.push_back(entry.order);
    }
    return order;
}

TEST(GrVolumetricEffect, OnlyDrawableEffectsReachTheLists) {
    struct Case {
        const char* what;
        std::function<void(GR_VolumetricEffect&)> change;
        bool drawn;
    };
    const float diagonal = 0.70710678f;
    // The far side of the box decides, and the limit is strict: with radius 1 a centre at -0.75
    // ends at exactly 0.25 and is dropped, while -0.5 ends at 0.5 and is drawn. A NaN compares
    // false with everything, so a check such as density <= 0 alone would let it through; the NaN
    // rows catch that.
    const Case cases[] = {
        {"a plain fire", [](GR_VolumetricEffect&) {}, true},
        {"box entirely nearer than 0.25",
         [](GR_VolumetricEffect& e) {
             // The far side is at 0.1 + 0.1 = 0.2, short of 0.25.
             e.centre.z = 0.1f, e.radius = {0.1f, 0.1f, 0.1f};
         },
         false},
        {"box reaching just past 0.25",
         [](GR_VolumetricEffect& e) {
             // Only the depth radius grows: 0.1 + 0.2 = 0.3.
             e.centre.z = 0.1f, e.radius = {0.1f, 0.1f, 0.2f};
         },
         true},
        {"box ending at exactly 0.25", [](GR_VolumetricEffect& e) { e.centre.z = -0.75f; }, false},
        {"centre behind the camera, box reaching in front",
         [](GR_VolumetricEffect& e) { e.centre.z = -0.5f; }, true},
        // Tilted about x, the long local y axis reaches in depth: |y.z| x 2 + |z.z| x 0.1 = 1.485 past -1.2.
        {"a tilted box reaches by its rotated extent",
         [diagonal](GR_VolumetricEffect& e) {
             // The far side lands at -1.2 + 1.485 = 0.285. Without the rotation the depth radius
             // of 0.1 would end at -1.1, so this row also fails if the tilted axes are rejected
             // for the identity.
             e.centre.z = -1.2f;
             e.radius = {0.1f, 2.0f, 0.1f};
             e.axisY = {0.0f, diagonal, diagonal};
             e.axisZ = {0.0f, -diagonal, diagonal};
         },
         true},
        {"kind 5", [](GR_VolumetricEffect& e) { e.kind = static_cast<GR_VolumeKind>(5); }, false},
        {"kind -1", [](GR_VolumetricEffect& e) { e.kind = static_cast<GR_VolumeKind>(-1); }, false},
        {"kind 4 (halo)", [](GR_VolumetricEffect& e) { e.kind = GR_VolumeKind::Halo; }, true},
        {"centre x NaN", [](GR_VolumetricEffect& e) { e.centre.x = kNaN; }, false},
        {"centre z infinite", [](GR_VolumetricEffect& e) { e.centre.z = kInfinity; }, false},
        {"radius y infinite", [](GR_VolumetricEffect& e) { e.radius.y = kInfinity; }, false},
        {"radius z NaN", [](GR_VolumetricEffect& e) { e.radius.z = kNaN; }, false},
        {"radius x 0", [](GR_VolumetricEffect& e) { e.radius.x = 0.0f; }, false},
        {"radius y negative", [](GR_VolumetricEffect& e) { e.radius.y = -1.0f; }, false},
        {"density 0", [](GR_VolumetricEffect& e) { e.density = 0.0f; }, false},
        {"density negative", [](GR_VolumetricEffect& e) { e.density = -0.5f; }, false},
        {"density NaN", [](GR_VolumetricEffect& e) { e.density = kNaN; }, false},
        {"non-finite axes fall back to the identity and still draw",
         [](GR_VolumetricEffect& e) { e.axisX.y = kNaN; }, true},
    };
    GR_VolumeLists lists;
    for (const Case& c : cases) {
        // Each row starts from a fresh valid effect while the lists are reused, so a build that
        // kept old entries would break the counts.
        GR_VolumetricEffect effect = fireAt(10.0f);
        c.change(effect);
        GR_BuildVolumeLists({&effect, 1}, lists);
        // Which list the effect lands in is left open here; only the total is checked.
        EXPECT_EQ(lists.blended.size() + lists.additive.size(), c.drawn ? 1u : 0u) << c.what;
    }
}

TEST(GrVolumetricEffect, SmokeIsBlendedFarthestFirstAndEmissiveKindsAddInSubmissionOrder) {
    const std::vector<GR_VolumetricEffect> effects = {
        ofKind(GR_VolumeKind::Smoke, 10.0f),     // 0
        ofKind(GR_VolumeKind::Fire, 5.0f),       // 1
        ofKind(GR_VolumeKind::Smoke, 20.0f),     // 2
        ofKind(GR_VolumeKind::Fire, 30.0f),      // 3
        ofKind(GR_VolumeKind::Halo, 1.0f),       // 4
        ofKind(GR_VolumeKind::PaleSmoke, 10.0f), // 5: as deep as 0, after it
        ofKind(GR_VolumeKind::Explosion, 2.0f),  // 6
        ofKind(GR_VolumeKind::PaleSmoke, 0.1f),  // 7: nearest of the blended
    };
    GR_VolumeLists lists;
    GR_BuildVolumeLists(effects, lists);
    // Depths 20, 10, 10 and 0.1: the two at depth 10 keep their submission order, so the sort has
    // to be stable or break ties by index. Effect 7 is in because its box reaches to 1.1.
    EXPECT_EQ(orderOf(lists.blended), (std::vector<std::uint32_t>{2, 0, 5, 7}));
    // Adding light gives the same sum in whatever order, so depths 5, 30, 1 and 2 stay as
    // submitted.
    EXPECT_EQ(orderOf(lists.additive), (std::vector<std::uint32_t>{1, 3, 4, 6}));
    for (const GR_VolumeEntry& entry : lists.blended) {
        // Entries point into the caller's array and hold no copy, so the array must stay alive and
        // unmoved for as long as the lists are used.
        EXPECT_EQ(entry.effect, &effects[entry.order]);
    }

    // The lists start empty on every frame and keep their room.
    const std::size_t room = lists.blended.capacity();
    GR_BuildVolumeLists({effects.data(), 1}, lists);
    EXPECT_EQ(orderOf(lists.blended), (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(lists.additive.empty());
    EXPECT_EQ(lists.blended.capacity(), room);
}

TEST(GrVolumetricEffect, TheBasisIsTheNormalisedAxesOrTheIdentity) {
    struct Case {
        const char* what;
        GR_Float3 x, y, z;
        GR_VolumeAxes expected;
    };
    const GR_VolumeAxes identity;
    // sin 45 degrees = 0.707 is below 0.75 and sin 60 degrees = 0.866 above.
    const float s45 = 0.70710678f;
    const float c60 = 0.5f;
    const float s60 = 0.8660254f;
    // Length is removed and direction kept: -3 along z becomes -1. Frames that pass are not made
    // orthogonal, as the 60 degree row gets its y axis back unchanged at (0.5, 0.866, 0). One bad
    // axis discards all three, even when the other two are sound.
    const Case cases[] = {
        {"scaled axes are normalised",
         {2, 0, 0},
         {0, 0, -3},
         {0, 0.5f, 0},
         {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
        {"a left-handed frame is kept", {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {"axes 60 degrees apart are kept",
         {1, 0, 0},
         {c60, s60, 0},
         {0, 0, 1},
         {{1, 0, 0}, {c60, s60, 0}, {0, 0, 1}}},
        {"a zero axis x", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, identity},
        {"axis y of length 1e-4", {1, 0, 0}, {0, 1e-4f, 0}, {0, 0, 1}, identity},
        {"a zero axis z", {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, identity},
        {"parallel axes x and y", {1, 0, 0}, {3, 0, 0}, {0, 0, 1}, identity},
        {"axis z in the plane of x and y", {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, identity},
        {"axes 45 degrees apart", {1, 0, 0}, {s45, s45, 0}, {0, 0, 1}, identity},
        {"an infinite value", {1, 0, 0}, {0, 1, 0}, {0, 0, kInfinity}, identity},
        {"a NaN value", {1, 0, 0}, {0, kNaN, 0}, {0, 0, 1}, identity},
    };
    for (const Case& c : cases) {
        GR_VolumetricEffect effect = fireAt(10.0f);
        effect.axisX = c.x;
        effect.axisY = c.y;
        effect.axisZ = c.z;
        const GR_VolumeAxes axes = GR_VolumeBasis(effect);
        const GR_Float3 got[] = {axes.x, axes.y, axes.z};
        const GR_Float3 want[] = {c.expected.x, c.expected.y, c.expected.z};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-6f) << c.what << " axis " << i;
            EXPECT_NEAR(got[i].y, want[i].y, 1e-6f) << c.what << " axis " << i;
            EXPECT_NEAR(got[i].z, want[i].z, 1e-6f) << c.what << " axis " << i;
        }
    }
}

TEST(GrVolumetricEffect, TheScreenRectangleBoundsTheProjectedBox) {
    struct Case {
        const char* what;
        GR_Float3 centre;
        float radius;
        GR_Rect presented;
        GR_Scale scale;
        GR_Rect expected;
    };
    const GR_Rect psx{0, 0, 384, 240};
    // Edges round outwards: 170.67 to 213.33 becomes 170 to 214, width 44. In the letterboxed row
    // the horizontal range 204.8 to 256 is scaled by 1440 / 384 = 3.75 and moved by the 240
    // offset, giving 1008 to 1200. The adaptive row shrinks only x: 21.33 x 0.75 x 640 / 384 =
    // 26.67 either side of 320, so 293 to 347.
    const Case cases[] = {
        // Half size 1 x 192 / 9 = 21.33 around (192, 120); GL rows count from the bottom.
        {"at the centre", {0, 0, 10}, 1.0f, psx, {}, {170, 98, 44, 44}},
        // Off-axis the box's depth widens it: (0.2 + 1) x 192 / 9 around 230.4, y up by 19.2.
        {"off-axis on a letterboxed target",
         {2, -1, 10},
         1.0f,
         {240, 0, 1440, 1080},
         {},
         {1008, 520, 192, 212}},
        {"under adaptive aspect", {0, 0, 10}, 1.0f, {0, 0, 640, 360}, {0.75f, 1.0f}, {293, 148, 54, 64}},
        {"clamped at the right edge", {9, 0, 10}, 1.0f, psx, {}, {324, 98, 60, 44}},
        {"clamped at the top edge", {0, -6, 10}, 1.0f, psx, {}, {170, 201, 44, 39}},
        {"near the 0.25 plane: the near side divides by 0.251", {0, 0, 0.3f}, 1.0f, psx, {}, psx},
        {"wholly left of the screen", {-40, 0, 10}, 1.0f, psx, {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        GR_VolumetricEffect effect = fireAt(c.centre.z);
        effect.centre = c.centre;
        effect.radius = {c.radius, c.radius, c.radius};
        const GR_Rect rect =
            GR_VolumeScreenRect(effect, GR_VolumeBasis(effect), 192.0f, c.presented, c.scale);
        // An expected width of 0 marks an empty result, whose position is not fixed; one zero
        // dimension is enough.
        if (c.expected.width == 0) {
            EXPECT_TRUE(rect.width == 0 || rect.height == 0) << c.what;
        } else {
            EXPECT_EQ(rect, c.expected) << c.what;
        }
    }
}

TEST(GrVolumetricEffect, TheBoxExtentFollowsTheAxes) {
    GR_VolumetricEffect effect = fireAt(10.0f);
    effect.radius = {1.0f, 2.0f, 3.0f};
    // Local x along view z, local y along view -x, local z along view y.
    effect.axisX = {0, 0, 1};
    effect.axisY = {-1, 0, 0};
    effect.axisZ = {0, 1, 0};
    // Each view component sums the absolute axis components times their radii: view x gets 1 x 2
    // from local y, view y gets 1 x 3 from local z and view z gets 1 x 1 from local x. The -1 in
    // axis y must not give a negative extent.
    const GR_Float3 extent = GR_VolumeBoxExtent(effect, GR_VolumeBasis(effect));
    EXPECT_EQ(extent, (GR_Float3{2.0f, 3.0f, 1.0f}));
    // The box reaches 1 nearer, so it is projected by its near side at 9: 2 x 190 / 9 = 42.2 either side of
    // 192, 3 x 190 / 9 = 63.3 either side of 120.
    const GR_Rect rect = GR_VolumeScreenRect(effect, GR_VolumeBasis(effect), 190.0f, {0, 0, 384, 240}, {});
    // Rounded outwards, 149.8 to 234.2 gives 149 and width 86, and 56.7 to 183.3 gives 56 and
    // height 128.
    EXPECT_EQ(rect, (GR_Rect{149, 56, 86, 128}));
}

} // namespace
