/*
 * Exercises the agent damage hooks on a small hand-built picture of console memory and checks what
 * they change in registers, memory and VM state. DamageScene places a player, an enemy and a sight
 * callback, and the timed-target and sighting scenes extend it. A test adjusts its scene, loads
 * the argument registers, calls the hooked address, then reads back runOriginal, the registers and
 * the agent fields of the vm. Those fields persist between calls on one scene, so call order
 * matters where a test reuses one, and independent cases build a fresh scene.
 */
#include "game/vm/agent/agent_damage_hooks.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/vm/agent_hook_rig.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <vector>

// A namespace of its own: the unity build compiles this file with its neighbours, which name their
// addresses and registers alike.
namespace cx::game::damage_hooks_test {
namespace {

using psx::R3000Registers;
using test::AgentHookRig;

constexpr std::uint32_t kHit = 0x80069CB0;
// Register numbers of the MIPS calling convention: a0 to a3 carry the hit routine's first four
// arguments, v0 its result and ra its return address.
constexpr std::size_t kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kS0 = 16, kS2 = 18, kS3 = 19, kRa = 31;

constexpr std::uint32_t kTable = 0x80090000;
constexpr std::uint32_t kPlayer = 0x80100000;
constexpr std::uint16_t kPlayerIndex = 5;
constexpr std::uint32_t kEnemy = 0x80100200;
constexpr std::uint16_t kEnemyIndex = 3;
constexpr std::uint32_t kEnemyState = 0x80100300;
constexpr std::uint32_t kTargetRecord = 0x80100500;
constexpr std::uint32_t kWeaponHitCodes = 0x8010C396;
constexpr std::uint16_t kGunHitCode = 16;

// A player (index 5) and an enemy (index 3, holding weapon 5, whose retail hit code is 16), each with a
// position, and a native line-of-sight test that answers `visible` and records what it was asked.
struct DamageScene : AgentHookRig {
    // The callback stored in the vm captures this, so a scene has to stay at the address where it
    // was built; a moved or copied one would still answer through the old object.
    explicit DamageScene(std::uint8_t weapon = 5) {
        ram.objectTable(kTable, 20);
        ram.playerActor(kPlayer);
        ram.actor(
            kPlayer,
            {.index = kPlayerIndex, .position = 0x80100100, .crouchWord = 0x80100180, .state = 0x80100190});
        ram.point(0x80100100, 10, 20, 30);
        ram.word(0x80100180, 0x100000); // crouching
        // The link runs both ways: the actor carries its index and the object at that index points
        // back to the actor. The sighting test breaks this pair on purpose.
        ram.object(kPlayerIndex, {.actor = kPlayer});
        ram.actor(
            kEnemy,
            {.index = kEnemyIndex, .position = 0x80100400, .at20 = kTargetRecord, .state = kEnemyState});
        ram.point(0x80100400, -1, 2, -3);
        ram.object(kEnemyIndex, {.weaponWord = weapon, .actor = kEnemy});
        // All 26 weapon records get the same code, so a scene built with any weapon slot has 16 as
        // its weapon's own hit code.
        for (std::uint32_t slot = 0; slot < 26; ++slot) {
            ram.half(kWeaponHitCodes + 32 * slot, kGunHitCode);
        }
        vm->lineOfSight = [this](const LegacyNativePoint& from, const LegacyNativePoint& to, bool crouching) {
            asked.push_back({from, to, crouching});
            return visible;
        };
    }
    // An enemy shot at the player.
    LegacyHostCallContext shoot(std::uint32_t damage, std::uint16_t code = kGunHitCode,
                                std::uint32_t attacker = kEnemyIndex, std::uint32_t second = 0xFFFF) {
        set(kA0, attacker);
        set(kA1, second);
        set(kA2, kPlayerIndex);
        set(kA3, damage);
        set(kV0, 0x1234);
        // The hit code is the fifth argument, which this calling convention passes on the stack at
        // offset 16. The 0xABCD in the upper half makes a comparison of the whole word fail, so
        // only the low 16 bits may be read.
        ram.word(kStack + 16, 0xABCD0000u | code);
        return call(kHit);
    }

    struct Question {
        LegacyNativePoint from;
        LegacyNativePoint to;
        bool crouching;
    };
    // True by default, so a scene that leaves it alone never has a shot vetoed.
    bool visible = true;
    std::vector<Question> asked;
};

TEST(AgentDamageHooks, WithoutAgentModeOrCallbackTheHitRoutineOnlyRuns) {
    DamageScene scene;
    scene.vm->lineOfSight = nullptr;
    const auto before = scene.picture();
    EXPECT_TRUE(scene.call(kHit).runOriginal);
    EXPECT_EQ(scene.picture(), before);
}

// Damage is a signed 16-bit value d that becomes d plus a quarter of d rounded up, capped at
// 0x7FFF. So 1 gives 1 + 1 = 2, 8 gives 8 + 2 = 10, and 30000 would give 37500 and is capped to
// 32767. Zero and negative damage stay as they are.
TEST(AgentDamageHooks, AgentModeRaisesDamageToThePlayerByAQuarterRoundedUp) {
    struct Case {
        std::uint32_t a3;
        std::uint32_t expected;
        bool rewritten; // a pending load into a3 is then cancelled
    };
    const Case cases[] = {
        {8, 10, true},
        {1, 2, true},
        {4, 5, true},
        {30000, 0x7FFF, true},
        {0x7FFF, 0x7FFF, true},
        {0x10008, 10, true}, // only the low 16 bits are the damage
        {0, 0, false},
        {0xFFFFFFF9, 0xFFFFFFF9, false},
        {0x8000, 0x8000, false}, // -32768
    };
    for (const Case c : cases) {
        DamageScene scene;
        scene.vm->agentMode = true;
        scene.vm->lineOfSight = nullptr;
        // An R3000 load reaches its register one instruction late. A load of 77 left pending on a3
        // would land after the hook and overwrite the raised damage, so a rewrite has to cancel
        // it.
        scene.pendLoad(kA3, 77);
        const auto context = scene.shoot(c.a3, 18);
        EXPECT_TRUE(context.runOriginal);
        EXPECT_EQ(scene.get(kA3), c.expected) << std::hex << c.a3;
        // At 0x7FFF the value comes out unchanged, yet the load must still be cancelled; for zero
        // or negative damage the load has to survive.
        EXPECT_EQ(scene.loadPending(), !c.rewritten) << std::hex << c.a3;
    }
    // Damage to anyone but the player is left alone.
    DamageScene scene;
    scene.vm->agentMode = true;
    scene.set(kA2, kEnemyIndex);
    scene.set(kA3, 8);
    scene.call(kHit);
    EXPECT_EQ(scene.get(kA3), 8u);
}

TEST(AgentDamageHooks, NativeSightVetoesGunShotsWhoseShooterCannotSeeThePlayer) {
    // Veto when the shooter's weapon needs sight and the hit code is 2194 or its weapon's own (15..17).
    const std::vector<std::uint32_t> gunSlots = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 22};
    for (std::uint8_t slot = 0; slot < 26; ++slot) {
        const bool gun = std::find(gunSlots.begin(), gunSlots.end(), slot) != gunSlots.end();
        EXPECT_EQ(isLineOfSightWeaponSlot(slot), gun) << int{slot};
        for (const std::uint16_t code : {std::uint16_t{15}, std::uint16_t{16}, std::uint16_t{17},
                                         std::uint16_t{2194}, std::uint16_t{18}}) {
            DamageScene scene(slot);
            scene.visible = false;
            const auto context = scene.shoot(8, code);
            // Codes 15 and 17 lie in the weapon range but are not the code stored for this weapon,
            // so they pass. Slot 4 with code 16 is vetoed, slot 4 with code 15 runs, and slot 3
            // runs with every code.
            const bool vetoed = gun && (code == 2194 || code == kGunHitCode);
            EXPECT_EQ(context.runOriginal, !vetoed) << int{slot} << " code " << code;
            // A vetoed routine never runs, so the hook itself has to supply its result, 0. The
            // 0x1234 preset by shoot shows that v0 is left alone otherwise.
            EXPECT_EQ(scene.get(kV0), vetoed ? 0u : 0x1234u) << int{slot} << " code " << code;
            EXPECT_EQ(scene.get(kA3), 8u); // Agent mode is off
        }
    }
    // The test was asked about the shooter and the crouching player, in native orientation.
    DamageScene scene;
    scene.visible = false;
    scene.shoot(8);
    ASSERT_EQ(scene.asked.size(), 1u);
    // Native orientation negates y only: the enemy's stored (-1, 2, -3) is asked as (-1, -2, -3),
    // and the player's 20 becomes -20.
    EXPECT_EQ(scene.asked[0].from, (LegacyNativePoint{-1, -2, -3}));
    EXPECT_EQ(scene.asked[0].to, (LegacyNativePoint{10, -20, 30}));
    EXPECT_TRUE(scene.asked[0].crouching);
    // A visible player is hit as usual.
    DamageScene seen;
    EXPECT_TRUE(seen.shoot(8).runOriginal);
}

// 0xFFFF in a0 is -1 as a 16-bit index, and a1 then names the shooter. That reading holds for
// return address 0x8006A944 alone; four bytes further on, the same hidden shot goes through.
TEST(AgentDamageHooks, AnAttackerOfMinusOneIsTheSecondSourceOnlyFromItsRetailCaller) {
    for (const std::uint32_t ra : {0x8006A944u, 0x8006A948u}) {
        DamageScene scene;
        scene.visible = false;
        scene.set(kRa, ra);
        const auto context = scene.shoot(8, kGunHitCode, 0xFFFF, kEnemyIndex);
        EXPECT_EQ(context.runOriginal, ra != 0x8006A944u) << std::hex << ra;
    }
}

// Mission 3: object 7 (kind record 32, kind 53) is one of the timed targets.
struct TimedTargetScene : DamageScene {
    // A different kindRecord moves object 7 to another record while its kind stays 53, which shows
    // that the kind alone does not make a timed target.
    TimedTargetScene(std::uint32_t kindRecord = 32) {
        vm->agentMode = true;
        vm->lineOfSight = nullptr;
        ram.half(ram.profile().missionNumber, 3);
        ram.actorKindTable(0x800A0000, 64);
        ram.actorKind(kindRecord, 53);
        ram.actor(0x80100600, {.index = 7});
        ram.object(7, {.kindRecord = kindRecord, .actor = 0x80100600});
    }
    void playerHits(std::uint32_t tick) {
        ram.word(ram.profile().frameCounter, tick);
        set(kA0, kPlayerIndex);
        set(kA1, 0xFFFF);
        set(kA2, 7);
        set(kA3, 20);
        EXPECT_TRUE(call(kHit).runOriginal);
        // The victim is not the player, so agent mode must count the hit without raising its 20
        // damage.
        EXPECT_EQ(get(kA3), 20u);
    }
};

// A hit counts when its tick differs from the last counted one: 100, 100, 101 gives 2.
TEST(AgentDamageHooks, MissionThreeHitsOnTimedTargetsCountOncePerTick) {
    TimedTargetScene scene;
    scene.playerHits(100);
    scene.playerHits(100);
    EXPECT_EQ(scene.vm->agentHitCount, 1u);
    EXPECT_EQ(scene.vm->agentHitTick, 100u);
    scene.playerHits(101);
    EXPECT_EQ(scene.vm->agentHitCount, 2u);

    // The counter stays at its maximum instead of wrapping to 0, while the tick is still marked as
    // seen.
    TimedTargetScene saturated;
    saturated.vm->agentHitCount = 0xFFFFFFFF;
    saturated.playerHits(5);
    EXPECT_EQ(saturated.vm->agentHitCount, 0xFFFFFFFFu);
    EXPECT_TRUE(saturated.vm->agentHitTickSeen);

    TimedTargetScene unlisted(33); // object 7 with another kind record is not one of the six
    unlisted.playerHits(100);
    EXPECT_EQ(unlisted.vm->agentHitCount, 0u);

    TimedTargetScene otherMission;
    otherMission.ram.half(otherMission.ram.profile().missionNumber, 4);
    otherMission.playerHits(100);
    EXPECT_EQ(otherMission.vm->agentHitCount, 0u);
}

TEST(AgentDamageHooks, TheTrackedActorStrikesLethallyFromItsDeadlineOnceAndIsReleased) {
    DamageScene scene;
    scene.vm->agentMode = true;
    scene.vm->lineOfSight = nullptr;
    // The records are indexed by actor index, so four entries are the fewest that hold index 3.
    scene.vm->agentActorRecords.resize(4);
    scene.vm->agentActorRecords[kEnemyIndex] = {kEnemy, kEnemyState, 5, false};
    scene.vm->trackedActorIndex = kEnemyIndex;
    scene.vm->trackedActorInstance = kEnemy;
    scene.vm->trackedActorStateRecord = kEnemyState;
    scene.vm->trackedActorWeapon = 5;
    scene.vm->trackedActorDeadline = 100;

    // Code 15 is used because the weapon's own 16 is never lethal. At tick 99 the deadline of 100
    // is not reached, so 8 becomes 10 and tracking must survive the hit.
    scene.ram.word(scene.ram.profile().frameCounter, 99);
    scene.shoot(8, 15);
    EXPECT_EQ(scene.get(kA3), 10u); // one tick early: a quarter more
    EXPECT_EQ(scene.vm->trackedActorIndex, kEnemyIndex);

    scene.ram.word(scene.ram.profile().frameCounter, 100);
    // Left pending, this load would replace the lethal 0x7FFF with 1.
    scene.pendLoad(kA3, 1);
    EXPECT_TRUE(scene.shoot(8, 15).runOriginal);
    EXPECT_EQ(scene.get(kA3), 0x7FFFu);
    EXPECT_FALSE(scene.loadPending());
    // A successful strike marks the actor's record as used and clears all the tracking fields,
    // with -1 as the index for no tracked actor. The next shot therefore falls back to the quarter
    // raise.
    EXPECT_TRUE(scene.vm->agentActorRecords[kEnemyIndex].used);
    EXPECT_EQ(scene.vm->trackedActorIndex, -1);
    EXPECT_EQ(scene.vm->trackedActorInstance, 0u);
    EXPECT_EQ(scene.vm->trackedActorStateRecord, 0u);
    EXPECT_EQ(scene.vm->trackedActorWeapon, 0u);
    EXPECT_EQ(scene.vm->trackedActorDeadline, 0u);

    scene.shoot(8, 15); // released: an ordinary hit again
    EXPECT_EQ(scene.get(kA3), 10u);
}

TEST(AgentDamageHooks, TheTrackedActorIsMatchedByItsWholeIdentityAndAsSecondSource) {
    struct Case {
        std::uint8_t trackedWeapon;
        std::uint32_t attacker;
        std::uint32_t second;
        std::uint16_t code;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {5, kEnemyIndex, 0xFFFF, 2194, 0x7FFF}, // the other lethal code
        {5, 0xFFFF, kEnemyIndex, 15, 0x7FFF},   // found as second source
        {6, kEnemyIndex, 0xFFFF, 15, 10},       // another weapon: another identity
        {5, kEnemyIndex, 0xFFFF, 16, 10},       // a code that is never lethal
    };
    for (const Case c : cases) {
        DamageScene scene;
        scene.vm->agentMode = true;
        scene.vm->lineOfSight = nullptr;
        scene.vm->trackedActorIndex = kEnemyIndex;
        scene.vm->trackedActorInstance = kEnemy;
        scene.vm->trackedActorStateRecord = kEnemyState;
        scene.vm->trackedActorWeapon = c.trackedWeapon;
        // The tick counter may wrap: 5 - 0xFFFFFFF0 is 21 in 32 bits, so the deadline is 21 ticks
        // past. A plain unsigned comparison would call it far in the future.
        scene.vm->trackedActorDeadline = 0xFFFFFFF0; // long past by signed difference
        scene.ram.word(scene.ram.profile().frameCounter, 5);
        scene.shoot(8, c.code, c.attacker, c.second);
        EXPECT_EQ(scene.get(kA3), c.expected) << int{c.trackedWeapon} << " " << c.code;
    }
}

// The sighting hook's scene: the enemy (s2) targets the player and the retail test saw it (v0 = 2).
struct SightingScene : DamageScene {
    static constexpr std::uint32_t kSite = kAgentSightingHookAddress;
    SightingScene() {
        visible = false;
        // The hook acts only while both this word and the one before it hold these values; the
        // cases below change each in turn and expect no effect.
        ram.word(kSite, 0x10400005);
        ram.word(kSite - 4, 0x30420002);
        ram.half(kTargetRecord, kPlayerIndex);
        // Bit 1 of this word records the sighting, matching the 2 in v0. Unseeing clears just that
        // bit, so 0x13 becomes 0x11, and v0 becomes 0.
        ram.word(kTargetRecord + 4, 0x13);
        set(kS2, kEnemy);
        set(kV0, 2);
    }
};

TEST(AgentDamageHooks, TheSightingHookUnseesATargetHiddenFromTheNativeGeometry) {
    SightingScene scene;
    // A pending load of 2 would bring the sighting back into v0 after the hook had cleared it.
    scene.pendLoad(kV0, 2);
    EXPECT_TRUE(scene.call(SightingScene::kSite).runOriginal);
    EXPECT_EQ(scene.get(kV0), 0u);
    EXPECT_FALSE(scene.loadPending());
    EXPECT_EQ(scene.vm->cpu.hostPointer(kTargetRecord + 4)[0], 0x11);

    // Left alone: a visible player, a v0 of 0, a changed instruction word, no callback, another target.
    const auto untouched = [](auto&& change) {
        SightingScene s;
        change(s);
        // Taken after the change, so any difference found later comes from the hook. Each case
        // breaks a single precondition of the scene that otherwise unsees the target.
        const auto before = s.picture();
        EXPECT_TRUE(s.call(SightingScene::kSite).runOriginal);
        EXPECT_EQ(s.picture(), before);
    };
    untouched([](SightingScene& s) { s.visible = true; });
    untouched([](SightingScene& s) { s.set(kV0, 0); });
    untouched([](SightingScene& s) { s.ram.word(SightingScene::kSite, 0x10400006); });
    untouched([](SightingScene& s) { s.ram.word(SightingScene::kSite - 4, 0x30420004); });
    untouched([](SightingScene& s) { s.vm->lineOfSight = nullptr; });
    untouched([](SightingScene& s) { s.ram.half(kTargetRecord, 9); });
    untouched([](SightingScene& s) { s.ram.half(kEnemy + 2, 4); }); // object 4 does not hold it
}

// Fire is held by setting the countdown in s0 to 0. The shooter is found through s3, which selects
// a halfword holding an object index.
TEST(AgentDamageHooks, TheAttackHookHoldsFireOfAGunmanWhoCannotSeeThePlayer) {
    constexpr std::uint32_t kSite = kAgentAttackHookAddress;
    const auto scene = [](std::uint8_t weapon, std::uint32_t countdown, std::uint32_t slot) {
        // Built on the heap so that the scene keeps its address when the lambda returns it, as the
        // captured sight callback needs.
        auto s = std::make_unique<DamageScene>(weapon);
        s->visible = false;
        s->ram.word(kSite, 0x8F840A24);
        // Entry 2 of a halfword table, at 0x8011BA04, names the enemy as the attacker in slot 2.
        s->ram.half(0x8011BA00 + 2 * 2, kEnemyIndex);
        s->set(kS0, countdown);
        s->set(kS3, slot);
        return s;
    };
    auto hidden = scene(5, 30, 2);
    hidden->pendLoad(kS0, 30);
    EXPECT_TRUE(hidden->call(kSite).runOriginal);
    EXPECT_EQ(hidden->get(kS0), 0u);
    EXPECT_FALSE(hidden->loadPending());

    // In turn: a weapon that needs no sight, a countdown already at 0, one of 4097 that is too
    // large to be accepted, and a slot for which the scene wrote no attacker.
    for (const auto& [weapon, countdown, slot] :
         {std::tuple{3, 30, 2}, std::tuple{5, 0, 2}, std::tuple{5, 4097, 2}, std::tuple{5, 30, 6}}) {
        auto s = scene(static_cast<std::uint8_t>(weapon), countdown, slot);
        EXPECT_TRUE(s->call(kSite).runOriginal);
        EXPECT_EQ(s->get(kS0), static_cast<std::uint32_t>(countdown));
    }
}

} // namespace
} // namespace cx::game::damage_hooks_test
