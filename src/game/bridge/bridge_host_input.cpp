#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/hooks/guest_pad_input.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Host input that bypasses the pad: the host first-person movement writes the player's position and heading,
// the input feed steps the weapon selection and switches the retail first-person aim mode.
namespace cx::game {

namespace {

constexpr std::uint64_t kWeaponCycleBudget = 1'000'000;
constexpr std::uint64_t kFirstPersonAimBudget = 5'000'000;
constexpr std::string_view kFirstPersonAimStage = "host-first-person-aim";

// The position record holds the current position at +0 and the previous one at +64; the transform record
// its translation at +20..+28.
constexpr std::uint32_t kPreviousPositionOffset = 64;
constexpr std::uint32_t kTranslationXOffset = 20;
constexpr std::uint32_t kTranslationZOffset = 28;

std::uint32_t word(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// The guest keeps y pointing up. Negated in unsigned arithmetic: no signed overflow for any input.
std::uint32_t guestY(std::int32_t nativeY) {
    return 0u - static_cast<std::uint32_t>(nativeY);
}

// A fixed stop text; a failed allocation leaves the previous text, the halt happens regardless.
void setStopText(LegacyNativeMissionBridge::TextSlot& out, const char* text) noexcept {
    try {
        out.store(text);
    } catch (...) {
    }
}

} // namespace

bool LegacyNativeMissionBridge::writePlayerPosition(const LegacyPlayerPositionRequest& request) noexcept {
    if (!running || ended || stopped || !vm) {
        return false;
    }
    const std::array<std::int32_t, 3>& now = request.position;
    const std::array<std::int32_t, 3>& before = request.hasPreviousPosition ? request.previousPosition : now;
    if (now[1] == LegacyPlayerPositionRequest::kAbsentY || before[1] == LegacyPlayerPositionRequest::kAbsentY) {
        halt();
        return false;
    }
    const std::optional<LegacyPlayerObjectRecord> player =
        findPlayerObjectRecord(vm->cpu, LegacyNativeMissionBridgeProfile{});
    if (!player) {
        halt();
        return false;
    }
    const std::uint32_t position = player->position;
    const std::uint32_t previous = position + kPreviousPositionOffset;
    const std::array<std::pair<std::uint32_t, std::uint32_t>, 8> writes{{
        {position, word(now[0])},
        {position + 4, guestY(now[1])},
        {position + 8, word(now[2])},
        {previous, word(before[0])},
        {previous + 4, guestY(before[1])},
        {previous + 8, word(before[2])},
        {player->transform + kTranslationXOffset, word(now[0])},
        {player->transform + kTranslationZOffset, word(now[2])},
    }};
    // The records are found through guest pointers: one that leads into the I/O window is refused like a
    // write the core refuses, so that the host's values never reach a device register.
    for (const auto& [address, value] : writes) {
        if (!writeGuestMemoryWord(vm->cpu, address, value)) {
            halt();
            return false;
        }
    }
    return true;
}

bool LegacyNativeMissionBridge::writePlayerHeading(std::int32_t heading) noexcept {
    if (!running || ended || stopped || !vm) {
        return false;
    }
    const std::optional<LegacyPlayerObjectRecord> player =
        findPlayerObjectRecord(vm->cpu, LegacyNativeMissionBridgeProfile{});
    if (!player || !writeGuestYawRotation(vm->cpu, player->transform, heading)) {
        halt();
        return false;
    }
    return true;
}

bool LegacyNativeMissionBridge::stepWeaponCycle(bool pressed, std::int32_t direction) noexcept {
    if (!running || ended || !vm) {
        return false;
    }
    try {
        const LegacyNativeMissionBridgeProfile profile;
        const std::array<std::uint32_t, 2> arguments{pressed ? 1u : 0u, word(direction)};
        if (vm->cpu.prepareCall(profile.weaponCycleRoutine, arguments) &&
            vm->runGuest(std::nullopt, kWeaponCycleBudget, true).returnedToHost()) {
            return true;
        }
        // A refused set-up counts as a memory fault: no clean return either way.
    } catch (...) {
        // An exception from a host call inside the routine stops the bridge as a failed call does.
    }
    halt();
    return false;
}

bool LegacyNativeMissionBridge::setHostFirstPersonAim(bool on) noexcept {
    if (!running || ended || stopped || !vm) {
        return false;
    }
    try {
        const LegacyNativeMissionBridgeProfile profile;
        // The R1 press that asked for the mode must not also reach the guest as a shot.
        if (on) {
            extraButtons = static_cast<std::uint16_t>(extraButtons & ~kPadR1);
        }
        auto buttons = static_cast<std::uint16_t>(padButtons | extraButtons);
        if (on) {
            buttons = static_cast<std::uint16_t>(buttons & ~kPadR1);
        }
        if (!vm->writeGuestPad(buttons, padAxes, profile)) {
            setStopText(faultDetail, "stage=host-first-person-aim stop=pad-write");
            halt();
            return false;
        }
        const std::array<std::uint32_t, 1> arguments{on ? 1u : 0u};
        LegacyGuestRunResult result;
        if (vm->cpu.prepareCall(profile.firstPersonAimRoutine, arguments)) {
            result = vm->runGuest(std::nullopt, kFirstPersonAimBudget, true);
        } else {
            result.state = psx::R3000RunState::MemoryFault;
            result.pc = profile.firstPersonAimRoutine;
        }
        if (result.returnedToHost()) {
            return true;
        }
        std::string detail;
        formatGuestStopDetail(detail, kFirstPersonAimStage, result);
        if (!detail.empty()) {
            faultDetail.store(std::move(detail));
        }
        halt();
        return false;
    } catch (...) {
        setStopText(faultDetail, "stage=host-first-person-aim stop=exception");
        halt();
        return false;
    }
}

} // namespace cx::game
