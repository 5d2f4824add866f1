/*
 * Collects formatted text in a caller's character buffer and turns it into a linked packet list
 * for the GPU parser. Prints append to the last opened stream; a flush lays that text out in glyph
 * cells, draws the list and empties the text for the next round. The open streams and the font
 * page and palette sit in one global state, so the font must be set there before a flush.
 */
#include "platform/hal/frame/submit/hal_debug_text.h"

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/parse/packets.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"

#include <cstdarg>
#include <cstdio>

namespace {

Hal_DebugTextState gDebugText;

// E1 with bit 10 set: the font page, and drawing allowed into the displayed area. Only the page's x, y,
// semi-transparency and colour-depth bits (0x9FF) come from the font page.
constexpr std::uint32_t kDrawModeWord = 0xE1000400u;
// A font page of 0x21F keeps 0x01F, which makes the draw-mode word 0xE100041F.
constexpr std::uint32_t kFontPageBits = 0x9FFu;
constexpr std::uint8_t kOpaqueTile = 0x60;
constexpr std::uint8_t kSemiTransparentTile = 0x62;
constexpr std::uint8_t kGlyphCode = 0x74; // SPRT_8, textured and modulated
constexpr std::uint8_t kNeutralColour = 0x80;
constexpr int kGlyphsPerRow = 16;
constexpr unsigned char kFirstGlyph = '!';
constexpr unsigned char kLastGlyph = 0x7F; // the font's characters are 7-bit; bytes above are drawn as spaces

Hal_DebugTextStream* currentStream() {
    return gDebugText.count > 0 ? &gDebugText.streams[static_cast<std::size_t>(gDebugText.count - 1)] : nullptr;
}

std::uint16_t half(int value) { return Hal_FloatToHalf(static_cast<float>(value)); }

unsigned char upperCase(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Resets the whole packet, because the buffer may still hold an earlier flush's packets; the box's
// colour is not set later and comes from this reset. The caller checks the room and keeps the
// offset aligned.
template <typename Packet>
Packet* placeAt(unsigned char* buffer, std::size_t offset, std::uint8_t words) {
    auto* packet = reinterpret_cast<Packet*>(buffer + offset);
    *packet = Packet{};
    packet->tag.length = words;
    packet->tag.preciseReference = kPacketNoPreciseVertex;
    return packet;
}

} // namespace

Hal_DebugTextState& Hal_DebugText() { return gDebugText; }

bool Hal_DebugTextOpen(const Hal_DebugTextStream& stream) {
    if (gDebugText.count >= kHal_MaxDebugTextStreams) {
        return false;
    }
    // The stream is copied in: prints and flushes move the copy's write position, and the caller's
    // own struct stays as it was.
    gDebugText.streams[static_cast<std::size_t>(gDebugText.count++)] = stream;
    return true;
}

void Hal_DebugTextCloseAll() { gDebugText.count = 0; }

int Hal_DebugTextPrint(const char* format, ...) {
    Hal_DebugTextStream* stream = currentStream();
    if (stream == nullptr || stream->textStart == nullptr || stream->writePosition == nullptr) {
        return 0;
    }
    const auto length = static_cast<int>(stream->writePosition - stream->textStart);
    // Includes the terminating zero: with capacity 16 and 10 characters stored, room is 6 and 5
    // more characters fit.
    const int room = stream->capacity - length;
    if (length < 0 || room <= 0) {
        return length < 0 ? 0 : length;
    }
    // A failed format may already have overwritten this character; putting it back ends the text
    // where it ended before.
    const char kept = *stream->writePosition;
    std::va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(stream->writePosition, static_cast<std::size_t>(room), format, arguments);
    va_end(arguments);
    if (written < 0) {
        *stream->writePosition = kept;
        return length;
    }
    // vsnprintf returns the uncut length. With room 6 and a result of 9, only 5 characters were
    // stored, so the write position moves by 5 and lands on the zero.
    const int stored = written < room ? written : room - 1;
    stream->writePosition += stored;
    return length + stored;
}

PacketTag* Hal_DebugTextBuildPackets(const Hal_DebugTextStream& stream, std::uint16_t fontPage,
                                     std::uint16_t fontClut) {
    unsigned char* buffer = stream.primitiveBuffer;
    const bool boxed = stream.background == Hal_DebugTextBackground::Opaque ||
                       stream.background == Hal_DebugTextBackground::SemiTransparent;
    // Bytes taken so far. It starts within the buffer size and grows only by sprites that fit, so
    // the unsigned subtraction in the loop cannot wrap.
    std::size_t used = sizeof(DrawModePacket) + (boxed ? sizeof(SizedTilePacket) : 0);
    if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % alignof(PacketTag) != 0 ||
        stream.primitiveBufferSize < used) {
        return nullptr;
    }

    auto* drawMode = placeAt<DrawModePacket>(buffer, 0, kDrawModeWords);
    drawMode->drawMode = kDrawModeWord | (fontPage & kFontPageBits);
    PacketTag* last = &drawMode->tag;
    if (boxed) {
        auto* tile = placeAt<SizedTilePacket>(buffer, sizeof(DrawModePacket), kSizedTileWords);
        tile->code = stream.background == Hal_DebugTextBackground::Opaque ? kOpaqueTile : kSemiTransparentTile;
        tile->x0 = half(stream.x);
        tile->y0 = half(stream.y);
        tile->w = half(stream.width);
        tile->h = half(stream.height);
        setNextTag(*last, &tile->tag);
        last = &tile->tag;
    }

    // The pen moves in whole glyph cells. A line wraps before a glyph that would start beyond width - 8; a
    // glyph whose line starts beyond height - 8 ends the drawing, and so does one that the buffer cannot hold.
    const int right = stream.width - kHal_DebugGlyphSize;
    // The last pixel at which a glyph may start: a height of 40 gives 32, so five lines fit.
    const int bottom = stream.height - kHal_DebugGlyphSize;
    int penX = 0;
    int penY = 0;
    const char* text = stream.textStart != nullptr ? stream.textStart : "";
    for (std::size_t index = 0; text[index] != '\0';) {
        const auto c = static_cast<unsigned char>(text[index]);
        if (c == '\n' || penX > right) {
            // A box narrower than one glyph has no room on any line: stop rather than wrap forever.
            if (c != '\n' && penX == 0) {
                break;
            }
            penX = 0;
            penY += kHal_DebugGlyphSize;
            // Only a newline is consumed here; a wrapped character keeps its index and is placed
            // on the new line by the next pass.
            index += c == '\n' ? 1 : 0;
            continue;
        }
        if (penY > bottom) {
            break;
        }
        const unsigned char glyph = upperCase(c);
        // Spaces, control characters and bytes above 0x7F get no sprite and use no buffer, but
        // still move the pen.
        if (glyph >= kFirstGlyph && glyph <= kLastGlyph) {
            if (stream.primitiveBufferSize - used < sizeof(Sprite8Packet)) {
                break;
            }
            auto* sprite = placeAt<Sprite8Packet>(buffer, used, kSprite8Words);
            used += sizeof(Sprite8Packet);
            sprite->r0 = sprite->g0 = sprite->b0 = kNeutralColour;
            sprite->code = kGlyphCode;
            sprite->x0 = half(stream.x + penX);
            sprite->y0 = half(stream.y + penY);
            // 'A' (65) is cell 32, so column 0 and row 2: u 0, v 16. 'B' is cell 33: u 8, v 16.
            const int cell = glyph - kFirstGlyph;
            sprite->u0 = static_cast<std::uint8_t>((cell % kGlyphsPerRow) * kHal_DebugGlyphSize);
            sprite->v0 = static_cast<std::uint8_t>((cell / kGlyphsPerRow) * kHal_DebugGlyphSize);
            sprite->clut = fontClut;
            setNextTag(*last, &sprite->tag);
            last = &sprite->tag;
        }
        penX += kHal_DebugGlyphSize;
        ++index;
    }
    setNextTag(*last, &Hal_PacketTerminator);
    return &drawMode->tag;
}

unsigned char* Hal_DebugTextFlush() {
    Hal_DebugTextStream* stream = currentStream();
    if (stream == nullptr) {
        return nullptr;
    }
    PacketTag* list = Hal_DebugTextBuildPackets(*stream, gDebugText.fontPage, gDebugText.fontClut);
    if (list != nullptr) {
        // Drawn before returning, so the caller may then reuse the primitive buffer.
        Hal_DrawOrderingTable(list);
    }
    if (stream->textStart != nullptr) {
        // Emptied even when no list could be built, so undrawn text does not pile up.
        stream->writePosition = stream->textStart;
        stream->textStart[0] = '\0';
    }
    return stream->primitiveBuffer;
}
