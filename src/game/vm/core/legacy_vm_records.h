#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace cx::game {

// A guest-space point: three signed 32-bit guest coordinates. Points that cross between the VM and the native
// side carry the native orientation, (x, -y, z) of the guest position.
struct LegacyNativePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    bool operator==(const LegacyNativePoint&) const = default;
};

// The host camera ray that the aim hook hands to the guest: origin and unit direction in native orientation.
// Written by the gameplay session between guest runs.
struct LegacyHostAimRay {
    double originX = 0.0;
    double originY = 0.0;
    double originZ = 0.0;
    double directionX = 0.0;
    double directionY = 0.0;
    double directionZ = 0.0;
    bool enabled = false;

    bool operator==(const LegacyHostAimRay&) const = default;
};

// The text that the retail program last placed in one of its text records, as the text-capture hook saw it.
struct LegacyTextRecordOriginal {
    std::uint32_t recordAddress = 0;
    std::string text;
    std::uint8_t checksum = 0; // checksum8 of text

    bool operator==(const LegacyTextRecordOriginal&) const = default;
};

// An enemy that the guest frame's dead-actor item drops track.
struct LegacyDeadActorDrop {
    std::uint32_t objectIndex = 0;
    std::uint32_t actorAddress = 0;
    std::uint16_t classWord = 0; // as seen when the enemy was recorded

    bool operator==(const LegacyDeadActorDrop&) const = default;
};
static_assert(sizeof(LegacyDeadActorDrop) == 12);

// Per-actor record of the Agent actor rules.
struct LegacyAgentActorRecord {
    std::uint32_t instance = 0;
    std::uint32_t stateRecord = 0;
    std::uint8_t weapon = 0;
    bool used = false;

    bool operator==(const LegacyAgentActorRecord&) const = default;
};
static_assert(sizeof(LegacyAgentActorRecord) == 12);

// Why the snapshot reader last refused the guest's renderer state; 0 and 0 after a good read.
struct LegacyRendererFault {
    std::uint32_t kind = 0;
    std::uint32_t category = 0;

    bool operator==(const LegacyRendererFault&) const = default;
};

// The player as found in the object table: guest addresses and values that the bridge writes through.
struct LegacyPlayerObjectRecord {
    std::uint32_t actor = 0;       // the player's actor record
    std::uint32_t objectIndex = 0; // index of the player's object record
    std::uint32_t object = 0;      // the player's 76-byte object record
    std::uint32_t position = 0;    // word at actor +12: the position record
    std::uint32_t transform = 0;   // word at +12 of the record at actor +8: rotation, translation at +20..+28
    std::uint32_t lifeRecord = 0;  // word at actor +24

    bool operator==(const LegacyPlayerObjectRecord&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyPlayerObjectRecord>);

} // namespace cx::game
