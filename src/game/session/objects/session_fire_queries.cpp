// What the texture residency asks the session about fire: whether an authored fire can be seen, and whether
// the scene needs the fire animation frames at all.

#include "game/session/gameplay_session.h"

#include <algorithm>

namespace cx::game {
namespace {

// The flamethrower's weapon id.
constexpr WeaponId kFlamethrower = 15;
// Effect light kind 1 gives light (a fire); kind 0 is a projectile's.
constexpr std::uint8_t kLightGivingEffect = 1;
// Shot event kinds that burn.
constexpr std::uint8_t kExplosionShot = 3;
constexpr std::uint8_t kBurningShot = 4;
// The slot table never holds more; the bound keeps a corrupted table from running on.
constexpr std::size_t kMaxFireObjectSlots = 65536;

} // namespace

bool GameplaySession::hasVisibleFireObject() const {
    if (!frameImported_) {
        return false;
    }
    const auto listed = [](const std::vector<std::uint16_t>& list, std::size_t value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    const std::size_t count = std::min(objectSlots_.size(), kMaxFireObjectSlots);
    for (std::size_t slot = 0; slot < count; ++slot) {
        const std::span<const std::uint16_t> rooms = objectRooms(slot);
        const MissionObjectSlot& object = objectSlots_[slot];
        if (rooms.empty() || object.modelIndex >= modelEntries_.size() ||
            modelEntries_[object.modelIndex].kind() != MissionModelKind::SpfxFrames ||
            isSlotSwapped(slot) || object.swapped != 0) {
            continue;
        }
        // A slot beyond the removed set counts as removed at mission start.
        const bool removedAtStart = slot >= removed_.size() || removed_[slot];
        if (!listed(activeObjects_, slot) && removedAtStart) {
            continue;
        }
        const bool inLookahead = std::any_of(rooms.begin(), rooms.end(),
                                             [&](std::uint16_t room) { return listed(lookaheadModels_, room); });
        const bool linked = slot < guestObjectIndices_.size() && guestObjectIndices_[slot] >= 0;
        if (inLookahead || linked) {
            return true;
        }
    }
    return false;
}

bool GameplaySession::needsDynamicFireTextures() const {
    const auto lightGiving = [](const EffectLightRecord& light) {
        return light.active != 0 && light.kind == kLightGivingEffect;
    };
    const auto burning = [](const ShotEvent& event) {
        return event.kind == kExplosionShot || event.kind == kBurningShot;
    };
    return hasVisibleFireObject() || !guestEffectRecords_.empty() || !flameRibbonRecords_.empty() ||
           locomotion_.inventory.currentWeapon == kFlamethrower ||
           std::any_of(effectLights_.begin(), effectLights_.end(), lightGiving) ||
           std::any_of(shotEvents_.begin(), shotEvents_.end(), burning);
}

} // namespace cx::game
