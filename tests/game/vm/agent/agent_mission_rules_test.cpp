#include "game/vm/agent/agent_mission_rules.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/routine_stubs.h"
#include "support/vm/agent_hook_rig.h"

#include <array>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

// A namespace of its own: the unity build compiles this file with its neighbours, which name their
// addresses and registers alike.
namespace cx::game::mission_rules_test {
namespace {

using test::AgentHookRig;

constexpr std::uint32_t kTable = 0x80090000;
constexpr std::uint32_t kKinds = 0x800A0000;
constexpr std::uint32_t kActors = 0x80100000; // actor i at kActors + 0x100 i
constexpr std::uint32_t kStates = 0x80140000; // its state record at kStates + 0x100 i
constexpr std::uint32_t kLives = 0x80160000;  // its life record at kLives + 0x10 i
constexpr std::uint32_t kHandlerGuard = 0x801028A8;
constexpr std::uint32_t kReaction = 74; // state record byte

std::uint32_t actorOf(std::uint32_t i) {
    return kActors + 0x100 * i;
}
std::uint32_t stateOf(std::uint32_t i) {
    return kStates + 0x100 * i;
}

// A mission's object and actor-kind tables in a build whose handler table holds the retail enemy routine.
// Every kind record is of kind 1 unless a test says otherwise.
struct MissionScene : AgentHookRig {
    explicit MissionScene(std::uint32_t objects = 200, std::uint32_t kinds = 60) {
        ram.objectTable(kTable, objects);
        ram.actorKindTable(kKinds, kinds);
        for (std::uint32_t k = 0; k < kinds; ++k) {
            ram.actorKind(k, 1);
        }
        ram.word(kHandlerGuard, kRetailEnemyHandler);
    }
    // Object i with its own living actor and state record.
    void enemy(std::uint32_t i, std::uint32_t kindRecord, std::array<std::int32_t, 3> placement,
               std::uint16_t weaponWord, std::int16_t life = 100, std::uint8_t reaction = 0) {
        ram.object(i, {.kindRecord = kindRecord,
                       .placement = placement,
                       .weaponWord = weaponWord,
                       .actor = actorOf(i)});
        ram.actor(actorOf(i),
                  {.index = static_cast<std::uint16_t>(i), .life = kLives + 0x10 * i, .state = stateOf(i)});
        ram.half(kLives + 0x10 * i + 8, static_cast<std::uint16_t>(life));
        ram.byte(stateOf(i) + kReaction, reaction);
    }
    std::uint16_t weapon(std::uint32_t i) {
        std::uint16_t word = 0;
        vm->cpu.readHalf(ram.objectAddress(i) + 36, word);
        return word;
    }
    std::uint8_t reaction(std::uint32_t i) {
        std::uint8_t value = 0;
        vm->cpu.readByte(stateOf(i) + kReaction, value);
        return value;
    }
    bool overrides(std::int32_t mission, bool agent) {
        return vm->applyAgentMissionNpcOverrides(mission, agent, ram.profile());
    }
};

constexpr std::array<std::int32_t, 3> kMission3Place{5825, 0, 15855};
constexpr std::array<std::int32_t, 3> kMission7Place{-817, 0, -7044};

TEST(AgentMissionRules, MissionZerosEnemyTakesItsAgentWeaponAndTheTableOffValueBack) {
    MissionScene scene;
    scene.enemy(174, 53, {1, 2, 3}, 0xC109); // the placement is not compared in mission 0
    EXPECT_TRUE(scene.overrides(0, true));
    EXPECT_EQ(scene.weapon(174), 0xC107);
    EXPECT_TRUE(scene.overrides(0, true)); // already Agent: stays
    EXPECT_EQ(scene.weapon(174), 0xC107);
    EXPECT_TRUE(scene.overrides(0, false));
    EXPECT_EQ(scene.weapon(174), 0xC102);

    // Another kind record, kind or weapon low byte: left alone.
    MissionScene otherRecord;
    otherRecord.enemy(174, 52, {}, 0xC109);
    MissionScene otherKind;
    otherKind.enemy(174, 53, {}, 0xC109);
    otherKind.ram.actorKind(53, 2);
    for (MissionScene* s : {&otherRecord, &otherKind}) {
        EXPECT_TRUE(s->overrides(0, true));
        EXPECT_EQ(s->weapon(174), 0xC109);
    }
    MissionScene otherWeapon;
    otherWeapon.enemy(174, 53, {}, 0xC105);
    EXPECT_TRUE(otherWeapon.overrides(0, true));
    EXPECT_EQ(otherWeapon.weapon(174), 0xC105);
}

TEST(AgentMissionRules, MissionThreesEnemyIsRearmedAtItsRunningPlacementAndReactsFaster) {
    MissionScene scene;
    scene.enemy(48, 11, kMission3Place, 0x2314, 100, 10);
    EXPECT_TRUE(scene.overrides(3, true));
    EXPECT_EQ(scene.weapon(48), 0x1313);
    EXPECT_EQ(scene.reaction(48), 36);
    // Off clears the flag bits; the weapon stays the rule's 19.
    EXPECT_TRUE(scene.overrides(3, false));
    EXPECT_EQ(scene.weapon(48), 0x0313);
    EXPECT_EQ(scene.reaction(48), 36);

    MissionScene quick;
    quick.enemy(48, 11, kMission3Place, 0x1313, 100, 45);
    EXPECT_TRUE(quick.overrides(3, true));
    EXPECT_EQ(quick.reaction(48), 45); // only ever raised

    // The spawn hook's placement of the same enemy is not the running one: nothing changes there.
    MissionScene spawnPlace;
    spawnPlace.enemy(48, 11, {5802, 0, 15845}, 0x2314, 100, 10);
    const auto before = spawnPlace.picture();
    EXPECT_TRUE(spawnPlace.overrides(3, true));
    EXPECT_EQ(spawnPlace.picture(), before);

    // An actor that does not confirm the object: the word changes, the reaction byte does not.
    MissionScene stray;
    stray.enemy(48, 11, kMission3Place, 0x2314, 100, 10);
    stray.ram.half(actorOf(48) + 2, 47);
    EXPECT_TRUE(stray.overrides(3, true));
    EXPECT_EQ(stray.weapon(48), 0x1313);
    EXPECT_EQ(stray.reaction(48), 10);
}

TEST(AgentMissionRules, MissionSevensEnemySwapsBetweenItsRetailAndAgentWords) {
    MissionScene scene;
    scene.enemy(98, 38, kMission7Place, 0xE102);
    EXPECT_TRUE(scene.overrides(7, true));
    EXPECT_EQ(scene.weapon(98), 0xD109);
    EXPECT_TRUE(scene.overrides(7, false));
    EXPECT_EQ(scene.weapon(98), 0xE102);

    struct Case {
        const char* why;
        std::uint32_t objects;
        std::uint32_t kinds;
        std::array<std::int32_t, 3> placement;
        std::uint16_t word;
    };
    const Case untouched[] = {
        {"98 objects only", 98, 60, kMission7Place, 0xE102},
        {"38 kind records only", 200, 38, kMission7Place, 0xE102},
        {"the spawn placement", 200, 60, {-826, 0, -7036}, 0xE102},
        {"another word", 200, 60, kMission7Place, 0xE109},
    };
    for (const Case& c : untouched) {
        MissionScene s(200, 60);
        s.enemy(98, 38, c.placement, c.word);
        s.ram.objectTable(kTable, c.objects);
        s.ram.actorKindTable(kKinds, c.kinds);
        EXPECT_TRUE(s.overrides(7, true)) << c.why;
        EXPECT_EQ(s.weapon(98), c.word) << c.why;
    }
}

TEST(AgentMissionRules, MissionTwelvesThreeEnemiesAreEachCheckedAndRevertedToTheirOwnWord) {
    MissionScene scene;
    scene.enemy(179, 28, {}, 0x8308);
    scene.enemy(181, 28, {}, 0x8105);
    scene.enemy(182, 28, {}, 0x8105);
    EXPECT_TRUE(scene.overrides(12, true));
    EXPECT_EQ(scene.weapon(179), 0x8307);
    EXPECT_EQ(scene.weapon(181), 0x8107);
    EXPECT_EQ(scene.weapon(182), 0x8107);
    EXPECT_TRUE(scene.overrides(12, false));
    EXPECT_EQ(scene.weapon(179), 0x8308);
    EXPECT_EQ(scene.weapon(181), 0x8105);
    EXPECT_EQ(scene.weapon(182), 0x8105);

    // One entry fails a check (its actor names another object, another word, another kind record): only that
    // one is skipped.
    const std::function<void(MissionScene&)> spoil[] = {
        [](MissionScene& s) { s.ram.half(actorOf(181) + 2, 180); },
        [](MissionScene& s) { s.ram.half(s.ram.objectAddress(181) + 36, 0x8106); },
        [](MissionScene& s) { s.ram.word(s.ram.objectAddress(181), 27); },
    };
    for (const auto& change : spoil) {
        MissionScene s;
        s.enemy(179, 28, {}, 0x8308);
        s.enemy(181, 28, {}, 0x8105);
        s.enemy(182, 28, {}, 0x8105);
        change(s);
        const std::uint16_t spoilt = s.weapon(181);
        EXPECT_TRUE(s.overrides(12, true));
        EXPECT_EQ(s.weapon(179), 0x8307);
        EXPECT_EQ(s.weapon(181), spoilt);
        EXPECT_EQ(s.weapon(182), 0x8107);
    }
}

TEST(AgentMissionRules, MissionFifteenHurriesLivingEnemiesWhoseFlagBitsAreZeroOne) {
    MissionScene scene(10, 4);
    scene.enemy(0, 1, {}, 0x1005, 100, 3);  // hurried
    scene.enemy(1, 1, {}, 0x1005, 100, 20); // already quicker
    scene.enemy(2, 1, {}, 0x3005, 100, 3);  // flag bits 11
    scene.enemy(3, 1, {}, 0x2005, 100, 3);  // flag bits 10
    scene.enemy(4, 1, {}, 0x1005, 0, 3);    // dead
    scene.enemy(5, 2, {}, 0x1005, 100, 3);  // another kind
    scene.ram.actorKind(2, 2);
    scene.enemy(6, 9, {}, 0x1005, 100, 3); // kind record beyond the count
    scene.enemy(7, 1, {}, 0x1005, 100, 3);
    scene.ram.half(actorOf(7) + 2, 8); // its actor names another object
    scene.enemy(8, 1, {}, 0x1005, -5, 3);
    scene.enemy(9, 1, {}, 0x1005, 1, 3); // hurried

    const auto off = scene.picture();
    EXPECT_TRUE(scene.overrides(15, false)); // nothing with Agent off
    EXPECT_EQ(scene.picture(), off);

    EXPECT_TRUE(scene.overrides(15, true));
    const std::uint8_t expected[] = {12, 20, 3, 3, 3, 3, 3, 3, 3, 12};
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(scene.reaction(i), expected[i]) << i;
    }
}

// Every mission's enemies set up to be changed, in one scene.
struct AllMissionsScene : MissionScene {
    AllMissionsScene() {
        enemy(174, 53, {}, 0xC109);
        enemy(48, 11, kMission3Place, 0x2314);
        enemy(98, 38, kMission7Place, 0xE102);
        enemy(179, 28, {}, 0x8308);
        enemy(181, 28, {}, 0x8105);
        enemy(182, 28, {}, 0x8105);
        enemy(3, 1, {}, 0x1005);
    }
};

TEST(AgentMissionRules, AnotherBuildsHandlerTableOrUnreadableTablesChangeNoEnemy) {
    const std::function<void(AllMissionsScene&)> otherBuild[] = {
        [](AllMissionsScene& s) { s.ram.word(kHandlerGuard, 0x80061870); },
        [](AllMissionsScene& s) { s.ram.objectTable(kTable, 2049); },
        [](AllMissionsScene& s) { s.ram.actorKindTable(kKinds, 1025); },
        [](AllMissionsScene& s) { s.ram.objectTable(0x801FFF00, 200); },
    };
    for (const auto& change : otherBuild) {
        for (const std::int32_t mission : {0, 3, 7, 12, 15}) {
            AllMissionsScene scene;
            change(scene);
            const auto before = scene.picture();
            EXPECT_TRUE(scene.overrides(mission, true)) << mission;
            EXPECT_EQ(scene.picture(), before) << mission;
        }
    }
    // The scene itself is changed by each mission's rule (so the cases above fail for the guard's sake).
    for (const std::int32_t mission : {0, 3, 7, 12, 15}) {
        AllMissionsScene scene;
        const auto before = scene.picture();
        EXPECT_TRUE(scene.overrides(mission, true)) << mission;
        EXPECT_NE(scene.picture(), before) << mission;
    }
    // Other missions: nothing.
    for (const std::int32_t mission : {-1, 1, 2, 4, 10, 16, 17}) {
        AllMissionsScene scene;
        const auto before = scene.picture();
        EXPECT_TRUE(scene.overrides(mission, true)) << mission;
        EXPECT_EQ(scene.picture(), before) << mission;
    }
}

// ---- Mission timers

constexpr std::uint32_t kTimerSeconds = 0x8011669C;
constexpr std::uint32_t kSetUpHandler = 0x801166A4;
constexpr std::uint32_t kRunningHandler = 0x80116698;
constexpr std::uint32_t kSetTimer = 0x8004027C;
constexpr std::uint32_t kMission3Handler = 0x80146A64;
constexpr std::uint32_t kMission10Handler = 0x80148824;
constexpr std::uint32_t kMission16Handler = 0x80146EB0;

// Agent mode with a mission timer; the retail routine that sets the running countdown writes its argument
// into the timer word.
struct TimerScene : AgentHookRig {
    TimerScene() {
        vm->agentMode = true;
        stubs.place(kSetTimer, [this](LegacyGameplayVm& v) {
            v.cpu.writeWord(ram.profile().missionTimer, v.cpu.registers().words[psx::R3000Registers::kA0]);
        });
    }
    // A running timer of the handler at countdown t.
    void running(std::uint32_t handler, std::int32_t t) {
        ram.half(ram.profile().timerCaption, 0x0203);
        ram.word(kRunningHandler, handler);
        ram.word(ram.profile().missionTimer, static_cast<std::uint32_t>(t));
    }
    // A timer set up for the handler with its starting seconds, not yet running.
    void setUp(std::uint32_t handler, std::uint32_t seconds) {
        ram.half(ram.profile().timerCaption, 0xFFFF);
        ram.word(kSetUpHandler, handler);
        ram.word(kTimerSeconds, seconds);
    }
    std::int32_t countdown() {
        std::uint32_t t = 0;
        vm->cpu.readWord(ram.profile().missionTimer, t);
        return static_cast<std::int32_t>(t);
    }
    std::uint32_t seconds() {
        std::uint32_t s = 0;
        vm->cpu.readWord(kTimerSeconds, s);
        return s;
    }
    bool apply(std::int32_t mission) { return vm->applyAgentMissionTimer(mission, ram.profile()); }
    // Hits that the damage hook counted, the last in the current tick.
    void counted(std::uint32_t hits) {
        vm->agentHitCount = hits;
        vm->agentHitTickSeen = true;
    }
    bool hitsForgotten() const { return vm->agentHitCount == 0 && !vm->agentHitTickSeen; }

    test::RoutineStubs stubs{*vm};
};

TEST(AgentMissionRules, ARunningTimerIsCutToTheAgentLengthButNeverLengthened) {
    struct Case {
        std::int32_t mission;
        std::uint32_t handler;
        std::int32_t t;
        std::int32_t expected;
    };
    const Case cases[] = {
        {3, kMission3Handler, 18000, 18000}, // 15 minutes: already the Agent length
        {3, kMission3Handler, 20000, 14000}, // min(18000, 20000 - 6000)
        {3, kMission3Handler, 24000, 18000}, // the full retail 20 minutes
        {3, kMission3Handler, 30000, 18000},
        {3, kMission3Handler, 500, 500},
        {10, kMission10Handler, 3600, 2880},
        {10, kMission10Handler, 3000, 2280},
        {16, kMission16Handler, 18000, 14400},
        {16, kMission16Handler, 0, 0},
        {16, kMission16Handler, -40, -40},
        {16, kMission3Handler, 18000, 18000}, // another mission's timer runs
    };
    for (const Case& c : cases) {
        TimerScene scene;
        scene.running(c.handler, c.t);
        EXPECT_TRUE(scene.apply(c.mission)) << c.mission << " " << c.t;
        EXPECT_EQ(scene.countdown(), c.expected) << c.mission << " " << c.t;
        // The routine runs exactly when the countdown changes, with the new value.
        EXPECT_EQ(scene.stubs.calls().size(), c.t == c.expected ? 0u : 1u) << c.mission << " " << c.t;
    }
}

TEST(AgentMissionRules, CountedMissionThreeHitsTakeThirtySecondsEachOffTheRunningTimer) {
    TimerScene scene;
    scene.running(kMission3Handler, 1000);
    scene.counted(2);
    EXPECT_TRUE(scene.apply(3));
    EXPECT_EQ(scene.countdown(), 0); // 1000 - 1200, not below 0
    scene.stubs.expectCalls({{kSetTimer, {0}}});
    EXPECT_EQ(scene.vm->agentHitCount, 0u);
    EXPECT_TRUE(scene.vm->agentHitTickSeen); // the tick stays: a hit in the same tick is still the same hit

    TimerScene cut;
    cut.running(kMission3Handler, 20000);
    cut.vm->agentHitCount = 3;
    EXPECT_TRUE(cut.apply(3));
    EXPECT_EQ(cut.countdown(), 14000 - 1800);

    // A huge count is no overflow.
    TimerScene huge;
    huge.running(kMission3Handler, 18000);
    huge.vm->agentHitCount = 0xFFFFFFFF;
    EXPECT_TRUE(huge.apply(3));
    EXPECT_EQ(huge.countdown(), 0);

    // Hits counted in mission 3 are dropped elsewhere.
    TimerScene elsewhere;
    elsewhere.running(kMission10Handler, 2000);
    elsewhere.counted(2);
    EXPECT_TRUE(elsewhere.apply(10));
    EXPECT_EQ(elsewhere.countdown(), 2000);
    EXPECT_TRUE(elsewhere.hitsForgotten());
}

TEST(AgentMissionRules, BeforeTheTimerStartsItsStartingValueIsSeededOnce) {
    TimerScene scene;
    scene.setUp(kMission10Handler, 180);
    scene.vm->agentHitCount = 4;
    EXPECT_TRUE(scene.apply(10));
    EXPECT_EQ(scene.seconds(), 144u);
    EXPECT_TRUE(scene.apply(10)); // finds 144 and leaves it
    EXPECT_EQ(scene.seconds(), 144u);
    EXPECT_TRUE(scene.stubs.calls().empty());

    struct Case {
        std::int32_t mission;
        std::uint32_t handler;
        std::uint32_t seconds;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {3, kMission3Handler, 1200, 900},  {16, kMission16Handler, 900, 720},
        {16, kMission16Handler, 600, 600}, {16, kMission10Handler, 900, 900},
        {10, kMission10Handler, 144, 144},
    };
    for (const Case& c : cases) {
        TimerScene s;
        s.setUp(c.handler, c.seconds);
        s.counted(2);
        EXPECT_TRUE(s.apply(c.mission)) << c.mission << " " << c.seconds;
        EXPECT_EQ(s.seconds(), c.expected) << c.mission << " " << c.seconds;
        EXPECT_TRUE(s.hitsForgotten()); // hits before the start do not count
    }
}

TEST(AgentMissionRules, TheTimerRuleReportsFailedReadsAndAStuckRoutineAndKeepsTheHits) {
    // Agent off or a mission without an Agent timer: nothing but the hit count forgotten.
    TimerScene off;
    off.vm->agentMode = false;
    off.running(kMission3Handler, 24000);
    off.counted(2);
    EXPECT_TRUE(off.apply(3));
    EXPECT_EQ(off.countdown(), 24000);
    EXPECT_TRUE(off.hitsForgotten());

    TimerScene untimed;
    untimed.running(kMission3Handler, 24000);
    EXPECT_TRUE(untimed.apply(4));
    EXPECT_EQ(untimed.countdown(), 24000);

    TimerScene stuck;
    stuck.running(kMission3Handler, 20000);
    stuck.vm->agentHitCount = 1;
    stuck.stubs.refuse(kSetTimer);
    EXPECT_FALSE(stuck.apply(3));
    EXPECT_EQ(stuck.vm->agentHitCount, 1u); // not taken off: it counts at the next try

    TimerScene unreadable;
    unreadable.running(kMission3Handler, 20000);
    LegacyNativeMissionBridgeProfile profile = unreadable.ram.profile();
    profile.missionTimer = 0x1F801070; // a device register, never read
    EXPECT_FALSE(unreadable.vm->applyAgentMissionTimer(3, profile));
    EXPECT_EQ(unreadable.countdown(), 20000);
}

TEST(AgentMissionRules, ResettingTheActorRulesForgetsRecordsAndTheTrackedActor) {
    AgentHookRig rig;
    rig.vm->agentActorRecords.resize(5, {0x80100000, 0x80140000, 12, true});
    rig.vm->trackedActorIndex = 3;
    rig.vm->trackedActorInstance = 0x80100000;
    rig.vm->trackedActorStateRecord = 0x80140000;
    rig.vm->trackedActorWeapon = 12;
    rig.vm->trackedActorDeadline = 77;
    rig.vm->resetAgentActorRules();
    EXPECT_TRUE(rig.vm->agentActorRecords.empty());
    EXPECT_EQ(rig.vm->trackedActorIndex, -1);
    EXPECT_EQ(rig.vm->trackedActorInstance, 0u);
    EXPECT_EQ(rig.vm->trackedActorStateRecord, 0u);
    EXPECT_EQ(rig.vm->trackedActorWeapon, 0u);
    EXPECT_EQ(rig.vm->trackedActorDeadline, 0u);
}

} // namespace
} // namespace cx::game::mission_rules_test
