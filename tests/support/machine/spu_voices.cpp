/*
 * Sets two voices sounding through the same register writes a guest program would make. It encodes
 * a sine, uploads it through the data port, programs each voice, then the mixer volumes and the
 * control word, and keys on last, because a voice starts from the registers and samples already in
 * place.
 */
#include "support/machine/spu_voices.h"

#include "psx/machine/io_registers.h"
#include "psx/spu/spu_registers.h"
#include "support/writers/spu_adpcm_encoder.h"

#include <cstdint>
#include <vector>

namespace cx::test {

bool startLoopingVoices(psx::R3000Cpu& cpu) {
    namespace spu_reg = psx::spu_reg;
    constexpr std::uint32_t kSpu = psx::io_reg::kSpuBase;
    bool ok = true;
    const auto write16 = [&](std::uint32_t address, std::uint16_t value) {
        // The write stands left of the && so that it still happens after an earlier one was
        // refused.
        ok = cpu.writeHalf(address, value) && ok;
    };
    const std::vector<std::uint8_t> adpcm = encodeSpuAdpcm(loopableSine(8, 3, 12000.0), 0x04, 0x03);
    // Sound RAM addresses count in units of 8 bytes, so byte 0x1000 is written as 0x200; both
    // voices start there too.
    write16(kSpu + spu_reg::kTransferAddress, 0x1000 / 8);
    for (std::size_t i = 0; i + 1 < adpcm.size(); i += 2) {
        write16(kSpu + spu_reg::kDataPort, static_cast<std::uint16_t>(adpcm[i] | (adpcm[i + 1] << 8)));
    }
    // 0x1000 plays the samples at their own rate of 44100 Hz, 0x0C00 at three quarters of it.
    const std::uint16_t pitches[] = {0x1000, 0x0C00};
    for (std::uint32_t voice = 0; voice < 2; ++voice) {
        const std::uint32_t base = kSpu + spu_reg::voiceRegister(voice, 0);
        write16(base + spu_reg::kVoiceVolumeLeft, 0x3000);
        write16(base + spu_reg::kVoiceVolumeRight, 0x2000);
        write16(base + spu_reg::kVoicePitch, pitches[voice]);
        write16(base + spu_reg::kVoiceStart, 0x1000 / 8);
        write16(base + spu_reg::kVoiceAdsrLow, 0x000F); // fastest attack, sustain level at the top
        write16(base + spu_reg::kVoiceAdsrHigh, 0x0000);
    }
    write16(kSpu + spu_reg::kMainVolumeLeft, 0x3FFF);
    write16(kSpu + spu_reg::kMainVolumeRight, 0x3FFF);
    write16(kSpu + spu_reg::kCdVolumeLeft, 0x4000); // CD audio volume, left and right
    write16(kSpu + spu_reg::kCdVolumeRight, 0x4000);
    write16(kSpu + spu_reg::kControl, 0xC021);  // enabled, unmuted, DMA write, CD audio on
    write16(kSpu + spu_reg::kKeyOnLow, 0x0003); // key on voices 0 and 1
    return ok;
}

} // namespace cx::test
