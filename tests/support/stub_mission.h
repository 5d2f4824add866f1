#pragma once

#include "support/guest_image.h"

#include <cstdint>

namespace cx::test {

// The stub mission: a synthetic retail executable on which the mission bridge boots and runs frames. Every
// routine that the boot, the retail frame, the sub-state loop and the audio services call just returns, and
// the executable's data reads as a minimal valid mission: the snapshot's globals with `objects` full objects
// (object 0 the player, each of health 100), and a status whose player is object 0 (health
// kStubMissionHealth), with no strings, texts or timer; the SCRIM and PARK2 flame code of the missions that
// read them is in place, with nothing running. Game state 0 (play). A test changes guest RAM or
// binds routine stubs on the bridge's VM after construction to script what a frame does.
inline constexpr std::int16_t kStubMissionHealth = 90;
// The routine that mission index 0 calls after its boot logs its arguments here (argumentLogStub).
inline constexpr std::uint32_t kStubMissionSetupLog = 0x801F0000;
// The player's life record (armour at +6, health at +8).
inline constexpr std::uint32_t kStubMissionLifeRecord = 0x801E0000;

GuestImage stubMissionExecutable(std::uint32_t objects);

// The guest address of object i's record and of its snapshot health halfword (+64).
std::uint32_t stubMissionObject(std::uint32_t index);

} // namespace cx::test
