#include "game/vm/hooks/aim_and_flame_hooks.h"

#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/guest_ram_view.h"
#include "game/vm/core/host_call_registers.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace cx::game {

namespace {

using psx::R3000Cpu;
using psx::R3000Registers;

constexpr std::uint32_t kPointBytes = 12; // x, y, z guest words

// The flame unit: its object, its actor kind and the bounds its actor-kind table is read within.
constexpr std::uint32_t kFlameUnitObject = 9;
constexpr std::uint16_t kFlameUnitActorKind = 60;
constexpr std::uint32_t kFlameActorKindRecordLimit = 4096;

template <std::size_t N>
bool isOneOf(const std::array<std::uint32_t, N>& addresses, std::uint32_t address) noexcept {
    return std::ranges::find(addresses, address) != addresses.end();
}

// A guest coordinate from a native value: finite and within the signed 32-bit range before rounding.
std::optional<std::int32_t> guestCoordinate(double value) noexcept {
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(std::lround(value));
}

// The start and end points of the host camera ray in guest orientation, the end rayLength guest units along
// the direction; none when a value is not finite, the direction has no length or a coordinate does not fit.
std::optional<std::array<std::int32_t, 6>> guestAimRayPoints(const LegacyHostAimRay& ray,
                                                              std::int32_t rayLength) noexcept {
    const double length = std::hypot(ray.directionX, ray.directionY, ray.directionZ);
    if (!std::isfinite(ray.originX) || !std::isfinite(ray.originY) || !std::isfinite(ray.originZ) ||
        !std::isfinite(length) || length <= 1e-6) {
        return std::nullopt;
    }
    const double k = rayLength / length;
    // Native orientation is (x, -y, z) of the guest's.
    const std::array<double, 6> values = {ray.originX,
                                          -ray.originY,
                                          ray.originZ,
                                          ray.originX + k * ray.directionX,
                                          -ray.originY - k * ray.directionY,
                                          ray.originZ + k * ray.directionZ};
    std::array<std::int32_t, 6> points{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::optional<std::int32_t> coordinate = guestCoordinate(values[i]);
        if (!coordinate) {
            return std::nullopt;
        }
        points[i] = *coordinate;
    }
    return points;
}

// Observing the retail aim-ray routine: from one of the served calls, while host aiming is on, the ray record's
// start and end points become the host camera ray; the routine then casts it as its own.
void steerAimRay(LegacyGameplayVm& vm, const LegacyHostAimRayProfile& profile, LegacyHostCallContext& context) {
    context.runOriginal = true;
    R3000Cpu& cpu = vm.cpu;
    if (!isOneOf(profile.callerAddresses, guestRegister(cpu, R3000Registers::kRa)) || !vm.hostAimRay.enabled ||
        profile.rayLength <= 0) {
        return;
    }
    const std::uint32_t record = guestArgument(cpu, 0);
    const std::uint64_t startField = std::uint64_t{record} + profile.startPointerOffset;
    const std::uint64_t endField = std::uint64_t{record} + profile.endPointerOffset;
    const GuestRamView ram(cpu);
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    if (!isGuestRamRecord(record, 4) || !ram.read(startField, start) || !ram.read(endField, end) ||
        !isGuestRamRecord(start, kPointBytes) || !isGuestRamRecord(end, kPointBytes)) {
        return;
    }
    // The routine would read a point that the other's words had half overwritten.
    if (std::uint64_t{start} < std::uint64_t{end} + kPointBytes &&
        std::uint64_t{end} < std::uint64_t{start} + kPointBytes) {
        return;
    }
    const std::optional<std::array<std::int32_t, 6>> points = guestAimRayPoints(vm.hostAimRay, profile.rayLength);
    if (!points) {
        return;
    }
    const std::array<std::uint32_t, 6> addresses = {start, start + 4, start + 8, end, end + 4, end + 8};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (!cpu.writeWord(addresses[i], static_cast<std::uint32_t>((*points)[i]))) {
            return;
        }
    }
}

// The native answer for the flame unit looking at the player: none when the flame unit, the player or their
// positions cannot be found in guest RAM as the flame unit's call describes them.
std::optional<bool> nativeFlameLineOfSight(LegacyGameplayVm& vm, std::uint32_t playerIndex) {
    R3000Cpu& cpu = vm.cpu;
    const LegacyNativeMissionBridgeProfile bridge;
    const std::optional<std::uint32_t> flame = findGuestObjectActor(cpu, bridge, kFlameUnitObject);
    if (!flame) {
        return std::nullopt;
    }
    std::uint32_t player = 0;
    std::uint16_t index = 0;
    if (!cpu.readWord(bridge.playerActor, player) || !isGuestRamRange(player, 4) ||
        !cpu.readHalf(player + kLegacyActorIndexOffset, index) || index != playerIndex) {
        return std::nullopt;
    }
    std::uint32_t objects = 0;
    std::uint32_t kinds = 0;
    std::uint32_t kindCount = 0;
    std::uint32_t kind = 0;
    if (!cpu.readWord(bridge.objectTable, objects) || !cpu.readWord(bridge.actorKindRecords, kinds) ||
        !cpu.readWord(bridge.actorKindRecordCount, kindCount)) {
        return std::nullopt;
    }
    // Word +0 of the flame unit's object record: the index of its actor-kind record.
    const std::uint64_t kindField = std::uint64_t{objects} + kLegacyObjectRecordSize * kFlameUnitObject;
    if (!GuestRamView(cpu).read(kindField, kind)) {
        return std::nullopt;
    }
    std::uint16_t actorKind = 0;
    if (kind >= kindCount || kindCount > kFlameActorKindRecordLimit ||
        !isGuestRamRange(kinds, std::uint64_t{kLegacyActorKindRecordSize} * kindCount) ||
        !cpu.readHalf(kinds + kLegacyActorKindRecordSize * kind, actorKind) || actorKind != kFlameUnitActorKind) {
        return std::nullopt;
    }
    const std::optional<LegacyNativePoint> observer = readGuestActorPosition(cpu, *flame);
    const std::optional<LegacyNativePoint> target = readGuestActorPosition(cpu, player);
    if (!observer || !target) {
        return std::nullopt;
    }
    return vm.lineOfSight(*observer, *target, isGuestActorCrouching(cpu, player));
}

// Observing the retail line-of-sight routine: at the flame unit's own calls, a native test (or a present
// override of false) that says the player is hidden answers 0 in the routine's place; every other call, and a
// visible player, leave the retail test to decide.
void answerFlameLineOfSight(LegacyGameplayVm& vm, const LegacyPark2FlameLosProfile& profile,
                            LegacyHostCallContext& context) {
    context.runOriginal = true;
    R3000Cpu& cpu = vm.cpu;
    if (!vm.lineOfSight && !(vm.flameLosOverridePresent && !vm.flameLosOverride)) {
        return;
    }
    // The caller list first, so that only the known call sites' code is read.
    const std::uint32_t ra = guestRegister(cpu, R3000Registers::kRa);
    std::uint32_t callWord = 0;
    std::uint32_t delaySlotWord = 0;
    std::uint32_t target = 0;
    if (ra <= 7 || !isOneOf(profile.callerAddresses, ra) || !cpu.readWord(ra - 8, callWord) ||
        !cpu.readWord(ra - 4, delaySlotWord) || !cpu.readWord(profile.targetWordAddress, target) ||
        callWord != profile.callWord || delaySlotWord != profile.delaySlotWord ||
        guestArgument(cpu, 0) != profile.expectedA0 || guestArgument(cpu, 1) != profile.expectedA1 ||
        guestArgument(cpu, 2) != profile.expectedA2 || guestArgument(cpu, 3) != target) {
        return;
    }
    bool visible = vm.flameLosOverride; // false whenever no native test is installed
    if (vm.lineOfSight) {
        const std::optional<bool> answer = nativeFlameLineOfSight(vm, target);
        if (!answer) {
            return;
        }
        visible = *answer;
    }
    if (visible) {
        return;
    }
    returnToGuest(cpu, 0);
    context.runOriginal = false;
}

} // namespace

void LegacyGameplayVm::bindCorvaneUsaV11Park2FlameLosHook(const LegacyPark2FlameLosProfile& profile) {
    bindHostCall(profile.hookAddress, [vm = this, profile](LegacyHostCallContext& context) {
        answerFlameLineOfSight(*vm, profile, context);
    });
}

void LegacyGameplayVm::bindCorvaneUsaV11HostAimRayHook(const LegacyHostAimRayProfile& profile) {
    bindHostCall(profile.hookAddress, [vm = this, profile](LegacyHostCallContext& context) {
        steerAimRay(*vm, profile, context);
    });
}

} // namespace cx::game
