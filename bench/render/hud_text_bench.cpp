// Game text on the HUD: a 40-glyph line drawn with the native font texture and flushed, against the same 40
// glyph quads built beforehand and handed to the primitive path; and the width of a 300-byte text measured line
// by line, against a bare sum of its glyphs' advances from a local table. Neither subject may allocate.
#include "gl_platform.h"
#include "timed_comparison.h"

#include "formats/tim_image.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/parse/packets.h"
#include "platform/hal/render/vram/gr_rgba_texture.h"
#include "render/hud/draw/hud_text_drawing.h"
#include "support/writers/tim_writer.h"
#include "ui/text/glyph_metrics.h"
#include "ui/text/text_layout.h"

#include <array>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

// Forty glyphs, every one drawn.
constexpr std::string_view kLine = "ReachTheRoofAndFindVeskovBeforeMidnight!";

// The font keeps a pointer to this image in its sheet list, so the image has static storage and is
// parsed once.
cx::game::TimImage& fontA() {
    static cx::game::TimImage font = [] {
        const cx::test::TimBlockSpec clut = cx::test::timBlock(0, 0, 256, 1);
        return cx::game::parseTimImage(cx::test::writeTim(0x09, clut, cx::test::timBlock(832, 0, 64, 64)));
    }();
    return font;
}

// One font shared by prepare, which fills it, and the timed line, which draws with it.
cx::platform::HudFont& font() {
    static cx::platform::HudFont hud;
    return hud;
}

// Handed to glPlatformReady as a callback. It reports failure when the texture handle is 0, in
// which case no frame is begun, or when the frame does not begin.
bool prepare() {
    GR_ResetDrawEnv(384, 240);
    GR_ResetDisplayEnv(384, 240);
    // Four bytes a texel, all 255, make an opaque white 128 by 128 sheet, so every glyph covers
    // its whole quad.
    const std::vector<std::uint8_t> white(128 * 128 * 4, 255);
    font().sheets[0] = &fontA();
    font().nativeTexture = GR_CreateRGBATexture(128, 128, white.data());
    return font().nativeTexture != 0 && Hal_BeginFrame();
}

// The line's glyph quads as drawText builds them, built once.
std::vector<FlatTexturedQuadPacket> prebuiltGlyphs() {
    std::vector<FlatTexturedQuadPacket> quads;
    float x = 10.0f;
    for (const char c : kLine) {
        const cx::game::GlyphMetrics glyph = cx::game::glyphMetrics(static_cast<std::uint8_t>(c));
        if (c == ' ' || glyph.present == 0) {
            // A space or a missing glyph moves the pen but adds no quad, so the result can hold
            // fewer quads than the text has characters.
            x += cx::game::kSpaceAdvance;
            continue;
        }
        FlatTexturedQuadPacket quad{};
        quad.tag.length = kFlatTexturedQuadWords;
        quad.tag.preciseReference = kPacketNoPreciseVertex;
        // Each packet ends its own list, because the bare side submits the quads one at a time.
        setNextTag(quad.tag, &Hal_PacketTerminator);
        quad.r0 = quad.g0 = quad.b0 = 255;
        quad.code = 0x2C;
        const float right = x + glyph.width;
        // Corners 0 and 2 share the left edge, 1 and 3 the right; 0 and 1 are the top, 2 and 3 the
        // bottom. A glyph 6 wide at x 10 spans 10 to 16, and the next starts at 16 plus the
        // spacing. The start at 10, 20 matches the drawText call.
        quad.x0 = quad.x2 = Hal_FloatToHalf(x);
        quad.x1 = quad.x3 = Hal_FloatToHalf(right);
        quad.y0 = quad.y1 = Hal_FloatToHalf(20.0f);
        quad.y2 = quad.y3 = Hal_FloatToHalf(28.0f);
        quad.u0 = quad.u2 = glyph.u;
        quad.u1 = quad.u3 = static_cast<std::uint8_t>(glyph.u + glyph.width);
        quad.v0 = quad.v1 = glyph.v;
        quad.v2 = quad.v3 = static_cast<std::uint8_t>(glyph.v + 8);
        quad.clut = 0x3F80;
        quad.tpage = 0x81;
        quads.push_back(quad);
        x = right + cx::game::kGlyphSpacing;
    }
    return quads;
}

void BM_HudTextLine(benchmark::State& state) {
    if (!cx::bench::glPlatformReady(state, "hud text bench", [] {}, prepare)) {
        return;
    }
    std::vector<FlatTexturedQuadPacket> quads = prebuiltGlyphs();
    // Shows whether the bare side really holds a quad for each of the line's 40 characters.
    state.counters["glyphs"] = static_cast<double>(quads.size());
    // Both sides end in a flush, so each run pays for its own submission and leaves nothing queued
    // for the other.
    const auto line = [] {
        cx::platform::drawText(font(), kLine, 10, 20, 255);
        Hal_FlushPrimitives();
    };
    const auto bare = [&] {
        for (FlatTexturedQuadPacket& quad : quads) {
            Hal_DrawPrimitive(&quad.tag);
        }
        Hal_FlushPrimitives();
    };
    // The driver's first draws of each kind may allocate.
    for (int warm = 0; warm < 8; ++warm) {
        line();
        bare();
    }
    cx::bench::timeAgainst(state, "vs_bare_glyphs", 16, line, bare);
}
BENCHMARK(BM_HudTextLine)->UseManualTime();

// Ten lines of thirty bytes: words of every length.
std::string layoutText() {
    std::string text;
    // Word lengths cycle from 1 to 7 and letters from A to Z. The size before the separator
    // decides the break: after "FFFFFF" the text has 26 bytes, and 26 is not below 24, so a
    // newline follows.
    for (int word = 0; text.size() < 300; ++word) {
        text += std::string(static_cast<std::size_t>(1 + word % 7), static_cast<char>('A' + word % 26));
        text += text.size() % 30 < 24 ? " " : "\n";
    }
    // The last word and its separator can run past 300, so the excess is cut off.
    text.resize(300);
    return text;
}

void BM_TextLayout(benchmark::State& state) {
    const std::string text = layoutText();
    // Filled before the timing, so the bare side pays only for a lookup per character.
    std::array<int, 256> advances{};
    for (int c = 0; c < 256; ++c) {
        const cx::game::GlyphMetrics glyph = cx::game::glyphMetrics(static_cast<std::uint8_t>(c));
        advances[std::size_t(c)] = c == ' ' ? 4 : glyph.present != 0 ? glyph.width + 2 : 0;
    }
    int sink = 0;
    cx::bench::timeAgainst(
        state, "vs_bare_sum", 64,
        [&] {
            std::string_view rest = text;
            while (!rest.empty()) {
                // With no newline left, find returns npos, and the minimum turns that into the end
                // of the text.
                const std::size_t end = std::min(rest.find('\n'), rest.size());
                sink += cx::game::textWidth(rest.substr(0, end));
                // Drops the line and its newline. On a last line of 5 bytes, end + 1 would be 6,
                // and removing more than remains is undefined, so it is held to 5.
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
            benchmark::DoNotOptimize(sink);
        },
        [&] {
            // The same splitting as in the subject, so the two sides differ only in how a line is
            // measured.
            std::string_view rest = text;
            while (!rest.empty()) {
                const std::size_t end = std::min(rest.find('\n'), rest.size());
                int sum = 0;
                for (const char c : rest.substr(0, end)) {
                    // The cast keeps a character above 127 from becoming a negative index where
                    // char is signed.
                    sum += advances[static_cast<std::uint8_t>(c)];
                }
                // The spacing after the last glyph is not part of the width: glyphs 6 and 5 wide
                // sum to 8 + 7 = 15 and measure 13. An empty line stays 0 instead of becoming -2.
                sink += sum > 0 ? sum - 2 : 0;
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
            benchmark::DoNotOptimize(sink);
        });
}
BENCHMARK(BM_TextLayout)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
