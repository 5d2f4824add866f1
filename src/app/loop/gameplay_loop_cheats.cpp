// The retail cheats on the running mission: the loop's switch of one cheat, and the overlay's.

#include "app/loop/gameplay_loop_class.h"

namespace cx::platform {

bool GameplayLoop::toggleCheat(std::uint64_t, bool) {
    return false;
}

void GameplayLoop::applyOverlayCheatToggle(const OverlayCheatToggle&) {}

void GameplayLoop::reportCheatsToOverlay() {
    OverlayMenu& overlay = OverlayMenu::instance();
    for (std::uint64_t cheat = 0; cheat < 4; ++cheat) {
        overlay.setCheatAvailable(cheat, config_.cheatFlags != nullptr && config_.cheatFlags->bytes[cheat] != 0);
    }
}

} // namespace cx::platform
