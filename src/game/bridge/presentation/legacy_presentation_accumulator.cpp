/*
 * Collects the entries of several presentation frames so that one draw can show them together.
 * absorbFrame compares the new snapshot with the latest lists, which still describe the previous
 * frame, merges its entries into the merged lists by identity, and only then overwrites the latest
 * lists. publishToRender shrinks the merged lists to the last frame's entries and sets
 * resetPending, which makes the next absorbed frame empty them first. The order inside absorbFrame
 * therefore matters: line starts are found by comparing the two frames.
 */
#include "game/bridge/presentation/legacy_presentation_accumulator.h"

#include "game/bridge/presentation/presentation_list_rules.h"

#include <algorithm>

namespace cx::game {

namespace {

using presentation_lists::keepNewest;
using presentation_lists::mergeByIdentity;

// Effect lines and shapes share their effect slots.
constexpr auto sameControllerAndSlot = [](const auto& a, const auto& b) noexcept {
    return a.controller == b.controller && a.slot == b.slot;
};

// A guest record is identified by its address; records without one by their slot among those without one.
template <typename Record>
bool sameGuestIdentity(const Record& a, const Record& b) noexcept {
    // For example, a record without an address in slot 3 matches another addressless record in
    // slot 3, but not one that has an address and the same slot. Two records with addresses match
    // on the address alone, whatever their slots.
    if (b.guestAddress != 0) {
        return a.guestAddress == b.guestAddress;
    }
    return a.guestAddress == 0 && a.slot == b.slot;
}

bool sameRecordView(const LegacyEffectRecordView& a, const LegacyEffectRecordView& b) noexcept {
    return sameGuestIdentity(a.record, b.record);
}

bool samePrimitiveView(const LegacyPrimitiveView& a, const LegacyPrimitiveView& b) noexcept {
    return sameGuestIdentity(a.primitive, b.primitive);
}

// A chained shaded line (GPU line commands 0x50 and 0x52 of four words) is redrawn by the guest every frame,
// so it never outlives the frame that carried it.
bool isChainedShadedLine(const LegacyGuestPrimitive& primitive) noexcept {
    return primitive.controller >= 0 && primitive.chainIndex >= 0 && primitive.chainLength != 0 &&
           primitive.wordCount == 4 && (primitive.command == 0x50 || primitive.command == 0x52);
}

// Compares the slot alone, whatever the controller, so it is a wider match than
// sameControllerAndSlot.
template <typename Effect>
bool usesSlot(const std::vector<Effect>& effects, std::int16_t slot) noexcept {
    return std::any_of(effects.begin(), effects.end(),
                       [slot](const Effect& effect) { return effect.slot == slot; });
}

} // namespace

// Designated initialisers must follow the order in which the fields are declared. A camera field
// added to the struct but not listed here would silently keep its default value.
LegacyViewCamera LegacyViewCamera::of(const LegacyMissionSnapshot& snapshot) noexcept {
    return LegacyViewCamera{
        .cameraEye = snapshot.cameraEye,
        .cameraTarget = snapshot.cameraTarget,
        .projectionDistance = snapshot.projectionDistance,
        .fieldOfView = snapshot.fieldOfView,
        .sceneMode = snapshot.sceneMode,
        .sceneModeIsEleven = snapshot.sceneModeIsEleven,
        .sceneFlag = snapshot.sceneFlag,
        .viewportTop = snapshot.viewportTop,
        .viewportHeight = snapshot.viewportHeight,
        .letterboxed = snapshot.letterboxed,
    };
}

void LegacyPresentationAccumulator::absorbFrame(const std::shared_ptr<const LegacyPresentationFrame>& frame) {
    // The bridge's current frame may be handed over again when nothing new was built. Stopping on
    // an equal sequence keeps its weapon events from being appended twice.
    if (!frame || !frame->snapshot || frame->sequence == lastSequence) {
        return;
    }
    const LegacyMissionSnapshot& snapshot = frame->snapshot->snapshot;
    // A lower sequence means that numbering began again, for example 3 after 250. The latest lists
    // go too, because a line left from the old run with the same controller and slot and a higher
    // life would hide the start of a new one. Setting resetPending lets the block below empty the
    // merged lists.
    if (lastSequence != 0 && frame->sequence < lastSequence) {
        latestWeaponEvents.clear();
        latestEffectLines.clear();
        latestEffectShapes.clear();
        latestEffectRecordViews.clear();
        latestPrimitiveViews.clear();
        latestLineStarts.clear();
        resetPending = true;
    }
    lastSequence = frame->sequence;
    if (resetPending) {
        mergedWeaponEvents.clear();
        mergedEffectLines.clear();
        mergedEffectShapes.clear();
        mergedEffectRecordViews.clear();
        mergedPrimitiveViews.clear();
        mergedLineStarts.clear();
    }

    keepRecentWeaponEvents(snapshot.weaponEvents);

    // A kind-4 line starts when its slot carried no line in the previous frame or its life went up (a new
    // line in the same slot); one start per source actor and frame. latestLineStarts is rebuilt in place and
    // latestEffectLines still holds the previous frame's lines.
    latestLineStarts.clear();
    for (const LegacyEffectLine& line : snapshot.effectLines) {
        if (line.kind != 4 || line.sourceActor < 0) {
            continue;
        }
        const auto previous =
            std::find_if(latestEffectLines.begin(), latestEffectLines.end(),
                         [&](const LegacyEffectLine& old) { return sameControllerAndSlot(old, line); });
        // If the slot's line had life 3, a line with life 2 or 3 is the same one ageing, while
        // life 5 counts as a new start.
        if (previous != latestEffectLines.end() && line.life <= previous->life) {
            continue;
        }
        const bool actorStarted = std::any_of(
            latestLineStarts.begin(), latestLineStarts.end(),
            [&](const LegacyEffectLineStart& start) { return start.sourceActor == line.sourceActor; });
        // Two new lines of actor 7 in slots 3 and 4 give one start, which carries the slot of
        // whichever comes first in the snapshot.
        if (!actorStarted) {
            latestLineStarts.push_back({line.sourceActor, line.controller, line.slot, frame->sequence});
        }
    }
    keepNewest<LegacyEffectLineStart>(mergedLineStarts, latestLineStarts, kMaxRecentEntries);

    // An effect slot that turned from a shape into a line, or back, keeps only its new form.
    for (const LegacyEffectLine& line : snapshot.effectLines) {
        std::erase_if(mergedEffectShapes,
                      [&](const LegacyEffectShape& shape) { return sameControllerAndSlot(shape, line); });
    }
    for (const LegacyEffectShape& shape : snapshot.effectShapes) {
        std::erase_if(mergedEffectLines,
                      [&](const LegacyEffectLine& line) { return sameControllerAndSlot(line, shape); });
    }
    // Merging waits until both purges are done, so that the purges only remove entries left from
    // earlier frames and not those of this one.
    for (const LegacyEffectLine& line : snapshot.effectLines) {
        mergeByIdentity(mergedEffectLines, line, kMaxMergedEffects, sameControllerAndSlot);
    }
    for (const LegacyEffectShape& shape : snapshot.effectShapes) {
        mergeByIdentity(mergedEffectShapes, shape, kMaxMergedEffects, sameControllerAndSlot);
    }

    // Each view carries its own copy of the camera, because the merged lists can hold views from
    // frames with different cameras.
    const LegacyViewCamera camera = LegacyViewCamera::of(snapshot);
    latestEffectRecordViews.clear();
    for (const LegacyEffectRecord& record : snapshot.effectRecords) {
        if (record.slot >= 0 && record.slotFamily == 0) {
            latestEffectRecordViews.push_back({camera, record, snapshot.viewState});
        }
    }
    for (const LegacyEffectRecordView& view : latestEffectRecordViews) {
        mergeByIdentity(mergedEffectRecordViews, view, kMaxMergedEffects, sameRecordView);
    }

    latestPrimitiveViews.clear();
    for (const LegacyGuestPrimitive& primitive : snapshot.primitives) {
        // Unresolved primitives and those without a slot are left out, as are those whose slot
        // carries a line or shape in this same frame.
        if (primitive.slot >= 0 && primitive.resolved != 0 &&
            !usesSlot(snapshot.effectLines, primitive.slot) &&
            !usesSlot(snapshot.effectShapes, primitive.slot)) {
            latestPrimitiveViews.push_back({camera, primitive});
        }
    }
    // This runs before the merge below, so the chained lines of earlier frames go while those of
    // the current frame are added and stay until the next one.
    std::erase_if(mergedPrimitiveViews,
                  [](const LegacyPrimitiveView& view) { return isChainedShadedLine(view.primitive); });
    for (const LegacyPrimitiveView& view : latestPrimitiveViews) {
        mergeByIdentity(mergedPrimitiveViews, view, kMaxMergedEffects, samePrimitiveView);
    }

    // These copies come last because the search for line starts needs the previous frame's lines.
    // assign reuses the storage the lists already have.
    latestWeaponEvents.assign(snapshot.weaponEvents.begin(), snapshot.weaponEvents.end());
    latestEffectLines.assign(snapshot.effectLines.begin(), snapshot.effectLines.end());
    latestEffectShapes.assign(snapshot.effectShapes.begin(), snapshot.effectShapes.end());
    resetPending = false;
}

void LegacyPresentationAccumulator::publishToRender() {
    // The lists are copied rather than moved, so the latest ones remain for comparison with the
    // next frame. After frames 5, 6 and 7 and a draw, the merged lists hold only what frame 7
    // carried; another draw without a new frame shows that, and frame 8 then starts from empty
    // lists.
    mergedWeaponEvents = latestWeaponEvents;
    mergedEffectLines = latestEffectLines;
    mergedEffectShapes = latestEffectShapes;
    mergedEffectRecordViews = latestEffectRecordViews;
    mergedPrimitiveViews = latestPrimitiveViews;
    mergedLineStarts = latestLineStarts;
    resetPending = true;
}

void LegacyPresentationAccumulator::keepRecentWeaponEvents(std::span<const LegacyWeaponEvent> events) {
    keepNewest(mergedWeaponEvents, events, kMaxRecentEntries);
}

} // namespace cx::game
