#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/guest_image.h"
#include "support/machine/guest_ram_builder.h"
#include "support/vm/gameplay_vm_rig.h"

#include <cstdint>
#include <memory>

namespace cx::test {

// One snapshot read's worth of state for running a reader stage on its own: a VM whose RAM the test writes,
// the profile, the snapshot under construction and the context the stages share. A test fills in what the
// earlier stages would have left (in the snapshot and the context), writes guest records and runs the stage.
struct SnapshotStageRig {
    std::unique_ptr<game::LegacyGameplayVm> vm = makeGameplayVm(GuestImage().place(0x80010000, {0}));
    GuestRamBuilder ram{vm->cpu};
    game::LegacyMissionSnapshotProfile profile;
    game::LegacyMissionSnapshot snapshot;
    game::snapshot_reader::SnapshotReadScratch scratch;
    game::snapshot_reader::SnapshotReadContext context{
        *vm, profile, game::snapshot_reader::GuestRam(vm->cpu.ramBytes()), snapshot, scratch};

    void halfSigned(std::uint32_t address, std::int16_t value) {
        ram.half(address, static_cast<std::uint16_t>(value));
    }
    // A GTE matrix as the guest stores it: nine entries, then the translation at +20.
    void matrix(std::uint32_t address, const game::LegacyGteMatrix& m) {
        for (std::uint32_t i = 0; i < 9; ++i) {
            halfSigned(address + 2 * i, m.rotation[i]);
        }
        ram.point(address + 20, m.translation[0], m.translation[1], m.translation[2]);
    }
    // The fault kind the stage left, as a number.
    std::uint32_t faultKind() const { return static_cast<std::uint32_t>(context.faultKind); }
};

inline game::LegacyGteMatrix identityMatrix(game::LegacyGuestPoint translation = {}) {
    game::LegacyGteMatrix m;
    m.rotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    m.translation = translation;
    return m;
}

} // namespace cx::test
