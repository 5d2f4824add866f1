#pragma once

// The input of session_object_import_fuzz: a mission byte (its value modulo 4 picks mission index 0, 4, 9 or
// 14), then frames, each imported in turn:
//   u8 switches (bit 0: the snapshot changed, bit 1: in play, bit 2: the scanner aims at the index below),
//   s16 scanner index, u16 record count (0: as many as the booted guest has; else taken modulo the booted
//   count plus kMaxSpawned, so that records may also be fewer), u8 edit count, then that many edits:
//   u16 record (modulo the record count), u8 field (a RecordField, modulo kRecordFields), u32 value.
// Records past the booted ones are spawned copies of a booted record with their own object index and a
// distinct instance word.

#include "seeds.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::fuzz::object_import {

inline constexpr std::uint32_t kMissions[] = {0, 4, 9, 14};
inline constexpr std::size_t kMaxFrames = 8;
inline constexpr std::size_t kMaxSpawned = 72;
inline constexpr std::size_t kMaxEdits = 96;

inline constexpr std::uint8_t kChanged = 1u << 0;
inline constexpr std::uint8_t kInPlay = 1u << 1;
inline constexpr std::uint8_t kScanner = 1u << 2;

// The record field an edit writes; the value's low bits select within a field where it has parts.
enum class RecordField : std::uint8_t {
    Class,             // s16
    Template,          // u32
    ObjectIndex,       // s32
    Health,            // s16
    MaximumHealth,     // s16
    PartCount,         // u8, also above the 15 a record can hold
    Instance,          // u32
    Routine,           // value % 4: none, the actor routine, a scripted routine, the value itself
    ActorWord,         // u32
    Weapon,            // u16
    StateByte,         // u8: bit 5 opened, bit 7 destroyed
    VisibilityFlags,   // u8: bit 1 hidden
    ShotCounter,       // u8
    MovementWord,      // u16
    SideByte,          // u8
    ActionWord,        // u16
    ActionCodeAndStep, // two u8
    Switches,          // bit 0 present, 1 in room, 2 alert, 3 height override
    FlagsWord,         // u32
    Position,          // axis value % 4 (3: all), s32 value >> 2
    PositionCopy,      // as Position
    HeightOverride,    // s32
    MotionWord,        // u32
    Rotation,          // term value % 9, s16 value >> 16
    PartTranslation,   // part (value >> 2) % 15, axis value % 4 (3: all), s16 value >> 16
};
inline constexpr std::size_t kRecordFields = static_cast<std::size_t>(RecordField::PartTranslation) + 1;

struct Edit {
    std::uint16_t record = 0;
    RecordField field = RecordField::Class;
    std::uint32_t value = 0;
};

struct Frame {
    std::uint8_t switches = kChanged | kInPlay;
    std::int16_t scannerIndex = -1;
    std::uint16_t recordCount = 0;
    std::vector<Edit> edits;
};

// The bytes of an input, for the seeds.
inline std::vector<std::uint8_t> encode(std::uint8_t mission, const std::vector<Frame>& frames) {
    std::vector<std::uint8_t> out{mission};
    for (const Frame& frame : frames) {
        appendLe(out, frame.switches, 1);
        appendLe(out, static_cast<std::uint16_t>(frame.scannerIndex), 2);
        appendLe(out, frame.recordCount, 2);
        appendLe(out, frame.edits.size(), 1);
        for (const Edit& edit : frame.edits) {
            appendLe(out, edit.record, 2);
            appendLe(out, static_cast<std::uint8_t>(edit.field), 1);
            appendLe(out, edit.value, 4);
        }
    }
    return out;
}

} // namespace cx::fuzz::object_import
