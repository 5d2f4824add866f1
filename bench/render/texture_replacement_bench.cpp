// HD texture replacement on the paths that run per primitive and per page write.
//
// BM_LookupWithWarmCaches asks for the replacement of an 8-bit FT4 whose page and palette were looked up
// before, against ParsePrimitive of the same FT4 with no replacement hook installed, in the same run: the lookup
// adds to every 8-bit textured primitive, so "lookup/parse" should stay at or below 0.5. It runs on the platform
// layer with a GL context (Mesa's llvmpipe where no GPU is present), since the first lookup uploads the picture.
//
// BM_RefreshPageKeys hashes a page's four layouts again after a write to it (a whole page, a half, a quarter and
// a 16 x 16 sprite: 124 KB of texels), against XXH3_64bits of the same bytes laid out in one block per layout:
// the streamed hash of the rows in place, with the candidates' lookup, should stay at or below 1.5 times that
// ("page keys/xxh3").
//
// The timed loops must allocate nothing.
#include "gl_platform.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/textures/replacement/tex_replace_state.h"
#include "support/render/packet_builder.h"
#include "support/temp_dir.h"
#include "support/writers/png_writer.h"
#include "timed_comparison.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>
#include <xxhash.h>

namespace {

using cx::game::TexReplaceLayout;

// Lookups, parses and hashes are timed in runs of this many, so that the clock's own cost stays out.
constexpr int kRun = 32;
constexpr int kPage = 5; // VRAM (320, 0)
constexpr std::uint16_t kTexturePage = 0x80 | kPage;
constexpr std::uint16_t kClut = 480 * 64; // VRAM (0, 480)

void fillVram() {
    std::mt19937 random(3);
    for (std::uint16_t& texel : GR_VRAM().image.texels) {
        texel = static_cast<std::uint16_t>(random());
    }
}

void BM_LookupWithWarmCaches(benchmark::State& state) {
    if (!cx::bench::glPlatformReady(state, "texturereplacementbench")) {
        return;
    }
    fillVram();
    const cx::test::TempDir folder;
    const TexReplaceLayout region{0, 0, 64, 64};
    char name[160];
    std::snprintf(name, sizeof name, "texpage-P8-%016llx-%016llx-256x256-0-0-64x64-P0-255.png",
                  static_cast<unsigned long long>(cx::game::TexReplace_RegionKey(kPage, region).value_or(0)),
                  static_cast<unsigned long long>(cx::game::TexReplace_PaletteKey(kClut, 0, 255)));
    cx::test::writeFile(folder / name, cx::test::writeSolidPng(128, 128, 200, 40, 40));
    cx::game::TexReplace_Init(folder.path(), true);
    cx::game::TexReplaceMatch match;
    if (cx::game::TexReplace_Lookup(kTexturePage, kClut, 4, 4, 36, 36, &match) == 0) {
        state.SkipWithError("the picture does not match");
        return;
    }

    GR_ResetDrawEnv(320, 240);
    GR_ResetDisplayEnv(320, 240);
    GR_ResetBatch();
    FlatTexturedQuadPacket quad{};
    quad.tag = cx::test::packetTag(kFlatTexturedQuadWords);
    cx::test::setColour(quad, {128, 128, 128}, 0x2C);
    cx::test::setPosition(quad.x0, quad.y0, {10, 10});
    cx::test::setPosition(quad.x1, quad.y1, {42, 10});
    cx::test::setPosition(quad.x2, quad.y2, {10, 42});
    cx::test::setPosition(quad.x3, quad.y3, {42, 42});
    quad.u0 = 4, quad.v0 = 4, quad.u1 = 36, quad.v1 = 4, quad.u2 = 4, quad.v2 = 36, quad.u3 = 36, quad.v3 = 36;
    quad.clut = kClut;
    quad.tpage = kTexturePage;
    GR_SetTextureReplacementHook(nullptr);

    int found = 0;
    cx::bench::timeAgainst(
        state, "lookup/parse", kRun,
        [&] { found += cx::game::TexReplace_Lookup(kTexturePage, kClut, 4, 4, 36, 36, &match); },
        [&] {
            if (GR_Batch().vertexCount >= kGR_BatchFlushThreshold) {
                GR_ResetBatch();
            }
            benchmark::DoNotOptimize(ParsePrimitive(&quad.tag, kFlatTexturedQuadWords));
        });
    if (found != int(state.iterations()) * kRun) {
        state.SkipWithError("a warm lookup missed");
    }
    GR_ResetBatch();
    cx::game::TexReplace_Init({}, false);
}
BENCHMARK(BM_LookupWithWarmCaches)->UseManualTime()->Unit(benchmark::kNanosecond);

void BM_RefreshPageKeys(benchmark::State& state) {
    fillVram();
    const TexReplaceLayout layouts[] = {{0, 0, 256, 256}, {0, 0, 256, 128}, {64, 64, 128, 128}, {16, 16, 16, 16}};
    cx::game::TexReplaceState replacement;
    replacement.enabled = true;
    // Each layout has a picture of its page's region, so every refresh finds four candidates, and the bytes
    // it hashes are gathered for the one-block hashes.
    std::vector<std::vector<std::uint8_t>> blocks;
    for (const TexReplaceLayout& layout : layouts) {
        const auto index = static_cast<std::uint32_t>(replacement.entries.size());
        const std::uint64_t key = cx::game::TexReplace_RegionKey(kPage, layout).value_or(0);
        replacement.layouts.push_back(layout);
        cx::game::TexReplaceEntry& entry = replacement.entries.emplace_back();
        static_cast<cx::game::TexReplaceName&>(entry) = {
            .regionKey = key, .x = layout.x, .y = layout.y, .width = layout.width, .height = layout.height, .lastIndex = 255};
        entry.layoutIndex = std::int32_t(index);
        replacement.entriesByRegionKey[key].push_back(index);
        std::vector<std::uint8_t>& block = blocks.emplace_back();
        for (int row = layout.y; row < layout.y + layout.height; ++row) {
            const auto* from = reinterpret_cast<const std::uint8_t*>(GR_VRAM().image.row(row) + 320 + layout.x / 2);
            block.insert(block.end(), from, from + layout.width);
        }
    }
    cx::game::TexReplace_RefreshPageCandidates(replacement, kPage);
    if (replacement.pageRecords[kPage].candidates.size() != std::size(layouts)) {
        state.SkipWithError("the page's keys do not find its pictures");
        return;
    }
    std::uint64_t hashes = 0;
    cx::bench::timeAgainst(
        state, "page keys/xxh3", kRun,
        [&] {
            ++replacement.pageWriteCounts[kPage];
            cx::game::TexReplace_RefreshPageCandidates(replacement, kPage);
        },
        [&] {
            for (const std::vector<std::uint8_t>& block : blocks) {
                hashes += XXH3_64bits(block.data(), block.size());
            }
        });
    benchmark::DoNotOptimize(hashes);
    if (replacement.pageRecords[kPage].candidates.size() != std::size(layouts)) {
        state.SkipWithError("a refresh lost a candidate");
    }
}
BENCHMARK(BM_RefreshPageKeys)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
