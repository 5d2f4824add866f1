// The Agent mission rules over guest RAM and a mission snapshot that the input writes: the weapon-word
// overrides and the timer rule read the mission's globals, object and actor-kind tables and the records their
// pointers reach; the grenade alert and the actor rules read the snapshot's projectile and actors. Each input
// runs all four with the mission, the Agent flags and the guest routines' behaviour from the input. Checked:
// no guest write outside the pool but the timer's starting value; the timer routine is only ever asked to
// shorten a running countdown, to no less than 0; the alert routine runs at most once; the actor records and
// the tracked actor stay consistent with each other and with the snapshot.
// Coverage: src/game/vm/agent/agent_mission_rules.cpp src/game/bridge/agent_snapshot_rules.cpp
#include "agent_mission_rules_fuzz.h"

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/bridge/agent_snapshot_rules.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/agent/agent_behaviour_hooks.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "gameplay_vm_fuzz.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;
using namespace cx::fuzz::agent_mission_rules;

constexpr std::uint32_t kSetTimerRoutine = 0x8004027C;
constexpr std::uint32_t kTimerSeconds = 0x8011669C;
const cx::game::LegacyNativeMissionBridgeProfile kProfile;
const cx::game::LegacyAgentGrenadeAwarenessProfile kGrenade;

using cx::fuzz::check;

// What the two guest routines were asked, and whether they return.
struct RoutineLog {
    std::vector<std::uint32_t> timerValues;
    unsigned alerts = 0;
    bool timerStuck = false;
    bool alertStuck = false;
};

RoutineLog& routineLog() {
    static RoutineLog log;
    return log;
}

LegacyGameplayVm& rulesVm() {
    static LegacyGameplayVm& vm = []() -> LegacyGameplayVm& {
        LegacyGameplayVm& shared = cx::fuzz::sharedGameplayVm();
        shared.bindHostCall(kSetTimerRoutine, [](cx::game::LegacyHostCallContext& context) {
            RoutineLog& log = routineLog();
            log.timerValues.push_back(context.vm->cpu.registers().words[cx::psx::R3000Registers::kA0]);
            context.ok = !log.timerStuck;
        });
        shared.bindHostCall(kGrenade.alertRoutine, [](cx::game::LegacyHostCallContext& context) {
            RoutineLog& log = routineLog();
            ++log.alerts;
            context.ok =
                !log.alertStuck && context.vm->cpu.registers().words[cx::psx::R3000Registers::kA0] == 0;
        });
        return shared;
    }();
    return vm;
}

template <typename T>
T field(const std::uint8_t* record, std::size_t offset) {
    T value{};
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

cx::game::LegacyActorRecord actorFrom(const std::uint8_t* r) {
    cx::game::LegacyActorRecord a;
    a.index = field<std::int32_t>(r, 0);
    a.instance = field<std::uint32_t>(r, 4);
    a.instancePointer20 = field<std::uint32_t>(r, 8);
    a.instancePointer28 = field<std::uint32_t>(r, 12);
    a.health = field<std::int16_t>(r, 16);
    a.instanceByte = r[18];
    a.hasTarget = (r[19] & 1) != 0;
    a.stateBit9 = (r[19] & 2) != 0;
    a.kindValue = field<std::uint32_t>(r, 20);
    a.targetActor = field<std::int16_t>(r, 24);
    a.word36 = field<std::uint16_t>(r, 26);
    a.targetWord212 = field<std::uint32_t>(r, 28);
    a.stateWord32 = field<std::uint32_t>(r, 32);
    a.targetWord4 = field<std::uint32_t>(r, 36);
    std::memcpy(a.instanceBytes.data(), r + 40, 4);
    return a;
}

// Copies of the guest regions outside the pool, to compare after the rules ran.
std::vector<std::uint8_t> outsidePool(cx::psx::R3000Cpu& cpu) {
    std::vector<std::uint8_t> bytes;
    for (const Region& region : kRegions) {
        if (region.address != kPool) {
            const auto span = cpu.hostSpan(region.address, region.size);
            bytes.insert(bytes.end(), span.begin(), span.end());
        }
    }
    return bytes;
}

std::int32_t readTimer(cx::psx::R3000Cpu& cpu) {
    std::uint32_t t = 0;
    cpu.readWord(kProfile.missionTimer, t);
    return static_cast<std::int32_t>(t);
}

void checkActorRules(const LegacyGameplayVm& vm, const cx::game::LegacyMissionSnapshot& snapshot, bool result,
                     std::int32_t player, std::uint32_t tick, std::int16_t trackedBefore) {
    if (!vm.agentMode || player < 0) {
        check(result == !vm.agentMode);
        check(vm.agentActorRecords.empty() && vm.trackedActorIndex == -1 && vm.trackedActorInstance == 0 &&
              vm.trackedActorStateRecord == 0 && vm.trackedActorWeapon == 0 && vm.trackedActorDeadline == 0);
        return;
    }
    check(result && vm.agentActorRecords.size() == snapshot.actors.size());
    if (vm.trackedActorIndex < 0) {
        check(vm.trackedActorInstance == 0 && vm.trackedActorDeadline == 0);
        return;
    }
    const auto at = static_cast<std::size_t>(vm.trackedActorIndex);
    check(at < vm.agentActorRecords.size() && vm.trackedActorIndex != player);
    const cx::game::LegacyAgentActorRecord& record = vm.agentActorRecords[at];
    check(!record.used && record.instance != 0 && record.instance == vm.trackedActorInstance &&
          record.stateRecord == vm.trackedActorStateRecord && record.weapon == vm.trackedActorWeapon &&
          (record.weapon == 12 || record.weapon == 13));
    check(vm.trackedActorIndex == trackedBefore || vm.trackedActorDeadline == tick + 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LegacyGameplayVm& vm = rulesVm();
    cx::psx::R3000Cpu& cpu = vm.cpu;
    RoutineLog& log = routineLog();
    cx::fuzz::InputReader input{{data, size}};

    std::array<std::uint32_t, kHeaderWords> header{};
    for (std::uint32_t& word : header) {
        word = input.word();
    }
    const std::uint32_t switches = header[kSwitches];
    const std::int32_t mission = static_cast<std::int32_t>(switches & 31);
    vm.agentMode = (switches & 64) != 0;
    log = RoutineLog{};
    log.timerStuck = (switches & 128) != 0;
    log.alertStuck = (switches & 256) != 0;
    vm.agentHitCount = header[kHitCount];
    vm.agentHitTickSeen = vm.agentHitCount != 0;
    vm.trackedActorIndex = static_cast<std::int16_t>(header[kTrackedIndex]);
    vm.trackedActorInstance = header[kTrackedInstance];
    vm.trackedActorStateRecord = header[kTrackedState];
    vm.trackedActorWeapon = static_cast<std::uint8_t>(header[kTrackedWeapon]);
    vm.trackedActorDeadline = header[kTrackedDeadline];
    // The states the VM can be in: nothing tracked (all zero), or an actor that has an instance.
    if (vm.trackedActorIndex < 0) {
        vm.releaseTrackedActor();
    } else {
        vm.trackedActorInstance |= 0x80000000;
    }

    cx::game::LegacyMissionSnapshot snapshot;
    if ((switches & 512) != 0) {
        snapshot.projectileA =
            cx::game::LegacyProjectile{.state = static_cast<std::uint8_t>(header[kProjectile]),
                                       .weaponId = static_cast<std::uint8_t>(header[kProjectile] >> 8)};
    }
    for (std::size_t i = 0; i < snapshot.trackedActors.size(); ++i) {
        snapshot.trackedActors[i] =
            static_cast<std::int16_t>(header[kTrackedActors + i / 2] >> (16 * (i % 2)));
    }
    std::array<std::uint8_t, kActorSlots * kActorBytes> actorBytes{};
    input.bytes(actorBytes.data(), actorBytes.size());
    const std::size_t actorCount = std::min<std::size_t>(header[kActorCount] & 0xFF, kActorSlots);
    for (std::size_t i = 0; i < actorCount; ++i) {
        snapshot.actors.push_back(actorFrom(actorBytes.data() + i * kActorBytes));
    }
    vm.agentActorRecords.clear();
    for (std::size_t i = 0; i < (header[kPreviousRecords] & 0xFF) && i < snapshot.actors.size(); ++i) {
        const cx::game::LegacyActorRecord& a = snapshot.actors[i];
        vm.agentActorRecords.push_back(
            {a.instance, a.instancePointer28, static_cast<std::uint8_t>(a.word36), i % 2 == 1});
    }

    for (const Region& region : kRegions) {
        const auto ram = cpu.hostSpan(region.address, region.size);
        input.bytes(ram.data(), ram.size());
    }

    // Weapon words: guest RAM writes never fail, so neither does the rule; it writes only into the pool.
    const std::vector<std::uint8_t> before = outsidePool(cpu);
    check(vm.applyAgentMissionNpcOverrides(mission, (switches & 32) != 0, kProfile));
    check(outsidePool(cpu) == before);

    // The timer: at most one call, which only shortens a running countdown; only the starting value is
    // written.
    std::uint32_t seconds = 0;
    cpu.readWord(kTimerSeconds, seconds);
    const std::int32_t t = readTimer(cpu);
    const std::uint32_t hits = vm.agentHitCount;
    const bool timed = vm.applyAgentMissionTimer(mission, kProfile);
    check(log.timerValues.size() <= 1);
    if (!log.timerValues.empty()) {
        const auto v = static_cast<std::int32_t>(log.timerValues.front());
        check(vm.agentMode && t > 0 && v >= 0 && v < t);
        check(timed == !log.timerStuck);
        check(timed ? vm.agentHitCount == 0 : vm.agentHitCount == hits);
    } else {
        check(timed);
    }
    if (!vm.agentMode || (mission != 3 && hits != 0)) {
        check(vm.agentHitCount == 0 && !vm.agentHitTickSeen);
    }
    cpu.writeWord(kTimerSeconds, seconds);
    check(outsidePool(cpu) == before);

    // The grenade alert: at most once, and its result is whether it returned.
    const bool alerted = cx::game::applyAgentWeaponRule(vm, snapshot, kGrenade);
    check(log.alerts <= 1);
    check(alerted == (log.alerts == 0 || !log.alertStuck));
    check(log.alerts == 0 || vm.agentMode);

    std::uint32_t tick = 0;
    cpu.readWord(kProfile.frameCounter, tick);
    const std::int16_t trackedBefore = vm.trackedActorIndex;
    const auto player = static_cast<std::int32_t>(header[kPlayerIndex]);
    const bool ruled = cx::game::applyAgentActorRules(vm, snapshot, player, kProfile);
    checkActorRules(vm, snapshot, ruled, player, tick, trackedBefore);
    return 0;
}
