// The combat effects' pass order and stop rules, watched through a recording of the passes; the shared
// predicates the world build counts by; and a frame with every list at its longest, drawn whole within the
// world build's fixed reservations.

#include "combat_fixture.h"
#include "render/effects/combat/combat_sprites.h"
#include "render/world/build/world_build.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace cx::platform::test {
namespace {

// The tests drive drawCombatEffects over the fixture's scene in two ways. This class stands in for
// the drawing passes and turns each call into a word, so a whole frame's control flow can be
// compared as one string. The other tests use the standard passes, whose packets go into the
// fixture's store and ordering tables and whose outcome is read from buffer sizes, frame
// statistics and a walk of the effect table. Each test fills the fixture's lists and session first
// and draws afterwards, because frame() hands out the fixture's own lists, tables and store.
class RecordingPasses final : public CombatEffectPasses {
public:
    std::string order;

    void spfxAnimations(const CombatEffectFrame&, CombatEffectState&) override { add("spfx"); }
    void guestEffectList(const CombatEffectFrame&) override { add("items"); }
    void effectLines(const CombatEffectFrame&) override { add("lines"); }
    // The mode goes into the word, so the comparison checks the argument handed to the pass as
    // well as its place in the order.
    void muzzleFlashes(const CombatEffectFrame&, bool retailMode) override {
        add(retailMode ? "flashes(retail)" : "flashes");
    }
    void shotImpacts(const CombatEffectFrame&, bool retailMode) override {
        add(retailMode ? "impacts(retail)" : "impacts");
    }
    void playerFlamethrowerFlames(const CombatEffectFrame&, const game::SpfxFrameSet&, CombatEffectState&) override {
        add("flamethrower");
    }
    void guestFireRecords(const CombatEffectFrame&, const game::SpfxFrameSet&, CombatEffectState&) override {
        add("fire");
    }
    void flameRibbons(const CombatEffectFrame&, const game::SpfxFrameSet&) override { add("ribbons"); }
    void projectileExplosions(const CombatEffectFrame&, const game::SpfxFrameSet&, CombatEffectState&) override {
        add("explosions");
    }
    void shotFireEffects(const CombatEffectFrame&, const game::SpfxFrameSet&, CombatEffectState&) override {
        add("burns");
    }

private:
    // The space goes before every word but the first, so the string has none at either end and can
    // match the expected text exactly.
    void add(const char* pass) {
        if (!order.empty()) {
            order += ' ';
        }
        order += pass;
    }
};

TEST_F(CombatEffectTest, PassesRunInTheirOrderAndStopWithoutFireFramesOrInTheRetailEffectsMode) {
    struct Case {
        bool fireFrames;
        bool guestLists; // the snapshot read the guest's camera-packet lists
        bool imported;   // the session imported its frame
        game::WeaponId weapon;
        const char* order;
    };
    // Weapon 15 brings in the flamethrower pass, but only where the frame is not imported. The
    // second row shows that the retail mode alone does not carry the frame past the impacts:
    // without fire frames it ends there in either mode.
    const Case cases[] = {
        {false, false, false, 0, "spfx items lines flashes impacts"},
        {false, true, true, 0, "spfx lines flashes(retail) impacts(retail)"},
        {true, false, false, 0, "spfx items lines flashes impacts fire ribbons explosions burns"},
        {true, false, false, 15,
         "spfx items lines flashes impacts flamethrower fire ribbons explosions burns"},
        // The guest hands its frames over: its ribbons carry the flamethrower.
        {true, false, true, 15, "spfx items lines flashes impacts fire ribbons explosions burns"},
        // Retail-effects mode: the guest's sprites carry the explosions and burns.
        {true, true, true, 0, "spfx lines flashes(retail) impacts(retail) fire ribbons"},
        // Lists read but no frame imported: not the retail mode, yet the items come with the guest's sprites.
        {true, true, false, 0, "spfx lines flashes impacts fire ribbons explosions burns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        // All cases share one session and addFireFrames only appends, so an earlier case's frame
        // set would still be there for a later one. Clearing them first leaves exactly one set or
        // none.
        Access::modelEntries(*session_).erase(
            std::remove_if(Access::modelEntries(*session_).begin(), Access::modelEntries(*session_).end(),
                           [](const game::MissionModelEntry& e) {
                               return e.kind() == game::MissionModelKind::SpfxFrames;
                           }),
            Access::modelEntries(*session_).end());
        if (c.fireFrames) {
            addFireFrames();
        }
        snapshot_.hasEffectLists = c.guestLists;
        Access::setFrameImported(*session_, c.imported);
        Access::locomotion(*session_).inventory.currentWeapon = c.weapon;
        // The rows cover all four pairs of the two flags, and only both together make the retail
        // mode.
        EXPECT_EQ(retailEffectsMode(snapshot_, *session_), c.guestLists && c.imported);

        // A fresh recorder and state for each case, so neither words nor effect state carry over
        // from the case before.
        RecordingPasses passes;
        CombatEffectState state;
        drawCombatEffects(frame(), state, passes);
        EXPECT_EQ(passes.order, c.order);
    }
}

// The two predicates are compared with each other, not with fixed answers; the pass order test is
// what ties retailEffectsMode to both flags being set. If one of them gains a condition, this
// fails until the other follows.
TEST_F(CombatEffectTest, TheWorldBuildsEffectListsAreTheRetailEffectsMode) {
    for (const bool lists : {false, true}) {
        for (const bool imported : {false, true}) {
            snapshot_.hasEffectLists = lists;
            Access::setFrameImported(*session_, imported);
            EXPECT_EQ(guestEffectListsInUse(snapshot_, *session_), retailEffectsMode(snapshot_, *session_));
        }
    }
}

// Every list at the most a frame draws, every record drawable, on the standard passes: nothing exhausts the
// world build's reservations, and the sprite buffer takes exactly its budget.
TEST_F(CombatEffectTest, AFrameWithEveryListAtItsLongestStaysWithinTheWorldBuildsReservations) {
    // Without fire frames the run would end after the impacts, and the explosions and burns would
    // add nothing to the sprite count checked below.
    addFireFrames();
    drawing_.answers.muzzlePoint = math::PrecisePoint{0, 0, 600};
    Access::locomotion(*session_).inventory.currentWeapon = 1;
    // Twice as many records as may be drawn, so the counts below show the limit cutting the list
    // and not the list running out.
    for (std::size_t i = 0; i < 2 * kMaxEffectLines; ++i) {
        EffectLineRecord line;
        line.kind = static_cast<std::uint8_t>(i % 2 == 0 ? 2 : 4);
        // The x runs from -40 to 39 and starts again at i = 80. At depth 500 that is column 166.4
        // to about 217 of the guest picture, so every start is in view, and none can meet the end
        // at x = 40, depth 700.
        line.start = guestPoint(-40 + static_cast<std::int32_t>(i % 80), 10, 500);
        line.end = guestPoint(40, -10, 700);
        line.halfLength = 6;
        lines_.push_back(line);
        GuestEffectItem item;
        item.kind = static_cast<std::uint8_t>(i % 2 == 0 ? 6 : 9);
        item.position = guestPoint(static_cast<std::int32_t>(i % 50), 0, 400);
        item.size = 5;
        item.angleOffsetA = 1365;
        item.angleOffsetB = 2730;
        items_.push_back(item);
    }
    for (std::size_t i = 0; i < 2 * kMaxFlashWeaponEvents; ++i) {
        game::LegacyWeaponEvent event;
        event.weaponSlot = 6; // a large flash
        // Each entry gets its own shooter or shot number, so no two entries of the same list are
        // alike.
        event.shooterIndex = static_cast<std::int16_t>(i);
        weaponEvents_.push_back(event);
        fireEvents_.push_back({.shooterId = static_cast<std::int16_t>(100 + i), .a = 1, .b = 2, .c = 3});
        game::ShotEvent shot;
        shot.kind = 0;
        shot.position = {0, 0, 600};
        shot.intensity = 1.0;
        shot.shotNumber = static_cast<std::uint32_t>(i);
        recentShots_.push_back(shot);
    }
    // This is the session's own list, separate from the recent shots the frame hands in. It is
    // emptied so that only the events added here count.
    std::vector<game::ShotEvent>& shots = Access::shotEvents(*session_);
    shots.clear();
    for (std::size_t i = 0; i < 2 * game::ShotEvent::kMaxListed; ++i) {
        game::ShotEvent shot;
        shot.kind = 1;
        shot.position = {0, 0, 800};
        shot.direction = {0, 1, 0};
        shot.intensity = 1.0;
        shots.push_back(shot);
    }
    // Renews the tables and the locked store and loads the camera again, so the counts below start
    // from nothing.
    newTables();
    CombatFireDrawing fire;
    StandardCombatEffectPasses passes(fire);
    CombatEffectState state;
    EXPECT_NO_THROW(drawCombatEffects(frame(), state, passes));
    // Equality checks both directions: a smaller count means some pass drew less than its share of
    // the budget, while a pass limit raised without the budget shows up as a rejected sprite or an
    // exhausted buffer.
    EXPECT_EQ(store_->effectSpriteQuads.size(), kEffectSpritePacketBudget);
    EXPECT_EQ(store_->effectLines.size(), kMaxEffectLines);
    // The items' limit covers both kinds together, while their packets are divided between two
    // buffers, so only the sum is fixed.
    EXPECT_EQ(store_->combatEffectLines.size() + store_->combatEffectTriangles.size(), kMaxGuestEffectItems);
    EXPECT_EQ(stats_.rejected, 0u);
    // Every packet counted as submitted must also be reachable by walking the table.
    EXPECT_EQ(effectPackets().size(), stats_.submitted);
    store_->forEachBuffer([](const auto& buffer) { EXPECT_FALSE(buffer.exhaustionReported()); });
}

TEST_F(CombatEffectTest, ASpriteThatFindsItsBufferFullIsLeftOutAndCounted) {
    drawing_.answers.muzzlePoint = math::PrecisePoint{0, 0, 600};
    game::LegacyWeaponEvent event;
    event.weaponSlot = 1;
    // Three equal flashes of one sprite each against room for two: two are stored and linked, the
    // third is rejected.
    weaponEvents_.assign(3, event);
    // Replaces the fixture's store, which has the full reservation. Calling newTables after this
    // would bring that back and the buffer would no longer fill.
    store_ = std::make_unique<WorldPacketStore>();
    store_->beginFrame();
    store_->effectSpriteQuads.reserve(2);
    // Locking comes after the reservation, in the same order as in the fixture, and fixes the room
    // at two quads.
    store_->forEachBuffer([](auto& buffer) { buffer.lock(); });
    CombatFireDrawing fire;
    StandardCombatEffectPasses passes(fire);
    CombatEffectState state;
    drawCombatEffects(frame(), state, passes);
    EXPECT_EQ(store_->effectSpriteQuads.size(), 2u);
    EXPECT_TRUE(store_->effectSpriteQuads.exhaustionReported());
    EXPECT_EQ(stats_.rejected, 1u);
    EXPECT_EQ(effectPackets().size(), 2u);
}

// Guest records at the edges of their types, and session values that are not numbers: every pass draws what
// it can and leaves out the rest, links nothing outside the table and allocates nothing beyond the budgets.
TEST_F(CombatEffectTest, RecordsAtTheEdgesOfTheirTypesAreDrawnOrLeftOutWithoutFault) {
    addFireFrames();
    constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = std::numeric_limits<double>::max();
    // Only x is not a number; the depth is an ordinary 400, so a check of depth alone would let
    // the point through.
    drawing_.answers.muzzlePoint = math::PrecisePoint{nan, 0, 400};
    for (const std::int32_t edge : {kLow, kHigh, 0, -1}) {
        EffectLineRecord line;
        line.kind = 2;
        line.start = {edge, edge, 400};
        // The end's depth takes each edge in turn: far behind the camera, far ahead, in its plane
        // at 0 and just behind it at -1, while the start stays in front at 400.
        line.end = {kHigh, kLow, edge};
        line.halfLength = 255;
        lines_.push_back(line);
        // The list holds a copy of the first line, so changing the kind and actor here makes a
        // second record and leaves the first as it was.
        line.kind = 4;
        line.sourceActor = std::numeric_limits<std::int16_t>::min();
        lines_.push_back(line);
        GuestEffectItem item;
        item.kind = 9;
        item.position = {edge, 0, edge};
        item.attachedActor = std::numeric_limits<std::int16_t>::max();
        item.size = std::numeric_limits<std::int16_t>::max();
        item.angle = std::numeric_limits<std::int16_t>::min();
        item.angleOffsetA = std::numeric_limits<std::int16_t>::max();
        items_.push_back(item);
        SpfxRecord decal;
        decal.corners = {{{edge, edge, edge}, {kHigh, 0, 400}, {0, kLow, 400}, {edge, 1, 1}}};
        decal.words = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};
        // The low byte of the four edges is 0, 255, 0 and 255, so each of the two slots is named
        // twice within one frame.
        decal.slot = static_cast<std::uint8_t>(edge & 0xFF);
        spfx_.push_back(decal);
        game::LegacyWeaponEvent event;
        event.weaponSlot = static_cast<std::uint8_t>(edge & 0xFF);
        // Cut to 16 bits, the edges become 0, -1, 0 and -1, so negative shooters and repeated ones
        // both occur, and the fire events below name the same ones.
        event.shooterIndex = static_cast<std::int16_t>(edge);
        event.playerPosition = {edge, edge, edge};
        event.secondPoint = {kHigh, kHigh, kLow};
        weaponEvents_.push_back(event);
        fireEvents_.push_back({.shooterId = static_cast<std::int16_t>(edge), .a = 0xFFFF, .b = 0xFFFF, .c = ~0ull});
    }
    // Each value breaks the direction differently: squaring the largest double overflows to
    // infinity, and the zero vector has no length to divide by.
    for (const double value : {nan, huge, -huge, 0.0}) {
        game::ShotEvent shot;
        shot.kind = 1;
        shot.position = {value, 0, 400};
        shot.direction = {value, value, value};
        shot.intensity = value;
        shot.life = 0xFFFF;
        shot.secondWord = 0;
        shot.sourceKind = 2;
        shot.sourceSlot = 0xFFFF;
        Access::shotEvents(*session_).push_back(shot);
        // The same event goes in again as another kind, so the four values add eight events to the
        // session and four to the recent shots.
        shot.kind = 2;
        Access::shotEvents(*session_).push_back(shot);
        shot.kind = 0;
        recentShots_.push_back(shot);
    }
    game::FlameRibbonRecord ribbon;
    // Read as signed 16-bit numbers, 0x8000 and 0x7FFF are -32768 and 32767, the two ends of the
    // range.
    ribbon.values = {0x8000, 0x7FFF, 0x8000, 0x7FFF, 0, 0, 0xFFFF, 0xFFFF};
    ribbon.points = {{{kLow, kHigh, 400}, {0, 0, kHigh}}};
    ribbon.value = -1;
    Access::flameRibbons(*session_) = {ribbon, ribbon};
    Access::flameRibbons(*session_)[1].value = 3;
    // Must follow the ribbons, because the ribbon buffer is reserved from the session's record
    // count plus a fixed allowance.
    newTables();
    CombatFireDrawing fire;
    StandardCombatEffectPasses passes(fire);
    CombatEffectState state;
    // Twice: the second frame meets the first one's decal slots.
    EXPECT_NO_THROW(drawCombatEffects(frame(), state, passes));
    // The tables and store are not renewed in between, so packets and statistics add up over both
    // frames and the reservations have to hold both.
    EXPECT_NO_THROW(drawCombatEffects(frame(), state, passes));
    for (const cx::test::DumpedPacket& packet : effectPackets()) {
        EXPECT_GE(packet.bucket, 1) << packet.line;
        EXPECT_NE(packet.kind, "BROKEN") << packet.line;
    }
    // Read with the next check: since no buffer ran out of room, the rejections come from the
    // records themselves.
    EXPECT_GT(stats_.rejected, 0u);
    store_->forEachBuffer([](const auto& buffer) { EXPECT_FALSE(buffer.exhaustionReported()); });
}

} // namespace
} // namespace cx::platform::test
