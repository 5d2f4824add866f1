/*
 * Answers two read-only questions about a mission object from its slot and the session's tables.
 * The fire query is a chain of early exits: index and removal, model kind, rooms, active list,
 * guest binding and finally the guest effects. An object that passes them all yields a pointer
 * into its model entry rather than a copy, so the result lives no longer than that entry.
 */
#include "render/models/mesh/object_queries.h"

#include <algorithm>

namespace cx::platform {

namespace {

constexpr std::uint32_t kPickupClass = 99;
// The active object list holds 16-bit indices, so a larger index could never be found there.
constexpr std::size_t kMaxFireObjectIndex = 0xFFFF;
// A guest effect's family byte and the object it belongs to; families 1 and 2 are the large and small fires.
constexpr std::size_t kEffectFamilyByte = 0;
constexpr std::size_t kEffectOwnerValue = 1;
constexpr std::uint8_t kLargeFireFamily = 1;
constexpr std::uint8_t kSmallFireFamily = 2;

} // namespace

bool isKeycardPickup(const game::MissionObjectSlot& slot, std::string_view modelName) noexcept {
    return slot.objectClass == kPickupClass && modelName == "KEYCARD.GMD";
}

const game::SpfxFrameSet* activeFireObjectModel(const game::GameplaySession& session,
                                                std::size_t objectIndex) {
    const std::span<const game::MissionObjectSlot> slots = session.objectSlots();
    // The range test comes before isSlotRemoved, which therefore sees only indices inside the slot
    // table.
    if (!session.frameImported() || objectIndex >= slots.size() || objectIndex > kMaxFireObjectIndex ||
        session.isSlotRemoved(objectIndex)) {
        return nullptr;
    }
    const std::span<const game::MissionModelEntry> models = session.modelEntries();
    const std::uint16_t modelIndex = slots[objectIndex].modelIndex;
    if (modelIndex >= models.size() || models[modelIndex].kind() != game::MissionModelKind::SpfxFrames) {
        return nullptr;
    }
    const std::span<const std::uint16_t> active = session.activeWorldModels();
    const std::span<const std::uint16_t> rooms = session.objectRooms(objectIndex);
    // One shared room is enough; an object without rooms gives an empty range and is refused.
    const bool inActiveRoom = std::any_of(rooms.begin(), rooms.end(), [&](std::uint16_t room) {
        return std::find(active.begin(), active.end(), room) != active.end();
    });
    const std::span<const std::uint16_t> activeObjects = session.activeObjects();
    if (!inActiveRoom ||
        std::find(activeObjects.begin(), activeObjects.end(), objectIndex) == activeObjects.end()) {
        return nullptr;
    }
    const std::span<const std::int32_t> ids = session.guestObjectIndices();
    // A negative id must be refused before the cast below, which would turn -1 into 65535.
    if (objectIndex >= ids.size() || ids[objectIndex] < 0) {
        return nullptr;
    }
    const auto id = static_cast<std::uint16_t>(ids[objectIndex]);
    const std::span<const game::GuestEffectRecord> effects = session.guestEffectRecords();
    // For id 5, an effect of family 2 with owner 5 claims the object and the result is null; with
    // family 3 it does not.
    const bool claimed =
        std::any_of(effects.begin(), effects.end(), [&](const game::GuestEffectRecord& effect) {
            const std::uint8_t family = effect.bytes[kEffectFamilyByte];
            return (family == kLargeFireFamily || family == kSmallFireFamily) &&
                   static_cast<std::uint16_t>(effect.values[kEffectOwnerValue]) == id;
        });
    return claimed ? nullptr : &std::get<game::SpfxFrameSet>(models[modelIndex].model);
}

} // namespace cx::platform
