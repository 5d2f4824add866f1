#pragma once

#include <array>
#include <cstdint>

// Where the supported build (US release 1.1) keeps its CD library: the routines that the virtual-CD host
// calls replace (bound by LegacyGameplayVm::bindCorvaneUsaV11VirtualCdCalls) and the library's own words that
// they keep as the library would.
namespace cx::game::corvane_usa_v11_cd {

// Replaced routines.
inline constexpr std::uint32_t kOpenByName = 0x800DEEF4;
inline constexpr std::uint32_t kOpenFileSize = 0x800DF148;
inline constexpr std::uint32_t kReadNextPart = 0x800DF198;
inline constexpr std::uint32_t kRewind = 0x800DF32C;
inline constexpr std::uint32_t kClose = 0x800DF3B0;
inline constexpr std::uint32_t kSelectArchive = 0x800DEC7C;
inline constexpr std::uint32_t kDeselectArchive = 0x800DEC48;
inline constexpr std::uint32_t kSearchFile = 0x800DEB50;
inline constexpr std::uint32_t kCdControl = 0x800ED5C0;
inline constexpr std::uint32_t kCdControlSecond = 0x800ED6FC; // a second entry of the same routine
inline constexpr std::uint32_t kSectorRead = 0x800F0384;
inline constexpr std::uint32_t kCdSync = 0x800F0520;
// Every bound address, in the order they are unbound when the CD goes.
inline constexpr std::array<std::uint32_t, 12> kBoundAddresses{
    kSearchFile, kDeselectArchive, kSelectArchive, kOpenByName,      kOpenFileSize, kReadNextPart,
    kRewind,     kClose,           kCdControl,     kCdControlSecond, kSectorRead,   kCdSync};

// Library words.
inline constexpr std::uint32_t kLastCommand = 0x80114CDD;     // 8-bit: the command last issued
inline constexpr std::uint32_t kCommandState = 0x80114F9C;    // 8-bit pair: 2, 0 after a command
inline constexpr std::uint32_t kReadSectorsLeft = 0x80114FE8; // the sector read's bookkeeping: 0
inline constexpr std::uint32_t kReadDestination = 0x80114FEC;
inline constexpr std::uint32_t kReadMode = 0x80114FF4;
inline constexpr std::uint32_t kReadState = 0x8011500C;
inline constexpr std::uint32_t kTransferBusy =
    0x8011609C; // non-zero while the library has a transfer outstanding

} // namespace cx::game::corvane_usa_v11_cd
