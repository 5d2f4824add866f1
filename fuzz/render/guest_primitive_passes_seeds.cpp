// Frames for the guest-primitive passes: an unanchored sprite, line and dot; an anchored sprite and primitive
// following an effect item; a tracer chain of ten segments; items in a cluster, a vest and a thrown grenade;
// the optic view with a thermal sprite; and a nearly full precise-vertex list.
#include "render/guest_primitive_passes_input.h"
#include "seeds.h"

namespace {

namespace gp = cx::fuzz::guest_passes;

// Takes the frame by value because walkFrame needs a mutable one even when writing.
std::vector<std::uint8_t> encode(gp::Frame frame) {
    std::vector<std::uint8_t> out;
    cx::fuzz::ListWalkWriter writer{out};
    gp::walkFrame(writer, frame);
    return out;
}

// Packs x into the low half and y into the high half, so xy(30, 4) is 0x0004001E. The casts to 16
// unsigned bits stop a negative x from spreading its sign over y: xy(-1, 0) is 0x0000FFFF.
constexpr std::uint32_t xy(std::int16_t x, std::int16_t y) {
    return static_cast<std::uint16_t>(x) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16;
}

// Makes a 16 by 16 sprite whose -8 offsets centre it. A negative slot means unanchored, and
// slotPosition then keeps its default.
cx::game::LegacyEffectRecord sprite(std::int16_t slot) {
    cx::game::LegacyEffectRecord r;
    r.guestAddress = 0x80100000;
    r.value4 = -8;
    r.value6 = -8;
    r.word8 = 16;
    r.word10 = 16;
    r.kind = 13;
    r.word28 = 4096;
    r.word30 = 4096;
    // Bit 0 is clear, so the target gives a camera sprite made here a false viewState.
    r.word36 = 40;
    r.slot = slot;
    if (slot >= 0) {
        r.slotPosition = {0, 0, 600};
    }
    return r;
}

// Words left out of the argument are zero. The code is also merged into the top byte of the first
// word, so callers leave that byte clear: 0x68 gives 0x68000000.
cx::game::LegacyGuestPrimitive primitive(std::uint8_t code, std::uint8_t words,
                                         std::array<std::uint32_t, 7> w) {
    cx::game::LegacyGuestPrimitive p;
    p.guestAddress = 0x80150000;
    p.word4 = 30;
    p.wordCount = words;
    p.command = code;
    p.words = w;
    p.words[0] |= std::uint32_t{code} << 24;
    return p;
}

// Lays ten segments end to end, each sharing its end point with the next one's start: index 3 runs
// from x 30 to 40. All carry one controller and the full chain length, which ties them into a
// single chain.
std::vector<cx::game::LegacyGuestPrimitive> tracer() {
    std::vector<cx::game::LegacyGuestPrimitive> list;
    for (std::int16_t i = 0; i < 10; ++i) {
        auto p = primitive(0x50, 4,
                           {0, xy(static_cast<std::int16_t>(10 * i), 0), 0,
                            xy(static_cast<std::int16_t>(10 * i + 10), 0), 0, 0, 0});
        p.controller = 2;
        p.chainIndex = i;
        p.chainLength = 10;
        list.push_back(p);
    }
    return list;
}

cx::game::LegacyDroppedItem item(std::uint16_t type, std::int32_t x) {
    cx::game::LegacyDroppedItem m;
    m.itemId = type;
    m.matrix.translation = {x, 0, 600};
    return m;
}

} // namespace

CX_FUZZ_SEEDS(guest_primitive_passes_fuzz) {
    gp::Frame plain;
    plain.sprites = {sprite(-1)};
    cx::game::LegacyMarkerRecord line;
    line.word0 = 0x60000000;
    line.halves8 = xy(20, 20);
    plain.lines = {line};
    plain.primitives = {primitive(0x68, 2, {0, xy(0, 0)}), primitive(0x42, 3, {0, xy(0, 0), xy(30, 4)})};
    seeds.add("unanchored", encode(plain));

    gp::Frame anchored;
    anchored.flags = gp::kEffectLists;
    anchored.sprites = {sprite(3)};
    // Five words are the command and four corners, given row by row, not around the outline.
    auto p = primitive(0x2A, 5, {0, xy(0, 0), xy(10, 0), xy(0, 10), xy(10, 10)});
    p.slot = 3;
    p.resolved = 1;
    p.slotPosition = {0, 0, 600};
    anchored.primitives = {p};
    cx::game::GuestEffectRecord effect;
    effect.position = {10, 0, 700};
    // This 3 matches the slot of the sprite and the primitive. The effect lies at (10, 0, 700)
    // while their stored slot position is (0, 0, 600), so the two sources give different places.
    effect.values[0] = 3;
    anchored.effectItems = {effect};
    anchored.cameraSprites = {sprite(3)};
    anchored.cameraPrimitives = {p};
    seeds.add("anchored", encode(anchored));

    gp::Frame chain;
    chain.primitives = tracer();
    chain.cameraPrimitives = tracer();
    seeds.add("tracer", encode(chain));

    gp::Frame pickups;
    // Two items of the same id lie 20 units apart, and the last shares the first one's position.
    pickups.items = {item(19, 0), item(19, 20), item(128, 40), item(4, 60), item(0, 0)};
    gp::Light grenade;
    pickups.lights = {grenade};
    seeds.add("pickups", encode(pickups));

    gp::Frame optic = plain;
    optic.flags = gp::kOpticView | gp::kScopeView | gp::kNightVision;
    // The copied frame holds one sprite, so index 0 exists.
    optic.sprites[0].fromControllerTable = 1;
    optic.primitives = tracer();
    seeds.add("optic", encode(optic));

    gp::Frame full = anchored;
    // Adds the bit to the copied flags, giving 8 + 16 = 24, so the effect lists stay on. The ten
    // segments have twenty end points between them, against five free entries.
    full.flags |= gp::kListNearlyFull;
    full.primitives = tracer();
    seeds.add("list-nearly-full", encode(full));
}
