#pragma once

#include "game/vm/cd/legacy_mission_image.h"
#include "support/disc/opened_mission_disc.h"
#include "support/machine/guest_image.h"

#include <memory>

namespace cx::test {

// The shared mission disc's image (its root files, level archive and XA track) with the executable replaced,
// for a bridge over a synthetic program. Header-only: for the test programs that link the VM.
inline game::LegacyMissionImage missionImageWithExecutable(const GuestImage& executable) {
    auto storage = std::make_shared<game::LegacyMissionImage::Storage>(sharedOpenedMissionDisc().image.storage());
    storage->executable = executable.executable();
    return game::LegacyMissionImage(std::move(storage));
}

} // namespace cx::test
