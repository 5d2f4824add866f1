#pragma once

#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/guest_image.h"

#include <memory>

namespace cx::test {

// A VM over a synthetic executable, at the clock scale the bridge uses (1/1).
inline std::unique_ptr<game::LegacyGameplayVm> makeGameplayVm(const GuestImage& image) {
    return std::make_unique<game::LegacyGameplayVm>(image.executable(), 1, 1);
}

} // namespace cx::test
