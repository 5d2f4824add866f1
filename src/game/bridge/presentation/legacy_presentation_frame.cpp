/*
 * Checks a mission snapshot and its status against each other and, only when every check passes,
 * copies both into a presentation frame. build creates a new frame and buildInto refills one that
 * keeps its storage; both run accepts first and fillFrame second. That order is essential, because
 * the filling code indexes the actor list with the player index that the checks have proved valid.
 * Both parts are stamped with the guest frame counter and the events with the sequence, and
 * isUsable later tests these marks before a consumer takes the frame.
 */
#include "game/bridge/presentation/legacy_presentation_frame.h"

#include "game/vm/core/guest_memory.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

using Snapshot = LegacyMissionSnapshot;

constexpr std::int32_t kAbsent = std::numeric_limits<std::int32_t>::min(); // a coordinate without a value
constexpr std::size_t kEffectSlots = 160;
constexpr std::size_t kEffectControllers = 88;
// One bit for each item slot, starting at bit 0. kItemSlotCount has to stay below 32, the width of
// the shifted value.
constexpr std::uint32_t kItemSlotBits = (1u << Snapshot::kItemSlotCount) - 1;
// The highest address at which a four-byte word still ends within guest RAM.
constexpr std::uint32_t kGuestRamLastWord = kGuestRamEnd - 4;

// What every group of checks asks about the snapshot's actors.
struct Actors {
    std::size_t count = 0;

    // With 10 actors the indices 0 to 9 are valid; -1, the mark for no actor, is not. Use
    // noneOrValid where -1 is allowed.
    bool valid(std::int32_t index) const noexcept {
        return index >= 0 && static_cast<std::size_t>(index) < count;
    }
    bool noneOrValid(std::int32_t index) const noexcept { return index == -1 || valid(index); }
};

bool present(std::int32_t coordinate) noexcept {
    return coordinate != kAbsent;
}

// A rotation of nothing but zeros would collapse whatever it is applied to into a single point, so
// callers treat it as missing.
bool allZero(const std::array<std::int16_t, 9>& rotation) noexcept {
    return std::all_of(rotation.begin(), rotation.end(), [](std::int16_t v) { return v == 0; });
}

bool isSlot(std::int32_t slot, std::size_t count) noexcept {
    return slot >= 0 && static_cast<std::size_t>(slot) < count;
}

// Marks slot as used; false when it already was.
template <std::size_t N>
bool claim(std::bitset<N>& used, std::size_t slot) {
    // bitset::test throws when the index is not below N, so callers place their range test ahead
    // of this call in the same condition.
    if (used.test(slot)) {
        return false;
    }
    used.set(slot);
    return true;
}

bool isGuestRecordAddress(std::uint32_t address) noexcept {
    // Address 0 stands for a record without an address and passes. Any other address must be
    // aligned to four bytes and leave room for a whole word.
    return address == 0 || (address >= kGuestRamBase && address <= kGuestRamLastWord && (address & 3) == 0);
}

bool checkStatus(const LegacyMissionStatus& status, const Actors& actors) {
    using Frame = LegacyPresentationFrame;
    // playerView indexes the actors with playerIndex without testing it again, so a status without
    // a player is refused here. The counts must equal the list sizes, so that a reader may loop by
    // either.
    if (!actors.valid(status.playerIndex) || status.stringCountA > Frame::kMaxStrings ||
        status.stringCountA != status.stringsA.size() || status.stringCountB > Frame::kMaxStrings ||
        status.stringCountB != status.stringsB.size() || status.textEntries.size() > Frame::kMaxTextEntries) {
        return false;
    }
    const auto textsFit = [](const std::vector<std::string>& texts) {
        return texts.size() <= Frame::kMaxStrings &&
               std::all_of(texts.begin(), texts.end(),
                           [](const std::string& text) { return text.size() <= Frame::kMaxTextLength; });
    };
    using Status = LegacyMissionStatus;
    // These lists are copied into each frame, and the limits bound the size of that copy. An
    // absent route record passes.
    if (!textsFit(status.objectiveStrings) || !textsFit(status.parameterStrings) ||
        status.dangerList.size() > Status::kMaxDangerEntries || status.statusEntries.size() > Status::kMaxCarriedWords ||
        (status.routeRecord && status.routeRecord->size() > Status::kMaxCarriedWords)) {
        return false;
    }
    for (const LegacyGuestTextRecord& entry : status.textEntries) {
        // Kinds 0 and 1 are accepted, and only kind 1 may have a box.
        if (entry.kind > 1 || (entry.hasBox && entry.kind != 1) || entry.text.size() > Frame::kMaxTextLength ||
            entry.items.size() > Frame::kMaxTextItems) {
            return false;
        }
    }
    const auto& caption = status.timerCaption;
    // A status without a caption is valid. The key 0xFFFF, which would be index 255 with checksum
    // byte 255, is refused.
    return !caption || (caption->captionKey != 0xFFFF && caption->items.size() <= Frame::kMaxTimerCaptionItems);
}

bool checkEffectLine(const LegacyEffectLine& line) {
    // Only the middle coordinate of each end is tested for the absent mark. The controller's range
    // matters beyond this function, since checkEffects builds an array index from it afterwards.
    if (!isSlot(line.controller, kEffectControllers) || !present(line.start[1]) || !present(line.end[1]) ||
        (line.flag != 0 && line.kind != 7)) {
        return false;
    }
    const bool semi = line.semiTransparent != 0;
    // Kinds 1 and 2 differ only in whether halfLength is zero. Kind 4 must be opaque and still
    // have life left, while kind 7 takes either transparency and also a negative life.
    switch (line.kind) {
    case 1: return line.life >= 0 && semi && line.halfLength == 0;
    case 2: return line.life >= 0 && semi && line.halfLength != 0;
    case 4: return line.life > 0 && !semi && line.halfLength == 0;
    case 7: return line.life != 0 && line.halfLength == 0;
    default: return false;
    }
}

bool checkEffectShape(const LegacyEffectShape& shape, const Actors& actors) {
    // Both actor references may be -1 for none. Kind 6 has to be opaque and kind 9 needs its flag
    // set; no other kind passes.
    return isSlot(shape.controller, kEffectControllers) && shape.size > 0 && present(shape.position[1]) &&
           actors.noneOrValid(shape.attachedActor) && actors.noneOrValid(shape.sourceActor) &&
           ((shape.kind == 6 && shape.semiTransparent == 0) || (shape.kind == 9 && shape.flag != 0));
}

// Controller and slot, both in range, as one index.
std::size_t effectKey(std::int16_t controller, std::int16_t slot) {
    // Controller 2 with slot 5 gives 2 * 160 + 5 = 325. The largest key is 87 * 160 + 159 = 14079,
    // the last bit of the set that checkEffects keeps.
    return static_cast<std::size_t>(controller) * kEffectSlots + static_cast<std::size_t>(slot);
}

bool checkEffects(const Snapshot& s, const Actors& actors) {
    if (s.effectLines.size() > kEffectSlots || s.effectShapes.size() > kEffectSlots) {
        return false;
    }
    // A slot may occur once among the lines and once among the shapes, even under different
    // controllers. A line and a shape may share a slot only when their controllers differ, so one
    // key never names both forms in a frame.
    std::bitset<kEffectSlots> lineSlots;
    std::bitset<kEffectControllers * kEffectSlots> lineKeys; // (controller, slot) of each line
    for (const LegacyEffectLine& line : s.effectLines) {
        if (!isSlot(line.slot, kEffectSlots) || !claim(lineSlots, static_cast<std::size_t>(line.slot)) ||
            !checkEffectLine(line)) {
            return false;
        }
        lineKeys.set(effectKey(line.controller, line.slot));
    }
    std::bitset<kEffectSlots> shapeSlots;
    for (const LegacyEffectShape& shape : s.effectShapes) {
        // checkEffectShape has to precede the lookup in lineKeys, because it proves the controller
        // to be in range for effectKey.
        if (!isSlot(shape.slot, kEffectSlots) || !claim(shapeSlots, static_cast<std::size_t>(shape.slot)) ||
            !checkEffectShape(shape, actors) || lineKeys.test(effectKey(shape.controller, shape.slot))) {
            return false;
        }
    }
    return true;
}

bool checkPark2Flames(const Snapshot& s) {
    constexpr std::size_t kParticles = Snapshot::kMaxPark2Flames;
    if (s.park2Flames.size() > kParticles) {
        return false;
    }
    std::bitset<kParticles> used;
    for (const LegacyPark2Flame& flame : s.park2Flames) {
        // The range is that of an eleven-bit signed number.
        const auto inScreenRange = [](LegacyScreenPoint p) {
            return p.x >= -1024 && p.x <= 1023 && p.y >= -1024 && p.y <= 1023;
        };
        // The frame is tied to the particle's low two bits: particle 6 gives (6 & 3) + 2 = 4, so
        // the valid frames are 2 to 5.
        if (flame.particle >= kParticles || !claim(used, flame.particle) || flame.frame != (flame.particle & 3) + 2 ||
            flame.size < 1 || flame.size > 4095 || (flame.motion != 1 && flame.motion != 2) ||
            !present(flame.anchor[1]) || !present(flame.midpoint[1]) ||
            !std::all_of(flame.corners.begin(), flame.corners.end(), inScreenRange)) {
            return false;
        }
    }
    return true;
}

bool checkLights(const Snapshot& s) {
    if (s.lights.size() > Snapshot::kMaxLights) {
        return false;
    }
    for (const LegacyGuestLight& light : s.lights) {
        // The address has to be non-zero and aligned, and it also serves as the light's identity
        // in the duplicate test below.
        if (light.guestAddress == 0 || (light.guestAddress & 3) != 0 || light.value12 < 0 || light.value24 < 0 || light.value16 > 31 || light.value20 > 31 ||
            light.value28 >= 0x1000000) {
            return false;
        }
    }
    // On the stack rather than the heap: a build allocates only the frame.
    std::array<std::uint32_t, Snapshot::kMaxLights> addresses;
    // Only the first lights.size() elements are written, so sorting and searching must stop here
    // and not at the end of the array.
    const auto used = addresses.begin() + static_cast<std::ptrdiff_t>(s.lights.size());
    std::transform(s.lights.begin(), s.lights.end(), addresses.begin(), [](const auto& l) { return l.guestAddress; });
    std::sort(addresses.begin(), used);
    // After sorting, equal addresses stand side by side, so one pass over neighbours finds a
    // duplicate. An empty list passes.
    return std::adjacent_find(addresses.begin(), used) == used;
}

bool checkRoomVertexColours(const Snapshot& s) {
    std::bitset<Snapshot::kMaxRooms * Snapshot::kMaxRoomMeshes> meshes; // (room, mesh) of each entry
    // One budget is shared by all entries, in addition to the limit on each entry.
    std::size_t left = Snapshot::kMaxVertexColours;
    for (const LegacyRoomVertexColours& entry : s.roomVertexColours) {
        const std::size_t colours = entry.colours.size();
        // The budget is compared before it is reduced. Subtracting 12 colours from 10 left would
        // wrap the unsigned value to a huge number and disable the limit for the entries that
        // follow.
        if (entry.room >= s.roomCount || entry.mesh >= Snapshot::kMaxRoomMeshes || colours < 1 ||
            colours > LegacyRoomVertexColours::kMaxColours ||
            !claim(meshes, std::size_t{entry.room} * Snapshot::kMaxRoomMeshes + entry.mesh) ||
            colours > left) {
            return false;
        }
        left -= colours;
    }
    return true;
}

bool checkWorldQuads(const Snapshot& s) {
    if (s.worldQuads.size() > Snapshot::kMaxWorldQuads) {
        return false;
    }
    std::bitset<Snapshot::kMaxWorldQuads> used;
    // The predicate changes the used set as it goes, which works because all_of calls it at most
    // once for each quad and stops at the first failure.
    return std::all_of(s.worldQuads.begin(), s.worldQuads.end(), [&](const LegacyWorldQuad& quad) {
        return quad.slot < Snapshot::kMaxWorldQuads && claim(used, quad.slot);
    });
}

bool checkDroppedItems(const Snapshot& s) {
    // A mask with bits beyond the last item slot is refused before its single bits are looked at.
    if (s.droppedItems.size() > Snapshot::kItemSlotCount || (s.itemSlotMask & ~kItemSlotBits) != 0) {
        return false;
    }
    std::bitset<Snapshot::kItemSlotCount> used;
    for (const LegacyDroppedItem& item : s.droppedItems) {
        // The slot's range is tested first because the slot then serves as a bit index and a shift
        // count. Each item needs its bit in itemSlotMask, but a set bit without an item in the
        // list is accepted.
        if (item.slot >= Snapshot::kItemSlotCount || !claim(used, item.slot) ||
            (s.itemSlotMask & (1u << item.slot)) == 0 || item.room < 0 || item.room >= s.roomCount ||
            (item.itemId >= LegacyDroppedItem::kWeaponIdLimit && item.itemId != LegacyDroppedItem::kSpecialItemId) ||
            !present(item.matrix.translation[1]) || allZero(item.matrix.rotation)) {
            return false;
        }
    }
    return true;
}

bool checkProjectile(const std::optional<LegacyProjectile>& projectile) {
    // An absent projectile passes. One that is present must be weapon 19 or 20 and have a usable
    // position and rotation.
    return !projectile || ((projectile->weaponId == 19 || projectile->weaponId == 20) && projectile->state <= 61 &&
                           present(projectile->position[1]) && !allZero(projectile->rotation));
}

bool checkThrowAndProjectiles(const Snapshot& s) {
    if (s.throwArc) {
        const LegacyThrowArc& arc = *s.throwArc;
        const auto hasAll = [](const LegacyGuestPoint& p) { return std::all_of(p.begin(), p.end(), present); };
        // Here all three coordinates of both points must be present, unlike the checks that test
        // only the middle one. Two equal points are refused because they give no direction for the
        // throw.
        if (arc.power < LegacyThrowArc::kMinPower || arc.power > LegacyThrowArc::kMaxPower || !hasAll(arc.aimPoint) ||
            !hasAll(arc.playerPoint) || arc.aimPoint == arc.playerPoint) {
            return false;
        }
    }
    return checkProjectile(s.projectileA) && checkProjectile(s.projectileB);
}

bool checkEffectRecord(const LegacyEffectRecord& record) {
    if (!isGuestRecordAddress(record.guestAddress) || record.kind >= LegacyEffectRecord::kKindLimit ||
        record.slot < -1) {
        return false;
    }
    // Slot -1 means that the record has no effect slot. Its slot fields must then hold their zero
    // values, so a reader cannot pick up leftovers from another slot.
    if (record.slot == -1) {
        return record.sourceIsLamp == 0 && record.slotFamily == 0 && record.slotFrame == 0 &&
               record.slotPosition == LegacyGuestPoint{};
    }
    if (!present(record.slotPosition[1])) {
        return false;
    }
    // Each family has its own number of frames: 0 to 15 for families 1 and 3, 0 to 11 for family 2
    // and 0 to 7 for family 4. Family 0 allows frame 0 only.
    switch (record.slotFamily) {
    case 0: return record.slotFrame == 0;
    case 1:
    case 3: return record.slotFrame < 16;
    case 2: return record.slotFrame < 12;
    case 4: return record.slotFrame < 8;
    default: return false;
    }
}

// The GPU command, semi-transparency bit masked off, of a packet of wordCount words.
bool commandFitsWordCount(std::uint8_t wordCount, std::uint8_t command) {
    // Clearing bit 1 lets both forms of a command share one entry: 0x52 becomes 0x50 and fits four
    // words, and 0x2A becomes 0x28 and fits five. Other variants, such as 0x41, match nothing.
    const int opaque = command & ~0x02;
    switch (wordCount) {
    case 2: return opaque == 0x68;
    case 3: return opaque == 0x40;
    case 4: return opaque == 0x20 || opaque == 0x50;
    case 5: return opaque == 0x28;
    case 6: return opaque == 0x30;
    case 7: return opaque == 0x24;
    default: return false;
    }
}

bool checkPrimitive(const LegacyGuestPrimitive& p) {
    if (!isGuestRecordAddress(p.guestAddress) || p.slot < -1 || p.wordCount < 1 ||
        p.wordCount > LegacyGuestPrimitive::kMaxWords) {
        return false;
    }
    // The conditional yields the reason to refuse. With a slot, the primitive must be resolved and
    // have a position; without one, it must be unresolved and its position all zeros.
    if (p.slot >= 0 ? (p.resolved == 0 || !present(p.slotPosition[1]))
                    : (p.resolved != 0 || p.slotPosition != LegacyGuestPoint{})) {
        return false;
    }
    // The separate command field must repeat the top byte of the first word, so 0x28808080
    // requires command 0x28. Readers may then use either one.
    return p.command == p.words[0] >> 24 && p.command >= 1 && p.command <= 127 &&
           commandFitsWordCount(p.wordCount, p.command);
}

bool checkCameraPackets(const Snapshot& s) {
    // When the packets were not read, leftovers in the lists or a set viewState would pass for
    // current data, so they must be empty and clear.
    if (!s.cameraPacketsRead) {
        return !s.viewState && s.effectRecords.empty() && s.markerRecords.empty() && s.primitives.empty();
    }
    // The marker records are only counted, while effect records and primitives are also checked
    // one by one.
    return s.effectRecords.size() <= Snapshot::kMaxEffectRecords &&
           s.markerRecords.size() <= Snapshot::kMaxMarkerRecords && s.primitives.size() <= Snapshot::kMaxPrimitives &&
           std::all_of(s.effectRecords.begin(), s.effectRecords.end(), checkEffectRecord) &&
           std::all_of(s.primitives.begin(), s.primitives.end(), checkPrimitive);
}

bool weaponSlotFitsKind(std::uint8_t kind, std::uint8_t slot) {
    // Slot 19 fits kind 1 but not kind 0, and slot 18 fits both kinds 2 and 3. Slot 0 belongs to
    // no kind, so an event that carries it is refused.
    switch (kind) {
    case 0: return (slot >= 1 && slot <= 17) || slot == 22;
    case 1: return slot == 19 || slot == 20;
    case 2:
    case 3: return slot == 18;
    case 4: return slot == 21;
    case 5: return slot == 23;
    case 6: return slot == 24;
    case 7: return slot == 25;
    default: return false;
    }
}

// Every check a frame guarantees, in the order the groups are told.
bool accepts(std::uint64_t sequence, const Snapshot& s, const LegacyMissionStatus& status) {
    const Actors actors{s.actors.size()};
    // The chain stops at the first failure. Sequence 0 is refused because it stands for no frame.
    // A snapshot that says a static light is linked must carry at least one light, and the number
    // of weapon events is bounded before they are examined.
    return sequence != 0 && s.leadingActorCount <= actors.count && s.hasValidIndexLists(s.roomCount) &&
           checkStatus(status, actors) && checkEffects(s, actors) && checkPark2Flames(s) &&
           validateScrimCopyPhase(s.scrim) && checkLights(s) && checkRoomVertexColours(s) && checkWorldQuads(s) &&
           checkDroppedItems(s) && checkThrowAndProjectiles(s) && (!s.staticLightLinked || !s.lights.empty()) &&
           checkCameraPackets(s) && s.weaponEvents.size() <= Snapshot::kMaxWeaponEvents &&
           s.guestEffects.size() <= Snapshot::kMaxGuestEffects &&
           s.flameRibbonSources.size() <= Snapshot::kMaxFlameRibbonSources &&
           s.guestSprites.size() <= Snapshot::kMaxGuestSprites &&
           std::all_of(s.weaponEvents.begin(), s.weaponEvents.end(),
                       [&](const LegacyWeaponEvent& e) { return validateWeaponEvent(e, status, s); });
}

LegacyPlayerView playerView(const Snapshot& s, const LegacyMissionStatus& status) {
    const Actors actors{s.actors.size()};
    // This needs no range test because checkStatus has already required a valid player index.
    // Calling playerView before accepts has passed would break that.
    const LegacyActorRecord& player = s.actors[static_cast<std::size_t>(status.playerIndex)];
    LegacyPlayerView view;
    view.playerIndex = status.playerIndex;
    view.playerTarget = player.targetActor;
    // An index outside the actor list becomes -1, so readers of the view need only test for a
    // negative value.
    view.focusActor = actors.valid(s.focusActor) ? s.focusActor : std::int16_t{-1};
    view.secondaryActor = actors.valid(s.secondaryActor) ? s.secondaryActor : std::int16_t{-1};
    view.playerTargetWord88 = static_cast<std::uint16_t>(player.targetWord88);
    // With 10 actors and a target index of 12, playerTarget still shows 12, but playerTargetWord4
    // becomes 0 and playerTargetFlag stays false.
    const bool targetValid = actors.valid(player.targetActor);
    view.playerTargetWord4 = targetValid ? player.targetWord4 : 0;
    view.focusMode = s.focusMode;
    view.playerTargetFlag = s.playerFlag && player.hasTarget && targetValid;
    const bool selectedTextOnFocus = std::any_of(s.attachedTexts.begin(), s.attachedTexts.end(), [&](const auto& t) {
        return t.selected && t.actor == s.focusActor;
    });
    // The test for a negative index must come first, because it guards the access to the actor
    // list that follows.
    const bool focusTargetFlag =
        view.focusActor >= 0 && (s.actors[static_cast<std::size_t>(view.focusActor)].targetWord212 & 0x8000) != 0;
    // Focus mode 0 keeps the flag false, whatever the texts and the target word say.
    view.focusFlag = view.focusMode != 0 && (selectedTextOnFocus || focusTargetFlag);
    return view;
}

// The status part, copied into the storage part already has.
void fillFrameStatus(LegacyFrameStatus& part, std::uint64_t stamp, const Snapshot& s,
                     const LegacyMissionStatus& status) {
    const Actors actors{s.actors.size()};
    part.stamp = stamp;
    part.status = status;
    part.playerView = playerView(s, status);
    part.actorSummaries.clear();
    for (const std::int16_t index : s.trackedActors) {
        // Tracked indices outside the actor list are skipped, so positions in the summaries need
        // not match those in trackedActors. Each summary therefore carries its own actor index.
        if (actors.valid(index)) {
            const LegacyActorRecord& a = s.actors[static_cast<std::size_t>(index)];
            part.actorSummaries.push_back({index, a.targetActor, a.health, a.stateWord82, a.targetWord212,
                                           a.hasCoordinate, a.hasTarget});
        }
    }
    // Entry by entry, so that each kept text's storage takes the new text.
    std::size_t texts = 0;
    for (const LegacyAttachedText& text : s.attachedTexts) {
        if (actors.valid(text.actor) && !text.text.empty()) {
            // If the part held two texts and three now qualify, the first two are assigned over
            // and the third is appended.
            if (texts < part.attachedTexts.size()) {
                part.attachedTexts[texts] = text;
            } else {
                part.attachedTexts.push_back(text);
            }
            ++texts;
        }
    }
    // Drops what is left of a longer earlier list: with two old texts and one new one, the second
    // goes.
    part.attachedTexts.resize(texts);
}

// Every field of a frame that accepts has passed.
void fillFrame(LegacyPresentationFrame& frame, std::uint64_t sequence, std::uint64_t guestFrameCounter,
               const Snapshot& snapshot, const LegacyMissionStatus& status,
               std::span<const LegacyFrameEventCode> pending) {
    // The sequence has to be set before the events are added, because addEvent stamps each event
    // with it.
    frame.sequence = sequence;
    frame.guestFrameCounter = guestFrameCounter;
    // The part is created only the first time. Later calls assign into the existing one, whose
    // vectors can then reuse their memory.
    if (!frame.snapshot) {
        frame.snapshot.emplace();
    }
    // The status part gets the same counter as its stamp, and isUsable compares both with
    // guestFrameCounter to confirm that the halves belong together.
    frame.snapshot->stamp = guestFrameCounter;
    frame.snapshot->snapshot = snapshot;
    if (!frame.status) {
        frame.status.emplace();
    }
    fillFrameStatus(*frame.status, guestFrameCounter, snapshot, status);
    // Events of the frame's previous use must go, since they carry the old sequence and isUsable
    // would refuse the frame for it.
    frame.events.clear();
    frame.addEvent(LegacyFrameEventCode::FramePresent);
    frame.addEvent(LegacyFrameEventCode::GameplayStatePresent);
    for (const LegacyFrameEventCode code : pending) {
        // A halted event would make isUsable reject the frame, so it is not passed on. Repeated
        // codes are dropped by addEvent.
        if (code != LegacyFrameEventCode::BridgeHalted) {
            frame.addEvent(code);
        }
    }
}

} // namespace

std::shared_ptr<const LegacyPresentationFrame>
LegacyPresentationFrame::build(std::uint64_t sequence, std::uint64_t guestFrameCounter, const LegacyMissionSnapshot& snapshot,
                               const LegacyMissionStatus& status, std::span<const LegacyFrameEventCode> pending) {
    // Refused input gives a null pointer, and no frame is allocated for it.
    if (!accepts(sequence, snapshot, status)) {
        return nullptr;
    }
    auto frame = std::make_shared<LegacyPresentationFrame>();
    fillFrame(*frame, sequence, guestFrameCounter, snapshot, status, pending);
    return frame;
}

bool LegacyPresentationFrame::buildInto(LegacyPresentationFrame& frame, std::uint64_t sequence,
                                        std::uint64_t guestFrameCounter, const LegacyMissionSnapshot& snapshot,
                                        const LegacyMissionStatus& status,
                                        std::span<const LegacyFrameEventCode> pending) {
    // All checks come before the first write, so after a false result the frame still holds its
    // earlier contents. On success it is overwritten in place, and anyone still holding it sees
    // the change.
    if (!accepts(sequence, snapshot, status)) {
        return false;
    }
    fillFrame(frame, sequence, guestFrameCounter, snapshot, status, pending);
    return true;
}

void LegacyPresentationFrame::addEvent(LegacyFrameEventCode code) {
    // A code appears at most once in a frame, so a pending FramePresent adds nothing to the one
    // that fillFrame has already put in.
    if (std::none_of(events.begin(), events.end(), [&](const LegacyFrameEvent& e) { return e.code == code; })) {
        events.push_back({code, sequence});
    }
}

bool LegacyPresentationFrame::isUsable(std::uint64_t lastImportedSequence) const noexcept {
    const auto has = [this](LegacyFrameEventCode code) {
        return std::any_of(events.begin(), events.end(), [&](const LegacyFrameEvent& e) { return e.code == code; });
    };
    // The presence of both parts is tested before their stamps are read. The sequence must be
    // strictly newer: after importing 7, frame 7 is refused and frame 8 can pass. One event
    // stamped with a different sequence is enough to refuse the whole frame.
    return snapshot && status && sequence != 0 && sequence > lastImportedSequence &&
           snapshot->stamp == guestFrameCounter && status->stamp == guestFrameCounter && !events.empty() &&
           has(LegacyFrameEventCode::FramePresent) && has(LegacyFrameEventCode::GameplayStatePresent) &&
           !has(LegacyFrameEventCode::BridgeHalted) &&
           std::all_of(events.begin(), events.end(), [this](const LegacyFrameEvent& e) { return e.sequence == sequence; });
}

bool validateWeaponEvent(const LegacyWeaponEvent& event, const LegacyMissionStatus& status,
                         const LegacyMissionSnapshot& snapshot) noexcept {
    const Actors actors{snapshot.actors.size()};
    // Only the player's own shots are accepted, while the focus actor may be -1. The segment count
    // is limited here, before the loop uses it to index the segment array.
    if (event.weaponSlot >= kLegacyWeaponSlotCount || event.shooterIndex != status.playerIndex ||
        !actors.valid(event.shooterIndex) || !actors.noneOrValid(event.focusActorIndex) ||
        (event.kindFourArgument && event.kind != 4) || event.segmentCount > LegacyWeaponEvent::kMaxSegments) {
        return false;
    }
    for (std::size_t i = 0; i < event.segmentCount; ++i) {
        const LegacyWeaponSegment& segment = event.segments[i];
        // A segment marked as having no target must hold exactly -1, and one without the mark must
        // name an existing actor. A contradiction between the two is refused.
        if (segment.noTarget ? segment.targetIndex != -1 : !actors.valid(segment.targetIndex)) {
            return false;
        }
    }
    return weaponSlotFitsKind(event.kind, event.weaponSlot);
}

bool validateScrimCopyPhase(const LegacyScrimState& scrim) noexcept {
    // Outside the phase, the transform, both flags and the copy list must be clear, so nothing
    // from an earlier phase carries over.
    if (!scrim.phaseActive) {
        return !scrim.hasTransform && !scrim.complete && !scrim.copiesPending && scrim.copies.empty();
    }
    // The transform and the complete flag must be set or clear together. The copy list is either
    // empty or full, and pending copies require the full list.
    if (scrim.hasTransform != scrim.complete ||
        (!scrim.copies.empty() && scrim.copies.size() != LegacyScrimState::kCopyCount) ||
        (scrim.copiesPending && scrim.copies.size() != LegacyScrimState::kCopyCount)) {
        return false;
    }
    // An empty copy list passes this test, which is right for an active phase that has no copies.
    return std::all_of(scrim.copies.begin(), scrim.copies.end(),
                       [](const LegacyVramMove& move) { return move.withinTexturePages(); });
}

} // namespace cx::game
