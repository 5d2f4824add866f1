#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::psx {

// How the rendering of a cue ended.
enum class SoundCueStatus : std::uint8_t {
    Rendered = 0,
    BadHeader = 1,   // the bank header fails a check
    NoTone = 2,      // no such program, or no tone of it plays the cue's note
    Unsupported = 3, // a cue kind, pan, pitch or cue byte this renderer does not play
    NoOutput = 4,    // no usable sample, or the voice never ends
};

// One cue of a 'BEEP' sound bank rendered to 44,100 Hz stereo PCM.
struct RenderedSoundCue {
    SoundCueStatus status = SoundCueStatus::Rendered;
    std::uint16_t bankWord = 0;
    std::uint16_t program = 0;
    std::uint16_t sample = 0;
    std::uint16_t pitch = 0;
    std::uint16_t volumeLeft = 0;
    std::uint16_t volumeRight = 0;
    std::vector<std::uint32_t>
        pcm; // left in bits 0..15, right in bits 16..31; empty unless the cue was rendered
};

// Plays the cue's sample from the bank header (VH) and sample data (VB) on a private SPU until the voice
// ends. Both byte ranges are untrusted; every failure is a status, and nothing throws but memory exhaustion.
RenderedSoundCue renderSoundBankCue(const std::uint8_t* vh, std::size_t vhSize, const std::uint8_t* vb,
                                    std::size_t vbSize, std::uint32_t cue);

} // namespace cx::psx
