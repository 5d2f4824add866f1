#include "game/vm/agent/agent_behaviour_hooks.h"
#include "game/vm/hooks/aim_and_flame_hooks.h"
#include "game/vm/hooks/gameplay_text_hooks.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/hooks/pad_actuator_watch.h"
#include "game/vm/hooks/weapon_event_hooks.h"

namespace cx::game {

void LegacyGameplayVm::bindRetailHostCalls() {
    watchRetailActuatorBytes(*this);

    bindPsxBiosRandomCalls();
    bindPsxLibcStringCalls();
    bindPsxVideoTimingCall();
    bindPsxCriticalSectionCalls();
    bindPsxGpuSubmissionCall();
    // Binds its first three calls, then has bindCorvaneUsaV11GameplayHookFamilies run, then binds the rest.
    bindCorvaneUsaV11BootstrapPlatformCalls();
}

void LegacyGameplayVm::bindCorvaneUsaV11GameplayHookFamilies() {
    // The observing and Agent gameplay families, in the retail binding order.
    bindCorvaneUsaV11Park2FlameLosHook(LegacyPark2FlameLosProfile{});
    bindCorvaneUsaV11HostAimRayHook(LegacyHostAimRayProfile{});
    bindCorvaneUsaV11AgentEnemyAimHooks(LegacyAgentEnemyAimProfile{});
    bindCorvaneUsaV11AgentGrenadeAwarenessHook(LegacyAgentGrenadeAwarenessProfile{});
    bindCorvaneUsaV11WeaponEventHooks(LegacyWeaponEventHookProfile{});
    bindCorvaneUsaV11GameplayTextHooks(LegacyGameplayTextHookProfile{});
}

} // namespace cx::game
