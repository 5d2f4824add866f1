#include "game/vm/gameplay_text_hooks.h"
#include "game/vm/legacy_gameplay_vm.h"
#include "game/vm/pad_actuator_watch.h"
#include "game/vm/weapon_event_hooks.h"

namespace cx::game {

namespace {

// The retail pad-actuator buffer watched until the retail program registers another one.
constexpr std::uint32_t kDefaultActuatorWatchAddress = 0x80116888;
constexpr std::uint32_t kDefaultActuatorWatchLength = 2;

} // namespace

void LegacyGameplayVm::bindRetailHostCalls() {
    actuatorWatchAddress = kDefaultActuatorWatchAddress;
    actuatorWatchLength = kDefaultActuatorWatchLength;
    sampleActuatorWatch(*this);

    bindPsxBiosRandomCalls();
    bindPsxLibcStringCalls();
    bindPsxVideoTimingCall();
    bindPsxCriticalSectionCalls();
    bindPsxGpuSubmissionCall();
    // Binds its first three calls, then has bindCorvaneUsaV11GameplayHookFamilies run, then binds the rest.
    bindCorvaneUsaV11BootstrapPlatformCalls();
}

void LegacyGameplayVm::bindCorvaneUsaV11GameplayHookFamilies() {
    // The observing and Agent gameplay families are bound here, in this order, as each of them lands:
    // bindCorvaneUsaV11Park2FlameLosHook, bindCorvaneUsaV11HostAimRayHook, bindCorvaneUsaV11AgentEnemyAimHooks,
    // bindCorvaneUsaV11AgentGrenadeAwarenessHook, bindCorvaneUsaV11WeaponEventHooks,
    // bindCorvaneUsaV11GameplayTextHooks.
    bindCorvaneUsaV11WeaponEventHooks(LegacyWeaponEventHookProfile{});
    bindCorvaneUsaV11GameplayTextHooks(LegacyGameplayTextHookProfile{});
}

} // namespace cx::game
