// Skinned figures for the skinning and drawing target: the synthetic missions' five-box figure in its rest
// pose, under a frame, with a covering and a short pose block, with marks, semi-transparent, and seen from
// close enough that the near plane cuts it.
#include "seeds.h"
#include "support/session/synthetic_models.h"

#include <array>
#include <vector>

namespace {

std::vector<std::uint8_t> figureInput(std::uint8_t flags, std::uint8_t poseCount, std::int8_t eyeX, std::int8_t eyeZ) {
    std::vector<std::uint8_t> input{flags, poseCount, static_cast<std::uint8_t>(eyeX), static_cast<std::uint8_t>(eyeZ), 12};
    // Twelve marks: the head's box, a repeat and one past the model.
    const std::array<std::uint16_t, 12> marks{24, 25, 26, 27, 28, 29, 30, 31, 24, 39, 40, 999};
    for (const std::uint16_t mark : marks) {
        cx::fuzz::appendLe(input, mark, 2);
    }
    for (std::uint8_t i = 0; i < 16; ++i) {
        input.push_back(static_cast<std::uint8_t>(i * 37));
    }
    input.insert(input.end(), {0x03, 0x00, 0x1C});
    const std::vector<std::uint8_t> hmd = cx::test::syntheticSkinnedHmd("GUARD");
    input.insert(input.end(), hmd.begin(), hmd.end());
    return input;
}

} // namespace

CX_FUZZ_SEEDS(actor_skinning_fuzz) {
    seeds.add("rest-pose", figureInput(0, 0, 0, 0));
    seeds.add("posed-with-upper-body", figureInput(4 | 8, 0, 0, 0));
    seeds.add("pose-block-covering", figureInput(4 | 2, 5, 0, 0));
    seeds.add("pose-block-short", figureInput(4 | 16, 4, 0, 0));
    seeds.add("semi-transparent-override", figureInput(1 | 64 | 2, 0, 8, 0));
    seeds.add("near-plane", figureInput(4, 0, 0, 48));
    seeds.add("list-nearly-full", figureInput(32 | 4, 0, -8, 20));
}
