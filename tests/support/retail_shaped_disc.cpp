#include "support/retail_shaped_disc.h"

#include "support/archive_writers.h"

#include <algorithm>

namespace cx::test {

MissionDiscContent retailShapedMissionDisc(std::vector<std::uint8_t> executable) {
    MissionDiscContent content = subwayMissionDisc();
    content.volumeId = "QXUS61738";
    content.file("SYSTEM.CNF").bytes =
        bytesOf("BOOT = cdrom:\\QXUS_617.38;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    DiscFile& program = content.file("SLUS_999.99");
    program.path = "QXUS_617.38";
    program.bytes = std::move(executable);
    return content;
}

DiscImagePaths buildRetailShapedDisc(const std::filesystem::path& folder, std::vector<std::uint8_t> executable,
                                     DiscTrackMode mode, std::string_view name) {
    return buildMissionDisc(folder, retailShapedMissionDisc(std::move(executable)), mode, name);
}

} // namespace cx::test
