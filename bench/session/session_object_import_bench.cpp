// The object import of a full snapshot: 2048 guest records, the first 1024 of them authored objects (500
// skinned actors, the rest crates and lamps), the other 1024 spawned by the guest (500 skinned actors bound to
// dynamic slots, the rest lamps), every actor live, in view, carrying 15 part poses. Each iteration imports one
// of two snapshots in turn, the actors 50 units apart between them, so every actor moves every import. Against
// it, in the same run, the interpreter running 1 million guest instructions of the step benchmark's workloads;
// the ratio is the import's time over the interpreter's. After the first imports the import must allocate
// nothing.
#include "allocation_counter.h"
#include "guest_workloads.h"

#include "game/session/gameplay_session.h"
#include "support/session/synthetic_mission.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

using cx::game::GameplaySession;
using cx::game::LegacyActorRecord;
using cx::game::LegacyMissionSnapshot;

constexpr std::size_t kAuthored = 1024;
constexpr std::size_t kRecords = 2048;
constexpr std::size_t kActorsPerHalf = 500;
// The synthetic level's templates: 1 the guard (skinned), 2 the crate, 4 the lamp.
constexpr std::uint32_t kGuardTemplate = 1;
constexpr std::uint32_t kCrateTemplate = 2;
constexpr std::uint32_t kLampTemplate = 4;
constexpr std::int16_t kGuardClass = 1;
constexpr std::int16_t kCrateClass = 79;
constexpr std::int16_t kLampClass = 19;

cx::game::MissionPackage importLevel() {
    cx::game::MissionPackage package = cx::test::SyntheticMission().package();
    // Objects 1 to 500 guards, then crates and lamps in turn, all in room 0.
    std::vector<cx::game::MissionObject>& objects = package.objects.objects;
    objects.resize(kAuthored, objects[1]);
    for (std::size_t i = 1; i < kAuthored; ++i) {
        cx::game::MissionObject& object = objects[i];
        object.definition = i <= kActorsPerHalf ? kGuardTemplate : (i % 2 == 0 ? kCrateTemplate : kLampTemplate);
        object.position = {static_cast<std::int32_t>(64 + i * 3), 0, static_cast<std::int32_t>(i % 64) * 16};
        object.patrolPath.clear();
    }
    package.objects.objectRooms.assign(kAuthored, {0});
    package.objects.roomObjects.assign(package.objects.roomObjects.size(), {});
    for (std::uint16_t i = 1; i < kAuthored; ++i) {
        package.objects.roomObjects[0].push_back(i);
    }
    return package;
}

LegacyActorRecord record(std::size_t index, std::uint32_t templateIndex, std::int16_t objectClass, std::int32_t x) {
    LegacyActorRecord r;
    r.index = static_cast<std::int32_t>(index);
    r.kindIndex = templateIndex;
    r.kind = objectClass;
    r.instance = 0x80100000u + static_cast<std::uint32_t>(index) * 0x60;
    r.position = {x, 0, static_cast<std::int32_t>(index % 64) * 16};
    r.positionCopy = {static_cast<std::int32_t>(index), 0, 0};
    r.health = 80;
    r.maximumHealth = 100;
    r.nodeRotation = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    if (objectClass == kGuardClass) {
        r.kindValue = 0x80061874;
        r.actorWord = 1;
        r.word36 = 9;
        r.nodeCount = LegacyActorRecord::kMaxNodes;
        for (std::size_t p = 0; p < LegacyActorRecord::kMaxNodes; ++p) {
            r.nodeMatrices[p].rotation = r.nodeRotation;
            r.nodeMatrices[p].translation = {static_cast<std::int32_t>(p), -10, 3};
        }
    }
    return r;
}

// The snapshot of one import; `shift` moves every object along x.
LegacyMissionSnapshot importSnapshot(std::int32_t shift) {
    LegacyMissionSnapshot snapshot;
    snapshot.actors.reserve(kRecords);
    for (std::size_t i = 0; i < kRecords; ++i) {
        const std::size_t placed = i < kAuthored ? i : i - kAuthored + 1;
        const std::int32_t x = static_cast<std::int32_t>(64 + (placed % kAuthored) * 3) + shift;
        if (i == 0) {
            snapshot.actors.push_back(record(i, 0, 0, x)); // the player
        } else if (i < kAuthored) {
            const std::uint32_t t =
                i <= kActorsPerHalf ? kGuardTemplate : (i % 2 == 0 ? kCrateTemplate : kLampTemplate);
            const std::int16_t c = t == kGuardTemplate ? kGuardClass : t == kCrateTemplate ? kCrateClass : kLampClass;
            snapshot.actors.push_back(record(i, t, c, x));
        } else if (i - kAuthored < kActorsPerHalf) {
            snapshot.actors.push_back(record(i, kGuardTemplate, kGuardClass, x));
        } else {
            snapshot.actors.push_back(record(i, kLampTemplate, kLampClass, x));
        }
    }
    return snapshot;
}

void BM_InterpreterMillionInstructions(benchmark::State& state) {
    cx::game::LegacyGameplayVm vm(cx::bench::workloads(), 1, 1);
    for (auto _ : state) {
        if (!cx::bench::runMillionInstructions(vm)) {
            state.SkipWithError("the workloads ran no instruction");
            return;
        }
    }
}
BENCHMARK(BM_InterpreterMillionInstructions)->Unit(benchmark::kMicrosecond);

void BM_ImportObjectsOf2048Records(benchmark::State& state) {
    const cx::game::MissionPackage package = importLevel();
    GameplaySession session(package, false);
    const std::array<LegacyMissionSnapshot, 2> snapshots = {importSnapshot(0), importSnapshot(50)};
    session.importObjects(snapshots[0], true);
    session.importObjects(snapshots[1], true);
    std::size_t liveActors = 0;
    for (const cx::game::MissionObjectRuntimeState& s : session.runtimeStates()) {
        liveActors += s.active != 0 && s.poseClass == 3 ? 1 : 0;
    }
    if (liveActors != 2 * kActorsPerHalf) {
        state.SkipWithError("the snapshot's actors are not all live and moving");
        return;
    }
    state.counters["moving actors"] = static_cast<double>(liveActors);
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::size_t which = 0;
    for (auto _ : state) {
        session.importObjects(snapshots[which], true);
        which ^= 1;
        benchmark::DoNotOptimize(session.activeObjects().data());
    }
    cx::bench::reportAllocations(state, allocationsBefore);
}
BENCHMARK(BM_ImportObjectsOf2048Records)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
