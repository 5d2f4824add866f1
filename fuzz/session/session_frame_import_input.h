#pragma once

// The input of session_frame_import_fuzz: frames, each a Frame below read field by field in the order of
// walkFrame (little-endian, lists as a count byte taken modulo their limit plus one, then the elements). Each
// frame sets the session's aim and pending heading and the bridge's flags, is published on the real bridge
// over the booted guest's snapshot and status with its fields in place, and is imported.

#include "seeds.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::fuzz::frame_import {

inline constexpr std::size_t kMaxFrames = 8;
inline constexpr std::size_t kMaxVisibleRooms = 6;
inline constexpr std::size_t kMaxColourRecords = 4;
inline constexpr std::size_t kMaxEffects = 8;
inline constexpr std::size_t kMaxRibbons = 4;
inline constexpr std::size_t kMaxWeaponEvents = 4;
inline constexpr std::size_t kMaxStatusEntries = 6;

// Frame::session bits: the session and the bridge around the frame.
inline constexpr std::uint8_t kNewGuestFrame = 1u << 0;
inline constexpr std::uint8_t kAimRequested = 1u << 1;
inline constexpr std::uint8_t kAimSteering = 1u << 2;
inline constexpr std::uint8_t kHostAimEngaged = 1u << 3;
inline constexpr std::uint8_t kRestoredHeading = 1u << 4;
inline constexpr std::uint8_t kCheckpointSeen = 1u << 5;
inline constexpr std::uint8_t kPendingMovie = 1u << 6;
inline constexpr std::uint8_t kRouteRecord = 1u << 7;
// Frame::snapshot bits.
inline constexpr std::uint8_t kInPlay = 1u << 0;
inline constexpr std::uint8_t kPlayerPose = 1u << 1;
inline constexpr std::uint8_t kBusyA = 1u << 2;
inline constexpr std::uint8_t kBusyB = 1u << 3;
inline constexpr std::uint8_t kRestricted = 1u << 4;
inline constexpr std::uint8_t kRestrictedOverride = 1u << 5;
inline constexpr std::uint8_t kGroundValue = 1u << 6;
inline constexpr std::uint8_t kEmptyEffects = 1u << 7; // every effect's y the empty marker
// Frame::delivery: how the frame reaches the import.
enum class Delivery : std::uint8_t {
    Published,    // the new frame
    SameAgain,    // the new frame, imported twice
    Older,        // the frame before it again, under its old sequence
    Missing,      // no frame at all
    Halted,       // the bridge stopped
    NotRunning,   // the bridge between operations
    HeldSameSlot, // the imported frame held for this thread while a newer one is published
};
inline constexpr std::size_t kDeliveries = static_cast<std::size_t>(Delivery::HeldSameSlot) + 1;

struct ColourRecord {
    std::uint16_t model = 0;
    std::uint8_t section = 0;
    std::uint16_t count = 0; // modulo 1025
    std::uint16_t colour = 0;
};

struct Light {
    std::uint8_t present = 0;
    std::uint8_t slot = 0;
    std::uint8_t kind = 0;
    std::uint16_t value = 0;
    std::array<std::int32_t, 3> position{};
};

struct Effect {
    std::array<std::int32_t, 3> position{};
    std::uint8_t byte = 0;
};

struct Ribbon {
    std::array<std::int32_t, 3> start{};
    std::array<std::int32_t, 3> end{};
    std::uint16_t value = 0;
};

struct WeaponEvent {
    std::uint8_t kind = 0;
    std::uint8_t weapon = 0;
    std::int16_t target = -1;
    std::uint32_t result = 0;
    std::array<std::int32_t, 3> impact{};
};

struct Frame {
    std::uint8_t session = kNewGuestFrame;
    std::uint8_t snapshot = kInPlay | kPlayerPose;
    std::uint8_t delivery = 0; // a Delivery, modulo kDeliveries
    std::uint8_t statusFlags = 0; // bits 0-3: completion A, B, failure A, B; 4-7: the flag word's bits 0-3
    std::uint8_t outcome = 0;     // the bridge's pending outcome bits (low three)
    std::uint8_t events = 0;      // bits 2-5: event codes 2-5 in the frame
    std::int8_t strafe = 0;       // the aim strafe in 64ths
    std::int16_t currentRoom = 0;
    std::uint16_t roomCount = 0; // 0: the level's
    std::int16_t playerIndex = 0;
    std::int16_t health = 90;
    std::int16_t armour = 0;
    std::uint8_t guestWeapon = 1;
    std::uint32_t ownedWeapons = 0x2;
    std::uint8_t playerParts = 15;
    std::array<std::int32_t, 3> player{1024, 0, 0}; // y down
    std::int16_t m02 = 0;
    std::int16_t m22 = 4096;
    std::int32_t heading = 0; // the saved and the restored heading
    std::uint8_t objectives = 0; // bits 0-1: how many of the three texts, bit 2: the other order
    std::vector<std::uint16_t> visibleRooms;
    std::vector<ColourRecord> colours;
    std::array<Light, 2> lights{};
    std::vector<Effect> effects;
    std::vector<Ribbon> ribbons;
    std::vector<WeaponEvent> weaponEvents;
    std::vector<std::uint32_t> statusEntries;
};

// Every field of the frame, in input order, through io.field (a number) and io.list (a count, then each
// element through the function): one walk both decodes an input and encodes a seed.
template <typename Io>
void walkFrame(Io& io, Frame& f) {
    const auto point = [&](std::array<std::int32_t, 3>& p) {
        for (std::int32_t& v : p) {
            io.field(v);
        }
    };
    io.field(f.session);
    io.field(f.snapshot);
    io.field(f.delivery);
    io.field(f.statusFlags);
    io.field(f.outcome);
    io.field(f.events);
    io.field(f.strafe);
    io.field(f.currentRoom);
    io.field(f.roomCount);
    io.field(f.playerIndex);
    io.field(f.health);
    io.field(f.armour);
    io.field(f.guestWeapon);
    io.field(f.ownedWeapons);
    io.field(f.playerParts);
    point(f.player);
    io.field(f.m02);
    io.field(f.m22);
    io.field(f.heading);
    io.field(f.objectives);
    io.list(f.visibleRooms, kMaxVisibleRooms, [&](std::uint16_t& room) { io.field(room); });
    io.list(f.colours, kMaxColourRecords, [&](ColourRecord& c) {
        io.field(c.model);
        io.field(c.section);
        io.field(c.count);
        io.field(c.colour);
    });
    for (Light& light : f.lights) {
        io.field(light.present);
        io.field(light.slot);
        io.field(light.kind);
        io.field(light.value);
        point(light.position);
    }
    io.list(f.effects, kMaxEffects, [&](Effect& e) {
        point(e.position);
        io.field(e.byte);
    });
    io.list(f.ribbons, kMaxRibbons, [&](Ribbon& r) {
        point(r.start);
        point(r.end);
        io.field(r.value);
    });
    io.list(f.weaponEvents, kMaxWeaponEvents, [&](WeaponEvent& e) {
        io.field(e.kind);
        io.field(e.weapon);
        io.field(e.target);
        io.field(e.result);
        point(e.impact);
    });
    io.list(f.statusEntries, kMaxStatusEntries, [&](std::uint32_t& word) { io.field(word); });
}

// The bytes of an input, for the seeds.
inline std::vector<std::uint8_t> encode(std::vector<Frame> frames) {
    std::vector<std::uint8_t> out;
    ListWalkWriter writer{out};
    for (Frame& frame : frames) {
        walkFrame(writer, frame);
    }
    return out;
}

} // namespace cx::fuzz::frame_import
