/*
 * Generates the bank from the cue table: each cue gets one encoded sine in the VB data and one
 * program with a single tone in the VH header. Samples are joined in cue order, and their sizes
 * are listed in that same order.
 */
#include "support/writers/menu_sound_bank.h"

#include "support/writers/sound_bank_writer.h"
#include "support/writers/spu_adpcm_encoder.h"

#include <cmath>

namespace cx::test {

MenuSoundBankFiles menuSoundBank() {
    SoundBank bank;
    MenuSoundBankFiles files;
    bank.programs.resize(kMenuSoundBankCues.size());
    bank.cues.resize(kMenuSoundBankCues.size());
    for (std::size_t i = 0; i < kMenuSoundBankCues.size(); ++i) {
        // Cue 0 has 158 * 28 = 4424 frames, so 660 Hz gives 66.2 periods, rounded to 66.
        const MenuSoundBankCue& cue = kMenuSoundBankCues[i];
        // Whole periods in the sample, so that the sound has no seam at its ends.
        const auto cycles = static_cast<std::uint32_t>(std::lround(cue.hertz * cue.frames() / 44'100.0));
        const std::vector<std::uint8_t> sample =
            encodeSpuAdpcm(loopableSine(cue.blocks, cycles, kMenuSoundBankAmplitude), 0, 0x01);
        files.vb.insert(files.vb.end(), sample.begin(), sample.end());
        // Sizes are in units of 8 bytes.
        bank.sampleSizes.push_back(static_cast<std::uint16_t>(sample.size() / 8));
        bank.programs[i].tones.resize(1);
        // Tones number samples from 1, while cues number programs from 0.
        bank.programs[i].tones[0].sample = static_cast<std::uint16_t>(i + 1);
        bank.cues[i].program = static_cast<std::uint8_t>(i);
    }
    files.vh = writeSoundBankHeader(bank);
    return files;
}

} // namespace cx::test
