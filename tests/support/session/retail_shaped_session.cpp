/*
 * Writes a disc image into a folder, opens it through its cue sheet and builds mission 0's package
 * from that.
 */
#include "support/session/retail_shaped_session.h"

#include "disc/retail_disc.h"
#include "support/disc/retail_shaped_disc.h"

#include <filesystem>
#include <utility>

namespace cx::test {
namespace {

game::MissionPackage readMissionZero(const std::filesystem::path& folder, std::vector<std::uint8_t> executable) {
    const DiscImagePaths paths = buildRetailShapedDisc(folder, std::move(executable));
    game::RetailDiscImage disc = game::openRetailDisc(paths.cue);
    return game::buildMissionPackage(disc, 0);
}

} // namespace

// Members are constructed in declaration order, so folder_ exists before readMissionZero writes
// into it.
RetailShapedPackage::RetailShapedPackage(std::vector<std::uint8_t> executable)
    : package_(readMissionZero(folder_.path(), std::move(executable))) {}

} // namespace cx::test
