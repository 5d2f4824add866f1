/*
 * Checks which guest addresses the VM answers with host functions, and which binder put them
 * there. One table pairs the addresses with their binders, and the tests walk it against VMs in
 * different states: freshly built, with both binders run, and with the virtual CD detached again.
 * One address, the CD sync, belongs to two binders, so the order of binding decides who answers
 * it. The remaining tests call through a BIOS vector from guest code and look at the actuator
 * bytes sampled while binding.
 */
#include "game/vm/cd/legacy_virtual_cd.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/disc/opened_mission_disc.h"
#include "support/machine/mips_code.h"
#include "support/vm/host_call_rig.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace cx::game {
namespace {

// The retail hook table in binding order. Its families are bound by the VM's constructor (constructor), by
// bindRetailHostCalls (retail), or by the virtual-CD binder (cd); families that have not been built yet
// (pending) are listed so that the table stays whole.
enum class Binder { Pending, Constructor, Retail, Cd };
struct Row {
    std::uint32_t address;
    Binder binder;
};
// 6 rows belong to the constructor, 61 to the retail binder and 12 to the CD binder, 79 in all. A
// new row must be counted in the size test below.
constexpr Row kTable[] = {
    {0x80069CB0, Binder::Constructor}, {0x8005A638, Binder::Constructor}, {0x8003D6F0, Binder::Constructor},
    {0x8005F468, Binder::Constructor}, {0x8005805C, Binder::Constructor}, {0x8007157C, Binder::Constructor},
    {0xBFC02200, Binder::Retail},  {0xBFC02230, Binder::Retail},  {0x800EC884, Binder::Retail},
    {0x800EC894, Binder::Retail},  {0x800EC8A4, Binder::Retail},  {0x800EC8D4, Binder::Retail},
    {0x800EC8E4, Binder::Retail},  {0x800EC924, Binder::Retail},  {0x800E3F54, Binder::Retail},
    {0x800E3F34, Binder::Retail},  {0x800E3F44, Binder::Retail},  {0x800E6E74, Binder::Retail},
    {0x800C5050, Binder::Retail},  {0x800C973C, Binder::Retail},  {0x800C934C, Binder::Retail},
    {0x80015364, Binder::Retail},  {0x8003A3C8, Binder::Retail},  {0x80031214, Binder::Retail},
    {0x800622A4, Binder::Retail},  {0x800633C8, Binder::Retail},  {0x800592FC, Binder::Retail},
    {0x800595F8, Binder::Retail},  {0x80059CC0, Binder::Retail},  {0x800261D8, Binder::Retail},
    {0x80026554, Binder::Retail},  {0x80025FC4, Binder::Retail},  {0x800264DC, Binder::Retail},
    {0x800264A8, Binder::Retail},  {0x8008D6A0, Binder::Retail},  {0x800905DC, Binder::Retail},
    {0x8006784C, Binder::Retail},  {0x80017530, Binder::Retail},  {0x80085D04, Binder::Retail},
    {0x8008582C, Binder::Retail},  {0x80085EB0, Binder::Retail},  {0x800E4C84, Binder::Retail},
    {0x800E5000, Binder::Retail},  {0x800E5184, Binder::Retail},  {0x800E52AC, Binder::Retail},
    {0x800E7CA4, Binder::Retail},  {0x800E41E4, Binder::Retail},  {0x800E4214, Binder::Retail},
    {0x800E4248, Binder::Retail},  {0x800EC2A4, Binder::Retail},  {0x80141828, Binder::Retail},
    {0x801418BC, Binder::Retail},  {0x8013E8F4, Binder::Retail},  {0x800EC84C, Binder::Retail},
    {0x800EC914, Binder::Retail},  {0x800E4184, Binder::Retail},  {0x800E41B4, Binder::Retail},
    {0x800FF454, Binder::Retail},  {0x800FF894, Binder::Retail},  {0x800E54EC, Binder::Retail},
    {0x800EECEC, Binder::Retail},  {0x800EE648, Binder::Retail},  {0x800F0520, Binder::Retail},
    {0x800DDC34, Binder::Retail},  {0x000000A0, Binder::Retail},  {0x000000B0, Binder::Retail},
    {0x800E6D60, Binder::Retail},  {0x800DEEF4, Binder::Cd},      {0x800DF148, Binder::Cd},
    {0x800DF198, Binder::Cd},      {0x800DF32C, Binder::Cd},      {0x800DF3B0, Binder::Cd},
    {0x800DEC7C, Binder::Cd},      {0x800DEC48, Binder::Cd},      {0x800DEB50, Binder::Cd},
    {0x800ED5C0, Binder::Cd},      {0x800ED6FC, Binder::Cd},      {0x800F0384, Binder::Cd},
    {0x800F0520, Binder::Cd},
};
constexpr std::uint32_t kCdSync = 0x800F0520;

// Keeps the table's order. 0x800F0520 comes back for both Retail and Cd, so callers that expect it
// bound or unbound must allow for the shared row.
std::vector<std::uint32_t> addressesOf(Binder binder) {
    std::vector<std::uint32_t> addresses;
    for (const Row& row : kTable) {
        if (row.binder == binder) {
            addresses.push_back(row.address);
        }
    }
    return addresses;
}

TEST(RetailHostBinding, TheTableHas79RowsAt78AddressesAndOnlyTheCdSyncTwice) {
    EXPECT_EQ(std::size(kTable), 79u);
    std::set<std::uint32_t> distinct;
    std::vector<std::uint32_t> repeated;
    for (const Row& row : kTable) {
        // insert reports false in second for an address already in the set, so 79 rows with one
        // repeat leave 78 distinct ones.
        if (!distinct.insert(row.address).second) {
            repeated.push_back(row.address);
        }
    }
    EXPECT_EQ(distinct.size(), 78u);
    EXPECT_EQ(repeated, std::vector<std::uint32_t>{kCdSync});
}

// The initializer of cd runs before the constructor body, so the disc exists when it is bound. The
// rig keeps its own reference, which the detaching test counts.
struct BoundRig {
    BoundRig() {
        // The retail binder runs first so that the CD binder's sync is the one that stays at
        // 0x800F0520.
        rig.vm->bindRetailHostCalls();
        rig.vm->bindCorvaneUsaV11VirtualCdCalls(cd);
    }
    // The v0 that the call bound at address gives a guest call with these arguments.
    std::uint32_t answer(std::uint32_t address, std::vector<std::uint32_t> arguments,
                         std::vector<test::RegisterPreset> presets = {}) {
        const LegacyGuestRunResult result = rig.call({address, std::move(arguments), std::move(presets)});
        EXPECT_TRUE(result.returnedToHost()) << std::hex << address;
        return result.v0;
    }

    test::HostCallRig rig;
    std::shared_ptr<LegacyVirtualCd> cd = LegacyVirtualCd::create(test::sharedOpenedMissionDisc().image);
};

TEST(RetailHostBinding, BothBindersBindEveryAddressTheirFamiliesOwn) {
    test::HostCallRig bare; // only the constructor's families
    for (const Row& row : kTable) {
        // Comparing two booleans checks both directions: constructor rows must be bound and all
        // other rows must not be yet.
        EXPECT_EQ(bare.vm->findHostCall(row.address) != nullptr, row.binder == Binder::Constructor)
            << std::hex << row.address;
    }
    BoundRig bound;
    for (const Binder binder : {Binder::Constructor, Binder::Retail, Binder::Cd}) {
        for (const std::uint32_t address : addressesOf(binder)) {
            EXPECT_NE(bound.rig.vm->findHostCall(address), nullptr) << std::hex << address;
        }
    }
}

TEST(RetailHostBinding, TheCdSyncOfTheVirtualCdReplacesTheBootstrapOne) {
    test::HostCallRig retailOnly;
    retailOnly.vm->bindRetailHostCalls();
    // Same call, different answers: 2 here and 0 below show which of the two functions is bound.
    EXPECT_EQ(retailOnly.call({kCdSync, {0, 0}}).v0, 2u); // the bootstrap stub

    BoundRig bound;
    EXPECT_EQ(bound.answer(kCdSync, {0, 0}), 0u); // the virtual CD's sync
}

TEST(RetailHostBinding, DetachingTheCdUnbindsItsAddressesAndLeavesTheCdSyncUnbound) {
    BoundRig bound;
    bound.rig.vm->bindCorvaneUsaV11VirtualCdCalls(nullptr);
    for (const std::uint32_t address : addressesOf(Binder::Cd)) {
        // For the shared sync address this also shows that the bootstrap function does not come
        // back once the CD one is removed.
        EXPECT_EQ(bound.rig.vm->findHostCall(address), nullptr) << std::hex << address;
    }
    EXPECT_EQ(bound.rig.vm->machine.cdrom.media, nullptr);
    EXPECT_EQ(bound.rig.vm->virtualCd, nullptr);
    // One owner left, the rig itself, means the VM has dropped its references to the CD.
    EXPECT_EQ(bound.cd.use_count(), 1);
    // The rest of the retail family stays.
    for (const std::uint32_t address : addressesOf(Binder::Retail)) {
        if (address != kCdSync) {
            EXPECT_NE(bound.rig.vm->findHostCall(address), nullptr) << std::hex << address;
        }
    }
}

TEST(RetailHostBinding, TheBiosVectorsAreDispatchedFromGuestCode) {
    BoundRig bound;
    constexpr std::uint32_t kBuffer = 0x80080000;
    // All bits start set, so clearing 2 bytes shows exactly: the guest is little-endian, and the
    // two lowest bytes go, leaving 0xFFFF0000.
    bound.rig.writeWord(kBuffer, 0xFFFFFFFF);
    // A0 function 0x28 zeroes a1 bytes at a0; the vectors lie outside KSEG0 RAM, in the map.
    bound.answer(0xA0, {kBuffer, 2}, {{test::mips::t1, 0x28}});
    EXPECT_EQ(bound.rig.word(kBuffer), 0xFFFF0000u);
    EXPECT_NE(bound.rig.vm->findHostCall(0xB0), nullptr);
}

TEST(RetailHostBinding, SetsTheDefaultActuatorWatchAndSamplesItOnce) {
    struct Case {
        std::array<std::uint8_t, 2> guestBytes;
        std::uint64_t changes;
    };
    // The bytes known before binding count as {0, 0}: a guest value of {0, 3} or {9, 0} is one
    // change, and {0, 0} is none.
    for (const Case c : {Case{{0, 0}, 0}, Case{{0, 3}, 1}, Case{{9, 0}, 1}}) {
        test::HostCallRig rig;
        // The bytes must be in RAM before the binder runs, since that is when they are sampled.
        ASSERT_TRUE(rig.vm->cpu.writeByte(0x80116888, c.guestBytes[0]));
        ASSERT_TRUE(rig.vm->cpu.writeByte(0x80116889, c.guestBytes[1]));
        rig.vm->bindRetailHostCalls();
        EXPECT_EQ(rig.vm->actuatorWatchAddress, 0x80116888u);
        EXPECT_EQ(rig.vm->actuatorWatchLength, 2u);
        EXPECT_EQ(rig.vm->actuatorChangeCount, c.changes);
        EXPECT_EQ(rig.vm->actuatorLastBytes, c.guestBytes);
    }
}

} // namespace
} // namespace cx::game
