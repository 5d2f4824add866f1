/*
 * Holds the constant table of painted skies and finds a row by mission index with a linear scan.
 * Callers receive a reference or pointer into static storage, so a row stays valid for the whole
 * run and is not theirs to free.
 */
#include "render/sky/mission_skybox_entries.h"

namespace cx::game {
namespace {

// Rows that share a picture differ by turn and colouring: missions 7 and 9 use the same file with
// offsets 0.02 and 0.31, so their panoramas sit 0.29 of a turn, about 104 degrees, apart.
constexpr std::array<MissionSkyboxEntry, kMissionSkyboxEntryCount> kEntries = {{
    {0, 0, "dc_night.bmp", 0.04f, {0.92f, 0.95f, 1.0f}, 0.78f, 0.17f, 1.0f, true},
    {3, 1, "park_storm.bmp", 0.19f, {0.82f, 0.94f, 0.9f}, 0.72f, 0.2f, 1.0f, false},
    {7, 2, "kazakhstan_night.bmp", 0.02f, {0.78f, 0.9f, 1.0f}, 0.76f, 0.18f, 1.0f, false},
    {9, 2, "kazakhstan_night.bmp", 0.31f, {0.86f, 0.94f, 1.0f}, 0.86f, 0.16f, 1.0f, false},
    {10, 2, "kazakhstan_night.bmp", 0.58f, {0.9f, 0.88f, 0.86f}, 0.8f, 0.19f, 1.0f, false},
    {11, 3, "stronghold_dawn.bmp", 0.08f, {0.88f, 0.92f, 1.0f}, 0.8f, 0.28f, 1.0f, true},
    {12, 3, "stronghold_dawn.bmp", 0.47f, {1.0f, 0.96f, 0.93f}, 0.92f, 0.26f, 1.0f, true},
    {14, 4, "almaty_industrial.bmp", 0.11f, {0.82f, 0.91f, 0.9f}, 0.72f, 0.19f, 1.0f, false},
    {15, 4, "almaty_industrial.bmp", 0.38f, {0.78f, 0.88f, 0.88f}, 0.68f, 0.2f, 1.0f, false},
    {16, 4, "almaty_industrial.bmp", 0.66f, {1.0f, 0.88f, 0.76f}, 0.84f, 0.18f, 1.0f, false},
}};

} // namespace

const std::array<MissionSkyboxEntry, kMissionSkyboxEntryCount>& missionSkyboxEntries() noexcept {
    return kEntries;
}

const MissionSkyboxEntry* findMissionSkyboxEntry(std::uint32_t mission) noexcept {
    for (const MissionSkyboxEntry& entry : kEntries) {
        if (entry.mission == mission) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace cx::game
