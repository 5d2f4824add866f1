#pragma once

// PLACEHOLDER for the XA-ADPCM decoder, which is being built separately. It decodes nothing: every sector
// comes back with a non-zero status, so the machine queues no audio. Delete this file when the decoder lands
// and include its header in psx_machine.h instead.

#include <cstddef>
#include <cstdint>

namespace cx::psx {

struct XaAdpcmDecoderState {
    std::uint8_t phase = 6; // the resampler's phase after reset
};

struct XaDecodeResult {
    std::uint8_t status = 1;
    std::uint64_t frameCount = 0;
};

// output holds capacity stereo frames, left sample first.
inline XaDecodeResult decodeXaSector(XaAdpcmDecoderState&, const std::uint8_t*, std::size_t, std::int16_t*,
                                     std::size_t) {
    return XaDecodeResult{};
}

} // namespace cx::psx
