// The Agent actor rules of one frame over a snapshot of 256 actors, six of them aiming enemies, as the bridge
// runs them on each refresh: with the table built in a buffer the caller keeps (the bridge's way), against
// the same rules with a table allocated on each call, in the same run. The counter gives the allocations one
// frame made.
#include "allocation_counter.h"
#include "blank_vm.h"
#include "game/bridge/agent_snapshot_rules.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/vm/agent_actor_records.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

using cx::game::LegacyActorRecord;
using cx::game::LegacyAgentActorRecord;
using cx::game::LegacyMissionSnapshot;
using cx::game::LegacyNativeMissionBridgeProfile;

constexpr std::int32_t kPlayer = 0;
constexpr std::int32_t kActors = 256;

LegacyMissionSnapshot snapshot() {
    LegacyMissionSnapshot s;
    s.trackedActors.fill(-1);
    for (std::int32_t i = 0; i < kActors; ++i) {
        LegacyActorRecord idle;
        idle.index = i;
        s.actors.push_back(idle);
    }
    for (std::size_t slot = 0; slot < s.trackedActors.size(); ++slot) {
        const auto index = static_cast<std::int32_t>(16 * (slot + 1));
        s.actors[static_cast<std::size_t>(index)] = cx::test::aimingAgentEnemy(index, kPlayer);
        s.trackedActors[slot] = static_cast<std::int16_t>(index);
    }
    return s;
}

template <class Apply>
void runFrames(benchmark::State& state, Apply&& apply) {
    const auto vm = cx::bench::makeBlankVm();
    vm->agentMode = true;
    const LegacyNativeMissionBridgeProfile profile;
    const LegacyMissionSnapshot frame = snapshot();
    vm->cpu.writeWord(profile.frameCounter, 1000);
    if (!apply(*vm, frame, profile) || vm->trackedActorIndex < 0) {
        state.SkipWithError("the rules tracked no actor");
        return;
    }
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(apply(*vm, frame, profile));
        ++frames;
    }
    state.counters["allocations/frame"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) / static_cast<double>(frames);
}

void BM_AgentActorRulesAllocatingEachFrame(benchmark::State& state) {
    runFrames(state, [](cx::game::LegacyGameplayVm& vm, const LegacyMissionSnapshot& frame,
                        const LegacyNativeMissionBridgeProfile& profile) {
        return cx::game::applyAgentActorRules(vm, frame, kPlayer, profile);
    });
}
BENCHMARK(BM_AgentActorRulesAllocatingEachFrame);

void BM_AgentActorRulesKeptScratch(benchmark::State& state) {
    std::vector<LegacyAgentActorRecord> scratch;
    runFrames(state, [&scratch](cx::game::LegacyGameplayVm& vm, const LegacyMissionSnapshot& frame,
                                const LegacyNativeMissionBridgeProfile& profile) {
        return cx::game::applyAgentActorRules(vm, frame, kPlayer, profile, scratch);
    });
}
BENCHMARK(BM_AgentActorRulesKeptScratch);

} // namespace

BENCHMARK_MAIN();
