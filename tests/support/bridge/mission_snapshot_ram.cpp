/*
 * Writes mission records into a caller's RAM buffer by guest address. Each write ends in at(),
 * which checks the range and turns the address into a pointer; word, half, byte and bytes use it
 * directly, and point, matrix and the record writers build on those. writeMinimalMission comes
 * first, because it resets globals such as the light list head and the room table pointer that
 * lights and roomMeshes set afterwards. Fields that no writer names keep what the buffer held
 * before.
 */
#include "support/bridge/mission_snapshot_ram.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace cx::test {

// ram is a view, not a copy, so the caller's buffer must outlive this object and keep its storage.
MissionSnapshotRam::MissionSnapshotRam(std::span<std::uint8_t> ram,
                                       game::LegacyMissionSnapshotProfile profile)
    : ram_(ram)
    , profile_(profile) {}

std::uint8_t* MissionSnapshotRam::at(std::uint32_t address, std::uint32_t length) {
    // 64-bit arithmetic keeps offset + length from wrapping at the top of the address space. The
    // test on address is still needed: 0x7FFFFFFC would give an offset of 2^64 - 4, and adding 4
    // would wrap to 0 and pass the size test.
    const std::uint64_t offset = std::uint64_t{address} - 0x80000000u;
    if (address < 0x80000000u || offset + length > ram_.size()) {
        throw std::out_of_range("guest write outside RAM");
    }
    return ram_.data() + offset;
}

void MissionSnapshotRam::word(std::uint32_t address, std::uint32_t value) {
    // memcpy accepts an unaligned address. The bytes land in host order, so the guest's
    // little-endian layout relies on a little-endian host.
    std::memcpy(at(address, 4), &value, 4);
}

void MissionSnapshotRam::half(std::uint32_t address, std::uint16_t value) {
    std::memcpy(at(address, 2), &value, 2);
}

void MissionSnapshotRam::byte(std::uint32_t address, std::uint8_t value) {
    *at(address, 1) = value;
}

void MissionSnapshotRam::bytes(std::uint32_t address, std::initializer_list<std::uint8_t> values) {
    // The whole run is checked before the first byte is copied, so a run that does not fit writes
    // nothing. point and matrix check piece by piece and can leave their first pieces written.
    std::copy(values.begin(), values.end(), at(address, static_cast<std::uint32_t>(values.size())));
}

void MissionSnapshotRam::point(std::uint32_t address, const game::LegacyGuestPoint& point) {
    for (std::uint32_t i = 0; i < 3; ++i) {
        word(address + 4 * i, static_cast<std::uint32_t>(point[i]));
    }
}

void MissionSnapshotRam::matrix(std::uint32_t address, const game::LegacyGteMatrix& matrix) {
    for (std::uint32_t i = 0; i < 9; ++i) {
        // The cast keeps the two's complement bits, so -1 is stored as 0xFFFF. Nine halfwords end
        // at +18; the two bytes before the translation at +20 are left alone.
        half(address + 2 * i, static_cast<std::uint16_t>(matrix.rotation[i]));
    }
    point(address + 20, matrix.translation);
}

void MissionSnapshotRam::writeMinimalMission() {
    // Nothing is cleared here. The list heads in the view record, for one, are not written, so a
    // mission without lists needs a buffer that was zeroed beforehand.
    const game::LegacyMissionSnapshotProfile& p = profile_;
    // Globals.
    half(p.padRecordAddress + 4, kPadButtons);
    bytes(p.padRecordAddress + 6, {0x81, 0x82, 0x83, 0x84});
    half(p.currentRoomAddress, static_cast<std::uint16_t>(kCurrentRoom));
    point(p.playerPositionAddress, kPlayerPosition);
    half(p.selectedTextKeyAddress, 0xFFFF);
    word(p.lightListHeadAddress, 0);
    word(p.staticLightAddress, 0);
    // One room, visible, with no neighbours.
    word(p.roomStatePointerAddress, kRoomState);
    word(p.roomCountAddress, kRoomCount);
    // 255 ends the neighbour list, here at its first byte.
    byte(kRoomState + 120, 255);
    byte(p.roomVisibleFlagsAddress, 1);
    word(p.roomTablePointerAddress, 0);
    // No dropped items, no projectiles.
    for (std::uint32_t slot = 0; slot < p.itemSlotCount; ++slot) {
        word(p.itemSlotRoomTableAddress + 4 * slot, 0xFFFFFFFF);
    }
    // View, camera, viewport.
    word(p.gameStatePointerAddress, kGameState);
    // The reader's path to the camera is a chain: the global names the game state, whose first
    // word names the view, whose first word names the camera matrix.
    word(kGameState, kView);
    word(kView, kCamera);
    half(kView + 4, kProjectionDistance);
    point(kCamera + 20, kCameraEye);
    point(kGameState + 1092, kCameraTarget);
    word(kGameState + 3036, static_cast<std::uint32_t>(kFieldOfView));
    word(p.viewportPointerAddress, kViewport);
    half(kViewport + p.viewportHeightOffset, static_cast<std::uint16_t>(kViewportHeight));
}

void MissionSnapshotRam::scrim(std::uint32_t holder) {
    const game::LegacyMissionSnapshotProfile& p = profile_;
    for (const game::LegacyGuestCodeCheck& check : p.scrimCodeChecks) {
        word(check.address, check.word);
    }
    byte(p.scrimPhaseAddress, 1);
    word(p.scrimTransformPointerAddress, holder);
    // Only the pointer is set; the transform at holder + 0x40 is left to the caller.
    word(holder + 12, holder + 0x40);
    // Must equal the number of packets that scrimCopies writes.
    word(p.scrimCopyCountAddress, 13);
    scrimCopies();
}

void MissionSnapshotRam::scrimCopies() {
    for (std::uint32_t k = 0; k < 13; ++k) {
        const std::uint32_t c = profile_.scrimCopyPacketTableAddress + 32 * k;
        // The top byte of the tag counts the words that follow it, the five from +12 to +28.
        word(c + 8, 0x05FFFFFF);
        word(c + 12, 0x01000000);
        word(c + 16, 0x80000000);
        // Coordinates are packed with y in the high half and x in the low half: k = 3 gives
        // 0x00060003 for the source (3, 6) and 0x012C0067 for the destination (103, 300).
        word(c + 20, (2 * k) << 16 | k);
        word(c + 24, 300u << 16 | (100 + k));
        word(c + 28, 8u << 16 | 16);
    }
}

void MissionSnapshotRam::list(std::uint32_t head, std::uint32_t nodes, std::span<const std::uint32_t> items) {
    // With no items the head becomes 0 and nodes is not touched.
    word(head, items.empty() ? 0 : nodes);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::uint32_t node = nodes + 12 * static_cast<std::uint32_t>(i);
        word(node, items[i]);
        word(node + 8, i + 1 < items.size() ? node + 12 : 0);
    }
}

void MissionSnapshotRam::lights(std::uint32_t count, std::uint32_t area) {
    const std::uint32_t matrixAddress = area;
    matrix(matrixAddress, {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {1, 2, 3}});
    const std::uint32_t nodes = area + 32;
    // The area holds the 32-byte matrix, then the nodes, then the records: with count 2 the nodes
    // start at area + 32 and the records at area + 56.
    const std::uint32_t records = nodes + 12 * count;
    word(profile_.lightListHeadAddress, count == 0 ? 0 : nodes);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t node = nodes + 12 * i;
        const std::uint32_t light = records + 64 * i;
        word(node, light);
        word(node + 8, i + 1 < count ? node + 12 : 0);
        // The record points back at its node, so the two must be moved together.
        word(light, node);
        word(light + 4, i);
        word(light + 8, matrixAddress);
        word(light + 12, 10 + i);
        word(light + 16, i % 32);
        word(light + 20, 31);
        word(light + 24, 7);
        word(light + 28, 0xFFFFFF);
        matrix(light + 32, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {static_cast<std::int32_t>(i), -5, 9}});
    }
}

std::uint32_t MissionSnapshotRam::roomMeshes(std::uint32_t area,
                                             const std::vector<std::vector<std::uint16_t>>& rooms) {
    // Room record -> (+16) Q -> (+32) mesh table -> (+4 + 4m) mesh; the meshes' vertex array follows them
    // all.
    constexpr std::uint32_t kQSize = 36;
    constexpr std::uint32_t kMeshSize = 40;
    std::uint16_t mostVertices = 0;
    // The first pass only adds up sizes, because the shared vertex array starts after the last
    // room and each mesh needs its address. The sum must match what the second pass lays out: a
    // room with two meshes takes 20 + 36 + 4 + 12 + 80 = 152 bytes in both.
    std::uint32_t recordsEnd = area + profile_.roomRecordSize * static_cast<std::uint32_t>(rooms.size());
    for (const auto& meshes : rooms) {
        const auto n = static_cast<std::uint32_t>(meshes.size());
        recordsEnd += 20 + kQSize + 4 + 4 * (n + 1) + kMeshSize * n;
        for (const std::uint16_t count : meshes) {
            mostVertices = std::max(mostVertices, count);
        }
    }
    const std::uint32_t vertices = recordsEnd;
    for (std::uint32_t j = 0; j < mostVertices; ++j) {
        half(vertices + 8 * j + 6, static_cast<std::uint16_t>(0x8000 | j));
    }
    const std::uint32_t table = area;
    word(profile_.roomTablePointerAddress, table);
    std::uint32_t cursor = area + profile_.roomRecordSize * static_cast<std::uint32_t>(rooms.size());
    std::uint32_t r = 0;
    for (const auto& meshes : rooms) {
        const std::uint32_t room = cursor;
        const std::uint32_t q = room + 20;
        const std::uint32_t meshTable = q + kQSize;
        cursor = meshTable + 4 + 4 * static_cast<std::uint32_t>(meshes.size() + 1);
        word(table + profile_.roomRecordSize * r, room);
        word(room + 16, q);
        // A room without meshes gets a null pointer, yet its table space is still reserved and
        // terminated, which keeps cursor in step with the first pass.
        word(q + 32, meshes.size() == 0 ? 0 : meshTable);
        std::uint32_t m = 0;
        for (const std::uint16_t count : meshes) {
            const std::uint32_t mesh = cursor;
            cursor += kMeshSize;
            word(meshTable + 4 + 4 * m, mesh);
            half(mesh + 6, count);
            // The vertex offset is relative to the mesh itself, so it differs from mesh to mesh
            // although the array is the same.
            word(mesh + 36, vertices - mesh);
            ++m;
        }
        // This terminator is the extra entry in the n + 1 of the size sum.
        word(meshTable + 4 + 4 * m, 0xFFFFFFFF);
        ++r;
    }
    return vertices + 8 * std::uint32_t{mostVertices};
}

} // namespace cx::test
