// The mission snapshot reader over a maximal mission (every list the reader copies at its limit: 850 lights,
// 0x20000 vertex colours, 60 world quads, 30 dropped items, 512 effect and marker records, 1024 primitives,
// 512 overlay quads, the SCRIM copies, every HUD polygon, 2048 objects with 15 skeleton nodes and 10 vertex
// marks each, 5 attached texts from 40 list nodes, effects in all 160 slots, the 72 PARK2 flames) against the
// interpreter running 1 million guest
// instructions of the step benchmark's workloads, alternately in one run. The ratio is read time over
// interpreter time. Also the allocations of one read beside those of copying the snapshot it made (the
// snapshot's own storage, allocated once per vector and string).
#include "allocation_counter.h"
#include "game/bridge/snapshot/mission_snapshot_reader.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "guest_workloads.h"
#include "psx/executable/psx_executable.h"
#include "support/bridge/mission_snapshot_ram.h"
#include "support/bridge/mission_snapshot_stage_ram.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyMissionSnapshot;
using cx::game::LegacyMissionSnapshotProfile;
using cx::test::MissionSnapshotRam;

using cx::bench::runMillionInstructions;
using cx::bench::workloads;

// Guest addresses where the mission's lists and records are laid out. The gaps limit the sizes:
// kLights has 0x10000 bytes before kRooms, about 77 for each of 850 lights, so a larger count or a
// moved base must be checked against its neighbour.
constexpr std::uint32_t kLights = 0x80190000;
constexpr std::uint32_t kRooms = 0x801A0000;
constexpr std::uint32_t kEffect = 0x801B0000;
constexpr std::uint32_t kPrimitive = 0x801B0100;
constexpr std::uint32_t kMarker = 0x801B0200;
constexpr std::uint32_t kEffectNodes = 0x801B1000;
constexpr std::uint32_t kMarkerNodes = 0x801B3000;
constexpr std::uint32_t kPrimitiveNodes = 0x801B5000;
constexpr std::uint32_t kSecondaryView = 0x801B8000;
constexpr std::uint32_t kSecondaryNodes = 0x801B9000;
constexpr std::uint32_t kOverlay = 0x801BA000;
// The overlay quads lie below this address, not above it, so the space down to kOverlay must hold
// 512 of 36 bytes, 0x4800 in all.
constexpr std::uint32_t kOverlayMarker = 0x801C0000;
constexpr std::uint32_t kItems = 0x801C1000;
constexpr std::uint32_t kScrimHolder = 0x801C2000;
constexpr std::uint32_t kObjects = 0x80030000; // to 0x800CE500
constexpr std::uint32_t kControllers = 0x801C3000;
constexpr std::uint32_t kTextNodes = 0x801C5000;
constexpr std::uint32_t kFlames = 0x801C6000;
constexpr std::uint32_t kDescriptorTableA = 0x8011C138;
constexpr std::uint32_t kSecondaryDescriptors = 24;

// Builds on the minimal mission in the guest RAM behind ram, then sets the level-load marker on vm
// itself, so both must belong to the same VM. The counts written here are the ones isMaximal
// expects; change them together.
void writeMaximalMission(MissionSnapshotRam& ram, LegacyGameplayVm& vm) {
    const LegacyMissionSnapshotProfile& p = ram.profile();
    const std::uint32_t view = MissionSnapshotRam::kView;
    ram.writeMinimalMission();
    ram.lights(850, kLights);

    // 253 rooms, all visible, 16 neighbours; 128 meshes of 1024 vertices over the first five rooms.
    ram.word(p.roomCountAddress, 253);
    for (std::uint32_t r = 0; r < 253; ++r) {
        ram.byte(p.roomVisibleFlagsAddress + r, 1);
    }
    for (std::uint32_t i = 0; i < 16; ++i) {
        ram.byte(MissionSnapshotRam::kRoomState + 120 + i, i == 15 ? 255 : static_cast<std::uint8_t>(i * 3));
    }
    std::vector<std::vector<std::uint16_t>> rooms(253);
    for (std::uint32_t mesh = 0; mesh < 128; ++mesh) {
        // 31 meshes a room: rooms 0 to 3 take 124 and room 4 the last four. 128 meshes of 1024
        // vertices make the 0x20000 colours that isMaximal counts.
        rooms[mesh / 31].push_back(1024);
    }
    ram.roomMeshes(kRooms, rooms);
    for (std::uint32_t k = 0; k < 60; ++k) {
        ram.word(p.worldQuadTableAddress + 56 * k + 32, 1);
    }

    // 30 dropped items and both projectiles.
    for (std::uint32_t slot = 0; slot < 30; ++slot) {
        // Thirty objects of 32 bytes end at kItems + 0x3C0, below the projectile record at kItems
        // + 0x400.
        const std::uint32_t object = kItems + 32 * slot;
        const std::uint32_t record = p.itemSlotRecordTableAddress + 36 * slot;
        ram.word(p.itemSlotRoomTableAddress + 4 * slot, slot);
        ram.word(p.itemSlotObjectTableAddress + 4 * slot, object);
        ram.word(object + 12, record);
        ram.half(object + 22, static_cast<std::uint16_t>(slot % 26));
        ram.matrix(record, {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {1, 2, 3}});
    }
    // Both pointers lead to the same record; isMaximal still expects two projectiles.
    for (const std::uint32_t pointer : {p.projectileAPointerAddress, p.projectileBPointerAddress}) {
        ram.word(pointer, kItems + 0x400);
    }
    ram.word(kItems + 0x404, 19);
    ram.word(kItems + 0x408, kItems + 0x440);
    ram.word(kItems + 0x440, 1);

    // The retail lists at their limits: 512 effect and marker records, 1000 primitives in the main list and
    // 24 static descriptors in the secondary one.
    ram.half(kEffect + 12, 3);
    ram.word(kPrimitive + 8, 0x07000000);
    ram.word(kPrimitive + 12, 0x24000000);
    // The nodes of a list share one record. The snapshot holds an entry per node, so 512 nodes
    // give 512 entries without 512 records in RAM.
    ram.list(view + 144, kEffectNodes, std::vector<std::uint32_t>(512, kEffect));
    ram.list(view + 148, kMarkerNodes, std::vector<std::uint32_t>(512, kMarker));
    ram.list(view + 152, kPrimitiveNodes,
             std::vector<std::uint32_t>(1024 - kSecondaryDescriptors, kPrimitive));
    ram.word(p.secondaryViewPointerAddress, kSecondaryView);
    ram.word(p.viewModeAddress, 2);
    ram.half(view + p.viewFlagsOffset, 0x10);
    std::vector<std::uint32_t> descriptors;
    for (std::uint32_t i = 0; i < kSecondaryDescriptors; ++i) {
        const std::uint32_t d = kDescriptorTableA + 24 * i;
        ram.word(d, 1);
        ram.word(d + 8, 0x04000000);
        ram.word(d + 12, 0x20000000);
        descriptors.push_back(d);
    }
    ram.list(kSecondaryView + 152, kSecondaryNodes, descriptors);

    // Every HUD polygon, the bar, 512 overlay quads.
    const std::uint32_t hud[] = {0x8011BA0C, 0x8011BA3C, 0x8011BA6C, 0x8011BA9C, 0x8011BACC, 0x8011BAFC,
                                 0x8011B9DC, 0x8011B904, 0x8011B928, 0x8011B94C, 0x8011B970, 0x8011B994,
                                 0x8011B9B8, 0x80135DF8, 0x8011B318, 0x8011B33C};
    // The writes to one polygon end before byte 32, within the 36 bytes that separate the closest
    // of these addresses, so no polygon overwrites the next.
    for (const std::uint32_t a : hud) {
        ram.word(a, 1);
        ram.word(a + 8, 0x05000000);
        ram.word(a + 12, 0x28102030);
        for (std::uint32_t i = 0; i < 4; ++i) {
            ram.word(a + 16 + 4 * i, 0x0040FF70);
        }
    }
    ram.word(0x8011B518, 0x28000000);
    ram.half(0x8011B520, 50);
    ram.byte(p.overlayEnableAddress, 1);
    ram.word(p.overlayPointerAddress, kOverlay);
    ram.half(kOverlay + 12, 512);
    ram.word(kOverlay + 20, 1);
    for (std::uint32_t k = 0; k < 512; ++k) {
        // Quad k starts 36 * (k + 1) bytes below the marker: quad 0 at 0x801BFFDC, quad 511 at
        // 0x801BB800.
        ram.word(kOverlayMarker - 36 * (k + 1), 0x08000000);
        ram.word(kOverlayMarker - 36 * (k + 1) + 4, 0x3A102030);
    }
    vm.levelLoadMarker = kOverlayMarker;

    ram.scrim(kScrimHolder);

    // 2048 objects over 64 skeletons (shared as a mission's enemies share their models, each resolved
    // once per read), texts, effects and flames at their limits.
    cx::test::writeSnapshotObjects(ram, kObjects, 2048, 64);
    cx::test::writeSnapshotEffects(ram, kControllers, 2048);
    cx::test::writeSnapshotAttachedTexts(ram, kTextNodes, 40, 1);
    cx::test::writeSnapshotPark2Flames(ram, kFlames);
}

// Tells whether a read returned the lists at the lengths written above. A list cut short would
// make the read look cheaper than a maximal one, so the benchmark stops with an error instead of
// timing it.
bool isMaximal(const LegacyMissionSnapshot& s) {
    std::size_t colours = 0;
    for (const cx::game::LegacyRoomVertexColours& mesh : s.roomVertexColours) {
        colours += mesh.colours.size();
    }
    // The primitives are the main list's 1000 and the secondary list's 24. The effects are spread
    // over three lists, so their sum is compared with 160.
    return s.lights.size() == 850 && colours == 0x20000 && s.worldQuads.size() == 60 &&
           s.droppedItems.size() == 30 && s.projectileA && s.projectileB && s.effectRecords.size() == 512 &&
           s.markerRecords.size() == 512 && s.primitives.size() == 1024 &&
           s.screenFade.overlayQuads.size() == 512 && s.scrim.copies.size() == 13 &&
           s.overlayPolygons.size() == 16 && s.barWidth && s.actors.size() == 2048 &&
           std::all_of(s.actors.begin(), s.actors.end(),
                       [](const cx::game::LegacyActorRecord& actor) {
                           // Actors of kind 0 are let off the vertex mark count but still need
                           // their 15 nodes.
                           return actor.nodeCount == 15 && (actor.kind == 0 || actor.vertexMarkCount == 10);
                       }) &&
           s.attachedTexts.size() == 5 &&
           s.effectSprites.size() + s.effectLines.size() + s.effectShapes.size() == 160 &&
           s.park2Flames.size() == 72;
}

// Each iteration makes one snapshot read and one run of a million guest instructions, timed apart
// with a steady clock. The benchmark's own time covers both together, so the result is in the
// counters.
void BM_MaximalMissionReadAgainstMillionGuestInstructions(benchmark::State& state) {
    // The workloads run in a VM of their own, so what they write to guest memory cannot disturb
    // the mission being read.
    auto interpreter = std::make_unique<LegacyGameplayVm>(workloads(), 1, 1);
    auto mission = std::make_unique<LegacyGameplayVm>(workloads(), 1, 1);
    LegacyMissionSnapshotProfile profile;
    profile.scrimEnabled = true;
    profile.park2FlameEnabled = true;
    MissionSnapshotRam ram(mission->cpu.ramBytes(), profile);
    writeMaximalMission(ram, *mission);
    // This read is not timed: it shows that the mission is whole and gives the snapshot that is
    // copied below.
    std::optional<LegacyMissionSnapshot> first = cx::game::readLegacyMissionSnapshot(*mission, profile);
    if (!first || !isMaximal(*first)) {
        state.SkipWithError("the maximal mission did not read whole");
        return;
    }
    // A copy allocates the storage of the finished vectors and strings, the figure to set
    // read_allocations against: what a read makes beyond it went into growing lists or temporary
    // work.
    const std::uint64_t copyBefore = cx::bench::allocationCount();
    const LegacyMissionSnapshot copy = *first;
    const std::uint64_t snapshotAllocations = cx::bench::allocationCount() - copyBefore;
    benchmark::DoNotOptimize(copy);

    using Clock = std::chrono::steady_clock;
    Clock::duration readTime{};
    Clock::duration guestTime{};
    std::uint64_t reads = 0;
    std::uint64_t readAllocations = 0;
    unsigned turn = 0;
    for (auto _ : state) {
        // An even turn reads the snapshot and an odd one runs the interpreter, so two successive
        // turns make one of each.
        for (unsigned k = 0; k < 2; ++k, ++turn) {
            const Clock::time_point start = Clock::now();
            if (turn % 2 == 0) {
                const std::uint64_t before = cx::bench::allocationCount();
                std::optional<LegacyMissionSnapshot> snapshot =
                    cx::game::readLegacyMissionSnapshot(*mission, profile);
                readAllocations += cx::bench::allocationCount() - before;
                benchmark::DoNotOptimize(snapshot);
                if (!snapshot) {
                    state.SkipWithError("a read failed");
                    return;
                }
                // Taken before the closing brace destroys the snapshot, so freeing it is not part
                // of the read time.
                readTime += Clock::now() - start;
                ++reads;
            } else {
                if (!runMillionInstructions(*interpreter)) {
                    state.SkipWithError("the workloads did not run");
                    return;
                }
                guestTime += Clock::now() - start;
            }
        }
        // The extra step flips the order for the next iteration: the first runs turns 0 and 1,
        // read then interpreter, the second runs turns 3 and 4, interpreter then read. Without it
        // the read would come first every time.
        ++turn;
    }
    const double read = std::chrono::duration<double>(readTime).count() / static_cast<double>(reads);
    // Dividing by reads holds for the interpreter too, since each finished iteration makes exactly
    // one run of both.
    const double guest = std::chrono::duration<double>(guestTime).count() / static_cast<double>(reads);
    state.counters["read_ms"] = read * 1e3;
    state.counters["million_instructions_ms"] = guest * 1e3;
    state.counters["ratio"] = read / guest;
    state.counters["read_allocations"] = static_cast<double>(readAllocations) / static_cast<double>(reads);
    state.counters["snapshot_copy_allocations"] = static_cast<double>(snapshotAllocations);
}
BENCHMARK(BM_MaximalMissionReadAgainstMillionGuestInstructions)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
