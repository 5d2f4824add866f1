// The guest's sprites and lines in the native picture, read back from the three tables the pass fills: where
// an unanchored sprite lands and sorts, how anchored ones follow the native camera or are rejected, what the
// optic view keeps, how mirrored textures and their precise coordinates come out, that a sprite listed twice
// is drawn once, the guest lines' draw modes, and when a native flame replaces a sprite.

#include "passes_fixture.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/world/passes/guest_records.h"
#include "render/world/passes/guest_screen.h"

#include <cmath>

namespace cx::platform::test {
namespace {

using Op = cx::test::ModelDrawingOperation;

// A visible, untransformed sprite of page 5 drawn at guest (x, y), sorting at `ot`.
game::LegacyEffectRecord sprite(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
                                std::uint32_t ot) {
    // The position counts from the screen centre, so (0, 0) lands at (192, 120). The scales of
    // 4096 stand for 1.0, and word0 is left alone so that tests can set the hidden, mirror and
    // no-transform bits themselves.
    game::LegacyEffectRecord r;
    r.guestAddress = 0x80100000;
    r.value4 = x;
    r.value6 = y;
    r.word8 = w;
    r.word10 = h;
    r.kind = 5;
    r.byte14 = 32;
    r.byte15 = 64;
    r.byte20 = 100;
    r.byte21 = 110;
    r.byte22 = 120;
    r.word28 = 4096;
    r.word30 = 4096;
    r.word36 = ot;
    return r;
}

// The same sprite anchored to world point `at` (y with the guest's sign, as the bridge stores it).
game::LegacyEffectRecord anchored(game::LegacyEffectRecord r, std::int16_t slot,
                                  const math::PrecisePoint& at) {
    // The slot ties the sprite to its anchor and to any effect item that names the same slot. The
    // position is stored in whole units, so tests that project the point again must round it first
    // to get the same result.
    r.slot = slot;
    r.slotPosition = {static_cast<std::int32_t>(std::lround(at.x)),
                      static_cast<std::int32_t>(std::lround(-at.y)),
                      static_cast<std::int32_t>(std::lround(at.z))};
    return r;
}

class GuestSpritesTest : public PassTest {};

TEST_F(GuestSpritesTest, HiddenOrEmptySpritesDrawNothingAndCountNothing) {
    game::LegacyEffectRecord hidden = sprite(0, 0, 16, 16, 10);
    // Bit 31 of the attribute word hides a sprite. Hidden and empty sprites are skipped before any
    // counting, whereas the rejected count is for sprites whose anchor or texture page cannot be
    // used.
    hidden.word0 = 0x80000000u;
    snapshot_.guestEffectRecords = {sprite(0, 0, 0, 16, 10), sprite(0, 0, 16, 0, 10), hidden};
    drawRetailGuestPrimitives(inputs());
    EXPECT_TRUE(packetsOf(tables_.guestPrimitive).empty());
    EXPECT_EQ(store_.retailGuestSprites.size(), 0u);
    EXPECT_EQ(stats_.submitted, 0u);
    EXPECT_EQ(stats_.rejected, 0u);
}

TEST_F(GuestSpritesTest, AnUnanchoredSpriteKeepsItsGuestPlaceAndSortDepthWithFourPreciseCorners) {
    // The second sprite starts at the top left corner of the screen, 192 - 192 and 120 - 120. Its
    // sort value of 5000 is past the table's end and is held to 4095, while 300 is used as it is.
    snapshot_.guestEffectRecords = {sprite(0, 0, 16, 16, 300), sprite(-192, -120, 8, 8, 5000)};
    drawRetailGuestPrimitives(inputs());
    const std::vector<DumpedPacket> packets = packetsOf(tables_.guestPrimitive, "FT4");
    ASSERT_EQ(packets.size(), 2u);
    // The table is drawn from its last entry: the deeper sprite first.
    EXPECT_EQ(packets[0].bucket, 4095);
    EXPECT_EQ(packets[1].bucket, 300);
    const DumpedPacket& p = packets[1];
    // 0x2C is an opaque textured quad whose texture is multiplied by the vertex colour. The
    // untinted sprites in the flame test below use 0x2D, the same quad without that colour.
    EXPECT_EQ(p.code, 0x2C);
    // Vertices run top left, top right, bottom left, bottom right, so vertex 0 and vertex 3 are
    // opposite corners.
    const std::array<std::array<float, 2>, 4> corners{{{192, 120}, {208, 120}, {192, 136}, {208, 136}}};
    // The precise coordinates start half a texel before the first texel and end half a texel after
    // the last one's number: 32 - 0.5 = 31.5 and 47 + 0.5 = 47.5.
    const std::array<std::array<float, 2>, 4> texels{
        {{31.5f, 63.5f}, {47.5f, 63.5f}, {31.5f, 79.5f}, {47.5f, 79.5f}}};
    ASSERT_EQ(p.vertices.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(p.vertices[k].x, corners[k][0]) << k;
        EXPECT_EQ(p.vertices[k].y, corners[k][1]) << k;
        ASSERT_TRUE(p.vertices[k].precise) << k;
        const PGXP_ProjectedVertex& v = *p.vertices[k].precise;
        EXPECT_FLOAT_EQ(v.depth, 1.0f); // 128 / 128
        // An unanchored sprite has no world point behind it and carries a w of 0; the anchored one
        // in the next test carries 256.
        EXPECT_EQ(v.w, 0.0f);
        EXPECT_FLOAT_EQ(v.preciseScreenX, corners[k][0]);
        // An untransformed sprite's precise texture reaches the outer edges of its texels.
        EXPECT_FLOAT_EQ(v.u, texels[k][0]) << k;
        EXPECT_FLOAT_EQ(v.v, texels[k][1]) << k;
        EXPECT_EQ(v.hasUv, 1u);
    }
    // The integer coordinates name the last texel inside the sprite: 32 + 16 - 1 = 47 and 64 + 16
    // - 1 = 79.
    EXPECT_EQ(p.vertices[3].u, 47);
    EXPECT_EQ(p.vertices[3].v, 79);
    EXPECT_EQ(stats_.submitted, 2u);
}

TEST_F(GuestSpritesTest, AnAnchoredSpriteMovesByTheNativeMinusGuestProjectionAndSortsByItsNativeDepth) {
    const math::PrecisePoint at = pointAt(250, 100, 800);
    // The guest camera looked from elsewhere; where it saw the point, the sprite was drawn 10 units left of
    // it.
    snapshot_.guestCamera.eye = {100, 0, -50};
    snapshot_.guestCamera.target = {100, 0, 1000};
    // The point is rounded because the record keeps whole units. Projecting the unrounded point
    // would compare against a slightly different anchor.
    const std::optional<GuestScreenPoint> guest =
        projectToGuestScreen(snapshot_.guestCamera, {std::round(at.x), std::round(at.y), std::round(at.z)});
    ASSERT_TRUE(guest);
    // Screen places in the record count from the centre, hence the 192 and 120 taken off. The
    // further 10 is the sprite's own offset from its anchor, which must survive the move to the
    // native camera.
    const auto gx = static_cast<std::int16_t>(std::lround(guest->x - 192 - 10));
    const auto gy = static_cast<std::int16_t>(std::lround(guest->y - 120));
    snapshot_.guestEffectRecords = {anchored(sprite(gx, gy, 16, 16, 7), 3, at)};
    drawRetailGuestPrimitives(inputs());
    // Anchored sprites go to the main table, where they sort among the world's packets by native
    // depth. At depth 800 that is about bucket 200, and the guest's sort value of 7 is not used.
    const std::vector<DumpedPacket> packets = packetsOf(tables_.main, "FT4");
    ASSERT_EQ(packets.size(), 1u);
    const std::optional<GuestScreenPoint> native =
        projectToGuestScreen(snapshot_.camera, {std::round(at.x), std::round(at.y), std::round(at.z)});
    EXPECT_EQ(packets[0].bucket, std::lround(native->depth / 4));
    // The sprite moves by the difference of the two projections. With the native point at 250 and
    // the offset of -10 it ends near 240; the 0.6 allowed below covers the rounding of the guest
    // place and of the anchor.
    const double expectedX = gx + 192 + native->x - guest->x;
    EXPECT_NEAR(packets[0].vertices[0].x, expectedX, 0.125);
    EXPECT_NEAR(packets[0].vertices[0].x, 240, 0.6);
    EXPECT_NEAR(packets[0].vertices[0].y, 100, 0.6);
    EXPECT_EQ(packets[0].vertices[0].precise->w, 256.0f);
    EXPECT_TRUE(packetsOf(tables_.guestPrimitive).empty());
}

TEST_F(GuestSpritesTest, AnAnchorBehindEitherCameraIsRejected) {
    const math::PrecisePoint ahead = pointAt(192, 120, 500);
    const math::PrecisePoint behind{0, 0, -500};
    struct Case {
        const char* what;
        math::PrecisePoint own;
        std::optional<math::PrecisePoint> item; // the effect item the sprite follows
    };
    // In the first case the guest projection of the sprite's own point fails. In the second that
    // projection works, but the item the sprite follows lies behind the native camera. Either way
    // the movement cannot be worked out.
    for (const Case& c : {Case{"own point behind the guest camera", behind, std::nullopt},
                          Case{"anchor behind the native camera", ahead, behind}}) {
        SCOPED_TRACE(c.what);
        beginFrame();
        game::LegacyEffectRecord r = anchored(sprite(0, 0, 16, 16, 7), 4, c.own);
        // Emptied for each case, so that a case without an item cannot pick up one from another
        // case.
        snapshot_.fireEffectItems.clear();
        if (c.item) {
            game::GuestEffectRecord item;
            item.position = {static_cast<std::int32_t>(c.item->x), static_cast<std::int32_t>(c.item->y),
                             static_cast<std::int32_t>(c.item->z)};
            // The first value equals the sprite's slot, 4, which makes this the item the sprite
            // follows.
            item.values = {4, 0};
            snapshot_.fireEffectItems = {item};
        }
        snapshot_.guestEffectRecords = {r};
        drawRetailGuestPrimitives(inputs());
        EXPECT_EQ(stats_.rejected, 1u);
        EXPECT_EQ(store_.retailGuestSprites.size(), 0u);
    }
}

TEST_F(GuestSpritesTest, TheOpticViewKeepsOnlyAnchoredAndThermalSpritesAndNoLines) {
    snapshot_.opticView = true;
    snapshot_.opticMode = RenderSnapshot::kOpticNightVision;
    snapshot_.guestScopeView = true;
    game::LegacyEffectRecord thermal = sprite(0, 0, 16, 16, 20);
    // This flag marks the sprite as thermal, which lets it through the optic view although it has
    // no anchor.
    thermal.fromControllerTable = 1;
    thermal.kind = 13; // page column 13 moves to column 1 of its row
    game::LegacyEffectRecord lowColumn = thermal;
    // Columns move down by 12, so 13 becomes 1, but 11 has no column to go to and the sprite is
    // rejected.
    lowColumn.kind = 11;
    // The plain sprite is left out without being counted: the single rejection below belongs to
    // the sprite on column 11.
    snapshot_.guestEffectRecords = {sprite(0, 0, 16, 16, 20), thermal, lowColumn};
    game::LegacyMarkerRecord line;
    line.halves8 = 0x00100010;
    snapshot_.guestEffectPoints = {line};
    drawRetailGuestPrimitives(inputs());
    const std::vector<DumpedPacket> packets = packetsOf(tables_.guestPrimitive);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].kind, "FT4");
    // The low five bits of the page word are the page number, here column 1 of the upper row.
    EXPECT_EQ(*packets[0].tpage & 0x1F, 1);
    EXPECT_EQ(*packets[0].clut, 0x3F80);
    EXPECT_EQ(stats_.rejected, 1u); // the thermal sprite on column 11

    // Outside the scope's night vision the thermal sprite is not drawn at all.
    beginFrame();
    // The records stay in the snapshot between frames, so the same three sprites are tried again.
    // No rejection is counted even for column 11, so the scope check comes before the column
    // check.
    snapshot_.guestScopeView = false;
    drawRetailGuestPrimitives(inputs());
    EXPECT_TRUE(packetsOf(tables_.guestPrimitive).empty());
    EXPECT_EQ(stats_.rejected, 0u);
}

TEST_F(GuestSpritesTest, ASpriteThatACameraRecordAlsoCarriesIsDrawnOnceFromTheCameraRecord) {
    const math::PrecisePoint at = pointAt(192, 120, 600);
    const game::LegacyEffectRecord r = anchored(sprite(0, 0, 16, 16, 7), 2, at);
    snapshot_.guestEffectRecords = {r};
    game::LegacyEffectRecordView view;
    // The view holds an exact copy of the record, so the test does not show which fields the pass
    // compares to recognise the pair.
    view.record = r;
    view.camera.cameraEye = {0, 0, 0};
    view.camera.cameraTarget = {0, 0, 1000};
    view.camera.projectionDistance = 256;
    cameraSprites_ = {view};
    drawRetailGuestPrimitives(inputs());
    EXPECT_EQ(packetsOf(tables_.main, "FT4").size(), 1u);
    EXPECT_EQ(store_.retailGuestSprites.size(), 1u);
}

TEST_F(GuestSpritesTest, MirrorBitsFlipATransformedSpritesTextureAndNothingUnderTheNoTransformBit) {
    struct Case {
        const char* what;
        std::uint32_t attribute;
        std::array<std::uint8_t, 4> topLeftAndBottomRightUv; // u0 v0 u3 v3
    };
    // Bits 22 and 23 are the two mirror bits, one for each axis.
    const std::uint32_t mirrors = 3u << 22;
    // A mirrored axis starts at its last texel and runs back to its first: u from 32 + 15 = 47 to
    // 32, v from 64 + 15 = 79 to 64. Bit 27 switches the transform off and the mirroring with it.
    for (const Case& c : {Case{"mirrored on both axes", mirrors, {47, 79, 32, 64}},
                          Case{"mirror bits under bit 27", mirrors | 1u << 27, {32, 64, 47, 79}},
                          Case{"no mirror", 0, {32, 64, 47, 79}}}) {
        SCOPED_TRACE(c.what);
        beginFrame();
        game::LegacyEffectRecord r = sprite(0, 0, 16, 16, 9);
        r.word0 = c.attribute;
        snapshot_.guestEffectRecords = {r};
        drawRetailGuestPrimitives(inputs());
        const std::vector<DumpedPacket> packets = packetsOf(tables_.guestPrimitive, "FT4");
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].vertices[0].u, c.topLeftAndBottomRightUv[0]);
        EXPECT_EQ(packets[0].vertices[0].v, c.topLeftAndBottomRightUv[1]);
        EXPECT_EQ(packets[0].vertices[3].u, c.topLeftAndBottomRightUv[2]);
        EXPECT_EQ(packets[0].vertices[3].v, c.topLeftAndBottomRightUv[3]);
    }
}

TEST_F(GuestSpritesTest, GuestLinesTakeTheirRateInTheModePacketDrawnJustBeforeThem) {
    game::LegacyMarkerRecord line;
    // Bit 30 makes the line semi-transparent and bits 28 and 29 hold its blend rate, here 2.
    line.word0 = 1u << 30 | 2u << 28;
    // The low half is x and the high half is y. The cast to 16 bits matters: a sign-extended -20
    // would set all the upper bits and destroy the 10, while this gives 0x000AFFEC.
    line.halves4 = static_cast<std::uint32_t>(static_cast<std::uint16_t>(-20) | 10u << 16);
    line.halves8 = 30u | 40u << 16;
    line.bytes12 = {1, 2, 3, 4, 5, 6};
    game::LegacyMarkerRecord hidden = line;
    hidden.word0 |= 0x80000000u;
    game::LegacyMarkerRecord opaque = line;
    opaque.word0 = 0;
    snapshot_.guestEffectPoints = {line, hidden, opaque};
    drawRetailGuestPrimitives(inputs());
    const std::vector<DumpedPacket> packets = packetsOf(tables_.guestPrimitive);
    // Two visible lines, each with its own mode packet; the hidden one adds neither.
    ASSERT_EQ(packets.size(), 4u);
    // Linked at the head of bucket 1: the opaque pair, then the semi-transparent one, each mode first.
    EXPECT_EQ(packets[2].kind, "MODE");
    // Bits 5 and 6 of the mode word are the blend rate: 2 << 5 = 0x40 on top of the 0x600 that the
    // opaque line also has. A line packet has no field for the rate, so the mode must be drawn
    // first.
    EXPECT_EQ(packets[2].words.at(0), 0xE1000640u);
    EXPECT_EQ(packets[3].kind, "GL2");
    // 0x50 is a shaded line and bit 1 makes it semi-transparent, hence 0x52 here and 0x50 for the
    // opaque one.
    EXPECT_EQ(packets[3].code, 0x52);
    EXPECT_EQ(packets[3].bucket, 1);
    // 192 - 20 = 172 and 120 + 10 = 130, counted from the screen centre as for sprites.
    EXPECT_EQ(packets[3].vertices[0].x, 172.0f);
    EXPECT_EQ(packets[3].vertices[0].y, 130.0f);
    EXPECT_EQ(packets[3].vertices[1].colour, (std::array<std::uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ(packets[0].words.at(0), 0xE1000600u);
    EXPECT_EQ(packets[1].code, 0x50);
    // Lines are counted, their mode packets are not.
    EXPECT_EQ(stats_.submitted, 2u);
}

TEST_F(GuestSpritesTest, ADrawnFlameReplacesAnUntintedSpriteButASteamPuffKeepsItsQuad) {
    // A STEAM image: 8-bit, 32 x 64 at the start of page 10, its palette at (0, 480).
    game::EnvironmentTim steam;
    steam.tim.pixelMode = 1;
    // The width is in 16-bit words, so 16 of them hold 32 texels at 8 bits, and x 640 is page 10 *
    // 64. No pixels are given, as the puff is recognised by where its texture and palette lie.
    steam.tim.pixels = {.x = 640, .y = 0, .width = 16, .height = 64, .words = {}};
    steam.tim.clut = game::TimBlock{.x = 0, .y = 480, .width = 256, .height = 1, .words = {}};
    residency_->environmentTextures = {steam};
    drawing_.answers.guestFlameResult = 1;

    const math::PrecisePoint at = pointAt(192, 120, 600);
    game::LegacyEffectRecord untinted = anchored(sprite(0, 0, 16, 16, 7), 1, at);
    untinted.sourceIsLamp = 1;
    game::LegacyEffectRecord puff = anchored(sprite(0, 0, 32, 64, 7), 2, at);
    // Page 10, texture origin (0, 0) and palette row 480 match the image above. The untinted
    // sprite on page 5 does not, and this alone decides which of the two keeps its quad.
    puff.kind = 10;
    puff.byte14 = 0;
    puff.byte15 = 0;
    puff.word18 = 480;
    puff.sourceIsLamp = 1;
    snapshot_.guestEffectRecords = {untinted, puff};
    drawRetailGuestPrimitives(inputs());

    const auto ops = drawing_.operations();
    // The flame is requested for both sprites, the puff included; only what happens to the quad
    // afterwards differs.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::DrawGuestFlameSprite), 2);
    const std::vector<DumpedPacket> packets = packetsOf(tables_.main, "FT4");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].vertices[3].x - packets[0].vertices[0].x, 32.0f); // the puff's quad
    // Untinted: grey and raw texture.
    EXPECT_EQ(packets[0].code, 0x2D);
    // The record's tint of 100, 110, 120 is ignored for a sprite whose source is a lamp.
    EXPECT_EQ(packets[0].vertices[0].colour, (std::array<std::uint8_t, 3>{128, 128, 128}));

    // A flame that was not drawn leaves both quads.
    beginFrame();
    drawing_.answers.guestFlameResult = 0;
    drawRetailGuestPrimitives(inputs());
    EXPECT_EQ(packetsOf(tables_.main, "FT4").size(), 2u);
}

TEST(GuestTextureTransform, PlainSpritesIgnoreTheirPivotAndTransformedOnesTakeScaleAndAngle) {
    game::LegacyGuestSpriteRecord s;
    s.width = 20;
    s.height = 10;
    s.pivotX = 5;
    s.pivotY = 4;
    s.scaleX = 8192;
    // A degree is 4096 units here and a full turn becomes 4096 steps, so a step is 360 units. 90
    // degrees give 368640 / 360 = 1024, and the extra 359 is just short of another step and is
    // dropped.
    s.rotation = 90 * 4096 + 359;
    const GuestTextureTransform plain = guestTextureTransform(s, 1);
    EXPECT_EQ(plain.left, 0.0);
    EXPECT_EQ(plain.right, 20.0);
    EXPECT_FALSE(plain.transformed);
    const GuestTextureTransform t = guestTextureTransform(s, 0);
    // The edges are measured from the pivot: left is -5 and bottom is 10 - 4 = 6. The plain sprite
    // above starts at 0 instead.
    EXPECT_EQ(t.left, -5.0);
    EXPECT_EQ(t.bottom, 6.0);
    EXPECT_TRUE(t.transformed);
    EXPECT_EQ(t.scaleX, 2.0);
    EXPECT_EQ(t.angle, 1024 + 0); // 360 x 4096 per turn, divided down by whole steps
    // Bit 27 alone is enough to make the sprite plain, even with the second argument at 0.
    s.attribute = 1u << 27;
    EXPECT_FALSE(guestTextureTransform(s, 0).transformed);
}

} // namespace
} // namespace cx::platform::test
