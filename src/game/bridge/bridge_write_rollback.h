#pragma once

#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/vm/core/legacy_vm_checkpoint.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cx::game {

// Runs write (which changes the guest and may publish frames) under a rollback point of the bridge: when write
// answers false or throws, the VM, the published frame, the sequence and what a refresh sets (fault kind,
// reuse count, Park2 meter) are put back and the answer is false; a VM that cannot be put back halts the
// bridge with "stage=<stage> stop=rollback". True when write answered true.
//
// The campaign carry and the inventory restore write under it. Their writes publish only in their last steps,
// so only an allocation failure after a publication reaches the frame and sequence restore from them; a test
// drives this function with writes that publish and then fail.
template <typename Write>
bool writeUnderRollback(LegacyNativeMissionBridge& bridge, std::string_view stage, Write&& write) noexcept {
    std::optional<LegacyVmCheckpoint> rollback;
    try {
        rollback.emplace(bridge.vm->captureCheckpoint());
    } catch (...) {
        return false; // nothing was written yet
    }
    // What the write may change beside the guest: the frames it publishes and what their refresh sets.
    const LegacyNativeMissionBridge::FramePointer frame = bridge.publishedFrame.load();
    const std::uint64_t savedSequence = bridge.sequence;
    const LegacyFaultKind savedFaultKind = bridge.faultKind;
    const std::uint8_t savedReuseCount = bridge.reuseCount;
    const std::uint8_t savedPark2Meter = bridge.park2Meter;
    try {
        if (write()) {
            return true;
        }
    } catch (...) {
        // Rolled back as a failed write.
    }
    bool restored = false;
    try {
        restored = bridge.vm->restoreCheckpoint(*rollback);
    } catch (...) {
        // A guest half put back is no guest: as a refused restore.
    }
    if (!restored) {
        // The halt frame goes above every frame that the write published.
        try {
            bridge.faultDetail.store("stage=" + std::string(stage) + " stop=rollback");
        } catch (...) {
            // The halt happens regardless.
        }
        bridge.halt();
        return false;
    }
    bridge.publishedFrame.store(frame);
    bridge.sequence = savedSequence;
    bridge.faultKind = savedFaultKind;
    bridge.reuseCount = savedReuseCount;
    bridge.park2Meter = savedPark2Meter;
    return false;
}

} // namespace cx::game
