#pragma once

// The guest's weapon-cycle routine as the weapon-change tests model it, in place of the retail routine: on
// the guest's own current-weapon word and weapon mask, a press with a direction after five presses without
// one moves the weapon one step against that direction over the held weapons, and a release ends the step.
// The walk here is written from the weapon tables alone, so that it checks the session's planning rather than
// repeating it. A deaf guest logs every call and ignores it; a refusing one stops the run as a routine that
// never returns.

#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/session/player/weapon_table.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/routine_stubs.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace cx::test {

// One call of the routine: (pressed, direction).
using WeaponCycleCall = std::pair<bool, std::int32_t>;

class GuestWeaponCycle {
public:
    static constexpr int kHoldPresses = 5;

    explicit GuestWeaponCycle(game::LegacyGameplayVm& vm)
        : stubs_(vm) {
        stubs_.place(profile().weaponCycleRoutine, [this](game::LegacyGameplayVm& guest) { answer(guest); });
    }
    GuestWeaponCycle(const GuestWeaponCycle&) = delete; // the bound routine keeps this object
    GuestWeaponCycle& operator=(const GuestWeaponCycle&) = delete;

    // From now on every call stops the run.
    void refuse() { stubs_.refuse(profile().weaponCycleRoutine); }

    bool deaf = false;

    // The calls since the last take, as (pressed, direction); the log is emptied.
    std::vector<WeaponCycleCall> take() {
        std::vector<WeaponCycleCall> calls;
        for (const RoutineCall& call : stubs_.calls()) {
            calls.emplace_back(call.arguments[0] != 0, static_cast<std::int32_t>(call.arguments[1]));
        }
        stubs_.clear();
        return calls;
    }

    // The calls of one step played in direction d.
    static std::vector<WeaponCycleCall> stepCalls(std::int32_t direction) {
        std::vector<WeaponCycleCall> calls(kHoldPresses, {true, 0});
        calls.emplace_back(true, -direction);
        calls.emplace_back(false, 0);
        return calls;
    }

private:
    static const game::LegacyNativeMissionBridgeProfile& profile() {
        static const game::LegacyNativeMissionBridgeProfile kProfile;
        return kProfile;
    }

    void answer(game::LegacyGameplayVm& guest) {
        if (deaf) {
            return;
        }
        const RoutineCall& call = stubs_.calls().back();
        const bool pressed = call.arguments[0] != 0;
        const auto direction = static_cast<std::int32_t>(call.arguments[1]);
        if (!pressed) {
            presses_ = 0;
            return;
        }
        if (direction == 0) {
            ++presses_;
            return;
        }
        if (presses_ >= kHoldPresses) {
            moveWeapon(guest, -direction);
        }
        presses_ = 0;
    }

    static void moveWeapon(game::LegacyGameplayVm& guest, std::int32_t direction) {
        std::uint32_t current = 0;
        std::uint32_t mask = 0;
        if (!guest.cpu.readWord(profile().currentWeapon, current) ||
            !guest.cpu.readWord(profile().weaponMask, mask)) {
            return;
        }
        const auto& table = direction > 0 ? game::kNextWeaponTable : game::kPreviousWeaponTable;
        const std::uint32_t start = current < table.size() ? current : 0;
        std::uint32_t at = start;
        for (std::size_t moves = 0; moves < table.size(); ++moves) {
            at = table[at];
            if (at == start) {
                return;
            }
            if ((mask >> at & 1u) != 0) {
                guest.cpu.writeWord(profile().currentWeapon, at);
                return;
            }
        }
    }

    RoutineStubs stubs_;
    int presses_ = 0;
};

} // namespace cx::test
