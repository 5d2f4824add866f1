// The mission snapshot reader over guest RAM that the input patches: the minimal mission of the tests, then
// the input's words anywhere in RAM (lists, lights, rooms, view records, pointers out of RAM, cycles). A read
// either succeeds with a snapshot inside every bound of its record, or fails with fault words from the
// tables.
// Coverage: src/game/bridge/snapshot/mission_snapshot_reader.cpp src/game/bridge/snapshot/mission_snapshot_reader_world.cpp
// Coverage: src/game/bridge/snapshot/mission_snapshot_reader_view.cpp
// Coverage: src/game/bridge/snapshot/mission_snapshot_reader_lists.cpp src/game/bridge/snapshot/guest_ram_reads.cpp
// Coverage: src/game/bridge/snapshot/mission_snapshot_actors.cpp src/game/bridge/snapshot/mission_snapshot_attached_text.cpp
// Coverage: src/game/bridge/snapshot/mission_snapshot_effects.cpp src/game/bridge/snapshot/mission_snapshot_flame.cpp
#include "fuzz_check.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/bridge/snapshot/mission_snapshot_reader.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "gameplay_vm_fuzz.h"
#include "mission_snapshot_input.h"
#include "support/bridge/mission_snapshot_ram.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using cx::game::LegacyMissionSnapshot;

using cx::fuzz::check;

// Copies instead of casting, because the input pointer need not be aligned. The caller must make
// sure that 4 bytes are left.
std::uint32_t wordAt(const std::uint8_t* data) {
    std::uint32_t value = 0;
    std::memcpy(&value, data, 4);
    return value;
}

// Objects, attached texts, effects and flames.
void checkLaterStages(const LegacyMissionSnapshot& s) {
    // The count is made signed so that indices, where -1 means none, compare without turning into
    // large unsigned values.
    const auto actors = static_cast<std::int32_t>(s.actors.size());
    const auto isActorOrNone = [&](std::int32_t index) {
        return index == -1 || (index >= 0 && index < actors);
    };
    check(s.actors.size() <= LegacyMissionSnapshot::kMaxActors && s.leadingActorCount <= s.actors.size());
    check(!s.scannerActor || (*s.scannerActor >= 0 && *s.scannerActor < actors));
    for (std::int32_t i = 0; i < actors; ++i) {
        const cx::game::LegacyActorRecord& actor = s.actors[static_cast<std::size_t>(i)];
        // An actor's index must equal its position in the list, which is what lets the other
        // records refer to actors by index.
        check(actor.index == i && actor.nodeCount <= cx::game::LegacyActorRecord::kMaxNodes);
        check(actor.vertexMarkCount <= cx::game::LegacyActorRecord::kMaxVertexMarks);
        // The target fields go together: with a target, the actor is alive and the target lies in
        // the list; without one, the target must be exactly -1.
        check(actor.hasTarget ? actor.health >= 1 && actor.targetActor >= 0 && actor.targetActor < actors
                              : actor.targetActor == -1);
        // Compares each pair once to prove that no mark occurs twice. The check above has already
        // bounded the count, so the nested loops stay short.
        for (std::size_t k = 0; k < actor.vertexMarkCount; ++k) {
            for (std::size_t m = k + 1; m < actor.vertexMarkCount; ++m) {
                check(actor.vertexMarks[k] != actor.vertexMarks[m]);
            }
        }
    }
    check(s.attachedTexts.size() <= LegacyMissionSnapshot::kMaxAttachedTexts);
    for (const cx::game::LegacyAttachedText& text : s.attachedTexts) {
        check(text.actor >= 0 && text.actor < actors && !text.text.empty());
    }
    // The three lists share one budget of 160, so the sum is checked and not each size. The slots
    // below run from 0 to 159 to match.
    check(s.effectSprites.size() + s.effectLines.size() + s.effectShapes.size() <= 160);
    for (const cx::game::LegacyEffectSprite& sprite : s.effectSprites) {
        // The last frame depends on the family: 7 or 11 for family 2, depending on the short
        // variant, 7 for family 4, and 15 otherwise. A family outside 1 to 4 also gets 15 here but
        // fails the next check.
        const int last = sprite.family == 2 ? (sprite.shortVariant ? 7 : 11) : sprite.family == 4 ? 7 : 15;
        check(sprite.family >= 1 && sprite.family <= 4 && sprite.frame <= last);
        check(sprite.slot >= 0 && sprite.slot < 160);
    }
    for (const cx::game::LegacyEffectLine& line : s.effectLines) {
        check(line.slot >= 0 && line.slot < 160 && line.controller >= 0 && line.controller < 88);
        check(line.kind == 1 || line.kind == 2 || line.kind == 4 || line.kind == 7);
        // The first comparison works both ways: kind 2 must have a half length and every other
        // kind must have none. A nonzero flag is allowed for kind 7 alone.
        check((line.kind == 2) == (line.halfLength != 0) && (line.flag == 0 || line.kind == 7));
    }
    for (const cx::game::LegacyEffectShape& shape : s.effectShapes) {
        check(shape.slot >= 0 && shape.slot < 160 && shape.size > 0 && (shape.kind == 6 || shape.kind == 9));
        check(isActorOrNone(shape.attachedActor) && isActorOrNone(shape.sourceActor));
    }
    check(s.park2Flames.size() <= LegacyMissionSnapshot::kMaxPark2Flames);
    for (const cx::game::LegacyPark2Flame& flame : s.park2Flames) {
        // The frame follows from the two low bits of the particle number, giving 2 to 5: particle
        // 70 has 70 & 3 = 2, so its frame is 4.
        check(flame.particle < 72 && flame.frame == (flame.particle & 3) + 2);
        check(flame.size >= 1 && flame.size <= 4095);
        check(flame.motion == 1 || flame.motion == 2);
        for (const cx::game::LegacyScreenPoint& corner : flame.corners) {
            check(corner.x >= -1024 && corner.x <= 1023 && corner.y >= -1024 && corner.y <= 1023);
        }
    }
}

void checkBounds(const LegacyMissionSnapshot& s) {
    check(s.hasValidIndexLists(s.roomCount));
    check(s.lights.size() <= LegacyMissionSnapshot::kMaxLights);
    check(s.worldQuads.size() <= LegacyMissionSnapshot::kMaxWorldQuads);
    check(s.droppedItems.size() <= LegacyMissionSnapshot::kItemSlotCount);
    // Shifting out the valid slots must leave nothing, so a bit for a slot that does not exist
    // fails.
    check((s.itemSlotMask >> LegacyMissionSnapshot::kItemSlotCount) == 0);
    check(s.effectRecords.size() <= LegacyMissionSnapshot::kMaxEffectRecords);
    check(s.markerRecords.size() <= LegacyMissionSnapshot::kMaxMarkerRecords);
    check(s.primitives.size() <= LegacyMissionSnapshot::kMaxPrimitives);
    check(s.screenFade.overlayQuads.size() <= cx::game::LegacyScreenFadeState::kMaxOverlayQuads);
    // The copies are all there or not there at all; a partial set is an error.
    check(s.scrim.copies.empty() || s.scrim.copies.size() == cx::game::LegacyScrimState::kCopyCount);
    check(cx::game::validateScrimCopyPhase(s.scrim)); // no guest move stops a frame from being built
    check(s.viewportTop >= 0 && s.viewportTop <= 40 && s.viewportHeight >= 1 && s.viewportHeight <= 240);
    std::size_t colours = 0;
    for (const cx::game::LegacyRoomVertexColours& mesh : s.roomVertexColours) {
        check(mesh.room < s.roomCount && mesh.mesh < LegacyMissionSnapshot::kMaxRoomMeshes);
        check(!mesh.colours.empty() && mesh.colours.size() <= cx::game::LegacyRoomVertexColours::kMaxColours);
        colours += mesh.colours.size();
    }
    // Each mesh has its own limit above; this one bounds the total over all rooms, which many
    // meshes of legal size could still exceed.
    check(colours <= LegacyMissionSnapshot::kMaxVertexColours);
    for (const cx::game::LegacyDroppedItem& item : s.droppedItems) {
        // An item must have its slot's bit in the mask: slot 5 needs 0x20. The reverse is not
        // required, so a set bit without an item passes.
        check(item.slot < 30 && ((s.itemSlotMask >> item.slot) & 1) != 0 && item.room < s.roomCount);
    }
    if (s.throwArc) {
        check(s.throwArc->power >= 655 && s.throwArc->power <= 3276 &&
              s.throwArc->aimPoint != s.throwArc->playerPoint);
    }
    for (const cx::game::LegacyGuestPrimitive& primitive : s.primitives) {
        // The command is stored twice, as a field and in the top byte of the first word, and the
        // two must agree: a first word of 0x2A000000 needs command 0x2A.
        check(primitive.wordCount >= 2 && primitive.wordCount <= 7 &&
              (primitive.words[0] >> 24) == primitive.command);
        // A negative slot means that the primitive has no slot, and then resolved must be 0; with
        // a slot it must be 1.
        check(primitive.slot < 0 ? primitive.resolved == 0 : primitive.resolved == 1);
    }
    checkLaterStages(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::game::LegacyGameplayVm& vm = cx::fuzz::sharedGameplayVm();
    const std::span<std::uint8_t> ram = vm.cpu.ramBytes();
    // The VM is shared by all inputs, so RAM is cleared first. Otherwise a result could depend on
    // earlier inputs and a failing input might not fail when run alone.
    std::fill(ram.begin(), ram.end(), std::uint8_t{0});
    cx::game::LegacyMissionSnapshotProfile profile;
    cx::test::MissionSnapshotRam writer(ram, profile);
    writer.writeMinimalMission();
    // Reset for the same reason: an input shorter than the header does not set the marker and
    // would inherit the last one.
    vm.levelLoadMarker = 0;
    if (size >= cx::fuzz::kSnapshotInputHeader) {
        const std::uint32_t switches = wordAt(data);
        profile.scrimEnabled = (switches & cx::fuzz::kSnapshotScrimSwitch) != 0;
        profile.park2FlameEnabled = (switches & cx::fuzz::kSnapshotPark2FlameSwitch) != 0;
        vm.levelLoadMarker = wordAt(data + 4);
        // Patches are applied in order, so a later one wins over an earlier one to the same word.
        // An incomplete patch at the end is ignored: with 20 bytes, the patch at 8 is applied and
        // the 4 bytes from 16 are not.
        for (std::size_t at = cx::fuzz::kSnapshotInputHeader; at + cx::fuzz::kSnapshotPatchSize <= size;
             at += cx::fuzz::kSnapshotPatchSize) {
            // Any raw address is usable, since it is folded into RAM and aligned: 0x00200005
            // becomes 0x80000004. The word itself is not limited, which is how wild pointers and
            // cycles get in.
            writer.word(cx::fuzz::snapshotPatchAddress(wordAt(data + at)), wordAt(data + at + 4));
        }
    }

    const std::optional<LegacyMissionSnapshot> snapshot = cx::game::readLegacyMissionSnapshot(vm, profile);
    if (snapshot) {
        // The fault is not cleared in this function, so this also requires that a successful read
        // leaves none behind from an earlier input.
        check(vm.rendererFault == cx::game::LegacyRendererFault{});
        checkBounds(*snapshot);
    } else {
        // A failed read must name its reason: zero, the value of an unset fault, is outside both
        // ranges.
        check(vm.rendererFault.kind >= 1 && vm.rendererFault.kind <= 13);
        check(vm.rendererFault.category >= 1 && vm.rendererFault.category <= 9);
    }
    // The bridge reads into one record frame after frame: it must come out as the fresh read, with the same
    // fault words, whatever earlier inputs left in it.
    static LegacyMissionSnapshot reused;
    // Copied before the second read, which works on the same VM and may write the fault again.
    const cx::game::LegacyRendererFault fault = vm.rendererFault;
    check(cx::game::readLegacyMissionSnapshot(vm, profile, reused) == snapshot.has_value());
    check(vm.rendererFault == fault);
    // After a failed read only the return value and the fault are compared; the content of the
    // reused record is left open.
    check(!snapshot || reused == *snapshot);
    return 0;
}
