// Effect lines and the guest effect list, read back from the effect table: streaks across their point at a
// screen-constant length, tracers moved to their shooter's muzzle, lines cut at the near plane, and the
// guest's screen-sized lines and triangles (moved with their object).

#include "combat_fixture.h"
#include "render/effects/combat/effect_lines.h"

#include <cmath>
#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using cx::test::DumpedPacket;
using cx::test::ModelDrawingOperation;

// Black at the start and (200, 100, 50) at the end make a cut visible in the colour: a start moved
// half way along must come out as (100, 50, 25). A shooter of -1 means that the line names none.
EffectLineRecord lineOf(std::uint8_t kind, game::LegacyGuestPoint start, game::LegacyGuestPoint end,
                        std::int16_t shooter = -1) {
    EffectLineRecord line;
    line.kind = kind;
    line.start = start;
    line.end = end;
    line.sourceActor = shooter;
    line.colourA = {0, 0, 0};
    line.colourB = {200, 100, 50};
    return line;
}

// The aim segment runs from playerPosition to secondPoint. The kind is left at its default, which
// counts as live; a test that wants a dead event sets it afterwards.
game::LegacyWeaponEvent aimedEvent(std::int16_t shooter, std::uint8_t slot, game::LegacyGuestPoint from,
                                   game::LegacyGuestPoint to) {
    game::LegacyWeaponEvent event;
    event.shooterIndex = shooter;
    event.weaponSlot = slot;
    event.playerPosition = from;
    event.secondPoint = to;
    return event;
}

TEST(TracerShooterTest, ATracerFindsItsShooterByIdOrByTheNearestAimSegmentNewestFirst) {
    const game::LegacyGuestPoint origin = guestPoint(0, 0, 0);
    const game::LegacyGuestPoint far = guestPoint(0, 0, 1000);
    struct Case {
        const char* name;
        std::int16_t shooter;
        game::LegacyGuestPoint end;
        TracerShooter expected;
    };
    // Events, oldest first: shooter 3 with slot 2 along +z; shooter 5 with slot 9 along +z; a dead event of
    // shooter 8; shooter 4 with slot 30 (no such weapon).
    std::vector<game::LegacyWeaponEvent> events{aimedEvent(3, 2, origin, far), aimedEvent(5, 9, origin, far),
                                                aimedEvent(8, 1, origin, far), aimedEvent(4, 30, origin, far)};
    // Any kind but 0 makes an event dead here, so shooter 8 can be found neither by id nor by its
    // aim line.
    events[2].kind = 1;
    // The 7 in the expected results is the fallback slot handed to the search. A line with an id
    // is settled by that id alone: shooter 3 matches although its end is 900 units off the aim,
    // and shooter 8 stays unmatched although its end lies on one. Without an id the search skips
    // the newest event, whose slot 30 is out of range, and the dead one, and reaches shooter 5
    // before shooter 3.
    const Case cases[] = {
        {"own id", 3, guestPoint(900, 0, 500), {3, 2, true}},
        {"an id no live event has", 8, guestPoint(0, 0, 500), {8, 7, false}},
        {"an event whose slot is out of range", 4, guestPoint(0, 0, 500), {4, 7, false}},
        {"within 384 units: the newest event", -1, guestPoint(383, 0, 500), {5, 9, true}},
        {"385 units off every aim line", -1, guestPoint(385, 0, 500), {kUnknownShooter, 7, false}},
        {"projecting at t = -0.04", -1, guestPoint(0, 0, -40), {5, 9, true}},
        {"projecting at t = -0.06", -1, guestPoint(0, 0, -60), {kUnknownShooter, 7, false}},
        {"projecting at t = 1.06", -1, guestPoint(0, 0, 1060), {kUnknownShooter, 7, false}},
    };
    // The end point is what gets projected on the aim segments. They are 1000 long here, so z =
    // -40 gives t = -0.04, still accepted, while -60 and 1060 fall outside the margin.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findTracerShooter(lineOf(4, origin, c.end, c.shooter), events, 7), c.expected);
    }
    // An aim segment shorter than a unit matches nothing.
    const std::vector<game::LegacyWeaponEvent> stub{aimedEvent(6, 1, origin, guestPoint(0, 0, 1))};
    // The line's end coincides with the end of the aim segment, at t = 1 and no distance, so the
    // segment's length is what rules it out.
    EXPECT_FALSE(findTracerShooter(lineOf(4, origin, guestPoint(0, 0, 1)), stub, 7).matched);
}

class EffectLinesTest : public CombatEffectTest {};

TEST_F(EffectLinesTest, LinesAreDrawnAsTheirKindAsksAcrossThePictureOrNotAtAll) {
    struct Case {
        const char* name;
        EffectLineRecord line;
        std::size_t packets;
        std::array<float, 4> xy; // start x, y, end x, y
        std::array<std::uint8_t, 3> startColour;
        std::uint64_t rejected;
    };
    // A streak has a point and a length, not two ends. The far-off end is there to show that it
    // has no effect on the drawing.
    EffectLineRecord streak = lineOf(2, guestPoint(0, 0, 320), guestPoint(999, 999, 999));
    streak.halfLength = 10;
    // A streak behind the camera is dropped without being counted as rejected, unlike the plain
    // line before the near plane in the last row.
    EffectLineRecord behind = streak;
    behind.start = guestPoint(0, 0, -100);
    // Screen x is 192 + 320 * x / z. The plain line therefore runs from 192 - 64 = 128 to 192 + 64
    // / 2 = 224. The cut line goes from depth 14 to 54 and meets 34 at (34 - 14) / 40 = 0.5, where
    // x is 0 and the colour is half the end's.
    const Case cases[] = {
        // At the projection distance a streak spans 2 x halfLength pixels about its point.
        {"a streak in front", streak, 1, {182, 120, 202, 120}, {0, 0, 0}, 0},
        {"a streak behind the camera", behind, 0, {}, {}, 0},
        {"a plain line", lineOf(1, guestPoint(-64, 0, 320), guestPoint(64, 0, 640)), 1, {128, 120, 224, 120},
         {0, 0, 0}, 0},
        // Half of it lies nearer than 34: its start moves to where it crosses, its colour half way.
        {"a start before the near plane", lineOf(1, guestPoint(-40, 0, 14), guestPoint(40, 0, 54)), 1,
         {192, 120, 192 + 320 * 40 / 54.0f, 120}, {100, 50, 25}, 0},
        {"a line wholly before the near plane", lineOf(1, guestPoint(0, 0, 10), guestPoint(5, 0, 20)), 0, {}, {},
         1},
    };
    // A tracer whose shooter's muzzle is not a point is left out rather than drawn from nowhere.
    drawing_.answers.muzzlePoint = math::PrecisePoint{std::nan(""), 0, 400};
    newTables();
    // Both of the tracer's own points are finite and beyond the near plane, so the muzzle is the
    // one thing that can get it rejected.
    lines_ = {lineOf(4, guestPoint(0, 0, 100), guestPoint(0, 0, 800), 3)};
    drawEffectLines(frame());
    EXPECT_TRUE(effectPackets().empty());
    EXPECT_EQ(stats_.rejected, 1u);
    drawing_.answers.muzzlePoint.reset();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row expects its own count of rejected lines. The tracer above left it at 1 and the
        // first row expects 0, so the tables must be renewed before the drawing.
        newTables();
        lines_ = {c.line};
        drawEffectLines(frame());
        const std::vector<DumpedPacket> packets = effectPackets();
        ASSERT_EQ(packets.size(), c.packets);
        EXPECT_EQ(stats_.rejected, c.rejected);
        // The remaining checks read the first packet, which these rows do not have.
        if (c.packets == 0) {
            continue;
        }
        const DumpedPacket& p = packets[0];
        // This is the code of an opaque line; the test below sets semiTransparent and expects 0x52
        // instead.
        EXPECT_EQ(p.code, 0x50) << p.line;
        EXPECT_NEAR(p.vertices[0].x, c.xy[0], 0.25) << p.line;
        EXPECT_NEAR(p.vertices[0].y, c.xy[1], 0.25) << p.line;
        EXPECT_NEAR(p.vertices[1].x, c.xy[2], 0.25) << p.line;
        EXPECT_NEAR(p.vertices[1].y, c.xy[3], 0.25) << p.line;
        EXPECT_EQ(p.vertices[0].colour, c.startColour) << p.line;
        // The cut moves the start alone in these rows, so the end keeps its full colour.
        EXPECT_EQ(p.vertices[1].colour, (std::array<std::uint8_t, 3>{200, 100, 50})) << p.line;
        EXPECT_NE(p.preciseReference, kPacketNoPreciseVertex) << p.line;
    }
}

TEST_F(EffectLinesTest, ATracerLeavesTheMuzzleOfItsShooterAndABlendedLineIsSemiTransparent) {
    // The muzzle projects to 192 - 50 * 320 / 400 = 152, while the guest's start, x = 100 at the
    // same depth, would give 272. The two are far enough apart to tell which one was used.
    drawing_.answers.muzzlePoint = math::PrecisePoint{-50, 0, 400};
    weaponEvents_ = {aimedEvent(3, 2, guestPoint(0, 0, 0), guestPoint(0, 0, 1000))};
    EffectLineRecord tracer = lineOf(4, guestPoint(100, 0, 400), guestPoint(0, 0, 800), 3);
    tracer.semiTransparent = 1;
    lines_ = {tracer};
    drawEffectLines(frame());
    const std::vector<DumpedPacket> packets = effectPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].code, 0x52);
    EXPECT_NEAR(packets[0].vertices[0].x, 192 - 40, 0.25) << "from the muzzle, not the guest's start";
    EXPECT_NEAR(packets[0].vertices[1].x, 192, 0.25);
    // The drawing is asked once, with the tracer's shooter as number and the slot of the matching
    // weapon event as value. A 7 or another slot here would mean that the event was not found.
    const auto& calls = drawing_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, ModelDrawingOperation::FindShooterMuzzlePoint);
    EXPECT_EQ(calls[0].number, 3u);
    EXPECT_EQ(calls[0].value, 2u);

    // Without a muzzle the tracer keeps the guest's start.
    newTables();
    // The line and the weapon event are kept, so the missing muzzle is the one difference from the
    // first drawing.
    drawing_.answers.muzzlePoint.reset();
    drawEffectLines(frame());
    ASSERT_EQ(effectPackets().size(), 1u);
    EXPECT_NEAR(effectPackets()[0].vertices[0].x, 192 + 80, 0.25);
}

TEST_F(EffectLinesTest, GuestItemsAreScreenSizedLinesAndTrianglesAtTheirPoints) {
    GuestEffectItem line;
    line.kind = 6;
    line.position = guestPoint(0, 0, 320);
    line.colour = {10, 20, 30};
    line.angle = 1024; // a quarter turn: straight up the screen
    GuestEffectItem triangle;
    triangle.kind = 9;
    triangle.position = guestPoint(0, 0, 640);
    triangle.colour = {40, 50, 60};
    triangle.size = 10;
    // Angles count 4096 to a turn, so 1365 and 2731 are a third and two thirds of one and the
    // corners stand evenly about the point.
    triangle.angleOffsetA = 1365;
    triangle.angleOffsetB = 2731;
    triangle.semiTransparent = 1;
    // A depth of exactly 34 already counts as too near: an item has to lie beyond it to be drawn.
    GuestEffectItem near = line;
    near.position = guestPoint(0, 0, 34);
    GuestEffectItem other = line;
    other.kind = 7;
    items_ = {line, triangle, near, other};
    drawGuestEffectList(frame());
    const std::vector<DumpedPacket> packets = effectPackets();
    ASSERT_EQ(packets.size(), 2u) << "the item at the near distance and the unknown kind are not drawn";
    // Packets are looked up by their code because their order in the table need not be the order
    // of the items.
    const auto find = [&](std::uint8_t code) {
        return *std::find_if(packets.begin(), packets.end(), [&](const DumpedPacket& p) { return p.code == code; });
    };
    const DumpedPacket l = find(0x40);
    EXPECT_EQ(l.vertices[0].colour, (std::array<std::uint8_t, 3>{10, 20, 30}));
    EXPECT_NEAR(l.vertices[0].x, 192, 0.25);
    EXPECT_NEAR(l.vertices[0].y, 120, 0.25);
    EXPECT_NEAR(l.vertices[1].x, 192, 0.25);
    EXPECT_NEAR(std::fabs(l.vertices[1].y - 120.0f), 4.0, 0.25) << "4 screen units long";
    const DumpedPacket t = find(0x22);
    EXPECT_EQ(t.vertices[0].colour, (std::array<std::uint8_t, 3>{40, 50, 60}));
    for (const auto& v : t.vertices) {
        // At depth 640 perspective would shrink 10 units to 5 pixels. Finding 10 shows that the
        // size is in screen pixels and that depth moves only the point.
        EXPECT_NEAR(std::hypot(v.x - 192.0f, v.y - 120.0f), 10.0, 0.25) << "size units from the point: " << t.line;
    }
    // The near item and the unknown kind must leave nothing in the store either, not just in the
    // table.
    EXPECT_EQ(store_->combatEffectLines.size(), 1u);
    EXPECT_EQ(store_->combatEffectTriangles.size(), 1u);
}

TEST_F(EffectLinesTest, ATriangleOnAnObjectMovesWithTheObjectAsTheSnapshotShowsIt) {
    Access::guestObjectIndices(*session_) = {-1, 7};
    // The snapshot gets its own copy of the session's objects, so that one of them can then be
    // moved away from its session pose.
    snapshot_.objects = {session_->objectSlots().begin(), session_->objectSlots().end()};
    GuestEffectItem item;
    item.kind = 9;
    item.size = 4;
    item.angleOffsetA = 1365;
    item.angleOffsetB = 2731;
    item.position = guestPoint(0, 0, 320);
    struct Case {
        std::int16_t object;
        std::int32_t shift;   // of the snapshot's object from the session's
        float expectedCentre; // screen x of the corners' centre
    };
    // A shift of 32 units at depth 320 is 32 pixels. Object 9 is in no slot and -1 names no
    // object, so their triangles stay at 192 although slot 1 has moved.
    const Case cases[] = {{7, 32, 192 + 32}, {7, 0, 192}, {9, 32, 192}, {-1, 32, 192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "object " << c.object << " shifted " << c.shift);
        newTables();
        // The pose is taken from the session each time, since adding to the snapshot's own value
        // would carry one row's shift into the next.
        snapshot_.objects[1].pose.t[0] = session_->objectSlots()[1].pose.t[0] + c.shift;
        item.attachedActor = c.object;
        items_ = {item};
        drawGuestEffectList(frame());
        const std::vector<DumpedPacket> packets = effectPackets();
        ASSERT_EQ(packets.size(), 1u);
        // With the corners evenly spaced about the point, their mean is the point's place on the
        // screen, whatever the triangle's size.
        float x = 0;
        for (const auto& v : packets[0].vertices) {
            x += v.x / 3.0f;
        }
        EXPECT_NEAR(x, c.expectedCentre, 0.5);
    }
}

} // namespace
} // namespace cx::platform::test
