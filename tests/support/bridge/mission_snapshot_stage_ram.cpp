/*
 * Builds the records of the later reader stages in an area the caller chooses, writing through
 * MissionSnapshotRam so that an overrun throws. The writers derive block addresses from area,
 * point the profile's globals at them and fill in the records. Effect slots, text items and flame
 * particles lie in tables at fixed profile addresses, so area holds only the controllers, nodes
 * and objects that go with them. The returned end is rounded up to 256 bytes and can serve as the
 * area of the next writer. Fields not written keep their old contents, so the writers suit zeroed
 * RAM.
 */
#include "support/bridge/mission_snapshot_stage_ram.h"

#include <array>

namespace cx::test {
namespace {

constexpr std::uint32_t kObjectSize = 76;
constexpr std::uint32_t kObjectBlock = 0x80; // actor record +0, coordinate +0x28, matrix +0x48
constexpr std::uint32_t kNodes = 15;
// The local matrix takes 32 bytes and is followed by a parent word, which ends at +0x48, inside
// the spacing.
constexpr std::uint32_t kNodeSpacing = 0x50;    // node, then its local matrix at +0x24
// 15 nodes of 0x50 bytes end at 0x4B0, and the array of 15 pointers ends at 0x4EC, inside the
// block.
constexpr std::uint32_t kSkeletonBlock = 0x500; // 15 nodes, then the node array at +0x4B0
constexpr std::uint32_t kModelHolder = 0x40;    // its word +32 names the model header after it
constexpr std::uint32_t kModelSize = 312;       // header 36 + 16 bytes of words, one block of 260
constexpr std::uint32_t kBlockOffset = 52;
// This is 52 + 96 + 68 = 216, counted from the header. The 96 bytes left up to kModelSize hold
// exactly 12 vertices of 8 bytes, so a change to one of these sizes must be carried into the
// others.
constexpr std::uint32_t kVertexOffset = kBlockOffset + 24 * 4 + 68;
constexpr std::uint32_t kMarks = 10;
// The ten marks start at +16 and end at +56, so kMarks can grow by only one before entries
// overlap.
constexpr std::uint32_t kAttachmentEntry = 60;

game::LegacyGteMatrix identity(game::LegacyGuestPoint translation) {
    // 4096 is 1.0 in the fixed-point format of GTE rotations.
    return {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, translation};
}

constexpr std::uint32_t align(std::uint32_t address) {
    // Rounds up to a multiple of 256: 0x80190001 becomes 0x80190100, and an aligned address stays
    // as it is.
    return (address + 0xFF) & ~0xFFu;
}

} // namespace

std::uint32_t writeSnapshotObjects(MissionSnapshotRam& ram, std::uint32_t area, std::uint32_t count,
                                   std::uint32_t skeletons) {
    const game::LegacyMissionSnapshotProfile& p = ram.profile();
    // Rounds up, so the last skeletons may get fewer objects: 10 objects over 4 skeletons are
    // split 3, 3, 3, 1. skeletons must not be 0, as it is the divisor.
    const std::uint32_t perSkeleton = (count + skeletons - 1) / skeletons;
    const std::uint32_t objects = area;
    const std::uint32_t kinds = align(objects + kObjectSize * count);
    // The single records used by all objects are packed at fixed distances from here. Each gap
    // must cover the highest offset written in the record before it, such as the ground word at
    // +300 within the 0x200 bytes of reference.
    const std::uint32_t shared = kinds + 0x100;
    const std::uint32_t reference = shared;      // ground word at +300
    const std::uint32_t target = shared + 0x200; // +0, +4, +88, +212
    const std::uint32_t state = shared + 0x300;  // +32 .. +82
    const std::uint32_t aux = shared + 0x380;
    const std::uint32_t scale = shared + 0x3A0;
    const std::uint32_t stride = shared + 0x3C0; // 12-byte entries, entry 1's word +6
    const std::uint32_t blocks = shared + 0x400;
    const std::uint32_t skeletonArea = blocks + kObjectBlock * count;
    const std::uint32_t modelArea = skeletonArea + kSkeletonBlock * skeletons;
    // Holder, model, the two words that head the attachment table and its entries: for 4 objects
    // per skeleton 64 + 312 + 8 + 240 = 624 bytes, rounded up to 768.
    const std::uint32_t modelBlock = align(kModelHolder + kModelSize + 8 + kAttachmentEntry * perSkeleton);

    ram.word(p.actorTablePointerAddress, objects);
    ram.word(p.actorCountAddress, count);
    ram.word(p.actorKindTablePointerAddress, kinds);
    ram.word(p.actorKindCountAddress, 2);
    ram.half(kinds, 0);
    // Kind records are 20 bytes apart, so this is the class of kind 1, the kind of all objects but
    // the first.
    ram.half(kinds + 20, 19);
    ram.word(reference + 300, 0x100);
    ram.word(state + 32, 1u << 9);
    ram.byte(state + 67, 1);
    ram.half(stride + 12 + 6, 0x5EC0);
    ram.byte(aux + 8, 8);
    ram.half(scale + 4, 4096);
    ram.half(scale + 6, 4096);
    ram.half(scale + 8, 4096);

    for (std::uint32_t s = 0; s < skeletons; ++s) {
        const std::uint32_t skeleton = skeletonArea + kSkeletonBlock * s;
        for (std::uint32_t k = 0; k < kNodes; ++k) {
            const std::uint32_t node = skeleton + kNodeSpacing * k;
            const std::uint32_t local = node + 0x24;
            ram.word(node + 32, local);
            ram.matrix(local, identity({1, 2, 3}));
            // Each node names the one before it as its parent and node 0 names none, which makes
            // one chain of 15.
            ram.word(local + 32, k == 0 ? 0 : node - kNodeSpacing);
            ram.word(skeleton + 0x4B0 + 4 * k, node);
        }
        const std::uint32_t holder = modelArea + modelBlock * s;
        const std::uint32_t header = holder + kModelHolder;
        const std::uint32_t block = header + kBlockOffset;
        const std::uint32_t table = header + kModelSize;
        ram.word(holder + 32, header);
        ram.word(header, 0x48000000);
        ram.word(header + 4, 1);
        ram.word(header + 8, 4);
        ram.word(header + 16, table);
        ram.word(header + 20, kModelSize);
        // The block's own size, 260 bytes, which is kModelSize less kBlockOffset.
        ram.word(block, 24 * 8 + 68);
        ram.word(block + 8, 4);
        ram.word(block + 12, 4);
        ram.half(block + 52, 12);
        ram.half(block + 54, 12);
        ram.word(block + 64, kVertexOffset);
        const std::uint32_t first = s * perSkeleton;
        // The guard keeps count - first from wrapping below zero. With 5 objects over 4 skeletons
        // perSkeleton is 2, so the last skeleton would start at object 6 and gets no members.
        const std::uint32_t members = first < count ? std::min(perSkeleton, count - first) : 0;
        ram.word(table, members);
        ram.word(table + 4, table + 8);
        for (std::uint32_t m = 0; m < members; ++m) {
            const std::uint32_t entry = table + 8 + kAttachmentEntry * m;
            // An entry is tied to its object by the address of the object's coordinate record.
            // Grouping by first + m must agree with the i / perSkeleton used below: at 3 per
            // skeleton, object 4 is entry 1 of skeleton 1 in both.
            ram.word(entry, blocks + kObjectBlock * (first + m) + 0x28);
            ram.word(entry + 12, kMarks);
            for (std::uint32_t k = 0; k < kMarks; ++k) {
                // Marks vertices 1 to 10 and leaves the first and the last of the 12 unmarked.
                ram.word(entry + 16 + 4 * k, header + kVertexOffset + 8 * (k + 1));
            }
        }
    }

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t object = objects + kObjectSize * i;
        const std::uint32_t instance = blocks + kObjectBlock * i;
        const std::uint32_t coordinate = instance + 0x28;
        const std::uint32_t matrix = instance + 0x48;
        const std::uint32_t skeleton = skeletonArea + kSkeletonBlock * (i / perSkeleton);
        ram.word(object, i == 0 ? 0 : 1);
        ram.point(object + 24, {static_cast<std::int32_t>(i), 0, 0});
        ram.word(object + 44, stride);
        // From here the records form a chain: object +52 names the actor record, its +8 the
        // coordinate, and that record's +12 the matrix. writeLevelObjects in the stub mission
        // follows the same chain to move an object.
        ram.word(object + 52, instance);
        ram.half(object + 64, 100);
        ram.word(instance + 8, coordinate);
        ram.word(instance + 12, reference);
        ram.word(instance + 16, aux);
        ram.word(instance + 20, target);
        ram.word(instance + 28, state);
        ram.word(coordinate + 12, matrix);
        ram.word(coordinate + 16, modelArea + modelBlock * (i / perSkeleton));
        ram.word(coordinate + 24, skeleton + 0x4B0);
        ram.word(coordinate + 28, scale);
        ram.matrix(matrix, identity({static_cast<std::int32_t>(i), 0, 0}));
    }
    // The target record is shared, so it holds one index for every object: 1, or 0 when there is
    // no second object.
    ram.half(target, count > 1 ? 1 : 0);
    return align(modelArea + modelBlock * skeletons);
}

std::uint32_t writeSnapshotEffects(MissionSnapshotRam& ram, std::uint32_t area, std::uint32_t actorCount) {
    constexpr std::uint32_t kControllers = 88;
    constexpr std::uint32_t kDoubled = 72;
    const game::LegacyMissionSnapshotProfile& p = ram.profile();
    // -1 stands for no source actor and is stored as 0xFFFF.
    const std::int16_t source = actorCount > 0 ? 0 : -1;
    ram.word(p.effectControllerPointerAddress, area);
    ram.half(p.effectControllerCountAddress, kControllers);
    for (std::uint32_t j = 0; j < kControllers; ++j) {
        const std::uint32_t z = area + 52 * j;
        // The first 72 controllers take slots 0 to 143 in pairs. Controller 72 then starts at 72 +
        // 72 = 144 and controller 87 takes slot 159, so no slot is skipped or used twice.
        const std::uint32_t first = j < kDoubled ? 2 * j : kDoubled + j;
        const std::uint32_t slots = j < kDoubled ? 2 : 1;
        // Sprite, streak (4/3), trail (7/3), ray (6/2), triangle (9/0).
        constexpr std::array<std::array<std::uint32_t, 3>, 5> kModes{
            {{0, 0, 0}, {4, 3, 0x50102030}, {7, 3, 0x52102030}, {6, 2, 0x40102030}, {9, 0, 0x22102030}}};
        const auto [mode, subMode, command] = kModes[j % kModes.size()];
        ram.word(z + 4, mode == 7 ? 0x10 : 0);
        ram.half(z + 28, 1);
        ram.half(z + 30, static_cast<std::uint16_t>(first));
        ram.half(z + 32, static_cast<std::uint16_t>(source));
        ram.byte(z + 35, 1);
        ram.word(z + 44, mode);
        ram.word(z + 48, subMode);
        for (std::uint32_t k = 0; k < slots; ++k) {
            const std::uint32_t s = first + k;
            const std::uint32_t e = p.effectSlotTableAddress + 104 * s;
            ram.point(e, {static_cast<std::int32_t>(100 * s), 50, 200});
            ram.point(e + 16, {15, 4096, -1});
            ram.word(e + 32, 0x00405060);
            ram.half(e + 36, 3);
            // The slots of a controller are linked by index: the first of a pair names the second,
            // and 0xFFFF ends the chain.
            ram.half(e + 38, static_cast<std::uint16_t>(k + 1 < slots ? s + 1 : 0xFFFF));
            ram.word(e + 52, command);
            ram.half(e + 96, 6);
            ram.half(e + 100, 15);
        }
    }
    return align(area + 52 * kControllers);
}

std::uint32_t writeSnapshotAttachedTexts(MissionSnapshotRam& ram, std::uint32_t area, std::uint32_t nodes,
                                         std::uint16_t actor) {
    const game::LegacyMissionSnapshotProfile& p = ram.profile();
    const std::uint32_t text = area + 12 * nodes;
    // With no nodes the list head is 0, but text actor B and its string are still written.
    ram.word(p.textListHeadAddress, nodes > 0 ? area : 0);
    for (std::uint32_t k = 0; k < nodes; ++k) {
        // Once nodes exceeds the item count, items are reused and several list nodes name the same
        // one.
        const std::uint32_t item = p.textItemTableAddress + p.textItemSize * (k % p.textItemCount);
        ram.word(area + 12 * k, item);
        ram.word(area + 12 * k + 8, k + 1 < nodes ? area + 12 * (k + 1) : 0);
        ram.byte(item + 20, 0x02);
        ram.half(item + 22, actor);
    }
    ram.half(p.textActorBAddress, actor);
    ram.word(p.textPointerBAddress, text);
    ram.bytes(text, {'A', 'T', 'T', 'A', 'C', 'H', 'E', 'D', 0});
    // Nine bytes are the eight letters and the closing zero.
    return align(text + 9);
}

void writePark2Particle(MissionSnapshotRam& ram, std::uint32_t area, std::uint32_t n) {
    constexpr std::array<std::array<std::uint16_t, 2>, 4> kTiles{{{64, 0}, {96, 0}, {0, 32}, {32, 32}}};
    const game::LegacyMissionSnapshotProfile& p = ram.profile();
    const std::uint32_t a = p.park2FlameParticleTableAddress + 48 * n;
    const std::uint32_t anchor = p.park2FlameAnchorTableAddress + 12 * n;
    // The link words of 72 particles take 288 bytes, so they end before the objects at area +
    // 0x200.
    const std::uint32_t object = area + 0x200 + 64 * n;
    ram.word(a, area + 4 * n);
    // The link runs both ways: the particle names its word in area, and that word names the
    // particle.
    ram.word(area + 4 * n, a);
    ram.word(a + 4, 100 + n);
    ram.word(a + 8, 0x09000000);
    // Red, green and blue fill the low three bytes: n = 2 gives 0x2E060402. At n = 71 blue is 213;
    // from n = 86 on, 3n would spill into the command byte.
    ram.word(a + 12, 0x2E000000 | (3 * n) << 16 | (2 * n) << 8 | n);
    const auto [u, v] = kTiles[n % 4];
    // Texture coordinates are packed as v * 256 + u. Tile {32, 32} starts at 0x2020, and its
    // opposite corner, 31 texels further each way, is 0x3F3F.
    ram.half(a + 20, static_cast<std::uint16_t>(v * 256 + u));
    ram.half(a + 22, 0x7FF0);
    ram.half(a + 28, static_cast<std::uint16_t>(v * 256 + u + 31));
    ram.half(a + 30, 188);
    ram.half(a + 36, static_cast<std::uint16_t>((v + 31) * 256 + u));
    ram.half(a + 44, static_cast<std::uint16_t>((v + 31) * 256 + u + 31));
    for (std::uint32_t corner = 0; corner < 4; ++corner) {
        // Corner positions lie 8 bytes apart, between the texture words, with y in the high half:
        // for n = 5, corner 2 is 0x00030007, the point (7, 3).
        ram.word(a + 16 + 8 * corner, ((corner + 1) << 16) | (n + corner));
    }
    ram.word(anchor, object);
    ram.half(anchor + 4, 5);
    ram.half(anchor + 6, 5);
    ram.half(anchor + 8, 5);
    ram.point(object + 20, {1000 + 10 * static_cast<std::int32_t>(n), 500, 2000});
    ram.point(p.park2FlameMotionTableAddress + 16 * n, {0, 0, 0});
}

std::uint32_t writeSnapshotPark2Flames(MissionSnapshotRam& ram, std::uint32_t area) {
    for (const game::LegacyGuestCodeCheck& check : ram.profile().park2FlameCodeChecks) {
        ram.word(check.address, check.word);
    }
    // The count of 72 also sizes the object space in the returned end, so both must change
    // together.
    for (std::uint32_t n = 0; n < 72; ++n) {
        writePark2Particle(ram, area, n);
    }
    return align(area + 0x200 + 64 * 72);
}

} // namespace cx::test
