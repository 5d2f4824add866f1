// The retail cheats on the running mission: the loop's switch of one cheat, and the overlay's.

#include "app/loop/gameplay_loop_class.h"
#include "app/loop/loop_guest_layout.h"
#include "app/loop/loop_queries.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "ui/menu/retail_cheats.h"

#include <array>
#include <string>
#include <utility>

namespace cx::platform {
namespace {

constexpr std::uint64_t kMovieTheatreBudget = 5'000'000;
// The only mission whose program offers the movie theatre.
constexpr std::uint32_t kMovieTheatreMission = 0;

bool activateAllWeapons(game::GameplaySession& session) {
    if (!session.bridge().activateAllWeaponsCheat()) {
        return false;
    }
    session.importPresentationFrame();
    return !session.faulted();
}

bool switchOneShotKills(game::GameplaySession& session, bool on) {
    return bridgeUsable(session) &&
           session.bridge().vm->cpu.writeByte(kLoopGuestLayout.oneShotKillsFlag, on ? 1 : 0);
}

bool switchWeakEnemies(game::GameplaySession& session, bool on) {
    if (!bridgeUsable(session)) {
        return false;
    }
    game::LegacyNativeMissionBridge& bridge = session.bridge();
    const bool before = bridge.weakEnemies;
    bridge.weakEnemies = on;
    const auto status = bridge.currentStatus();
    if (status && bridge.applyRetailCheats(*status)) {
        return true;
    }
    // A refused switch leaves the bridge as it was: it must not weaken enemies every frame while the
    // switch shows off.
    bridge.weakEnemies = before;
    return false;
}

// Runs the retail routine once. A routine that does not come back leaves the guest mid-call, which no later
// step can continue from: the bridge stops, as it does for its own guest calls.
bool runMovieTheatre(game::LegacyNativeMissionBridge& bridge) {
    game::LegacyGameplayVm& vm = *bridge.vm;
    const std::array<std::uint32_t, 1> arguments{0};
    try {
        const game::LegacyGuestRunResult result =
            vm.callGuest(kLoopGuestLayout.movieTheatreRoutine, arguments, kMovieTheatreBudget, true);
        if (result.returnedToHost()) {
            return true;
        }
        std::string detail;
        game::LegacyNativeMissionBridge::formatGuestStopDetail(detail, "movie-theater", result);
        if (!detail.empty()) {
            bridge.faultDetail.store(std::move(detail));
        }
    } catch (...) {
        // A host call inside the routine threw: the guest is as mid-call as after a fault.
    }
    bridge.halt();
    return false;
}

} // namespace

bool GameplayLoop::toggleCheat(std::uint64_t id, bool value) {
    if (id >= game::kRetailCheatCount) {
        return false;
    }
    game::GameplaySession& session = *session_;
    session.waitForGuestUpdate();
    game::LegacyNativeMissionBridge& bridge = session.bridge();
    bool applied = false;
    switch (static_cast<RetailCheat>(id)) {
    case RetailCheat::AllWeaponsInfiniteAmmo:
        if (value) {
            applied = activateAllWeapons(session);
        } else if (bridgeUsable(session)) {
            bridge.allWeaponsInventory.engaged = false;
            applied = true;
        }
        break;
    case RetailCheat::OneShotKills:
        applied = switchOneShotKills(session, value);
        break;
    case RetailCheat::StageSelect:
        applied = true; // the pause menu's mission list reads the flag
        break;
    case RetailCheat::WeakEnemies:
        applied = switchWeakEnemies(session, value);
        break;
    case RetailCheat::MovieTheatre:
        applied = !value || (bridgeUsable(session) && package_.mission.index == kMovieTheatreMission &&
                             runMovieTheatre(bridge));
        break;
    }
    if (applied && config_.cheatFlags != nullptr) {
        config_.cheatFlags->bytes[id] = value ? 1 : 0;
    }
    return applied;
}

void GameplayLoop::applyOverlayCheatToggle(const OverlayCheatToggle& toggle) {
    const std::uint64_t id = game::retailCheatIdForRow(toggle.cheatId);
    const bool applied = toggleCheat(id, toggle.on);
    // A refused switch springs back to the state the mission keeps.
    OverlayMenu::instance().setCheatAvailable(id, applied ? toggle.on : !toggle.on);
    if (applied) {
        notice("Cheat applied", "Cheat aplicado");
    } else {
        notice("Cheat not available here", "Cheat indisponível agora");
    }
}

void GameplayLoop::reportCheatsToOverlay() {
    OverlayMenu& overlay = OverlayMenu::instance();
    const RetailCheatFlags none;
    const RetailCheatFlags& flags = config_.cheatFlags != nullptr ? *config_.cheatFlags : none;
    for (std::uint64_t id = 0; id < game::kRetailCheatCount; ++id) {
        overlay.setCheatAvailable(id, game::retailCheatFlag(flags.bytes, id) != 0);
    }
}

} // namespace cx::platform
