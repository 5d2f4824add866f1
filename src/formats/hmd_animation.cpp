/*
 * Decodes a keyed animation clip into the complete pose of each part after each frame. An optional
 * root-motion track is read first, and its length tells the frame loop where to start. The loop
 * then moves a single cursor through markers, masks and keys, with decodeHmdKey pushing it past
 * each key. Relative keys add to poses carried over from the previous frame, so frames can only be
 * decoded in order from frame 1. A clip is returned only once the end marker is reached; any
 * broken rule throws instead.
 */
#include "formats/hmd_animation.h"

#include "core/byte_reader.h"

namespace cx::game {
namespace {

using core::ByteSpan;
using core::throwInvalidData;

constexpr std::uint8_t kRootMotionMarker = 0xEA;
constexpr std::uint8_t kRootMotionEnd = 0xEF;
constexpr std::uint8_t kFrameMarker = 0xFA;
constexpr std::uint8_t kEndMarker = 0xFC; // in the frame-number byte after a frame marker
constexpr std::uint64_t kMaxParts = 16;   // the part mask is 16 bits wide

constexpr const char* kTruncated = "Truncated HMD animation";
constexpr const char* kUnterminated = "Unterminated HMD animation";

// Without a track, length stays 0 and the frame loop starts at the first byte.
struct HmdRootMotion {
    std::uint64_t length = 0; // where the frames start
    bool present = false;
    std::vector<std::array<std::int8_t, 4>> records;
};

// Reads bytes[0] unchecked, so the caller must rule out empty input first.
HmdRootMotion readHmdRootMotion(ByteSpan bytes) {
    HmdRootMotion motion;
    if (bytes[0] != kRootMotionMarker) {
        return motion;
    }
    if (bytes.size() < 4) {
        throwInvalidData("Truncated HMD root-motion header");
    }
    const std::uint64_t length = core::loadLe16(bytes.data() + 1);
    // The length covers the 4-byte header, the records and a 4-byte trailer that opens with two
    // end bytes, so 8 means no records. The range tests come before the trailer reads because they
    // keep those indices inside the data.
    if (bytes[3] != 0 || length < 8 || length >= bytes.size() || bytes[length - 4] != kRootMotionEnd ||
        bytes[length - 3] != kRootMotionEnd || length % 4 != 0) {
        throwInvalidData("Invalid HMD root-motion boundary");
    }
    motion.length = length;
    motion.present = true;
    // A length of 16 gives (16 - 8) / 4 = 2 records, at offsets 4 and 8.
    motion.records.reserve((length - 8) / 4);
    for (std::uint64_t offset = 4; offset < length - 4; offset += 4) {
        motion.records.push_back(
            {static_cast<std::int8_t>(bytes[offset]), static_cast<std::int8_t>(bytes[offset + 1]),
             static_cast<std::int8_t>(bytes[offset + 2]), static_cast<std::int8_t>(bytes[offset + 3])});
    }
    return motion;
}

struct HmdKey {
    std::array<std::int16_t, 3> value{};
    bool absolute = false;
};

// The signed field of `bits` bits that starts at bit `shift` of a big-endian key word.
std::int16_t signedField(std::uint64_t word, unsigned shift, unsigned bits) {
    const std::int64_t raw = static_cast<std::int64_t>((word >> shift) & ((1ull << bits) - 1));
    // Flipping the sign bit and subtracting its weight extends the sign: with 5 bits, raw 31
    // becomes 15 - 16 = -1 and raw 15 becomes 31 - 16 = 15.
    const std::int64_t sign = std::int64_t{1} << (bits - 1);
    return static_cast<std::int16_t>((raw ^ sign) - sign);
}

// Keys come in four forms told apart by the first byte's high bits: 0 -> 2 bytes of 5-bit fields,
// 100 -> 3 bytes of 7-bit fields, 11 -> 4 bytes of 10-bit fields (all relative), 101 -> 6 bytes absolute.
HmdKey decodeHmdKey(ByteSpan bytes, std::uint64_t& position) {
    // Only peeks: the first byte also holds field bits, so it is read again as part of the word.
    const std::uint8_t first = core::readU8(bytes, position, kTruncated);
    std::uint64_t length = 6;
    if ((first & 0x80) == 0) {
        length = 2;
    } else if ((first & 0xE0) == 0x80) {
        length = 3;
    } else if ((first & 0xC0) == 0xC0) {
        length = 4;
    }
    core::requireRange(bytes, position, length, kTruncated);
    std::uint64_t word = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
        word = (word << 8) | bytes[position + i];
    }
    position += length;

    HmdKey key;
    switch (length) {
    case 2:
        // The fields fill all bits below the form tag. Bytes 04 1F make the word 0x041F, which
        // splits into 1, 0 and -1.
        key.value = {signedField(word, 10, 5), signedField(word, 5, 5), signedField(word, 0, 5)};
        break;
    case 3:
        key.value = {signedField(word, 14, 7), signedField(word, 7, 7), signedField(word, 0, 7)};
        break;
    case 4:
        key.value = {signedField(word, 20, 10), signedField(word, 10, 10), signedField(word, 0, 10)};
        break;
    default:
        // The three tag bits leave x only 13 bits, -4096 to 4095, while y and z get a full 16.
        key.value = {signedField(word, 32, 13), signedField(word, 16, 16), signedField(word, 0, 16)};
        key.absolute = true;
        break;
    }
    return key;
}

// Relative keys add modulo 65536, so an angle wraps instead of overflowing: 32767 plus 1 gives
// -32768.
void applyKey(const HmdKey& key, std::array<std::int16_t, 3>& rotation) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        rotation[axis] = key.absolute
                             ? key.value[axis]
                             : static_cast<std::int16_t>(static_cast<std::uint16_t>(rotation[axis]) +
                                                         static_cast<std::uint16_t>(key.value[axis]));
    }
}

} // namespace

HmdAnimation parseHmdAnimation(std::span<const std::uint8_t> bytes, std::uint64_t partCount) {
    if (partCount == 0 || partCount > kMaxParts || bytes.empty()) {
        throwInvalidData("Invalid HMD animation dimensions");
    }
    HmdRootMotion motion = readHmdRootMotion(bytes);

    HmdAnimation clip;
    clip.partCount = partCount;
    clip.hasRootMotion = motion.present;
    std::vector<HmdPartPose> poses(partCount);
    // Marks the mask bits that have no part: 3 parts give 0xFFF8, and 16 parts give 0, which
    // allows every bit.
    const std::uint16_t invalidParts = static_cast<std::uint16_t>(0xFFFFu << partCount);
    std::uint16_t seenMask = 0;
    const std::uint64_t size = bytes.size();

    // At the top of each pass p must stand on a frame marker.
    for (std::uint64_t p = motion.length;;) {
        if (p >= size) {
            throwInvalidData(kUnterminated);
        }
        if (bytes[p] != kFrameMarker) {
            throwInvalidData("Invalid HMD animation frame marker");
        }
        const std::uint8_t number = core::readU8(bytes, p + 1, kTruncated);
        // Tested before the frame number, so 252 (0xFC) always ends the clip and a clip holds at
        // most 251 frames.
        if (number == kEndMarker) {
            if (clip.frames.empty()) {
                throwInvalidData(kUnterminated);
            }
            // The frame count is known only here, so the one-record-per-frame rule has to wait
            // until the end.
            if (motion.present && motion.records.size() != clip.frames.size()) {
                throwInvalidData("HMD root-motion track does not match its animation");
            }
            clip.lastFrame = clip.frames.back().number;
            clip.rootMotion = std::move(motion.records);
            return clip;
        }
        if (number == 0 || number != clip.frames.size() + 1) {
            throwInvalidData("HMD animation frames are not contiguous");
        }
        core::requireRange(bytes, p + 2, 2, kTruncated);
        // The mask is big-endian, unlike the little-endian root-motion length.
        const std::uint16_t mask = static_cast<std::uint16_t>((bytes[p + 2] << 8) | bytes[p + 3]);
        if ((mask & invalidParts) != 0) {
            throwInvalidData("HMD animation references an invalid part");
        }
        p += 4;
        // Keys are stored in ascending part order, one for each set mask bit.
        for (std::uint64_t part = 0; part < partCount; ++part) {
            if ((mask & (1u << part)) == 0) {
                continue;
            }
            const HmdKey key = decodeHmdKey(bytes, p);
            if (number == 1 && !key.absolute) {
                throwInvalidData("HMD animation has a relative first key");
            }
            applyKey(key, poses[part].rotation);
            // Frame 1 gives each keyed part its translation (y stored negated); later frames carry three
            // bytes after part 0's key that nothing uses.
            if (number == 1 || part == 0) {
                core::requireRange(bytes, p, 3, kTruncated);
                if (number == 1) {
                    const auto b = [&](std::uint64_t i) { return static_cast<std::int8_t>(bytes[p + i]); };
                    // Negating after promotion to int lets a stored -128 become 128. A part that
                    // frame 1 does not key keeps a zero translation for the whole clip.
                    poses[part].translation = {b(0), static_cast<std::int16_t>(-b(1)), b(2)};
                }
                p += 3;
            }
            seenMask = static_cast<std::uint16_t>(seenMask | (1u << part));
        }
        // Stores a copy of the running poses, so later keys leave earlier frames unchanged.
        clip.frames.push_back({number, mask, seenMask, poses});
        clip.animatedParts = static_cast<std::uint16_t>(clip.animatedParts | mask);
        if (p >= size) {
            throwInvalidData(kUnterminated);
        }
    }
}

} // namespace cx::game
