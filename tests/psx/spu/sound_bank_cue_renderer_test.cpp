/*
 * Checks the renderer that turns one cue of a sound bank into PCM, given the bank's header bytes
 * (VH) and its sample data (VB). Each test starts from a small valid bank, changes a few fields,
 * has the bank written out as header bytes and passes these with a matching VB to the renderer.
 * The result's status, pitch, volumes and frame count are then compared with hand-worked values.
 * The block count given to the bank and to the VB builder has to agree, because the header holds
 * the sizes by which samples are found.
 */
#include "psx/spu/sound_bank_cue_renderer.h"
#include "support/writers/sound_bank_writer.h"
#include "support/writers/spu_adpcm_encoder.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::psx {
namespace {

using test::SoundBank;

// A sample of `blocks` ADPCM blocks of a sine whose last block carries `lastFlags`.
std::vector<std::uint8_t> sineSample(std::uint32_t blocks, std::uint8_t lastFlags) {
    return test::encodeSpuAdpcm(test::loopableSine(blocks, blocks, 8000.0), 0, lastFlags);
}

// One program with one tone over all notes, playing sample 2 (sample 1 is a 2-block filler before it in the
// VB).
SoundBank oneToneBank(std::uint16_t sampleBlocks) {
    // Programs and cues count from 0 but samples from 1, so sampleSizes[0] belongs to sample 1.
    // Programs 0 and 1 and cue 0 only fill the places before the ones used, which shows that the
    // cue's own numbers are followed.
    SoundBank bank;
    bank.programs.resize(3);
    bank.programs[2].tones.resize(1);
    bank.programs[2].tones[0].sample = 2;
    // Sizes are in units of 8 bytes, two to a 16-byte ADPCM block. The filler's 4 units are the 32
    // bytes that vbFor puts first, and 4 blocks give 8 units, or 64 bytes.
    bank.sampleSizes = {4, static_cast<std::uint16_t>(sampleBlocks * 2)};
    bank.cues.resize(2);
    bank.cues[1].program = 2;
    return bank;
}

std::vector<std::uint8_t> vbFor(std::uint32_t sampleBlocks, std::uint8_t lastFlags) {
    std::vector<std::uint8_t> vb(32, 0x77); // sample 1: garbage the renderer must skip
    const auto sample = sineSample(sampleBlocks, lastFlags);
    vb.insert(vb.end(), sample.begin(), sample.end());
    return vb;
}

RenderedSoundCue render(const std::vector<std::uint8_t>& vh, const std::vector<std::uint8_t>& vb,
                        std::uint32_t cue) {
    return renderSoundBankCue(vh.data(), vh.size(), vb.data(), vb.size(), cue);
}

TEST(SoundBankCueRenderer, RendersASampleUntilItsLoopEnd) {
    const SoundBank bank = oneToneBank(4);
    const auto result = render(test::writeSoundBankHeader(bank), vbFor(4, 0x01), 1);
    ASSERT_EQ(result.status, SoundCueStatus::Rendered);
    EXPECT_EQ(result.pcm.size(), 112u) << "4 blocks of 28 samples at pitch 0x1000";
    // No test here sets this word; it is the value a bank gets by default.
    EXPECT_EQ(result.bankWord, 0x1234);
    EXPECT_EQ(result.program, 2);
    EXPECT_EQ(result.sample, 2);
    EXPECT_EQ(result.pitch, 0x1000);
    EXPECT_EQ(result.volumeLeft, 0x3FFF);
    EXPECT_EQ(result.volumeRight, 0x3FFF);
    int peak = 0;
    for (const std::uint32_t frame : result.pcm) {
        // A frame packs two signed 16-bit channels into one word. With equal volumes on both sides
        // the halves must match exactly.
        EXPECT_EQ(static_cast<std::int16_t>(frame), static_cast<std::int16_t>(frame >> 16)) << "centre pan";
        peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(frame))));
    }
    // 8000 through the envelope (held near 0x7FFF) and the full 0x3FFF voice and main volumes.
    EXPECT_GT(peak, 7500);
    EXPECT_LE(peak, 8000);
}

TEST(SoundBankCueRenderer, PitchFollowsNoteAndFineTune) {
    // An octave doubles or halves the pitch, up to a limit of 0x3FFF: note 84 would need 0x4000
    // and note 96 0x8000. The limit falls just short of four samples a frame, so 112 * 4096 /
    // 16383 = 28.002 rounds up to 29 frames, not 28. The two fine tunes are added before use, and
    // their sum can exceed a byte: 300 cut to 8 bits would be 44 and lose both semitones.
    const struct {
        std::uint8_t note;
        std::uint8_t toneFine;
        std::uint8_t cueFine;
        std::uint16_t pitch;
        std::size_t frames; // 4 blocks: ceil(112 * 0x1000 / pitch) give or take the last step
    } cases[] = {
        {60, 0, 0, 0x1000, 112},   {72, 0, 0, 0x2000, 56},  {84, 0, 0, 0x3FFF, 29},  {96, 0, 0, 0x3FFF, 29},
        {48, 0, 0, 0x0800, 224},   {36, 0, 0, 0x0400, 448}, {61, 0, 0, 0x10F4, 106}, {59, 0, 0, 0x0F1A, 119},
        {60, 64, 64, 0x10F4, 106}, // a fine tune of 128 is one semitone
        {60, 100, 200, 4690, 98},  // 300 = two semitones and 44: (36781 * 33425 / 65536 + 2) >> 2
    };
    for (const auto& c : cases) {
        SoundBank bank = oneToneBank(4);
        bank.programs[2].tones[0].fineTune = c.toneFine;
        bank.cues[1].note = c.note;
        bank.cues[1].fineAddition = c.cueFine;
        const auto result = render(test::writeSoundBankHeader(bank), vbFor(4, 0x01), 1);
        ASSERT_EQ(result.status, SoundCueStatus::Rendered) << int(c.note);
        // The casts to int make the uint8_t values print as numbers instead of characters.
        EXPECT_EQ(result.pitch, c.pitch) << int(c.note) << " " << int(c.toneFine) << " " << int(c.cueFine);
        EXPECT_EQ(result.pcm.size(), c.frames) << int(c.note);
    }
}

TEST(SoundBankCueRenderer, VolumesMultiplyAndAreHeldAtTheLargestFixedVolume) {
    // The product is taken in two steps, each divided by 127 * 127 = 16129 and rounded down. For
    // 100, 90, 80, 70 the master and cue volumes give 9141, then the tone and program volumes give
    // 3173. A single division at the end would give 3174, so this row also fixes the rounding. A
    // master volume of 255 alone gives 32895, which the limit brings down to 0x3FFF.
    const struct {
        std::uint8_t master, cue, tone, program;
        std::uint16_t volume;
    } cases[] = {
        {127, 127, 127, 127, 0x3FFF},
        {127, 64, 127, 127, 64 * 0x3FFF / 127},
        {100, 90, 80, 70, static_cast<std::uint16_t>(80 * 70 * (100 * 90 * 0x3FFF / 16129) / 16129)},
        {0, 127, 127, 127, 0},
        {255, 255, 255, 255, 0x3FFF}, // would be 0x41009: sweep and sign bits without the limit
        {255, 127, 127, 127, 0x3FFF},
    };
    for (const auto& c : cases) {
        SoundBank bank = oneToneBank(4);
        bank.masterVolume = c.master;
        bank.cues[1].volume = c.cue;
        bank.programs[2].tones[0].volume = c.tone;
        bank.programs[2].volume = c.program;
        const auto result = render(test::writeSoundBankHeader(bank), vbFor(4, 0x01), 1);
        ASSERT_EQ(result.status, SoundCueStatus::Rendered);
        EXPECT_EQ(result.volumeLeft, c.volume) << int(c.master) << " " << int(c.cue);
        // Volume has no effect on length: even the row with master volume 0 counts as rendered and
        // yields all 112 frames.
        EXPECT_EQ(result.pcm.size(), 112u);
    }
}

// One failure case: edits of the bank record, of the written header bytes, of the VB and of the cue number.
struct Fixture {
    SoundBank bank = oneToneBank(4);
    // Empty unless a case needs it. It runs on the finished header bytes, for damage that has to
    // be done after the bank is written.
    std::function<void(std::vector<std::uint8_t>&)> patchHeader;
    std::vector<std::uint8_t> vb = vbFor(4, 0x01);
    std::uint32_t cue = 1;
};

TEST(SoundBankCueRenderer, FailuresGiveTheirStatusAndNoPcm) {
    // The sample size table follows 0x820 bytes and 512 bytes for each of the bank's three
    // programs.
    const std::uint32_t sizeTable = 0x820 + 3 * 512;
    const auto header = [](std::function<void(std::vector<std::uint8_t>&)> patch) {
        // The patch is captured by copy, since the returned function is called long after this
        // parameter is gone.
        return [patch](Fixture& f) { f.patchHeader = patch; };
    };
    const struct {
        const char* what;
        std::function<void(Fixture&)> change;
        SoundCueStatus status;
    } cases[] = {
        {"31 bytes", header([](auto& vh) { vh.resize(31); }), SoundCueStatus::BadHeader},
        {"signature", header([](auto& vh) { vh[3] = 'Q'; }), SoundCueStatus::BadHeader},
        {"no programs", header([](auto& vh) { vh[0x12] = 0; }), SoundCueStatus::BadHeader},
        {"129 programs", header([](auto& vh) { vh[0x12] = 129; }), SoundCueStatus::BadHeader},
        {"no samples", header([](auto& vh) { vh[0x16] = 0; }), SoundCueStatus::BadHeader},
        {"256 samples", header([](auto& vh) {
             // The count is stored low byte first, so 0 and 1 make 0x0100 = 256.
             vh[0x16] = 0;
             vh[0x17] = 1;
         }),
         SoundCueStatus::BadHeader},
        {"cue number", [](Fixture& f) { f.cue = 2; }, SoundCueStatus::BadHeader},
        {"cue table past the end", header([](auto& vh) {
             vh[0x04] = 0xFF;
             vh[0x05] = 0xFF;
         }),
         SoundCueStatus::BadHeader},
        {"cue table too short", header([](auto& vh) { vh.pop_back(); }), SoundCueStatus::BadHeader},
        {"size table cut", header([sizeTable](auto& vh) {
             // One byte short of the table's 512 bytes. With the cue table moved to the front, the
             // cut size table is what is left to reject.
             vh.resize(sizeTable + 511); // the cue table moves to offset 0, inside the programs
             vh[0x04] = 0;
             vh[0x05] = 0;
         }),
         SoundCueStatus::BadHeader},
        {"cue kind", [](Fixture& f) { f.bank.cues[1].word = 3; }, SoundCueStatus::Unsupported},
        {"program", [](Fixture& f) { f.bank.cues[1].program = 3; }, SoundCueStatus::NoTone},
        {"note outside every range", [](Fixture& f) { f.bank.programs[2].tones[0].lowestNote = 61; },
         SoundCueStatus::NoTone},
        {"tone without a sample", [](Fixture& f) { f.bank.programs[2].tones[0].sample = 0; },
         SoundCueStatus::NoTone},
        {"no tones", [](Fixture& f) { f.bank.programs[2].toneCountOverride = 0; }, SoundCueStatus::NoTone},
        {"sample past the count", [](Fixture& f) { f.bank.programs[2].tones[0].sample = 3; },
         SoundCueStatus::NoOutput},
        {"empty sample", [](Fixture& f) { f.bank.sampleSizes[1] = 0; }, SoundCueStatus::NoOutput},
        {"short VB", [](Fixture& f) { f.vb.pop_back(); }, SoundCueStatus::NoOutput},
        {"24-byte sample", [](Fixture& f) { f.bank.sampleSizes[1] = 3; }, SoundCueStatus::NoOutput},
        {"pan 63", [](Fixture& f) { f.bank.programs[2].tones[0].pan = 63; }, SoundCueStatus::Unsupported},
        {"cue byte 10", [](Fixture& f) { f.bank.cues[1].byte10 = 1; }, SoundCueStatus::Unsupported},
        {"pitch 0",
         [](Fixture& f) {
             // Note 0 lies 255 semitones, over 21 octaves, below this centre. Thirteen halvings
             // already take 0x1000 to 0, so no usable pitch remains.
             f.bank.programs[2].tones[0].centreNote = 255;
             f.bank.cues[1].note = 0;
         },
         SoundCueStatus::Unsupported},
        {"looping sample", [](Fixture& f) { f.vb = vbFor(4, 0x03); }, SoundCueStatus::NoOutput},
    };
    for (const auto& c : cases) {
        // A new fixture for each row keeps one case's edits out of the next. The change has to
        // come before the header is written, as it may edit the bank, and the patch after it.
        Fixture f;
        c.change(f);
        std::vector<std::uint8_t> vh = test::writeSoundBankHeader(f.bank);
        if (f.patchHeader) {
            f.patchHeader(vh);
        }
        const auto result = render(vh, f.vb, f.cue);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_TRUE(result.pcm.empty()) << c.what;
        // A failed result must not carry values from a half-finished render, so the fields stay 0
        // whatever the cause.
        EXPECT_EQ(result.pitch, 0) << c.what;
        EXPECT_EQ(result.bankWord, 0) << c.what;
    }
    // The unchanged fixture renders, so each failure above comes from its row's edit and not from
    // the common setup.
    const Fixture good;
    EXPECT_EQ(render(test::writeSoundBankHeader(good.bank), good.vb, 1).status, SoundCueStatus::Rendered);
    EXPECT_EQ(renderSoundBankCue(nullptr, 0, nullptr, 0, 0).status, SoundCueStatus::BadHeader);
}

TEST(SoundBankCueRenderer, ToneChoiceAndTheFrameLimit) {
    // The first tone whose range holds the note and that has a sample wins; tones past 16 are not looked at.
    SoundBank bank = oneToneBank(4);
    // In bytes these are 32, 64 and 16, so sample 3 starts at 96, right after the zeros that stand
    // for samples 1 and 2.
    bank.sampleSizes = {4, 8, 2};
    bank.programs[2].tones.assign(3, test::SoundBankTone{});
    // The cue's note is 60, one above this tone's range. The next tone covers the note but has no
    // sample, so the search must go on to the third.
    bank.programs[2].tones[0].highestNote = 59;
    bank.programs[2].tones[0].sample = 1;
    bank.programs[2].tones[1].sample = 0;
    bank.programs[2].tones[2].sample = 3; // one block: 28 frames
    std::vector<std::uint8_t> vb(32 + 64, 0);
    const auto one = sineSample(1, 0x01);
    vb.insert(vb.end(), one.begin(), one.end());
    auto result = render(test::writeSoundBankHeader(bank), vb, 1);
    ASSERT_EQ(result.status, SoundCueStatus::Rendered);
    EXPECT_EQ(result.sample, 3);
    EXPECT_EQ(result.pcm.size(), 28u);

    // A long sample played slowly reaches the two-second limit while still playing: no output.
    SoundBank slow = oneToneBank(1000);
    // Three octaves below note 60 the pitch is 0x1000 / 8. The 1000 blocks hold 28,000 samples and
    // would need 224,000 frames, while two seconds at 44,100 frames a second are 88,200. The cue
    // fails as a whole; no shortened PCM is returned.
    slow.cues[1].note = 24; // pitch 0x200: 8 frames per sample
    const auto slowResult = render(test::writeSoundBankHeader(slow), vbFor(1000, 0x01), 1);
    EXPECT_EQ(slowResult.status, SoundCueStatus::NoOutput);
    EXPECT_TRUE(slowResult.pcm.empty());
}

} // namespace
} // namespace cx::psx
