// The Agent damage and behaviour hooks over guest RAM that the input writes: the mission's globals, the
// fixed retail records they read, a pool of records that their pointers may reach, and the registers of the
// hooked routine. Every hook runs once per input, with Agent mode and the native line-of-sight answer from
// the input; each must let the guest go on (ok stays set) and change only the registers its rules allow.
// Coverage: src/game/vm/agent/agent_damage_hooks.cpp src/game/vm/agent/agent_behaviour_hooks.cpp
// Coverage: src/game/vm/agent/agent_hook_support.h
#include "fuzz_check.h"
#include "agent_hooks_fuzz.h"

#include "game/vm/agent/agent_behaviour_hooks.h"
#include "game/vm/agent/agent_damage_hooks.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "gameplay_vm_fuzz.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

using cx::game::LegacyGameplayVm;
using cx::psx::R3000Registers;
using namespace cx::fuzz::agent_hooks;

// The sites of every hook with the retail instruction words that it checks.
struct Site {
    std::uint32_t address;
    std::uint32_t word;      // at the site; 0 where the hook checks none
    std::uint32_t other = 0; // a second word the hook checks, at otherAddress
    std::uint32_t otherAddress = 0;
};
constexpr std::array<Site, 12> kSites{{
    {0x80069CB0, 0},
    {0x8005A638, 0x10400005, 0x30420002, 0x8005A634},
    {0x8003D6F0, 0x8F840A24},
    {0x8005F468, 0xAC430024},
    {0x8005805C, 0x27BDFFC8, 0xAFB1002C, 0x80058060},
    {0x8007157C, 0x0C01BF12},
    {0x80031214, 0x00880018},
    {0x800622A4, 0x2C420028},
    {0x800633C8, 0xA243004C},
    {0x800592FC, 0x28420A00},
    {0x800595F8, 0x28420A00},
    {0x80059CC0, 0x8FBF009C},
}};

// The registers a hook may change: v0, v1, a0, a3 and s0.
constexpr std::array<std::size_t, 5> kWritable{2, 3, 4, 7, 16};

LegacyGameplayVm& agentVm() {
    static LegacyGameplayVm& vm = []() -> LegacyGameplayVm& {
        LegacyGameplayVm& shared = cx::fuzz::sharedGameplayVm();
        shared.bindCorvaneUsaV11AgentEnemyAimHooks(cx::game::LegacyAgentEnemyAimProfile{});
        shared.bindCorvaneUsaV11AgentGrenadeAwarenessHook(cx::game::LegacyAgentGrenadeAwarenessProfile{});
        return shared;
    }();
    return vm;
}

using cx::fuzz::check;

// Reads the input front to back; past its end every read is 0.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint32_t word() {
        std::uint32_t value = 0;
        const std::size_t n = std::min<std::size_t>(4, size - std::min(at, size));
        std::memcpy(&value, data + std::min(at, size), n);
        at += 4;
        return value;
    }
    void fill(cx::psx::R3000Cpu& cpu, std::uint32_t address, std::uint32_t length) {
        const std::span<std::uint8_t> ram = cpu.hostSpan(address, length);
        std::memset(ram.data(), 0, ram.size());
        const std::size_t n = std::min<std::size_t>(length, size - std::min(at, size));
        std::memcpy(ram.data(), data + std::min(at, size), n);
        at += length;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LegacyGameplayVm& vm = agentVm();
    cx::psx::R3000Cpu& cpu = vm.cpu;
    Input input{data, size};

    const std::uint32_t switches = input.word();
    std::array<std::uint32_t, kInputRegisters.size()> registers{};
    for (std::uint32_t& r : registers) {
        r = input.word();
    }
    const std::uint32_t stack = kPool + (input.word() & (kPoolSize - 0x200 - 1) & ~3u);
    vm.agentMode = (switches & 1) != 0;
    const bool visible = (switches & 2) != 0;
    if ((switches & 4) != 0) {
        vm.lineOfSight = [visible](const cx::game::LegacyNativePoint&, const cx::game::LegacyNativePoint&,
                                   bool) { return visible; };
    } else {
        vm.lineOfSight = nullptr;
    }
    vm.agentHitTick = input.word();
    vm.agentHitTickSeen = (switches & 8) != 0;
    vm.agentHitCount = (switches & 16) != 0 ? 0xFFFFFFFF : input.word();
    vm.trackedActorIndex = static_cast<std::int16_t>(input.word());
    vm.trackedActorInstance = input.word();
    vm.trackedActorStateRecord = input.word();
    vm.trackedActorWeapon = static_cast<std::uint8_t>(input.word());
    vm.trackedActorDeadline = input.word();
    vm.agentActorRecords.assign((switches >> 8) & 0xFF, cx::game::LegacyAgentActorRecord{});

    for (const Site& site : kSites) {
        // Bit 5 of the switches puts another build's word at every site.
        const std::uint32_t changed = (switches & 32) != 0 ? 1 : 0;
        if (site.word != 0) {
            cpu.writeWord(site.address, site.word ^ changed);
        }
        if (site.other != 0) {
            cpu.writeWord(site.otherAddress, site.other);
        }
    }
    for (const Region& region : kRegions) {
        input.fill(cpu, region.address, region.size);
    }

    for (const Site& site : kSites) {
        R3000Registers& r = cpu.registers();
        for (std::size_t i = 0; i < kInputRegisters.size(); ++i) {
            r.words[kInputRegisters[i]] = registers[i];
        }
        r.words[R3000Registers::kSp] = stack;
        r.words[R3000Registers::kPc] = site.address;
        r.pendingLoad = {static_cast<std::uint8_t>(switches >> 16 & 31), switches, (switches & 64) != 0};
        const R3000Registers before = r;
        const std::uint32_t hitsBefore = vm.agentHitCount;
        const std::int16_t trackedBefore = vm.trackedActorIndex;

        const cx::game::LegacyHostCall* hook = vm.findHostCall(site.address);
        check(hook != nullptr);
        cx::game::LegacyHostCallContext context{&vm};
        (*hook)(context);
        check(context.ok);
        // Only the hit routine's hook may skip the routine, and then it returns no damage.
        check(context.runOriginal || (site.address == 0x80069CB0 && r.words[2] == 0));

        for (std::size_t i = 0; i < R3000Registers::kCount; ++i) {
            const bool writable = std::find(kWritable.begin(), kWritable.end(), i) != kWritable.end();
            check(writable || r.words[i] == before.words[i]);
            // A register the hook wrote wins over a delayed load into it.
            check(r.words[i] == before.words[i] || !r.pendingLoad.valid || r.pendingLoad.reg != i);
        }
        // A hit is counted once at most, and the tracked actor is kept or released whole.
        check(vm.agentHitCount == hitsBefore || vm.agentHitCount == hitsBefore + 1);
        check(vm.trackedActorIndex == trackedBefore ||
              (vm.trackedActorIndex == -1 && vm.trackedActorInstance == 0 &&
               vm.trackedActorStateRecord == 0 && vm.trackedActorWeapon == 0));
    }
    return 0;
}
