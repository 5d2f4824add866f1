// The guest's raw GPU primitives and line chains read back from their tables: an unanchored dot at its guest
// place and sort depth, the draw mode before a semi-transparent untextured primitive, the chains' longest
// runs laid along their native span (and the chains that are not placed), the optic view's clamp, the overlay
// filters of the scope and the scanner, the primitives the effect drawing draws itself, and the glass
// fragments' texture remap.

#include "passes_fixture.h"
#include "render/world/passes/raw_primitives.h"

#include <algorithm>
#include <iterator>
#include <random>
#include <set>

namespace cx::platform::test {
namespace {

// Holds 0x0400, 1024, in both 16-bit halves of a packed vertex. Used as a segment's first vertex
// it makes that segment unusable for placement, so it breaks or shortens a run without removing
// the record from the list.
constexpr std::uint32_t kParked = 0x04000400u;

// Builds a record by hand. The address lies in none of the overlay tables that the view filter
// test exercises, so a record from here is drawn whatever the scope and scanner flags are unless a
// test overwrites the address.
LegacyRawPrimitiveRecord raw(std::uint8_t code, std::uint8_t words, std::array<std::uint32_t, 7> w,
                             std::uint32_t ot) {
    LegacyRawPrimitiveRecord r;
    r.guestAddress = 0x80150000;
    // The sort depth: tests that pass 77 here expect the packet back in bucket 77.
    r.word4 = ot;
    r.wordCount = words;
    r.command = code;
    r.words = w;
    // Keeps the low 24 bits of the caller's first word as colour and forces the command byte on
    // top, so 0x0A0B0C with code 0x68 becomes 0x680A0B0C. The command field and the packet word
    // can therefore not disagree.
    r.words[0] = (r.words[0] & 0xFFFFFFu) | std::uint32_t{code} << 24;
    return r;
}

// Segment `index` of chain 5 of `count` segments, from guest (x0, y) to (x1, y).
LegacyRawPrimitiveRecord segment(std::uint16_t count, std::int16_t index, std::uint32_t from,
                                 std::uint32_t to, std::uint32_t ot = 100) {
    // A four-word gouraud line: colour, first vertex, colour, second vertex. The two colours
    // differ only so that the words are distinguishable.
    LegacyRawPrimitiveRecord r = raw(0x50, 4, {0x102030, from, 0x405060, to, 0, 0, 0}, ot);
    r.controller = 5;
    r.chainIndex = index;
    r.chainLength = static_cast<std::int16_t>(count);
    return r;
}

// Ten segments of chain 5 along y = 0, segment i from x = 10 i - 100 to 10 i - 90; 3..8 usable.
std::vector<LegacyRawPrimitiveRecord> tracer() {
    std::vector<LegacyRawPrimitiveRecord> list;
    // The list starts at segment 2 although the chain counts ten, so the usable run begins partway
    // along the chain. Segments 2 and 9 are present but parked, which leaves 3 to 8 and covers x =
    // -70 to -10.
    for (std::int16_t i = 2; i < 10; ++i) {
        const bool parked = i == 2 || i == 9;
        list.push_back(segment(10, i, parked ? kParked : xy(static_cast<std::int16_t>(10 * i - 100), 0),
                               xy(static_cast<std::int16_t>(10 * i - 90), 0)));
    }
    return list;
}

class RawPrimitivesTest : public PassTest {};

TEST_F(RawPrimitivesTest, AnUnanchoredDotKeepsItsGuestPlaceAndSortDepthInTheGuestTable) {
    // The guest's origin sits at (192, 120) on the screen, so (-192, -120) must come out at (0,
    // 0). The second record's depth of 9000 is beyond the table and must be held to its last
    // bucket, 4095, rather than written past the end.
    snapshot_.guestLineRecords = {raw(0x68, 2, {0x0A0B0C, xy(-192, -120)}, 77),
                                  raw(0x68, 2, {0, xy(10, 10)}, 9000)};
    // An earlier pass left a registration pending: an unplaced primitive must not take its vertices.
    PGXP_GetVertexList().count = 3;
    PGXP_GetVertexList().filledThisFrame = true;
    drawRetailGuestPrimitives(inputs());
    const std::vector<DumpedPacket> packets = packetsOf(tables_.guestPrimitive);
    ASSERT_EQ(packets.size(), 2u);
    // The walk goes from the highest bucket down, so the second record, clamped to 4095, is met
    // before the first.
    EXPECT_EQ(packets[0].bucket, 4095);
    EXPECT_EQ(packets[1].kind, "TILE");
    EXPECT_EQ(packets[1].bucket, 77);
    EXPECT_EQ(packets[1].vertices[0].x, 0.0f);
    EXPECT_EQ(packets[1].vertices[0].y, 0.0f);
    // Shows that the pending registration of three vertices was not attached to this packet.
    EXPECT_EQ(packets[1].preciseReference, kPacketNoPreciseVertex);
    EXPECT_EQ(stats_.submitted, 2u);
}

TEST_F(RawPrimitivesTest, SemiTransparentUntexturedPrimitivesAreDrawnAfterTheirModeAndOthersWithout) {
    // Bit 0x02 of the command marks semi-transparency. 0x42 has it and is untextured, so it needs
    // a mode packet; 0x26 has it too but is textured and carries its own page; 0x40 is opaque. The
    // depths 40, 41 and 42 make the walk meet them in reverse order.
    snapshot_.guestLineRecords = {raw(0x42, 3, {0, xy(0, 0), xy(20, 5)}, 40),
                                  raw(0x26, 7, {0, xy(0, 0), 0, xy(10, 0), 0, xy(0, 10), 0}, 41),
                                  raw(0x40, 3, {0, xy(0, 0), xy(20, 5)}, 42)};
    drawRetailGuestPrimitives(inputs());
    const std::vector<DumpedPacket> packets = packetsOf(tables_.guestPrimitive);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].kind, "L2");
    EXPECT_EQ(packets[0].code, 0x40);
    EXPECT_EQ(packets[1].kind, "FT3");
    EXPECT_EQ(packets[2].kind, "MODE");
    EXPECT_EQ(packets[2].words.at(0), kRawPrimitiveDrawMode);
    // The mode packet shares the line's bucket and is walked just before it. In another bucket, or
    // after the line, it would not govern the line's blending.
    EXPECT_EQ(packets[2].bucket, 40);
    EXPECT_EQ(packets[3].code, 0x42);
    EXPECT_EQ(packets[3].bucket, 40);
    // Counts primitives, not packets: the mode packet makes four packets out of three submissions.
    EXPECT_EQ(stats_.submitted, 3u);
}

TEST_F(RawPrimitivesTest, KindsAndCodesOutsideTheTableDrawNothingAndCountNothing) {
    // A command and its word count must match together. 0x68 is drawn elsewhere in this file with
    // two words, so here the count of three alone rules it out.
    snapshot_.guestLineRecords = {raw(0x68, 3, {0, xy(0, 0)}, 5), raw(0x20, 1, {}, 5), raw(0xA8, 5, {}, 5),
                                  raw(0x00, 2, {}, 5)};
    drawRetailGuestPrimitives(inputs());
    EXPECT_TRUE(packetsOf(tables_.guestPrimitive).empty());
    // Such records are skipped before any counting. That differs from a known primitive that lacks
    // its anchor, which adds to the rejected count.
    EXPECT_EQ(stats_.submitted + stats_.rejected, 0u);
}

TEST_F(RawPrimitivesTest, AChainIsLaidOnItsLongestRunAcrossItsShareOfTheNativeSpan) {
    const std::vector<LegacyRawPrimitiveRecord> list = tracer();
    // With neither chain end given, the native span falls back to the guest run itself, from 122
    // to 182 on the screen.
    const GuestLineChainTable table = placeGuestLineChains(snapshot_, std::nullopt, std::nullopt, list);
    ASSERT_EQ(table.count, 1u);
    const GuestLineChainPlacement& p = table.placements[0];
    EXPECT_EQ(p.firstIndex, 3);
    EXPECT_EQ(p.lastIndex, 8);
    // Segment 3 starts at guest x -70, and -70 + 192 = 122.
    EXPECT_EQ(p.guestStartX, 122.0);
    // Segments 3 to 8 of ten cover the shares 3/10 to 9/10 of the span. The start is 122 + 0.3 *
    // 60 = 140 and the end 122 + 0.9 * 60 = 176.
    EXPECT_DOUBLE_EQ(p.nativeStartX, 140.0); // lerp(122, 182, 0.3)
    EXPECT_DOUBLE_EQ(p.cosScale, 0.6);       // (176 - 140) / (182 - 122)
    EXPECT_DOUBLE_EQ(p.sinScale, 0.0);
    // Depth takes the same shares between 42 and 400: 42 + 0.3 * 358 = 149.4 at the start and 42 +
    // 0.9 * 358 = 364.2 at the end.
    EXPECT_DOUBLE_EQ(p.startDepth, std::lerp(42.0, 400.0, 0.3));
    EXPECT_DOUBLE_EQ(p.endDepth, std::lerp(42.0, 400.0, 0.9));

    snapshot_.guestLineRecords = list;
    drawRetailGuestPrimitives(inputs());
    const std::vector<DumpedPacket> drawn = packetsOf(tables_.main, "GL2");
    // One line for each of the segments 3 to 8; the two parked ones add nothing.
    ASSERT_EQ(drawn.size(), 6u);
    // Tracks the extremes over all six lines, so the check does not depend on the order in which
    // the table walk returns them.
    float left = 1e9f;
    float right = -1e9f;
    for (const DumpedPacket& d : drawn) {
        left = std::min(left, d.vertices[0].x);
        right = std::max(right, d.vertices[1].x);
        ASSERT_TRUE(d.vertices[0].precise);
    }
    EXPECT_EQ(left, 140.0f);
    EXPECT_EQ(right, 176.0f);
    // Outside the optic view a placed chain goes to the main table and leaves no second copy in
    // the guest table.
    EXPECT_TRUE(packetsOf(tables_.guestPrimitive).empty());
}

TEST_F(RawPrimitivesTest, OfTwoEqualRunsTheEarlierIsPlaced) {
    std::vector<LegacyRawPrimitiveRecord> list;
    // Leaving out index 2 splits the chain into the runs 0 to 1 and 3 to 4, both two segments
    // long, so only the tie rule decides between them.
    for (std::int16_t i : {0, 1, 3, 4}) {
        list.push_back(segment(7, i, xy(static_cast<std::int16_t>(10 * i), 0),
                               xy(static_cast<std::int16_t>(10 * i + 10), 0)));
    }
    const GuestLineChainTable table = placeGuestLineChains(snapshot_, std::nullopt, std::nullopt, list);
    ASSERT_EQ(table.count, 1u);
    EXPECT_EQ(table.placements[0].firstIndex, 0);
    EXPECT_EQ(table.placements[0].lastIndex, 1);
}

// A chain is placed from its own segments alone, wherever the list interleaves it with others: the table of a
// mixed list is the tables of each chain's records on their own, in the order of each chain's first record.
TEST_F(RawPrimitivesTest, EachChainOfAMixedListIsPlacedAsItWouldBeAlone) {
    // The fixed seed gives the same forty lists on each run, so a failure can be repeated from the
    // round number it prints.
    std::mt19937 random(75);
    for (int round = 0; round < 40; ++round) {
        std::vector<LegacyRawPrimitiveRecord> list;
        const std::size_t size = 50 + random() % 400;
        for (std::size_t k = 0; k < size; ++k) {
            const auto count = static_cast<std::uint16_t>(4 + random() % 9);
            // Ranges from -1 to count, one step outside the valid indices at either end. The
            // remainder is cast to int before the subtraction, because an unsigned 0 - 1 would
            // wrap.
            const auto index = static_cast<std::int16_t>(static_cast<int>(random() % (count + 2)) - 1);
            const auto y = static_cast<std::int16_t>(random() % 50);
            const bool parked = random() % 9 == 0;
            LegacyRawPrimitiveRecord r =
                segment(count, index, parked ? kParked : xy(static_cast<std::int16_t>(12 * index), y),
                        xy(static_cast<std::int16_t>(12 * index + 12), static_cast<std::int16_t>(y + 2)));
            // Replaces the helper's fixed chain id with one of 200, so chains are heavily
            // interleaved and many have few segments.
            r.controller = static_cast<std::int16_t>(random() % 200);
            r.chainLength = static_cast<std::int16_t>(count);
            list.push_back(r);
        }
        std::vector<GuestLineChainPlacement> expected;
        // A chain is identified by its id together with its count: the same id with another count
        // is a separate chain with its own turn.
        std::set<std::pair<std::int16_t, std::int16_t>> seen;
        for (const LegacyRawPrimitiveRecord& r : list) {
            // A chain's turn comes with its first segment whose index lies within its count.
            if (r.chainIndex < 0 || r.chainIndex >= r.chainLength ||
                !seen.insert({r.controller, r.chainLength}).second) {
                continue;
            }
            std::vector<LegacyRawPrimitiveRecord> alone;
            // Copies all records of the chain in list order, including those whose index is out of
            // range, so the lone placement has to ignore them just as the mixed one does.
            std::copy_if(list.begin(), list.end(), std::back_inserter(alone), [&](const auto& other) {
                return other.controller == r.controller && other.chainLength == r.chainLength;
            });
            const GuestLineChainTable own =
                placeGuestLineChains(snapshot_, std::nullopt, std::nullopt, alone);
            // A chain that cannot be placed takes no entry, and once the table is full later
            // chains are dropped, so the expected list stops at the same capacity.
            if (own.count == 1 && expected.size() < GuestLineChainTable::kCapacity) {
                expected.push_back(own.placements[0]);
            }
        }
        const GuestLineChainTable table = placeGuestLineChains(snapshot_, std::nullopt, std::nullopt, list);
        ASSERT_EQ(table.count, expected.size()) << round;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const GuestLineChainPlacement& a = table.placements[i];
            const GuestLineChainPlacement& b = expected[i];
            // Compares the doubles exactly: both paths must do the same arithmetic on the same
            // segments, so even a rounding difference counts as a failure.
            EXPECT_TRUE(a.chainId == b.chainId && a.chainCount == b.chainCount &&
                        a.firstIndex == b.firstIndex && a.lastIndex == b.lastIndex &&
                        a.nativeStartX == b.nativeStartX && a.cosScale == b.cosScale &&
                        a.sinScale == b.sinScale && a.endDepth == b.endDepth)
                << round << " " << i;
        }
    }
}

TEST_F(RawPrimitivesTest, ChainsWhoseSpansAreTooShortOrScaledTooFarAreNotPlacedAndNotDrawn) {
    struct Case {
        const char* what;
        std::int16_t guestLength;
        std::optional<ChainEnd> muzzle;
        std::optional<ChainEnd> target;
    };
    // Each case is one segment of a one-segment chain, so it takes the whole native span. The
    // spans are 0 in the guest; 0.5 native; 90 over 10, a scale of 9; and 1.5 over 200, a scale of
    // 0.0075. The last native span is longer than a pixel, so only its ratio can refuse it.
    for (const Case& c :
         {Case{"guest span under a pixel", 0, std::nullopt, std::nullopt},
          Case{"native span under a pixel", 100, ChainEnd{50, 50, 60}, ChainEnd{50.5, 50, 70}},
          Case{"native span over 8 times the guest's", 10, ChainEnd{0, 0, 60}, ChainEnd{90, 0, 70}},
          Case{"native span under a hundredth", 200, ChainEnd{0, 0, 60}, ChainEnd{1.5, 0, 70}}}) {
        SCOPED_TRACE(c.what);
        const std::vector<LegacyRawPrimitiveRecord> list{segment(1, 0, xy(0, 0), xy(c.guestLength, 0))};
        // The function takes the target before the muzzle, the reverse of the order of the case's
        // fields.
        EXPECT_EQ(placeGuestLineChains(snapshot_, c.target, c.muzzle, list).count, 0u);
    }
    beginFrame();
    // Runs the refused zero-length chain through the whole pass: its segment must not fall back to
    // being drawn at its guest place either.
    snapshot_.guestLineRecords = {segment(1, 0, xy(0, 0), xy(0, 0))};
    drawRetailGuestPrimitives(inputs());
    EXPECT_TRUE(packetsOf(tables_.main).empty());
    EXPECT_TRUE(packetsOf(tables_.guestPrimitive).empty());
}

TEST_F(RawPrimitivesTest, InTheOpticViewChainsStartInsideTheScreenAndGoToTheGuestTableAlone) {
    snapshot_.opticView = true;
    // The start maps to (-190 + 192, -118 + 120) = (2, 2), which is nearer the screen's edge than
    // the 8 pixels expected below, so both coordinates are clamped.
    snapshot_.guestLineRecords = {segment(1, 0, xy(-190, -118), xy(0, 0)), raw(0x68, 2, {0, xy(0, 0)}, 3)};
    const GuestLineChainTable table =
        placeGuestLineChains(snapshot_, std::nullopt, std::nullopt, snapshot_.guestLineRecords);
    ASSERT_EQ(table.count, 1u);
    EXPECT_EQ(table.placements[0].nativeStartX, 8.0);
    EXPECT_EQ(table.placements[0].nativeStartY, 8.0);
    drawRetailGuestPrimitives(inputs());
    const std::vector<DumpedPacket> packets = packetsOf(tables_.guestPrimitive);
    ASSERT_EQ(packets.size(), 1u); // the unanchored dot is not drawn in the optic view
    EXPECT_EQ(packets[0].kind, "GL2");
    EXPECT_EQ(packets[0].vertices[0].x, 8.0f);
    EXPECT_EQ(packets[0].preciseReference, kPacketNoPreciseVertex);
    EXPECT_TRUE(packetsOf(tables_.main).empty());
}

TEST_F(RawPrimitivesTest, OverlayPrimitivesShowOnlyInTheirOwnView) {
    struct Case {
        std::uint32_t address;
        bool scope;
        bool scanner;
        bool drawn;
    };
    const std::uint32_t both = 0x8011C138; // first record of the table both views use
    const std::uint32_t scopeOnly = 0x8011C498;
    const std::uint32_t scannerOnly = 0x80135DF8;
    // Covers each table with its own view on and with the wrong view or none. The last case is an
    // address outside the tables, which is drawn with both views off.
    for (const Case& c : {Case{both, false, false, false}, Case{both, true, false, true},
                          Case{both, false, true, true}, Case{scopeOnly, false, true, false},
                          Case{scopeOnly, true, false, true}, Case{scannerOnly, true, false, false},
                          Case{scannerOnly, false, true, true}, Case{0x80150000, false, false, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.address << " scope " << c.scope << " scanner " << c.scanner);
        // Starts each case on emptied tables; otherwise a packet from the previous case would be
        // counted again.
        beginFrame();
        snapshot_.guestScopeView = c.scope;
        snapshot_.guestScannerView = c.scanner;
        LegacyRawPrimitiveRecord r = raw(0x68, 2, {0, xy(0, 0)}, 3);
        r.guestAddress = c.address;
        snapshot_.guestLineRecords = {r};
        drawRetailGuestPrimitives(inputs());
        EXPECT_EQ(packetsOf(tables_.guestPrimitive).size(), c.drawn ? 1u : 0u);
    }
}

TEST_F(RawPrimitivesTest, AnAnchoredPrimitiveThatTheEffectDrawingDrawsIsLeftOutAndOthersFollowTheirAnchor) {
    const math::PrecisePoint at = pointAt(192, 120, 800);
    // 0x6A is the one-pixel dot 0x68 with the semi-transparency bit 0x02.
    LegacyRawPrimitiveRecord r = raw(0x6A, 2, {0, xy(5, 0)}, 3);
    r.slot = 3;
    r.resolved = 1;
    // The slot position has the opposite y sign to the precise point, and the casts drop any
    // fraction.
    r.slotPosition = {static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(-at.y),
                      static_cast<std::int32_t>(at.z)};
    snapshot_.guestLineRecords = {r};
    game::LegacyEffectShape shape;
    shape.slot = 3;
    // A shape in the same slot, 3, means the effect drawing already shows this primitive, so
    // drawing the record as well would double it.
    snapshot_.rawPrimitivesB = {shape};
    drawRetailGuestPrimitives(inputs());
    EXPECT_EQ(store_.retailRawTiles.size(), 0u);

    beginFrame();
    snapshot_.rawPrimitivesB.clear();
    game::LegacyEffectLine line;
    // The slot differs from the record's, so this entry does not claim it and the raw primitive is
    // drawn.
    line.slot = 4;
    snapshot_.rawPrimitivesA = {line};
    drawRetailGuestPrimitives(inputs());
    // Semi-transparent and anchored: the effect table at its native depth, with its mode packet.
    const std::vector<DumpedPacket> packets = packetsOf(tables_.effect);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].kind, "MODE");
    // Depth 800 lands in bucket 200, a quarter of its value, and not in the record's own bucket 3.
    EXPECT_EQ(packets[1].bucket, 200);
    EXPECT_EQ(packets[1].vertices[0].x, 197.0f); // the same camera: no shift
    ASSERT_TRUE(packets[1].vertices[0].precise);

    // Without its anchor flag it cannot be placed: rejected.
    beginFrame();
    snapshot_.guestLineRecords[0].resolved = 0;
    drawRetailGuestPrimitives(inputs());
    EXPECT_EQ(stats_.rejected, 1u);
    EXPECT_EQ(stats_.submitted, 0u);
}

TEST_F(RawPrimitivesTest, AGlassFragmentsPageAndClutMoveWhereTheResidencyPutThem) {
    // Fills the entry in all banks, so the outcome does not depend on which bank the lookup
    // selects.
    for (auto& bank : game::gTexturePageRemap) {
        bank[5] = 40; // an alias slot
    }
    for (auto& bank : game::gClutRowRemap) {
        bank[3] = 7;
    }
    // A clut id holds y in the bits from 6 up and x / 16 below them: 49 * 16 = 784. It travels in
    // the upper half of the word, above the texture coordinates.
    const std::uint32_t clut = (483u << 6 | 49u) << 16; // (784, 483)
    const std::uint32_t page = (0x25u | 0x40u) << 16;   // page 5, rate bits kept
    snapshot_.guestLineRecords = {
        raw(0x24, 7, {0, xy(0, 0), clut | 0x0201, xy(10, 0), page | 0x0403, xy(0, 10), 0x0605}, 12)};
    drawRetailGuestPrimitives(inputs());
    const std::vector<DumpedPacket> packets = packetsOf(tables_.guestPrimitive, "FT3");
    ASSERT_EQ(packets.size(), 1u);
    // Row 483 moves to 199, and the column field goes from 49 to 1, which is x = 16.
    EXPECT_EQ(*packets[0].clut, (199u << 6 | 1u));
    // 0x60 is the 0x20 and 0x40 of the original page word, carried over while the page number
    // itself is replaced.
    EXPECT_EQ(*packets[0].tpage, 0x2400u | 0x60u);
    // Texture coordinates stay as the guest wrote them: 0x0403 gives u = 3 and v = 4, and 0x0605
    // gives u = 5 and v = 6.
    EXPECT_EQ(packets[0].vertices[1].u, 3);
    EXPECT_EQ(packets[0].vertices[2].v, 6);
}

} // namespace
} // namespace cx::platform::test
