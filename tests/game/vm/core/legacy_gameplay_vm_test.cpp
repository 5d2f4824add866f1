/*
 * Checks the state a new LegacyGameplayVm starts in, the errors its constructor raises, and the
 * table that maps guest addresses to host calls. Word-aligned KSEG0 addresses in the 2 MB of RAM
 * go to a direct table and other addresses to a map, and the tests bind, find and unbind on both
 * sides of that border. Most table tests invoke the found call themselves without running guest
 * code. The last test runs a guest caller, because it needs the loop to be inside a host call
 * while that call's binding changes.
 */
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/expect_error.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/vm/gameplay_vm_rig.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using psx::R3000Registers;
using psx::R3000RunState;
namespace mips = test::mips;

// Both addresses are word-aligned and inside KSEG0 RAM, so calls bound to them use the direct
// table.
constexpr std::uint32_t kVmEntry = 0x80010000;
constexpr std::uint32_t kVmRoutine = 0x80020000;

TEST(LegacyGameplayVm, ConstructionLoadsTheExecutableAndStartsEveryFieldEmpty) {
    test::GuestImage image;
    // The entry is one word past the start of the text, so a VM that started at the load address
    // instead would fail. The initial sp is the stack base plus its size: 0x801FF000 + 0x800 =
    // 0x801FF800.
    image.place(kVmEntry, {mips::nop, mips::jr(mips::ra), mips::nop})
        .entry(kVmEntry + 4)
        .stack(0x801FF000, 0x800);
    const auto vm = test::makeGameplayVm(image);

    const R3000Registers& r = vm->cpu.registers();
    EXPECT_EQ(r.words[R3000Registers::kPc], kVmEntry + 4);
    EXPECT_EQ(r.words[R3000Registers::kSp], 0x801FF800u);
    EXPECT_EQ(vm->entryPc, kVmEntry + 4);
    std::uint32_t word = 0;
    ASSERT_TRUE(vm->cpu.readWord(kVmEntry + 4, word));
    EXPECT_EQ(word, mips::jr(mips::ra));
    EXPECT_EQ(vm->cpu.mmioBus(), &vm->machine); // the machine serves the core's I/O window

    EXPECT_EQ(vm->findHostCall(kVmEntry), nullptr);
    EXPECT_EQ(vm->virtualCd, nullptr);
    EXPECT_FALSE(vm->vsyncBaseValid);
    EXPECT_FALSE(vm->callbackClockStarted);
    EXPECT_EQ(vm->callbackClock, 0u);
    EXPECT_EQ(vm->guestCallbackSlots, (std::array<std::uint32_t, 11>{}));
    EXPECT_EQ(vm->hostAimRay, LegacyHostAimRay{});
    EXPECT_FALSE(vm->flameLosOverridePresent);
    EXPECT_FALSE(vm->lineOfSight);
    EXPECT_EQ(vm->levelLoadMarker, 0u);
    EXPECT_TRUE(vm->weaponEvents.empty());
    EXPECT_EQ(vm->actuatorChangeCount, 0u);
    EXPECT_EQ(vm->actuatorWatchAddress, 0u);
    EXPECT_TRUE(vm->textRecordOriginals.empty());
    EXPECT_TRUE(vm->capturedTexts.empty());
    EXPECT_TRUE(vm->deadActorDrops.empty());
    EXPECT_EQ(vm->rendererFault, LegacyRendererFault{});
    EXPECT_FALSE(vm->agentMode);
    EXPECT_FALSE(vm->agentHitTickSeen);
    EXPECT_EQ(vm->agentHitCount, 0u);
    EXPECT_TRUE(vm->agentActorRecords.empty());
    // The empty value of this index is -1 and not zero, unlike the counters and addresses around
    // it.
    EXPECT_EQ(vm->trackedActorIndex, -1);
    EXPECT_EQ(vm->trackedActorDeadline, 0u);
}

TEST(LegacyGameplayVm, ConstructionFailures) {
    // This executable is valid, so in the clock-scale cases the zero numerator or denominator is
    // the only thing that can fail. The other executable is paired with a valid scale of 1/1 for
    // the same reason.
    const psx::PsxExecutable fits = test::GuestImage().place(kVmEntry, {mips::nop}).executable();
    // Text at 0x80800000 lies past the RAM mirrors, where nothing is mapped.
    const psx::PsxExecutable outside = test::GuestImage().place(0x80800000, {mips::nop}).executable();
    struct Case {
        const psx::PsxExecutable* executable;
        std::uint32_t numerator;
        std::uint32_t denominator;
        core::ErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {&fits, 0, 1, core::ErrorKind::InvalidArgument, "Invalid PSX CPU clock scale"},
        {&fits, 1, 0, core::ErrorKind::InvalidArgument, "Invalid PSX CPU clock scale"},
        {&outside, 1, 1, core::ErrorKind::InvalidData, "PS-X EXE text does not fit emulated RAM"},
    };
    for (const Case& c : cases) {
        // The VM is built inside the lambda so that the error arises where throwsError can compare
        // both its kind and its message.
        EXPECT_TRUE(test::throwsError([&] { LegacyGameplayVm vm(*c.executable, c.numerator, c.denominator); },
                                      c.kind, c.message))
            << c.message;
    }
}

// A VM with nothing but code at kEntry, for the host-call table.
std::unique_ptr<LegacyGameplayVm> tableVm() {
    // The table tests do not run this nop; it only gives the executable some text to load.
    return test::makeGameplayVm(test::GuestImage().place(kVmEntry, {mips::nop}));
}

// A host call that records its mark in a shared log.
LegacyHostCall marking(std::vector<int>& log, int mark) {
    // The log is captured by reference and must still exist whenever the call is invoked; the mark
    // is copied, so one log can tell several bindings apart.
    return [&log, mark](LegacyHostCallContext&) { log.push_back(mark); };
}

// Calls the host call found at pc, as the run loop would.
void callAt(LegacyGameplayVm& vm, std::uint32_t pc) {
    const LegacyHostCall* call = vm.findHostCall(pc);
    // A fatal assertion leaves only this helper, so the calling test goes on, but the null pointer
    // is not dereferenced.
    ASSERT_NE(call, nullptr) << std::hex << pc;
    LegacyHostCallContext context{&vm};
    (*call)(context);
}

TEST(LegacyGameplayVm, BindingReplacesAndAnEmptyCallUnbinds) {
    const auto vm = tableVm();
    std::vector<int> log;
    vm->bindHostCall(kVmRoutine, marking(log, 1));
    callAt(*vm, kVmRoutine);
    vm->bindHostCall(kVmRoutine, marking(log, 2)); // the direct entry now reaches the new call
    callAt(*vm, kVmRoutine);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));

    // Binding an empty call is the same as unbinding: the lookup then gives null, and the unbind
    // that follows reports false because nothing was left to remove.
    vm->bindHostCall(kVmRoutine, LegacyHostCall{});
    EXPECT_EQ(vm->findHostCall(kVmRoutine), nullptr);
    EXPECT_FALSE(vm->unbindHostCall(kVmRoutine));

    vm->bindHostCall(kVmRoutine, marking(log, 3));
    EXPECT_TRUE(vm->unbindHostCall(kVmRoutine));
    EXPECT_EQ(vm->findHostCall(kVmRoutine), nullptr);
    EXPECT_FALSE(vm->unbindHostCall(kVmRoutine));
}

// Addresses are compared as they stand, without reducing them to physical ones. 0xA0012340 and
// 0x80012340 name the same RAM word, yet a call bound to one is not found through the other.
TEST(LegacyGameplayVm, AddressesOutsideTheDirectTableGoThroughTheMapAndNeverHitAKseg0Binding) {
    const std::uint32_t kseg0 = 0x80012340;
    struct Case {
        const char* name;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"KSEG1 view of the same word", 0xA0012340},
        {"KUSEG view of the same word", 0x00012340},
        {"RAM mirror above 2 MB", 0x80212340},
        {"misaligned by 2", 0x80012342},
        {"misaligned by 1", 0x80012341},
        {"BIOS", 0xBFC00180},
        {"last word of KSEG0 RAM plus 4", 0x80200000},
    };
    for (const Case& c : cases) {
        const auto vm = tableVm();
        std::vector<int> log;
        // The KSEG0 binding is in place before the lookup, so masking or rounding the address down
        // to it would be caught here.
        vm->bindHostCall(kseg0, marking(log, 0));
        EXPECT_EQ(vm->findHostCall(c.address), nullptr) << c.name;

        vm->bindHostCall(c.address, marking(log, 1));
        callAt(*vm, c.address);
        callAt(*vm, kseg0);
        EXPECT_EQ(log, (std::vector<int>{1, 0})) << c.name;

        // Removing the binding in the map must leave the direct one alone, which the last check
        // confirms.
        EXPECT_TRUE(vm->unbindHostCall(c.address)) << c.name;
        EXPECT_EQ(vm->findHostCall(c.address), nullptr) << c.name;
        EXPECT_NE(vm->findHostCall(kseg0), nullptr) << c.name;
    }
}

TEST(LegacyGameplayVm, DirectEntriesStayValidWhileTheMapGrows) {
    const auto vm = tableVm();
    std::vector<int> log;
    // These are the first and the last word of the 2 MB covered by the direct table, so an error
    // at either end of its range shows up.
    vm->bindHostCall(0x80000000, marking(log, 1));
    vm->bindHostCall(0x801FFFFC, marking(log, 2));
    for (std::uint32_t i = 0; i < 2000; ++i) { // far past the reserved buckets: the map rehashes
        // These addresses run from 0x80100000 to 0x80101F3C and stay in the direct table, while
        // the 0xBFC00000 ones on the next line go to the map and make it grow.
        vm->bindHostCall(0x80100000 + 4 * i, marking(log, 3));
        vm->bindHostCall(0xBFC00000 + 4 * i, marking(log, 4));
    }
    callAt(*vm, 0x80000000);
    callAt(*vm, 0x801FFFFC);
    callAt(*vm, 0xBFC00000 + 4 * 1999);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 4}));
}

// A caller that calls kRoutine twice and returns; kRoutine itself would stop on a break.
test::GuestImage twiceCallingImage() {
    using namespace mips;
    test::GuestImage image;
    // RA is saved in s0 because both jal instructions overwrite it. Calling the routine twice lets
    // the second call show what the first one did to the binding.
    image.place(kVmEntry, {move(s0, ra), jal(kVmRoutine), nop, jal(kVmRoutine), nop, jr(s0), nop});
    image.place(kVmRoutine, {breakpoint(), nop});
    return image;
}

// A host call may replace or remove the very object that is executing. The loop must keep the old
// call alive until it returns and must look up the binding again at the next arrival.
TEST(LegacyGameplayVm, AHostCallMayRebindOrUnbindItsOwnAddressWhileItRuns) {
    struct Case {
        const char* name;
        bool rebind; // else unbind
        std::vector<std::string> expectedLog;
        R3000RunState expectedState;
    };
    const Case cases[] = {
        // The second call reaches the new binding.
        {"rebind", true, {"first:before", "first:after", "second"}, R3000RunState::Returned},
        // The second call finds nothing bound and runs the guest's break.
        {"unbind", false, {"first:before", "first:after"}, R3000RunState::Breakpoint},
    };
    for (const Case& c : cases) {
        const auto vm = test::makeGameplayVm(twiceCallingImage());
        std::vector<std::string> log;
        // The captured string lives in the call's own storage: reading it after the rebind or unbind shows
        // that the running call was kept alive (AddressSanitizer reports the use after free otherwise).
        const std::string label(64, 'x');
        // The label is captured by value. At 64 characters it is too long for the usual in-place
        // string buffer, so its text lives on the heap and is released together with the call
        // object.
        vm->bindHostCall(kVmRoutine, [&log, &c, label](LegacyHostCallContext& context) {
            log.push_back("first:before");
            if (c.rebind) {
                context.vm->bindHostCall(kVmRoutine,
                                         [&log](LegacyHostCallContext&) { log.push_back("second"); });
            } else {
                EXPECT_TRUE(context.vm->unbindHostCall(kVmRoutine));
            }
            log.push_back(label.size() == 64 && label.back() == 'x' ? "first:after" : "corrupt");
        });
        ASSERT_TRUE(vm->cpu.prepareCall(kVmEntry, {}));
        const LegacyGuestRunResult result = vm->runGuest(std::nullopt, 1000, false);
        EXPECT_EQ(result.state, c.expectedState) << c.name;
        EXPECT_EQ(log, c.expectedLog) << c.name;
    }
}

} // namespace
} // namespace cx::game
