#include "core/error.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "platform/hal/render/effects/gr_volumetric_effect.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/hal_render_settings.h"
#include "render/models/fire/flame_volumes.h"
#include "render/models/mesh/flame_sprite.h"
#include "render/world/camera/camera_pose.h"
#include "render/world/camera/depth_cue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace cx::platform {
namespace {

using math::PrecisePoint;

// The camera at the origin looking along +z: view space is world space, so a volume's centre is its world
// point / 128.
bool same(const GR_VolumetricEffect& a, const GR_VolumetricEffect& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same(const std::vector<GR_VolumetricEffect>& a, const std::vector<GR_VolumetricEffect>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return same(x, y); });
}

constexpr CameraPose kCamera{.eye = {0.0, 0.0, 0.0}, .target = {0.0, 0.0, 100.0}};

// The volumetric setting and the pass's frame flag, as the render pass leaves them in a frame that draws
// volumes; both are put back afterwards.
class FlameVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        savedSetting_ = Hal_RenderSettings.volumetricEffects;
        savedFlag_ = GR_Volumetric().frameFlag;
        Hal_RenderSettings.volumetricEffects = true;
        GR_Volumetric().frameFlag = true;
        depthCueParameters = {};
        volumes_.reserve(kFlameVolumeCapacity);
    }
    void TearDown() override {
        Hal_RenderSettings.volumetricEffects = savedSetting_;
        GR_Volumetric().frameFlag = savedFlag_;
    }

    std::uint8_t offer(const PrecisePoint& centre, const PrecisePoint& extents,
                       FlameVolumeKind kind = FlameVolumeKind::Fire, double intensity = 1.0,
                       std::uint32_t flags = 0, std::uint16_t seed = 7, const FlameBasis* basis = nullptr) {
        return drawFlameSprite(centre, extents, kind, 1.0, 0.5, 0.25, 1.0, 2.0, 0.5, seed, kCamera, volumes_,
                               intensity, basis, flags);
    }

    std::vector<GR_VolumetricEffect> volumes_;
    bool savedSetting_ = false;
    bool savedFlag_ = false;
};

TEST_F(FlameVolumes, SettingFrameFlagIntensityAndInputDecideWhetherAVolumeIsConsidered) {
    const PrecisePoint centre{0, 0, 1280};
    const PrecisePoint extents{64, 64, 64};
    Hal_RenderSettings.volumetricEffects = false;
    EXPECT_EQ(offer(centre, extents), kFlameVolumeNotTaken);
    Hal_RenderSettings.volumetricEffects = true;
    GR_Volumetric().frameFlag = false;
    EXPECT_EQ(offer(centre, extents), kFlameVolumeNotTaken) << "the pass did not ready this frame";
    GR_Volumetric().frameFlag = true;
    EXPECT_TRUE(volumes_.empty());

    // An intensity of 0 or below is taken and adds nothing; a non-finite one is not considered.
    EXPECT_EQ(offer(centre, extents, FlameVolumeKind::Fire, 0.0), kFlameVolumeTaken);
    EXPECT_EQ(offer(centre, extents, FlameVolumeKind::Fire, -1.0), kFlameVolumeTaken);
    EXPECT_EQ(offer(centre, extents, FlameVolumeKind::Fire, std::nan("")), kFlameVolumeNotTaken);
    EXPECT_TRUE(volumes_.empty());
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(offer({inf, 0, 1280}, extents), kFlameVolumeNotTaken);
    EXPECT_EQ(offer(centre, {64, 0, 64}), kFlameVolumeNotTaken);
    EXPECT_EQ(offer(centre, {64, 64, -1}), kFlameVolumeNotTaken);
    EXPECT_EQ(offer({0, 0, -1280}, extents), kFlameVolumeNotTaken) << "behind the camera";
    EXPECT_TRUE(volumes_.empty());

    // 1.5 counts as 1: a smoke kind's density and every kind's emission are scaled by it.
    ASSERT_EQ(offer(centre, extents, FlameVolumeKind::Smoke, 1.5), kFlameVolumeTaken);
    ASSERT_EQ(offer({640, 0, 1280}, extents, FlameVolumeKind::Smoke, 0.5), kFlameVolumeTaken);
    ASSERT_EQ(volumes_.size(), 2u);
    const GR_VolumetricEffect& whole = volumes_[0];
    EXPECT_FLOAT_EQ(whole.density, 1.0f);
    EXPECT_FLOAT_EQ(whole.emission, 2.0f);
    EXPECT_FLOAT_EQ(volumes_[1].density, 0.5f);
    EXPECT_FLOAT_EQ(volumes_[1].emission, 1.0f);
    EXPECT_EQ(whole.centre, (GR_Float3{0.0f, 0.0f, 10.0f}));
    EXPECT_EQ(whole.radius, (GR_Float3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(whole.colour, (GR_Float3{1.0f, 0.5f, 0.25f}));
    EXPECT_EQ(whole.phase, 0.5f);
    EXPECT_EQ(whole.seed, 7.0f);
    EXPECT_EQ(whole.kind, GR_VolumeKind::Smoke);

    // A fire keeps its density whatever the intensity.
    ASSERT_EQ(offer({-640, 0, 1280}, extents, FlameVolumeKind::Fire, 0.25), kFlameVolumeTaken);
    EXPECT_FLOAT_EQ(volumes_.back().density, 1.0f);
    EXPECT_FLOAT_EQ(volumes_.back().emission, 0.5f);
}

TEST_F(FlameVolumes, VolumesOffTheScreenAreTakenAndNotAdded) {
    // 320 x 1280 / 1280 + 192 = 512 lies right of the screen even with its half width of about 17.
    EXPECT_EQ(offer({1280, 0, 1280}, {64, 64, 64}), kFlameVolumeTaken);
    EXPECT_EQ(offer({0, -1000, 1280}, {64, 64, 64}), kFlameVolumeTaken);
    EXPECT_TRUE(volumes_.empty());
    // Its edge still on the screen: added.
    EXPECT_EQ(offer({900, 0, 1280}, {128, 64, 64}), kFlameVolumeTaken);
    EXPECT_EQ(volumes_.size(), 1u);
}

TEST_F(FlameVolumes, AnchoredFlamesOfOneSeedMergeOnlyWhenTheirBasesAreWithinTwoHundredths) {
    PrecisePoint up{0, -1, 0};
    const FlameBasis basis = buildBillboardBasis(up);
    struct Case {
        double apart; // volume units
        std::size_t records;
    };
    for (const Case c : {Case{0.01, 1}, Case{0.03, 2}}) {
        volumes_.clear();
        // Bases (centre + height along the flame's axis) at y 40: the second flame is half as tall.
        ASSERT_EQ(offer({0, 0, 1280}, {32, 40, 32}, FlameVolumeKind::Fire, 1.0, kFlameVolumeFire, 9, &basis),
                  kFlameVolumeTaken);
        ASSERT_EQ(offer({c.apart * 128.0, 20, 1280}, {48, 20, 16}, FlameVolumeKind::Fire, 1.0,
                        kFlameVolumeFire, 9, &basis),
                  kFlameVolumeTaken);
        ASSERT_EQ(volumes_.size(), c.records) << c.apart;
        if (c.records == 1) {
            // The larger of each radius; the centre stays with the taller flame.
            EXPECT_EQ(volumes_[0].radius, (GR_Float3{48 / 128.0f, 40 / 128.0f, 32 / 128.0f}));
            EXPECT_EQ(volumes_[0].centre.x, 0.0f);
        }
    }
    // Another seed, or a flame that is not anchored, never merges.
    volumes_.clear();
    offer({0, 0, 1280}, {32, 40, 32}, FlameVolumeKind::Fire, 1.0, kFlameVolumeFire, 9, &basis);
    offer({0, 0, 1280}, {32, 40, 32}, FlameVolumeKind::Fire, 1.0, kFlameVolumeFire, 10, &basis);
    offer({0, 0, 1280}, {32, 40, 32}, FlameVolumeKind::Fire, 1.0, 0, 9, &basis);
    EXPECT_EQ(volumes_.size(), 3u);
}

TEST_F(FlameVolumes, SmokePuffsAtOnePlaceMergeAndTakeAnOwnColour) {
    ASSERT_EQ(offer({0, 0, 1280}, {64, 64, 64}, FlameVolumeKind::Glow), kFlameVolumeTaken);
    // 0.18 x 0.5 = 0.09 volume units = 11.5 world units of reach.
    ASSERT_EQ(drawFlameSprite({10, 0, 1280}, {80, 32, 64}, FlameVolumeKind::Glow, 0.2, 1.5, 0.1, 0.5, 3.0,
                              0.0, 1, kCamera, volumes_, 1.0, nullptr, kFlameVolumeOwnColour),
              kFlameVolumeTaken);
    ASSERT_EQ(volumes_.size(), 1u);
    EXPECT_EQ(volumes_[0].radius, (GR_Float3{80 / 128.0f, 0.5f, 0.5f}));
    EXPECT_EQ(volumes_[0].colour, (GR_Float3{0.2f, 1.5f, 0.1f}));
    EXPECT_EQ(volumes_[0].flags, static_cast<std::int32_t>(kFlameVolumeOwnColour));
    EXPECT_FLOAT_EQ(volumes_[0].emission, 3.0f);
    ASSERT_EQ(offer({13, 0, 1280}, {64, 64, 64}, FlameVolumeKind::Glow), kFlameVolumeTaken);
    EXPECT_EQ(volumes_.size(), 2u);
}

// Fills the list with 192 fires of one key, 32 units apart across the screen.
void fillWithFires(std::vector<GR_VolumetricEffect>& volumes, std::size_t smokeCount, double fireExtent = 8) {
    for (std::size_t i = 0; volumes.size() < kFlameVolumeCapacity; ++i) {
        const double x = -2400.0 + static_cast<double>(i % 160) * 30.0;
        const double y = -600.0 + static_cast<double>(i / 160) * 600.0;
        const FlameVolumeKind kind = i < smokeCount ? FlameVolumeKind::Glow : FlameVolumeKind::Fire;
        const double e = kind == FlameVolumeKind::Fire ? fireExtent : 8.0;
        ASSERT_EQ(drawFlameSprite({x, y, 12800}, {e, e, e}, kind, 1, 1, 1, 1, 1, 0, 1, kCamera, volumes, 1.0,
                                  nullptr, 0),
                  kFlameVolumeTaken);
    }
}

TEST_F(FlameVolumes, AFullListGivesUpItsSmallestKeyOnlyToALargerOne) {
    fillWithFires(volumes_, 0);
    ASSERT_EQ(volumes_.size(), kFlameVolumeCapacity);
    const std::vector<GR_VolumetricEffect> full = volumes_;
    // Smaller: dropped, and the caller is told so that it draws its sprite.
    EXPECT_EQ(offer({0, 0, 12800}, {4, 4, 4}), kFlameVolumeDropped);
    EXPECT_TRUE(same(volumes_, full));
    // Equal: the earlier record wins the tie.
    EXPECT_EQ(offer({0, 0, 12800}, {8, 8, 8}), kFlameVolumeDropped);
    EXPECT_TRUE(same(volumes_, full));
    // Larger: it takes the place of the first of the equal smallest.
    EXPECT_EQ(offer({5, 5, 12800}, {16, 16, 16}), kFlameVolumeTaken);
    EXPECT_EQ(volumes_.size(), kFlameVolumeCapacity);
    EXPECT_EQ(volumes_[0].radius.x, 16 / 128.0f);
    EXPECT_TRUE(same(volumes_[1], full[1]));
    EXPECT_GT(flameSpriteSortKey(volumes_[0]), flameSpriteSortKey(full[0]));
}

TEST_F(FlameVolumes, SmokeBelowItsQuotaAlwaysReplacesTheSmallestNonSmoke) {
    fillWithFires(volumes_, 20);
    ASSERT_EQ(volumes_.size(), kFlameVolumeCapacity);
    // The fires' keys are all equal: the first fire (record 20) goes, though the new puff's key is smaller.
    EXPECT_EQ(offer({0, 900, 12800}, {2, 2, 2}, FlameVolumeKind::Glow), kFlameVolumeTaken);
    EXPECT_EQ(volumes_[20].kind, GR_VolumeKind::Halo);
    EXPECT_EQ(volumes_[20].radius.x, 2 / 128.0f);
    // A fire never takes a smoke record's place while the smoke is within its quota, though its key is larger
    // than every smoke record's: among large fires it is dropped, and only a larger fire takes a fire's
    // place.
    volumes_.clear();
    fillWithFires(volumes_, 20, 400);
    const std::vector<GR_VolumetricEffect> full = volumes_;
    EXPECT_EQ(offer({0, 900, 12800}, {200, 200, 200}), kFlameVolumeDropped);
    EXPECT_TRUE(same(volumes_, full));
    EXPECT_EQ(offer({0, 900, 12800}, {800, 800, 800}), kFlameVolumeTaken);
    EXPECT_TRUE(same(volumes_[0], full[0]));
    EXPECT_EQ(volumes_[20].radius.x, 800 / 128.0f);
}

TEST_F(FlameVolumes, SortKeyIsScreenAreaPlusAKindBias) {
    GR_VolumetricEffect v;
    v.centre = {0.0f, 0.0f, 10.0f};
    v.radius = {1.0f, 2.0f, 1.0f};
    struct Case {
        GR_VolumeKind kind;
        double bias;
    };
    for (const Case c : {Case{GR_VolumeKind::Fire, 4000}, Case{GR_VolumeKind::Explosion, 5000},
                         Case{GR_VolumeKind::Smoke, 3000}, Case{GR_VolumeKind::PaleSmoke, 2000},
                         Case{GR_VolumeKind::Halo, 1000}}) {
        v.kind = c.kind;
        // wx x wy / (z - D)^2 = 1 x 2 / 81.
        EXPECT_NEAR(flameSpriteSortKey(v), c.bias + 2.0 / 81.0, 1e-9);
    }
}

TEST(FlameBasisTest, BillboardBasisOfDegenerateAndAxisDirections) {
    PrecisePoint none{0, 0, 0};
    const FlameBasis upward = buildBillboardBasis(none);
    EXPECT_EQ(none, (PrecisePoint{0, -1, 0}));
    EXPECT_EQ(upward, (FlameBasis{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    PrecisePoint forward{0, 0, 5};
    const FlameBasis along = buildBillboardBasis(forward);
    EXPECT_EQ(forward, (PrecisePoint{0, 0, 1}));
    // Axis (0, 0, -1); the reference (1, 0, 0) since |z| >= 0.9.
    EXPECT_EQ(along.axis, (PrecisePoint{0, 0, -1}));
    EXPECT_EQ(along.side, (PrecisePoint{0, -1, 0}));
    EXPECT_EQ(along.normal, (PrecisePoint{1, 0, 0}));
    PrecisePoint nan{std::nan(""), 0, 0};
    EXPECT_EQ(buildBillboardBasis(nan), upward);
}

// The variants of a particle's volume.
TEST_F(FlameVolumes, ParticleVariantsShapeTheirVolumes) {
    CfireParticle p;
    p.position = {0, 0, 1280};
    p.frame = 3;
    p.maxLife = 5;
    // The family's own variant (family 2: variant 1), upright: no basis passed.
    ASSERT_EQ(drawFlameVariant(p, 64, 32, 0, 12, kCamera, volumes_, 1.0), kFlameVolumeTaken);
    GR_VolumetricEffect v = volumes_.back();
    EXPECT_EQ(v.kind, GR_VolumeKind::Explosion);
    EXPECT_EQ(v.radius, (GR_Float3{0.5f, 0.25f, static_cast<float>(64 * 0.82 / 128)}));
    EXPECT_FLOAT_EQ(v.density, 1.65f);
    EXPECT_FLOAT_EQ(v.emission, 1.55f);
    EXPECT_FLOAT_EQ(v.phase, 0.25f);
    EXPECT_EQ(v.axisY, (GR_Float3{0, 1, 0}));
    EXPECT_EQ(v.seed, static_cast<float>(static_cast<std::uint16_t>(5u * 0x9E3779B1u)));
    EXPECT_EQ(v.flags, 0);

    // An anchored base flame stands on its anchor, whatever its position.
    CfireParticle base = p;
    base.variant = 0;
    base.anchored = 1;
    base.anchor = {0, 100, 1280};
    base.seed = 0x12345;
    ASSERT_EQ(drawFlameVariant(base, 64, 32, 0, 12, kCamera, volumes_, 1.0), kFlameVolumeTaken);
    v = volumes_.back();
    EXPECT_EQ(v.kind, GR_VolumeKind::Fire);
    EXPECT_EQ(v.flags, static_cast<std::int32_t>(kFlameVolumeFire));
    EXPECT_EQ(v.seed, static_cast<float>(0x2345));
    EXPECT_EQ(v.centre, (GR_Float3{0.0f, 68 / 128.0f, 10.0f}));
    EXPECT_FLOAT_EQ(v.radius.z, static_cast<float>(0.82 * 64 / 128));

    // A family-2 particle of variant 0 is upright with flag 8, not a base flame.
    CfireParticle upright = base;
    upright.familyTwo = 1;
    ASSERT_EQ(drawFlameVariant(upright, 64, 32, 0, 12, kCamera, volumes_, 1.0), kFlameVolumeTaken);
    EXPECT_EQ(volumes_.back().flags, static_cast<std::int32_t>(kFlameVolumeFamilyTwo));
    EXPECT_EQ(volumes_.back().centre.z, 10.0f);

    // No variant (family 0) or no frames: not considered.
    CfireParticle none = p;
    none.family = 0;
    EXPECT_EQ(drawFlameVariant(none, 64, 32, 0, 12, kCamera, volumes_, 1.0), kFlameVolumeNotTaken);
    EXPECT_EQ(drawFlameVariant(p, 64, 32, 0, 0, kCamera, volumes_, 1.0), kFlameVolumeNotTaken);
}

TEST_F(FlameVolumes, GuestSpritesWithoutAFamilyAreSteamOrSmokeOnly) {
    game::LegacyGuestSpriteRecord sprite;
    sprite.r = 64;
    sprite.g = 128;
    sprite.b = 255;
    sprite.anchorId = 42;
    GlowTint tint;
    tint.ratio = {0.5, 0.25, 1.0};
    tint.curve = {2.0, 0.7, 0.3, 0.0, 0.0};
    const PrecisePoint centre{0, 0, 1280};
    const PrecisePoint extents{40, 20, 10};
    EXPECT_EQ(drawGuestFlameSprite(sprite, centre, extents, kCamera, volumes_, -1, tint, {}, nullptr, 0),
              kFlameVolumeNotTaken);
    // Steam: a kind-2 volume in the sprite's tint, seeded by the fallback id.
    ASSERT_EQ(drawGuestFlameSprite(sprite, centre, extents, kCamera, volumes_, 2, tint, {}, nullptr, 0),
              kFlameVolumeTaken);
    EXPECT_EQ(volumes_.back().kind, GR_VolumeKind::Smoke);
    EXPECT_EQ(volumes_.back().seed, 42.0f);
    EXPECT_EQ(volumes_.back().colour, (GR_Float3{0.5f, 1.0f, 255 / 128.0f}));
    // A smoke sprite: the halo cell, sized and coloured by the glow tint.
    sprite.untinted = 1;
    ASSERT_EQ(
        drawGuestFlameSprite(sprite, {0, 300, 1280}, extents, kCamera, volumes_, -1, tint, {}, nullptr, 0),
        kFlameVolumeTaken);
    const GR_VolumetricEffect& smoke = volumes_.back();
    EXPECT_EQ(smoke.kind, GR_VolumeKind::Halo);
    EXPECT_EQ(smoke.radius, (GR_Float3{80 / 128.0f, 40 / 128.0f,
                                       static_cast<float>(std::max(8.0, 2.0 * 40 * 0.26) / 128)}));
    EXPECT_EQ(smoke.colour, (GR_Float3{0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(smoke.flags, static_cast<std::int32_t>(kFlameVolumeOwnColour));
    EXPECT_FLOAT_EQ(smoke.density, 0.7f);

    // A family's sprite anchored to its fire stands on the anchor.
    sprite.spfxFamily = 1;
    sprite.spfxFrame = 4;
    const PrecisePoint anchor{0, 50, 1280};
    ASSERT_EQ(drawGuestFlameSprite(sprite, centre, extents, kCamera, volumes_, 0, tint, {}, &anchor, 16),
              kFlameVolumeTaken);
    EXPECT_EQ(volumes_.back().flags, static_cast<std::int32_t>(kFlameVolumeFire));
    EXPECT_EQ(volumes_.back().centre.y, 30 / 128.0f);
    // Its own variant, family 4 (variant 3): phase from the frame.
    sprite.spfxFamily = 4;
    ASSERT_EQ(
        drawGuestFlameSprite(sprite, {0, -300, 1280}, extents, kCamera, volumes_, -1, tint, {}, nullptr, 16),
        kFlameVolumeTaken);
    EXPECT_EQ(volumes_.back().kind, GR_VolumeKind::PaleSmoke);
    EXPECT_FLOAT_EQ(volumes_.back().phase, 0.5f);
    EXPECT_EQ(volumes_.back().flags, 16);
    sprite.spfxFamily = 5;
    EXPECT_EQ(drawGuestFlameSprite(sprite, centre, extents, kCamera, volumes_, -1, tint, {}, nullptr, 0),
              kFlameVolumeNotTaken);
}

} // namespace
} // namespace cx::platform
