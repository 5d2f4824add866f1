/*
 * Checks fire particles in two halves: how records of fires, shots and explosions become runs of
 * particles, and how a run becomes textured quads, clipped triangles and flame volumes in a
 * ModelFrame. The drawing tests share a fixture holding the frame set, the atlas and the global
 * volumetric switches, and read the results back from the frame's packets, its store and its
 * rejection count. The builder tests need no camera and compare positions and frame numbers with
 * formulas written out again. The last test joins the halves, running whole passes into one frame
 * and following its growing quad count.
 */
#include "../mesh/mesh_fixture.h"
#include "game/session/models/mission_models.h"
#include "platform/hal/render/effects/gr_volumetric_effect.h"
#include "platform/hal/render/effects/gr_volumetric_pass.h"
#include "platform/hal/render/hal_render_settings.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/models/fire/flame_particles.h"
#include "render/models/mesh/flame_sprite.h"
#include "render/models/mesh/object_model_drawing.h"
#include "render/textures/effects/spfx_atlas.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace cx::platform::test {
namespace {

using cx::test::DumpedPacket;
using math::PrecisePoint;

// An 8-bit frame `widthWords` halfwords (twice as many texels) wide.
game::TimImage cfireFrame(std::uint16_t widthWords, std::uint16_t height) {
    game::TimImage tim;
    tim.pixelMode = 1;
    tim.pixels.width = widthWords;
    tim.pixels.height = height;
    tim.clut = game::TimBlock{};
    return tim;
}

// Twelve 16 x 16 explosion frames (frame 1 is 32 x 16) and one fire frame, each at its own atlas cell.
game::SpfxFrameSet frameSet() {
    // The second explosion frame differs in shape so that a test can see whether a sprite follows
    // its own frame. A single fire frame means that frame 0 is the one valid index of that family,
    // and breath frames are left out altogether.
    game::SpfxFrameSet set;
    for (int i = 0; i < 12; ++i) {
        set.expl.push_back(cfireFrame(i == 1 ? 16 : 8, 16));
    }
    set.fire.push_back(cfireFrame(16, 64));
    return set;
}

// Each family takes a band of 64 rows, four cells to a row. All cells are 16 x 16 even where the
// frame is wider, so a sprite with the right aspect must have taken it from the frame and not from
// its cell.
game::SpfxAtlas atlasOf() {
    game::SpfxAtlas atlas;
    atlas.valid = true;
    for (std::size_t f = 0; f < 4; ++f) {
        for (std::size_t i = 0; i < 16; ++i) {
            const double left = static_cast<double>(i % 4) * 32.0;
            // The integer division comes first: cell 5 of family 1 gives 64 + 1 x 16 = 80 for the
            // top, and 32 for the left.
            const double top = static_cast<double>(f * 64 + i / 4 * 16);
            atlas.frames[f][i] = {.tpage = 0x25,
                                  .clut = 0x3FC0,
                                  .left = left,
                                  .top = top,
                                  .right = left + 15,
                                  .bottom = top + 15};
        }
    }
    return atlas;
}

// The volumetric setting and flag are process-wide, so they are saved and put back to keep one
// test's choice out of the next.
class FlameParticles : public ModelDrawingTest {
protected:
    void SetUp() override {
        ModelDrawingTest::SetUp();
        savedSetting_ = Hal_RenderSettings.volumetricEffects;
        savedFlag_ = GR_Volumetric().frameFlag;
    }
    void TearDown() override {
        Hal_RenderSettings.volumetricEffects = savedSetting_;
        GR_Volumetric().frameFlag = savedFlag_;
        ModelDrawingTest::TearDown();
    }
    // The flag is set by hand because no volumetric pass is begun here; the tests look at the
    // volumes collected, not at pixels.
    void volumesOn() {
        Hal_RenderSettings.volumetricEffects = true;
        GR_Volumetric().frameFlag = true;
    }
    // The null list sends any volumes to the frame's own store, where the tests count them as
    // flameSprites.
    void draw(ModelFrame& frame, std::span<const CfireParticle> particles, double intensity = 1.0) {
        drawFireEmitterFlames(frames_, particles, atlas_, kStraightCamera, camera_, frame.span(),
                              *frame.store, frame.stats, intensity, nullptr);
    }
    // The target has to refer to the fixture's frames and not hold a copy: the last test empties
    // the explosion list after making one and expects its passes to notice.
    FlameParticleTarget target(ModelFrame& frame) {
        return {frames_, atlas_, kStraightCamera, camera_, frame.span(), *frame.store, frame.stats};
    }

    game::SpfxFrameSet frames_ = frameSet();
    game::SpfxAtlas atlas_ = atlasOf();
    bool savedSetting_ = false;
    bool savedFlag_ = false;
};

// Family, size and tint keep their defaults, which the expected numbers below depend on: an
// explosion frame, size 456 and a tint of 128.
CfireParticle particleAt(std::int32_t x, std::int32_t y, std::int32_t z, std::uint8_t frame = 0) {
    CfireParticle p;
    p.position = {x, y, z};
    p.frame = frame;
    return p;
}

// Corners run top left, top right, bottom left, bottom right. Both helpers measure along one axis,
// so they hold for upright quads and not for a tilted one.
float width(const DumpedPacket& p) {
    return p.vertices[1].x - p.vertices[0].x;
}
float height(const DumpedPacket& p) {
    return p.vertices[2].y - p.vertices[0].y;
}

TEST_F(FlameParticles, ASpriteKeepsItsFramesAspectAroundTheParticle) {
    ModelFrame frame;
    // Size 456 at depth 1000: half width 228 is 72.96 pixels; the second frame is twice as wide, so half as
    // tall.
    const std::array particles{particleAt(0, 0, 1000, 0), particleAt(500, 0, 1000, 1)};
    draw(frame, particles, 0.5);
    const std::vector<DumpedPacket> drawn = frame.drawn();
    ASSERT_EQ(drawn.size(), 2u) << frame.dump();
    // The sprites share a depth and a bucket, so the order in the dump is not relied on. The
    // square is centred at x 192 and starts near 119; the wide one is centred at 192 + 500 x 320 /
    // 1000 = 352 and starts near 279.
    const DumpedPacket& square = drawn[0].vertices[0].x < 192 ? drawn[0] : drawn[1];
    const DumpedPacket& wide = &square == &drawn[0] ? drawn[1] : drawn[0];
    for (const DumpedPacket* p : {&square, &wide}) {
        EXPECT_EQ(p->kind, "GT4") << p->line;
        EXPECT_TRUE(p->semiTransparent()) << p->line;
        EXPECT_EQ(p->tpage, 0x25) << p->line;
        EXPECT_EQ(p->clut, 0x3FC0) << p->line;
        // compressedDepth of 1000 / 4: 250 - 62 - 32.
        EXPECT_EQ(p->bucket, 156) << p->line;
        // The tint is scaled by the intensity.
        EXPECT_EQ(p->vertices[0].colour, (std::array<std::uint8_t, 3>{64, 64, 64})) << p->line;
    }
    // The projection distance is 320, so half the size gives 228 x 320 / 1000 = 72.96 pixels on
    // either side of the picture's centre at 192, 120.
    EXPECT_NEAR(width(square), 2 * 72.96, 0.5) << square.line;
    EXPECT_NEAR(height(square), 2 * 72.96, 0.5) << square.line;
    EXPECT_NEAR(square.vertices[0].x, 192 - 72.96, 0.5) << square.line;
    EXPECT_NEAR(square.vertices[0].y, 120 - 72.96, 0.5) << "c0 is the top left" << square.line;
    // The width is the same as the square's; the wider frame costs height instead.
    EXPECT_NEAR(width(wide), 2 * 72.96, 0.5) << wide.line;
    EXPECT_NEAR(height(wide), 72.96, 0.5) << wide.line;
    // Frame 0's cell runs from (0, 64) to (15, 79): c0 top left, c3 bottom right.
    EXPECT_EQ(square.vertices[0].u, 0);
    EXPECT_EQ(square.vertices[0].v, 64);
    EXPECT_EQ(square.vertices[3].u, 15);
    EXPECT_EQ(square.vertices[3].v, 79);
    EXPECT_EQ(frame.store->objectQuads.size(), 2u);
    EXPECT_TRUE(frame.store->flameSprites.empty()) << "volumetric effects are off";
}

TEST_F(FlameParticles, ACornerNearerThanTheNearPlaneGivesClippedTriangles) {
    ModelFrame frame;
    // A camera-facing quad keeps one depth at its corners; a camera whose right row leans into the view (as a
    // blended matrix may) puts the left corners of a near particle behind the near plane.
    math::GteMatrix leaning = camera_;
    // With 4096 as one, this tilts the right row by a half. The left corners, 228 units along it,
    // lose about a hundred units of depth from the particle's 100 and end up behind the camera.
    leaning.m[0][2] = 2048;
    PGXP_ResetFrame();
    // The matrix passed to the draw and the one in the GTE must agree, so the leaning one is
    // loaded after the frame's precise values are reset.
    loadCameraIntoGte(leaning);
    const std::array particles{particleAt(0, 0, 100)};
    drawFireEmitterFlames(frames_, particles, atlas_, kStraightCamera, leaning, frame.span(), *frame.store,
                          frame.stats, 1.0, nullptr);
    // Quads and clipped triangles are stored apart, so a sprite cut by the near plane leaves no
    // quad behind.
    EXPECT_EQ(frame.store->objectQuads.size(), 0u);
    EXPECT_GT(frame.store->objectTriangles.size(), 0u);
    for (const DumpedPacket& p : frame.drawn()) {
        EXPECT_EQ(p.kind, "GT3") << p.line;
        EXPECT_TRUE(p.semiTransparent()) << p.line;
    }
    // Wholly behind the near plane: one rejection, nothing drawn.
    ModelFrame behind;
    // A new frame is begun because the previous draw left the leaning matrix loaded, while draw()
    // works with the straight one.
    beginFrame();
    const std::array away{particleAt(0, 0, -1000)};
    draw(behind, away);
    EXPECT_TRUE(behind.drawn().empty());
    EXPECT_EQ(behind.stats.rejected, 1u);
}

TEST_F(FlameParticles, FramesBeyondTheirFamilyOrTheAtlasAreSkippedNotFatal) {
    ModelFrame frame;
    // A family number that names no frame list must be passed over without an index being taken
    // into one.
    CfireParticle otherFamily = particleAt(0, 0, 1000);
    otherFamily.family = 6;
    CfireParticle beyondList = particleAt(0, 0, 1000, 12);
    // A thirteenth explosion frame, which the atlas has no cell for.
    frames_.expl.push_back(cfireFrame(8, 16));
    CfireParticle beyondAtlas = particleAt(0, 0, 1000, 12);
    // Taking the palette away leaves the new frame in the list but not drawable.
    frames_.expl.back().clut.reset();
    const std::array particles{otherFamily, beyondAtlas, particleAt(0, 0, 1000, 2)};
    EXPECT_NO_THROW(draw(frame, particles));
    // The third particle still draws, so a bad one does not end the run. Of the two before it, one
    // counts as rejected and the other leaves no trace.
    EXPECT_EQ(frame.drawn().size(), 1u);
    EXPECT_EQ(frame.stats.rejected, 1u);
    // Index 12 was inside the list of thirteen; with twelve left it points just past the end.
    frames_.expl.pop_back();
    const std::array skipped{beyondList};
    EXPECT_NO_THROW(draw(frame, skipped));
    EXPECT_EQ(frame.stats.rejected, 1u) << "a frame beyond the list is skipped silently";
    // An invalid atlas rejects even a frame that drew a moment ago, and the count of packets stays
    // where it was.
    atlas_.valid = false;
    EXPECT_NO_THROW(draw(frame, std::array{particleAt(0, 0, 1000, 2)}));
    EXPECT_EQ(frame.stats.rejected, 2u);
    EXPECT_EQ(frame.drawn().size(), 1u);
}

// A particle's volume comes on top of its sprite and does not replace it, unlike the burning mesh
// in the next test.
TEST_F(FlameParticles, ParticlesAddVolumesAndKeepTheirSprites) {
    volumesOn();
    ModelFrame frame;
    const std::array particles{particleAt(0, 0, 1000), particleAt(300, 0, 1000)};
    draw(frame, particles);
    EXPECT_EQ(frame.store->flameSprites.size(), 2u);
    EXPECT_EQ(frame.drawn().size(), 2u);
    std::vector<GR_VolumetricEffect> own;
    drawFireEmitterFlames(frames_, particles, atlas_, kStraightCamera, camera_, frame.span(), *frame.store,
                          frame.stats, 1.0, &own);
    EXPECT_EQ(own.size(), 2u);
    // The caller's list took the second pair of volumes, so the store still holds just the first
    // two.
    EXPECT_EQ(frame.store->flameSprites.size(), 2u);
}

// The faces may be left out only when the volume has really been accepted. If they were dropped
// before that is known, a full list would make the burning object vanish.
TEST_F(FlameParticles, ABurningMeshGivesItsFacesPlaceToItsVolumeUnlessAFullListDropsIt) {
    volumesOn();
    ModelFrame frame;
    drawObjectModel(meshCube(50), placedSlot(0, 0, 500), 5, 0, kStraightCamera, camera_, frame.span(),
                    *frame.store, frame.stats, {128, 128, 128}, false);
    EXPECT_TRUE(frame.drawn().empty()) << frame.dump();
    ASSERT_EQ(frame.store->flameSprites.size(), 1u);
    EXPECT_EQ(frame.store->flameSprites[0].flags, static_cast<std::int32_t>(kFlameVolumeFire));

    // A list full of larger fires drops the mesh's volume: its faces are drawn after all.
    ModelFrame full;
    // The fires are spread 160 to a row, from x -2400 in steps of 30, with rows 300 apart. The
    // loop runs until the list is full, and the assertion inside also ends it if a sprite is
    // refused, since the size would then stop growing.
    for (std::size_t i = 0; full.store->flameSprites.size() < kFlameVolumeCapacity; ++i) {
        const double x = -2400.0 + static_cast<double>(i % 160) * 30.0;
        ASSERT_EQ(drawFlameSprite({x, static_cast<double>(i / 160) * 300.0, 3000}, {400, 400, 400},
                                  FlameVolumeKind::Fire, 1, 1, 1, 1, 1, 0, 1, kStraightCamera,
                                  full.store->flameSprites, 1.0, nullptr, 0),
                  kFlameVolumeTaken);
    }
    // The second mesh is drawn in a fresh camera frame, with the same arguments as the first, so
    // the full list is what makes the difference.
    beginFrame();
    drawObjectModel(meshCube(50), placedSlot(0, 0, 500), 5, 0, kStraightCamera, camera_, full.span(),
                    *full.store, full.stats, {128, 128, 128}, false);
    EXPECT_EQ(full.drawn().size(), 2u) << full.dump();
}

TEST_F(FlameParticles, ADegenerateCameraThrows) {
    ModelFrame frame;
    math::GteMatrix flat = camera_;
    // With an empty middle row the camera has no vertical direction, so a sprite's height cannot
    // be laid out. This is reported as an error rather than counted as a rejection, since it would
    // spoil every particle.
    flat.m[1][0] = flat.m[1][1] = flat.m[1][2] = 0;
    const std::array particles{particleAt(0, 0, 1000)};
    EXPECT_THROW(drawFireEmitterFlames(frames_, particles, atlas_, kStraightCamera, flat, frame.span(),
                                       *frame.store, frame.stats, 1.0, nullptr),
                 core::Error);
}

// Seven particles lie 260 units apart starting at 40, so the last is at 40 + 6 x 260 = 1600. They
// also climb by 10 each and sway to the side by a sine whose reach grows along the jet.
TEST(FlameParticleRuns, FlamethrowerSpansFortyToSixteenHundredUnitsAhead) {
    const PrecisePoint base{100, -200, 300};
    // Heading 0 looks along +z; heading 1024 along +x.
    const auto ahead = buildFlamethrowerParticles(base, 0, 0, 12);
    for (std::size_t i = 0; i < ahead.size(); ++i) {
        // For the second particle the sway is sin(3) x 42, about 5.9, so from the base 100, -200,
        // 300 it lands at 106, -210, 600.
        const double w = std::sin(3.0 * static_cast<double>(i)) * (static_cast<double>(i) * 12 + 30);
        EXPECT_EQ(ahead[i].position[2], std::lround(300 + 40 + 260.0 * static_cast<double>(i))) << i;
        EXPECT_EQ(ahead[i].position[0], std::lround(100 + w)) << i;
        EXPECT_EQ(ahead[i].position[1], -200 - 10 * static_cast<std::int32_t>(i)) << i;
        EXPECT_EQ(ahead[i].frame, i % 12);
        EXPECT_EQ(ahead[i].variant, 0);
        EXPECT_EQ(ahead[i].size, 456.0);
    }
    EXPECT_EQ(ahead.back().position[2] - 300, 1600);
    // A turn is 4096 units, so this heading is three whole turns below 1024 and must give the same
    // direction; a negative angle has to wrap.
    const auto side = buildFlamethrowerParticles(base, 1024 - 4096 * 3, 11, 12);
    // The jet now runs along x and the sway falls on z. The term times zero records that it adds
    // nothing here.
    EXPECT_EQ(side[6].position[0], std::lround(100 + 1600.0 - std::sin(11.0 + 18.0) * (6 * 12 + 30) * 0.0));
    // The tick of 11 shifts the frames along the run, and the count of twelve wraps them.
    EXPECT_EQ(side[1].frame, 0) << "(11 + 1) mod 12";
    EXPECT_EQ(flamethrowerOwnPoint({0, 0, 0}, 0), (PrecisePoint{0, -235, 95}));
}

TEST(FlameParticleRuns, GuestFireRecordsOfTypeTwoAnchorOnlyWithASource) {
    const game::SpfxFrameSet frames = frameSet();
    GuestFireRecord record{
        .position = {10, 20, 30}, .type = 2, .size = 10, .frame = 3, .tint = {1, 2, 3}, .id = 4};
    AuthoredFireObject source{.position = {1.4, -2.6, 3.5}, .seed = 77, .objectIndex = 5, .found = true};
    CfireParticle p;
    // A source that was found gives the particle its seed and its rounded point, halves going away
    // from zero: 1.4, -2.6 and 3.5 become 1, -3 and 4. The record's own size of 10 grows eightfold
    // to 80.
    ASSERT_TRUE(buildGuestFireParticle(record, frames, source, p));
    EXPECT_EQ(p.variant, 0);
    EXPECT_EQ(p.anchored, 1);
    EXPECT_EQ(p.familyTwo, 1);
    EXPECT_EQ(p.familyOne, 0);
    EXPECT_EQ(p.anchor, (std::array<std::int32_t, 3>{1, -3, 4}));
    EXPECT_EQ(p.seed, 77u);
    EXPECT_EQ(p.size, 80.0);
    EXPECT_EQ(p.tint, record.tint);
    EXPECT_EQ(p.position, record.position);
    // The same particle is passed in again on purpose: the anchor flag and the family mark left by
    // the first call must be cleared, not inherited.
    ASSERT_TRUE(buildGuestFireParticle(record, frames, AuthoredFireObject{}, p));
    EXPECT_EQ(p.variant, -1) << "the family's own variant 1 is drawn";
    EXPECT_EQ(p.anchored, 0);
    EXPECT_EQ(p.familyTwo, 0);
    // Type 3 never looks for a source; size 0, type 5 and a frame beyond the list are not drawn.
    GuestFireRecord third = record;
    // Frame 0 is the lowest index there is, so the refusal comes from the empty list and not from
    // the frame number.
    third.type = 3;
    third.frame = 0;
    EXPECT_FALSE(buildGuestFireParticle(third, frames, source, p)) << "this set has no breath frames";
    GuestFireRecord fire = record;
    fire.type = 1;
    // The fire family has a single frame here, so the record's frame 3 would be refused before the
    // family could be checked.
    fire.frame = 0;
    ASSERT_TRUE(buildGuestFireParticle(fire, frames, source, p));
    EXPECT_EQ(p.familyOne, 1);
    EXPECT_EQ(p.familyTwo, 0);
    EXPECT_EQ(p.family, 1);
    for (GuestFireRecord bad : {record, record, record}) {
        static int n = 0;
        if (n == 0)
            bad.size = 0;
        if (n == 1)
            bad.type = 5;
        if (n == 2)
            bad.frame = 12;
        ++n;
        EXPECT_FALSE(buildGuestFireParticle(bad, frames, source, p)) << n;
    }
}

TEST(FlameParticleRuns, ExplosionAndBurningFrames) {
    // Age 40 with twelve frames: frame 11, not 20.
    ExplosionRecord explosion{.active = 1, .kind = 1, .centre = {0, 0, 0}, .age = 40};
    // The frame is half the age, held at the last one: 40 / 2 = 20 becomes 11. An explosion does
    // not start over as the cyclic runs do.
    const auto ring = buildProjectileExplosionParticles(explosion, 12);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const double a = static_cast<double>(i) * std::numbers::pi / 3.0;
        EXPECT_EQ(ring[i].frame, 11);
        // At age 40 the ring's radius is 1040. The second particle, at 60 degrees, has x 520 and y
        // -405, as the height follows twice the angle at 0.45 of the radius.
        EXPECT_EQ(ring[i].position[0], std::lround(std::cos(a) * 1040.0)) << i;
        EXPECT_EQ(ring[i].position[1], std::lround(-std::sin(2 * a) * 1040.0 * 0.45)) << i;
    }
    // An odd age rounds down: 5 / 2 gives frame 2.
    EXPECT_EQ(buildProjectileExplosionParticles({.active = 1, .kind = 1, .age = 5}, 12)[0].frame, 2);

    // Burning at tick 0: frames 0, 2, 4, ... modulo 12; at tick 4 each one later.
    const FireShotRecord burning{.kind = 4, .point = {0, 0, 0}, .scale = 1.0};
    // Neighbours are two frames apart, so the seventh particle is back at frame 0 and the run does
    // not flicker in step.
    const auto at0 = buildBurningParticles(burning, 0, 12);
    const auto at4 = buildBurningParticles(burning, 4, 12);
    for (std::size_t i = 0; i < at0.size(); ++i) {
        EXPECT_EQ(at0[i].frame, (2 * i) % 12) << i;
        EXPECT_EQ(at4[i].frame, (2 * i + 1) % 12) << i;
        EXPECT_EQ(at0[i].variant, 0);
    }

    // An explosion shot: (current - start) as a signed 16-bit count; before its start it draws nothing.
    std::array<CfireParticle, 9> particles{};
    const FireShotRecord wrapped{.kind = 3, .scale = 2.0, .startTick = 65530, .currentTick = 4};
    // The tick counter wraps at 65536: 4 - 65530 is -65526, which as a signed 16-bit number is 10.
    // The frame is then 10 / 2 = 5 and the first x is (220 + 45) x 2 = 530.
    ASSERT_EQ(buildShotExplosionParticles(wrapped, 12, particles), 9u);
    EXPECT_EQ(particles[0].frame, 5) << "age 10";
    EXPECT_EQ(particles[0].position[0], std::lround((10 * 22 + 45) * 2.0));
    EXPECT_EQ(particles[0].position[1], -80);
    const FireShotRecord early{.kind = 3, .scale = 1.0, .startTick = 10, .currentTick = 5};
    // The age is -5, so the count returned is 0. The array is the one filled by the previous call,
    // so a caller must go by the count and not by the contents.
    EXPECT_EQ(buildShotExplosionParticles(early, 12, particles), 0u);
}

TEST_F(FlameParticles, PassesDrawTheirRunsIntoTheGivenTable) {
    ModelFrame frame;
    // One target and one frame serve all the passes, so each expected count below includes the
    // quads of those before it.
    const FlameParticleTarget into = target(frame);
    // An inactive explosion and one of another kind draw nothing; the projectile's draws six.
    const std::array explosions{ExplosionRecord{.active = 0, .kind = 1, .centre = {0, 0, 3000}},
                                ExplosionRecord{.active = 1, .kind = 2, .centre = {0, 0, 3000}},
                                ExplosionRecord{.active = 1, .kind = 1, .centre = {0, 0, 3000}, .age = 2}};
    drawProjectileExplosionFlames(into, explosions);
    // objectQuads counts whole sprites; one cut by the near plane would go to objectTriangles. The
    // records are placed well ahead of the camera so that the counts match the particles.
    EXPECT_EQ(frame.store->objectQuads.size(), 6u);
    const std::array shots{FireShotRecord{.kind = 3, .point = {0, 0, 4000}, .scale = 1.0, .currentTick = 1},
                           FireShotRecord{.kind = 0, .point = {0, 0, 4000}},
                           FireShotRecord{.kind = 4, .point = {0, 0, 4000}, .scale = 1.0}};
    drawShotFireFlames(into, shots, 0);
    // The explosion shot gives nine and the burning one twelve; the record of kind 0 is passed
    // over. That makes 27 so far.
    EXPECT_EQ(frame.store->objectQuads.size(), 6u + 9u + 12u);
    drawPlayerFlamethrowerFlames(into, {0, 0, 1000}, 0, 0);
    EXPECT_EQ(frame.store->objectQuads.size(), 27u + 7u);
    std::vector<CfireParticle> reused;
    const std::array records{GuestFireRecord{.position = {0, 0, 2000}, .type = 2, .size = 20, .frame = 1},
                             GuestFireRecord{.position = {0, 0, 2000}, .type = 2, .size = 0},
                             GuestFireRecord{.position = {0, 0, 2000}, .type = 1, .size = 20}};
    drawGuestFireRecordFlames(into, records, {}, reused);
    // The vector is scratch space that the pass fills with the particles it built. The record of
    // size 0 leaves none, so two remain.
    EXPECT_EQ(reused.size(), 2u);
    EXPECT_EQ(frame.store->objectQuads.size(), 34u + 2u);
    // Without explosion frames the passes that cycle through them stop.
    frames_.expl.clear();
    // Frame numbers are taken modulo the length of the explosion list, so an empty list must stop
    // a pass before that division.
    drawShotFireFlames(into, shots, 0);
    drawPlayerFlamethrowerFlames(into, {0, 0, 1000}, 0, 0);
    drawProjectileExplosionFlames(into, explosions);
    // The count is still 6 + 9 + 12 + 7 + 2, so none of the three passes added a quad.
    EXPECT_EQ(frame.store->objectQuads.size(), 36u);
}

} // namespace
} // namespace cx::platform::test
