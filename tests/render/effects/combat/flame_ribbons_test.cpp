// The flamethrower ribbons: the shift to the firing actor's muzzle, and each ribbon drawn as a volume when the
// volume list takes it, else as a flat EXPL frame, or left out whole.

#include "combat_fixture.h"
#include "render/effects/combat/flame_ribbons.h"
#include "render/textures/effects/spfx_atlas.h"

#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using cx::test::ModelDrawingOperation;
using math::PrecisePoint;

// A ribbon of two 20-unit squares (in projection units, `x` right of the view's centre) at the depths of two
// points.
game::FlameRibbonRecord ribbonOf(std::int32_t nearZ, std::int32_t farZ, std::uint8_t frame, std::int16_t x = 0) {
    game::FlameRibbonRecord record;
    // Negative coordinates are stored as the bits of a signed 16-bit value: -10 becomes 65526. The
    // reader has to turn them back to signed before use.
    const auto unit = [](int v) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(v)); };
    // Four values to a square, left, top, right and bottom, first for the near point and then for
    // the far one. Both squares are the same in projection units, so the far end is wider in
    // space.
    record.values = {unit(x - 10), unit(-10), unit(x + 10), unit(10), unit(x - 10), unit(-10), unit(x + 10), unit(10)};
    record.points = {{{0, 0, nearZ}, {0, 0, farZ}}};
    record.value = frame;
    record.bytes = {128, 96, 64, 0, 0, 0};
    return record;
}

// The volume list's answer, and what it was offered.
class RecordingFire final : public CombatFireDrawing {
public:
    // The cases below use three answers: 0 declines the volume, 1 takes it, and 2 means that a
    // full list did not keep it. Only 1 stops the flat drawing.
    std::uint8_t answer = 0;
    std::vector<RibbonVolume> offered;

    std::uint8_t offerRibbonVolume(const RibbonVolume& volume, const CameraPose&, WorldPacketStore&) override {
        // The offer is noted before the answer goes back, so declined volumes are counted as well.
        offered.push_back(volume);
        return answer;
    }
};

class FlameRibbonsTest : public CombatEffectTest {
protected:
    // The base set-up runs first because the atlas filled in here belongs to the fixture's
    // residency. Frames lie eight to a row, 32 texels wide, so frame 9 starts at 32 * (9 % 8) = 32
    // and ends at 63.
    void SetUp() override {
        CombatEffectTest::SetUp();
        residency_->spfxAtlas.valid = true;
        for (std::size_t i = 0; i < game::SpfxAtlas::kFramesPerFamily; ++i) {
            residency_->spfxAtlas.frames[1][i] = {.tpage = 0x0185, .clut = game::kSpfxClutWord,
                                                  .left = 32.0 * (i % 8), .top = 96.0,
                                                  .right = 32.0 * (i % 8) + 31, .bottom = 127.0};
        }
    }

    // With explFrames at 12 the usable frames are 0 to 11. The packets go to the flame table, not
    // the effect table, which is why these tests read them with flamePackets.
    void draw(std::span<const game::FlameRibbonRecord> ribbons, std::optional<PrecisePoint> shift = {}) {
        const FlameRibbonView view{.guestCamera = snapshot_.guestCamera,
                                   .cameraPose = snapshot_.camera,
                                   .camera = camera_,
                                   .explFrames = 12,
                                   .atlas = residency_->spfxAtlas,
                                   .translation = shift};
        drawPark2FlameRibbons(ribbons, view, *flame_->entries, *store_, stats_, fire_);
    }

    RecordingFire fire_;
};

TEST_F(FlameRibbonsTest, TheStreamMovesFromItsNearestEndToTheMuzzleTheFirstOfEqualsWinning) {
    // Left and right of the view axis, mirrored.
    const std::vector<game::FlameRibbonRecord> ribbons{ribbonOf(400, 600, 0, -40), ribbonOf(400, 600, 0, 40)};
    const FlameRibbonQuad left = buildFlameRibbonQuads(ribbons[0], kStraightCamera);
    const FlameRibbonQuad right = buildFlameRibbonQuads(ribbons[1], kStraightCamera);
    ASSERT_TRUE(left.valid && right.valid);
    // The two ribbons must lie on different sides, and as mirror images of each other, or the tie
    // below would not be one.
    ASSERT_LT(left.ends[0].x, -1.0);
    ASSERT_NEAR(left.ends[0].x, -right.ends[0].x, 1e-9);
    const PrecisePoint nearLeft = left.ends[0];
    const PrecisePoint farRight = right.ends[1];
    struct Case {
        const char* name;
        std::optional<PrecisePoint> muzzle;
        std::optional<PrecisePoint> from; // the end the stream moves from
    };
    // These muzzles lie off the chosen end by a small step on several axes. Each is far closer to
    // that end than to the other three, so the expected shift is that small step: (-5, 3, -20) for
    // the left one.
    const PrecisePoint leftMuzzle{nearLeft.x - 5, nearLeft.y + 3, nearLeft.z - 20};
    const PrecisePoint rightMuzzle{farRight.x + 5, farRight.y, farRight.z + 40};
    const Case cases[] = {
        {"no actor firing", std::nullopt, std::nullopt},
        {"a muzzle that is not finite", PrecisePoint{std::nan(""), 0, 0}, std::nullopt},
        {"beside the first ribbon's near end", leftMuzzle, nearLeft},
        {"beyond the second ribbon's far end", rightMuzzle, farRight},
        // Equally far from both near ends: the first record's stays.
        {"a tie", PrecisePoint{0, nearLeft.y, nearLeft.z}, nearLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PrecisePoint> shift = flamethrowerTranslation(c.muzzle, ribbons, kStraightCamera);
        // Stopping here on a mismatch keeps the checks below from reading an end that the row does
        // not have.
        ASSERT_EQ(shift.has_value(), c.from.has_value());
        if (shift) {
            // The comparison is exact on purpose: the shift is the muzzle minus the chosen end,
            // with nothing scaled or rounded in between.
            EXPECT_EQ(shift->x, c.muzzle->x - c.from->x);
            EXPECT_EQ(shift->y, c.muzzle->y - c.from->y);
            EXPECT_EQ(shift->z, c.muzzle->z - c.from->z);
        }
    }
    // A finite muzzle is not enough: without ribbons there is no end to move from and so no shift.
    EXPECT_FALSE(flamethrowerTranslation(PrecisePoint{}, {}, kStraightCamera));
}

TEST_F(FlameRibbonsTest, OnlyAnActorFiringTheFlamethrowerIsAskedForItsMuzzle) {
    // A muzzle is on offer, so an empty result has to come from no actor firing. The empty list of
    // calls shows that the drawing was not even asked.
    drawing_.answers.muzzlePoint = PrecisePoint{1, 2, 3};
    EXPECT_FALSE(findBurningActorMuzzle(*session_, catalogue_, snapshot_, drawing_));
    EXPECT_TRUE(drawing_.calls().empty());
    // Having ribbons in the session does not make a source by itself while nobody fires the
    // flamethrower.
    Access::flameRibbons(*session_) = {ribbonOf(400, 600, 0)};
    EXPECT_FALSE(collectFlamethrowerSources(*session_, catalogue_, snapshot_, drawing_));
}

TEST_F(FlameRibbonsTest, RibbonsAreDrawnFlatUnlessTheirVolumeIsTakenAndLeftOutWholeWhenNear) {
    struct Case {
        const char* name;
        std::vector<game::FlameRibbonRecord> ribbons;
        std::optional<PrecisePoint> shift;
        std::uint8_t volumeAnswer;
        std::size_t flat;
        std::uint64_t rejected;
    };
    // The near case is decided after the shift: 400 - 380 = 20 is under 34, and the far end at 220
    // does not save the ribbon. In the last row frame 12 is one past the end; it is skipped alone,
    // and the ribbon after it is still drawn.
    const Case cases[] = {
        {"drawn flat", {ribbonOf(400, 600, 3)}, std::nullopt, 0, 1, 0},
        {"taken as a volume", {ribbonOf(400, 600, 3)}, std::nullopt, 1, 0, 0},
        {"offered, but not kept by a full list", {ribbonOf(400, 600, 3)}, std::nullopt, 2, 1, 0},
        // Shifted so that its near end lies at depth 20: one corner is nearer than 34, the whole ribbon goes.
        {"a near corner", {ribbonOf(400, 600, 3)}, PrecisePoint{0, 0, -380}, 0, 0, 1},
        {"frame 12 of 12 after drawn ones",
         {ribbonOf(400, 600, 0), ribbonOf(400, 600, 11), ribbonOf(400, 600, 12), ribbonOf(400, 600, 1)},
         std::nullopt, 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newTables();
        fire_.answer = c.volumeAnswer;
        // The recorder lives as long as the fixture, so offers from earlier rows would add to this
        // row's count.
        fire_.offered.clear();
        draw(c.ribbons, c.shift);
        EXPECT_EQ(store_->park2FlamethrowerRibbons.size(), c.flat);
        EXPECT_EQ(flamePackets().size(), c.flat);
        EXPECT_EQ(stats_.rejected, c.rejected);
        // A rejected ribbon is turned away before the volume list sees it, while every other one
        // is offered whether or not it ends up flat.
        EXPECT_EQ(fire_.offered.size(), c.ribbons.size() - c.rejected);
    }
}

// The far depth gives 600 / 4 = 150, and the expected bucket is 150 - 37 = 113, since the quarter
// is cut to a whole number before it is subtracted.
TEST_F(FlameRibbonsTest, AFlatRibbonShowsItsExplFrameInItsTintAtThreeQuartersOfItsDepth) {
    const std::vector<game::FlameRibbonRecord> ribbons{ribbonOf(400, 600, 9)};
    draw(ribbons);
    const std::vector<cx::test::DumpedPacket> packets = flamePackets();
    ASSERT_EQ(packets.size(), 1u);
    const cx::test::DumpedPacket& p = packets[0];
    EXPECT_EQ(p.code, 0x2E);
    EXPECT_EQ(p.vertices[0].colour, (std::array<std::uint8_t, 3>{128, 96, 64}));
    EXPECT_EQ(p.vertices[0].u, 32);
    EXPECT_EQ(p.vertices[3].u, 63);
    EXPECT_EQ(p.tpage, 0x0185);
    EXPECT_EQ(p.clut, game::kSpfxClutWord);
    // The far corners decide SZ3: depth 600, 150 / 4 * 3 buckets.
    EXPECT_EQ(p.bucket, 150 - 150 / 4);
    ASSERT_EQ(fire_.offered.size(), 1u);
    const RibbonVolume& volume = fire_.offered[0];
    // A colour byte of 128 stands for full strength, so the volume's first component is 128 / 128
    // = 1.
    EXPECT_NEAR(volume.colour[0], 1.0, 1e-12);
    EXPECT_NEAR(volume.phase, 9.0 / 12.0, 1e-12);
    // The centre lies midway between the two ends: (400 + 600) / 2.
    EXPECT_NEAR(volume.centre.z, 500.0, 1e-9);
    // The axis runs from the far end to the near one.
    EXPECT_NEAR(volume.basis.axis.z, 1.0, 1e-9);
}

} // namespace
} // namespace cx::platform::test
