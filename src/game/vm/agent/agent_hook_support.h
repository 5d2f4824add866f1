#pragma once

#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/guest_ram_view.h"
#include "game/vm/core/host_call_registers.h"
#include "psx/cpu/r3000_cpu.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// What the Agent damage and behaviour hooks share: the registers they read and checked reads that only reach
// guest RAM. The hooks follow pointers that the retail game keeps in its records; a read that would leave RAM
// (and so might reach a device register) fails instead, like every other refused read.
namespace cx::game::agent_hooks {

// General register numbers.
inline constexpr std::size_t kV0 = 2;
inline constexpr std::size_t kV1 = 3;
inline constexpr std::size_t kA0 = 4;
inline constexpr std::size_t kA1 = 5;
inline constexpr std::size_t kA2 = 6;
inline constexpr std::size_t kA3 = 7;
inline constexpr std::size_t kS0 = 16;
inline constexpr std::size_t kS1 = 17;
inline constexpr std::size_t kS2 = 18;
inline constexpr std::size_t kS3 = 19;
inline constexpr std::size_t kS4 = 20;
inline constexpr std::size_t kS5 = 21;
inline constexpr std::size_t kS6 = 22;
inline constexpr std::size_t kS7 = 23;
inline constexpr std::size_t kSp = 29;
inline constexpr std::size_t kRa = 31;

inline std::uint32_t pc(const psx::R3000Cpu& cpu) noexcept {
    return cpu.registers().words[psx::R3000Registers::kPc];
}

// Naturally aligned reads wholly inside guest RAM; none otherwise (GuestRamView).
inline std::optional<std::uint32_t> ramWord(const psx::R3000Cpu& cpu, std::uint32_t address) noexcept {
    return GuestRamView(cpu).read<std::uint32_t>(address);
}
inline std::optional<std::uint16_t> ramHalf(const psx::R3000Cpu& cpu, std::uint32_t address) noexcept {
    return GuestRamView(cpu).read<std::uint16_t>(address);
}
inline std::optional<std::uint8_t> ramByte(const psx::R3000Cpu& cpu, std::uint32_t address) noexcept {
    return GuestRamView(cpu).read<std::uint8_t>(address);
}
inline bool writeRamWord(psx::R3000Cpu& cpu, std::uint32_t address, std::uint32_t value) noexcept {
    return (address & 3u) == 0 && isGuestRamRange(address, 4) && cpu.writeWord(address, value);
}
inline bool writeRamHalf(psx::R3000Cpu& cpu, std::uint32_t address, std::uint16_t value) noexcept {
    return (address & 1u) == 0 && isGuestRamRange(address, 2) && cpu.writeHalf(address, value);
}
inline bool writeRamByte(psx::R3000Cpu& cpu, std::uint32_t address, std::uint8_t value) noexcept {
    return isGuestRamRange(address, 1) && cpu.writeByte(address, value);
}

// The object record at index of the table, when it lies wholly in guest RAM.
inline std::optional<std::uint32_t> objectRecord(std::uint32_t table, std::uint32_t index) noexcept {
    const std::uint64_t at = std::uint64_t{table} + std::uint64_t{kLegacyObjectRecordSize} * index;
    if (!isGuestRamRecord(at, kLegacyObjectRecordSize)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(at);
}

// The kind halfword of actor-kind record k of the table, when the record lies in guest RAM.
inline std::optional<std::uint16_t> actorKindOf(psx::R3000Cpu& cpu, std::uint32_t table,
                                                std::uint32_t k) noexcept {
    const std::uint64_t at = std::uint64_t{table} + std::uint64_t{kLegacyActorKindRecordSize} * k;
    if (at > 0xFFFFFFFFu || !isGuestRamRange(static_cast<std::uint32_t>(at), kLegacyActorKindRecordSize)) {
        return std::nullopt;
    }
    return ramHalf(cpu, static_cast<std::uint32_t>(at));
}

// The mission's object table and actor-kind records with their counts, as the profile's globals give them.
struct MissionTables {
    std::uint32_t objects = 0;
    std::uint32_t objectCount = 0;
    std::uint32_t kinds = 0;
    std::uint32_t kindCount = 0;
};
// None on a failed read or a count above the profile's limit.
template <typename Profile>
std::optional<MissionTables> readMissionTables(psx::R3000Cpu& cpu, const Profile& profile) noexcept {
    const auto objects = ramWord(cpu, profile.objectTable);
    const auto objectCount = ramWord(cpu, profile.objectCount);
    const auto kinds = ramWord(cpu, profile.actorKindRecords);
    const auto kindCount = ramWord(cpu, profile.actorKindRecordCount);
    if (!objects || !objectCount || !kinds || !kindCount || *objectCount > profile.objectCountLimit ||
        *kindCount > profile.actorKindRecordLimit) {
        return std::nullopt;
    }
    return MissionTables{*objects, *objectCount, *kinds, *kindCount};
}

// The object record at index when the mission's tables hold it with kind record k of the given kind and with
// the given actor; none otherwise.
template <typename Profile>
std::optional<std::uint32_t> findMissionObject(psx::R3000Cpu& cpu, const Profile& profile,
                                               std::uint32_t index, std::uint32_t k, std::uint16_t kind,
                                               std::uint32_t actor) noexcept {
    const auto tables = readMissionTables(cpu, profile);
    if (!tables || index >= tables->objectCount || k >= tables->kindCount) {
        return std::nullopt;
    }
    const auto object = objectRecord(tables->objects, index);
    if (!object || ramWord(cpu, *object) != k || ramWord(cpu, *object + kLegacyObjectActorOffset) != actor ||
        actorKindOf(cpu, tables->kinds, k) != kind) {
        return std::nullopt;
    }
    return object;
}

// True when the object's placement words (+24, +28, +32) hold the point.
inline bool hasPlacement(psx::R3000Cpu& cpu, std::uint32_t object,
                         const std::array<std::int32_t, 3>& point) noexcept {
    for (std::uint32_t i = 0; i < 3; ++i) {
        if (ramWord(cpu, object + 24 + 4 * i) != static_cast<std::uint32_t>(point[i])) {
            return false;
        }
    }
    return true;
}

// The supported build's guard: the routine of actor kind 1 (the ordinary enemies) sits in the handler table.
// Another value means another build, and the Agent rules then leave its enemies alone.
inline bool hasRetailEnemyHandler(psx::R3000Cpu& cpu, std::uint32_t actorKindHandlers,
                                  std::uint32_t enemyHandler) noexcept {
    return ramWord(cpu, actorKindHandlers + 4) == enemyHandler;
}

} // namespace cx::game::agent_hooks
