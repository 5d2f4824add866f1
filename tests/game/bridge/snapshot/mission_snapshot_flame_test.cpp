/*
 * Tests readPark2Flame, which turns a table of 72 guest particles into flames whose anchors lie
 * between each particle's start point and a target taken from the next one. The fixture plants a
 * complete working set in RAM, and each test changes a few words or profile fields and runs the
 * read again. Particles that are simply not drawn are left out, while inconsistent data fails the
 * read with a fault kind for its cause. Changes stay in RAM between runs, so looping tests plant
 * the data again before each case.
 */
#include "support/bridge/mission_snapshot_stage_ram.h"
#include "support/bridge/snapshot_stage_rig.h"

#include <array>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

namespace cx::game::snapshot_reader {
namespace {

constexpr std::uint32_t kArea = 0x80175000; // link words at +4n, anchor objects at +0x200 + 64n
constexpr std::uint32_t kLinks = kArea;
constexpr std::uint32_t kCount = 72;

// Both values go through uint16_t so that a negative x cannot spread its sign bits into y: (1023,
// -1024) becomes 0xFC0003FF.
constexpr std::uint32_t screenWord(std::int16_t x, std::int16_t y) {
    return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) | static_cast<std::uint16_t>(x);
}

// The overlay's code planted and all 72 particles live: particle p is a blended quad of colour (p, 2p, 3p)
// with corners (p, 1) .. (p + 3, 4), anchored at an object at (1000 + 10p, 500, 2000) with offsets (5, 5, 5).
class FlameStage : public testing::Test {
public:
    test::SnapshotStageRig rig;
    // Writes into the RAM owned by rig, so it has to be declared after rig.
    test::MissionSnapshotRam writer{rig.vm->cpu.ramBytes()};
    const LegacyMissionSnapshotProfile& p = rig.profile;

    FlameStage() { test::writeSnapshotPark2Flames(writer, kArea); }

    std::uint32_t particleAt(std::uint32_t n) const { return p.park2FlameParticleTableAddress + 48 * n; }
    // An entry is 12 bytes long and begins with the address of its anchor object, whose point is
    // at +20.
    std::uint32_t anchorAt(std::uint32_t n) const { return p.park2FlameAnchorTableAddress + 12 * n; }
    std::uint32_t objectOf(std::uint32_t n) const { return kArea + 0x200 + 64 * n; }
    // Rewrites one particle, which undoes a test's changes to it without planting the whole set
    // again.
    void live(std::uint32_t n) { test::writePark2Particle(writer, kArea, n); }
    bool run() {
        rig.snapshot.park2Flames.clear();
        // The fault kind is put back as well, so a kind seen after the read was set by that read.
        rig.context.faultKind = LegacyRendererFaultKind::InvalidRendererSnapshot;
        return readPark2Flame(rig.context);
    }
};

TEST_F(FlameStage, EveryLiveParticleBecomesAFlame) {
    ASSERT_TRUE(run());
    ASSERT_EQ(rig.snapshot.park2Flames.size(), kCount);
    LegacyPark2Flame first;
    first.corners = {{{0, 1}, {1, 2}, {2, 3}, {3, 4}}};
    // Particle 0 starts at (995, 505, 1995), its object's point with the offsets applied as (-5,
    // +5, -5). The target is only 10 units away, so the anchor is the target itself and not a
    // quarter of the way.
    first.anchor = {1010 - 5, 505, 1995}; // particle 1's start point
    first.midpoint = {1002, 498, 2002};
    first.colour = {0, 0, 0};
    first.size = 100;
    first.particle = 0;
    first.frame = 2;
    first.motion = 1;
    EXPECT_EQ(rig.snapshot.park2Flames[0], first);
    const LegacyPark2Flame& seventh = rig.snapshot.park2Flames[7];
    EXPECT_EQ(seventh.frame, 5);
    EXPECT_EQ(seventh.colour, (LegacyRgb{7, 14, 21}));
    EXPECT_EQ(seventh.size, 107);

    // The last particle burns towards particle 0's anchor with the offsets the other way and y + 2: from
    // (1705, 505, 1995) to (1005, 497, 2005), far enough to be approached by a quarter.
    EXPECT_EQ(rig.snapshot.park2Flames[71].anchor, (LegacyGuestPoint{1705 - 175, 505 - 2, 1995 + 2}));
}

TEST_F(FlameStage, AFarTargetIsApproachedByAQuarter) {
    rig.ram.point(objectOf(1) + 20, 1000 + 100, 500, 2000); // 100 units on from particle 0's start
    ASSERT_TRUE(run());
    EXPECT_EQ(rig.snapshot.park2Flames[0].anchor, (LegacyGuestPoint{995 + 25, 505, 1995}));

    // A dead next particle makes the next anchor's base point itself the target.
    rig.ram.word(particleAt(1), 0);
    ASSERT_TRUE(run());
    // From (995, 505, 1995) to (1100, 500, 2000) the distances are 105, -5 and 5. Their quarters
    // are cut towards zero, giving 26, -1 and 1; rounding down would make the second -2.
    EXPECT_EQ(rig.snapshot.park2Flames[0].anchor, (LegacyGuestPoint{995 + 26, 505 - 1, 1995 + 1}));
    EXPECT_EQ(rig.snapshot.park2Flames.size(), kCount - 1);

    // No next anchor: the start point itself.
    rig.ram.word(anchorAt(1), 0);
    // Particle 1 is still dead here, so its missing anchor is no fault and only removes particle
    // 0's target.
    ASSERT_TRUE(run());
    EXPECT_EQ(rig.snapshot.park2Flames[0].anchor, (LegacyGuestPoint{995, 505, 1995}));
}

TEST_F(FlameStage, ParticlesThatAreNotDrawnAreSkipped) {
    // Every case changes particle 3 alone and expects the read to succeed with one flame fewer.
    // The corner cases set one of the four corners just outside the range -1024 to 1023.
    const struct {
        const char* name;
        std::function<void(FlameStage&)> change;
    } cases[] = {
        {"no link", [](FlameStage& t) { t.rig.ram.word(t.particleAt(3), 0); }},
        {"opaque quad", [](FlameStage& t) { t.rig.ram.word(t.particleAt(3) + 12, 0x2C000000); }},
        {"parked corners",
         [](FlameStage& t) {
             // The corners' screen words lie 8 bytes apart from +16 on, and parking puts each one
             // at (1024, 1024).
             for (std::uint32_t c = 0; c < 4; ++c) {
                 t.rig.ram.word(t.particleAt(3) + 16 + 8 * c, 0x04000400);
             }
         }},
        {"size 0", [](FlameStage& t) { t.rig.ram.word(t.particleAt(3) + 4, 0); }},
        {"size 4096", [](FlameStage& t) { t.rig.ram.word(t.particleAt(3) + 4, 4096); }},
        {"corner at x 1024",
         [](FlameStage& t) { t.rig.ram.word(t.particleAt(3) + 32, screenWord(1024, 0)); }},
        {"corner at y -1025",
         [](FlameStage& t) { t.rig.ram.word(t.particleAt(3) + 40, screenWord(0, -1025)); }},
    };
    for (const auto& c : cases) {
        live(3);
        c.change(*this);
        ASSERT_TRUE(run()) << c.name;
        EXPECT_EQ(rig.snapshot.park2Flames.size(), kCount - 1) << c.name;
        // The list closes up over the gap, while the particle field keeps the number from the
        // table.
        EXPECT_EQ(rig.snapshot.park2Flames[3].particle, 4) << c.name;
    }
    live(3);
    // The extreme values still in range on both axes, so the particle is drawn.
    rig.ram.word(particleAt(3) + 32, screenWord(1023, -1024));
    ASSERT_TRUE(run());
    EXPECT_EQ(rig.snapshot.park2Flames.size(), kCount);
}

TEST_F(FlameStage, MovingParticlesAreMarked) {
    // Entries are 16 bytes long. A nonzero word +8 turns the motion from 1 to 2 for particle 2,
    // and its neighbour keeps 1.
    rig.ram.word(p.park2FlameMotionTableAddress + 16 * 2 + 8, 1);
    ASSERT_TRUE(run());
    EXPECT_EQ(rig.snapshot.park2Flames[1].motion, 1);
    EXPECT_EQ(rig.snapshot.park2Flames[2].motion, 2);
}

// Every kind of the stage but the projection kind: its reads lie inside a particle record, which the profile
// check has already placed in RAM, so they cannot fail.
TEST_F(FlameStage, EachFaultHasItsKind) {
    // A link of 0 only means a particle is not drawn, but any other link must lie in RAM and its
    // link word must lead back to the same particle. The moved particle table needs 72 * 48 = 3456
    // bytes, so from 0x801FF800 it would end at 0x80200580, past RAM. In the last case the start's
    // y would be 0x7FFFFFFF + 5.
    const struct {
        const char* name;
        std::function<void(FlameStage&)> change;
        LegacyRendererFaultKind kind;
    } cases[] = {
        {"particle size 47", [](FlameStage& t) { t.rig.profile.park2FlameParticleSize = 47; },
         LegacyRendererFaultKind::InvalidPark2FlameProfile},
        {"particle table past RAM",
         [](FlameStage& t) { t.rig.profile.park2FlameParticleTableAddress = 0x801FF800; },
         LegacyRendererFaultKind::InvalidPark2FlameProfile},
        {"anchor table moved", [](FlameStage& t) { t.rig.profile.park2FlameAnchorTableAddress += 12; },
         LegacyRendererFaultKind::InvalidPark2FlameProfile},
        {"one code word differs",
         [](FlameStage& t) { t.rig.ram.word(t.p.park2FlameCodeChecks[23].address, 0); },
         LegacyRendererFaultKind::InvalidPark2FlameOverlay},
        {"link to another record", [](FlameStage& t) { t.rig.ram.word(kLinks + 4 * 5, t.particleAt(6)); },
         LegacyRendererFaultKind::InvalidPark2FlameLink},
        {"link outside RAM", [](FlameStage& t) { t.rig.ram.word(t.particleAt(5), 0x1F801000); },
         LegacyRendererFaultKind::InvalidPark2FlameLink},
        {"tag of 8 words", [](FlameStage& t) { t.rig.ram.word(t.particleAt(5) + 8, 0x08000000); },
         LegacyRendererFaultKind::InvalidPark2FlameLink},
        {"CLUT 0x7FF1", [](FlameStage& t) { t.rig.ram.half(t.particleAt(5) + 22, 0x7FF1); },
         LegacyRendererFaultKind::InvalidPark2FlameMaterial},
        {"another tile", [](FlameStage& t) { t.rig.ram.half(t.particleAt(5) + 44, 0); },
         LegacyRendererFaultKind::InvalidPark2FlameMaterial},
        {"texture page 187", [](FlameStage& t) { t.rig.ram.half(t.particleAt(5) + 30, 187); },
         LegacyRendererFaultKind::InvalidPark2FlameMaterial},
        {"untextured quad", [](FlameStage& t) { t.rig.ram.word(t.particleAt(5) + 12, 0x28000000); },
         LegacyRendererFaultKind::InvalidPark2FlameOpcode},
        {"no anchor object", [](FlameStage& t) { t.rig.ram.word(t.anchorAt(5), 0); },
         LegacyRendererFaultKind::InvalidPark2FlameWorld},
        {"next anchor object unaligned",
         [](FlameStage& t) { t.rig.ram.word(t.anchorAt(6), t.objectOf(6) + 2); },
         LegacyRendererFaultKind::InvalidPark2FlameWorld},
        {"start past 32 bits", [](FlameStage& t) { t.rig.ram.point(t.objectOf(5) + 20, 0, 0x7FFFFFFF, 0); },
         LegacyRendererFaultKind::InvalidPark2FlameWorld},
    };
    for (const auto& c : cases) {
        // Profile changes would otherwise last into the next case. The reset has to come before
        // the planting and the change, which both work with the profile's addresses.
        rig.profile = LegacyMissionSnapshotProfile{};
        // Plants code words, links, anchors and particles afresh, so that the one change made next
        // is the sole cause of the fault.
        test::writeSnapshotPark2Flames(writer, kArea);
        c.change(*this);
        EXPECT_FALSE(run()) << c.name;
        EXPECT_EQ(rig.context.faultKind, c.kind) << c.name;
    }
}

} // namespace
} // namespace cx::game::snapshot_reader
