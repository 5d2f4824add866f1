#pragma once

#include "game/profiles/legacy_native_mission_bridge_profile.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace cx::psx {
class R3000Cpu;
}

namespace cx::test {

// Writes the retail records that the mission bridge profile describes into guest RAM at the profile's
// addresses, so that readers of guest memory are tested against exact bytes. Every write is checked:
// a refused one throws std::logic_error.
class GuestRamBuilder {
public:
    explicit GuestRamBuilder(psx::R3000Cpu& cpu, game::LegacyNativeMissionBridgeProfile profile = {});

    const game::LegacyNativeMissionBridgeProfile& profile() const { return profile_; }

    void word(std::uint32_t address, std::uint32_t value);
    void half(std::uint32_t address, std::uint16_t value);
    void byte(std::uint32_t address, std::uint8_t value);
    // Three 32-bit words x, y, z as the guest stores a position.
    void point(std::uint32_t address, std::int32_t x, std::int32_t y, std::int32_t z);

    // A 76-byte object record.
    struct Object {
        std::uint32_t kindRecord = 0;            // +0: index of its actor-kind record
        std::array<std::int32_t, 3> placement{}; // +24, +28, +32
        std::uint16_t weaponWord = 0;            // +36
        std::uint32_t actor = 0;                 // +52
    };
    // Points the profile's objectTable at table and sets objectCount.
    void objectTable(std::uint32_t table, std::uint32_t count);
    // Object index of the table set last.
    void object(std::uint32_t index, const Object& object);
    std::uint32_t objectAddress(std::uint32_t index) const;

    // An actor record.
    struct Actor {
        std::uint16_t index = 0;      // +2
        std::uint32_t link = 0;       // +8: record whose word +12 is the transform
        std::uint32_t position = 0;   // +12: x, y, z record
        std::uint32_t crouchWord = 0; // +16: word whose bit 0x100000 is the crouch flag
        std::uint32_t at20 = 0;       // +20
        std::uint32_t life = 0;       // +24: life record
        std::uint32_t state = 0;      // +28: state record
    };
    void actor(std::uint32_t address, const Actor& actor);
    // Points the profile's playerActor at the actor record.
    void playerActor(std::uint32_t actor);

    // Points actorKindRecords at table and sets actorKindRecordCount; kind(k) writes record k's kind.
    void actorKindTable(std::uint32_t table, std::uint32_t count);
    void actorKind(std::uint32_t record, std::uint16_t kind);

    // A linked list of nodes (node +0: value, +8: next node, 0 ends) headed by the word at head.
    void nodeList(std::uint32_t head,
                  std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> nodeAndValue);

private:
    psx::R3000Cpu& cpu_;
    game::LegacyNativeMissionBridgeProfile profile_;
    std::uint32_t objectTable_ = 0;
    std::uint32_t kindTable_ = 0;
};

} // namespace cx::test
