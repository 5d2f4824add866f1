// The HUD import: the frame import's last step turns the guest's view of targets and threats into what the HUD
// draws. The lock-on and aimed targets, the highlighted object, the danger and target meters and the labels over
// objects all refer to guest records by guest object index; here they become slots. Every index the guest hands
// over is bounded against the snapshot's records before it is read.

#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"

#include <algorithm>
#include <cstdint>

namespace cx::game {
namespace {

namespace f = guest_fields;

// The first mission's C4 crate: its guest object and authored definition, template, class and models.
constexpr std::uint32_t kC4CrateMission = 1;
constexpr std::int32_t kC4CrateObject = 279;
constexpr std::uint16_t kC4CrateDefinition = 279;
constexpr std::uint32_t kC4CrateTemplate = 20;
constexpr std::uint32_t kC4CrateClass = 87;
constexpr std::string_view kC4CrateModel = "TNTCRATE";
constexpr std::string_view kC4CrateOpenedModel = "TNTCRATX";
constexpr std::string_view kC4Label = "C4 Explosives";

// Danger: the safety left after every threat, 4096 for none; a threat's strength is its low 14 bits.
constexpr std::int64_t kSafetyOne = 4096;
constexpr std::uint32_t kStrengthMask = 0x3FFF;
constexpr std::uint32_t kStrongest = 4096;
// Gas (kind 9) always counts at least this strong.
constexpr std::uint8_t kGasKind = 9;
constexpr std::uint32_t kGasStrength = 2744;
constexpr std::int32_t kDangerHalfScale = 50;
constexpr std::int32_t kMeterFull = 100;
constexpr std::int32_t kGaugeFull = 50;

// What of the HUD an occasion clears.
struct HudParts {
    bool targetFound = false;
    bool targetAlert = false;
    bool lockOn = false;          // the shown and pending flags
    std::size_t furtherFlags = 0; // how many of the two further flags, from the first
    bool highlight = false;       // the highlighted slot's found flag and the highlight countdown
    bool marker = false;
    bool prompts = false;
    bool dangerMeter = false; // the meter, its full flag and its gauge
    bool targetMeter = false; // the meter's value
    bool targetMeterShown = false;
};

const LegacyActorRecord* recordAt(const LegacyMissionSnapshot& snapshot, std::int32_t guestIndex) noexcept {
    const std::span<const LegacyActorRecord> records = f::objects(snapshot);
    if (guestIndex < 0 || static_cast<std::size_t>(guestIndex) >= records.size()) {
        return nullptr;
    }
    return &records[static_cast<std::size_t>(guestIndex)];
}

bool isLive(const LegacyMissionSnapshot& snapshot, std::int32_t guestIndex) noexcept {
    const LegacyActorRecord* const record = recordAt(snapshot, guestIndex);
    return record != nullptr && f::health(*record) > 0;
}

struct DangerReading {
    std::int32_t danger = 0;
    bool full = false;
};

// The snapshot's own danger value when it has one; otherwise the threats aimed at the player, each taking
// its share of what safety is left.
DangerReading readDanger(const LegacyMissionSnapshot& snapshot, const LegacyMissionStatus& status) noexcept {
    if (f::dangerPresent(snapshot)) {
        return {f::dangerValue(snapshot), f::dangerFull(snapshot)};
    }
    const std::int16_t player = f::playerObjectIndex(status);
    std::int64_t safety = kSafetyOne;
    for (const LegacyDangerEntry& entry : f::dangerList(status)) {
        if (!entry.active || entry.value <= 0 || !entry.armed || entry.target != player) {
            continue;
        }
        std::uint32_t strength = std::min(entry.strengthWord & kStrengthMask, kStrongest);
        if (entry.kind == kGasKind) {
            strength = std::max(strength, kGasStrength);
        }
        safety = safety * (kSafetyOne - strength) >> 12;
    }
    const auto half = static_cast<std::int32_t>(kDangerHalfScale - (safety * kDangerHalfScale >> 12));
    const std::int32_t danger = half > 2 ? 2 * half : 0;
    return {danger, danger == kMeterFull};
}

} // namespace

std::optional<std::uint16_t> GameplaySession::slotOfGuestObject(const LegacyMissionSnapshot& snapshot,
                                                                std::int32_t guestIndex) const noexcept {
    const LegacyActorRecord* const record = recordAt(snapshot, guestIndex);
    if (record == nullptr || !f::present(*record)) {
        return std::nullopt;
    }
    const std::size_t slots = std::min<std::size_t>(guestObjectIndices_.size(), kNoIndex);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (guestObjectIndices_[slot] == guestIndex) {
            return static_cast<std::uint16_t>(slot);
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> GameplaySession::visibleSlotOfGuestObject(const LegacyMissionSnapshot& snapshot,
                                                                       std::int32_t guestIndex) const noexcept {
    const std::optional<std::uint16_t> slot = slotOfGuestObject(snapshot, guestIndex);
    if (!slot || isSlotRemoved(*slot) ||
        std::find(activeObjects_.begin(), activeObjects_.end(), *slot) == activeObjects_.end()) {
        return std::nullopt;
    }
    return slot;
}

std::optional<std::uint16_t> GameplaySession::findC4CrateSlot(const LegacyMissionSnapshot& snapshot,
                                                              std::int32_t guestIndex) const noexcept {
    if (package_.mission.index != kC4CrateMission || guestIndex != kC4CrateObject) {
        return std::nullopt;
    }
    const std::optional<std::uint16_t> slot = slotOfGuestObject(snapshot, kC4CrateObject);
    if (!slot || *slot >= objectSlots_.size()) {
        return std::nullopt;
    }
    const MissionObjectSlot& crate = objectSlots_[*slot];
    if (crate.definitionIndex != kC4CrateDefinition || crate.templateBound == 0 ||
        crate.templateIndex != kC4CrateTemplate || crate.objectClass != kC4CrateClass) {
        return std::nullopt;
    }
    const MissionModelEntry* const model = crate.modelIndex < modelEntries_.size() ? &modelEntries_[crate.modelIndex]
                                                                                    : nullptr;
    if (model == nullptr || model->kind() != MissionModelKind::Gmd ||
        (model->name != kC4CrateModel && model->name != kC4CrateOpenedModel)) {
        return std::nullopt;
    }
    return slot;
}

void GameplaySession::clearHud(HudClearing occasion) noexcept {
    HudParts parts;
    switch (occasion) {
    case HudClearing::NewFrame:
        // A frame import begins: what only an imported frame shows goes, whether or not this one imports.
        parts = {.highlight = true, .prompts = true};
        break;
    case HudClearing::HudImport:
        // Everything the HUD import reads again from the frame, so that nothing is drawn from an older one (a
        // target that left the guest's view among them); the lock-on flags it sets itself.
        parts = {.targetFound = true,
                 .targetAlert = true,
                 .furtherFlags = 2,
                 .highlight = true,
                 .marker = true,
                 .prompts = true,
                 .dangerMeter = true,
                 .targetMeter = true,
                 .targetMeterShown = true};
        break;
    case HudClearing::Intro:
        // Nothing of the gameplay HUD's targets, lock-on and meters shows over the intro.
        parts = {.targetFound = true,
                 .targetAlert = true,
                 .lockOn = true,
                 .furtherFlags = 1,
                 .dangerMeter = true,
                 .targetMeterShown = true};
        break;
    case HudClearing::Fault:
        // Nothing the HUD would keep showing of the last frame survives a fault.
        parts = {.targetFound = true,
                 .targetAlert = true,
                 .lockOn = true,
                 .furtherFlags = 1,
                 .highlight = true,
                 .prompts = true,
                 .dangerMeter = true,
                 .targetMeterShown = true};
        break;
    case HudClearing::Restore:
        // The flags and the highlight of the moment before the restore; the meters come back with the
        // restored state, and the frame the restore imports reads the target, the marker and the prompts
        // again.
        parts = {.targetAlert = true, .lockOn = true, .furtherFlags = 2, .highlight = true};
        break;
    case HudClearing::Restart:
        // As a restore, and the prompts of the frames before; the restart builds the inventory afresh.
        parts = {.targetAlert = true, .lockOn = true, .furtherFlags = 2, .highlight = true, .prompts = true};
        break;
    }

    PlayerInventoryState& inventory = locomotion_.inventory;
    if (parts.targetFound) {
        hud_.targetFound = false;
    }
    if (parts.targetAlert) {
        hud_.targetAlert = false;
    }
    if (parts.lockOn) {
        hud_.lockOnShown = false;
        hud_.lockOnPending = false;
    }
    std::fill_n(hud_.furtherFlags.begin(), std::min(parts.furtherFlags, hud_.furtherFlags.size()), false);
    if (parts.highlight) {
        hud_.highlightedFound = false;
        hud_.highlighted = 0;
    }
    if (parts.marker) {
        hud_.markerPresent = false;
    }
    if (parts.prompts) {
        labelledPrompts_.clear();
    }
    if (parts.dangerMeter) {
        inventory.dangerMeter = 0;
        inventory.dangerFull = false;
        inventory.dangerGauge = 0;
    }
    if (parts.targetMeter) {
        inventory.targetMeter = 0;
    }
    if (parts.targetMeterShown) {
        inventory.targetMeterShown = false;
    }
}

void GameplaySession::importHudState(const LegacyMissionSnapshot& snapshot, const LegacyFrameStatus& frameStatus) {
    const LegacyMissionStatus& status = frameStatus.status;
    PlayerInventoryState& inventory = locomotion_.inventory;

    clearHud(HudClearing::HudImport);
    if (!frameImported_) {
        hud_.lockOnShown = false;
        hud_.lockOnPending = false;
        return;
    }

    // Lock-on: the guest's alert lock target holds, and it offers another live candidate to switch to.
    const std::int16_t lockTarget = f::lockTargetIndex(status);
    const std::int16_t candidate = f::lockOnCandidateIndex(status);
    const LegacyActorRecord* const locked = recordAt(snapshot, lockTarget);
    const bool lockOn = targetLockOutsideAim_ && locked != nullptr && f::activeWord(*locked) != 0 &&
                        f::alert(*locked) && candidate != lockTarget && isLive(snapshot, candidate) &&
                        !f::lockBlockedA(status) && !f::lockBlockedB(status) && !aimRequested_;
    hud_.lockOnShown = lockOn;
    hud_.lockOnPending = lockOn;
    if (lockOn) {
        hud_.lockOnGuestIndex = candidate;
    }

    if (f::markerShown(snapshot)) {
        hud_.markerWide = f::markerWide(snapshot);
        hud_.markerValue = f::markerValue(snapshot);
        hud_.markerPresent = true;
    }

    const std::uint8_t highlightKind = f::highlightKind(snapshot);
    const std::int16_t highlightIndex = f::highlightIndex(snapshot);
    if ((highlightKind == 1 || highlightKind == 2) && isLive(snapshot, highlightIndex)) {
        if (const std::optional<std::uint16_t> slot = visibleSlotOfGuestObject(snapshot, highlightIndex)) {
            hud_.highlightedSlot = *slot;
            hud_.highlightedFound = true;
            hud_.highlighted = 1;
        }
    }

    // The C4 crate is labelled even out of view, and once a frame.
    bool c4Labelled = false;
    for (const LegacyAttachedText& prompt : f::prompts(frameStatus)) {
        const std::optional<std::uint16_t> crate = findC4CrateSlot(snapshot, prompt.actor);
        std::optional<std::uint16_t> slot = visibleSlotOfGuestObject(snapshot, prompt.actor);
        if (!slot) {
            slot = crate;
        }
        if (!slot || prompt.text.empty()) {
            continue;
        }
        const bool isCrate = crate == slot;
        c4Labelled = c4Labelled || isCrate;
        labelledPrompts_.push_back(
            {*slot, isCrate ? std::string(kC4Label) : prompt.text, static_cast<std::uint8_t>(prompt.selected)});
    }
    if (!c4Labelled && f::objectWord(status) == static_cast<std::uint32_t>(kC4CrateObject)) {
        if (const std::optional<std::uint16_t> crate = findC4CrateSlot(snapshot, kC4CrateObject)) {
            labelledPrompts_.push_back({*crate, std::string(kC4Label), 0});
        }
    }

    const std::int16_t aimed = f::aimedTargetIndex(status);
    if (const std::optional<std::uint16_t> slot = visibleSlotOfGuestObject(snapshot, aimed);
        slot && isLive(snapshot, aimed)) {
        hud_.targetSlot = *slot;
        hud_.targetFound = true;
        hud_.targetAlert = f::alertWord(status) != 0 && f::alertByte(status) != 0;
    }

    if (lockOn) {
        inventory.targetMeter = static_cast<std::uint8_t>(std::clamp(f::targetValue(status), 0, kMeterFull));
        inventory.targetMeterShown = true;
        const std::optional<std::uint16_t> slot = slotOfGuestObject(snapshot, hud_.lockOnGuestIndex);
        if (hud_.lockOnPending && slot && isLive(snapshot, hud_.lockOnGuestIndex)) {
            hud_.targetSlot = *slot;
            hud_.targetFound = true;
            hud_.lockOnSlot = *slot;
            hud_.targetAlert = hud_.targetAlert && aimed == hud_.lockOnGuestIndex;
        }
    }

    const DangerReading danger = readDanger(snapshot, status);
    inventory.dangerMeter = static_cast<std::uint8_t>(std::clamp(danger.danger, 0, kMeterFull));
    inventory.dangerFull = danger.full;
    inventory.dangerGauge = static_cast<std::uint8_t>(std::clamp(danger.danger / 2, 0, kGaugeFull));
}

} // namespace cx::game
