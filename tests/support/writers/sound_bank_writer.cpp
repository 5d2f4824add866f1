/*
 * Lays out a sound bank header in one zero-filled buffer and writes each field at a computed
 * offset. The fixed part ends at 0x820; 512 bytes of tones per program, a 512-byte size table and
 * 24 bytes per cue follow. The cue table offset is computed first because it fixes the buffer's
 * length and is itself stored in the header.
 */
#include "support/writers/sound_bank_writer.h"

#include <cstring>

namespace cx::test {
namespace {

// Keeps only the low 16 bits, so a 32-bit offset takes two calls, the second with the value
// shifted right by 16.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

// With 2 programs this gives 0x820 + 1024 + 512 = 0xE20.
std::uint32_t soundBankCueTableOffset(const SoundBank& bank) {
    return static_cast<std::uint32_t>(0x820 + bank.programs.size() * 512 + 512);
}

std::vector<std::uint8_t> writeSoundBankHeader(const SoundBank& bank) {
    const std::uint32_t cueTable = soundBankCueTableOffset(bank);
    std::vector<std::uint8_t> out(cueTable + 24 * bank.cues.size(), 0);
    std::memcpy(out.data(), "BEEP", 4);
    put16(out, 0x04, cueTable);
    put16(out, 0x06, cueTable >> 16);
    put16(out, 0x08, bank.bankWord);
    out[0x0C] = static_cast<std::uint8_t>(bank.cues.size());
    put16(out, 0x12, static_cast<std::uint32_t>(bank.programs.size()));
    put16(out, 0x16, static_cast<std::uint32_t>(bank.sampleSizes.size()));
    out[0x18] = bank.masterVolume;
    for (std::size_t p = 0; p < bank.programs.size(); ++p) {
        const SoundBankProgram& program = bank.programs[p];
        out[0x20 + 16 * p] = program.toneCountOverride != 0xFF
                                 ? program.toneCountOverride
                                 : static_cast<std::uint8_t>(program.tones.size());
        out[0x20 + 16 * p + 1] = program.volume;
        // A program owns 16 tone slots of 32 bytes; a 17th tone would land past its area, so it is
        // not written.
        for (std::size_t t = 0; t < program.tones.size() && t < 16; ++t) {
            const SoundBankTone& tone = program.tones[t];
            const std::size_t at = 0x820 + 512 * p + 32 * t;
            out[at + 2] = tone.volume;
            out[at + 3] = tone.pan;
            out[at + 4] = tone.centreNote;
            out[at + 5] = tone.fineTune;
            out[at + 6] = tone.lowestNote;
            out[at + 7] = tone.highestNote;
            put16(out, at + 14, tone.adsrLow);
            put16(out, at + 16, tone.adsrHigh);
            put16(out, at + 22, tone.sample);
        }
    }
    const std::size_t sizes = 0x820 + 512 * bank.programs.size();
    // Entry 0 of the table stays zero because sample numbers start at 1, which leaves 255 of the
    // 256 entries.
    for (std::size_t n = 0; n < bank.sampleSizes.size() && n < 255; ++n) {
        put16(out, sizes + 2 * (n + 1), bank.sampleSizes[n]);
    }
    for (std::size_t c = 0; c < bank.cues.size(); ++c) {
        const SoundBankCue& cue = bank.cues[c];
        const std::size_t at = cueTable + 24 * c;
        put16(out, at, cue.word);
        out[at + 5] = cue.program;
        out[at + 7] = cue.note;
        out[at + 8] = cue.fineAddition;
        out[at + 9] = cue.volume;
        out[at + 10] = cue.byte10;
    }
    return out;
}

} // namespace cx::test
