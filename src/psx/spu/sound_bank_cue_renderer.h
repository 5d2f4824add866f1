#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::psx {

// One cue of a 'BEEP' sound bank rendered to 44,100 Hz stereo PCM.
struct RenderedSoundCue {
    // 0 rendered, 1 bad bank header, 2 no program or no matching tone, 3 unsupported cue or tone, 4 no
    // output.
    std::uint8_t status = 0;
    std::uint16_t bankWord = 0;
    std::uint16_t program = 0;
    std::uint16_t sample = 0;
    std::uint16_t pitch = 0;
    std::uint16_t volumeLeft = 0;
    std::uint16_t volumeRight = 0;
    std::vector<std::uint32_t> pcm; // left in bits 0..15, right in bits 16..31; empty unless status is 0
};

// Plays the cue's sample from the bank header (VH) and sample data (VB) on a private SPU until the voice
// ends. Both byte ranges are untrusted; every failure is a status, and nothing throws but memory exhaustion.
RenderedSoundCue renderSoundBankCue(const std::uint8_t* vh, std::size_t vhSize, const std::uint8_t* vb,
                                    std::size_t vbSize, std::uint32_t cue);

} // namespace cx::psx
