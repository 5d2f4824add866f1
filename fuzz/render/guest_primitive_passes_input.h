/*
 * Holds one frame of guest records as plain structs and walks it through an Io object that either
 * fills or emits each field. The fuzz target passes a reader and an empty Frame, while the seed
 * maker passes a writer and a finished one. walkFrame visits the view fields and then the lists,
 * sending the plain and the camera lists through the same record walkers. The order of the calls
 * is the byte format itself, so moving, adding or dropping a field changes what existing inputs
 * mean.
 */
#pragma once

// The input of the guest-primitive passes' target, shared with its seed maker: a header of view flags and
// camera moves, then list counts, then the records, each read field by field (fuzz_input.h), so that any
// bytes make a whole frame and the seeds are written by the same walk.

#include "fuzz_input.h"
#include "game/bridge/presentation/legacy_presentation_accumulator.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/session/session_records.h"

#include <cstdint>
#include <vector>

namespace cx::fuzz::guest_passes {

// These are bits of Frame::flags and combine freely: optic, scope and night vision together make 1
// + 2 + 32 = 35.
inline constexpr std::uint8_t kOpticView = 1;
inline constexpr std::uint8_t kScopeView = 2;
inline constexpr std::uint8_t kScannerView = 4;
inline constexpr std::uint8_t kEffectLists = 8;
// Makes the target start the precise-vertex list five entries below its capacity, so that the
// passes meet the full list early.
inline constexpr std::uint8_t kListNearlyFull = 16;
inline constexpr std::uint8_t kNightVision = 32;
inline constexpr std::size_t kListLimit = 40;

// The target copies these into an effect light record, with weapon going to its first parameter.
// The defaults alone make a usable light, which the seeds rely on.
struct Light {
    std::uint8_t active = 1;
    std::uint8_t kind = 0;
    std::uint8_t weapon = 19;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 500;
};

struct Frame {
    std::uint8_t flags = 0;
    // Eye moves are in steps of 16 units, so -128 to 127 spans -2048 to 2032; eyeY is added to a
    // base height of -200. guestEyeX moves in steps of 8 from the eye already moved.
    std::int8_t eyeX = 0;
    std::int8_t eyeY = 0;
    std::int8_t guestEyeX = 0;
    std::uint8_t guestFrame = 0;
    std::vector<game::LegacyEffectRecord> sprites;
    std::vector<game::LegacyMarkerRecord> lines;
    std::vector<game::LegacyGuestPrimitive> primitives;
    // The camera lists are drawn with fixed cameras set by the target, not with the moved eye; bit
    // 0 of word36 sets a sprite's viewState.
    std::vector<game::LegacyEffectRecord> cameraSprites;
    std::vector<game::LegacyGuestPrimitive> cameraPrimitives;
    std::vector<game::LegacyDroppedItem> items;
    std::vector<Light> lights;
    std::vector<game::GuestEffectRecord> effectItems;
    std::vector<std::int16_t> nativeSlots; // ids the native effect drawing claims
};

// Takes the record by mutable reference because a reader assigns to it. Walking named fields keeps
// struct padding out of the input.
template <typename Io>
void walkSprite(Io& io, game::LegacyEffectRecord& r) {
    io.field(r.guestAddress);
    io.field(r.word0);
    io.field(r.value4);
    io.field(r.value6);
    io.field(r.word8);
    io.field(r.word10);
    io.field(r.kind);
    io.field(r.byte14);
    io.field(r.byte15);
    io.field(r.word16);
    io.field(r.word18);
    io.field(r.byte20);
    io.field(r.word24);
    io.field(r.word26);
    io.field(r.word28);
    io.field(r.word30);
    io.field(r.word32);
    io.field(r.word36);
    io.field(r.listFlag);
    io.field(r.fromControllerTable);
    io.field(r.slot);
    io.field(r.slotFamily);
    io.field(r.slotFrame);
    for (std::int32_t& c : r.slotPosition) {
        io.field(c);
    }
    io.field(r.sourceIsLamp);
}

template <typename Io>
void walkPrimitive(Io& io, game::LegacyGuestPrimitive& r) {
    io.field(r.guestAddress);
    io.field(r.word4);
    io.field(r.wordCount);
    io.field(r.command);
    // Every word is walked whatever wordCount says, so a record's length stays fixed and the count
    // may disagree with the contents.
    for (std::uint32_t& w : r.words) {
        io.field(w);
    }
    io.field(r.slot);
    io.field(r.controller);
    io.field(r.chainIndex);
    io.field(r.chainLength);
    io.field(r.resolved);
    for (std::int32_t& c : r.slotPosition) {
        io.field(c);
    }
}

template <typename Io>
void walkFrame(Io& io, Frame& f) {
    io.field(f.flags);
    io.field(f.eyeX);
    io.field(f.eyeY);
    io.field(f.guestEyeX);
    io.field(f.guestFrame);
    io.list(f.sprites, kListLimit, [&](game::LegacyEffectRecord& r) { walkSprite(io, r); });
    io.list(f.lines, kListLimit, [&](game::LegacyMarkerRecord& r) {
        io.field(r.word0);
        io.field(r.halves4);
        io.field(r.halves8);
        for (std::uint8_t& b : r.bytes12) {
            io.field(b);
        }
    });
    io.list(f.primitives, kListLimit, [&](game::LegacyGuestPrimitive& r) { walkPrimitive(io, r); });
    io.list(f.cameraSprites, kListLimit, [&](game::LegacyEffectRecord& r) { walkSprite(io, r); });
    io.list(f.cameraPrimitives, kListLimit, [&](game::LegacyGuestPrimitive& r) { walkPrimitive(io, r); });
    // Only the matrix's translation comes from the input; its other members keep their defaults.
    io.list(f.items, kListLimit, [&](game::LegacyDroppedItem& r) {
        io.field(r.room);
        io.field(r.itemId);
        for (std::int32_t& c : r.matrix.translation) {
            io.field(c);
        }
    });
    io.list(f.lights, kListLimit, [&](Light& r) {
        io.field(r.active);
        io.field(r.kind);
        io.field(r.weapon);
        io.field(r.x);
        io.field(r.y);
        io.field(r.z);
    });
    io.list(f.effectItems, kListLimit, [&](game::GuestEffectRecord& r) {
        for (std::int32_t& c : r.position) {
            io.field(c);
        }
        io.field(r.values[0]);
        io.field(r.bytes[0]);
    });
    io.list(f.nativeSlots, kListLimit, [&](std::int16_t& slot) { io.field(slot); });
}

} // namespace cx::fuzz::guest_passes
