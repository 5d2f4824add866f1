#pragma once

#include "support/mission_disc_builder.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace cx::test {

// A disc shaped like the supported build: its volume identifier, a SYSTEM.CNF booting "cdrom:\QXUS_617.38;1",
// `executable` as that file, and everything that mission 0 (level SUBWAY) needs (subwayMissionDisc). The
// retail-shaped guest program (tests/support/guest/retail_mission) is the executable the end-to-end tests use.
MissionDiscContent retailShapedMissionDisc(std::vector<std::uint8_t> executable);

// Writes the disc as `<name>.cue` and `<name>.bin` into `folder` (MODE2/2352 unless asked otherwise).
DiscImagePaths buildRetailShapedDisc(const std::filesystem::path& folder, std::vector<std::uint8_t> executable,
                                     DiscTrackMode mode = DiscTrackMode::Mode2_2352,
                                     std::string_view name = "corvane");

} // namespace cx::test
