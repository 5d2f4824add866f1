// The hooks that record the player's shots for the native renderer and the Agent bomb meter: the fire hook at
// each call inside the retail weapon routines that goes off when a weapon fires, and the segment hook at the
// entry of the routine that traces a shot. Both only observe: the guest instruction at their address always
// runs unchanged, and every refused read, mismatch or limit drops the event or segment silently.
#include "game/vm/hooks/weapon_event_hooks.h"

#include "game/vm/core/guest_memory.h"
#include "game/vm/core/host_call_registers.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/hooks/legacy_weapon_event.h"

#include <array>
#include <optional>

namespace cx::game {

namespace {

using psx::R3000Cpu;
using psx::R3000Registers;

constexpr std::uint32_t kMostEventsPerFrame = 16;
constexpr std::uint32_t kWeaponSlots = 26;
constexpr std::uint32_t kFifthArgument = 16; // sp + 16: a call's fifth argument word
constexpr std::uint32_t kLastKind = 7;       // the kind-6 site's event for slot 25

// The kind of the event that a fire site of this kind records for the weapon slot, or none when the slot
// does not fire there.
std::optional<std::uint8_t> eventKind(std::uint8_t siteKind, std::uint32_t slot) {
    bool fits = false;
    switch (siteKind) {
    case 0:
        fits = (slot >= 1 && slot <= 17 && slot != 3) || slot == 22;
        break;
    case 1:
        fits = slot == 19 || slot == 20;
        break;
    case 2:
    case 3:
        fits = slot == 18;
        break;
    case 4:
        fits = slot == 21;
        break;
    case 5:
        fits = slot == 23;
        break;
    case 6:
        if (slot == 25) {
            return kLastKind;
        }
        fits = slot == 24;
        break;
    default:
        break;
    }
    return fits ? std::optional<std::uint8_t>(siteKind) : std::nullopt;
}

bool readSigned16(R3000Cpu& cpu, std::uint32_t address, std::int16_t& value) {
    std::uint16_t half = 0;
    if (!readGuestMemoryHalf(cpu, address, half)) {
        return false;
    }
    value = static_cast<std::int16_t>(half);
    return true;
}

bool readPoint(R3000Cpu& cpu, std::uint32_t address, LegacyGuestPoint& point) {
    for (std::uint32_t i = 0; i < point.size(); ++i) {
        std::uint32_t word = 0;
        if (!readGuestMemoryWord(cpu, address + 4 * i, word)) {
            return false;
        }
        point[i] = static_cast<std::int32_t>(word);
    }
    return true;
}

struct WeaponFireHook {
    LegacyGameplayVm* vm;
    LegacyWeaponEventHookProfile profile;
    LegacyWeaponFireSite site;

    void operator()(LegacyHostCallContext& context) const {
        context.runOriginal = true;
        R3000Cpu& cpu = vm->cpu;
        const std::array<std::uint32_t, 2> callAndDelaySlot = {site.callWord, site.argumentWord};
        if (!guestWordsEqual(cpu, site.address, callAndDelaySlot) || profile.maxEvents < 1 ||
            profile.maxEvents > kMostEventsPerFrame || vm->weaponEvents.size() >= profile.maxEvents) {
            return;
        }
        std::uint32_t player = 0;
        std::int16_t shooter = 0;
        std::uint32_t slot = 0;
        std::uint32_t view = 0;
        std::int16_t focusActor = 0;
        if (!readGuestMemoryWord(cpu, profile.playerActor, player) || !isGuestRamRange(player, 1) ||
            !readSigned16(cpu, player + kLegacyActorIndexOffset, shooter) ||
            !readGuestMemoryWord(cpu, profile.currentWeapon, slot) ||
            !readGuestMemoryWord(cpu, profile.viewMode, view) ||
            !readSigned16(cpu, profile.focusActor, focusActor) || slot >= kWeaponSlots) {
            return;
        }
        const std::uint32_t a0 = guestArgument(cpu, 0);
        if (site.kind <= 1 && a0 != player && guestRegister(cpu, kGuestS2) != player) {
            return; // someone else fired
        }
        const std::optional<std::uint8_t> kind = eventKind(site.kind, slot);
        if (!kind || shooter < 0) {
            return;
        }
        LegacyWeaponEvent event;
        event.kind = *kind;
        event.weaponSlot = static_cast<std::uint8_t>(slot);
        event.shooterIndex = shooter;
        event.focusActorIndex = focusActor;
        event.viewModeTwoOrThree = view == 2 || view == 3;
        event.kindFourArgument = site.kind == 4 && a0 != 0;
        if (!readGuestMemoryWord(cpu, profile.focusMode, event.focusMode) ||
            !readPoint(cpu, profile.playerPosition, event.playerPosition) ||
            !readPoint(cpu, profile.secondPoint, event.secondPoint)) {
            return;
        }
        vm->weaponEvents.push_back(event);
    }
};

struct WeaponSegmentHook {
    LegacyGameplayVm* vm;
    LegacyWeaponEventHookProfile profile;

    // The newest shot event of the shooter that has room for another segment; null when there is none.
    LegacyWeaponEvent* eventOf(std::uint16_t shooter) const {
        for (auto it = vm->weaponEvents.rbegin(); it != vm->weaponEvents.rend(); ++it) {
            if (it->kind == 0 && static_cast<std::uint16_t>(it->shooterIndex) == shooter &&
                it->segmentCount < LegacyWeaponEvent::kMaxSegments) {
                return &*it;
            }
        }
        return nullptr;
    }

    void operator()(LegacyHostCallContext& context) const {
        context.runOriginal = true;
        R3000Cpu& cpu = vm->cpu;
        if (!guestWordsEqual(cpu, profile.segmentHookAddress, profile.segmentHookWords)) {
            return;
        }
        LegacyWeaponEvent* event = eventOf(static_cast<std::uint16_t>(guestArgument(cpu, 0)));
        if (event == nullptr) {
            return;
        }
        std::uint32_t end = 0;
        if (!readGuestMemoryWord(cpu, guestRegister(cpu, R3000Registers::kSp) + kFifthArgument, end)) {
            end = 0;
        }
        LegacyWeaponSegment segment;
        const std::uint32_t target = guestArgument(cpu, 1);
        if (!readPoint(cpu, guestArgument(cpu, 3), segment.start) || !readPoint(cpu, end, segment.end) ||
            !readGuestMemoryWord(cpu, profile.focusMode, segment.focusMode) ||
            (target != 0 && (!readSigned16(cpu, target + kLegacyActorIndexOffset, segment.targetIndex) ||
                             segment.targetIndex < 0))) {
            return;
        }
        segment.argument = static_cast<std::int16_t>(guestArgument(cpu, 2));
        segment.noTarget = target == 0;
        event->segments[event->segmentCount] = segment;
        ++event->segmentCount;
    }
};

} // namespace

void LegacyGameplayVm::bindCorvaneUsaV11WeaponEventHooks(const LegacyWeaponEventHookProfile& profile) {
    for (const LegacyWeaponFireSite& site : profile.fireSites) {
        bindHostCall(site.address, WeaponFireHook{this, profile, site});
    }
    bindHostCall(profile.segmentHookAddress, WeaponSegmentHook{this, profile});
}

} // namespace cx::game
