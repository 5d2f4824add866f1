// HMD animation clips behind the target's part-count byte: a single frame, every key form across several
// frames, a root-motion track, and all sixteen parts keyed.
#include "seeds.h"
#include "support/writers/hmd_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using cx::test::hmdAbsoluteKey;
using cx::test::hmdRelativeKey;

const Bytes kTranslation{5, 0xFB, 7};
const Bytes kSkipped{0x11, 0x22, 0x33}; // after part 0's key in every frame but the first

// The target's input: the part count, then the clip.
Bytes input(std::uint8_t partCount, const Bytes& clip) {
    return cx::fuzz::concat({Bytes{partCount}, clip});
}

// Frame 1 of a clip that keys every part in the mask absolutely, each with its translation.
cx::test::HmdClipFrame firstFrame(std::uint16_t mask, unsigned parts) {
    cx::test::HmdClipFrame frame{1, mask, {}};
    for (unsigned p = 0; p < parts; ++p) {
        if ((mask >> p & 1u) != 0) {
            frame.body = cx::fuzz::concat(
                {frame.body, hmdAbsoluteKey(static_cast<std::int16_t>(100 * p), -1, 4095), kTranslation});
        }
    }
    return frame;
}

} // namespace

CX_FUZZ_SEEDS(hmd_animation_fuzz) {
    seeds.add("one-frame", input(1, cx::test::writeHmdClip({firstFrame(0x0001, 1)})));

    // Three parts; later frames use the 5-, 7- and 10-bit relative keys and an absolute one, and leave a part
    // unkeyed.
    const Bytes forms = cx::test::writeHmdClip({
        firstFrame(0x0003, 3),
        {2, 0x0003, cx::fuzz::concat({hmdRelativeKey(1, -2, 3), kSkipped, hmdRelativeKey(-60, 50, 40)})},
        {3, 0x0002, hmdRelativeKey(-500, 400, 300)},
        {4, 0x0007,
         cx::fuzz::concat({hmdAbsoluteKey(-4096, 32767, -32768), kSkipped, hmdRelativeKey(0, 0, 0),
                           hmdRelativeKey(15, -16, 15)})},
        {5, 0x0000, {}},
    });
    seeds.add("key-forms", input(3, forms));

    // The same frames behind a root-motion track of one record per frame.
    const Bytes motion = cx::test::writeHmdClip(
        {
            firstFrame(0x0001, 1),
            {2, 0x0001, cx::fuzz::concat({hmdRelativeKey(3, 3, 3), kSkipped})},
            {3, 0x0001, cx::fuzz::concat({hmdRelativeKey(-100, 100, 0), kSkipped})},
        },
        std::vector<std::array<std::int8_t, 4>>{{1, 2, 3, 4}, {-1, -2, -3, -4}, {0, 127, -128, 0}});
    seeds.add("root-motion", input(2, motion));

    // Every one of the sixteen parts keyed in every frame.
    std::vector<cx::test::HmdClipFrame> frames{firstFrame(0xFFFF, 16)};
    for (std::uint8_t number = 2; number <= 4; ++number) {
        cx::test::HmdClipFrame frame{number, 0xFFFF, {}};
        for (int p = 0; p < 16; ++p) {
            frame.body = cx::fuzz::concat(
                {frame.body, hmdRelativeKey(p - 8, 8 - p, p * 30), p == 0 ? kSkipped : Bytes{}});
        }
        frames.push_back(frame);
    }
    seeds.add("sixteen-parts", input(16, cx::test::writeHmdClip(frames)));
}
