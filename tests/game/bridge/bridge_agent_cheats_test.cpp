/*
 * Runs the mission bridge on a stub mission and checks what it does around a frame: overlay
 * cheats, retail cheats, the Agent difficulty switch with its rollback, and the Park 2 bomb meter.
 * A test usually writes guest values, steps a frame, then reads back guest RAM, the published
 * status or the log of stubbed guest routines. High-water marks and meters live in the bridge, so
 * table tests either build a new bridge per row or depend on the order of their rows. Failures
 * show in the bridge's running, stopped, faultKind and faultDetail members.
 */
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/bridge/overlay_cheat_settings.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/agent/agent_mission_rules.h"
#include "support/bridge/stub_bridge.h"
#include "support/bridge/stub_mission.h"
#include "support/disc/stub_mission_disc.h"
#include "support/machine/guest_ram_builder.h"
#include "support/machine/routine_stubs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cx::game {
namespace {

using test::readHalf;
using test::readWord;
using test::writeHalf;
using test::writeWord;

const LegacyNativeMissionBridgeProfile kProfile;

constexpr std::uint32_t kLifeArmour = test::kStubMissionLifeRecord + 6;
constexpr std::uint32_t kLifeHealth = test::kStubMissionLifeRecord + 8;
// The mission object holds a second copy of the health, apart from the one in the life record. The
// health cheat has to keep both equal.
constexpr std::uint32_t kObjectHealth = 64;
// Mission timer routines and words of the retail build.
constexpr std::uint32_t kSetTimerRoutine = 0x8004027C;
// This word holds the address of the current timer handler. Tests store a mission's own handler
// here so that the bridge takes that mission's timer as running.
constexpr std::uint32_t kTimerRunningHandler = 0x80116698;
constexpr std::uint32_t kMission3TimerHandler = 0x80146A64;
constexpr std::uint32_t kMission10TimerHandler = 0x80148824;
constexpr std::uint32_t kBombRoutine = 0x80091b9c;
constexpr std::uint32_t kAllWeaponsRoutine = 0x80047c0c;

// Returns a copy, since ramBytes() shows the live memory and a later comparison needs the old
// contents.
std::vector<std::uint8_t> guestRam(const LegacyNativeMissionBridge& bridge) {
    const auto ram = bridge.vm->cpu.ramBytes();
    return {ram.begin(), ram.end()};
}

// One step that must leave the bridge running.
void step(LegacyNativeMissionBridge& bridge) {
    bridge.runFrame({});
    ASSERT_TRUE(bridge.running) << bridge.faultDetail << " fault " << static_cast<int>(bridge.faultKind.load());
}

// The overlay settings are process-wide: every test here starts and ends with all four off.
class BridgeAgentCheats : public ::testing::Test {
protected:
    void SetUp() override { allOff(); }
    void TearDown() override { allOff(); }
    static void allOff() {
        overlayCheatSettings.infiniteHealth = false;
        overlayCheatSettings.infiniteArmour = false;
        overlayCheatSettings.infiniteAmmo = false;
        overlayCheatSettings.infiniteTimer = false;
    }
};

// ---- Overlay cheats
// ----------------------------------------------------------------------------------------------

TEST_F(BridgeAgentCheats, InfiniteHealthAndArmourRaiseTheGuestsValuesAfterAFrameWhileThePlayerLives) {
    struct Case {
        const char* why;
        bool health;
        bool armour;
        std::int16_t guestHealth;
        std::int16_t guestArmour;
        std::int16_t expectedHealth;
        std::int16_t expectedArmour;
        bool flagA = false;
    };
    // The floors are 150 for health and 600 for armour, and larger values pass through. Zero
    // health blocks the armour cheat too: armour 10 stays 10 with both switches on.
    const Case cases[] = {
        {"health 120 is raised to the floor 150", true, false, 120, 40, 150, 40},
        {"a health above the floor stays", true, false, 170, 40, 170, 40},
        {"armour 599 becomes 600", false, true, 90, 599, 90, 600},
        {"armour 750 is left alone", false, true, 90, 750, 90, 750},
        {"both at once", true, true, 120, 599, 150, 600},
        {"neither switch on", false, false, 120, 10, 120, 10},
        {"a dead player is left alone", true, true, 0, 10, 0, 10},
        {"a mission that is ending is left alone", true, true, 120, 10, 120, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new bridge for each row, because the highest health seen is kept in the bridge and
        // would leak from the 170 row into later ones.
        const auto bridge = test::runningStubBridge(1);
        overlayCheatSettings.infiniteHealth = c.health;
        overlayCheatSettings.infiniteArmour = c.armour;
        writeHalf(*bridge, kLifeHealth, static_cast<std::uint16_t>(c.guestHealth));
        writeHalf(*bridge, kLifeArmour, static_cast<std::uint16_t>(c.guestArmour));
        // Both copies of the health start equal, so the check after the step shows whether the
        // cheat wrote the object as well as the life record.
        writeHalf(*bridge, test::stubMissionObject(0) + kObjectHealth,
                  static_cast<std::uint16_t>(c.guestHealth));
        // A nonzero byte here marks the mission as ending, which holds back both cheats although
        // the player is alive.
        bridge->vm->cpu.writeByte(kProfile.statusByteA, c.flagA ? 1 : 0);
        step(*bridge);
        EXPECT_EQ(static_cast<std::int16_t>(readHalf(*bridge, kLifeHealth)), c.expectedHealth);
        EXPECT_EQ(static_cast<std::int16_t>(readHalf(*bridge, kLifeArmour)), c.expectedArmour);
        EXPECT_EQ(static_cast<std::int16_t>(readHalf(*bridge, test::stubMissionObject(0) + kObjectHealth)),
                  c.expectedHealth);
        // The frame is read after the cheats: it shows what they wrote.
        ASSERT_NE(bridge->currentStatus(), nullptr);
        EXPECT_EQ(bridge->currentStatus()->health, c.expectedHealth);
        EXPECT_EQ(bridge->currentStatus()->armour, c.expectedArmour);
    }
}

TEST_F(BridgeAgentCheats, InfiniteHealthKeepsTheHighestHealthSeen) {
    const auto bridge = test::runningStubBridge(1);
    overlayCheatSettings.infiniteHealth = true;
    // 200 lies above the floor of 150, so putting back 200 after the hit can only come from the
    // mark.
    writeHalf(*bridge, kLifeHealth, 200);
    step(*bridge);
    EXPECT_EQ(readHalf(*bridge, kLifeHealth), 200);
    writeHalf(*bridge, kLifeHealth, 120); // a hit
    step(*bridge);
    EXPECT_EQ(readHalf(*bridge, kLifeHealth), 200);
    EXPECT_EQ(bridge->healthHighWater, 200);
    // Switched off, hits count again.
    overlayCheatSettings.infiniteHealth = false;
    // The mark of 200 no longer has any effect once the switch is off, and neither has the floor:
    // 120 stays.
    writeHalf(*bridge, kLifeHealth, 120);
    step(*bridge);
    EXPECT_EQ(readHalf(*bridge, kLifeHealth), 120);
}

// The guest's amount and maximum of a weapon slot.
struct SlotAmounts {
    std::uint16_t ammo;
    std::uint16_t maximum;
    bool operator==(const SlotAmounts&) const = default;
};
// Each slot takes four bytes, the maximum first and the amount two bytes later. For slot 2 that is
// offset 8 for the maximum and 10 for the amount.
SlotAmounts slot(LegacyNativeMissionBridge& bridge, std::uint32_t i) {
    return {readHalf(bridge, kProfile.inventoryPairs + 4 * i + 2),
            readHalf(bridge, kProfile.inventoryPairs + 4 * i)};
}
void setSlot(LegacyNativeMissionBridge& bridge, std::uint32_t i, SlotAmounts amounts) {
    writeHalf(bridge, kProfile.inventoryPairs + 4 * i + 2, amounts.ammo);
    writeHalf(bridge, kProfile.inventoryPairs + 4 * i, amounts.maximum);
}

TEST_F(BridgeAgentCheats, InfiniteAmmunitionPutsBackTheHighestAmountsOfEveryHeldSlot) {
    const auto bridge = test::runningStubBridge(1);
    overlayCheatSettings.infiniteAmmo = true;
    // Bit i of the mask says that slot i is held. Only bit 2 is set, so the amounts in slot 9 are
    // there but not tracked.
    writeWord(*bridge, kProfile.weaponMask, 1u << 2);
    setSlot(*bridge, 2, {10, 50});
    setSlot(*bridge, 9, {3, 3}); // not held
    step(*bridge);

    struct Change {
        const char* why;
        std::uint32_t slot;
        SlotAmounts guest;
        SlotAmounts expected;
    };
    // The rows run in order on one bridge and build on each other. The reload to 30 raises the
    // mark from 10, so the next row's 25 goes back to 30; the maximum of 60 likewise corrects the
    // later 40.
    const Change changes[] = {
        {"a shot is put back", 2, {7, 50}, {10, 50}},
        {"a reload that raises the amount is kept", 2, {30, 50}, {30, 50}},
        {"and is the new mark", 2, {25, 50}, {30, 50}},
        {"a raised maximum is kept", 2, {30, 60}, {30, 60}},
        {"a lower maximum puts back both", 2, {30, 40}, {30, 60}},
        {"a slot that is not held is not tracked", 9, {1, 3}, {1, 3}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.why);
        setSlot(*bridge, c.slot, c.guest);
        step(*bridge);
        EXPECT_EQ(slot(*bridge, c.slot), c.expected);
    }

    // A weapon picked up later is tracked from its first amount.
    writeWord(*bridge, kProfile.weaponMask, (1u << 2) | (1u << 5));
    setSlot(*bridge, 5, {4, 8});
    step(*bridge);
    EXPECT_EQ(slot(*bridge, 5), (SlotAmounts{4, 8}));
    setSlot(*bridge, 5, {2, 8});
    step(*bridge);
    EXPECT_EQ(slot(*bridge, 5), (SlotAmounts{4, 8}));
    EXPECT_EQ(slot(*bridge, 2), (SlotAmounts{30, 60}));
    // The cheat restores amounts but leaves the mask as the guest wrote it.
    EXPECT_EQ(readWord(*bridge, kProfile.weaponMask), (1u << 2) | (1u << 5));
}

TEST_F(BridgeAgentCheats, InfiniteTimerKeepsTheLowHalfwordFromFallingAndRestartsAtZero) {
    const auto bridge = test::runningStubBridge(1);
    overlayCheatSettings.infiniteTimer = true;
    struct Step {
        std::uint16_t guest;
        std::uint16_t expected;
    };
    // The high halfword belongs to someone else: the cheat never touches it.
    constexpr std::uint32_t kHigh = 0x12340000;
    // The order matters, since each step is compared with the mark left by the one before. After
    // 1000, a 990 is put back to 1000; the 0 clears the mark, so the 500 that follows is accepted
    // instead of being raised to 1000.
    const Step steps[] = {
        {1000, 1000},   {990, 1000},
        {1000, 1000},   {0, 0}, // ran out: nothing written, the mark restarts
        {500, 500},     {499, 500},
        {40000, 40000}, {39999, 40000}, // a countdown above 32767 is compared as the halfword it is
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.guest);
        writeWord(*bridge, kProfile.missionTimer, kHigh | s.guest);
        step(*bridge);
        EXPECT_EQ(readWord(*bridge, kProfile.missionTimer), kHigh | s.expected);
    }
    overlayCheatSettings.infiniteTimer = false;
    // 100 is far below the last mark of 40000 and stays, so the mark has no effect with the switch
    // off.
    writeWord(*bridge, kProfile.missionTimer, 100);
    step(*bridge);
    EXPECT_EQ(readWord(*bridge, kProfile.missionTimer), 100u);
}

// ---- Retail cheats
// -----------------------------------------------------------------------------------------------

TEST_F(BridgeAgentCheats, AllWeaponsKeepsTheRoutinesInventoryEveryFrame) {
    const auto bridge = test::runningStubBridge(1);
    test::RoutineStubs stubs(*bridge->vm);
    // The retail routine: every slot 1..5 held with 99 of 99.
    stubs.place(kAllWeaponsRoutine, [](LegacyGameplayVm& vm) {
        // 0x3E has bits 1 to 5 set, one for each slot filled below.
        vm.cpu.writeWord(kProfile.weaponMask, 0x3E);
        for (std::uint32_t i = 1; i <= 5; ++i) {
            vm.cpu.writeHalf(kProfile.inventoryPairs + 4 * i, 99);
            vm.cpu.writeHalf(kProfile.inventoryPairs + 4 * i + 2, 99);
        }
    });
    const std::uint64_t sequence = bridge->sequence;
    ASSERT_TRUE(bridge->activateAllWeaponsCheat());
    EXPECT_EQ(stubs.calls().size(), 1u);
    EXPECT_EQ(bridge->sequence, sequence + 1); // the presentation was refreshed
    ASSERT_TRUE(bridge->allWeaponsInventory.engaged);
    EXPECT_EQ(bridge->allWeaponsInventory.inventory.weaponMask, 0x3Eu);
    EXPECT_EQ(bridge->allWeaponsInventory.inventory.ammo[3], 99);

    // The guest drops weapons and spends ammunition; a slot above the cheat's amounts keeps its own.
    writeWord(*bridge, kProfile.weaponMask, 1u << 7);
    setSlot(*bridge, 3, {5, 99});
    setSlot(*bridge, 4, {150, 200});
    setSlot(*bridge, 7, {6, 9});
    step(*bridge);
    EXPECT_EQ(readWord(*bridge, kProfile.weaponMask), 0x3Eu | (1u << 7));
    EXPECT_EQ(slot(*bridge, 3), (SlotAmounts{99, 99}));
    // The cheat's 99 works as a lower bound. 150 of 200 is above it and stays, while the 5 in slot
    // 3 rises to 99.
    EXPECT_EQ(slot(*bridge, 4), (SlotAmounts{150, 200}));
    EXPECT_EQ(slot(*bridge, 7), (SlotAmounts{6, 9}));
}

TEST_F(BridgeAgentCheats, AllWeaponsHaltsWhenItsRoutineDoesNotReturnAndIsRefusedByAStoppedBridge) {
    const auto bridge = test::runningStubBridge(1);
    test::RoutineStubs stubs(*bridge->vm);
    // A routine that does not return leaves the guest in an unknown place, so the bridge halts
    // with a guest-execution fault and captures no inventory.
    stubs.refuse(kAllWeaponsRoutine);
    EXPECT_FALSE(bridge->activateAllWeaponsCheat());
    EXPECT_FALSE(bridge->running);
    EXPECT_TRUE(bridge->stopped);
    EXPECT_EQ(bridge->faultKind, LegacyFaultKind::GuestExecution);
    EXPECT_FALSE(bridge->allWeaponsInventory.engaged);

    // A halted bridge calls nothing.
    stubs.clear();
    EXPECT_FALSE(bridge->activateAllWeaponsCheat());
    EXPECT_FALSE(bridge->setAgentDifficulty(true));
    EXPECT_TRUE(stubs.calls().empty());
    EXPECT_FALSE(bridge->agentMode);
}

// Objects 1 and 2 of the stub mission aim at object 0, the player; object 3 aims at object 2; any further
// object keeps the stub's shared target record. A step then puts that in the snapshot that the weak-enemies
// cheat reads in the step after.
void aimAtThePlayer(LegacyNativeMissionBridge& bridge) {
    constexpr std::uint32_t kAtPlayer = 0x801D0000;
    constexpr std::uint32_t kAtObject2 = 0x801D0100;
    writeHalf(bridge, kAtPlayer, 0);
    writeHalf(bridge, kAtObject2, 2);
    for (std::uint32_t i = 1; i <= 3; ++i) {
        const std::uint32_t instance = readWord(bridge, test::stubMissionObject(i) + 52);
        writeWord(bridge, instance + 20, i == 3 ? kAtObject2 : kAtPlayer);
    }
    step(bridge);
}

TEST_F(BridgeAgentCheats, WeakEnemiesLeaveEveryLivingEnemyThatTargetsThePlayerWithOneHealth) {
    const auto bridge = test::makeStubBridge(1, 5);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    // Object 4 has an actor record but no target record: it targets nobody, and actor 0 is the player.
    writeWord(*bridge, readWord(*bridge, test::stubMissionObject(4) + 52) + 20, 0);
    aimAtThePlayer(*bridge);
    const auto snapshot = bridge->currentSnapshot();
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->actors.size(), 5u);
    EXPECT_EQ(snapshot->actors[1].targetActor, 0);
    EXPECT_EQ(snapshot->actors[2].targetActor, 0);
    EXPECT_EQ(snapshot->actors[3].targetActor, 2);
    EXPECT_EQ(snapshot->actors[4].targetActor, -1);

    // Set after the snapshot has been checked, because the cheat takes its targets from the
    // snapshot of the previous step.
    bridge->weakEnemies = true;
    step(*bridge);
    // Objects 1 and 2 aim at the player and drop to 1. The player, object 3, which aims at object
    // 2, and object 4, which has no target, keep 100.
    const std::array<std::uint16_t, 5> expected{100, 1, 1, 100, 100};
    for (std::uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(readHalf(*bridge, test::stubMissionObject(i) + kObjectHealth), expected[i])
            << "object " << i;
    }
}

// The guest's own readers refuse such tables in the same frame, before the cheat runs; the cheat is called
// directly here, between frames, with the status of the last one.
TEST_F(BridgeAgentCheats, WeakEnemiesRefuseAGuestTableThatDoesNotHoldTheEnemies) {
    const LegacyMissionSnapshotProfile snapshotProfile;
    constexpr std::uint32_t kScratchpad = 0x1F800000;
    struct Case {
        const char* why;
        std::optional<std::uint32_t> table; // none: the guest's own
        std::uint32_t count;
    };
    // A count of 2 covers indexes 0 and 1, but enemy 2 is in the snapshot. 0xFFFFFFFF is -1 as a
    // signed number, and a table at 0xFFFFFF00 would wrap round to low addresses.
    const Case cases[] = {
        {"a count below an enemy's index", std::nullopt, 2},
        {"a count above the limit", std::nullopt, snapshotProfile.actorLimit + 1},
        {"a negative count", std::nullopt, 0xFFFFFFFFu},
        {"no table", 0, 4},
        {"a table outside guest RAM", kScratchpad, 4},
        {"a table whose records run past the end of the address space", 0xFFFFFF00u, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto bridge = test::runningStubBridge(1);
        aimAtThePlayer(*bridge);
        // A copy of the last frame's status, so the direct call below sees a living player in a
        // running mission.
        const LegacyMissionStatus status = *bridge->currentStatus();
        bridge->weakEnemies = true;
        if (c.table) {
            writeWord(*bridge, snapshotProfile.actorTablePointerAddress, *c.table);
        }
        writeWord(*bridge, snapshotProfile.actorCountAddress, c.count);
        // This view shows the live scratchpad, while the vector below keeps its old contents.
        // Comparing them shows that the refused call wrote nothing there, which matters for the
        // row whose table points into it.
        const auto scratchpad = bridge->vm->cpu.scratchpadBytes();
        const std::vector<std::uint8_t> scratchpadBefore(scratchpad.begin(), scratchpad.end());
        EXPECT_FALSE(bridge->applyRetailCheats(status));
        EXPECT_TRUE(std::equal(scratchpad.begin(), scratchpad.end(), scratchpadBefore.begin()));
    }
    // With the guest's own table the same call succeeds.
    const auto bridge = test::runningStubBridge(1);
    aimAtThePlayer(*bridge);
    bridge->weakEnemies = true;
    // Shows that the refusals above come from the changed table or count and not from calling the
    // cheat outside a frame.
    EXPECT_TRUE(bridge->applyRetailCheats(*bridge->currentStatus()));
    EXPECT_EQ(readHalf(*bridge, test::stubMissionObject(1) + kObjectHealth), 1);
}

// ---- Agent difficulty
// --------------------------------------------------------------------------------------------

// Mission 3's Agent enemy (object 48 of kind record 11 at its running placement, weapon word 0x2314, reaction
// 10) and its running mission timer, written into the stub mission's RAM; the objects of the snapshot stay
// where they are, so this is for tests that switch Agent without running frames.
struct Mission3Scene {
    static constexpr std::uint32_t kTable = 0x801A0000;
    static constexpr std::uint32_t kKinds = 0x801A4000;
    static constexpr std::uint32_t kActor = 0x801A8000;
    static constexpr std::uint32_t kState = 0x801A9000;
    static constexpr std::uint32_t kLife = 0x801AA000;
    static constexpr std::uint32_t kEnemy = 48;

    explicit Mission3Scene(LegacyNativeMissionBridge& bridge)
        : ram(bridge.vm->cpu) {
        // 60 entries make room for object 48. In the same way the 20 kind records below cover kind
        // record 11.
        ram.objectTable(kTable, 60);
        ram.actorKindTable(kKinds, 20);
        for (std::uint32_t k = 0; k < 20; ++k) {
            ram.actorKind(k, kEnemyActorKind);
        }
        ram.word(kProfile.actorKindHandlers + 4, kRetailEnemyHandler);
        ram.object(kEnemy,
                   {.kindRecord = 11, .placement = {5825, 0, 15855}, .weaponWord = 0x2314, .actor = kActor});
        // Ties the actor to its object through the index and to its life and state records. The
        // health of 100 written next makes it a living enemy.
        ram.actor(kActor, {.index = kEnemy, .life = kLife, .state = kState});
        ram.half(kLife + 8, 100);
        // The reaction is a byte at offset 74 of the state record. The switch is expected to
        // change it from 10 to 36.
        ram.byte(kState + 74, 10);
        // The mission's 20-minute timer runs at 19 minutes.
        ram.half(kProfile.timerCaption, 0x0203);
        ram.word(kTimerRunningHandler, kMission3TimerHandler);
        // The timer counts 20 ticks a second: 19 * 60 * 20 = 22800.
        ram.word(kProfile.missionTimer, 19 * 60 * 20);
    }
    std::uint16_t weaponWord(LegacyNativeMissionBridge& bridge) const {
        return readHalf(bridge, ram.objectAddress(kEnemy) + 36);
    }

    test::GuestRamBuilder ram;
};

TEST_F(BridgeAgentCheats, AgentOnRearmsTheMissionAndShortensItsTimer) {
    const auto bridge = test::runningStubBridge(3);
    Mission3Scene scene(*bridge);
    test::RoutineStubs stubs(*bridge->vm);
    // Stores the first argument register in the timer word, so both guest RAM and the call log
    // show the value that the bridge passed.
    stubs.place(kSetTimerRoutine, [](LegacyGameplayVm& vm) {
        vm.cpu.writeWord(kProfile.missionTimer, vm.cpu.registers().words[psx::R3000Registers::kA0]);
    });
    ASSERT_TRUE(bridge->setAgentDifficulty(true));
    EXPECT_TRUE(bridge->agentMode);
    EXPECT_TRUE(bridge->vm->agentMode);
    // The low byte goes from 0x14 to 0x13 and the flag in the high byte from 0x2000 to 0x1000; the
    // 0x0300 stays.
    EXPECT_EQ(scene.weaponWord(*bridge), 0x1313);
    EXPECT_EQ(readHalf(*bridge, Mission3Scene::kState + 74), 36);
    // The 20-minute timer becomes the Agent 15 minutes: 19 minutes left become 14.
    EXPECT_EQ(readWord(*bridge, kProfile.missionTimer), 14u * 60 * 20);
    stubs.expectCalls({{kSetTimerRoutine, {14 * 60 * 20}}});

    // Off: the VM forgets its Agent state; the enemy loses its Agent flag.
    bridge->vm->agentHitCount = 2;
    bridge->vm->agentHitTickSeen = true;
    bridge->vm->trackedActorIndex = 3;
    ASSERT_TRUE(bridge->setAgentDifficulty(false));
    EXPECT_FALSE(bridge->agentMode);
    EXPECT_FALSE(bridge->vm->agentMode);
    EXPECT_EQ(bridge->vm->agentHitCount, 0u);
    EXPECT_FALSE(bridge->vm->agentHitTickSeen);
    EXPECT_EQ(bridge->vm->trackedActorIndex, -1);
    // Only the flag 0x1000 goes. The weapon byte stays 0x13, so switching off does not bring back
    // the 0x14 from before.
    EXPECT_EQ(scene.weaponWord(*bridge), 0x0313);
}

// How the set-timer routine, the switch's last step, fails: it does not return (a refused step), or a host
// call inside it throws.
enum class TimerFailure { DoesNotReturn, Throws };

TEST_F(BridgeAgentCheats, AFailedSwitchPutsBackTheGuestTheFlagsAndTheMeter) {
    for (const TimerFailure failure : {TimerFailure::DoesNotReturn, TimerFailure::Throws}) {
        SCOPED_TRACE(static_cast<int>(failure));
        const auto bridge = test::runningStubBridge(3);
        Mission3Scene scene(*bridge);
        test::RoutineStubs stubs(*bridge->vm);
        if (failure == TimerFailure::DoesNotReturn) {
            stubs.refuse(kSetTimerRoutine);
        } else {
            stubs.place(kSetTimerRoutine,
                        [](LegacyGameplayVm&) { throw std::runtime_error("timer host call"); });
        }
        // Starts the meter away from zero, since a lost rollback would otherwise look the same as
        // a restored one.
        bridge->park2Meter = 40;
        // Taken after the scene and the stub are in place, right before the switch, so that any
        // difference afterwards comes from the switch itself.
        const std::vector<std::uint8_t> before = guestRam(*bridge);
        const auto registers = bridge->vm->cpu.registers();

        EXPECT_FALSE(bridge->setAgentDifficulty(true));
        EXPECT_EQ(stubs.calls().size(), 1u); // the override had been written when the timer failed
        EXPECT_FALSE(bridge->agentMode);
        EXPECT_FALSE(bridge->vm->agentMode);
        EXPECT_EQ(bridge->park2Meter, 40);
        // The weapon word is back at 0x2314 and not at the 0x0313 that a normal switch-off leaves:
        // the old contents are restored, not undone step by step.
        EXPECT_EQ(scene.weaponWord(*bridge), 0x2314);
        EXPECT_TRUE(guestRam(*bridge) == before);
        EXPECT_EQ(bridge->vm->cpu.registers(), registers);
        // A refused switch is no fault: the mission goes on.
        EXPECT_TRUE(bridge->running);
        EXPECT_FALSE(bridge->stopped);
        EXPECT_EQ(bridge->faultKind, LegacyFaultKind::None);
    }
}

TEST_F(BridgeAgentCheats, ARollbackThatCannotBeRestoredHaltsTheBridge) {
    const auto bridge = test::runningStubBridge(3);
    Mission3Scene scene(*bridge);
    test::RoutineStubs stubs(*bridge->vm);
    stubs.place(kSetTimerRoutine, [](LegacyGameplayVm& vm) {
        // Without its virtual CD the VM cannot be put back to the saved state, so the rollback
        // that the exception starts fails as well.
        vm.virtualCd.reset();
        throw std::runtime_error("timer host call");
    });
    EXPECT_FALSE(bridge->setAgentDifficulty(true));
    // The flags still return to off, although the guest could not be restored. The bridge halts
    // because the guest may be left half changed.
    EXPECT_FALSE(bridge->agentMode);
    EXPECT_FALSE(bridge->vm->agentMode);
    EXPECT_FALSE(bridge->running);
    EXPECT_TRUE(bridge->stopped);
    EXPECT_EQ(bridge->faultKind, LegacyFaultKind::GuestExecution);
    EXPECT_EQ(bridge->faultDetail.load(), "stage=agent-difficulty stop=rollback");
}

TEST_F(BridgeAgentCheats, AFailingAgentTimerHaltsTheUpdate) {
    // Agent is on from the start here, so the timer is adjusted by the frame update and not by
    // setAgentDifficulty.
    const auto bridge = test::runningStubBridge(10, true);
    test::RoutineStubs stubs(*bridge->vm);
    stubs.refuse(kSetTimerRoutine);
    // Caption and handler together make the mission 10 timer look running, with 180 * 20 = 3600
    // ticks left. Without them the refused routine might not be reached.
    writeHalf(*bridge, kProfile.timerCaption, 0x0203);
    writeWord(*bridge, kTimerRunningHandler, kMission10TimerHandler);
    writeWord(*bridge, kProfile.missionTimer, 180 * 20);
    bridge->runFrame({});
    // Inside a frame there is no rollback to fall back on: a refused timer routine halts the
    // bridge, whereas a refused switch leaves it running.
    EXPECT_FALSE(bridge->running);
    EXPECT_EQ(bridge->faultDetail.load(), "stage=agent-mission-timer stop=guest-write");
}

TEST_F(BridgeAgentCheats, AgentFramesApplyTheMissionsEnemyRulesAndKeepTheActorRecords) {
    // Mission 15 hurries every living ordinary enemy whose weapon word carries the flag bits 01 after each
    // Agent frame: object 1 is made one.
    constexpr std::uint32_t kEnemyLife = 0x801D0200;
    // The pass without Agent is the control: with the same enemy in place, the reaction must stay
    // 3 and no actor records may appear.
    for (const bool agent : {false, true}) {
        SCOPED_TRACE(agent);
        const auto bridge = test::runningStubBridge(15, agent);
        const std::uint32_t kinds = readWord(*bridge, kProfile.actorKindRecords);
        // Kind records are 20 bytes long, and the object's first word is the number of its record.
        // Record 2, for example, starts 40 bytes into the table.
        writeHalf(*bridge, kinds + 20 * readWord(*bridge, test::stubMissionObject(1)), kEnemyActorKind);
        writeWord(*bridge, kProfile.actorKindHandlers + 4, kRetailEnemyHandler);
        writeHalf(*bridge, test::stubMissionObject(1) + 36, 0x1005);
        const std::uint32_t actor = readWord(*bridge, test::stubMissionObject(1) + 52);
        writeHalf(*bridge, actor + 2, 1); // the actor confirms its object
        writeWord(*bridge, actor + 24, kEnemyLife);
        // The rule skips dead enemies, so object 1 needs positive health in the life record that
        // its actor points to.
        writeHalf(*bridge, kEnemyLife + 8, 100);
        const std::uint32_t state = readWord(*bridge, actor + 28);
        ASSERT_TRUE(bridge->vm->cpu.writeByte(state + 74, 3));
        step(*bridge);
        std::uint8_t reaction = 0;
        ASSERT_TRUE(bridge->vm->cpu.readByte(state + 74, reaction));
        EXPECT_EQ(reaction, agent ? 12 : 3);
        // The presentation rebuilds the Agent actor records from each fresh snapshot.
        EXPECT_EQ(bridge->vm->agentActorRecords.size(),
                  agent ? bridge->currentSnapshot()->actors.size() : 0u);
    }
}

// ---- Park 2 bomb meter
// -------------------------------------------------------------------------------------------

LegacyWeaponEvent shot(std::uint8_t kind, std::uint8_t weaponSlot, std::int16_t shooter = 0) {
    LegacyWeaponEvent event;
    event.kind = kind;
    event.weaponSlot = weaponSlot;
    event.shooterIndex = shooter;
    return event;
}

TEST_F(BridgeAgentCheats, ThePlayersShotsFillTheBombMeterByWeapon) {
    struct Case {
        const char* why;
        std::vector<LegacyWeaponEvent> events;
        std::uint8_t expectedMeter;
        // Events that no hook records (another shooter, a slot that its kind never fires) are refused by the
        // frame after the meter has counted, which stops the bridge.
        bool recordable = true;
        std::int32_t mission = 4;
        bool agent = true;
    };
    // Slot 4 adds 40, slot 9 adds 10 and slots 1, 13 and 17 add 2 each, so the third row gives 10
    // + 3 * 2 = 16. Three shots from slot 4 would make 120 and stop at 100. A thrown grenade of
    // either slot fills the meter at once.
    const Case cases[] = {
        {"a rifle shot", {shot(0, 4)}, 40},
        {"slots 6 and 7", {shot(0, 6), shot(0, 7)}, 100},
        {"slot 9, then the 2-point slots", {shot(0, 9), shot(0, 1), shot(0, 13), shot(0, 17)}, 16},
        {"slots that add nothing", {shot(0, 3), shot(0, 14), shot(0, 15), shot(0, 22)}, 0},
        {"slots 0 and 18 of a shot add nothing either", {shot(0, 0), shot(0, 18)}, 0, false},
        {"a thrown grenade", {shot(1, 20)}, 100},
        {"the other grenade", {shot(1, 19)}, 100},
        {"a throw of another slot", {shot(1, 16)}, 0, false},
        {"other event kinds", {shot(2, 18), shot(4, 21), shot(7, 25)}, 0},
        {"other shooters", {shot(0, 16, 1), shot(0, 4, -1)}, 0, false},
        {"capped at 100", {shot(0, 4), shot(0, 4), shot(0, 4)}, 100},
        {"not without Agent mode", {shot(0, 16)}, 0, true, 4, false},
        {"not in another mission", {shot(0, 16)}, 0, true, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto bridge = test::runningStubBridge(c.mission, c.agent);
        test::RoutineStubs stubs(*bridge->vm);
        stubs.place(kBombRoutine);
        // The events are queued before the frame, and the frame both counts and consumes them.
        bridge->vm->weaponEvents = c.events;
        // Called directly instead of through step(), which would fail on the rows whose events are
        // meant to stop the bridge.
        bridge->runFrame({});
        EXPECT_EQ(bridge->running, c.recordable) << bridge->faultDetail;
        EXPECT_EQ(bridge->park2Meter, c.expectedMeter);
        // Reaching 100 is what calls the bomb routine, so a lower total has to leave the call log
        // empty.
        if (c.expectedMeter == 100) {
            stubs.expectCalls({{kBombRoutine, {0, 107, 0}}});
        } else {
            EXPECT_TRUE(stubs.calls().empty());
        }
    }
}

TEST_F(BridgeAgentCheats, AFullBombMeterCallsItsRoutineOnceAndSwitchingAgentOnAgainKeepsTheMeter) {
    const auto bridge = test::runningStubBridge(4, true);
    test::RoutineStubs stubs(*bridge->vm);
    stubs.place(kBombRoutine);
    bridge->vm->weaponEvents = {shot(0, 9)};
    step(*bridge);
    EXPECT_EQ(bridge->park2Meter, 10);
    // Switching on while already on must not count as a new start, or the 10 points earned so far
    // would be lost.
    ASSERT_TRUE(bridge->setAgentDifficulty(true)); // already on
    EXPECT_EQ(bridge->park2Meter, 10);

    bridge->vm->weaponEvents = {shot(0, 16)};
    step(*bridge);
    EXPECT_EQ(bridge->park2Meter, 100);
    // The meter is already full, so another shot must not call the routine a second time; the
    // single expected call below covers both steps.
    bridge->vm->weaponEvents = {shot(0, 16)};
    step(*bridge);
    EXPECT_EQ(bridge->park2Meter, 100);
    stubs.expectCalls({{kBombRoutine, {0, 107, 0}}});
    EXPECT_TRUE(bridge->vm->weaponEvents.empty()); // each frame's events go with its presentation

    // Switching off does empty the meter, unlike the repeated switch-on above.
    ASSERT_TRUE(bridge->setAgentDifficulty(false));
    EXPECT_EQ(bridge->park2Meter, 0);
}

TEST_F(BridgeAgentCheats, TheBombMeterEmptiesWhenThePlayerDies) {
    const auto bridge = test::runningStubBridge(4, true);
    bridge->park2Meter = 60;
    writeHalf(*bridge, kLifeHealth, 0);
    // Without the death this shot would bring the meter to 60 + 40 = 100 and call the bomb
    // routine. The dead player's shot is not counted either, since the meter ends at 0 and not at
    // 40.
    bridge->vm->weaponEvents = {shot(0, 4)};
    step(*bridge);
    EXPECT_EQ(bridge->park2Meter, 0);
}

TEST_F(BridgeAgentCheats, ABombRoutineThatDoesNotReturnHaltsTheUpdate) {
    const auto bridge = test::runningStubBridge(4, true);
    test::RoutineStubs stubs(*bridge->vm);
    stubs.refuse(kBombRoutine);
    // One shot from slot 16 fills an empty meter, so the refused routine is reached in this very
    // frame.
    bridge->vm->weaponEvents = {shot(0, 16)};
    bridge->runFrame({});
    EXPECT_FALSE(bridge->running);
    EXPECT_EQ(bridge->faultDetail.load(), "stage=agent-park2-bomb-failure stop=guest-callback");
}

// ---- Threads
// -----------------------------------------------------------------------------------------------------

// The overlay menu toggles the cheats on the main thread while the guest-update worker steps the mission.
TEST(LegacyNativeMissionBridgeThreads, OverlayCheatsToggledWhileTheWorkerStepsTheMission) {
    const auto bridge = test::runningStubBridge(1);
    writeHalf(*bridge, kLifeHealth, 120);
    constexpr int kSteps = 12;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kSteps; ++i) {
            bridge->runFrame({});
        }
        done = true;
    });
    bool on = false;
    // Switches the settings in opposite pairs, so the worker can meet any mixture, even one from
    // the middle of a round. Relaxed stores are enough because each flag stands for itself and
    // publishes no other data.
    while (!done) {
        on = !on;
        overlayCheatSettings.infiniteHealth.store(on, std::memory_order_relaxed);
        overlayCheatSettings.infiniteArmour.store(on, std::memory_order_relaxed);
        overlayCheatSettings.infiniteAmmo.store(!on, std::memory_order_relaxed);
        overlayCheatSettings.infiniteTimer.store(!on, std::memory_order_relaxed);
        std::this_thread::yield();
    }
    // The join orders the worker's writes before the reads below, so the bridge can be used from
    // this thread again.
    worker.join();
    EXPECT_TRUE(bridge->running) << bridge->faultDetail;
    // With infinite health left on, the next step raises the health whatever the toggling left.
    overlayCheatSettings.infiniteHealth = true;
    overlayCheatSettings.infiniteArmour = false;
    overlayCheatSettings.infiniteAmmo = false;
    overlayCheatSettings.infiniteTimer = false;
    bridge->runFrame({});
    // 150 is the floor of the health cheat. The check allows more, and it holds even if the worker
    // never saw the switch on.
    EXPECT_GE(readHalf(*bridge, kLifeHealth), 150);
    overlayCheatSettings.infiniteHealth = false;
}

} // namespace
} // namespace cx::game
