#pragma once

#include <cstdint>

namespace cx::psx::spu_reg {

// Register offsets from 0x1F801C00. The SPU state keeps each register at index offset / 2.
inline constexpr std::uint32_t kVoiceBlock = 0x180; // 24 voices of 16 bytes
inline constexpr std::uint32_t kVoiceVolumeLeft = 0x0;
inline constexpr std::uint32_t kVoiceVolumeRight = 0x2;
inline constexpr std::uint32_t kVoicePitch = 0x4;
inline constexpr std::uint32_t kVoiceStart = 0x6;
inline constexpr std::uint32_t kVoiceAdsrLow = 0x8;
inline constexpr std::uint32_t kVoiceAdsrHigh = 0xA;
inline constexpr std::uint32_t kVoiceAdsrVolume = 0xC; // current ADSR level
inline constexpr std::uint32_t kVoiceRepeat = 0xE;

inline constexpr std::uint32_t kMainVolumeLeft = 0x180;
inline constexpr std::uint32_t kMainVolumeRight = 0x182;
inline constexpr std::uint32_t kReverbVolumeLeft = 0x184;  // vLOUT
inline constexpr std::uint32_t kReverbVolumeRight = 0x186; // vROUT
inline constexpr std::uint32_t kKeyOnLow = 0x188;
inline constexpr std::uint32_t kKeyOnHigh = 0x18A;
inline constexpr std::uint32_t kKeyOffLow = 0x18C;
inline constexpr std::uint32_t kKeyOffHigh = 0x18E;
inline constexpr std::uint32_t kPitchModLow = 0x190; // PMON
inline constexpr std::uint32_t kNoiseLow = 0x194;    // NON
inline constexpr std::uint32_t kEchoLow = 0x198;     // EON
inline constexpr std::uint32_t kEndxLow = 0x19C;
inline constexpr std::uint32_t kEndxHigh = 0x19E;
inline constexpr std::uint32_t kReverbStart = 0x1A2; // mBASE, in 8-byte units
inline constexpr std::uint32_t kIrqAddress = 0x1A4;  // in 8-byte units
inline constexpr std::uint32_t kTransferAddress = 0x1A6;
inline constexpr std::uint32_t kDataPort = 0x1A8;
inline constexpr std::uint32_t kControl = 0x1AA; // SPUCNT
inline constexpr std::uint32_t kStatus = 0x1AE;  // SPUSTAT
inline constexpr std::uint32_t kCdVolumeLeft = 0x1B0;
inline constexpr std::uint32_t kCdVolumeRight = 0x1B2;
inline constexpr std::uint32_t kCurrentMainLeft = 0x1B8;
inline constexpr std::uint32_t kCurrentMainRight = 0x1BA;
inline constexpr std::uint32_t kReverbConfig = 0x1C0; // 0x1C0..0x1FF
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
inline constexpr std::uint16_t kTransferDmaWrite = 2;
inline constexpr std::uint16_t kTransferDmaRead = 3;

constexpr std::uint32_t index(std::uint32_t offset) {
    return offset / 2;
}
constexpr std::uint32_t voiceRegister(std::uint32_t voice, std::uint32_t reg) {
    return voice * 16 + reg;
}
constexpr std::uint32_t currentVoiceVolume(std::uint32_t voice, std::uint32_t side) {
    return kCurrentVoiceVolume + voice * 4 + side * 2;
}

} // namespace cx::psx::spu_reg
