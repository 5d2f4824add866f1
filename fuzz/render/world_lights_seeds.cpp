// Guest light records as the retail-shaped mission lists them: one white light shining down from above a lamp,
// a coloured one with wide shifts, and one that the world lights refuse (brightness 0), at projection distance
// 320, and one record at distance 0.
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "seeds.h"

#include <cstring>

namespace {

cx::game::LegacyGuestLight light(std::int32_t brightness, std::uint32_t spread, std::uint32_t depthShift,
                                 std::int32_t cutoff, std::uint32_t colourMask) {
    cx::game::LegacyGuestLight record;
    record.guestAddress = 0x80116464;
    for (std::size_t i : {0u, 4u, 8u}) {
        record.referencedMatrix.rotation[i] = 4096;
        record.ownMatrix.rotation[i] = 4096;
    }
    record.referencedMatrix.translation[1] = 160;
    record.value12 = brightness;
    record.value16 = spread;
    record.value20 = depthShift;
    record.value24 = cutoff;
    record.value28 = colourMask;
    return record;
}

std::vector<std::uint8_t> input(std::int32_t distance, std::initializer_list<cx::game::LegacyGuestLight> lights) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &distance, 4);
    for (const auto& record : lights) {
        const std::size_t at = bytes.size();
        bytes.resize(at + sizeof record);
        std::memcpy(bytes.data() + at, &record, sizeof record);
    }
    return bytes;
}

} // namespace

CX_FUZZ_SEEDS(world_lights_fuzz) {
    seeds.add("lamp", input(320, {light(200, 4, 2, 10, 0xFFFFFF)}));
    seeds.add("three", input(320, {light(200, 4, 2, 10, 0xFFFFFF), light(90, 31, 31, 0, 0x00FF00),
                                   light(0, 1, 1, 0, 0xFFFFFF)}));
    seeds.add("no-distance", input(0, {light(120, 8, 3, 5, 0xFF0000)}));
}
