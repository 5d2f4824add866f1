/*
 * Tests readEffects, which follows each controller's chain of slots in guest RAM and, by mode and
 * sub-mode, produces sprites, lines or shapes; it also completes the effect records and primitives
 * already in the snapshot. The helpers write controllers and slots field by field, and run() then
 * does one read. Since run() clears nothing, tests that read repeatedly empty the lists they
 * count. Slot words that a helper does not write keep their earlier value, which some tests use
 * and others reset. A derived fixture adds a level floor for lines taken from primitives.
 */
#include "support/bridge/snapshot_stage_rig.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace cx::game::snapshot_reader {
namespace {

constexpr std::uint32_t kControllers = 0x80170000;
constexpr std::uint32_t kAttachmentInstance = 0x80171000;
constexpr std::uint32_t kNoKind = 1; // actor kind of the test's ordinary actors
constexpr LegacyGuestPoint kSlotPoint{1000, 2000, 3000};

// The defaults, given a slot, describe a controller that reads without a fault. Tests set single
// fields with designated initialisers, which C++ requires in declaration order, so reordering the
// members breaks the tables below.
struct ControllerFields {
    std::int32_t value = 0;
    std::uint32_t flags = 0;
    std::int16_t attachedActor = -1;
    std::int16_t heightOffset = 0;
    std::int16_t family = 1;
    std::int16_t firstSlot = -1;
    std::int16_t sourceActor = -1;
    std::uint8_t flag = 1;
    std::uint32_t mode = 0;
    std::uint32_t subMode = 0;
};

// Three actors of kinds 1, 19 (a lamp) and 1, controllers and slots that the tests write.
class EffectStage : public testing::Test {
public:
    test::SnapshotStageRig rig;
    const LegacyMissionSnapshotProfile& p = rig.profile;

    EffectStage() {
        for (const std::int16_t kind : {std::int16_t{kNoKind}, std::int16_t{19}, std::int16_t{kNoKind}}) {
            LegacyActorRecord actor;
            // Taken before the push, so the index equals the actor's place in the list: 0, 1, 2.
            actor.index = static_cast<std::int32_t>(rig.snapshot.actors.size());
            actor.kind = kind;
            rig.snapshot.actors.push_back(actor);
        }
        // Has to agree with the actors pushed above; the tests use 3 as the first index out of
        // range.
        rig.context.actorCount = 3;
        rig.context.actorTableBase = 0x80160000;
        // The controller table is reached through this pointer word, not at a fixed address.
        rig.ram.word(p.effectControllerPointerAddress, kControllers);
    }

    std::uint32_t slotAt(std::uint32_t s) const { return p.effectSlotTableAddress + 104 * s; }
    void controllers(std::uint16_t count) { rig.ram.half(p.effectControllerCountAddress, count); }
    void controller(std::uint32_t j, const ControllerFields& c) {
        // Records lie 52 bytes apart, and the bytes between the fields written here keep what RAM
        // held.
        const std::uint32_t z = kControllers + 52 * j;
        rig.ram.word(z, static_cast<std::uint32_t>(c.value));
        rig.ram.word(z + 4, c.flags);
        rig.halfSigned(z + 20, c.attachedActor);
        rig.halfSigned(z + 26, c.heightOffset);
        rig.halfSigned(z + 28, c.family);
        rig.halfSigned(z + 30, c.firstSlot);
        rig.halfSigned(z + 32, c.sourceActor);
        rig.ram.byte(z + 35, c.flag);
        rig.ram.word(z + 44, c.mode);
        rig.ram.word(z + 48, c.subMode);
    }
    // A slot at kSlotPoint with its life and the next slot of its chain.
    void slot(std::uint32_t s, std::int16_t life = 1, std::int16_t next = -1) {
        // Only the position, life and next link of the 104-byte slot are written. Lifetime,
        // colours, packet word and step stay from earlier calls, so a test that loops must reset
        // those that matter to it.
        rig.ram.point(slotAt(s), kSlotPoint[0], kSlotPoint[1], kSlotPoint[2]);
        rig.halfSigned(slotAt(s) + 36, life);
        rig.halfSigned(slotAt(s) + 38, next);
    }
    // One controller with a one-slot chain in slot 0.
    void single(ControllerFields c, std::int16_t life = 1) {
        controllers(1);
        // Replaces whatever first slot the caller gave; the default next link of -1 then ends the
        // chain after slot 0.
        c.firstSlot = 0;
        controller(0, c);
        slot(0, life);
    }
    LegacyGuestPrimitive primitive(std::int16_t slotIndex, std::uint8_t wordCount, std::uint8_t command) {
        LegacyGuestPrimitive primitive;
        primitive.guestAddress = 0x80150000 + 16 * static_cast<std::uint32_t>(rig.snapshot.primitives.size());
        primitive.slot = slotIndex;
        primitive.wordCount = wordCount;
        primitive.command = command;
        // The command is the top byte of the packet's first word, so 0x52 becomes 0x52000000.
        primitive.words[0] = std::uint32_t{command} << 24;
        return primitive;
    }
    // Leaves earlier results and the fault kind in place, unlike a run() that resets them.
    bool run() { return readEffects(rig.context); }
};

TEST_F(EffectStage, SpriteFrameCountsDownOverTheLifetimeForTheKnownSheets) {
    // The expected frame is lastFrame - lastFrame * life / lifetime in whole numbers, so it rises
    // as the life runs out: 7 - 7 * 3 / 6 = 7 - 3 = 4. A life of 9 out of 6 would give 15 - 22 =
    // -7, hence the clamp to 0. Family and last frame together name a sheet: family 2 goes with 7
    // or 11 but not with 9. An unknown sheet, or a life or lifetime of 0, yields no sprite and no
    // failure.
    const struct {
        std::int16_t family;
        std::int16_t lastFrame;
        std::int16_t life;
        std::int16_t lifetime;
        std::optional<std::uint8_t> frame;
    } cases[] = {
        {2, 7, 3, 6, 4},
        {2, 11, 3, 6, 6},
        {1, 15, 6, 6, 0},
        {1, 15, 1, 6, 13},
        {3, 15, 9, 6, 0}, // more life than lifetime: clamped to the first frame
        {4, 7, 1, 1, 0},
        {2, 9, 3, 6, std::nullopt},
        {5, 7, 1, 1, std::nullopt},
        {1, 15, 0, 6, std::nullopt},
        {1, 15, 3, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        rig.snapshot.effectSprites.clear();
        single({.family = c.family, .sourceActor = 2, .flag = 5}, c.life);
        rig.halfSigned(slotAt(0) + 96, c.lifetime);
        rig.halfSigned(slotAt(0) + 100, c.lastFrame);
        // Red is the lowest byte, so this word reads as (0x11, 0x22, 0x33).
        rig.ram.word(slotAt(0) + 32, 0x00332211);
        ASSERT_TRUE(run());
        ASSERT_EQ(rig.snapshot.effectSprites.size(), c.frame ? 1u : 0u) << c.family << ' ' << c.lastFrame;
        if (c.frame) {
            const LegacyEffectSprite& sprite = rig.snapshot.effectSprites[0];
            EXPECT_EQ(sprite.frame, *c.frame) << c.family << ' ' << c.lastFrame << ' ' << c.life;
            EXPECT_EQ(sprite.shortVariant, c.family == 2 && c.lastFrame == 7 ? 1 : 0);
            EXPECT_EQ(sprite.family, c.family);
            EXPECT_EQ(sprite.position, kSlotPoint);
            EXPECT_EQ(sprite.colour, (LegacyRgb{0x11, 0x22, 0x33}));
            EXPECT_EQ(sprite.sourceActor, 2);
            EXPECT_EQ(sprite.flag, 5);
            EXPECT_EQ(sprite.slot, 0);
            EXPECT_EQ(sprite.controller, 0);
        }
    }
}

TEST_F(EffectStage, NegativeControllerValueTakesTheFamilyFromTheSlotAndFlagZeroShowsNothing) {
    // With value -1 the controller's family 9 is ignored and the slot's halfword +98 supplies 4.
    // Family 4 with last frame 7 is a known sheet, so a sprite appears.
    single({.value = -1, .family = 9});
    rig.halfSigned(slotAt(0) + 96, 1);
    rig.halfSigned(slotAt(0) + 98, 4);
    rig.halfSigned(slotAt(0) + 100, 7);
    ASSERT_TRUE(run());
    ASSERT_EQ(rig.snapshot.effectSprites.size(), 1u);
    EXPECT_EQ(rig.snapshot.effectSprites[0].family, 4);

    rig.snapshot.effectSprites.clear();
    // The slot keeps the lifetime, family and last frame written above, so flag 0 is what removes
    // the sprite.
    single({.value = -1, .flag = 0});
    ASSERT_TRUE(run());
    EXPECT_TRUE(rig.snapshot.effectSprites.empty());
}

TEST_F(EffectStage, ChainsMayNotShareASlotNorRunPastTheSlots) {
    controllers(2);
    // The separate chains 4 -> 5 and 6 are accepted first, so that the failures below come from
    // the changed link alone.
    controller(0, {.firstSlot = 4});
    controller(1, {.firstSlot = 6});
    slot(4, 1, 5);
    slot(5, 1, -1);
    slot(6, 1, -1);
    EXPECT_TRUE(run());

    slot(6, 1, 5); // the second chain reaches the first one's slot
    EXPECT_FALSE(run());
    EXPECT_EQ(rig.faultKind(), 1u);

    // A next link of 160 fails the read; it does not end the chain as -1 does.
    slot(6, 1, 160);
    EXPECT_FALSE(run());
    slot(6, 1, 6); // a chain that loops onto itself
    EXPECT_FALSE(run());
}

TEST_F(EffectStage, ControllerAndSlotFaultsHaveTheirKinds) {
    // The kind is compared with rig.faultKind(), except for 0. A source actor of -1 passes, as the
    // mode 9 triangle shows, while -2 in mode 9 and 3 in mode 6 are refused. The packet's top byte
    // matters too: mode 9 takes 0x20 but not 0x24, and mode 6 takes 0x40 but not 0x41.
    const struct {
        const char* name;
        ControllerFields controller;
        std::function<void(EffectStage&)> slotData;
        std::uint32_t kind; // 0: the read succeeds
    } cases[] = {
        {"mode 6 sub-mode 1", {.mode = 6, .subMode = 1}, nullptr, 2},
        {"mode 9 sub-mode 3", {.mode = 9, .subMode = 3}, nullptr, 2},
        {"mode 10", {.mode = 10}, nullptr, 1},
        {"sub-mode 6", {.mode = 2, .subMode = 6}, nullptr, 1},
        {"mode 9 source -2", {.sourceActor = -2, .mode = 9}, nullptr, 4},
        {"mode 6 source 3 of 3 actors", {.sourceActor = 3, .mode = 6, .subMode = 2}, nullptr, 4},
        {"mode 9 attached to no actor", {.flags = 0x20000, .attachedActor = 3, .mode = 9}, nullptr, 3},
        {"mode 6 without a line packet",
         {.mode = 6, .subMode = 2},
         [](EffectStage& t) { t.rig.ram.word(t.slotAt(0) + 52, 0x41000000); },
         5},
        {"mode 9 without a triangle packet",
         {.mode = 9},
         [](EffectStage& t) { t.rig.ram.word(t.slotAt(0) + 52, 0x24000000); },
         5},
        {"mode 6 moved past 32 bits",
         {.mode = 6, .subMode = 2},
         [](EffectStage& t) {
             // A packet that mode 6 accepts, so that the read gets as far as moving the point.
             t.rig.ram.word(t.slotAt(0) + 52, 0x40000000);
             // The step at +16 is subtracted from the slot point: -2147483647 - 10 falls below
             // -2147483648, the smallest 32-bit value.
             t.rig.ram.point(t.slotAt(0), -2147483647, 0, 0);
             t.rig.ram.word(t.slotAt(0) + 16, 10);
         },
         6},
        {"mode 9 triangle",
         {.mode = 9},
         [](EffectStage& t) { t.rig.ram.word(t.slotAt(0) + 52, 0x20000000); },
         0},
        {"mode 4 streak without life",
         {.mode = 4, .subMode = 3},
         [](EffectStage& t) {
             t.rig.ram.word(t.slotAt(0) + 52, 0x50000000);
             // Slot data is written after single() has set a life of 3, so the read sees this 0.
             t.rig.halfSigned(t.slotAt(0) + 36, 0);
         },
         1},
        {"mode 7 trail with a flat packet",
         {.mode = 7, .subMode = 3},
         [](EffectStage& t) { t.rig.ram.word(t.slotAt(0) + 52, 0x40000000); },
         1},
        {"mode 7 attached to no actor",
         {.flags = 0x20000, .attachedActor = 1, .mode = 7, .subMode = 3},
         nullptr,
         1},
    };
    for (const auto& c : cases) {
        // single() leaves the packet word and the step alone, so without these two resets a case
        // would inherit them from the one before.
        rig.ram.word(slotAt(0) + 52, 0);
        rig.ram.point(slotAt(0) + 16, 0, 0, 0);
        single(c.controller, 3);
        if (c.slotData) {
            c.slotData(*this);
        }
        // Put back before each read, so that a kind left by the previous case cannot satisfy this
        // one.
        rig.context.faultKind = LegacyRendererFaultKind::InvalidRendererSnapshot;
        EXPECT_EQ(run(), c.kind == 0) << c.name;
        if (c.kind != 0) {
            EXPECT_EQ(rig.faultKind(), c.kind) << c.name;
        }
    }
}

TEST_F(EffectStage, StreaksAndTrailsBecomeLines) {
    controllers(2);
    controller(0, {.firstSlot = 0, .sourceActor = 1, .mode = 4, .subMode = 3});
    // Bit 0x20000 makes the attached actor count, which brings actor 2's offsets into the trail.
    controller(1, {.flags = 0x10 | 0x4000 | 0x40 | 0x20000,
                   .attachedActor = 2,
                   .heightOffset = 100,
                   .firstSlot = 1,
                   .mode = 7,
                   .subMode = 3});
    slot(0, 2);
    // The lower 24 bits are colour A, and word +60 supplies colour B. Bit 0x02 of the command byte
    // decides semi-transparency: it is clear in 0x50 here and set in the 0x52 of slot 1.
    rig.ram.word(slotAt(0) + 52, 0x50ABCDEF);
    rig.ram.word(slotAt(0) + 60, 0x00010203);
    // The signed halfwords +80, +82 and +84 are the streak's start; the slot point is its end.
    rig.halfSigned(slotAt(0) + 80, 1);
    rig.halfSigned(slotAt(0) + 82, -2);
    rig.halfSigned(slotAt(0) + 84, 3);
    // A life of 0 is refused for a streak, but a trail with a negative life is kept and reports it
    // unchanged.
    slot(1, -4);
    rig.ram.word(slotAt(1) + 52, 0x52000000);
    // Less the height offset of 100, the y word is 3 * 4096 + 4095. Dividing by 4096 and rounding
    // down gives 3, where rounding to nearest would give 4. The x and z words are whole units: 15
    // counts as 16 and -1 as -2 once the damping is undone.
    rig.ram.point(slotAt(1) + 16, 15, 4096 * 3 + 100 + 4095, -1); // damped x and z
    // The shifts are divided by 32 and rounded down, so 64 gives 2 and -33 gives -2; cutting
    // towards zero would give -1.
    rig.ram.word(p.worldShiftXAddress, 64);
    rig.ram.word(p.worldShiftZAddress, static_cast<std::uint32_t>(-33));
    // Actor 2's attachment offsets, through its actor record's word +12.
    rig.ram.word(rig.context.actorTableBase + 76 * 2 + 52, kAttachmentInstance);
    // Two pointers lead to the offsets: word +52 of the 76-byte actor record gives the instance,
    // and the instance's word +12 gives the block whose point at +16 holds them in units of
    // 1/4096.
    rig.ram.word(kAttachmentInstance + 12, kAttachmentInstance + 0x40);
    rig.ram.point(kAttachmentInstance + 0x40 + 16, 8192, -1, 4096);

    ASSERT_TRUE(run());
    ASSERT_EQ(rig.snapshot.effectLines.size(), 2u);
    const LegacyEffectLine& streak = rig.snapshot.effectLines[0];
    EXPECT_EQ(streak.kind, 4);
    EXPECT_EQ(streak.start, (LegacyGuestPoint{1, -2, 3}));
    EXPECT_EQ(streak.end, kSlotPoint);
    EXPECT_EQ(streak.colourA, (LegacyRgb{0xEF, 0xCD, 0xAB}));
    EXPECT_EQ(streak.colourB, (LegacyRgb{3, 2, 1}));
    EXPECT_EQ(streak.semiTransparent, 0);
    EXPECT_EQ(streak.sourceActor, 1);
    EXPECT_EQ(streak.life, 2);
    EXPECT_EQ(streak.slot, 0);

    const LegacyEffectLine& trail = rig.snapshot.effectLines[1];
    EXPECT_EQ(trail.kind, 7);
    EXPECT_EQ(trail.controller, 1);
    EXPECT_EQ(trail.life, -4);
    EXPECT_EQ(trail.flag, 1);
    EXPECT_EQ(trail.semiTransparent, 1);
    EXPECT_EQ(trail.start, kSlotPoint);
    // d = (undamped 16 + 8192 / 4096 + 64 / 32, 3 + floor(-1 / 4096), undamped -2 + 4096 / 4096 + floor(-33 /
    // 32))
    EXPECT_EQ(trail.end, (LegacyGuestPoint{1000 - 20, 2000 - 2, 3000 - (-3)}));
}

// Mode 1 / sub-mode 5 slots drawn by a 4-word line primitive: the level's floor height is 504 here (level 2,
// reference 500, heights 1000 and 600: the first one less than 128 below the reference, plus 96).
class FloorLines : public EffectStage {
protected:
    FloorLines() {
        // The level index selects both the count byte and the row of heights, which for level 2
        // starts at byte 28.
        rig.ram.half(p.levelIndexAddress, 2);
        rig.halfSigned(p.referenceHeightAddress, 500);
        rig.ram.byte(p.levelHeightCountTableAddress + 2, 2);
        rig.halfSigned(p.levelHeightTableAddress + 28, 1000);
        rig.halfSigned(p.levelHeightTableAddress + 30, 600);
        rig.ram.word(p.worldShiftXAddress, 80);
        rig.ram.word(p.worldShiftZAddress, static_cast<std::uint32_t>(-80));
        single({.heightOffset = static_cast<std::int16_t>(0xFD00), .sourceActor = 0, .mode = 1, .subMode = 5},
               7);
    }
    void line(std::int32_t y, std::uint32_t w1, std::uint32_t w3) {
        rig.ram.point(slotAt(0), kSlotPoint[0], y, kSlotPoint[2]);
        LegacyGuestPrimitive packet = primitive(0, 4, 0x52);
        // Words 0 and 2 carry the colours of the two ends, words 1 and 3 their screen points with
        // y in the upper half and x in the lower.
        packet.words = {0x52102030, w1, 0x00405060, w3};
        // A fresh packet also drops the resolved mark that an earlier run set.
        rig.snapshot.primitives = {packet};
        rig.snapshot.effectLines.clear();
    }
};

TEST_F(FloorLines, ALineAboveTheFloorDropsToItAndOneOnTheFloorLiesAlongIt) {
    // The ends are (-10, 5) and (10, 5), as 0xFFF6 is -10 in a signed halfword.
    line(600, 0x00050000 | 0xFFF6, 0x0005000A);
    ASSERT_TRUE(run());
    ASSERT_EQ(rig.snapshot.effectLines.size(), 1u);
    LegacyEffectLine drop = rig.snapshot.effectLines[0];
    EXPECT_EQ(drop.kind, 1);
    EXPECT_EQ(drop.start, (LegacyGuestPoint{1000, 600, 3000}));
    // The numbers fit the slot point less (80 / 8, -768 / 256, -80 / 8) = (10, -3, -10), from the
    // world shifts and the height offset 0xFD00, which is -768 when signed.
    EXPECT_EQ(drop.end, (LegacyGuestPoint{1000 - 10, 600 + 3, 3000 + 10}));
    EXPECT_EQ(drop.colourA, (LegacyRgb{0x30, 0x20, 0x10}));
    EXPECT_EQ(drop.colourB, (LegacyRgb{0x60, 0x50, 0x40}));
    EXPECT_EQ(drop.semiTransparent, 1);
    EXPECT_EQ(drop.life, 7);
    EXPECT_EQ(rig.snapshot.primitives[0].resolved, 1);

    line(504, 0x00050000 | 0xFFF6, 0x0005000A);
    ASSERT_TRUE(run());
    ASSERT_EQ(rig.snapshot.effectLines.size(), 1u);
    EXPECT_EQ(rig.snapshot.effectLines[0].kind, 2);
    // Half the screen length: (10 - (-10)) / 2 = 10. The end stays at the slot point, so the
    // length is carried by this field alone.
    EXPECT_EQ(rig.snapshot.effectLines[0].halfLength, 10);
    EXPECT_EQ(rig.snapshot.effectLines[0].end, (LegacyGuestPoint{1000, 504, 3000}));

    // The first two packets are passed over without a line; the others fail the read. 0x0200 is
    // 512, whose half of 256 is one above the limit. In the last row 2147483646 + 3 exceeds
    // 2147483647, the largest 32-bit value.
    const struct {
        std::int32_t y;
        std::uint32_t w1;
        std::uint32_t w3;
        bool ok;
        std::size_t lines;
    } cases[] = {
        {504, 0x04000400, 0x04000400, true, 0},         // parked off screen
        {504, 0x00050007, 0x00050007, true, 0},         // no length
        {504, 0x00050000, 0x00060004, false, 0},        // not level
        {504, 0x00050000, 0x00050003, false, 0},        // odd length
        {504, 0x00050000, 0x00050200, false, 0},        // half length above 255
        {503, 0x00050000, 0x00050004, false, 0},        // below the floor
        {2147483646, 0x00050000, 0x00050004, false, 0}, // dropping to the floor would pass 32 bits
    };
    for (const auto& c : cases) {
        line(c.y, c.w1, c.w3);
        EXPECT_EQ(run(), c.ok) << std::hex << c.w1 << ' ' << c.w3;
        EXPECT_EQ(rig.snapshot.effectLines.size(), c.lines);
    }
}

TEST_F(EffectStage, ShapesCarryTheirSlotGeometry) {
    controllers(2);
    controller(0, {.firstSlot = 0, .sourceActor = -1, .flag = 3, .mode = 6, .subMode = 2});
    controller(
        1, {.flags = 0x20000, .attachedActor = 1, .firstSlot = 1, .sourceActor = 0, .flag = 4, .mode = 9});
    slot(0, 5);
    rig.ram.word(slotAt(0) + 52, 0x40112233);
    // The ray's point is the slot point less this step: 1000 - 10, 2000 - 8192 / 4096 and 3000 +
    // 10. Only y is in units of 1/4096.
    rig.ram.point(slotAt(0) + 16, 10, 8192, -10);
    rig.ram.half(slotAt(0) + 98, 100);
    // The ray's angle is halfword +98 less this one, 100 - 300 = -200, and this one is also
    // reported as offset A.
    rig.ram.half(slotAt(0) + 100, 300);
    slot(1, 6);
    // The triangle takes its colour from word +32, whereas the ray takes it from the packet word
    // at +52.
    rig.ram.word(slotAt(1) + 32, 0x00ABCDEF);
    rig.ram.word(slotAt(1) + 52, 0x22000000);
    // The magnitudes repeat the slot offsets, so a failing expectation shows which halfword was
    // read instead.
    rig.halfSigned(slotAt(1) + 98, -98);
    rig.halfSigned(slotAt(1) + 86, 86);
    rig.halfSigned(slotAt(1) + 92, -92);

    ASSERT_TRUE(run());
    ASSERT_EQ(rig.snapshot.effectShapes.size(), 2u);
    const LegacyEffectShape& ray = rig.snapshot.effectShapes[0];
    EXPECT_EQ(ray.kind, 6);
    EXPECT_EQ(ray.position, (LegacyGuestPoint{990, 1998, 3010}));
    EXPECT_EQ(ray.angle, -200);
    EXPECT_EQ(ray.angleOffsetA, 300);
    EXPECT_EQ(ray.colour, (LegacyRgb{0x33, 0x22, 0x11}));
    EXPECT_EQ(ray.size, 5);
    EXPECT_EQ(ray.attachedActor, -1);
    EXPECT_EQ(ray.flag, 3);
    const LegacyEffectShape& triangle = rig.snapshot.effectShapes[1];
    EXPECT_EQ(triangle.kind, 9);
    EXPECT_EQ(triangle.position, kSlotPoint);
    EXPECT_EQ(triangle.attachedActor, 1);
    EXPECT_EQ(triangle.sourceActor, 0);
    EXPECT_EQ(triangle.angle, -98);
    EXPECT_EQ(triangle.angleOffsetA, 86);
    EXPECT_EQ(triangle.angleOffsetB, -92);
    EXPECT_EQ(triangle.colour, (LegacyRgb{0xEF, 0xCD, 0xAB}));
    EXPECT_EQ(triangle.semiTransparent, 1);
    EXPECT_EQ(triangle.size, 6);
}

TEST_F(EffectStage, SlotFieldsCompleteTheViewListRecords) {
    // Controller 0: sprites for the lamp actor 1 in slots 2 -> 3; controller 1: a 5/3 chain 7 -> 8 -> 9.
    controllers(2);
    controller(0, {.family = 3, .firstSlot = 2, .sourceActor = 1});
    controller(1, {.attachedActor = 1, .firstSlot = 7, .sourceActor = 0, .mode = 5, .subMode = 3});
    // The record below names slot 3, the second of its chain, so it can be completed only if the
    // link from slot 2 is followed.
    slot(2, 3, 3);
    slot(3, 3, -1);
    rig.halfSigned(slotAt(3) + 96, 6);
    rig.halfSigned(slotAt(3) + 100, 15);
    rig.ram.point(slotAt(3), 5, 6, 7);
    slot(7, 1, 8);
    slot(8, 1, 9);
    slot(9, 1, -1);
    LegacyEffectRecord record;
    record.slot = 3;
    // With its default slot this record is matched to no slot and has to come back unchanged.
    LegacyEffectRecord unslotted;
    rig.snapshot.effectRecords = {record, unslotted};
    rig.snapshot.primitives = {primitive(8, 4, 0x52), primitive(9, 3, 0x40), primitive(-1, 4, 0x50)};

    ASSERT_TRUE(run());
    const LegacyEffectRecord& completed = rig.snapshot.effectRecords[0];
    EXPECT_EQ(completed.slotPosition, (LegacyGuestPoint{5, 6, 7}));
    EXPECT_EQ(completed.sourceIsLamp, 1);
    EXPECT_EQ(completed.slotFamily, 3);
    // 15 - 7 = 8, the same countdown as for the sprites.
    EXPECT_EQ(completed.slotFrame, 15 - 15 * 3 / 6);
    EXPECT_EQ(rig.snapshot.effectRecords[1], unslotted);

    // Slot 8 is the second of 7 -> 8 -> 9, hence index 1 in a chain of 3.
    const LegacyGuestPrimitive& chained = rig.snapshot.primitives[0];
    EXPECT_EQ(chained.resolved, 1);
    EXPECT_EQ(chained.controller, 1);
    EXPECT_EQ(chained.slotPosition, kSlotPoint);
    EXPECT_EQ(chained.chainIndex, 1);
    EXPECT_EQ(chained.chainLength, 3);
    const LegacyGuestPrimitive& other = rig.snapshot.primitives[1];
    EXPECT_EQ(other.resolved, 1);
    EXPECT_EQ(other.chainIndex, -1) << "only a 4-word shaded line joins the chain";
    // Slot -1 means the primitive belongs to no slot: it stays unresolved and the read still
    // succeeds.
    EXPECT_EQ(rig.snapshot.primitives[2].resolved, 0);
}

TEST_F(EffectStage, LampFlagFollowsTheSourceActorElseTheAttachedOne) {
    // Actor 1 is the lamp. A source that names an existing actor decides alone, so source 0 with
    // attached 1 gives 0. A source of -1, or of 3 with only three actors, falls back to the
    // attached actor. In this mode an out-of-range source is no fault, unlike in mode 6.
    const struct {
        std::int16_t source;
        std::int16_t attached;
        std::uint8_t lamp;
    } cases[] = {{1, 0, 1}, {0, 1, 0}, {-1, 1, 1}, {3, 1, 1}, {-1, -1, 0}, {2, 1, 0}};
    for (const auto& c : cases) {
        single({.attachedActor = c.attached, .sourceActor = c.source});
        LegacyEffectRecord record;
        record.slot = 0;
        rig.snapshot.effectRecords = {record};
        ASSERT_TRUE(run());
        EXPECT_EQ(rig.snapshot.effectRecords[0].sourceIsLamp, c.lamp) << c.source << ' ' << c.attached;
    }
}

TEST_F(EffectStage, APrimitiveInASlotNoChainReachesFailsTheRead) {
    single({});
    rig.snapshot.primitives = {primitive(0, 3, 0x40)};
    EXPECT_TRUE(run());
    // Only slot 0 is on a chain here, so naming slot 5 is a fault, whereas slot -1 is merely left
    // unresolved.
    rig.snapshot.primitives = {primitive(5, 3, 0x40)};
    EXPECT_FALSE(run());
    EXPECT_EQ(rig.faultKind(), 1u);
}

} // namespace
} // namespace cx::game::snapshot_reader
