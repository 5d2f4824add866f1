/*
 * Rebuilds lookup table bytes from embedded text in up to three steps, each peeling off one layer:
 * base64 first, then run lengths, then row differences. The order is fixed, because run control
 * bytes exist only after decoding and the differences only after unpacking. The steps share no
 * state, and a malformed packed stream yields an empty vector.
 */
#include "platform/hal/render/smaa/gr_smaa_lookup_codec.h"

#include <array>

namespace {

// Sextets stop at 63, so this marker can't collide with a real value.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> base64Values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotInAlphabet);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}

constexpr std::array<std::uint8_t, 256> kBase64Values = base64Values();

constexpr std::uint8_t kRepeatBit = 0x80;
constexpr std::uint8_t kCountMask = 0x7F;

} // namespace

std::vector<std::uint8_t> GR_SMAADecodeBase64(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // Every four characters give three bytes; the extra 3 cover a partial last group.
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        const std::uint8_t value = kBase64Values[static_cast<unsigned char>(c)];
        if (value == kNotInAlphabet) {
            continue;
        }
        // At most 6 bits are left over before this shift, so the accumulator stays within 12. For
        // "TW", 19 and 22 give 1238: the byte is 1238 >> 4 = 77, and 6 stays in the 4 held bits.
        bits = (bits << 6) | value;
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> held));
            bits &= (1u << held) - 1u;
        }
    }
    return bytes;
}

std::vector<std::uint8_t> GR_SMAAUnpackRuns(std::span<const std::uint8_t> packed, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    std::size_t at = 0;
    while (at < packed.size()) {
        const std::uint8_t control = packed[at++];
        const std::size_t count = std::size_t(control & kCountMask) + 1;
        // The output never exceeds size, so this subtraction can't wrap.
        if (count > size - bytes.size()) {
            return {};
        }
        if ((control & kRepeatBit) != 0) {
            if (at >= packed.size()) {
                return {};
            }
            bytes.insert(bytes.end(), count, packed[at++]);
        } else {
            if (count > packed.size() - at) {
                return {};
            }
            bytes.insert(bytes.end(), packed.begin() + std::ptrdiff_t(at),
                         packed.begin() + std::ptrdiff_t(at + count));
            at += count;
        }
    }
    if (bytes.size() != size) {
        return {};
    }
    return bytes;
}

void GR_SMAAApplyRowDelta(std::span<std::uint8_t> bytes, std::size_t rowBytes) {
    // Ascending order matters: the byte one row up must already be restored. With rows of 2, {10,
    // 20, 5, 250} becomes {10, 20, 15, 14}, since 270 wraps to 14.
    for (std::size_t i = rowBytes; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + bytes[i - rowBytes]);
    }
}
