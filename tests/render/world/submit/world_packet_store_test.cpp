/*
 * Drives a real packet store through whole frames and checks what its buffers hand out, refuse and
 * keep. A frame runs in a fixed order: beginFrame unlocks and empties the buffers, reserve sets
 * their room, lock freezes the storage, and emplace then returns packet addresses or null once the
 * room is used up. Breaking that order throws, while running out of room is only logged. Most
 * checks visit the buffers through one indexed walk and match them by position against a table of
 * expected names and packet types.
 */
#include "platform/hal/log_capture.h"
#include "render/world/submit/world_packet_store.h"
#include "support/expect_error.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

// The world build's packet store: buffers that are reserved, then locked, then emitted into, and that never
// move while locked; an exhausted budget costs packets, not the mission, and is logged once per store; the
// frame key that decides when the build counts again; and what a new frame empties and what it keeps.

namespace cx::platform {
namespace {

using test::invalidData;
using test::thrownError;

// The packet type is held as a type_index because a type_info cannot be copied into a vector,
// while a type_index can be copied and compared.
struct BufferRow {
    const char* name;
    std::type_index packet;
};

// Rows stand in the order in which forEachBuffer visits the store, and tests match them by index.
// A buffer that is added, moved or renamed in the store needs the same change here. The table is
// built once, on the first call.
const std::vector<BufferRow>& bufferTable() {
    static const std::vector<BufferRow> rows = {
        {"Terrain triangles", typeid(GouraudTexturedTrianglePacket)},
        {"Terrain quads", typeid(GouraudTexturedQuadPacket)},
        {"Object triangles", typeid(GouraudTexturedTrianglePacket)},
        {"Object quads", typeid(GouraudTexturedQuadPacket)},
        {"Dynamic actor shadows", typeid(FlatTrianglePacket)},
        {"Fallback player triangles", typeid(FlatTrianglePacket)},
        {"Optic subject silhouettes", typeid(FlatTrianglePacket)},
        {"Optic motion trails", typeid(FlatTrianglePacket)},
        {"Effect lines", typeid(GouraudLinePacket)},
        {"Combat effect lines", typeid(FlatLinePacket)},
        {"Combat effect triangles", typeid(FlatTrianglePacket)},
        {"Effect sprite quads", typeid(GouraudTexturedQuadPacket)},
        {"Retail world decals", typeid(FlatTexturedQuadPacket)},
        {"PARK2 flamethrower ribbons", typeid(FlatTexturedQuadPacket)},
        {"Retail pickup sprites", typeid(FlatTexturedQuadPacket)},
        {"Projectile sprites", typeid(FlatTexturedQuadPacket)},
        {"Retail guest sprites", typeid(FlatTexturedQuadPacket)},
        {"Retail guest lines", typeid(GouraudLinePacket)},
        {"Retail guest line modes", typeid(DrawModePacket)},
        {"Retail raw tiles", typeid(TilePacket)},
        {"Retail raw flat lines", typeid(FlatLinePacket)},
        {"Retail raw flat triangles", typeid(FlatTrianglePacket)},
        {"Retail raw flat quads", typeid(FlatQuadPacket)},
        {"Retail textured glass fragments", typeid(FlatTexturedTrianglePacket)},
        {"Retail raw Gouraud lines", typeid(GouraudLinePacket)},
        {"Retail raw Gouraud triangles", typeid(GouraudTrianglePacket)},
        {"Retail raw draw modes", typeid(DrawModePacket)},
    };
    return rows;
}

// Looks at the object's bytes, so padding counts too. Reading through unsigned char is allowed for
// an object of any type.
template <typename Bytes>
bool allZero(const Bytes& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    return std::all_of(bytes, bytes + sizeof value, [](unsigned char b) { return b == 0; });
}

// Every buffer's index in the store's order, with the buffer.
template <typename Visit>
void forEachIndexed(WorldPacketStore& store, Visit&& visit) {
    // The buffers have different packet types, so the visitor must be generic; the running index
    // is what ties a buffer to its table row.
    std::size_t index = 0;
    store.forEachBuffer([&](auto& buffer) { visit(index++, buffer); });
}

// Reserves before locking, since a locked buffer refuses reserve. A count of 0 leaves a new buffer
// locked but without room, so its first emplace is refused.
void reserveAndLockAll(WorldPacketStore& store, std::uint64_t count) {
    store.forEachBuffer([&](auto& buffer) {
        buffer.reserve(count);
        buffer.lock();
    });
}

// GoogleTest builds a new fixture for each test, so capacities, locks and exhaustion flags do not
// carry over. The store is a member and therefore exists before SetUp opens the log.
class WorldPacketStoreTest : public test::LogFolderTest {
protected:
    void SetUp() override {
        LogFolderTest::SetUp();
        Hal_Log_Initialise("storetest");
    }
    // Flushes first, so that lines still buffered are in the file when it is read. The file name
    // must match the name given to Hal_Log_Initialise in SetUp.
    std::string logText() {
        Hal_Log_Flush();
        return fileText("storetest.log");
    }

    std::unique_ptr<WorldPacketStore> store_ = std::make_unique<WorldPacketStore>();
};

TEST_F(WorldPacketStoreTest, ANewStoreHasTheTwentySevenBuffersInOrderEmptyAndUnlocked) {
    WorldPacketStore& store = *store_;
    std::vector<std::string> names;
    forEachIndexed(store, [&](std::size_t index, auto& buffer) {
        using Packet = typename std::remove_cvref_t<decltype(buffer)>::Packet;
        names.push_back(buffer.name());
        // Guards the table lookups below. ASSERT returns from the lambda only, so the walk goes
        // on, and surplus buffers are reported again by the count check after it.
        ASSERT_LT(index, bufferTable().size());
        EXPECT_EQ(buffer.name(), bufferTable()[index].name);
        EXPECT_EQ(std::type_index(typeid(Packet)), bufferTable()[index].packet) << buffer.name();
        EXPECT_EQ(buffer.capacity(), 0u) << buffer.name();
        EXPECT_EQ(buffer.size(), 0u) << buffer.name();
        EXPECT_FALSE(buffer.locked()) << buffer.name();
    });
    // Catches a store with fewer buffers than the table, which the checks inside the walk cannot
    // see.
    EXPECT_EQ(names.size(), bufferTable().size());

    EXPECT_TRUE(std::all_of(store.playerOrderingTable.begin(), store.playerOrderingTable.end(),
                            [](const PacketTag& tag) { return allZero(tag); }));
    EXPECT_FALSE(store.playerOrderingTableInUse);
    EXPECT_FALSE(store.wantsDepthPrepass());
    // -1 marks that no room and no mission has been seen yet; 0 could not serve, as it is a usable
    // index.
    EXPECT_EQ(store.objectShadowState.lastLoggedRoom, -1);
    EXPECT_EQ(store.objectShadowState.previousMissionIndex, -1);
    EXPECT_EQ(store.objectShadowState.previousGuestFrame, 0u);
    EXPECT_FALSE(store.objectShadowState.previousValid);
    EXPECT_FALSE(store.frameKey().valid);
    // No buffer has been locked, and storage counts as stable only after locking, even while all
    // the buffers are empty.
    EXPECT_FALSE(store.isStorageStable());
}

// The emission order is the world build's to keep: breaking it is a programming fault that names the buffer.
TEST_F(WorldPacketStoreTest, EmissionBeforeLockAndReserveAfterLockFailNamingTheBuffer) {
    WorldPacketStore& store = *store_;
    forEachIndexed(store, [&](std::size_t, auto& buffer) {
        const std::string name = buffer.name();
        buffer.reserve(2); // room is there: only the order is wrong
        // A throw, not a null return: null is kept for a full buffer, so a wrong order cannot pass
        // for an exhausted budget.
        EXPECT_EQ(thrownError([&] { buffer.emplace(); }),
                  invalidData(name + ": packet emission started before storage was locked"));
        EXPECT_EQ(buffer.size(), 0u);
    });
    // The buffers still have room for 2 from the loop above and are not locked yet, so this second
    // reserve is accepted.
    reserveAndLockAll(store, 2);
    forEachIndexed(store, [&](std::size_t, auto& buffer) {
        const std::string name = buffer.name();
        // Asks for more than the 2 reserved, which would have to move the storage. The refusal
        // must come before any growth, so that packet addresses already handed out stay valid.
        EXPECT_EQ(thrownError([&] { buffer.reserve(5); }),
                  invalidData(name + ": cannot reserve after packet emission started"));
        EXPECT_EQ(buffer.capacity(), 2u) << "a refused reserve leaves the buffer as it was";
        EXPECT_TRUE(buffer.isStable());
    });
    // Still refused later in the same frame; the next frame reserves again.
    EXPECT_TRUE(thrownError([&] { store.effectLines.reserve(5); }).has_value());
    // beginFrame releases the lock, which is what makes the same reserve call valid again.
    store.beginFrame();
    EXPECT_EQ(thrownError([&] { store.effectLines.reserve(5); }), std::nullopt);
    // At least 5 and not exactly 5, as a container may allocate more than it is asked for.
    EXPECT_GE(store.effectLines.capacity(), 5u);
}

TEST_F(WorldPacketStoreTest, ABufferAcceptsItsBudgetEachFrameAtTheSameAddressesThenHandsOutNone) {
    PacketBuffer<GouraudTexturedQuadPacket>& buffer = store_->objectQuads;
    // Reserved once, before both frames. The second frame only locks, so it also proves that the
    // capacity outlives beginFrame.
    buffer.reserve(3);
    // Addresses from frame 0 in emission order; slot i must come back at the same address in frame
    // 1.
    std::vector<const GouraudTexturedQuadPacket*> firstFrame;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        store_->beginFrame();
        buffer.lock();
        for (int i = 0; i < 3; ++i) {
            GouraudTexturedQuadPacket* packet = buffer.emplace();
            ASSERT_NE(packet, nullptr) << i;
            if (frame == 0) {
                firstFrame.push_back(packet);
            } else {
                EXPECT_EQ(packet, firstFrame[static_cast<std::size_t>(i)]) << "packets never move";
            }
        }
        EXPECT_EQ(buffer.emplace(), nullptr);
        // Asked twice, because a refusal must not count as a packet or open a slot: the size stays
        // at 3.
        EXPECT_EQ(buffer.emplace(), nullptr);
        EXPECT_EQ(buffer.size(), 3u);
        EXPECT_TRUE(buffer.isStable()) << "a refusal does not reallocate";
    }
}

// A budget counted too small drops primitives; the log says so once for the store's whole life, not once a
// frame, and names the buffer.
TEST_F(WorldPacketStoreTest, AnExhaustedBudgetIsLoggedOncePerBufferPerStore) {
    WorldPacketStore& store = *store_;
    // Three frames bring six refusals for the terrain triangles and three for the draw modes, yet
    // one log line each. The flag that holds the report back must therefore survive beginFrame.
    for (int frame = 0; frame < 3; ++frame) {
        store.beginFrame();
        reserveAndLockAll(store, 0);
        EXPECT_EQ(store.terrainTriangles.emplace(), nullptr);
        EXPECT_EQ(store.terrainTriangles.emplace(), nullptr);
        EXPECT_EQ(store.retailRawDrawModes.emplace(), nullptr);
    }
    EXPECT_TRUE(store.terrainTriangles.exhaustionReported());
    // This buffer is just as empty of room but was never asked for a packet. Having no budget is
    // not reported; being refused one is.
    EXPECT_FALSE(store.terrainQuads.exhaustionReported());
    // Counts occurrences in the whole log, rereading the file on each call so that lines written
    // since the last call are included.
    const auto count = [&](const std::string& line) {
        const std::string log = logText();
        std::size_t n = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("Terrain triangles: packet budget was exhausted\n"), 1u) << logText();
    EXPECT_EQ(count("Retail raw draw modes: packet budget was exhausted\n"), 1u) << logText();
    // Two lines in total, so no other buffer logged anything.
    EXPECT_EQ(count("packet budget was exhausted"), 2u) << logText();

    // The next mission's store reports again.
    WorldPacketStore next;
    // The report flag belongs to the store's buffers, not to the process. The new store adds one
    // line to the same log, which takes the count from 1 to 2.
    reserveAndLockAll(next, 0);
    EXPECT_EQ(next.terrainTriangles.emplace(), nullptr);
    EXPECT_EQ(count("Terrain triangles: packet budget was exhausted\n"), 2u) << logText();
}

TEST_F(WorldPacketStoreTest, AReservationNeverShrinksABuffer) {
    PacketBuffer<FlatLinePacket>& buffer = store_->combatEffectLines;
    const struct {
        std::uint64_t reserve;
        // The largest request so far: 8, then still 8 after asking for 3 and 0, then 12, and still
        // 12 after asking for 8.
        std::size_t atLeast;
    } steps[] = {{8, 8}, {3, 8}, {0, 8}, {12, 12}, {8, 12}};
    for (const auto& step : steps) {
        // Needed before each reserve, because a step that filled the buffer has left it locked.
        store_->beginFrame();
        buffer.reserve(step.reserve);
        EXPECT_GE(buffer.capacity(), step.atLeast) << step.reserve;
        // True for the requests 3, 0 and 8, where the room exceeds what was asked for. Filling it
        // shows that emplace goes by the kept capacity and not by the latest request.
        if (step.reserve < step.atLeast) {
            buffer.lock();
            for (std::size_t i = 0; i < step.atLeast; ++i) {
                ASSERT_NE(buffer.emplace(), nullptr) << "the kept capacity is usable: " << i;
            }
        }
    }
}

// A slot that held a packet last frame, or a packet taken back this frame, comes out zero in every byte.
TEST_F(WorldPacketStoreTest, EveryEmplacedPacketIsZeroAlsoInAReusedSlot) {
    PacketBuffer<GouraudTexturedTrianglePacket>& buffer = store_->objectTriangles;
    buffer.reserve(2);
    buffer.lock();
    for (int i = 0; i < 2; ++i) {
        GouraudTexturedTrianglePacket* packet = buffer.emplace();
        ASSERT_NE(packet, nullptr);
        EXPECT_TRUE(allZero(*packet));
        // Dirties the slot with a non-zero pattern, so a packet that was merely handed out again
        // would show 0xA5 bytes.
        std::memset(static_cast<void*>(packet), 0xA5, sizeof *packet);
    }
    // Frees the second slot while it still holds 0xA5; the next emplace returns that slot and has
    // to clear it.
    buffer.removeLast();
    GouraudTexturedTrianglePacket* retaken = buffer.emplace();
    ASSERT_NE(retaken, nullptr);
    EXPECT_TRUE(allZero(*retaken)) << "a slot taken back";

    // The first slot held its 0xA5 bytes to the end of the previous frame, so its packet shows
    // whether reuse across frames clears it.
    store_->beginFrame();
    buffer.lock();
    for (int i = 0; i < 2; ++i) {
        GouraudTexturedTrianglePacket* packet = buffer.emplace();
        ASSERT_NE(packet, nullptr);
        EXPECT_TRUE(allZero(*packet)) << "last frame's slot " << i;
    }
}

TEST_F(WorldPacketStoreTest, RemoveLastTakesTheNewestPacketBackAndKeepsTheBufferLockedAndStable) {
    PacketBuffer<FlatTrianglePacket>& buffer = store_->fallbackPlayerTriangles;
    buffer.reserve(2);
    buffer.lock();
    FlatTrianglePacket* first = buffer.emplace();
    FlatTrianglePacket* second = buffer.emplace();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A mark in the older packet, to prove below that taking back the newer one does not touch it.
    first->code = 0x20;
    // The buffer is full. The refused packet takes no slot, so the removal that follows takes back
    // the second packet.
    EXPECT_EQ(buffer.emplace(), nullptr);

    buffer.removeLast();
    EXPECT_EQ(buffer.size(), 1u);
    EXPECT_EQ(buffer.capacity(), 2u);
    EXPECT_TRUE(buffer.locked());
    EXPECT_TRUE(buffer.isStable());
    EXPECT_EQ(buffer.packets().front().code, 0x20) << "the older packet stays";
    EXPECT_EQ(buffer.emplace(), second) << "the freed slot is the next one handed out";

    // Two packets are held again here, so the first two calls empty the buffer and the third finds
    // it empty.
    buffer.removeLast();
    buffer.removeLast();
    buffer.removeLast(); // nothing left: nothing happens
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.emplace(), first);
}

// Each change of one part of the key answers true once; the same values again answer false.
TEST_F(WorldPacketStoreTest, TheFrameKeyAnswersWhetherAnyOfItsPartsChanged) {
    // The starting values; the same object is changed step by step below, so each step differs
    // from the stored key in one part.
    struct Key {
        std::uint64_t frame = 40;
        std::uint16_t room = 3;
        std::vector<std::uint16_t> rooms{3, 7, 9};
        bool opticView = false;
        std::uint8_t opticMode = 0;
        bool scanner = false;
    };
    WorldPacketStore& store = *store_;
    const auto update = [&](const Key& k) {
        return store.updateFrameKey(k.frame, k.room, k.rooms, k.opticView, k.opticMode, k.scanner);
    };
    Key key;
    // Answers true whatever the values are, since there is no valid key to compare with; the call
    // also stores the key, so the repeat below answers false.
    EXPECT_TRUE(update(key)) << "a new store's key is invalid";
    EXPECT_FALSE(update(key));
    store.invalidateFrameKey();
    EXPECT_TRUE(update(key)) << "after invalidation";
    EXPECT_FALSE(update(key));

    const struct {
        const char* change;
        // Lambdas without captures convert to plain function pointers, which lets them sit in this
        // table.
        void (*apply)(Key&);
    } changes[] = {
        {"guest frame", [](Key& k) { k.frame = 41; }},
        {"room", [](Key& k) { k.room = 7; }},
        {"same rooms in another order",
         [](Key& k) {
             k.rooms = {9, 7, 3};
         }},
        {"a room fewer",
         [](Key& k) {
             k.rooms = {9, 7};
         }},
        {"no rooms", [](Key& k) { k.rooms.clear(); }},
        {"optic view", [](Key& k) { k.opticView = true; }},
        {"optic mode", [](Key& k) { k.opticMode = 2; }},
        {"scanner view", [](Key& k) { k.scanner = true; }},
    };
    // The changes add up. The rooms go from 3, 7, 9 to 9, 7, 3, then 9, 7, then none, and each is
    // compared with the one before. The reordered list counts as a change, so the comparison is by
    // position and not as a set.
    for (const auto& change : changes) {
        change.apply(key);
        EXPECT_TRUE(update(key)) << change.change;
        EXPECT_FALSE(update(key)) << change.change << " again";
    }
    // The key keeps the latest values: by now the room list is empty and the scanner view is on.
    EXPECT_EQ(store.frameKey().visibleRooms, key.rooms);
    EXPECT_TRUE(store.frameKey().scannerView);
}

TEST_F(WorldPacketStoreTest, StorageIsStableOnlyWhenEveryBufferWasLockedThisFrame) {
    WorldPacketStore& store = *store_;
    reserveAndLockAll(store, 1);
    EXPECT_TRUE(store.isStorageStable());
    EXPECT_EQ(store.terrainTriangles.emplace() != nullptr, true);
    EXPECT_TRUE(store.isStorageStable()) << "emission keeps the storage in place";

    // Leaves out a different buffer in each round, so a buffer missing from the stability check
    // would be found by name. Nothing is reserved again, because beginFrame keeps the capacities
    // and lock is enough.
    for (std::size_t skipped = 0; skipped < bufferTable().size(); ++skipped) {
        store.beginFrame();
        forEachIndexed(store, [&](std::size_t index, auto& buffer) {
            if (index != skipped) {
                buffer.lock();
            }
        });
        EXPECT_FALSE(store.isStorageStable()) << bufferTable()[skipped].name << " was not locked";
    }
}

// A new frame empties the buffers and the passes' per-frame arrays and gives the player table back; it keeps
// the capacities, the frame key and what the shadow pass carries from frame to frame.
TEST_F(WorldPacketStoreTest, BeginFrameEmptiesTheFramesArraysAndKeepsWhatOutlivesAFrame) {
    WorldPacketStore& store = *store_;
    reserveAndLockAll(store, 4);
    ASSERT_NE(store.retailRawTiles.emplace(), nullptr);
    // The same arguments are used again at the end of the test, where the answer must be false;
    // that only means something if this call has stored them.
    ASSERT_TRUE(store.updateFrameKey(1, 2, {}, false, 0, false));
    store.playerOrderingTableInUse = true;
    EXPECT_TRUE(store.wantsDepthPrepass());
    // From here on, each array and field gets a value unlike its initial one, so that cleared and
    // kept can be told apart after beginFrame.
    store.flameSprites.resize(3);
    ObjectShadowState& shadow = store.objectShadowState;
    shadow.casterVertices.resize(9);
    shadow.casters.resize(1);
    shadow.candidates.resize(2);
    shadow.worldPoints.resize(3);
    shadow.lastLoggedRoom = 5;
    shadow.previousCasterKeys = {11, 12};
    shadow.previousMissionIndex = 2;
    shadow.previousGuestFrame = 77;
    shadow.previousValid = true;
    ModelScratch& scratch = store.modelScratch;
    scratch.skinnedVertices.resize(5);
    scratch.skinnedNormals.resize(5);
    scratch.casterVertices.resize(6);
    scratch.casterTriangles.resize(2);
    scratch.shadowVertices.resize(6);
    store.terrainVertexDepths.resize(4);
    store.terrainVertexFog.resize(4);
    store.terrainVertexProjections.resize(4);
    // Taken before the new frame: an equal capacity afterwards shows that the array was cleared
    // and its memory kept, so a steady frame need not allocate again.
    const std::size_t flameCapacity = store.flameSprites.capacity();

    store.beginFrame();

    store.forEachBuffer([](const auto& buffer) {
        EXPECT_EQ(buffer.size(), 0u) << buffer.name();
        EXPECT_GE(buffer.capacity(), 4u) << buffer.name();
        EXPECT_FALSE(buffer.locked()) << buffer.name();
    });
    EXPECT_FALSE(store.playerOrderingTableInUse);
    EXPECT_FALSE(store.wantsDepthPrepass());
    EXPECT_TRUE(store.flameSprites.empty());
    EXPECT_EQ(store.flameSprites.capacity(), flameCapacity);
    EXPECT_TRUE(shadow.casterVertices.empty() && shadow.casters.empty() && shadow.candidates.empty() &&
                shadow.worldPoints.empty());
    // These fields let the shadow pass compare a frame with the one before. Clearing them with the
    // arrays above would make each frame look like the first.
    EXPECT_EQ(shadow.lastLoggedRoom, 5);
    EXPECT_EQ(shadow.previousCasterKeys, (std::vector<std::uint64_t>{11, 12}));
    EXPECT_EQ(shadow.previousMissionIndex, 2);
    EXPECT_EQ(shadow.previousGuestFrame, 77u);
    EXPECT_TRUE(shadow.previousValid);
    EXPECT_TRUE(scratch.skinnedVertices.empty() && scratch.skinnedNormals.empty() &&
                scratch.casterVertices.empty() && scratch.casterTriangles.empty() &&
                scratch.shadowVertices.empty());
    EXPECT_TRUE(store.terrainVertexDepths.empty() && store.terrainVertexFog.empty() &&
                store.terrainVertexProjections.empty());
    // If beginFrame dropped the key, the next update would answer true in each frame, even with
    // nothing changed.
    EXPECT_TRUE(store.frameKey().valid);
    EXPECT_FALSE(store.updateFrameKey(1, 2, {}, false, 0, false)) << "the key outlives the frame";
}

} // namespace
} // namespace cx::platform
