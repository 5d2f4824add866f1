// Coverage: src/platform/hal/render/parse/gr_parse.cpp src/platform/hal/render/parse/gr_parse_line.cpp
// Coverage: src/platform/hal/render/parse/gr_parse_polygon.cpp src/platform/hal/render/parse/gr_parse_precise.cpp
// Coverage: src/platform/hal/render/parse/gr_parse_rectangle.cpp src/platform/hal/render/parse/gr_parse_state.cpp
// Coverage: src/platform/hal/render/parse/gr_parse_vertex.cpp src/platform/hal/render/parse/gr_parse_vram.cpp
//
// The primitive parser over host packets, without a GL context (a batch without vertex buffers is emptied by its
// flush). Input: one mode byte, then a region of tags. Bit 0 of the mode parses the first tag as a single
// packet, else the tags form a list: a tag's link holds in its low 16 bits the offset of the next tag inside
// the region (4-aligned, a tag that is not yet in the list), anything else ends the list. Bit 1 draws
// off-screen into the drawing area instead of the display, bit 2 turns bilinear filtering on. Each tag of the
// list gets its own allocation of exactly its 12 bytes and its length's words, so that a read past a tag is an
// AddressSanitizer finding.
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kMaxTags = 64;

// Answers every lookup whose lowest u is even with a region, so that replacement is exercised.
class AlternatingHook : public GR_TextureReplacementHook {
public:
    void vramWritten(const GR_TexturePageRange&) override {}
    void aliasPageWritten(int) override {}
    bool lookup(std::uint16_t, std::uint16_t, int uMin, int vMin, int, int,
                GR_TextureReplacementMatch& match) override {
        match = {9, uMin / 2, vMin, 64, 64};
        return uMin % 2 == 0;
    }
};

AlternatingHook gHook;

struct OwnedTag {
    std::unique_ptr<std::uint32_t[]> words; // the tag and its packet words, exactly
    PacketTag* tag() { return reinterpret_cast<PacketTag*>(words.get()); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser logs every malformed packet to the console; the fuzzer's own output goes to stderr.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 0;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::uint8_t* region = data + 1;
    const std::size_t regionSize = size - 1;

    GR_ResetDrawEnv(320, 240);
    GR_DrawEnv().display = {0, 0, 320, 240};
    GR_DrawEnv().drawsToDisplay = (mode & 2) != 0 ? 0 : 1;
    Hal_RenderSettings.bilinearFiltering = (mode & 4) != 0;
    GR_ResetBatch();
    GR_SetTextureReplacementHook(&gHook);
    // Four entries that always match, for references 1..4.
    PGXP_ResetFrame();
    for (int i = 0; i < 4; ++i) {
        PGXP_ProjectedVertex entry;
        entry.alwaysMatch = 1;
        entry.depth = 1.0f + static_cast<float>(i);
        entry.w = i % 2 == 0 ? 300.0f : 0.0f;
        entry.hasUv = static_cast<std::uint32_t>(i % 2);
        entry.uvBounds = {1, 2, 200, 201};
        PGXP_AppendProjectedVertex(entry);
    }

    std::vector<std::size_t> offsets;
    for (std::size_t offset = 0; offsets.size() < kMaxTags && offset + sizeof(PacketTag) <= regionSize;) {
        offsets.push_back(offset);
        std::uint16_t next = 0;
        std::memcpy(&next, region + offset, sizeof next);
        if (next % 4 != 0 || std::find(offsets.begin(), offsets.end(), next) != offsets.end()) {
            break;
        }
        offset = next;
    }
    if (offsets.empty()) {
        GR_SetTextureReplacementHook(nullptr);
        return 0;
    }
    std::vector<OwnedTag> tags(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::size_t words = 3 + region[offsets[i] + 8];
        tags[i].words = std::make_unique<std::uint32_t[]>(words);
        std::memcpy(tags[i].words.get(), region + offsets[i],
                    std::min(4 * words, regionSize - offsets[i]));
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
        setNextTag(*tags[i].tag(), i + 1 < tags.size() ? tags[i + 1].tag() : &Hal_PacketTerminator);
    }
    ParsePrimitivesLinkedList(tags[0].tag(), (mode & 1) != 0);

    GR_SetTextureReplacementHook(nullptr);
    return 0;
}
