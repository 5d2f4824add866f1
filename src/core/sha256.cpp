/*
 * Hashes a byte span held in memory into its SHA-256 digest in one call. sha256 starts from the
 * fixed initial state, runs compress over the whole blocks in place, then pads what is left in a
 * small stack buffer and compresses that too. The eight state words carry the result from one
 * compress call to the next, so blocks must go in message order.
 */
#include "core/sha256.h"

#include <cstring>

namespace cx::core {
namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::size_t kBlockSize = 64;

constexpr std::uint32_t rotr(std::uint32_t x, int n) noexcept {
    // n must stay within 1 to 31, because a 32-bit shift by 32 is undefined; the callers pass 2 to
    // 25.
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t loadBe32(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

constexpr std::uint32_t bigSigma0(std::uint32_t x) noexcept {
    return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22);
}
constexpr std::uint32_t bigSigma1(std::uint32_t x) noexcept {
    return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25);
}
constexpr std::uint32_t smallSigma0(std::uint32_t x) noexcept {
    return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3);
}
constexpr std::uint32_t smallSigma1(std::uint32_t x) noexcept {
    return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10);
}

// One round with the working variables passed by role: instead of shifting eight values along every round,
// the caller rotates which variable plays which role, so a round is only its arithmetic.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t kw) noexcept {
    // The g ^ (e & (f ^ g)) term takes f's bit where e has a 1 and g's bit where it has a 0. The
    // old h is consumed here, before it is overwritten below.
    const std::uint32_t t1 = h + bigSigma1(e) + (g ^ (e & (f ^ g))) + kw;
    // The last term is the bitwise majority of a, b and c.
    const std::uint32_t t2 = bigSigma0(a) + ((a & b) | (c & (a | b)));
    d += t1;
    h = t1 + t2;
}

// Compresses count consecutive 64-byte blocks into state. The message schedule lives in a ring of 16 words.
void compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) noexcept {
    std::uint32_t w[16];
    for (; count > 0; --count, blocks += kBlockSize) {
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 16; ++i) {
            w[i] = loadBe32(blocks + 4 * i);
        }
        for (int i = 0; i < 64; i += 8) {
            if (i >= 16) {
                for (int j = i; j < i + 8; ++j) {
                    // Slot j & 15 still holds word j - 16, so += supplies that term of the sum.
                    // For j = 16, slot 0 gains terms from words 14, 9 and 1.
                    w[j & 15] +=
                        smallSigma1(w[(j - 2) & 15]) + w[(j - 7) & 15] + smallSigma0(w[(j - 15) & 15]);
                }
            }
            const std::uint32_t* k = kRoundConstants + i;
            // i & 15 is 0 or 8, so m[0] to m[7] stay inside the ring.
            const std::uint32_t* m = w + (i & 15);
            // Each call moves the arguments one place, so the variable just written as h serves as
            // the next a. After eight calls every name is back in its own role and the loop can
            // repeat unchanged.
            round(a, b, c, d, e, f, g, h, k[0] + m[0]);
            round(h, a, b, c, d, e, f, g, k[1] + m[1]);
            round(g, h, a, b, c, d, e, f, k[2] + m[2]);
            round(f, g, h, a, b, c, d, e, k[3] + m[3]);
            round(e, f, g, h, a, b, c, d, k[4] + m[4]);
            round(d, e, f, g, h, a, b, c, k[5] + m[5]);
            round(c, d, e, f, g, h, a, b, k[6] + m[6]);
            round(b, c, d, e, f, g, h, a, k[7] + m[7]);
        }
        // Adding the block's result to the previous state chains the blocks together.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

} // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) noexcept {
    std::uint32_t state[8];
    std::memcpy(state, kInitialState, sizeof state);

    const std::size_t wholeBlocks = bytes.size() / kBlockSize;
    compress(state, bytes.data(), wholeBlocks);

    // The tail, the 0x80 marker and the 64-bit bit length fill one block, or two when fewer than 9 bytes
    // remain after the tail.
    std::uint8_t last[2 * kBlockSize] = {};
    const std::size_t tail = bytes.size() - wholeBlocks * kBlockSize;
    // An empty span may have a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (tail != 0) {
        std::memcpy(last, bytes.data() + wholeBlocks * kBlockSize, tail);
    }
    last[tail] = 0x80;
    // A tail of 55 bytes gives 64 and fits one block; 56 gives 65 and needs two.
    const std::size_t lastBlocks = tail + 9 <= kBlockSize ? 1 : 2;
    const std::uint64_t bitLength = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) {
        // Writes the length big-endian, its lowest byte last in the final block.
        last[lastBlocks * kBlockSize - 1 - i] = static_cast<std::uint8_t>(bitLength >> (8 * i));
    }
    compress(state, last, lastBlocks);

    Sha256Digest digest;
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
    }
    return digest;
}

} // namespace cx::core
