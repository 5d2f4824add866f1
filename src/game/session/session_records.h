#pragma once

// The session's small per-mission and per-step records: where the player starts, how a slot pairs with its
// guest actor, what the player's last shot did, and the frame's flame ribbons and effect lights.

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace cx::game {

// The session's mode byte.
enum class GameplayMode : std::uint8_t {
    Intro = 0,    // the guest plays its own start of the mission
    Gameplay = 1, // the player has control
    EndOrbit = 3, // the end-of-mission orbit shot
};

struct PlayerStart {
    double x = 0.0;
    double y = 0.0; // world y, growing downwards
    double z = 0.0;
    std::int32_t heading = 0; // 4096 per turn, 0..4095
    std::uint8_t valid = 0;

    bool operator==(const PlayerStart&) const = default;
};

// How a slot pairs with a guest actor, one per slot.
struct ObjectGuestBinding {
    std::uint16_t guestKey = 0; // the definition index; 0xFF00.. for the special actors' copies
    std::uint8_t bound = 0;
    std::uint8_t actor = 0;
    std::uint8_t matched = 0;
    std::uint32_t value = 0;

    bool operator==(const ObjectGuestBinding&) const = default;
};
static_assert(std::is_trivially_copyable_v<ObjectGuestBinding>);

// What the player's shot of the last guest step did; cleared by every update, filled by the frame import.
struct PlayerShotResult {
    std::uint8_t valid = 0;
    std::uint8_t weapon = 0;
    std::uint16_t targetSlot = 0;
    std::uint8_t hit = 0;
    std::uint8_t zeroByte = 0; // always 0
    std::uint8_t critical = 0;
    std::uint8_t missed = 0;
    double impactX = 0.0;
    double impactY = 0.0;
    double impactZ = 0.0;

    bool operator==(const PlayerShotResult&) const = default;
};
static_assert(std::is_trivially_copyable_v<PlayerShotResult>);

// One flame ribbon of the imported frame, copied from the guest's source record.
struct FlameRibbonRecord {
    std::array<std::uint16_t, 8> values{};
    std::array<std::array<std::int32_t, 3>, 2> points{}; // y negated
    std::int16_t value = 0;
    // The three bytes that follow value in the source record, then the three that precede it.
    std::array<std::uint8_t, 6> bytes{};

    bool operator==(const FlameRibbonRecord&) const = default;
};
static_assert(std::is_trivially_copyable_v<FlameRibbonRecord>);

// One light of the imported frame's effects.
struct EffectLightRecord {
    std::uint8_t active = 1;
    std::uint8_t kind = 0;
    std::uint8_t zeroByte = 0;
    std::array<std::uint8_t, 16> parameters{};
    std::uint16_t value = 0;
    std::uint8_t oneByte = 1;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::array<std::uint64_t, 4> zeroWords{};
    std::uint32_t slotComplement = 0; // 62 minus slot
    std::uint32_t slot = 0;

    bool operator==(const EffectLightRecord&) const = default;
};
static_assert(std::is_trivially_copyable_v<EffectLightRecord>);

// One guest effect of the imported frame, copied from the snapshot's effect record.
struct GuestEffectRecord {
    std::array<std::int32_t, 3> position{}; // y negated
    std::array<std::int16_t, 2> values{};
    std::array<std::uint8_t, 7> bytes{};
    std::int16_t value = 0;

    bool operator==(const GuestEffectRecord&) const = default;
};
static_assert(std::is_trivially_copyable_v<GuestEffectRecord>);

// The in-mission movie the guest asked for; the loop takes it, which clears engaged.
struct MissionMovieRequest {
    std::uint64_t movie = 0;
    bool engaged = false;

    bool operator==(const MissionMovieRequest&) const = default;
};

// The flag bytes the frame import derives from the status's flag word and outcome flags.
struct MissionStatusFlags {
    std::uint8_t bit0First = 0;  // flag word bit 0
    std::uint8_t bit0Second = 0; // flag word bit 0
    std::uint8_t bit1 = 0;
    std::uint8_t bit2 = 0;
    std::uint8_t bit3 = 0;
    std::uint8_t bits0And1 = 0; // bits 0 and 1 both set
    std::uint8_t ending = 0;    // either completion flag
    std::uint8_t failing = 0;   // the first failure flag
    std::array<std::uint8_t, 4> cleared{}; // cleared by every import

    bool operator==(const MissionStatusFlags&) const = default;
};
static_assert(std::is_trivially_copyable_v<MissionStatusFlags>);

// A text label the HUD draws at an object: an interaction prompt.
struct LabelledPrompt {
    std::uint16_t slot = 0;
    std::string text;
    std::uint8_t flag = 0;

    bool operator==(const LabelledPrompt&) const = default;
};

// What the HUD shows of targets and highlights, set by the frame import's HUD step and cleared by the import,
// the fault state, restores and restarts.
struct SessionHudValues {
    std::uint16_t targetSlot = 0;
    bool targetFound = false;
    bool targetAlert = false;
    bool lockOnShown = false;
    std::int16_t lockOnGuestIndex = -1;
    bool lockOnPending = false;
    std::uint16_t lockOnSlot = 0;
    std::uint16_t highlightedSlot = 0;
    bool highlightedFound = false;
    std::uint32_t highlighted = 0; // counted down by each update; the found flag clears at 0
    std::uint64_t markerWide = 0;
    std::uint32_t markerValue = 0;
    bool markerPresent = false;
    std::array<bool, 2> furtherFlags{};

    bool operator==(const SessionHudValues&) const = default;
};
static_assert(std::is_trivially_copyable_v<SessionHudValues>);

} // namespace cx::game
