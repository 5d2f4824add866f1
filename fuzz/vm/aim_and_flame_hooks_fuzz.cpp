// Coverage: src/game/vm/hooks/aim_and_flame_hooks.cpp src/game/vm/hooks/guest_pad_input.cpp:writeGuestInventory
// The host aim ray and Park2 flame line-of-sight hooks, and the inventory write, over guest RAM that the input
// writes (the retail globals and a pool of records their pointers may reach), with registers, the host ray and
// the flame settings from the input. Each hook is called as the run loop calls it; the invariants of what it
// may change (guest RAM byte by byte, the registers, its outcome) are checked.
#include "aim_and_flame_hooks_input.h"
#include "fuzz_check.h"
#include "game/profiles/legacy_inventory_record.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/hooks/aim_and_flame_hooks.h"
#include "gameplay_vm_fuzz.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyHostCallContext;
using cx::psx::R3000Cpu;
using cx::psx::R3000Registers;
namespace af = cx::fuzz::aim_flame;

// The same profiles bind the hooks and feed the checks, so both sides agree on addresses, callers
// and ray length.
const cx::game::LegacyHostAimRayProfile kAim;
const cx::game::LegacyPark2FlameLosProfile kFlame;

using cx::fuzz::check;

// The hooks are bound once, on the first call. Later inputs get the same VM with its RAM,
// registers and settings as the last input left them, so the entry point must set or clear
// whatever a hook reads.
LegacyGameplayVm& boundVm() {
    static LegacyGameplayVm& vm = []() -> LegacyGameplayVm& {
        LegacyGameplayVm& shared = cx::fuzz::sharedGameplayVm();
        shared.bindCorvaneUsaV11HostAimRayHook(kAim);
        shared.bindCorvaneUsaV11Park2FlameLosHook(kFlame);
        return shared;
    }();
    return vm;
}

// Clears the region first so that nothing from the previous input shows through, then moves data
// and length past the bytes used. With 5000 bytes left, the globals take 4096, and the pool takes
// 904 and stays zero after them.
void fill(R3000Cpu& cpu, std::uint32_t at, std::uint32_t size, const std::uint8_t*& data, std::size_t& length) {
    const std::span<std::uint8_t> ram = cpu.hostSpan(at, size);
    std::memset(ram.data(), 0, ram.size());
    const std::size_t used = std::min<std::size_t>(length, size);
    std::copy_n(data, used, ram.begin());
    data += used;
    length -= used;
}

std::uint32_t wordAt(const std::uint8_t* data) {
    std::uint32_t value = 0;
    std::memcpy(&value, data, 4);
    return value;
}

// Reads from a RAM image, either the snapshot or the live bytes. There is no bounds check, so the
// caller must first establish that the address lies in guest RAM.
std::uint32_t guestWord(const std::uint8_t* ram, std::uint32_t address) {
    std::uint32_t value = 0;
    std::memcpy(&value, ram + (address - cx::game::kGuestRamBase), 4);
    return value;
}

// One unsigned comparison covers both ends: an address below start wraps to a huge difference and
// fails.
bool within(std::uint32_t address, std::uint32_t start, std::uint32_t length) {
    return address - start < length;
}

// The guest RAM addresses whose bytes differ from before: block by block with memcmp, which the coverage
// instrumentation leaves alone, then byte by byte within a block that differs.
std::vector<std::uint32_t> changedAddresses(const std::vector<std::uint8_t>& before, const R3000Cpu& cpu) {
    // The RAM size must be a multiple of this, since whole blocks are compared.
    constexpr std::size_t kBlock = 4096;
    std::vector<std::uint32_t> changed;
    const std::uint8_t* after = cpu.ramBytes().data();
    for (std::size_t block = 0; block < before.size(); block += kBlock) {
        if (std::memcmp(before.data() + block, after + block, kBlock) == 0) {
            continue;
        }
        for (std::size_t i = block; i < block + kBlock; ++i) {
            if (before[i] != after[i]) {
                changed.push_back(cx::game::kGuestRamBase + static_cast<std::uint32_t>(i));
            }
        }
    }
    return changed;
}

// The aim hook changes at most the two points that the record names, and only with a usable ray from a served
// call; the end lies rayLength along the direction from the start, y negated, to within rounding.
void checkAim(const std::vector<std::uint8_t>& before, const R3000Cpu& cpu, const LegacyGameplayVm& vm,
              std::uint32_t ra, std::uint32_t record) {
    const std::vector<std::uint32_t> changed = changedAddresses(before, cpu);
    // No change is accepted for any input: the hook may have declined, or written the values
    // already there.
    if (changed.empty()) {
        return;
    }
    check(std::ranges::find(kAim.callerAddresses, ra) != kAim.callerAddresses.end() && vm.hostAimRay.enabled);
    // Must come before the reads below, which take the two point addresses from the record.
    check(record % 4 == 0 && cx::game::isGuestRamRange(record, 8));
    // Taken from the snapshot, because a point may overlap the record and the hook's write would
    // then have replaced these pointers.
    const std::uint32_t start = guestWord(before.data(), record);
    const std::uint32_t end = guestWord(before.data(), record + 4);
    // The two 12-byte points must not overlap. Starts at 0x200 and 0x300 pass; 0x200 and 0x208 do
    // not, so for that seed any change is a failure.
    check(start % 4 == 0 && end % 4 == 0 && cx::game::isGuestRamRange(start, 12) &&
          cx::game::isGuestRamRange(end, 12) && (start + 12 <= end || end + 12 <= start));
    for (const std::uint32_t address : changed) {
        check(within(address, start, 12) || within(address, end, 12));
    }
    const cx::game::LegacyHostAimRay& ray = vm.hostAimRay;
    const double length = std::hypot(ray.directionX, ray.directionY, ray.directionZ);
    // Rejects infinite, NaN and near-zero directions, so the division below is well defined.
    check(std::isfinite(length) && length > 1e-6);
    const double k = kAim.rayLength / length;
    // A direction of (0, 0, 2) has length 2, so k is half of rayLength and the expected offset is
    // rayLength along z.
    const std::array<double, 3> along = {k * ray.directionX, -k * ray.directionY, k * ray.directionZ};
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Subtracted as doubles, since the difference of two 32-bit coordinates can overflow an
        // int.
        const double difference = static_cast<double>(static_cast<std::int32_t>(guestWord(cpu.ramBytes().data(), end + 4 * i))) -
                                  static_cast<std::int32_t>(guestWord(cpu.ramBytes().data(), start + 4 * i));
        // Rounding to the nearest integer can shift each point by half a unit, hence their
        // difference by up to one.
        check(std::fabs(difference - along[i]) <= 1.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The ray's six doubles end exactly at byte 72, so this one test covers every header read
    // below.
    if (size < af::kHeaderSize) {
        return 0;
    }
    LegacyGameplayVm& vm = boundVm();
    R3000Cpu& cpu = vm.cpu;
    const std::uint8_t* header = data;
    const std::uint8_t* rest = data + af::kHeaderSize;
    std::size_t restSize = size - af::kHeaderSize;
    fill(cpu, af::kGlobals, af::kGlobalsSize, rest, restSize);
    fill(cpu, af::kPool, af::kPoolSize, rest, restSize);

    const std::uint8_t flags = header[af::kFlags];
    // A MIPS call returns past its delay slot, so the call stands at ra - 8 and the delay slot at
    // ra - 4. Zeros are written when the flag is clear, or an earlier input's words would remain.
    for (const std::uint32_t ra : kFlame.callerAddresses) {
        const bool plant = (flags & af::kPlantCallSite) != 0;
        cpu.writeWord(ra - 8, plant ? kFlame.callWord : 0);
        cpu.writeWord(ra - 4, plant ? kFlame.delaySlotWord : 0);
    }
    std::array<std::uint32_t, 4> arguments{};
    for (std::size_t i = 0; i < 4; ++i) {
        arguments[i] = wordAt(header + af::kArguments + 4 * i);
    }
    const std::array<std::uint32_t, 6> returns = {kAim.callerAddresses[0],   kAim.callerAddresses[1],
                                                  kAim.callerAddresses[2],   kFlame.callerAddresses[0],
                                                  kFlame.callerAddresses[1], wordAt(header + af::kRawReturn)};
    // Picked independently of the operation, so each hook also meets the other's callers and
    // arbitrary addresses. A pick byte of 10 gives 10 % 6 = 4, the second flame caller.
    const std::uint32_t ra = returns[header[af::kReturnPick] % returns.size()];
    std::array<double, 6> ray{};
    // Raw bit patterns, so NaN, infinities and denormals reach the hook too.
    std::memcpy(ray.data(), header + af::kRay, sizeof(ray));
    vm.hostAimRay = {ray[0], ray[1], ray[2], ray[3], ray[4], ray[5], (flags & af::kAimEnabled) != 0};
    vm.flameLosOverridePresent = (flags & af::kOverridePresent) != 0;
    vm.flameLosOverride = (flags & af::kOverrideValue) != 0;
    int nativeCalls = 0;
    if ((flags & af::kNativeTest) != 0) {
        // Captures a local by reference, so lineOfSight must be cleared on both ways out of this
        // function.
        vm.lineOfSight = [&nativeCalls, answer = (flags & af::kNativeAnswer) != 0](
                             const cx::game::LegacyNativePoint&, const cx::game::LegacyNativePoint&, bool) {
            ++nativeCalls;
            return answer;
        };
    } else {
        vm.lineOfSight = nullptr;
    }

    static std::vector<std::uint8_t> before(cpu.ramBytes().size());
    // Taken after all the setup writes, or they would count as changes made by the hook.
    std::memcpy(before.data(), cpu.ramBytes().data(), before.size());
    R3000Registers& r = cpu.registers();
    const std::uint32_t operation = header[af::kOperation] % 3;
    if (operation == 2) {
        cx::game::LegacyInventoryRecord inventory;
        inventory.currentWeaponSlot = arguments[0];
        inventory.weaponMask = arguments[1];
        inventory.ammo.fill(static_cast<std::uint16_t>(arguments[2]));
        inventory.maximum.fill(static_cast<std::uint16_t>(arguments[3]));
        const cx::game::LegacyNativeMissionBridgeProfile profile;
        // Looked up before the write, so the expectation rests on the RAM as the input left it.
        const auto player = cx::game::findPlayerObjectRecord(cpu, profile);
        const bool written = vm.writeGuestInventory(inventory, profile);
        check(written == player.has_value());
        for (const std::uint32_t address : changedAddresses(before, cpu)) {
            // Without a player no byte may change. At object + 36 only the low byte is allowed; a
            // change at + 37 fails.
            check(player && (within(address, profile.currentWeapon, 4) || within(address, profile.weaponMask, 4) ||
                             within(address, profile.inventoryPairs, 4 * cx::game::kLegacyWeaponSlotCount) ||
                             address == player->object + 36));
        }
        vm.lineOfSight = nullptr;
        return 0;
    }

    // A word of 0x100 becomes pool + 0x100, while one with the top bit set is used unchanged and
    // may be misaligned or outside RAM.
    const std::uint32_t record = af::aimRecordAddress(arguments[0]);
    for (std::size_t i = 0; i < 4; ++i) {
        r.words[R3000Registers::kA0 + i] = operation == 0 && i == 0 ? record : arguments[i];
    }
    r.words[R3000Registers::kRa] = ra;
    // A marker that makes a result of 0 distinguishable from an untouched register.
    r.words[R3000Registers::kV0] = 0xDEADBEEF;
    // Registers outlive an input; a delayed load left over must not carry into this one.
    r.pendingLoad = {};
    const R3000Registers registersBefore = r;
    // The lookup below is dereferenced without a test, which relies on boundVm() having bound both
    // hooks.
    LegacyHostCallContext context{&vm};
    (*vm.findHostCall(operation == 0 ? kAim.hookAddress : kFlame.hookAddress))(context);
    check(context.ok);

    if (operation == 0) {
        // The aim hook only adjusts memory: the guest routine still has to run, with its registers
        // intact.
        check(context.runOriginal && r == registersBefore);
        checkAim(before, cpu, vm, ra, record);
    } else {
        check(changedAddresses(before, cpu).empty());
        check(nativeCalls <= 1);
        // The native test may be consulted only for a flame caller with these three arguments; the
        // fourth is left open.
        if (nativeCalls == 1) {
            check(std::ranges::find(kFlame.callerAddresses, ra) != kFlame.callerAddresses.end());
            check(arguments[0] == 13 && arguments[1] == 5 && arguments[2] == 666);
        }
        if (context.runOriginal) {
            check(r == registersBefore);
        } else {
            // The hook replaces the guest's result only to answer "not visible", and only where
            // the call words were planted.
            check(r.words[R3000Registers::kV0] == 0 && (flags & af::kPlantCallSite) != 0);
            // If the native test was asked, it must have answered no. Otherwise no test may be
            // installed and the override must be present and false, so an installed test rules out
            // the override. Flags 0x22 take the first case and 0x24 the second; with 0x32 the test
            // answers yes and the original must run.
            check(nativeCalls == 1 ? (flags & af::kNativeAnswer) == 0
                                   : (flags & af::kNativeTest) == 0 && vm.flameLosOverridePresent &&
                                         !vm.flameLosOverride);
            // Apart from v0, even a replaced call must leave the register file as it was.
            R3000Registers expected = registersBefore;
            expected.words[R3000Registers::kV0] = 0;
            check(r == expected);
        }
    }
    // Drops the lambda before nativeCalls goes out of scope.
    vm.lineOfSight = nullptr;
    return 0;
}
