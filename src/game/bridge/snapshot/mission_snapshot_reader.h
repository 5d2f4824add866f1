#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace cx::game {

class LegacyGameplayVm;
struct LegacyMissionSnapshotProfile;

// Why the snapshot reader refused the guest's state: the first renderer fault word of the VM.
enum class LegacyRendererFaultKind : std::uint32_t {
    None = 0,
    InvalidRendererSnapshot = 1, // every failure without a more specific kind
    InvalidEffectControllerMode = 2,
    InvalidEffectAttachedSlot = 3,
    InvalidEffectSourceSlot = 4,
    InvalidEffectPacketOpcode = 5,
    InvalidEffectPosition = 6,
    InvalidPark2FlameProfile = 7,
    InvalidPark2FlameOverlay = 8,
    InvalidPark2FlameLink = 9,
    InvalidPark2FlameMaterial = 10,
    InvalidPark2FlameOpcode = 11,
    InvalidPark2FlameProjection = 12,
    InvalidPark2FlameWorld = 13,
};

// The stage the reader was in when it failed: the second renderer fault word of the VM.
enum class LegacyRendererFaultCategory : std::uint32_t {
    None = 0,
    Globals = 1,
    DynamicLights = 2,
    World = 3,
    DroppedItems = 4,
    CameraPackets = 5,
    Objects = 6,
    AttachedText = 7,
    Effects = 8,
    Park2Flame = 9,
};

// The words the gameplay session shows for the two fault words ("unknown-renderer-bridge-fault" and
// "unknown" for values outside the tables). Static strings.
std::string_view legacyRendererFaultKindName(std::uint32_t kind) noexcept;
std::string_view legacyRendererFaultCategoryName(std::uint32_t category) noexcept;

// Reads the running mission out of guest RAM: the complete snapshot, or nothing. Bad guest data never throws
// (only an allocation failure does); it leaves the fault kind and the category of the stage being read in
// vm.rendererFault, which a good read sets to 0 and 0. Reads guest memory only, and only KSEG0 RAM: a pointer
// anywhere else is refused like any other bad pointer, so no read reaches a device register. Neither the
// weapon-event list nor the captured text originals of the VM are changed.
std::optional<LegacyMissionSnapshot> readLegacyMissionSnapshot(LegacyGameplayVm& vm,
                                                               const LegacyMissionSnapshotProfile& profile);
// The same into snapshot, whose lists keep their storage: a caller that reads into one record frame after frame
// allocates nothing once its lists have grown. True with the complete snapshot in it; false with its contents
// unspecified.
bool readLegacyMissionSnapshot(LegacyGameplayVm& vm, const LegacyMissionSnapshotProfile& profile,
                               LegacyMissionSnapshot& snapshot);

} // namespace cx::game
