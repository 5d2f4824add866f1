#pragma once

#include <cstdint>
#include <vector>

namespace cx::test {

// Writers of synthetic 'BEEP' sound banks: a VH header with programs, tones, a sample size table and cues.

struct SoundBankTone {
    std::uint8_t volume = 127;
    std::uint8_t pan = 64;
    std::uint8_t centreNote = 60;
    std::uint8_t fineTune = 0;
    std::uint8_t lowestNote = 0;
    std::uint8_t highestNote = 127;
    std::uint16_t adsrLow = 0x00FF;  // fastest attack, slowest decay, full sustain level
    std::uint16_t adsrHigh = 0x1FC0; // sustain held
    std::uint16_t sample = 1;        // 1-based, 0 = none
};

struct SoundBankProgram {
    std::uint8_t volume = 127;
    std::vector<SoundBankTone> tones;
    std::uint8_t toneCountOverride = 0xFF; // written in place of the tone count when not 0xFF
};

struct SoundBankCue {
    std::uint16_t word = 0;
    std::uint8_t program = 0;
    std::uint8_t note = 60;
    std::uint8_t fineAddition = 0;
    std::uint8_t volume = 127;
    std::uint8_t byte10 = 0;
};

struct SoundBank {
    std::uint16_t bankWord = 0x1234;
    std::uint8_t masterVolume = 127;
    std::vector<SoundBankProgram> programs;
    std::vector<std::uint16_t> sampleSizes; // in 8-byte units, for samples 1, 2, ...
    std::vector<SoundBankCue> cues;
};

// The VH bytes: header, 128 program records, the programs' tone records, the size table, then the cue table.
std::vector<std::uint8_t> writeSoundBankHeader(const SoundBank& bank);

// Offset of the cue table in what writeSoundBankHeader returns.
std::uint32_t soundBankCueTableOffset(const SoundBank& bank);

} // namespace cx::test
