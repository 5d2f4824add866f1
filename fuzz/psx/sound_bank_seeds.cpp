// Sound banks in the target's framing (cue number, VH length in words, VH, VB): a cue that renders, cues
// that pick later programs, tones by note range, later samples and every cue kind the renderer plays, a bank
// of all 128 programs, and the menu bank of the test discs (COMMON/BEEPSX) with each cue the menus render.
#include "seeds.h"
#include "support/writers/menu_sound_bank.h"
#include "support/writers/sound_bank_writer.h"
#include "support/writers/spu_adpcm_encoder.h"

namespace {

using cx::test::SoundBank;

std::vector<std::uint8_t> sample(std::uint32_t blocks, std::uint8_t lastFlags) {
    return cx::test::encodeSpuAdpcm(cx::test::loopableSine(blocks, blocks, 8000.0), 0, lastFlags);
}

std::vector<std::uint8_t> framed(std::uint8_t cue, const std::vector<std::uint8_t>& vh,
                                 const std::vector<std::uint8_t>& vb) {
    std::vector<std::uint8_t> out{cue};
    cx::fuzz::appendLe(out, vh.size() / 4, 2);
    out.insert(out.end(), vh.begin(), vh.end());
    out.insert(out.end(), vb.begin(), vb.end());
    return out;
}

std::vector<std::uint8_t> input(std::uint8_t cue, const SoundBank& bank, const std::vector<std::uint8_t>& vb) {
    return framed(cue, cx::test::writeSoundBankHeader(bank), vb);
}

} // namespace

CX_FUZZ_SEEDS(sound_bank_fuzz) {
    // One program, one tone, one two-block sample that ends at its loop-end flag.
    SoundBank small;
    small.programs.resize(1);
    small.programs[0].tones.resize(1);
    small.sampleSizes = {4};
    small.cues.resize(1);
    seeds.add("one-cue", input(0, small, sample(2, 0x01)));

    // Three programs; program 2 has tones over split note ranges, the one that matches plays sample 3 (after
    // two others in the VB) with fine tune, volumes below full and a slow envelope.
    SoundBank bank;
    bank.masterVolume = 100;
    bank.programs.resize(3);
    bank.programs[1].tones.resize(1);
    bank.programs[2].volume = 90;
    bank.programs[2].tones.resize(3);
    bank.programs[2].tones[0] = {.lowestNote = 0, .highestNote = 47, .sample = 1};
    bank.programs[2].tones[1] = {.lowestNote = 48, .highestNote = 71, .sample = 0}; // no sample: passed over
    bank.programs[2].tones[2] = {.volume = 80,
                                 .centreNote = 58,
                                 .fineTune = 90,
                                 .lowestNote = 48,
                                 .highestNote = 127,
                                 .adsrLow = 0x80F0,
                                 .adsrHigh = 0x5FC8,
                                 .sample = 3};
    bank.sampleSizes = {4, 8, 6};
    bank.cues = {
        {.program = 1, .note = 60},
        {.word = 14, .program = 2, .note = 64, .fineAddition = 100, .volume = 70},
        {.program = 2, .note = 30},
        {.program = 2, .note = 100},
    };
    std::vector<std::uint8_t> vb = sample(2, 0x01);
    const std::vector<std::uint8_t> second = sample(4, 0x01);
    const std::vector<std::uint8_t> third = sample(3, 0x01);
    vb.insert(vb.end(), second.begin(), second.end());
    vb.insert(vb.end(), third.begin(), third.end());
    for (std::uint8_t cue = 0; cue < 4; ++cue) {
        seeds.add("programs-cue" + std::to_string(cue), input(cue, bank, vb));
    }

    // All 128 programs, the last one played.
    SoundBank full;
    full.programs.resize(128);
    full.programs[127].tones.resize(16);
    for (std::uint8_t t = 0; t < 16; ++t) {
        full.programs[127].tones[t] = {.lowestNote = static_cast<std::uint8_t>(8 * t),
                                       .highestNote = static_cast<std::uint8_t>(8 * t + 7),
                                       .sample = static_cast<std::uint16_t>(1 + t % 2)};
    }
    full.sampleSizes = {4, 4};
    full.cues = {{.program = 127, .note = 90}};
    std::vector<std::uint8_t> two = sample(2, 0x01);
    two.insert(two.end(), two.begin(), two.end());
    seeds.add("128-programs", input(0, full, two));

    // The menus' bank: cues 2, 1 and 0 are the cursor, confirm and back sounds, cue 4 the voice preview.
    const cx::test::MenuSoundBankFiles menu = cx::test::menuSoundBank();
    for (const std::uint8_t cue : {0, 1, 2, 4}) {
        seeds.add("menu-bank-cue" + std::to_string(cue), framed(cue, menu.vh, menu.vb));
    }
}
