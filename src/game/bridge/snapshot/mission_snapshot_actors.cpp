/*
 * Walks the guest's object table and turns each 76-byte record into a value record, following its
 * pointers through guest RAM with checked reads. Control runs from readObjects, which validates
 * the table headers, through readObject and readInstance to readCoordinate, and each step relies
 * on fields the previous one stored in the actor. Failures come in two grades: a bad mandatory
 * field returns false and ends the whole stage, while bad scale, skeleton, vertex mark or ground
 * data only leaves that part unset. The leading actor count, scanner point and scanner word must
 * already be in the snapshot and context when the stage starts. Resolved skeleton nodes are shared
 * between objects through a cache in the scratch.
 */
#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"
#include "game/bridge/snapshot/snapshot_fixed_point.h"

#include <algorithm>
#include <array>

// Stage 6, "objects": one actor record per guest object record, with the coordinate matrix, scale, skeleton
// node matrices, marked model vertices, target and state records that hang off the object's actor record, and
// the player pose and scanner target that follow from them.

namespace cx::game::snapshot_reader {
namespace {

constexpr std::uint64_t kObjectRecordSize = 76;
constexpr std::uint64_t kKindRecordSize = 20;
constexpr std::uint64_t kStrideTableEntrySize = 12; // the object's table at +44, selected by a state byte
constexpr std::uint32_t kNodesAsStored = 0x40;      // coordinate flag: node matrices need no chaining
constexpr std::size_t kNodeStackLimit = 64;         // deepest skeleton chain resolved
// The one 32-bit pattern whose signed negation does not fit, so it has to be ruled out before a y
// or ground value is negated.
constexpr std::uint32_t kAbsentCoordinate = 0x80000000;

// Model geometry behind a coordinate record, for the vertex marks.
constexpr std::uint32_t kModelHeaderWord = 0x48000000; // low bit: either variant
constexpr std::uint32_t kMaxModelBlocks = 256;
constexpr std::uint64_t kModelHeaderSize = 36;
constexpr std::uint64_t kModelBlockHeaderSize = 68;
constexpr std::uint64_t kModelBlockEntrySize = 24;
constexpr std::uint64_t kModelVertexSize = 8;
// An entry holds its owner at +0, the mark count at +12 and the mark words from +16; ten marks end
// at +56, so the largest accepted list stays inside the entry.
constexpr std::uint64_t kAttachmentEntrySize = 60;
// Upper bound on the running vertex total, so that a whole-model index fits the 16-bit
// vertexMarks.
constexpr std::uint32_t kMaxVertexIndex = 0xFFFF;

// The resolved skeleton nodes of one read: an open-addressing table over the scratch's (node address, matrix)
// pairs, keyed by the node address (never 0, since nodes lie in RAM), so that a skeleton shared by many
// objects is resolved once. The table is emptied when the stage starts and grows by doubling.
class NodeMatrixCache {
public:
    // Reuses the scratch's storage between reads. Clearing the keys is enough to empty the table:
    // old matrices stay behind but cannot be reached, and insert overwrites key and matrix
    // together. Without the clearing, a node address met again in a later read would return the
    // matrix of an earlier guest state.
    explicit NodeMatrixCache(SnapshotReadScratch& scratch)
        : entries_(scratch.nodeMatrixCache) {
        if (entries_.size() < kInitialSize) {
            entries_.assign(kInitialSize, {});
        } else {
            for (auto& entry : entries_) {
                entry.first = 0;
            }
        }
    }

    // Returns null when the node is not cached. The pointer goes stale with the next insert, which
    // may grow the table, so callers copy the matrix at once. Never pass 0: it equals the key of
    // an empty entry and would count as found.
    const LegacyGteMatrix* find(std::uint32_t node) const noexcept {
        const auto& entry = entries_[slotOf(entries_, node)];
        return entry.first == node ? &entry.second : nullptr;
    }

    void insert(std::uint32_t node, const LegacyGteMatrix& matrix) {
        // Keeps the table at most half full, so the probe in slotOf always meets an empty entry
        // and ends. With 1024 entries, the 512th node still fits (2 * 512 = 1024) and the 513th
        // doubles the table first. Growing has to come before the slot is looked up, because it
        // moves the entries.
        if (2 * (count_ + 1) > entries_.size()) {
            grow();
        }
        auto& entry = entries_[slotOf(entries_, node)];
        if (entry.first == 0) {
            ++count_;
        }
        entry = {node, matrix};
    }

private:
    using Entries = std::vector<std::pair<std::uint32_t, LegacyGteMatrix>>;
    static constexpr std::size_t kInitialSize = 1024; // a power of two

    // The entry that holds node, or the empty entry where it belongs.
    static std::size_t slotOf(const Entries& entries, std::uint32_t node) noexcept {
        // Works as a modulo only while the size is a power of two, which the initial size and the
        // doubling preserve.
        const std::size_t mask = entries.size() - 1;
        // Drops the two low address bits, then multiplies to spread neighbouring nodes: with 1024
        // entries, a node 4 bytes after one that hashes to slot 0 starts at slot 433. Collisions
        // move on to the next slot and wrap at the end.
        std::size_t slot = ((node >> 2) * 0x9E3779B1u) & mask;
        while (entries[slot].first != 0 && entries[slot].first != node) {
            slot = (slot + 1) & mask;
        }
        return slot;
    }

    // Every key has to be placed anew, since the wider mask changes its starting slot. The number
    // of occupied entries stays the same, so count_ is left alone.
    void grow() {
        Entries larger(entries_.size() * 2);
        for (const auto& entry : entries_) {
            if (entry.first != 0) {
                larger[slotOf(larger, entry.first)] = entry;
            }
        }
        entries_.swap(larger);
    }

    // Refers to the scratch's vector, so the scratch must outlive the cache, and a grown table
    // keeps its size for the next read.
    Entries& entries_;
    std::size_t count_ = 0;
};

// Reads the objects of one pass. It only borrows the context and the cache, so both must outlive
// it; one cache serves all objects of the pass.
struct ObjectReader {
    SnapshotReadContext& context;
    NodeMatrixCache& nodes;

    const GuestRam& ram() const noexcept { return context.ram; }
    const LegacyMissionSnapshotProfile& profile() const noexcept { return context.profile; }

    // The node's matrix in model space: its local matrix chained through its parents up to the root. The
    // chain is walked upwards onto the scratch stack (at most 64 nodes, none twice), then composed downwards
    // from the root or from the first node already resolved in this read; every node on the way is cached.
    std::optional<LegacyGteMatrix> resolveNodeMatrix(std::uint32_t node) {
        if (const LegacyGteMatrix* cached = nodes.find(node)) {
            return *cached;
        }
        std::vector<std::uint32_t>& stack = context.scratch.nodeResolveStack;
        stack.clear();
        std::array<LegacyGteMatrix, kNodeStackLimit> locals;
        std::optional<LegacyGteMatrix> above; // the resolved parent of the topmost node, none at the root
        for (std::uint32_t current = node;;) {
            // The size test also guards the write to locals[stack.size()] below. The search for
            // current catches a parent link that leads back into the chain, which would otherwise
            // be followed until the stack was full.
            if (stack.size() == kNodeStackLimit ||
                std::find(stack.begin(), stack.end(), current) != stack.end() ||
                !isGuestPointer(current, kRamEnd - 36)) {
                return std::nullopt;
            }
            std::uint32_t localAddress = 0;
            std::uint32_t parent = 0;
            // The node's word at +32 points to its local matrix, and the link to the parent is the
            // word right behind that 32-byte matrix. Both records are therefore read up to +36,
            // which is where the limit kRamEnd - 36 comes from.
            if (!ram().read(current + 32ull, localAddress) || !isGuestPointer(localAddress, kRamEnd - 36) ||
                !ram().readMatrix(localAddress, locals[stack.size()]) ||
                !ram().read(localAddress + 32ull, parent)) {
                return std::nullopt;
            }
            stack.push_back(current);
            // A parent of 0 marks the root. This test must precede the cache lookup, because 0 is
            // the key of an empty entry.
            if (parent == 0) {
                break;
            }
            if (const LegacyGteMatrix* cached = nodes.find(parent)) {
                above = *cached;
                break;
            }
            current = parent;
        }
        // The stack runs from the requested node at the bottom to the topmost unresolved ancestor,
        // and locals has the same order. For a chain C, B, A with A the root, A keeps its local
        // matrix, B becomes A * B, and C becomes that result * C. Nothing is cached before the
        // walk has succeeded, so a broken chain leaves no entries behind.
        while (!stack.empty()) {
            const LegacyGteMatrix& local = locals[stack.size() - 1];
            const LegacyGteMatrix resolved = above ? composeMatrix(*above, local) : local;
            nodes.insert(stack.back(), resolved);
            stack.pop_back();
            above = resolved;
        }
        // Set in every case here: the stack held at least the requested node, and the last one
        // popped is that node.
        return above;
    }

    // The skeleton node matrices of a coordinate record C. None of this fails the read: a node that cannot be
    // read leaves the object without node matrices.
    void readNodeMatrices(std::uint32_t coordinate, LegacyActorRecord& actor) {
        std::uint32_t nodeArray = 0;
        if (!ram().read(coordinate + 24ull, nodeArray) || !isRamRange(nodeArray, 4)) {
            return;
        }
        std::array<std::uint32_t, LegacyActorRecord::kMaxNodes> nodeAddresses{};
        std::size_t taken = 0;
        // The list has no stored length: it ends at the first null or out-of-range pointer, or
        // after 15 nodes.
        while (taken < nodeAddresses.size()) {
            std::uint32_t pointer = 0;
            if (!ram().read(nodeArray + 4ull * taken, pointer) || pointer == 0 || !isRamRange(pointer, 32)) {
                break;
            }
            nodeAddresses[taken++] = pointer;
        }
        if (taken == 0) {
            return;
        }
        const bool asStored = (actor.coordinateFlags & kNodesAsStored) != 0;
        // Chained nodes are resolved only for a profile that names a resolver address; the address
        // itself is not read here.
        if (!asStored && profile().nodeResolverAddress == 0) {
            return;
        }
        // Collected locally and copied to the actor only when every node succeeded, so nodeCount
        // is either 0 or the full number taken, never a partial skeleton.
        std::array<LegacyGteMatrix, LegacyActorRecord::kMaxNodes> matrices{};
        for (std::size_t k = 0; k < taken; ++k) {
            if (asStored) {
                if (!ram().readMatrix(nodeAddresses[k], matrices[k])) {
                    return;
                }
            } else if (const auto resolved = resolveNodeMatrix(nodeAddresses[k])) {
                matrices[k] = *resolved;
            } else {
                return;
            }
        }
        actor.nodeMatrices = matrices;
        actor.nodeCount = static_cast<std::uint8_t>(taken);
    }

    // The model vertices that the retail program attaches things to (muzzle, hands, lights), as indices into
    // the object's whole model. Never fails the read: anything out of shape leaves no marks.
    void readVertexMarks(std::uint32_t coordinate, LegacyActorRecord& actor) const {
        actor.vertexMarkCount = 0;
        std::uint32_t modelHolder = 0;
        std::uint32_t header = 0;
        std::uint32_t headerWord = 0;
        std::uint32_t blockCount = 0;
        std::uint32_t wordCount = 0;
        std::uint32_t total = 0;
        // The tests run left to right, so each pointer is checked before the next read uses it.
        // Clearing the low bit lets both 0x48000000 and 0x48000001 pass as the header word.
        if (!ram().read(coordinate + 16ull, modelHolder) || modelHolder == 0 ||
            !ram().read(modelHolder + 32ull, header) || !isGuestPointer(header, kRamEnd - 36) ||
            !ram().read(header, headerWord) || (headerWord & ~1u) != kModelHeaderWord ||
            !ram().read(header + 4ull, blockCount) || blockCount < 1 || blockCount > kMaxModelBlocks ||
            !ram().read(header + 8ull, wordCount) || wordCount == 0 || wordCount % 4 != 0 ||
            !ram().read(header + 20ull, total)) {
            return;
        }

        // Objects of kind 0 use the table named by the profile; the others find theirs through the
        // model header at +16.
        std::uint32_t table = profile().playerAttachmentTableAddress;
        if (actor.kind != 0 && !ram().read(header + 16ull, table)) {
            return;
        }
        std::uint32_t entryCount = 0;
        std::uint32_t entries = 0;
        if (!isGuestPointer(table, kRamEnd - 8) || !ram().read(table, entryCount) || entryCount < 1 ||
            entryCount > profile().actorLimit || !ram().read(table + 4ull, entries) ||
            !isRamRange(entries, kAttachmentEntrySize * entryCount)) {
            return;
        }
        // The first entry whose owner word equals this coordinate record's address wins; later
        // duplicates are ignored.
        std::optional<std::uint64_t> entry;
        for (std::uint64_t e = 0; e < entryCount && !entry; ++e) {
            std::uint32_t owner = 0;
            if (!ram().read(entries + kAttachmentEntrySize * e, owner)) {
                return;
            }
            if (owner == coordinate) {
                entry = entries + kAttachmentEntrySize * e;
            }
        }
        std::uint32_t markCount = 0;
        // The upper limit also keeps the loop below inside marks. A count of 0 is accepted and
        // ends with no marks.
        if (!entry || !ram().read(*entry + 12, markCount) || markCount > LegacyActorRecord::kMaxVertexMarks) {
            return;
        }
        std::array<std::uint32_t, LegacyActorRecord::kMaxVertexMarks> marks{};
        for (std::uint32_t k = 0; k < markCount; ++k) {
            if (!ram().read(*entry + 16 + 4ull * k, marks[k])) {
                return;
            }
        }

        // Computed in 64 bits so that a huge total cannot wrap round and pass the RAM limit. The
        // minimum size guarantees that the first block's cursor does not start beyond end.
        const std::uint64_t end = std::uint64_t{header} + total;
        if (total < 4ull * wordCount + kModelHeaderSize || end > kRamEnd) {
            return;
        }
        std::array<std::uint16_t, LegacyActorRecord::kMaxVertexMarks> recorded{};
        std::size_t recordedCount = 0;
        std::uint64_t cursor = header + kModelHeaderSize + 4ull * wordCount;
        std::uint64_t vertexBase = 0;
        for (std::uint32_t block = 0; block < blockCount; ++block) {
            // Besides covering the header reads, this keeps end - cursor below from going negative
            // in unsigned arithmetic.
            if (cursor + kModelBlockHeaderSize > end) {
                return;
            }
            std::uint32_t size = 0;
            std::uint32_t countF = 0;
            std::uint32_t countG = 0;
            std::uint16_t vertexCount = 0;
            std::uint16_t count54 = 0;
            std::uint32_t vertexOffset = 0;
            if (!ram().read(cursor, size) || !ram().read(cursor + 8, countF) ||
                !ram().read(cursor + 12, countG) || !ram().read(cursor + 52, vertexCount) ||
                !ram().read(cursor + 54, count54) || !ram().read(cursor + 64, vertexOffset)) {
                return;
            }
            // A block is a 68-byte header, countF entries of 24 bytes, then the space of countG
            // entries, where the vertices start. With countF = 2 and countG = 2 the size must be
            // 96 + 68 = 164, the vertices start at 48 + 68 = 116 and vertexCount may be at most 6;
            // six vertices of 8 bytes end exactly at 164.
            const std::uint64_t entriesSize = kModelBlockEntrySize * (std::uint64_t{countF} + countG);
            const std::uint64_t vertices = std::uint64_t{header} + vertexOffset;
            if (size != entriesSize + kModelBlockHeaderSize || size > end - cursor ||
                vertexCount > 3ull * countF || count54 > 3ull * countG ||
                vertices != cursor + kModelBlockEntrySize * countF + kModelBlockHeaderSize ||
                vertexBase + vertexCount > kMaxVertexIndex) {
                return;
            }
            const std::uint64_t verticesEnd = vertices + kModelVertexSize * vertexCount;
            for (std::uint32_t k = 0; k < markCount; ++k) {
                const std::uint64_t mark = marks[k];
                // A mark outside this block may belong to another one, so it is skipped and not
                // treated as an error. A mark that matches no vertex of any block is dropped, so
                // fewer marks than markCount can result.
                if (mark < vertices || mark >= verticesEnd || (mark - vertices) % kModelVertexSize != 0) {
                    continue;
                }
                // Marks are guest addresses; the index counts over all blocks. A mark 24 bytes
                // into the vertices of a block with 40 vertices before it gives 40 + 24 / 8 = 43.
                const auto index =
                    static_cast<std::uint16_t>(vertexBase + (mark - vertices) / kModelVertexSize);
                const auto recordedEnd = recorded.begin() + recordedCount;
                // Two marks on the same vertex are recorded once. The result is ordered by block
                // first, and by mark only within a block.
                if (recordedCount < recorded.size() &&
                    std::find(recorded.begin(), recordedEnd, index) == recordedEnd) {
                    recorded[recordedCount++] = index;
                }
            }
            cursor += size;
            // The vertices must end inside their own block; otherwise the marks found so far are
            // discarded with the rest.
            if (cursor < verticesEnd) {
                return;
            }
            vertexBase += vertexCount;
        }
        // Marks are published only if the blocks fill the model's stated size exactly, so a layout
        // that drifted out of step yields none.
        if (cursor == end) {
            actor.vertexMarks = recorded;
            actor.vertexMarkCount = static_cast<std::uint8_t>(recordedCount);
        }
    }

    // Coordinate record C: its matrix, scale, vertex marks, and then the player pose and node matrices.
    bool readCoordinate(std::uint32_t coordinate, LegacyActorRecord& actor) {
        std::uint32_t matrix = 0;
        // The matrix pointer is mandatory. Its translation lies at +20, behind the nine 16-bit
        // rotation entries that are read further down.
        if (!ram().read(coordinate, actor.coordinateWord) ||
            !ram().read(coordinate + 8ull, actor.coordinateFlags) ||
            !ram().read(coordinate + 12ull, matrix) || matrix == 0 ||
            !ram().readPoint(matrix + 20ull, actor.nodeTranslation)) {
            return false;
        }
        std::uint32_t scale = 0;
        // The scale is optional: with a null or out-of-range pointer the actor keeps 4096 on each
        // axis and hasScale stays false.
        if (ram().read(coordinate + 28ull, scale) && scale != 0 && isRamRange(scale + 4ull, 6)) {
            actor.hasScale = ram().read(scale + 4ull, actor.scale[0]) &&
                             ram().read(scale + 6ull, actor.scale[1]) &&
                             ram().read(scale + 8ull, actor.scale[2]);
        }
        readVertexMarks(coordinate, actor);
        for (std::size_t i = 0; i < actor.nodeRotation.size(); ++i) {
            if (!ram().read(matrix + 2ull * i, actor.nodeRotation[i])) {
                return false;
            }
        }

        LegacyMissionSnapshot& snapshot = context.snapshot;
        // Kind 0 supplies the player pose. If several objects have that kind, the last one in
        // table order wins.
        if (actor.kind == 0) {
            LegacyGuestPoint translation = actor.nodeTranslation;
            if (const std::uint32_t reference = actor.instancePointer12; reference != 0) {
                // The position behind instancePointer12 replaces the matrix translation and has
                // its y negated; the actor's own nodeTranslation stays as read. The pattern that
                // cannot be negated fails the whole read.
                if (!ram().readPoint(reference, translation) ||
                    static_cast<std::uint32_t>(translation[1]) == kAbsentCoordinate) {
                    return false;
                }
                translation[1] = -translation[1];
            }
            snapshot.playerTranslation = translation;
            snapshot.playerRotation = actor.nodeRotation;
            snapshot.hasPlayerPose = true;
        }

        readNodeMatrices(coordinate, actor);

        if (const std::uint32_t reference = actor.instancePointer12; reference != 0) {
            std::uint32_t ground = 0;
            if (fieldAddress(reference, 300) && ram().read(reference + 300ull, ground)) {
                // The two low bits are cleared before the comparison, so 0x80000003 also counts as
                // absent and the negation cannot overflow. A word of 1027 becomes 1024 and is
                // stored as -1024.
                ground &= ~3u;
                if (ground != kAbsentCoordinate) {
                    actor.groundValue = -static_cast<std::int32_t>(ground);
                    actor.hasGroundValue = true;
                }
            }
        }
        return true;
    }

    // The records that hang off the object's actor record I (the word at +52).
    bool readInstance(LegacyActorRecord& actor) {
        const std::uint64_t instance = actor.instance;
        if (!ram().read(instance, actor.instanceByte) || !ram().read(instance + 8, actor.coordinate) ||
            !ram().read(instance + 12, actor.instancePointer12) ||
            !ram().read(instance + 16, actor.instancePointer16) ||
            !ram().read(instance + 20, actor.instancePointer20) ||
            !ram().read(instance + 24, actor.instanceWord24) ||
            !ram().read(instance + 28, actor.instancePointer28)) {
            return false;
        }
        for (std::size_t i = 0; i < actor.instanceBytes.size(); ++i) {
            if (!ram().read(instance + 32 + i, actor.instanceBytes[i])) {
                return false;
            }
        }
        actor.hasCoordinate = actor.coordinate != 0;
        if (actor.hasCoordinate && !readCoordinate(actor.coordinate, actor)) {
            return false;
        }

        if (const std::uint64_t aux = actor.instancePointer16; aux != 0) {
            if (!ram().read(aux + 8, actor.auxByte8) || !ram().read(aux + 9, actor.auxByte9)) {
                return false;
            }
        }
        if (const std::uint64_t target = actor.instancePointer20; target != 0) {
            if (!ram().read(target, actor.targetActor) || !ram().read(target + 4, actor.targetWord4) ||
                !ram().read(target + 88, actor.targetWord88) ||
                !ram().read(target + 212, actor.targetWord212)) {
                return false;
            }
            // The target index is checked against the count of the whole table, so it may name an
            // object that is read later. With 5 objects, index 4 is kept and 5 becomes -1; the
            // target's other words stay stored even then.
            actor.hasTarget =
                actor.health >= 1 && actor.targetActor >= 0 && actor.targetActor < context.actorCount;
            if (!actor.hasTarget) {
                actor.targetActor = -1;
            }
        }
        if (const std::uint64_t state = actor.instancePointer28; state != 0) {
            if (!ram().read(state + 32, actor.stateWord32) || !ram().read(state + 65, actor.stateByte65) ||
                !ram().read(state + 67, actor.stateByte67) || !ram().read(state + 68, actor.stateByte68) ||
                !ram().read(state + 70, actor.stateByte70) || !ram().read(state + 71, actor.stateByte71) ||
                !ram().read(state + 72, actor.stateByte72) || !ram().read(state + 77, actor.stateByte77) ||
                !ram().read(state + 82, actor.stateWord82)) {
                return false;
            }
            actor.stateBit9 = (actor.stateWord32 & (1u << 9)) != 0;
            // The state byte selects the 12-byte entry and 255 selects none. Byte 3, for example,
            // reads the word at pointer44 + 36 + 6.
            if (actor.pointer44 != 0 && actor.stateByte67 != 255 &&
                !ram().read(actor.pointer44 + kStrideTableEntrySize * actor.stateByte67 + 6,
                            actor.sequenceWord)) {
                return false;
            }
        }
        return true;
    }

    // Object record i at address. False fails the read; a record that is complete early returns true.
    bool readObject(std::uint64_t address, std::uint32_t kindTable, std::int32_t kindCount,
                    LegacyActorRecord& actor) {
        if (!ram().read(address, actor.kindIndex) || !ram().readPoint(address + 24, actor.position) ||
            !ram().read(address + 36, actor.word36) || !ram().read(address + 40, actor.value40) ||
            !ram().read(address + 44, actor.pointer44) || !ram().read(address + 48, actor.value48) ||
            !ram().read(address + 52, actor.instance) || !ram().read(address + 62, actor.word62) ||
            !ram().read(address + 64, actor.health)) {
            return false;
        }
        // A full object must be entirely readable; the others only give what their kind index allows.
        const bool full = actor.index < context.snapshot.leadingActorCount || actor.pointer44 != 0;
        // An unsigned comparison, valid because readObjects has refused a negative kindCount. A
        // kind index out of range is tolerated only for an object that is not full, which then
        // gets kind -1.
        if (actor.kindIndex >= static_cast<std::uint32_t>(kindCount)) {
            actor.kind = -1;
            return !full;
        }
        if (!ram().read(kindTable + kKindRecordSize * actor.kindIndex, actor.kind)) {
            return false;
        }
        if (!full) {
            return true;
        }
        // The sign is tested before the casts, which would turn a negative kind into a huge table
        // index. kindValueLimit itself is still a valid kind.
        if (actor.kind < 0 || static_cast<std::uint32_t>(actor.kind) > profile().kindValueLimit ||
            !ram().read(profile().kindValueTableAddress + 4ull * static_cast<std::uint32_t>(actor.kind),
                        actor.kindValue)) {
            return false;
        }
        return actor.instance == 0 || readInstance(actor);
    }
};

} // namespace

// Runs the stage. On false the snapshot may already hold some actors, the scanner actor or a
// player pose, so the caller must not use it as a complete frame.
bool readObjects(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& profile = context.profile;
    const GuestRam& ram = context.ram;
    LegacyMissionSnapshot& snapshot = context.snapshot;

    std::uint32_t objectTable = 0;
    std::uint32_t kindTable = 0;
    std::int32_t count = 0;
    std::int32_t kindCount = 0;
    if (!ram.read(profile.actorTablePointerAddress, objectTable) ||
        !ram.read(profile.actorKindTablePointerAddress, kindTable) ||
        !ram.read(profile.actorCountAddress, count) || !ram.read(profile.actorKindCountAddress, kindCount)) {
        return false;
    }
    // Negative counts are refused before the unsigned comparisons. A null table is accepted only
    // with a count of 0, and the table must hold at least the leading actors.
    if (count < 0 || static_cast<std::uint32_t>(count) > profile.actorLimit || kindCount < 0 ||
        static_cast<std::uint32_t>(kindCount) > profile.actorKindLimit ||
        count < snapshot.leadingActorCount || (count > 0 && objectTable == 0) ||
        (kindCount > 0 && kindTable == 0)) {
        return false;
    }
    // Has to be set before the loop, since readInstance checks target indices against it.
    context.actorCount = count;
    context.actorTableBase = objectTable;

    // An all-zero scanner point means no scanner target, whatever the word says; otherwise the
    // word must be a valid object index.
    if (snapshot.scannerPoint != LegacyGuestPoint{} && context.scannerActorWord >= 0 &&
        context.scannerActorWord < count) {
        snapshot.scannerActor = context.scannerActorWord;
    }

    // Created anew for each call, which empties the table and so ties the cached matrices to the
    // current guest state.
    NodeMatrixCache nodes(context.scratch);
    ObjectReader reader{context, nodes};
    snapshot.actors.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        // Object 3, for example, lies at offset 228. An address that fieldAddress rejects fails
        // the stage, as an unreadable record does.
        const auto address = fieldAddress(objectTable, kObjectRecordSize * static_cast<std::uint32_t>(i));
        LegacyActorRecord actor;
        actor.index = i;
        if (!address || !reader.readObject(*address, kindTable, kindCount, actor)) {
            return false;
        }
        // One record is added per index, even for a kind out of range, so that an actor's position
        // in the list equals its guest index.
        snapshot.actors.push_back(actor);
    }
    return true;
}

} // namespace cx::game::snapshot_reader
