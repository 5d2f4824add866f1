#pragma once

// What the end-to-end tests share: the retail-shaped program (tests/support/guest/retail_mission), its disc
// built once per test program, and where the program reports what it did.
#include "support/disc/retail_shaped_disc.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::test {

inline std::vector<std::uint8_t> retailMissionProgram() {
    return readFile(CX_GUEST_RETAIL_MISSION);
}

// The disc in MODE2/2352, in a folder removed at exit.
inline const DiscImagePaths& sharedRetailShapedDisc() {
    static const TempDir folder;
    static const DiscImagePaths paths = buildRetailShapedDisc(folder.path(), retailMissionProgram());
    return paths;
}

// The guest address of a report field, given as offsetof(RetailMissionReport, field).
constexpr std::uint32_t retailMissionReport(std::size_t fieldOffset) {
    return RETAIL_MISSION_REPORT_ADDRESS + static_cast<std::uint32_t>(fieldOffset);
}

} // namespace cx::test
