#pragma once

// Constants shared by the CD-ROM controller's source files.

#include <cstdint>

namespace cx::psx::cdrom {

// Command bytes written to port 1 of bank 0.
inline constexpr std::uint8_t kGetstat = 0x01;
inline constexpr std::uint8_t kSetloc = 0x02;
inline constexpr std::uint8_t kReadN = 0x06;
inline constexpr std::uint8_t kStop = 0x08;
inline constexpr std::uint8_t kPause = 0x09;
inline constexpr std::uint8_t kInit = 0x0A;
inline constexpr std::uint8_t kMute = 0x0B;
inline constexpr std::uint8_t kDemute = 0x0C;
inline constexpr std::uint8_t kSetfilter = 0x0D;
inline constexpr std::uint8_t kSetmode = 0x0E;
inline constexpr std::uint8_t kSeekL = 0x15;
inline constexpr std::uint8_t kReadS = 0x1B;

// The parameter bytes a command takes: Setloc its minute, second and frame, Setfilter its file and channel,
// Setmode the mode; every other known command none.
constexpr std::uint8_t expectedParameters(std::uint8_t command) noexcept {
    switch (command) {
    case kSetloc:
        return 3;
    case kSetfilter:
        return 2;
    case kSetmode:
        return 1;
    default:
        return 0;
    }
}

// The commands that answer twice: a first response when taken, a second when done.
constexpr bool hasSecondResponse(std::uint8_t command) noexcept {
    return command == kStop || command == kPause || command == kInit || command == kSeekL;
}

// Interrupt numbers in the flag register.
inline constexpr std::uint8_t kIntDataReady = 1;
inline constexpr std::uint8_t kIntSecond = 2;
inline constexpr std::uint8_t kIntFirst = 3;
inline constexpr std::uint8_t kIntError = 5;

// Error codes of an error response.
inline constexpr std::uint8_t kErrorBadPosition = 0x10;
inline constexpr std::uint8_t kErrorParameterCount = 0x20;
inline constexpr std::uint8_t kErrorBadCommand = 0x40;
inline constexpr std::uint8_t kErrorNoDisc = 0x80;

// Setmode bits.
inline constexpr std::uint8_t kModeXaFilter = 0x08;
inline constexpr std::uint8_t kModeShowInStatus = 0x10;
inline constexpr std::uint8_t kModeWholeSector = 0x20;
inline constexpr std::uint8_t kModeXaAdpcm = 0x40;
inline constexpr std::uint8_t kModeDoubleSpeed = 0x80;
inline constexpr std::uint8_t kResetMode = kModeWholeSector;

// Delays in hardware cycles (33,868,800 per second).
inline constexpr std::uint32_t kFirstResponseDelay = 25000;
inline constexpr std::uint32_t kInitFirstResponseDelay = 80000;
inline constexpr std::uint32_t kShortSecondResponseDelay = 7680;
inline constexpr std::uint32_t kStopSpinDownDoubleSpeed = 25845878;
inline constexpr std::uint32_t kStopSpinDownNormalSpeed = 13863626;
inline constexpr std::uint32_t kPauseDoubleSpeed = 1097107;
inline constexpr std::uint32_t kPauseNormalSpeed = 2168860;
inline constexpr std::uint32_t kSeekLDelay = 903168;
inline constexpr std::uint32_t kSectorPeriodDoubleSpeed = 0x37200; // 1/150 s
inline constexpr std::uint32_t kSectorPeriodNormalSpeed = 0x6E400; // 1/75 s
// A command stage or a sector that falls due while the guest has not acknowledged the previous interrupt
// comes round again after this delay.
inline constexpr std::uint32_t kRetryDelay = 1000;

// The data FIFO's windows into the 2340 stored bytes: whole sector, or the 2048 user-data bytes after the
// header and subheader.
inline constexpr std::uint16_t kUserDataStart = 12;
inline constexpr std::uint16_t kUserDataEnd = 12 + 2048;
inline constexpr std::uint16_t kWholeSectorEnd = 2340;

std::uint64_t nextGeneration(std::uint64_t generation) noexcept;

} // namespace cx::psx::cdrom
