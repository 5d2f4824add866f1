#pragma once

// Where the gameplay loop reads and writes the retail program's memory: the supported build's layout, in one
// record so that every guest address the front end touches is named once.

#include "game/vm/frame/guest_callbacks.h"

#include <cstdint>

namespace cx::platform {

struct LoopGuestLayout {
    std::uint32_t hardModeFlag = 0x801168D0; // byte: 1 for Hard Mode and Agent
    std::uint32_t oneShotKillsFlag = 0x801168D1;
    std::uint32_t demoPlaybackFlag = 0x80116AF0; // read only
    // The retail routine the movie-theatre cheat runs, with one argument word, 0.
    std::uint32_t movieTheatreRoutine = 0x800177CC;
    // The retail volume routine and the callback slot it is reached through.
    game::LegacyGuestCallbackProfile volumeRoutine{
        .clearSlotsRoutine = 0x800E4184,
        .setSlotRoutine = 0x800E41B4,
        .expectedSlotRoutine = 0x800F6574,
        .soundUpdateRoutine = 0x800C6058,
        .volumeRoutine = 0x8006B824,
        .volumeWord = 0x80116020,
        .rate = 120,
        .slot = 6,
    };
};

inline constexpr LoopGuestLayout kLoopGuestLayout{};

} // namespace cx::platform
