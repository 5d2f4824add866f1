/*
 * Runs each Agent-mode behaviour hook against a small hand-built guest memory and checks which
 * registers or memory it changes. A scene writes the records a hook reads, puts the instruction
 * word at the hook's address and loads the registers; the test then calls that address and
 * compares the result. The scenes build on one another, from a player and an enemy in combat up to
 * rolls, timing and waypoint choice, and a test spoils one condition at a time to show that the
 * hook then leaves the retail values alone. The calls checked for it ask for the original code to
 * run afterwards, so the hooks work by changing its inputs.
 */
#include "game/vm/agent/agent_behaviour_hooks.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/vm/agent_hook_rig.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

using test::AgentHookRig;

// MIPS general register numbers under their conventional names, as the rig's set and get take
// them.
constexpr std::size_t kV0 = 2, kV1 = 3, kA0 = 4, kS0 = 16, kS1 = 17, kS2 = 18, kS4 = 20, kS5 = 21, kS6 = 22,
                      kS7 = 23, kRa = 31;

// Default profiles supply the hook addresses, instruction words and list head, so the tests follow
// the profile instead of repeating its numbers.
const LegacyAgentEnemyAimProfile kAim;
const LegacyAgentGrenadeAwarenessProfile kGrenade;

// Guest addresses are spaced so that the records don't overlap: 200 objects of 76 bytes take 15200
// (0x3B60) bytes from kTable, well short of kKinds.
constexpr std::uint32_t kTable = 0x80090000;
constexpr std::uint32_t kKinds = 0x800A0000;
constexpr std::uint32_t kPlayer = 0x80100000;
constexpr std::uint16_t kPlayerIndex = 5;
constexpr std::uint32_t kEnemy = 0x80100200;
constexpr std::uint32_t kState = 0x80100300;
constexpr std::uint32_t kTarget = 0x80100400;
constexpr std::uint32_t kLife = 0x80100480;
constexpr std::uint32_t kStatic = 0x8012F9B8; // the static light record

// A player and one living enemy in combat that targets the player: enemy object `index` with kind record k of
// kind 1, in a build whose handler table holds the enemy routine.
struct EnemyScene : AgentHookRig {
    // The defaults give object 3 with kind record 1 and weapon slot 2. Derived scenes pass other
    // values when a hook looks for one particular enemy.
    explicit EnemyScene(std::uint16_t index = 3, std::uint32_t k = 1, std::uint16_t weaponWord = 2) {
        vm->agentMode = true;
        ram.objectTable(kTable, 200);
        ram.actorKindTable(kKinds, 60);
        ram.actorKind(k, 1);
        // Handler entries are 4 bytes each, so +4 is the entry of kind 1. A different routine
        // address there makes the timing hook ignore the enemy.
        ram.word(ram.profile().actorKindHandlers + 4, 0x80061874);
        ram.playerActor(kPlayer);
        ram.actor(kPlayer, {.index = kPlayerIndex});
        ram.actor(kEnemy, {.index = index, .at20 = kTarget, .life = kLife, .state = kState});
        ram.object(index, {.kindRecord = k, .weaponWord = weaponWord, .actor = kEnemy});
        // The target record starts with the object index of whoever is targeted. Holding the
        // player's index is what makes the player this enemy's target.
        ram.half(kTarget, kPlayerIndex);
        ram.word(kTarget + 4, 0x3); // bit 2 clear
        ram.half(kLife + 8, 50);    // alive
        ram.byte(kState + 71, 1);   // bit 0 set
        ram.byte(kState + 72, 2);   // in combat
    }
    void mission(std::uint16_t m) { ram.half(ram.profile().missionNumber, m); }
};

// ---- Enemy aim
// ------------------------------------------------------------------------------------------------

struct HitRollScene : EnemyScene {
    HitRollScene() {
        // The hook address must hold the profile's instruction word; the product test below shows
        // a hook standing aside when the word differs.
        ram.word(kAim.hitRollHookAddress, kAim.hitRollWord);
        set(kS0, kEnemy);
    }
    // Passes a roll in V0 and returns what the hook leaves there for the original code to judge.
    std::uint32_t roll(std::uint32_t v0) {
        set(kV0, v0);
        EXPECT_TRUE(call(kAim.hitRollHookAddress).runOriginal);
        return get(kV0);
    }
    // Links lights into the dynamic list at the profile's head: each node's light points back at the node.
    void lights(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> nodeAndLight) {
        ram.nodeList(kAim.lightListHead, nodeAndLight);
        // The back pointer is the first word of the light. The hook relies on it to accept a node,
        // so a test that breaks it gets the unlinked result.
        for (const auto& [node, light] : nodeAndLight) {
            ram.word(light, node);
        }
    }
};

TEST(AgentBehaviourHooks, TheHitRollAgainstThePlayerSucceedsUpToTheAgentThreshold) {
    struct Case {
        std::uint32_t v0;
        std::uint32_t expected;
    };
    // The hook rewrites the roll instead of a threshold: 40 to 79 come back as 39, while values
    // below 40 or from 80 up pass unchanged. Each case gets a fresh scene so that no result
    // carries over.
    for (const Case c : {Case{39, 39}, Case{40, 39}, Case{79, 39}, Case{80, 80}, Case{99, 99}, Case{0, 0}}) {
        HitRollScene scene;
        EXPECT_EQ(scene.roll(c.v0), c.expected) << c.v0;
    }
    // Another target, or a state record without bit 0 of +71: the retail roll.
    HitRollScene otherTarget;
    // Index 9 is not the player's index 5, so the enemy now targets something else.
    otherTarget.ram.half(kTarget, 9);
    EXPECT_EQ(otherTarget.roll(50), 50u);
    HitRollScene idle;
    // The value 2 sets bit 1 and clears bit 0, the one the hook tests.
    idle.ram.byte(kState + 71, 2);
    EXPECT_EQ(idle.roll(50), 50u);
}

TEST(AgentBehaviourHooks, InTheLightMissionALinkedStaticLightRaisesTheThresholdToAHundred) {
    // Sets the mission before running the build step, so that a build step can replace it, as the
    // case with mission 17 does.
    const auto scene = [](auto&& build) {
        auto s = std::make_unique<HitRollScene>();
        s->mission(18);
        build(*s);
        return s;
    };
    // The static light, third of four nodes.
    auto linked = scene([](HitRollScene& s) {
        // Placing the static light third proves that the walk goes past the head of the list. Four
        // nodes are still accepted; the five-node case below is not.
        s.lights({{0x80110000, 0x80111000},
                  {0x80110100, 0x80111100},
                  {0x80110200, kStatic},
                  {0x80110300, 0x80111300}});
    });
    // 99 tells the two thresholds apart: it becomes 39 only when the light is linked, and stays 99
    // under the ordinary limit of 80. 100 is the first roll left alone.
    EXPECT_EQ(linked->roll(99), 39u);
    EXPECT_EQ(linked->roll(100), 100u);

    struct Unlinked {
        const char* why;
        std::function<void(HitRollScene&)> build;
    };
    // Each entry starts from a scene that could qualify and spoils one thing. The result must then
    // be the ordinary threshold, not the raised one.
    const Unlinked unlinked[] = {
        {"five nodes",
         [](HitRollScene& s) {
             // The static light is the very first node here, yet the raised threshold is refused:
             // a list that is too long counts as no valid list at all.
             s.lights({{0x80110000, kStatic},
                       {0x80110100, 0x80111100},
                       {0x80110200, 0x80111200},
                       {0x80110300, 0x80111300},
                       {0x80110400, 0x80111400}});
         }},
        {"another mission",
         [](HitRollScene& s) {
             s.lights({{0x80110000, kStatic}});
             s.mission(17);
         }},
        {"a light that does not point back",
         [](HitRollScene& s) {
             s.lights({{0x80110000, kStatic}, {0x80110100, 0x80111100}});
             // The second light now names the first node. The static light's own entry is still
             // sound, so this shows that one bad entry rejects the whole list.
             s.ram.word(0x80111100, 0x80110000);
         }},
        {"a cycle",
         [](HitRollScene& s) {
             s.lights({{0x80110000, kStatic}, {0x80110100, 0x80111100}});
             // The word at +8 of a node is its link to the next. Pointing it back at the first
             // node makes a list without an end, which the hook must leave instead of following it
             // forever.
             s.ram.word(0x80110100 + 8, 0x80110000);
         }},
        {"a misaligned node",
         [](HitRollScene& s) {
             // 0x80110002 is not a multiple of 4. The static light is made to name the same
             // address, so that its back pointer is not what fails.
             s.ram.word(kAim.lightListHead, 0x80110002);
             s.ram.word(kStatic, 0x80110002);
         }},
        {"a static light that names another node",
         [](HitRollScene& s) {
             s.lights({{0x80110000, kStatic}, {0x80110100, 0x80111100}});
             s.ram.word(kStatic, 0x80110100);
         }},
        {"no list", [](HitRollScene& s) { s.ram.word(kStatic, 0x80110000); }},
    };
    for (const Unlinked& u : unlinked) {
        EXPECT_EQ(scene(u.build)->roll(99), 99u) << u.why;
    }
}

TEST(AgentBehaviourHooks, TheAimProductGrowsByItsAddendWithoutWrapping) {
    // The addend is 3: 5 becomes 8, and 0xFFFFFFFC just reaches 0xFFFFFFFF. From 0xFFFFFFFD on the
    // sum would wrap, and the hook then leaves the value as it was instead of clamping it.
    for (const auto& [a0, expected] :
         {std::pair{5u, 8u}, std::pair{0xFFFFFFFCu, 0xFFFFFFFFu}, std::pair{0xFFFFFFFDu, 0xFFFFFFFDu}}) {
        EnemyScene scene;
        scene.ram.word(kAim.productHookAddress, kAim.productWord);
        scene.set(kA0, a0);
        EXPECT_TRUE(scene.call(kAim.productHookAddress).runOriginal);
        EXPECT_EQ(scene.get(kA0), expected);
    }
    EnemyScene changed;
    // One bit or more of difference in the instruction at the site means the guest code is not the
    // expected code, so A0 must stay 5.
    changed.ram.word(kAim.productHookAddress, kAim.productWord + 1);
    changed.set(kA0, 5);
    changed.call(kAim.productHookAddress);
    EXPECT_EQ(changed.get(kA0), 5u);
}

// Mission 0's enemy 174 (kind record 53, weapon word 0xC107) at its timing store.
struct TimingScene : EnemyScene {
    TimingScene()
        : EnemyScene(174, 53, 0xC107) {
        // Mission, S1, S2 and the weapon word together identify the one enemy this hook serves;
        // the misses below change them one by one.
        mission(0);
        ram.word(kAim.timingHookAddress, kAim.timingWord);
        set(kS0, kEnemy);
        set(kS1, 7);
        set(kS2, kState);
    }
};

TEST(AgentBehaviourHooks, TheMissionZeroTimingByteIsHalvedDownToFifteenAndTheStateByteRaised) {
    struct Case {
        std::uint8_t timing;
        std::uint8_t expected;
    };
    // Halving rounds up and stops at 15: 31 gives 16, 200 gives 100, and 16 gives 15 instead of 8.
    // Values of 15 or less are not raised, so 0 stays 0.
    for (const Case c :
         {Case{15, 15}, Case{16, 15}, Case{30, 15}, Case{31, 16}, Case{200, 100}, Case{0, 0}}) {
        TimingScene scene;
        // Fills the upper 24 bits with a pattern, because the hook may change only the low byte of
        // V1.
        scene.set(kV1, 0xABCDEF00u | c.timing);
        EXPECT_TRUE(scene.call(kAim.timingHookAddress).runOriginal);
        EXPECT_EQ(scene.get(kV1), 0xABCDEF00u | c.expected) << int{c.timing};
        // The state byte is raised to 40 even for timings 0 and 15, where the timing itself
        // doesn't change.
        EXPECT_EQ(scene.vm->cpu.hostPointer(kState + 74)[0], 40);
    }
    // 40 is a lower bound for the state byte, not a fixed value: 45 is kept while the timing is
    // still halved.
    TimingScene higher;
    higher.ram.byte(kState + 74, 45);
    higher.set(kV1, 200);
    higher.call(kAim.timingHookAddress);
    EXPECT_EQ(higher.vm->cpu.hostPointer(kState + 74)[0], 45);
    EXPECT_EQ(higher.get(kV1), 100u);

    // Each condition in turn: the retail byte stays.
    const std::function<void(TimingScene&)> misses[] = {
        [](TimingScene& s) { s.mission(1); },
        [](TimingScene& s) { s.set(kS1, 6); },
        [](TimingScene& s) { s.ram.half(kTable + 76 * 174 + 36, 0xC102); },
        [](TimingScene& s) { s.ram.half(kLife + 8, 0); },
        [](TimingScene& s) { s.ram.word(kTarget + 4, 0x4); },
        [](TimingScene& s) { s.ram.word(s.ram.profile().actorKindHandlers + 4, 0x80061878); },
        [](TimingScene& s) { s.ram.word(s.ram.profile().objectCount, 174); },
    };
    // The last miss sets the object count to 174, which makes 173 the last valid index and puts
    // enemy 174 outside the table.
    for (const auto& miss : misses) {
        TimingScene scene;
        miss(scene);
        scene.set(kV1, 200);
        // Taken after all setup, so a difference can come only from the hook. Comparing the whole
        // picture also catches a state byte raised by mistake.
        const auto before = scene.picture();
        scene.call(kAim.timingHookAddress);
        EXPECT_EQ(scene.picture(), before);
    }
}

// ---- Grenade awareness
// ----------------------------------------------------------------------------------------

TEST(AgentBehaviourHooks, EnemiesNoticeGrenadesFromTwiceAsFar) {
    struct Case {
        std::int32_t v0;
        std::int32_t expected;
    };
    for (const std::uint32_t site : kGrenade.rangeHookAddresses) {
        // Distances from 2560 to 5119 are reported as 2559, which makes them pass as near; 5120,
        // twice 2560, is the first to stay far. Negative values are left alone. Both sites must
        // behave alike.
        for (const Case c :
             {Case{2559, 2559}, Case{2560, 2559}, Case{5119, 2559}, Case{5120, 5120}, Case{-3000, -3000}}) {
            EnemyScene scene;
            scene.ram.word(site, kGrenade.rangeWord);
            scene.set(kV0, static_cast<std::uint32_t>(c.v0));
            EXPECT_TRUE(scene.call(site).runOriginal);
            EXPECT_EQ(static_cast<std::int32_t>(scene.get(kV0)), c.expected) << c.v0;
        }
    }
}

constexpr std::uint32_t kWaypoints = 0x800B0000;
// Marks an unused neighbour slot. It lies far above the indices of these small graphs, so it can't
// be taken for a waypoint.
constexpr std::uint8_t kNone = 0x80;

// Neighbours are indices into the same list of nodes, so the order in which a test lists its nodes
// gives them their numbers.
struct Node {
    std::int16_t x;
    std::int16_t z;
    std::array<std::uint8_t, 3> neighbours{kNone, kNone, kNone};
    std::uint16_t flags = 0;
};

// An enemy at waypoint C of a hand-made graph, at the retail waypoint choice's epilogue.
struct WaypointScene : EnemyScene {
    // Writes the graph and the values the hook reads at the epilogue. Tests pass 9 as the previous
    // waypoint when no neighbour should count as the way back, since no graph here has a node 9.
    WaypointScene(std::initializer_list<Node> nodes, std::uint8_t current, std::uint8_t previous,
                  std::uint32_t k = 1)
        : EnemyScene(3, k) {
        std::uint32_t at = kWaypoints;
        // Waypoint records are 12 bytes: x at +0, z at +4, flags at +6 and three neighbour bytes
        // from +8.
        for (const Node& n : nodes) {
            ram.half(at, static_cast<std::uint16_t>(n.x));
            ram.half(at + 4, static_cast<std::uint16_t>(n.z));
            ram.half(at + 6, n.flags);
            for (std::uint32_t i = 0; i < 3; ++i) {
                ram.byte(at + 8 + i, n.neighbours[i]);
            }
            at += 12;
        }
        ram.word(kGrenade.waypointHookAddress, kGrenade.waypointWord);
        // At the epilogue the hook finds the waypoint table and the enemy through these two stack
        // slots, not through registers.
        ram.word(kStack + 96, kWaypoints);
        ram.word(kStack + 88, kEnemy);
        ram.byte(kState + 67, current);
        ram.byte(kState + 68, previous);
        set(kS6, kState);
    }
    // A live grenade at (x, z) while the enemy evades it.
    void grenade(std::int32_t x, std::int32_t z) {
        // The flag byte marks the grenade as live and the record pointer leads to its position, x
        // at +12 and z at +20. S5 must also hold the evade mode for the hook to treat the enemy as
        // evading.
        ram.byte(kGrenade.grenadeFlags, 1);
        ram.word(kGrenade.grenadeRecord, 0x80120000);
        ram.word(0x80120000, 0);
        ram.word(0x80120000 + 12, static_cast<std::uint32_t>(x));
        ram.word(0x80120000 + 20, static_cast<std::uint32_t>(z));
        set(kS5, kGrenade.evadeMode);
    }
    // The player at (x, z) while the enemy fights.
    void fight(std::int32_t x, std::int32_t z, std::uint8_t current) {
        // Clears the grenade flag so that only the combat choice can apply. S4 points at the
        // player's position, with x at +0 and z at +8, and RA holds the return address that marks
        // a combat call. A test that needs another S5 or state word must set it after this call.
        ram.byte(kGrenade.grenadeFlags, 0);
        ram.word(0x80120100, static_cast<std::uint32_t>(x));
        ram.word(0x80120108, static_cast<std::uint32_t>(z));
        ram.word(kState + 32, 0x200);
        set(kS4, 0x80120100);
        set(kS5, 100);
        set(kS7, current);
        set(kRa, kGrenade.combatReturnAddress);
    }
    // Passes the waypoint the retail code picked in V0 and returns the one the hook settles on.
    // The current waypoint as the result means the enemy stays where it is.
    std::uint32_t choose(std::uint32_t retail) {
        set(kV0, retail);
        EXPECT_TRUE(call(kGrenade.waypointHookAddress).runOriginal);
        return get(kV0);
    }
};

TEST(AgentBehaviourHooks, AnEnemyEvadingAGrenadeRunsAlongThePathThatLeadsFarthestAway) {
    // C = 0 at the origin with neighbours east (1), north (2) and west (3); the grenade lies west of C at
    // (-50, 0), so dCur = 2500. East: away (dot 5000), 22500 from the grenade. North: sideways (dot 0),
    // 12500. West: towards it (dot -5000).
    const std::initializer_list<Node> cross = {{0, 0, {1, 2, 3}}, {100, 0}, {0, 100}, {-100, 0}};
    struct Case {
        const char* why;
        std::uint8_t previous;
        std::uint32_t retail;
        std::uint16_t eastFlags;
        std::uint32_t expected;
    };
    // Not turning back outranks distance: with previous waypoint 1 the hook takes 2 at 12500 over
    // 1 at 22500. A retail step is replaced only when it is unfit, so 2 is kept in the third case
    // although 1 leads farther.
    const Case cases[] = {
        {"the farthest way out", 9, 3, 0, 1},
        {"a way that does not lead back beats one that does", 1, 3, 0, 2},
        {"a retail step that leads away is kept", 9, 2, 0, 2},
        {"a retail step out of range of the table is replaced", 9, 0x200, 0, 1},
        {"a blocked waypoint is no way out", 9, 3, 0x0100, 2},
    };
    for (const Case& c : cases) {
        WaypointScene scene(cross, 0, c.previous);
        // 12 + 6 is the flags field of waypoint 1, the east one, which would otherwise win.
        scene.ram.half(kWaypoints + 12 + 6, c.eastFlags);
        scene.grenade(-50, 0);
        // Leaves a delayed load of 0 into V0 pending. The expected waypoints are all nonzero, so
        // the case fails if that load lands on top of the hook's answer.
        scene.pendLoad(kV0, 0);
        EXPECT_EQ(scene.choose(c.retail), c.expected) << c.why;
    }

    // With the grenade east of C at (50, 0), the only neighbour (east) leads towards it: C stays.
    WaypointScene cornered({{0, 0, {1, kNone, kNone}}, {100, 0}}, 0, 9);
    // C and the east waypoint are both 50 units from the grenade, so distance alone would not rule
    // the step out. Its direction does: the dot product is -5000.
    cornered.grenade(50, 0);
    EXPECT_EQ(cornered.choose(1), 0u);

    // Two ways out at the same distance (28900) from a grenade south of C at (0, -100): the one that leads
    // more directly away (dot 7000 over 5000) wins, in either order.
    for (const auto order :
         {std::array<std::uint8_t, 3>{1, 2, kNone}, std::array<std::uint8_t, 3>{2, 1, kNone}}) {
        // The retail value 0 is C itself, so the hook has to find a way out on its own. Listing
        // the neighbours both ways shows that the choice does not depend on slot order.
        WaypointScene tie({{0, 0, order}, {80, 50}, {0, 70}}, 0, 9);
        tie.grenade(0, -100);
        EXPECT_EQ(tie.choose(0), 2u);
    }
}

TEST(AgentBehaviourHooks, InCombatAnEnemyMovesTowardsItsWeaponsPreferredDistance) {
    // Weapon slot 2: preferred distance 1792. The player at the origin; C = 0 at 3000 (off 1208). Neighbours:
    // 1 at 2500 (off 708), 2 at 2000 (off 208), 3 at 3500 (off 1708), 4 at 2300 (off 508).
    const std::initializer_list<Node> line = {
        {3000, 0, {1, 2, 3}}, {2500, 0}, {2000, 0}, {3500, 0}, {2300, 0}};
    struct Case {
        const char* why;
        std::array<std::uint8_t, 3> neighbours;
        std::uint8_t previous;
        std::uint32_t retail;
        std::uint32_t expected;
    };
    // A better waypoint must be better by enough. Waypoint 4 improves on the retail step 1 by only
    // 200 (708 to 508), so 1 is kept, while 2 improves on holding at C by 1000 (1208 to 208) and
    // is taken.
    const Case cases[] = {
        {"the nearest to the preferred distance", {1, 2, 3}, 9, 3, 2},
        {"also against a retail step that holds", {1, 2, 3}, 9, 0, 2},
        {"not back to the previous waypoint", {1, 2, 3}, 2, 3, 1},
        {"too small a gain keeps the retail step", {1, 4, 3}, 9, 1, 1},
        {"a retail step back to the previous waypoint is not for this hook", {1, 2, 3}, 3, 3, 3},
    };
    for (const Case& c : cases) {
        WaypointScene scene(line, 0, c.previous);
        for (std::uint32_t i = 0; i < 3; ++i) {
            // Overwrites the neighbours of waypoint 0, so that the same five positions serve all
            // cases.
            scene.ram.byte(kWaypoints + 8 + i, c.neighbours[i]);
        }
        scene.fight(0, 0, 0);
        EXPECT_EQ(scene.choose(c.retail), c.expected) << c.why;
    }
    // Without a preferred distance for the weapon (slot 0), or out of combat, the retail step stays.
    WaypointScene unarmed(line, 0, 9);
    // +36 in the 76-byte object record is the weapon word; 0 puts the enemy in weapon slot 0.
    unarmed.ram.half(kTable + 76 * 3 + 36, 0);
    unarmed.fight(0, 0, 0);
    EXPECT_EQ(unarmed.choose(3), 3u);
    WaypointScene evading(line, 0, 9);
    evading.fight(0, 0, 0);
    // Set after fight, which stores 100 in S5 and would undo it.
    evading.set(kS5, 960);
    EXPECT_EQ(evading.choose(3), 3u);
}

TEST(AgentBehaviourHooks, AtItsDistanceAnEnemyHoldsOrCirclesThePlayerByItsManoeuvre) {
    // C = 0 at (1792, 0), exactly at the preferred distance from the player at the origin. Neighbours: 1 at
    // (1792, -200) (off 11, side 358400 one way), 2 at (1780, -300) (off 13, side 537600), 3 at (1792, 300)
    // (off 25, side 537600 the other way). The sideways step needed is 1792 x 128 = 229376.
    const std::initializer_list<Node> ring = {{1792, 0, {1, 2, 3}}, {1792, -200}, {1780, -300}, {1792, 300}};
    // The manoeuvre is ((table >> 4) + k + enemy index 3) & 3, and the table's part is 0: k picks it.
    struct Case {
        std::uint32_t k;
        std::uint32_t stateWord;
        std::uint8_t holdByte;
        std::uint32_t expected;
    };
    // Record 1 gives (1 + 3) & 3 = 0, and records 2, 3 and 4 give 1, 2 and 3. Manoeuvre 0 holds
    // only with both the bit 0x2000 and a nonzero byte at +65; manoeuvre 3 holds without them.
    // When circling, side counts before distance: waypoint 2 beats 1 with 537600 against 358400,
    // although it is 13 off instead of 11.
    const Case cases[] = {
        {1, 0x0200, 0, 1}, // manoeuvre 0 without the hold bit: the retail step
        {1, 0x2200, 0, 1}, // the hold bit without byte +65: the retail step
        {1, 0x2200, 1, 0}, // hold
        {2, 0x0200, 0, 2}, // circle one way: the largest side
        {3, 0x0200, 0, 3}, // the other way
        {4, 0x0200, 0, 0}, // manoeuvre 3: hold
    };
    for (const Case& c : cases) {
        WaypointScene scene(ring, 0, 9, c.k);
        scene.fight(0, 0, 0);
        // Must follow fight, which writes 0x200 to this same word.
        scene.ram.word(kState + 32, c.stateWord);
        scene.ram.byte(kState + 65, c.holdByte);
        // The retail step is 1 in all cases, so a result of 1 means the hook left it alone.
        EXPECT_EQ(scene.choose(1), c.expected) << c.k << " " << std::hex << c.stateWord;
    }
}

// ---- NPC spawn and speed
// --------------------------------------------------------------------------------------

TEST(AgentBehaviourHooks, ChosenEnemiesSpawnWithTheirAgentWeaponWords) {
    // The value to be replaced travels in V1, so the test reads that register back and not the
    // object record.
    struct Case {
        std::uint16_t mission;
        std::uint32_t object;
        std::uint32_t kindRecord;
        std::array<std::int32_t, 3> placement;
        std::uint32_t v1;
        std::uint32_t expected;
    };
    // Mission, object, kind record, placement and the retail weapon word must all match. The same
    // word can be replaced for one object and kept for another: 0x8308 changes for object 179 but
    // not for 182. On a match the whole register is replaced, so 0xABCD2314 becomes 0x1313 with
    // the upper half gone.
    const Case cases[] = {
        {3, 48, 11, {5802, 0, 15845}, 0xABCD2314, 0x1313},
        {3, 48, 11, {5802, 0, 15845}, 0x3320, 0x1320},
        {0, 174, 53, {1, 2, 3}, 0xC102, 0xC107},
        {0, 174, 53, {1, 2, 3}, 0xC109, 0xC107},
        {7, 98, 38, {-826, 0, -7036}, 0xE102, 0xD109},
        {7, 98, 38, {-826, 0, -7036}, 0xE103, 0xE103},
        {12, 179, 28, {-3317, 3080, -6217}, 0x8308, 0x8307},
        {12, 182, 28, {-4568, 3079, -6639}, 0x8105, 0x8107},
        {12, 182, 28, {-4568, 3079, -6639}, 0x8308, 0x8308},
        // Misses: another placement, another kind record, another object, another mission.
        {3, 48, 11, {5802, 1, 15845}, 0xABCD2314, 0xABCD2314},
        {7, 98, 37, {-826, 0, -7036}, 0xE102, 0xE102},
        {7, 97, 38, {-826, 0, -7036}, 0xE102, 0xE102},
        {4, 48, 11, {5802, 0, 15845}, 0x2314, 0x2314},
    };
    for (const Case& c : cases) {
        EnemyScene scene;
        scene.mission(c.mission);
        // The record must hold the kind and placement before the call, because the hook identifies
        // the enemy by them.
        scene.ram.object(c.object, {.kindRecord = c.kindRecord, .placement = c.placement});
        scene.ram.word(kAgentSpawnWeaponHookAddress, 0xAC430024);
        scene.set(kS0, c.object);
        scene.set(kV0, kTable + 76 * c.object);
        scene.set(kV1, c.v1);
        EXPECT_TRUE(scene.call(kAgentSpawnWeaponHookAddress).runOriginal);
        EXPECT_EQ(scene.get(kV1), c.expected) << c.mission << " " << std::hex << c.v1;
    }
    // v0 must be the new object's address.
    EnemyScene elsewhere;
    elsewhere.mission(3);
    elsewhere.ram.object(48, {.kindRecord = 11, .placement = {5802, 0, 15845}});
    elsewhere.ram.word(kAgentSpawnWeaponHookAddress, 0xAC430024);
    elsewhere.set(kS0, 48);
    // S0 still says object 48, but V0 is the address of object 47. The two must agree, otherwise
    // the weapon word would be meant for a different record.
    elsewhere.set(kV0, kTable + 76 * 47);
    elsewhere.set(kV1, 0x2314);
    elsewhere.call(kAgentSpawnWeaponHookAddress);
    EXPECT_EQ(elsewhere.get(kV1), 0x2314u);
}

TEST(AgentBehaviourHooks, MissionZerosEnemyTakesTheAgentWeaponAsItsRoutineStarts) {
    struct Case {
        std::uint16_t word;
        std::uint16_t expected;
    };
    // 0xC102 and 0xC109 are replaced, the same two words the spawn hook replaces for this enemy.
    // 0xC107 is already right, and 0xC103 is left alone.
    for (const Case c :
         {Case{0xC109, 0xC107}, Case{0xC102, 0xC107}, Case{0xC107, 0xC107}, Case{0xC103, 0xC103}}) {
        EnemyScene scene(174, 53, c.word);
        scene.mission(0);
        // This site is set up with two consecutive instruction words, unlike the single-word sites
        // above.
        scene.ram.word(kAgentMission0SpawnHookAddress, 0x27BDFFC8);
        scene.ram.word(kAgentMission0SpawnHookAddress + 4, 0xAFB1002C);
        scene.set(kA0, kEnemy);
        EXPECT_TRUE(scene.call(kAgentMission0SpawnHookAddress).runOriginal);
        std::uint16_t word = 0;
        // This hook changes the object's weapon word in memory, so the result is read from the
        // record and not from a register.
        ASSERT_TRUE(scene.vm->cpu.readHalf(kTable + 76 * 174 + 36, word));
        EXPECT_EQ(word, c.expected) << std::hex << c.word;
    }
}

// Veskov: object 13 of mission 2 with kind record 6 of kind 2, and a position record with velocity words.
struct VeskovScene : AgentHookRig {
    static constexpr std::uint32_t kPosition = 0x80100600;
    // Takes the two velocity words, stored at +80 and +88 of the position record. The tables are
    // just long enough: object 13 is the last of 14 and kind record 6 the last of 7.
    VeskovScene(std::int32_t first, std::int32_t second) {
        vm->agentMode = true;
        ram.half(ram.profile().missionNumber, 2);
        ram.objectTable(kTable, 14);
        ram.actorKindTable(kKinds, 7);
        ram.actorKind(6, 2);
        ram.actor(kEnemy, {.index = 13, .position = kPosition});
        ram.object(13,
                   {.kindRecord = 6, .placement = {-2749, 10, 9958}, .weaponWord = 0x4402, .actor = kEnemy});
        ram.word(kAgentVeskovSpeedHookAddress, 0x0C01BF12);
        ram.word(kPosition + 80, static_cast<std::uint32_t>(first));
        ram.word(kPosition + 88, static_cast<std::uint32_t>(second));
        set(kS0, kEnemy);
    }
    // Reads the velocity back from guest memory as signed values, since a component may be
    // negative.
    std::pair<std::int32_t, std::int32_t> velocity() const {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        EXPECT_TRUE(vm->cpu.readWord(kPosition + 80, a));
        EXPECT_TRUE(vm->cpu.readWord(kPosition + 88, b));
        return {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)};
    }
};

TEST(AgentBehaviourHooks, VeskovMovesAQuarterFaster) {
    // 100 becomes 125. For -7 the exact result is -8.75, and the expected -8 shows that the
    // fraction is dropped towards zero; rounding down would give -9.
    VeskovScene scene(100, -7);
    EXPECT_TRUE(scene.call(kAgentVeskovSpeedHookAddress).runOriginal);
    EXPECT_EQ(scene.velocity(), (std::pair{125, -8}));

    // Both ends of the 32-bit range must stay put, because a wrapped sum would reverse the
    // direction of movement. The minimum is written as a subtraction since the literal 0x80000000
    // has an unsigned type.
    VeskovScene extreme(0x7FFFFFFF, -0x7FFFFFFF - 1);
    extreme.call(kAgentVeskovSpeedHookAddress);
    EXPECT_EQ(extreme.velocity(), (std::pair{0x7FFFFFFF, -0x7FFFFFFF - 1}));

    VeskovScene elsewhere(100, -7);
    elsewhere.ram.half(elsewhere.ram.profile().missionNumber, 3);
    elsewhere.call(kAgentVeskovSpeedHookAddress);
    EXPECT_EQ(elsewhere.velocity(), (std::pair{100, -7}));

    VeskovScene moved(100, -7);
    // +28 is the middle placement value, changed from 10 to 11. One unit of difference is enough
    // for the object not to be recognised.
    moved.ram.word(kTable + 76 * 13 + 28, 11);
    moved.call(kAgentVeskovSpeedHookAddress);
    EXPECT_EQ(moved.velocity(), (std::pair{100, -7}));
}

// ---- Agent off
// ------------------------------------------------------------------------------------------------

TEST(AgentBehaviourHooks, WithAgentOffEveryHookOnlyLetsTheRetailCodeRun) {
    // Each scene would change something with Agent on (checked first), and nothing with it off.
    struct Scene {
        // Holds a factory and not a finished scene, so that the runs with Agent on and off each
        // start from their own identical copy.
        std::uint32_t site;
        std::function<std::unique_ptr<AgentHookRig>()> make;
    };
    const Scene scenes[] = {
        {kAim.productHookAddress,
         [] {
             auto s = std::make_unique<EnemyScene>();
             s->ram.word(kAim.productHookAddress, kAim.productWord);
             return s;
         }},
        {kAim.hitRollHookAddress,
         [] {
             auto s = std::make_unique<HitRollScene>();
             // 50 lies between 40 and 79, the range that the hook rewrites.
             s->set(kV0, 50);
             return s;
         }},
        {kAim.timingHookAddress,
         [] {
             auto s = std::make_unique<TimingScene>();
             s->set(kV1, 200);
             return s;
         }},
        {kGrenade.rangeHookAddresses[0],
         [] {
             auto s = std::make_unique<EnemyScene>();
             s->ram.word(kGrenade.rangeHookAddresses[0], kGrenade.rangeWord);
             // 3000 lies between 2560 and 5119, so the hook would report it as 2559.
             s->set(kV0, 3000);
             return s;
         }},
        {kGrenade.rangeHookAddresses[1],
         [] {
             auto s = std::make_unique<EnemyScene>();
             s->ram.word(kGrenade.rangeHookAddresses[1], kGrenade.rangeWord);
             s->set(kV0, 3000);
             return s;
         }},
        {kGrenade.waypointHookAddress,
         [] {
             auto s = std::make_unique<WaypointScene>(
                 std::initializer_list<Node>{{0, 0, {1, 2, 3}}, {100, 0}, {0, 100}, {-100, 0}}, 0, 9);
             s->grenade(-50, 0);
             // Waypoint 3 leads towards the grenade, so with Agent on the hook has to replace it.
             s->set(kV0, 3);
             return s;
         }},
        {kAgentSpawnWeaponHookAddress,
         [] {
             auto s = std::make_unique<EnemyScene>();
             s->mission(3);
             s->ram.object(48, {.kindRecord = 11, .placement = {5802, 0, 15845}});
             s->ram.word(kAgentSpawnWeaponHookAddress, 0xAC430024);
             s->set(kS0, 48);
             s->set(kV0, kTable + 76 * 48);
             s->set(kV1, 0x2314);
             return s;
         }},
        {kAgentMission0SpawnHookAddress,
         [] {
             auto s = std::make_unique<EnemyScene>(174, 53, 0xC109);
             s->mission(0);
             s->ram.word(kAgentMission0SpawnHookAddress, 0x27BDFFC8);
             s->ram.word(kAgentMission0SpawnHookAddress + 4, 0xAFB1002C);
             s->set(kA0, kEnemy);
             return s;
         }},
        {kAgentVeskovSpeedHookAddress, [] { return std::make_unique<VeskovScene>(100, -7); }},
    };
    for (const Scene& scene : scenes) {
        auto on = scene.make();
        const auto before = on->picture();
        on->call(scene.site);
        // Guards the second half of the loop: a scene its hook ignores anyway would pass the
        // Agent-off check without proving anything.
        EXPECT_NE(on->picture(), before) << std::hex << scene.site;

        auto off = scene.make();
        // Switched off after the scene is built, because the scene constructors switch it on.
        off->vm->agentMode = false;
        const auto untouched = off->picture();
        EXPECT_TRUE(off->call(scene.site).runOriginal);
        // The picture must be unchanged as a whole, so a hook that tests the mode only after its
        // first write fails here.
        EXPECT_EQ(off->picture(), untouched) << std::hex << scene.site;
    }
}

} // namespace
} // namespace cx::game
