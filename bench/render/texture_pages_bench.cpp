// A mission texture page uploaded into a physical page slot, against a memcpy of the same 32 KB in the same
// run.
//
// BM_UploadPageIntoVramSlot loads the page into VRAM slot 7 (the host copy, its journal and dirty rows; the
// GPU copy follows at the next flush, not timed here): "vram upload/memcpy" should stay at or below 1.5.
// BM_UploadPageIntoAliasSlot stores it as alias page 8 (slot 40): the CPU copy and the GL alias texture at
// once, on the platform layer with a GL context (Mesa's llvmpipe where no GPU is present): "alias
// upload/memcpy" should stay at or below 2. The timed uploads must allocate nothing.
//
// BM_RemapPacketWords redirects the texture-page and CLUT words of a few thousand packets of both banks
// through the remap tables, as every textured packet builder does per primitive, against copying the same two
// words per packet: "remap/copy" should stay at or below 3, and the remap allocates nothing. Both sides write
// the words where a builder does, into the CLUT and page fields of textured triangle packets: copied into a
// record of the two words side by side, the copy became one 32-bit move per packet, which no builder makes.
//
// BM_ReleaseOverwrittenSlots is the residency's overwrite watch over a full journal of 512 VRAM writes and 32
// loaded VRAM slots, against one memcpy of 32 KB: "overwrite scan/memcpy" should stay at or below 1.
#include "gl_platform.h"
#include "platform/hal/render/parse/packets.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/textures/residency_fixture.h"
#include "render/textures/pages/texture_page_slots.h"
#include "render/textures/pages/texture_uploads.h"
#include "timed_comparison.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <epoxy/gl.h>
#include <optional>
#include <random>
#include <vector>

namespace {

// Both sides of a comparison are timed in runs of this many, so that the clock's own cost stays out of a
// 32 KB copy or a pass over the packets.
constexpr int kRun = 32;

std::vector<std::uint8_t> pageBytes() {
    std::vector<std::uint8_t> bytes(cx::game::kTexturePageBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 40503u >> 7);
    }
    return bytes;
}

void uploadAgainstMemcpy(benchmark::State& state, std::uint32_t slot, const char* counter) {
    if (!cx::bench::glPlatformReady(state, "texturepagesbench")) {
        return;
    }
    const std::vector<std::uint8_t> page = pageBytes();
    std::vector<std::uint8_t> copy(page.size());
    cx::game::uploadMissionTexturePage(slot, page); // warms the page scratch and the texture
    glFinish();
    cx::bench::timeAgainst(
        state, counter, kRun, [&] { cx::game::uploadMissionTexturePage(slot, page); },
        [&] { std::memcpy(copy.data(), page.data(), page.size()); });
    glFinish();
    // The VRAM uploads only widened dirty rows: clear them, as the next frame's flush would.
    GR_UploadDirtyVRAM();
}

void BM_UploadPageIntoVramSlot(benchmark::State& state) {
    uploadAgainstMemcpy(state, 7, "vram upload/memcpy");
}
BENCHMARK(BM_UploadPageIntoVramSlot)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_UploadPageIntoAliasSlot(benchmark::State& state) {
    uploadAgainstMemcpy(state, 40, "alias upload/memcpy");
}
BENCHMARK(BM_UploadPageIntoAliasSlot)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A textured primitive's words as a packet builder meets them: its page and CLUT words, its bank and, for EMD
// polygons, the page that the builder resolved from the texture selector.
struct PacketWords {
    std::uint16_t page = 0;
    std::uint16_t clut = 0;
    std::uint8_t bank = 0;
    std::uint8_t sourcePage = kNoSourcePage;
    static constexpr std::uint8_t kNoSourcePage = 0xFF;
};

constexpr std::size_t kPackets = 4096;

// Publishes the tables of a scene that needs every page of both banks, bank 1's all different from bank 0's:
// each pair goes to its retail VRAM page while that is free, else to the next free candidate, so 26 of bank
// 0's pages stay in VRAM and the other 6, with all of bank 1's, land in alias slots. The CLUT pool holds bank
// 0's rows at their own numbers and bank 1's rows 16 rows on.
void publishSceneTables() {
    std::array<bool, cx::game::kTexturePageSlotCount> taken{};
    std::size_t next = 0;
    const auto& candidates = cx::game::MissionTextureResidency::slotCandidateOrder();
    for (std::uint32_t bank = 0; bank < 2; ++bank) {
        for (std::uint32_t page = 0; page < cx::game::kMissionTexturePages; ++page) {
            std::uint32_t slot = cx::game::retailVramPage(page);
            while (taken[slot]) {
                slot = candidates[next++];
            }
            taken[slot] = true;
            cx::game::gTexturePageRemap[bank][page] = std::int32_t(slot);
        }
        for (std::uint32_t row = 0; row < 32; ++row) {
            cx::game::gClutRowRemap[bank][row] = std::int32_t((row + 16 * bank) % 32);
        }
    }
    cx::game::publishRemapTables(cx::game::gTexturePageRemap, cx::game::gClutRowRemap);
}

// Both banks, every page, the semi-transparency and colour-mode bits in all combinations; three packets in
// four draw through a mission CLUT row (x 768 and on, rows 480 to 511), the others through an effect CLUT;
// one in four carries a resolved source page.
std::vector<PacketWords> scenePackets() {
    std::mt19937 random(61);
    std::vector<PacketWords> packets(kPackets);
    for (PacketWords& packet : packets) {
        const std::uint32_t r = random();
        packet.bank = static_cast<std::uint8_t>(r & 1);
        packet.page = static_cast<std::uint16_t>((r >> 1 & 31) | (r >> 6 & 0x3E0));
        const bool missionClut = (r >> 16 & 3) != 0;
        const std::uint32_t row = missionClut ? 480 + (r >> 18 & 31) : r >> 18 & 255;
        const std::uint32_t xUnits = missionClut ? 48 + (r >> 26 & 15) : r >> 26 & 63;
        packet.clut = static_cast<std::uint16_t>(row << 6 | xUnits);
        const std::uint32_t s = random();
        packet.sourcePage =
            (s & 3) == 0 ? static_cast<std::uint8_t>(s >> 2 & 31) : PacketWords::kNoSourcePage;
    }
    return packets;
}

void BM_RemapPacketWords(benchmark::State& state) {
    publishSceneTables();
    const std::vector<PacketWords> packets = scenePackets();
    std::vector<GouraudTexturedTrianglePacket> out(packets.size());
    benchmark::DoNotOptimize(out.data());
    cx::bench::timeAgainst(
        state, "remap/copy", kRun,
        [&] {
            for (std::size_t i = 0; i < packets.size(); ++i) {
                const PacketWords& packet = packets[i];
                const std::optional<std::uint32_t> source =
                    packet.sourcePage == PacketWords::kNoSourcePage
                        ? std::nullopt
                        : std::optional<std::uint32_t>(packet.sourcePage);
                out[i].clut = cx::game::remapClutWord(packet.clut, packet.bank);
                out[i].tpage = cx::game::remapTexturePageWord(packet.page, packet.bank, source);
            }
        },
        [&] {
            for (std::size_t i = 0; i < packets.size(); ++i) {
                out[i].clut = packets[i].clut;
                out[i].tpage = packets[i].page;
            }
        });
    // Packets remapped per second: the manual time of an iteration is that of one pass.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(packets.size()));
}
BENCHMARK(BM_RemapPacketWords)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The watch runs once per residency pass; each run here starts from the same state: 32 loaded VRAM slots checked
// at staggered points of a full journal of 16 x 16 moves spread over VRAM.
void BM_ReleaseOverwrittenSlots(benchmark::State& state) {
    if (!cx::bench::glPlatformReady(state, "texturepagesbench")) {
        return;
    }
    cx::test::Residency r({{}, cx::test::paintedBank(0)});
    cx::game::MissionTextureResidency& residency = r.residency;
    std::mt19937 random(5);
    for (std::size_t i = 0; i < GR_VRAMOpRing::kCapacity; ++i) {
        GR_CopyVRAMRect(nullptr, 0, 0, 16, 16, int(random() % 1008), int(random() % 496));
    }
    const std::uint64_t count = GR_VRAM().journal.count;
    for (std::uint32_t s = 0; s < cx::game::kVramPageSlotCount; ++s) {
        residency.slotPage[s] = std::int32_t(s);
        residency.slotSource[s] = 0;
        residency.slotLoaded[s] = {std::int32_t(s), 0};
        residency.slotUploadSequence[s] = count - GR_VRAMOpRing::kCapacity + 16 * s;
    }
    const auto loaded = residency.slotLoaded;
    const auto checked = residency.slotUploadSequence;
    const std::vector<std::uint8_t> page = pageBytes();
    std::vector<std::uint8_t> copy(page.size());
    cx::bench::timeAgainst(
        state, "overwrite scan/memcpy", kRun,
        [&] {
            residency.slotLoaded = loaded;
            residency.slotUploadSequence = checked;
            residency.releaseOverwrittenSlots();
        },
        [&] { std::memcpy(copy.data(), page.data(), page.size()); });
    std::size_t released = 0;
    for (std::uint32_t s = 0; s < cx::game::kVramPageSlotCount; ++s) {
        released += residency.slotLoaded[s] == cx::game::SlotPage{} ? 1 : 0;
    }
    state.counters["released"] = double(released);
}
BENCHMARK(BM_ReleaseOverwrittenSlots)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
