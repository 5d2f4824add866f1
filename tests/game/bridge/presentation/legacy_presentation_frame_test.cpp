/*
 * Checks which captured mission states the frame builder accepts and what ends up in the frame it
 * makes. Small helpers fill records with the fields a valid one needs, and the table rows then
 * change a valid input so that the outcome can be put down to that change. Refusal shows up as a
 * null frame from build and as false from buildInto, so the tables compare these results with an
 * expected flag. Other tests compare whole frames to cover copying, the derived player view, the
 * event list and the reuse of a frame. The last table starts from a built frame and spoils copies
 * of it to find what isUsable demands of a reader's input.
 */
#include "game/bridge/presentation/legacy_presentation_frame.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace cx::game {
namespace {

using Code = LegacyFrameEventCode;
using Frame = LegacyPresentationFrame;

// Marks a coordinate that has no value. The three rows that use it, for a line end, an item height
// and a throw aim, all expect build to refuse.
constexpr std::int32_t kAbsent = std::numeric_limits<std::int32_t>::min();
// Must not be 0, because build refuses sequence 0. It also has to allow kSequence - 1 as an
// earlier import without wrapping round.
constexpr std::uint64_t kSequence = 7;
// Differs from kSequence so that a mix-up shows: the two frame parts are stamped with 1234, while
// the events carry 7.
constexpr std::uint64_t kCounter = 1234;

// The smallest snapshot and status that build: one room, four actors, the player actor 0.
LegacyMissionSnapshot validSnapshot() {
    LegacyMissionSnapshot s;
    s.roomCount = 1;
    // With one room, -1 names no room at all, and the "valid" row shows that build still accepts
    // it.
    s.currentRoom = -1;
    // The rows on either side of the actor bound rely on exactly four actors: index 3 is the last
    // good one and 4 the first bad one. Adding an actor here would turn rows such as "player index
    // = actor count" into valid input.
    for (std::int32_t i = 0; i < 4; ++i) {
        LegacyActorRecord actor;
        actor.index = i;
        // -1 stands for no target. Tests that need a target set it on the actor they look at.
        actor.targetActor = -1;
        s.actors.push_back(actor);
    }
    return s;
}

// Player 0 exists in validSnapshot and is also the shooter that weaponEvent fills in. The two must
// stay equal, since an event from another actor is refused.
LegacyMissionStatus validStatus() {
    LegacyMissionStatus status;
    status.playerIndex = 0;
    return status;
}

// Builds with the fixed sequence and counter, so tests can name the expected stamps. A null result
// means that build refused the input.
std::shared_ptr<const Frame> buildFrom(const LegacyMissionSnapshot& s, const LegacyMissionStatus& status,
                                       std::vector<Code> pending = {}) {
    return Frame::build(kSequence, kCounter, s, status, pending);
}

// Makes an event that is valid when kind and slot go together, which is up to the caller: kind 0
// with slot 22 passes, kind 0 with slot 18 does not.
LegacyWeaponEvent weaponEvent(std::uint8_t kind, std::uint8_t slot) {
    LegacyWeaponEvent e;
    e.kind = kind;
    e.weaponSlot = slot;
    e.shooterIndex = 0;
    e.focusActorIndex = -1;
    // Segments 0 and 1 are in use, so entries from index 2 on are not checked. The row that puts
    // target 100 into segment 2 depends on this.
    e.segmentCount = 2;
    // A segment without a target must leave its targetIndex alone; giving it index 2 makes the
    // event invalid. Segment 1 covers the other form, with the last actor as its target.
    e.segments[0].noTarget = true;
    e.segments[1].targetIndex = 3;
    return e;
}

// Puts one move under test among filler moves that are accepted, so the outcome hangs on that
// move. Its place at index 5 also shows that the check goes past the first entry.
LegacyScrimState scrimWithCopies(LegacyVramMove odd) {
    LegacyScrimState scrim;
    scrim.phaseActive = true;
    scrim.copiesPending = true;
    // The six numbers are source x and y, width and height, then target x and y. A source at x 56
    // with width 8 ends at 64 and passes, while x 60 ends at 68 and is refused. A target at y 250
    // with height 8 would run from 250 to 258 and is refused, though the filler starting at y 256
    // is fine.
    scrim.copies.assign(LegacyScrimState::kCopyCount, {0, 0, 8, 8, 64, 256});
    scrim.copies[5] = odd;
    return scrim;
}

// Life is 1 because a line of kind 4 with life 0 is refused. The slot is passed through unchecked,
// so rows can ask for -1 or 160.
LegacyEffectLine effectLine(std::int16_t slot) {
    return {.controller = 2, .slot = slot, .life = 1, .kind = 4};
}

// Uses the same controller as effectLine on purpose: a line and a shape may not share both
// controller and slot. Slots 0 and 1 can live side by side, but a line and a shape both in slot 4
// clash. Size is 1 because 0 is refused.
LegacyEffectShape effectShape(std::int16_t slot) {
    return {.controller = 2, .slot = slot, .size = 1, .kind = 6};
}

LegacyPark2Flame flame(std::uint8_t particle) {
    // The frame has to follow from the particle number: particle 5 gives (5 & 3) + 2 = 3, so the
    // row that sets frame 2 is wrong. Particle 72 gets its matching frame 2, which leaves the
    // particle number itself as the reason for refusal.
    return {.size = 1, .particle = particle, .frame = static_cast<std::uint8_t>((particle & 3) + 2), .motion = 1};
}

// Leaves the snapshot's itemSlotMask to the caller. Slot 3 needs bit 3, so rows set the mask to 1u
// << 3 = 8 along with the item.
LegacyDroppedItem droppedItem(std::uint8_t slot, std::uint16_t itemId) {
    LegacyDroppedItem item{.slot = slot, .room = 0, .itemId = itemId};
    // An item without rotation is refused, so one entry has to be nonzero.
    item.matrix.rotation[0] = 4096;
    return item;
}

// Does not check that the word count suits the command, which lets rows build mismatches such as
// 0x20 with three words.
LegacyGuestPrimitive primitive(std::uint8_t wordCount, std::uint8_t command) {
    LegacyGuestPrimitive p{.guestAddress = 0x80100000, .wordCount = wordCount, .command = command};
    // The command must appear again in the top byte of the first word: 0x40 gives 0x40000000.
    // Clearing that word makes build refuse the primitive.
    p.words[0] = std::uint32_t{command} << 24;
    return p;
}

// Kind 31 is the highest accepted value, as 32 is refused. A slot of -1 means no slot and must not
// come with a nonzero family.
LegacyEffectRecord effectRecord(std::int16_t slot, std::uint8_t family, std::uint8_t frame) {
    return {.guestAddress = 0x80100010, .kind = 31, .slot = slot, .slotFamily = family, .slotFrame = frame};
}

std::vector<LegacyGuestLight> lights(std::size_t count) {
    std::vector<LegacyGuestLight> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Addresses must be distinct and a multiple of 4, hence the step of 4: light 2 sits at
        // 0x80100008. With 851 lights the last is at 0x80100D48, still distinct and aligned, so
        // that row tests the count alone.
        out[i].guestAddress = 0x80100000 + 4 * static_cast<std::uint32_t>(i);
    }
    return out;
}

// Vertex colour entries of the given sizes over rooms 0..4, meshes 0..30.
std::vector<LegacyRoomVertexColours> vertexColours(std::vector<std::size_t> sizes) {
    // Gives each entry its own room and mesh, because the same mesh twice is refused. Entry 30 is
    // room 0, mesh 30, and entry 31 is room 1, mesh 0. The caller must raise roomCount once there
    // are more than 31 entries.
    std::vector<LegacyRoomVertexColours> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        out.push_back({static_cast<std::uint16_t>(i / 31), static_cast<std::uint16_t>(i % 31),
                       std::vector<std::uint16_t>(sizes[i], 0x7FFF)});
    }
    return out;
}

// Most bounds are tested from both sides, with the last accepted value next to the first refused
// one, so moving a limit by one makes a row fail.
TEST(LegacyPresentationFrame, BuildChecksEveryBoundOfTheSnapshotAndTheStatus) {
    using S = LegacyMissionSnapshot;
    using St = LegacyMissionStatus;
    // One change to a valid snapshot and status. The name serves only to identify the row when an
    // expectation fails.
    struct Case {
        const char* name;
        std::function<void(S&, St&)> change;
        bool builds;
    };
    // Counts and lists must agree: 32 strings pass with a count of 32, and a count of 1 without a
    // string fails. Where a row sets two things, the second is often there to keep other checks
    // satisfied, such as the mask bit for a dropped item or cameraPacketsRead for a primitive.
    // Without it the row would still be refused, but for the wrong reason.
    const Case cases[] = {
        {"valid", [](S&, St&) {}, true},
        // Actors, rooms and the status.
        {"leading actors = actor count", [](S& s, St&) { s.leadingActorCount = 4; }, true},
        {"leading actors above the actor count", [](S& s, St&) { s.leadingActorCount = 5; }, false},
        {"room count 0", [](S& s, St&) { s.roomCount = 0; }, false},
        {"neighbour room out of range", [](S& s, St&) { s.neighbourRooms = {1}; }, false},
        {"player index 3", [](S&, St& st) { st.playerIndex = 3; }, true},
        {"player index = actor count", [](S&, St& st) { st.playerIndex = 4; }, false},
        {"no player", [](S&, St& st) { st.playerIndex = -1; }, false},
        {"32 strings", [](S&, St& st) { st.stringsA.assign(32, "A"), st.stringCountA = 32; }, true},
        {"33 strings", [](S&, St& st) { st.stringsB.assign(33, "A"), st.stringCountB = 33; }, false},
        {"string count without its strings", [](S&, St& st) { st.stringCountA = 1; }, false},
        {"64 text entries", [](S&, St& st) { st.textEntries.resize(64); }, true},
        {"65 text entries", [](S&, St& st) { st.textEntries.resize(65); }, false},
        {"text entry of kind 2", [](S&, St& st) { st.textEntries = {{.kind = 2}}; }, false},
        {"box on a kind-1 entry", [](S&, St& st) { st.textEntries = {{.kind = 1, .hasBox = true}}; }, true},
        {"box on a kind-0 entry", [](S&, St& st) { st.textEntries = {{.kind = 0, .hasBox = true}}; }, false},
        {"text of 4096 characters", [](S&, St& st) { st.textEntries = {{.text = std::string(4096, 'a')}}; }, true},
        {"text of 4097 characters", [](S&, St& st) { st.textEntries = {{.text = std::string(4097, 'a')}}; }, false},
        {"121 text items", [](S&, St& st) { st.textEntries = {{.items = std::vector<LegacyGuestTextItem>(121)}}; },
         false},
        {"timer caption", [](S&, St& st) { st.timerCaption = LegacyMissionTimerCaption{9, 0x1203, {{}, {}}}; }, true},
        {"timer caption key 0xFFFF", [](S&, St& st) { st.timerCaption = LegacyMissionTimerCaption{9, 0xFFFF, {}}; },
         false},
        {"timer caption of 9 items",
         [](S&, St& st) { st.timerCaption = LegacyMissionTimerCaption{9, 1, std::vector<LegacyGuestTextItem>(9)}; },
         false},
        // Effect lines and shapes.
        {"effect line and shape", [](S& s, St&) { s.effectLines = {effectLine(0)}, s.effectShapes = {effectShape(1)}; },
         true},
        {"two lines in one slot", [](S& s, St&) { s.effectLines = {effectLine(3), effectLine(3)}; }, false},
        {"line slot 160", [](S& s, St&) { s.effectLines = {effectLine(160)}; }, false},
        {"line slot -1", [](S& s, St&) { s.effectLines = {effectLine(-1)}; }, false},
        {"line controller 88", [](S& s, St&) { s.effectLines = {{.controller = 88, .life = 1, .kind = 4}}; }, false},
        {"line end absent", [](S& s, St&) { s.effectLines = {{.end = {0, kAbsent, 0}, .life = 1, .kind = 4}}; },
         false},
        {"line kind 4 with life 0", [](S& s, St&) { s.effectLines = {{.life = 0, .kind = 4}}; }, false},
        {"line kind 1", [](S& s, St&) { s.effectLines = {{.kind = 1, .semiTransparent = 1}}; }, true},
        {"line kind 1 opaque", [](S& s, St&) { s.effectLines = {{.kind = 1}}; }, false},
        {"line kind 2 without half length", [](S& s, St&) { s.effectLines = {{.kind = 2, .semiTransparent = 1}}; },
         false},
        {"line kind 2", [](S& s, St&) { s.effectLines = {{.kind = 2, .semiTransparent = 1, .halfLength = 3}}; },
         true},
        {"line kind 7 with flag", [](S& s, St&) { s.effectLines = {{.life = -1, .kind = 7, .flag = 1}}; }, true},
        {"line kind 4 with flag", [](S& s, St&) { s.effectLines = {{.life = 1, .kind = 4, .flag = 1}}; }, false},
        {"line kind 3", [](S& s, St&) { s.effectLines = {{.life = 1, .kind = 3}}; }, false},
        {"161 lines", [](S& s, St&) { s.effectLines.assign(161, effectLine(0)); }, false},
        {"shape on a line's controller and slot",
         [](S& s, St&) { s.effectLines = {effectLine(4)}, s.effectShapes = {effectShape(4)}; }, false},
        {"two shapes in one slot", [](S& s, St&) { s.effectShapes = {effectShape(1), effectShape(1)}; }, false},
        {"shape size 0", [](S& s, St&) { s.effectShapes = {{.size = 0, .kind = 6}}; }, false},
        {"shape attached to actor 4", [](S& s, St&) { s.effectShapes = {{.attachedActor = 4, .size = 1}}; }, false},
        {"shape from actor 3", [](S& s, St&) { s.effectShapes = {{.sourceActor = 3, .size = 1}}; }, true},
        {"shape kind 6 semi-transparent", [](S& s, St&) { s.effectShapes = {{.size = 1, .semiTransparent = 1}}; },
         false},
        {"shape kind 9 with flag", [](S& s, St&) { s.effectShapes = {{.size = 1, .kind = 9, .flag = 1}}; }, true},
        {"shape kind 9 without flag", [](S& s, St&) { s.effectShapes = {{.size = 1, .kind = 9}}; }, false},
        // PARK2 flames.
        {"flames", [](S& s, St&) { s.park2Flames = {flame(0), flame(71)}; }, true},
        {"two flames of one particle", [](S& s, St&) { s.park2Flames = {flame(5), flame(5)}; }, false},
        {"flame particle 72", [](S& s, St&) { s.park2Flames = {flame(72)}; }, false},
        {"flame of the wrong frame", [](S& s, St&) { s.park2Flames = {flame(5)}, s.park2Flames[0].frame = 2; }, false},
        {"flame size 4096", [](S& s, St&) { s.park2Flames = {flame(1)}, s.park2Flames[0].size = 4096; }, false},
        {"flame motion 3", [](S& s, St&) { s.park2Flames = {flame(1)}, s.park2Flames[0].motion = 3; }, false},
        {"flame corner x 1023", [](S& s, St&) { s.park2Flames = {flame(1)}, s.park2Flames[0].corners[2].x = 1023; },
         true},
        {"flame corner y -1025",
         [](S& s, St&) { s.park2Flames = {flame(1)}, s.park2Flames[0].corners[2].y = -1025; }, false},
        // SCRIM.
        {"SCRIM move at x 56, width 8", [](S& s, St&) { s.scrim = scrimWithCopies({56, 0, 8, 8, 0, 0}); }, true},
        {"SCRIM move at x 60, width 8", [](S& s, St&) { s.scrim = scrimWithCopies({60, 0, 8, 8, 0, 0}); }, false},
        {"SCRIM move to y 250, height 8", [](S& s, St&) { s.scrim = scrimWithCopies({0, 0, 8, 8, 0, 250}); }, false},
        {"SCRIM move of width 0", [](S& s, St&) { s.scrim = scrimWithCopies({0, 0, 0, 8, 0, 0}); }, false},
        {"SCRIM move to x -64", [](S& s, St&) { s.scrim = scrimWithCopies({0, 0, 8, 8, -64, 0}); }, false},
        {"SCRIM 12 copies", [](S& s, St&) { s.scrim = scrimWithCopies({0, 0, 8, 8, 0, 0}), s.scrim.copies.resize(12); }, false},
        {"SCRIM pending without copies",
         [](S& s, St&) { s.scrim = scrimWithCopies({0, 0, 8, 8, 0, 0}), s.scrim.copies.clear(); }, false},
        {"SCRIM phase without copies",
         [](S& s, St&) {
             s.scrim = scrimWithCopies({0, 0, 8, 8, 0, 0});
             s.scrim.copies.clear();
             // The pending flag has to go down together with the list. The row above clears the
             // list alone and is refused, whereas an active phase with nothing pending needs no
             // copies.
             s.scrim.copiesPending = false;
         },
         true},
        {"SCRIM transform without completion", [](S& s, St&) { s.scrim.phaseActive = true, s.scrim.hasTransform = true; },
         false},
        {"SCRIM copies outside a phase", [](S& s, St&) { s.scrim.copiesPending = true; }, false},
        // Lights.
        {"850 lights", [](S& s, St&) { s.lights = lights(850); }, true},
        {"851 lights", [](S& s, St&) { s.lights = lights(851); }, false},
        {"two lights at one address",
         [](S& s, St&) { s.lights = lights(3), s.lights[2].guestAddress = s.lights[0].guestAddress; }, false},
        {"light at an odd address", [](S& s, St&) { s.lights = lights(1), s.lights[0].guestAddress += 2; }, false},
        {"light value 16 at 32", [](S& s, St&) { s.lights = lights(1), s.lights[0].value16 = 32; }, false},
        {"light value 28 at 0x1000000", [](S& s, St&) { s.lights = lights(1), s.lights[0].value28 = 0x1000000; },
         false},
        {"light value 24 negative", [](S& s, St&) { s.lights = lights(1), s.lights[0].value24 = -1; }, false},
        {"static light with lights", [](S& s, St&) { s.lights = lights(1), s.staticLightLinked = true; }, true},
        {"static light without lights", [](S& s, St&) { s.staticLightLinked = true; }, false},
        // Room vertex colours.
        {"1024 colours", [](S& s, St&) { s.roomVertexColours = vertexColours({1024}); }, true},
        {"1025 colours", [](S& s, St&) { s.roomVertexColours = vertexColours({1025}); }, false},
        {"an entry without colours", [](S& s, St&) { s.roomVertexColours = vertexColours({0}); }, false},
        {"128 entries of 1024 colours",
         [](S& s, St&) { s.roomCount = 5, s.roomVertexColours = vertexColours(std::vector<std::size_t>(128, 1024)); },
         true},
        {"one colour more",
         [](S& s, St&) {
             // The entries reach room 4, so the single room of validSnapshot would be too few and
             // the row would fail on the room number instead.
             s.roomCount = 5;
             std::vector<std::size_t> sizes(128, 1024);
             // 128 entries of 1024 colours make 131072, which the row above accepts, and this one
             // brings the total to 131073. The new entry lands on room 128 / 31 = 4 and mesh 128 %
             // 31 = 4, both in range and not used before.
             sizes.push_back(1);
             s.roomVertexColours = vertexColours(sizes);
         },
         false},
        {"colours of room 1 of 1", [](S& s, St&) { s.roomVertexColours = {{1, 0, {1}}}; }, false},
        {"colours of mesh 31", [](S& s, St&) { s.roomVertexColours = {{0, 31, {1}}}; }, false},
        {"one mesh twice", [](S& s, St&) { s.roomVertexColours = {{0, 3, {1}}, {0, 3, {2}}}; }, false},
        // World quads.
        {"world quads 0 and 59", [](S& s, St&) { s.worldQuads = {{.slot = 0}, {.slot = 59}}; }, true},
        {"world quad 60", [](S& s, St&) { s.worldQuads = {{.slot = 60}}; }, false},
        {"two world quads in one slot", [](S& s, St&) { s.worldQuads = {{.slot = 4}, {.slot = 4}}; }, false},
        // Dropped items.
        {"item id 128", [](S& s, St&) { s.itemSlotMask = 1u << 3, s.droppedItems = {droppedItem(3, 128)}; }, true},
        {"item id 25", [](S& s, St&) { s.itemSlotMask = 1u << 3, s.droppedItems = {droppedItem(3, 25)}; }, true},
        {"item id 26", [](S& s, St&) { s.itemSlotMask = 1u << 3, s.droppedItems = {droppedItem(3, 26)}; }, false},
        {"item slot not in the mask", [](S& s, St&) { s.itemSlotMask = 1u << 4, s.droppedItems = {droppedItem(3, 1)}; },
         false},
        {"mask bit 30", [](S& s, St&) { s.itemSlotMask = 1u << 30; }, false},
        {"two items in one slot",
         [](S& s, St&) { s.itemSlotMask = 1u << 3, s.droppedItems = {droppedItem(3, 1), droppedItem(3, 2)}; }, false},
        {"item in room 1 of 1",
         [](S& s, St&) { s.itemSlotMask = 1u << 3, s.droppedItems = {droppedItem(3, 1)}, s.droppedItems[0].room = 1; },
         false},
        {"item without rotation",
         [](S& s, St&) {
             s.itemSlotMask = 1u << 3;
             s.droppedItems = {droppedItem(3, 1)};
             // Takes back the one rotation entry that droppedItem fills in. Slot, mask and item id
             // stay acceptable, so the rotation decides the outcome.
             s.droppedItems[0].matrix.rotation[0] = 0;
         },
         false},
        {"item without height",
         [](S& s, St&) {
             s.itemSlotMask = 1u << 3;
             s.droppedItems = {droppedItem(3, 1)};
             // Entry 1 of the translation is the height, and the item must have one.
             s.droppedItems[0].matrix.translation[1] = kAbsent;
         },
         false},
        // Throw arc and projectiles.
        {"throw arc", [](S& s, St&) { s.throwArc = LegacyThrowArc{655, {1, 2, 3}, {0, 0, 0}}; }, true},
        {"throw power 3277", [](S& s, St&) { s.throwArc = LegacyThrowArc{3277, {1, 2, 3}, {0, 0, 0}}; }, false},
        {"throw aim at the player", [](S& s, St&) { s.throwArc = LegacyThrowArc{700, {1, 2, 3}, {1, 2, 3}}; }, false},
        {"throw aim x absent", [](S& s, St&) { s.throwArc = LegacyThrowArc{700, {kAbsent, 2, 3}, {0, 0, 0}}; }, false},
        {"projectile", [](S& s, St&) { s.projectileB = LegacyProjectile{61, 20, {1}, {}}; }, true},
        {"projectile state 62", [](S& s, St&) { s.projectileA = LegacyProjectile{62, 19, {1}, {}}; }, false},
        {"projectile weapon 18", [](S& s, St&) { s.projectileA = LegacyProjectile{0, 18, {1}, {}}; }, false},
        {"projectile without rotation", [](S& s, St&) { s.projectileA = LegacyProjectile{0, 19, {}, {}}; }, false},
        // Camera packets.
        {"view state without camera packets", [](S& s, St&) { s.viewState = true; }, false},
        {"records without camera packets", [](S& s, St&) { s.markerRecords.resize(1); }, false},
        {"camera packets",
         [](S& s, St&) {
             // View state and marker records are refused unless this is set. The later rows on
             // records and primitives set it too, so that they test the record itself.
             s.cameraPacketsRead = true;
             s.viewState = true;
             // The largest accepted number of marker records; the next row tries 513.
             s.markerRecords.resize(512);
             // The first record has no slot, which goes with family 0. Family 2 appears with frame
             // 11, its last one, as frame 12 is refused below.
             s.effectRecords = {effectRecord(-1, 0, 0), effectRecord(0, 0, 0), effectRecord(1, 3, 15),
                                effectRecord(2, 2, 11), effectRecord(3, 4, 7)};
             // Each command comes with the word count that belongs to it, from two words for 0x6A
             // to seven for 0x26. 0x20 takes four, which is why a later row with three words is
             // refused.
             s.primitives = {primitive(2, 0x6A), primitive(3, 0x40), primitive(4, 0x20), primitive(4, 0x52),
                             primitive(5, 0x2A), primitive(6, 0x30), primitive(7, 0x26)};
         },
         true},
        {"513 marker records", [](S& s, St&) { s.cameraPacketsRead = true, s.markerRecords.resize(513); }, false},
        {"1025 primitives",
         [](S& s, St&) { s.cameraPacketsRead = true, s.primitives.assign(1025, primitive(3, 0x40)); }, false},
        {"effect record family 2 frame 12",
         [](S& s, St&) { s.cameraPacketsRead = true, s.effectRecords = {effectRecord(0, 2, 12)}; }, false},
        {"effect record family 5",
         [](S& s, St&) { s.cameraPacketsRead = true, s.effectRecords = {effectRecord(0, 5, 0)}; }, false},
        {"effect record without a slot but with a family",
         [](S& s, St&) { s.cameraPacketsRead = true, s.effectRecords = {effectRecord(-1, 1, 0)}; }, false},
        {"effect record kind 32",
         [](S& s, St&) { s.cameraPacketsRead = true, s.effectRecords = {effectRecord(0, 0, 0)}, s.effectRecords[0].kind = 32; },
         false},
        {"effect record at an address outside RAM",
         [](S& s, St&) {
             s.cameraPacketsRead = true;
             s.effectRecords = {effectRecord(0, 0, 0)};
             // The address from effectRecord lies inside the accepted RAM range, and 0x80200000
             // lies outside it. Nothing else about the record changes.
             s.effectRecords[0].guestAddress = 0x80200000;
         },
         false},
        {"primitive of one word", [](S& s, St&) { s.cameraPacketsRead = true, s.primitives = {primitive(1, 0x40)}; },
         false},
        {"primitive command of another size",
         [](S& s, St&) { s.cameraPacketsRead = true, s.primitives = {primitive(3, 0x20)}; }, false},
        {"primitive command 0xC0", [](S& s, St&) { s.cameraPacketsRead = true, s.primitives = {primitive(3, 0xC0)}; },
         false},
        {"primitive command unlike its first word",
         [](S& s, St&) { s.cameraPacketsRead = true, s.primitives = {primitive(3, 0x40)}, s.primitives[0].words[0] = 0; },
         false},
        {"primitive with a slot, unresolved",
         [](S& s, St&) { s.cameraPacketsRead = true, s.primitives = {primitive(3, 0x40)}, s.primitives[0].slot = 2; },
         false},
        // Weapon events.
        {"weapon kind 0 slot 22", [](S& s, St&) { s.weaponEvents = {weaponEvent(0, 22)}; }, true},
        {"weapon kind 0 slot 18", [](S& s, St&) { s.weaponEvents = {weaponEvent(0, 18)}; }, false},
        {"17 weapon events", [](S& s, St&) { s.weaponEvents.assign(17, weaponEvent(2, 18)); }, false},
    };
    for (const Case& c : cases) {
        // Snapshot and status are made anew for each row, so a change cannot leak into the next
        // one and the order of the rows does not matter.
        LegacyMissionSnapshot s = validSnapshot();
        LegacyMissionStatus status = validStatus();
        c.change(s, status);
        // EXPECT rather than ASSERT lets the loop go on after a failure, so one run reports all
        // the rows that disagree.
        EXPECT_EQ(buildFrom(s, status) != nullptr, c.builds) << c.name;
    }
}

// Calls validateWeaponEvent directly instead of going through build. The status supplies the
// player that must be the shooter, and the snapshot supplies the actor range for focus and
// targets.
TEST(LegacyPresentationFrame, WeaponEventRules) {
    struct Case {
        const char* name;
        std::function<void(LegacyWeaponEvent&)> change;
        bool valid;
    };
    // Returns a change that sets kind and slot together. It captures both by value because the
    // inner lambda runs later, when the parameters of this call are gone.
    const auto slotFits = [](std::uint8_t kind, std::uint8_t slot) {
        return [kind, slot](LegacyWeaponEvent& e) { e.kind = kind, e.weaponSlot = slot; };
    };
    // Whether a slot is allowed depends on the kind: 21 is refused for kind 1 but accepted for
    // kind 4. The row for the kind-four argument on kind 4 also sets slot 21, a pair already shown
    // to pass, so that the argument is what it tests.
    const Case cases[] = {
        {"kind 0 slot 1", slotFits(0, 1), true},       {"kind 0 slot 17", slotFits(0, 17), true},
        {"kind 0 slot 0", slotFits(0, 0), false},      {"kind 1 slot 19", slotFits(1, 19), true},
        {"kind 1 slot 21", slotFits(1, 21), false},    {"kind 3 slot 18", slotFits(3, 18), true},
        {"kind 4 slot 21", slotFits(4, 21), true},     {"kind 5 slot 23", slotFits(5, 23), true},
        {"kind 6 slot 24", slotFits(6, 24), true},     {"kind 7 slot 25", slotFits(7, 25), true},
        {"kind 7 slot 26", slotFits(7, 26), false},    {"kind 8", slotFits(8, 25), false},
        {"shooter is not the player", [](auto& e) { e.shooterIndex = 1; }, false},
        {"focus actor 3", [](auto& e) { e.focusActorIndex = 3; }, true},
        {"focus actor 4", [](auto& e) { e.focusActorIndex = 4; }, false},
        {"kind-four argument on kind 0", [](auto& e) { e.kindFourArgument = true; }, false},
        {"kind-four argument on kind 4", [](auto& e) { e.kind = 4, e.weaponSlot = 21, e.kindFourArgument = true; },
         true},
        {"no target with an index", [](auto& e) { e.segments[0].targetIndex = 2; }, false},
        {"a target out of range", [](auto& e) { e.segments[1].targetIndex = 4; }, false},
        {"unused segment is not checked", [](auto& e) { e.segments[2].targetIndex = 100; }, true},
        {"17 segments", [](auto& e) { e.segmentCount = 17; }, false},
    };
    const LegacyMissionSnapshot s = validSnapshot();
    const LegacyMissionStatus status = validStatus();
    for (const Case& c : cases) {
        // Kind 0 with slot 5 is valid as it stands, so rows that leave both alone test just the
        // field they touch.
        LegacyWeaponEvent e = weaponEvent(0, 5);
        c.change(e);
        EXPECT_EQ(validateWeaponEvent(e, status, s), c.valid) << c.name;
    }
}

// Sets up values that are good, out of range or empty side by side, to show which of them the
// status part keeps, replaces or drops.
TEST(LegacyPresentationFrame, FrameCopiesBothPartsAndDerivesThePlayerView) {
    LegacyMissionSnapshot s = validSnapshot();
    LegacyMissionStatus status = validStatus();
    status.health = 55;
    status.stringsA = {"GO"};
    status.stringCountA = 1;
    // The player is actor 0, so this entry supplies the target and the target words of the player
    // view.
    s.actors[0].targetActor = 2;
    s.actors[0].hasTarget = true;
    s.actors[0].targetWord4 = 0xABCD;
    // The view holds this word as unsigned 16 bits, so -2 is expected back as 0xFFFE.
    s.actors[0].targetWord88 = -2;
    s.actors[2].health = 30;
    s.actors[2].stateWord82 = 82;
    // Actor 2 is also the focus actor. This bit together with a nonzero focus mode raises
    // focusFlag in the view.
    s.actors[2].targetWord212 = 0x8000;
    s.actors[2].hasCoordinate = true;
    s.actors[3].targetActor = 1;
    s.playerFlag = true;
    s.focusMode = 3;
    s.focusActor = 2;
    // No actor 9 exists among the four, so the view is expected to show -1.
    s.secondaryActor = 9;
    // The entries -1, 4 and 100 name no actor and are left out. The summaries keep the order of
    // the rest: 3, 2, 0.
    s.trackedActors = {3, -1, 4, 2, 100, 0};
    // Two of these must disappear from the status part: the one on actor 4, which does not exist,
    // and the empty one on actor 2. The texts on actors 1 and 3 stay, in this order, selected or
    // not.
    s.attachedTexts = {{1, "HI", false}, {4, "LOST", true}, {2, "", true}, {3, "YO", true}};

    const auto frame = buildFrom(s, status);
    // The checks below dereference the frame, so a refused build has to end the test here.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->sequence, kSequence);
    EXPECT_EQ(frame->guestFrameCounter, kCounter);
    ASSERT_TRUE(frame->snapshot && frame->status);
    // The snapshot part keeps the input unchanged, including secondary actor 9 and the tracked
    // entries that name no actor. The cleaned-up values are in the status part.
    EXPECT_EQ(*frame->snapshot, (LegacyFrameSnapshot{kCounter, s}));
    EXPECT_EQ(frame->status->stamp, kCounter);
    EXPECT_EQ(frame->status->status, status);
    EXPECT_EQ(frame->status->playerView,
              (LegacyPlayerView{.playerIndex = 0, .playerTarget = 2, .focusActor = 2, .secondaryActor = -1,
                                .playerTargetWord88 = 0xFFFE, .playerTargetWord4 = 0xABCD, .focusMode = 3,
                                .playerTargetFlag = true, .focusFlag = true}));
    // The first summary fields are the actor and its target, so actor 3 gives {3, 1, ...}. The
    // last two flags are hasCoordinate, set on actor 2, and hasTarget, set on actor 0.
    EXPECT_EQ(frame->status->actorSummaries,
              (std::vector<LegacyActorSummary>{{3, 1, 0, 0, 0, false, false},
                                               {2, -1, 30, 82, 0x8000, true, false},
                                               {0, 2, 0, 0, 0, false, true}}));
    EXPECT_EQ(frame->status->attachedTexts, (std::vector<LegacyAttachedText>{{1, "HI", false}, {3, "YO", true}}));
    // Events carry the frame's sequence, not the guest counter used for the two stamps.
    EXPECT_EQ(frame->events, (std::vector<LegacyFrameEvent>{{Code::FramePresent, kSequence},
                                                            {Code::GameplayStatePresent, kSequence}}));
    EXPECT_TRUE(frame->isUsable(kSequence - 1));
}

// The bridge fills frames that their readers let go: built into a frame that held a larger one, a frame is
// the frame build makes; a refused build leaves the frame as it was.
TEST(LegacyPresentationFrame, BuildIntoAUsedFrameGivesTheFrameBuildGives) {
    // Fills lists, strings and the timer caption with more than the second build needs, so
    // anything left behind by reuse would show up in the comparison.
    LegacyMissionSnapshot larger = validSnapshot();
    larger.lights = lights(3);
    larger.roomVertexColours = vertexColours({4, 2});
    larger.attachedTexts = {{1, "A TEXT LONGER THAN THE SHORT ONE", true}, {2, "SECOND", false}};
    larger.trackedActors = {0, 1, 2, 3, 0, 1};
    LegacyMissionStatus fuller = validStatus();
    fuller.stringsA = {"ONE", "TWO"};
    fuller.stringCountA = 2;
    fuller.timerCaption = LegacyMissionTimerCaption{5, 1, {}};
    // These two codes add events to the first frame. The second build passes none, so they must be
    // gone afterwards.
    const std::vector<Code> pending{Code::MovieDue, Code::MissionComplete};
    Frame frame;
    ASSERT_TRUE(Frame::buildInto(frame, 3, 4, larger, fuller, pending));
    EXPECT_EQ(frame, *Frame::build(3, 4, larger, fuller, pending));

    LegacyMissionSnapshot smaller = validSnapshot();
    // One short text takes the place of two, the first of them much longer, so both the list and
    // its string have to shrink.
    smaller.attachedTexts = {{3, "YO", true}};
    ASSERT_TRUE(Frame::buildInto(frame, kSequence, kCounter, smaller, validStatus(), {}));
    EXPECT_EQ(frame, *buildFrom(smaller, validStatus()));

    // Keeps the state after the second successful build, for comparison after the refused one.
    const Frame before = frame;
    LegacyMissionSnapshot broken = smaller;
    broken.lights = lights(851);
    // 851 lights cause the refusal. The sequence is one higher than before, so even a build that
    // wrote just the sequence before giving up would be noticed.
    EXPECT_FALSE(Frame::buildInto(frame, kSequence + 1, kCounter, broken, validStatus(), {}));
    EXPECT_EQ(frame, before);
}

TEST(LegacyPresentationFrame, PlayerTargetAndFocusFlags) {
    struct Case {
        const char* name;
        std::function<void(LegacyMissionSnapshot&)> change;
        // Needs the player flag, hasTarget and a target in range; losing one of them clears it.
        bool targetFlag;
        // Depends on the target index alone: it stays 0x44 without the player flag or hasTarget,
        // but becomes 0 when the target is actor 4.
        std::uint32_t targetWord4;
        // Raised by bit 0x8000 in the focus actor's word 212 or by a selected text on that actor.
        // The bit has no effect while the focus mode is 0.
        bool focusFlag;
    };
    // Base: the player targets actor 2, focus mode 1 on actor 1, nothing marks the focus.
    const Case cases[] = {
        {"base", [](auto&) {}, true, 0x44, false},
        {"player flag clear", [](auto& s) { s.playerFlag = false; }, false, 0x44, false},
        {"target out of range", [](auto& s) { s.actors[0].targetActor = 4; }, false, 0, false},
        {"no target", [](auto& s) { s.actors[0].hasTarget = false; }, false, 0x44, false},
        {"focus actor's word 212 bit 0x8000", [](auto& s) { s.actors[1].targetWord212 = 0x8000; }, true, 0x44, true},
        {"the same bit without focus mode",
         [](auto& s) { s.actors[1].targetWord212 = 0x8000, s.focusMode = 0; }, true, 0x44, false},
        {"selected text on the focus actor", [](auto& s) { s.attachedTexts = {{1, "T", true}}; }, true, 0x44, true},
        {"unselected text on the focus actor", [](auto& s) { s.attachedTexts = {{1, "T", false}}; }, true, 0x44,
         false},
        // The text compares with the focus actor as stored, before an invalid one becomes -1.
        {"selected text on an invalid focus actor",
         [](auto& s) { s.focusActor = 7, s.attachedTexts = {{7, "T", true}}; }, true, 0x44, true},
    };
    for (const Case& c : cases) {
        LegacyMissionSnapshot s = validSnapshot();
        s.actors[0].targetActor = 2;
        s.actors[0].hasTarget = true;
        s.actors[0].targetWord4 = 0x44;
        s.playerFlag = true;
        s.focusMode = 1;
        // The focus is on actor 1 and the target is actor 2, so a view that mixed up the two would
        // fail.
        s.focusActor = 1;
        // Runs after the base values are set, so that a row can override them.
        c.change(s);
        const auto frame = buildFrom(s, validStatus());
        ASSERT_NE(frame, nullptr) << c.name;
        const LegacyPlayerView& view = frame->status->playerView;
        EXPECT_EQ(view.playerTargetFlag, c.targetFlag) << c.name;
        EXPECT_EQ(view.playerTargetWord4, c.targetWord4) << c.name;
        EXPECT_EQ(view.focusFlag, c.focusFlag) << c.name;
    }
}

TEST(LegacyPresentationFrame, PendingCodesFollowTheTwoFirstEventsOnceEachWithoutTheHaltCode) {
    // Of these three codes a single event should come out: the repeat is dropped and so is the
    // halt code, which would make the frame unusable.
    const auto frame = buildFrom(validSnapshot(), validStatus(),
                                 {Code::RetailCheckpointReached, Code::BridgeHalted, Code::RetailCheckpointReached});
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->events,
              (std::vector<LegacyFrameEvent>{{Code::FramePresent, kSequence},
                                             {Code::GameplayStatePresent, kSequence},
                                             {Code::RetailCheckpointReached, kSequence}}));
    // Snapshot and status are both valid here, so the sequence of 0 is the cause of the refusal.
    EXPECT_EQ(Frame::build(0, kCounter, validSnapshot(), validStatus(), {}), nullptr);
}

TEST(LegacyPresentationFrame, IsUsable) {
    // The pending code gives the frame a third event. The row for an event of another frame
    // changes that last one, so codes 0 and 1 stay present with the right sequence.
    const auto built = buildFrom(validSnapshot(), validStatus(), {Code::MissionComplete});
    ASSERT_NE(built, nullptr);
    struct Case {
        const char* name;
        std::function<void(Frame&)> change;
        // A frame is usable only if its sequence is above this: 7 passes against 6 and fails
        // against 7 or 12. The rows about damaged frames use 0, so age cannot be what makes them
        // fail.
        std::uint64_t lastImported;
        bool usable;
    };
    // Both parts must be there with the stamp of the frame's guest counter, and the events must
    // include codes 0 and 1 and all carry the frame's sequence. A halt event spoils even a frame
    // that meets all of this.
    const Case cases[] = {
        {"built", [](Frame&) {}, kSequence - 1, true},
        {"already imported", [](Frame&) {}, kSequence, false},
        {"older than the last import", [](Frame&) {}, kSequence + 5, false},
        {"no snapshot", [](Frame& f) { f.snapshot.reset(); }, 0, false},
        {"no status", [](Frame& f) { f.status.reset(); }, 0, false},
        {"snapshot stamp differs", [](Frame& f) { f.snapshot->stamp += 1; }, 0, false},
        {"status stamp differs", [](Frame& f) { f.status->stamp += 1; }, 0, false},
        {"sequence 0", [](Frame& f) { f.sequence = 0; }, 0, false},
        {"no events", [](Frame& f) { f.events.clear(); }, 0, false},
        {"events lack code 1", [](Frame& f) { f.events.erase(f.events.begin() + 1); }, 0, false},
        {"events lack code 0", [](Frame& f) { f.events.erase(f.events.begin()); }, 0, false},
        {"an event of another frame", [](Frame& f) { f.events.back().sequence -= 1; }, 0, false},
        {"halt event", [](Frame& f) { f.addEvent(Code::BridgeHalted); }, 0, false},
    };
    for (const Case& c : cases) {
        // The built frame is const, so each row works on a copy of its own.
        Frame frame = *built;
        c.change(frame);
        EXPECT_EQ(frame.isUsable(c.lastImported), c.usable) << c.name;
    }
    // The halt frame: no parts, event 6 only.
    Frame halt;
    // Has to come before addEvent, which gives the event the sequence that the frame has at that
    // moment.
    halt.sequence = 9;
    halt.addEvent(Code::BridgeHalted);
    // Adding the same code again must change nothing, so the list below still holds one event.
    halt.addEvent(Code::BridgeHalted);
    EXPECT_EQ(halt.events, (std::vector<LegacyFrameEvent>{{Code::BridgeHalted, 9}}));
    // Sequence 9 is newer than 0, so the frame is refused for what it holds and not for its age.
    EXPECT_FALSE(halt.isUsable(0));
}

} // namespace
} // namespace cx::game
