/*
 * Renders one cue of a sound bank by playing it on a private Spu. The header, cue record, tone and
 * sample tables are checked and resolved first, so a bad bank is mostly refused before an Spu
 * exists. The sample then goes to sound RAM through the DMA port, the voice registers are written
 * with key on last, and frames are taken one by one until the voice stops. The upload needs
 * DMA-write mode, and key on copies the addresses written before it, so these steps cannot be
 * reordered.
 */
#include "psx/spu/sound_bank_cue_renderer.h"

#include "core/byte_reader.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_dma_port.h"
#include "psx/spu/spu_registers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace cx::psx {
namespace {

using core::loadLe16;
using core::loadLe32;

// Program records take 16 bytes each, so the 128 programs the header check allows end at 0x20 +
// 128 * 16 = 0x820, exactly where the tone records begin.
constexpr std::uint64_t kProgramRecords = 0x20;
constexpr std::uint64_t kToneRecords = 0x820;
constexpr std::uint64_t kProgramBytes = 512; // 16 tones of 32 bytes
constexpr std::uint64_t kCueBytes = 24;
// Holds 256 16-bit sizes. Sample numbers start at 1 and the header check stops them at 255, so a
// lookup stays inside the table.
constexpr std::uint64_t kSizeTableBytes = 512;
constexpr std::uint16_t kCentrePan = 64;
constexpr std::uint32_t kMaxFixedVolume = 0x3FFF;

RenderedSoundCue failed(SoundCueStatus status) {
    RenderedSoundCue result;
    result.status = status;
    return result;
}

// floor(32768 * 2^(s / 12)) for the semitones and floor(32768 * 2^(f / 1536)) for the 128 fine-tune steps.
struct PitchTables {
    std::array<std::uint32_t, 12> semitone{};
    std::array<std::uint32_t, 128> fine{};
    PitchTables() {
        for (std::size_t s = 0; s < semitone.size(); ++s) {
            semitone[s] = static_cast<std::uint32_t>(
                std::floor(32768.0L * std::exp2(static_cast<long double>(s) / 12)));
        }
        for (std::size_t f = 0; f < fine.size(); ++f) {
            fine[f] = static_cast<std::uint32_t>(
                std::floor(32768.0L * std::exp2(static_cast<long double>(f) / 1536)));
        }
    }
};

// Takes the note as a signed distance in semitones from the tone's base note. Distance 0 with fine
// 0 gives a product of 32768 * 32768 / 65536 = 16384, and shifting by 2 yields 0x1000, the SPU's
// native rate. Distance 12 shifts by 1 and yields 0x2000.
std::uint16_t cuePitch(std::int32_t note, std::int32_t fine) {
    static const PitchTables tables;
    // The sum of two bytes can reach 510, past the 128-entry table: that becomes 3 more semitones
    // and a fine step of 126.
    if (fine >= 128) {
        note += fine / 128;
        fine %= 128;
    }
    // Rounds towards minus infinity, so the semitone stays in 0..11 for notes below the base: -1
    // gives octave -1 and semitone 11, -13 gives octave -2 and semitone 11.
    const std::int32_t octave = note >= 0 ? note / 12 : -((11 - note) / 12);
    const std::int32_t semitone = note - 12 * octave;
    if (octave >= 2) {
        return 0x3FFF;
    }
    const std::uint32_t k = static_cast<std::uint32_t>(2 - octave);
    const std::uint64_t product = static_cast<std::uint64_t>(tables.semitone[semitone]) *
                                  tables.fine[static_cast<std::size_t>(fine)] / 65536;
    // Adding half of the divisor rounds to nearest. From 157 semitones below the base downwards
    // the result is 0, which the caller reports as Unsupported.
    const std::uint64_t pitch = k >= 64 ? 0 : (product + (std::uint64_t{1} << (k - 1))) >> k;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(pitch, 0xFFFF));
}

} // namespace

RenderedSoundCue renderSoundBankCue(const std::uint8_t* vh, std::size_t vhSize, const std::uint8_t* vb,
                                    std::size_t vbSize, std::uint32_t cue) {
    // Header.
    if (vh == nullptr || vhSize < 32 || std::memcmp(vh, "BEEP", 4) != 0) {
        return failed(SoundCueStatus::BadHeader);
    }
    const std::uint64_t tableOffset = loadLe32(vh + 0x04);
    const std::uint16_t bankWord = loadLe16(vh + 0x08);
    const std::uint32_t cueCount = vh[0x0C];
    const std::uint32_t programCount = loadLe16(vh + 0x12);
    const std::uint32_t sampleCount = loadLe16(vh + 0x16);
    const std::uint32_t masterVolume = vh[0x18];
    // The offset is compared with the size first, so the subtraction cannot wrap, and dividing the
    // remaining bytes avoids a product. A bank with no cues fails on cue >= cueCount.
    if (programCount < 1 || programCount > 128 || sampleCount < 1 || sampleCount > 255 || cue >= cueCount ||
        tableOffset > vhSize || (vhSize - tableOffset) / kCueBytes < cueCount) {
        return failed(SoundCueStatus::BadHeader);
    }
    // This one size check covers the program records, the tones and the size table. Two programs
    // put the table at 2080 + 1024 = 3104 and need at least 3616 bytes.
    const std::uint64_t sizeTable = kToneRecords + programCount * kProgramBytes;
    if (vhSize < sizeTable || vhSize - sizeTable < kSizeTableBytes) {
        return failed(SoundCueStatus::BadHeader);
    }

    // Cue.
    const std::uint8_t* cueRecord = vh + tableOffset + kCueBytes * cue;
    const std::uint32_t kind = loadLe16(cueRecord) & 0x1F;
    if (kind != 0 && kind != 14) {
        return failed(SoundCueStatus::Unsupported);
    }
    const std::uint32_t program = cueRecord[5];
    const std::int32_t note = cueRecord[7];
    const std::int32_t fineAddition = cueRecord[8];
    const std::uint32_t cueVolume = cueRecord[9];
    if (program >= programCount) {
        return failed(SoundCueStatus::NoTone);
    }

    // Tone: the first of the program's tones whose note range holds the cue's note and that has a sample.
    const std::uint8_t* programRecord = vh + kProgramRecords + 16 * program;
    // A larger count would run into the next program's 512 bytes of tones, or past the last one.
    const std::uint32_t toneCount = std::min<std::uint32_t>(programRecord[0], 16);
    const std::uint32_t programVolume = programRecord[1];
    const std::uint8_t* tone = nullptr;
    std::uint32_t sample = 0;
    for (std::uint32_t t = 0; t < toneCount; ++t) {
        const std::uint8_t* candidate = vh + kToneRecords + program * kProgramBytes + 32 * t;
        const std::uint32_t candidateSample = loadLe16(candidate + 22);
        if (candidate[6] <= note && note <= candidate[7] && candidateSample != 0) {
            tone = candidate;
            sample = candidateSample;
            break;
        }
    }
    if (tone == nullptr) {
        return failed(SoundCueStatus::NoTone);
    }
    if (sample > sampleCount) {
        return failed(SoundCueStatus::NoOutput);
    }

    // Sample: the VB holds the samples back to back, sizes in 8-byte units.
    const std::uint8_t* sizes = vh + sizeTable;
    std::uint64_t sampleOffset = 0;
    // Sizes are summed from sample 1: if samples 1 and 2 have sizes 4 and 6, sample 3 starts at
    // byte 80.
    for (std::uint32_t n = 1; n < sample; ++n) {
        sampleOffset += 8 * static_cast<std::uint64_t>(loadLe16(sizes + 2 * n));
    }
    const std::uint64_t sampleLength = 8 * static_cast<std::uint64_t>(loadLe16(sizes + 2 * sample));
    if (sampleLength == 0 || vb == nullptr || !core::rangeInside({vb, vbSize}, sampleOffset, sampleLength)) {
        return failed(SoundCueStatus::NoOutput);
    }

    const std::uint16_t pitch = cuePitch(note - tone[4], static_cast<std::int32_t>(tone[5]) + fineAddition);
    if (pitch == 0) {
        return failed(SoundCueStatus::Unsupported);
    }
    // One volume is written to both sides below, which matches a centred tone and no other pan.
    if (cueRecord[10] != 0 || tone[3] != kCentrePan) {
        return failed(SoundCueStatus::Unsupported);
    }

    // Upload the sample to sound RAM address 0 through the data port in DMA-write mode.
    if (sampleLength % 16 != 0) {
        return failed(SoundCueStatus::NoOutput);
    }
    Spu spu;
    SpuDmaPort port(&spu);
    spu.writeRegister(spu_reg::kTransferAddress, 0);
    spu.writeRegister(spu_reg::kControl, spu_reg::transferMode(spu_reg::kTransferDmaWrite));
    const std::uint8_t* sampleBytes = vb + sampleOffset;
    for (std::uint64_t i = 0; i < sampleLength; i += 4) {
        if (!port.writeWord(loadLe32(sampleBytes + i))) {
            return failed(SoundCueStatus::NoOutput);
        }
    }

    // Volume: master, cue, tone and program volumes of 127 each make 0x3FFF. Bytes above 127 would overflow
    // into the register's sweep and sign bits, so the result is held at the largest fixed volume.
    std::uint64_t volume = static_cast<std::uint64_t>(masterVolume) * cueVolume * 0x3FFF / 16129;
    volume = static_cast<std::uint64_t>(tone[2]) * programVolume * volume / 16129;
    const std::uint16_t voiceVolume =
        static_cast<std::uint16_t>(std::min<std::uint64_t>(volume, kMaxFixedVolume));

    const std::uint16_t adsrLow = loadLe16(tone + 14);
    const std::uint16_t adsrHigh = loadLe16(tone + 16);
    // Start and repeat address 0 match the upload address. The control write replaces the transfer
    // mode, so it has to follow the upload, and bit 0 of the final write keys on voice 0.
    const std::pair<std::uint32_t, std::uint16_t> writes[] = {
        {spu_reg::voiceRegister(0, spu_reg::kVoiceVolumeLeft), voiceVolume},
        {spu_reg::voiceRegister(0, spu_reg::kVoiceVolumeRight), voiceVolume},
        {spu_reg::voiceRegister(0, spu_reg::kVoicePitch), pitch},
        {spu_reg::voiceRegister(0, spu_reg::kVoiceStart), 0},
        {spu_reg::voiceRegister(0, spu_reg::kVoiceRepeat), 0},
        {spu_reg::voiceRegister(0, spu_reg::kVoiceAdsrLow), adsrLow},
        {spu_reg::voiceRegister(0, spu_reg::kVoiceAdsrHigh), adsrHigh},
        {spu_reg::kMainVolumeLeft, 0x3FFF},
        {spu_reg::kMainVolumeRight, 0x3FFF},
        {spu_reg::kControl, spu_reg::kControlEnable | spu_reg::kControlUnmute},
        {spu_reg::kKeyOnLow, 1},
    };
    for (const auto& [offset, value] : writes) {
        if (!spu.writeRegister(offset, value)) {
            return failed(SoundCueStatus::NoOutput);
        }
    }

    // 28 samples per block at the pitch's rate, plus 64 frames, at most two seconds.
    const std::uint64_t blocks = sampleLength / 16;
    // A block spans 28 * 0x1000 = 0x1C000 pitch steps, and the division rounds up. Ten blocks at
    // pitch 0x1000 allow 280 + 64 = 344 frames, at 0x800 they allow 624.
    const std::uint64_t limit =
        std::min<std::uint64_t>((blocks * 0x1C000 + pitch - 1) / pitch + 64, kSpuOutputRingFrames);

    RenderedSoundCue result;
    result.pcm.reserve(limit);
    const SpuVoice& voice = spu.state->voices[0];
    // Mixing single frames lets the loop see the voice end at once, so no silence from a longer
    // batch is appended.
    while (result.pcm.size() < limit && voice.active) {
        spu.mixFrames(1);
        std::uint32_t frame = 0;
        if (!spu.takeFrame(frame)) {
            return failed(SoundCueStatus::NoOutput);
        }
        result.pcm.push_back(frame);
    }
    // A voice still active at the limit, such as a looping sample, counts as a failure, and the
    // frames gathered so far are discarded.
    if (result.pcm.empty() || voice.active) {
        return failed(SoundCueStatus::NoOutput);
    }
    result.status = SoundCueStatus::Rendered;
    result.bankWord = bankWord;
    result.program = static_cast<std::uint16_t>(program);
    result.sample = static_cast<std::uint16_t>(sample);
    result.pitch = pitch;
    result.volumeLeft = voiceVolume;
    result.volumeRight = voiceVolume;
    return result;
}

} // namespace cx::psx
