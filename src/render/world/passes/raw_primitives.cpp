/*
 * Redraws the guest's raw screen primitives in the native view, moving their points to where the
 * native camera sees the same thing. Line chains are handled first: their segments are gathered
 * per chain, and each chain's longest unbroken run gets a rotation, scale and shift that carry it
 * onto the native muzzle-to-target line, kept in a GuestLineChainTable. The drawing then takes one
 * record at a time with that table, so the table must be built before the chain segments are
 * drawn. A segment without a placement is dropped, a shape tied to a resolved slot is shifted by
 * its anchor, and other shapes stay at the guest's own coordinates.
 */
#include "render/world/passes/raw_primitives.h"

#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"
#include "game/session/gameplay_session.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/parse/packets.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/camera/view_depth.h"
#include "render/world/passes/guest_screen.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cx::platform {
namespace {

constexpr std::uint8_t kSemiTransparentBit = 0x02;
constexpr std::uint8_t kTexturedBit = 0x04;
constexpr std::uint8_t kGouraudLineCode = 0x50;
constexpr std::uint8_t kGouraudLineWords = 4;
// A segment whose end the guest parked at (1024, 1024) is off its screen: the guest's way of hiding it.
constexpr std::uint32_t kParkedPoint = 0x04000400u;

// What each accepted kind and code becomes: the packet words that hold screen points.
struct RawShape {
    // Payload words after the tag, which also becomes the packet's length.
    std::uint8_t words = 0;
    std::uint8_t code = 0;
    std::array<std::uint8_t, 4> xyWords{};
    std::uint8_t points = 0;
};
// Word count and code must both match, as four words can be a flat triangle (0x20) or a Gouraud
// line (0x50). In the seven-word textured triangle the points are words 1, 3 and 5, with texture
// words between them.
constexpr std::array<RawShape, 7> kRawShapes{{
    {2, 0x68, {1, 0, 0, 0}, 1},
    {3, 0x40, {1, 2, 0, 0}, 2},
    {4, 0x20, {1, 2, 3, 0}, 3},
    {4, 0x50, {1, 3, 0, 0}, 2},
    {5, 0x28, {1, 2, 3, 4}, 4},
    {6, 0x30, {1, 3, 5, 0}, 3},
    {7, 0x24, {1, 3, 5, 0}, 3},
}};

// The semi-transparent bit is cleared before the comparison, so 0x52 with four words finds the
// 0x50 row. Null means the record is not drawn.
const RawShape* rawShapeOf(const LegacyRawPrimitiveRecord& record) noexcept {
    for (const RawShape& shape : kRawShapes) {
        if (shape.words == record.wordCount && shape.code == (record.command & ~kSemiTransparentBit)) {
            return &shape;
        }
    }
    return nullptr;
}

bool isGouraudLine(const LegacyRawPrimitiveRecord& r) noexcept {
    return r.wordCount == kGouraudLineWords && (r.command & ~kSemiTransparentBit) == kGouraudLineCode;
}

// The cast turns a negative length into a large count: -1 becomes 65535, which the upper limit in
// isPlaceableSegment then refuses.
std::uint16_t chainCountOf(const LegacyRawPrimitiveRecord& r) noexcept {
    return static_cast<std::uint16_t>(r.chainLength);
}

// A member of a chain whose placement the table may hold: a Gouraud line with a chain id, a count of 1..160
// and an index inside it.
bool isPlaceableSegment(const LegacyRawPrimitiveRecord& r) noexcept {
    // placeChains uses chainIndex as an array index without testing it again, so the limits on
    // count and index here are what keep that access in range.
    const std::uint16_t count = chainCountOf(r);
    return isGouraudLine(r) && r.controller >= 0 && count >= 1 &&
           count <= GuestLineChainTable::kMaxChainCount && r.chainIndex >= 0 &&
           static_cast<std::uint16_t>(r.chainIndex) < count;
}

// Words 1 and 3 are the two end points of a Gouraud line; one parked end is enough to leave the
// segment out.
bool segmentUsable(const LegacyRawPrimitiveRecord& r) noexcept {
    return r.words[1] != kParkedPoint && r.words[3] != kParkedPoint;
}

struct ScreenXy {
    double x = 0.0;
    double y = 0.0;
};

// The low half is x and the high half y, both signed and relative to the screen centre: 0xFFF60014
// is 20 right of the centre and -10 from it in y.
ScreenXy rawGuestPoint(std::uint32_t word) noexcept {
    return {static_cast<std::int16_t>(word & 0xFFFFu) + kGuestScreenCentreX,
            static_cast<std::int16_t>(word >> 16) + kGuestScreenCentreY};
}

ScreenXy lerpPoint(ScreenXy a, ScreenXy b, double t) noexcept {
    return {std::lerp(a.x, b.x, t), std::lerp(a.y, b.y, t)};
}

// Rotates and scales the point about the guest start of the run, then moves it to the native
// start. The sine and cosine already contain the scale.
ScreenXy mapThrough(const GuestLineChainPlacement& p, ScreenXy g) noexcept {
    const double dx = g.x - p.guestStartX;
    const double dy = g.y - p.guestStartY;
    return {p.nativeStartX + p.cosScale * dx - p.sinScale * dy,
            p.nativeStartY + p.sinScale * dx + p.cosScale * dy};
}

// These two overloads let the templates below read either record type in the same way.
const LegacyRawPrimitiveRecord& primitiveOf(const LegacyRawPrimitiveRecord& r) noexcept {
    return r;
}
const LegacyRawPrimitiveRecord& primitiveOf(const game::LegacyPrimitiveView& r) noexcept {
    return r.primitive;
}

// The list's chains in the order of their first segment, each with its usable segments threaded in list
// order: one pass over the list, so that placing every chain costs no search of the whole list per chain.
// Lists longer than kMaxRecords (past the bridge's bounds) lay no chains from their further records.
struct ChainThreads {
    static constexpr std::size_t kMaxRecords = 2048;
    // At most 2048 chains can enter the 4096 slots, so half of them stay empty and the probing
    // loop in the constructor must end.
    static constexpr std::size_t kSlots = 4096; // a power of two above twice the most chains
    // Marks both an empty slot and the end of a thread; record and chain numbers stay below 2048,
    // so it can't be mistaken for one.
    static constexpr std::uint16_t kNone = 0xFFFF;

    // A key means something only where chainOfSlot is not kNone, since zero is also a possible
    // key.
    std::array<std::uint32_t, kSlots> keys{};
    std::array<std::uint16_t, kSlots> chainOfSlot{};
    // head, tail and firstRecord are indexed by chain, next by record. A tail is valid only once
    // the chain has a head.
    std::array<std::uint16_t, kMaxRecords> head{};
    std::array<std::uint16_t, kMaxRecords> tail{};
    std::array<std::uint16_t, kMaxRecords> firstRecord{};
    std::array<std::uint16_t, kMaxRecords> next{};
    std::size_t chains = 0;

    template <typename Record>
    explicit ChainThreads(std::span<const Record> records) noexcept {
        chainOfSlot.fill(kNone);
        const std::size_t n = std::min(records.size(), kMaxRecords);
        for (std::size_t i = 0; i < n; ++i) {
            const LegacyRawPrimitiveRecord& r = primitiveOf(records[i]);
            if (!isPlaceableSegment(r)) {
                continue;
            }
            // Chain id in the high half and count in the low half, so id 3 with 10 segments is
            // 0x0003000A. Chains that share an id but differ in count stay separate.
            const std::uint32_t key =
                std::uint32_t{static_cast<std::uint16_t>(r.controller)} << 16 | chainCountOf(r);
            // The shift is applied before the mask and leaves the top 12 bits of the 32-bit
            // product, a slot from 0 to 4095.
            std::size_t slot = (key * 0x9E3779B1u) >> 20 & (kSlots - 1);
            while (chainOfSlot[slot] != kNone && keys[slot] != key) {
                slot = (slot + 1) & (kSlots - 1);
            }
            // The chain is entered before its segment is tested for use, so a parked first segment
            // still fixes the chain's place in the order. If no segment is usable, head stays
            // kNone.
            if (chainOfSlot[slot] == kNone) {
                keys[slot] = key;
                chainOfSlot[slot] = static_cast<std::uint16_t>(chains);
                head[chains] = kNone;
                firstRecord[chains] = static_cast<std::uint16_t>(i);
                ++chains;
            }
            const std::uint16_t chain = chainOfSlot[slot];
            if (!segmentUsable(r)) {
                continue;
            }
            // The array starts at zero, which is a real record number; without this the walk in
            // placeChains would run on to record 0 instead of ending.
            next[i] = kNone;
            if (head[chain] == kNone) {
                head[chain] = static_cast<std::uint16_t>(i);
            } else {
                next[tail[chain]] = static_cast<std::uint16_t>(i);
            }
            tail[chain] = static_cast<std::uint16_t>(i);
        }
    }
};

// For each chain, finds the longest run of usable segments, picks native end points and depths for
// it, and solves for the transform that carries the guest's run onto them. A chain that can't be
// solved gets no entry, and its segments are then not drawn.
template <typename Record>
void placeChains(GuestLineChainTable& table, const RenderSnapshot& snapshot,
                 const std::optional<ChainEnd>& target, const std::optional<ChainEnd>& muzzle,
                 std::span<const Record> records) noexcept {
    constexpr std::size_t kNone = SIZE_MAX;
    const ChainThreads threads(records);
    std::array<std::size_t, GuestLineChainTable::kMaxChainCount> segments{};
    for (std::size_t chain = 0; chain < threads.chains; ++chain) {
        // Chains past the capacity get no placement, so those that appear first in the list win.
        if (table.count >= GuestLineChainTable::kCapacity) {
            return;
        }
        const LegacyRawPrimitiveRecord& first = primitiveOf(records[threads.firstRecord[chain]]);
        const std::uint16_t count = chainCountOf(first);
        // The array is shared by all chains of the list and must be cleared, or a gap would show a
        // segment of the chain before.
        segments.fill(kNone);
        for (std::uint16_t j = threads.head[chain]; j != ChainThreads::kNone; j = threads.next[j]) {
            // The last one of an index counts.
            segments[static_cast<std::size_t>(primitiveOf(records[j]).chainIndex)] = j;
        }
        // Only a strictly longer run replaces the best, so the first of equal runs is kept. With 8
        // segments of which 0, 1, 3, 4, 5 and 7 are usable, the result is start 3 and length 3.
        std::size_t bestStart = 0;
        std::size_t bestLength = 0;
        for (std::size_t i = 0; i < count;) {
            if (segments[i] == kNone) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < count && segments[end] != kNone) {
                ++end;
            }
            if (end - i > bestLength) {
                bestStart = i;
                bestLength = end - i;
            }
            i = end;
        }
        if (bestLength == 0) {
            continue;
        }
        const LegacyRawPrimitiveRecord& runFirst = primitiveOf(records[segments[bestStart]]);
        const LegacyRawPrimitiveRecord& runLast = primitiveOf(records[segments[bestStart + bestLength - 1]]);
        const ScreenXy s = rawGuestPoint(runFirst.words[1]);
        const ScreenXy e = rawGuestPoint(runLast.words[3]);
        // Depths used when no muzzle or target is given. The far one comes from the guest's table
        // position, and its lower limit keeps it at least 1 beyond the near one.
        double t0 = worldNearDistance + 8.0;
        double t1 = std::max(4.0 * static_cast<double>(runLast.word4), worldNearDistance + 9.0);
        ScreenXy n0;
        ScreenXy n1;
        // The optic view ignores the muzzle: the near end is the guest's own start, held 8 units
        // inside the 384 by 240 screen, and the run reaches all the way to the target.
        if (snapshot.opticView) {
            n0 = {std::clamp(s.x, 8.0, 376.0), std::clamp(s.y, 8.0, 232.0)};
            n1 = target ? ScreenXy{target->x, target->y} : e;
            if (target) {
                t1 = target->depth;
            }
        } else {
            const ScreenXy a = muzzle ? ScreenXy{muzzle->x, muzzle->y} : s;
            const ScreenXy b = target ? ScreenXy{target->x, target->y} : e;
            if (muzzle) {
                t0 = muzzle->depth;
            }
            if (target) {
                t1 = target->depth;
            }
            // A partial run covers only its share of the whole line: segments 3 to 5 of 8 go from
            // 0.375 to 0.75 of the way.
            const double j = static_cast<double>(bestStart) / count;
            const double k = static_cast<double>(bestStart + bestLength) / count;
            n0 = lerpPoint(a, b, j);
            n1 = lerpPoint(a, b, k);
            // Both depths are worked out before either is stored, because each needs the old t0
            // and t1.
            const double d0 = std::lerp(t0, t1, j);
            const double d1 = std::lerp(t0, t1, k);
            t0 = d0;
            t1 = d1;
        }
        const double gx = e.x - s.x;
        const double gy = e.y - s.y;
        const double nx = n1.x - n0.x;
        const double ny = n1.y - n0.y;
        // Both lengths are squares, so the limit of 1.0 below means one screen unit.
        const double guestLength = gx * gx + gy * gy;
        const double nativeLength = nx * nx + ny * ny;
        // Written so that NaN fails every test.
        if (!(guestLength >= 1.0) || !(nativeLength >= 1.0) || !std::isfinite(guestLength) ||
            !std::isfinite(nativeLength)) {
            continue;
        }
        // Divides the native vector by the guest one as if they were complex numbers. A guest run
        // (10, 0) and a native run (0, 20) give c = 0 and sn = 200 / 100 = 2, and mapThrough then
        // sends dx = 10 to y + 20.
        const double c = (nx * gx + ny * gy) / guestLength;
        const double sn = (ny * gx - nx * gy) / guestLength;
        // This is the square of the scale, so the limits allow a run to shrink to a hundredth or
        // grow to eight times its length.
        const double scale = c * c + sn * sn;
        if (!(scale >= 1e-4 && scale <= 64.0)) {
            continue;
        }
        // Both indices are inclusive, and the depths belong to the outer ends of the run, not of
        // the whole chain.
        table.placements[table.count++] = {.chainId = first.controller,
                                           .chainCount = count,
                                           .firstIndex = static_cast<std::uint16_t>(bestStart),
                                           .lastIndex =
                                               static_cast<std::uint16_t>(bestStart + bestLength - 1),
                                           .guestStartX = s.x,
                                           .guestStartY = s.y,
                                           .nativeStartX = n0.x,
                                           .nativeStartY = n0.y,
                                           .cosScale = c,
                                           .sinScale = sn,
                                           .startDepth = t0,
                                           .endDepth = t1};
    }
}

// A slot found in either effect list counts, whatever the kind of its effect.
bool drawnByEffects(const RenderSnapshot& snapshot, std::int16_t slot) noexcept {
    return std::any_of(snapshot.rawPrimitivesA.begin(), snapshot.rawPrimitivesA.end(),
                       [slot](const game::LegacyEffectLine& line) { return line.slot == slot; }) ||
           std::any_of(snapshot.rawPrimitivesB.begin(), snapshot.rawPrimitivesB.end(),
                       [slot](const game::LegacyEffectShape& shape) { return shape.slot == slot; });
}

// The packet of a shape from its buffer: its tag and its words (null when the budget is used up).
PacketTag* emplaceRaw(WorldPacketStore& store, std::uint8_t code) {
    switch (code) {
    case 0x68: {
        auto* p = store.retailRawTiles.emplace();
        return p != nullptr ? &p->tag : nullptr;
    }
    case 0x40: {
        auto* p = store.retailRawFlatLines.emplace();
        return p != nullptr ? &p->tag : nullptr;
    }
    case 0x20: {
        auto* p = store.retailRawFlatTriangles.emplace();
        return p != nullptr ? &p->tag : nullptr;
    }
    case 0x50: {
        auto* p = store.retailRawGouraudLines.emplace();
        return p != nullptr ? &p->tag : nullptr;
    }
    case 0x28: {
        auto* p = store.retailRawFlatQuads.emplace();
        return p != nullptr ? &p->tag : nullptr;
    }
    case 0x30: {
        auto* p = store.retailRawGouraudTriangles.emplace();
        return p != nullptr ? &p->tag : nullptr;
    }
    // Of the codes in kRawShapes only 0x24 is left for this branch, so a new row in that table
    // needs a case of its own here.
    default: {
        auto* p = store.retailTexturedGlassFragments.emplace();
        return p != nullptr ? &p->tag : nullptr;
    }
    }
}

// Word 0 lies directly behind the tag. The index is not checked, so it must stay below the word
// count of the packet emplaceRaw chose.
void writeRawWord(PacketTag& tag, std::size_t index, std::uint32_t word) noexcept {
    std::memcpy(reinterpret_cast<unsigned char*>(&tag) + sizeof(PacketTag) + 4 * index, &word, sizeof word);
}

} // namespace

// Id and count must both match, like the key in ChainThreads. The pointer leads into this table
// and is good only as long as the table lives.
const GuestLineChainPlacement* GuestLineChainTable::find(std::int16_t chainId,
                                                         std::uint16_t chainCount) const noexcept {
    const std::size_t n = std::min<std::uint64_t>(count, kCapacity);
    for (std::size_t i = 0; i < n; ++i) {
        if (placements[i].chainId == chainId && placements[i].chainCount == chainCount) {
            return &placements[i];
        }
    }
    return nullptr;
}

GuestLineChainTable placeGuestLineChains(const RenderSnapshot& snapshot,
                                         const std::optional<ChainEnd>& target,
                                         const std::optional<ChainEnd>& muzzle,
                                         std::span<const LegacyRawPrimitiveRecord> records) noexcept {
    GuestLineChainTable table;
    placeChains(table, snapshot, target, muzzle, records);
    return table;
}

GuestLineChainTable placeCameraLineChains(const RenderSnapshot& snapshot,
                                          const std::optional<ChainEnd>& target,
                                          const std::optional<ChainEnd>& muzzle,
                                          std::span<const game::LegacyPrimitiveView> records) noexcept {
    GuestLineChainTable table;
    placeChains(table, snapshot, target, muzzle, records);
    return table;
}

void drawRetailRawPrimitives(const RawPrimitiveContext& context, const LegacyRawPrimitiveRecord& r,
                             const CameraPose& guestCamera, bool fromSnapshot,
                             const GuestLineChainTable& chains) {
    const RenderSnapshot& snapshot = context.snapshot;
    if (fromSnapshot && r.slot >= 0 && drawnByEffects(snapshot, r.slot)) {
        return; // the effect drawing draws it natively
    }
    if (r.command == 0 || (r.command & 0x80) != 0) {
        return;
    }
    const RawShape* shape = rawShapeOf(r);
    if (shape == nullptr) {
        return;
    }
    // Wider than isPlaceableSegment on purpose of the test below: a segment with too large a count
    // or index still counts as a chain segment here, finds no placement, and is dropped rather
    // than drawn as a loose line.
    const bool chainSegment =
        isGouraudLine(r) && r.controller >= 0 && r.chainIndex >= 0 && r.chainLength != 0;
    const GuestLineChainPlacement* placement = nullptr;
    if (chainSegment) {
        placement = chains.find(r.controller, chainCountOf(r));
        const auto index = static_cast<std::uint16_t>(r.chainIndex);
        if (placement == nullptr || !segmentUsable(r) || index < placement->firstIndex ||
            index > placement->lastIndex) {
            return;
        }
    }
    const bool placed = chainSegment || (r.slot >= 0 && r.resolved != 0);

    const bool inScope = game::snapshot_reader::isRetailDescriptorAddress(r.guestAddress);
    const bool inScanner = game::snapshot_reader::isRetailDescriptorAddressKind4(r.guestAddress);
    const bool overlay = inScope || inScanner;
    // A primitive from the scope or scanner address range is drawn only while the guest shows that
    // same view.
    if (overlay && !((inScope && snapshot.guestScopeView) || (inScanner && snapshot.guestScannerView))) {
        return;
    }
    // In the optic view only placed shapes and the overlay's own primitives remain.
    if (snapshot.opticView && !placed && !overlay) {
        return;
    }
    // The shape belongs to a slot whose position was not resolved, so there is no anchor to move
    // it by; unlike the returns above, this one is counted.
    if (r.slot >= 0 && !placed) {
        ++context.stats.rejected;
        return;
    }

    // These values serve shapes without a placement: no shift, no depth, and the guest's own table
    // position, cut to the last bucket, 4095.
    ScreenXy offset;
    PacketTag* table = context.guestPrimitiveTable;
    double anchorDepth = 0.0;
    std::int32_t bucket = static_cast<std::int32_t>(std::min<std::uint32_t>(r.word4, 4095));
    double firstDepth = 0.0;
    double secondDepth = 0.0;
    if (chainSegment) {
        table = snapshot.opticView ? context.guestPrimitiveTable : context.mainTable;
        // Turns a segment index into a fraction of the placed run. For a run of 3 to 5 the span is
        // 3, so segment 4 goes from 1/3 to 2/3; with depths 100 to 400 its ends lie at 200 and
        // 300, and the bucket is taken at 250.
        const double span = static_cast<double>(placement->lastIndex) + 1.0 - placement->firstIndex;
        const auto f = [&](double k) {
            return (std::clamp(k, static_cast<double>(placement->firstIndex),
                               static_cast<double>(placement->lastIndex) + 1.0) -
                    placement->firstIndex) /
                   span;
        };
        const double u = f(r.chainIndex);
        const double v = f(r.chainIndex + 1.0);
        firstDepth = std::lerp(placement->startDepth, placement->endDepth, u);
        secondDepth = std::lerp(placement->startDepth, placement->endDepth, v);
        bucket = depthBucket(std::lerp(placement->startDepth, placement->endDepth, (u + v) / 2.0));
    } else if (placed) {
        // The slot's y is negated to give the world position that both cameras project.
        const math::PrecisePoint p{static_cast<double>(r.slotPosition[0]),
                                   -static_cast<double>(r.slotPosition[1]),
                                   static_cast<double>(r.slotPosition[2])};
        const std::optional<GuestScreenPoint> guest = projectToGuestScreen(guestCamera, p);
        const std::optional<GuestScreenPoint> native = projectToGuestScreen(snapshot.camera, p);
        if (!guest || !native) {
            ++context.stats.rejected;
            return;
        }
        // The whole shape moves by the distance between the anchor's two projections and keeps its
        // guest size. An anchor at (100, 80) for the guest and (130, 90) natively shifts each
        // point by (30, 10).
        offset = {native->x - guest->x, native->y - guest->y};
        anchorDepth = viewDepth(context.camera, p.x, p.y, p.z);
        table = (r.command & kSemiTransparentBit) != 0 ? context.effectTable : context.mainTable;
        bucket = depthBucket(anchorDepth);
        firstDepth = anchorDepth;
        secondDepth = anchorDepth;
    }

    // Taken only after the tests that can drop the shape, as no return follows the null check and
    // a packet, once taken, is linked.
    PacketTag* packet = emplaceRaw(context.store, shape->code);
    if (packet == nullptr) {
        ++context.stats.rejected;
        return;
    }
    packet->length = shape->words;
    // Copies the record's words unchanged first; the command, texture and point words are then
    // overwritten one by one.
    for (std::size_t w = 0; w < shape->words; ++w) {
        writeRawWord(*packet, w, r.words[w]);
    }
    // The low 24 bits keep the colour and the top byte is set from the record's command: 0x52 with
    // colour 0xFF8040 gives 0x52FF8040.
    writeRawWord(*packet, 0, (r.words[0] & 0x00FFFFFFu) | std::uint32_t{r.command} << 24);
    // Only the textured triangle has texture words to move. The bank comes from the zone under the
    // guest camera's eye, and zones above 1 use bank 1.
    if (shape->code == 0x24) {
        // The texture words keep u and v; the CLUT and the page move where the residency put them.
        const std::uint32_t bank =
            std::min<std::uint32_t>(context.session.zoneAt(guestCamera.eye.x, guestCamera.eye.z), 1u);
        const auto clut =
            game::remapClutWord(static_cast<std::uint16_t>(r.words[2] >> 16), bank, game::gClutRowRemap);
        const auto page = game::remapTexturePageWord(static_cast<std::uint16_t>(r.words[4] >> 16), bank,
                                                     std::nullopt, game::gTexturePageRemap);
        writeRawWord(*packet, 2, (r.words[2] & 0xFFFFu) | std::uint32_t{clut} << 16);
        writeRawWord(*packet, 4, (r.words[4] & 0xFFFFu) | std::uint32_t{page} << 16);
    }
    std::array<std::uint32_t, 4> xy{};
    // All of a primitive's vertices or none: a reference past a partial run would give it another's.
    PGXP_VertexList& list = PGXP_GetVertexList();
    list.filledThisFrame = false;
    // Shapes without a placement register no vertices, as their depth is still the 0 set above.
    const PreciseScreenContext precise{.registerVertex =
                                           placed && list.count + shape->points <= PGXP_VertexList::kCapacity,
                                       .chainSegment = chainSegment,
                                       .snapshot = &snapshot};
    for (std::size_t k = 0; k < shape->points; ++k) {
        ScreenXy at = rawGuestPoint(r.words[shape->xyWords[k]]);
        at = chainSegment ? mapThrough(*placement, at) : ScreenXy{at.x + offset.x, at.y + offset.y};
        // The same packed word goes into the packet and, as two halves, to the vertex call, so
        // both hold identical bits for the point.
        xy[k] = halfXyWord(at.x, at.y);
        writeRawWord(*packet, shape->xyWords[k], xy[k]);
        // Only a chain segment has two different depths, one for each end; other shapes get the
        // same value at every point.
        appendPreciseScreenVertex(precise, static_cast<std::uint16_t>(xy[k]),
                                  static_cast<std::uint16_t>(xy[k] >> 16), k == 0 ? firstDepth : secondDepth);
    }
    linkWithPreciseReference(table, bucket, *packet);
    // A textured primitive carries its blending mode in its page word, an untextured one has none
    // and needs a draw mode packet in the same bucket. So 0x2A gets one, while 0x26 and 0x28
    // don't. If that buffer is full, the shape stays linked without it.
    if ((r.command & (kSemiTransparentBit | kTexturedBit)) == kSemiTransparentBit) {
        if (DrawModePacket* mode = context.store.retailRawDrawModes.emplace(); mode != nullptr) {
            mode->tag.length = 1;
            mode->drawMode = kRawPrimitiveDrawMode;
            linkWithPreciseReference(table, bucket, mode->tag);
        }
    }
    context.stats.recordPrimitive(bucket, std::span(xy.data(), shape->points));
}

} // namespace cx::platform
