#pragma once

#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/parse/packet_tag.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// Records every packet handed to Hal_DrawPrimitive while it lives (it installs itself as the primitive
// observer), so that a test counts the tiles, quads and lines a drawing routine submitted and reads their
// colours and coordinates. The packets are still drawn as usual. Header only: link the frame library.

namespace cx::test {

enum class RecordedKind {
    Tile,         // 0x60 / 0x62, any size
    FlatQuad,     // 0x28 / 0x2A
    TexturedQuad, // 0x2C..0x2F
    FlatLine,     // 0x40 / 0x42
    DrawMode,     // 0xE1
    Other,
};

struct RecordedPoint {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const RecordedPoint&, const RecordedPoint&) = default;
};

struct RecordedColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const RecordedColour&, const RecordedColour&) = default;
};

// One packet: its GP0 words, the first holding the colour and the command code.
struct RecordedPacket {
    std::array<std::uint32_t, kPacketMaxWords> words{};
    int wordCount = 0;

    std::uint8_t code() const { return static_cast<std::uint8_t>(words[0] >> 24); }

    RecordedKind kind() const {
        const std::uint8_t c = code();
        if ((c & ~0x02) == 0x60) {
            return RecordedKind::Tile;
        }
        if ((c & ~0x02) == 0x28) {
            return RecordedKind::FlatQuad;
        }
        if ((c & ~0x03) == 0x2C) {
            return RecordedKind::TexturedQuad;
        }
        if ((c & ~0x02) == 0x40) {
            return RecordedKind::FlatLine;
        }
        if (c == 0xE1) {
            return RecordedKind::DrawMode;
        }
        return RecordedKind::Other;
    }

    RecordedColour colour() const {
        return {static_cast<std::uint8_t>(words[0]), static_cast<std::uint8_t>(words[0] >> 8),
                static_cast<std::uint8_t>(words[0] >> 16)};
    }

    // The half-float pair of a word as a point (x in the low half).
    RecordedPoint pointAt(int word) const {
        const std::uint32_t value = words[static_cast<std::size_t>(word)];
        return {Hal_HalfToFloat(static_cast<std::uint16_t>(value)),
                Hal_HalfToFloat(static_cast<std::uint16_t>(value >> 16))};
    }

    // Vertex i of a flat quad or line (0-based), the position of a tile or a textured quad's vertex.
    RecordedPoint vertex(int i) const {
        switch (kind()) {
        case RecordedKind::TexturedQuad:
            return pointAt(1 + 2 * i);
        default:
            return pointAt(1 + i);
        }
    }

    // A tile's width and height.
    RecordedPoint size() const { return pointAt(2); }
};

class RecordingPrimitiveSink {
public:
    RecordingPrimitiveSink() { Hal_SetPrimitiveObserver(&RecordingPrimitiveSink::record, this); }
    ~RecordingPrimitiveSink() { Hal_SetPrimitiveObserver(nullptr, nullptr); }
    RecordingPrimitiveSink(const RecordingPrimitiveSink&) = delete;
    RecordingPrimitiveSink& operator=(const RecordingPrimitiveSink&) = delete;

    const std::vector<RecordedPacket>& packets() const { return packets_; }
    void clear() { packets_.clear(); }

    std::vector<RecordedPacket> ofKind(RecordedKind kind) const {
        std::vector<RecordedPacket> found;
        for (const RecordedPacket& packet : packets_) {
            if (packet.kind() == kind) {
                found.push_back(packet);
            }
        }
        return found;
    }

    int count(RecordedKind kind) const { return static_cast<int>(ofKind(kind).size()); }

    // Packets of a kind in one colour.
    int count(RecordedKind kind, RecordedColour colour) const {
        int found = 0;
        for (const RecordedPacket& packet : packets_) {
            found += packet.kind() == kind && packet.colour() == colour ? 1 : 0;
        }
        return found;
    }

private:
    static void record(const PacketTag* tag, void* context) {
        RecordedPacket packet;
        packet.wordCount = tag->length > kPacketMaxWords ? kPacketMaxWords : tag->length;
        std::memcpy(packet.words.data(), packetWords(*tag), 4 * static_cast<std::size_t>(packet.wordCount));
        static_cast<RecordingPrimitiveSink*>(context)->packets_.push_back(packet);
    }

    std::vector<RecordedPacket> packets_;
};

} // namespace cx::test
