#pragma once

#include "platform/hal/render/parse/packet_tag.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The debug-text printer: text printed into a stream is turned into packets of the debug font (8 x 8 glyphs in
// a grid 16 cells wide, "!" in the top-left cell) and drawn as one list. The stream's buffers belong to whoever
// opened it; the printer keeps only pointers to them. Main thread only.

enum class Hal_DebugTextBackground : std::uint8_t {
    None = 0,
    Opaque = 1,          // a black box behind the text
    SemiTransparent = 2, // a half-mixed black box behind the text
};

struct Hal_DebugTextStream {
    char* textStart = nullptr;     // the character buffer, holding a zero-terminated text
    char* writePosition = nullptr; // where the next print appends: the text's terminating zero
    // Receives the packets of a flush; at least 4-byte aligned. Glyphs that would pass its size are not drawn.
    unsigned char* primitiveBuffer = nullptr;
    std::size_t primitiveBufferSize = 0;
    // The text box in screen pixels.
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    Hal_DebugTextBackground background = Hal_DebugTextBackground::None;
    int capacity = 0; // bytes of the character buffer that prints may fill, the terminating zero included
};

inline constexpr int kHal_MaxDebugTextStreams = 4;
inline constexpr int kHal_DebugGlyphSize = 8;

// The open streams (the current one is the last opened) and the font they draw with, in PlayStation encoding.
struct Hal_DebugTextState {
    std::array<Hal_DebugTextStream, kHal_MaxDebugTextStreams> streams{};
    int count = 0;
    std::uint16_t fontPage = 0;
    std::uint16_t fontClut = 0;
};

Hal_DebugTextState& Hal_DebugText();

// Makes the stream the current one. False, changing nothing, when kHal_MaxDebugTextStreams are open.
bool Hal_DebugTextOpen(const Hal_DebugTextStream& stream);

// Forgets every stream (their buffers stay with their owners).
void Hal_DebugTextCloseAll();

// printf into the current stream at its write position, cut so that the text with its zero fits the capacity.
// Returns the new text length; a full text or a formatting error leaves the text as it was. With no stream open
// nothing happens and the result is 0.
int Hal_DebugTextPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the packets of the stream's text into its primitive buffer and links them into one list ending at the
// terminator: a draw-mode packet selecting the font page, the background tile when the stream has one, then one
// 8 x 8 sprite per drawn glyph. Returns the head of the list, or null when the buffer cannot hold the draw-mode
// packet and the background (nothing is written then). Nothing is drawn and the text is kept.
PacketTag* Hal_DebugTextBuildPackets(const Hal_DebugTextStream& stream, std::uint16_t fontPage,
                                     std::uint16_t fontClut);

// Builds the current stream's packets, draws them with Hal_DrawOrderingTable, empties the text and returns the
// primitive buffer. With no stream open nothing happens and the result is null.
unsigned char* Hal_DebugTextFlush();
