// A mission texture page uploaded into a physical page slot, against a memcpy of the same 32 KB in the same
// run.
//
// BM_UploadPageIntoVramSlot loads the page into VRAM slot 7 (the host copy, its journal and dirty rows; the
// GPU copy follows at the next flush, not timed here): "vram upload/memcpy" should stay at or below 1.5.
// BM_UploadPageIntoAliasSlot stores it as alias page 8 (slot 40): the CPU copy and the GL alias texture at
// once, on the platform layer with a GL context (Mesa's llvmpipe where no GPU is present): "alias
// upload/memcpy" should stay at or below 2. The timed uploads must allocate nothing.
//
// BM_ReleaseOverwrittenSlots is the residency's overwrite watch over a full journal of 512 VRAM writes and 32
// loaded VRAM slots, against one memcpy of 32 KB: "overwrite scan/memcpy" should stay at or below 1.
#include "gl_platform.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "render/textures/mission_texture_residency.h"
#include "render/textures/residency_fixture.h"
#include "render/textures/texture_page_slots.h"
#include "render/textures/texture_uploads.h"
#include "timed_runs.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <random>
#include <epoxy/gl.h>
#include <vector>

namespace {

// Uploads and copies are timed in runs of this many, so that the clock's own cost stays out of a 32 KB copy.
constexpr int kRun = 32;

std::vector<std::uint8_t> pageBytes() {
    std::vector<std::uint8_t> bytes(cx::game::kTexturePageBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 40503u >> 7);
    }
    return bytes;
}

// Times runs of `work` against runs of a 32 KB memcpy, as the counter named `counter`; the iteration time is one
// call of `work`. Checks that the timed calls allocate nothing.
template <typename Work>
void timeAgainstPageCopy(benchmark::State& state, const char* counter, Work&& work) {
    const std::vector<std::uint8_t> page = pageBytes();
    std::vector<std::uint8_t> copy(page.size());
    cx::bench::timeRunsAgainst(state, counter, kRun, work, [&] { std::memcpy(copy.data(), page.data(), page.size()); });
}

void uploadAgainstMemcpy(benchmark::State& state, std::uint32_t slot, const char* counter) {
    if (!cx::bench::glPlatformReady(state, "texturepagesbench")) {
        return;
    }
    const std::vector<std::uint8_t> page = pageBytes();
    cx::game::uploadMissionTexturePage(slot, page); // warms the page scratch and the texture
    glFinish();
    timeAgainstPageCopy(state, counter, [&] { cx::game::uploadMissionTexturePage(slot, page); });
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
    timeAgainstPageCopy(state, "overwrite scan/memcpy", [&] {
        residency.slotLoaded = loaded;
        residency.slotUploadSequence = checked;
        residency.releaseOverwrittenSlots();
    });
    std::size_t released = 0;
    for (std::uint32_t s = 0; s < cx::game::kVramPageSlotCount; ++s) {
        released += residency.slotLoaded[s] == cx::game::SlotPage{} ? 1 : 0;
    }
    state.counters["released"] = double(released);
}
BENCHMARK(BM_ReleaseOverwrittenSlots)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
