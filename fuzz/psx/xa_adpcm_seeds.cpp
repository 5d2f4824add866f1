// XA audio sectors in the target's framing (decoder state, control byte, capacity, sector): each coding
// (mono or stereo, 4 or 8 bits, 18,900 or 37,800 Hz) from the reset state, and sectors that continue a
// stream, change its rate or start another channel, with the state the decoder itself left behind.
#include "psx/cdrom/xa_adpcm.h"
#include "seeds.h"
#include "support/writers/xa_sector_writer.h"

#include <cstring>

namespace {

using cx::psx::XaAdpcmDecoderState;

// The state as the target reads it back: history, rings, reserved word, then the six byte fields.
std::vector<std::uint8_t> stateBytes(const XaAdpcmDecoderState& state) {
    std::vector<std::uint8_t> out(16 + 128 + 4);
    std::memcpy(out.data(), state.history.data(), 16);
    std::memcpy(out.data() + 16, state.rings.data(), 128);
    std::memcpy(out.data() + 144, &state.reserved, 4);
    out.insert(out.end(), {state.ringPosition, state.phase, state.lastFile, state.lastChannel,
                           state.lastCoding, static_cast<std::uint8_t>(state.started)});
    return out;
}

std::vector<std::uint8_t> sector(std::uint8_t coding, std::uint32_t seed, std::uint8_t channel = 0) {
    cx::test::XaSectorSpec spec;
    spec.lba = 1000 + seed;
    spec.channel = channel;
    spec.coding = coding;
    spec.groups = cx::test::randomXaSoundGroups(seed);
    return cx::test::writeXaSector(spec);
}

// Control byte 0 (the sector as it is, 2352 bytes) and the largest capacity.
std::vector<std::uint8_t> input(const XaAdpcmDecoderState& state, const std::vector<std::uint8_t>& bytes) {
    return cx::fuzz::concat({stateBytes(state), std::vector<std::uint8_t>{0x00, 0xFF, 0xFF}, bytes});
}

} // namespace

CX_FUZZ_SEEDS(xa_adpcm_fuzz) {
    const XaAdpcmDecoderState reset;
    const struct {
        const char* name;
        std::uint8_t coding;
    } codings[] = {{"stereo-37800-4bit", 0x01}, {"mono-37800-4bit", 0x00},   {"stereo-18900-4bit", 0x05},
                   {"mono-18900-4bit", 0x04},   {"stereo-37800-8bit", 0x11}, {"mono-18900-8bit", 0x14}};
    std::uint32_t seed = 1;
    for (const auto& c : codings) {
        seeds.add(c.name, input(reset, sector(c.coding, seed++)));
    }

    // A stream in progress: the state after one stereo 37,800 Hz sector, then another of the same stream, a
    // change to 18,900 Hz mono, and a sector of another channel.
    XaAdpcmDecoderState running;
    static std::array<cx::psx::XaStereoFrame, cx::psx::kXaSectorFrameCapacity> output;
    const std::vector<std::uint8_t> first = sector(0x01, 40);
    cx::psx::decodeXaSector(running, first.data(), first.size(), output.data(), output.size());
    seeds.add("stream-continues", input(running, sector(0x01, 41)));
    seeds.add("stream-changes-rate", input(running, sector(0x04, 42)));
    seeds.add("stream-other-channel", input(running, sector(0x01, 43, 3)));
}
