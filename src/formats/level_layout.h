#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cx::game {

// The world models that one room draws besides its own (room j is drawn by world model j).
struct LevelRoom {
    std::vector<std::uint16_t> primaryModels;
    std::vector<std::uint16_t> secondaryModels; // the models behind the 0xFE marker

    bool operator==(const LevelRoom&) const = default;
};

// Which world models belong to which room of a level cut into rooms.
struct LevelLayout {
    std::uint16_t initialRoom = 0;
    std::vector<std::uint16_t> residentModels; // drawn whatever the room
    std::vector<LevelRoom> rooms;              // one per world model

    // Throws cx::core::Error (InvalidArgument) when index is not a room.
    const LevelRoom& room(std::size_t index) const;

    bool operator==(const LevelLayout&) const = default;
};

// Reads a level layout whose model count must equal expectedModelCount, or throws cx::core::Error.
LevelLayout parseLevelLayout(std::span<const std::uint8_t> bytes, std::uint64_t expectedModelCount);

} // namespace cx::game
