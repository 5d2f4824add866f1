/*
 * Runs the step that hands dead actors to the guest's item routines and checks which routines are
 * called, with which arguments, and which enemies stay tracked. A run while the enemies live
 * records object index, actor and class word in deadActorDrops, so tests of enemy deaths run once
 * before they change anything. A later run first calls the second routine for dead actors named by
 * item slots, then deals with recorded enemies that have died. Stubs in guest RAM log the calls
 * instead of doing the game's work.
 */
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/guest_ram_builder.h"
#include "support/machine/routine_stubs.h"
#include "support/machine/timed_routines.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

using test::ExpectedCall;
using test::TimedCall;

constexpr std::uint32_t kObjects = 0x80160000;
constexpr std::uint32_t kKinds = 0x80161000;
constexpr std::uint32_t kEnemyKind = 0;   // kind record 0: behaviour 1
constexpr std::uint32_t kSpecialKind = 1; // kind record 1: behaviour 53
constexpr std::uint32_t kOtherKind = 2;   // kind record 2: behaviour 2
// Not zero, so that both a cleared class word and its restoration can be seen.
constexpr std::uint16_t kClass = 0x0104;
constexpr std::uint64_t kBudget = 1'000'000;

// Actors lie 0x100 apart, which leaves room for the life record at +0x80: actor 1 is at 0x80162100
// and its life record at 0x80162180.
constexpr std::uint32_t actorAt(std::uint32_t n) {
    return 0x80162000 + 0x100 * n;
}
constexpr std::uint32_t lifeRecordOf(std::uint32_t actor) {
    return actor + 0x80;
}

// Guest RAM with an object table of three objects, a kind table of three kinds, and stubs at both item
// routines of the default profile.
struct DropRig {
    DropRig()
        : vm(test::makeRoutineStubVm()),
          ram(vm->cpu),
          stubs(*vm) {
        // Both routines have a stub from the start; a test that needs other behaviour places its
        // own over it.
        stubs.placeAll({s.itemSlotRoutineA, s.itemSlotRoutineB});
        ram.objectTable(kObjects, 3);
        ram.actorKindTable(kKinds, 3);
        ram.actorKind(kEnemyKind, 1);
        ram.actorKind(kSpecialKind, 53);
        ram.actorKind(kOtherKind, 2);
        // 0xFFFFFFFF stands for a slot without a holder. Three slots are set here; the slot test
        // sets all 30 itself.
        for (std::uint32_t i = 0; i < 3; ++i) {
            ram.word(s.itemSlotRoomTableAddress + 4 * i, 0xFFFFFFFF);
        }
    }
    // Object index holds a living enemy of the kind, with its own actor.
    void enemy(std::uint32_t index, std::uint32_t kind = kEnemyKind, std::int16_t life = 10) {
        // The links run both ways: the object points to its actor, and the actor carries the
        // object's index as well as the pointer to its life record.
        const std::uint32_t a = actorAt(index);
        ram.object(index, {.kindRecord = kind, .weaponWord = kClass, .actor = a});
        ram.actor(a, {.index = static_cast<std::uint16_t>(index), .link = 1, .life = lifeRecordOf(a)});
        setLife(a, life);
    }
    void setLife(std::uint32_t actor, std::int16_t life) {
        // Life is a signed halfword 8 bytes into the life record, so -3 is stored as 0xFFFD.
        ram.half(lifeRecordOf(actor) + 8, static_cast<std::uint16_t>(life));
    }
    // An object keeps its actor pointer at +52 and its class word at +36.
    void setObjectActor(std::uint32_t index, std::uint32_t actor) { ram.word(ram.objectAddress(index) + 52, actor); }
    void setClass(std::uint32_t index, std::uint16_t classWord) { ram.half(ram.objectAddress(index) + 36, classWord); }
    std::uint16_t classOf(std::uint32_t index) {
        std::uint16_t value = 0;
        EXPECT_TRUE(vm->cpu.readHalf(ram.objectAddress(index) + 36, value));
        return value;
    }
    // Works with the rig's own profile s, so a case can alter the profile before the run.
    bool run() { return vm->dropDeadActorItems(s, kBudget); }

    LegacyMissionSnapshotProfile s;
    // Declared ahead of ram and stubs, which are built from it, since members are initialised in
    // order of declaration.
    std::unique_ptr<LegacyGameplayVm> vm;
    test::GuestRamBuilder ram;
    test::RoutineStubs stubs;
};

TEST(DeadActorDrops, TheEdgeCases) {
    const LegacyMissionSnapshotProfile s;
    struct Case {
        const char* name;
        std::function<void(DropRig&)> arrange; // before the frame after the enemies were first tracked
        bool result;
        std::vector<ExpectedCall> calls;
        std::vector<LegacyDeadActorDrop> listAfter;
        std::uint16_t classAfter = kClass; // object 0's class word after the frame
    };
    const std::uint32_t a0 = actorAt(0);
    // Enemy 1 stays alive in each case and must remain in the list, whatever happens to enemy 0.
    const LegacyDeadActorDrop second{1, actorAt(1), kClass};
    const std::vector<Case> cases = {
        {"an enemy whose object lost its actor, with life 0, gets both routines once",
         [](DropRig& rig) {
             // The object's pointer is now 0, so the actor passed to the routines has to come from
             // the record made by the first run.
             rig.setObjectActor(0, 0);
             rig.setLife(actorAt(0), 0);
         },
         true, {{s.itemSlotRoutineA, {a0}}, {s.itemSlotRoutineB, {a0, 1}}}, {second}},
        {"an enemy named by an item slot gets the second routine from the holder step and the drop",
         [](DropRig& rig) {
             // Slot 1 names the dead actor, so the holder step calls the second routine; the drop
             // then leaves out the first routine and calls the second again. In the next case no
             // slot names the actor, and the first routine does run.
             rig.setClass(0, 0);
             rig.setLife(actorAt(0), 0);
             rig.ram.word(rig.s.itemSlotRoomTableAddress + 4, actorAt(0));
         },
         true, {{s.itemSlotRoutineB, {a0, 1}}, {s.itemSlotRoutineB, {a0, 1}}}, {second}, 0},
        {"an enemy whose class the game cleared is dropped with its class restored for the first routine",
         [](DropRig& rig) {
             // A negative life counts as dead, as 0 does. The recorded class word is in the object
             // while the first routine runs, and the game's 0 is back when the frame ends.
             rig.setClass(0, 0);
             rig.setLife(actorAt(0), -3);
             rig.stubs.place(rig.s.itemSlotRoutineA,
                             [&rig](LegacyGameplayVm&) { EXPECT_EQ(rig.classOf(0), kClass); });
         },
         true, {{s.itemSlotRoutineA, {a0}}, {s.itemSlotRoutineB, {a0, 1}}}, {second}, 0},
        {"an object whose actor changes loses its record without a call",
         [](DropRig& rig) {
             // Unlike a pointer of 0, a different actor ends the tracking, even though the old
             // actor is dead.
             rig.setObjectActor(0, actorAt(5)); // another actor, not an enemy record of index 0
             rig.setLife(actorAt(0), 0);
         },
         true, {}, {second}},
        {"a first routine that does not return refuses the drop: no second routine, the class word put back",
         [](DropRig& rig) {
             // The class word has to be put back on this path too. The record is kept, as the drop
             // was not completed.
             rig.setClass(0, 0);
             rig.setLife(actorAt(0), 0);
             rig.stubs.refuse(rig.s.itemSlotRoutineA,
                              [&rig](LegacyGameplayVm&) { EXPECT_EQ(rig.classOf(0), kClass); });
         },
         false, {{s.itemSlotRoutineA, {a0}}}, {{0, a0, kClass}, second}, 0},
        {"a living enemy stays tracked", [](DropRig&) {}, true, {},
         {{0, a0, kClass}, second}},
        {"a profile without 30 item slots refuses at once",
         [](DropRig& rig) {
             // Enemy 0 is as dead as in the first case, so the absence of calls and the unchanged
             // list show that the slot count is checked before any work is done.
             rig.s.itemSlotCount = 29;
             rig.setObjectActor(0, 0);
             rig.setLife(actorAt(0), 0);
         },
         false, {}, {{0, a0, kClass}, second}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropRig rig;
        rig.enemy(0, kEnemyKind);
        rig.enemy(1, kSpecialKind);
        rig.enemy(2, kOtherKind); // never tracked
        // Makes the records: enemies 0 and 1 go in, object 2 with behaviour 2 does not. It may not
        // call anything, so the log checked below belongs to the second run alone.
        ASSERT_TRUE(rig.run());
        EXPECT_EQ(rig.vm->deadActorDrops,
                  (std::vector<LegacyDeadActorDrop>{{0, a0, kClass}, second}));
        EXPECT_TRUE(rig.stubs.calls().empty());

        c.arrange(rig);
        EXPECT_EQ(rig.run(), c.result);
        rig.stubs.expectCalls(c.calls);
        EXPECT_EQ(rig.vm->deadActorDrops, c.listAfter);
        EXPECT_EQ(rig.classOf(0), c.classAfter);
    }
}

TEST(DeadActorDrops, EachItemSlotIsReadWhenItsTurnComes) {
    // The second item routine releases the holder's slots, as the game's does; a holder named by two slots
    // must then get it once, not once per slot read before the first call.
    const LegacyMissionSnapshotProfile s;
    // These actors belong to no object in the table, so a call for them can come from the slot
    // step alone.
    constexpr std::uint32_t kHolder = 0x80170000;
    constexpr std::uint32_t kOtherHolder = 0x80170100;
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> slots; // slot index, holder
        bool releases;                                              // routine B frees the holder's slots
        std::vector<ExpectedCall> calls;
    };
    // In the second case the call for slot 0 also frees slot 29. Slot 2 still gets its call, and
    // slot 29 is found free when its turn comes: two calls for three slots.
    const std::vector<Case> cases = {
        {"a holder named by two slots is called once", {{1, kHolder}, {2, kHolder}}, true,
         {{s.itemSlotRoutineB, {kHolder, 1}}}},
        {"two holders are called once each", {{0, kHolder}, {2, kOtherHolder}, {29, kHolder}}, true,
         {{s.itemSlotRoutineB, {kHolder, 1}}, {s.itemSlotRoutineB, {kOtherHolder, 1}}}},
        {"a routine that releases nothing is called for every slot naming the holder",
         {{1, kHolder}, {2, kHolder}}, false,
         {{s.itemSlotRoutineB, {kHolder, 1}}, {s.itemSlotRoutineB, {kHolder, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropRig rig;
        for (const std::uint32_t holder : {kHolder, kOtherHolder}) {
            rig.ram.actor(holder, {.life = lifeRecordOf(holder)});
            rig.setLife(holder, 0);
        }
        // Free all 30 slots before the case's holders go in, so that no other slot can add a call.
        for (std::uint32_t i = 0; i < 30; ++i) {
            rig.ram.word(rig.s.itemSlotRoomTableAddress + 4 * i, 0xFFFFFFFF);
        }
        for (const auto& [slot, holder] : c.slots) {
            rig.ram.word(rig.s.itemSlotRoomTableAddress + 4 * slot, holder);
        }
        if (c.releases) {
            rig.stubs.place(rig.s.itemSlotRoutineB, [&rig](LegacyGameplayVm& vm) {
                // The routine's first argument arrives in a0; the slots holding that actor are the
                // ones to free.
                const std::uint32_t holder = vm.cpu.registers().words[psx::R3000Registers::kA0];
                for (std::uint32_t i = 0; i < 30; ++i) {
                    const std::uint32_t slot = rig.s.itemSlotRoomTableAddress + 4 * i;
                    std::uint32_t word = 0;
                    EXPECT_TRUE(vm.cpu.readWord(slot, word));
                    if (word == holder) {
                        EXPECT_TRUE(vm.cpu.writeWord(slot, 0xFFFFFFFF));
                    }
                }
            });
        }
        EXPECT_TRUE(rig.run());
        rig.stubs.expectCalls(c.calls);
    }
}

TEST(DeadActorDrops, GuestPointersIntoTheIoWindowAreRefusedWithoutTouchingADevice) {
    // Each pointer below would reach I_STAT (0x1F801070), directly or through KSEG0's view of the I/O
    // window. Any read or write of a device register first hands the run loop's waiting cycles to the
    // machine, and a store to I_STAT acknowledges its interrupts: both must stay as they were.
    const LegacyMissionSnapshotProfile s;
    struct Case {
        const char* name;
        std::function<void(DropRig&)> arrange;
        bool result;
        std::vector<LegacyDeadActorDrop> listAfter;
    };
    const LegacyDeadActorDrop first{0, actorAt(0), kClass};
    const LegacyDeadActorDrop second{1, actorAt(1), kClass};
    // Where a field is read at an offset, the pointer is set back by it so that the read would
    // land on the register: the class word is 36 bytes into an object, the life record pointer 24
    // into an actor. The last case still succeeds, because an unusable actor costs just that
    // object its tracking.
    const std::vector<Case> cases = {
        {"an object table whose first class word is I_STAT",
         [](DropRig& rig) { rig.ram.word(rig.s.actorTablePointerAddress, 0x1F801070 - 36); }, false,
         {first, second}},
        {"a kind table at I_STAT",
         [](DropRig& rig) { rig.ram.word(rig.s.actorKindTablePointerAddress, 0x1F801070); }, false,
         {first, second}},
        {"an item holder whose life record pointer is I_STAT",
         [](DropRig& rig) { rig.ram.word(rig.s.itemSlotRoomTableAddress, 0x9F801070 - 24); }, false,
         {first, second}},
        {"an enemy's actor whose life record pointer is I_STAT: the object is not tracked",
         [](DropRig& rig) { rig.setObjectActor(0, 0x9F801070 - 24); }, true, {second}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropRig rig;
        rig.enemy(0);
        rig.enemy(1);
        ASSERT_TRUE(rig.run());
        c.arrange(rig);
        // Set after the case's own writes and right before the run, so that a change can come from
        // this run alone. A device access would hand over the 10 cycles and lower the pending
        // count.
        rig.vm->machine.interruptStatus = 0x0004;
        rig.vm->machine.addExecutedCycles(10);

        EXPECT_EQ(rig.run(), c.result);
        EXPECT_EQ(rig.vm->machine.pendingCycles, 10u);
        EXPECT_EQ(rig.vm->machine.interruptStatus, 0x0004);
        EXPECT_TRUE(rig.stubs.calls().empty());
        EXPECT_EQ(rig.vm->deadActorDrops, c.listAfter);
    }
}

TEST(DeadActorDrops, TheItemRoutinesRunWithoutHardwareTiming) {
    DropRig rig;
    test::TimedRoutines timed(*rig.vm);
    // Replaces the rig's stubs at the same two addresses with routines that note whether hardware
    // timing was on.
    timed.placeAll({rig.s.itemSlotRoutineA, rig.s.itemSlotRoutineB});
    rig.enemy(0);
    ASSERT_TRUE(rig.run());
    // A dead slot holder and a dead recorded enemy together bring both places that call the item
    // routines into one run.
    constexpr std::uint32_t kHolder = 0x80170000;
    rig.ram.actor(kHolder, {.life = lifeRecordOf(kHolder)});
    rig.setLife(kHolder, 0);
    rig.ram.word(rig.s.itemSlotRoomTableAddress, kHolder);
    rig.setObjectActor(0, 0);
    rig.setLife(actorAt(0), 0);

    ASSERT_TRUE(rig.run());
    timed.expectTiming({{rig.s.itemSlotRoutineB, false}, // the dead holder
                        {rig.s.itemSlotRoutineA, false}, // the enemy that died
                        {rig.s.itemSlotRoutineB, false}});
}

} // namespace
} // namespace cx::game
