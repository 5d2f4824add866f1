#pragma once

// The snapshot reader's stages and what they share. Internal to the bridge: the frame in
// mission_snapshot_reader.cpp runs the stages in order, each stage lives in the file named for it.

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/bridge/snapshot/mission_snapshot_reader.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/core/guest_list_walk.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/guest_ram_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cx::game {

class LegacyGameplayVm;

namespace snapshot_reader {

inline constexpr std::uint64_t kRamBase = kGuestRamBase; // 64 bits wide, so that no sum with it wraps
inline constexpr std::uint64_t kRamEnd = kGuestRamEnd;

// A guest record of n bytes at p lies in RAM: p word-aligned and p + n within RAM (no wrap-around).
constexpr bool isRamRange(std::uint64_t p, std::uint64_t n) noexcept {
    return (p & 3u) == 0 && p >= kRamBase && p + n <= kRamEnd;
}
// The pointer rule with the step's own bound (0x80200000 - n for an n-byte record).
constexpr bool isGuestPointer(std::uint64_t p, std::uint64_t highest) noexcept {
    return (p & 3u) == 0 && p >= kRamBase && p <= highest;
}
// base + offset as a 32-bit guest address, or nothing past 0xFFFFFFFF.
constexpr std::optional<std::uint32_t> fieldAddress(std::uint32_t base, std::uint64_t offset) noexcept {
    const std::uint64_t sum = base + offset;
    if (sum > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(sum);
}

// The snapshot's reads of guest RAM: the checked reads of GuestRamView and the records built of them.
class GuestRam : public GuestRamView {
public:
    using GuestRamView::GuestRamView;

    // Three signed words x, y, z.
    bool readPoint(std::uint64_t address, LegacyGuestPoint& point) const noexcept {
        return read(address, point[0]) && read(address + 4, point[1]) && read(address + 8, point[2]);
    }
    // Three consecutive bytes red, green, blue.
    bool readRgb(std::uint64_t address, LegacyRgb& colour) const noexcept {
        return read(address, colour[0]) && read(address + 1, colour[1]) && read(address + 2, colour[2]);
    }
    // The GTE matrix at p: translation words at +20, +24, +28 first, then the nine entries at +0 .. +16.
    bool readMatrix(std::uint64_t p, LegacyGteMatrix& matrix) const noexcept;
    // The string whose pointer is the word at q: 1..95 printable ASCII characters ended by a zero byte, or
    // nothing (a bad pointer, another byte, no terminator within 96 characters or before the end of RAM).
    std::optional<std::string> readString(std::uint64_t q) const;
};

// Storage a read needs besides the snapshot, kept per thread and reused so that a read allocates only the
// snapshot's own storage once the scratch has grown.
struct SnapshotReadScratch {
    // Stage 6's resolved skeleton nodes (node address, matrix) and the nodes being resolved.
    std::vector<std::pair<std::uint32_t, LegacyGteMatrix>> nodeMatrixCache;
    std::vector<std::uint32_t> nodeResolveStack;
};

// What the stages share during one read.
struct SnapshotReadContext {
    const LegacyGameplayVm& vm; // levelLoadMarker, textRecordOriginals
    const LegacyMissionSnapshotProfile& profile;
    GuestRam ram;
    LegacyMissionSnapshot& snapshot;
    SnapshotReadScratch& scratch;
    // A stage that fails for a reason of its own sets it before it returns false.
    LegacyRendererFaultKind faultKind = LegacyRendererFaultKind::InvalidRendererSnapshot;

    // Stage 1, for later stages.
    std::int32_t scannerActorWord = 0;
    std::uint32_t staticLightLinkWord = 0;
    std::uint16_t selectedTextKey = 0xFFFF; // 0xFFFF = nothing selected
    std::uint16_t textActorB = 0;
    std::uint16_t textActorC = 0;
    // Stage 4, for stage 5.
    std::uint32_t viewModeWord = 0;
    // Stage 6, for stages 7 and 8.
    std::int32_t actorCount = 0;
    std::uint32_t actorTableBase = 0;
    // Stage 5: effect records taken from both lists, those of a kind that is not copied included. The
    // secondary list stops contributing at LegacyMissionSnapshot::kMaxEffectRecords.
    std::size_t effectRecordsSeen = 0;
};

// The stages, in the order the frame runs them; each returns false when the read fails.
bool readGlobals(SnapshotReadContext& context);       // 1, "globals"
bool readDynamicLights(SnapshotReadContext& context); // 2, "dynamic-lights"
bool readWorld(SnapshotReadContext& context);         // 3, "world"
bool readDroppedItems(SnapshotReadContext& context);  // 4, "dropped-items"
bool readCameraPackets(SnapshotReadContext& context); // 5, "camera-packets"
bool readObjects(SnapshotReadContext& context);       // 6, "objects"
bool readAttachedText(SnapshotReadContext& context);  // 7, "attached-text"
bool readEffects(SnapshotReadContext& context);       // 8, "effects"
bool readPark2Flame(SnapshotReadContext& context);    // 9, "park2-flame", only when the profile enables it

// Stage 5's retail lists: the effect, marker and primitive records hanging off the main view record at view
// and off the secondary view record, the fixed HUD polygons and the bar.
bool readRetailPrimitiveLists(SnapshotReadContext& context, std::uint32_t view);

// Walks a guest list of 12-byte nodes (+0 item, +8 next, 0 ends) from head, calling visit(item) for each
// node. False when more than limit nodes, a node seen before (a cycle), a node outside RAM or misaligned, a
// failed read, an item pointer of 0, or visit returning false.
template <class Visit>
bool walkGuestList(SnapshotReadContext& context, std::uint32_t head, std::uint32_t limit, Visit&& visit);

// A GPU packet the reader copies: its command byte with bit 1 (semi-transparency) cleared and its length in
// words from the command word on.
struct PrimitivePacket {
    std::uint8_t command;
    std::uint8_t words;
};
// Packets taken from the retail primitive lists: dot, line, flat triangle, Gouraud line, flat quad, Gouraud
// triangle, textured triangle.
inline constexpr std::array<PrimitivePacket, 7> kPrimitivePackets{{
    {0x68, 2},
    {0x40, 3},
    {0x20, 4},
    {0x50, 4},
    {0x28, 5},
    {0x30, 6},
    {0x24, 7},
}};
// Packets of the fixed HUD polygons: flat quad, Gouraud triangle, Gouraud quad.
inline constexpr std::array<PrimitivePacket, 3> kHudPolygonPackets{{{0x28, 5}, {0x30, 6}, {0x38, 8}}};

// The packet length for a command byte (bit 1 ignored), or nothing for a command outside the table.
template <std::size_t N>
constexpr std::optional<std::uint8_t> packetWords(const std::array<PrimitivePacket, N>& packets,
                                                  std::uint8_t command) noexcept {
    for (const PrimitivePacket& packet : packets) {
        if (packet.command == (command & ~0x02)) {
            return packet.words;
        }
    }
    return std::nullopt;
}

// The start of a record of the retail static primitive descriptor tables A (26 records), B or C; with Kind4,
// of table A (28 records) or D: the tables the view mode 4 uses.
bool isRetailDescriptorAddress(std::uint32_t p) noexcept;
bool isRetailDescriptorAddressKind4(std::uint32_t p) noexcept;

// A list that loops runs into the limit (walkGuestNodes), so visit may see an item again before the walk
// fails; the failed read is dropped whole.
template <class Visit>
bool walkGuestList(SnapshotReadContext& context, std::uint32_t head, std::uint32_t limit, Visit&& visit) {
    return walkGuestNodes(head, limit, [&](std::uint32_t node, std::uint32_t& next) {
        std::uint32_t item = 0;
        return isGuestPointer(node, kRamEnd - 12) && context.ram.read(node, item) &&
               context.ram.read(node + 8ull, next) && item != 0 && visit(item);
    });
}

} // namespace snapshot_reader
} // namespace cx::game
