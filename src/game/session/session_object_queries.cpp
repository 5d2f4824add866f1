// What the renderers and the loop ask about mission objects and the player's guest inventory.

#include "game/session/gameplay_session.h"

#include "game/session/guest_fields.h"

namespace cx::game {

const MissionModelEntry* GameplaySession::objectModel(std::size_t slot) const noexcept {
    if (slot >= objectSlots_.size() || isSlotRemoved(slot)) {
        return nullptr;
    }
    const MissionObjectSlot& s = objectSlots_[slot];
    std::size_t model = s.modelIndex;
    if (isSlotSwapped(slot) || s.swapped != 0) {
        if (s.hasReplacement == 0) {
            return nullptr;
        }
        model = s.replacementModelIndex;
    }
    return model < modelEntries_.size() ? &modelEntries_[model] : nullptr;
}

std::optional<CampaignCarryState> GameplaySession::readGuestWeaponState() const {
    if (!bridge_) {
        return std::nullopt;
    }
    const std::shared_ptr<const LegacyMissionStatus> status = bridge_->currentStatus();
    if (!status || !guest_fields::healthValid(*status) || guest_fields::armour(*status) < 0) {
        return std::nullopt;
    }
    // Slot 0 is always owned; the guest's slots above 21 are never reported.
    constexpr std::uint32_t kReportedSlots = 0x003FFFFE;
    CampaignCarryState carry;
    carry.weaponMask = (guest_fields::ownedWeaponMask(*status) & kReportedSlots) | 1u;
    // The whole guest word: a slot number of 256 or more is no slot, not its low byte.
    const std::uint32_t current = status->inventory.currentWeaponSlot;
    carry.currentWeaponSlot =
        current < kWeaponSlotCount && ((carry.weaponMask >> current) & 1u) != 0 ? static_cast<std::uint8_t>(current) : 0;
    const auto& loaded = guest_fields::loadedRounds(*status);
    const auto& reserve = guest_fields::reserveRounds(*status);
    for (std::size_t id = 0; id < kWeaponSlotCount; ++id) {
        if (((carry.weaponMask >> id) & 1u) != 0) {
            carry.ammo[id] = static_cast<std::int16_t>(loaded[id]);
            carry.maximum[id] = static_cast<std::int16_t>(reserve[id]);
        }
    }
    carry.health = guest_fields::health(*status);
    carry.armour = guest_fields::armour(*status);
    return carry;
}

} // namespace cx::game
