// What the loop and the renderers read of the bridge between imports: the frame to present and the guest's
// pad actuator bytes.

#include "game/session/gameplay_session.h"
#include "game/vm/core/legacy_gameplay_vm.h"

namespace cx::game {

std::shared_ptr<const LegacyPresentationFrame> GameplaySession::presentationFrame() const noexcept {
    // The bridge's slot rule hands the launching thread its held copy while a step runs; never waits.
    return bridge_ ? bridge_->currentFrame() : nullptr;
}

GameplaySession::PadActuatorWatch GameplaySession::padActuatorWatch() const {
    // The VM belongs to the stepping thread while a step runs. Only waited for here: the update collects the
    // step's result.
    waitForGuestUpdate();
    if (!bridge_ || !bridge_->vm) {
        return {};
    }
    const LegacyGameplayVm& vm = *bridge_->vm;
    // Small motor first, as the guest keeps the two bytes: one little-endian halfword.
    return {static_cast<std::uint16_t>(vm.actuatorLastBytes[0] | (vm.actuatorLastBytes[1] << 8)),
            vm.actuatorChangeCount};
}

} // namespace cx::game
