// The virus-scanner sequence of the two late missions: the object the guest's scanner aims at, and the marker
// that stands beside a scanned object, a glowing model that turns into its spent one.

#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"

#include <algorithm>
#include <cstdlib>

namespace cx::game {
namespace {

constexpr std::uint32_t kScannedObjectClass = 89;
constexpr std::uint32_t kScannerMarkerClass = 111;
constexpr std::string_view kMarkerModel = "GRGLO";
constexpr std::string_view kSpentMarkerModel = "GDF";
// A marker belongs to the object when it lies strictly inside this distance, on each axis and as a sphere.
constexpr std::int64_t kMarkerReach = 128;
// Slot numbers are 16-bit; 0xFFFF itself is still looked at, as the guest's tables allow it.
constexpr std::size_t kSlotLimit = 0x10000;

bool isScannerMission(const GameplaySession& session) noexcept {
    const std::uint32_t mission = session.package().mission.index;
    return mission == 14 || mission == 15;
}

bool isGmdNamed(std::span<const MissionModelEntry> models, std::size_t index,
                std::string_view stem) noexcept {
    return index < models.size() && models[index].kind() == MissionModelKind::Gmd &&
           models[index].name == stem;
}

} // namespace

std::optional<std::uint16_t> GameplaySession::findScannerTargetObject() const {
    if (!bridge_ || !bridge_->running.load()) {
        return std::nullopt;
    }
    const std::shared_ptr<const LegacyMissionSnapshot> snapshot = bridge_->currentSnapshot();
    if (!snapshot) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> target = guest_fields::scannerTarget(*snapshot);
    if (!target || *target < 0) {
        return std::nullopt;
    }
    const std::size_t slots = std::min({objectSlots_.size(), guestObjectIndices_.size(), kSlotLimit});
    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (guestObjectIndices_[slot] == *target && objectSlots_[slot].objectClass == kScannedObjectClass) {
            return static_cast<std::uint16_t>(slot);
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> GameplaySession::findScannerMarkerObject(std::size_t slot) const noexcept {
    if (slot >= objectSlots_.size() || objectSlots_[slot].objectClass != kScannedObjectClass ||
        !isScannerMission(*this)) {
        return std::nullopt;
    }
    const math::GteMatrix& pose = objectSlots_[slot].pose;
    return findMarkerObjectNear({pose.t[0], pose.t[1], pose.t[2]}, objectSlots_.size(), *this);
}

std::optional<std::uint16_t> findMarkerObjectNear(const std::array<std::int32_t, 3>& point,
                                                  std::size_t slotCount,
                                                  const GameplaySession& session) noexcept {
    if (!isScannerMission(session)) {
        return std::nullopt;
    }
    const std::span<const MissionObjectSlot> slots = session.objectSlots();
    const std::span<const MissionModelEntry> models = session.modelEntries();
    const std::size_t count = std::min({slotCount, slots.size(), kSlotLimit});
    for (std::size_t i = 0; i < count; ++i) {
        const MissionObjectSlot& s = slots[i];
        if (s.objectClass != kScannerMarkerClass || s.hasReplacement == 0 ||
            !isGmdNamed(models, s.modelIndex, kMarkerModel) ||
            !isGmdNamed(models, s.replacementModelIndex, kSpentMarkerModel)) {
            continue;
        }
        std::int64_t squared = 0;
        bool near = true;
        for (std::size_t axis = 0; axis < 3 && near; ++axis) {
            const std::int64_t d = std::int64_t{s.pose.t[axis]} - point[axis];
            near = std::llabs(d) < kMarkerReach;
            squared += d * d;
        }
        if (near && squared < kMarkerReach * kMarkerReach) {
            return static_cast<std::uint16_t>(i);
        }
    }
    return std::nullopt;
}

} // namespace cx::game
