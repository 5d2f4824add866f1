/*
 * Writes object, kind, instance and coordinate records into the rig's RAM, runs readObjects and
 * compares the actors and player pose left in rig.snapshot. Pointers lead from an object to its
 * instance, on to a coordinate record and from there to matrix, skeleton and model. ActorStage
 * builds the base, while NodeChains and VertexMarks extend it with skeletons and with a model's
 * marked vertices. RAM keeps its contents between runs within a test and the tests reset the
 * snapshot themselves, so a later case sees every earlier write it does not replace.
 */
#include "support/bridge/snapshot_stage_rig.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace cx::game::snapshot_reader {
namespace {

using test::identityMatrix;

constexpr std::uint32_t kObjects = 0x80160000;
constexpr std::uint32_t kKinds = 0x80161000;
constexpr std::uint32_t kNodes = 0x80170000;  // skeleton nodes, 64 bytes apart
constexpr std::uint32_t kLocals = 0x80180000; // their local matrices, 64 bytes apart
constexpr std::uint32_t kModel = 0x80190000;

// Each object owns 0x100 bytes that hold its instance, coordinate record at +0x40 and matrix at
// +0x80. For object 1 these are 0x80162100, 0x80162140 and 0x80162180, so records of different
// objects do not overlap.
constexpr std::uint32_t instanceOf(std::uint32_t object) {
    return 0x80162000 + 0x100 * object;
}
constexpr std::uint32_t coordinateOf(std::uint32_t object) {
    return instanceOf(object) + 0x40;
}
constexpr std::uint32_t matrixOf(std::uint32_t object) {
    return instanceOf(object) + 0x80;
}
constexpr std::uint32_t node(std::uint32_t k) {
    return kNodes + 0x40 * k;
}

constexpr std::uint32_t kStrideTable = 0x801A0000;

// Objects are full (their 12-byte-stride table set) unless a test says otherwise.
struct ObjectFields {
    std::uint32_t kindIndex = 0;
    std::uint32_t pointer44 = kStrideTable;
    bool withInstance = true;
    std::int16_t health = 1;
};

// Shared base whose helpers only write RAM; nothing is read until run().
class ActorStage : public testing::Test {
protected:
    test::SnapshotStageRig rig;
    const LegacyMissionSnapshotProfile& p = rig.profile;

    // Sets both table pointers and both counts. The counts are signed, and a negative one is
    // stored as its two's complement word.
    void tables(std::int32_t count, std::int32_t kindCount) {
        rig.ram.word(p.actorTablePointerAddress, kObjects);
        rig.ram.word(p.actorCountAddress, static_cast<std::uint32_t>(count));
        rig.ram.word(p.actorKindTablePointerAddress, kKinds);
        rig.ram.word(p.actorKindCountAddress, static_cast<std::uint32_t>(kindCount));
    }
    // Kind records lie 20 bytes apart and start with the signed kind value; an object names a
    // record by index, not by kind.
    void kind(std::uint32_t record, std::int16_t value) { rig.halfSigned(kKinds + 20 * record, value); }
    std::uint32_t objectAddress(std::uint32_t i) const { return kObjects + 76 * i; }
    // An object whose actor record has a coordinate record with an identity matrix at (100, 200, 300).
    void object(std::uint32_t i, const ObjectFields& fields) {
        const std::uint32_t a = objectAddress(i);
        rig.ram.word(a, fields.kindIndex);
        rig.ram.point(a + 24, 1000 + static_cast<std::int32_t>(i), 2000, 3000);
        rig.ram.word(a + 44, fields.pointer44);
        // All ones, which the reader returns as the signed value -1.
        rig.ram.word(a + 48, 0xFFFFFFFF);
        // Zero is written for a missing instance, which also unlinks one left by an earlier case
        // in the same test.
        rig.ram.word(a + 52, fields.withInstance ? instanceOf(i) : 0);
        rig.halfSigned(a + 64, fields.health);
        if (fields.withInstance) {
            // The matrix is reached in two steps: instance +8 gives the coordinate record, whose
            // +12 gives the matrix. The x translation is 100 + i, so a pose shows which object it
            // came from.
            rig.ram.word(instanceOf(i) + 8, coordinateOf(i));
            rig.ram.word(coordinateOf(i) + 12, matrixOf(i));
            rig.matrix(matrixOf(i), identityMatrix({100 + static_cast<std::int32_t>(i), 200, 300}));
        }
    }
    bool run() { return readObjects(rig.context); }
};

TEST_F(ActorStage, KindIndexOutOfRangeIsKeptForAPartialObjectAndFailsAFullOne) {
    const struct {
        std::uint16_t leading;
        std::uint32_t pointer44;
        bool ok;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, kStrideTable, false}};
    for (const auto& c : cases) {
        rig.snapshot = {};
        rig.snapshot.leadingActorCount = c.leading;
        tables(1, 1);
        kind(0, 3);
        // With one kind record, index 1 is the first one out of range. The three rows differ only
        // in the leading count and the stride table pointer: the object is tolerated when it is
        // neither full nor counted among the leading ones.
        object(0, {.kindIndex = 1, .pointer44 = c.pointer44});
        ASSERT_EQ(run(), c.ok) << c.leading << ' ' << c.pointer44;
        if (c.ok) {
            ASSERT_EQ(rig.snapshot.actors.size(), 1u);
            EXPECT_EQ(rig.snapshot.actors[0].kind, -1);
            EXPECT_EQ(rig.snapshot.actors[0].instance, instanceOf(0));
            EXPECT_FALSE(rig.snapshot.actors[0].hasCoordinate) << "nothing past the kind is read";
        }
    }
}

TEST_F(ActorStage, KindAboveTheKindValueLimitFailsAFullObjectOnly) {
    tables(2, 2);
    kind(0, 127);
    kind(1, 128);
    // Kind values are words indexed by kind, so kind 127 reads the word at +508, the last one this
    // test allows a full object to use.
    rig.ram.word(p.kindValueTableAddress + 4 * 127, 0xABCD);
    object(0, {.kindIndex = 1, .pointer44 = 0}); // not full: kept with its kind
    object(1, {.kindIndex = 0});
    ASSERT_TRUE(run());
    EXPECT_EQ(rig.snapshot.actors[0].kind, 128);
    EXPECT_EQ(rig.snapshot.actors[1].kindValue, 0xABCDu);

    // The same object with kind 128, now given its stride table by default, makes the whole read
    // fail instead of being kept.
    object(0, {.kindIndex = 1});
    rig.snapshot = {};
    EXPECT_FALSE(run());
}

TEST_F(ActorStage, CountsMustFitTheLimitsAndTheLeadingObjects) {
    const struct {
        std::int32_t count;
        std::int32_t kindCount;
        std::uint16_t leading;
        bool ok;
    } cases[] = {{0, 0, 0, true},     {-1, 0, 0, false}, {2049, 0, 0, false},
                 {1, 1025, 0, false}, {1, -1, 0, false}, {1, 1, 2, false}};
    // The last row has valid counts but fails because one object cannot cover two leading ones.
    // Zero objects with zero kinds is a valid, empty table.
    for (const auto& c : cases) {
        rig.snapshot = {};
        rig.snapshot.leadingActorCount = c.leading;
        tables(c.count, c.kindCount);
        EXPECT_EQ(run(), c.ok) << c.count << ' ' << c.kindCount;
    }
}

TEST_F(ActorStage, FullObjectCopiesItsRecords) {
    tables(2, 1);
    kind(0, 7);
    rig.ram.word(p.kindValueTableAddress + 4 * 7, 77);
    object(0, {.health = 5});
    object(1, {});
    const std::uint32_t a = objectAddress(0);
    rig.ram.half(a + 36, 0x1234);
    rig.ram.word(a + 40, static_cast<std::uint32_t>(-40));
    rig.halfSigned(a + 62, -62);

    const std::uint32_t i = instanceOf(0);
    rig.ram.byte(i, 9);
    rig.ram.word(i + 12, 0x801B0000); // reference record: ground word at +300
    rig.ram.word(i + 16, 0x801B1000); // auxiliary record
    rig.ram.word(i + 20, 0x801B2000); // target record
    rig.ram.word(i + 24, 0x24242424);
    rig.ram.word(i + 28, 0x801B3000); // state record
    // Words are little-endian, so the lowest byte comes first and the array reads 1, 2, 3, 4.
    rig.ram.word(i + 32, 0x04030201);
    rig.ram.word(0x801B0000 + 300, 0x00000107); // low two bits dropped, negated
    rig.ram.byte(0x801B1000 + 8, 8);
    rig.ram.byte(0x801B1000 + 9, 9);
    rig.halfSigned(0x801B2000, 1); // targets object 1
    rig.ram.word(0x801B2000 + 4, 4);
    rig.halfSigned(0x801B2000 + 88, -88);
    rig.ram.word(0x801B2000 + 212, 0x8000);
    rig.ram.word(0x801B3000 + 32, 1u << 9);
    // This byte selects the row of the stride table: row 2 starts at +24 and its sequence word
    // lies at +30.
    rig.ram.byte(0x801B3000 + 67, 2);
    rig.ram.half(0x801B3000 + 82, 82);
    rig.ram.half(kStrideTable + 12 * 2 + 6, 0x5EC0); // sequence word of state byte 2

    const std::uint32_t c = coordinateOf(0);
    rig.ram.word(c, 0xC0);
    rig.ram.word(c + 8, 0x8);
    // The three signed scale values start at +4 of this record; -1 shows that they keep their
    // sign.
    rig.ram.word(c + 28, 0x801B4000); // scale record
    rig.halfSigned(0x801B4000 + 4, 2048);
    rig.halfSigned(0x801B4000 + 6, -1);
    rig.halfSigned(0x801B4000 + 8, 8192);

    ASSERT_TRUE(run());
    ASSERT_EQ(rig.snapshot.actors.size(), 2u);
    const LegacyActorRecord& actor = rig.snapshot.actors[0];
    EXPECT_EQ(actor.kind, 7);
    EXPECT_EQ(actor.kindValue, 77u);
    EXPECT_EQ(actor.word36, 0x1234);
    EXPECT_EQ(actor.value40, -40);
    EXPECT_EQ(actor.value48, -1);
    EXPECT_EQ(actor.word62, -62);
    EXPECT_EQ(actor.position, (LegacyGuestPoint{1000, 2000, 3000}));
    EXPECT_EQ(actor.instanceByte, 9);
    EXPECT_EQ(actor.instanceWord24, 0x24242424u);
    EXPECT_EQ(actor.instanceBytes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(actor.hasCoordinate);
    EXPECT_EQ(actor.coordinateWord, 0xC0u);
    EXPECT_EQ(actor.coordinateFlags, 0x8u);
    EXPECT_EQ(actor.nodeTranslation, (LegacyGuestPoint{100, 200, 300}));
    EXPECT_EQ(actor.nodeRotation, identityMatrix().rotation);
    EXPECT_TRUE(actor.hasScale);
    EXPECT_EQ(actor.scale, (std::array<std::int16_t, 3>{2048, -1, 8192}));
    EXPECT_TRUE(actor.hasGroundValue);
    // 0x107 without its low two bits is 0x104, which is then negated.
    EXPECT_EQ(actor.groundValue, -0x104);
    EXPECT_EQ(actor.auxByte8, 8);
    EXPECT_EQ(actor.auxByte9, 9);
    EXPECT_TRUE(actor.hasTarget);
    EXPECT_EQ(actor.targetActor, 1);
    EXPECT_EQ(actor.targetWord4, 4u);
    EXPECT_EQ(actor.targetWord88, -88);
    EXPECT_EQ(actor.targetWord212, 0x8000u);
    EXPECT_TRUE(actor.stateBit9);
    EXPECT_EQ(actor.stateByte67, 2);
    EXPECT_EQ(actor.stateWord82, 82);
    EXPECT_EQ(actor.sequenceWord, 0x5EC0);
    EXPECT_EQ(actor.nodeCount, 0) << "no node array";
    EXPECT_FALSE(rig.snapshot.hasPlayerPose) << "kind 7 is not the player";
    EXPECT_EQ(rig.context.actorCount, 2);
    EXPECT_EQ(rig.context.actorTableBase, kObjects);
}

// Actor 0 is the player: an actor with no target (no record, or one that does not count) names -1, never 0.
TEST_F(ActorStage, TargetNeedsARecordHealthAndAValidActor) {
    const struct {
        bool instance;
        bool record;
        std::int16_t health;
        std::int16_t target;
        std::int16_t kept;
    } cases[] = {{true, true, 1, 1, 1},   {true, true, 1, 0, 0},   {true, true, 0, 1, -1},
                 {true, true, -3, 0, -1}, {true, true, 1, 2, -1},  {true, true, 1, -5, -1},
                 {true, false, 1, 0, -1}, {false, false, 1, 0, -1}};
    // The rows cover a good target, target 0 as a real actor, health of zero and below, index 2
    // with only two actors, a negative index, no target record and no instance.
    for (const auto& c : cases) {
        rig.snapshot = {};
        tables(2, 1);
        object(0, {.withInstance = c.instance, .health = c.health});
        object(1, {});
        // When the object has no instance this word is still written but cannot be reached,
        // because the object's own pointer is zero.
        rig.ram.word(instanceOf(0) + 20, c.record ? 0x801B2000 : 0);
        rig.halfSigned(0x801B2000, c.target);
        ASSERT_TRUE(run());
        const LegacyActorRecord& actor = rig.snapshot.actors[0];
        EXPECT_EQ(actor.targetActor, c.kept) << c.instance << c.record << ' ' << c.health << ' ' << c.target;
        EXPECT_EQ(actor.hasTarget, c.kept >= 0);
    }
}

TEST_F(ActorStage, PlayerPoseComesFromTheLastObjectOfKindZero) {
    tables(3, 2);
    kind(0, 0);
    kind(1, 4);
    object(0, {.kindIndex = 0});
    object(1, {.kindIndex = 0});
    object(2, {.kindIndex = 1});
    ASSERT_TRUE(run());
    EXPECT_TRUE(rig.snapshot.hasPlayerPose);
    // Objects 0 and 1 both use the record of kind 0. The x of 101 belongs to object 1, so the
    // later one wins, and object 2 of kind 4 does not disturb it.
    EXPECT_EQ(rig.snapshot.playerTranslation, (LegacyGuestPoint{101, 200, 300}));

    // A reference record replaces the translation, its y negated; an absent y fails the read.
    rig.snapshot = {};
    // Only object 1 gets the record, and the rotation still comes from its matrix.
    rig.ram.word(instanceOf(1) + 12, 0x801B0000);
    rig.ram.point(0x801B0000, 7, 8, 9);
    ASSERT_TRUE(run());
    EXPECT_EQ(rig.snapshot.playerTranslation, (LegacyGuestPoint{7, -8, 9}));
    EXPECT_EQ(rig.snapshot.playerRotation, identityMatrix().rotation);
    rig.snapshot = {};
    // This is the smallest 32-bit integer, whose negation does not fit in 32 bits. The read
    // returns false rather than leaving out just the pose.
    rig.ram.word(0x801B0000 + 4, 0x80000000);
    EXPECT_FALSE(run());
}

TEST_F(ActorStage, ScannerTargetIsKeptForAValidActorAtANonZeroPoint) {
    tables(2, 1);
    object(0, {});
    object(1, {});
    // The second row has a valid actor and fails on its zero point alone. The last two have a
    // nonzero point and fail on the index: 2 is past two actors, and -1 is negative.
    const struct {
        LegacyGuestPoint point;
        std::int32_t word;
        std::optional<std::int32_t> kept;
    } cases[] = {{{1, 0, 0}, 1, 1},
                 {{0, 0, 0}, 1, std::nullopt},
                 {{0, 0, 5}, 2, std::nullopt},
                 {{0, 5, 0}, -1, std::nullopt}};
    for (const auto& c : cases) {
        rig.snapshot = {};
        rig.snapshot.scannerPoint = c.point;
        rig.context.scannerActorWord = c.word;
        ASSERT_TRUE(run());
        EXPECT_EQ(rig.snapshot.scannerActor, c.kept) << c.word;
    }
}

// Node k of a chain points at its local matrix (identity with translation (1, 2, 3)) whose word +32 names
// node k + 1, the last one naming parent (0 = root).
class NodeChains : public ActorStage {
protected:
    // Links `length` nodes starting at `first`. `last` is the parent of the final node: zero ends
    // the chain at the root, and the address of a node already in the chain closes a loop.
    void chain(std::uint32_t first, std::uint32_t length, std::uint32_t last) {
        for (std::uint32_t k = first; k < first + length; ++k) {
            rig.ram.word(node(k) + 32, kLocals + 0x40 * k);
            rig.matrix(kLocals + 0x40 * k, identityMatrix({1, 2, 3}));
            // chain(0, 3, 0) links node 0 to 1, 1 to 2, and 2 to the root.
            rig.ram.word(kLocals + 0x40 * k + 32, k + 1 < first + length ? node(k + 1) : last);
        }
    }
    // Object i's node array holds the given node.
    void skeleton(std::uint32_t i, std::uint32_t firstNode) {
        const std::uint32_t array = 0x801C0000 + 0x40 * i;
        rig.ram.word(coordinateOf(i) + 24, array);
        rig.ram.word(array, firstNode);
        // The zero word ends the node array after its single entry.
        rig.ram.word(array + 4, 0);
    }
};

TEST_F(NodeChains, ChainsUpToSixtyFourNodesResolveAndLongerOnesOrLoopsLeaveNoNodes) {
    const struct {
        std::uint32_t length;
        bool loop;
        std::uint8_t nodes;
    } cases[] = {{1, false, 1}, {64, false, 1}, {65, false, 0}, {1, true, 0}, {5, true, 0}};
    for (const auto& c : cases) {
        rig.snapshot = {};
        tables(1, 1);
        object(0, {});
        chain(0, c.length, c.loop ? node(0) : 0);
        skeleton(0, node(0));
        ASSERT_TRUE(run()) << "a bad skeleton never fails the read";
        const LegacyActorRecord& actor = rig.snapshot.actors[0];
        ASSERT_EQ(actor.nodeCount, c.nodes) << c.length << (c.loop ? " loop" : "");
        if (c.nodes == 1) {
            const std::int32_t n = static_cast<std::int32_t>(c.length);
            // The rotations are identity, so the translations simply add up: 64 nodes give (64,
            // 128, 192).
            EXPECT_EQ(actor.nodeMatrices[0], identityMatrix({n, 2 * n, 3 * n}));
        }
        // Slots past nodeCount keep their default matrix, also when the skeleton was rejected.
        EXPECT_EQ(actor.nodeMatrices[1], LegacyGteMatrix{});
    }
}

TEST_F(NodeChains, SharedSkeletonResolvesFromTheCacheToTheSameMatrices) {
    tables(3, 1);
    object(0, {});
    object(1, {});
    object(2, {});
    chain(0, 10, 0);
    // The order matters: object 0 has to resolve the tail first, so that object 1 meets a cached
    // node halfway through its walk.
    skeleton(0, node(5)); // resolves and caches nodes 5..9
    skeleton(1, node(0)); // walks 0..4, then meets cached node 5
    skeleton(2, node(0)); // all cached
    ASSERT_TRUE(run());
    // Nodes 5 to 9 add five steps of (1, 2, 3). Starting from node 0 adds five more, which a wrong
    // cache entry would change.
    EXPECT_EQ(rig.snapshot.actors[0].nodeMatrices[0], identityMatrix({5, 10, 15}));
    EXPECT_EQ(rig.snapshot.actors[1].nodeMatrices[0], identityMatrix({10, 20, 30}));
    EXPECT_EQ(rig.snapshot.actors[2].nodeMatrices[0], identityMatrix({10, 20, 30}));
}

TEST_F(NodeChains, NodesAreReadAsStoredWithFlagBitSixAndNotAtAllWithoutTheResolver) {
    tables(1, 1);
    object(0, {});
    chain(0, 3, 0);
    skeleton(0, node(0));
    // Resolving the three-node chain would give (3, 6, 9). The distinct negative translation
    // proves that the stored matrix was taken instead.
    rig.matrix(node(0), identityMatrix({-7, -8, -9}));
    rig.ram.word(node(0) + 32, kLocals); // the matrix at the node is followed by its local-matrix word
    rig.ram.word(coordinateOf(0) + 8, 0x40);
    ASSERT_TRUE(run());
    EXPECT_EQ(rig.snapshot.actors[0].nodeCount, 1);
    EXPECT_EQ(rig.snapshot.actors[0].nodeMatrices[0], identityMatrix({-7, -8, -9}));

    rig.snapshot = {};
    rig.ram.word(coordinateOf(0) + 8, 0);
    // The chain is still intact and the flag is cleared, so the zero resolver address alone leaves
    // the actor without nodes.
    rig.profile.nodeResolverAddress = 0;
    ASSERT_TRUE(run());
    EXPECT_EQ(rig.snapshot.actors[0].nodeCount, 0);
}

// A model of one block with three vertices and an attachment entry for the object's coordinate record.
class VertexMarks : public ActorStage {
protected:
    static constexpr std::uint32_t kHeader = kModel;
    static constexpr std::uint32_t kWordCount = 4;
    // The block follows the 36-byte header and its four words, at offset 52.
    static constexpr std::uint32_t kBlock = kHeader + 36 + 4 * kWordCount;
    static constexpr std::uint32_t kBlockSize = 24 * 2 + 68; // one F entry, one G entry
    // The vertices start 92 bytes into the 116-byte block. The 24 bytes left hold three vertices
    // of 8 bytes, which end exactly at the end of the block.
    static constexpr std::uint32_t kVertices = kBlock + 24 + 68;
    static constexpr std::uint32_t kTable = 0x801D0000;
    static constexpr std::uint32_t kEntries = 0x801D0100;

    // Builds the model and its attachment entry. `total` is the size the header claims, which a
    // test may set wrong, and `marks` are the vertex addresses listed for the object. The header
    // is found through +16 of the coordinate record and +32 of the record there.
    void model(std::uint32_t total, std::initializer_list<std::uint32_t> marks) {
        tables(1, 1);
        kind(0, 3);
        object(0, {});
        rig.ram.word(coordinateOf(0) + 16, 0x801D2000);
        rig.ram.word(0x801D2000 + 32, kHeader);
        rig.ram.word(kHeader, 0x48000001);
        rig.ram.word(kHeader + 4, 1);
        rig.ram.word(kHeader + 8, kWordCount);
        rig.ram.word(kHeader + 16, kTable);
        rig.ram.word(kHeader + 20, total);
        rig.ram.word(kBlock, kBlockSize);
        rig.ram.word(kBlock + 8, 1);
        rig.ram.word(kBlock + 12, 1);
        rig.ram.half(kBlock + 52, 3);
        rig.ram.half(kBlock + 54, 3);
        // Stored as an offset from the header, here 52 + 92 = 144, while the marks are full
        // addresses.
        rig.ram.word(kBlock + 64, kVertices - kHeader);
        rig.ram.word(kTable, 2);
        rig.ram.word(kTable + 4, kEntries);
        rig.ram.word(kEntries, 0x80100000); // another object's entry
        // Entries are 60 bytes apart and matched by coordinate record address, so the reader has
        // to pass over the first one. The marks follow at +16, after their count.
        rig.ram.word(kEntries + 60, coordinateOf(0));
        rig.ram.word(kEntries + 60 + 12, static_cast<std::uint32_t>(marks.size()));
        std::uint32_t at = kEntries + 60 + 16;
        for (const std::uint32_t mark : marks) {
            rig.ram.word(at, mark);
            at += 4;
        }
    }
};

TEST_F(VertexMarks, MarksBecomeDistinctVertexIndicesInTheirOrder) {
    // Vertices are 8 bytes apart, so +16 and +8 become 2 and 1. The repeated +16 is dropped, +3 is
    // not on a vertex, +24 would be index 3 of three vertices, and +0 becomes 0.
    model(36 + 4 * kWordCount + kBlockSize,
          {kVertices + 16, kVertices + 8, kVertices + 16, kVertices + 3, kVertices + 24, kVertices});
    ASSERT_TRUE(run());
    const LegacyActorRecord& actor = rig.snapshot.actors[0];
    ASSERT_EQ(actor.vertexMarkCount, 3);
    EXPECT_EQ(actor.vertexMarks[0], 2);
    EXPECT_EQ(actor.vertexMarks[1], 1);
    EXPECT_EQ(actor.vertexMarks[2], 0);
}

TEST_F(VertexMarks, AModelThatDoesNotEndWhereItsTotalSaysGivesNoMarksAndStillReads) {
    // The block really ends at 52 + 116 = 168. Totals of 172 and 164 both miss it, and then even a
    // mark on a real vertex is ignored.
    for (const std::uint32_t total :
         {36 + 4 * kWordCount + kBlockSize + 4, 36 + 4 * kWordCount + kBlockSize - 4}) {
        rig.snapshot = {};
        model(total, {kVertices + 8});
        ASSERT_TRUE(run());
        EXPECT_EQ(rig.snapshot.actors[0].vertexMarkCount, 0) << total;
    }
}

} // namespace
} // namespace cx::game::snapshot_reader
