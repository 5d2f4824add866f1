/*
 * Polls two guest bytes through CPU reads, keeping the watch, last pair and change count in the
 * VM.
 */
#include "game/vm/hooks/pad_actuator_watch.h"

#include "game/vm/core/legacy_gameplay_vm.h"

namespace cx::game {

void sampleActuatorWatch(LegacyGameplayVm& vm) {
    const std::uint32_t address = vm.actuatorWatchAddress;
    if (address == 0 || address == 0xFFFFFFFF || vm.actuatorWatchLength < 2) {
        return;
    }
    std::array<std::uint8_t, 2> bytes{};
    if (!vm.cpu.readByte(address, bytes[0]) || !vm.cpu.readByte(address + 1, bytes[1])) {
        return;
    }
    // Compared as a pair, so both bytes changing between two samples adds 1, not 2.
    if (bytes != vm.actuatorLastBytes) {
        vm.actuatorLastBytes = bytes;
        ++vm.actuatorChangeCount;
    }
}

void watchRetailActuatorBytes(LegacyGameplayVm& vm) {
    vm.actuatorWatchAddress = kRetailActuatorBytes;
    vm.actuatorWatchLength = kRetailActuatorByteCount;
    // The last pair is not reset above, so moving the watch can itself count as a change.
    sampleActuatorWatch(vm);
}

} // namespace cx::game
