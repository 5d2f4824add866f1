// SCRIM copy inputs in the target's framing (selection, displayed frame, room, active flag, the ring, the queued
// phases, then extra moves and their bank): the synthetic level's ring queued for older, displayed and newer
// frames, an idle SCRIM, and a ring crossing a page edge.
#include "seeds.h"
#include "support/session/synthetic_models.h"

#include <cstring>
#include <vector>

namespace {

using cx::fuzz::appendLe;

void appendMoves(std::vector<std::uint8_t>& out, const std::vector<cx::game::LegacyVramMove>& moves) {
    out.push_back(static_cast<std::uint8_t>(moves.size()));
    for (const cx::game::LegacyVramMove& move : moves) {
        for (const std::int16_t field : {move.sourceX, move.sourceY, move.width, move.height, move.destinationX,
                                         move.destinationY}) {
            appendLe(out, std::uint16_t(field), 2);
        }
    }
}

std::vector<std::uint8_t> input(std::uint8_t selection, std::uint8_t displayed, bool active,
                                const std::vector<cx::game::LegacyVramMove>& ring,
                                const std::vector<std::uint8_t>& frames,
                                const std::vector<cx::game::LegacyVramMove>& extra) {
    std::vector<std::uint8_t> out{selection, displayed, 0, static_cast<std::uint8_t>(active ? 1 : 0)};
    appendMoves(out, ring);
    out.push_back(static_cast<std::uint8_t>(frames.size()));
    for (const std::uint8_t frame : frames) {
        out.push_back(frame);
        out.push_back(1); // the ring itself
    }
    appendMoves(out, extra);
    out.push_back(0); // bank 0
    return out;
}

} // namespace

CX_FUZZ_SEEDS(retail_scrim_copies_fuzz) {
    const std::vector<cx::game::LegacyVramMove> ring = cx::test::syntheticScrimRing();
    const std::vector<cx::game::LegacyVramMove> extra{{13 * 64, 0, 32, 64, 13 * 64 + 16, 32},
                                                      {12 * 64, 10, 64, 10, 13 * 64, 200}};
    seeds.add("older-frames", input(0, 102, true, ring, {100, 101, 102}, extra));
    seeds.add("displayed-frame", input(1, 102, true, ring, {100, 101, 102}, extra));
    seeds.add("up-to", input(2, 102, true, ring, {100, 101, 102}, extra));
    seeds.add("newer-than-displayed", input(0, 102, true, ring, {101, 103}, {}));
    seeds.add("idle", input(2, 50, false, {}, {}, {}));
    std::vector<cx::game::LegacyVramMove> crossing = ring;
    crossing[3] = {13 * 64 + 30, 0, 40, 8, 13 * 64, 16};
    seeds.add("crossing", input(2, 102, true, crossing, {102}, {}));
}
