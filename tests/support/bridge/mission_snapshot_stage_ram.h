#pragma once

#include "support/bridge/mission_snapshot_ram.h"

#include <cstdint>

namespace cx::test {

// Writers of what the snapshot reader's later stages read (objects, attached texts, effects, PARK2 flame),
// over a MissionSnapshotRam. Each takes a free area of RAM for its records and returns the first byte after
// them. Like MissionSnapshotRam they use no GoogleTest, so seeds and benchmarks use them too.

// count full objects: object 0 of kind 0 (the player), the others of kind 19 (a lamp class). Each has its own
// actor record and coordinate record, a target (the next object), state, auxiliary, scale and ground records
// shared by all, and one of skeletons skeletons of 15 chained nodes with a one-block model whose attachment
// table marks 10 of its 12 vertices for every object of the skeleton.
std::uint32_t writeSnapshotObjects(MissionSnapshotRam& ram, std::uint32_t area, std::uint32_t count,
                                   std::uint32_t skeletons);

// Effect controllers from area on that fill all 160 effect slots: 88 controllers (the most accepted), the
// first 72 with two slots each, the others with one, cycling through sprites, streaks, trails, ray shapes and
// triangles. Source actors are 0 when actorCount is not 0, else none.
std::uint32_t writeSnapshotEffects(MissionSnapshotRam& ram, std::uint32_t area, std::uint32_t actorCount);

// An attached-text list of nodes nodes over the text items (item k mod 40), each attached to actor, which is
// also text actor B, whose string pointer names "ATTACHED".
std::uint32_t writeSnapshotAttachedTexts(MissionSnapshotRam& ram, std::uint32_t area, std::uint32_t nodes,
                                         std::uint16_t actor);

// The PARK2 flame overlay: its code words and all 72 particles live, each drawn (see writePark2Particle).
std::uint32_t writeSnapshotPark2Flames(MissionSnapshotRam& ram, std::uint32_t area);
// Particle n, live and drawn: a blended quad of colour (n, 2n, 3n), size 100 + n, corners (n, 1) .. (n + 3,
// 4), its link word at area + 4n, its anchor's object at area + 0x200 + 64n with translation (1000 + 10n,
// 500, 2000) and offsets (5, 5, 5). No motion.
void writePark2Particle(MissionSnapshotRam& ram, std::uint32_t area, std::uint32_t n);

} // namespace cx::test
