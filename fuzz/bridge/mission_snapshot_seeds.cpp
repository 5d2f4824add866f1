// Seeds of mission_snapshot_fuzz: missions written by the tests' writer, each as the words in which it
// differs from the minimal mission (which the target writes itself).
#include "mission_snapshot_input.h"
#include "seeds.h"
#include "support/bridge/mission_snapshot_ram.h"
#include "support/bridge/mission_snapshot_stage_ram.h"

#include <functional>
#include <vector>

namespace {

using cx::test::MissionSnapshotRam;

// Scratch area in which the seeds place their records. Each seed starts from its own RAM image, so
// different seeds can use the same offsets for different records.
constexpr std::uint32_t kArea = MissionSnapshotRam::kFree;
// 2 MB, the range that snapshotPatchAddress() can reach, so each word found by the comparison
// below can be written as a patch.
constexpr std::uint32_t kRamSize = 0x200000;

// Builds the minimal mission in two images, lets the callback change one of them, and emits the
// header followed by one address and value patch for each word that differs. The target starts
// from the same minimal mission, so replaying the patches gives the changed image while the seed
// stays small.
std::vector<std::uint8_t> mission(std::uint32_t switches, std::uint32_t marker,
                                  const std::function<void(MissionSnapshotRam&)>& write) {
    std::vector<std::uint8_t> base(kRamSize, 0);
    MissionSnapshotRam(base).writeMinimalMission();
    std::vector<std::uint8_t> ram = base;
    MissionSnapshotRam writer(ram);
    writer.writeMinimalMission();
    // Runs after the minimal mission is written, so that the callback's values replace it and not
    // the other way round.
    write(writer);
    std::vector<std::uint8_t> input;
    cx::fuzz::appendLe(input, switches, 4);
    cx::fuzz::appendLe(input, marker, 4);
    for (std::uint32_t offset = 0; offset < kRamSize; offset += 4) {
        // Only differences are stored: a callback that writes a value the minimal mission already
        // has there adds no patch.
        if (!std::equal(ram.begin() + offset, ram.begin() + offset + 4, base.begin() + offset)) {
            std::uint32_t value = 0;
            for (std::uint32_t i = 0; i < 4; ++i) {
                // Puts the word together from its bytes, lowest first, so the value does not
                // depend on the host's byte order: 03 00 00 00 gives 3.
                value |= std::uint32_t{ram[offset + i]} << (8 * i);
            }
            // The offset is a multiple of 4 below 2 MB, so the target's address folding leaves
            // this address unchanged.
            cx::fuzz::appendLe(input, 0x80000000u + offset, 4);
            cx::fuzz::appendLe(input, value, 4);
        }
    }
    return input;
}

void effectRecord(MissionSnapshotRam& ram, std::uint32_t address, std::uint16_t kind) {
    ram.word(address, 0x01020304);
    ram.half(address + 12, kind);
}

} // namespace

CX_FUZZ_SEEDS(mission_snapshot_fuzz) {
    // The default profile, which the target also starts from. The target changes only the two
    // feature switches, so the addresses taken from here hold there too.
    const cx::game::LegacyMissionSnapshotProfile p;
    const std::uint32_t view = MissionSnapshotRam::kView;
    // Nothing differs from the base, so this input is just the 8-byte header.
    seeds.add("minimal", mission(0, 0, [](MissionSnapshotRam&) {}));
    seeds.add("lights", mission(0, 0, [](MissionSnapshotRam& ram) { ram.lights(3, kArea); }));
    seeds.add("rooms-and-meshes", mission(0, 0, [&](MissionSnapshotRam& ram) {
                  ram.word(p.roomCountAddress, 3);
                  ram.bytes(MissionSnapshotRam::kRoomState + 120, {2, 1, 255});
                  ram.bytes(p.roomVisibleFlagsAddress, {1, 0, 1});
                  // One inner list for each of the three rooms set above; the middle one is empty,
                  // so a room without meshes is covered as well.
                  ram.roomMeshes(kArea, {{3, 2}, {}, {4}});
                  ram.word(p.worldQuadTableAddress + 32, 1);
              }));
    seeds.add("items-and-projectile", mission(0, 0, [&](MissionSnapshotRam& ram) {
                  const std::uint32_t object = kArea;
                  // Slot 0 of the item tables: it names room 0 and an object whose word at +12
                  // leads to the record that receives the matrix below.
                  ram.word(p.itemSlotRoomTableAddress, 0);
                  ram.word(p.itemSlotObjectTableAddress, object);
                  ram.word(object + 12, p.itemSlotRecordTableAddress);
                  ram.half(object + 22, 128);
                  ram.matrix(p.itemSlotRecordTableAddress, {{4096}, {1, 2, 3}});
                  // A second chain, kept clear of the item object: the pointer leads to kArea +
                  // 0x40, whose word at +8 leads on to kArea + 0x80.
                  ram.word(p.projectileBPointerAddress, kArea + 0x40);
                  ram.word(kArea + 0x44, 20);
                  ram.word(kArea + 0x48, kArea + 0x80);
                  ram.word(kArea + 0x80, 1);
              }));
    seeds.add("throw-arc", mission(0, 0, [&](MissionSnapshotRam& ram) {
                  ram.word(p.currentWeaponAddress, 19);
                  ram.word(p.viewModeAddress, 1);
                  ram.word(p.projectileAPointerAddress, kArea);
                  ram.byte(kArea, 1);
                  // Each write stores the address of the next record: from kArea + 0x20 through +8
                  // to 0x40, through +24 to 0x60, through +32 to 0x100, where the point lies at
                  // +20. If one link is missing, the rest of the chain cannot be reached.
                  ram.word(p.aimChainPointerAddress, kArea + 0x20);
                  ram.word(kArea + 0x28, kArea + 0x40);
                  ram.word(kArea + 0x40 + 24, kArea + 0x60);
                  ram.word(kArea + 0x60 + 32, kArea + 0x100);
                  ram.point(kArea + 0x100 + 20, {1, 2, 3});
              }));
    seeds.add("lists", mission(0, 0, [&](MissionSnapshotRam& ram) {
                  effectRecord(ram, kArea, 1);
                  effectRecord(ram, p.effectSlotTableAddress + 40, 2);
                  // One effect lies in the free area and one inside the effect slot table, so the
                  // list mixes both places.
                  const std::vector<std::uint32_t> effects{kArea, p.effectSlotTableAddress + 40};
                  // The view record holds its lists at +144, +148 and +152, for effects, markers
                  // and primitives. Their storage is 0x1000 apart, clear of the records they point
                  // to.
                  ram.list(view + 144, kArea + 0x1000, effects);
                  const std::vector<std::uint32_t> markers{kArea + 0x100};
                  ram.list(view + 148, kArea + 0x2000, markers);
                  ram.word(kArea + 0x208, 0x04000000);
                  ram.word(kArea + 0x20C, 0x20000000);
                  const std::vector<std::uint32_t> primitives{kArea + 0x200};
                  ram.list(view + 152, kArea + 0x3000, primitives);
              }));
    seeds.add("secondary-view", mission(0, 0, [&](MissionSnapshotRam& ram) {
                  // The lists below hang on this record and not on the main view, which gets only
                  // its flags. It lies above the list storage at 0x1000 and 0x2000.
                  const std::uint32_t secondary = kArea + 0x4000;
                  ram.word(p.secondaryViewPointerAddress, secondary);
                  ram.word(p.viewModeAddress, 2);
                  ram.half(view + p.viewFlagsOffset, 0x10);
                  ram.word(p.effectTableAPointerAddress, kArea);
                  effectRecord(ram, kArea, 3);
                  const std::vector<std::uint32_t> effects{kArea};
                  ram.list(secondary + 144, kArea + 0x1000, effects);
                  // The list names a primitive at a fixed guest address outside the free area; the
                  // words after it fill that record at +0, +8 and +12.
                  const std::vector<std::uint32_t> primitives{0x8011C138};
                  ram.word(0x8011C138, 1);
                  ram.word(0x8011C140, 0x03000000);
                  ram.word(0x8011C144, 0x40000000);
                  ram.list(secondary + 152, kArea + 0x2000, primitives);
                  ram.word(0x8011BA0C, 1);
                  ram.word(0x8011BA14, 0x05000000);
                  ram.word(0x8011BA18, 0x28000000);
                  for (std::uint32_t i = 0; i < 4; ++i) {
                      ram.word(0x8011BA1C + 4 * i, 0x0040FF70);
                  }
                  ram.word(0x8011B518, 0x2A000000);
                  ram.half(0x8011B520, 20);
              }));
    // The marker passed here is the address from which the two records below are laid out
    // downwards, so the two values must change together.
    seeds.add("overlay", mission(0, kArea + 0x1000, [&](MissionSnapshotRam& ram) {
                  ram.byte(p.overlayEnableAddress, 1);
                  ram.word(p.overlayPointerAddress, kArea);
                  ram.half(kArea + 12, 2);
                  ram.word(kArea + 20, 1);
                  for (std::uint32_t k = 0; k < 2; ++k) {
                      // Records of 36 bytes run down from kArea + 0x1000: the first starts at
                      // kArea + 0xFDC, the second at kArea + 0xFB8. The loop count matches the 2
                      // written at kArea + 12.
                      ram.word(kArea + 0x1000 - 36 * (k + 1), 0x08000000);
                      ram.word(kArea + 0x1000 - 36 * (k + 1) + 4, 0x3A102030);
                  }
              }));
    seeds.add("scrim",
              mission(cx::fuzz::kSnapshotScrimSwitch, 0, [](MissionSnapshotRam& ram) { ram.scrim(kArea); }));
    seeds.add("objects", mission(0, 0, [](MissionSnapshotRam& ram) {
                  cx::test::writeSnapshotObjects(ram, kArea, 5, 2);
              }));
    seeds.add("effects-and-texts", mission(0, 0, [](MissionSnapshotRam& ram) {
                  // Each writer returns an address that is handed to the next one as its start, so
                  // the calls must stay in this order.
                  const std::uint32_t end = cx::test::writeSnapshotObjects(ram, kArea, 3, 1);
                  const std::uint32_t texts = cx::test::writeSnapshotEffects(ram, end, 3);
                  cx::test::writeSnapshotAttachedTexts(ram, texts, 7, 2);
              }));
    // Like the scrim, the flame needs its own switch in the header besides its records.
    seeds.add("park2-flame", mission(cx::fuzz::kSnapshotPark2FlameSwitch, 0, [](MissionSnapshotRam& ram) {
                  cx::test::writeSnapshotPark2Flames(ram, kArea);
              }));
}
