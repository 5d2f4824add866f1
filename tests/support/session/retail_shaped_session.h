#pragma once

#include "game/mission/mission_package.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <vector>

namespace cx::test {

// Mission 0 of a retail-shaped disc (buildRetailShapedDisc) that boots `executable`, as the session tests start
// it: the package, built once, and the folder holding the disc it was read from, kept while the package lives
// (its movies name places on that disc).
class RetailShapedPackage {
public:
    explicit RetailShapedPackage(std::vector<std::uint8_t> executable);

    const game::MissionPackage& package() const { return package_; }

private:
    TempDir folder_; // made before the package is read from it, removed after the package is gone
    game::MissionPackage package_;
};

} // namespace cx::test
