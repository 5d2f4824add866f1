// Frames of the frame import: a plain frame in play; a walk through the rooms with colour records that fit and
// that do not; lights, effects and flame ribbons; shots with their results; the player aiming, busy and handed
// its heading back; weapons lost and outcomes latched; and every way a frame reaches the import (again, older,
// missing, halted, not running, held).
#include "session_frame_import_input.h"

#include <string>
#include <vector>

namespace {

namespace fi = cx::fuzz::frame_import;

fi::Frame plain() {
    return fi::Frame{};
}

} // namespace

CX_FUZZ_SEEDS(session_frame_import_fuzz) {
    seeds.add("plain-frame", fi::encode({plain()}));

    std::vector<fi::Frame> rooms;
    for (std::int16_t room = 0; room < 4; ++room) {
        fi::Frame f = plain();
        f.currentRoom = room;
        f.visibleRooms = {static_cast<std::uint16_t>((room + 2) % 4)};
        f.colours = {{static_cast<std::uint16_t>(room), 0, 4, 0x1234}, {3, 1, 9, 0x7FFF}};
        rooms.push_back(f);
    }
    rooms.back().currentRoom = -1;
    seeds.add("rooms-and-colours", fi::encode(rooms));

    fi::Frame effects = plain();
    effects.lights[0] = {1, 5, 3, 700, {10, -20, 30}};
    effects.lights[1] = {1, 70, 2, 9, {-1, 2, -3}};
    effects.effects = {{{1, 2, 3}, 9}, {{4, 5, 6}, 1}};
    effects.ribbons = {{{1, 2, 3}, {4, 5, 6}, 0xFFFE}};
    fi::Frame emptyEffects = effects;
    emptyEffects.snapshot |= fi::kEmptyEffects;
    seeds.add("lights-effects-ribbons", fi::encode({effects, emptyEffects}));

    fi::Frame shots = plain();
    shots.events = 1; // the alert byte
    shots.weaponEvents = {{0, 1, 2, 1, {5, -6, 7}}, {1, 19, -1, 1, {0, 0, 0}}, {2, 18, 3, 0, {}}};
    seeds.add("shots", fi::encode({shots}));

    fi::Frame aim = plain();
    aim.session |= fi::kAimRequested | fi::kAimSteering | fi::kHostAimEngaged;
    aim.heading = 1024;
    aim.snapshot |= fi::kGroundValue;
    fi::Frame strafe = aim;
    strafe.strafe = 32;
    strafe.player = {1100, -161, 40};
    fi::Frame busy = strafe;
    busy.snapshot |= fi::kBusyA;
    fi::Frame released = plain();
    released.session |= fi::kRestoredHeading;
    released.heading = 2048;
    fi::Frame restricted = plain();
    restricted.snapshot |= fi::kRestricted;
    seeds.add("aim-strafe-busy-release", fi::encode({aim, strafe, busy, released, restricted}));

    fi::Frame weapons = plain();
    weapons.ownedWeapons = (1u << 4) | (1u << 14);
    weapons.guestWeapon = 9;
    weapons.health = -3;
    weapons.armour = 400;
    weapons.objectives = 2;
    weapons.statusEntries = {1, 2, 3};
    weapons.session |= fi::kRouteRecord;
    fi::Frame reordered = weapons;
    reordered.objectives = 6;
    seeds.add("weapons-and-status", fi::encode({weapons, reordered}));

    fi::Frame checkpoint = plain();
    checkpoint.session |= fi::kCheckpointSeen | fi::kPendingMovie;
    checkpoint.outcome = 0x07;
    checkpoint.events = 0x3C;
    fi::Frame complete = plain();
    complete.statusFlags = 0x33;
    fi::Frame failed = plain();
    failed.statusFlags = 0x04;
    seeds.add("events-and-outcomes", fi::encode({checkpoint, complete, failed}));

    // Each delivery followed by a plain frame, four deliveries to an input.
    for (std::uint8_t first = 0; first < fi::kDeliveries; first += 4) {
        std::vector<fi::Frame> deliveries;
        for (std::uint8_t d = first; d < fi::kDeliveries && d < first + 4; ++d) {
            fi::Frame f = plain();
            f.delivery = d;
            f.effects = {{{d, d, d}, d}};
            deliveries.push_back(f);
            deliveries.push_back(plain());
        }
        seeds.add("deliveries-from-" + std::to_string(first), fi::encode(deliveries));
    }

    fi::Frame badRooms = plain();
    badRooms.roomCount = 5;
    badRooms.visibleRooms = {4};
    fi::Frame noPlayer = plain();
    noPlayer.playerIndex = -1;
    noPlayer.snapshot = 0;
    seeds.add("bad-rooms-no-player", fi::encode({badRooms, noPlayer, plain()}));
}
