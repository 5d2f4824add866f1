/*
 * Fills the snapshot's item, throw, fade, backdrop, camera, viewport and HUD fields from guest
 * RAM. readDroppedItems runs first and leaves the view mode word in the context for the retail
 * lists. readCameraPackets then follows the game state pointer to the view and runs its helpers in
 * a fixed order, with the fades before the retail lists because those lists depend on the view
 * state and night vision flag. Throughout, false means that the whole read fails, while a thing
 * that is merely absent is left out and the read goes on.
 */
#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <limits>

// Stage 4 (dropped items, projectiles, throw arc) and stage 5 but its retail lists (view, fades, overlay
// quads, SCRIM, camera, viewport, HUD).

namespace cx::game::snapshot_reader {
namespace {

// This value has no positive counterpart in 32 bits, so y coordinates are tested against it before
// they are negated below.
constexpr std::int32_t kAbsent = std::numeric_limits<std::int32_t>::min(); // the guest's "no coordinate"
constexpr std::uint32_t kGrenadeA = 19;                                    // the two thrown weapons
constexpr std::uint32_t kGrenadeB = 20;
constexpr std::uint16_t kThrowButton = 0x80;
constexpr std::uint32_t kThrowFullTicks = 120; // a throw held this long would reach full power

bool isThrownWeapon(std::uint32_t weapon) {
    return weapon == kGrenadeA || weapon == kGrenadeB;
}

bool hasAbsentComponent(const LegacyGuestPoint& point) {
    return std::find(point.begin(), point.end(), kAbsent) != point.end();
}

// An item that the presentation frame would refuse is left out: no rotation at all, or no position.
bool isDrawableItemMatrix(const LegacyGteMatrix& matrix) {
    // Only an all-zero rotation counts as missing; a single nonzero entry is enough to pass.
    const bool noRotation = std::all_of(matrix.rotation.begin(), matrix.rotation.end(),
                                        [](std::int16_t entry) { return entry == 0; });
    // Absence is judged by the y translation alone.
    return !noRotation && matrix.translation[1] != kAbsent;
}

// The projectile behind the pointer word at pointerAddress (its value in pointer); empty for anything but a
// live grenade. False on a failed read.
bool readProjectile(const GuestRam& ram, std::uint32_t pointerAddress, std::uint32_t& pointer,
                    std::optional<LegacyProjectile>& projectile) {
    // The pointer is handed back even if the projectile is then refused, because the throw arc
    // needs it exactly when no live grenade was found.
    if (!ram.read(pointerAddress, pointer)) {
        return false;
    }
    // A null, misaligned or out-of-range pointer means that there is no projectile, so the read
    // succeeds with an empty result.
    if (!isGuestPointer(pointer, 0x801FFFF0)) {
        return true;
    }
    std::uint8_t state = 0;
    std::uint32_t weapon = 0;
    std::uint32_t data = 0;
    if (!ram.read(pointer + 1ull, state) || !ram.read(pointer + 4ull, weapon) ||
        !ram.read(pointer + 8ull, data)) {
        return false;
    }
    std::uint32_t dataWord = 0;
    // The bound leaves 60 bytes: 28 up to the matrix and 32 for the matrix itself. Any of these
    // conditions, a failed read of the data word included, counts as "no live grenade" and not as
    // an error.
    if (!isGuestPointer(data, 0x801FFFC4) || !ram.read(data, dataWord) || dataWord == 0 || state > 61 ||
        !isThrownWeapon(weapon)) {
        return true;
    }
    LegacyGteMatrix matrix;
    // By now the projectile has been accepted as live, so a matrix that can't be read fails the
    // stage.
    if (!ram.readMatrix(data + 28ull, matrix)) {
        return false;
    }
    projectile =
        LegacyProjectile{state, static_cast<std::uint8_t>(weapon), matrix.rotation, matrix.translation};
    return true;
}

// Carries the raw words that readDroppedItems gathers over to readThrowArc. projectilePointer is
// the one belonging to projectile A.
struct ThrowState {
    std::uint32_t tick = 0;
    std::uint32_t start = 0;
    std::uint32_t aimChain = 0;
    std::uint32_t projectilePointer = 0;
};

// The grenade aim preview, or nothing when any link of the aim chain is missing or bad.
std::optional<LegacyThrowArc> readThrowArc(const SnapshotReadContext& context, const ThrowState& state) {
    const GuestRam& ram = context.ram;
    const LegacyMissionSnapshot& s = context.snapshot;
    std::uint8_t armed = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t m = 0;
    LegacyThrowArc arc;
    // Follows aimChain +8 to b, b +24 to c and c +32 to m, whose aim point occupies +20 to +31.
    // Each range check covers exactly the bytes up to the end of the field read next, so it must
    // stay in front of that read.
    if (!ram.read(state.projectilePointer, armed) || armed == 0 || !isRamRange(state.aimChain, 12) ||
        !ram.read(state.aimChain + 8ull, b) || !isRamRange(b, 28) || !ram.read(b + 24ull, c) ||
        !isRamRange(c, 36) || !ram.read(c + 32ull, m) || !isRamRange(m, 32) ||
        !ram.readPoint(m + 20ull, arc.aimPoint) ||
        !ram.readPoint(context.profile.playerPositionAddress, arc.playerPoint)) {
        return std::nullopt;
    }
    // Every coordinate must be present (the presentation frame refuses an arc with an absent one).
    if (hasAbsentComponent(arc.aimPoint) || hasAbsentComponent(arc.playerPoint)) {
        return std::nullopt;
    }
    // Only the aim point's y changes sign; the player's point is passed on as read.
    arc.aimPoint[1] = -arc.aimPoint[1];
    // Relies on the caller having stored throwHold in the snapshot before this call.
    const bool held = (s.padButtons & kThrowButton) != 0 && !s.throwHold;
    // The 32-bit subtraction stays right when the tick counter wraps: start 0xFFFFFFF0 and tick
    // 0x10 give 32 ticks.
    const std::uint64_t heldTicks = held ? std::uint32_t(state.tick - state.start) : 0u;
    // Computed in 64 bits because the product can exceed 32. A hold of 60 ticks gives 2048 and 120
    // ticks give 4096, before clamping. When nothing is held the result is kMinPower.
    const std::uint64_t power = heldTicks * 4096 / kThrowFullTicks;
    arc.power = static_cast<std::int16_t>(
        std::clamp<std::uint64_t>(power, LegacyThrowArc::kMinPower, LegacyThrowArc::kMaxPower));
    // With identical end points there is no arc to show.
    if (arc.aimPoint == arc.playerPoint) {
        return std::nullopt;
    }
    return arc;
}

} // namespace

// Needs roomCount and padButtons in the snapshot beforehand. A bad item slot is skipped, but a
// failed read of the tables or of the single words fails the stage.
bool readDroppedItems(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    LegacyMissionSnapshot& s = context.snapshot;

    for (std::size_t i = 0; i < s.trackedActors.size(); ++i) {
        if (!ram.read(p.trackedActorTableAddress + 2ull * i, s.trackedActors[i])) {
            return false;
        }
    }
    // The loop below uses a fixed stride of 36 bytes and a fixed slot count, so a profile that
    // describes another layout is refused instead of being misread.
    if (p.itemSlotCount != LegacyMissionSnapshot::kItemSlotCount || p.itemSlotRecordSize != 36) {
        return false;
    }
    for (std::uint32_t slot = 0; slot < LegacyMissionSnapshot::kItemSlotCount; ++slot) {
        std::uint32_t room = 0;
        std::uint32_t object = 0;
        if (!ram.read(p.itemSlotRoomTableAddress + 4ull * slot, room) ||
            !ram.read(p.itemSlotObjectTableAddress + 4ull * slot, object)) {
            return false;
        }
        // Read as signed so that a negative room marks a slot that is not in use. The upper limit
        // also drops rooms that the snapshot doesn't have.
        const auto signedRoom = static_cast<std::int32_t>(room);
        if (signedRoom < 0 || signedRoom >= s.roomCount) {
            continue;
        }
        // Set before the item itself is checked, so the mask can contain slots that have no entry
        // in droppedItems.
        s.itemSlotMask |= 1u << slot;
        const std::uint64_t record = p.itemSlotRecordTableAddress + 36ull * slot;
        LegacyDroppedItem item;
        std::uint32_t backPointer = 0;
        // The object must point back at its own slot record: for slot 2 the word at object +12 has
        // to equal the table address plus 72. That rejects an object whose link is stale. Any
        // failure in this chain only leaves the item out.
        if (isRamRange(object, 24) && ram.read(object + 12ull, backPointer) && backPointer == record &&
            isRamRange(record, 32) && ram.read(object + 22ull, item.itemId) &&
            (item.itemId < LegacyDroppedItem::kWeaponIdLimit ||
             item.itemId == LegacyDroppedItem::kSpecialItemId) &&
            ram.readMatrix(record, item.matrix) && isDrawableItemMatrix(item.matrix)) {
            // Kept with the item because skipped slots make its position in droppedItems differ
            // from its slot number.
            item.slot = static_cast<std::uint8_t>(slot);
            item.room = static_cast<std::int16_t>(room);
            s.droppedItems.push_back(item);
        }
    }

    ThrowState thrown;
    // readProjectile needs somewhere to put the pointer, but the arc is built from projectile A's
    // alone.
    std::uint32_t unusedPointer = 0;
    if (!readProjectile(ram, p.projectileAPointerAddress, thrown.projectilePointer, s.projectileA) ||
        !readProjectile(ram, p.projectileBPointerAddress, unusedPointer, s.projectileB)) {
        return false;
    }
    std::uint32_t weapon = 0;
    std::uint8_t throwHold = 0;
    // The view mode goes straight into the context, since the next stage's retail lists choose
    // their tables by it.
    if (!ram.read(p.currentWeaponAddress, weapon) || !ram.read(p.viewModeAddress, context.viewModeWord) ||
        !ram.read(p.tickCounterAddress, thrown.tick) || !ram.read(p.throwStartAddress, thrown.start) ||
        !ram.read(p.throwHoldAddress, throwHold) || !ram.read(p.aimChainPointerAddress, thrown.aimChain)) {
        return false;
    }
    // Has to be stored before readThrowArc runs, which reads it from the snapshot.
    s.throwHold = throwHold != 0;
    // The preview exists only while projectile A holds no live grenade and its pointer still
    // refers to an aligned address in RAM, as readThrowArc starts by reading the byte there.
    if (isThrownWeapon(weapon) && context.viewModeWord != 0 && !s.projectileA &&
        isRamRange(thrown.projectilePointer, 1)) {
        s.throwArc = readThrowArc(context, thrown);
    }
    return true;
}

namespace {

// The raw words that readFades fetches in one chain, kept apart from the snapshot until they have
// been checked or converted.
struct ViewWords {
    std::uint8_t viewState = 0;
    std::uint8_t overlayEnable = 0;
    std::uint32_t overlay = 0;
    std::uint32_t tintReference = 0;
    std::uint32_t tint = 0;
};

// The guest's full-screen overlay quads: c semi-transparent Gouraud quad packets of 36 bytes, the last one
// ending at the level-load marker. Any other packet empties the list.
bool readOverlayQuads(SnapshotReadContext& context, std::uint32_t count) {
    const std::uint64_t marker = context.vm.levelLoadMarker;
    std::vector<LegacyOverlayQuad>& quads = context.snapshot.screenFade.overlayQuads;
    // Nothing to read is a success with no quads. The test marker < 36 * count has to precede the
    // subtraction, which would otherwise wrap to a huge unsigned address and pass the RAM check.
    if (marker == 0 || count < 1 || count > LegacyScreenFadeState::kMaxOverlayQuads ||
        marker < 36ull * count || marker - 36ull * count < kRamBase || marker > kRamEnd) {
        return true;
    }
    const GuestRam& ram = context.ram;
    for (std::uint32_t k = 0; k < count; ++k) {
        // Goes backwards from the marker: with a count of 2 the packets are at marker - 36 and
        // then marker - 72, and the quads are stored in that order.
        const std::uint64_t packet = marker - 36ull * (k + 1);
        std::uint32_t tag = 0;
        std::uint32_t command = 0;
        if (!ram.read(packet, tag) || !ram.read(packet + 4, command)) {
            return false;
        }
        // A tag length of 8 words plus the tag itself makes the 36 bytes. Quads already taken are
        // thrown away too, so the list is complete or empty.
        if ((tag >> 24) != 8 || (command >> 24) != 0x3A) {
            quads.clear();
            return true;
        }
        LegacyOverlayQuad quad;
        for (std::size_t v = 0; v < 4; ++v) {
            // Each vertex takes 8 bytes: colour at +4, x at +8 and y at +10 for the first one.
            // Reading three colour bytes leaves out the command byte that shares the first colour
            // word.
            if (!ram.readRgb(packet + 4 + 8 * v, quad.colours[v]) ||
                !ram.read(packet + 8 + 8 * v, quad.points[v].x) ||
                !ram.read(packet + 10 + 8 * v, quad.points[v].y)) {
                return false;
            }
        }
        quads.push_back(quad);
    }
    return true;
}

// Collects the fade words in one chain, checks their ranges, then derives the flags. It must
// precede readRetailPrimitiveLists, which uses nightVisionTint and viewState.
bool readFades(SnapshotReadContext& context, std::uint32_t view, ViewWords& words) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    LegacyScreenFadeState& fade = context.snapshot.screenFade;
    const std::uint64_t v = view;
    std::uint32_t levelD = 0;
    std::uint32_t levelC = 0;
    if (!ram.readRgb(v + p.fadeColourAOffset, fade.colourA) ||
        !ram.readRgb(v + p.fadeColourBOffset, fade.colourB) ||
        !ram.readRgb(v + p.fadeColourCOffset, fade.colourC) ||
        !ram.read(v + p.fadeLevelAOffset, fade.levelA) || !ram.read(v + p.fadeLevelBOffset, fade.levelB) ||
        !ram.read(p.fadeLevelDAddress, levelD) || !ram.read(p.fadeLevelCAddress, levelC) ||
        !ram.read(p.fadeControlAddress, fade.controlWord) ||
        !ram.read(v + p.viewFlagsOffset, fade.viewFlags) ||
        !ram.read(v + p.viewStateOffset, words.viewState) ||
        !ram.read(p.overlayEnableAddress, words.overlayEnable) ||
        !ram.read(p.overlayPointerAddress, words.overlay) ||
        !ram.read(p.tintReferenceAddress, words.tintReference) ||
        !ram.read(p.tintColourAddress, words.tint)) {
        return false;
    }
    // levelC and levelD are still unsigned here, so a negative guest value shows up as a huge one
    // and is refused, and the signed casts below can't change a value that passed.
    if (words.viewState > 1 || levelD > LegacyScreenFadeState::kMaxFadeLevel ||
        levelC > LegacyScreenFadeState::kMaxFadeLevel || fade.levelA < -32768 || fade.levelA > 32767) {
        return false;
    }
    fade.levelC = static_cast<std::int32_t>(levelC);
    fade.levelD = static_cast<std::int32_t>(levelD);
    fade.viewFlagBit0 = (fade.viewFlags & 0x01) != 0;
    // The control bit alone is not enough: the fade counts as active only in view state 0.
    fade.fadeActive = (fade.controlWord & 1) != 0 && words.viewState == 0;
    fade.nightVisionTint = (fade.viewFlags & 0x10) != 0;
    // Compares the full 32-bit words, including the top byte that tintColour leaves out.
    fade.tintMatches = fade.nightVisionTint && words.tint == words.tintReference;
    fade.tintColour = {static_cast<std::uint8_t>(words.tint), static_cast<std::uint8_t>(words.tint >> 8),
                       static_cast<std::uint8_t>(words.tint >> 16)};

    // With the overlay disabled its pointer is not followed at all, so a null one is acceptable;
    // once enabled, a bad pointer fails the read.
    if (words.overlayEnable != 0) {
        const std::uint64_t o = words.overlay;
        std::uint32_t blend = 0;
        std::uint16_t count = 0;
        // The last byte needed is the third colour byte at +26, hence a range of 27.
        if (o == 0 || !isRamRange(o, 27) || !ram.read(o + 20, blend) || !ram.readRgb(o + 24, fade.colourD) ||
            !ram.read(o + 12, count)) {
            return false;
        }
        fade.blendMode = static_cast<std::int32_t>(blend);
        // A nonzero quad count needs a level-load marker, because the quads are located by
        // counting back from it.
        fade.overlayActive = fade.blendMode != LegacyScreenFadeState::kNoBlend &&
                             (count == 0 || context.vm.levelLoadMarker != 0);
        if (!readOverlayQuads(context, count)) {
            return false;
        }
        // Night vision reduces the overlay colour to green at the strength of its brightest
        // channel: (40, 90, 60) becomes (0, 90, 0).
        if (fade.nightVisionTint) {
            const std::uint8_t brightest = std::max({fade.colourD[0], fade.colourD[1], fade.colourD[2]});
            fade.colourD = {0, brightest, 0};
        }
    }
    context.snapshot.viewState = words.viewState != 0;
    return true;
}

// The SCRIM backdrop: its model's matrix and the 13 VRAM copies the guest queues for it.
bool readScrim(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    LegacyScrimState& scrim = context.snapshot.scrim;
    // The packet loop below relies on 13 packets, 32 bytes apart, so any other profile values are
    // refused.
    if (p.scrimCopyPacketCount != LegacyScrimState::kCopyCount || p.scrimCopyPacketSize != 32) {
        return false;
    }
    // Each listed guest address must hold the expected word before the layout assumed below is
    // relied on; one mismatch fails the read.
    for (const LegacyGuestCodeCheck& check : p.scrimCodeChecks) {
        std::uint32_t word = 0;
        if (!ram.read(check.address, word) || word != check.word) {
            return false;
        }
    }
    std::int8_t phase = 0;
    std::int32_t copyCount = 0;
    std::uint32_t holder = 0;
    if (!ram.read(p.scrimPhaseAddress, phase) || !ram.read(p.scrimCopyCountAddress, copyCount) ||
        !ram.read(p.scrimTransformPointerAddress, holder) || phase < -1) {
        return false;
    }
    // Phase -1 is inactive. Phase 0 is active but has no transform yet, and from phase 1 on the
    // transform is present.
    scrim.phaseActive = phase != -1;
    scrim.hasTransform = phase >= 1 && holder != 0;
    scrim.copiesPending = copyCount > 0;
    // The state must be consistent: an active phase needs a holder, while an inactive one may have
    // neither a holder nor a copy count.
    if (scrim.phaseActive ? holder == 0 : (holder != 0 || copyCount != 0)) {
        return false;
    }
    if (scrim.hasTransform) {
        std::uint32_t transform = 0;
        std::uint32_t link = 0;
        // The 36 bytes are a 32-byte matrix and the link word after it, which must be zero.
        if (!ram.read(holder + 12ull, transform) || !isRamRange(transform, 36) ||
            !ram.readMatrix(transform, scrim.transform) || !ram.read(transform + 32ull, link) || link != 0) {
            return false;
        }
        // Reached only once the matrix and the link check have both succeeded.
        scrim.complete = true;
    }
    if (copyCount == 0) {
        return true;
    }
    bool acrossPages = false;
    for (std::uint32_t k = 0; k < LegacyScrimState::kCopyCount; ++k) {
        const std::uint64_t packet = p.scrimCopyPacketTableAddress + 32ull * k;
        std::uint32_t tag = 0;
        std::uint32_t flush = 0;
        std::uint32_t command = 0;
        std::array<std::uint32_t, 3> parameters{};
        if (!ram.read(packet + 8, tag) || !ram.read(packet + 12, flush) || !ram.read(packet + 16, command) ||
            !ram.read(packet + 20, parameters[0]) || !ram.read(packet + 24, parameters[1]) ||
            !ram.read(packet + 28, parameters[2])) {
            return false;
        }
        // A GPU VRAM-to-VRAM copy (command 0x80) after a cache flush (0x01): source, destination, then size,
        // each as (y << 16) | x.
        if ((tag >> 24) != 5 || flush != 0x01000000 || command != 0x80000000) {
            return false;
        }
        const auto low = [](std::uint32_t word) { return static_cast<std::int16_t>(word); };
        const auto high = [](std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); };
        // The fields are filled as source, size, destination, so parameters 2 and 1 are swapped on
        // purpose relative to the packet. A parameter of 0x01000280 is x 640, y 256.
        const LegacyVramMove move{low(parameters[0]),  high(parameters[0]), low(parameters[2]),
                                  high(parameters[2]), low(parameters[1]),  high(parameters[1])};
        if (!move.insideVram()) {
            return false;
        }
        // Only noted for now, so that the remaining packets are still checked and a malformed one
        // still fails the read.
        acrossPages = acrossPages || !move.withinTexturePages();
        scrim.copies.push_back(move);
    }
    if (acrossPages) {
        // The GPU would make such a move, but a presentation frame carries none: the phase's copies are
        // dropped whole (a phase has all 13 or none), as effect records past their cap are, so that one odd
        // guest move costs the backdrop a refresh instead of halting the mission.
        scrim.copies.clear();
        scrim.copiesPending = false;
    }
    return true;
}

// The view record starts with the camera pointer and has the projection distance at +4. The eye
// comes from the camera, but the target and the field of view come from the game state.
bool readCamera(SnapshotReadContext& context, std::uint32_t gameState, std::uint32_t view) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    LegacyMissionSnapshot& s = context.snapshot;
    std::uint16_t distance = 0;
    std::uint32_t camera = 0;
    std::uint32_t sceneMode = 0;
    std::uint32_t sceneFlag = 0;
    const std::uint64_t g = gameState;
    // A null camera pointer fails the read, and the target's y is tested for the absent value
    // before it is negated below.
    if (!ram.read(view + 4ull, distance) || !ram.read(view, camera) || camera == 0 ||
        !ram.readPoint(camera + 20ull, s.cameraEye) || !ram.readPoint(g + 1092, s.cameraTarget) ||
        s.cameraTarget[1] == kAbsent || !ram.read(g + 3036, s.fieldOfView) ||
        !ram.read(p.sceneModeAddress, sceneMode) || !ram.read(p.sceneFlagAddress, sceneFlag)) {
        return false;
    }
    s.projectionDistance = distance;
    // The target's y changes sign here; the eye is left as readPoint delivered it.
    s.cameraTarget[1] = -s.cameraTarget[1];
    s.sceneMode = static_cast<std::int32_t>(sceneMode);
    s.sceneModeIsEleven = sceneMode == 11;
    s.sceneFlag = sceneFlag != 0;
    return true;
}

// Accepts a height of 1 to 240 lines and a top line that ends up between 0 and 40 once it has been
// brought into the frame.
bool readViewport(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    LegacyMissionSnapshot& s = context.snapshot;
    constexpr std::int32_t kLines = 240;
    constexpr std::int32_t kMaxTop = 40;
    std::uint32_t viewport = 0;
    std::int16_t top = 0;
    std::int16_t height = 0;
    if (!ram.read(p.viewportPointerAddress, viewport) || !isRamRange(viewport, 8) ||
        !ram.read(std::uint64_t{viewport} + p.viewportTopOffset, top) ||
        !ram.read(std::uint64_t{viewport} + p.viewportHeightOffset, height) || height < 1 ||
        height > kLines) {
        return false;
    }
    // The guest keeps the top line modulo the 240-line frame.
    std::int32_t line = top;
    // A single correction is made: 250 becomes 10 and -230 becomes 10, while -5 becomes 235 and is
    // refused below. A value under -240 stays negative and is refused too.
    if (line >= kLines) {
        line -= kLines;
    } else if (line < 0) {
        line += kLines;
    }
    if (line < 0 || line > kMaxTop) {
        return false;
    }
    s.viewportTop = static_cast<std::int16_t>(line);
    s.viewportHeight = height;
    // Any height below the full 240 lines counts as letterboxed.
    s.letterboxed = height < kLines;
    return true;
}

// Copies the words as they are, without range checks; only the flag byte is reduced to true or
// false.
bool readViewHud(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    LegacyMissionSnapshot& s = context.snapshot;
    std::uint8_t flag = 0;
    if (!ram.read(p.hudWordAAddress, s.hudWordA) || !ram.read(p.hudWordBAddress, s.hudWordB) ||
        !ram.read(p.hudValueAddress, s.hudValue) || !ram.read(p.hudFlagAddress, flag) ||
        !ram.read(p.hudByteAddress, s.hudByte)) {
        return false;
    }
    s.hudFlag = flag != 0;
    return true;
}

} // namespace

// Resolves the game state pointer to the view record first, as nearly everything else here hangs
// off one of the two. A null pointer at either step fails the stage.
bool readCameraPackets(SnapshotReadContext& context) {
    const GuestRam& ram = context.ram;
    std::uint32_t gameState = 0;
    std::uint32_t view = 0;
    ViewWords words;
    if (!ram.read(context.profile.gameStatePointerAddress, gameState) || gameState == 0 ||
        !ram.read(gameState, view) || view == 0 || !readFades(context, view, words)) {
        return false;
    }
    // With the profile switch off, the scrim fields keep their initial values and no scrim address
    // is read.
    if (context.profile.scrimEnabled && !readScrim(context)) {
        return false;
    }
    // Comes after readFades for the flags it needs and uses the view mode word that
    // readDroppedItems stored.
    if (!readRetailPrimitiveLists(context, view)) {
        return false;
    }
    // Set as soon as the fades, the backdrop and the lists are in. The three reads that follow can
    // still fail the stage, so the return value decides whether the snapshot is usable, not this
    // flag.
    context.snapshot.cameraPacketsRead = true;
    return readCamera(context, gameState, view) && readViewport(context) && readViewHud(context);
}

} // namespace cx::game::snapshot_reader
