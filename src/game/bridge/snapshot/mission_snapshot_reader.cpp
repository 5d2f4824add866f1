/*
 * Fills a mission snapshot by running nine stages in a fixed order over one shared context, which
 * carries the VM, the profile, a view of guest RAM, the output record and reusable scratch. A
 * stage that refuses the guest's state returns false, and the kind held in the context then
 * becomes the VM's first fault word. Both fault words signal failure from before the first stage
 * until everything has succeeded, so even an exception leaves a fault behind.
 */
#include "game/bridge/snapshot/mission_snapshot_reader.h"

#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <array>
#include <utility>

namespace cx::game {
namespace {

using snapshot_reader::SnapshotReadContext;
using Category = LegacyRendererFaultCategory;

struct Stage {
    Category category;
    bool (*read)(SnapshotReadContext&);
};

// The order of the read; each stage runs with its category in the VM's second fault word.
constexpr std::array<Stage, 9> kStages{{
    {Category::Globals, snapshot_reader::readGlobals},
    {Category::DynamicLights, snapshot_reader::readDynamicLights},
    {Category::World, snapshot_reader::readWorld},
    {Category::DroppedItems, snapshot_reader::readDroppedItems},
    {Category::CameraPackets, snapshot_reader::readCameraPackets},
    {Category::Objects, snapshot_reader::readObjects},
    {Category::AttachedText, snapshot_reader::readAttachedText},
    {Category::Effects, snapshot_reader::readEffects},
    {Category::Park2Flame, snapshot_reader::readPark2Flame},
}};

// Indexed by the numeric fault kind, so the order must match LegacyRendererFaultKind: 9 gives
// "invalid-park2-flame-link". A new kind needs its name at the same position.
constexpr std::array<std::string_view, 14> kKindNames{
    "none",
    "invalid-renderer-snapshot",
    "invalid-effect-controller-mode",
    "invalid-effect-attached-slot",
    "invalid-effect-source-slot",
    "invalid-effect-packet-opcode",
    "invalid-effect-position",
    "invalid-park2-flame-profile",
    "invalid-park2-flame-overlay",
    "invalid-park2-flame-link",
    "invalid-park2-flame-material",
    "invalid-park2-flame-opcode",
    "invalid-park2-flame-projection",
    "invalid-park2-flame-world",
};

// Indexed by the numeric category, in the order of LegacyRendererFaultCategory.
constexpr std::array<std::string_view, 10> kCategoryNames{
    "none",           "globals", "dynamic-lights", "world",   "dropped-items",
    "camera-packets", "objects", "attached-text",  "effects", "park2-flame",
};

// One scratch per thread, kept between reads, so readers on different threads need no lock for it.
snapshot_reader::SnapshotReadScratch& threadScratch() {
    thread_local snapshot_reader::SnapshotReadScratch scratch;
    return scratch;
}

} // namespace

std::string_view legacyRendererFaultKindName(std::uint32_t kind) noexcept {
    // The last valid kind is 13; 14 and above take the fallback instead of reading past the table.
    return kind < kKindNames.size() ? kKindNames[kind] : "unknown-renderer-bridge-fault";
}

std::string_view legacyRendererFaultCategoryName(std::uint32_t category) noexcept {
    return category < kCategoryNames.size() ? kCategoryNames[category] : "unknown";
}

std::optional<LegacyMissionSnapshot> readLegacyMissionSnapshot(LegacyGameplayVm& vm,
                                                               const LegacyMissionSnapshotProfile& profile) {
    LegacyMissionSnapshot snapshot;
    // A failed read may leave a half-filled record, which is dropped here.
    if (!readLegacyMissionSnapshot(vm, profile, snapshot)) {
        return std::nullopt;
    }
    return std::optional<LegacyMissionSnapshot>(std::move(snapshot));
}

bool readLegacyMissionSnapshot(LegacyGameplayVm& vm, const LegacyMissionSnapshotProfile& profile,
                               LegacyMissionSnapshot& snapshot) {
    LegacyRendererFault& fault = vm.rendererFault;
    fault.kind = static_cast<std::uint32_t>(LegacyRendererFaultKind::InvalidRendererSnapshot);
    fault.category = static_cast<std::uint32_t>(Category::Globals);

    // Copied from an empty record, every list is emptied with its storage kept, and every other field takes
    // its default: the stages start from a default record as they would from a new one.
    static const LegacyMissionSnapshot kEmpty;
    snapshot = kEmpty;
    SnapshotReadContext context{vm, profile, snapshot_reader::GuestRam(vm.cpu.ramBytes()), snapshot,
                                threadScratch()};
    for (const Stage& stage : kStages) {
        // Set before the stage runs, so that a failure or an exception inside it is already
        // attributed to the right stage.
        fault.category = static_cast<std::uint32_t>(stage.category);
        // Skipping is not a failure: the flame list stays empty from the reset above and the read
        // goes on.
        if (stage.category == Category::Park2Flame && !profile.park2FlameEnabled) {
            continue;
        }
        if (!stage.read(context)) {
            // The category is already in place; a flame particle with a wrong back link, for
            // example, ends as kind 9, category 9.
            fault.kind = static_cast<std::uint32_t>(context.faultKind);
            return false;
        }
    }
    snapshot.weaponEvents = vm.weaponEvents;
    // Cleared last, since copying the weapon events can still throw on allocation.
    fault = LegacyRendererFault{};
    return true;
}

} // namespace cx::game
