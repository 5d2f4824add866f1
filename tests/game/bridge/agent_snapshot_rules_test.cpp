/*
 * Tests two rules that run against a mission snapshot in Agent mode: applyAgentWeaponRule, which
 * starts a guest alert routine for a grenade in flight, and applyAgentActorRules, which picks one
 * aiming enemy to track. Each scene builds a rig whose snapshot already qualifies or is easy to
 * make qualify, then a test changes one thing and applies the rule. The actor tests apply the rule
 * repeatedly on one VM, because agentActorRecords and the tracked-actor fields carry over between
 * calls. Deadlines come from the frame counter word in guest RAM, so a test sets the tick before
 * it applies.
 */
#include "game/bridge/agent_snapshot_rules.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/vm/agent/agent_behaviour_hooks.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/routine_stubs.h"
#include "support/vm/agent_actor_records.h"
#include "support/vm/agent_hook_rig.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace cx::game {
namespace {

using test::AgentHookRig;

const LegacyAgentGrenadeAwarenessProfile kGrenade;

// ---- Grenade alert

struct GrenadeScene : AgentHookRig {
    GrenadeScene() {
        vm->agentMode = true;
        snapshot.projectileA = LegacyProjectile{.state = 10, .weaponId = 19};
        stubs.place(kGrenade.alertRoutine);
    }
    // True means the rule finished without a failure, not that an alert started; the stub's call
    // log tells the two apart.
    bool apply() { return applyAgentWeaponRule(*vm, snapshot, kGrenade); }

    LegacyMissionSnapshot snapshot;
    test::RoutineStubs stubs{*vm};
};

TEST(AgentSnapshotRules, APlayerGrenadeInFlightStartsTheRetailAlertUnlessItRuns) {
    // Both ends of the accepted ranges are used: weapons 19 and 20, states 0 and 61. The values
    // just outside them, 18, 21 and 62, are in the quiet list below.
    for (const std::uint8_t weapon : {19, 20}) {
        for (const std::uint8_t state : {0, 61}) {
            GrenadeScene scene;
            scene.snapshot.projectileA->weaponId = weapon;
            scene.snapshot.projectileA->state = state;
            EXPECT_TRUE(scene.apply());
            scene.stubs.expectCalls({{kGrenade.alertRoutine, {0}}});
        }
    }
    // No alert: Agent off, no projectile, another weapon, a landed one, the alert already running.
    const std::function<void(GrenadeScene&)> quiet[] = {
        [](GrenadeScene& s) { s.vm->agentMode = false; },
        [](GrenadeScene& s) { s.snapshot.projectileA.reset(); },
        [](GrenadeScene& s) { s.snapshot.projectileA->weaponId = 18; },
        [](GrenadeScene& s) { s.snapshot.projectileA->weaponId = 21; },
        [](GrenadeScene& s) { s.snapshot.projectileA->state = 62; },
        [](GrenadeScene& s) { s.ram.byte(kGrenade.grenadeFlags, 0x01); },
        [](GrenadeScene& s) { s.ram.byte(kGrenade.grenadeFlags, 0x03); },
    };
    // Flags 0x01 and 0x03 both have bit 0 set, which is what marks a running alert. Having nothing
    // to start still counts as success.
    for (const auto& change : quiet) {
        GrenadeScene scene;
        change(scene);
        EXPECT_TRUE(scene.apply());
        EXPECT_TRUE(scene.stubs.calls().empty());
    }
    // Other flag bits do not stop it; the second projectile is not looked at.
    GrenadeScene otherBits;
    // 0xFE sets every bit except bit 0, so the alert may start.
    otherBits.ram.byte(kGrenade.grenadeFlags, 0xFE);
    otherBits.snapshot.projectileB = LegacyProjectile{.state = 70, .weaponId = 3};
    EXPECT_TRUE(otherBits.apply());
    EXPECT_EQ(otherBits.stubs.calls().size(), 1u);
}

TEST(AgentSnapshotRules, TheGrenadeAlertFailsOnUnreadableFlagsOrAStuckRoutine) {
    GrenadeScene stuck;
    // The refused routine does not return, and the rule reports that as a failure, unlike the
    // quiet cases above.
    stuck.stubs.refuse(kGrenade.alertRoutine);
    EXPECT_FALSE(stuck.apply());

    GrenadeScene unreadable;
    LegacyAgentGrenadeAwarenessProfile profile = kGrenade;
    profile.grenadeFlags = 0x1F801070; // a device register, never read
    // The rule is called directly because apply() passes the unmodified kGrenade. The flags are
    // read before the routine is called, so the failure leaves the call log empty.
    EXPECT_FALSE(applyAgentWeaponRule(*unreadable.vm, unreadable.snapshot, profile));
    EXPECT_TRUE(unreadable.stubs.calls().empty());

    GrenadeScene noRoutine;
    profile = kGrenade;
    // A routine address of zero turns the alert off: the rule succeeds without a call, although
    // the projectile qualifies.
    profile.alertRoutine = 0;
    EXPECT_TRUE(applyAgentWeaponRule(*noRoutine.vm, noRoutine.snapshot, profile));
    EXPECT_TRUE(noRoutine.stubs.calls().empty());
}

// ---- Tracked actor

constexpr std::int32_t kPlayer = 0;

// An enemy of the retail kind aiming its weapon 12 at the player, listed among the attackers.
LegacyActorRecord aimingEnemy(std::int32_t index) {
    // The addresses follow from the index: actor 3 has instance 0x80100300 and state record
    // 0x80140300, actor 5 has 0x80100500 and 0x80140500. An expected address therefore also proves
    // which actor was taken.
    return test::aimingAgentEnemy(index, kPlayer);
}

// A snapshot of eight actors: the player, idle actors, and the aiming enemies given, all listed.
struct ActorScene : AgentHookRig {
    ActorScene() {
        vm->agentMode = true;
        // An entry of -1 is an empty attacker slot. An actor that is not listed in one of the six
        // slots does not qualify.
        snapshot.trackedActors = {-1, -1, -1, -1, -1, -1};
        // Each record sits at the position equal to its index, which actor() and aiming() rely on
        // when they subscript the vector.
        for (std::int32_t i = 0; i < 8; ++i) {
            LegacyActorRecord idle;
            idle.index = i;
            snapshot.actors.push_back(idle);
        }
        tick(1000);
    }
    // Replaces the idle record and lists the index, since the rule wants both. The index must be
    // below 8 and the slot below 6.
    void aiming(std::int32_t index, std::size_t slot) {
        snapshot.actors[static_cast<std::size_t>(index)] = aimingEnemy(index);
        snapshot.trackedActors[slot] = static_cast<std::int16_t>(index);
    }
    void tick(std::uint32_t t) { ram.word(ram.profile().frameCounter, t); }
    bool apply(std::int32_t player = kPlayer) {
        return applyAgentActorRules(*vm, snapshot, player, ram.profile());
    }
    LegacyActorRecord& actor(std::int32_t index) { return snapshot.actors[static_cast<std::size_t>(index)]; }
    // The damage hook's lethal strike: the tracked actor's record is spent and the actor released.
    void strike() {
        // Needs a tracked actor, because an index of -1 would become a huge subscript. The record
        // is marked before the release, while trackedActorIndex still names the actor.
        vm->agentActorRecords[static_cast<std::size_t>(vm->trackedActorIndex)].used = true;
        vm->releaseTrackedActor();
    }

    LegacyMissionSnapshot snapshot;
};

TEST(AgentSnapshotRules, AnAimingEnemyIsTrackedWithADeadlineTwentyTicksAheadAndKeptWhileItStays) {
    ActorScene scene;
    scene.aiming(5, 0);
    scene.aiming(3, 1); // listed later, but earlier in the snapshot's order
    EXPECT_TRUE(scene.apply());
    EXPECT_EQ(scene.vm->trackedActorIndex, 3);
    EXPECT_EQ(scene.vm->trackedActorInstance, 0x80100300u);
    EXPECT_EQ(scene.vm->trackedActorStateRecord, 0x80140300u);
    EXPECT_EQ(scene.vm->trackedActorWeapon, 12u);
    // The tick is 1000 from the scene's constructor, so the deadline is 1000 + 20 = 1020.
    EXPECT_EQ(scene.vm->trackedActorDeadline, 1020u);
    // The records run parallel to the snapshot's actors. Both aiming enemies get one although a
    // single actor is tracked, and the idle ones keep a default record.
    ASSERT_EQ(scene.vm->agentActorRecords.size(), 8u);
    EXPECT_EQ(scene.vm->agentActorRecords[3], (LegacyAgentActorRecord{0x80100300, 0x80140300, 12, false}));
    EXPECT_EQ(scene.vm->agentActorRecords[5], (LegacyAgentActorRecord{0x80100500, 0x80140500, 12, false}));
    EXPECT_EQ(scene.vm->agentActorRecords[4], LegacyAgentActorRecord{});

    // Later presentations keep it and its deadline, even with its weapon slot's flags changed.
    scene.tick(1010);
    // The weapon is the low byte of word36: 0x200C still holds 0x0C = 12, so the identity is
    // unchanged and the deadline is not renewed.
    scene.actor(3).word36 = 0x200C;
    EXPECT_TRUE(scene.apply());
    EXPECT_EQ(scene.vm->trackedActorIndex, 3);
    EXPECT_EQ(scene.vm->trackedActorDeadline, 1020u);

    // Once its lethal hit is spent, the next unused aiming enemy is chosen with a deadline of its own; the
    // spent one stays spent while it keeps its identity.
    scene.strike();
    scene.tick(1030);
    EXPECT_TRUE(scene.apply());
    EXPECT_EQ(scene.vm->trackedActorIndex, 5);
    EXPECT_EQ(scene.vm->trackedActorDeadline, 1050u);
    EXPECT_TRUE(scene.vm->agentActorRecords[3].used);
    scene.strike();
    // Both aiming enemies still qualify by their snapshot records; the used marks alone keep them
    // from being chosen.
    EXPECT_TRUE(scene.apply());
    EXPECT_EQ(scene.vm->trackedActorIndex, -1); // both spent
    EXPECT_TRUE(scene.vm->agentActorRecords[3].used);
    EXPECT_TRUE(scene.vm->agentActorRecords[5].used);

    // A new weapon (another identity) gives actor 3 a fresh lethal hit.
    scene.actor(3).word36 = 0x100D;
    EXPECT_TRUE(scene.apply());
    EXPECT_EQ(scene.vm->trackedActorIndex, 3);
    EXPECT_EQ(scene.vm->trackedActorWeapon, 13u);
    EXPECT_FALSE(scene.vm->agentActorRecords[3].used);
}

TEST(AgentSnapshotRules, ATrackedActorThatStopsQualifyingOrChangesIdentityIsReleased) {
    // Each change breaks one condition: the actor dies, aims at someone else, drops out of the
    // attacker list, or is gone because the snapshot now ends at index 2.
    const std::function<void(ActorScene&)> changes[] = {
        [](ActorScene& s) { s.actor(3).health = 0; },
        [](ActorScene& s) { s.actor(3).targetActor = 6; },
        [](ActorScene& s) { s.snapshot.trackedActors[1] = -1; },
        [](ActorScene& s) { s.snapshot.actors.resize(3); },
    };
    for (const auto& change : changes) {
        ActorScene scene;
        scene.aiming(3, 1);
        ASSERT_TRUE(scene.apply());
        ASSERT_EQ(scene.vm->trackedActorIndex, 3);
        change(scene);
        // Tick 1005 lies before the deadline of 1020, so the release comes from the change and not
        // from the time that passed.
        scene.tick(1005);
        EXPECT_TRUE(scene.apply());
        // Nothing else qualifies: no actor is tracked and its fields are cleared.
        EXPECT_EQ(scene.vm->trackedActorIndex, -1);
        EXPECT_EQ(scene.vm->trackedActorInstance, 0u);
        EXPECT_EQ(scene.vm->trackedActorDeadline, 0u);
    }
    // Another instance or state record at its index is another actor: tracked afresh, with a new deadline.
    const std::function<void(LegacyActorRecord&)> renew[] = {
        [](LegacyActorRecord& a) { a.instancePointer28 = 0x80140900; },
        [](LegacyActorRecord& a) { a.instance = 0x80100900; },
    };
    for (const auto& change : renew) {
        ActorScene scene;
        scene.aiming(3, 1);
        ASSERT_TRUE(scene.apply());
        change(scene.actor(3));
        scene.tick(1005);
        EXPECT_TRUE(scene.apply());
        EXPECT_EQ(scene.vm->trackedActorIndex, 3);
        EXPECT_EQ(scene.vm->trackedActorInstance, scene.actor(3).instance);
        EXPECT_EQ(scene.vm->trackedActorStateRecord, scene.actor(3).instancePointer28);
        // 1005 + 20 = 1025. Had the old actor been kept, the deadline would still read 1020.
        EXPECT_EQ(scene.vm->trackedActorDeadline, 1025u);
    }
    // Released for the next one that qualifies, with a deadline of its own.
    ActorScene scene;
    scene.aiming(3, 1);
    scene.aiming(6, 2);
    ASSERT_TRUE(scene.apply());
    ASSERT_EQ(scene.vm->trackedActorIndex, 3);
    // Negative health counts as dead, just like zero.
    scene.actor(3).health = -2;
    scene.tick(1100);
    EXPECT_TRUE(scene.apply());
    EXPECT_EQ(scene.vm->trackedActorIndex, 6);
    EXPECT_EQ(scene.vm->trackedActorInstance, 0x80100600u);
    EXPECT_EQ(scene.vm->trackedActorDeadline, 1120u);
}

TEST(AgentSnapshotRules, AnActorQualifiesOnlyWhenEveryTestHolds) {
    struct Case {
        const char* why;
        std::function<void(LegacyActorRecord&)> change;
    };
    // An index that is still listed among the attackers.
    const auto reindex = [](std::int32_t index) {
        return [index](LegacyActorRecord& a) { a.index = index; };
    };
    // Every row spoils one condition of an otherwise qualifying enemy. The last two put 12 and 13
    // in the high byte of word36 and 11 and 14 in the low byte, so reading the wrong byte would
    // let them through.
    const Case cases[] = {
        {"the player", reindex(kPlayer)},
        {"index beyond the table", reindex(8)},
        {"negative index", reindex(-1)},
        {"no instance", [](LegacyActorRecord& a) { a.instance = 0; }},
        {"dead", [](LegacyActorRecord& a) { a.health = 0; }},
        {"instance byte 128", [](LegacyActorRecord& a) { a.instanceByte = 128; }},
        {"no target", [](LegacyActorRecord& a) { a.hasTarget = false; }},
        {"another kind routine", [](LegacyActorRecord& a) { a.kindValue = 0x80061870; }},
        {"no pointer 20", [](LegacyActorRecord& a) { a.instancePointer20 = 0; }},
        {"no state record", [](LegacyActorRecord& a) { a.instancePointer28 = 0; }},
        {"another target", [](LegacyActorRecord& a) { a.targetActor = 2; }},
        {"state bit 9 clear", [](LegacyActorRecord& a) { a.stateBit9 = false; }},
        {"not aimed yet", [](LegacyActorRecord& a) { a.targetWord212 = 0xC000; }},
        {"state word bit 9 clear", [](LegacyActorRecord& a) { a.stateWord32 = 0xFFFFFDFF; }},
        {"fourth instance byte bit 1", [](LegacyActorRecord& a) { a.instanceBytes[3] = 0x02; }},
        {"target word bit 2", [](LegacyActorRecord& a) { a.targetWord4 = 0x04; }},
        {"weapon 11", [](LegacyActorRecord& a) { a.word36 = 0x0C0B; }},
        {"weapon 14", [](LegacyActorRecord& a) { a.word36 = 0x0D0E; }},
    };
    for (const Case& c : cases) {
        ActorScene scene;
        scene.aiming(4, 3);
        c.change(scene.actor(4));
        // Lists the index as changed, so the reindexed rows fail for the index itself and not
        // because it is missing from the list. For the other rows this lists actor 4 a second
        // time, which does not matter.
        scene.snapshot.trackedActors[4] = static_cast<std::int16_t>(scene.actor(4).index);
        EXPECT_TRUE(scene.apply()) << c.why;
        EXPECT_EQ(scene.vm->trackedActorIndex, -1) << c.why;
        for (const LegacyAgentActorRecord& record : scene.vm->agentActorRecords) {
            EXPECT_EQ(record, LegacyAgentActorRecord{}) << c.why;
        }
    }
    // Weapon 13, a listed index in any slot and target bits other than 2: still qualifies.
    ActorScene scene;
    scene.aiming(4, 5);
    scene.actor(4).word36 = 0xFF0D;
    // 0xFFFFFFFB sets every bit except bit 2, the one bit of this word that disqualifies.
    scene.actor(4).targetWord4 = 0xFFFFFFFB;
    EXPECT_TRUE(scene.apply());
    EXPECT_EQ(scene.vm->trackedActorIndex, 4);
}

TEST(AgentSnapshotRules, AgentOffADeadPlayerOrAnUnreadableTickResetTheActorRules) {
    struct Case {
        const char* why;
        std::function<void(ActorScene&)> change;
        std::int32_t player;
        bool result;
    };
    LegacyNativeMissionBridgeProfile unreadable;
    unreadable.frameCounter = 0x1F801070;
    const Case cases[] = {
        {"agent off", [](ActorScene& s) { s.vm->agentMode = false; }, kPlayer, true},
        {"no player", [](ActorScene&) {}, -1, false},
    };
    // The first apply fills the records and tracks actor 3, so that the reset afterwards is
    // visible. Agent mode being off is a normal state and returns true; a missing player returns
    // false, yet both clear the same fields.
    for (const Case& c : cases) {
        ActorScene scene;
        scene.aiming(3, 0);
        ASSERT_TRUE(scene.apply());
        ASSERT_EQ(scene.vm->trackedActorIndex, 3);
        c.change(scene);
        EXPECT_EQ(scene.apply(c.player), c.result) << c.why;
        EXPECT_TRUE(scene.vm->agentActorRecords.empty()) << c.why;
        EXPECT_EQ(scene.vm->trackedActorIndex, -1) << c.why;
        EXPECT_EQ(scene.vm->trackedActorStateRecord, 0u) << c.why;
    }
    ActorScene scene;
    scene.aiming(3, 0);
    ASSERT_TRUE(scene.apply());
    // An unreadable frame counter leaves no tick to compute a deadline from: the call fails and
    // drops what the earlier apply had built.
    EXPECT_FALSE(applyAgentActorRules(*scene.vm, scene.snapshot, kPlayer, unreadable));
    EXPECT_TRUE(scene.vm->agentActorRecords.empty());
    EXPECT_EQ(scene.vm->trackedActorIndex, -1);
}

} // namespace
} // namespace cx::game
