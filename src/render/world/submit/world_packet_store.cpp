/*
 * Resets the world's packet buffers and scratch lists for a new frame, remembers which inputs the
 * last build was keyed on, and supplies the buffers' error and log helpers. frameKeyDiffers only
 * compares and commitFrameKey only stores; updateFrameKey does both in one call. A caller using
 * the pair directly has to commit, or the same inputs keep reading as changed.
 */
#include "render/world/submit/world_packet_store.h"

#include "core/error.h"
#include "platform/hal/hal_log.h"

#include <algorithm>
#include <string>

namespace cx::platform {

namespace packet_buffer_detail {

void failPacketBuffer(std::string_view name, std::string_view reason) {
    std::string message(name);
    message += ": ";
    message += reason;
    throw core::Error(core::ErrorKind::InvalidData, std::move(message));
}

void logPacketBudgetExhausted(std::string_view name) {
    // A string_view need not end in a null, so the precision bounds the read; printf takes it as
    // an int, hence the cast.
    Hal_Log_Warning("%.*s: packet budget was exhausted\n", static_cast<int>(name.size()), name.data());
}

} // namespace packet_buffer_detail

void ObjectShadowState::beginFrame() noexcept {
    casterVertices.clear();
    casters.clear();
    candidates.clear();
    worldPoints.clear();
}

void ModelScratch::beginFrame() noexcept {
    skinnedVertices.clear();
    skinnedNormals.clear();
    casterVertices.clear();
    casterTriangles.clear();
    shadowVertices.clear();
    shadowPoints.clear();
    vertexVectors.clear();
    vertexFits.clear();
    vertexDepths.clear();
    vertexProjections.clear();
}

WorldPacketStore::WorldPacketStore() {
    // Evaluated at compile time on types alone, so no second store is made. A buffer tuple whose
    // size disagrees with the constant stops the build.
    static_assert(std::tuple_size_v<decltype(buffersOf(std::declval<WorldPacketStore&>()))> ==
                  kWorldPacketBufferCount);
    // The flame drawing holds the list to 192 volumes: the frames never grow it.
    flameSprites.reserve(192);
}

// Every packet address handed out earlier becomes invalid, so tables that link to them must have
// been drawn. The buffers come out unlocked and emplace throws until they are locked again. The
// frame key is left alone and still describes the last committed build.
void WorldPacketStore::beginFrame() noexcept {
    forEachBuffer([](auto& buffer) { buffer.beginFrame(); });
    playerOrderingTableInUse = false;
    flameSprites.clear();
    objectShadowState.beginFrame();
    modelScratch.beginFrame();
    terrainVertexDepths.clear();
    terrainVertexFog.clear();
    terrainVertexProjections.clear();
}

bool WorldPacketStore::updateFrameKey(std::uint64_t guestFrame, std::uint16_t room,
                                      std::span<const std::uint16_t> visibleRooms, bool opticView,
                                      std::uint8_t opticMode, bool scannerView) {
    // The empty sizes are part of the comparison, so a key committed earlier with other sizes
    // reads as different here even when all else matches.
    if (!frameKeyDiffers(guestFrame, room, visibleRooms, opticView, opticMode, scannerView, {})) {
        return false;
    }
    commitFrameKey(guestFrame, room, visibleRooms, opticView, opticMode, scannerView, {});
    return true;
}

bool WorldPacketStore::frameKeyDiffers(std::uint64_t guestFrame, std::uint16_t room,
                                       std::span<const std::uint16_t> visibleRooms, bool opticView,
                                       std::uint8_t opticMode, bool scannerView,
                                       const WorldFrameSizes& sizes) const noexcept {
    const WorldFrameKey& key = frameKey_;
    // A key that was never committed differs from everything. Rooms are compared in order, so {3,
    // 5} and {5, 3} count as a change.
    return !(key.valid && key.guestFrame == guestFrame && key.room == room &&
             std::ranges::equal(key.visibleRooms, visibleRooms) && key.opticView == opticView &&
             key.opticMode == opticMode && key.scannerView == scannerView && key.sizes == sizes);
}

void WorldPacketStore::commitFrameKey(std::uint64_t guestFrame, std::uint16_t room,
                                      std::span<const std::uint16_t> visibleRooms, bool opticView,
                                      std::uint8_t opticMode, bool scannerView, const WorldFrameSizes& sizes) {
    WorldFrameKey& key = frameKey_;
    key.guestFrame = guestFrame;
    key.room = room;
    // The span only borrows the caller's list, so the rooms are copied to outlast the call.
    key.visibleRooms.assign(visibleRooms.begin(), visibleRooms.end());
    key.opticView = opticView;
    key.opticMode = opticMode;
    key.scannerView = scannerView;
    key.sizes = sizes;
    key.valid = true;
}

bool WorldPacketStore::isStorageStable() const noexcept {
    bool stable = true;
    // One buffer that is unlocked or whose storage has moved makes the whole store unstable, so
    // the answer is false between beginFrame and the last lock.
    forEachBuffer([&](const auto& buffer) { stable = stable && buffer.isStable(); });
    return stable;
}

} // namespace cx::platform
