/*
 * Decodes which models a level keeps resident and which ones each room lists. Lists are runs of
 * one-byte model indices closed by 0xFF, and in a room 0xFE switches from the primary to the
 * secondary list. The model count is also the room count, so it is validated first and then bounds
 * the room table, the initial room and each index.
 */
#include "formats/level_layout.h"

#include "core/byte_reader.h"

#include <string>

namespace cx::game {
namespace {

using core::ByteSpan;

constexpr std::uint64_t kResidentListOffset = 120;
constexpr std::uint64_t kResidentListSize = 16;
constexpr std::uint64_t kModelCountOffset = 136;
constexpr std::uint64_t kInitialRoomOffset = 140;
constexpr std::uint64_t kRoomsOffset = 144;
constexpr std::uint64_t kRoomRecordSize = 15;
// The highest index is then 252, which keeps indices apart from the markers 0xFE and 0xFF.
constexpr std::uint32_t kMaxModelCount = 253;
constexpr std::uint8_t kListEnd = 0xFF;
constexpr std::uint8_t kSecondaryMarker = 0xFE;
constexpr const char* kTruncatedInteger = "Truncated level-layout integer";
constexpr const char* kTruncatedByte = "Truncated level-layout byte";

// The text in what must start with a space, as it directly follows the room number.
[[noreturn]] void throwRoomError(std::uint64_t room, const char* what) {
    throw core::Error(core::ErrorKind::InvalidData, "Level room " + std::to_string(room) + what);
}

void appendLevelRoomModel(std::vector<std::uint16_t>& list, std::uint8_t model, std::uint32_t modelCount,
                          std::uint64_t room) {
    if (model >= modelCount) {
        throwRoomError(room, " references an invalid model");
    }
    list.push_back(model);
}

} // namespace

const LevelRoom& LevelLayout::room(std::size_t index) const {
    if (index >= rooms.size()) {
        // Reports a bad argument rather than bad data, because the index comes from the caller and
        // not from the file.
        throw core::Error(core::ErrorKind::InvalidArgument, "Invalid level room index");
    }
    return rooms[index];
}

LevelLayout parseLevelLayout(std::span<const std::uint8_t> bytes, std::uint64_t expectedModelCount) {
    const std::uint32_t modelCount = core::readLe32(bytes, kModelCountOffset, kTruncatedInteger);
    // With 253 rooms the file needs at least 144 + 15 * 253 = 3939 bytes; extra bytes at the end
    // are accepted.
    if (modelCount == 0 || modelCount > kMaxModelCount || modelCount != expectedModelCount ||
        bytes.size() < kRoomsOffset + kRoomRecordSize * modelCount) {
        core::throwInvalidData("Level-layout model count is invalid");
    }
    const std::uint32_t initialRoom = core::readLe32(bytes, kInitialRoomOffset, kTruncatedInteger);
    if (initialRoom >= modelCount) {
        core::throwInvalidData("Level-layout initial room is invalid");
    }

    LevelLayout layout;
    layout.initialRoom = static_cast<std::uint16_t>(initialRoom);
    bool residentEnded = false;
    // The terminator must lie within the 16 slots, so at most 15 models can be resident.
    for (std::uint64_t i = 0; i < kResidentListSize && !residentEnded; ++i) {
        const std::uint8_t model = core::readU8(bytes, kResidentListOffset + i, kTruncatedByte);
        if (model == kListEnd) {
            residentEnded = true;
        } else if (model == kSecondaryMarker) {
            core::throwInvalidData("Invalid resident model marker");
        } else {
            // A bad resident entry is reported against the room the mission starts in.
            appendLevelRoomModel(layout.residentModels, model, modelCount, initialRoom);
        }
    }
    if (!residentEnded) {
        core::throwInvalidData("Resident model list is unterminated");
    }

    // Sized once up front, so the reference and list pointer taken in the loop stay valid.
    layout.rooms.resize(modelCount);
    for (std::uint64_t j = 0; j < modelCount; ++j) {
        LevelRoom& room = layout.rooms[j];
        std::vector<std::uint16_t>* list = &room.primaryModels;
        bool ended = false;
        // A record of 3, 0xFE, 5, 7, 0xFF gives primary {3} and secondary {5, 7}; the bytes after
        // 0xFF are ignored.
        for (std::uint64_t i = 0; i < kRoomRecordSize && !ended; ++i) {
            const std::uint8_t model =
                core::readU8(bytes, kRoomsOffset + kRoomRecordSize * j + i, kTruncatedByte);
            if (model == kListEnd) {
                ended = true;
            } else if (model == kSecondaryMarker) {
                // There is no way back to the primary list: a second marker changes nothing.
                list = &room.secondaryModels;
            } else {
                appendLevelRoomModel(*list, model, modelCount, j);
            }
        }
        if (!ended) {
            throwRoomError(j, " is unterminated");
        }
    }
    return layout;
}

} // namespace cx::game
