/*
 * Feeds hand-packed xy words and depths to the frame statistics and compares the whole resulting
 * struct, then checks the text line made from it. A record call raises the submitted count, widens
 * the depth range and then widens the screen range word by word. Ranges start inverted, with the
 * minimum above the maximum, so the first value recorded sets both ends. Collecting has to be
 * switched on before recording, as the default is off.
 */
#include "platform/hal/gte/hal_half_float.h"
#include "render/world/submit/world_frame_stats.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

// The statistics of one world build: each linked packet widens the depth and screen bounds by its xy words,
// truncated toward zero; a frame that does not collect them records nothing; and the loop's line prints them.

namespace cx::platform {
namespace {

// Packs two half floats the way a packet's xy word holds them: x in the low 16 bits, y in the high
// 16.
std::uint32_t xy(float x, float y) {
    return static_cast<std::uint32_t>(Hal_FloatToHalf(x)) | static_cast<std::uint32_t>(Hal_FloatToHalf(y))
                                                                << 16;
}

// The arguments of one record call. The word list may be empty, for a packet that has a depth but
// no screen position.
struct Primitive {
    std::int32_t depth;
    std::vector<std::uint32_t> words;
};

TEST(WorldFrameStats, RecordingWidensTheBoundsByEveryLinkedPacket) {
    // A half with all exponent bits set is infinite when its fraction is zero (0x7C00) and NaN
    // otherwise (0x7E00).
    constexpr std::uint32_t kInfinity = 0x7C00;
    constexpr std::uint32_t kNaN = 0x7E00;
    // The expected values read: enabled, submitted, rejected, depth min and max, x min and max, y
    // min and max. In the first case x spans 10 to 30.5 and is kept as 10..30, while y spans 5.25
    // to 239.9 and is kept as 5..239.
    const struct {
        const char* what;
        std::vector<Primitive> primitives;
        WorldFrameStats expected;
    } cases[] = {
        {"one triangle",
         {{100, {xy(10.0f, 20.0f), xy(30.5f, 5.25f), xy(12.0f, 239.9f)}}},
         {true, 1, 0, 100, 100, 10, 30, 5, 239}},
        {"negative coordinates truncate toward zero",
         {{7, {xy(-3.75f, -95.5f), xy(-0.5f, 0.75f)}}},
         {true, 1, 0, 7, 7, -3, 0, -95, 0}},
        {"depths of several packets",
         {{4095, {xy(383.0f, 1.0f)}}, {1, {xy(0.0f, 0.0f)}}, {2000, {}}},
         {true, 3, 0, 1, 4095, 0, 383, 0, 1}},
        {"a packet without xy words counts and widens the depth only",
         {{50, {}}},
         {true, 1, 0, 50, 50, INT_MAX, INT_MIN, INT_MAX, INT_MIN}},
        // A half that is infinite or NaN has no integer: it widens nothing, the finite half beside it does.
        {"coordinates that are not finite",
         {{9,
           {kInfinity | (xy(0.0f, 12.0f) & 0xFFFF0000u), (xy(-4.0f, 0.0f) & 0xFFFFu) | (kNaN << 16),
            kInfinity | 0x8000u | (kInfinity << 16)}}},
         {true, 1, 0, 9, 9, -4, -4, 12, 12}},
        {"the largest halves",
         {{3, {xy(65504.0f, -65504.0f), xy(-65504.0f, 65504.0f)}}},
         {true, 1, 0, 3, 3, -65504, 65504, -65504, 65504}},
    };
    for (const auto& c : cases) {
        // Fresh statistics for each case, as the ranges only ever widen.
        WorldFrameStats stats{.enabled = true};
        for (const Primitive& primitive : c.primitives) {
            stats.recordPrimitive(primitive.depth, primitive.words);
        }
        EXPECT_EQ(stats, c.expected) << c.what;
    }
}

TEST(WorldFrameStats, AFrameThatDoesNotCollectRecordsNothing) {
    // Default statistics have collecting off, so the call below must leave them equal to a new
    // object.
    WorldFrameStats stats;
    const std::uint32_t words[] = {xy(10.0f, 20.0f)};
    stats.recordPrimitive(100, words);
    EXPECT_EQ(stats, WorldFrameStats{});
    EXPECT_EQ(stats.submitted, 0u);
    EXPECT_EQ(stats.depthMin, INT_MAX);
    EXPECT_EQ(stats.screenMaxX, INT_MIN);
}

TEST(WorldFrameStats, TheGameplayFrameLinePrintsRoomCountsAndMembersInOrder) {
    WorldFrameStats stats{.enabled = true};
    const std::uint32_t words[] = {xy(-12.5f, 3.0f), xy(400.0f, 250.9f)};
    stats.recordPrimitive(17, words);
    // Raises the count and stretches the depth to 4095 but leaves the screen range alone, so the
    // line shows submitted=2 with the first packet's coordinates.
    stats.recordPrimitive(4095, {});
    stats.rejected = 5;
    EXPECT_EQ(formatGameplayFrameLine(stats, 12, 3, 41),
              "Gameplay frame: room=12 models=3 objects=41 submitted=2 rejected=5 depth=17..4095 "
              "screen=(-12..400,3..250)\n");
    // Nothing linked: the start values as they stand.
    EXPECT_EQ(formatGameplayFrameLine(WorldFrameStats{}, 65535, 0, 0),
              "Gameplay frame: room=65535 models=0 objects=0 submitted=0 rejected=0 depth=2147483647..0 "
              "screen=(2147483647..-2147483648,2147483647..-2147483648)\n");
    // Gives the counts their longest text: 20 digits each, with size_t taken as 64 bits wide. A
    // fixed buffer sized for ordinary frames would cut this line short.
    WorldFrameStats huge;
    huge.submitted = UINT64_MAX;
    huge.rejected = UINT64_MAX;
    huge.depthMin = INT_MIN;
    EXPECT_EQ(formatGameplayFrameLine(huge, 65535, SIZE_MAX, SIZE_MAX),
              "Gameplay frame: room=65535 models=18446744073709551615 objects=18446744073709551615 "
              "submitted=18446744073709551615 rejected=18446744073709551615 depth=-2147483648..0 "
              "screen=(2147483647..-2147483648,2147483647..-2147483648)\n")
        << "the widest line is whole";
}

} // namespace
} // namespace cx::platform
