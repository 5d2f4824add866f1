#include "game/vm/core/legacy_gameplay_vm.h"

#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "psx/executable/psx_executable.h"

#include <utility>

namespace cx::game {

namespace {
constexpr std::size_t kReservedHostCalls = 128; // the retail build binds about 80
} // namespace

LegacyGameplayVm::LegacyGameplayVm(const psx::PsxExecutable& executable, std::uint32_t clockNumerator,
                                   std::uint32_t clockDenominator)
    : machine(cpu, psx::PsxClockScale{clockNumerator, clockDenominator})
    , directHostCalls_(std::make_unique<const HostCallSlot*[]>(kDirectEntries))
    , directBound_(std::make_unique<std::uint8_t[]>(kDirectEntries))
    , entryPc(executable.initialPc) {
    hostCalls_.max_load_factor(1.0f);
    hostCalls_.reserve(kReservedHostCalls);
    cpu.loadExecutable(executable);
    // The Agent families that stay bound for the VM's life; each acts only while Agent mode is on or the
    // native line-of-sight test is installed.
    bindAgentDifficultyDamageHook(LegacyNativeMissionBridgeProfile{});
    bindCorvaneUsaV11AgentMissionNpcSpawnHook(LegacyNativeMissionBridgeProfile{});
    bindCorvaneUsaV11AgentVeskovSpeedHook();
}

LegacyGameplayVm::~LegacyGameplayVm() = default;

void LegacyGameplayVm::bindHostCall(std::uint32_t address, LegacyHostCall call) {
    if (!call) {
        unbindHostCall(address);
        return;
    }
    // Build the new slot before touching the table: a running call bound here keeps its own reference.
    HostCallSlot slot = std::make_shared<const LegacyHostCall>(std::move(call));
    const auto [entry, inserted] = hostCalls_.insert_or_assign(address, std::move(slot));
    if (isDirectAddress(address)) {
        directHostCalls_[(address - kDirectBase) >> 2] = &entry->second;
        directBound_[(address - kDirectBase) >> 2] = 1;
        blocks_.dropBlocksAt(address);
    } else if (inserted) {
        ++mappedOnlyCalls_;
    }
}

bool LegacyGameplayVm::unbindHostCall(std::uint32_t address) {
    if (isDirectAddress(address)) {
        directHostCalls_[(address - kDirectBase) >> 2] = nullptr;
        directBound_[(address - kDirectBase) >> 2] = 0;
        blocks_.dropBlocksAt(address);
    }
    if (hostCalls_.erase(address) == 0) {
        return false;
    }
    if (!isDirectAddress(address)) {
        --mappedOnlyCalls_;
    }
    return true;
}

const LegacyGameplayVm::HostCallSlot* LegacyGameplayVm::findMappedHostCall(std::uint32_t pc) const noexcept {
    const auto entry = hostCalls_.find(pc);
    return entry != hostCalls_.end() ? &entry->second : nullptr;
}

} // namespace cx::game
