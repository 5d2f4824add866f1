#pragma once

#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_ram_view.h"
#include "game/vm/core/legacy_vm_records.h"
#include "psx/cpu/r3000_cpu.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Small guest-memory helpers shared by the host calls and the bridge. Guest data is never trusted: each
// helper checks what it follows and reports failure by its result; none throws. Guest reads and writes go
// through the core's checked accesses; the helpers that take a caller's guest address (strings and matrices)
// never reach an I/O register, so a stray pointer cannot disturb a device.
namespace cx::game {

// True when 1 <= length <= 2 MB and [address, address + length) lies in KSEG0 RAM.
bool isGuestRamRange(std::uint32_t address, std::uint64_t length) noexcept;

// The sum of the bytes modulo 256; 0 for none.
std::uint8_t checksum8(std::string_view bytes) noexcept;

// The BCD minute, second and frame of the disc position lba + 150, then 0. False, with out unchanged, past
// 99 minutes.
bool lbaToBcdMsf(std::uint32_t lba, std::array<std::uint8_t, 4>& out) noexcept;

// Reads the NUL-terminated string at address. True when the NUL is among the first maxLength bytes; else, or
// when a byte cannot be read, out is emptied and the result is false.
bool readGuestCString(psx::R3000Cpu& cpu, std::uint32_t address, std::string& out, std::size_t maxLength);

// Loads for host calls that follow guest pointers while they only observe: the core's checked reads, refused
// for an address that reaches the I/O window, so that a stray pointer never reads (and so disturbs) a device.
bool readGuestMemoryByte(psx::R3000Cpu& cpu, std::uint32_t address, std::uint8_t& value) noexcept;
bool readGuestMemoryHalf(psx::R3000Cpu& cpu, std::uint32_t address, std::uint16_t& value) noexcept;
bool readGuestMemoryWord(psx::R3000Cpu& cpu, std::uint32_t address, std::uint32_t& value) noexcept;
// The store for host code that writes through a pointer found in guest data: the core's checked write,
// refused for an address that reaches the I/O window, so that such a pointer never drives a device.
bool writeGuestMemoryHalf(psx::R3000Cpu& cpu, std::uint32_t address, std::uint16_t value) noexcept;
bool writeGuestMemoryWord(psx::R3000Cpu& cpu, std::uint32_t address, std::uint32_t value) noexcept;

// True when the words from address read (as above) and equal the expected ones: an observing hook's check
// that the retail code at its site is the code it was made for.
bool guestWordsEqual(psx::R3000Cpu& cpu, std::uint32_t address,
                     std::span<const std::uint32_t> expected) noexcept;

// The position of an actor record (the record at actor +12) in native orientation (x, -y, z); none when the
// actor or its position record is outside RAM, a read fails or y is 0x80000000 (no position).
std::optional<LegacyNativePoint> readGuestActorPosition(psx::R3000Cpu& cpu, std::uint32_t actor) noexcept;

// The actor record of object index when the object table holds it and the actor confirms the index.
std::optional<std::uint32_t> findGuestObjectActor(psx::R3000Cpu& cpu,
                                                  const LegacyNativeMissionBridgeProfile& profile,
                                                  std::uint32_t index) noexcept;

// True when the actor's crouch flag (bit 0x100000 of the word that actor +16 points at) is set.
bool isGuestActorCrouching(psx::R3000Cpu& cpu, std::uint32_t actor) noexcept;

// The player's object and the records the bridge writes through; decided by the first object whose actor is
// the player's. None when anything on the way is missing, zero or outside RAM.
std::optional<LegacyPlayerObjectRecord>
findPlayerObjectRecord(psx::R3000Cpu& cpu, const LegacyNativeMissionBridgeProfile& profile) noexcept;

// Sets the player's armour and health where the game keeps them: the life record's two halfwords, and the
// object record's copy of the health that the snapshot reads. False at the first refused write (as
// writeGuestMemoryHalf).
bool writeGuestPlayerLife(psx::R3000Cpu& cpu, const LegacyPlayerObjectRecord& player, std::int16_t armour,
                          std::int16_t health) noexcept;

// Writes a pure yaw rotation (4096 = 1.0, 4096 heading units per turn) as the nine 16-bit entries of the
// matrix at address. False at the first refused write.
bool writeGuestYawMatrix(psx::R3000Cpu& cpu, std::uint32_t matrix, std::int32_t heading) noexcept;

// Turns the rotation matrix at address about the vertical axis so that it faces heading, keeping its tilt;
// a matrix without a horizontal facing gets the pure yaw matrix. False when a read or write is refused.
bool writeGuestYawRotation(psx::R3000Cpu& cpu, std::uint32_t matrix, std::int32_t heading) noexcept;

// An actor's mode word under the Agent rule: with agent on a low byte of 2 or 9 becomes 7, with agent off a
// low byte of 7 or 9 becomes 2; everything else is kept.
std::uint16_t remapAgentActorMode(std::uint16_t word, bool agent) noexcept;

// True for 0 and for a word-aligned address within the first 2 MB of its segment.
bool isValidGuestCallbackAddress(std::uint32_t value) noexcept;

// Writes a general register as a replacing host call's result: a delayed load into the same register that
// would land next is cancelled, so that retiring the load delays does not overwrite the result.
void writeGuestRegister(psx::R3000Cpu& cpu, std::uint32_t index, std::uint32_t value) noexcept;

} // namespace cx::game
