/*
 * Turns table bytes into compact text in three separate steps: differences between rows, then run
 * packing, then base64. The caller chains them in that order, and decoding has to undo them in
 * reverse. The delta goes first because a row that repeats the one above becomes zeros, which pack
 * into short runs.
 */
#include "platform/hal/render/smaa/generator/smaa_table_packing.h"

#include <algorithm>

namespace {

constexpr std::size_t kLongestRun = 128;
// A repeat costs two bytes, so coding a pair would save nothing.
constexpr std::size_t kShortestRepeat = 3;

// Length of the run of equal bytes starting at `at`, up to the longest run.
std::size_t repeatLength(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::size_t length = 1;
    while (at + length < bytes.size() && length < kLongestRun && bytes[at + length] == bytes[at]) {
        ++length;
    }
    return length;
}

} // namespace

std::vector<std::uint8_t> GR_SMAARowDelta(std::span<const std::uint8_t> bytes, std::size_t rowBytes) {
    std::vector<std::uint8_t> delta(bytes.begin(), bytes.end());
    // Subtracts the original byte one row up, modulo 256: 3 below 5 gives 254, and adding 5 wraps
    // back to 3. The first row stays unchanged.
    for (std::size_t i = rowBytes; i < bytes.size(); ++i) {
        delta[i] = static_cast<std::uint8_t>(bytes[i] - bytes[i - rowBytes]);
    }
    return delta;
}

std::vector<std::uint8_t> GR_SMAAPackRuns(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> packed;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t repeat = repeatLength(bytes, at);
        if (repeat >= kShortestRepeat) {
            // The high bit marks a repeat and the low seven bits hold the length less one, so five
            // bytes of 7 become 0x84 0x07.
            packed.push_back(static_cast<std::uint8_t>(0x80 | (repeat - 1)));
            packed.push_back(bytes[at]);
            at += repeat;
            continue;
        }
        // A literal run lasts until a repeat worth coding starts.
        std::size_t end = at;
        // No repeat starts at the first position, so the run holds at least one byte and its
        // header stays within 0 to 127.
        while (end < bytes.size() && end - at < kLongestRun && repeatLength(bytes, end) < kShortestRepeat) {
            ++end;
        }
        packed.push_back(static_cast<std::uint8_t>(end - at - 1));
        packed.insert(packed.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end));
        at = end;
    }
    return packed;
}

std::string GR_SMAAEncodeBase64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (left > 1) {
            group |= std::uint32_t(bytes[i + 1]) << 8;
        }
        if (left > 2) {
            group |= bytes[i + 2];
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // Bytes left plus one characters carry data, and padding fills the rest: a lone 0xFF
            // gives "/w==".
            text.push_back(k <= left ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return text;
}
