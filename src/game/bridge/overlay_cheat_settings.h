#pragma once

#include <atomic>

namespace cx::game {

// The overlay menu's four cheats, process-wide. The front end loads them from the keys "InfiniteHealth",
// "InfiniteArmor", "InfiniteAmmo" and "InfiniteTimer" of its settings file's Cheats section and toggles them
// on the overlay menu's Cheats page, on the main thread; the bridge reads them after every guest frame on the
// thread that steps the mission (the guest-update worker during asynchronous steps) and never writes them.
// Each is an independent switch read afresh every frame, so relaxed loads and stores are enough.
struct OverlayCheatSettings {
    std::atomic<bool> infiniteHealth{false};
    std::atomic<bool> infiniteArmour{false};
    std::atomic<bool> infiniteAmmo{false};
    std::atomic<bool> infiniteTimer{false};
};

extern OverlayCheatSettings overlayCheatSettings;

} // namespace cx::game
