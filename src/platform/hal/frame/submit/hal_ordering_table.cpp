/*
 * Passes packet lists and single packets to the primitive parser, making sure first that a frame
 * is begun. A list is followed by a vertex buffer update; a single packet is shown to the
 * observer, if one is set, and only joins the batch.
 */
#include "platform/hal/frame/submit/hal_ordering_table.h"

#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/parse/gr_parse.h"

#include <cstddef>

namespace {

Hal_PrimitiveObserver gObserver = nullptr;
void* gObserverContext = nullptr;

void beginFrameIfNeeded() {
    if (Hal_BeginFrame()) {
        // Only for a newly begun frame: a reset on each call would drop packets queued earlier in
        // it.
        GR_ResetBatch();
    }
}

} // namespace

void Hal_ClearOrderingTableReverse(PacketTag* table) {
    if (table == nullptr) {
        return;
    }
    setNextTag(table[0], &Hal_PacketTerminator);
    table[0].length = 0;
    table[0].spare = 0;
    for (std::size_t entry = 1; entry < kOrderingTableEntries; ++entry) {
        setNextTag(table[entry], &table[entry - 1]);
        table[entry].length = 0;
        table[entry].spare = 0;
    }
}

void Hal_DrawOrderingTable(PacketTag* tag) {
    beginFrameIfNeeded();
    if (tag != nullptr) {
        ParsePrimitivesLinkedList(tag, false);
    }
    // Runs for a null tag too, so that packets already queued are drawn.
    GR_UpdateVertexBuffer();
}

void Hal_DrawPrimitive(PacketTag* packet) {
    beginFrameIfNeeded();
    if (packet != nullptr) {
        if (gObserver != nullptr) {
            gObserver(packet, gObserverContext);
        }
        ParsePrimitivesLinkedList(packet, true);
    }
}

void Hal_SetPrimitiveObserver(Hal_PrimitiveObserver observer, void* context) {
    gObserver = observer;
    gObserverContext = context;
}
