#include "support/stub_mission.h"

#include "game/bridge/snapshot/legacy_mission_snapshot_profile.h"
#include "game/bridge/presentation/legacy_native_mission_bridge_profile.h"
#include "game/vm/frame/legacy_guest_frame_records.h"
#include "support/mission_snapshot_ram.h"
#include "support/mission_snapshot_stage_ram.h"
#include "support/mips_code.h"

#include <vector>

namespace cx::test {
namespace {

constexpr std::uint32_t kRamBase = 0x80000000;
constexpr std::uint32_t kRamSize = 0x200000;
constexpr std::uint32_t kObjects = MissionSnapshotRam::kFree;

// Routines of the bridge's boot, frame, sub-state loop, callbacks and audio volumes.
constexpr std::uint32_t kReturningRoutines[] = {
    0x80014d6c, 0x80016094, 0x80014d24, 0x80086ea0, 0x80086018, 0x80084c30, 0x8003b030, 0x800de3fc,
    0x800cb000, 0x800c8bb0, 0x800ca6ec, 0x800c8a9c, 0x800ca718, 0x800ca780, 0x80015364, 0x800d837c,
    0x80014ff8, 0x800489f8, 0x80048a70, 0x8008294c, 0x80015dc8, 0x80145acc, 0x80082724, 0x800c973c,
    0x80016020, 0x800c6058, 0x8006b824, 0x800f6574,
};
constexpr std::uint32_t kFirstMissionSetupRoutine = 0x8005fd04;

} // namespace

std::uint32_t stubMissionObject(std::uint32_t index) {
    return kObjects + 76 * index;
}

GuestImage stubMissionExecutable(std::uint32_t objects) {
    std::vector<std::uint8_t> ram(kRamSize, 0);
    MissionSnapshotRam snapshot(ram);
    snapshot.writeMinimalMission();
    writeSnapshotObjects(snapshot, kObjects, objects, 1);

    // The status: the player is object 0, whose actor record the object table names. Its view-mode record is
    // the snapshot's game-state record, which the two profiles share.
    const game::LegacyNativeMissionBridgeProfile p;
    const std::uint32_t playerActor = ram[stubMissionObject(0) + 52 - kRamBase] |
                                      ram[stubMissionObject(0) + 53 - kRamBase] << 8 |
                                      ram[stubMissionObject(0) + 54 - kRamBase] << 16 |
                                      static_cast<std::uint32_t>(ram[stubMissionObject(0) + 55 - kRamBase]) << 24;
    snapshot.word(p.playerActor, playerActor);
    snapshot.word(playerActor + 24, kStubMissionLifeRecord);
    snapshot.half(kStubMissionLifeRecord + 6, 40);
    snapshot.half(kStubMissionLifeRecord + 8, static_cast<std::uint16_t>(kStubMissionHealth));
    snapshot.word(p.missionBlock, kStubMissionLifeRecord + 0x40);
    snapshot.half(p.timerCaption, 0xFFFF);
    // The SCRIM of missions 0, 11 and 12: its retail code is there and no phase runs.
    const game::LegacyMissionSnapshotProfile& sp = snapshot.profile();
    for (const game::LegacyGuestCodeCheck& check : sp.scrimCodeChecks) {
        snapshot.word(check.address, check.word);
    }
    snapshot.byte(sp.scrimPhaseAddress, 0xFF);
    // The PARK2 flame overlay of mission index 4: its retail code is there and no particle is live.
    for (const game::LegacyGuestCodeCheck& check : sp.park2FlameCodeChecks) {
        snapshot.word(check.address, check.word);
    }
    // A gameplay frame advances the vblank counter by one.
    const game::LegacyGuestFrameProfile frame;
    snapshot.half(frame.vblankStep, 1);

    GuestImage image;
    for (std::uint32_t offset = 0; offset < kRamSize; offset += 4) {
        const std::uint32_t word = ram[offset] | ram[offset + 1] << 8 | ram[offset + 2] << 16 |
                                   static_cast<std::uint32_t>(ram[offset + 3]) << 24;
        if (word != 0) {
            image.place(kRamBase + offset, {word});
        }
    }
    for (const std::uint32_t routine : kReturningRoutines) {
        image.place(routine, {mips::jr(mips::ra), mips::nop});
    }
    image.place(kFirstMissionSetupRoutine, argumentLogStub(kStubMissionSetupLog));
    image.entry(0x80014d6c);
    return image;
}

} // namespace cx::test
