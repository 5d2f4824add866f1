/*
 * Turns the guest's effect controllers into snapshot entries in two passes over shared per-thread
 * scratch. The first pass copies the controllers and walks their slot chains, which settles the
 * owner of each chained slot. The second visits the owned slots in slot order, picks a drawing
 * from the owner's mode pair and appends at most one line, shape or sprite per slot. Between the
 * passes, the slots named by earlier records and primitives are marked, because that choice can
 * depend on a primitive. Results kept per slot are copied back into those records and primitives
 * last, once the slots have been read.
 */
#include "game/bridge/snapshot/lamp_object_class.h"
#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"
#include "game/bridge/snapshot/snapshot_fixed_point.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

// Stage 8, "effects": the retail effect controllers and the chains of effect slots they own become sprites,
// lines and shapes; the slots' positions, families and frames complete the effect records and primitives that
// stage 5 copied from the view lists, and a primitive in a slot that no chain reaches fails the read.

namespace cx::game::snapshot_reader {
namespace {

using Kind = LegacyRendererFaultKind;

constexpr std::uint64_t kControllerSize = 52;
constexpr std::uint64_t kSlotSize = 104;
// Slots from 160 up still count in chains and their ownership, but they are never drawn and never
// resolved.
constexpr std::size_t kSlotInfoCount = 160; // slots that can carry an effect the snapshot keeps
// Slot numbers and chain positions are stored as 16-bit signed values. With 32767 slots the
// highest number is 32766 and the longest chain length is 32767, so both fit.
constexpr std::uint32_t kMaxSlotCount = 32767;
constexpr std::uint32_t kEffectAbsentCoordinate = 0x80000000;

// Controller flags.
constexpr std::uint32_t kEffectAttachedToActor = 0x20000;
constexpr std::uint32_t kWorldShifted = 0x4000;
constexpr std::uint32_t kLineFlag = 0x40;
constexpr std::uint32_t kDampedVelocity = 0x10;

// GPU command bytes (the top byte of a packet's command word).
constexpr std::uint8_t kShadedLine = 0x50;
constexpr std::uint8_t kShadedLineBlended = 0x52; // also the 4-word primitive that draws a mode 1 slot's line
constexpr std::uint8_t kFlatTriangle = 0x20;
constexpr std::uint8_t kFlatTriangleBlended = 0x22;
constexpr std::uint8_t kFlatLine = 0x40;
constexpr std::uint32_t kOffScreenPoint = 0x04000400; // (1024, 1024): a line end the guest parked off screen

// The controller's mode and sub-mode pairs that draw something other than a sprite.
enum class ControllerMode : std::uint32_t {
    Line = 1,
    Streak = 4,
    ChainLine = 5,
    Ray = 6,
    Trail = 7,
    Triangle = 9
};
// Both maxima are tested only for a controller that has a chain.
constexpr std::uint32_t kMaxMode = 9;
constexpr std::uint32_t kMaxSubMode = 5;

// A controller's number is its index in the scratch vector. The line, shape and sprite readers
// recover it by subtracting the vector's start from the controller's address, so they must be
// given the vector element itself and not a copy.
struct Controller {
    std::int32_t value = 0; // negative: each slot carries its own sprite family
    std::uint32_t flags = 0;
    std::int16_t attachedActor = 0;
    // Used in two ways: a mode 1 line takes only the high byte as a signed drop, while a trail
    // subtracts the whole value from the vertical velocity.
    std::int16_t heightOffset = 0;
    std::int16_t family = 0;
    // Negative means the controller owns no slots, and its mode is then not checked.
    std::int16_t firstSlot = -1;
    std::int16_t sourceActor = 0;
    // Zero suppresses the controller's sprites. Shapes and sprites also carry the value into the
    // snapshot.
    std::uint8_t flag = 0;
    std::uint32_t mode = 0;
    std::uint32_t subMode = 0;
    std::array<std::int32_t, 3> attachment{}; // mode 7 attached to an actor: the actor's offsets
    // Set when the walk reaches the end of the chain, and 0 for a controller without one.
    std::int16_t chainLength = 0;

    bool is(ControllerMode m, std::uint32_t sub) const noexcept {
        return mode == static_cast<std::uint32_t>(m) && subMode == sub;
    }
};

// What the stage learns about one slot. A slot is referenced when an effect record or primitive
// names it, and resolved once its position has also been read through an owning controller. The
// line primitive points into the snapshot's primitive list, so that list must not grow or shrink
// between marking and the last slot read.
struct SlotInfo {
    bool referenced = false;
    bool resolved = false;
    bool lamp = false;
    std::uint8_t family = 0;
    std::uint8_t frame = 0;
    LegacyGuestPoint position{};
    const LegacyGuestPrimitive* linePrimitive = nullptr;
};

// Per-thread storage of the stage, reused from read to read.
struct EffectScratch {
    std::vector<Controller> controllers;
    std::vector<std::int16_t> owner; // per slot: the owning controller, -1 = not in a chain
    // Holds 0 both for the first slot of a chain and for a slot in no chain, so check the owner
    // before relying on it.
    std::vector<std::int16_t> chainPosition;
    std::array<SlotInfo, kSlotInfoCount> slots;
};

// The reference stays valid for the life of the thread, but a second reader on the same thread
// would overwrite the first one's data. The reader resets the contents itself at the start of a
// read.
EffectScratch& effectScratch() {
    thread_local EffectScratch scratch;
    return scratch;
}

constexpr std::uint8_t topByte(std::uint32_t word) noexcept {
    return static_cast<std::uint8_t>(word >> 24);
}
// The first component is the lowest byte: 0x50302010 gives 0x10, 0x20, 0x30, and the command byte
// 0x50 is dropped.
constexpr LegacyRgb lowRgb(std::uint32_t word) noexcept {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16)};
}
constexpr bool fitsInt32(std::int64_t value) noexcept {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}
// p - d per axis, or nothing when a component leaves the 32-bit range.
std::optional<LegacyGuestPoint> offsetPoint(const LegacyGuestPoint& p, const std::array<std::int64_t, 3>& d) {
    LegacyGuestPoint result{};
    for (int i = 0; i < 3; ++i) {
        // The subtraction is done in 64 bits so that leaving the 32-bit range is detected instead
        // of overflowing: -2147483648 minus 1 yields no point.
        const std::int64_t value = std::int64_t{p[i]} - d[i];
        if (!fitsInt32(value)) {
            return std::nullopt;
        }
        result[i] = static_cast<std::int32_t>(value);
    }
    return result;
}

// Holds references only, so the context and the scratch must outlive it. The private steps depend
// on the order in which the read method calls them.
class EffectReader {
public:
    EffectReader(SnapshotReadContext& context, EffectScratch& scratch)
        : context_(context)
        , scratch_(scratch) {}

    bool read();

private:
    const GuestRam& ram() const noexcept { return context_.ram; }
    const LegacyMissionSnapshotProfile& profile() const noexcept { return context_.profile; }
    // Computed in 64 bits and without a bounds check, so callers must pass a slot below the slot
    // count. Slot 2 lies 208 bytes into the table.
    std::uint64_t slotAddress(std::size_t slot) const noexcept {
        return profile().effectSlotTableAddress + kSlotSize * slot;
    }
    bool isActor(std::int32_t index) const noexcept { return index >= 0 && index < context_.actorCount; }
    // Returns false so that a caller can record the kind and leave in one statement. A plain false
    // return leaves the fault kind as it was.
    bool fail(Kind kind) {
        context_.faultKind = kind;
        return false;
    }

    bool readController(std::size_t j, std::uint64_t address);
    bool readChain(std::size_t j);
    void markReferencedSlots();
    bool isLamp(const Controller& controller) const;
    std::optional<std::int32_t> levelHeight() const;
    // Gives the raw shift. Callers scale it themselves: mode 1 lines divide by 8, trails by 32.
    bool readWorldShift(std::int32_t& x, std::int32_t& z) const {
        return ram().read(profile().worldShiftXAddress, x) && ram().read(profile().worldShiftZAddress, z);
    }
    // What a used slot draws, by its controller's mode and sub-mode.
    enum class SlotDrawing { LineFromPrimitive, SlotLine, Shape, Sprite };
    SlotDrawing drawingOf(std::size_t s) const;
    void reserveOutputs(std::size_t slotsWithInfo);
    bool readSlot(std::size_t s);
    bool readLineFromPrimitive(std::size_t s, const Controller& controller, std::int16_t life);
    bool readSlotLine(std::size_t s, const Controller& controller, std::int16_t life);
    bool readShape(std::size_t s, const Controller& controller, std::int16_t life);
    bool readSprite(std::size_t s, const Controller& controller, std::int16_t life);
    void completeStageFiveRecords();

    SnapshotReadContext& context_;
    EffectScratch& scratch_;
};

// Copies one controller, checks its mode and then claims its slots. The claims depend on those of
// the controllers read before it, since a slot already owned makes the walk fail.
bool EffectReader::readController(std::size_t j, std::uint64_t z) {
    Controller& c = scratch_.controllers[j];
    // The vector is reused between reads and resizing keeps old elements, so fields that are read
    // only in some modes, such as the attachment, must be cleared here.
    c = Controller{};
    if (!ram().read(z, c.value) || !ram().read(z + 4, c.flags) || !ram().read(z + 20, c.attachedActor) ||
        !ram().read(z + 26, c.heightOffset) || !ram().read(z + 28, c.family) ||
        !ram().read(z + 30, c.firstSlot) || !ram().read(z + 32, c.sourceActor) ||
        !ram().read(z + 35, c.flag) || !ram().read(z + 44, c.mode) || !ram().read(z + 48, c.subMode)) {
        return false;
    }
    if (c.firstSlot < 0) {
        return true; // no chain
    }
    if (c.mode > kMaxMode || c.subMode > kMaxSubMode) {
        return false;
    }
    // These two modes draw with one sub-mode each. Refusing the others here means that their slots
    // reach the shape reader and cannot fall through to the sprite case.
    if ((c.mode == static_cast<std::uint32_t>(ControllerMode::Ray) && c.subMode != 2) ||
        (c.mode == static_cast<std::uint32_t>(ControllerMode::Triangle) && c.subMode != 0)) {
        return fail(Kind::InvalidEffectControllerMode);
    }
    if (c.mode == static_cast<std::uint32_t>(ControllerMode::Trail) &&
        (c.flags & kEffectAttachedToActor) != 0) {
        // The offsets are reached through two pointers: the actor's 76-byte table entry holds the
        // instance at +52, and the instance holds the matrix at +12. For actor 3 the first read is
        // at 76 * 3 + 52 = 280 bytes into the table. A zero pointer at either step fails the read.
        std::uint32_t instance = 0;
        std::uint32_t matrix = 0;
        if (!isActor(c.attachedActor) ||
            !ram().read(context_.actorTableBase + 76ull * static_cast<std::uint32_t>(c.attachedActor) + 52,
                        instance) ||
            instance == 0 || !ram().read(instance + 12ull, matrix) || matrix == 0 ||
            !ram().read(matrix + 16ull, c.attachment[0]) || !ram().read(matrix + 20ull, c.attachment[1]) ||
            !ram().read(matrix + 24ull, c.attachment[2])) {
            return false;
        }
    }
    return readChain(j);
}

// The controller's chain of slots: each slot belongs to one chain at most, and the chain ends at a negative
// next slot before it runs out of slots.
bool EffectReader::readChain(std::size_t j) {
    Controller& c = scratch_.controllers[j];
    const std::uint32_t slotCount = profile().effectSlotCount;
    std::int32_t slot = c.firstSlot;
    for (std::uint32_t position = 0;; ++position) {
        // The cast turns a negative slot into a huge number, so the first test must come before
        // the owner lookup. The owner test catches slots shared with another chain and also loops:
        // in 5, 9, 5 the second visit to slot 5 finds the owner set by the first.
        if (static_cast<std::uint32_t>(slot) >= slotCount || scratch_.owner[slot] >= 0 ||
            position >= slotCount) {
            return false;
        }
        scratch_.owner[slot] = static_cast<std::int16_t>(j);
        scratch_.chainPosition[slot] = static_cast<std::int16_t>(position);
        std::int16_t next = 0;
        if (!ram().read(slotAddress(static_cast<std::size_t>(slot)) + 38, next)) {
            return false;
        }
        if (next < 0) {
            // Positions start at 0, so a chain that ends at position 2 has length 3.
            c.chainLength = static_cast<std::int16_t>(position + 1);
            return true;
        }
        slot = next;
    }
}

// Needs the slot information already reset, and must run before anything asks what a slot draws,
// because a mode 1 slot counts as a primitive line only once its primitive has been found here.
void EffectReader::markReferencedSlots() {
    for (const LegacyEffectRecord& record : context_.snapshot.effectRecords) {
        if (record.slot >= 0 && static_cast<std::size_t>(record.slot) < kSlotInfoCount) {
            scratch_.slots[record.slot].referenced = true;
        }
    }
    for (const LegacyGuestPrimitive& primitive : context_.snapshot.primitives) {
        if (primitive.slot < 0 || static_cast<std::size_t>(primitive.slot) >= kSlotInfoCount) {
            continue;
        }
        SlotInfo& info = scratch_.slots[primitive.slot];
        info.referenced = true;
        // The first matching primitive wins; later ones in the same slot do not replace it.
        if (info.linePrimitive == nullptr && primitive.wordCount == 4 &&
            primitive.command == kShadedLineBlended) {
            info.linePrimitive = &primitive;
        }
    }
}

// A slot acts for a lamp when its controller's source actor, or failing a valid one its attached actor, is an
// object of a lamp class.
bool EffectReader::isLamp(const Controller& controller) const {
    const auto valid = [&](std::int16_t actor) {
        return (static_cast<std::uint16_t>(actor) & 0x8000) == 0 && actor < context_.actorCount;
    };
    // With source actor -1 and attached actor 4 the class of actor 4 decides. When neither is
    // valid the slot is no lamp, which is not an error.
    const std::int16_t actor = valid(controller.sourceActor)     ? controller.sourceActor
                               : valid(controller.attachedActor) ? controller.attachedActor
                                                                 : -1;
    const std::vector<LegacyActorRecord>& actors = context_.snapshot.actors;
    // The index is checked against the copied actor list as well, since validity was judged by the
    // actor count alone.
    return actor >= 0 && static_cast<std::size_t>(actor) < actors.size() &&
           isLampObjectClass(actors[static_cast<std::size_t>(actor)].kind);
}

// The floor height of the level at the guest's reference height: the first of the level's heights that lies
// less than 128 units below the reference, raised by 96; the reference itself when none does.
std::optional<std::int32_t> EffectReader::levelHeight() const {
    constexpr std::uint16_t kMaxLevel = 20;
    constexpr std::uint8_t kMaxHeights = 7;
    std::uint16_t level = 0;
    std::int16_t reference = 0;
    std::uint8_t count = 0;
    // The limits keep the table lookups below in bounds. An empty result makes the calling line
    // reader fail the whole read.
    if (!ram().read(profile().levelIndexAddress, level) || level > kMaxLevel ||
        !ram().read(profile().referenceHeightAddress, reference) ||
        !ram().read(profile().levelHeightCountTableAddress + std::uint64_t{level}, count) ||
        count > kMaxHeights) {
        return std::nullopt;
    }
    std::int32_t height = reference;
    for (std::uint8_t i = 0; i < count; ++i) {
        std::int16_t entry = 0;
        // Each level has room for seven 16-bit heights, hence 14 bytes per level: entry 2 of level
        // 3 lies at 42 + 4 = 46.
        if (!ram().read(profile().levelHeightTableAddress + 14ull * level + 2ull * i, entry)) {
            return std::nullopt;
        }
        // The order of the entries matters because the first match ends the search. With reference
        // 1000 and entries 1200 and 1100, 1200 - 128 = 1072 is not below 1000 but 1100 - 128 = 972
        // is, so the result is 1100 - 96 = 1004.
        if (entry - 128 < height) {
            height = entry - 96;
            break;
        }
    }
    return height;
}

// A mode 1 / sub-mode 5 slot drawn by a 4-word line primitive: a vertical line from the slot down to the
// floor (kind 1), or a horizontal line on the floor (kind 2).
bool EffectReader::readLineFromPrimitive(std::size_t s, const Controller& controller, std::int16_t life) {
    // The choice of drawing guarantees that the primitive pointer is set. Words 0 and 2 carry the
    // colours, words 1 and 3 the screen points with x in the low half.
    const auto& words = scratch_.slots[s].linePrimitive->words;
    // A parked line adds nothing and still succeeds. This comes before the life check, so a parked
    // slot with a negative life does not fail the read.
    if (words[1] == kOffScreenPoint && words[3] == kOffScreenPoint) {
        return true;
    }
    LegacyEffectLine line;
    if (!ram().readPoint(slotAddress(s), line.start) || life < 0) {
        return false;
    }
    // A kind 2 line keeps its end equal to its start; its extent is given by the half length
    // alone.
    line.end = line.start;
    line.controller = static_cast<std::int16_t>(&controller - scratch_.controllers.data());
    line.slot = static_cast<std::int16_t>(s);
    line.sourceActor = controller.sourceActor;
    line.life = life;
    line.colourA = lowRgb(words[0]);
    line.colourB = lowRgb(words[2]);
    line.semiTransparent = 1;
    const std::optional<std::int32_t> floor = levelHeight();
    // A slot height less than the floor value fails the read, a greater one gives kind 1, and an
    // equal one gives kind 2.
    if (!floor || line.start[1] < *floor) {
        return false;
    }
    if (line.start[1] > *floor) {
        std::int32_t shiftX = 0;
        std::int32_t shiftZ = 0;
        // Only the high byte counts, as a signed number: a height offset of 0xF000 gives -16.
        // Since offsets are subtracted, the end's height value is then the start's plus 16. A drop
        // of zero or more fails the read.
        const auto drop = static_cast<std::int8_t>(static_cast<std::uint16_t>(controller.heightOffset) >> 8);
        if (!readWorldShift(shiftX, shiftZ) || drop >= 0) {
            return false;
        }
        const auto end = offsetPoint(line.start, {floorDivide(shiftX, 8), drop, floorDivide(shiftZ, 8)});
        if (!end) {
            return false;
        }
        line.end = *end;
        line.kind = 1;
    } else {
        const auto x0 = static_cast<std::int16_t>(words[1]);
        const auto x1 = static_cast<std::int16_t>(words[3]);
        // A zero length draws nothing. Otherwise both ends must share the same y, and the length
        // must be even and at most 510 so that half of it fits in a byte: x from 100 to 140 gives
        // a half length of 20.
        const std::int32_t length = std::abs(x1 - x0);
        if (length == 0) {
            return true;
        }
        if ((words[1] >> 16) != (words[3] >> 16) || length % 2 != 0 || length / 2 > 255) {
            return false;
        }
        line.kind = 2;
        line.halfLength = static_cast<std::uint8_t>(length / 2);
    }
    context_.snapshot.effectLines.push_back(line);
    return true;
}

// Modes 4 and 7 with sub-mode 3: a streak from a stored start point (kind 4), or a trail behind a moving slot
// whose length is the velocity the guest will move it by (kind 7).
bool EffectReader::readSlotLine(std::size_t s, const Controller& controller, std::int16_t life) {
    const std::uint64_t e = slotAddress(s);
    LegacyGuestPoint position{};
    std::uint32_t command = 0;
    std::uint32_t second = 0;
    if (!ram().readPoint(e, position) || !ram().read(e + 52, command) || !ram().read(e + 60, second)) {
        return false;
    }
    const bool trail = controller.mode == static_cast<std::uint32_t>(ControllerMode::Trail);
    const std::uint8_t opcode = topByte(command);
    // The two modes differ here. A trail may be opaque or blended and needs only a life other than
    // zero, so a negative one passes; a streak must use the opaque command and have a life of at
    // least 1.
    if (trail ? (opcode != kShadedLine && opcode != kShadedLineBlended) || life == 0
              : opcode != kShadedLine || life < 1) {
        return false;
    }
    LegacyEffectLine line;
    line.controller = static_cast<std::int16_t>(&controller - scratch_.controllers.data());
    line.slot = static_cast<std::int16_t>(s);
    line.sourceActor = controller.sourceActor;
    line.life = life;
    line.colourA = lowRgb(command);
    line.colourB = lowRgb(second);
    line.semiTransparent = opcode == kShadedLineBlended ? 1 : 0;
    // A streak runs from the stored 16-bit start point to the slot's present position. A trail
    // starts at the present position and its end is calculated.
    if (!trail) {
        std::array<std::int16_t, 3> start{};
        if (!ram().read(e + 80, start[0]) || !ram().read(e + 82, start[1]) || !ram().read(e + 84, start[2])) {
            return false;
        }
        line.start = {start[0], start[1], start[2]};
        line.end = position;
        line.kind = 4;
    } else {
        LegacyGuestPoint velocity{};
        if (!ram().readPoint(e + 16, velocity)) {
            return false;
        }
        // Only x and z are damped, so the vertical velocity stays as read. A component that cannot
        // be undamped fails the read.
        if ((controller.flags & kDampedVelocity) != 0) {
            const auto x = undampVelocity(velocity[0]);
            const auto z = undampVelocity(velocity[2]);
            if (!x || !z) {
                return false;
            }
            velocity[0] = *x;
            velocity[2] = *z;
        }
        // These are amounts to subtract from the position. Only the vertical one is in units of
        // 1/4096: a velocity of 8192 with a height offset of -4096 gives 12288 / 4096 = 3. This
        // division truncates toward zero.
        std::array<std::int64_t, 3> d{
            velocity[0], (std::int64_t{velocity[1]} - controller.heightOffset) / 4096, velocity[2]};
        // The attachment was loaded with the controller under the same mode and flag, so it is
        // filled in here. It is held raw and scaled by 4096 on use.
        if ((controller.flags & kEffectAttachedToActor) != 0) {
            for (int i = 0; i < 3; ++i) {
                d[i] += floorDivide(controller.attachment[i], 4096);
            }
        }
        if ((controller.flags & kWorldShifted) != 0) {
            std::int32_t shiftX = 0;
            std::int32_t shiftZ = 0;
            if (!readWorldShift(shiftX, shiftZ)) {
                return false;
            }
            // A world shift of 64 adds 2 to the amount, which moves the trail's end by -2 on that
            // axis.
            d[0] += floorDivide(shiftX, 32);
            d[2] += floorDivide(shiftZ, 32);
        }
        const auto end = offsetPoint(position, d);
        if (!end) {
            return false;
        }
        line.start = position;
        line.end = *end;
        line.kind = 7;
        line.flag = (controller.flags & kLineFlag) != 0 ? 1 : 0;
    }
    context_.snapshot.effectLines.push_back(line);
    return true;
}

// Mode 6 (a line shape, kind 6) and mode 9 (a triangle, kind 9).
bool EffectReader::readShape(std::size_t s, const Controller& controller, std::int16_t life) {
    const bool triangle = controller.mode == static_cast<std::uint32_t>(ControllerMode::Triangle);
    // A source of -1 is accepted as no actor. Anything lower, or at or beyond the actor count,
    // fails with its own fault kind.
    if (controller.sourceActor < -1 || (controller.sourceActor >= 0 && !isActor(controller.sourceActor))) {
        return fail(Kind::InvalidEffectSourceSlot);
    }
    if (life <= 0) {
        return false;
    }
    LegacyEffectShape shape;
    // Only a triangle records its attached actor; a line shape leaves the field at its default
    // even if the flag is set.
    if (triangle && (controller.flags & kEffectAttachedToActor) != 0) {
        if (!isActor(controller.attachedActor)) {
            return fail(Kind::InvalidEffectAttachedSlot);
        }
        shape.attachedActor = controller.attachedActor;
    }
    const std::uint64_t e = slotAddress(s);
    shape.controller = static_cast<std::int16_t>(&controller - scratch_.controllers.data());
    shape.slot = static_cast<std::int16_t>(s);
    shape.sourceActor = controller.sourceActor;
    shape.size = life;
    shape.kind = triangle ? 9 : 6;
    shape.flag = controller.flag;
    if (!ram().readPoint(e, shape.position)) {
        return false;
    }
    if (!triangle) {
        std::uint32_t command = 0;
        LegacyGuestPoint offset{};
        std::uint16_t angle = 0;
        std::uint16_t angleOffset = 0;
        // A failed memory read and a wrong command byte share one branch, so both are reported as
        // an opcode fault.
        if (!ram().read(e + 52, command) || !ram().readPoint(e + 16, offset) || !ram().read(e + 98, angle) ||
            !ram().read(e + 100, angleOffset) || topByte(command) != kFlatLine) {
            return fail(Kind::InvalidEffectPacketOpcode);
        }
        // The offset is subtracted, with only its height in units of 1/4096: height 100 with
        // offset 8192 becomes 98.
        const auto position =
            offsetPoint(shape.position, {offset[0], floorDivide(offset[1], 4096), offset[2]});
        if (!position) {
            return fail(Kind::InvalidEffectPosition);
        }
        shape.position = *position;
        // The subtraction wraps in 16 bits before it is taken as signed: 10 - 20 becomes 65526 and
        // is stored as -10.
        shape.angle = static_cast<std::int16_t>(static_cast<std::uint16_t>(angle - angleOffset));
        shape.angleOffsetA = static_cast<std::int16_t>(angleOffset);
        shape.colour = lowRgb(command);
    } else {
        // A triangle takes its colour from the slot's word at +32. Its command word is used only
        // to check the primitive type and to tell opaque from blended.
        std::uint32_t colour = 0;
        std::uint32_t command = 0;
        if (!ram().read(e + 32, colour) || !ram().read(e + 52, command) || !ram().read(e + 98, shape.angle) ||
            !ram().read(e + 86, shape.angleOffsetA) || !ram().read(e + 92, shape.angleOffsetB)) {
            return false;
        }
        const std::uint8_t opcode = topByte(command);
        if (opcode != kFlatTriangle && opcode != kFlatTriangleBlended) {
            return fail(Kind::InvalidEffectPacketOpcode);
        }
        shape.colour = lowRgb(colour);
        shape.semiTransparent = opcode == kFlatTriangleBlended ? 1 : 0;
    }
    context_.snapshot.effectShapes.push_back(shape);
    return true;
}

// Every other slot is a sprite, when its controller shows one and its family and frame are ones the sprite
// sheets have: the frame counts down from the family's last frame over the slot's lifetime.
bool EffectReader::readSprite(std::size_t s, const Controller& controller, std::int16_t life) {
    // A hidden sprite is a success with no output. Its slot can still be resolved, with family and
    // frame left at 0.
    if (controller.flag == 0) {
        return true;
    }
    const std::uint64_t e = slotAddress(s);
    std::int16_t family = controller.family;
    std::int16_t lifetime = 0;
    std::int16_t lastFrame = 0;
    // The slot supplies the family only when the controller's value is negative; otherwise the
    // controller's own family stands.
    if ((controller.value < 0 && !ram().read(e + 98, family)) || !ram().read(e + 96, lifetime) ||
        !ram().read(e + 100, lastFrame)) {
        return false;
    }
    const bool knownSheet = (family == 1 && lastFrame == 15) ||
                            (family == 2 && (lastFrame == 7 || lastFrame == 11)) ||
                            (family == 3 && lastFrame == 15) || (family == 4 && lastFrame == 7);
    // An unknown sheet or an expired slot is skipped without failing the read. Requiring a
    // lifetime of at least 1 also keeps the division below from dividing by zero.
    if (!knownSheet || life < 1 || lifetime < 1) {
        return true;
    }
    LegacyEffectSprite sprite;
    if (!ram().readPoint(e, sprite.position) || !ram().readRgb(e + 32, sprite.colour)) {
        return false;
    }
    // With last frame 15 and lifetime 30, a life of 30 gives frame 0, a life of 10 gives 15 - 5 =
    // 10, and a life of 1 gives 15. A life longer than the lifetime would go negative and is
    // clamped to 0.
    const std::int32_t frame =
        std::clamp(lastFrame - lastFrame * life / lifetime, 0, std::int32_t{lastFrame});
    sprite.controller = static_cast<std::int16_t>(&controller - scratch_.controllers.data());
    sprite.sourceActor = controller.sourceActor;
    sprite.family = static_cast<std::uint8_t>(family);
    sprite.flag = controller.flag;
    sprite.frame = static_cast<std::uint8_t>(frame);
    // Family 2 is accepted in two lengths, and this tells the one ending at frame 7 from the one
    // ending at frame 11.
    sprite.shortVariant = (family == 2 && lastFrame == 7) ? 1 : 0;
    sprite.slot = static_cast<std::int16_t>(s);
    // Kept for the records completed at the end of the stage. Slots that draw a line or shape
    // leave both values at 0.
    scratch_.slots[s].family = sprite.family;
    scratch_.slots[s].frame = sprite.frame;
    context_.snapshot.effectSprites.push_back(sprite);
    return true;
}

// The slot must have an owner, because the owner is used as an index without a check.
bool EffectReader::readSlot(std::size_t s) {
    const Controller& controller = scratch_.controllers[static_cast<std::size_t>(scratch_.owner[s])];
    SlotInfo& info = scratch_.slots[s];
    const std::uint64_t e = slotAddress(s);
    const bool lamp = isLamp(controller);
    std::int16_t life = 0;
    if (!ram().read(e + 36, life)) {
        return false;
    }
    // The position is kept only for slots that a record or primitive names. For those, the absent
    // marker in the height fails the read, so a resolved slot has a real position.
    if (info.referenced) {
        if (!ram().readPoint(e, info.position) ||
            static_cast<std::uint32_t>(info.position[1]) == kEffectAbsentCoordinate) {
            return false;
        }
        info.resolved = true;
        info.lamp = lamp;
    }
    switch (drawingOf(s)) {
    case SlotDrawing::LineFromPrimitive:
        return readLineFromPrimitive(s, controller, life);
    case SlotDrawing::SlotLine:
        return readSlotLine(s, controller, life);
    case SlotDrawing::Shape:
        return readShape(s, controller, life);
    case SlotDrawing::Sprite:
        break;
    }
    return readSprite(s, controller, life);
}

// Reserving space and reading slots both go through this choice, so the counts agree with what is
// read. A mode 1, sub-mode 5 slot with no line primitive falls through to the sprite case.
EffectReader::SlotDrawing EffectReader::drawingOf(std::size_t s) const {
    const Controller& controller = scratch_.controllers[static_cast<std::size_t>(scratch_.owner[s])];
    if (controller.is(ControllerMode::Line, 5) && scratch_.slots[s].linePrimitive != nullptr) {
        return SlotDrawing::LineFromPrimitive;
    }
    if (controller.is(ControllerMode::Streak, 3) || controller.is(ControllerMode::Trail, 3)) {
        return SlotDrawing::SlotLine;
    }
    if (controller.is(ControllerMode::Ray, 2) || controller.is(ControllerMode::Triangle, 0)) {
        return SlotDrawing::Shape;
    }
    return SlotDrawing::Sprite;
}

// Room for what the used slots can add, so that each list is allocated once.
void EffectReader::reserveOutputs(std::size_t slotsWithInfo) {
    // The counts are upper bounds, since a reader may succeed without adding anything, as with a
    // parked line or a hidden sprite.
    std::size_t lines = 0;
    std::size_t shapes = 0;
    std::size_t sprites = 0;
    for (std::size_t s = 0; s < slotsWithInfo; ++s) {
        if (scratch_.owner[s] < 0) {
            continue;
        }
        switch (drawingOf(s)) {
        case SlotDrawing::LineFromPrimitive:
        case SlotDrawing::SlotLine:
            ++lines;
            break;
        case SlotDrawing::Shape:
            ++shapes;
            break;
        case SlotDrawing::Sprite:
            ++sprites;
            break;
        }
    }
    LegacyMissionSnapshot& snapshot = context_.snapshot;
    snapshot.effectLines.reserve(lines);
    snapshot.effectShapes.reserve(shapes);
    snapshot.effectSprites.reserve(sprites);
}

// Runs after the slots have been read, because it copies what they left in the scratch. An
// unresolved record is skipped and keeps its earlier values, while an unresolved primitive is
// caught by the check that follows in the read method.
void EffectReader::completeStageFiveRecords() {
    for (LegacyEffectRecord& record : context_.snapshot.effectRecords) {
        if (record.slot < 0 || static_cast<std::size_t>(record.slot) >= kSlotInfoCount ||
            !scratch_.slots[record.slot].resolved) {
            continue;
        }
        const SlotInfo& info = scratch_.slots[record.slot];
        record.slotPosition = info.position;
        record.sourceIsLamp = info.lamp ? 1 : 0;
        record.slotFamily = info.family;
        record.slotFrame = info.frame;
    }
    for (LegacyGuestPrimitive& primitive : context_.snapshot.primitives) {
        if (primitive.slot < 0 || static_cast<std::size_t>(primitive.slot) >= kSlotInfoCount ||
            !scratch_.slots[primitive.slot].resolved) {
            continue;
        }
        // Safe to use as an index because a slot is resolved only while being read through its
        // owner.
        const std::int16_t owner = scratch_.owner[primitive.slot];
        const Controller& controller = scratch_.controllers[static_cast<std::size_t>(owner)];
        primitive.controller = owner;
        primitive.slotPosition = scratch_.slots[primitive.slot].position;
        primitive.resolved = 1;
        // Clearing bit 0x02 makes the opaque command 0x50 and the blended 0x52 compare equal, so
        // both kinds of chain line get their place in the chain.
        if (controller.is(ControllerMode::ChainLine, 3) && primitive.wordCount == 4 &&
            (primitive.command & ~0x02) == kShadedLine) {
            primitive.chainIndex = scratch_.chainPosition[primitive.slot];
            primitive.chainLength = controller.chainLength;
        }
    }
}

bool EffectReader::read() {
    const LegacyMissionSnapshotProfile& profile = context_.profile;
    std::uint32_t base = 0;
    std::uint16_t count = 0;
    // A zero table pointer is accepted only with a count of zero. The slot count is limited before
    // the per-slot vectors are sized from it.
    if (!ram().read(profile.effectControllerPointerAddress, base) ||
        !ram().read(profile.effectControllerCountAddress, count) || count > profile.effectControllerLimit ||
        profile.effectSlotCount > kMaxSlotCount || (count > 0 && base == 0)) {
        return false;
    }
    scratch_.controllers.resize(count);
    scratch_.owner.assign(profile.effectSlotCount, -1);
    scratch_.chainPosition.assign(profile.effectSlotCount, 0);
    scratch_.slots.fill(SlotInfo{});
    // The controllers must all be read before any slot, since only then is the ownership complete.
    for (std::size_t j = 0; j < count; ++j) {
        if (!readController(j, std::uint64_t{base} + kControllerSize * j)) {
            return false;
        }
    }
    markReferencedSlots();
    const std::size_t slotsWithInfo = std::min<std::size_t>(kSlotInfoCount, profile.effectSlotCount);
    reserveOutputs(slotsWithInfo);
    // Output follows slot numbers and not chain order. Slots without an owner are passed over.
    for (std::size_t s = 0; s < slotsWithInfo; ++s) {
        if (scratch_.owner[s] >= 0 && !readSlot(s)) {
            return false;
        }
    }
    completeStageFiveRecords();
    // Primitives with a negative slot belong to no effect slot and are exempt from this check.
    for (const LegacyGuestPrimitive& primitive : context_.snapshot.primitives) {
        if (primitive.slot >= 0 && primitive.resolved == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// After a false result the snapshot's effect lists may already hold entries from slots read before
// the failure.
bool readEffects(SnapshotReadContext& context) {
    return EffectReader(context, effectScratch()).read();
}

} // namespace cx::game::snapshot_reader
