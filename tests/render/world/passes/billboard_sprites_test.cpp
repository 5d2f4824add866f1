// The pickup and thrown-weapon billboards read back from the main table and their buffers: the icons' texture
// places and palettes, the rows that items close together fan out into, the keycard, the pulse of the
// brightness, which projectiles are drawn, their screen-edge test, size and sort depth, and the statistics.

#include "disc/hog_archive.h"
#include "game/session/player/weapon_table.h"
#include "passes_fixture.h"
#include "platform/hal/gte/hal_half_float.h"
#include "render/hud/hud_atlas.h"
#include "render/world/passes/guest_screen.h"
#include "render/world/passes/pickup_sprites.h"
#include "render/world/passes/projectile_sprites.h"
#include "support/session/synthetic_hud.h"
#include "support/writers/archive_writers.h"

#include <cmath>

namespace cx::platform::test {
namespace {

using Access = game::GameplaySessionTestAccess;

// Each grenade therefore adds two quads to the store, which is where the sizes of 2 and 14 and the
// steps of two in these tests come from.
constexpr std::uint16_t kGrenade = 19; // two 16 x 8 icons in the synthetic HUD

class BillboardTest : public PassTest {
protected:
    // The base set-up has to run first, because the last step dereferences session_. Emptying the
    // active objects keeps keycards out of every test that does not add one itself.
    void SetUp() override {
        PassTest::SetUp();
        atlas_ = std::make_unique<HudAtlas>(
            game::parseHogArchive(cx::test::writeHogArchive(cx::test::syntheticHudImages())));
        Access::activeObjects(*session_).clear();
    }

    // Builds a dropped-item record from a point in render space. The stored matrix has the
    // opposite y sign, so y is negated, and the casts cut each coordinate to a whole unit, so the
    // item can lie up to one unit from the point given.
    game::LegacyDroppedItem item(std::uint16_t type, const math::PrecisePoint& at,
                                 std::int16_t room = 0) const {
        game::LegacyDroppedItem m;
        m.itemId = type;
        m.room = room;
        m.matrix.translation = {static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(-at.y),
                                static_cast<std::int32_t>(at.z)};
        return m;
    }

    void drawPickups() {
        drawPickupSprites(*atlas_, *session_, snapshot_, camera_, tables_.main.data(), store_, stats_,
                          drawing_);
    }
    void drawProjectiles() {
        drawProjectileSprites(*atlas_, *session_, snapshot_, camera_, tables_.main.data(), store_, stats_);
    }

    // The screen centre of quads [first, first + n) of a buffer, in emission order.
    static std::array<double, 2> centreOf(std::span<const FlatTexturedQuadPacket> quads, std::size_t first,
                                          std::size_t n) {
        // Corner 0 of the first quad and corner 3 of the last are opposite corners of the whole
        // icon row, so their midpoint is the row's centre. This needs n to be at least 1 and the
        // icons to be emitted left to right.
        const FlatTexturedQuadPacket& a = quads[first];
        const FlatTexturedQuadPacket& b = quads[first + n - 1];
        return {(Hal_HalfToFloat(a.x0) + Hal_HalfToFloat(b.x3)) / 2.0,
                (Hal_HalfToFloat(a.y0) + Hal_HalfToFloat(b.y3)) / 2.0};
    }

    std::unique_ptr<HudAtlas> atlas_;
};

TEST_F(BillboardTest, SevenItemsTogetherFanOutInARowOfFiveAndARowOfTwoAbove) {
    // The spot is 96 above the stored height when no floor is under it: keep the lifted spot on screen.
    const math::PrecisePoint spot = pointAt(192, 150, 900);
    // A single item gets no fan-out offset, so its centre is the reference that the seven are
    // measured against.
    snapshot_.itemRecords = {item(kGrenade, spot)};
    drawPickups();
    ASSERT_EQ(store_.retailPickupSprites.size(), 2u);
    const std::array<double, 2> lone = centreOf(store_.retailPickupSprites.packets(), 0, 2);

    beginFrame();
    snapshot_.itemRecords.assign(7, item(kGrenade, spot));
    // The moved item still takes the fourth place in the row. If it left the cluster, six items
    // would remain and the offsets expected below would no longer fit.
    snapshot_.itemRecords[3].matrix.translation[0] += 100; // still within the box
    drawPickups();
    ASSERT_EQ(store_.retailPickupSprites.size(), 14u);
    // Columns are 18 apart and each row is centred by itself: place i of the row of five lies at
    // (i - 2) * 18, so the first is at -36, while the row of two lies at -9 and 9. Screen y grows
    // downwards, so -14 is the row above.
    const std::array<std::array<double, 2>, 7> offsets{
        {{-36, 0}, {-18, 0}, {0, 0}, {18, 0}, {36, 0}, {-9, -14}, {9, -14}}};
    for (std::size_t m = 0; m < 7; ++m) {
        if (m == 3) {
            continue; // drawn elsewhere: its own point moved
        }
        // Quads are emitted in record order, two for each item, so item m starts at quad 2 * m.
        const std::array<double, 2> c = centreOf(store_.retailPickupSprites.packets(), 2 * m, 2);
        EXPECT_NEAR(c[0] - lone[0], offsets[m][0], 0.25) << m;
        EXPECT_NEAR(c[1] - lone[1], offsets[m][1], 0.25) << m;
    }
    // The count is in quads, not items, and covers this frame alone: the two quads of the lone
    // item are no longer in it.
    EXPECT_EQ(stats_.submitted, 14u);
}

TEST_F(BillboardTest, TypesWithoutIconsDrawNothingAndJoinNoCluster) {
    std::optional<std::uint16_t> iconless;
    // The type is looked up in the weapon table rather than written down, so the test still holds
    // when a type gains or loses its icons.
    for (std::uint16_t type = 0; type < 26 && !iconless; ++type) {
        if (game::weaponTextureNames(type).empty()) {
            iconless = type;
        }
    }
    ASSERT_TRUE(iconless);
    const math::PrecisePoint spot = pointAt(192, 150, 900);
    // The iconless item comes first on purpose. If it counted towards the cluster, the grenade
    // would be second in a row of two and would be shifted 9 to the right.
    snapshot_.itemRecords = {item(*iconless, spot), item(kGrenade, spot)};
    drawPickups();
    ASSERT_EQ(store_.retailPickupSprites.size(), 2u);
    const std::array<double, 2> c = centreOf(store_.retailPickupSprites.packets(), 0, 2);
    beginFrame();
    snapshot_.itemRecords = {item(kGrenade, spot)};
    drawPickups();
    EXPECT_EQ(centreOf(store_.retailPickupSprites.packets(), 0, 2), c); // no offset
}

TEST_F(BillboardTest, TheVestSamplesItsFixedPlaceAndPaletteAndEveryIconIsCentredOnTheItem) {
    snapshot_.itemRecords = {item(game::kArmourVestTextureId, pointAt(192, 150, 900))};
    // Frame 12 is the peak of the brightness pulse, which gives the 208 expected for the colour
    // below.
    snapshot_.guestFrame = 12;
    drawPickups();
    const std::vector<DumpedPacket> packets = packetsOf(tables_.main, "FT4");
    ASSERT_EQ(packets.size(), 1u);
    // A palette word holds the row from bit 6 up and x / 16 in the low six bits, so this is row
    // 248 at x 0.
    EXPECT_EQ(*packets[0].clut, 248u << 6);
    EXPECT_EQ(*packets[0].tpage, 5u | 1u << 7); // x 336 in page 5, 8-bit
    // Page 5 starts at x 5 * 64 = 320. The vest lies 16 video memory words further on, and at 8
    // bits a word holds two texels, hence u = 32.
    EXPECT_EQ(packets[0].vertices[0].u, 32);
    EXPECT_EQ(packets[0].vertices[0].v, 224);
    EXPECT_EQ(packets[0].vertices[0].colour, (std::array<std::uint8_t, 3>{208, 208, 208}));
    ASSERT_TRUE(packets[0].vertices[0].precise);
    // The precise depth is the view depth over 128, while the sort bucket below is the same depth
    // over 4: 900 / 4 = 225.
    EXPECT_FLOAT_EQ(packets[0].vertices[0].precise->depth, 900.0f / 128.0f);
    EXPECT_EQ(packets[0].bucket, 225);
}

TEST_F(BillboardTest, ItemsStand72AboveTheFloorUnderThemAndOnesBehindAWallAreNotDrawn) {
    // Inside room 0 of the synthetic level, its floor at y = 0 and its walls along z = -2048 and 2048.
    snapshot_.camera = {.eye = {2048, -500, -1500}, .target = {2048, -200, 0}, .projectionDistance = 256};
    beginFrame();
    // The two heights must give the same picture: the floor found under the item sets the drawn
    // height, not the height in the record. Up is negative y, so 72 above the floor at 0 is y =
    // -72.
    const math::PrecisePoint onFloor{2048, 0, 500};
    const math::PrecisePoint midAir{2048, -300, 500};
    for (const math::PrecisePoint& at : {onFloor, midAir}) {
        SCOPED_TRACE(at.y);
        beginFrame();
        snapshot_.itemRecords = {item(kGrenade, at)};
        drawPickups();
        ASSERT_EQ(store_.retailPickupSprites.size(), 2u);
        const std::optional<GuestScreenPoint> expected =
            projectToGuestScreen(snapshot_.camera, {2048, -72, 500});
        EXPECT_NEAR(centreOf(store_.retailPickupSprites.packets(), 0, 2)[1], expected->y, 0.25);
    }
    beginFrame();
    // z = 2600 lies 552 beyond the wall at 2048, while the eye is at z = -1500 inside the room, so
    // the wall cuts the line of sight.
    snapshot_.itemRecords = {item(kGrenade, {2048, 0, 2600})};
    drawPickups();
    EXPECT_EQ(store_.retailPickupSprites.size(), 0u);
}

TEST_F(BillboardTest, TheBrightnessPulsesOverTwentyFourGuestFrames) {
    // Multiples of 24 are the low points and 12 past them the peaks. Frames 6 and 18 are halfway
    // up and halfway down, 160 + 48 / 2 = 184. The points fix the period, the range and the
    // symmetry, but not the shape of the curve between them.
    for (const auto& [frame, level] : std::initializer_list<std::pair<std::uint64_t, int>>{
             {0, 160}, {24, 160}, {48, 160}, {12, 208}, {36, 208}, {60, 208}, {6, 184}, {18, 184}}) {
        EXPECT_EQ(pickupBrightness(frame), level) << frame;
    }
}

TEST_F(BillboardTest, AnActiveKeycardIsDrawnAtItsPlacementWithoutOffset) {
    // The drawing double now answers that an object is a keycard, so only the active list decides
    // whether one is drawn.
    drawing_.answers.keycard = true;
    std::optional<std::uint16_t> slot;
    // The keycard needs an object slot that has a model, so the first such slot is taken and its
    // pose overwritten, with y negated as in item().
    for (std::uint16_t i = 0; i < snapshot_.objects.size() && !slot; ++i) {
        if (session_->objectModel(i) != nullptr) {
            slot = i;
        }
    }
    ASSERT_TRUE(slot);
    const math::PrecisePoint spot = pointAt(192, 150, 900);
    snapshot_.objects[*slot].pose.t[0] = static_cast<std::int32_t>(spot.x);
    snapshot_.objects[*slot].pose.t[1] = static_cast<std::int32_t>(-spot.y);
    snapshot_.objects[*slot].pose.t[2] = static_cast<std::int32_t>(spot.z);
    drawPickups();
    EXPECT_EQ(store_.retailPickupSprites.size(), 0u); // not active

    beginFrame();
    Access::activeObjects(*session_).push_back(*slot);
    snapshot_.itemRecords = {item(kGrenade, spot)};
    drawPickups();
    ASSERT_EQ(store_.retailPickupSprites.size(), 4u);
    // The item drawn alone and the keycard (drawn after it) share the screen centre: neither is moved.
    const std::array<double, 2> itemCentre = centreOf(store_.retailPickupSprites.packets(), 0, 2);
    // If the keycard counted as a cluster member, the two would form a row of two with centres 18
    // apart. Only x is compared, since the item is also lifted above its stored height.
    const std::array<double, 2> keycardCentre = centreOf(store_.retailPickupSprites.packets(), 2, 2);
    EXPECT_NEAR(keycardCentre[0], itemCentre[0], 0.25);
    EXPECT_NEAR(keycardCentre[0], 192.0, 0.25);
}

// Unlike item(), this keeps the sign of y. The fields left at their defaults make the light an
// enabled projectile, so a test changes only the one it wants to fail.
game::EffectLightRecord thrown(game::WeaponId weapon, const math::PrecisePoint& at) {
    game::EffectLightRecord light;
    light.parameters[0] = weapon;
    light.x = at.x;
    light.y = at.y;
    light.z = at.z;
    return light;
}

TEST_F(BillboardTest, OnlyEnabledProjectileLightsOfTheThrownWeaponsAreDrawn) {
    const math::PrecisePoint at = pointAt(192, 120, 400);
    game::EffectLightRecord disabled = thrown(19, at);
    disabled.active = 0;
    game::EffectLightRecord lit = thrown(20, at);
    lit.kind = 1;
    // Each of the first three lights fails one condition: not active, another kind, a weapon that
    // is not thrown. Only the last is drawn, as two quads.
    snapshot_.effectLights = {disabled, lit, thrown(18, at), thrown(20, at)};
    stats_.enabled = false;
    drawProjectiles();
    const std::vector<DumpedPacket> packets = packetsOf(tables_.main, "FT4");
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].vertices[0].colour, (std::array<std::uint8_t, 3>{176, 176, 176}));
    // 0x3F80 is 254 << 6, palette row 254 at x 0.
    EXPECT_EQ(*packets[0].clut, 0x3F80u);
    // Counted with the statistics off, and no bounds widened.
    EXPECT_EQ(stats_.submitted, 2u);
    EXPECT_EQ(stats_.depthMax, 0);
    EXPECT_EQ(stats_.screenMaxX, WorldFrameStats{}.screenMaxX);
}

TEST_F(BillboardTest, AProjectileIsDrawnWhileItsCentreIsWithinTheScreenMarginSizedAndSortedByDepth) {
    struct Case {
        double sx;
        double depth;
        bool drawn;
        int bucket;
    };
    // The margin is 32 on either side of the 384 wide screen and includes its edges: 384 + 32 =
    // 416 is drawn and 416.5 is not. The last two cases show that the near limit lies between
    // depths 30 and 40.
    for (const Case& c : {Case{416.0, 400, true, 100}, Case{416.5, 400, false, 0},
                          Case{-32.0, 400, true, 100}, Case{192, 40, true, 10}, Case{192, 30, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.sx << " at depth " << c.depth);
        beginFrame();
        snapshot_.effectLights = {thrown(kGrenade, pointAt(c.sx, 120, c.depth))};
        drawProjectiles();
        const std::vector<DumpedPacket> packets = packetsOf(tables_.main, "FT4");
        ASSERT_EQ(packets.size(), c.drawn ? 2u : 0u);
        if (c.drawn) {
            EXPECT_EQ(packets[0].bucket, c.bucket);
            // Two 16 x 8 icons: size 32, so the scale is at most 10 / 32 and each icon at most 5 wide.
            const double scale = std::min({256.0 * 24.0 / (32.0 * c.depth), 10.0 / 32.0, 1.0});
            EXPECT_NEAR(packets[0].vertices[1].x - packets[0].vertices[0].x, 16 * scale, 0.07);
            EXPECT_NEAR(packets[1].vertices[0].x, c.sx - 16 * scale,
                        0.07); // the left icon ends at the centre
        }
    }
}

TEST(DepthBucket, AQuarterOfTheDepthRoundedAndHeldToTheTable) {
    // Halves round up: 41.9 / 4 = 10.475 gives 10 and 42 / 4 = 10.5 gives 11. Results are held to
    // 1 to 4095, so 16400 / 4 = 4100 becomes 4095. The bound must apply before the conversion to
    // an integer, because converting a value like 1e300 is undefined in C++.
    for (const auto& [depth, bucket] : std::initializer_list<std::pair<double, int>>{{40, 10},
                                                                                     {41.9, 10},
                                                                                     {42, 11},
                                                                                     {2, 1},
                                                                                     {0, 1},
                                                                                     {-5, 1},
                                                                                     {16380, 4095},
                                                                                     {16400, 4095},
                                                                                     {1e300, 4095}}) {
        EXPECT_EQ(depthBucket(depth), bucket) << depth;
    }
    // NaN compares false with everything, so it can slip through an ordinary clamp. It has to end
    // up in the farthest bucket.
    EXPECT_EQ(depthBucket(std::nan("")), 4095);
}

} // namespace
} // namespace cx::platform::test
