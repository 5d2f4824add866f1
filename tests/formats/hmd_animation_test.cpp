/*
 * Checks how parseHmdAnimation turns a clip into per-frame poses, and which message it gives for
 * broken clips. The tests build clips with writeHmdClip from a frame number, a mask of keyed parts
 * and raw key bytes, which must follow the mask from the lowest part up. Later keys add to or
 * replace the rotation reached so far, so an expected pose depends on the frames before it.
 */
#include "formats/hmd_animation.h"
#include "support/expect_error.h"
#include "support/writers/hmd_writer.h"

#include <gtest/gtest.h>

namespace cx::game {
namespace {

using test::hmdAbsoluteKey;
using test::HmdClipFrame;
using test::hmdRelativeKey;
using test::invalidDataMessage;
using test::writeHmdClip;
using Bytes = std::vector<std::uint8_t>;
using Triple = std::array<std::int16_t, 3>;

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Translation bytes follow the keys of frame 1 only; a part first keyed later has none.
const Bytes kNoTranslation{0, 0, 0};
const Bytes kSkipped{0x11, 0x22, 0x33}; // the unused bytes after part 0's key in later frames

TEST(HmdAnimation, DecodesEveryKeyFormAndAppliesIt) {
    const struct {
        const char* label;
        Triple start; // absolute rotation of frame 1
        // The top bits of a key select its form: 0 for three 5-bit deltas, 100 for three 7-bit
        // ones, 11 for three 10-bit ones, and 101 for an absolute key with a 13-bit x and 16-bit y
        // and z. In 0x1234 the deltas are 4, 17 and 20, read as 4, -15 and -12, so 100, 100, 100
        // becomes 104, 85, 88.
        Bytes key;    // part 0's key in frame 2
        Triple expected;
    } cases[] = {
        {"2-byte relative", {100, 100, 100}, {0x12, 0x34}, {104, 85, 88}},
        {"3-byte relative", {0, 0, 0}, {0x9F, 0xE0, 0x3F}, {-1, -64, 63}},
        {"4-byte relative", {0, 0, 0}, {0xDF, 0xF8, 0x03, 0xFF}, {511, -512, -1}},
        {"relative wraps at 16 bits", {0, 32767, -32768}, hmdRelativeKey(-1, 1, -1), {-1, -32768, 32767}},
        {"absolute", {5, 5, 5}, {0xBF, 0xFF, 0x80, 0x00, 0x7F, 0xFF}, {-1, -32768, 32767}},
        {"absolute 13-bit x", {5, 5, 5}, hmdAbsoluteKey(4095, 1, -1), {4095, 1, -1}},
    };
    for (const auto& c : cases) {
        // Frame 1 needs an absolute key, since a relative one has nothing to add to and is
        // refused.
        const Bytes clip = writeHmdClip({
            {1, 0x0001, join({hmdAbsoluteKey(c.start[0], c.start[1], c.start[2]), kNoTranslation})},
            {2, 0x0001, join({c.key, kSkipped})},
        });
        const HmdAnimation animation = parseHmdAnimation(clip, 1);
        ASSERT_EQ(animation.frames.size(), 2u) << c.label;
        EXPECT_EQ(animation.frames[0].poses[0].rotation, c.start) << c.label;
        EXPECT_EQ(animation.frames[1].poses[0].rotation, c.expected) << c.label;
    }
}

TEST(HmdAnimation, EveryFrameCarriesTheWholePoseReachedSoFar) {
    // Three parts: frame 1 keys parts 0 and 1 with translations, frame 2 only part 1 (no extra bytes), frame
    // 3 parts 0 and 1 (extra bytes after part 0's key only). Part 2 is never keyed.
    const Bytes clip = writeHmdClip({
        {1, 0x0003,
         join({hmdAbsoluteKey(10, 20, 30),
               {0x05, 0xFE, 0x80},
               hmdAbsoluteKey(-1, -2, -3),
               {0x7F, 0x80, 0xFF}})},
        {2, 0x0002, hmdRelativeKey(1, 1, 1)},
        {3, 0x0003, join({hmdRelativeKey(100, 0, -100), kSkipped, hmdAbsoluteKey(7, 8, 9)})},
    });
    const HmdAnimation animation = parseHmdAnimation(clip, 3);

    EXPECT_EQ(animation.partCount, 3u);
    EXPECT_EQ(animation.lastFrame, 3);
    EXPECT_FALSE(animation.hasRootMotion);
    EXPECT_TRUE(animation.rootMotion.empty());
    EXPECT_EQ(animation.animatedParts, 0x0003);
    ASSERT_EQ(animation.frames.size(), 3u);

    const HmdPartPose rest{};
    // The translation bytes 0x05, 0xFE, 0x80 are signed, 5, -2 and -128, and y changes sign on
    // reading.
    const HmdPartPose part0First{{10, 20, 30}, {5, 2, -128}};
    // The y byte 0x80 is -128 and becomes 128, which no longer fits in a signed byte, so the pose
    // needs a wider type.
    const HmdPartPose part1First{{-1, -2, -3}, {127, 128, -1}};
    // Frame number, keyed parts, parts seen so far, then the full pose. The delta in frame 2 takes
    // part 1 from (-1, -2, -3) to (0, -1, -2). Translations stay those of frame 1, so a parser
    // that read the nonzero skipped bytes as a translation would fail in frame 3.
    const HmdAnimationFrame expected[] = {
        {1, 0x0003, 0x0003, {part0First, part1First, rest}},
        {2, 0x0002, 0x0003, {part0First, {{0, -1, -2}, {127, 128, -1}}, rest}},
        {3, 0x0003, 0x0003, {{{110, 20, -70}, {5, 2, -128}}, {{7, 8, 9}, {127, 128, -1}}, rest}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(animation.frames[i], expected[i]) << "frame " << i + 1;
    }
}

TEST(HmdAnimation, SeenMaskGrowsWithEachNewlyKeyedPart) {
    // Frame 2 keys nothing but must be present to keep the numbers contiguous, and it repeats the
    // mask seen so far.
    const Bytes clip = writeHmdClip({
        {1, 0x0002, join({hmdAbsoluteKey(1, 1, 1), kNoTranslation})},
        {2, 0x0000, {}},
        {3, 0x8000, hmdAbsoluteKey(2, 2, 2)},
    });
    // Mask bit 15 stands for part 15, so this clip needs all 16 parts.
    const HmdAnimation animation = parseHmdAnimation(clip, 16);
    ASSERT_EQ(animation.frames.size(), 3u);
    EXPECT_EQ(animation.frames[0].seenMask, 0x0002);
    EXPECT_EQ(animation.frames[1].seenMask, 0x0002);
    EXPECT_EQ(animation.frames[2].seenMask, 0x8002);
    EXPECT_EQ(animation.frames[2].poses[15].rotation, (Triple{2, 2, 2}));
    EXPECT_EQ(animation.frames[2].poses[1].rotation, (Triple{1, 1, 1}));
    EXPECT_EQ(animation.animatedParts, 0x8002);
}

TEST(HmdAnimation, ReadsOneRootMotionRecordPerFrame) {
    // The second frame keys no part, yet it needs a root-motion record of its own.
    const Bytes clip = writeHmdClip(
        {
            {1, 0x0001, join({hmdAbsoluteKey(0, 0, 0), kNoTranslation})},
            {2, 0x0000, {}},
        },
        std::vector<std::array<std::int8_t, 4>>{{1, -2, 3, -4}, {-128, 127, 0, 5}});
    const HmdAnimation animation = parseHmdAnimation(clip, 1);
    EXPECT_TRUE(animation.hasRootMotion);
    EXPECT_EQ(animation.rootMotion,
              (std::vector<std::array<std::int8_t, 4>>{{1, -2, 3, -4}, {-128, 127, 0, 5}}));
    EXPECT_EQ(animation.lastFrame, 2);
}

TEST(HmdAnimation, RefusesEveryBrokenRuleWithItsMessage) {
    const Bytes firstKey = join({hmdAbsoluteKey(0, 0, 0), kNoTranslation});
    const Bytes oneFrame = writeHmdClip({{1, 0x0001, firstKey}});
    // A root-motion block before the clip: 0xEA, the block length 12 in two little-endian bytes, a
    // zero byte, one 4-byte record, then 0xEF 0xEF 0 0. The length is also the offset where the
    // animation starts, so it must leave bytes after it.
    const Bytes rootOneRecord = join({{0xEA, 0x0C, 0x00, 0x00, 1, 2, 3, 4, 0xEF, 0xEF, 0, 0}, oneFrame});
    // Works on a copy, so the shared clips stay intact for the other cases; at() throws if the
    // offset is outside the clip.
    const auto withByte = [](Bytes bytes, std::size_t offset, std::uint8_t value) {
        bytes.at(offset) = value;
        return bytes;
    };
    const auto cut = [](Bytes bytes, std::size_t length) {
        bytes.resize(length);
        return bytes;
    };
    const struct {
        const char* label;
        // A clip ends with 0xFA 0xFC, and 0xFA also opens a frame. Cutting one byte leaves a lone
        // 0xFA, reported as truncated; cutting both ends the clip right after a whole frame,
        // reported as unterminated.
        Bytes clip;
        // Must be 1 to 16, one part per mask bit. A mask bit at or above the count is refused: bit
        // 15 passes with 16 parts and fails with 15.
        std::uint64_t partCount;
        const char* message; // "" when the clip is valid
    } cases[] = {
        {"no parts", oneFrame, 0, "Invalid HMD animation dimensions"},
        {"17 parts", oneFrame, 17, "Invalid HMD animation dimensions"},
        {"empty", {}, 1, "Invalid HMD animation dimensions"},
        {"part 15 of 16", writeHmdClip({{1, 0x8000, firstKey}}), 16, ""},
        {"part 15 of 15", writeHmdClip({{1, 0x8000, firstKey}}), 15,
         "HMD animation references an invalid part"},
        {"part 1 of 1", writeHmdClip({{1, 0x0002, firstKey}}), 1, "HMD animation references an invalid part"},
        {"only the end marker", {0xFA, 0xFC}, 1, "Unterminated HMD animation"},
        {"no end marker", cut(oneFrame, oneFrame.size() - 2), 1, "Unterminated HMD animation"},
        {"wrong frame marker", withByte(oneFrame, 0, 0xFB), 1, "Invalid HMD animation frame marker"},
        {"wrong end marker", withByte(oneFrame, oneFrame.size() - 2, 0x00), 1,
         "Invalid HMD animation frame marker"},
        {"marker at the very end", cut(oneFrame, oneFrame.size() - 1), 1, "Truncated HMD animation"},
        {"first frame numbered 2", writeHmdClip({{2, 0x0001, firstKey}}), 1,
         "HMD animation frames are not contiguous"},
        {"first frame numbered 0", writeHmdClip({{0, 0x0001, firstKey}}), 1,
         "HMD animation frames are not contiguous"},
        {"frames 1 then 3", writeHmdClip({{1, 0x0001, firstKey}, {3, 0x0000, {}}}), 1,
         "HMD animation frames are not contiguous"},
        {"mask cut short", Bytes{0xFA, 0x01, 0x00}, 1, "Truncated HMD animation"},
        {"key cut short", join({{0xFA, 0x01, 0x00, 0x01}, cut(hmdAbsoluteKey(1, 1, 1), 5)}), 1,
         "Truncated HMD animation"},
        {"translation cut short", join({{0xFA, 0x01, 0x00, 0x01}, hmdAbsoluteKey(1, 1, 1), {0, 0}}), 1,
         "Truncated HMD animation"},
        {"skipped bytes cut short",
         join(
             {{0xFA, 0x01, 0x00, 0x01}, firstKey, {0xFA, 0x02, 0x00, 0x01}, hmdRelativeKey(1, 1, 1), {0, 0}}),
         1, "Truncated HMD animation"},
        {"relative first key", writeHmdClip({{1, 0x0001, {0x12, 0x34, 0, 0, 0}}}), 1,
         "HMD animation has a relative first key"},
        {"root motion, one record, one frame", rootOneRecord, 1, ""},
        {"root motion, one record, two frames",
         join({{0xEA, 0x0C, 0x00, 0x00, 1, 2, 3, 4, 0xEF, 0xEF, 0, 0},
               writeHmdClip({{1, 0x0001, firstKey}, {2, 0x0000, {}}})}),
         1, "HMD root-motion track does not match its animation"},
        {"root motion, 3 bytes", {0xEA, 0x0C, 0x00}, 1, "Truncated HMD root-motion header"},
        {"root motion, L = 10", withByte(rootOneRecord, 1, 10), 1, "Invalid HMD root-motion boundary"},
        {"root motion, L = 4", withByte(rootOneRecord, 1, 4), 1, "Invalid HMD root-motion boundary"},
        {"root motion, byte 3 = 1", withByte(rootOneRecord, 3, 1), 1, "Invalid HMD root-motion boundary"},
        {"root motion, no 0xEF 0xEF", withByte(rootOneRecord, 9, 0xEE), 1,
         "Invalid HMD root-motion boundary"},
        {"root motion, L = file size", cut(rootOneRecord, 12), 1, "Invalid HMD root-motion boundary"},
        {"root motion, L past the file", withByte(rootOneRecord, 2, 0xFF), 1,
         "Invalid HMD root-motion boundary"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invalidDataMessage([&] { parseHmdAnimation(c.clip, c.partCount); }), c.message) << c.label;
    }
}

} // namespace
} // namespace cx::game
