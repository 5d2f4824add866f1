/*
 * Checks the two things a mission object slot takes from a guest record: a hash that tells one
 * actor from another, and a block of part poses for drawing. Both are computed from the record
 * alone, so the tests build records by hand and need no session.
 */
#include "game/session/objects/mission_object_slot.h"

#include <gtest/gtest.h>

namespace cx::game {
namespace {

LegacyActorRecord hashedRecord() {
    LegacyActorRecord record;
    record.kind = 53;
    record.kindIndex = 7;
    record.positionCopy = {100, -200, 300};
    record.word36 = 0x0102;
    return record;
}

TEST(MissionObjectSlot, IdentityHashMixesTheFixedFieldsOfAnActor) {
    const LegacyActorRecord record = hashedRecord();
    // A fixed result, so any change to the order or the method of mixing fails here even if the
    // hash still tells the rows below apart.
    EXPECT_EQ(actorIdentityHash(record), 0x93842B5A09BE4573ull);

    // Every mixed field changes the hash; the live position and health do not.
    const struct {
        const char* field;
        void (*change)(LegacyActorRecord&);
        bool changes;
    } kCases[] = {
        {"class", [](LegacyActorRecord& r) { r.kind = 54; }, true},
        {"negative class", [](LegacyActorRecord& r) { r.kind = -1; }, true},
        {"template", [](LegacyActorRecord& r) { r.kindIndex = 8; }, true},
        {"copy z", [](LegacyActorRecord& r) { r.positionCopy[2] = 301; }, true},
        {"copy word A", [](LegacyActorRecord& r) { r.positionCopyWordA = 1; }, true},
        {"copy word B", [](LegacyActorRecord& r) { r.positionCopyWordB = 1; }, true},
        {"weapon", [](LegacyActorRecord& r) { r.word36 = 0x0103; }, true},
        {"C1", [](LegacyActorRecord& r) { r.wordC1 = 1; }, true},
        {"C2", [](LegacyActorRecord& r) { r.wordC2 = 1; }, true},
        {"position",
         [](LegacyActorRecord& r) {
             r.position = {5, 6, 7};
         },
         false},
        {"health", [](LegacyActorRecord& r) { r.health = 3; }, false},
    };
    for (const auto& c : kCases) {
        // A fresh copy for each row, so a difference in the hash comes from that one field.
        LegacyActorRecord changed = record;
        c.change(changed);
        EXPECT_EQ(actorIdentityHash(changed) != actorIdentityHash(record), c.changes) << c.field;
        // Zero has to stay free: a session reports a hash of 0 for a special actor it has lost.
        EXPECT_NE(actorIdentityHash(changed), 0u) << c.field;
    }
}

TEST(MissionObjectSlot, PoseBlockTakesAtMostFifteenPartsAsTheRecordKeepsThem) {
    LegacyActorRecord record;
    for (std::size_t i = 0; i < record.nodeMatrices.size(); ++i) {
        // Gives every part its own numbers, so a shifted copy is noticed: part 14 has rotation 15
        // and translation (14, -24, 7).
        record.nodeMatrices[i].rotation.fill(static_cast<std::int16_t>(i + 1));
        record.nodeMatrices[i].translation = {static_cast<std::int32_t>(i),
                                              -static_cast<std::int32_t>(i) - 10, 7};
    }
    record.nodeCount = 200; // beyond the record's table
    ActorPoseBlock block;
    // Set beforehand to show that a copy with parts clears the flag.
    block.withoutPartPoses = 1;
    copyActorPoseBlock(block, record, false);
    EXPECT_EQ(block.partCount, ActorPoseBlock::kMaxParts);
    EXPECT_EQ(block.withoutPartPoses, 0);
    EXPECT_EQ(block.parts[14].rotation[8], 15);
    EXPECT_EQ(block.parts[14].translation, (std::array<std::int32_t, 3>{14, -24, 7}));

    record.nodeCount = 2;
    // Emptied after the copy of fifteen parts, so that part 2 stays blank unless the new copy
    // writes beyond its two parts.
    block = {};
    copyActorPoseBlock(block, record, false);
    EXPECT_EQ(block.partCount, 2);
    EXPECT_EQ(block.parts[1].translation, (std::array<std::int32_t, 3>{1, -11, 7}));
    EXPECT_EQ(block.parts[2], ActorPartPose{});
}

TEST(MissionObjectSlot, WithoutPartsTheFlagIsSetUnlessTheRecordHoldsAHeightOverride) {
    LegacyActorRecord record;
    record.nodeCount = 0;
    ActorPoseBlock block;
    // A stale count, which the copy must bring back to 0.
    block.partCount = 4;
    copyActorPoseBlock(block, record, false);
    EXPECT_EQ(block.partCount, 0);
    EXPECT_EQ(block.withoutPartPoses, 1);
    // The last argument says that the record holds a height override; the flag set by the call
    // before must then be cleared.
    copyActorPoseBlock(block, record, true);
    EXPECT_EQ(block.withoutPartPoses, 0);
}

} // namespace
} // namespace cx::game
