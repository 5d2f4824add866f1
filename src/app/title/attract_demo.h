#pragma once

// The attract demo: when the title screen stays idle for a pass of its background, a mission plays itself
// from a recording of pad input kept on the disc beside the mission's level ("COMMON/<level>.DEM"), until any
// input ends it. The recording replaces the guest's own demo input: its bytes go into guest RAM where the
// retail program reads its demo, and three guest words switch demo playback on.

#include "game/session/gameplay_session.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {
struct RetailDiscImage;
}
namespace cx::psx {
class R3000Cpu;
}

namespace cx::platform {

// The demo missions alternate, picked by a toggle that flips on every attempt.
inline constexpr std::uint32_t kAttractDemoMissions[2] = {3, 18};
// Where the recording goes in guest RAM, and the guest words that play it.
inline constexpr std::uint32_t kAttractDemoDataAddress = 0x80145630;
inline constexpr std::uint32_t kAttractDemoPointerWord = 0x801169C4;  // receives the data address
inline constexpr std::uint32_t kAttractDemoResetWord = 0x80115EB4;    // receives 0xFFFFFFFF
inline constexpr std::uint32_t kAttractDemoPlaybackByte = 0x80116AF0; // receives 1
// A recording is whole 6-byte records, at most 4,096 bytes, ending in 0xFF 0xFF.
inline constexpr std::size_t kAttractDemoRecordSize = 6;
inline constexpr std::size_t kAttractDemoMaximumSize = 4096;

// The mission of the demo for a toggle of 0 or 1 (any other value counts as 1).
std::uint32_t attractDemoMission(std::uint8_t toggle) noexcept;

// "COMMON/" + level + ".DEM".
std::string attractDemoPath(std::string_view level);

// Whether the bytes have the shape of a recording: size, whole records and the end mark.
bool attractDemoShapeValid(std::span<const std::uint8_t> demo) noexcept;

// The recording of a level from the disc. Throws cx::core::Error: InvalidArgument "<path> is a directory",
// and what finding or reading the file throws.
std::vector<std::uint8_t> readAttractDemo(game::RetailDiscImage& disc, std::string_view level);

// The guest side of installAttractDemo: when the recording's shape is valid and all of its bytes map to
// guest memory at kAttractDemoDataAddress, copies it there and writes the three playback words; false, with
// nothing written, when either check fails, and false when a word write is refused.
bool writeAttractDemo(psx::R3000Cpu& cpu, std::span<const std::uint8_t> demo);

// Puts the recording into the session's guest and switches demo playback on, when the session's bridge runs
// (not ended, not stopped, with its VM), the recording's shape is valid and all of its bytes map to guest
// RAM at kAttractDemoDataAddress. False, with nothing written, when any check fails; false also when a
// guest word write is refused (what was written before stays). Waits for the session's pending guest update
// first. Main thread, before the gameplay loop takes the session.
bool installAttractDemo(game::GameplaySession& session, std::span<const std::uint8_t> demo);

} // namespace cx::platform
