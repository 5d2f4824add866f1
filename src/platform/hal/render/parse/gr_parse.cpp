// The list walk and the dispatch of one packet on its command code.
#include "platform/hal/render/parse/gr_parse.h"

#include "platform/hal/hal_log.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/parse/gr_parse_packet.h"
#include "platform/hal/render/parse/packets.h"

namespace {

using gr_parse::PacketView;

constexpr int kTagBytes = static_cast<int>(sizeof(PacketTag));

inline int dispatch(const PacketView& packet) {
    const std::uint8_t code = packet.code();
    if (code < 0x20 || code >= 0x80) {
        gr_parse::endSplitRun();
    }
    if (code >= 0xA0 && code <= 0xAF) {
        return gr_parse::parseVRAMLoad(packet);
    }
    if (code >= 0xE0 && code <= 0xEF) {
        return gr_parse::parseEnvironment(packet);
    }
    const int words = packetFixedWords(code);
    if (words == 0 || words > packet.words) {
        return 0;
    }
    if (code == 0x01) {
        gr_parse::parseVRAMMove(packet);
    } else if (code == 0xB1) {
        gr_parse::parseTextureOverride(packet);
    } else if (code == 0xB2) {
        gr_parse::parseDebugLabel(packet);
    } else if (code >= 0x60) {
        gr_parse::parseRectangle(packet);
    } else if (code >= 0x40) {
        gr_parse::parseLine(packet);
    } else if (code >= 0x20) {
        gr_parse::parsePolygon(packet);
    }
    return words;
}

// One packet of a tag or a single primitive; see ParsePrimitive.
inline int parsePacket(const PacketTag* packet, int words) {
    if (packet == nullptr || words < 1) {
        return 0;
    }
    const PacketView view{reinterpret_cast<const unsigned char*>(packet), words};
    const int consumed = dispatch(view);
    if (consumed == 0) {
        Hal_Log_Error("[Corvane] [%s] - Unhandled zero length %0x primitive\n", "ParsePrimitive",
                      view.code() & 0xF0);
    }
    return consumed;
}

// The current split counts every vertex queued since it started.
void updateSplitCount() {
    GR_VertexBatch& batch = GR_Batch();
    if (batch.splitCount > 0) {
        GR_Split& split = batch.splits[static_cast<std::size_t>(batch.splitCount)];
        split.vertexCount = batch.vertexCount - split.firstVertex;
    }
}

// Before each packet: a batch that may not hold the largest primitive more is drawn and emptied, through the
// flush sequence every caller uses, so that VRAM written earlier in the list is up to date first.
void flushWhenFull() {
    if (GR_Batch().vertexCount < kGR_BatchFlushThreshold) {
        return;
    }
    updateSplitCount();
    gr_parse::endSplitRun();
    Hal_FlushPrimitives();
}

const unsigned char* bytesOf(const PacketTag& tag) { return reinterpret_cast<const unsigned char*>(&tag); }

bool lengthValid(const PacketTag& tag) {
    if (tag.length <= kPacketMaxWords) {
        return true;
    }
    Hal_Log_Error("[Corvane] [%s] - got invalid tag length %d, code %d\n", "ParsePrimitivesLinkedList",
                  tag.length, packetWords(tag)[3]);
    return false;
}

// The packets of one tag, one after another until its end. A rejected packet ends the tag: what follows it
// cannot be told from data.
void parseTag(const PacketTag& tag) {
    if (tag.length == 0 || !lengthValid(tag)) {
        return;
    }
    const unsigned char* position = bytesOf(tag);
    const unsigned char* const end = position + kTagBytes + 4 * tag.length;
    while (position < end) {
        flushWhenFull();
        const std::ptrdiff_t wordBytes = end - position - kTagBytes;
        if (wordBytes < 4) {
            break; // not even a command word left
        }
        const int consumed =
            parsePacket(reinterpret_cast<const PacketTag*>(position), static_cast<int>(wordBytes / 4));
        if (consumed == 0) {
            break;
        }
        position += (consumed + 3) * 4;
    }
    if (position != end) {
        Hal_Log_Error("[Corvane] [%s] - did not output valid primitive or ptag length is not valid (diff=%d)\n",
                      "ParsePrimitivesLinkedList", static_cast<int>(end - position));
    }
    updateSplitCount();
}

void parseSingle(PacketTag& tag) {
    tag.preciseReference = kPacketNoPreciseVertex;
    if (tag.length == 0 || !lengthValid(tag)) {
        return;
    }
    flushWhenFull();
    parsePacket(&tag, tag.length);
    updateSplitCount();
}

} // namespace

void ParsePrimitivesLinkedList(PacketTag* tag, bool singlePrimitive) {
    gr_parse::endSplitRun();
    GR_Batch().singlePrimitive = singlePrimitive ? 1 : 0;
    if (singlePrimitive) {
        if (tag != nullptr) {
            parseSingle(*tag);
        }
        return;
    }
    int walked = 0;
    for (const PacketTag* at = tag; at != &Hal_PacketTerminator; at = nextTag(*at)) {
        if (at == nullptr) {
            Hal_Log_Error("[Corvane] [%s] - null link after %d tags, the rest of the list is not drawn\n",
                          "ParsePrimitivesLinkedList", walked);
            return;
        }
        if (walked == kPacketListMaxTags) {
            Hal_Log_Error("[Corvane] [%s] - list longer than %d tags (a link cycle?), the rest is not drawn\n",
                          "ParsePrimitivesLinkedList", kPacketListMaxTags);
            return;
        }
        ++walked;
        // A sorted list jumps around memory: the next tag's miss overlaps this tag's work. A prefetch never
        // faults, so a null or stale link is harmless here.
        __builtin_prefetch(nextTag(*at));
        parseTag(*at);
    }
}

int ParsePrimitive(const PacketTag* packet, int words) {
    gr_parse::endSplitRun();
    return parsePacket(packet, words);
}

namespace gr_parse::split_run_detail {

SplitRun gSplitRun;

void startRun(bool semiTransparent, bool textured, int filterRequest) {
    AddSplit(semiTransparent, textured, filterRequest);
    const GR_DrawEnvState& env = GR_DrawEnv();
    gSplitRun = {true, semiTransparent, textured, filterRequest, env.texturePage, env.overrideTexture,
                 GR_Batch().splitCount};
}

} // namespace gr_parse::split_run_detail
