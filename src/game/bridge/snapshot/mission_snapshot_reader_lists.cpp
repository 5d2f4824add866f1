/*
 * Copies what the guest is about to draw from guest RAM into the snapshot.
 * readRetailPrimitiveLists loads the list heads, reads the fixed HUD when a secondary view exists,
 * walks the main view's three lists, then takes a filtered share of the secondary view's lists and
 * the static descriptors not yet collected. The parsers it hands to walkGuestList return false to
 * fail the whole read and true to go on, even when they drop the record. It relies on
 * viewModeWord, the view state and the night vision flag being in the context already, and both
 * effect lists share one running count.
 */
#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"

#include <algorithm>
#include <array>

// Stage 5's retail lists: what the retail program is about to draw for the current view (effect records,
// marker records, GPU primitives), the static primitive descriptors, the fixed HUD polygons and the bar.

namespace cx::game::snapshot_reader {
namespace {

// A run of count records of size bytes each, the first at guest address base. The same shape
// serves the fixed tables below and the controller tables, whose base is only known at run time.
struct DescriptorTable {
    std::uint32_t base;
    std::uint32_t size;
    std::uint32_t count;
};

// The retail static primitive descriptor tables; A has two more records in view mode 4.
constexpr DescriptorTable kTableA{0x8011C138, 24, 26};
// The two extra records start at 0x8011C3A8 and 0x8011C3C0, directly after the 26 * 24 = 624 bytes
// of the shorter table.
constexpr DescriptorTable kTableAKind4{0x8011C138, 24, 28};
constexpr DescriptorTable kTableB{0x8011C498, 36, 16};
constexpr DescriptorTable kTableC{0x8011C840, 28, 2};
// Its single record has the address of kViewMode4Polygon, which readHud skips in view mode 4; in
// that mode the record is handled as a primitive instead.
constexpr DescriptorTable kTableD{0x80135DF8, 36, 1};
constexpr std::array<DescriptorTable, 3> kGeneralTables{kTableA, kTableB, kTableC};
constexpr std::array<DescriptorTable, 2> kKind4Tables{kTableAKind4, kTableD};

// The lower bound comes first because the unsigned subtraction would wrap for a p below base. In
// table A, 0x8011C150 lies 24 bytes in and is record 1, while 0x8011C154 lies 28 bytes in and is
// refused.
constexpr bool isRecordStart(const DescriptorTable& table, std::uint32_t p) {
    return p >= table.base && (p - table.base) % table.size == 0 &&
           (p - table.base) / table.size < table.count;
}

// The fixed retail HUD polygons, in reading order; the one at kViewMode4Polygon is not drawn in view mode 4.
constexpr std::array<std::uint32_t, 16> kHudPolygons{
    0x8011BA0C, 0x8011BA3C, 0x8011BA6C, 0x8011BA9C, 0x8011BACC, 0x8011BAFC, 0x8011B9DC, 0x8011B904,
    0x8011B928, 0x8011B94C, 0x8011B970, 0x8011B994, 0x8011B9B8, 0x80135DF8, 0x8011B318, 0x8011B33C,
};
constexpr std::uint32_t kViewMode4Polygon = 0x80135DF8;
constexpr std::uint32_t kBarCommand = 0x8011B518; // GPU command word of the bar's flat quad
constexpr std::uint32_t kBarLeft = 0x8011B51C;
constexpr std::uint32_t kBarRight = 0x8011B520;
// Also keeps the doubled width within a byte: 50 * 2 = 100.
constexpr std::int32_t kMaxBarSpan = 50;

constexpr std::uint32_t kEffectRecordSize = 44; // records of the effect controller tables
constexpr std::uint32_t kEffectTableARecords = 5;
constexpr std::uint32_t kEffectTableBRecords = 8;

// Both the packet length in a tag word and the GPU command in a command word sit in bits 24 to 31.
std::uint8_t topByte(std::uint32_t word) {
    return static_cast<std::uint8_t>(word >> 24);
}

// The effect slot whose embedded record (at +40 of its 104-byte slot) starts at address, or -1.
std::int16_t effectSlotOf(const LegacyMissionSnapshotProfile& p, std::uint32_t address) {
    // Summed in 64 bits so that a table address near the top of the 32-bit range can't wrap.
    const std::uint64_t first = std::uint64_t{p.effectSlotTableAddress} + 40;
    if (address < first || (address - first) % 104 != 0) {
        return -1;
    }
    // An address 208 bytes past the first embedded record gives slot 2. Slots above 0x7FFF are
    // refused because the result is a signed 16-bit number with -1 reserved for "none".
    const std::uint64_t slot = (address - first) / 104;
    return slot < p.effectSlotCount && slot <= 0x7FFF ? static_cast<std::int16_t>(slot) : std::int16_t{-1};
}

// Returns false only for a bad pointer or a failed read, which ends the walk and the snapshot
// read. A record that is merely not wanted returns true, so the records linked after it are still
// visited.
bool parseEffectRecord(SnapshotReadContext& context, std::uint32_t e, std::uint8_t listFlag,
                       std::uint8_t source) {
    // The bound is the highest start of a 40-byte record below 0x80200000.
    if (!isGuestPointer(e, 0x801FFFD8)) {
        return false;
    }
    // Tested before any field is read, so a record over the budget costs only the pointer check.
    // Excess effect records are dropped here, whereas excess primitives fail the read.
    if (context.effectRecordsSeen >= LegacyMissionSnapshot::kMaxEffectRecords) {
        return true; // over the budget of both lists: dropped
    }
    const GuestRam& ram = context.ram;
    const std::uint64_t a = e;
    LegacyEffectRecord r;
    r.guestAddress = e;
    // The chain stops at the first failed read. The record is still local at that point, so a
    // half-filled one never reaches the snapshot.
    const bool read = ram.read(a, r.word0) && ram.read(a + 4, r.value4) && ram.read(a + 6, r.value6) &&
                      ram.read(a + 8, r.word8) && ram.read(a + 10, r.word10) && ram.read(a + 12, r.kind) &&
                      ram.read(a + 14, r.byte14) && ram.read(a + 15, r.byte15) &&
                      ram.read(a + 16, r.word16) && ram.read(a + 18, r.word18) &&
                      ram.read(a + 20, r.byte20) && ram.read(a + 21, r.byte21) &&
                      ram.read(a + 22, r.byte22) && ram.read(a + 24, r.word24) &&
                      ram.read(a + 26, r.word26) && ram.read(a + 28, r.word28) &&
                      ram.read(a + 30, r.word30) && ram.read(a + 32, r.word32) && ram.read(a + 36, r.word36);
    if (!read) {
        return false;
    }
    // Counted ahead of the kind test, so effectRecords can hold fewer entries than this count.
    ++context.effectRecordsSeen;
    if (r.kind >= LegacyEffectRecord::kKindLimit) {
        return true;
    }
    r.listFlag = listFlag;
    r.fromControllerTable = source;
    r.slot = effectSlotOf(context.profile, e);
    context.snapshot.effectRecords.push_back(r);
    return true;
}

// Unlike effects, markers have no kind filter and no budget here: each one that can be read is
// kept, and only the walk's node limit bounds them.
bool parseMarkerRecord(SnapshotReadContext& context, std::uint32_t m) {
    if (!isGuestPointer(m, 0x801FFFEC)) {
        return false;
    }
    const GuestRam& ram = context.ram;
    const std::uint64_t a = m;
    LegacyMarkerRecord r;
    std::array<std::uint16_t, 4> halves{};
    for (std::size_t i = 0; i < halves.size(); ++i) {
        if (!ram.read(a + 4 + 2 * i, halves[i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < r.bytes12.size(); ++i) {
        if (!ram.read(a + 12 + i, r.bytes12[i])) {
            return false;
        }
    }
    if (!ram.read(a, r.word0)) {
        return false;
    }
    // Joins two halfwords with the lower address in the low half: 0x1234 at +4 and 0xABCD at +6
    // give 0xABCD1234.
    r.halves4 = (std::uint32_t{halves[1]} << 16) | halves[0];
    r.halves8 = (std::uint32_t{halves[3]} << 16) | halves[2];
    context.snapshot.markerRecords.push_back(r);
    return true;
}

// The packet's tag is at +8 and its command word at +12, so words[0] is the command word and the
// count in the tag covers the words from +12 on. Packets of an unlisted command or of an
// unexpected length are skipped without failing the read.
bool parsePrimitive(SnapshotReadContext& context, std::uint32_t p) {
    if (!isGuestPointer(p, 0x801FFFF0)) {
        return false;
    }
    const GuestRam& ram = context.ram;
    const std::uint64_t a = p;
    LegacyGuestPrimitive primitive;
    std::uint32_t tag = 0;
    if (!ram.read(a + 4, primitive.word4) || !ram.read(a + 8, tag) || !ram.read(a + 12, primitive.words[0])) {
        return false;
    }
    const std::uint8_t count = topByte(tag);
    const std::uint8_t command = topByte(primitive.words[0]);
    // An unknown command yields an empty optional, which differs from every count and so is
    // skipped too. Command 0x2A with a count of 5 passes as a flat quad, because the lookup
    // ignores bit 1.
    if (packetWords(kPrimitivePackets, command) != count) {
        return true; // not a packet the renderer draws
    }
    // The pointer check covered only the first 16 bytes. The count is now known to be 2 to 7, and
    // a seven-word packet needs 40 bytes from its start.
    if (a + 12 + 4ull * count > kRamEnd) {
        return false;
    }
    for (std::uint32_t i = 1; i < count; ++i) {
        if (!ram.read(a + 12 + 4 * i, primitive.words[i])) {
            return false;
        }
    }
    const std::size_t limit =
        std::min<std::size_t>(context.profile.primitiveRecordLimit, LegacyMissionSnapshot::kMaxPrimitives);
    // The limit applies to the running total of the main list, the secondary list and the
    // descriptors together. Going past it fails the read instead of cutting the list short.
    if (context.snapshot.primitives.size() >= limit) {
        return false;
    }
    primitive.guestAddress = p;
    primitive.wordCount = count;
    // Stored with bit 1 intact, so the semi-transparency choice survives although the table lookup
    // masked it out.
    primitive.command = command;
    primitive.slot = effectSlotOf(context.profile, p);
    context.snapshot.primitives.push_back(primitive);
    return true;
}

// One fixed HUD polygon at a, or nothing when it is absent or not a HUD polygon.
std::optional<LegacyOverlayPolygon> readHudPolygon(const GuestRam& ram, std::uint32_t a) {
    const std::uint64_t at = a;
    std::uint32_t present = 0;
    std::uint32_t tag = 0;
    std::uint32_t command = 0;
    // The word at +0 is zero when the polygon is absent. A failed read is treated the same way, so
    // a HUD polygon can't fail the snapshot.
    if (!ram.read(at, present) || present == 0 || !ram.read(at + 8, tag) || !ram.read(at + 12, command)) {
        return std::nullopt;
    }
    const std::uint8_t kind = topByte(command) & ~0x02;
    const bool flat = kind == 0x28; // flat quad: one colour, the positions one word apart
    const std::optional<std::uint8_t> words = packetWords(kHudPolygonPackets, kind);
    // The length in the tag must agree with the table, for example 6 words for a Gouraud triangle.
    // After this test kind is 0x28, 0x30 or 0x38, which the vertex count below depends on.
    if (!words || words != topByte(tag)) {
        return std::nullopt;
    }
    LegacyOverlayPolygon polygon;
    polygon.vertexCount = kind == 0x30 ? 3 : 4;
    polygon.semiTransparent = (topByte(command) >> 1) & 1;
    for (std::size_t i = 0; i < polygon.vertexCount; ++i) {
        std::uint32_t position = 0;
        // A flat quad keeps this value for each vertex, since its one colour shares the command
        // word. Gouraud packets overwrite it with the vertex's own colour word.
        std::uint32_t colour = command;
        // Flat positions lie at +16, +20, +24 and +28. Gouraud positions lie at +16, +24, +32 and
        // so on, each preceded by its colour, the first of which is the command word at +12.
        if (!ram.read(at + 16 + (flat ? 4 : 8) * i, position) ||
            (!flat && !ram.read(at + 12 + 8 * i, colour))) {
            return std::nullopt;
        }
        const auto x = static_cast<std::int16_t>(position);
        // Comparing the whole word checks y, the upper half, for 52 to 108; a negative y is a
        // large unsigned value and fails as well. 0x0050FF60 is y 80, x -160 and passes. One
        // vertex outside the area discards the whole polygon.
        if (position < 0x00340000 || position > 0x006CFFFF || x < -185 || x > -121) {
            return std::nullopt;
        }
        polygon.points[i] = {x, static_cast<std::int16_t>(position >> 16)};
        // Red is the lowest byte. The top byte, which holds the command for the first vertex, is
        // left out.
        polygon.colours[i] = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                              static_cast<std::uint8_t>(colour >> 16)};
    }
    return polygon;
}

// Returns nothing because a missing polygon or bar is no error: the snapshot fields simply keep
// their earlier values.
void readHud(SnapshotReadContext& context) {
    for (const std::uint32_t address : kHudPolygons) {
        if (address == kViewMode4Polygon && context.viewModeWord == 4) {
            continue;
        }
        if (std::optional<LegacyOverlayPolygon> polygon = readHudPolygon(context.ram, address)) {
            context.snapshot.overlayPolygons.push_back(*polygon);
        }
    }
    std::uint32_t command = 0;
    std::int16_t left = 0;
    std::int16_t right = 0;
    if (!context.ram.read(kBarCommand, command) || !context.ram.read(kBarLeft, left) ||
        !context.ram.read(kBarRight, right)) {
        return;
    }
    // The order and span tests come before the narrowing cast. With left -180 and right -150 the
    // span is 30 and barWidth becomes 60; a span of 51 leaves the bar fields untouched.
    if ((topByte(command) == 0x28 || topByte(command) == 0x2A) && left <= right &&
        right <= left + kMaxBarSpan) {
        context.snapshot.barWidth = static_cast<std::uint8_t>((right - left) * 2);
        context.snapshot.barOpaque = topByte(command) == 0x28;
    }
}

// The table addresses are pointers read from the guest. If one is 0, no item in guest RAM matches
// it, because the offset would lie far beyond the table's few records.
bool isControllerTableRecord(std::uint32_t item, std::uint32_t tableA, std::uint32_t tableB) {
    return isRecordStart({tableA, kEffectRecordSize, kEffectTableARecords}, item) ||
           isRecordStart({tableB, kEffectRecordSize, kEffectTableBRecords}, item);
}

// Every non-empty static descriptor of the view mode must be among the primitives, or be one the parser
// takes now.
bool checkDescriptors(SnapshotReadContext& context, std::span<const DescriptorTable> tables) {
    for (const DescriptorTable& table : tables) {
        for (std::uint32_t i = 0; i < table.count; ++i) {
            const std::uint32_t r = table.base + table.size * i;
            std::uint32_t word = 0;
            if (!context.ram.read(r, word)) {
                return false;
            }
            // A first word of zero marks an unused descriptor.
            if (word == 0) {
                continue;
            }
            // Looked up afresh for each descriptor, so the search also sees primitives that
            // earlier iterations added, and a descriptor already collected from a list isn't
            // stored twice.
            const std::vector<LegacyGuestPrimitive>& primitives = context.snapshot.primitives;
            const bool known =
                std::any_of(primitives.begin(), primitives.end(), [&](const LegacyGuestPrimitive& primitive) {
                    return primitive.guestAddress == r;
                });
            // Success does not mean that the descriptor was stored: parsePrimitive also returns
            // true for a packet type it skips.
            if (!known && !parsePrimitive(context, r)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Serves view modes 2 and 3; table D is not searched here.
bool isRetailDescriptorAddress(std::uint32_t p) noexcept {
    return std::any_of(kGeneralTables.begin(), kGeneralTables.end(),
                       [p](const DescriptorTable& table) { return isRecordStart(table, p); });
}

bool isRetailDescriptorAddressKind4(std::uint32_t p) noexcept {
    return std::any_of(kKind4Tables.begin(), kKind4Tables.end(),
                       [p](const DescriptorTable& table) { return isRecordStart(table, p); });
}

// Must run after the view's fades have been read, since it uses screenFade.nightVisionTint and
// viewState from the snapshot. Returning false leaves whatever was already appended in place, so
// the caller has to discard the snapshot.
bool readRetailPrimitiveLists(SnapshotReadContext& context, std::uint32_t view) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    const LegacyMissionSnapshot& s = context.snapshot;
    const std::optional<std::uint32_t> effectHead = fieldAddress(view, p.effectListHeadOffset);
    const std::optional<std::uint32_t> markerHead = fieldAddress(view, p.markerListHeadOffset);
    const std::optional<std::uint32_t> primitiveHead = fieldAddress(view, p.primitiveListHeadOffset);
    // A zero limit counts as an unusable profile, not as a request for empty lists.
    if (!effectHead || !markerHead || !primitiveHead || p.effectRecordLimit == 0 ||
        p.markerRecordLimit == 0 || p.primitiveRecordLimit == 0) {
        return false;
    }
    std::uint32_t effects = 0;
    std::uint32_t markers = 0;
    std::uint32_t primitives = 0;
    std::uint32_t secondary = 0;
    std::uint32_t tableA = 0;
    std::uint32_t tableB = 0;
    if (!ram.read(*effectHead, effects) || !ram.read(*markerHead, markers) ||
        !ram.read(*primitiveHead, primitives) || !ram.read(p.secondaryViewPointerAddress, secondary) ||
        !ram.read(p.effectTableAPointerAddress, tableA) || !ram.read(p.effectTableBPointerAddress, tableB)) {
        return false;
    }
    const bool nightVision = s.screenFade.nightVisionTint;
    std::uint32_t secondaryEffects = 0;
    std::uint32_t secondaryPrimitives = 0;
    std::uint8_t secondaryViewState = 0;
    // A null secondary view is valid: the HUD is then not read and the function finishes after the
    // main lists.
    if (secondary != 0) {
        const std::uint64_t w = secondary;
        // The effect list head and the view state are fetched only under night vision, the one
        // case in which the secondary effects are walked.
        if (!ram.read(w + p.primitiveListHeadOffset, secondaryPrimitives) ||
            (nightVision && (!ram.read(w + p.effectListHeadOffset, secondaryEffects) ||
                             !ram.read(w + p.viewStateOffset, secondaryViewState)))) {
            return false;
        }
        readHud(context);
    }

    // The final 0 marks the record as coming from the main list; secondaryEffect below passes 1.
    const auto mainEffect = [&](std::uint32_t item) {
        return parseEffectRecord(context, item, s.viewState ? 1 : 0, 0);
    };
    const auto marker = [&](std::uint32_t item) { return parseMarkerRecord(context, item); };
    const auto primitive = [&](std::uint32_t item) { return parsePrimitive(context, item); };
    // The main effects go first and so have first claim on the shared effect budget.
    if (!walkGuestList(context, effects, p.effectRecordLimit, mainEffect) ||
        !walkGuestList(context, markers, p.markerRecordLimit, marker) ||
        !walkGuestList(context, primitives, p.primitiveRecordLimit, primitive)) {
        return false;
    }

    const std::uint32_t mode = context.viewModeWord;
    // Only view modes 2 to 4 take anything from the secondary view; for the others the read is
    // complete and successful here.
    if (mode < 2 || mode > 4 || secondary == 0) {
        return true;
    }
    const bool kind4 = mode == 4;
    // When both pointers name the same view its lists have just been walked, and a second walk
    // would store the same primitives again. The descriptor check still runs.
    if (secondary != view) {
        const auto secondaryEffect = [&](std::uint32_t item) {
            // Items outside the two controller tables return true without being parsed, so the
            // walk passes over them.
            return !isControllerTableRecord(item, tableA, tableB) ||
                   parseEffectRecord(context, item, secondaryViewState == 1 ? 1 : 0, 1);
        };
        const auto secondaryPrimitive = [&](std::uint32_t item) {
            const bool descriptor =
                kind4 ? isRetailDescriptorAddressKind4(item) : isRetailDescriptorAddress(item);
            // Only primitives that are static descriptors of the current view mode are taken from
            // the secondary list.
            return !descriptor || parsePrimitive(context, item);
        };
        if ((nightVision &&
             !walkGuestList(context, secondaryEffects, p.effectRecordLimit, secondaryEffect)) ||
            !walkGuestList(context, secondaryPrimitives, p.primitiveRecordLimit, secondaryPrimitive)) {
            return false;
        }
    }
    // Has to come last, because it decides what is missing by searching the primitives gathered by
    // the walks above.
    return kind4 ? checkDescriptors(context, kKind4Tables) : checkDescriptors(context, kGeneralTables);
}

} // namespace cx::game::snapshot_reader
