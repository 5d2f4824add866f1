// The HUD atlas's residency update on the path every presented frame takes twice: nothing changed since the
// last call, so nothing is uploaded.
//
// BM_UnchangedResidency updates the residency for a frame whose weapon, carousel (shown), scope and pickups
// (a vest, a shotgun and two pistols in the scene) are those of the call before, against a memcpy of one
// 512-byte CLUT row: the need is worked out from the inventory and the scene's items and compared with the
// cached one, which should cost at most four such copies ("residency/clut row"). It runs on the platform
// layer with a GL context, since the first update uploads and flushes. The timed loop must allocate nothing.
#include "disc/hog_archive.h"
#include "gl_platform.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/hud/hud_atlas.h"
#include "support/session/synthetic_hud.h"
#include "timed_comparison.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kRun = 64;

void BM_UnchangedResidency(benchmark::State& state) {
    if (!cx::bench::glPlatformReady(state, "hudatlasbench")) {
        return;
    }
    cx::platform::HudAtlas atlas(
        cx::game::parseHogArchive(cx::test::writeHogArchive(cx::test::syntheticHudImages())));
    cx::game::PlayerInventoryState inventory;
    inventory.resetLoadout();
    inventory.setWeaponAmmo(9, 30, 60);
    inventory.setWeaponAmmo(13, 10, 10);
    inventory.currentWeapon = 13;
    inventory.switchDisplayTimer = cx::game::PlayerInventoryState::kDisplayTicks;
    std::vector<cx::game::LegacyDroppedItem> items(4);
    items[0].itemId = cx::game::kArmourVestTextureId;
    items[1].itemId = 7;
    items[2].itemId = 1;
    items[3].itemId = 4;
    atlas.updateResidency(inventory, true, false, items);

    const std::uint64_t journal = GR_VRAM().journal.count;
    std::array<std::uint8_t, 512> row{};
    std::array<std::uint8_t, 512> copy{};
    std::memcpy(row.data(), GR_VRAM().image.row(254), row.size());
    cx::bench::timeAgainst(
        state, "residency/clut row", kRun, [&] { atlas.updateResidency(inventory, true, false, items); },
        [&] {
            std::memcpy(copy.data(), row.data(), row.size());
            benchmark::DoNotOptimize(copy.data());
        });
    if (GR_VRAM().journal.count != journal) {
        state.SkipWithError("an unchanged frame uploaded");
    }
}
BENCHMARK(BM_UnchangedResidency)->UseManualTime()->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
