#pragma once

#include <cstdint>

namespace cx::psx::spu_reg {

// Register offsets from 0x1F801C00. The SPU state keeps each register at index offset / 2.

// Voice registers: 24 voices of 16 bytes from offset 0, each register at voice * 16 + its offset.
inline constexpr std::uint32_t kVoiceBlock = 0x180; // the end of the 24 voices' registers
inline constexpr std::uint32_t kVoiceStride = 16;
inline constexpr std::uint32_t kVoiceVolumeLeft = 0x0;
inline constexpr std::uint32_t kVoiceVolumeRight = 0x2;
inline constexpr std::uint32_t kVoicePitch = 0x4;
inline constexpr std::uint32_t kVoiceStart = 0x6;      // start address, in 8-byte units
inline constexpr std::uint32_t kVoiceAdsrLow = 0x8;    // attack, decay, sustain level
inline constexpr std::uint32_t kVoiceAdsrHigh = 0xA;   // sustain, release
inline constexpr std::uint32_t kVoiceAdsrVolume = 0xC; // current ADSR level
inline constexpr std::uint32_t kVoiceRepeat = 0xE;     // repeat address, in 8-byte units

// Control registers. Each voice mask is a pair: voices 0..15 in the low register, 16..23 in the high one.
inline constexpr std::uint32_t kMainVolumeLeft = 0x180;
inline constexpr std::uint32_t kMainVolumeRight = 0x182;
inline constexpr std::uint32_t kReverbVolumeLeft = 0x184;  // vLOUT
inline constexpr std::uint32_t kReverbVolumeRight = 0x186; // vROUT
inline constexpr std::uint32_t kKeyOnLow = 0x188;
inline constexpr std::uint32_t kKeyOnHigh = 0x18A;
inline constexpr std::uint32_t kKeyOffLow = 0x18C;
inline constexpr std::uint32_t kKeyOffHigh = 0x18E;
inline constexpr std::uint32_t kPitchModLow = 0x190; // PMON
inline constexpr std::uint32_t kPitchModHigh = 0x192;
inline constexpr std::uint32_t kNoiseLow = 0x194; // NON
inline constexpr std::uint32_t kNoiseHigh = 0x196;
inline constexpr std::uint32_t kEchoLow = 0x198; // EON
inline constexpr std::uint32_t kEchoHigh = 0x19A;
inline constexpr std::uint32_t kEndxLow = 0x19C;
inline constexpr std::uint32_t kEndxHigh = 0x19E;
inline constexpr std::uint32_t kReverbStart = 0x1A2;     // mBASE, in 8-byte units
inline constexpr std::uint32_t kIrqAddress = 0x1A4;      // in 8-byte units
inline constexpr std::uint32_t kTransferAddress = 0x1A6; // in 8-byte units
inline constexpr std::uint32_t kDataPort = 0x1A8;
inline constexpr std::uint32_t kControl = 0x1AA; // SPUCNT
inline constexpr std::uint32_t kStatus = 0x1AE;  // SPUSTAT
inline constexpr std::uint32_t kCdVolumeLeft = 0x1B0;
inline constexpr std::uint32_t kCdVolumeRight = 0x1B2;
inline constexpr std::uint32_t kCurrentMainLeft = 0x1B8;
inline constexpr std::uint32_t kCurrentMainRight = 0x1BA;

// The reverb configuration 0x1C0..0x1FF. Where a register comes as a left and right pair, the right one
// follows the left (kRightOfPair bytes on).
inline constexpr std::uint32_t kReverbConfig = 0x1C0;
inline constexpr std::uint32_t kReverbApfOffset1 = 0x1C0; // dAPF1
inline constexpr std::uint32_t kReverbApfOffset2 = 0x1C2; // dAPF2
inline constexpr std::uint32_t kReverbIirVolume = 0x1C4;  // vIIR
inline constexpr std::uint32_t kReverbComb1Volume = 0x1C6;
inline constexpr std::uint32_t kReverbComb2Volume = 0x1C8;
inline constexpr std::uint32_t kReverbComb3Volume = 0x1CA;
inline constexpr std::uint32_t kReverbComb4Volume = 0x1CC;
inline constexpr std::uint32_t kReverbWallVolume = 0x1CE; // vWALL
inline constexpr std::uint32_t kReverbApf1Volume = 0x1D0;
inline constexpr std::uint32_t kReverbApf2Volume = 0x1D2;
inline constexpr std::uint32_t kReverbSameLeft = 0x1D4; // mLSAME
inline constexpr std::uint32_t kReverbSameRight = 0x1D6;
inline constexpr std::uint32_t kReverbComb1Left = 0x1D8;
inline constexpr std::uint32_t kReverbComb1Right = 0x1DA;
inline constexpr std::uint32_t kReverbComb2Left = 0x1DC;
inline constexpr std::uint32_t kReverbComb2Right = 0x1DE;
inline constexpr std::uint32_t kReverbSameSourceLeft = 0x1E0; // dLSAME
inline constexpr std::uint32_t kReverbSameSourceRight = 0x1E2;
inline constexpr std::uint32_t kReverbDiffLeft = 0x1E4; // mLDIFF
inline constexpr std::uint32_t kReverbDiffRight = 0x1E6;
inline constexpr std::uint32_t kReverbComb3Left = 0x1E8;
inline constexpr std::uint32_t kReverbComb3Right = 0x1EA;
inline constexpr std::uint32_t kReverbComb4Left = 0x1EC;
inline constexpr std::uint32_t kReverbComb4Right = 0x1EE;
inline constexpr std::uint32_t kReverbDiffSourceLeft = 0x1F0; // dLDIFF
inline constexpr std::uint32_t kReverbDiffSourceRight = 0x1F2;
inline constexpr std::uint32_t kReverbApf1Left = 0x1F4;
inline constexpr std::uint32_t kReverbApf1Right = 0x1F6;
inline constexpr std::uint32_t kReverbApf2Left = 0x1F8;
inline constexpr std::uint32_t kReverbApf2Right = 0x1FA;
inline constexpr std::uint32_t kReverbInputVolumeLeft = 0x1FC; // vLIN
inline constexpr std::uint32_t kReverbInputVolumeRight = 0x1FE;
inline constexpr std::uint32_t kRightOfPair = 2;
inline constexpr std::uint32_t kReverbConfigEnd = 0x200;

inline constexpr std::uint32_t kCurrentVoiceVolume = 0x200; // 0x200 + 4n left, + 2 right
inline constexpr std::uint32_t kWindowEnd = 0x260;

// SPUCNT bits.
inline constexpr std::uint16_t kControlCdAudio = 1u << 0;
inline constexpr std::uint16_t kControlCdReverb = 1u << 2;
inline constexpr std::uint16_t kControlTransferMode = 3u << 4;
inline constexpr std::uint16_t kControlIrqEnable = 1u << 6;
inline constexpr std::uint16_t kControlReverbMaster = 1u << 7;
inline constexpr std::uint16_t kControlUnmute = 1u << 14;
inline constexpr std::uint16_t kControlEnable = 1u << 15;
inline constexpr unsigned kTransferModeShift = 4;
inline constexpr std::uint16_t kTransferStop = 0;
inline constexpr std::uint16_t kTransferManualWrite = 1;
inline constexpr std::uint16_t kTransferDmaWrite = 2;
inline constexpr std::uint16_t kTransferDmaRead = 3;
inline constexpr unsigned kNoiseStepShift = 8;   // SPUCNT bits 8..9: the noise clock's step
inline constexpr unsigned kNoiseShiftShift = 10; // bits 10..13: its shift

// SPUSTAT bits.
inline constexpr std::uint16_t kStatusControlBits = 0x3F; // SPUCNT bits 0..5, mirrored
inline constexpr std::uint16_t kStatusIrq = 1u << 6;
inline constexpr std::uint16_t kStatusDmaRequest = 1u << 7;
inline constexpr std::uint16_t kStatusDmaReadRequest = 1u << 8;
inline constexpr std::uint16_t kStatusDmaWriteRequest = 1u << 9;
inline constexpr std::uint16_t kStatusTransferBusy = 1u << 10;

constexpr std::uint32_t index(std::uint32_t offset) {
    return offset / 2;
}
constexpr std::uint32_t voiceRegister(std::uint32_t voice, std::uint32_t reg) {
    return voice * kVoiceStride + reg;
}
constexpr std::uint32_t currentVoiceVolume(std::uint32_t voice, std::uint32_t side) {
    return kCurrentVoiceVolume + voice * 4 + side * 2;
}
// The SPUCNT value of a transfer mode (bits 4..5).
constexpr std::uint16_t transferMode(std::uint16_t mode) {
    return static_cast<std::uint16_t>(mode << kTransferModeShift);
}

} // namespace cx::psx::spu_reg
