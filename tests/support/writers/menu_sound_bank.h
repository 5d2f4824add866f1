#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cx::test {

// The disc's menu sound bank (COMMON/BEEPSX.VH and .VB) of the test discs: cues 0 to 4, each playing a sine
// of its own pitch and length from a sample of its own, once through at the SPU's native rate, so that a cue
// renders to exactly its sample's frames. Cue 4, the voice preview, is the long one (about 1.5 s); cue 3,
// which the menus do not use, is short.
struct MenuSoundBankCue {
    double hertz;
    std::uint32_t blocks; // ADPCM blocks of 28 frames
    std::uint32_t frames() const { return blocks * 28; }
};
inline constexpr std::array<MenuSoundBankCue, 5> kMenuSoundBankCues = {{
    {660.0, 158},  // cue 0: back, about 0.1 s
    {880.0, 315},  // cue 1: confirm, about 0.2 s
    {440.0, 236},  // cue 2: cursor move, about 0.15 s
    {550.0, 40},   // cue 3
    {330.0, 2363}, // cue 4: the voice preview, about 1.5 s
}};
// The sines' amplitude in 16-bit units.
inline constexpr double kMenuSoundBankAmplitude = 8000.0;

struct MenuSoundBankFiles {
    std::vector<std::uint8_t> vh;
    std::vector<std::uint8_t> vb;
};
MenuSoundBankFiles menuSoundBank();

} // namespace cx::test
